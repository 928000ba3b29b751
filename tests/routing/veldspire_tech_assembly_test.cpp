#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

namespace {

using VeldspireCore::CMapDataBase;
using VeldspireCore::FeatureInfo;
using VeldspireCore::FeatureType;
using VeldspireCore::Point;
using VeldspireCore::Route;
using VeldspireCore::RoutePointInternal;
using VeldspireCore::Router::CTECHRouter;
using VeldspireTest::TechGraph;
using VeldspireTest::TechLabelledMap;
using VeldspireTest::TechTableSpec;

RoutePointInternal AssemblyPoint(int32_t x, int32_t y) {
  RoutePointInternal r;
  r.Point = {x, y};
  return r;
}

// Map units across (or along) the road at y 16000 that make `metres` on
// the ground.
int32_t AssemblyUnitsFor(const CMapDataBase& db, double metres, bool along = false) {
  const Point to = along ? Point(20320, 16000) : Point(20000, 16320);
  return int32_t(std::lround(metres / VeldspireTest::TechGroundLength({{20000, 16000}, to}, db) * 320));
}

Point AssemblyFirst(const VeldspireCore::RouteSegment& s) { return s.Path.Point(0).ToPoint(); }
Point AssemblyLast(const VeldspireCore::RouteSegment& s) { return s.Path.Point(s.Path.Points() - 1).ToPoint(); }

// One two-way road from (16000, 16000) to (48000, 16000), of the word
// given, in a table of the version given.
TechGraph AssemblyOneRoad(uint32_t word, int gradient = -1) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {48000, 16000}}, word, gradient});
  graph.nodes.push_back({0, false, 10000, false});
  graph.nodes.push_back({0, true, 10000, false});
  return graph;
}

}  // namespace

// A direct route is one segment trimmed at both points; points more than
// 10 m from the road add connectors, points nearer none, and the route
// then starts at the road point nearest the start.
TEST(TechAssemblyTest, DirectRoutesAndConnectors) {
  const TechGraph graph = AssemblyOneRoad(VeldspireTest::RoadWord(9));
  const TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), {}, false);
  const std::unique_ptr<CTECHRouter> router = f.Router();
  const CMapDataBase& db = *f.databases[0];
  const int32_t near = AssemblyUnitsFor(db, 9);
  const int32_t far = AssemblyUnitsFor(db, 15);
  {
    SCOPED_TRACE("within 10 m");
    router->CalculateRoute(AssemblyPoint(20000, 16000 + near), AssemblyPoint(40000, 16000 - near), false, nullptr,
                           nullptr);
    const std::unique_ptr<Route> route = router->CreateRoute();
    ASSERT_EQ(route->Segments.size(), 1u);
    const VeldspireCore::RouteSegment& s = *route->Segments[0];
    EXPECT_EQ(AssemblyFirst(s), Point(20000, 16000));
    EXPECT_EQ(AssemblyLast(s), Point(40000, 16000));
    EXPECT_NEAR(s.Distance, VeldspireTest::TechGroundLength({{20000, 16000}, {40000, 16000}}, db), 1e-6);
    EXPECT_EQ(s.Name, VeldspireCore::String("r0"));
    EXPECT_EQ(s.Section, 0);
  }
  {
    SCOPED_TRACE("against the road's direction, 15 m away");
    router->CalculateRoute(AssemblyPoint(40000, 16000 + far), AssemblyPoint(20000, 16000 - far), false, nullptr,
                           nullptr);
    const auto& start = router->Current().StartPoint();
    const auto& end = router->Current().EndPoint();
    const std::unique_ptr<Route> route = router->CreateRoute();
    ASSERT_EQ(route->Segments.size(), 3u);
    const FeatureInfo service{FeatureType(12)};
    for (size_t k : {size_t(0), size_t(2)}) {
      const VeldspireCore::RouteSegment& c = *route->Segments[k];
      EXPECT_EQ(c.FeatureInfo.RawValue(), service.RawValue());
      EXPECT_NEAR(c.Distance, 15, 0.1);
      EXPECT_TRUE(c.Name.IsEmpty());
    }
    EXPECT_EQ(AssemblyFirst(*route->Segments[0]), Point(40000, 16000 + far));
    EXPECT_EQ(AssemblyLast(*route->Segments[0]), Point(40000, 16000));
    EXPECT_DOUBLE_EQ(route->Segments[0]->Time - route->Segments[0]->TurnTime, start.ConnectionCost / 569.0);
    EXPECT_EQ(AssemblyFirst(*route->Segments[1]), Point(40000, 16000));
    EXPECT_EQ(AssemblyLast(*route->Segments[1]), Point(20000, 16000));
    EXPECT_EQ(AssemblyLast(*route->Segments[2]), Point(20000, 16000 - far));
    EXPECT_NEAR(route->Segments[2]->Time - route->Segments[2]->TurnTime, end.ConnectionCost / 569.0, 1e-9);
  }
  {
    SCOPED_TRACE("no leg");
    router->ClearRoute();
    Route route(router->Profile(), db.Projection());
    router->AppendRoute(route);
    EXPECT_TRUE(route.Segments.empty());
  }
}

