// MapForm: going to typed coordinates or a British grid reference, setting
// the scale and choosing the layers; the texts of an angle and of an area
// or length.
#include <QListWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/veldspire_char.h"
#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_uk_grid.h"
#include "layerdialog.h"
#include "locationdialog.h"
#include "mainwindow.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "scaledialog.h"
#include "ui_layerdialog.h"
#include "ui_locationdialog.h"
#include "ui_scaledialog.h"

using namespace VeldspireCore;

namespace {

// The box of Great Britain in degrees that the grid reference serves.
constexpr double KGoToGridWest = -10;
constexpr double KGoToGridEast = 4;
constexpr double KGoToGridSouth = 49;
constexpr double KGoToGridNorth = 62;

// The format must take exactly one double. Text beyond 63 characters would be cut off by snprintf,
// not written past the buffer.
String GoToFormat(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return String(buffer);
}

}  // namespace

// Takes square metres and metres. A nonzero area wins over the length, which for a polygon is its
// perimeter; with both zero the text is empty.
String AreaOrLengthString(double area, double length, bool metric) {
  if (area != 0) {
    // The larger unit starts strictly above its limit: 2500000 gives "2.50 sq km", but exactly
    // 1000000 still gives "100.00 ha".
    if (metric)
      return area > 1000000 ? GoToFormat("area = %.2f sq km", area / 1000000)
                            : GoToFormat("area = %.2f ha", area / 10000);
    // Square metres to acres, of which 640 make a square mile: 8093.71 gives "2.00 acres".
    const double acres = area / 4046.856422;
    return acres > 640 ? GoToFormat("area = %.2f sq mi", acres / 640) : GoToFormat("area = %.2f acres", acres);
  }
  if (length != 0) {
    if (metric)
      return length > 1000 ? GoToFormat("length = %.2f km", length / 1000) : GoToFormat("length = %.2f m", length);
    // Metres to yards, of which 1760 make a mile: 3218.688 m is 3520 yards, shown as "2.00 mi".
    const double yards = length / 0.9144;
    return yards > 1760 ? GoToFormat("length = %.2f mi", yards / 1760) : GoToFormat("length = %.2f yards", yards);
  }
  return String();
}

// Reads degrees, minutes and seconds separated by white space, with an optional hemisphere letter
// as a token of its own. "51 30 N" gives 51 + 30/60 = 51.5, and "0 7 39 W" gives -(7/60 + 39/3600)
// = -0.1275.
double Degrees(const MString& text) {
  double sum = 0;
  double sign = 1;
  double factor = 1;
  const uint16_t* units = text.Data();
  const size_t length = text.Length();
  size_t start = 0;
  while (start < length) {
    if (Char(units[start]).IsWhitespace()) {
      start++;
      continue;
    }
    size_t end = start;
    while (end < length && !Char(units[end]).IsWhitespace()) end++;
    const Text token(units + start, end - start);
    start = end;
    if (token.Length() == 1) {
      const uint16_t c = token[0];
      // South and west flip the sign of the whole sum, applied at the return, so the letter may
      // stand before or after the numbers.
      if (c == 's' || c == 'S' || c == 'w' || c == 'W') {
        sign = -sign;
        continue;
      }
      if (c == 'n' || c == 'N' || c == 'e' || c == 'E') continue;
    }
    size_t used = 0;
    const double number = token.ToDouble(&used);
    sum += number * factor;
    // The sign of the first number read, a negative zero included, carries
    // to the minutes and seconds after it: "-0 7 39" is west of 0.
    if (factor == 1 && std::signbit(number)) factor = -1;
    // One character may follow the digits, such as a degree or minute mark: in "30'" two of three
    // characters are used. With more left over, as in "12abc", the whole text counts as 0.
    if (used + 1 < token.Length()) return 0;
    // The weight falls from 1 to 1/60 to 1/3600, keeping the sign taken from the first number.
    factor /= 60;
  }
  return sum * sign;
}

