#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_tech_router.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_tech_writer.h"

namespace {

using VeldspireCore::CMapDataBase;
using VeldspireCore::Point;
using VeldspireCore::Result;
using VeldspireCore::RoutePointInternal;
using VeldspireCore::Router::CTECHRouter;
using VeldspireCore::Router::CTECHRouterForProfile;
using VeldspireTest::TechGraph;
using VeldspireTest::TechTables;
using VeldspireTest::TechTableSpec;

constexpr int32_t KTechSpacing = 3200;  // 100 m
const Point KTechOrigin{16000, 16000};

RoutePointInternal TechPoint(int32_t x, int32_t y) {
  RoutePointInternal p;
  p.Point = {x, y};
  return p;
}

int32_t TechResultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Result& result) {
    return int32_t(result);
  }
  return 0;
}

}  // namespace

// The databases of one written table (one per tile) and a router over them.
class TechFixture {
 public:
  TechFixture(const TechGraph& graph, bool contracted, const TechTableSpec& spec)
      : hierarchy(contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph)),
        tables(VeldspireTest::TechWriteTables(graph, hierarchy, spec)) {
    for (size_t tile = 0; tile < tables.tables.size(); tile++) databases.push_back(Database(tile, spec));
    // The map's main database is a copy of the first tile's.
    map = VeldspireTest::RoadMap(Database(0, spec));
    kind = spec.tiled ? 17 : 15;
  }
  std::unique_ptr<CMapDataBase> Database(size_t tile, const TechTableSpec& spec) const {
    VeldspireTest::Vdm1Writer writer =
        VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, tile, spec.tiled, spec.extent));
    writer.positionWidth = uint8_t(spec.positionWidth);
    return std::make_unique<VeldspireCore::CType1MapDataBase>(writer.Write().Stream());
  }
  std::unique_ptr<CTECHRouter> Router(size_t count = SIZE_MAX) {
    std::vector<CMapDataBase*> list;
    for (size_t i = 0; i < databases.size() && i < count; i++) list.push_back(databases[i].get());
    return std::make_unique<CTECHRouter>(map, list, kind);
  }
  size_t NodeIndex(int64_t reference) const {
    for (size_t i = 0; i < tables.nodeReferences.size(); i++)
      if (tables.nodeReferences[i] == reference) return i;
    ADD_FAILURE() << "no node " << reference;
    return 0;
  }

  VeldspireTest::TechHierarchy hierarchy;
  TechTables tables;
  std::vector<std::unique_ptr<CMapDataBase>> databases;
  std::shared_ptr<VeldspireCore::CMap> map;
  int32_t kind = 15;
};

// The cost the oracle finds between the router's start and end records.
uint64_t TechExpectedCost(const TechFixture& f, const TechGraph& graph, const CTECHRouterForProfile& r,
                          const std::vector<size_t>& allowed = {}) {
  return VeldspireTest::TechLegOracleCost(
      graph, r, [&f](int64_t reference) { return f.NodeIndex(reference); }, allowed);
}

// Route costs against a turn-expanded Dijkstra search on the graph the
// table was made from, for flat and contracted tables, plain and tiled,
// between random points near the roads.
TEST(TechRouterTest, CostsEqualTheTurnExpandedOracle) {
  const TechGraph graph = VeldspireTest::TechGridGraph(7, 6, KTechSpacing, KTechOrigin, 5);
  struct Case {
    const char* name;
    bool contracted;
    bool tiled;
    int width;
  };
  const Case cases[] = {{"flat plain", false, false, 4},
                        {"contracted plain", true, false, 5},
                        {"flat tiled", false, true, 4},
                        {"contracted tiled", true, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TechTableSpec spec;
    spec.tiled = c.tiled;
    spec.positionWidth = c.width;
    spec.split = KTechOrigin.x + 3 * KTechSpacing;
    TechFixture f(graph, c.contracted, spec);
    std::unique_ptr<CTECHRouter> router = f.Router();
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> road(0, graph.roads.size() - 1);
    std::uniform_real_distribution<double> along(0.02, 0.98);
    std::uniform_int_distribution<int32_t> off(-150, 150);
    const auto pointOnRoad = [&] {
      const auto& points = graph.roads[road(random)].points;
      const double t = along(random);
      const Point& a = t < 0.5 ? points[0] : points[1];
      const Point& b = t < 0.5 ? points[1] : points[2];
      const double u = t < 0.5 ? 2 * t : 2 * t - 1;
      return TechPoint(int32_t(a.x + u * (b.x - a.x)) + off(random), int32_t(a.y + u * (b.y - a.y)) + off(random));
    };
    int mismatches = 0;
    for (int i = 0; i < 2000 && mismatches < 5; i++) {
      const RoutePointInternal start = pointOnRoad();
      const RoutePointInternal end = pointOnRoad();
      uint64_t cost = 0;
      const int32_t code = TechResultOf([&] { router->CalculateRoute(start, end, false, &cost, nullptr); });
      ASSERT_EQ(code, 0) << "pair " << i;
      const uint64_t expected = TechExpectedCost(f, graph, router->Current());
      if (cost != expected) {
        mismatches++;
        ADD_FAILURE() << "pair " << i << ": " << cost << " against " << expected;
      }
      ASSERT_FALSE(router->Current().RouteNodes().empty());
    }
  }
}

// Matching (by searching the map at first, then through the router's road
// index) against a search of each map's route layer, the best rating winning and the last of equal ones
// (as the layer's search gives them): on junctions, where every road
// there ties, along roads, up to 150 m away (near the largest road
// distance, where the nearest rings of cells do not settle it), and with
// headings; plain and tiled.
TEST(TechRouterTest, MatchingAgreesWithASearchOfTheRouteLayer) {
  const TechGraph graph = VeldspireTest::TechGridGraph(7, 6, KTechSpacing, KTechOrigin, 5);
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "plain");
    TechTableSpec spec;
    spec.tiled = tiled;
    spec.split = KTechOrigin.x + 3 * KTechSpacing;
    TechFixture f(graph, false, spec);
    std::unique_ptr<CTECHRouter> router = f.Router();
    CTECHRouterForProfile& r = router->Current();
    std::mt19937 random(3);
    std::uniform_int_distribution<int> column(0, 6);
    std::uniform_int_distribution<int> row(0, 5);
    std::uniform_int_distribution<int32_t> off(-4800, 4800);
    std::uniform_int_distribution<int32_t> near(-200, 200);
    std::uniform_int_distribution<int32_t> heading(-3, 3);
    int mismatches = 0;
    for (int i = 0; i < 3000 && mismatches < 5; i++) {
      const Point junction(KTechOrigin.x + column(random) * KTechSpacing, KTechOrigin.y + row(random) * KTechSpacing);
      RoutePointInternal point;
      switch (i % 4) {
        case 0:
          point.Point = junction;
          break;
        case 1:
          point.Point = Point(junction.x + near(random), junction.y + near(random));
          break;
        default:
          point.Point = Point(junction.x + off(random), junction.y + off(random));
      }
      if (i % 3 == 0) point.HeadingVector = Point(heading(random), heading(random));
      // The search: every road the layer gives for the area, rated.
      VeldspireCore::LocationMatchParam match = point.LocationMatch;
      match.Normalize();
      const int32_t reach = int32_t(32 * match.MaxRoadDistance);
      const VeldspireCore::Rect area(point.Point.x - reach, point.Point.y - reach, point.Point.x + reach,
                                     point.Point.y + reach);
      std::unique_ptr<VeldspireCore::MapObject> expected;
      VeldspireCore::PointFP expectedPoint;
      double best = std::numeric_limits<double>::max();
      for (size_t input = 0; input < f.databases.size(); input++) {
        std::vector<std::unique_ptr<VeldspireCore::MapObject>> objects;
        f.databases[input]->FindInLayer(r.LayerName(), VeldspireCore::ClipRegion(area), objects, nullptr);
        for (auto& object : objects) {
          VeldspireCore::Router::TRoadDistanceRatingInfo info;
          const double rating =
              VeldspireCore::Router::RoadDistanceRating(point, object->ContourByIndex(0), nullptr, nullptr, &info);
          if (!(rating <= best && rating < std::numeric_limits<double>::max())) continue;
          best = rating;
          expected = std::move(object);
          expectedPoint = info.NearestPoint;
        }
      }
      CTECHRouterForProfile::TNearestNodes found;
      const int32_t code = TechResultOf([&] { found = r.NearestNodes(point, true); });
      if (!expected) {
        if (code != int32_t(VeldspireCore::KErrorNoRoadsNearStartOfRoute) && ++mismatches <= 5)
          ADD_FAILURE() << "point " << i << " matched where the search finds no road";
        continue;
      }
      const VeldspireCore::ContourView line = expected->ContourByIndex(0);
      bool same = code == 0 && found.Line.Points() == line.Points() && found.NearestPoint == expectedPoint;
      for (size_t k = 0; same && k < line.Points(); k++)
        same = found.Line.Point(k).x == line.Point(k).x && found.Line.Point(k).y == line.Point(k).y;
      if (!same && ++mismatches <= 5)
        ADD_FAILURE() << "point " << i << " (" << point.Point.x << ", " << point.Point.y << "): road of "
                      << found.Line.Points() << " points against " << line.Points() << ", object " << expected->Id();
    }
    // The first points were matched by searching the map, the rest through
    // the road index.
    EXPECT_TRUE(r.HasRoadIndex());
  }
}

