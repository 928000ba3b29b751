// The geometry of turns: headings of travelled paths over at least 10 m, and
// the classification of turns by angle with the fork and turn-off rules.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_turn_classification.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::RoadWord;

namespace {

constexpr double KHalfTurn = std::numbers::pi;
constexpr double KOneDegree = KHalfTurn / 180;

struct Angles {
  float start = 0;
  float end = 0;
};

// The angles of the path's points, given as plain points, as outline
// points and as a view of either, and each end's alone; all must agree.
Angles ArcAngles(const std::vector<Point>& points, bool forward) {
  Angles plain;
  GetArcAngles(points.data(), points.data() + points.size(), forward, KTurnHeadingDistanceSquared, plain.start,
               plain.end);
  const std::vector<OutlinePoint> outline(points.begin(), points.end());
  Angles fromOutline;
  GetArcAngles(outline.data(), outline.data() + outline.size(), forward, KTurnHeadingDistanceSquared, fromOutline.start,
               fromOutline.end);
  Angles fromView;
  GetArcAngles(ContourView(outline.data(), outline.size(), false), forward, KTurnHeadingDistanceSquared, fromView.start,
               fromView.end);
  EXPECT_EQ(plain.start, fromOutline.start);
  EXPECT_EQ(plain.end, fromOutline.end);
  EXPECT_EQ(plain.start, fromView.start);
  EXPECT_EQ(plain.end, fromView.end);
  const ContourView view(outline.data(), outline.size(), false);
  EXPECT_EQ(plain.start,
            GetArcStartAngle(outline.data(), outline.data() + outline.size(), forward, KTurnHeadingDistanceSquared));
  EXPECT_EQ(plain.start, GetArcStartAngle(view, forward, KTurnHeadingDistanceSquared));
  EXPECT_EQ(plain.end, GetArcEndAngle(view, forward, KTurnHeadingDistanceSquared));
  // The points either heading is measured between give it to the bit, found
  // on outline points, on a view of them and on a view of plain points.
  const ContourView plainView(points.data(), points.size(), false);
  for (const bool start : {true, false}) {
    OutlinePoint from[3];
    OutlinePoint toward[3];
    const bool found[3] = {
        GetArcHeadingPoints(outline.data(), outline.data() + outline.size(), forward, start,
                            KTurnHeadingDistanceSquared, from[0], toward[0]),
        GetArcHeadingPoints(view, forward, start, KTurnHeadingDistanceSquared, from[1], toward[1]),
        GetArcHeadingPoints(plainView, forward, start, KTurnHeadingDistanceSquared, from[2], toward[2])};
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(found[k], points.size() >= 2) << k;
      if (!found[k]) continue;
      EXPECT_EQ(from[k], from[0]) << k;
      EXPECT_EQ(toward[k], toward[0]) << k;
      EXPECT_EQ(HeadingBetween(from[k], toward[k], start), start ? plain.start : plain.end) << k;
    }
  }
  return plain;
}

TEST(TurnClassificationTest, ArcAnglesMeasureOverTenMetres) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool forward;
    double start;
    double end;
  };
  const float atanNear = float(std::atan2(-100.0, 900.0));
  const Case cases[] = {
      {"no points", {}, true, 0, 0},
      {"one point", {{5, 5}}, true, 0, 0},
      {"straight east", {{0, 0}, {1000, 0}, {2000, 0}}, true, 0, 0},
      {"straight east travelled west", {{0, 0}, {1000, 0}, {2000, 0}}, false, KHalfTurn, KHalfTurn},
      // The near points are closer than 10 m (320 map units) to their end
      // and do not count.
      {"near points skipped", {{0, 0}, {100, 100}, {900, 0}, {1000, 0}}, true, 0, std::atan2(-100.0, 900.0)},
      {"near points skipped backwards",
       {{0, 0}, {100, 100}, {900, 0}, {1000, 0}},
       false,
       KHalfTurn + atanNear,
       KHalfTurn},
      // A whole path shorter than 10 m is measured end to end.
      {"short path", {{0, 0}, {100, 100}}, true, KHalfTurn / 4, KHalfTurn / 4},
      {"short path backwards", {{0, 0}, {100, 100}}, false, -3 * KHalfTurn / 4, -3 * KHalfTurn / 4},
      {"a point exactly 10 m away counts", {{0, 0}, {320, 0}, {320, 1000}}, true, 0, KHalfTurn / 2},
      {"repeated points give no direction", {{7, 7}, {7, 7}}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Angles a = ArcAngles(c.points, c.forward);
    // Angles compare as floats; -pi and pi are the same direction.
    EXPECT_NEAR(std::remainder(a.start - c.start, 2 * KHalfTurn), 0, 1e-6) << c.name;
    EXPECT_NEAR(std::remainder(a.end - c.end, 2 * KHalfTurn), 0, 1e-6) << c.name;
  }
}

// A heading (radians) whose compass bearing the classification computes as
// exactly `bearing` degrees.
double HeadingOfBearing(double bearing) {
  double heading = (90 - bearing) * KOneDegree;
  for (int step = 0; step < 64 && CompassBearing(heading) != bearing; step++)
    heading = std::nextafter(heading, CompassBearing(heading) > bearing ? 1e9 : -1e9);
  EXPECT_EQ(CompassBearing(heading), bearing);
  return heading;
}

