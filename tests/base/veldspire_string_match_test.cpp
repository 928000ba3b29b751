/*
 * Pins the results of text matching: flag sets, folding, ordered comparison, edit distance,
 * searching, graded matches, and wildcard and layer patterns. Nearly every test is a table whose
 * rows go through one or more overloads taking units, iterators or UTF-8, and the overloads must
 * give the result the row names. Folding and skipping happen while code points are read, so
 * comparison and search see the reduced text, but positions found still count units of the
 * original. Fuzzy comparison is also held against a plain full-table distance over many generated
 * texts.
 */
#include "base/veldspire_string_match.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

using Flag = StringMatchMethodFlag;
// The value Find gives for both start and end when there is no match.
constexpr size_t KNone = static_cast<size_t>(-1);

TEST(StringMatchMethodTest, ConstantsAndFlags) {
  // These values are fixed bit patterns. FoldAccents 4 and FoldCase 16 make Fold 20; Loose adds 2
  // and 32 to that, and Fuzzy adds 8 more.
  EXPECT_EQ(StringMatchMethod::Exact.Bits(), 0);
  EXPECT_EQ(StringMatchMethod::Prefix.Bits(), 1);
  EXPECT_EQ(StringMatchMethod::FoldAccents.Bits(), 4);
  EXPECT_EQ(StringMatchMethod::FoldCase.Bits(), 16);
  EXPECT_EQ(StringMatchMethod::Fold.Bits(), 20);
  EXPECT_EQ(StringMatchMethod::Loose.Bits(), 54);
  EXPECT_EQ(StringMatchMethod::Fuzzy.Bits(), 62);
  StringMatchMethod m(Flag::Prefix, Flag::FoldCase);
  EXPECT_EQ(m.Bits(), 17);
  // One flag out of those asked for is enough: Fuzzy is not set in m, Prefix is.
  EXPECT_TRUE(m.AnyAreSet(Flag::Fuzzy, Flag::Prefix));
  EXPECT_FALSE(m.AnyAreSet(Flag::Fuzzy, Flag::IgnoreSymbols));
  EXPECT_EQ(StringMatchMethod::FromBits(54), StringMatchMethod::Loose);
}

TEST(StringMatchMethodTest, Ignore) {
  // The two flags cover separate groups of characters, and with both set a character is skipped
  // when either flag alone would skip it.
  const StringMatchMethod symbols(Flag::IgnoreSymbols), space(Flag::IgnoreWhitespace);
  const StringMatchMethod both(Flag::IgnoreSymbols, Flag::IgnoreWhitespace);
  struct Case {
    int c;
    bool exact, symbols, space, both;
  } cases[] = {
      {'a', false, false, false, false},    {'7', false, false, false, false},    {' ', false, false, true, true},
      {0xA0, false, false, true, true},     {'.', false, true, false, true},      {'\'', false, true, false, true},
      {0x00E9, false, false, false, false}, {0x2160, false, false, false, false},  // Roman numeral: a number
      {0x0301, false, true, false, true},  // combining accent: neither letter nor number
  };
  for (const auto& k : cases) {
    EXPECT_EQ(StringMatchMethod::Exact.Ignore(k.c), k.exact) << std::hex << k.c;
    EXPECT_EQ(symbols.Ignore(k.c), k.symbols) << std::hex << k.c;
    EXPECT_EQ(space.Ignore(k.c), k.space) << std::hex << k.c;
    EXPECT_EQ(both.Ignore(k.c), k.both) << std::hex << k.c;
  }
}

TEST(FoldingIteratorTest, FoldsSkipsAndCannotGoBack) {
  // Loose turns the first letter into "a", drops the space and the hyphen, and turns the last
  // letter into "c", so five characters come out as three.
  String text("Ä b-Ç");
  Utf16ToUtf32 raw(text);
  FoldingIterator folded(raw, StringMatchMethod::Loose);
  std::vector<int> got;
  int c;
  while (folded.Next(c) == KErrorNone) got.push_back(c);
  // At the end the iterator stores -1 as well as returning a result, unlike a reader that leaves
  // its argument alone.
  EXPECT_EQ(c, -1);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 'c'}));
  // Going back is refused by throwing a Result value, so a folded iterator can be used only for
  // reading forwards.
  EXPECT_THROW(folded.Back(), Result);
}

struct CompareCase {
  const char* name;
  const char* a;
  const char* b;
  StringMatchMethod method;
  // Zero means a match under the method, a negative number that a sorts first. Size 1 means one
  // text ended while the other went on, size 2 that a differing character decided.
  int expected;
};

