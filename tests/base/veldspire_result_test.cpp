/*
 * Checks how 32-bit result codes turn into text, how they travel as exceptions and how the version
 * text is split. Codes fall into ranges, for the engine, XML, SQLite and the system, and
 * ResultString picks its wording by range. XML codes also pack a kind, a line and a column into
 * the same number. Two loops walk the text tables themselves, so a gap or a repeated text shows up
 * there.
 */
#include "base/veldspire_result.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

struct ResultCase {
  uint32_t code;
  const char* expected;
};

TEST(ResultStringTest, TextsOfEveryRange) {
  const ResultCase cases[] = {
      {0, "no error"},
      {1, "general error"},
      {33, "internet i/o error"},
      {57, "error in the PROJ.4 library other than overflow"},
      {59, "routing failed: no roads found near start of route"},
      {75, "expression variable not allowed in current context"},
      {76, "unknown error code 76"},
      {XmlErrorCode(7, 12, 5), "XML error: tag mismatch at line 12, column 5"},
      {0x10000000,
       "XML error: semantic error (missing or unexpected element) or invalid expression at "
       "line 0, column 0"},
      {0x2AFFFFFF, "XML error: can't change feature once parsing at line 65535, column 255"},
      {0x2B000000, "unknown error code 721420288"},
      {SqliteErrorCode(19), "SQLite error 19"},
      {0x30010013, "unknown error code 805371923"},
      {0xFFFFFFFF, "unknown error code 4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultString(c.code), c.expected) << "code " << c.code;
  }
}

TEST(ResultStringTest, XmlLineAndColumnAreTruncated) {
  // The line keeps 16 bits, 70000 - 65536 = 4464, and the column 8 bits, 300 - 256 = 44.
  EXPECT_EQ(XmlErrorCode(2, 70000, 300), XmlErrorCode(2, 4464, 44));
  EXPECT_EQ(ResultString(XmlErrorCode(2, 70000, 300)), "XML error: syntax at line 4464, column 44");
}

TEST(ResultStringTest, SystemErrorCarriesSystemText) {
  // The wording of strerror differs between platforms, so the expected text is built at run time.
  std::string expected = std::string("System error 2: ") + std::strerror(2);
  EXPECT_EQ(ResultString(SystemErrorCode(2)), expected);
}

// The table holds a null pointer here, which must not be turned into a string.
TEST(ResultStringTest, UnassignedCode58HasDefinedText) {
  EXPECT_EQ(KErrorString[58], nullptr);
  EXPECT_EQ(ResultString(58), "unknown error code 58");
}

TEST(ResultStringTest, EveryCodeHasItsOwnText) {
  // Every engine code but the unassigned 58 has a text of its own: none is
  // missing (and so described as an unknown code) and no two are the same.
  std::set<std::string> texts;
  for (uint32_t code = 0; code <= KErrorLastEngineCode; code++) {
    if (code == 58) continue;
    // ASSERT leaves the test at a null entry, because the comparison below would read through it.
    ASSERT_NE(KErrorString[code], nullptr) << "code " << code;
    const std::string text = ResultString(code);
    EXPECT_EQ(text, KErrorString[code]) << "code " << code;
    EXPECT_FALSE(text.empty()) << "code " << code;
    EXPECT_EQ(text.find("unknown error code"), std::string::npos) << "code " << code;
    // insert reports false when the text is already in the set, which is how a repeat is found.
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " repeats \"" << text << "\"";
  }
  // The same for every XML error kind.
  std::set<std::string> kinds;
  // The shift drops the line and column bits, so the bound is the last kind, and the loop includes
  // it.
  for (uint32_t kind = 0; kind <= (KErrorXmlLast - KErrorXmlBase) >> 24; kind++) {
    ASSERT_NE(KXmlErrorString[kind], nullptr) << "kind " << kind;
    EXPECT_FALSE(std::string(KXmlErrorString[kind]).empty()) << "kind " << kind;
    EXPECT_EQ(ResultString(XmlErrorCode(kind, 3, 4)),
              std::string("XML error: ") + KXmlErrorString[kind] + " at line 3, column 4");
    EXPECT_TRUE(kinds.insert(KXmlErrorString[kind]).second) << "kind " << kind << " repeats " << KXmlErrorString[kind];
  }
}

TEST(ResultTest, ThrownByValueAndToString) {
  try {
    throw Result(KErrorCorrupt);
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), 10u);
    EXPECT_EQ(r.ToString(), "corrupt");
  }
}

TEST(VersionTest, VersionBuildAndDescription) {
  EXPECT_STREQ(Version(), "1.0");
  EXPECT_STREQ(Build(), "0");
  EXPECT_STREQ(Description(), "1.0-0-g0000000");
}

// The version runs to the first '-' after the first character, and the build from there to the
// next '-' or the end. "3.1-17" gives "3.1" and "17"; without such a '-' the build is empty.
TEST(VersionTest, ParsingOfVersionTexts) {
  struct Case {
    const char* full;
    const char* version;
    const char* build;
  };
  const Case cases[] = {
      {"1.0-0-g0000000", "1.0", "0"},
      {"2.5", "2.5", ""},
      {"-1-2", "-1", "2"},  // the first character always belongs to the version
      {"3.1-17", "3.1", "17"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    VersionAndBuild v(c.full);
    EXPECT_EQ(v.VersionText(), c.version) << c.full;
    EXPECT_EQ(v.BuildText(), c.build) << c.full;
  }
}

}  // namespace
