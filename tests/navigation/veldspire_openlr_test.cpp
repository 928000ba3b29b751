// The OpenLR binary line decoder, road classes and BestRoadMatch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_openlr.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_openlr_peer.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::OpenLR;
using VeldspireTest::ErrorOf;

namespace VeldspireTest {

// A binary line location built from wire values, for the decoder's cases.
struct WirePoint {
  int32_t lon = 0;  // absolute: 24-bit units; relative: 1/100000 degree
  int32_t lat = 0;
  // Two three-bit fields, road class and form of way, both 3 in the default: FRC3 and a single
  // carriageway.
  uint8_t first = 0x1B;
  // The low five bits are the bearing in steps of 11.25 degrees. The upper three are the lowest
  // road class to the next point, except in the last point, where 0x40 and 0x20 flag a positive
  // and a negative offset.
  uint8_t second = 0x00;
  // In steps of 58.59375 m, which is 15 km divided by 256. It is not written for the last point.
  uint8_t distance = 0;
};

// Writes the lowest `bytes` bytes in two's complement, most significant first: -500 in two bytes
// becomes FE 0C. Higher bits are dropped without notice, so the caller must keep the value in
// range.
void PutSigned(std::vector<uint8_t>& out, int32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

// Status 0x0B; the last point's fourth byte is `last.second`.
std::vector<uint8_t> WireLine(const std::vector<WirePoint>& points, std::vector<uint8_t> offsets = {},
                              uint8_t status = 0x0B) {
  std::vector<uint8_t> out{status};
  for (size_t i = 0; i < points.size(); i++) {
    const WirePoint& p = points[i];
    // The first point is absolute, with three bytes per coordinate; later ones are steps from the
    // point before, with two.
    PutSigned(out, p.lon, i == 0 ? 3 : 2);
    PutSigned(out, p.lat, i == 0 ? 3 : 2);
    out.push_back(p.first);
    out.push_back(p.second);
    // With its distance the first point takes 9 bytes, a middle point 7 and the last one 6. A line
    // of two points is therefore 1 + 9 + 6 = 16 bytes, the shortest there is.
    if (i + 1 < points.size()) out.push_back(p.distance);
  }
  out.insert(out.end(), offsets.begin(), offsets.end());
  return out;
}

std::string DecodeMessage(const std::vector<uint8_t>& data) {
  // The decoder needs somewhere to put the offsets, but here only the refusal and its text matter.
  double positive = 0;
  double negative = 0;
  try {
    // Only std::invalid_argument is caught. An exception of another type leaves this function and
    // fails the test that called it.
    DecodeLineLocation(data, positive, negative);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

}  // namespace VeldspireTest

using VeldspireTest::DecodeMessage;
using VeldspireTest::WireLine;
using VeldspireTest::WirePoint;

TEST(OpenLrDecoderTest, DecodesPointsAttributesAndOffsets) {
  // First point at 24-bit units (100000, 2000000); the second 0.01234 degrees
  // east and 0.005 south.
  const std::vector<uint8_t> data = WireLine({{100000, 2000000, 0x1B, 0x3F, 10}, {1234, -500, 0x12, 0x45, 0}}, {51});
  // One status byte, 9 for the first point, 6 for the last and one offset byte.
  ASSERT_EQ(data.size(), 17u);
  // Starts at values no offset can have, so the checks below also show that the decoder sets both.
  double positive = -1;
  double negative = -1;
  const std::vector<LRPoint> points = DecodeLineLocation(data, positive, negative);
  ASSERT_EQ(points.size(), 2u);
  // A 24-bit coordinate divides the full circle into 2^24 steps. 100000 steps are about 2.1458
  // degrees and 2000000 about 42.9153.
  const double unit = 360.0 / 16777216.0;
  EXPECT_DOUBLE_EQ(points[0].Position.x, 100000 * unit);
  EXPECT_DOUBLE_EQ(points[0].Position.y, 2000000 * unit);
  EXPECT_EQ(points[0].FunctionalRoadClass, LRFunctionalRoadClass::FRC3);
  EXPECT_EQ(points[0].FormOfWay, LRFormOfWay::SingleCarriageway);
  // 0x3F splits into 001 and 11111: class 1 to the next point, and bearing 31 * 11.25 = 348.75.
  EXPECT_EQ(points[0].LowestFunctionalRoadClassToNextPoint, LRFunctionalRoadClass::FRC1);
  EXPECT_DOUBLE_EQ(points[0].Bearing, 348.75);
  EXPECT_TRUE(points[0].BearingKnown);
  EXPECT_DOUBLE_EQ(points[0].DistanceToNextPoint, 10 * 58.59375);
  // Relative steps are hundred-thousandths of a degree added to the previous point, so 1234 is
  // 0.01234.
  EXPECT_DOUBLE_EQ(points[1].Position.x, points[0].Position.x + 0.01234);
  EXPECT_DOUBLE_EQ(points[1].Position.y, points[0].Position.y - 0.005);
  EXPECT_EQ(points[1].FunctionalRoadClass, LRFunctionalRoadClass::FRC2);
  EXPECT_EQ(points[1].FormOfWay, LRFormOfWay::MultipleCarriageway);
  EXPECT_DOUBLE_EQ(points[1].Bearing, 5 * 11.25);
  // The bits that hold this class in other points are the offset flags here, so they must not be
  // read as a class.
  EXPECT_EQ(points[1].LowestFunctionalRoadClassToNextPoint, LRFunctionalRoadClass::Unknown);
  EXPECT_EQ(points[1].DistanceToNextPoint, 0);
  // 0x45: the positive-offset flag.
  EXPECT_DOUBLE_EQ(positive, 51 * 10 * 58.59375 / 255);
  EXPECT_EQ(negative, 0);

  // Both flags, with intermediate points: the negative offset is measured
  // on the second-last point's distance.
  const std::vector<uint8_t> three =
      WireLine({{0, 0, 0x1B, 0, 20}, {100, 100, 0x1B, 0, 40}, {100, 100, 0x1B, 0x60, 0}}, {255, 51});
  const std::vector<LRPoint> decoded = DecodeLineLocation(three, positive, negative);
  ASSERT_EQ(decoded.size(), 3u);
  // The positive byte comes first. 255 means the whole first leg, 1171.875 m, and 51 a fifth of
  // the last leg of 2343.75 m, which is 468.75 m.
  EXPECT_DOUBLE_EQ(positive, 20 * 58.59375);
  EXPECT_DOUBLE_EQ(negative, 51 * 40 * 58.59375 / 255);
  // A flag without its byte gives no offset.
  DecodeLineLocation(WireLine({{0, 0, 0x1B, 0, 20}, {1, 1, 0x1B, 0x60, 0}}), positive, negative);
  // Both variables still held the offsets of the previous line, so zero here means that the
  // decoder resets them.
  EXPECT_EQ(positive, 0);
  EXPECT_EQ(negative, 0);
}

TEST(OpenLrDecoderTest, RefusesWhatIsNoWellFormedLine) {
  const std::string size = "Payload too small for a valid OpenLR Line Location.";
  const std::string version = "Decoder currently only supports OpenLR v3 Line Locations.";
  const std::vector<WirePoint> line{{0, 0, 0x1B, 0, 20}, {1, 1, 0x1B, 0, 0}};
  // One byte less than the shortest possible line.
  std::vector<uint8_t> fifteen = WireLine(line);
  fifteen.pop_back();
  EXPECT_EQ(DecodeMessage(fifteen), size);
  EXPECT_EQ(DecodeMessage({}), size);
  // The point flag, other versions, no attribute flag, either area flag
  // (polygons, grids, closed lines of 16 bytes or more).
  for (uint8_t status : {0x2B, 0x0A, 0x0C, 0x03, 0x13, 0x1B, 0x4B, 0x5B})
    EXPECT_EQ(DecodeMessage(WireLine(line, {}, status)), version) << int(status);
  // The same bytes pass with status 0x0B, so the refusals above come from the status alone. Its
  // low three bits are the version, 3, and 0x08 says that attributes are present; the refused
  // values change the version, lack 0x08 or add 0x10, 0x20 or 0x40.
  EXPECT_EQ(DecodeMessage(WireLine(line, {}, 0x0B)), "");
  // 3 to 6 bytes after the last point cannot be offsets.
  for (size_t extra = 3; extra <= 6; extra++)
    EXPECT_FALSE(DecodeMessage(WireLine(line, std::vector<uint8_t>(extra, 1))).empty()) << extra;
  // Up to two bytes fit as offsets, and they are accepted even though this line sets neither flag.
  // Seven more would read as another middle point, so only 3 to 6 fit nothing.
  for (size_t extra = 0; extra <= 2; extra++)
    EXPECT_EQ(DecodeMessage(WireLine(line, std::vector<uint8_t>(extra, 1))), "") << extra;
  // Latitudes beyond ±90 degrees, and relative steps beyond the range.
  EXPECT_FALSE(DecodeMessage(WireLine({{0, 0x400001, 0x1B, 0, 20}, {0, 0, 0x1B, 0, 0}})).empty());
  // 0x400000 steps are exactly 90 degrees. This point starts one step below that and moves 0.3
  // degrees north, so it is the sum that must be checked and not just the first point.
  EXPECT_FALSE(DecodeMessage(WireLine({{0, 0x3FFFFF, 0x1B, 0, 20}, {0, 30000, 0x1B, 0, 0}})).empty());
  // The same for longitude: one step short of 180 degrees, then 0.3 degrees further east.
  EXPECT_FALSE(DecodeMessage(WireLine({{0x7FFFFF, 0, 0x1B, 0, 20}, {30000, 0, 0x1B, 0, 0}})).empty());
  // Exactly -180 and -90 degrees: the limits themselves are allowed.
  EXPECT_EQ(DecodeMessage(WireLine({{-0x800000, -0x400000, 0x1B, 0, 20}, {0, 0, 0x1B, 0, 0}})), "");

  // The function takes the payload with its status byte, so it needs seven bytes and six are too
  // few.
  EXPECT_THROW(AbsolutePointFromBinary({3, 0, 0, 0, 0, 0}), std::invalid_argument);
  // FF FF FF must be sign-extended to -1. Read as unsigned it would lie almost a full circle to
  // the east.
  const PointFP absolute = AbsolutePointFromBinary({3, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10});
  EXPECT_DOUBLE_EQ(absolute.x, -360.0 / 16777216.0);
  EXPECT_DOUBLE_EQ(absolute.y, 16 * 360.0 / 16777216.0);
}

// The line of the OpenLR white paper against its plain-text description.
TEST(OpenLrDecoderTest, WhitePaperLineGivesItsStatedPoints) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "datex2/line.txt");
  const std::vector<LRPoint> stated = VeldspireTest::PlainTextLocationPoints(VeldspireTest::ReadFileBytes(path));
  // Stops before the loop, which indexes both lists by the same i.
  ASSERT_EQ(stated.size(), 3u);
  double positive = 0;
  // Begins at -1 so that the zero expected at the end must have been written by the decoder.
  double negative = -1;
  const std::vector<LRPoint> points =
      DecodeLineLocation(DecodeBase64("CwRbWyNG9RpsCQCb/jsbtAT/6/+jK1lE"), positive, negative);
  ASSERT_EQ(points.size(), stated.size());
  for (size_t i = 0; i < points.size(); i++) {
    SCOPED_TRACE(i);
    // The binary form rounds positions to its grid, so they may differ from the text by up to one
    // step.
    EXPECT_NEAR(points[i].Position.x, stated[i].Position.x, 360.0 / 16777216.0);
    EXPECT_NEAR(points[i].Position.y, stated[i].Position.y, 360.0 / 16777216.0);
    EXPECT_EQ(points[i].FunctionalRoadClass, stated[i].FunctionalRoadClass);
    EXPECT_EQ(points[i].FormOfWay, stated[i].FormOfWay);
    // Bearing and distance are stored as intervals, so the decoded values may be off by less than
    // one interval: 11.25 degrees, and 58.59375 m for the distance below.
    EXPECT_LT(std::fabs(points[i].Bearing - stated[i].Bearing), 11.25);
    EXPECT_LT(std::fabs(points[i].DistanceToNextPoint - stated[i].DistanceToNextPoint), 58.6);
    // The last point has no next point, so its class is not compared.
    if (i + 1 < points.size()) {
      EXPECT_EQ(points[i].LowestFunctionalRoadClassToNextPoint, stated[i].LowestFunctionalRoadClassToNextPoint);
    }
  }
  EXPECT_DOUBLE_EQ(positive, 140.625);
  EXPECT_EQ(negative, 0);
}

TEST(OpenLrRoadClassTest, ClassAndFormOfWayOfRoads) {
  using VeldspireTest::RoadWord;
  struct Case {
    uint32_t word;
    LRFunctionalRoadClass roadClass;
    LRFormOfWay formOfWay;
  };
  // The first argument is the road type, which decides the class, and some types (1 and 5) are
  // slip roads of their class. The roundabout flag replaces the form of way but leaves the class
  // alone, as the two rows for type 6 show. The highest type, 31, still gives the lowest class,
  // FRC7.
  const Case cases[] = {
      {RoadWord(0), LRFunctionalRoadClass::FRC0, LRFormOfWay::Motorway},
      {RoadWord(1), LRFunctionalRoadClass::FRC0, LRFormOfWay::SlipRoad},
      {RoadWord(2), LRFunctionalRoadClass::FRC1, LRFormOfWay::MultipleCarriageway},
      {RoadWord(5), LRFunctionalRoadClass::FRC2, LRFormOfWay::SlipRoad},
      {RoadWord(6), LRFunctionalRoadClass::FRC3, LRFormOfWay::SingleCarriageway},
      {RoadWord(6, FeatureInfo::KRoundabout), LRFunctionalRoadClass::FRC3, LRFormOfWay::Roundabout},
      {RoadWord(8), LRFunctionalRoadClass::FRC4, LRFormOfWay::SingleCarriageway},
      {RoadWord(9), LRFunctionalRoadClass::FRC5, LRFormOfWay::SingleCarriageway},
      {RoadWord(10), LRFunctionalRoadClass::FRC6, LRFormOfWay::SingleCarriageway},
      {RoadWord(12), LRFunctionalRoadClass::FRC7, LRFormOfWay::SingleCarriageway},
      {RoadWord(31, FeatureInfo::KRoundabout), LRFunctionalRoadClass::FRC7, LRFormOfWay::Roundabout},
  };
  for (const Case& c : cases) {
    FeatureInfo info;
    // Sets the whole word at once, type and flags together.
    info.SetField(FeatureInfo::Field::RawValue, c.word);
    const auto [roadClass, formOfWay] = RoadClassAndFormOfWayFromFeatureInfo(info);
    EXPECT_EQ(roadClass, c.roadClass) << std::hex << c.word;
    EXPECT_EQ(formOfWay, c.formOfWay) << std::hex << c.word;
  }
}

namespace VeldspireTest {

// A framework whose in-memory map holds roads given in degrees.
class BestRoadMatchFixture : public ::testing::Test {
 protected:
  // Each test starts with a map of its own, so distances and ids depend only on the roads that the
  // test adds.
  void SetUp() override {
    framework = NewFramework(mapFile);
    ASSERT_NE(framework, nullptr);
  }