TEST(StringCompareTest, UnderMatchMethods) {
  // Bit 1 is Prefix, so this is Fuzzy that also accepts a text going on after the pattern.
  const StringMatchMethod fuzzyPrefix = StringMatchMethod::FromBits(StringMatchMethod::Fuzzy.Bits() | 1);
  // Folding decides which characters are compared: "Main" against "main" is -2 because M is 0x4D
  // and m is 0x6D. With FoldCase alone the umlaut, 0xFC, stays above u, 0x75, and gives 2. Prefix
  // works one way: the argument may be the shorter text, the object may not.
  const CompareCase cases[] = {
      {"equal", "Main", "Main", StringMatchMethod::Exact, 0},
      {"both empty", "", "", StringMatchMethod::Loose, 0},
      {"case differs exactly", "Main", "main", StringMatchMethod::Exact, -2},
      {"greater", "abd", "abc", StringMatchMethod::Exact, 2},
      {"proper prefix", "ab", "abc", StringMatchMethod::Exact, -1},
      {"longer", "abc", "ab", StringMatchMethod::Exact, 1},
      {"fold case", "Main", "MAIN", StringMatchMethod::FoldCase, 0},
      {"case only does not fold accents", "Zürich", "zurich", StringMatchMethod::FoldCase, 2},
      {"fold", "Zürich", "ZURICH", StringMatchMethod::Fold, 0},
      {"loose drops punctuation and spaces", "St. John's Wood", "STJOHNSWOOD", StringMatchMethod::Loose, 0},
      {"loose still orders", "Abbey Road", "Abbey Roads", StringMatchMethod::Loose, -1},
      {"prefix", "Abbey Road", "Abb", StringMatchMethod::Prefix, 0},
      {"prefix needs the flag", "Abbey Road", "Abb", StringMatchMethod::Exact, 1},
      {"prefix one way only", "Abb", "Abbey Road", StringMatchMethod::Prefix, -1},
      {"fuzzy substitution", "Camden", "Canden", StringMatchMethod::Fuzzy, 0},
      {"fuzzy swap", "Camden", "Cmaden", StringMatchMethod::Fuzzy, 0},
      {"fuzzy folds first", "Sheffield", "SHEFIELD", StringMatchMethod::Fuzzy, 0},
      {"fuzzy three changes", "Paris", "Pxyzs", StringMatchMethod::Fuzzy, -2},
      {"fuzzy close to a prefix", "Sheffield Road", "Shefield", StringMatchMethod::Fuzzy, 1},
      {"fuzzy prefix", "Sheffield Road", "Shefield", fuzzyPrefix, 0},
      {"surrogate pairs", "a\xF0\x9D\x94\x84", "a\xF0\x9D\x94\x85", StringMatchMethod::Exact, -2},
  };
  for (const auto& k : cases) {
    String a(k.a), b(k.b);
    EXPECT_EQ(a.Compare(b, k.method), k.expected) << k.name;
    EXPECT_EQ(a.Compare(b.Data(), b.Length(), k.method), k.expected) << k.name << " (units)";
    Utf16ToUtf32 ib(b);
    EXPECT_EQ(a.Compare(ib, k.method), k.expected) << k.name << " (iterator)";
    // The call above has used up ib, so b needs a fresh iterator here.
    Utf16ToUtf32 ia(a), ib2(b);
    EXPECT_EQ(MString::Compare(ia, ib2, k.method), k.expected) << k.name << " (two iterators)";
    if (k.method != StringMatchMethod::Exact) {  // Exact compares bytes, not code points
      EXPECT_EQ(a.Compare(k.b, KNulTerminated, k.method), k.expected) << k.name << " (UTF-8)";
    }
  }
}

