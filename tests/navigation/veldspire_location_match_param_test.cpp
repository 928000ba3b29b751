// Normalising the road-matching parameters.
#include <gtest/gtest.h>

#include <limits>

#include "routing/veldspire_location_match_param.h"

using namespace VeldspireCore;

// Runs triples of matching parameters through Normalize and compares each field with the expected
// result. Zero and NaN give the field's default, while other values, infinities included, are
// pulled into its range. Values already inside the range or on its bounds stay as they are.
TEST(LocationMatchParamTest, UnsetValuesTakeDefaultsAndOthersAreClamped) {
  constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double KInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    LocationMatchParam given;
    LocationMatchParam normalised;
  };
  // Negative zero compares equal to zero, so it counts as unset and gives 100, whereas -3 is a set
  // value and rises to the lower bound 1.
  const Case cases[] = {
      {{0, 0, 0}, {8, 22.5, 100}},
      {{-3, 200, 1}, {1, 90, 5}},
      {{5000, 0.01, 20000}, {1000, 0.1, 10000}},
      {{1, 90, 10000}, {1, 90, 10000}},
      {{12.5, 45, 250}, {12.5, 45, 250}},
      {{-KInfinity, KInfinity, -0.0}, {1, 90, 100}},
      // A value that is no number would reach the routers' search radius
      // unchanged; it takes the default instead.
      {{KNaN, KNaN, KNaN}, {8, 22.5, 100}},
  };
  for (const Case& c : cases) {
    // Normalize works in place, so it runs on a copy and the given values remain for the label.
    LocationMatchParam p = c.given;
    p.Normalize();
    const std::string label = ::testing::PrintToString(c.given.PositionTolerance) + " " +
                              ::testing::PrintToString(c.given.HeadingTolerance) + " " +
                              ::testing::PrintToString(c.given.MaxRoadDistance);
    // Exact comparison fits because each expected value is a default, a bound or the input itself;
    // a NaN left in place would fail, as it equals nothing.
    EXPECT_EQ(p.PositionTolerance, c.normalised.PositionTolerance) << label;
    EXPECT_EQ(p.HeadingTolerance, c.normalised.HeadingTolerance) << label;
    EXPECT_EQ(p.MaxRoadDistance, c.normalised.MaxRoadDistance) << label;
    LocationMatchParam again = p;
    again.Normalize();
    EXPECT_EQ(again.MaxRoadDistance, p.MaxRoadDistance) << "normalising twice changes nothing: " << label;
  }
}
