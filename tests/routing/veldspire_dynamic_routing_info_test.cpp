// Dynamic routing information: polygon and arc speed limits on the roads
// of real map databases (in-memory and VDM1), how they change arc costs and
// times, the traffic speed at a point, and the router operations that keep
// the compiled profile in step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadListRouter;
using VeldspireTest::RoadSpec;
using VeldspireTest::RoadWord;

namespace {

// Bit masks compared with a limit's vehicle types. KCar (0x24000000) contains the KMotorVehicles
// bit 0x20000000, so a motor vehicle limit applies to a car. KPedestrians shares no bit with it,
// which is why the pedestrian checks below expect the road's own limit.
constexpr uint32_t KMotorVehicles = 0x20000000;
constexpr uint32_t KPedestrians = 0x08000000;
constexpr uint32_t KCar = 0x24000000;
constexpr uint32_t KAllTravellers = 0x78000000;

uint32_t SpeedLimit(uint32_t kmh) { return kmh << FeatureInfo::KSpeedLimitShift; }

// Roads inside and outside the square (0, 0)-(10000, 10000).
std::vector<RoadSpec> Roads() {
  // The labels are the keys for RoadListRouter::Road. The last road has no limit of its own and
  // runs from x = 9000 to 19000, so a limit found on it must come from the area it starts in.
  return {{"inside", {{1000, 1000}, {5000, 1000}}, {}, RoadWord(10, SpeedLimit(50))},
          {"slow inside", {{1000, 3000}, {5000, 3000}}, {}, RoadWord(10, SpeedLimit(20))},
          {"outside", {{100000, 100000}, {104000, 100000}}, {}, RoadWord(10, SpeedLimit(50))},
          {"crossing the edge", {{9000, 6000}, {19000, 6000}}, {}, RoadWord(10)}};
}

// The square starts at the origin, so its size picks the roads: 10000 covers both inner roads,
// while 2000 reaches the start of "inside" at (1000, 1000) but not "slow inside" at y = 3000.
Outline Square(int32_t size) { return Outline(Rect(0, 0, size, size)); }

// Residential roads at 50 km/h without bonus, for a car or a pedestrian.
RouteProfile Profile(uint32_t accessFlags = KCar) {
  // Index 10 has to match the RoadWord(10) of the roads above, otherwise the 50 km/h would not
  // apply to them and the expected costs would change.
  RouteProfile profile(RouteProfileType::Car);
  profile.Speed[10] = 50;
  profile.Bonus[10] = 0;
  profile.VehicleType.AccessFlags = accessFlags;
  return profile;
}

// Builds new routers on each call, so limits added by one test do not reach another. Both hold the
// same roads and must give the same results; the label in each pair names the failing one in
// messages.
std::vector<std::pair<const char*, std::shared_ptr<RoadListRouter>>> Routers(bool handlesTrafficInfo = true) {
  std::vector<std::pair<const char*, std::shared_ptr<RoadListRouter>>> routers = {
      {"in-memory", std::make_shared<RoadListRouter>(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(Roads())),
                                                     handlesTrafficInfo)},
      {"VDM1", std::make_shared<RoadListRouter>(VeldspireTest::RoadMap(VeldspireTest::Vdm1RoadMap(Roads())),
                                                handlesTrafficInfo)}};
  for (auto& entry : routers) {
    // SetProfile comes first because SetProfileInternal compiles what it set. No limits exist yet
    // at this point, so the compiled profile starts without dynamic information.
    entry.second->SetProfile(Profile());
    entry.second->SetProfileInternal();
  }
  return routers;
}

// The speed limit the router's dynamic information leaves on a road
// travelled in one direction, 0 when closed.
uint32_t AdjustedLimit(const RoadListRouter& router, const char* label, bool forward = true,
                       uint32_t accessFlags = KCar) {
  // AdjustRoad changes the FeatureInfo it is given, so it gets a local copy and the road's stored
  // limit stays as it was. Its result is true for a closed road, which is reported here as 0.
  const MapObject* road = router.Road(label);
  FeatureInfo info = road->FeatureInfo();
  if (router.DynamicRoutingInfo()->AdjustRoad(road, forward, accessFlags, info)) return 0;
  return info.SpeedLimit();
}

// The road distance of 5 lets a point match just a road it practically lies on: (3000, 1000) is on
// "inside", while (50000, 50000) has no road near it.
RoutePointInternal PointAt(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = Point(x, y);
  point.LocationMatch.MaxRoadDistance = 5;
  return point;
}

