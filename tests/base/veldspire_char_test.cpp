/*
 * Compares character lookups with fixed expectations for chosen code points: category, bidi class,
 * mirror partner, case forms, accent stripping and the alphanumeric and whitespace tests. These
 * tests walk a table of cases, build a Char from the code point and print a failing point in hex.
 * The last test goes beneath Char and reads the two index levels and the record table directly for
 * the whole range up to U+FFFF, so damage that none of the chosen cases touches can still show.
 * The tests share no state and may run in any order.
 */
#include "base/veldspire_char.h"

#include <bit>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

// Takes the getter as a member pointer so that the three case methods share one comparison. A
// vector compares length and content at once, which matters for U+00DF, whose upper case is two
// letters.
std::vector<int> CaseForm(int32_t c, void (Char::*get)(int*, int&) const) {
  // Two slots fit the longest form in the cases. -7 is no code point, so a slot that is counted
  // but not written fails the comparison.
  int out[2] = {-7, -7};
  int count = 0;
  (Char(c).*get)(out, count);
  return std::vector<int>(out, out + count);
}

// -1 and 0x10000 lie just outside the 16-bit range and must still give KCategoryCn instead of
// indexing past the tables.
TEST(CharTest, Categories) {
  struct Case {
    int32_t c;
    uint32_t category;
  } cases[] = {
      {0x41, KCategoryLu},   {0x61, KCategoryLl},   {0x20, KCategoryZs},   {0x10000, KCategoryCn},
      {-1, KCategoryCn},     {0x30, KCategoryNd},   {0x01C5, KCategoryLt}, {0x0300, KCategoryMn},
      {0x2028, KCategoryZl}, {0x2029, KCategoryZp}, {0x00AD, KCategoryCf}, {0xD800, KCategoryCs},
      {0xE000, KCategoryCo}, {0x4E00, KCategoryLo}, {0xAC00, KCategoryLo}, {0x2160, KCategoryNl},
      {0x24B6, KCategorySo}, {0x1E9E, KCategoryLu},                         // capital sharp s, new in 5.1
      {0x20B9, KCategoryCn},                                                // rupee sign, assigned later
      {0x2C70, KCategoryCn}, {0x9FC3, KCategoryLo}, {0x9FC4, KCategoryCn},  // end of the 5.1 ideographs
      {0xFFFF, KCategoryCn},
  };
  for (const auto& k : cases) EXPECT_EQ(Char(k.c).Category(), k.category) << std::hex << "U+" << k.c;
}

// A character without a partner mirrors to itself; the parentheses are listed in both directions.
TEST(CharTest, BidiClassesAndMirroring) {
  struct Case {
    int32_t c;
    uint32_t bidi;
    int32_t mirrored;
  } cases[] = {
      {0x05D0, KBidiR, 0x05D0},   {0x0627, KBidiAL, 0x0627},   {0x30, KBidiEN, 0x30}, {0x41, KBidiL, 0x41},
      {'(', KBidiON, ')'},        {')', KBidiON, '('},         {'<', KBidiON, '>'},   {'[', KBidiON, ']'},
      {0x0300, KBidiNSM, 0x0300}, {0x202B, KBidiRLE, 0x202B},  {0x20, KBidiWS, 0x20}, {0x0A, KBidiB, 0x0A},
      {0x2264, KBidiON, 0x2265},  {0x10000, KBidiON, 0x10000},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Char(k.c).BidiType(), k.bidi) << std::hex << "U+" << k.c;
    EXPECT_EQ(Char(k.c).Mirrored(), k.mirrored) << std::hex << "U+" << k.c;
  }
}

