// SVG font properties ("font-family", "font-size"...) read into a FontSpec,
// from an element's attributes or from a style text, and text-box styles
// read from a style text.
#pragma once

#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

class MString;
class Text;
struct FontSpec;
struct TextBoxStyle;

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

// A text-box style from a style text ("width", "padding", "margin",
// "border-width", "border-radius" as dimensions, "background-color" and
// "border-color" as colours); every field not given is 0.
void TextBoxStyle(VeldspireCore::TextBoxStyle& style, const MString& text, const TDimensionParam& dimensions);

}  // namespace Svg
}  // namespace VeldspireCore
