// SVG font properties ("font-family", "font-size"...) read into a FontSpec,
// from an element's attributes or from a style text.
#pragma once

#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

class MString;
class Text;
struct FontSpec;

namespace Sax {
class MAttributes;
}

// Applies one font property to the font; "font-size" goes to `size` and
// "font-stretch" to `stretch` (a horizontal scale). Unknown names and
// values are ignored.
void HandleFontAttrib(FontSpec& font, const Text& name, const Text& value, const Svg::TDimensionParam& dimensions,
                      double& size, double& stretch);

namespace Svg {

// The font properties among an element's attributes and its "style"
// attribute, in document order; a size above 0 sets the font's instance to
// that size and a stretch above 0 then scales the instance horizontally.
void Font(FontSpec& font, const Sax::MAttributes& attributes, const TDimensionParam& dimensions);
// The same with the properties of one style text.
void Font(FontSpec& font, const MString& style, const TDimensionParam& dimensions);

}  // namespace Svg
}  // namespace VeldspireCore
