// The country table: names to codes, codes to names, and matching.
#include "find/veldspire_country.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cctype>
#include <set>
#include <string>

#include "base/veldspire_string.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

// Takes and gives UTF-8, so the tables below can hold names and codes as plain literals and a
// failed check prints readable text.
std::string ToCode(const char* name) { return CountryToCode(String(name)).CreateUtf8String(); }
std::string ToCountry(const char* code) { return CodeToCountry(String(code)).CreateUtf8String(); }

// Case is ignored but spaces are not: "GREAT BRITAIN" is found, "united kingdom " with its
// trailing space is not. The two directions fail differently. An unknown name gives an empty text,
// while an unknown code comes back in lower case, so "GBR" gives "gbr".
TEST(CountryTest, LookupsAndMatches) {
  const struct {
    const char* function;
    const char* input;
    const char* result;
  } lookups[] = {
      {"CountryToCode", "United Kingdom", "gb"},
      {"CountryToCode", "GREAT BRITAIN", "gb"},
      {"CountryToCode", "Britain", ""},
      {"CountryToCode", "united kingdom ", ""},
      {"CountryToCode", "", ""},
      {"CodeToCountry", "GB", "great britain"},
      {"CodeToCountry", "ci", "côte d'ivoire"},
      {"CodeToCountry", "xx", "xx"},
      {"CodeToCountry", "GBR", "gbr"},
      {"CodeToCountry", "", ""},
  };
  for (const auto& c : lookups) {
    // The row's first column picks the direction. Anything but the exact text "CountryToCode" runs
    // the code lookup, so a new row must spell it the same way.
    const std::string result = std::string(c.function) == "CountryToCode" ? ToCode(c.input) : ToCountry(c.input);
    EXPECT_EQ(result, c.result) << c.function << "(" << c.input << ")";
  }

  // A name and a code match when they stand for the same country, in either order, and so do two
  // names of one country. Texts outside the table still match themselves without regard to case,
  // as "Atlantis" does.
  const struct {
    const char* text1;
    const char* text2;
    bool matches;
  } matches[] = {
      {"United Kingdom", "GB", true},
      {"Great Britain", "United Kingdom", true},
      {"UK", "GB", false},
      {"gb", "United Kingdom", true},
      {"Atlantis", "ATLANTIS", true},
      {"Atlantis", "Utopia", false},
      {"United Kingdom", "fr", false},
      {"Germany", "France", false},
      {"Côte d'Ivoire", "ivory coast", true},
  };
  for (const auto& c : matches)
    EXPECT_EQ(CountryMatches(String(c.text1), String(c.text2)), c.matches) << c.text1 << " / " << c.text2;
}

// A code can give back only one name, so a round trip from a second name changes it: "north korea"
// gives "kp", which gives "democratic people's republic of korea". In these rows the name given
// back is the one of the two that sorts first.
TEST(CountryTest, CodesWithTwoNamesGiveTheFirst) {
  const struct {
    const char* code;
    const char* first;
    const char* second;
  } cases[] = {
      {"bn", "brunei", "brunei darussalam"},
      {"ci", "côte d'ivoire", "ivory coast"},
      {"fm", "federated states of micronesia", "micronesia"},
      {"gb", "great britain", "united kingdom"},
      {"kn", "saint kitts and nevis", "st kitts and nevis"},
      {"kp", "democratic people's republic of korea", "north korea"},
      {"kr", "republic of korea", "south korea"},
      {"lc", "saint lucia", "st lucia"},
      {"mf", "saint martin", "st martin"},
      {"mk", "former yugoslav republic of macedonia", "macedonia"},
      {"pm", "saint pierre and miquelon", "st pierre and miquelon"},
      {"ru", "russia", "russian federation"},
      {"sh", "saint helena, ascension and tristan da cunha", "st helena, ascension and tristan da cunha"},
      {"tl", "east timor", "timor-leste"},
      {"va", "holy see", "vatican city"},
      {"vc", "saint vincent", "st vincent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCountry(c.code), c.first) << c.code;
    EXPECT_EQ(ToCode(c.first), c.code) << c.first;
    EXPECT_EQ(ToCode(c.second), c.code) << c.second;
    EXPECT_TRUE(CountryMatches(String(c.first), String(c.second))) << c.code;
  }
}

// The upper-case column needs case folding beyond ASCII: folding A to Z alone would leave the
// first letter of "ÅLAND" as it is and miss "åland".
TEST(CountryTest, NonAsciiNamesComeBackUnchanged) {
  const struct {
    const char* code;
    const char* name;
    const char* upper;
  } cases[] = {
      {"ax", "åland", "ÅLAND"},
      {"bl", "saint barthélemy", "SAINT BARTHÉLEMY"},
      {"ci", "côte d'ivoire", "CÔTE D'IVOIRE"},
      {"cw", "curaçao", "CURAÇAO"},
      {"re", "réunion", "RÉUNION"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCountry(c.code), c.name) << c.code;
    EXPECT_EQ(ToCode(c.name), c.code) << c.name;
    EXPECT_EQ(ToCode(c.upper), c.code) << c.upper;
  }
  // Accents are not folded: the plain spelling is no name in the table.
  EXPECT_EQ(ToCode("reunion"), "");
}

// The codes of the table are exactly the alpha-2 codes of ISO 3166-1, as
// Debian's iso-codes package lists them.
TEST(CountryTest, CodesAreTheIso3166Alpha2Set) {
  const std::string path = "/usr/share/iso-codes/json/iso_3166-1.json";
  VELDSPIRE_REQUIRE_FILE(path);
  const std::string json = VeldspireTest::ReadFileBytes(path);
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  // The loop below indexes the document without checks, so a file of another shape has to end the
  // test here.
  ASSERT_FALSE(document.HasParseError());
  ASSERT_TRUE(document.IsObject() && document.HasMember("3166-1") && document["3166-1"].IsArray());
  std::set<std::string> iso;
  for (const rapidjson::Value& entry : document["3166-1"].GetArray()) {
    std::string code = entry["alpha_2"].GetString();
    // The table's codes are compared in lower case. The cast matters because std::tolower is
    // undefined for a negative char.
    for (char& ch : code) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    iso.insert(code);
  }
  // Counts distinct codes, so a cut or changed list fails here and not as a puzzling difference
  // between the sets below.
  ASSERT_EQ(iso.size(), 249u);

  // Every two-letter text that the table knows as a code.
  std::set<std::string> table;
  // Tries all 676 pairs of letters, since the lookups offer no way to list the table.
  for (char a = 'a'; a <= 'z'; a++)
    for (char b = 'a'; b <= 'z'; b++) {
      const char code[] = {a, b, 0};
      const std::string name = ToCountry(code);
      // An unknown code comes back as itself, so a result equal to the input means that the table
      // lacks it. This works because the pairs are already in lower case.
      if (name == code) continue;
      table.insert(code);
      EXPECT_EQ(ToCode(name.c_str()), code) << name;
    }
  // Comparing whole sets catches a missing code as well as one too many.
  EXPECT_EQ(table, iso);
}

}  // namespace