// The rings of cells about a point list every road an area's search
// lists, each once, and a road not yet listed lies no nearer the point
// than the clearance given: points on junctions and cell edges, near and
// far from roads, outside the roads' extent, with small and large areas.
TEST(TechRouterTest, RoadIndexRingsListTheAreaNearestFirst) {
  const TechGraph graph = VeldspireTest::TechGridGraph(7, 6, KTechSpacing, KTechOrigin, 5);
  TechFixture f(graph, false, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  VeldspireCore::Router::CRoadSegmentIndex& index = router->Current().RoadIndex();
  const auto distance = [&](const Point& p, uint32_t road) {
    const VeldspireCore::ContourView line = index.Line(road);
    double least = std::numeric_limits<double>::max();
    for (size_t k = 0; k < line.Points(); k++) {
      const double ax = line.Point(k).x;
      const double ay = line.Point(k).y;
      const double bx = k + 1 < line.Points() ? line.Point(k + 1).x : ax;
      const double by = k + 1 < line.Points() ? line.Point(k + 1).y : ay;
      const double dx = bx - ax;
      const double dy = by - ay;
      const double t =
          dx == 0 && dy == 0 ? 0 : std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      least = std::min(least, std::hypot(ax + t * dx - p.x, ay + t * dy - p.y));
    }
    return least;
  };
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> coordinate(-9000, 7 * KTechSpacing + 9000);
  std::uniform_int_distribution<int> cell(-3, 24);
  const int32_t reaches[] = {0, 300, 3200, 9600};
  int failures = 0;
  std::vector<uint32_t> all;
  std::vector<uint32_t> ring;
  for (int i = 0; i < 2000 && failures < 5; i++) {
    Point p(KTechOrigin.x + coordinate(random), KTechOrigin.y + coordinate(random));
    if (i % 4 == 0) p = Point(KTechOrigin.x + cell(random) * 1024, KTechOrigin.y + cell(random) * 1024);
    if (i % 4 == 1) p = Point(KTechOrigin.x + (i % 7) * KTechSpacing, KTechOrigin.y + (i % 6) * KTechSpacing);
    const int32_t reach = reaches[i % 4];
    const VeldspireCore::Rect area(p.x - reach, p.y - reach, p.x + reach, p.y + reach);
    // Asking for a point's roads ahead reads only the index's own memory,
    // wherever the point lies, and changes no listing.
    index.Prefetch(p);
    index.RoadsIn(area, all);
    std::vector<bool> listed(index.Roads(), false);
    std::vector<uint32_t> union_;
    int64_t clearance = 0;
    for (int32_t k = 0; index.RoadsInRing(p, area, k, ring, clearance); k++) {
      for (const uint32_t road : ring) {
        if (listed[road] && ++failures <= 5) ADD_FAILURE() << "point " << i << ": road " << road << " listed twice";
        listed[road] = true;
        union_.push_back(road);
      }
      for (const uint32_t road : all)
        if (!listed[road] && distance(p, road) < double(clearance) && ++failures <= 5)
          ADD_FAILURE() << "point " << i << " ring " << k << ": road " << road << " at " << distance(p, road)
                        << " within the clearance " << clearance;
    }
    std::sort(union_.begin(), union_.end());
    if (union_ != all && ++failures <= 5)
      ADD_FAILURE() << "point " << i << ": the rings list " << union_.size() << " roads, the area " << all.size();
  }
  // An index without roads has no cell to read.
  VeldspireCore::Router::CRoadSegmentIndex empty;
  empty.Finish();
  empty.Prefetch(KTechOrigin);
}

// Start and end on one piece, the end further along: the direct route
// competes with the search, which wins a tie.
TEST(TechRouterTest, DirectRouteAlongOnePiece) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
  graph.nodes.push_back({0, false, 1000, false});
  TechFixture f(graph, false, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  uint64_t cost = 0;
  router->CalculateRoute(TechPoint(16800, 16000), TechPoint(18400, 16000), false, &cost, nullptr);
  EXPECT_EQ(cost, 500u);
  EXPECT_TRUE(router->Current().DirectRoute());
  ASSERT_EQ(router->Current().RouteNodes().size(), 1u);
  // The end behind the start on a one-way piece with no way round.
  EXPECT_EQ(TechResultOf([&] {
              router->CalculateRoute(TechPoint(18400, 16000), TechPoint(16800, 16000), false, &cost, nullptr);
            }),
            int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
}

// Start and end on one piece of a one-way road with the end behind the
// start: the route leaves the piece, goes round and comes back onto it.
// Where every piece of the cheapest way round lies below the piece in the
// hierarchy, only a shortcut from the piece back to itself holds that
// way. Every second road of a contracted grid is one-way; each of them.
TEST(TechRouterTest, EndBehindTheStartOnAOneWayPieceGoesRound) {
  TechGraph graph = VeldspireTest::TechGridGraph(6, 5, KTechSpacing, KTechOrigin, 3);
  for (size_t r = 0; r < graph.roads.size(); r += 2) graph.nodes[2 * r + 1].cost = UINT32_MAX;
  TechFixture f(graph, true, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  int round = 0;
  for (size_t r = 0; r < graph.roads.size(); r += 2) {
    SCOPED_TRACE(testing::Message() << "road " << r);
    const Point a = graph.roads[r].points.front();
    const Point b = graph.roads[r].points.back();
    const auto at = [&](double t) { return TechPoint(int32_t(a.x + t * (b.x - a.x)), int32_t(a.y + t * (b.y - a.y))); };
    uint64_t cost = 0;
    const int32_t code = TechResultOf([&] { router->CalculateRoute(at(0.75), at(0.25), false, &cost, nullptr); });
    const uint64_t expected = TechExpectedCost(f, graph, router->Current());
    if (code == int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected)) {
      EXPECT_EQ(expected, UINT64_MAX);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cost, expected);
    const auto& nodes = router->Current().RouteNodes();
    ASSERT_GT(nodes.size(), 1u);
    EXPECT_EQ(nodes.front()->Ref, nodes.back()->Ref);
    EXPECT_FALSE(router->CreateRoute()->Segments.empty());
    round++;
  }
  EXPECT_GT(round, int(graph.roads.size()) / 4);
}

// A point on junction J, where the one-way road O begins (towards K) or
// ends (coming from K), and the two-way road P leads to Q; every turn at J
// is free. Matched to O, the point stands on the end of O's forbidden
// piece, which has no length there: the route leaves J, or reaches it, by
// P as when the point is matched to P (half of P, 500). Which of the two
// roads the point is matched to depends on the order in which they are
// found: both orders are tried, with the table contracted and flat.
TEST(TechRouterTest, AJunctionOnAOneWayRoadIsLeftAndReachedByEveryRoad) {
  const int32_t b = KTechOrigin.x;
  const int32_t h = KTechSpacing;
  const Point j(b, b), k(b + h, b), q(b, b + h), onP(b, b + h / 2);
  struct Case {
    const char* name;
    bool oneWayLeavesJ;
    bool fromJ;
  };
  const Case cases[] = {
      {"from J, O leaving J", true, true},
      {"to J, O leaving J", true, false},
      {"from J, O coming into J", false, true},
      {"to J, O coming into J", false, false},
  };
  for (const Case& c : cases)
    for (const bool oneWayFirst : {true, false})
      for (const bool contracted : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << (oneWayFirst ? ", O listed first" : ", O listed last")
                                        << (contracted ? ", contracted" : ", flat"));
        TechGraph graph;
        const std::vector<Point> o = c.oneWayLeavesJ ? std::vector<Point>{j, k} : std::vector<Point>{k, j};
        graph.roads.push_back({oneWayFirst ? o : std::vector<Point>{j, q}});
        graph.roads.push_back({oneWayFirst ? std::vector<Point>{j, q} : o});
        const size_t roadO = oneWayFirst ? 0 : 1;
        for (size_t r = 0; r < 2; r++) {
          graph.nodes.push_back({r, false, 1000, false});
          graph.nodes.push_back({r, true, r == roadO ? UINT32_MAX : 1000, false});
        }
        // Each piece's two ends; a turn joins every piece ending at a
        // point to every piece starting there, a u-turn at 50.
        const auto endsOf = [&](size_t v) {
          const std::vector<Point>& points = graph.roads[graph.nodes[v].road].points;
          return graph.nodes[v].reversed ? std::pair{points.back(), points.front()}
                                         : std::pair{points.front(), points.back()};
        };
        for (size_t u = 0; u < 4; u++)
          for (size_t w = 0; w < 4; w++)
            if (endsOf(u).second == endsOf(w).first)
              graph.arcs.push_back({u, w, graph.nodes[u].road == graph.nodes[w].road ? 50u : 0u});
        TechFixture f(graph, contracted, TechTableSpec());
        std::unique_ptr<CTECHRouter> router = f.Router();
        const RoutePointInternal start = TechPoint(c.fromJ ? j.x : onP.x, c.fromJ ? j.y : onP.y);
        const RoutePointInternal end = TechPoint(c.fromJ ? onP.x : j.x, c.fromJ ? onP.y : j.y);
        uint64_t cost = 0;
        ASSERT_EQ(TechResultOf([&] { router->CalculateRoute(start, end, false, &cost, nullptr); }), 0);
        EXPECT_EQ(cost, 500u);
        EXPECT_EQ(TechExpectedCost(f, graph, router->Current()), 500u);
        EXPECT_FALSE(router->CreateRoute()->Segments.empty());
      }
}

// A junction J of three roads, W, E and N, and a point P half-way along
// N; a turn costs 300 (a U-turn 50). A leg from J to P, or from P to J,
// turns nowhere: it costs half of N (500) whichever road J is matched to
// (each listed last in turn), with the table contracted and flat. Matched
// to W or E the leg paid a turn at J from that road onto N that nobody
// drives.
TEST(TechRouterTest, ALegFromOrToAJunctionTakesNoTurnThere) {
  const int32_t b = KTechOrigin.x;
  const int32_t h = KTechSpacing;
  const Point j(b + h, b + h), w(b, b + h), e(b + 2 * h, b + h), n(b + h, b + 2 * h), onN(b + h, b + h + h / 2);
  const std::vector<Point> west{j, w}, east{j, e}, north{j, n};
  const std::vector<std::vector<std::vector<Point>>> orders = {
      {north, east, west}, {west, north, east}, {east, west, north}};
  for (const auto& roads : orders)
    for (const bool fromJ : {true, false})
      for (const bool contracted : {true, false}) {
        SCOPED_TRACE(testing::Message() << (fromJ ? "from J, " : "to J, ") << "matched to the road towards "
                                        << roads.back().back().x << ", " << roads.back().back().y
                                        << (contracted ? ", contracted" : ", flat"));
        TechGraph graph;
        for (const auto& points : roads) graph.roads.push_back({points});
        for (size_t r = 0; r < roads.size(); r++) {
          graph.nodes.push_back({r, false, 1000, false});
          graph.nodes.push_back({r, true, 1000, false});
        }
        const auto endsOf = [&](size_t v) {
          const std::vector<Point>& points = graph.roads[graph.nodes[v].road].points;
          return graph.nodes[v].reversed ? std::pair{points.back(), points.front()}
                                         : std::pair{points.front(), points.back()};
        };
        for (size_t u = 0; u < graph.nodes.size(); u++)
          for (size_t v = 0; v < graph.nodes.size(); v++)
            if (endsOf(u).second == endsOf(v).first)
              graph.arcs.push_back({u, v, graph.nodes[u].road == graph.nodes[v].road ? 50u : 300u});
        TechFixture f(graph, contracted, TechTableSpec());
        std::unique_ptr<CTECHRouter> router = f.Router();
        const RoutePointInternal start = TechPoint(fromJ ? j.x : onN.x, fromJ ? j.y : onN.y);
        const RoutePointInternal end = TechPoint(fromJ ? onN.x : j.x, fromJ ? onN.y : j.y);
        uint64_t cost = 0;
        ASSERT_EQ(TechResultOf([&] { router->CalculateRoute(start, end, false, &cost, nullptr); }), 0);
        EXPECT_EQ(cost, 500u);
        EXPECT_EQ(TechExpectedCost(f, graph, router->Current()), 500u);
        EXPECT_FALSE(router->CreateRoute()->Segments.empty());
      }
}

// A database that holds nothing but one route table.
class TechTableDataBase : public VeldspireTest::FixtureMapDataBase {
 public:
  TechTableDataBase(std::vector<uint8_t> bytes, int32_t kind, int width = 4, bool drivingSideKnown = false)
      : FixtureMapDataBase(nullptr, {}),
        m_bytes(std::move(bytes)),
        m_stream(m_bytes.data(), m_bytes.size()),
        m_kind(kind),
        m_drivingSideKnown(drivingSideKnown) {
    m_stream.SetFilePosBytes(width);
  }
  VeldspireCore::InputStream* RouteInfoStream(int kind) override {
    if (kind != m_kind) return nullptr;
    m_stream.Seek(0);
    return &m_stream;
  }
  bool DrivingSideKnown() override { return m_drivingSideKnown; }

 private:
  std::vector<uint8_t> m_bytes;
  VeldspireCore::MemoryInputStream m_stream;
  int32_t m_kind;
  bool m_drivingSideKnown;
};

namespace {

// A table of a one-road graph.
std::vector<uint8_t> TechSmallTable(const TechTableSpec& spec, size_t tile = 0) {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
  graph.nodes.push_back({0, false, 1000, false});
  graph.nodes.push_back({0, true, 1000, false});
  graph.arcs.push_back({0, 1, 5});
  return VeldspireTest::TechWriteTables(graph, VeldspireTest::TechFlatHierarchy(graph), spec).tables[tile];
}

std::unique_ptr<CTECHRouter> TechTableRouter(std::vector<std::unique_ptr<TechTableDataBase>>& dbs, int32_t kind) {
  std::vector<CMapDataBase*> list;
  for (auto& db : dbs) list.push_back(db.get());
  return std::make_unique<CTECHRouter>(nullptr, list, kind);
}

}  // namespace

// The table and profile headers: versions, header sizes, the profile
// chain and the bounds of what a header announces.
TEST(TechTableTest, HeadersAndProfileChains) {
  const std::vector<std::string> two = {VeldspireTest::Vdm1ProfileXml("car"), VeldspireTest::Vdm1ProfileXml("bike")};
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> table;
    int32_t code;
    uint64_t profiles;
  };
  const auto spec = [&](uint32_t version, std::vector<std::string> profiles = {}) {
    TechTableSpec s;
    s.version = version;
    s.profiles = profiles.empty() ? two : profiles;
    return s;
  };
  const Case cases[] = {
      {"version 5",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t[0] = 5;
         return t;
       },
       VeldspireCore::KErrorUnknownVersion, 0},
      {"version 0", [&] { return TechSmallTable(spec(0)); }, 0, 2},
      {"version 1", [&] { return TechSmallTable(spec(1)); }, 0, 2},
      {"version 2", [&] { return TechSmallTable(spec(2)); }, 0, 2},
      {"version 3, header size 12",
       [&] {
         TechTableSpec s = spec(3);
         s.headerSize = 12;
         return TechSmallTable(s);
       },
       0, 2},
      {"second of three records links nowhere",
       [&] {
         TechTableSpec s = spec(4, {two[0], two[1], two[0]});
         s.zeroLink = 1;
         return TechSmallTable(s);
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"no records",
       [&] {
         TechTableSpec s = spec(4);
         s.profiles.clear();
         return TechSmallTable(s);
       },
       VeldspireCore::KErrorNotFound, 0},
      {"more records than bytes",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t[5] = 0xFF;
         t[6] = 0xFF;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"long profile text past the end",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4, {VeldspireTest::Vdm1ProfileXml(std::string(300, 'n'))}));
         // The record starts after the 9 header bytes; its text's length
         // follows two positions and the byte 255.
         for (size_t i = 0; i < 4; i++) t[9 + 8 + 1 + i] = 0x7F;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"first record's next offset leaves the table",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         for (size_t i = 0; i < 4; i++) t[9 + 4 + i] = 0xFF;
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
      {"cut inside the header",
       [&] {
         std::vector<uint8_t> t = TechSmallTable(spec(4));
         t.resize(4);
         return t;
       },
       VeldspireCore::KErrorCorrupt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(c.table(), 15));
    std::unique_ptr<CTECHRouter> router;
    EXPECT_EQ(TechResultOf([&] { router = TechTableRouter(dbs, 15); }), c.code);
    if (router) {
      EXPECT_EQ(router->BuiltInProfileCount(), c.profiles);
      EXPECT_EQ(router->BuiltInProfile(1)->Name, "bike");
      EXPECT_EQ(router->BuiltInProfile(2), nullptr);
      EXPECT_EQ(TechResultOf([&] { router->SetBuiltInProfile(2); }), int32_t(VeldspireCore::KErrorNotFound));
      EXPECT_EQ(router->BuiltInProfileIndex(), 0u);
      router->SetBuiltInProfile(1);
      EXPECT_EQ(router->Current().LayerName(), VeldspireCore::String("_route1"));
      EXPECT_EQ(router->Profile().Name, "bike");
    }
  }
}

