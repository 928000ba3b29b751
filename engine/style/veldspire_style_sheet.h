// The input of style-sheet compilation: the sheets held in memory
// (StyleSheetData) and everything a compilation needs (MapStyleParam),
// copied out of a map so that compilation can run without it, also on
// another thread. CMapStyle's constructor (veldspire_map_style.h) compiles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "graphics/veldspire_blend_style.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

class CEngine;
class CThreadSafeIconList;

// One style sheet (root element "VeldspireStyleSheet"); never changed once
// made, and shared between the framework, the map and its copies.
class StyleSheetData {
 public:
  // Reads the whole file. Throws KErrorInvalidArgument for a null or empty
  // name, the opening error of the file, KErrorGeneral for an empty file and
  // KErrorIo for a short read.
  explicit StyleSheetData(const char* fileName);
  // Keeps a copy of the text. Throws KErrorInvalidArgument for a null text
  // or a length of 0.
  StyleSheetData(const char* text, size_t length);

  std::string text;  // the sheet's bytes, UTF-8 as stored
  // The file it was read from; empty for a sheet given as text and for a
  // file descriptor (":" followed by a digit).
  std::string fileName;
};

using StyleSheetList = std::vector<std::shared_ptr<StyleSheetData>>;

class MapStyleParam {
 public:
  // Sets the scale, and the variables "scale" and "zoom" (for 256-pixel
  // tiles at the pixel size) to its rounded values, so that the variables
  // always describe the scale of the compilation.
  void SetScale(double newScale);
  // Sets night mode, with the variable "night" set to "1" in night mode and
  // removed otherwise.
  void SetNightMode(bool night);

  std::shared_ptr<CEngine> engine;  // fonts and icons
  StyleSheetList styleSheets;       // compiled in this order
  // The map's own icons, searched before the sheets' icons; may be null.
  std::shared_ptr<CThreadSafeIconList> iconList;
  VariableDictionary variables;  // style-sheet variables: name to text
  BlendStyleSet blendStyleSet;   // the map's day or night set
  String note;                   // not read by compilation
  // When greater than 0 it replaces `scale` in every scale test of the sheet.
  double exclusionScale = 0;
  double pixelSize = 1;  // the size of a display pixel in points
  bool nightMode = false;
  // Set only while the extra checking pass compiles every conditional block.
  bool checkPass = false;
  double scale = 0;  // the scale denominator the style is compiled for
};

// The text that declares the variables as XML entities, read as the sheets'
// external DTD: one entity per variable, in name order. Values are escaped
// so that they stay plain text, and names that are not XML names are left
// out.
std::string StyleSheetEntityDeclarations(const VariableDictionary& variables);

}  // namespace VeldspireCore