TEST(DynamicRoutingInfoTest, SpeedsAndVehicleTypesAreNormalised) {
  struct Case {
    double speed;
    uint32_t stored;
  };
  // Speeds are rounded to the nearest whole number and held within 0 to 255. NaN becomes 255 and
  // not 0, since 0 would close the road. The free function and the limit's constructor must agree
  // on each case.
  for (const Case& c :
       {Case{300, 255}, Case{-5, 0}, Case{29.5, 30}, Case{29.4, 29}, Case{255.4, 255}, Case{std::nan(""), 255}}) {
    EXPECT_EQ(NormalizedLimitSpeed(c.speed), c.stored) << c.speed;
    const CPolygonSpeedLimit limit(1, Square(10), c.speed, 0);
    EXPECT_EQ(limit.Speed(), c.stored) << c.speed;
  }
  // Bits below 0x4000000 are dropped. When nothing is left, as with 0 or 0x3FFFFFF, the limit
  // applies to all travellers; KCar | 7 keeps KCar, and 0x4000000 is the lowest bit that survives.
  EXPECT_EQ(NormalizedLimitVehicleTypes(0), KAllTravellers);
  EXPECT_EQ(NormalizedLimitVehicleTypes(0x3FFFFFF), KAllTravellers);
  EXPECT_EQ(NormalizedLimitVehicleTypes(KCar | 7), KCar);
  EXPECT_EQ(NormalizedLimitVehicleTypes(0x4000000), 0x4000000u);

  // The area is kept closed, with its box.
  Outline open;
  Contour& contour = open.AppendContour();
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}}) contour.AppendPoint(OutlinePoint(x, y));
  const CPolygonSpeedLimit limit(1, open, 30, KCar);
  EXPECT_TRUE(limit.Polygon().ContourByIndex(0).Closed());
  EXPECT_EQ(limit.Bounds(), Rect(0, 0, 10, 10));
  EXPECT_EQ(limit.VehicleTypes(), KCar);
}

TEST(DynamicRoutingInfoTest, PolygonLimitsApplyInsideTheirArea) {
  for (auto& [kind, router] : Routers()) {
    // 40 and 20 over the same roads give 20 whichever comes first.
    for (bool twentyFirst : {false, true}) {
      // Both passes use the same router, so the limits of the first must go before the second adds
      // its own; otherwise the count of 2 below would fail.
      router->DynamicRoutingInfo()->Clear();
      router->AddSpeedLimit(1, Square(10000), twentyFirst ? 20 : 40, KMotorVehicles);
      router->AddSpeedLimit(2, Square(10000), twentyFirst ? 40 : 20, KMotorVehicles);
      const auto& limits = router->DynamicRoutingInfo()->PolygonLimits();
      ASSERT_EQ(limits.size(), 2u);
      // The list is ordered by rising speed, not by insertion, so the strictest limit comes first
      // in both passes.
      EXPECT_EQ(limits[0]->Speed(), 20u) << kind;
      EXPECT_EQ(AdjustedLimit(*router, "inside"), 20u) << kind << " " << twentyFirst;
      // A road's own lower limit stays; roads outside are untouched; a
      // road reaching into the area takes the limit.
      EXPECT_EQ(AdjustedLimit(*router, "slow inside"), 20u) << kind;
      EXPECT_EQ(AdjustedLimit(*router, "outside"), 50u) << kind;
      EXPECT_EQ(AdjustedLimit(*router, "crossing the edge"), 20u) << kind;
      // The limits are for motor vehicles.
      EXPECT_EQ(AdjustedLimit(*router, "inside", true, KPedestrians), 50u) << kind;
    }
    router->DynamicRoutingInfo()->Clear();
    // A limit lowers a road's speed but does not raise it: 30 replaces the 50 of "inside" and
    // leaves the 20 of "slow inside".
    router->AddSpeedLimit(1, Square(10000), 30, KMotorVehicles);
    EXPECT_EQ(AdjustedLimit(*router, "inside"), 30u) << kind;
    EXPECT_EQ(AdjustedLimit(*router, "slow inside"), 20u) << kind;
    // Not a road: nothing to limit.
    FeatureInfo nonRoad;
    // False means not closed. The default FeatureInfo must come back unchanged even though the
    // area around the road has a limit.
    EXPECT_FALSE(router->DynamicRoutingInfo()->AdjustRoad(router->Road("inside"), true, KCar, nonRoad));
    EXPECT_EQ(nonRoad, FeatureInfo());

    // A closure with vehicle types 0 closes the area for everyone.
    router->AddSpeedLimit(3, Square(2000), 0, 0);
    // Speed 0 sorts before the existing 30, so the closure moves to the front although it was
    // added last.
    EXPECT_EQ(router->DynamicRoutingInfo()->PolygonLimits()[0]->Id(), 3u) << kind;
    for (uint32_t flags : {KCar, KPedestrians, 0x10000000u})
      EXPECT_EQ(AdjustedLimit(*router, "inside", false, flags), 0u) << kind << " " << flags;
    EXPECT_EQ(AdjustedLimit(*router, "slow inside"), 20u) << kind;

    // A new limit goes before those of the same speed.
    router->AddSpeedLimit(4, Square(10000), 30, KMotorVehicles);
    const auto& limits = router->DynamicRoutingInfo()->PolygonLimits();
    // The order is now 3 (speed 0), 4 (30), 1 (30).
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_EQ(limits[1]->Id(), 4u) << kind;
    EXPECT_EQ(limits[2]->Id(), 1u) << kind;
  }
}

