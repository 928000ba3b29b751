/*
 * Turns colour text into a 32-bit colour, backed by a table of names. Set works from left to
 * right: ParseOneColor reads one "#" form or name and moves the position on, and after a "+" an
 * optional number tells how much of the next colour goes into the result so far. Names are found
 * by halving, so the table's order must agree with CompareWithName. The parsed colour is stored
 * only once the whole text has been used; a text that fails gives opaque black, and an empty one
 * gives 0.
 */
#include "graphics/veldspire_color.h"

#include <cmath>

#include "base/veldspire_string.h"

namespace VeldspireCore {

// Values are Color words: alpha, blue, green, red from the top byte down.
const std::array<TNamedColor, KNamedColorCount> TheColor = {{
    {"aliceblue", 0xFFFFF8F0},
    {"antiquewhite", 0xFFD7EBFA},
    {"aqua", 0xFFFFFF00},
    {"aquamarine", 0xFFD4FF7F},
    {"azure", 0xFFFFFFF0},
    {"beige", 0xFFDCF5F5},
    {"bisque", 0xFFC4E4FF},
    {"black", 0xFF000000},
    {"blanchedalmond", 0xFFCDEBFF},
    {"blue", 0xFFFF0000},
    {"blueviolet", 0xFFE22B8A},
    {"brown", 0xFF2A2AA5},
    {"burlywood", 0xFF87B8DE},
    {"cadetblue", 0xFFA09E5F},
    {"chartreuse", 0xFF00FF7F},
    {"chocolate", 0xFF1E69D2},
    {"coral", 0xFF507FFF},
    {"cornflowerblue", 0xFFED9564},
    {"cornsilk", 0xFFDCF8FF},
    {"crimson", 0xFF3C14DC},
    {"cyan", 0xFFFFFF00},
    {"darkblue", 0xFF8B0000},
    {"darkcyan", 0xFF8B8B00},
    {"darkgoldenrod", 0xFF0B86B8},
    {"darkgray", 0xFFA9A9A9},
    {"darkgreen", 0xFF006400},
    {"darkgrey", 0xFFA9A9A9},
    {"darkkhaki", 0xFF6BB7BD},
    {"darkmagenta", 0xFF8B008B},
    {"darkolivegreen", 0xFF2F6B55},
    {"darkorange", 0xFF008CFF},
    {"darkorchid", 0xFFCC3299},
    {"darkred", 0xFF00008B},
    {"darksalmon", 0xFF7A96E9},
    {"darkseagreen", 0xFF8FBC8F},
    {"darkslateblue", 0xFF8B3D48},
    {"darkslategray", 0xFF4F4F2F},
    {"darkslategrey", 0xFF4F4F2F},
    {"darkturquoise", 0xFFD1CE00},
    {"darkviolet", 0xFFD30094},
    {"deeppink", 0xFF9314FF},
    {"deepskyblue", 0xFFFFBF00},
    {"dimgray", 0xFF696969},
    {"dimgrey", 0xFF696969},
    {"dodgerblue", 0xFFFF901E},
    {"firebrick", 0xFF2222B2},
    {"floralwhite", 0xFFF0FAFF},
    {"forestgreen", 0xFF228B22},
    {"fuchsia", 0xFFFF00FF},
    {"gainsboro", 0xFFDCDCDC},
    {"ghostwhite", 0xFFFFF8F8},
    {"gold", 0xFF00D7FF},
    {"goldenrod", 0xFF20A5DA},
    {"gray", 0xFF808080},
    {"green", 0xFF008000},
    {"greenyellow", 0xFF2FFFAD},
    {"grey", 0xFF808080},
    {"honeydew", 0xFFF0FFF0},
    {"hotpink", 0xFFB469FF},
    {"indianred", 0xFF5C5CCD},
    {"indigo", 0xFF82004B},
    {"ivory", 0xFFF0FFFF},
    {"khaki", 0xFF8CE6F0},
    {"lavender", 0xFFFAE6E6},
    {"lavenderblush", 0xFFF5F0FF},
    {"lawngreen", 0xFF00FC7C},
    {"lemonchiffon", 0xFFCDFAFF},
    {"lightblue", 0xFFE6D8AD},
    {"lightcoral", 0xFF8080F0},
    {"lightcyan", 0xFFFFFFE0},
    {"lightgoldenrodyellow", 0xFFD2FAFA},
    {"lightgray", 0xFFD3D3D3},
    {"lightgreen", 0xFF90EE90},
    {"lightgrey", 0xFFD3D3D3},
    {"lightpink", 0xFFC1B6FF},
    {"lightsalmon", 0xFF7AA0FF},
    {"lightseagreen", 0xFFAAB220},
    {"lightskyblue", 0xFFFACE87},
    {"lightslategray", 0xFF998877},
    {"lightslategrey", 0xFF998877},
    {"lightsteelblue", 0xFFDEC4B0},
    {"lightyellow", 0xFFE0FFFF},
    {"lime", 0xFF00FF00},
    {"limegreen", 0xFF32CD32},
    {"linen", 0xFFE6F0FA},
    {"magenta", 0xFFFF00FF},
    {"maroon", 0xFF000080},
    {"mediumaquamarine", 0xFFAACD66},
    {"mediumblue", 0xFFCD0000},
    {"mediumorchid", 0xFFD355BA},
    {"mediumpurple", 0xFFDB7093},
    {"mediumseagreen", 0xFF71B33C},
    {"mediumslateblue", 0xFFEE687B},
    {"mediumspringgreen", 0xFF9AFA00},
    {"mediumturquoise", 0xFFCCD148},
    {"mediumvioletred", 0xFF8515C7},
    {"midnightblue", 0xFF701919},
    {"mintcream", 0xFFFAFFF5},
    {"mistyrose", 0xFFE1E4FF},
    {"moccasin", 0xFFB5E4FF},
    {"navajowhite", 0xFFADDEFF},
    {"navy", 0xFF800000},
    {"ncsblue", 0xFFBD8700},
    {"ncsgreen", 0xFF7F9F00},
    {"ncsred", 0xFF3302C4},
    {"ncsyellow", 0xFF00D3FF},
    {"none", 0x00000000},
    {"oldlace", 0xFFE6F5FD},
    {"olive", 0xFF008080},
    {"olivedrab", 0xFF238E6B},
    {"orange", 0xFF00A5FF},
    {"orangered", 0xFF0045FF},
    {"orchid", 0xFFD670DA},
    {"palegoldenrod", 0xFFAAE8EE},
    {"palegreen", 0xFF98FB98},
    {"paleturquoise", 0xFFEEEEAF},
    {"palevioletred", 0xFF9370DB},
    {"papayawhip", 0xFFD5EFFF},
    {"peachpuff", 0xFFB9DAFF},
    {"peru", 0xFF3F85CD},
    {"pink", 0xFFCBC0FF},
    {"plum", 0xFFDDA0DD},
    {"powderblue", 0xFFE6E0B0},
    {"purple", 0xFF800080},
    {"red", 0xFF0000FF},
    {"rosybrown", 0xFF8F8FBC},
    {"royalblue", 0xFFE16941},
    {"saddlebrown", 0xFF13458B},
    {"salmon", 0xFF7280FA},
    {"sandybrown", 0xFF60A4F4},
    {"seagreen", 0xFF578B2E},
    {"seashell", 0xFFEEF5FF},
    {"sienna", 0xFF2D52A0},
    {"silver", 0xFFC0C0C0},
    {"skyblue", 0xFFEBCE87},
    {"slateblue", 0xFFCD5A6A},
    {"slategray", 0xFF908070},
    {"slategrey", 0xFF908070},
    {"snow", 0xFFFAFAFF},
    {"springgreen", 0xFF7FFF00},
    {"steelblue", 0xFFB48246},
    {"tan", 0xFF8CB4D2},
    {"teal", 0xFF808000},
    {"thistle", 0xFFD8BFD8},
    {"tomato", 0xFF4763FF},
    {"transparent", 0x00000000},
    {"turquoise", 0xFFD0E040},
    {"violet", 0xFFEE82EE},
    {"wheat", 0xFFB3DEF5},
    {"white", 0xFFFFFFFF},
    {"whitesmoke", 0xFFF5F5F5},
    {"yellow", 0xFF00FFFF},
    {"yellowgreen", 0xFF32CD9A},
}};

namespace {

constexpr bool IsLowerLetter(uint16_t c) noexcept { return c >= 'a' && c <= 'z'; }

// Accepts both cases, unlike colour names. The -1 must be tested before the value is made
// unsigned, as ParseOneColor does.
constexpr int HexValue(uint16_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares a run of UTF-16 units with an ASCII name by code units: negative,
// zero or positive as the units order before, equal to or after the name.
int CompareWithName(const uint16_t* units, size_t length, const char* name) noexcept {
  // The units carry no terminator, so the length is tested before each read; the name ends at its
  // null.
  size_t i = 0;
  for (; i < length && name[i]; i++) {
    uint16_t n = static_cast<uint8_t>(name[i]);
    if (units[i] != n) return units[i] < n ? -1 : 1;
  }
  // One is a prefix of the other here, and the shorter orders first: "gold" against "goldenrod"
  // gives -1, "goldenrod" against "gold" gives 1.
  if (i < length) return 1;
  return name[i] ? -1 : 0;
}

// Reads one colour (a "#" form or a name) at `pos`; advances `pos` past it.
bool ParseOneColor(const uint16_t* units, size_t length, size_t& pos, Color& color) noexcept {
  if (pos >= length) return false;
  if (units[pos] == '#') {
    size_t start = pos + 1;
    size_t end = start;
    uint32_t digits[8] = {};
    // At most eight digits are taken, which keeps the writes inside the array. A ninth stays
    // unread, and Set then rejects the text because it finds no "+" there.
    while (end < length && end - start < 8) {
      int v = HexValue(units[end]);
      if (v < 0) break;
      digits[end - start] = static_cast<uint32_t>(v);
      end++;
    }
    uint32_t r, g, b, a;
    switch (end - start) {
      case 3:
      case 4: {
        bool hasAlpha = end - start == 4;
        // Multiplying by 17 doubles the digit: a is 10, and 10 * 17 = 170 = 0xAA, so "#fa0" equals
        // "#ffaa00".
        r = digits[0] * 17;
        g = digits[1] * 17;
        b = digits[2] * 17;
        a = hasAlpha ? digits[3] * 17 : 255;
        break;
      }
      case 6:
      case 8: {
        bool hasAlpha = end - start == 8;
        // Text order is red first and alpha last, while the word holds red in its lowest byte:
        // "#ff8000" becomes 0xFF0080FF.
        r = digits[0] << 4 | digits[1];
        g = digits[2] << 4 | digits[3];
        b = digits[4] << 4 | digits[5];
        a = hasAlpha ? (digits[6] << 4 | digits[7]) : 255;
        break;
      }
      default:
        // Any other digit count, such as none or five, fails with the position and the colour
        // untouched.
        return false;
    }
    color = Color::FromRgba(r, g, b, a);
    pos = end;
    return true;
  }
  // The whole run of lower-case letters is one name, so "redblue" is looked up as such and fails,
  // and "Red" fails at its first unit.
  size_t end = pos;
  while (end < length && IsLowerLetter(units[end])) end++;
  if (end == pos || !FindNamedColor(units + pos, end - pos, color)) return false;
  pos = end;
  return true;
}

// Turns the number written after a "+" into a mixing amount 0..255.
int MixingAmount(double v) noexcept {
  if (!(v == v)) return 0;  // not a number: no share of the new colour
  // Up to 1 the number is a fraction, above that it is already on the 0..255 scale: 0.25 gives
  // 63.75, rounded to 64, and 1 gives 255, but 2 stays 2.
  if (v <= 1) v *= 255;
  v = std::floor(v + 0.5);
  // The limits are applied while the value is still a double, because converting one outside the
  // range of int is undefined; infinities end here too.
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<int>(v);
}

}  // namespace

bool FindNamedColor(const uint16_t* units, size_t length, Color& color) noexcept {
  // The name, if present, lies in the half-open range from low to high. Each step drops mid or
  // returns, so the loop ends; on a miss the caller's colour is left as it was.
  size_t low = 0;
  size_t high = TheColor.size();
  while (low < high) {
    size_t mid = (low + high) / 2;
    int c = CompareWithName(units, length, TheColor[mid].name);
    if (c == 0) {
      color = TheColor[mid].color;
      return true;
    }
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return false;
}

// The initial black does not outlast the call, since Set stores a value on every path; an empty
// text therefore gives 0, not black.
Color::Color(const MString& text) : m_value(0xFF000000) { Set(text); }

Color::Color(const String& text) : m_value(0xFF000000) { Set(text); }

size_t Color::Set(const MString& text) { return Set(text.Data(), text.Length()); }

size_t Color::Set(const uint16_t* units, size_t length) {
  // A failure in the first segment also returns 0, but leaves opaque black instead of 0.
  if (length == 0) {
    m_value = 0;
    return 0;
  }
  size_t count = 0;
  size_t pos = 0;
  Color current;
  bool mixing = false;
  int amount = 0;
  for (;;) {
    Color next;
    if (!ParseOneColor(units, length, pos, next)) break;
    if (mixing) {
      // The new colour moves towards the previous result, so a whole share
      // (255) gives the new colour and 0 keeps the previous one.
      next.Blend(current, 255 - amount);
    }
    // The result so far is the base of the next mix, so earlier colours fade along a chain: in
    // "red+blue+lime" lime gets about half, red and blue about a quarter each.
    current = next;
    // Counts only up to the last complete colour: "red+0.5" returns 3, as no colour follows the
    // number.
    count = pos;
    if (count == length) {
      m_value = current.m_value;
      return count;
    }
    if (units[pos] != '+') break;
    pos++;
    size_t used = 0;
    double v = Text(units + pos, length - pos).ToDouble(&used);
    // Without a number the share is 128, about half. For "red+0.25blue" the amount is 64, so blue
    // moves towards red by 191 / 256, giving red 191 and blue 65.
    amount = used ? MixingAmount(v) : 128;
    pos += used;
    mixing = true;
  }
  // Reached only on failure; the colours mixed so far are discarded.
  m_value = 0xFF000000;
  return count;
}

}  // namespace VeldspireCore
