#include "base/veldspire_bidi.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_char.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

std::u16string RawUnits(const MString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.Data()), text.Length());
}

std::string Hex(const std::u16string& text) {
  std::string out;
  char buffer[8];
  for (char16_t c : text) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

TEST(BidiTest, ShapeReordersShapesAndMirrors) {
  struct Case {
    const char* name;
    std::u16string input;
    BidiParDir direction;
    std::u16string expected;
    int paragraphLevel;
  } cases[] = {
      {"latin unchanged", u"abc (def)", BidiParDir::RightToLeft, u"abc (def)", 0},
      {"hebrew word reversed", u"\u05D0\u05D1\u05D2", BidiParDir::LeftToRightDefault, u"\u05D2\u05D1\u05D0", 1},
      {"two hebrew words with one space form one run", u"\u05D0\u05D1 \u05D2\u05D3", BidiParDir::LeftToRight,
       u"\u05D3\u05D2 \u05D1\u05D0", 1},
      {"two spaces between hebrew words resolve to right to left", u"\u05D0\u05D1  \u05D2\u05D3",
       BidiParDir::LeftToRight, u"\u05D3\u05D2  \u05D1\u05D0", 0},
      {"digits keep their order", u"\u05D0\u05D1 123 \u05D2\u05D3", BidiParDir::LeftToRightDefault,
       u"\u05D3\u05D2 123 \u05D1\u05D0", 1},
      {"latin words around hebrew", u"ab \u05D0\u05D1 cd", BidiParDir::LeftToRightDefault, u"ab \u05D1\u05D0 cd", 0},
      {"hebrew in a right to left paragraph with latin", u"ab \u05D0\u05D1", BidiParDir::RightToLeft,
       u"\u05D1\u05D0 ab", 1},
      {"brackets mirrored", u"\u05D0(\u05D1)", BidiParDir::LeftToRightDefault, u"(\u05D1)\u05D0", 1},
      {"arabic initial medial final", u"\u0628\u064A\u062A", BidiParDir::LeftToRightDefault, u"\uFE96\uFEF4\uFE91", 1},
      {"lam alef ligature shortens by one", u"\u0633\u0644\u0627\u0645", BidiParDir::LeftToRightDefault,
       u"\u0645\uFEFC\uFEB3", 1},
      {"lam alef with hamza below", u"\u0644\u0625", BidiParDir::LeftToRightDefault, u"\uFEF9", 1},
      {"override reverses latin", u"ab\u202Ecd\u202C", BidiParDir::LeftToRightDefault, u"abdc", 0},
      {"embedding codes removed", u"ab\u202Bcd\u202Cef", BidiParDir::LeftToRightDefault, u"abcdef", 0},
      {"zero-width joiner removed", u"\u0628\u200D\u0628", BidiParDir::LeftToRightDefault, u"\u0628\u0628", 1},
      {"letters around a mark are not joined", u"\u0628\u064E\u0628", BidiParDir::LeftToRightDefault,
       u"\u0628\u064E\u0628", 1},
      {"arabic digits after arabic letters", u"\u0628\u0628 \u0661\u0662", BidiParDir::LeftToRightDefault,
       u"\u0661\u0662 \uFE90\uFE91", 1},
      {"european digits after arabic letters", u"\u0628\u0628 12", BidiParDir::LeftToRightDefault, u"12 \uFE90\uFE91",
       1},
  };
  for (const Case& k : cases) {
    String text(k.input.c_str(), k.input.size());
    BidiEngine engine;
    text.Shape(k.direction, &engine, true, false);
    EXPECT_EQ(Hex(RawUnits(text)), Hex(k.expected)) << k.name;
    EXPECT_EQ(engine.ParagraphLevel(), k.paragraphLevel) << k.name;
  }
}

TEST(BidiTest, LatinTextLeavesEngineStateAlone) {
  BidiEngine engine;
  engine.Push(true, BidiOverride::RightToLeft);
  String text(u"abc");
  text.Shape(BidiParDir::RightToLeft, &engine, true, false);
  EXPECT_EQ(RawUnits(text), u"abc");
  // The override pushed above still applies: "de" is reversed.
  uint16_t units[] = {'d', 'e'};
  size_t length = 0;
  engine.Order(units, 2, length, BidiParDir::LeftToRightDefault, false, nullptr);
  EXPECT_EQ(units[0], 'e');
  EXPECT_EQ(length, 2u);
}

TEST(BidiTest, EmbeddingStateCarriesOverBetweenPieces) {
  BidiEngine engine;
  uint16_t first[] = {0x202E, 'a', 'b'};
  size_t length = 0;
  engine.Order(first, 3, length, BidiParDir::LeftToRightDefault, true, nullptr);
  ASSERT_EQ(length, 2u);
  EXPECT_EQ(first[0], 'b');
  uint16_t second[] = {'c', 'd'};
  engine.Order(second, 2, length, BidiParDir::LeftToRightDefault, false, nullptr);
  EXPECT_EQ(second[0], 'd') << "the override continues into the next piece";
  uint16_t third[] = {'e', 'f'};
  engine.Order(third, 2, length, BidiParDir::LeftToRightDefault, true, nullptr);
  EXPECT_EQ(third[0], 'e') << "a new paragraph resets the override";
}

TEST(BidiTest, PushStopsAtLevel61) {
  for (bool rightToLeft : {true, false}) {
    BidiEngine engine;
    for (int i = 0; i < 62; i++) engine.Push(rightToLeft, BidiOverride::None);
    // One more pushed level would exceed 61; the text is then at level 61
    // (odd: reversed) or 60 (even: kept).
    uint16_t units[] = {'a', 'b', 0x05D0};
    size_t length = 0;
    engine.Order(units, 3, length, BidiParDir::LeftToRightDefault, false, nullptr);
    if (rightToLeft) {
      EXPECT_EQ(units[0], 0x05D0);
      EXPECT_EQ(units[1], 'a');
    } else {
      EXPECT_EQ(units[0], 'a');
      EXPECT_EQ(units[2], 0x05D0);
    }
  }
}

TEST(BidiTest, OrderPermutesAndCompactsValues) {
  // a, RLE, b, c, PDF, Hebrew alef: the codes go, and their values with
  // them; b and c (level 2) and the alef (level 1) are reversed together.
  uint16_t units[] = {'a', 0x202B, 'b', 'c', 0x202C, 0x05D0};
  int values[] = {0, 1, 2, 3, 4, 5};
  size_t length = 0;
  BidiEngine engine;
  engine.Order(units, 6, length, BidiParDir::LeftToRight, true, values);
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{0, 5, 2, 3}));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(units), 4), u"a\u05D0bc");
}