// Which databases count, which input a tiled reference names, and what
// the reader keeps of flag bytes and driving sides.
TEST(TechTableTest, InputsReferencesAndFlags) {
  {
    SCOPED_TRACE("a plain table in a second database is never read");
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(TechTableSpec()), 15));
    dbs.push_back(std::make_unique<TechTableDataBase>(std::vector<uint8_t>{9, 9, 9}, 15));
    EXPECT_EQ(TechTableRouter(dbs, 15)->Inputs().size(), 1u);
  }
  {
    SCOPED_TRACE("a tile of another tile set is left out");
    TechTableSpec spec;
    spec.tiled = true;
    spec.split = 17000;
    spec.tileSets[1] = 8;
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(spec, 0), 17));
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(spec, 1), 17));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 17);
    EXPECT_EQ(router->Inputs().size(), 1u);
    EXPECT_EQ(router->TileSetId(), 7u);
  }
  {
    SCOPED_TRACE("5-byte positions: degree square 3, low bits 0x1000");
    TechTableSpec spec;
    spec.tiled = true;
    spec.positionWidth = 5;
    spec.split = 17000;
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    for (size_t tile = 0; tile < 2; tile++) {
      std::vector<uint8_t> table = TechSmallTable(spec, tile);
      table.resize(0x2000, 0);
      dbs.push_back(std::make_unique<TechTableDataBase>(table, 17, 5));
    }
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 17);
    ASSERT_EQ(router->Inputs().size(), 2u);
    const auto [input, position] = router->Current().InputAndFilePos((int64_t(3) << 40) | 0x1000);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->DegreeSquare, 3);
    EXPECT_EQ(position, input->Profiles[0].Start + 0x1000);
    EXPECT_EQ(router->Current().InputAndFilePos((int64_t(4) << 40) | 0x10).first->DegreeSquare, 4);
    EXPECT_EQ(router->Current().InputAndFilePos((int64_t(9) << 40) | 0x10).first, nullptr);
    EXPECT_EQ(TechResultOf([&] { router->Current().InputAndFilePos((int64_t(3) << 40) | 0x3000); }),
              int32_t(VeldspireCore::KErrorCorrupt));
    EXPECT_EQ(router->Current().Node((int64_t(9) << 40) | 0x10, true), nullptr);
    EXPECT_EQ(TechResultOf([&] { router->Current().Node((int64_t(9) << 40) | 0x10, false); }),
              int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
  }
  {
    SCOPED_TRACE("a flag byte 0xFF keeps bits 0 and 1");
    TechGraph graph;
    graph.roads.push_back({{{16000, 16000}, {19200, 16000}}});
    graph.nodes.push_back({0, true, 1000, true, 0xFC});
    const TechTables tables = VeldspireTest::TechWriteTables(graph, VeldspireTest::TechFlatHierarchy(graph), {});
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(tables.tables[0], 15));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 15);
    EXPECT_EQ(router->Current().Node(tables.nodeReferences[0], false)->Flags, 3);
    EXPECT_EQ(router->Current().Node(tables.nodeReferences[0], false)->Cost, 1000u);
  }
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "driving side known" : "driving side unknown");
    std::vector<std::unique_ptr<TechTableDataBase>> dbs;
    dbs.push_back(std::make_unique<TechTableDataBase>(TechSmallTable(TechTableSpec()), 15, 4, known));
    const std::unique_ptr<CTECHRouter> router = TechTableRouter(dbs, 15);
    const VeldspireCore::RouteProfile& profile = *router->BuiltInProfile(0);
    EXPECT_EQ(profile.CrossTrafficTurnTime, known ? 12 : profile.TurnTime);
  }
}

