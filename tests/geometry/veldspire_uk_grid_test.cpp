/*
 * Converts between map points in metres, grid reference texts and positions in degrees, and checks
 * each direction. Tables fix the text for a point and the square for a text, then references are
 * taken both ways, and finally published survey points are compared within a tolerance. Most
 * checks are independent of each other, but the one about the shared projection depends on process
 * state and therefore runs in a child process.
 */
#include "geometry/veldspire_uk_grid.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/veldspire_ordnance_survey_points.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::KOrdnanceSurveyTestInput;
using VeldspireTest::KOrdnanceSurveyTestOutput;
using VeldspireTest::OrdnanceSurveyTestPoint;
using VeldspireTest::ReadOrdnanceSurveyTestPoints;

namespace {

// Gives a std::string, which the checks compare by content and print when they fail.
std::string Utf8(const String& text) { return text.CreateUtf8String(); }

// The digits count is per axis. For x = 651409 the square TG starts at 600000, and the remaining
// 51409 is cut to 514 for three digits. Zero or less leaves just the letters, and 7 gives the same
// text as 5. The upper limits are exclusive: x = 699999 still has a reference, 700000 has none.
TEST(UKGridTest, ReferenceFromMapPoint) {
  // Every ordered comparison with NaN is false, so a range check that only looks for values too
  // small or too large would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y;
    int digits;
    const char* expected;
  } cases[] = {
      // The Ordnance Survey worked example at every length.
      {651409, 313177, 3, "TG 514 131"},
      {651409, 313177, 0, "TG"},
      {651409, 313177, -1, "TG"},
      {651409, 313177, 1, "TG 5 1"},
      {651409, 313177, 2, "TG 51 13"},
      {651409, 313177, 4, "TG 5140 1317"},
      {651409, 313177, 5, "TG 51409 13177"},
      {651409, 313177, 7, "TG 51409 13177"},
      {651409.903, 313177.270, 5, "TG 51409 13177"},  // cut, not rounded
      {0, 0, 3, "SV 000 000"},
      {699999, 1299999, 3, "JM 999 999"},
      {99999.9, 0.5, 3, "SV 999 000"},
      {412350, 145650, 3, "SU 123 456"},
      {412350, 645650, 2, "NU 12 45"},
      {612350, 1045650, 2, "JW 12 45"},
      // Squares off the grid's area, and points off the grid.
      {100000, 450000, 3, ""},
      {50000, 450000, 3, ""},
      {50000, 350000, 3, ""},
      {150000, 350000, 3, ""},
      {50000, 250000, 3, ""},
      {50000, 650000, 3, ""},
      {50000, 550000, 3, ""},
      {650000, 50000, 3, ""},
      {700000, 0, 3, ""},
      {0, 1300000, 3, ""},
      {-0.5, 0, 3, ""},
      {0, -0.5, 3, ""},
      {nan, 0, 3, ""},
      {0, nan, 3, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Utf8(UKGridReferenceFromMapPoint(PointFP(k.x, k.y), k.digits)), k.expected)
        << k.x << ", " << k.y << " with " << k.digits << " digits";
  }
}

// The digits are split evenly between the axes, with letter case and spaces ignored. In su123456
// the square SU starts at (400000, 100000), and 123 and 456 count steps of 100 m, giving (412300,
// 145600). Six digits per axis make a square of 0.1 m. SA is accepted here although points inside
// that square get no reference in the other direction.
TEST(UKGridTest, SquareOfReference) {
  struct Case {
    const char* reference;
    RectFP square;
  } cases[] = {
      {"su123456", RectFP(412300, 145600, 412400, 145700)},
      {"SU 123 456", RectFP(412300, 145600, 412400, 145700)},
      {"S U1234 56", RectFP(412300, 145600, 412400, 145700)},
      {"NN", RectFP(200000, 700000, 300000, 800000)},
      {"TG 514 131", RectFP(651400, 313100, 651500, 313200)},
      {"TG 51409 13177", RectFP(651409, 313177, 651410, 313178)},
      {"TG5 1", RectFP(650000, 310000, 660000, 320000)},
      {"SV000000000000", RectFP(0, 0, 0.1, 0.1)},
      {"JM 999 999", RectFP(699900, 1299900, 700000, 1300000)},
      {"SA", RectFP(0, 400000, 100000, 500000)},
  };
  for (const Case& k : cases) {
    const RectFP square = MapRectFromUKGridReference(String(k.reference));
    // The tolerance is for sides such as 0.1, which have no exact binary form.
    EXPECT_NEAR(square.minX, k.square.minX, 1e-6) << k.reference;
    EXPECT_NEAR(square.minY, k.square.minY, 1e-6) << k.reference;
    EXPECT_NEAR(square.maxX, k.square.maxX, 1e-6) << k.reference;
    EXPECT_NEAR(square.maxY, k.square.maxY, 1e-6) << k.reference;
    // The point of a reference is the centre of its square, not its corner: SU 123 456 gives
    // (412350, 145650).
    const PointFP centre = MapPointFromUKGridReference(String(k.reference));
    EXPECT_NEAR(centre.x, (k.square.minX + k.square.maxX) / 2, 1e-6) << k.reference;
    EXPECT_NEAR(centre.y, (k.square.minY + k.square.maxY) / 2, 1e-6) << k.reference;
  }
}