TEST(BidiTest, StyleMarkersFollowTheirUnits) {
  struct Case {
    const char* name;
    std::u16string input;
    std::u16string expected;
  } cases[] = {
      {"marker before the second word", u"\u05D0\u05D1 \uF001\u05D2\u05D3", u"\uF001\u05D3\u05D2\uF3FF \u05D1\u05D0"},
      {"marker at the start", u"\uF002\u05D0\u05D1", u"\uF002\u05D1\u05D0"},
      {"markers inside a latin paragraph", u"ab \uF001\u05D0\u05D1 \uF002cd", u"ab \uF001\u05D1\u05D0 \uF002cd"},
  };
  for (const Case& k : cases) {
    String text(k.input.c_str(), k.input.size());
    text.Shape(BidiParDir::LeftToRightDefault, nullptr, false, true);
    EXPECT_EQ(Hex(RawUnits(text)), Hex(k.expected)) << k.name;
  }
  // Without styleMarkers the markers are ordinary text.
  String plain(u"\u05D0\uF001\u05D1");
  plain.Shape(BidiParDir::LeftToRightDefault, nullptr, true, false);
  EXPECT_EQ(RawUnits(plain).size(), 3u);
}

TEST(BidiTest, ShapeFailures) {
  Text view(u"\u05D0\u05D1");
  try {
    view.Shape(BidiParDir::LeftToRightDefault, nullptr, true, false);
    ADD_FAILURE() << "a view is not writable";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorTextUnmodifiable);
  }
  // Latin text needs no change, so a view passes.
  Text latin(u"abc");
  EXPECT_NO_THROW(latin.Shape(BidiParDir::LeftToRightDefault, nullptr, true, false));

  // The markers make the result longer than the buffer: it stays unchanged.
  TextBuffer<3> buffer;
  buffer.Set(Text(u"\u05D0\uF001\u05D1"));
  try {
    buffer.Shape(BidiParDir::LeftToRightDefault, nullptr, true, true);
    ADD_FAILURE() << "the result does not fit";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorTextTruncated);
  }
  EXPECT_EQ(RawUnits(buffer), u"\u05D0\uF001\u05D1");
}

