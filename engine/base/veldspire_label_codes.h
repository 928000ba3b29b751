// The private-use code units that carry style commands inside the text of a
// map label: the style compiler writes them, bidirectional reordering keeps
// the font codes with their text, and text drawing and text boxes act on
// them and draw none of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VeldspireCore {

// + n (n below 1,023): draw with font n of the style's fonts from here on.
constexpr uint16_t KLabelFontCode = 0xF000;
// Draw with the label's own font again.
constexpr uint16_t KLabelBaseFontCode = 0xF3FF;
// + n (n below 1,023): start a box drawn with text-box style n.
constexpr uint16_t KLabelBoxStartCode = 0xF400;
constexpr uint16_t KLabelLastBoxStartCode = 0xF7FE;
// The end of the current box.
constexpr uint16_t KLabelBoxEndCode = 0xF7FF;
// The mark of a "{-...}" command: the text run ends here.
constexpr uint16_t KLabelMarkCode = 0xF800;

// The most fonts, and the most text-box styles, one style compilation may
// collect: the ranges above hold 1,023 of each.
constexpr size_t KMaxLabelFonts = KLabelBaseFontCode - KLabelFontCode;
constexpr size_t KMaxLabelBoxStyles = KLabelLastBoxStartCode - KLabelBoxStartCode + 1;
static_assert(KMaxLabelFonts == 1023 && KMaxLabelBoxStyles == 1023);

// A font code, the base font code included.
constexpr bool IsLabelFontCode(uint32_t u) noexcept { return u >= KLabelFontCode && u <= KLabelBaseFontCode; }
// A code that starts a box.
constexpr bool IsLabelBoxStartCode(uint32_t u) noexcept {
  return u >= KLabelBoxStartCode && u <= KLabelLastBoxStartCode;
}
// Any of the codes above.
constexpr bool IsLabelCode(uint32_t u) noexcept { return u >= KLabelFontCode && u <= KLabelMarkCode; }

}  // namespace VeldspireCore