namespace {

// A graph of one road from (16000, 16000) to (48000, 16000), a node each
// way, and no arcs.
TechGraph TechOneRoad() {
  TechGraph graph;
  graph.roads.push_back({{{16000, 16000}, {48000, 16000}}});
  graph.nodes.push_back({0, false, 10000, false});
  graph.nodes.push_back({0, true, 10000, false});
  return graph;
}

// Map units that make `metres` on the ground at the road.
int32_t TechUnitsFor(const CMapDataBase& db, double metres) {
  VeldspireCore::Contour line;
  line.AppendPoint(20000, 16000, VeldspireCore::PointType::OnCurve);
  line.AppendPoint(20000, 16320, VeldspireCore::PointType::OnCurve);
  double length = 0;
  line.GetSphericalAreaAndLength(*db.Projection(), nullptr, &length);
  return int32_t(std::lround(metres / length * 320));
}

}  // namespace

// Where a route point joins its road, at what cost, and what a heading
// against a node adds.
TEST(TechRouterTest, JoiningRoutePointsToRoads) {
  const TechGraph graph = TechOneRoad();
  TechFixture f(graph, false, TechTableSpec());
  std::unique_ptr<CTECHRouter> router = f.Router();
  const CTECHRouterForProfile& r = router->Current();
  const int32_t near = TechUnitsFor(*f.databases[0], 9.9);
  const int32_t far = TechUnitsFor(*f.databases[0], 10.6);
  const RoutePointInternal end = TechPoint(40000, 16000);
  {
    SCOPED_TRACE("within 10 m");
    router->CalculateRoute(TechPoint(20000, 16000 + near), end, false, nullptr, nullptr);
    EXPECT_EQ(r.StartPoint().ConnectionCost, 0u);
    EXPECT_EQ(r.StartPoint().Position.y, 16000 + near);
    EXPECT_EQ(r.StartPoint().FirstCost, uint32_t(std::lround(10000 * 0.875)));
    EXPECT_EQ(r.StartPoint().SecondCost, uint32_t(std::lround(10000 * 0.125)));
  }
  {
    SCOPED_TRACE("10.6 m away");
    router->CalculateRoute(TechPoint(20000, 16000 + far), end, false, nullptr, nullptr);
    const VeldspireCore::Router::TExtendedRoadType service{VeldspireCore::FeatureInfo(VeldspireCore::FeatureType(12))};
    const uint32_t connection = r.ProfileInternal().ArcCost(nullptr, service, 11, true, true);
    EXPECT_GT(connection, 0u);
    EXPECT_EQ(r.StartPoint().ConnectionCost, connection);
    EXPECT_EQ(r.StartPoint().Position.y, 16000);
    EXPECT_EQ(r.StartPoint().FirstCost, uint32_t(std::lround(10000 * 0.875)) + connection);
  }
  {
    SCOPED_TRACE("headings");
    const uint32_t uTurn = r.ProfileInternal().UTurnCost;
    ASSERT_GT(uTurn, 0u);
    RoutePointInternal start = TechPoint(20000, 16000);
    router->CalculateRoute(start, end, false, nullptr, nullptr);
    const uint32_t first = r.StartPoint().FirstCost;
    const uint32_t second = r.StartPoint().SecondCost;
    start.HeadingVector = {-1024, 0};
    router->CalculateRoute(start, end, false, nullptr, nullptr);
    EXPECT_EQ(r.StartPoint().FirstCost, first + uTurn);
    EXPECT_EQ(r.StartPoint().SecondCost, second);
    start.HeadingVector = {1024, 100};
    router->CalculateRoute(start, end, false, nullptr, nullptr);
    EXPECT_EQ(r.StartPoint().FirstCost, first);
    EXPECT_EQ(r.StartPoint().SecondCost, second + uTurn);
  }
  EXPECT_EQ(TechResultOf([&] { router->CalculateRoute(TechPoint(20000, 26000), end, false, nullptr, nullptr); }),
            int32_t(VeldspireCore::KErrorNoRoadsNearStartOfRoute));
  EXPECT_EQ(TechResultOf([&] { router->CalculateRoute(end, TechPoint(20000, 26000), false, nullptr, nullptr); }),
            int32_t(VeldspireCore::KErrorNoRoadsNearEndOfRoute));
  EXPECT_EQ(
      TechResultOf([&] { router->AppendRouteGeometry(*std::make_unique<VeldspireCore::Contour>(), nullptr, nullptr); }),
      int32_t(VeldspireCore::KErrorUnimplemented));
}