// A piece trimmed to nothing gives no segment, and the next turn is seen
// from the segment before it; a second leg takes the next section and its
// first turn is seen from the first leg's end.
TEST(TechAssemblyTest, EmptyPiecesAndSecondLegs) {
  // The second piece's road first: the first piece's road, found later,
  // wins the tie at the junction (19200, 16000).
  TechGraph graph;
  graph.roads.push_back({{{19200, 16000}, {19200, 22400}}, VeldspireTest::RoadWord(9)});
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}, VeldspireTest::RoadWord(9)});
  graph.nodes.push_back({1, false, 3200, false});
  graph.nodes.push_back({0, false, 6400, false});
  graph.arcs = {{0, 1, 7}};
  const TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), {}, false);
  const std::unique_ptr<CTECHRouter> router = f.Router();
  // 400 units south-east of the junction: more than 10 m away, nearest to
  // the end of the first piece.
  router->CalculateRoute(AssemblyPoint(19600, 15600), AssemblyPoint(19200 + 640, 19200), false, nullptr, nullptr);
  ASSERT_EQ(router->Current().StartPoint().FirstNode, f.tables.nodeReferences[0]);
  ASSERT_EQ(router->Current().RouteNodes().size(), 2u);
  const std::unique_ptr<Route> route = router->CreateRoute();
  // The start connector, the second piece, the end connector.
  ASSERT_EQ(route->Segments.size(), 3u);
  for (const auto& s : route->Segments) EXPECT_GT(s->Distance, 0);
  const VeldspireCore::RouteSegment& north = *route->Segments[1];
  EXPECT_EQ(AssemblyFirst(north), Point(19200, 16000));
  // North-west along the connector, then north: a right turn of 45
  // degrees (seen from the empty piece it would be a left turn of 90).
  EXPECT_NEAR(north.Turn.TurnAngle, 45, 1);

  // The second leg starts where the first ended, 20 m east of the road.
  router->CalculateRoute(AssemblyPoint(19200 + 640, 19200), AssemblyPoint(19200, 22000), false, nullptr, nullptr);
  router->AppendRoute(*route);
  ASSERT_EQ(route->Segments.size(), 5u);
  for (size_t k = 3; k < 5; k++) EXPECT_EQ(route->Segments[k]->Section, 1);
  // East along the first leg's connector, back west along the second's.
  EXPECT_GT(std::fabs(route->Segments[3]->Turn.TurnAngle), 170);
  const std::unique_ptr<Route> alone = router->CreateRoute();
  EXPECT_EQ(alone->Segments.front()->Section, 0);
  EXPECT_EQ(alone->Segments.front()->Turn.TurnAngle, 0);
}

