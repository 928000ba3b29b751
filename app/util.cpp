/*
 * Carries bitmaps, colours, dimensions and files between the engine, Qt and plain text, and sets
 * up the process on both sides of creating the application object. Failure or cancelling shows in
 * the result, as false or an empty string, while the bitmap copy just leaves the image alone. Both
 * ways of picking a colour run the same dialog and return what ColorText writes. ParseDimension
 * reads numbers with the C library and so depends on the numeric locale that PrepareApplication
 * sets.
 */
#include "util.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QSaveFile>
#include <QSurfaceFormat>
#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <rapidxml/rapidxml.hpp>
#include <vector>

#include "base/veldspire_string.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"

using namespace VeldspireCore;

void PrepareOpenGl() {
  // Qt reads this attribute while the application object is constructed, so setting it later has
  // no effect.
  QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGLES);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  QSurfaceFormat::setDefaultFormat(format);
}

void PrepareApplication() {
  // QSettings derives its storage place from these names; after a change, settings saved earlier
  // are no longer found.
  QCoreApplication::setOrganizationName(QStringLiteral("Veldspire"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("veldspire.invalid"));
  QCoreApplication::setApplicationName(QStringLiteral("Zure"));
  // With a decimal comma in force, strtod would read "0.5pt" as 0 and leave ".5pt" as the unit.
  std::setlocale(LC_NUMERIC, "C");
}

void CopyBitmapToImage(const BitmapView& bitmap, QImage& image) {
  if (image.isNull() || image.depth() != 32 || bitmap.Type().Value() != BitmapType::KColor32Bit ||
      bitmap.Data() == nullptr)
    return;
  // Both sizes are compared as int64_t so that a large unsigned size cannot turn negative; the
  // smaller one fits an int because the image's size does.
  const int width = std::min<int64_t>(image.width(), bitmap.Width());
  const int height = std::min<int64_t>(image.height(), bitmap.Height());
  for (int y = 0; y < height; y++) {
    const uint8_t* source = bitmap.Row(uint32_t(y));
    auto* target = reinterpret_cast<uint32_t*>(image.scanLine(y));
    if constexpr (std::endian::native == std::endian::little) {
      // The bytes alpha, blue, green, red read as one little-endian word
      // are 0xRRGGBBAA: one rotation by a byte makes 0xAARRGGBB. Whole-word
      // loads let the compiler vectorise the row.
      for (int x = 0; x < width; x++) {
        // memcpy loads the word without requiring the row to be aligned for uint32_t.
        uint32_t pixel;
        std::memcpy(&pixel, source + 4 * x, 4);
        // For example, the bytes FF 10 20 30 load as 0x302010FF and become 0xFF302010: alpha FF,
        // red 30, green 20, blue 10.
        target[x] = std::rotr(pixel, 8);
      }
    } else {
      for (int x = 0; x < width; x++, source += 4)
        target[x] = uint32_t(source[0]) << 24 | uint32_t(source[3]) << 16 | uint32_t(source[2]) << 8 | source[1];
    }
  }
}

// Channels are expected in 0 to 255, two digits each, with alpha last: 255, 128, 0 and alpha 64
// give "#FF800040", or "#FF8000" when alpha is false and alphaValue is ignored.
std::string ColorText(int red, int green, int blue, int alphaValue, bool alpha) {
  char text[16];
  if (alpha)
    std::snprintf(text, sizeof(text), "#%.2X%.2X%.2X%.2X", red, green, blue, alphaValue);
  else
    std::snprintf(text, sizeof(text), "#%.2X%.2X%.2X", red, green, blue);
  return text;
}

std::string PickColor(QWidget& parent, std::string color, bool alpha) {
  Color start{String(color)};
  QColor initial(start.Red(), start.Green(), start.Blue(), alpha ? start.Alpha() : 255);
  QColorDialog dialog(&parent);
  // The alpha channel is offered before the colour is set, else the
  // dialog drops the starting alpha.
  if (alpha) dialog.setOption(QColorDialog::ShowAlphaChannel);
  dialog.setCurrentColor(initial);
  // The custom colours are shared by all colour dialogs of the process, so these four slots are
  // set anew on each call, replacing what the user stored there.
  QColorDialog::setCustomColor(0, QColor(0xC4, 0x02, 0x33));
  QColorDialog::setCustomColor(1, QColor(0x00, 0x9F, 0x7F));
  QColorDialog::setCustomColor(2, QColor(0x00, 0x87, 0xBD));
  QColorDialog::setCustomColor(3, QColor(0xFF, 0xD3, 0x00));
  // Empty cannot be mistaken for a colour, since ColorText starts its result with "#".
  if (dialog.exec() != QDialog::Accepted) return {};
  QColor chosen = dialog.currentColor();
  return ColorText(chosen.red(), chosen.green(), chosen.blue(), chosen.alpha(), alpha);
}

bool PickColor(QWidget& parent, QLineEdit& edit, bool alpha) {
  std::string chosen = PickColor(parent, edit.text().toStdString(), alpha);
  if (chosen.empty()) return false;
  edit.setText(QString::fromStdString(chosen));
  return true;
}

bool WriteFileWhole(const QString& fileName, const char* data, qint64 size) {
  QSaveFile file(fileName);
  // The buffer is flushed before the commit so that its failure is seen:
  // commit() renames the file even when the flush it makes fails part of
  // the way.
  if (file.open(QIODevice::WriteOnly) && file.write(data, size) == size && file.flush() && file.commit()) return true;
  file.cancelWriting();
  return false;
}

std::string GetSaveFile(QWidget& parent, std::string caption, std::string fileTypeName, std::string extension) {
  // The extension is given without its dot: "Pictures" and "png" make the filter "Pictures
  // (*.png)". The same extension is added to a typed name that has none.
  QString filter = QString::fromStdString(fileTypeName) + QStringLiteral(" (*.") + QString::fromStdString(extension) +
                   QStringLiteral(")");
  QFileDialog dialog(&parent, QString::fromStdString(caption), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromStdString(extension));
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// Reads "number unit" items separated by commas. "12pt,3mm" gives 12 "pt" and 3 "mm" and leaves
// the third at 0 with an empty unit, which is how a caller sees that it is absent. The result is
// reset first, but after a false return it may hold the items read before the error.
bool ParseDimension(TParsedDimension& dimension, const std::string& text) {
  dimension = TParsedDimension();
  static const char* const KUnits[] = {"pt", "pc", "cm", "mm", "in", "px", "m", "%"};
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (int item = 0; item < 3; item++) {
    while (*p == ' ') p++;
    // Refuses an empty text and one that ends in a comma, such as "1pt,".
    if (p >= end) return false;
    char* after = nullptr;
    double value = std::strtod(p, &after);
    if (after == p) return false;
    p = after;
    const char* unitEnd = p;
    while (unitEnd < end && *unitEnd != ',') unitEnd++;
    std::string unit(p, unitEnd);
    p = unitEnd;
    if (item == 0) {
      // A scale-dependent first unit, "m@" scale "_" value "m@" scale.
      if (unit.rfind("m@", 0) == 0) {
        double a = 0, b = 0, c = 0;
        char rest = 0;
        if (std::sscanf(unit.c_str(), "m@%lf_%lfm@%lf%c", &a, &b, &c, &rest) != 3) return false;
        dimension.scaleParam1 = a;
        dimension.scaleParam2 = b;
        dimension.scaleParam3 = c;
        unit = "m@";
      }
      dimension.value1 = value;
      dimension.unit1 = unit;
    } else {
      bool known = false;
      for (const char* name : KUnits) known = known || unit == name;
      if (!known) return false;
      (item == 1 ? dimension.value2 : dimension.value3) = value;
      (item == 1 ? dimension.unit2 : dimension.unit3) = unit;
    }
    if (p >= end) return true;
    p++;  // the comma
  }
  return true;
}

bool XmlValid(std::string text) {
  // The parser needs a terminated text and writes into it, so it gets a copy of its own. The
  // document points into this buffer, which must therefore outlive it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  char* start = buffer.data();
  if (text.size() >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  try {
    rapidxml::xml_document<> document;
    document.parse<0>(start);
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  return true;
}
