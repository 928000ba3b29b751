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
  const char16_t units[] = {u'c', u'a', u'f', 0xE9, 0};
  EXPECT_EQ(static_cast<unsigned>(FeatureTypeFromName(String(units))), 0x7FFFu);
}

}  // namespace