// A private area (restricted nodes) is usable at the ends of a route,
// never crossed between two public points, and restricted again once the
// route is cleared. Statistics count the requests of one route.
TEST(TechRouterTest, PrivateAreasAndStatistics) {
  TechGraph graph = VeldspireTest::TechGridGraph(3, 3, KTechSpacing, KTechOrigin, 3);
  // The roads along the first column are private, and cheap.
  std::vector<size_t> restricted;
  for (size_t v = 0; v < graph.nodes.size(); v++) {
    const auto& points = graph.roads[graph.nodes[v].road].points;
    if (points.front().x == KTechOrigin.x && points.back().x == KTechOrigin.x) {
      graph.nodes[v].restricted = true;
      graph.nodes[v].cost = 10;
      restricted.push_back(v);
    }
  }
  ASSERT_EQ(restricted.size(), 4u);
  for (const bool contracted : {false, true}) {
    SCOPED_TRACE(contracted ? "contracted" : "flat");
    TechFixture f(graph, contracted, TechTableSpec());
    std::unique_ptr<CTECHRouter> router = f.Router();
    CTECHRouterForProfile& r = router->Current();
    const RoutePointInternal publicStart = TechPoint(KTechOrigin.x + 1600, KTechOrigin.y);
    const RoutePointInternal publicEnd = TechPoint(KTechOrigin.x + 1600, KTechOrigin.y + 2 * KTechSpacing);
    const RoutePointInternal inside = TechPoint(KTechOrigin.x, KTechOrigin.y + 1600);
    uint64_t cost = 0;
    router->CalculateRoute(publicStart, publicEnd, false, &cost, nullptr);
    EXPECT_EQ(cost, TechExpectedCost(f, graph, r));
    EXPECT_LT(TechExpectedCost(f, graph, r, restricted), cost);
    for (const auto& node : r.RouteNodes()) EXPECT_FALSE(node->Flags & CTECHRouterForProfile::KRestricted);

    VeldspireCore::RouteCreationData first;
    // A router whose caches are cold.
    f.Router()->CalculateRoute(inside, publicEnd, false, &cost, &first);
    router->CalculateRoute(inside, publicEnd, false, &cost, nullptr);
    EXPECT_EQ(cost, TechExpectedCost(f, graph, r, restricted));
    router->ClearRoute();
    for (size_t v : restricted)
      EXPECT_TRUE(r.Node(f.tables.nodeReferences[v], false)->Flags & CTECHRouterForProfile::KRestricted);

    VeldspireCore::RouteCreationData second;
    router->CalculateRoute(inside, publicEnd, false, &cost, &second);
    EXPECT_GT(first.NodesLoaded, 0u);
    EXPECT_GT(first.ArcsLoaded, 0u);
    EXPECT_EQ(second.NodeRequests, first.NodeRequests);
    EXPECT_EQ(second.ArcRequests, first.ArcRequests);
    EXPECT_EQ(second.NodesLoaded, 0u);
    EXPECT_EQ(second.ArcsLoaded, 0u);
  }
}