TEST(DynamicRoutingInfoTest, ArcLimitsBindOneDirection) {
  for (auto& [kind, router] : Routers()) {
    const MapObject* inside = router->Road("inside");
    // An arc limit is tied to a road and a direction together, so the same road travelled backward
    // keeps its own 50.
    router->AddSpeedLimit(1, {{inside, true}}, 30, KMotorVehicles);
    EXPECT_EQ(AdjustedLimit(*router, "inside", true), 30u) << kind;
    EXPECT_EQ(AdjustedLimit(*router, "inside", false), 50u) << kind;
    EXPECT_EQ(AdjustedLimit(*router, "outside", true), 50u) << kind;

    // Limits of 50 and 30 for motor vehicles on one arc.
    router->AddSpeedLimit(2, {{inside, true}}, 50, KMotorVehicles);
    // Held by reference, so the closure added further down is seen without fetching the
    // information again.
    const CDynamicRoutingInfo& info = *router->DynamicRoutingInfo();
    // The lowest matching limit counts, whatever the order of adding: 30 stays in force after the
    // 50. A result of 255 means that no limit applies, be it for the traveller, the direction or
    // an empty list.
    EXPECT_EQ(info.GetTrafficInfoSpeed({{inside, true}}, KCar), 30) << kind;
    EXPECT_EQ(info.GetTrafficInfoSpeed({{inside, true}}, KPedestrians), 255) << kind;
    EXPECT_EQ(info.GetTrafficInfoSpeed({}, KCar), 255) << kind;
    EXPECT_EQ(info.GetTrafficInfoSpeed({{inside, false}}, KCar), 255) << kind;
    // A closure of one direction.
    router->AddSpeedLimit(3, {{inside, false}}, 0, 0);
    // Over several arcs the lowest speed is taken: 30 forward and 0 backward give 0.
    EXPECT_EQ(info.GetTrafficInfoSpeed({{inside, true}, {inside, false}}, KCar), 0) << kind;

    // The limits follow an arc that a graph copies or removes, through a
    // compiled profile sharing the information.
    const MapObject* outside = router->Road("outside");
    // The information already holds limits here, so the new profile attaches it and shares it with
    // the router. Changes made through the profile therefore show up in AdjustedLimit, which reads
    // the router's copy of the pointer.
    TProfileInternal profile(Profile(), router->DynamicRoutingInfo(), nullptr);
    ASSERT_EQ(profile.DynamicRoutingInfo, router->DynamicRoutingInfo());
    // Copying leaves the source arc's limits in place.
    profile.CopySpeedLimits({inside, true}, {outside, true});
    EXPECT_EQ(AdjustedLimit(*router, "outside", true), 30u) << kind;
    EXPECT_EQ(AdjustedLimit(*router, "inside", true), 30u) << kind;
    // Both forward limits of "inside", 30 and 50, go at once, which brings back the road's own 50.
    // The copy on "outside" is independent and stays.
    profile.DeleteSpeedLimits({inside, true});
    EXPECT_EQ(AdjustedLimit(*router, "inside", true), 50u) << kind;
    EXPECT_EQ(AdjustedLimit(*router, "outside", true), 30u) << kind;
  }
}