TEST(UKGridTest, InvalidReferences) {
  // Among these are an odd number of digits, the letter I, a letter between digits, too few
  // letters, a sign, and a tab, which unlike a space is not skipped.
  for (const char* reference : {"SU12345", "IA", "SI12", "SU12A4", "", "S", " ", "XA12", "AA", "S-12", "SU1 2\t"}) {
    const RectFP square = MapRectFromUKGridReference(String(reference));
    // Map coordinates start at 0, so -1 cannot be mistaken for a real square. The result in
    // degrees fails with (0, 0) instead, so callers have to test for a different value there.
    EXPECT_EQ(square, RectFP(-1, -1, -1, -1)) << reference;
    EXPECT_EQ(MapPointFromUKGridReference(String(reference)), PointFP(-1, -1)) << reference;
    EXPECT_EQ(PointInDegreesFromUKGridReference(String(reference)), PointFP(0, 0)) << reference;
  }
}

TEST(UKGridTest, WorkedExampleBothWays) {
  const PointFP point(651409, 313177);
  for (int digits = 0; digits <= 5; digits++) {
    const String reference = UKGridReferenceFromMapPoint(point, digits);
    const RectFP square = MapRectFromUKGridReference(reference);
    // The square includes its lower edges but not its upper ones, matching digits that are cut:
    // with three digits, 651400 <= 651409 < 651500.
    EXPECT_TRUE(point.x >= square.minX && point.x < square.maxX && point.y >= square.minY && point.y < square.maxY)
        << Utf8(reference);
    // Going back through the centre keeps the point away from the edges, where a tiny rounding
    // error could move it into the neighbouring square.
    EXPECT_EQ(Utf8(UKGridReferenceFromMapPoint(MapPointFromUKGridReference(reference), digits)), Utf8(reference));
  }
}

TEST(UKGridDeathTest, PositionsOutsideTheAreaNeedNoProjection) {
  // Run in a fresh process, so that no other test has made the projection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if all five references are empty and the projection was still not
  // created. The points are longitude and latitude: one beyond each of the west, north, east and
  // south sides, and one with a NaN longitude.
  EXPECT_EXIT(
      {
        bool empty = UKGridReferenceFromDegrees(PointFP(-10.5, 55), 3).IsEmpty() &&
                     UKGridReferenceFromDegrees(PointFP(0, 62.1), 3).IsEmpty() &&
                     UKGridReferenceFromDegrees(PointFP(4.1, 55), 3).IsEmpty() &&
                     UKGridReferenceFromDegrees(PointFP(0, 48.9), 3).IsEmpty() &&
                     UKGridReferenceFromDegrees(PointFP(std::nan(""), 55), 3).IsEmpty();
        std::exit(empty && !TheOrdnanceSurveyProjection.IsCreated() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The 40 Ordnance Survey test points: positions on the European datum
// (within a few centimetres of WGS84) with their published grid
// coordinates from the national transformation. The grid's seven-parameter
// datum shift reaches 5 metres against it (4.7 m at worst, on the Scilly
// Isles and the Outer Hebrides), so a reference of any length must denote a
// square within 5 m of the published point, and the position of a 1 m
// reference of the published point must lie within 5 m plus the half
// diagonal of its square.
TEST(UKGridTest, OrdnanceSurveyTestPoints) {
  VELDSPIRE_REQUIRE_SHARED_DATA(input, KOrdnanceSurveyTestInput);
  VELDSPIRE_REQUIRE_SHARED_DATA(output, KOrdnanceSurveyTestOutput);
  const std::vector<OrdnanceSurveyTestPoint> points = ReadOrdnanceSurveyTestPoints(input, output);
  // Stops here on a wrong count, since the loop below would pass without checking anything if the
  // list were empty.
  ASSERT_EQ(points.size(), 40u);
  const double tolerance = 5.0;
  for (const OrdnanceSurveyTestPoint& point : points) {
    const PointFP& degrees = point.degrees;
    const PointFP& published = point.grid;
    for (int digits = 0; digits <= 5; digits++) {
      const String reference = UKGridReferenceFromDegrees(degrees, digits);
      ASSERT_FALSE(reference.IsEmpty()) << point.id;
      const RectFP square = MapRectFromUKGridReference(reference);
      // Widens the square by the tolerance on each side. At five digits the square is 1 m wide, so
      // the published point must fall in a window of 11 m.
      EXPECT_TRUE(published.x >= square.minX - tolerance && published.x <= square.maxX + tolerance &&
                  published.y >= square.minY - tolerance && published.y <= square.maxY + tolerance)
          << point.id << ": " << Utf8(reference) << " against " << published.x << ", " << published.y;
    }
    const String reference = UKGridReferenceFromMapPoint(published, 5);
    const PointFP back = PointInDegreesFromUKGridReference(reference);
    const double metresPerDegree = 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long as at the equator.
    const double dx = (back.x - degrees.x) * metresPerDegree * std::cos(degrees.y * M_PI / 180);
    const double dy = (back.y - degrees.y) * metresPerDegree;
    // Half the diagonal of a 1 m square is about 0.707 m, which 0.75 covers.
    EXPECT_LT(std::hypot(dx, dy), tolerance + 0.75) << point.id << ": " << Utf8(reference);
  }
}

}  // namespace