// A router that served other legs before, with its road index made, gives
// each leg as a fresh router does: the same cost and the same segments
// (points, lengths, times, feature words). What it kept must not leak into
// the next leg: a private area walked from one point while the other end
// had opened part of it already, pieces measured whole on one leg and
// trimmed on another, roads found through the index by the references
// their nodes carry (the second profile's records and a tiled table's
// degree squares offset them).
TEST(TechRouterTest, AWarmRouterGivesEveryLegAsAFreshOne) {
  TechGraph graph = VeldspireTest::TechGridGraph(4, 4, KTechSpacing, KTechOrigin, 7);
  // A private corner block of 2 by 2 junctions.
  for (TechGraph::Node& node : graph.nodes) {
    const Point& a = graph.roads[node.road].points.front();
    const Point& b = graph.roads[node.road].points.back();
    const auto inBlock = [](const Point& q) {
      return q.x <= KTechOrigin.x + KTechSpacing && q.y <= KTechOrigin.y + KTechSpacing;
    };
    if (inBlock(a) && inBlock(b)) node.restricted = true;
  }
  // Two points in the block, one on its edge road, three public ones.
  const std::vector<RoutePointInternal> points{
      TechPoint(KTechOrigin.x + 1600, KTechOrigin.y),
      TechPoint(KTechOrigin.x, KTechOrigin.y + 1600),
      TechPoint(KTechOrigin.x + KTechSpacing, KTechOrigin.y + 1600),
      TechPoint(KTechOrigin.x + 3 * KTechSpacing, KTechOrigin.y + 1600),
      TechPoint(KTechOrigin.x + 1600, KTechOrigin.y + 3 * KTechSpacing),
      TechPoint(KTechOrigin.x + 2 * KTechSpacing + 1600, KTechOrigin.y + 2 * KTechSpacing)};
  struct Case {
    const char* name;
    bool tiled;
    int width;
    uint64_t profile;
  };
  const Case cases[] = {{"plain, first profile", false, 4, 0},
                        {"plain, second profile", false, 5, 1},
                        {"tiled, second profile", true, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TechTableSpec spec;
    spec.profiles = {VeldspireTest::TechCarProfileXml(), VeldspireTest::TechCarProfileXml()};
    spec.tiled = c.tiled;
    spec.positionWidth = c.width;
    spec.split = KTechOrigin.x + 2 * KTechSpacing;
    TechFixture f(graph, true, spec);
    const std::unique_ptr<CTECHRouter> warm = f.Router();
    warm->SetBuiltInProfile(c.profile);
    warm->Current().RoadIndex();
    int routed = 0;
    for (size_t i = 0; i < points.size(); i++)
      for (size_t j = 0; j < points.size(); j++) {
        if (i == j) continue;
        SCOPED_TRACE(testing::Message() << "leg " << i << " to " << j);
        const std::unique_ptr<CTECHRouter> fresh = f.Router();
        fresh->SetBuiltInProfile(c.profile);
        uint64_t expected = 0;
        uint64_t cost = 0;
        const int32_t freshResult =
            TechResultOf([&] { fresh->CalculateRoute(points[i], points[j], false, &expected, nullptr); });
        const int32_t warmResult =
            TechResultOf([&] { warm->CalculateRoute(points[i], points[j], false, &cost, nullptr); });
        ASSERT_EQ(warmResult, freshResult);
        if (freshResult != 0) continue;
        routed++;
        EXPECT_EQ(cost, expected);
        const std::unique_ptr<VeldspireCore::Route> a = fresh->CreateRoute();
        const std::unique_ptr<VeldspireCore::Route> b = warm->CreateRoute();
        ASSERT_EQ(b->Segments.size(), a->Segments.size());
        for (size_t k = 0; k < a->Segments.size(); k++) {
          const VeldspireCore::RouteSegment& x = *a->Segments[k];
          const VeldspireCore::RouteSegment& y = *b->Segments[k];
          EXPECT_EQ(y.Distance, x.Distance);
          EXPECT_EQ(y.Time, x.Time);
          EXPECT_EQ(y.FeatureInfo.RawValue(), x.FeatureInfo.RawValue());
          ASSERT_EQ(y.Path.Points(), x.Path.Points());
          for (size_t q = 0; q < x.Path.Points(); q++) EXPECT_EQ(y.Path.Point(q).ToPoint(), x.Path.Point(q).ToPoint());
        }
      }
    EXPECT_EQ(routed, int(points.size() * (points.size() - 1)));
  }
}

// A private block of 3 by 3 junctions with dear roads and one public road
// inside it: a route from or to a point in the block may travel the whole
// block, and its cheapest way often leaves the block over public roads and
// comes back into it (through the public road inside or round the block's
// edge). The contracted table's searches climb out of the block and never
// come down into it again, so such ways must be shortcuts between the
// block's pieces. Legs between the middles of all roads, against the
// oracle through the blocks of both ends; the route is the real roads.
TEST(TechRouterTest, RoutesLeaveAPrivateAreaAndComeBackIntoIt) {
  TechGraph graph = VeldspireTest::TechGridGraph(5, 4, KTechSpacing, KTechOrigin, 9);
  const auto inBlock = [](const Point& q) {
    return q.x <= KTechOrigin.x + 2 * KTechSpacing && q.y <= KTechOrigin.y + 2 * KTechSpacing;
  };
  for (TechGraph::Node& node : graph.nodes) {
    const Point& a = graph.roads[node.road].points.front();
    const Point& b = graph.roads[node.road].points.back();
    const bool inside = a.y == KTechOrigin.y + KTechSpacing && b.y == a.y && std::min(a.x, b.x) == KTechOrigin.x;
    if (inBlock(a) && inBlock(b) && !inside) {
      node.restricted = true;
      node.cost *= 8;
    }
  }
  const std::vector<size_t> areas = VeldspireTest::TechAreas(graph);
  for (const bool contracted : {false, true}) {
    SCOPED_TRACE(contracted ? "contracted" : "flat");
    TechFixture f(graph, contracted, TechTableSpec());
    std::unique_ptr<CTECHRouter> router = f.Router();
    CTECHRouterForProfile& r = router->Current();
    int leavingAndComingBack = 0;
    int unconnected = 0;
    for (size_t i = 0; i < graph.roads.size(); i++)
      for (size_t j = 0; j < graph.roads.size(); j++) {
        if (i == j) continue;
        const Point a = graph.roads[i].points[1];
        const Point b = graph.roads[j].points[1];
        uint64_t cost = 0;
        const int32_t code = TechResultOf(
            [&] { router->CalculateRoute(TechPoint(a.x, a.y), TechPoint(b.x, b.y), false, &cost, nullptr); });
        std::vector<size_t> ends;
        for (const int64_t node :
             {r.StartPoint().FirstNode, r.StartPoint().SecondNode, r.EndPoint().FirstNode, r.EndPoint().SecondNode})
          if (node) ends.push_back(f.NodeIndex(node));
        const uint64_t expected = TechExpectedCost(f, graph, r, VeldspireTest::TechAreaPieces(graph, areas, ends));
        // The public road inside the block leads only into the block,
        // which a route from it to a public road may not enter.
        if (expected == UINT64_MAX) {
          EXPECT_EQ(code, int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected))
              << "road " << i << " to road " << j;
          unconnected++;
          continue;
        }
        ASSERT_EQ(code, 0) << "road " << i << " to road " << j;
        ASSERT_EQ(cost, expected) << "road " << i << " to road " << j;
        // The route's pieces join by turns of the graph, and it enters a
        // private piece after a public one only where an end is private.
        bool left = false;
        bool back = false;
        const auto& nodes = r.RouteNodes();
        for (size_t k = 0; k + 1 < nodes.size(); k++) {
          const size_t from = f.NodeIndex(nodes[k]->Ref);
          const size_t to = f.NodeIndex(nodes[k + 1]->Ref);
          ASSERT_TRUE(std::any_of(graph.arcs.begin(), graph.arcs.end(),
                                  [&](const TechGraph::Arc& arc) { return arc.from == from && arc.to == to; }))
              << "road " << i << " to road " << j << ": no turn from " << from << " to " << to;
          if (graph.nodes[from].restricted && !graph.nodes[to].restricted) left = true;
          if (left && !graph.nodes[from].restricted && graph.nodes[to].restricted) back = true;
        }
        leavingAndComingBack += back;
      }
    // Routes that leave the block and come back into it are many here.
    EXPECT_GT(leavingAndComingBack, 20);
    EXPECT_LT(unconnected, 2 * int(graph.roads.size()));
  }
}