TEST(StringCompareTest, EightBitForms) {
  struct Case {
    const char* name;
    String text;
    const char* other;
    // Expected results of the exact and the case-folding comparison for the same pair.
    int exact, foldCase;
  } cases[] = {
      {"equal", String("Motorway"), "Motorway", 0, 0},
      {"capitals", String("Motorway"), "MOTORWAY", 2, 0},
      {"shorter", String("abc"), "ABCD", 2, -1},
      {"longer", String("abcd"), "abc", 1, 1},
      {"smaller", String("abc"), "abd", -2, -2},
      {"unit against byte", String(u"\u00E9"), "\xE9", 0, 1},  // fold case decodes the broken UTF-8
      {"non-ASCII after ASCII", String("Zürich"), "ZÜRICH", 2, 0},
      {"accent kept", String("Zürich"), "ZURICH", 2, 2},
      {"empty", String(), "", 0, 0},
  };
  // The two forms read the bytes differently. Exact widens each byte to a unit, so 0xE9 equals
  // U+00E9; fold case decodes UTF-8, gets nothing from that cut sequence, and the text counts as
  // longer. "abc" against "ABCD" is 2 exactly, since 0x61 is above 0x41, but -1 when folded,
  // because three letters agree and then the text ends.
  for (const auto& k : cases) {
    EXPECT_EQ(k.text.CompareExact(k.other), k.exact) << k.name;
    EXPECT_EQ(k.text.Compare(k.other, KNulTerminated, StringMatchMethod::Exact), k.exact) << k.name;
    EXPECT_EQ(k.text.CompareFoldCase(k.other), k.foldCase) << k.name;
    EXPECT_EQ(k.text.Compare(k.other, KNulTerminated, StringMatchMethod::FoldCase), k.foldCase) << k.name;
    // The % operator is equality with case folded.
    EXPECT_EQ(k.text % k.other, k.foldCase == 0) << k.name;
  }
  // Only "abc" of the second text is compared, so the first is the longer one.
  EXPECT_EQ(String("abcdef").CompareExact("abcxyz", 3), 1);
  EXPECT_EQ(String("Café").Compare("CAFE", KNulTerminated, StringMatchMethod::Fold), 0);
}

// The distance the comparison is meant to allow: optimal string alignment.
int OsaDistance(const std::u16string& a, const std::u16string& b) {
  // d[i][j] is the least number of edits that turn the first i units of a into the first j units
  // of b. The extra row and column stand for the empty prefix.
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  // Reaching an empty text from i units takes i deletions, and the next loop sets the matching
  // insertions.
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      int cost = a[i - 1] != b[j - 1];
      // The last step is a substitution or a free match, a deletion, or an insertion, whichever
      // gives the smallest total.
      d[i][j] = std::min({d[i - 1][j - 1] + cost, d[i - 1][j] + 1, d[i][j - 1] + 1});
      // Two neighbouring units in swapped order cost one edit, so "abc" and "acb" are 1 apart. The
      // swapped pair is not edited again, which is why "ca" and "abc" are 3 apart here.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

int Fuzzy(const std::u16string& a, const std::u16string& b, int maxDistance) {
  // The iterators read the strings' own units, which the caller keeps alive during the call.
  Utf16ToUtf32 ia(reinterpret_cast<const uint16_t*>(a.data()), a.size());
  Utf16ToUtf32 ib(reinterpret_cast<const uint16_t*>(b.data()), b.size());
  return MString::FuzzyCompare(ia, ib, maxDistance);
}

TEST(FuzzyCompareTest, Cases) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int maxDistance;
    int expected;
  } cases[] = {
      {u"abc", u"abd", 0, -2},  // exact below distance 1
      {u"abc", u"abc", 0, 0},
      {u"abc", u"abd", 1, 0},
      {u"abc", u"acb", 1, 0},
      {u"abcdefgh", u"abdcefgh", 1, 0},
      {u"abcdefgh", u"axcdexgh", 1, -2},  // two substitutions, the first one smaller
      {u"axcdexgh", u"abcdefgh", 1, 2},
      {u"ab", u"abcdefghijkl", 2, -1},  // ends long before the other
      {u"abcdefghijkl", u"ab", 2, 1},
      {u"", u"", 1, 0},
      {u"", u"ab", 2, 0},
      {u"Kensington Gardens Square", u"Kensingtn Gardens Sqare", 2, 0},
      {u"Cambridge Road", u"Camrbidge Road", 1, 0},  // a swap where the window slides
      {u"abcdefghijklmnopqrstuvwxyz", u"abcdefghijklmnopqrstuvwxyz", 2, 0},
  };
  // Within the limit the result is 0, beyond it the sign still orders the texts. "ab" would need
  // ten insertions to become the twelve-letter text, so with a limit of 2 it is -1, while the
  // empty text reaches "ab" in exactly two and matches.
  for (const auto& k : cases) {
    EXPECT_EQ(Fuzzy(k.a, k.b, k.maxDistance), k.expected)
        << String(k.a).CreateUtf8String() << " / " << String(k.b).CreateUtf8String() << " within " << k.maxDistance;
  }
  // Only inequality is asked for, so the row does not fix which text sorts first.
  EXPECT_NE(Fuzzy(u"Kensington Gardens Square", u"Kensingtn Gardns Sqare", 2), 0);  // three edits
  // No accent folding takes place: the umlaut against "o" already costs the one edit allowed, and
  // the missing final "n" below makes two.
  EXPECT_TRUE(MString::FuzzyMatch("Schönbrunn", "Schonbrunn", 1));
  EXPECT_FALSE(MString::FuzzyMatch("Schönbrunn", "Schonbrun", 1));
}

