// The small helpers the application's windows share: copying an engine
// bitmap into a Qt image, picking a colour as colour text, asking for a file
// to save to, two text checks, and the set-up of the process around the
// Qt application.
#pragma once

#include <QtGlobal>
#include <string>

class QImage;
class QString;
class QLineEdit;
class QWidget;

namespace VeldspireCore {
class BitmapView;
}

// Before the application object: OpenGL ES with depth and stencil buffers
// as the default surface format.
void PrepareOpenGl();
// After it: the names of the settings store, and the C library's numeric
// locale back to "C" (Qt sets the process locale, under which printf and
// strtod would write and read decimal commas).
void PrepareApplication();

// Copies the overlap of a 32-bit engine bitmap (bytes alpha, blue, green,
// red) and a 32-bit image into the image as 0xAARRGGBB. Nothing is copied
// into a null image, an image of another depth or from a bitmap of another
// format, so no pixel outside either is read or written.
void CopyBitmapToImage(const VeldspireCore::BitmapView& bitmap, QImage& image);

// The colour chosen starting from colour text: "#RRGGBB", or "#RRGGBBAA"
// with alpha; empty when cancelled.
std::string PickColor(QWidget& parent, std::string color, bool alpha);
bool PickColor(QWidget& parent, QLineEdit& edit, bool alpha);
// The colour text of a colour, as PickColor returns it.
std::string ColorText(int red, int green, int blue, int alphaValue, bool alpha);
// Writes the bytes to a new file beside the named one, which replaces it
// only once every byte is written: a write failing part of the way leaves
// an existing file as it was. False on any failure.
bool WriteFileWhole(const QString& fileName, const char* data, qint64 size);
// A file name to save to (UTF-8), empty when cancelled.
std::string GetSaveFile(QWidget& parent, std::string caption, std::string fileTypeName, std::string extension);

// Up to three dimensions: a first of any unit, then two of the units pt,
// pc, cm, mm, in, px, m and %.
struct TParsedDimension {
  double value1 = 0;
  std::string unit1;
  double scaleParam1 = 0;
  double scaleParam2 = 0;
  double scaleParam3 = 0;
  double value2 = 0;
  std::string unit2;
  double value3 = 0;
  std::string unit3;
};
bool ParseDimension(TParsedDimension& dimension, const std::string& text);
// Whether the text is well-formed XML.
bool XmlValid(std::string text);