  // Inserts a road along the points (degrees) in the layer.
  void AddRoad(const char* layer, const std::vector<PointFP>& degrees, uint32_t word) {
    // One open contour per road. The degrees are converted to map units and rounded to whole
    // units, so a stored road can lie a fraction of a unit from where it was given.
    Outline path;
    Contour& contour = path.AppendContour();
    for (const PointFP& p : degrees)
      contour.AppendPoint(
          OutlinePoint(RoundedPoint(framework->Map()->ConvertPoint(p, CoordType::Degree, CoordType::Map))));
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, word);
    // Filled in by the insertion and kept in call order, so ids[n] belongs to the n-th AddRoad of
    // the test, whatever its layer.
    uint64_t id = 0;
    framework->MapDataSet()->InsertMapObject(0, String(layer), path, String(), info, id, false);
    ids.push_back(id);
  }

  // The id of the matched road, 0 for none.
  uint64_t Match(const PointFP& position, LRFunctionalRoadClass roadClass, LRFormOfWay formOfWay, double bearing,
                 bool bearingKnown) {
    const RoadMatch match = BestRoadMatch(*framework, position, roadClass, formOfWay, bearing, bearingKnown);
    return match.Object ? match.Object->Id() : 0;
  }

  // Declared before the framework that is opened on it, so it is destroyed after it.
  FrameworkMapFile mapFile;
  std::unique_ptr<Framework> framework;
  std::vector<uint64_t> ids;
};

}  // namespace VeldspireTest

