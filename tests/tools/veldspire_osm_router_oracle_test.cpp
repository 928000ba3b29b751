// Every router on real roads against the turn-aware oracle
// (support/veldspire_turn_oracle.h): monaco converted by the OSM tool into a
// map of each kind of route data, seeded pairs of junctions routed through
// the framework as the application routes them, for the car, bicycle and
// walking profiles, fastest and shortest (the hierarchies: their stored
// fastest profiles); each route's path, read back onto the road graph and
// priced under the model its router's design gives it, against the cheapest
// leg of that model (support/veldspire_router_oracle_check.h). The full
// runs of 1,000 pairs on three extracts are BM_OsmRouterOracle in
// bench/routing/bench_osm_routing.cpp.
//
// VELDSPIRE_ORACLE_PAIRS sets the pairs a profile and mode (200 by default)
// and VELDSPIRE_ORACLE_NOTES=1 prints every difference.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_router_oracle_check.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_turn_oracle.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_builder.h"
#include "veldspire_osm_test_extract.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Table 14 holds the graph of table 11 and routes alike; the benchmark
// checks it with the tiled kinds.
constexpr int KOracleKinds[] = {10, 13, 18, 11, 15};

// The extract as a map file of each kind, and the road graph of its roads.
struct OracleMaps {
  OracleMaps(const std::string& path, const std::vector<int>& kinds) {
    OsmTestExtract& extract = OsmTestExtractOf(path);
    for (const int kind : kinds) files[kind] = std::make_unique<TempFile>(extract.File(kind).bytes);
    db = OpenVdm1(extract.File(10));
    graph = std::make_unique<AStar::CRouteInfo>(nullptr, std::vector<CMapDataBase*>{db.get()}, false, false, nullptr,
                                                nullptr);
  }
  // A framework on the map of one route kind, or null with `error` set.
  std::unique_ptr<Framework> Open(int kind, Result& error) const {
    Framework::Param param;
    param.MapFileName = String(files.at(kind)->Path());
    param.StyleSheetText = FrameworkSheet("");
    return Framework::New(error, param);
  }
  std::map<int, std::unique_ptr<TempFile>> files;
  std::unique_ptr<CMapDataBase> db;
  std::unique_ptr<AStar::CRouteInfo> graph;
};

size_t OraclePairCount() {
  const char* text = std::getenv("VELDSPIRE_ORACLE_PAIRS");
  const int pairs = text ? std::atoi(text) : 0;
  return pairs > 0 ? size_t(pairs) : 200;
}

}  // namespace

// The exact routers' routes (A* among them) are the cheapest legs of their
// models on every pair; the contraction hierarchies stay within their
// bounds; every router routes every pair the oracle connects; every
// route's length is its path's, measured in full.
TEST(OsmRouterOracleTest, EveryRouterOnMonacoAgainstTheTurnOracle) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  const OracleMaps maps(path, std::vector<int>(std::begin(KOracleKinds), std::end(KOracleKinds)));
  const bool notes = std::getenv("VELDSPIRE_ORACLE_NOTES") != nullptr;
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (const int kind : KOracleKinds) {
    const OracleRouterRow& row = OracleRouterRowOf(kind);
    SCOPED_TRACE(row.router);
    Result error;
    const std::unique_ptr<Framework> framework = maps.Open(kind, error);
    ASSERT_EQ(error, KErrorNone);
    for (size_t p = 0; p < profiles.size(); p++)
      for (const bool shortest : {false, true}) {
        if (row.storedProfiles && shortest) continue;
        RouteProfile profile = profiles[p];
        profile.Shortest = shortest;
        const std::string name = profile.Name + (shortest ? " shortest" : " fastest");
        SCOPED_TRACE(name);
        if (row.storedProfiles) {
          ASSERT_EQ(framework->SetBuiltInRouteProfile(uint32_t(p)), KErrorNone);
        }
        const TurnOracle oracle(*maps.graph, profile, row.model);
        const auto route = [&](Point a, Point b, Result& code) {
          const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
          return framework->CreateRoute(code, profile, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
        };
        const OracleCheckResult result = CheckRoutesAgainstOracle(
            oracle, OracleCheckPairs(oracle, OraclePairCount(), uint32_t(7 + p)), route, row.bound);
        std::printf("monaco %s, %s: %s\n", row.router, name.c_str(), result.Summary().c_str());
        if (notes)
          for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
        EXPECT_GT(result.connected, OraclePairCount() * 3 / 4);
        EXPECT_EQ(result.different, 0u);
        EXPECT_EQ(result.offGraph, 0u);
        EXPECT_EQ(result.routedUnconnected, 0u);
        EXPECT_EQ(result.lengthOff, 0u) << "worst " << result.worstLength << " m";
        for (const auto& [cause, count] : result.unrouted) ADD_FAILURE() << count << " not routed: " << cause;
        if (row.exact) {
          EXPECT_EQ(result.equal, result.routed);
          EXPECT_EQ(result.ruleBroken, 0u);
        } else if (!row.bound.mayBreakRules) {
          EXPECT_EQ(result.ruleBroken, 0u);
        }
        if (testing::Test::HasFailure())
          for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
      }
  }
}

