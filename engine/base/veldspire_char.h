// Character properties: general category, bidirectional class, mirroring,
// case forms and accent stripping of one code point, answered from the
// engine's own tables so that every platform gives the same results.
#pragma once

#include <cstdint>

namespace VeldspireCore {

// Whether the unit is an ASCII digit 0-9.
constexpr bool IsAsciiDigit(uint32_t unit) noexcept { return unit >= '0' && unit <= '9'; }

// General category bits, one per category.
constexpr uint32_t KCategoryLu = 1u << 0;
constexpr uint32_t KCategoryLl = 1u << 1;
constexpr uint32_t KCategoryLt = 1u << 2;
constexpr uint32_t KCategoryLm = 1u << 3;
constexpr uint32_t KCategoryLo = 1u << 4;
constexpr uint32_t KCategoryMn = 1u << 5;
constexpr uint32_t KCategoryMc = 1u << 6;
constexpr uint32_t KCategoryMe = 1u << 7;
constexpr uint32_t KCategoryNd = 1u << 8;
constexpr uint32_t KCategoryNl = 1u << 9;
constexpr uint32_t KCategoryNo = 1u << 10;
constexpr uint32_t KCategoryPc = 1u << 11;
constexpr uint32_t KCategoryPd = 1u << 12;
constexpr uint32_t KCategoryPs = 1u << 13;
constexpr uint32_t KCategoryPe = 1u << 14;
constexpr uint32_t KCategoryPi = 1u << 15;
constexpr uint32_t KCategoryPf = 1u << 16;
constexpr uint32_t KCategoryPo = 1u << 17;
constexpr uint32_t KCategorySm = 1u << 18;
constexpr uint32_t KCategorySc = 1u << 19;
constexpr uint32_t KCategorySk = 1u << 20;
constexpr uint32_t KCategorySo = 1u << 21;
constexpr uint32_t KCategoryZs = 1u << 22;
constexpr uint32_t KCategoryZl = 1u << 23;
constexpr uint32_t KCategoryZp = 1u << 24;
constexpr uint32_t KCategoryCc = 1u << 25;
constexpr uint32_t KCategoryCf = 1u << 26;
constexpr uint32_t KCategoryCs = 1u << 27;
constexpr uint32_t KCategoryCo = 1u << 28;
constexpr uint32_t KCategoryCn = 1u << 29;
// Category groups.
constexpr uint32_t KCategoryLetter = 0x1F;
constexpr uint32_t KCategoryLetterOrMark = 0xFF;
constexpr uint32_t KCategoryAlphanumeric = 0x71F;
constexpr uint32_t KCategorySeparator = 0x1C00000;
// Set in a record's category word on characters with a lower-case form.
constexpr uint32_t KCategoryHasLowerCase = 1u << 30;

// Bidirectional class bits, one per class.
constexpr uint32_t KBidiL = 1u << 0;
constexpr uint32_t KBidiLRE = 1u << 1;
constexpr uint32_t KBidiLRO = 1u << 2;
constexpr uint32_t KBidiR = 1u << 3;
constexpr uint32_t KBidiAL = 1u << 4;
constexpr uint32_t KBidiRLE = 1u << 5;
constexpr uint32_t KBidiRLO = 1u << 6;
constexpr uint32_t KBidiPDF = 1u << 7;
constexpr uint32_t KBidiEN = 1u << 8;
constexpr uint32_t KBidiES = 1u << 9;
constexpr uint32_t KBidiET = 1u << 10;
constexpr uint32_t KBidiAN = 1u << 11;
constexpr uint32_t KBidiCS = 1u << 12;
constexpr uint32_t KBidiNSM = 1u << 13;
constexpr uint32_t KBidiBN = 1u << 14;
constexpr uint32_t KBidiB = 1u << 15;
constexpr uint32_t KBidiS = 1u << 16;
constexpr uint32_t KBidiWS = 1u << 17;
constexpr uint32_t KBidiON = 1u << 18;

// One property record of the character tables.
struct TCharTypeData {
  uint32_t category;     // one category bit, plus KCategoryHasLowerCase
  int32_t caseOffset;    // lower = c + offset with the flag, else upper = c - offset
  uint32_t bidiType;     // one bidi class bit
  int32_t mirrorOffset;  // mirrored = c + offset
};

// The generated tables (Basic Multilingual Plane). The record of code point
// c is char_type_data[char_type_level_2_index[char_type_level_1_index[c >> 8]
// + (c & 0xFF)]]. Records below KCharPlainRecords are the plain records of
// the categories in bit order: bidi class L, no case form, not mirrored.
extern const uint16_t char_type_level_1_index[256];
extern const uint16_t char_type_level_2_index[];
extern const TCharTypeData char_type_data[];
constexpr uint32_t KCharPlainRecords = 30;
// U+00C0 to U+017F without their accents.
extern const uint16_t stripped[192];
// The Latin title-case digraphs U+01C5, U+01C8, U+01CB and U+01F2.
extern const uint16_t titlecase_table[4];

// Transliteration into Latin letters: Russian and Ukrainian for U+0410 to
// U+044F, Greek for U+0386 to U+03CE (empty for unassigned code points).
extern const char16_t* const TheRussianTransliterationTable[64];
extern const char16_t* const TheUkrainianTransliterationTable[64];
extern const char16_t* const TheGreekTransliterationTable[73];

// The case a text is converted to.
enum class LetterCase : int { None = 0, Lower = 1, Upper = 2, Title = 3 };

// One code point, built on the stack to ask about its properties. Code
// points outside the Basic Multilingual Plane (and negative values) are
// answered without a lookup: unassigned, bidi class ON, no case forms.
class Char {
 public:
  constexpr explicit Char(int32_t codePoint) noexcept : m_code(codePoint) {}
  constexpr int32_t Code() const noexcept { return m_code; }