// Over texts much longer than the sliding window, equality within the
// distance must agree with the full optimal-string-alignment distance.
TEST(FuzzyCompareTest, AgreesWithFullDistance) {
  // The seed is fixed and the numbers are reduced with plain remainders, not a library
  // distribution, so every run sees the same texts.
  std::mt19937 random(7);
  auto text = [&](size_t length) {
    std::u16string s;
    // Three letters give many repeats, and with them many competing ways to line two texts up.
    for (size_t k = 0; k < length; k++) s.push_back(static_cast<char16_t>('a' + random() % 3));
    return s;
  };
  // The text is taken by value, so the caller's original stays as the other side of the
  // comparison.
  auto mutate = [&](std::u16string s, int edits) {
    for (int e = 0; e < edits; e++) {
      // Guards the remainder against a zero size; an insertion at 0 still works on an empty text.
      size_t at = s.empty() ? 0 : random() % s.size();
      switch (random() % 4) {
        case 0:
          s.insert(s.begin() + at, static_cast<char16_t>('a' + random() % 3));
          break;
        case 1:
          if (!s.empty()) s.erase(s.begin() + at);
          break;
        case 2:
          if (!s.empty()) s[at] = static_cast<char16_t>('a' + random() % 3);
          break;
        default:
          // A swap needs a right-hand neighbour, so at the last unit nothing happens.
          if (at + 1 < s.size()) std::swap(s[at], s[at + 1]);
          break;
      }
    }
    return s;
  };
  for (int round = 0; round < 3000; round++) {
    std::u16string a = text(random() % 24);
    // Up to three edits, but they may cancel out or change nothing. The expected result is
    // therefore computed from the finished texts and not taken from this number.
    std::u16string b = mutate(a, static_cast<int>(random() % 4));
    int maxDistance = 1 + static_cast<int>(random() % 3);
    bool expected = OsaDistance(a, b) <= maxDistance;
    // Only zero against nonzero is compared, since the distance says nothing about order. The
    // first disagreement ends the test.
    ASSERT_EQ(Fuzzy(a, b, maxDistance) == 0, expected)
        << String(a.c_str()).CreateUtf8String() << " / " << String(b.c_str()).CreateUtf8String() << " within "
        << maxDistance;
  }
}

TEST(StringFindTest, Cases) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    StringMatchMethod method;
    // A half-open range in units of the original text, or KNone twice.
    size_t start, end;
  } cases[] = {
      {"plain", "Hello world", "world", StringMatchMethod::Exact, 6, 11},
      {"plain first of two", "abab", "ab", StringMatchMethod::Exact, 0, 2},
      {"plain absent", "Hello", "World", StringMatchMethod::Exact, KNone, KNone},
      {"pattern longer", "Hello", "Hello!", StringMatchMethod::Exact, KNone, KNone},
      {"empty pattern", "Hello", "", StringMatchMethod::Loose, KNone, KNone},
      {"prefix flag ignored", "Hello world", "world", StringMatchMethod::Prefix, 6, 11},
      {"skipped units before belong to the match", "a, b", "b", StringMatchMethod::Loose, 1, 4},
      {"skipped units after belong to the match", "x, y, z", "y", StringMatchMethod::Loose, 1, 6},
      {"folded", "Zürich Hbf", "ZURICH", StringMatchMethod::Fold, 0, 6},
      {"restart after a failed candidate", "aab", "ab", StringMatchMethod::FoldCase, 1, 3},
      {"pattern of symbols only", "a.b", ".", StringMatchMethod::Loose, KNone, KNone},
      {"text ends inside the pattern", "abc", "bcd", StringMatchMethod::FoldCase, KNone, KNone},
  };
  // In "a, b" the comma and the space are skipped while looking for "b", and they count as part of
  // the match, so it runs from 1 to 4 instead of 3 to 4. In "aab" the attempt at 0 fails on its
  // second unit and the search starts again at 1. A pattern with nothing left after folding is not
  // found.
  for (const auto& k : cases) {
    // An arbitrary start value, which shows that Find writes end even when there is no match.
    size_t end = 12345;
    EXPECT_EQ(String(k.text).Find(String(k.pattern), k.method, &end), k.start) << k.name;
    EXPECT_EQ(end, k.end) << k.name;
  }
}

