/*
 * Turns font and text-box properties, written as attributes or style text, into the fields of a
 * FontSpec or TextBoxStyle. Both Font overloads pass name and value pairs to HandleFontAttrib,
 * which writes family, flags and colour to the font at once but hands size and stretch back to the
 * caller. FinishFont applies those two after the last pair, so their order in the document has no
 * effect on the result.
 */
#include "graphics/veldspire_svg_font.h"

#include <vector>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_svg_paint.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

namespace {

struct TStretchName {
  const char* name;
  double stretch;
};

constexpr TStretchName KStretchNames[] = {
    {"ultra-condensed", 1.0 / 3}, {"extra-condensed", 1.0 / 2}, {"condensed", 2.0 / 3},
    {"semi-condensed", 5.0 / 6},  {"semi-expanded", 7.0 / 6},   {"expanded", 4.0 / 3},
    {"extra-expanded", 5.0 / 3},  {"ultra-expanded", 2.0},
};

// Matching is exact, and a value outside the table, "normal" included, gives 1, which cancels a
// stretch gathered earlier.
double StretchOf(const MString& value) noexcept {
  for (const TStretchName& entry : KStretchNames)
    if (value == entry.name) return entry.stretch;
  return 1;
}

// Applies the size and stretch gathered from the properties.
void FinishFont(FontSpec& font, double size, double stretch) {
  // Zero stands for a property that was not given, and a negative or NaN value is skipped the same
  // way. The stretch multiplies the transform, so this must run once per font reading.
  if (size > 0) font.instance.SetToSize(size);
  if (stretch > 0) font.instance.transform.Scale(stretch, 1);
}

void HandleStyleText(FontSpec& font, const MString& style, const Svg::TDimensionParam& dimensions, double& size,
                     double& stretch) {
  std::vector<Text> views;
  Svg::ParseStyleAttrib(views, style);
  // The list alternates names and values; the i + 1 bound drops a name left without a value and
  // also holds for an empty list.
  for (size_t i = 0; i + 1 < views.size(); i += 2)
    HandleFontAttrib(font, views[i], views[i + 1], dimensions, size, stretch);
}

}  // namespace

void HandleFontAttrib(FontSpec& font, const Text& name, const Text& value, const Svg::TDimensionParam& dimensions,
                      double& size, double& stretch) {
  if (name == "font-family") {
    // The whole value is compared, so a comma-separated family list becomes the font name as it
    // stands. Generic families only set or clear flags, and these add up: cursive followed by
    // monospace leaves both set.
    if (value == "serif")
      font.style |= FontStyleFlag::Serif;
    else if (value == "sans-serif")
      font.style &= ~FontStyleFlag::Serif;
    else if (value == "cursive")
      font.style |= FontStyleFlag::Cursive;
    else if (value == "fantasy")
      font.style |= FontStyleFlag::Fantasy;
    else if (value == "monospace")
      font.style |= FontStyleFlag::Monospace;
    else
      font.name = value;
  } else if (name == "font-style") {
    if (value == "italic" || value == "oblique")
      font.style |= FontStyleFlag::Italic;
    else if (value == "normal")
      font.style &= ~FontStyleFlag::Italic;
  } else if (name == "font-weight") {
    // Numeric weights such as 700 match neither word and leave the flag as it was.
    if (value == "bold")
      font.style |= FontStyleFlag::Bold;
    else if (value == "normal")
      font.style &= ~FontStyleFlag::Bold;
  } else if (name == "font-stretch") {
    stretch = StretchOf(value);
  } else if (name == "font-size") {
    size = Svg::Dimension(dimensions, value);
  } else if (name == "text-color") {
    font.color = Svg::Paint(value, nullptr, nullptr).color;
  }
}

namespace Svg {

void Font(FontSpec& font, const Sax::MAttributes& attributes, const TDimensionParam& dimensions) {
  double size = 0;
  double stretch = 0;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "style")
      HandleStyleText(font, value, dimensions, size, stretch);
    else
      HandleFontAttrib(font, name, value, dimensions, size, stretch);
  }
  FinishFont(font, size, stretch);
}

void Font(FontSpec& font, const MString& style, const TDimensionParam& dimensions) {
  double size = 0;
  double stretch = 0;
  HandleStyleText(font, style, dimensions, size, stretch);
  FinishFont(font, size, stretch);
}

void TextBoxStyle(VeldspireCore::TextBoxStyle& style, const MString& text, const TDimensionParam& dimensions) {
  style = VeldspireCore::TextBoxStyle();
  // Set after the reset so that a text without colours gives 0 whatever a new style starts with.
  style.backgroundColor = 0;
  style.borderColor = 0;
  std::vector<Text> views;
  ParseStyleAttrib(views, text);
  for (size_t i = 0; i + 1 < views.size(); i += 2) {
    const Text& name = views[i];
    const Text& value = views[i + 1];
    if (name == "width")
      style.width = Dimension(dimensions, value);
    else if (name == "padding")
      style.padding = Dimension(dimensions, value);
    else if (name == "margin")
      style.margin = Dimension(dimensions, value);
    else if (name == "border-width")
      style.borderWidth = Dimension(dimensions, value);
    else if (name == "border-radius")
      style.borderRadius = Dimension(dimensions, value);
    else if (name == "background-color")
      style.backgroundColor = Paint(value, nullptr, nullptr).color;
    else if (name == "border-color")
      style.borderColor = Paint(value, nullptr, nullptr).color;
  }
}

}  // namespace Svg
}  // namespace VeldspireCore
