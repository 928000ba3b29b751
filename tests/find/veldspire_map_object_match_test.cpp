// Matching a text against a map object: where it lies (MapObject::Match,
// OnWordBoundary) and how well it names the object (MapObject::MatchType).
#include "find/veldspire_map_object_match.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The feature type decides which attributes count as names. For objects with this one the ref is
// compared and the house number is not; for Building() it is the other way round.
const FeatureInfo KResidentialRoad{FeatureType(10)};

// The type is looked up by name at each call, so the lookup runs inside the tests and not during
// static initialization.
FeatureInfo Building() { return FeatureInfo(FeatureTypeFromName(String("bui"))); }

// Position has no part in matching, so every object is a single point at the origin. The layer
// does matter for post codes, hence the parameter.
std::unique_ptr<CBasicMapObject> Object(const char* attributes, FeatureInfo info, const char* layer = "road") {
  return MakeObject(MapObjectType::Point, {{{0, 0}}}, attributes, info, layer);
}

}  // namespace

TEST(MapObjectMatchType, GradesTheAttributesThatNameTheObject) {
  const AbbreviationDictionary* dictionary = &StreetAbbreviations();
  struct Case {
    const char* name;
    const char* attributes;
    FeatureInfo info;
    const char* layer;
    const char* query;
    // Null grades the texts as written. Otherwise abbreviations are taken into account too, so
    // "High St" and "High Street" count as equal in either direction.
    const AbbreviationDictionary* dictionary;
    int32_t grade;
  };
  // Rows come in pairs that differ in one thing. The same pco grades 4 in the postcode layer and 0
  // in the address layer, and A40 grades 4 on the road but 0 on the building. "High Road" against
  // "High Street" earns 1 with the dictionary and 0 without it.
  const Case cases[] = {
      {"empty query", "High Street", KResidentialRoad, "road", "", nullptr, 0},
      {"empty query, dictionary", "High Street", KResidentialRoad, "road", "", dictionary, 0},
      {"road label", "High Street|ref=A40", KResidentialRoad, "road", "High Street", nullptr, 4},
      {"road ref", "High Street|ref=A40", KResidentialRoad, "road", "A40", nullptr, 4},
      {"building label", "High Street|ref=A40", Building(), "building", "High Street", nullptr, 4},
      {"building ref not compared", "High Street|ref=A40", Building(), "building", "A40", nullptr, 0},
      {"building house number", "|addr:housenumber=12", Building(), "building", "12", nullptr, 4},
      {"road house number not compared", "Elm Road|addr:housenumber=12", KResidentialRoad, "road", "12", nullptr, 0},
      {"post code on a post-code object", "|pco=SW1A 1AA", FeatureInfo(), "postcode", "SW1A 1AA", nullptr, 4},
      {"post code elsewhere not compared", "|pco=SW1A 1AA", FeatureInfo(), "address", "SW1A 1AA", nullptr, 0},
      {"names in other languages", "Munich|name:de=M\xC3\xBCnchen", FeatureInfo(), "place", "M\xC3\xBCnchen", nullptr,
       4},
      {"alternative name", "Munich|alt_name=Minga", FeatureInfo(), "place", "Minga", nullptr, 4},
      {"other keys not compared", "Munich|note=Minga", FeatureInfo(), "place", "Minga", nullptr, 0},
      {"abbreviated query", "High Street", KResidentialRoad, "road", "High St", dictionary, 4},
      {"abbreviated value", "High St", KResidentialRoad, "road", "High Street", dictionary, 4},
      {"only without dictionary words", "High Street", KResidentialRoad, "road", "High Road", dictionary, 1},
      {"same without a dictionary", "High Street", KResidentialRoad, "road", "High Road", nullptr, 0},
      {"dictionary changes nothing", "Market Place", FeatureInfo(), "place", "Market", dictionary, 3},
  };
  for (const Case& c : cases) {
    const auto object = Object(c.attributes, c.info, c.layer);
    EXPECT_EQ(object->MatchType(String(c.query), c.dictionary), c.grade) << c.name;
  }
  // With neither form changed by the dictionary the grade is the plain one.
  const auto market = Object("Market Place", FeatureInfo(), "place");
  // The table fixes the grade with the dictionary at 3; this line ties the grade without it to the
  // same number.
  EXPECT_EQ(market->MatchType(String("Market"), dictionary), market->MatchType(String("Market"), nullptr));
}

