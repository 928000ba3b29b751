// The router base: the neutral bodies of the optional operations, profile
// compilation with and without a known driving side, and route creation,
// with a router over the roads of real map databases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadListRouter;
using VeldspireTest::RoadSpec;
using VeldspireTest::RoadWord;

namespace {

// High Street has two stretches, 32000 units east and then 16000 north. Mill Lane shares no point
// with it, so a route along one cannot continue on the other.
const std::vector<RoadSpec> KRoads = {{"High Street", {{1000, 1000}, {33000, 1000}, {33000, 17000}}, {}, RoadWord(10)},
                                      {"Mill Lane", {{100000, 100000}, {100000, 132000}}, {}, RoadWord(11)}};

// MaxRoadDistance limits how far the point may lie from a road.
// CreateRouteCarriesTheRoutersProfile relies on it to make a start far from both roads fail.
RoutePointInternal RoutePointAt(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = Point(x, y);
  point.LocationMatch.MaxRoadDistance = 5;
  return point;
}

TEST(RouterTest, OptionalOperationsHaveNeutralBodies) {
  const std::shared_ptr<CMap> map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(KRoads));
  RoadListRouter router(map);
  // Calls written as base.CRouter::Name bypass virtual dispatch and run the base body even where
  // RoadListRouter overrides it; plain calls through this reference reach the override.
  CRouter& base = router;
  EXPECT_EQ(&base.Map(), map.get());
  EXPECT_TRUE(base.CRouter::NearestArcs(RoutePointAt(1000, 1000)).empty());
  EXPECT_EQ(base.BuiltInProfileCount(), 0u);
  EXPECT_EQ(base.BuiltInProfile(0), nullptr);
  EXPECT_EQ(ErrorOf([&] { base.SetBuiltInProfile(0); }), KErrorUnimplemented);
  EXPECT_EQ(base.BuiltInProfileIndex(), 0u);
  EXPECT_EQ(base.CRouter::RoadTypeArray(), nullptr);
  // The square runs from 0 to 1048576 on both axes and contains both roads. The false from the
  // base body is therefore its neutral answer and not a geometric result, as the override's true
  // for the same arc shows.
  const CPolygonSpeedLimit everywhere(1, Outline(Rect(0, 0, 1 << 20, 1 << 20)), 0, 0);
  EXPECT_FALSE(base.CRouter::ArcIntersects(router.Roads()[0].get(), everywhere));
  EXPECT_TRUE(base.ArcIntersects(router.Roads()[0].get(), everywhere));
  // The base range asks an A* router of its own (veldspire_isochrone_test).
  EXPECT_EQ(ErrorOf([&] { base.Range(Point(1000, 1000), 1000); }), KErrorNone);
  EXPECT_NE(base.RangeRouter(), nullptr);
  EXPECT_EQ(ErrorOf([&] { base.TimeAndDistanceMatrix({Point(0, 0)}, {Point(1, 1)}, LocationMatchParam(), nullptr); }),
            KErrorUnimplemented);
  std::vector<uint32_t> groups;
  EXPECT_EQ(ErrorOf([&] { base.MutuallyAccessible({RoutePointAt(0, 0)}, &groups); }), KErrorUnimplemented);
  EXPECT_EQ(base.Extent(), Rect());
  // A router without a map.
  RoadListRouter withoutMap(VeldspireTest::MemoryRoadMap(KRoads));
  // This router was built directly on a database, so it has no map to return a reference to and
  // throws instead.
  EXPECT_EQ(ErrorOf([&] { withoutMap.Map(); }), KErrorGeneral);
  // The state after construction.
  EXPECT_EQ(base.Profile().Name, "car");
  EXPECT_TRUE(base.Locale().empty());
  EXPECT_TRUE(base.DynamicRoutingInfoEnabled());
  EXPECT_TRUE(base.DynamicRoutingInfo()->IsEmpty());
  EXPECT_EQ(&base.DynamicRoutingInfo()->OwnerRouter(), &base);
  EXPECT_EQ(base.RouteCalculationCost(), 0u);
  // No SetProfileInternal has been called here, so the non-zero id shows that construction already
  // compiled the default car profile.
  EXPECT_NE(base.ProfileInternal().Id, 0u);
  // The compiled profile refers to the router's own road type array and holds one weight per
  // entry, so an index into the array is also an index into the weights.
  EXPECT_EQ(base.ProfileInternal().RoadTypes, router.RoadTypeArray());
  EXPECT_EQ(base.ProfileInternal().RoadTypeWeights.size(), router.RoadTypeArray()->size());
}

TEST(RouterTest, UnknownDrivingSideMakesCrossTrafficTurnsOrdinaryTurns) {
  struct Case {
    const char* name;
    int kind;  // 0 in-memory, 1 VDM1, 2 VDM1 with the driving-side flag
    bool known;
  };
  const Case cases[] = {{"in-memory map", 0, false},
                        {"VDM1 map without driving side", 1, false},
                        {"VDM1 map with driving side", 2, true}};
  for (const Case& c : cases) {
    RoadListRouter router(VeldspireTest::RoadMap(c.kind == 0 ? VeldspireTest::MemoryRoadMap(KRoads)
                                                             : VeldspireTest::Vdm1RoadMap(KRoads, c.kind == 2)));
    EXPECT_EQ(router.DrivingSideKnown(), c.known) << c.name;
    const RouteProfile callers(RouteProfileType::Car);
    // The compiled cost is the turn time multiplied by 569: 12 gives 6828 and 4 gives 2276.
    // Without a known driving side the time drops from the car profile's 12 to 4 before
    // compilation, so both values change together.
    EXPECT_EQ(router.Profile().CrossTrafficTurnTime, c.known ? 12 : 4) << c.name;
    EXPECT_EQ(router.ProfileInternal().CrossTrafficTurnCost, c.known ? 6828u : 2276u) << c.name;
    // The stored profile itself was changed, so it no longer equals the
    // caller's.
    EXPECT_EQ(router.Profile() == callers, c.known) << c.name;

    // Every compilation gives a new id.
    const uint32_t id = router.ProfileInternal().Id;
    router.SetProfile(RouteProfile(RouteProfileType::Cycle));
    // Compiles the profile that SetProfile has just stored, so the order matters: the vehicle
    // flags checked below must be those of the cycle profile.
    router.SetProfileInternal();
    EXPECT_NE(router.ProfileInternal().Id, id) << c.name;
    EXPECT_EQ(router.ProfileInternal().Vehicle.AccessFlags,
              RouteProfile(RouteProfileType::Cycle).VehicleType.AccessFlags)
        << c.name;
  }
}