TEST(DynamicRoutingInfoTest, DeletingAnIdTakesThePolygonFirst) {
  for (auto& [kind, router] : Routers()) {
    const MapObject* inside = router->Road("inside");
    const MapObject* slow = router->Road("slow inside");
    router->AddSpeedLimit(5, Square(10000), 10, KMotorVehicles);
    router->AddSpeedLimit(5, Square(10000), 15, KMotorVehicles);
    router->AddSpeedLimit(5, {{inside, true}, {slow, false}}, 8, KMotorVehicles);
    router->AddSpeedLimit(6, {{inside, true}}, 9, KMotorVehicles);
    const CDynamicRoutingInfo& info = *router->DynamicRoutingInfo();
    // One call removes one polygon, the first in speed order: of 10 and 15 under the same id, 15
    // is left. Arc limits with that id are not touched while a polygon still has it.
    router->DeleteSpeedLimit(5);
    ASSERT_EQ(info.PolygonLimits().size(), 1u) << kind;
    EXPECT_EQ(info.PolygonLimits()[0]->Speed(), 15u) << kind;
    // Two arcs under id 5 and one under id 6. The forward arc of "inside" is in there twice, so
    // one arc can carry limits of several ids.
    EXPECT_EQ(info.ArcLimits().size(), 3u) << kind;
    router->DeleteSpeedLimit(5);
    EXPECT_TRUE(info.PolygonLimits().empty()) << kind;
    EXPECT_EQ(info.ArcLimits().size(), 3u) << kind;
    // With no polygon left under id 5, this call removes both of its arc limits together.
    router->DeleteSpeedLimit(5);
    ASSERT_EQ(info.ArcLimits().size(), 1u) << kind;
    EXPECT_EQ(info.ArcLimits().begin()->second.Id, 6u) << kind;
    // An unknown id is ignored without an error.
    router->DeleteSpeedLimit(77);
    EXPECT_EQ(info.ArcLimits().size(), 1u) << kind;
  }
}

TEST(DynamicRoutingInfoTest, LimitsChangeArcCostsAndTimes) {
  for (auto& [kind, router] : Routers()) {
    // This reference is taken before any limit is added and read again afterwards, so the router
    // has to update its compiled profile in place.
    const TProfileInternal& p = router->ProfileInternal();
    const MapObject* inside = router->Road("inside");
    const uint32_t type = router->RoadTypeIndex(router->RoadIndex("inside"));
    const TExtendedRoadType& road = (*router->RoadTypeArray())[type];
    // Empty information is not attached: the precomputed weights are used.
    EXPECT_EQ(p.DynamicRoutingInfo, nullptr) << kind;
    // 41 per unit of length at 50 km/h, times 1000.
    EXPECT_EQ(p.ArcCostForIndex(inside, type, 1000, false, true), 41000u) << kind;

    router->AddSpeedLimit(1, {{inside, true}}, 20, KMotorVehicles);
    EXPECT_EQ(p.DynamicRoutingInfo, router->DynamicRoutingInfo()) << kind;
    // At 20 km/h the cost per unit is 102, about 2.5 times the 41 at 50 km/h. The cost by type
    // index and the one by road type must agree, so that a limit counts the same on either path.
    EXPECT_EQ(p.ArcCostForIndex(inside, type, 1000, false, true), 102000u) << kind;
    EXPECT_EQ(p.ArcCost(inside, road, 1000, false, true), 102000u) << kind;
    // 20 km/h is 5.56 m/s, so 1000 takes 180 seconds; at 50 km/h it takes 72.
    EXPECT_DOUBLE_EQ(p.ArcTime(inside, road, 1000, true), 1000 / (20 * 0.2777777777777778)) << kind;
    // The other direction, and a null arc, are not adjusted.
    EXPECT_EQ(p.ArcCostForIndex(inside, type, 1000, false, false), 41000u) << kind;
    EXPECT_EQ(p.ArcCostForIndex(nullptr, type, 1000, false, true), 41000u) << kind;
    EXPECT_DOUBLE_EQ(p.ArcTime(nullptr, road, 1000, true), 1000 / (50 * 0.2777777777777778)) << kind;

    // The area closes both directions, unlike the arc limit before it. Costs become KNoCost and
    // the time becomes the largest 32-bit signed integer, a finite number and not infinity.
    router->AddSpeedLimit(2, Square(10000), 0, KMotorVehicles);
    EXPECT_EQ(p.ArcCostForIndex(inside, type, 1000, true, true), KNoCost) << kind;
    EXPECT_EQ(p.ArcCost(inside, road, 1000, true, false), KNoCost) << kind;
    EXPECT_EQ(p.ArcTime(inside, road, 1000, false), 2147483647.0) << kind;
  }
}