TEST(TurnClassificationTest, CompassBearingsOfAnyHeading) {
  // Headings of paths lie within half a turn either way; the bearing of
  // any other heading is that of the same direction, from 0 up to 360.
  const struct {
    double heading;
    double bearing;
  } cases[] = {{0, 90},
               {KHalfTurn / 2, 0},
               {-KHalfTurn / 2, 180},
               {KHalfTurn, 270},
               {-KHalfTurn, 270},
               {2 * KHalfTurn, 90},
               {-2 * KHalfTurn, 90},
               {5 * KHalfTurn / 2, 0},
               {-5 * KHalfTurn / 2, 180},
               {20 * KHalfTurn, 90},
               {-7 * KHalfTurn / 2, 0}};
  for (const auto& c : cases) {
    const double bearing = CompassBearing(c.heading);
    EXPECT_GE(bearing, 0) << c.heading;
    EXPECT_LT(bearing, 360) << c.heading;
    EXPECT_NEAR(std::remainder(bearing - c.bearing, 360), 0, 1e-9) << c.heading;
  }
  // Just east of north the bearing is just above 0, just west of it just
  // below 360.
  EXPECT_GT(CompassBearing(KHalfTurn / 2 - 1e-12), 0);
  EXPECT_LT(CompassBearing(KHalfTurn / 2 - 1e-12), 1e-9);
  EXPECT_LT(CompassBearing(KHalfTurn / 2 + 1e-12), 360);
  EXPECT_GT(CompassBearing(KHalfTurn / 2 + 1e-12), 360 - 1e-9);
}

TEST(TurnClassificationTest, TurnTypesByAngle) {
  struct Case {
    double in;
    double out;
    TurnType type;
    double angle;
  };
  const Case cases[] = {
      {90, 90, TurnType::Ahead, 0},
      {90, 105, TurnType::Ahead, 15},
      {90, 105.0001, TurnType::BearRight, 15.0001},
      {90, 75, TurnType::BearLeft, -15},
      {90, 75.0001, TurnType::Ahead, -14.9999},
      {90, 135, TurnType::BearRight, 45},
      {90, 135.0001, TurnType::Right, 45.0001},
      {90, 45, TurnType::Left, -45},
      {90, 210, TurnType::Right, 120},
      {90, 210.0001, TurnType::SharpRight, 120.0001},
      {90, 330, TurnType::SharpLeft, -120},
      {90, 330.0001, TurnType::Left, -119.9999},
      {90, 270, TurnType::SharpRight, 180},
      {350, 10, TurnType::BearRight, 20},
      {10, 350, TurnType::BearLeft, -20},
  };
  const TJunctionInfo plain;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.in) + " to " + std::to_string(c.out);
    Turn turn;
    turn.ExitNumber = 9;
    ClassifyTurn(HeadingOfBearing(c.in), HeadingOfBearing(c.out), plain, turn);
    EXPECT_EQ(turn.Type, c.type) << name;
    EXPECT_NEAR(turn.TurnAngle, c.angle, 1e-9) << name;
    EXPECT_EQ(turn.InDirection, c.in) << name;
    EXPECT_EQ(turn.OutDirection, c.out) << name;
    // What the rule does not decide stays.
    EXPECT_EQ(turn.ExitNumber, 9) << name;
    EXPECT_TRUE(turn.Continue) << name;
  }
}

TEST(TurnClassificationTest, ForksAndTurnOffsBearToTheirSide) {
  const uint32_t residential = RoadWord(10);
  const uint32_t motorway = RoadWord(0);
  const uint32_t link = RoadWord(1);
  struct Case {
    const char* name;
    std::vector<VeldspireTest::ArmSpec> arms;
    double out;  // the leaving bearing of travel
    TurnType type;
    int choices;
  };
  const Case cases[] = {
      {"a branch 10 degrees right of the route",
       {{180, residential}, {0, residential}, {10, residential}},
       0,
       TurnType::BearLeft,
       2},
      {"a branch 10 degrees left of the route",
       {{180, residential}, {0, residential}, {350, residential}},
       0,
       TurnType::BearRight,
       2},
      {"a side road at a right angle is no fork",
       {{180, residential}, {0, residential}, {90, residential}},
       0,
       TurnType::Ahead,
       2},
      {"a fork of three choices",
       {{180, residential}, {0, residential}, {10, residential}, {350, residential}},
       0,
       TurnType::Ahead,
       3},
      {"off a motorway onto its link", {{180, motorway}, {10, link}, {0, motorway}}, 10, TurnType::BearRight, 2},
      {"onto the link whatever the choices",
       {{180, motorway}, {350, link}, {0, motorway}, {90, residential}},
       350,
       TurnType::BearLeft,
       3},
  };
  for (const Case& c : cases) {
    const TJunctionInfo junction = VeldspireTest::ArmJunction(c.arms);
    Turn turn;
    ClassifyTurn(KHalfTurn / 2, (90 - c.out) * KOneDegree, junction, turn);
    EXPECT_EQ(turn.Type, c.type) << c.name;
    EXPECT_EQ(turn.Choices, c.choices) << c.name;
    EXPECT_EQ(turn.Choices, int(junction.Choices)) << c.name;
    EXPECT_EQ(turn.LeftAlternatives, int(junction.LeftAlternatives)) << c.name;
    EXPECT_EQ(turn.RightAlternatives, int(junction.RightAlternatives)) << c.name;
    EXPECT_EQ(turn.IsFork, junction.IsFork) << c.name;
    EXPECT_EQ(turn.TurnOff, junction.TurnOff) << c.name;
  }
}

}  // namespace