// The same from and to places part-way along roads (the cheapest leg
// leaves its start along its road either way and arrives at its end
// either way, each paying the share of the road it travels): two places
// on one road, places on one-way roads and on roads to junctions with
// turn restrictions among them; the car, fastest.
TEST(OsmRouterOracleTest, EveryRouterOnMonacoFromPlacesAlongRoads) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  const OracleMaps maps(path, std::vector<int>(std::begin(KOracleKinds), std::end(KOracleKinds)));
  const bool notes = std::getenv("VELDSPIRE_ORACLE_NOTES") != nullptr;
  const RouteProfile car = OsmBuiltInRouteProfiles()[0];
  for (const int kind : KOracleKinds) {
    const OracleRouterRow& row = OracleRouterRowOf(kind);
    SCOPED_TRACE(row.router);
    Result error;
    const std::unique_ptr<Framework> framework = maps.Open(kind, error);
    ASSERT_EQ(error, KErrorNone);
    if (row.storedProfiles) {
      ASSERT_EQ(framework->SetBuiltInRouteProfile(0), KErrorNone);
    }
    const TurnOracle oracle(*maps.graph, car, row.model);
    const auto route = [&](Point a, Point b, Result& code) {
      const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
      return framework->CreateRoute(code, car, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
    };
    const OracleCheckResult result =
        CheckSpotRoutesAgainstOracle(oracle, OracleCheckSpotPairs(oracle, OraclePairCount(), 7), route, row.bound);
    std::printf("monaco %s, car fastest, along roads: %s\n", row.router, result.Summary().c_str());
    if (notes)
      for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
    EXPECT_GT(result.connected, OraclePairCount() * 3 / 4);
    EXPECT_EQ(result.different, 0u);
    EXPECT_EQ(result.offGraph, 0u);
    EXPECT_EQ(result.routedUnconnected, 0u);
    // The hierarchies' searches reach a junction once (by each restricted
    // road apart): a leg from a one-way road that must pass a junction
    // twice, out to a one-way turning loop and back, is beyond them.
    for (const auto& [cause, count] : result.unrouted)
      if (row.exact || cause != "the leg passes a junction twice") ADD_FAILURE() << count << " not routed: " << cause;
    if (row.exact) EXPECT_EQ(result.equal, result.routed);
    EXPECT_EQ(result.ruleBroken, 0u);
    if (testing::Test::HasFailure())
      for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
  }
}

// At a junction where a restriction bars going straight on, the way on
// turns round at the end of a corridor, in a triangle of roads whose
// second way is dearer than its first (a detour round the south is more
// than twice as long). Searches between two nodes see the triangle's
// shorter side as a way round its two longer ones, so the contraction's
// witness searches dropped the shortcut over the triangle and with it the
// only way to turn round; the hierarchies took the detour. Every router
// takes the turn-round, as the oracle does.
TEST(OsmRouterOracleTest, EveryRouterTurnsRoundInATriangleAtTheEndOfACorridor) {
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/osm_oracle_corridor_triangle.osm";
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="hand">)";
  const auto node = [&](int id, double lat, double lon) {
    xml += "<node id=\"" + std::to_string(id) + "\" version=\"1\" lat=\"" + std::to_string(lat) + "\" lon=\"" +
           std::to_string(lon) + "\"/>";
  };
  const auto way = [&](int id, const std::vector<int>& nodes) {
    xml += "<way id=\"" + std::to_string(id) + "\" version=\"1\">";
    for (const int n : nodes) xml += "<nd ref=\"" + std::to_string(n) + "\"/>";
    xml += R"(<tag k="highway" v="residential"/></way>)";
  };
  // West end 1, junction 2, east end 3; the corridor north from 2 by
  // nodes 10 to 13; the triangle 13, 14, 15; the detour 1, 20, 21, 3.
  node(1, 0, -0.004);
  node(2, 0, 0);
  node(3, 0, 0.004);
  for (int k = 0; k < 4; k++) node(10 + k, 0.001 * (k + 1), 0);
  node(14, 0.005, -0.0005);
  node(15, 0.005, 0.0005);
  node(20, -0.01, -0.004);
  node(21, -0.01, 0.004);
  way(100, {1, 2});
  way(101, {2, 3});
  way(102, {2, 10, 11, 12, 13});
  way(103, {13, 14});
  way(104, {14, 15});
  way(105, {15, 13});
  way(106, {1, 20, 21, 3});
  xml += R"(<relation id="500" version="1"><member type="way" ref="100" role="from"/>)"
         R"(<member type="node" ref="2" role="via"/><member type="way" ref="101" role="to"/>)"
         R"(<tag k="type" v="restriction"/><tag k="restriction" v="no_straight_on"/></relation></osm>)";
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  const OracleMaps maps(path, std::vector<int>(std::begin(KOracleKinds), std::end(KOracleKinds)));
  const RouteProfile car(RouteProfileType::Car);
  for (const int kind : KOracleKinds) {
    const OracleRouterRow& row = OracleRouterRowOf(kind);
    SCOPED_TRACE(row.router);
    Result error;
    const std::unique_ptr<Framework> framework = maps.Open(kind, error);
    ASSERT_EQ(error, KErrorNone);
    const TurnOracle oracle(*maps.graph, car, row.model);
    const size_t from = oracle.NodeAt(Vdm1WebMercatorPoint(-0.004, 0));
    const size_t to = oracle.NodeAt(Vdm1WebMercatorPoint(0.004, 0));
    ASSERT_NE(from, SIZE_MAX);
    ASSERT_NE(to, SIZE_MAX);
    // The cheapest leg goes up the corridor and back, 2.1 km against the
    // detour's 3.1 km.
    const TurnOracleLeg leg = oracle.Leg(from, to);
    ASSERT_TRUE(leg.Found());
    EXPECT_LT(leg.length, 2200);
    const auto route = [&](Point a, Point b, Result& code) {
      const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
      return framework->CreateRoute(code, car, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
    };
    const OracleCheckResult result = CheckRoutesAgainstOracle(oracle, {{from, to}, {to, from}}, route, row.bound);
    EXPECT_EQ(result.routed, 2u);
    EXPECT_EQ(result.equal, 2u);
    EXPECT_EQ(result.ruleBroken, 0u);
    if (testing::Test::HasFailure())
      for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
  }
  std::remove(path.c_str());
}