// A tiled map whose neighbouring tile is not loaded: routes keep to the
// tile they have, or are not connected.
TEST(TechRouterTest, MissingNeighbourTile) {
  {
    SCOPED_TRACE("routes avoid the missing tile");
    const TechGraph graph = VeldspireTest::TechGridGraph(6, 4, KTechSpacing, KTechOrigin, 9);
    TechTableSpec spec;
    spec.tiled = true;
    spec.split = KTechOrigin.x + 2 * KTechSpacing;
    // The oracle's graph without the pieces of the missing tile.
    TechGraph half = graph;
    for (TechGraph::Node& node : half.nodes)
      if (graph.roads[node.road].points.front().x >= spec.split) node.cost = UINT32_MAX;
    for (const bool contracted : {false, true}) {
      SCOPED_TRACE(contracted ? "contracted" : "flat");
      TechFixture f(graph, contracted, spec);
      std::unique_ptr<CTECHRouter> router = f.Router(1);
      ASSERT_EQ(router->Inputs().size(), 1u);
      for (int i = 0; i < 3; i++) {
        uint64_t cost = 0;
        const int32_t code = TechResultOf([&] {
          router->CalculateRoute(TechPoint(KTechOrigin.x + 1600, KTechOrigin.y + i * KTechSpacing),
                                 TechPoint(KTechOrigin.x + KTechSpacing, KTechOrigin.y + 2 * KTechSpacing + 1600),
                                 false, &cost, nullptr);
        });
        // A hierarchy cut short may hide the way round.
        if (contracted && code == VeldspireCore::KErrorRouteStartAndEndNotConnected) continue;
        ASSERT_EQ(code, 0);
        if (contracted)
          EXPECT_GE(cost, TechExpectedCost(f, half, router->Current()));
        else
          EXPECT_EQ(cost, TechExpectedCost(f, half, router->Current()));
      }
    }
  }
  {
    SCOPED_TRACE("the only way runs through the missing tile");
    TechGraph graph;
    graph.roads.push_back({{{16000, 16000}, {19000, 16000}}});
    graph.roads.push_back({{{21000, 16000}, {21000, 19000}}});
    graph.roads.push_back({{{19000, 19000}, {16000, 19000}}});
    for (size_t road = 0; road < 3; road++) graph.nodes.push_back({road, false, 3000, false});
    graph.arcs = {{0, 1, 5}, {1, 2, 5}};
    TechTableSpec spec;
    spec.tiled = true;
    spec.split = 20000;
    TechFixture f(graph, true, spec);
    uint64_t cost = 0;
    f.Router()->CalculateRoute(TechPoint(17000, 16000), TechPoint(17000, 19000), false, &cost, nullptr);
    EXPECT_EQ(cost, 2000u + 5 + 3000 + 5 + 2000);
    EXPECT_EQ(TechResultOf([&] {
                f.Router(1)->CalculateRoute(TechPoint(17000, 16000), TechPoint(17000, 19000), false, &cost, nullptr);
              }),
              int32_t(VeldspireCore::KErrorRouteStartAndEndNotConnected));
  }
}