using VeldspireTest::BestRoadMatchFixture;
using VeldspireTest::RoadWord;

TEST_F(BestRoadMatchFixture, NearestFittingRoadIsChosen) {
  // Two parallel east-west roads 20 m apart around (0.05, 0.05), and a
  // north-south one crossing them.
  const double metre = 1 / 111320.0;
  // A degree is taken as 111320 m, which near the equator holds in both directions, so `metre` can
  // be used for x and y alike. The roads are about 2.2 km long, which keeps their ends far from
  // the position.
  AddRoad("road/primary", {{0.04, 0.05}, {0.06, 0.05}}, RoadWord(4));
  AddRoad("road/residential", {{0.04, 0.05 + 20 * metre}, {0.06, 0.05 + 20 * metre}}, RoadWord(10));
  AddRoad("road/secondary", {{0.05 + 30 * metre, 0.04}, {0.05 + 30 * metre, 0.06}}, RoadWord(6));
  // It has the same feature word as the primary road, so nothing but its layer can rule it out.
  AddRoad("landuse", {{0.04, 0.05 + 5 * metre}, {0.06, 0.05 + 5 * metre}}, RoadWord(4));
  // 8 m north of the primary road, 12 m south of the residential one, 3 m from the landuse line
  // and 30 m west of the secondary road.
  const PointFP between(0.05, 0.05 + 8 * metre);
  // Nearest without attributes: the primary road 8 m off, not the
  // landuse line 3 m off, which is no road layer.
  EXPECT_EQ(Match(between, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false), ids[0]);
  // Asking for a residential road (class 6) takes the one 12 m off.
  EXPECT_EQ(Match(between, LRFunctionalRoadClass::FRC6, LRFormOfWay::SingleCarriageway, 0, false), ids[1]);
  // Heading north prefers the secondary road 30 m to the east.
  EXPECT_EQ(Match(between, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, true), ids[2]);
  // Heading east or west suits the two-way primary road either way.
  EXPECT_EQ(Match(between, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 270, true), ids[0]);
  const RoadMatch match =
      BestRoadMatch(*framework, between, LRFunctionalRoadClass::FRC2, LRFormOfWay::SingleCarriageway, 90, true);
  ASSERT_NE(match.Object, nullptr);
  // The matched point comes back in map units. It should be the foot of the perpendicular on the
  // primary road, straight south of the position; 1e-6 degrees, about 11 cm, leaves room for
  // rounding.
  const PointFP nearest = framework->Map()->ConvertPoint(match.NearestPoint, CoordType::Map, CoordType::Degree);
  EXPECT_NEAR(nearest.x, 0.05, 1e-6);
  EXPECT_NEAR(nearest.y, 0.05, 1e-6);
  // Nothing within 50 m.
  EXPECT_EQ(Match({0.02, 0.02}, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false), 0u);
}