// Segment times from the profile's speed and the road's limit, and the
// gradient of older tables.
TEST(TechAssemblyTest, TimesAndFeatureWords) {
  const uint32_t unclassified = VeldspireCore::Router::TExtendedRoadType(FeatureInfo(FeatureType(9))).RouteType();
  VeldspireCore::RouteProfile stopped(VeldspireCore::RouteProfileType::Car);
  stopped.Speed[unclassified] = 0;
  VeldspireCore::MemoryOutputStream xml;
  ASSERT_EQ(stopped.WriteAsXml(xml), 0);
  const std::string stoppedXml(xml.Bytes().begin(), xml.Bytes().end());
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t word;
    int gradient;
    std::string profile;
    // The segment's time for its distance in whole metres; its gradient.
    std::function<double(double)> time;
    uint32_t expectedGradient;
  };
  const Case cases[] = {
      {"limit 30 km/h", 4, VeldspireTest::RoadWord(9, 30u << FeatureInfo::KSpeedLimitShift), -1,
       VeldspireTest::TechCarProfileXml(), [](double d) { return d / (30 * 0.2777777777777778); }, 0},
      {"speed 0", 4, VeldspireTest::RoadWord(9), -1, stoppedXml, [](double) { return 2147483647.0; }, 0},
      {"version 3, gradient 5", 3, VeldspireTest::RoadWord(9), 5, VeldspireTest::TechCarProfileXml(), nullptr, 5},
      {"version 3, gradient 12", 3, VeldspireTest::RoadWord(9), 12, VeldspireTest::TechCarProfileXml(), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TechGraph graph = AssemblyOneRoad(c.word, c.gradient);
    TechTableSpec spec;
    spec.version = c.version;
    spec.profiles = {c.profile};
    const TechLabelledMap f(graph, VeldspireTest::TechFlatHierarchy(graph), spec, false);
    const std::unique_ptr<CTECHRouter> router = f.Router();
    // 500 m along the road.
    const int32_t length = AssemblyUnitsFor(*f.databases[0], 500, true);
    router->CalculateRoute(AssemblyPoint(20000, 16000), AssemblyPoint(20000 + length, 16000), false, nullptr, nullptr);
    const std::unique_ptr<Route> route = router->CreateRoute();
    ASSERT_EQ(route->Segments.size(), 1u);
    const VeldspireCore::RouteSegment& s = *route->Segments[0];
    EXPECT_NEAR(s.Distance, 500, 0.1);
    EXPECT_EQ(s.FeatureInfo.Gradient(), c.expectedGradient);
    if (c.time) {
      // Timed by the length as measured, not rounded to whole metres.
      EXPECT_DOUBLE_EQ(s.Time, c.time(s.Distance));
    }
  }
  // The profile's own speed on the road is above the limit.
  const VeldspireCore::Router::TProfileInternal car(VeldspireCore::RouteProfile(VeldspireCore::RouteProfileType::Car),
                                                    nullptr, nullptr);
  EXPECT_GT(car.Weights[VeldspireCore::Router::TExtendedRoadType(FeatureInfo(FeatureType(9))).WeightIndex()].SpeedKmh,
            30);
}

// Through the route server: routes of several legs on the stored
// hierarchy, and matrices from its labels that agree with them.
TEST(TechAssemblyTest, RouteServerRoutesAndMatrices) {
  TechGraph graph = VeldspireTest::TechGridGraph(4, 4, 3200, {16000, 16000}, 6);
  for (TechGraph::Road& road : graph.roads) road.featureWord = VeldspireTest::RoadWord(9);
  const TechLabelledMap f(graph, VeldspireTest::TechContract(graph), {});
  VeldspireCore::RouteServer server(f.map, VeldspireCore::RouterType::None);
  VeldspireCore::RouteParam request;
  const std::vector<Point> points{{17600, 16000}, {22400, 19200 + 1600}, {16000, 24000}};
  for (const Point& p : points) request.RoutePoints.push_back(AssemblyPoint(p.x, p.y));
  const std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  ASSERT_TRUE(route);
  EXPECT_EQ(server.RouterType(), VeldspireCore::RouterType::TurnExpandedHierarchy);
  ASSERT_GE(route->Segments.size(), 2u);
  EXPECT_EQ(route->Segments.front()->Section, 0);
  EXPECT_EQ(route->Segments.back()->Section, 1);
  double legs[2] = {0, 0};
  for (const auto& s : route->Segments) legs[s->Section] += s->Distance;
  const std::vector<uint32_t> matrix =
      server.TimeAndDistanceMatrix(request.Profile, 0, points, points, VeldspireCore::LocationMatchParam(), nullptr);
  ASSERT_EQ(matrix.size(), 18u);
  EXPECT_NEAR(double(matrix[2 * 1 + 1]), legs[0], 2);
  EXPECT_NEAR(double(matrix[2 * (3 + 2) + 1]), legs[1], 2);
}