// A query grades many objects as MapObject::MatchType grades each, however
// the objects share values and in whatever order they come, also once it
// has seen more values than it keeps.
TEST(MapObjectMatchType, AQueryGradesEveryObjectAsTheObjectAlone) {
  const AbbreviationDictionary* dictionary = &StreetAbbreviations();
  struct Named {
    const char* attributes;
    FeatureInfo info;
    const char* layer;
  };
  // Several objects share a value in different roles. High Street is a label here and an
  // alternative name there, and the first two objects have identical attributes but different
  // feature types. A query that reused a grade by value alone, without regard to which attributes
  // count, would give the building 4 for A40 instead of 0.
  const Named objects[] = {
      {"High Street|ref=A40", KResidentialRoad, "road"},
      {"High Street|ref=A40", Building(), "building"},
      {"High St", KResidentialRoad, "road"},
      {"High Road|alt_name=High Street", KResidentialRoad, "road"},
      {"Low Road|alt_name=High Street", KResidentialRoad, "road"},
      {"|addr:housenumber=12", Building(), "building"},
      {"12|addr:housenumber=14", Building(), "building"},
      {"Elm Road|addr:housenumber=12", KResidentialRoad, "road"},
      {"Market Place|name:de=Marktplatz", FeatureInfo(), "place"},
      {"", KResidentialRoad, "road"},
  };
  std::vector<std::unique_ptr<CBasicMapObject>> made;
  for (const Named& n : objects) made.push_back(Object(n.attributes, n.info, n.layer));
  // The misspelt and the empty text check that agreement also holds for inexact and zero grades.
  // In the inner list the null pointer is cast because both elements must have the same type for
  // the list to be deduced.
  for (const char* text : {"High Street", "High Road", "High", "A40", "12", "Market", "Hihg Street", ""})
    for (const AbbreviationDictionary* d : {dictionary, static_cast<const AbbreviationDictionary*>(nullptr)}) {
      // A query is bound to one text and one dictionary, so each combination gets its own. It
      // lives through both rounds, so the second round meets values it has already graded.
      const MatchTypeQuery query{String(text), d};
      for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < made.size(); i++) {
          // The second round runs backwards: with ten objects, i = 0 picks index 9. A grade that
          // depended on what came before would differ from the one computed alone.
          const MapObject& object = *made[round == 0 ? i : made.size() - 1 - i];
          EXPECT_EQ(query.Grade(object), object.MatchType(String(text), d))
              << text << (d ? " with" : " without") << " the dictionary: " << object.Label().CreateUtf8String();
        }
    }

  // Many more values than a query keeps, seen twice.
  const MatchTypeQuery query{String("Road 4321"), dictionary};
  std::vector<std::unique_ptr<CBasicMapObject>> roads;
  // The labels run from Road 0 to Road 4399 and are all different, so the text Road 4321 names
  // exactly one of them, late in the list.
  for (int i = 0; i < 4400; i++) roads.push_back(Object(("Road " + std::to_string(i)).c_str(), KResidentialRoad));
  // The second round returns to Road 0 after thousands of other values. The assertion stops at the
  // first mismatch, where an expectation could report up to 8800.
  for (int round = 0; round < 2; round++)
    for (const auto& road : roads)
      ASSERT_EQ(query.Grade(*road), road->MatchType(String("Road 4321"), dictionary))
          << road->Label().CreateUtf8String();
}