TEST(BidiTest, ShapeArabicForms) {
  struct Case {
    const char* name;
    std::u16string display;  // already in display order
    std::u16string expected;
    size_t ligatures;
  } cases[] = {
      {"alef does not join the following letter", u"\u0628\u0627\u0628", u"\u0628\uFE8E\uFE91", 0},
      {"dal between two behs", u"\u0628\u062F\u0628", u"\u0628\uFEAA\uFE91", 0},
      {"tatweel joins both sides", u"\u0628\u0640\u0628", u"\uFE90\u0640\uFE91", 0},
      {"marks are transparent", u"\u0628\u064E\u0628", u"\uFE90\u064E\uFE91", 0},
      {"ligature after a joining letter", u"\u0627\u0644\u0628", u"\uFFFF\uFEFC\uFE91", 1},
      {"non-arabic units join nothing", u"\u0628 \u0628", u"\u0628 \u0628", 0},
  };
  for (const Case& k : cases) {
    std::u16string units = k.display;
    size_t ligatures = BidiEngine::ShapeArabic(reinterpret_cast<uint16_t*>(units.data()), units.size());
    EXPECT_EQ(Hex(units), Hex(k.expected)) << k.name;
    EXPECT_EQ(ligatures, k.ligatures) << k.name;
  }
}

// The conformance suites of the Unicode bidi algorithm, held case by case
// in counts: the cases without isolates (and within the Basic Multilingual
// Plane) are sorted by the first thing in them that this ordering treats
// differently from the full algorithm, and the number of cases that pass in
// each group must stay exactly as recorded. A rule that stops working (or
// starts to) changes a count. The groups, in the order they are tried:
// - paired brackets: treated as plain neutrals (no rule N0);
// - explicit codes: embeddings and overrides are counted as strong for the
//   paragraph direction, kept in a text of one run, and removed before the
//   weak rules rather than taken as boundary neutrals;
// - line ends: segment and paragraph separators, and white space at the end
//   of the text, keep their resolved level (no rule L1); the suites hold a
//   paragraph separator only as the last character;
// - other: the one-pass weak rules, which look at neighbouring runs as
//   already resolved (W4 to W6 on runs of one class).
// The counts belong to the data files of one Unicode version; a new version
// needs its own counts, taken from the printed table.
enum TBidiGroup { KGroupBrackets, KGroupExplicit, KGroupLineEnd, KGroupOther, KGroupCount };

const char* const KBidiGroupNames[KGroupCount] = {"paired brackets", "explicit codes", "line ends", "other"};

struct TBidiCounts {
  size_t cases[KGroupCount] = {};
  size_t passed[KGroupCount] = {};
};

// The recorded counts of one suite for one version of its data file.
struct TBidiRecord {
  const char* version;  // the first line of the data file
  TBidiCounts counts;
};

TBidiGroup GroupOf(const std::vector<uint16_t>& units) {
  bool explicitCodes = false;
  bool lineEnd = false;
  for (size_t i = 0; i < units.size(); i++) {
    const Char ch(units[i]);
    if ((ch.Category() & (KCategoryPs | KCategoryPe)) && ch.Mirrored() != ch.Code()) return KGroupBrackets;
    const uint32_t type = ch.BidiType();
    if (type & (KBidiLRE | KBidiRLE | KBidiLRO | KBidiRLO | KBidiPDF)) explicitCodes = true;
    if (type & (KBidiS | KBidiB)) lineEnd = true;
  }
  // White space (and boundary neutrals) at the end of the text.
  for (size_t i = units.size(); i > 0; i--) {
    const uint32_t type = Char(units[i - 1]).BidiType();
    if (type & KBidiWS) lineEnd = true;
    if (!(type & (KBidiWS | KBidiBN))) break;
  }
  if (explicitCodes) return KGroupExplicit;
  if (lineEnd) return KGroupLineEnd;
  return KGroupOther;
}

// Orders one case and counts it in its group.
void CountCase(std::vector<uint16_t> units, BidiParDir direction, const std::vector<int>& expected,
               TBidiCounts& counts) {
  const TBidiGroup group = GroupOf(units);
  std::vector<int> values(units.size());
  for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<int>(i);
  size_t length = 0;
  BidiEngine engine;
  engine.Order(units.data(), units.size(), length, direction, true, values.data());
  values.resize(length);
  counts.cases[group]++;
  counts.passed[group] += values == expected ? 1 : 0;
}

