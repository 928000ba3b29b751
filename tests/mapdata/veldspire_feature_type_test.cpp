/*
 * Checks the two-way mapping between feature type numbers and names, and the classifications built
 * on those numbers. Numbers below 32 are route types, and larger ones are mostly three letters
 * packed five bits each; 0x7FFF is the answer for a name that is not known. Names are tested by
 * example and then by a sweep over all 15-bit values, which ties the two directions together. The
 * classification tests use small tables or strings indexed by type, so renumbering a type shows up
 * at its position.
 */
#include "mapdata/veldspire_feature_type.h"

#include <gtest/gtest.h>

#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

TEST(FeatureTypeTest, FromName) {
  struct Case {
    const char* name;
    unsigned type;
  };
  // Spaces and hyphens are ignored and a final "road" may be left out, but upper case, underscores
  // and tabs make a name unknown. A known long name wins over the letter rule: "tramway" is the
  // packed code of "tra", while "tra" itself is an alias for route type 25. Three lower-case
  // letters without an alias are simply packed, so "xyz" is 24 * 1024 + 25 * 32 + 26 = 25402.
  const Case cases[] = {
      {"zoo", 27119},
      {"Zoo", 0x7FFF},
      {"trunk road", 2},
      {"trunk-road", 2},
      {"trunkroad", 2},
      {"trunk", 2},
      {"motorway", 0},
      {"railway", 24},
      {"unknown non-route", 32},
      {"admin area 1", 1057},
      {"admin area 10", 1066},
      {"precision approach path indicator", 16 * 1024 + 1 * 32 + 16},
      {"other0", 24},
      {"other7", 31},
      {"primary", 4},
      {"primary road", 4},
      {"secondarylink", 7},
      {"residential", 10},
      {"cafe", 3 * 1024 + 1 * 32 + 6},
      // Three letters are a code of their own, or an alias of a route type.
      {"xyz", 25402},
      {"aaa", 1057},
      {"foo", 19},
      {"bri", 20},
      {"cyc", 17},
      {"ste", 21},
      {"rly", 24},
      {"pry", 24},
      {"tra", 25},
      {"swy", 26},
      {"tramway", 20 * 1024 + 18 * 32 + 1},
      {"x-y z", 25402},
      // Names that are no feature type.
      {"", 0x7FFF},
      {"ab", 0x7FFF},
      {"a1b", 0x7FFF},
      {"nothing here", 0x7FFF},
      {"road_", 0x7FFF},
      {"railway\t", 0x7FFF},
      {"abcdefghijklmnopqrstuvwxyzabcdefghi", 0x7FFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(FeatureTypeFromName(String(c.name))), c.type) << c.name;
  }
}

TEST(FeatureTypeTest, NonAsciiNamesAreUnknown) {
  // The last letter is an accented e. It must not be folded to a plain e, since "cafe" is a known
  // name, nor cut down to a code of three letters.
  const char16_t units[] = {u'c', u'a', u'f', 0xE9, 0};
  EXPECT_EQ(static_cast<unsigned>(FeatureTypeFromName(String(units))), 0x7FFFu);
}

}  // namespace