// A road that leaves a junction and comes back to it (a loop at the end
// of a lane) begins and ends at one point in both directions: the
// turn-expanded router took the piece against the road's points for one
// along them when it split it at a route point, so that from one point of
// the loop to another ahead of it in that direction it found no leg here
// (on real roads it went out round the loop and a block instead of
// straight along the loop). Every router takes the straight way, both
// ways round.
TEST(OsmRouterOracleTest, EveryRouterRoutesStraightAlongALoopBetweenTwoPointsOnIt) {
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/osm_oracle_loop.osm";
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><osm version="0.6" generator="hand">)";
  const auto node = [&](int id, double lat, double lon) {
    xml += "<node id=\"" + std::to_string(id) + "\" version=\"1\" lat=\"" + std::to_string(lat) + "\" lon=\"" +
           std::to_string(lon) + "\"/>";
  };
  // The lane from 1 to the junction 2; the loop 2, 10, 11, 12, 13, 2.
  node(1, 0, -0.004);
  node(2, 0, 0);
  node(10, 0.001, 0.001);
  node(11, 0.002, 0.001);
  node(12, 0.002, -0.001);
  node(13, 0.001, -0.001);
  xml += R"(<way id="100" version="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/></way>)"
         R"(<way id="101" version="1"><nd ref="2"/><nd ref="10"/><nd ref="11"/><nd ref="12"/><nd ref="13"/>)"
         R"(<nd ref="2"/><tag k="highway" v="residential"/></way></osm>)";
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  const OracleMaps maps(path, std::vector<int>(std::begin(KOracleKinds), std::end(KOracleKinds)));
  const RouteProfile car(RouteProfileType::Car);
  for (const int kind : KOracleKinds) {
    const OracleRouterRow& row = OracleRouterRowOf(kind);
    SCOPED_TRACE(row.router);
    Result error;
    const std::unique_ptr<Framework> framework = maps.Open(kind, error);
    ASSERT_EQ(error, KErrorNone);
    const TurnOracle oracle(*maps.graph, car, row.model);
    std::vector<TurnOracleSpot> ends;
    for (const TurnOracleSpot& spot : oracle.Spots(KOracleCheckSpotClearance))
      if (oracle.SpotPoint(spot) == Vdm1WebMercatorPoint(0.001, 0.002) ||
          oracle.SpotPoint(spot) == Vdm1WebMercatorPoint(-0.001, 0.002))
        ends.push_back(spot);
    ASSERT_EQ(ends.size(), 2u);
    ASSERT_EQ(ends[0].arc, ends[1].arc);
    // The straight way between the two points, 220 m, either way round.
    for (const auto& [from, to] : {std::pair{ends[0], ends[1]}, std::pair{ends[1], ends[0]}}) {
      const TurnOracleLeg leg = oracle.Leg(from, to);
      ASSERT_TRUE(leg.Found());
      EXPECT_EQ(leg.pieces.size(), 1u);
      EXPECT_LT(leg.length, 250);
    }
    const auto route = [&](Point a, Point b, Result& code) {
      const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
      return framework->CreateRoute(code, car, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
    };
    const OracleCheckResult result =
        CheckSpotRoutesAgainstOracle(oracle, {{ends[0], ends[1]}, {ends[1], ends[0]}}, route, row.bound);
    EXPECT_EQ(result.routed, 2u);
    EXPECT_EQ(result.equal, 2u) << result.Summary();
    if (testing::Test::HasFailure())
      for (const std::string& note : result.notes) std::printf("  %s\n", note.c_str());
  }
  std::remove(path.c_str());
}