TEST(RouterTest, CreateRouteCarriesTheRoutersProfile) {
  // Routers of a map over an in-memory and a VDM1 main map, and a router
  // without a map over a database of its own.
  std::vector<std::unique_ptr<RoadListRouter>> routers;
  routers.push_back(std::make_unique<RoadListRouter>(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(KRoads))));
  routers.push_back(std::make_unique<RoadListRouter>(VeldspireTest::RoadMap(VeldspireTest::Vdm1RoadMap(KRoads, true))));
  routers.push_back(std::make_unique<RoadListRouter>(VeldspireTest::Vdm1RoadMap(KRoads)));
  for (const auto& each : routers) {
    RoadListRouter& router = *each;
    const CMapDataBase& db = router.MainDb();
    RouteProfile lorry(RouteProfileType::Car);
    lorry.Name = "lorry";
    // This entry applies to High Street, as the segment time below shows, which is worked out at
    // 25 km/h.
    lorry.Speed[10] = 25;
    lorry.VehicleType.Height = 3.5;
    router.SetProfile(lorry);
    router.SetProfileInternal();

    // No leg yet: AppendRoute's failure passes on.
    EXPECT_EQ(ErrorOf([&] { router.CreateRoute(); }), KErrorNoRoute);

    // The 99 here and the 5 below are marks that CalculateRoute must overwrite. The cost becomes
    // that of the route and the request count goes back to 0.
    uint64_t cost = 99;
    RouteCreationData statistics;
    statistics.NodeRequests = 5;
    // The start lies 19000 units along the road, yet the expected cost, distance and path all
    // cover the whole road. This router works with complete arcs and does not trim them to the
    // route points.
    router.CalculateRoute(RoutePointAt(20000, 1000), RoutePointAt(33000, 17000), false, &cost, &statistics);
    const MapObject& street = *router.Road("High Street");
    const uint32_t length = router.RoadLength(street);
    const uint32_t type = router.RoadTypeIndex(router.RoadIndex("High Street"));
    // The length is widened to 64 bits before the multiplication so that the product cannot wrap
    // at 32 bits.
    EXPECT_EQ(cost, uint64_t(length) * router.ProfileInternal().RoadTypeWeights[type].ArcWeight);
    EXPECT_EQ(statistics.NodeRequests, 0u);
    EXPECT_EQ(router.RouteCalculationCost(), 2u);

    const std::unique_ptr<Route> route = router.CreateRoute();
    EXPECT_TRUE(route->Profile == router.Profile());
    EXPECT_EQ(route->Profile.Name, "lorry");
    EXPECT_EQ(route->Projection, db.Projection());
    // Needed beside the comparison above, which would also hold if both projections were null.
    EXPECT_NE(route->Projection, nullptr);
    ASSERT_EQ(route->Segments.size(), 1u);
    const RouteSegment& segment = *route->Segments[0];
    EXPECT_EQ(segment.Name, String("High Street"));
    const std::vector<Point> path = {{1000, 1000}, {33000, 1000}, {33000, 17000}};
    EXPECT_DOUBLE_EQ(segment.Distance, ArcDistance(db, path.data(), path.data() + path.size()));
    // 25 / 3.6 turns km/h into about 6.94 m/s, so 100 m would take 14.4 s. The time is worked out
    // from the road's length as an integer, whereas the distance above is compared with the
    // unrounded ArcDistance.
    EXPECT_NEAR(segment.Time, length / (25 / 3.6), 1e-6);
    EXPECT_EQ(route->Distance, segment.Distance);

    // The leg stays until the next calculation or ClearRoute.
    Contour geometry;
    std::vector<TArcAndDirection> arcs;
    // Works although CreateRoute has already used the leg, so building a route does not consume
    // it.
    router.AppendRouteGeometry(geometry, &arcs, nullptr);
    EXPECT_EQ(geometry.Points(), 3u);
    ASSERT_EQ(arcs.size(), 1u);
    // Compares addresses: the arc must be the map object held by the router, not an equal copy.
    EXPECT_EQ(arcs[0].Arc, &street);
    router.ClearRoute();
    EXPECT_EQ(ErrorOf([&] { router.CreateRoute(); }), KErrorNoRoute);

    // A start far from any road: the cost is reset and the failure thrown.
    EXPECT_EQ(
        ErrorOf([&] { router.CalculateRoute(RoutePointAt(200000, 1000), RoutePointAt(0, 0), false, &cost, nullptr); }),
        KErrorNoRoadsNearStartOfRoute);
    // The variable still held the cost of the successful calculation above, so 0 shows that it is
    // reset even when the call throws.
    EXPECT_EQ(cost, 0u);
  }
}

}  // namespace