  // The category bit (KCategoryCn above U+FFFF).
  uint32_t Category() const noexcept { return InPlane() ? Record().category & ~KCategoryHasLowerCase : KCategoryCn; }
  // The bidi class bit (KBidiON above U+FFFF).
  uint32_t BidiType() const noexcept { return InPlane() ? Record().bidiType : KBidiON; }
  // The mirror-image counterpart, or the code point itself.
  int32_t Mirrored() const noexcept { return InPlane() ? m_code + Record().mirrorOffset : m_code; }

  // Write the case form into out (room for two) and its number of code
  // points into count; only the upper case of U+00DF has two.
  void GetLowerCase(int* out, int& count) const noexcept;
  void GetUpperCase(int* out, int& count) const noexcept;
  void GetTitleCase(int* out, int& count) const noexcept;

  // The code point without its accent (U+00C0 to U+017F), else itself.
  int32_t AccentStripped() const noexcept {
    return m_code >= 0xC0 && m_code <= 0x17F ? stripped[m_code - 0xC0] : m_code;
  }
  // A letter or a number.
  bool IsAlphanumeric() const noexcept { return (Category() & KCategoryAlphanumeric) != 0; }
  bool IsWhitespace() const noexcept {
    if (m_code < 0x1680) {
      return m_code == 0x20 || m_code == 0xA0 || m_code == 0x85 || (m_code >= 0x09 && m_code <= 0x0D);
    }
    return (Category() & KCategorySeparator) != 0;
  }

 private:
  bool InPlane() const noexcept { return static_cast<uint32_t>(m_code) <= 0xFFFF; }
  uint32_t RecordIndex() const noexcept {
    return char_type_level_2_index[char_type_level_1_index[m_code >> 8] + (m_code & 0xFF)];
  }
  const TCharTypeData& Record() const noexcept { return char_type_data[RecordIndex()]; }
  int32_t LowerCase() const noexcept;
  int32_t UpperCase() const noexcept;

  int32_t m_code;
};

// A unit of a word, as case conversion, transliteration, abbreviation and
// match grading split texts: an ASCII letter, the apostrophe, the colon, a
// unit from U+00C0 to U+017F, U+2019, or a letter or mark above U+00BF.
inline bool IsWordUnit(int32_t unit) noexcept {
  if (unit < 0xC0) {
    return static_cast<uint32_t>((unit | 0x20) - 'a') < 26u || unit == '\'' || unit == ':';
  }
  if (unit <= 0x17F || unit == 0x2019) return true;
  return (Char(unit).Category() & KCategoryLetterOrMark) != 0;
}

}  // namespace VeldspireCore
