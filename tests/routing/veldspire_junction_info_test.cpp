// Junction facts, turn flags and turn costs: the junctions of a
// right-hand and a left-hand road network, motorway u-turns, turn
// restrictions and the shortest modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadWord;

namespace {

// Checks how a junction's arms, an arriving and a leaving index and a compiled profile become turn
// flags, arm counts, a cost and a time. Small builders make the arms and the profile; tables of
// cases then construct a TJunctionInfo and compare its fields, or price a bare TTurnFlags value
// with no junction behind it. Cost and time are compared separately because a shortest profile
// drops the ordinary turn costs yet keeps their times. The tests share only constants, so they do
// not depend on the order they run in.
constexpr double KPi = std::numbers::pi;
constexpr double KDegree = KPi / 180;
// Arm headings away from the junction.
constexpr double KNorth = KPi / 2;
// Angles grow counterclockwise from east. A driver who arrives by the south arm is heading north,
// so leaving by the west arm is a left turn and leaving by the east arm a right turn.
constexpr double KEast = 0;
constexpr double KSouth = -KPi / 2;
constexpr double KWest = KPi;

constexpr uint32_t KMotorway = 0;
constexpr uint32_t KPrimary = 4;
constexpr uint32_t KResidential = 10;
constexpr uint32_t KLeft = FeatureInfo::KDriveOnLeft;
constexpr uint32_t KOneWay = FeatureInfo::KOneWay;
// Arm words are read away from the junction. With the backward bit the permitted direction points
// at the junction, so traffic can arrive by such an arm but cannot leave by it.
constexpr uint32_t KTowardJunction = FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;

// The default of 0 for restrictions means that the arm has no restriction set; a set is named by
// its position counted from 1.
TRoadArcInfo Arm(double angle, uint32_t word, int32_t restrictions = 0) {
  TRoadArcInfo arm;
  arm.Angle = angle;
  arm.RoadType.RouteInfo = word;
  arm.RestrictionSetIndex = restrictions;
  return arm;
}

// Both pointers stay null because turn prices come from the profile's own turn times: neither
// dynamic information nor a road type array is needed here.
TProfileInternal Compiled(RouteProfileType type, bool shortest = false) {
  RouteProfile profile(type);
  profile.Shortest = shortest;
  return TProfileInternal(profile, nullptr, nullptr);
}

// 0x800 is the same word that FactsOfTheArms gives its non-road arm, and 31 ranks behind the route
// types used in these tests. With no arms there is no choice, so the state costs nothing.
TEST(JunctionInfoTest, DefaultStateIsAStartWithoutJunction) {
  const TJunctionInfo info;
  EXPECT_EQ(info.ArrivingRouteInfo, 0x800u);
  EXPECT_EQ(info.LeavingRouteInfo, 0x800u);
  EXPECT_EQ(info.MinOtherType, 31);
  EXPECT_EQ(info.Choices, 0u);
  EXPECT_EQ(info.JunctionCost, 0u);
  EXPECT_EQ(info.TurnFlags().Flags, KTurnFlagSmallAngle);
}

// Arc weights are 2048 / km/h per metre, and one second at v km/h covers v / 3.6 metres, so a
// second costs 2048 / 3.6, rounded to 569 whatever the speed. The car's times follow from that: 4
// s gives 2276, 300 s gives 170700, 12 s gives 6828 and 10 s gives 5690.
TEST(JunctionInfoTest, TurnTimesBecomeCostsAndBack) {
  const TProfileInternal car = Compiled(RouteProfileType::Car);
  EXPECT_EQ(car.TurnCost, 2276u);
  EXPECT_EQ(car.UTurnCost, 170700u);
  EXPECT_EQ(car.CrossTrafficTurnCost, 6828u);
  EXPECT_EQ(car.TrafficLightCost, 5690u);
  // A turn flag set that costs the cross-traffic time reports 12 s.
  const auto [cost, time] = TTurnFlags(KTurnFlagChoice | KTurnFlagCrossTraffic | KTurnFlagSmallAngle).CostAndTime(car);
  EXPECT_EQ(cost, 6828u);
  EXPECT_EQ(time, 12u);
}

// The minor-arrival flag is expected when another arm is at least as important as the arriving
// one, a lower type being more important. It decides the price of going straight on: 4 s among
// equal residential roads, nothing along a primary road past side roads, although both have three
// choices.
TEST(JunctionInfoTest, JunctionsOfARoadNetwork) {
  const uint32_t residential = RoadWord(KResidential);
  const uint32_t primary = RoadWord(KPrimary);
  const uint32_t motorwayOut = RoadWord(KMotorway, KOneWay);
  const uint32_t motorwayIn = RoadWord(KMotorway, KTowardJunction);
  struct Case {
    const char* name;
    std::vector<TRoadArcInfo> arms;  // arriving first, leaving second
    bool shortest;
    uint8_t flags;
    // Choices counts the arms by which the junction can be left, the chosen one included, so the
    // choice flag needs at least 2. Left and right count the arms on either side of the leaving
    // arm as seen by the driver.
    uint32_t choices, left, right, crossTraffic;
    uint32_t cost, time;
  };
  // In the first left turn across a primary road, the driver comes from the south and leaves west.
  // North and east both lie to the right, giving left 0 and right 2, and both are primary, giving
  // cross traffic 2 and 12 s × 569 = 6828. The same arms with left-hand traffic cross nothing and
  // cost the plain 4 s × 569 = 2276; there the right turn pays the 12 s instead.
  const Case cases[] = {
      {"straight on across residential roads",
       {Arm(KSouth, residential), Arm(KNorth - 10 * KDegree, residential), Arm(KEast, residential),
        Arm(KWest, residential)},
       false,
       KTurnFlagSmallAngle | KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       1,
       1,
       0,
       2276,
       4},
      {"along a primary road past side roads",
       {Arm(KSouth, primary), Arm(KNorth, primary), Arm(KEast, residential), Arm(KWest, residential)},
       false,
       KTurnFlagSmallAngle | KTurnFlagChoice,
       3,
       1,
       1,
       0,
       0,
       0},
      {"left across a primary road, right-hand traffic",
       {Arm(KSouth, residential), Arm(KWest, residential), Arm(KNorth, primary), Arm(KEast, primary)},
       false,
       KTurnFlagCrossTraffic | KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       0,
       2,
       2,
       6828,
       12},
      {"right with the primary road on the left, right-hand traffic",
       {Arm(KSouth, residential), Arm(KEast, residential), Arm(KNorth, primary), Arm(KWest, primary)},
       false,
       KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       2,
       0,
       0,
       2276,
       4},
      {"left across a primary road, left-hand traffic",
       {Arm(KSouth, residential | KLeft), Arm(KWest, residential | KLeft), Arm(KNorth, primary | KLeft),
        Arm(KEast, primary | KLeft)},
       false,
       KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       0,
       2,
       0,
       2276,
       4},
      {"right with the primary road on the left, left-hand traffic",
       {Arm(KSouth, residential | KLeft), Arm(KEast, residential | KLeft), Arm(KNorth, primary | KLeft),
        Arm(KWest, primary | KLeft)},
       false,
       KTurnFlagCrossTraffic | KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       2,
       0,
       2,
       6828,
       12},
      {"170 degrees without a choice",
       {Arm(KSouth, residential), Arm(KSouth + 10 * KDegree, residential)},
       false,
       KTurnFlagUTurn,
       1,
       0,
       0,
       0,
       0,
       0},
      {"turning back on a motorway",
       {Arm(KSouth, motorwayIn), Arm(KSouth + 10 * KDegree, motorwayOut), Arm(KEast, residential)},
       false,
       KTurnFlagUTurn | KTurnFlagChoice | KTurnFlagMotorwayUTurn,
       2,
       1,
       0,
       0,
       KMotorwayUTurnPenalty,
       300},
      {"turning back on a motorway, shortest",
       {Arm(KSouth, motorwayIn), Arm(KSouth + 10 * KDegree, motorwayOut), Arm(KEast, residential)},
       true,
       KTurnFlagUTurn | KTurnFlagChoice | KTurnFlagMotorwayUTurn,
       2,
       1,
       0,
       0,
       KMotorwayUTurnPenalty,
       300},
      {"left across a primary road, shortest",
       {Arm(KSouth, residential), Arm(KWest, residential), Arm(KNorth, primary), Arm(KEast, primary)},
       true,
       KTurnFlagCrossTraffic | KTurnFlagChoice | KTurnFlagMinorArrival,
       3,
       0,
       2,
       2,
       0,
       12},
      // One-way arms that can only be entered toward the junction are no
      // choice, and with only one-way arms the driving side is unknown.
      {"one-way arms only",
       {Arm(KSouth, RoadWord(KResidential, KTowardJunction)), Arm(KWest, RoadWord(KResidential, KOneWay)),
        Arm(KNorth, RoadWord(KPrimary, KTowardJunction)), Arm(KEast, RoadWord(KPrimary, KOneWay))},
       false,
       KTurnFlagChoice | KTurnFlagMinorArrival,
       2,
       0,
       2,
       0,
       2276,
       4},
  };
  for (const Case& c : cases) {
    const TProfileInternal car = Compiled(RouteProfileType::Car, c.shortest);
    // No restriction sets are passed and the last argument, the traffic light, is off, so flags
    // and cost depend on the arms and the profile alone. Arms 0 and 1 are the arriving and the
    // leaving one.
    const TJunctionInfo info(car, nullptr, c.arms.data(), c.arms.size(), 0, 1, false);
    EXPECT_EQ(info.TurnFlags().Flags, c.flags) << c.name;
    EXPECT_EQ(info.Choices, c.choices) << c.name;
    EXPECT_EQ(info.LeftAlternatives, c.left) << c.name;
    EXPECT_EQ(info.RightAlternatives, c.right) << c.name;
    EXPECT_EQ(info.CrossTrafficCount, c.crossTraffic) << c.name;
    // The shortest cases separate cost from time: the left turn costs 0 but still takes 12 s,
    // while the motorway u-turn keeps its full penalty, which is not a time converted into cost.
    EXPECT_EQ(info.JunctionCost, c.cost) << c.name;
    EXPECT_EQ(info.JunctionTime, c.time) << c.name;
  }
}

TEST(JunctionInfoTest, FactsOfTheArms) {
  const TProfileInternal car = Compiled(RouteProfileType::Car);
  const uint32_t arriving = RoadWord(KResidential, KTowardJunction);
  // Two leaving roads 15° apart make a fork; a non-road arm ranks after
  // every road.
  const std::vector<TRoadArcInfo> arms = {Arm(KSouth, arriving), Arm(KNorth, RoadWord(KPrimary)),
                                          Arm(KNorth - 15 * KDegree, RoadWord(6)), Arm(KWest, 0x800)};
  const TJunctionInfo info(car, nullptr, arms.data(), arms.size(), 0, 1, true);
  // The arriving word is stored in the direction of travel. The arm's word points away from the
  // junction, so the backward bit is flipped and the one-way road reads as driven the permitted
  // way.
  EXPECT_EQ(info.ArrivingRouteInfo, arriving ^ FeatureInfo::KOneWayBackward);
  EXPECT_EQ(info.LeavingRouteInfo, RoadWord(KPrimary));
  // The arriving and the leaving arm are left out of this minimum. What remains is the road of
  // type 6 and the non-road arm, which must not win.
  EXPECT_EQ(info.MinOtherType, 6);
  EXPECT_TRUE(info.IsFork);
  EXPECT_FALSE(info.TurnOff);
  EXPECT_TRUE(info.TrafficLight);
  EXPECT_TRUE(info.TwoWayArmPresent);
  // The heading difference is computed from rounded multiples of pi, hence a tolerance instead of
  // an exact 0.
  EXPECT_NEAR(info.AbsTurnAngle, 0, 1e-12);
  // Straight on with lights and a choice: the traffic-light time.
  EXPECT_EQ(info.JunctionCost, 5690u);
  EXPECT_EQ(info.JunctionTime, 10u);

  // Leaving for a less important road turns off.
  const TJunctionInfo off(car, nullptr, arms.data(), arms.size(), 1, 2, false);
  // From the primary road to type 6 the driver moves to a less important road. Of the two
  // remaining arms the residential one gives the minimum, even though its one-way direction means
  // nobody can leave by it.
  EXPECT_TRUE(off.TurnOff);
  EXPECT_EQ(off.MinOtherType, KResidential);

  // The arriving and leaving arm must be two arms of the junction.
  for (const std::pair<size_t, size_t>& ends : {std::pair<size_t, size_t>{1, 1}, {0, 4}, {9, 0}})
    EXPECT_EQ(ErrorOf([&] { TJunctionInfo(car, nullptr, arms.data(), arms.size(), ends.first, ends.second, false); }),
              KErrorInvalidArgument)
        << ends.first << " " << ends.second;
}

// A turn is forbidden when the arriving arm's set holds a from value and the leaving arm's set a
// to value of the same restriction. The part above the low three bits must agree: 5 * 8 + 0 = 40
// with 5 * 8 + 2 = 42 forbids the turn, 40 with 6 * 8 + 2 = 50 does not.
TEST(JunctionInfoTest, RestrictionsForbidTurnsForVehiclesThatObeyThem) {
  struct Case {
    const char* name;
    uint32_t from, to;
    int32_t leavingSet;
    bool restricted;
  };
  const Case cases[] = {
      {"prohibited turn", 5 * 8 + 0, 5 * 8 + 2, 2, true},
      {"arm of both ends", 5 * 8 + 3, 5 * 8 + 2, 2, true},
      {"another restriction", 5 * 8 + 0, 6 * 8 + 2, 2, false},
      {"only-this-turn from arm", 5 * 8 + 4, 5 * 8 + 6, 2, false},
      {"from value on the leaving arm", 5 * 8 + 0, 5 * 8 + 0, 2, false},
      {"leaving arm without set", 5 * 8 + 0, 5 * 8 + 2, 0, false},
      {"set index beyond the sets", 5 * 8 + 0, 5 * 8 + 2, 7, false},
      {"negative set index", 5 * 8 + 0, 5 * 8 + 2, -1, false},
  };
  for (const Case& c : cases) {
    // Arms count sets from 1: index 1 on the arriving arm selects the from list, index 2 the to
    // list. Index 0, 7 and -1 select nothing and must leave the turn allowed.
    const TRestrictionSets sets = {{c.from}, {c.to}};
    const std::vector<TRoadArcInfo> arms = {Arm(KSouth, RoadWord(KResidential), 1),
                                            Arm(KWest, RoadWord(KResidential), c.leavingSet),
                                            Arm(KNorth, RoadWord(KResidential))};
    const TJunctionInfo car(Compiled(RouteProfileType::Car), &sets, arms.data(), arms.size(), 0, 1, false);
    EXPECT_EQ(car.TurnRestricted, c.restricted) << c.name;
    // The third arm gives the driver a choice, so an allowed turn has a price, 2276, that can be
    // told apart from the forbidden cost. A forbidden turn reports no time.
    EXPECT_EQ(car.JunctionCost, c.restricted ? KNoCost : 2276u) << c.name;
    EXPECT_EQ(car.JunctionTime, c.restricted ? 0u : 4u) << c.name;
    // A pedestrian does not look at restrictions: priced normally.
    const TJunctionInfo walker(Compiled(RouteProfileType::Walk), &sets, arms.data(), arms.size(), 0, 1, false);
    EXPECT_FALSE(walker.TurnRestricted) << c.name;
    EXPECT_EQ(walker.JunctionCost, 2 * KCostPerSecond) << c.name;
    // Without sets nothing is restricted.
    const TJunctionInfo none(Compiled(RouteProfileType::Car), nullptr, arms.data(), arms.size(), 0, 1, false);
    EXPECT_FALSE(none.TurnRestricted) << c.name;
  }
}

// CostAndTime waives turn and u-turn prices where there is no choice; Cost does not. A bare u-turn
// is therefore 0 by the first and 170700 by the second. Lights are charged either way and replace
// the cross-traffic price instead of adding to it: 5690, not 5690 + 6828.
TEST(JunctionInfoTest, TurnFlagCostsWithAndWithoutChoice) {
  const TProfileInternal car = Compiled(RouteProfileType::Car);
  const TProfileInternal shortest = Compiled(RouteProfileType::Car, true);
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t cost, time, plainCost, shortestCost;
  };
  const Case cases[] = {
      {"none", 0, 0, 0, 2276, 0},
      {"small angle", KTurnFlagSmallAngle, 0, 0, 0, 0},
      {"u-turn without choice", KTurnFlagUTurn, 0, 0, 170700, 0},
      {"u-turn with choice", KTurnFlagUTurn | KTurnFlagChoice, 170700, 300, 170700, 0},
      {"lights without choice, small angle", KTurnFlagTrafficLight | KTurnFlagSmallAngle, 5690, 10, 5690, 0},
      {"lights without choice", KTurnFlagTrafficLight, 5690, 10, 5690, 0},
      {"lights with choice and cross traffic", KTurnFlagTrafficLight | KTurnFlagChoice | KTurnFlagCrossTraffic, 5690,
       10, 5690, 0},
      {"restricted for a car", KTurnFlagRestricted | KTurnFlagChoice, KNoCost, 0, KNoCost, KNoCost},
      {"motorway u-turn without choice", KTurnFlagMotorwayUTurn | KTurnFlagUTurn, KMotorwayUTurnPenalty, 0,
       KMotorwayUTurnPenalty, KMotorwayUTurnPenalty},
  };
  for (const Case& c : cases) {
    const TTurnFlags flags(c.flags);
    const auto [cost, time] = flags.CostAndTime(car);
    EXPECT_EQ(cost, c.cost) << c.name;
    EXPECT_EQ(time, c.time) << c.name;
    EXPECT_EQ(flags.Cost(car), c.plainCost) << c.name;
    // A shortest profile drops every time-based price but keeps the forbidden cost and the
    // motorway penalty, so neither kind of turn becomes free when costs are metres.
    EXPECT_EQ(flags.CostAndTime(shortest).first, c.shortestCost) << c.name;
    EXPECT_EQ(flags.CostAndTime(shortest).second, c.time) << c.name;
    // Without the choice rule too, a shortest profile's costs are metres:
    // no turn time, only the penalty.
    EXPECT_EQ(flags.Cost(shortest), c.shortestCost) << c.name;
  }
}

}  // namespace
