// A stable text form of a compiled style, for comparing a compilation with a
// reviewed expected file: every layer, conditional style and object-style
// field, the icons, paint servers, fonts, text-box styles and strings.
// Numbers are written with six significant digits, colours as 0xAABBGGRR
// values, shared icons and paint servers by their index in the style's
// lists (or described in place when the style does not list them).
#pragma once

#include <string>

namespace VeldspireCore {
class CMapStyle;
}

namespace VeldspireTest {

std::string DumpStyle(const VeldspireCore::CMapStyle& style);

}  // namespace VeldspireTest