TEST(MapObjectMatch, FindsTheTextInTheAttributes) {
  const StringMatchMethod foldCase = StringMatchMethod::FoldCase;
  const StringMatchMethod prefix(StringMatchMethodFlag::Prefix);
  struct Case {
    const char* name;
    const char* attributes;
    const char* text;
    StringMatchMethod method;
    const char* patterns;  // null: every attribute
    // True lets the text lie anywhere in the value between word boundaries. False demands the
    // whole value, or only its start when the method includes Prefix.
    bool inText;
    bool found;
    // Empty for the label, which has no key of its own. When nothing is found, key and value are
    // both empty and the range is 0 to 0.
    const char* key;
    const char* value;
    // Start is the first matched character and end is one past the last: "street" in "High Street"
    // covers 5 to 11.
    uint64_t start;
    uint64_t end;
  };
  // In "Mainz Main" the first candidate ends at 4, before the z, which is no boundary, so the
  // match moves on to 6 to 10. For " Main" the leading space is dropped first, so the match starts
  // at 4 and not at 3. With the patterns "ref $" the label still wins, because the object's
  // attribute order decides and not the order of the patterns.
  const Case cases[] = {
      {"word in a text", "High Street", "street", foldCase, nullptr, true, true, "", "High Street", 5, 11},
      {"not ending on a boundary", "Streetly", "street", foldCase, nullptr, true, false, "", "", 0, 0},
      {"prefix need not end on one", "Streetly", "street",
       StringMatchMethod(StringMatchMethodFlag::Prefix, StringMatchMethodFlag::FoldCase), nullptr, true, true, "",
       "Streetly", 0, 6},
      {"letter inside a word", "Main St", "t", foldCase, nullptr, true, false, "", "", 0, 0},
      {"later candidate on a boundary", "Mainz Main", "Main", StringMatchMethod(), nullptr, true, true, "",
       "Mainz Main", 6, 10},
      {"after a hyphen", "Saint-Denis", "Denis", StringMatchMethod(), nullptr, true, true, "", "Saint-Denis", 6, 11},
      {"spaces trimmed", "Old Main", " Main", StringMatchMethod(), nullptr, true, true, "", "Old Main", 4, 8},
      {"whole value", "Main Street", "Main Street", StringMatchMethod(), nullptr, false, true, "", "Main Street", 0,
       11},
      {"whole value needs all of it", "Main Street", "Main", StringMatchMethod(), nullptr, false, false, "", "", 0, 0},
      {"whole value with prefix", "Main Street", "Main", prefix, nullptr, false, true, "", "Main Street", 0, 4},
      {"prefix from the start only", "Old Main Street", "Main", prefix, nullptr, false, false, "", "", 0, 0},
      {"label and names only", "Label|name:de=Bahn|name:fr=Gare|ref=Ring", "Gare", StringMatchMethod(), "$,name:*",
       false, true, "name:fr", "Gare", 0, 4},
      {"ref left out by the patterns", "Label|name:de=Bahn|ref=Ring", "Ring", StringMatchMethod(), "$,name:*", false,
       false, "", "", 0, 0},
      {"label by $", "Ring|ref=Ring", "Ring", StringMatchMethod(), "ref $", false, true, "", "Ring", 0, 4},
      {"first attribute in attribute order", "Ring|ref=Ring", "Ring", StringMatchMethod(), "ref", false, true, "ref",
       "Ring", 0, 4},
  };
  for (const Case& c : cases) {
    const auto object = Object(c.attributes, FeatureInfo());
    // The string is built for every row, but its address is passed only when the row has patterns,
    // since a null pointer is what selects every attribute.
    const String patterns(c.patterns ? c.patterns : "");
    const MapObjectMatch match = object->Match(String(c.text), c.method, c.patterns ? &patterns : nullptr, c.inText);
    // All five fields are compared for misses as well, so a failed match must not leave behind a
    // key or range from a rejected candidate.
    EXPECT_EQ(match.found, c.found) << c.name;
    EXPECT_EQ(match.key.CreateUtf8String(), c.key) << c.name;
    EXPECT_EQ(match.value.CreateUtf8String(), c.value) << c.name;
    EXPECT_EQ(match.start, c.start) << c.name;
    EXPECT_EQ(match.end, c.end) << c.name;
  }
}

TEST(MapObjectMatch, WordBoundaries) {
  struct Case {
    const char16_t* text;
    // A position lies between two characters: 5 in "Saint-Denis" is just before the hyphen and 6
    // just after it. Zero, the length and anything beyond it, such as 99 in "Main St", count as
    // boundaries.
    size_t position;
    bool ignoreSymbols;
    bool boundary;
  };
  // For "(Bar)" at 4 the closing bracket is passed over and the end of the text is reached, so it
  // is a boundary. In "a.b" passing over the dot only reaches another letter, so it is not. The
  // no-break space, apostrophe and colon rows show that these separate words even when symbols are
  // not ignored.
  const Case cases[] = {
      {u"Saint-Denis", 6, false, true},  // after a hyphen
      {u"Saint-Denis", 5, false, true},  // before it
      {u"(Bar)", 1, false, false},       // a bracket is no separator
      {u"(Bar)", 1, true, true},         // unless symbols are passed over
      {u"(Bar)", 4, true, true},        {u"(Bar)", 2, true, false},   {u"Main St", 6, false, false},
      {u"Main St", 0, false, true},     {u"Main St", 7, false, true}, {u"Main St", 99, false, true},
      {u"a.b", 1, true, false},  // letters on both sides of the symbol
      {u"a.-b", 1, true, true},  // the symbol passed over reaches a separator
      {u"a.", 1, true, true},    // or the end
      {u"a\u00a0b", 1, false, true},    {u"l'Arc", 2, false, true},   {u"A/B:C", 4, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OnWordBoundary(Text(c.text), c.position, c.ignoreSymbols), c.boundary)
        << String(c.text).CreateUtf8String() << " at " << c.position << (c.ignoreSymbols ? " ignoring symbols" : "");
}