// U+01C4 to U+01C6 show that title case is not upper case: each of the three gives 01C6, 01C4 and
// 01C5 as lower, upper and title.
TEST(CharTest, CaseForms) {
  struct Case {
    int32_t c;
    std::vector<int> lower, upper, title;
  } cases[] = {
      {'A', {'a'}, {'A'}, {'A'}},
      {'z', {'z'}, {'Z'}, {'Z'}},
      {0xDF, {0xDF}, {'S', 'S'}, {'S', 'S'}},
      {0x01C4, {0x01C6}, {0x01C4}, {0x01C5}},
      {0x01C5, {0x01C6}, {0x01C4}, {0x01C5}},
      {0x01C6, {0x01C6}, {0x01C4}, {0x01C5}},
      {0x01F1, {0x01F3}, {0x01F1}, {0x01F2}},
      {0x01F2, {0x01F3}, {0x01F1}, {0x01F2}},
      {0x0130, {'i'}, {0x0130}, {0x0130}},
      {0x0131, {0x0131}, {'I'}, {'I'}},
      {0x03A3, {0x03C3}, {0x03A3}, {0x03A3}},
      {0x03C2, {0x03C2}, {0x03A3}, {0x03A3}},
      {0x1F88, {0x1F80}, {0x1F88}, {0x1F88}},  // title case with iota subscript
      {0x1E9E, {0xDF}, {0x1E9E}, {0x1E9E}},
      {0x2160, {0x2170}, {0x2160}, {0x2160}},  // Roman numeral one
      {0x24D0, {0x24D0}, {0x24B6}, {0x24B6}},  // circled small a
      {0x0410, {0x0430}, {0x0410}, {0x0410}},
      {0x10D0, {0x10D0}, {0x10D0}, {0x10D0}},  // Georgian capitals of a later version do not exist
      {'5', {'5'}, {'5'}, {'5'}},
      {0x10400, {0x10400}, {0x10400}, {0x10400}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(CaseForm(k.c, &Char::GetLowerCase), k.lower) << std::hex << "lower U+" << k.c;
    EXPECT_EQ(CaseForm(k.c, &Char::GetUpperCase), k.upper) << std::hex << "upper U+" << k.c;
    EXPECT_EQ(CaseForm(k.c, &Char::GetTitleCase), k.title) << std::hex << "title U+" << k.c;
  }
}

// Accent stripping is not complete decomposition: U+00E9 gives 'e', but U+01FA and U+0152 come
// back unchanged.
TEST(CharTest, AccentStrippedAndClassTests) {
  struct Case {
    int32_t c;
    int32_t stripped;
    bool alphanumeric;
    bool whitespace;
  } cases[] = {
      {0xE9, 'e', true, false},      {0xD8, 'O', true, false},      {0xDF, 0xDF, true, false},
      {0x0180, 0x0180, true, false}, {0xBF, 0xBF, false, false},    {0x0141, 'L', true, false},
      {0x017F, 's', true, false},    {0x0152, 0x0152, true, false}, {0xD7, 0xD7, false, false},
      {0x01FA, 0x01FA, true, false}, {'7', '7', true, false},       {0x2160, 0x2160, true, false},
      {0xA0, 0xA0, false, true},     {0x2003, 0x2003, false, true}, {0x200B, 0x200B, false, false},
      {0x85, 0x85, false, true},     {0x09, 0x09, false, true},     {0x1C, 0x1C, false, false},
      {0x1680, 0x1680, false, true}, {0x2028, 0x2028, false, true}, {0x3000, 0x3000, false, true},
      {'-', '-', false, false},      {-1, -1, false, false},
  };
  for (const auto& k : cases) {
    Char c(k.c);
    EXPECT_EQ(c.AccentStripped(), k.stripped) << std::hex << "U+" << k.c;
    EXPECT_EQ(c.IsAlphanumeric(), k.alphanumeric) << std::hex << "U+" << k.c;
    EXPECT_EQ(c.IsWhitespace(), k.whitespace) << std::hex << "U+" << k.c;
  }
}

// Each record names exactly one category and one bidi class, and the plain
// records are the categories in bit order; a damaged table shows here.
TEST(CharTest, TablesAreWellFormed) {
  uint32_t highest = 0;
  for (int32_t c = 0; c <= 0xFFFF; c++) {
    // The high byte selects the start of a block and the low byte is added to it: U+05D0 reads
    // level 1 at 0x05, then adds 0xD0.
    uint32_t index = char_type_level_2_index[char_type_level_1_index[c >> 8] + (c & 0xFF)];
    if (index > highest) highest = index;
    const TCharTypeData& r = char_type_data[index];
    // KCategoryHasLowerCase is a flag kept in the same word as the category bit, so it is masked
    // off before counting.
    ASSERT_EQ(std::popcount(r.category & ~KCategoryHasLowerCase), 1) << std::hex << "U+" << c;
    // The bit count alone would accept a single stray bit at 30 or 31.
    ASSERT_LT(r.category & ~KCategoryHasLowerCase, 1u << 30) << std::hex << "U+" << c;
    ASSERT_EQ(std::popcount(r.bidiType), 1) << std::hex << "U+" << c;
    ASSERT_LT(r.bidiType, 1u << 19) << std::hex << "U+" << c;
    int32_t mirrored = c + r.mirrorOffset;
    // Mirroring twice must return to the start: '(' moves by +1 to ')', which moves back by one.
    ASSERT_EQ(Char(mirrored).Mirrored(), c) << std::hex << "mirror pair of U+" << c;
  }
  for (uint32_t i = 0; i < KCharPlainRecords; i++) {
    const TCharTypeData& r = char_type_data[i];
    EXPECT_EQ(r.category, 1u << i);
    EXPECT_EQ(r.caseOffset, 0);
    EXPECT_EQ(r.bidiType, KBidiL);
    EXPECT_EQ(r.mirrorOffset, 0);
  }
  // Indexes that reached only plain records would pass both loops, so at least one character must
  // use a record beyond them.
  EXPECT_GT(highest, KCharPlainRecords);
}

}  // namespace