TEST_F(BestRoadMatchFixture, OneWayRoadsCountTheirLegalDirection) {
  // Both roads are drawn westwards; the first carries traffic eastwards
  // (against its drawing), the second westwards.
  const double metre = 1 / 111320.0;
  AddRoad("road/primary", {{0.06, 0.05}, {0.04, 0.05}},
          RoadWord(4, FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward));
  AddRoad("road/primary", {{0.06, 0.05 + 4 * metre}, {0.04, 0.05 + 4 * metre}}, RoadWord(4, FeatureInfo::KOneWay));
  // 2 m from either road, and both have the same type, so the bearing alone can decide between
  // them.
  const PointFP middle(0.05, 0.05 + 2 * metre);
  // The first road is drawn heading 270, and its backward flag turns the legal direction to 90. If
  // the drawn direction were used, both roads would head west and neither would fit better.
  EXPECT_EQ(Match(middle, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 90, true), ids[0]);
  EXPECT_EQ(Match(middle, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 270, true), ids[1]);
}

TEST_F(BestRoadMatchFixture, PositionsThatMatchNothing) {
  AddRoad("road/primary", {{0.04, 0.05}, {0.06, 0.05}}, RoadWord(4));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Not finite, close to a pole or beyond 180 degrees: each must give no match and not throw, as
  // an exception here would fail the test. The first two have one valid coordinate, so both have
  // to be checked.
  for (const PointFP& position : {PointFP(nan, 0.05), PointFP(0.05, nan), PointFP(infinity, 0.05), PointFP(0.05, 89.5),
                                  PointFP(0.05, -89.5), PointFP(181, 0.05)})
    EXPECT_EQ(Match(position, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false), 0u)
        << position.x << " " << position.y;
  // A bearing that is no number is not used.
  EXPECT_EQ(Match({0.05, 0.05}, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, nan, true), ids[0]);
  // 30 m from the 180th meridian the area would cross it.
  const double metre = 1 / 111320.0;
  // The search reaches 50 m, which is 20 m past the meridian here. This is reported as an error,
  // so the caller can tell it from a place without roads.
  EXPECT_EQ(ErrorOf([&] {
              Match({180 - 30 * metre, 0}, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false);
            }),
            KErrorUnimplemented);
  // The same distance on the other side, where the search area would run past -180.
  EXPECT_EQ(ErrorOf([&] {
              Match({-180 + 30 * metre, 0}, LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false);
            }),
            KErrorUnimplemented);
}
