// Blend styles: the colour schemes (night mode, monochrome...) that tint the
// styles of groups of layers, and the rule that picks one for a layer.
#pragma once

#include <vector>

#include "base/veldspire_string.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

// One colour scheme for the layers its patterns match. A blend colour whose
// alpha is 0 leaves its target unchanged; the icon colour is copied as it is.
class BlendStyle {
 public:
  String layers;  // layer patterns separated by spaces or commas: "road/ path/", "*"
  Color mainColor;
  Color borderColor;
  Color textColor;
  Color textGlowColor;
  Color iconColor;

  bool operator==(const BlendStyle& other) const;
};

// Blend styles in order of precedence: the first match wins.
class BlendStyleSet : public std::vector<BlendStyle> {
 public:
  using std::vector<BlendStyle>::vector;

  // The first style with a layer pattern that matches the layer, or null.
  const BlendStyle* FindStyle(const MString& layerName) const;
};

}  // namespace VeldspireCore