// Where a node of the hierarchy lists no road that serves it (its roads
// lead to nodes below it), the router looks for one among the route
// layer's roads that end there; it read their arcs from the map file in
// the middle of reading the layer, which then failed as corrupt on these
// legs of Liechtenstein. They are routed, as the oracle routes them.
TEST(OsmRouterOracleTest, TheHierarchyRoutesFromNodesThatListNoRoadServingThem) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const OracleMaps maps(path, {11});
  Result error;
  const std::unique_ptr<Framework> framework = maps.Open(11, error);
  ASSERT_EQ(error, KErrorNone);
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  struct Case {
    size_t profile;
    Point from;
    Point to;
  };
  const Case cases[] = {{0, {33869500, 190969908}, {33868760, 190930204}},
                        {0, {33887035, 191097868}, {33910445, 191154976}},
                        {2, {33870370, 191026373}, {33894699, 190857398}}};
  const OracleRouterRow& row = OracleRouterRowOf(11);
  for (const Case& c : cases) {
    ASSERT_EQ(framework->SetBuiltInRouteProfile(uint32_t(c.profile)), KErrorNone);
    const TurnOracle oracle(*maps.graph, profiles[c.profile], row.model);
    const size_t a = oracle.NodeAt(c.from);
    const size_t b = oracle.NodeAt(c.to);
    ASSERT_NE(a, SIZE_MAX);
    ASSERT_NE(b, SIZE_MAX);
    const auto route = [&](Point from, Point to, Result& code) {
      const std::vector<PointFP> points{PointFP(from.x, from.y), PointFP(to.x, to.y)};
      return framework->CreateRoute(code, profiles[c.profile],
                                    RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
    };
    const OracleCheckResult result = CheckRoutesAgainstOracle(oracle, {{a, b}}, route, row.bound);
    EXPECT_EQ(result.connected, 1u);
    EXPECT_EQ(result.equal, 1u) << result.Summary();
  }
}

// Legs of Andorra that end in a private area: the car's start junction is
// left only by a private track, and the point was matched to a one-way
// road that cannot be driven away from it (the hierarchies opened the
// private roads only round the road matched, and did not route the leg);
// the walk's end lies among roads closed to walkers, which the
// contraction hierarchy prices from their words (at the base weight of
// their route type). Both hierarchies give the cheapest legs of their
// models.
TEST(OsmRouterOracleTest, TheHierarchiesOpenThePrivateRoadsOfAJunctionThatOnlyTheyServe) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/andorra.osm.pbf");
  const OracleMaps maps(path, {11, 15});
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  struct Case {
    size_t profile;
    Point from;
    Point to;
  };
  const Case cases[] = {{0, {5460536, 167831654}, {5320415, 167290021}},
                        {2, {5633716, 167728230}, {5599660, 167698971}}};
  for (const int kind : {11, 15}) {
    const OracleRouterRow& row = OracleRouterRowOf(kind);
    SCOPED_TRACE(row.router);
    Result error;
    const std::unique_ptr<Framework> framework = maps.Open(kind, error);
    ASSERT_EQ(error, KErrorNone);
    for (const Case& c : cases) {
      ASSERT_EQ(framework->SetBuiltInRouteProfile(uint32_t(c.profile)), KErrorNone);
      const TurnOracle oracle(*maps.graph, profiles[c.profile], row.model);
      const size_t a = oracle.NodeAt(c.from);
      const size_t b = oracle.NodeAt(c.to);
      ASSERT_NE(a, SIZE_MAX);
      ASSERT_NE(b, SIZE_MAX);
      const auto route = [&](Point from, Point to, Result& code) {
        const std::vector<PointFP> points{PointFP(from.x, from.y), PointFP(to.x, to.y)};
        return framework->CreateRoute(code, profiles[c.profile],
                                      RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
      };
      const OracleCheckResult result = CheckRoutesAgainstOracle(oracle, {{a, b}}, route, row.bound);
      EXPECT_EQ(result.connected, 1u);
      EXPECT_EQ(result.equal, 1u) << profiles[c.profile].Name << ": " << result.Summary();
    }
  }
}
