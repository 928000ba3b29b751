// The about box: product text, engine version and the current map's
// metadata.
#include <QMessageBox>
#include <cstdio>

#include "base/veldspire_result.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapform.h"

using namespace VeldspireCore;

namespace {

// Turns the metadata's numeric route-table type into words for the about box. A code without a
// case here, such as 12, reads as "none", so a new table type needs its own case.
const char* RouteTableName(uint16_t type) {
  switch (type) {
    case 10:
      return "a-star";
    case 11:
      return "contraction hierarchy";
    case 13:
      return "turn-expanded";
    case 14:
      return "contraction hierarchy stand-alone";
    case 15:
      return "turn-expanded contraction hierarchy";
    case 16:
      return "contraction hierarchy, tiled";
    case 17:
      return "turn-expanded contraction hierarchy, tiled";
    case 18:
      return "turn-expanded, compact";
    default:
      return "none";
  }
}

// Builds an HTML fragment in which a piece does not end its own sentence: the full stop comes with
// the next piece (".<br/>Projection: "). Keep this in mind when adding or reordering pieces.
std::string MapDetails(const MapMetaData& data) {
  char buffer[256];
  std::string text = "Map ";
  // A major version of 0 counts as no engine version, and then just the data set's name is shown.
  // Version 3.1 with build 42 reads "3.1.42".
  if (data.engineVersion.major != 0) {
    text += data.dataSetName + " created by Veldspire ";
    std::snprintf(buffer, sizeof(buffer), "%d.%d.%d", data.engineVersion.major, data.engineVersion.minor,
                  int(data.engineBuild));
    text += buffer;
  } else {
    text += data.dataSetName;
  }
  if (data.fileVersion.major != 0) {
    std::snprintf(buffer, sizeof(buffer), "<br/>VDM1 version %d.%d", data.fileVersion.major, data.fileVersion.minor);
    text += buffer;
  }
  text += ".<br/>Projection: " + data.projectionName;
  // %g keeps six significant digits, so -1.234567 is shown as -1.23457.
  std::snprintf(buffer, sizeof(buffer),
                ".<br/>Extent in degrees: %g, %g, %g, %g.<br/>Route table: ", data.extentInDegrees.minX,
                data.extentInDegrees.minY, data.extentInDegrees.maxX, data.extentInDegrees.maxY);
  text += buffer;
  text += RouteTableName(data.routeTableType);
  text += ".";
  if (data.routeDataHasGradients) text += "<br/>Route data has gradients.";
  for (const std::string& layer : data.layerNames) {
    String name(layer);
    if (name.LayerMatch("terrain-height-metres/") || name.LayerMatch("terrain-height-feet/")) {
      text += "<br/>Height data is available.";
      // One matching layer is enough; stopping here keeps the sentence from appearing twice.
      break;
    }
  }
  return text;
}

}  // namespace

QString MainWindow::AboutText() const {
  std::string text =
      "The <b>Veldspire Zure</b> app allows you to view maps, calculate routes, find places, and more.<br/><br/>"
      "To find out more, visit <a href=\"https://veldspire.invalid/\">veldspire.invalid</a>."
      "<br/><br/>Application created using Veldspire ";
  text += Version();
  text += ".";
  text += Build();
  text += ".";
  if (currentMapForm && currentMapForm->GetFramework()) {
    std::string details = "<br/><br/>";
    int count = 0;
    try {
      const Framework& framework = *currentMapForm->GetFramework();
      size_t maps = framework.MapCount();
      for (size_t i = 0; i < maps; i++) {
        std::unique_ptr<MapMetaData> data = framework.MapMetaData(i);
        // A map without metadata is not counted either, so the first map that has some supplies
        // the details, even if it is not map 0.
        if (!data) continue;
        if (count == 0) details += MapDetails(*data);
        count++;
      }
    } catch (...) {
      // A map whose metadata cannot be read adds nothing.
    }
    // Appended after the try block, so whatever was gathered before an exception is still shown.
    text += details;
    // The map described above is left out of the number: a count of 2 gives "1 other map", a count
    // of 3 gives "2 other maps".
    if (count > 1) {
      char buffer[64];
      std::snprintf(buffer, sizeof(buffer), "<br/>%d other map%s loaded side by side.", count - 1,
                    count == 2 ? "" : "s");
      text += buffer;
    }
  }
  return QString::fromStdString(text);
}

void MainWindow::on_actionAbout_Veldspire_Zure_triggered() {
  QMessageBox::about(this, QStringLiteral("About Veldspire Zure"), AboutText());
}