namespace {

// Same packing as the types themselves, with a = 1. It bypasses the name lookup, so Letters("foo")
// is the packed code and not route type 19, which the name "foo" stands for.
FeatureType Letters(const char* code) {
  return FeatureType((code[0] - 'a' + 1) * 1024 + (code[1] - 'a' + 1) * 32 + (code[2] - 'a' + 1));
}

TEST(FeatureTypeTest, Names) {
  struct Case {
    unsigned type;
    const char* name;
  };
  // A type with no name of its own is spelled as its letters if all three five-bit groups lie
  // between 1 and 26, and otherwise as a decimal number. 1089 is 1, 2, 1 and reads "aba"; 1056
  // ends in 0 and 27483 ends in 27, so both stay numbers.
  const Case cases[] = {
      {0, "motorway"},
      {2, "trunk road"},
      {31, "unknown route"},
      {32, "unknown non-route"},
      {27119, "zoo"},
      {1058, "admin area 2"},
      {1089, "aba"},
      {1024, "1024"},
      {33, "33"},
      {1056, "1056"},
      {1889, "1889"},
      {27483, "27483"},
      {0x7FFF, "32767"},
      {Letters("pap"), "precision approach path indicator"},
  };
  for (const Case& c : cases) EXPECT_EQ(FeatureTypeName(FeatureType(c.type)).CreateUtf8String(), c.name) << c.type;
}

// Every name leads back to its type, apart from names used twice and the
// three-letter codes that stand for route types.
TEST(FeatureTypeTest, NamesMapBothWays) {
  int named = 0;
  for (unsigned t = 0; t < 0x8000; t++) {
    const String name = FeatureTypeName(FeatureType(t));
    const std::string utf8 = name.CreateUtf8String();
    const FeatureType back = FeatureTypeFromName(name);
    // A name made of digits is only a printed number, and reading it back must fail rather than
    // return the type.
    if (utf8.find_first_not_of("0123456789") == std::string::npos) {
      EXPECT_EQ(static_cast<unsigned>(back), 0x7FFFu) << utf8;
      continue;
    }
    if (utf8.size() > 3) named++;
    // For example, the packed code of "bri" may print as "bri", which reads back as route type 20.
    // Such a result is accepted only for three-letter names that lead to a route type.
    const bool aliasCode = utf8.size() == 3 && back < 32;
    EXPECT_TRUE(back == t || FeatureTypeName(back) == name || aliasCode) << t << " " << utf8;
  }
  // The table's names apart from the three-letter ones ("bar", "zoo"...).
  EXPECT_GT(named, 250);
}

TEST(FeatureTypeTest, RouteTypeNames) {
  struct Case {
    const char* name;
    unsigned routeType;
  };
  // "custom0" to "custom31" stand for 32 to 63, so these numbers overlap non-route feature types
  // and make sense only as route types. Leading zeros are accepted, but a missing, too large or
  // malformed number gives 31, as does a name such as "zoo" that is no route.
  const Case fromName[] = {
      {"custom5", 37},  {"custom0", 32},  {"custom31", 63}, {"custom40", 31}, {"custom", 31},
      {"custom05", 37}, {"custom5x", 31}, {"Custom5", 31},  {"waterway", 30}, {"trunk-road", 2},
      {"foo", 19},      {"zoo", 31},      {"nonsense", 31},
  };
  for (const Case& c : fromName) EXPECT_EQ(RouteTypeFromName(String(c.name)), c.routeType) << c.name;
  const Case toName[] = {{"trunk road", 2}, {"unknown route", 31}, {"custom5", 37},
                         {"custom31", 63},  {"invalid", 64},       {"invalid", 1000}};
  for (const Case& c : toName) EXPECT_EQ(RouteTypeName(c.routeType).CreateUtf8String(), c.name) << c.routeType;
}

TEST(FeatureTypeTest, Predicates) {
  std::string roads, paths, links;
  // The loop runs past 31 so that the first non-route types are checked as well. Each type adds
  // one character, so a mismatch in the strings below shows which type is wrong.
  for (unsigned t = 0; t < 40; t++) {
    roads += FeatureTypeIsRoad(FeatureType(t)) ? 'R' : '.';
    paths += FeatureTypeIsPath(FeatureType(t)) ? 'P' : '.';
    links += FeatureTypeIsLink(FeatureType(t)) ? 'L' : '.';
  }
  //                  0         1         2         3
  //                  0123456789012345678901234567890123456789
  EXPECT_EQ(roads, "RRRRRRRRRRRRRR..R.....RR................");
  EXPECT_EQ(paths, ".................PPPPP......PP..........");
  EXPECT_EQ(links, ".L.L.L.L................................");

  for (const char* city : {"bor", "cit", "ham", "mun", "nei", "sub", "tow", "vil"})
    EXPECT_TRUE(FeatureTypeIsCity(Letters(city))) << city;
  EXPECT_FALSE(FeatureTypeIsCity(Letters("reg")));
  EXPECT_FALSE(FeatureTypeIsCity(FeatureType(3)));
  EXPECT_TRUE(FeatureTypeIsPOI(Letters("bar")));
  EXPECT_TRUE(FeatureTypeIsPOI(Letters("zoo")));
  EXPECT_FALSE(FeatureTypeIsPOI(Letters("bui")));
  int pois = 0;
  for (unsigned t = 0; t < 0x8000; t++) pois += FeatureTypeIsPOI(FeatureType(t));
  // An exact total over all types catches an entry that is added or lost by accident. It has to be
  // updated whenever the set of points of interest changes.
  EXPECT_EQ(pois, 74);
}

TEST(FeatureTypeTest, GeoCodeTypes) {
  struct Case {
    FeatureType type;
    GeoCodeType geoCode;
  };
  // Route types and packed codes go through the same function: the packed "foo" gives Footpath,
  // just as route type 17 gives Cyclepath. Types without a counterpart, such as 30, 31, 32 and
  // "xyz", give None.
  const Case cases[] = {
      {Letters("bar"), GeoCodeType::Building},        {Letters("hlt"), GeoCodeType::Locality},
      {Letters("foo"), GeoCodeType::Footpath},        {FeatureType(32), GeoCodeType::None},
      {FeatureType(0), GeoCodeType::Motorway},        {FeatureType(17), GeoCodeType::Cyclepath},
      {FeatureType(16), GeoCodeType::PedestrianRoad}, {FeatureType(22), GeoCodeType::UnclassifiedRoad},
      {FeatureType(30), GeoCodeType::None},           {FeatureType(31), GeoCodeType::None},
      {Letters("zoo"), GeoCodeType::LandFeature},     {Letters("wet"), GeoCodeType::WaterFeature},
      {Letters("mun"), GeoCodeType::AdminArea8},      {Letters("cou"), GeoCodeType::AdminArea6},
      {Letters("aaa"), GeoCodeType::AdminArea1},      {Letters("con"), GeoCodeType::Continent},
      {Letters("pos"), GeoCodeType::Position},        {Letters("xyz"), GeoCodeType::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GeoCodeTypeFromFeatureType(c.type), c.geoCode) << FeatureTypeName(c.type).CreateUtf8String();
}

TEST(FeatureTypeTest, MajorRouteTypes) {
  // Indexed by type. Related roads share one representative, so types 2 to 5 all give 4, and 22
  // and 23 join 9. Each representative maps to itself, so applying the function twice changes
  // nothing. Non-routes, here 32 and "zoo", give 31.
  const unsigned expected[] = {0,  0,  4,  4,  4,  4, 6, 6,  6,  9,  9,  9,  9,  13, 14, 15, 13,
                               17, 18, 18, 20, 18, 9, 9, 24, 25, 26, 27, 18, 18, 30, 31, 31};
  for (unsigned t = 0; t < 33; t++) EXPECT_EQ(MajorRouteType(FeatureType(t)), expected[t]) << t;
  EXPECT_EQ(MajorRouteType(Letters("zoo")), 31);
}

}  // namespace