TEST(StringMatchTypeTest, Grades) {
  struct Case {
    const char* text;
    const char* query;
    // 4 is the whole text after folding, 3 a whole word or a house number that fits, 2 a near miss
    // in spelling, 1 a piece inside a word, 0 nothing.
    int expected;
  } cases[] = {
      {"Baker Street", "", 0},
      {"Baker Street", "baker street", 4},
      {"St. John's Wood", "st johns wood", 4},
      {"Baker Street", "street", 3},
      {"Baker Street", "baker", 3},
      {"Baker Street", "ker", 1},
      {"Baker Street", "Bakr Street", 2},             // one wrong letter, short query
      {"Baker Street", "Bkr Street", 0},              // two are too many for a short query
      {"Kensington Gardens", "Kensingtn Gardns", 2},  // 12 units or more allow two
      {"Baker Street", "Oxford", 0},
      {"10-20", "14", 3},
      {"12,16", "14", 0},
      {"12,16", "16", 3},
      {"140", "14", 0},
      {"12, 14", "14", 3},
      {"10 - 20; 30", "30", 3},
      {"10 - 20; 30", "15", 3},
      {"10 - 20; 30", "25", 0},
      {"\u043A 7", "7a", 3},
      {"Hauptstraße 12a", "12", 3},
      {"Route 66A", "6", 0},
  };
  // Numbers are compared as numbers: "14" lies in the range "10-20", but "12,16" is a list of two
  // and does not hold it, and "140" does not match by its first digits. In "10 - 20; 30" the range
  // and the single number stand side by side, so 15 and 30 fit and 25 does not.
  for (const auto& k : cases) {
    EXPECT_EQ(String(k.text).MatchType(String(k.query)), k.expected) << k.text << " / " << k.query;
  }
}

TEST(WildMatchTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"abc", "a*c", true},    {"ac", "a*c", true},      {"abcd", "a*c", false},
      {"x", "?", true},        {"xy", "?", false},       {"", "?", false},
      {"anything", "*", true}, {"", "*", true},          {"", "", true},
      {"a", "", false},        {"aXbXc", "a*b*c", true}, {"abab", "*ab", true},
      {"a", "a*a", false},     {"abc", "abc", true},     {"abc", "a?c", true},
      {"abc", "*b*", true},    {"ac", "*b*", false},     {"abc", "**c", true},
      {"abc", "abc*", true},   {"ab", "abc*", false},    {"route/start", "route/*", true},
  };
  // The pattern has to cover the whole text. A star may take nothing, a question mark takes
  // exactly one unit. In "abab" against "*ab" the star must be able to take the first "ab" and try
  // again, and "a*a" needs two separate letters.
  for (const auto& k : cases) {
    EXPECT_EQ(String(k.text).WildMatch(String(k.pattern)), k.expected) << k.text << " / " << k.pattern;
    EXPECT_EQ(String(k.text).WildMatch(k.pattern), k.expected) << k.text << " / " << k.pattern << " (UTF-8)";
  }
}

TEST(LayerMatchTest, Patterns) {
  struct Case {
    const char* layer;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"route", "route/", true},
      {"route/start", "route/", true},
      {"route/waypoint", "route/", true},
      {"routes", "route/", false},
      {"route", "route", true},
      {"route/start", "route", false},
      {"road/major", "road*", true},
      {"x", "", false},
      {"", "", true},
      {"route/a/b", "route/", true},
      {"rou", "route/", false},
  };
  // A trailing slash accepts the layer itself and all layers below it, at any depth, but not
  // "routes", which merely begins alike. Without slash or star the names must be equal, so "route"
  // does not accept "route/start".
  for (const auto& k : cases) {
    EXPECT_EQ(String(k.layer).LayerMatch(String(k.pattern)), k.expected) << k.layer << " / " << k.pattern;
    EXPECT_EQ(String(k.layer).LayerMatch(k.pattern), k.expected) << k.layer << " / " << k.pattern << " (UTF-8)";
  }
  // A null pattern acts like an empty one and matches only an empty text. The cast picks the
  // overload for 8-bit text.
  EXPECT_TRUE(String().LayerMatch(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(String("x").LayerMatch(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(Text(u"route/end").LayerMatch("route/"));
}

}  // namespace