TEST(DynamicRoutingInfoTest, RouterKeepsTheCompiledProfileInStep) {
  for (auto& [kind, router] : Routers()) {
    const RoutePointInternal onInside = PointAt(3000, 1000);
    EXPECT_EQ(router->GetTrafficInfoSpeed(onInside, KCar), 255) << kind;
    // Copied by value, because the profile's Id changes with each accepted change of the limits
    // and the old one is needed for comparison.
    uint32_t id = router->ProfileInternal().Id;
    router->AddSpeedLimit(1, {{router->Road("inside"), false}}, 30, KMotorVehicles);
    EXPECT_NE(router->ProfileInternal().Id, id) << kind;
    id = router->ProfileInternal().Id;
    // The limit is on the backward direction alone, yet the point reports it: a point on a road
    // takes both directions into account.
    EXPECT_EQ(router->GetTrafficInfoSpeed(onInside, KCar), 30) << kind;
    EXPECT_EQ(router->GetTrafficInfoSpeed(onInside, KPedestrians), 255) << kind;
    // With no road near the point the answer is 255, the same as for no limit, and not an error.
    EXPECT_EQ(router->GetTrafficInfoSpeed(PointAt(50000, 50000), KCar), 255) << kind;
    router->DeleteSpeedLimit(1);
    EXPECT_NE(router->ProfileInternal().Id, id) << kind;

    // Disabled: the speed at a point is 255 while the limits stay stored,
    // and changes no longer reach the compiled profile.
    router->AddSpeedLimit(2, Square(10000), 25, KMotorVehicles);
    router->SetDynamicRoutingInfoEnabled(false);
    // The profile has to be compiled again after the switch for this check, which expects the
    // dynamic information to be detached.
    router->SetProfileInternal();
    EXPECT_EQ(router->ProfileInternal().DynamicRoutingInfo, nullptr) << kind;
    // Read again after compiling, so that the later comparison sees just the effect of adding
    // limit 3.
    id = router->ProfileInternal().Id;
    EXPECT_EQ(router->GetTrafficInfoSpeed(onInside, KCar), 255) << kind;
    router->AddSpeedLimit(3, Square(10000), 5, KMotorVehicles);
    EXPECT_EQ(router->DynamicRoutingInfo()->PolygonLimits().size(), 2u) << kind;
    EXPECT_EQ(router->ProfileInternal().Id, id) << kind;
    EXPECT_EQ(router->ProfileInternal().DynamicRoutingInfo, nullptr) << kind;
    router->SetDynamicRoutingInfoEnabled(true);
    // The limit added while disabled counts as soon as the information is enabled again: the lower
    // of 25 and 5.
    EXPECT_EQ(router->GetTrafficInfoSpeed(onInside, KCar), 5) << kind;
  }
}

TEST(DynamicRoutingInfoTest, RoutersWithoutTrafficInformationRefuseLimits) {
  for (auto& entry : Routers(false)) {
    // Plain variables and not structured bindings, because the lambdas below capture the router,
    // and before C++20 a lambda cannot capture a structured binding.
    const char* kind = entry.first;
    const std::shared_ptr<RoadListRouter> router = entry.second;
    const uint32_t id = router->ProfileInternal().Id;
    EXPECT_EQ(ErrorOf([&] { router->AddSpeedLimit(1, Square(10000), 30, 0); }), KErrorUnimplemented) << kind;
    EXPECT_EQ(ErrorOf([&] {
                router->AddSpeedLimit(1, {{router->Road("inside"), true}}, 30, 0);
              }),
              KErrorUnimplemented)
        << kind;
    EXPECT_EQ(ErrorOf([&] { router->DeleteSpeedLimit(1); }), KErrorUnimplemented) << kind;
    // A refused call must leave no trace: nothing is stored, and the compiled profile keeps its
    // Id.
    EXPECT_TRUE(router->DynamicRoutingInfo()->IsEmpty()) << kind;
    EXPECT_EQ(router->ProfileInternal().Id, id) << kind;
  }
}

}  // namespace