// Compares the counts with the record of the file's version; prints them
// as a record either way.
void ExpectCounts(const char* suite, const std::string& version, const TBidiCounts& counts,
                  const std::vector<TBidiRecord>& records) {
  std::string table = std::string(suite) + ": {\"" + version + "\", {{";
  size_t cases = 0;
  size_t passed = 0;
  for (int g = 0; g < KGroupCount; g++) {
    table += std::to_string(counts.cases[g]) + (g + 1 < KGroupCount ? ", " : "}, {");
    cases += counts.cases[g];
    passed += counts.passed[g];
  }
  for (int g = 0; g < KGroupCount; g++)
    table += std::to_string(counts.passed[g]) + (g + 1 < KGroupCount ? ", " : "}}}");
  std::printf("%s\n  %zu of %zu cases without isolates pass\n", table.c_str(), passed, cases);
  ASSERT_GT(cases, 0u);
  for (const TBidiRecord& record : records) {
    if (version != record.version) continue;
    for (int g = 0; g < KGroupCount; g++) {
      EXPECT_EQ(counts.cases[g], record.counts.cases[g]) << suite << ", cases of group " << KBidiGroupNames[g];
      EXPECT_EQ(counts.passed[g], record.counts.passed[g])
          << suite << ", passing cases of group " << KBidiGroupNames[g];
    }
    return;
  }
  ADD_FAILURE() << "no counts are recorded for " << version << "; the counts found are printed above";
}

std::string FirstLine(std::ifstream& file) {
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

TEST(BidiTest, ConformanceWithUnicodeBidiCharacterTest) {
  const std::string path = "/usr/share/unicode/BidiCharacterTest.txt";
  VELDSPIRE_REQUIRE_FILE(path);
  static const std::vector<TBidiRecord> records = {
      {"# BidiCharacterTest-15.0.0.txt", {{91629, 30, 0, 9}, {77098, 30, 0, 4}}},
  };
  std::ifstream file(path);
  const std::string version = FirstLine(file);
  TBidiCounts counts;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ';')) fields.push_back(field);
    if (fields.size() < 5) continue;
    std::vector<uint16_t> units;
    bool inScope = true;
    std::stringstream codes(fields[0]);
    std::string code;
    while (codes >> code) {
      unsigned long c = std::stoul(code, nullptr, 16);
      if (c > 0xFFFF || (c >= 0x2066 && c <= 0x2069)) inScope = false;
      units.push_back(static_cast<uint16_t>(c));
    }
    if (!inScope) continue;
    std::vector<int> expected;
    std::stringstream order(fields[4]);
    int index;
    while (order >> index) expected.push_back(index);
    static const BidiParDir directions[] = {BidiParDir::LeftToRight, BidiParDir::RightToLeft,
                                            BidiParDir::LeftToRightDefault};
    CountCase(std::move(units), directions[std::stoi(fields[1])], expected, counts);
  }
  ExpectCounts("bidi character test", version, counts, records);
}

// The same for the class sequences of the Unicode bidi test, each class
// played by one character.
TEST(BidiTest, ConformanceWithUnicodeBidiTest) {
  const std::string path = "/usr/share/unicode/BidiTest.txt";
  VELDSPIRE_REQUIRE_FILE(path);
  static const std::vector<TBidiRecord> records = {
      {"# BidiTest-15.0.0.txt", {{0, 252060, 38271, 61767}, {0, 226607, 37627, 61616}}},
  };
  static const std::map<std::string, uint16_t> representatives = {
      {"L", 'a'},      {"R", 0x05D0},   {"AL", 0x0628},  {"EN", '1'},     {"ES", '+'},     {"ET", '#'}, {"AN", 0x0661},
      {"CS", ','},     {"NSM", 0x0300}, {"BN", 0x00AD},  {"B", 0x2029},   {"S", 0x0009},   {"WS", ' '}, {"ON", '!'},
      {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E}, {"PDF", 0x202C},
  };
  static const BidiParDir directions[] = {BidiParDir::LeftToRightDefault, BidiParDir::LeftToRight,
                                          BidiParDir::RightToLeft};
  std::ifstream file(path);
  const std::string version = FirstLine(file);
  TBidiCounts counts;
  std::string line;
  std::vector<int> expected;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("@Reorder:", 0) == 0) {
      expected.clear();
      std::stringstream order(line.substr(9));
      int index;
      while (order >> index) expected.push_back(index);
      continue;
    }
    if (line[0] == '@') continue;
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    std::vector<uint16_t> units;
    std::stringstream classes(line.substr(0, semicolon));
    std::string name;
    bool inScope = true;
    while (classes >> name) {
      auto found = representatives.find(name);
      if (found == representatives.end()) {
        inScope = false;  // the isolates
        break;
      }
      units.push_back(found->second);
    }
    if (!inScope) continue;
    int directionBits = std::stoi(line.substr(semicolon + 1));
    for (int d = 0; d < 3; d++) {
      if (directionBits & (1 << d)) CountCase(units, directions[d], expected, counts);
    }
  }
  ExpectCounts("bidi test", version, counts, records);
}

}  // namespace