// Marks the place with a circle, then sets the scale to 1:25000 and centres the view there.
void MapForm::GoToLocation(double longitude, double latitude) {
  if (!framework) return;
  RectFP extent;
  if (framework->GetMapExtent(extent, CoordType::Degree) == KErrorNone) {
    // A place off the map is moved to its nearest edge. The inner std::max is needed because
    // std::clamp requires its upper bound not to be below its lower one. Without an extent the
    // coordinates are used as given.
    longitude = std::clamp(longitude, extent.minX, std::max(extent.minX, extent.maxX));
    latitude = std::clamp(latitude, extent.minY, std::max(extent.minY, extent.maxY));
  }
  // The results of an earlier search are dropped, as the circle takes over foundObjectId, the id
  // of their highlight. UpdateFindNext below then sees the empty list.
  foundObjects.clear();
  foundObjectIndex = 0;
  framework->InsertCircleMapObject(0, String("found"), longitude, latitude, CoordType::Degree, 50, CoordType::MapMeter,
                                   String(), FeatureInfo(KUnknownNonRouteFeatureType), foundObjectId, true);
  framework->SetScaleDenominator(25000);
  framework->SetViewCenter(longitude, latitude, CoordType::Degree);
  mainWindow.UpdateFindNext();
  update();
}

// Offers the centre of the current view, to six significant digits, as the starting values.
void MapForm::GoToLocation() {
  if (!framework) return;
  LocationDialog dialog(this);
  RectFP view;
  if (framework->GetView(view, CoordType::Degree) == KErrorNone) {
    dialog.ui->longitude->setText(QString::number((view.minX + view.maxX) / 2, 'g', 6));
    dialog.ui->latitude->setText(QString::number((view.minY + view.maxY) / 2, 'g', 6));
  }
  if (dialog.exec() != QDialog::Accepted) return;
  const double longitude = Degrees(EngineString(dialog.ui->longitude->text()));
  const double latitude = Degrees(EngineString(dialog.ui->latitude->text()));
  GoToLocation(longitude, latitude);
}

// Borrows the location dialog with its latitude row hidden; the longitude field holds the grid
// reference both on the way in and on the way out.
void MapForm::GoToOrdnanceSurveyGridRef() {
  if (!framework) return;
  LocationDialog dialog(this);
  dialog.ui->lat_label->hide();
  dialog.ui->latitude->hide();
  dialog.ui->long_label->setText(QStringLiteral("grid reference"));
  dialog.setWindowTitle(QStringLiteral("Go to Grid Reference"));
  RectFP view;
  if (framework->GetView(view, CoordType::Degree) == KErrorNone) {
    const PointFP center((view.minX + view.maxX) / 2, (view.minY + view.maxY) / 2);
    dialog.ui->longitude->setText(QtString(UKGridReferenceFromDegrees(center, 3)));
  }
  if (dialog.exec() != QDialog::Accepted) return;
  const PointFP point = PointInDegreesFromUKGridReference(EngineString(dialog.ui->longitude->text()));
  if (point.x != 0 && point.y != 0) GoToLocation(point.x, point.y);
}

// Intersects the map's extent with the box above. An extent from 5 to 10 degrees east gives west =
// 5 and east = 4, so there is no overlap; merely touching an edge does not count either.
bool MapForm::MapIncludesGreatBritain() const {
  if (!framework) return false;
  RectFP extent;
  if (framework->GetMapExtent(extent, CoordType::Degree) != KErrorNone) return false;
  const double west = std::max(extent.minX, KGoToGridWest);
  const double east = std::min(extent.maxX, KGoToGridEast);
  const double south = std::max(extent.minY, KGoToGridSouth);
  const double north = std::min(extent.maxY, KGoToGridNorth);
  return west < east && south < north;
}

void MapForm::SetScale() {
  if (!framework) return;
  ScaleDialog dialog(this);
  // Shown as a whole number, since toInt below does not read a decimal fraction.
  dialog.ui->scale->setText(QString::number(static_cast<int64_t>(framework->ScaleDenominatorInView())));
  if (dialog.exec() != QDialog::Accepted) return;
  framework->SetScaleDenominatorInView(dialog.ui->scale->text().toInt());
  update();
}

// The engine is untouched until the dialog is accepted; then the state of every row is applied,
// changed or not.
void MapForm::ChooseLayers() {
  if (!framework) return;
  LayerDialog dialog(this);
  for (const String& name : framework->LayerNames()) {
    auto* item = new QListWidgetItem(QtString(name));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(framework->LayerIsEnabled(name) ? Qt::Checked : Qt::Unchecked);
    // The list widget takes ownership of the item.
    dialog.ui->list->addItem(item);
  }
  if (dialog.exec() != QDialog::Accepted) return;
  for (int row = 0; row < dialog.ui->list->count(); row++) {
    const QListWidgetItem* item = dialog.ui->list->item(row);
    // The item's text is the layer's name and the only link back to it, so it must stay exactly as
    // the engine gave it.
    framework->EnableLayer(EngineString(item->text()), item->checkState() == Qt::Checked);
  }
  update();
}