// Damaged graphs give KErrorCorrupt (or the stream's code), never a
// crash, a hang, a stack overflow or a huge allocation.
TEST(TechRouterTest, DamagedGraphs) {
  TechGraph line;
  for (int i = 0; i < 3; i++) {
    line.roads.push_back({{{16000 + 3200 * i, 16000}, {19200 + 3200 * i, 16000}}});
    line.nodes.push_back({size_t(i), false, 1000, false});
  }
  const RoutePointInternal start = TechPoint(17600, 16000);
  const RoutePointInternal end = TechPoint(24000, 16000);
  {
    SCOPED_TRACE("a shortcut that is its own part");
    line.arcs = {{0, 1, 5}, {1, 2, 5}};
    VeldspireTest::TechHierarchy h = VeldspireTest::TechFlatHierarchy(line);
    h.arcs[1].first = 1;
    h.arcs[1].second = 1;
    TechFixture f(line, false, TechTableSpec());
    f.hierarchy = h;
    f.tables = VeldspireTest::TechWriteTables(line, h, TechTableSpec());
    f.databases[0] = f.Database(0, TechTableSpec());
    EXPECT_EQ(TechResultOf([&] { f.Router()->CalculateRoute(start, end, false, nullptr, nullptr); }),
              int32_t(VeldspireCore::KErrorCorrupt));
  }
  {
    SCOPED_TRACE("shortcut parts that do not join");
    VeldspireTest::TechHierarchy h;
    h.arcs = {{0, 1, 5}, {1, 2, 5}, {0, 2, 1015, 1, 0}};
    h.out = {{2}, {}, {}};
    h.in = {{}, {}, {}};
    TechFixture f(line, false, TechTableSpec());
    f.tables = VeldspireTest::TechWriteTables(line, h, TechTableSpec());
    f.databases[0] = f.Database(0, TechTableSpec());
    EXPECT_EQ(TechResultOf([&] { f.Router()->CalculateRoute(start, end, false, nullptr, nullptr); }),
              int32_t(VeldspireCore::KErrorCorrupt));
  }
  {
    SCOPED_TRACE("a cycle of parents");
    // The arc that leads from the first piece to the second claims to
    // come from the third, which is reached from the second.
    VeldspireTest::TechHierarchy h;
    h.arcs = {{2, 1, 5}, {1, 2, 5}};
    h.out = {{0}, {1}, {}};
    h.in = {{}, {}, {}};
    TechFixture f(line, false, TechTableSpec());
    f.tables = VeldspireTest::TechWriteTables(line, h, TechTableSpec());
    f.databases[0] = f.Database(0, TechTableSpec());
    EXPECT_EQ(TechResultOf([&] { f.Router()->CalculateRoute(start, end, false, nullptr, nullptr); }),
              int32_t(VeldspireCore::KErrorCorrupt));
  }
  {
    SCOPED_TRACE("cut or overwritten at every byte");
    const TechGraph graph = VeldspireTest::TechGridGraph(2, 2, KTechSpacing, KTechOrigin, 1);
    TechFixture f(graph, true, TechTableSpec());
    const std::vector<uint8_t> table = f.tables.tables[0];
    const RoutePointInternal a = TechPoint(KTechOrigin.x + 1600, KTechOrigin.y);
    const RoutePointInternal b = TechPoint(KTechOrigin.x + KTechSpacing, KTechOrigin.y + 1600);
    size_t routed = 0;
    for (size_t i = 0; i <= table.size(); i++) {
      for (const bool cut : {true, false}) {
        if (!cut && i == table.size()) continue;
        f.tables.tables[0] = table;
        if (cut)
          f.tables.tables[0].resize(i);
        else
          f.tables.tables[0][i] = 0xFF;
        try {
          f.databases[0] = f.Database(0, TechTableSpec());
          std::unique_ptr<CTECHRouter> router = f.Router();
          router->CalculateRoute(a, b, false, nullptr, nullptr);
          routed++;
        } catch (const Result&) {
        }
      }
    }
    EXPECT_GT(routed, 0u);
  }
}

// The route server makes the hierarchy router for a map with the table;
// each stored profile routes on its own layer and records, and a node's
// road is the object of that layer that names the node.
TEST(TechRouterTest, ProfilesLayersAndRoads) {
  const TechGraph graph = VeldspireTest::TechGridGraph(3, 3, KTechSpacing, KTechOrigin, 2);
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "plain");
    TechTableSpec spec;
    spec.profiles = {VeldspireTest::TechCarProfileXml(), VeldspireTest::TechCarProfileXml()};
    spec.tiled = tiled;
    spec.split = KTechOrigin.x + KTechSpacing;
    TechFixture f(graph, true, spec);
    const std::unique_ptr<VeldspireCore::Router::CRouter> made =
        VeldspireCore::Router::CreateRouter(f.map, VeldspireCore::RouterType::None);
    EXPECT_EQ(made->RouterType(), VeldspireCore::RouterType::TurnExpandedHierarchy);
    std::unique_ptr<CTECHRouter> router = f.Router();
    const RoutePointInternal a = TechPoint(KTechOrigin.x + 1600, KTechOrigin.y);
    const RoutePointInternal b = TechPoint(KTechOrigin.x + 2 * KTechSpacing, KTechOrigin.y + 1600);
    uint64_t first = 0;
    router->CalculateRoute(a, b, false, &first, nullptr);
    router->SetBuiltInProfile(1);
    uint64_t second = 0;
    router->CalculateRoute(a, b, false, &second, nullptr);
    EXPECT_EQ(second, first);
    const CTECHRouterForProfile& r = router->Current();
    EXPECT_EQ(r.LayerName(), VeldspireCore::String("_route1"));
    ASSERT_GE(r.RouteNodes().size(), 2u);
    for (const auto& node : r.RouteNodes()) {
      const std::unique_ptr<VeldspireCore::MapObject> road = r.LoadRoad(node->Road);
      EXPECT_EQ(road->Label(), VeldspireCore::String("r" + std::to_string(graph.nodes[f.NodeIndex(node->Ref)].road)));
      EXPECT_EQ(road->LayerName()->CreateUtf8String(), "_route1");
    }
  }
}
