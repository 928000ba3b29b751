// Routes of every router on the OSM tool's maps, taken through the route
// server as the application takes them: the tiled contraction hierarchy
// (one map a degree square, with the square's roads) times its routes as
// the hierarchy of one map does, turns included; the turn-expanded and
// compact routers make up no turn where a route point lies on a junction;
// routes of every kind read back unchanged from route XML and their GPX
// reads in gpsbabel; and the reach of ten minutes from a point covers the
// same roads for the A* and the turn-expanded router.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_ch_oracle.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_grid_town.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vdm1_read.h"
#include "veldspire_osm_test_extract.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The map of one kind of route data: the first file is the main database,
// the others (the further tiles of a tiled kind) are loaded into its data
// set as the application loads them.
class OsmCheckMap {
 public:
  explicit OsmCheckMap(const std::vector<Vdm1File>& files) : map(RoadMap(OpenVdm1(files.front()))) {
    for (size_t k = 1; k < files.size(); k++) {
      loaded.push_back(std::make_unique<TempFile>(files[k].bytes));
      const Result result =
          map->DataSet()->LoadMapData(FilePolicy::Default, String(loaded.back()->Path()), "", nullptr);
      if (result != KErrorNone) throw result;
    }
  }
  std::shared_ptr<CMap> map;
  std::vector<std::unique_ptr<TempFile>> loaded;
};

// Route data kinds by table: 10 the A* tables, 16 the tiled hierarchy, 15
// the turn-expanded hierarchy with hub labels.
constexpr int KOsmCheckKinds[] = {10, 11, 13, 14, 15, 16, 18};

// One extract (or a hand-made OSM file) converted to a map of every kind;
// the tiled kind after moving the roads `shift` degrees east.
class OsmCheckMaps {
 public:
  OsmCheckMaps(const std::string& path, double shift) : tiles(OsmTestExtractOf(path).Tiles(shift)) {
    OsmTestExtract& extract = OsmTestExtractOf(path);
    for (const int kind : KOsmCheckKinds)
      maps[kind] = std::make_unique<OsmCheckMap>(kind == 16 ? tiles : std::vector<Vdm1File>{extract.File(kind)});
    graph = std::make_unique<AStar::CRouteInfo>(nullptr, std::vector<CMapDataBase*>{maps[10]->map->Db()}, false, false,
                                                nullptr, nullptr);
  }

  // The positions of the graph's junctions (three arcs or more).
  std::vector<Point> Junctions() const {
    std::vector<Point> points;
    for (const AStar::CNode& node : graph->Nodes())
      if (node.Arcs.Size() >= 3) points.push_back(node.Point);
    return points;
  }

  const std::vector<Vdm1File>& tiles;
  std::map<int, std::unique_ptr<OsmCheckMap>> maps;
  std::unique_ptr<AStar::CRouteInfo> graph;
};

OsmCheckMaps& OsmCheckMapsOf(const std::string& path, double shift = 0) {
  static std::map<std::pair<std::string, double>, std::unique_ptr<OsmCheckMaps>> all;
  std::unique_ptr<OsmCheckMaps>& m = all[{path, shift}];
  if (!m) m = std::make_unique<OsmCheckMaps>(path, shift);
  return *m;
}

RouterType OsmCheckRouterType(int kind) {
  switch (kind) {
    case 10:
      return RouterType::AStar;
    case 13:
    case 18:
      return RouterType::TurnExpanded;
    case 15:
      return RouterType::TurnExpandedHierarchy;
    default:
      return RouterType::ContractionHierarchy;
  }
}

// The route from a to b by car through a route server on the kind's map;
// null when the points are not joined, or one of them has no road the car
// may use within reach (a junction of footways).
std::unique_ptr<Route> OsmCheckRoute(RouteServer& server, Point a, Point b) {
  RouteParam request;
  request.RoutePoints.resize(2);
  request.RoutePoints[0].Point = a;
  request.RoutePoints[1].Point = b;
  try {
    return server.CreateRoute(request, nullptr);
  } catch (const Result& error) {
    if (error != KErrorRouteStartAndEndNotConnected && error != KErrorNoRoadsNearStartOfRoute &&
        error != KErrorNoRoadsNearEndOfRoute)
      throw;
    return nullptr;
  }
}

// The OSM text written as a file of the test output; its path.
std::string OsmCheckFile(const std::string& name, const std::string& xml) {
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  WriteFileBytes(path, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return path;
}

// The grid of 4 × 3 junctions across the 9° meridian as an OSM file.
std::string OsmCheckGridFile() { return OsmCheckFile("route_checks_grid.osm", OsmGridTownXml()); }

// Two points of a path at one place one after the other.
size_t OsmCheckRepeatedPoints(const Route& route) {
  size_t repeats = 0;
  for (size_t i = 1; i < route.Path.Points(); i++) repeats += route.Path.Point(i) == route.Path.Point(i - 1);
  return repeats;
}

bool SamePath(const Route& a, const Route& b) {
  if (a.Path.Points() != b.Path.Points()) return false;
  for (size_t i = 0; i < a.Path.Points(); i++)
    if (a.Path.Point(i) != b.Path.Point(i)) return false;
  return true;
}

}  // namespace

// The tiled hierarchy holds the same graph as the stand-alone one, so its
// routes between junctions are the same routes: the same distance, the
// same segments with their road names, and the same time, with the turns'
// times and the traffic lights, also where the roads and lights lie in
// the second map (the grid across the 9° meridian, two maps) and on a map
// of one square (Bautzen).
TEST(OsmRouteChecksTest, TiledHierarchyRoutesAreTimedAsTheHierarchyOfOneMap) {
  VELDSPIRE_REQUIRE_SHARED_DATA(bautzen, "osm/bautzen.osm");
  struct TCase {
    std::string path;
    size_t tiles;
    size_t lights;
  };
  for (const TCase& c : {TCase{OsmCheckGridFile(), 2, 1}, TCase{bautzen, 1, 0}}) {
    SCOPED_TRACE(c.path);
    OsmCheckMaps& maps = OsmCheckMapsOf(c.path);
    ASSERT_EQ(maps.tiles.size(), c.tiles);
    RouteServer tiled(maps.maps[16]->map, RouterType::ContractionHierarchy);
    RouteServer single(maps.maps[14]->map, RouterType::ContractionHierarchy);
    const std::vector<Point> junctions = maps.Junctions();
    int compared = 0;
    size_t lights = 0;
    for (const Point a : junctions)
      for (const Point b : junctions) {
        if (a == b) continue;
        const std::unique_ptr<Route> expected = OsmCheckRoute(single, a, b);
        const std::unique_ptr<Route> route = OsmCheckRoute(tiled, a, b);
        ASSERT_EQ(route == nullptr, expected == nullptr);
        if (!route) continue;
        compared++;
        const std::string where = "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" +
                                  std::to_string(b.x) + ", " + std::to_string(b.y) + ")";
        EXPECT_EQ(route->Distance, expected->Distance) << where;
        EXPECT_NEAR(route->Time, expected->Time, 1e-9) << where;
        ASSERT_EQ(route->Segments.size(), expected->Segments.size()) << where;
        for (size_t s = 0; s < route->Segments.size(); s++) {
          EXPECT_EQ(route->Segments[s]->Name, expected->Segments[s]->Name) << where;
          EXPECT_EQ(route->Segments[s]->TurnTime, expected->Segments[s]->TurnTime) << where;
          lights += expected->Segments[s]->TurnTime >= RouteProfile(RouteProfileType::Car).TrafficLightTime;
        }
        if (testing::Test::HasFailure()) return;
      }
    EXPECT_GT(compared, int(junctions.size()));
    if (c.lights) {
      EXPECT_GT(lights, 0u) << "no route passed the traffic lights";
    }
  }
}

// Routes between the grid's junctions start and end on a junction, where
// the turn-expanded and compact routers split a road at its end: the
// routes take no turn into or out of the empty half (a made-up U-turn
// cost the car five minutes), their paths repeat no point, and they are
// timed as the contraction hierarchy times them where both take the same
// way, up to the rounding of the turn-expanded router's whole-second road
// times.
TEST(OsmRouteChecksTest, TurnExpandedRoutesFromJunctionsTakeNoMadeUpTurn) {
  OsmCheckMaps& maps = OsmCheckMapsOf(OsmCheckGridFile());
  std::map<int, std::unique_ptr<RouteServer>> servers;
  for (const int kind : {13, 14, 18})
    servers[kind] = std::make_unique<RouteServer>(maps.maps[kind]->map, OsmCheckRouterType(kind));
  const std::vector<Point> junctions = maps.Junctions();
  ASSERT_GE(junctions.size(), 8u);
  int compared = 0;
  for (const Point a : junctions)
    for (const Point b : junctions) {
      if (a == b) continue;
      const std::unique_ptr<Route> expected = OsmCheckRoute(*servers[14], a, b);
      for (const int kind : {13, 18}) {
        SCOPED_TRACE(kind);
        const std::unique_ptr<Route> route = OsmCheckRoute(*servers[kind], a, b);
        ASSERT_TRUE(route);
        const std::string where = "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") to (" +
                                  std::to_string(b.x) + ", " + std::to_string(b.y) + ")";
        EXPECT_EQ(OsmCheckRepeatedPoints(*route), 0u) << where;
        for (const auto& segment : route->Segments) {
          EXPECT_GT(segment->Distance, 0) << where;
          EXPECT_NE(segment->Turn.Type, TurnType::Around) << where;
        }
        // The hierarchy takes no turn costs into account: where both take
        // the same way, they time it alike.
        if (expected && SamePath(*route, *expected)) {
          compared++;
          EXPECT_NEAR(route->Time, expected->Time, 1.0) << where;
        }
        if (testing::Test::HasFailure()) return;
      }
    }
  EXPECT_GT(compared, int(junctions.size()));
}

// The grid with a footway 22 m south of South Street, joined to no road:
// a point on it is matched by the car to the street, on every kind of
// route data (the contraction hierarchies' route layers listed the
// footway, which the car cannot use, so the car's legs from it found no
// route).
TEST(OsmRouteChecksTest, APointOnARoadTheProfileCannotUseIsMatchedToOneItCan) {
  std::string xml = OsmGridTownXml();
  xml.insert(xml.find("<relation"),
             R"(<node id="50" version="1" lat="47.0998" lon="8.9988"/>)"
             R"(<node id="51" version="1" lat="47.0998" lon="8.9996"/>)"
             R"(<way id="200" version="1"><nd ref="50"/><nd ref="51"/><tag k="highway" v="footway"/></way>)");
  OsmCheckMaps& maps = OsmCheckMapsOf(OsmCheckFile("route_checks_footway.osm", xml));
  const PointFP onFootway = maps.maps[10]->map->Db()->DegreesToMapCoordinates(PointFP(8.9992, 47.0998));
  const Point from(int32_t(std::lround(onFootway.x)), int32_t(std::lround(onFootway.y)));
  const std::vector<Point> junctions = maps.Junctions();
  ASSERT_GE(junctions.size(), 8u);
  for (const int kind : KOsmCheckKinds) {
    SCOPED_TRACE(kind);
    RouteServer server(maps.maps[kind]->map, OsmCheckRouterType(kind));
    for (const Point to : junctions) {
      const std::unique_ptr<Route> route = OsmCheckRoute(server, from, to);
      ASSERT_TRUE(route) << "to (" << to.x << ", " << to.y << ")";
      // The leg begins with the 22 m connector to the street.
      EXPECT_GT(route->Distance, 20) << "to (" << to.x << ", " << to.y << ")";
    }
  }
}

// The grid with a track closed to all (access=no) from South Street's
// second junction 220 m south, a point 4 m beside its far half and no
// other road within reach: legs from and to the point start and end on
// the track on every kind of route data, by car and on foot (the
// contraction hierarchies priced the track as closed and left it out of
// their route layers: no road near the point). On table 11 each leg costs
// what the node oracle gives for the point on the track, which the leg
// travels at its cost with restricted use allowed.
TEST(OsmRouteChecksTest, ALegStartsAndEndsOnAClosedTrackBesideItsPoint) {
  std::string xml = OsmGridTownXml();
  xml.insert(xml.find("<relation"), R"(<node id="60" version="1" lat="47.0980" lon="8.9995"/>)"
                                    R"(<way id="210" version="1"><nd ref="2"/><nd ref="60"/>)"
                                    R"(<tag k="highway" v="track"/><tag k="access" v="no"/></way>)");
  OsmCheckMaps& maps = OsmCheckMapsOf(OsmCheckFile("route_checks_closed_track.osm", xml));
  const PointFP beside = maps.maps[10]->map->Db()->DegreesToMapCoordinates(PointFP(8.99955, 47.0985));
  const Point point(int32_t(std::lround(beside.x)), int32_t(std::lround(beside.y)));
  const std::vector<Point> junctions = maps.Junctions();
  ASSERT_GE(junctions.size(), 8u);
  // From the point to South Street along the track: 167 m.
  for (const int kind : KOsmCheckKinds) {
    SCOPED_TRACE(kind);
    RouteServer server(maps.maps[kind]->map, OsmCheckRouterType(kind));
    for (const Point junction : junctions) {
      const std::string where = "(" + std::to_string(junction.x) + ", " + std::to_string(junction.y) + ")";
      for (const bool from : {true, false}) {
        const std::unique_ptr<Route> route = OsmCheckRoute(server, from ? point : junction, from ? junction : point);
        ASSERT_TRUE(route) << (from ? "to " : "from ") << where;
        EXPECT_GT(route->Distance, 160) << (from ? "to " : "from ") << where;
      }
    }
  }

  Router::CContractionHierarchyRouter router(maps.maps[11]->map, {maps.maps[11]->map->Db()}, 11);
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (const size_t p : {size_t(0), size_t(2)}) {
    SCOPED_TRACE(profiles[p].Name);
    router.SetBuiltInProfile(p);
    const OsmCHGraph g = OsmCHRoadGraph(*maps.graph, profiles[p]);
    // The track: the one arc the profile may travel only with restricted
    // use allowed; the point's share of it from its from node.
    uint32_t track = 0;
    size_t closed = 0;
    for (uint32_t a = 0; a < g.roadArcs; a++)
      if (g.arcs[a].restrictedCost != Router::KNoCost) {
        track = a;
        closed++;
      }
    ASSERT_EQ(closed, 1u);
    ASSERT_EQ(g.arcs[track].cost, Router::KNoCost);
    // The track runs north-south, so the point's share of it on the ground
    // is that of its latitude between the track's ends.
    const std::vector<Point>& line = g.arcs[track].points;
    ASSERT_EQ(line.size(), 2u);
    ASSERT_EQ(line[0].x, line[1].x);
    const auto latitude = [&](Point q) {
      return maps.maps[10]->map->Db()->MapCoordinatesToDegrees(PointFP(q.x, q.y)).y;
    };
    const double share = (latitude(point) - latitude(line[0])) / (latitude(line[1]) - latitude(line[0]));
    ASSERT_GT(share, 0.6);
    ASSERT_LT(share, 0.8);
    OsmCHOracle oracle(g);
    const auto leg = [&](Point a, Point b) {
      RoutePointInternal start;
      start.Point = a;
      RoutePointInternal end;
      end.Point = b;
      uint64_t cost = 0;
      router.CalculateRoute(start, end, false, &cost, nullptr);
      return cost;
    };
    for (const uint32_t n : OsmCHJunctions(g)) {
      const Point junction = g.nodes[n].position;
      const std::string where = "(" + std::to_string(junction.x) + ", " + std::to_string(junction.y) + ")";
      // Each part's share of the track's cost is rounded: one unit apart at
      // most.
      const uint64_t out = oracle.Leg(OsmCHPlace{track, share}, n, true);
      ASSERT_NE(out, KOsmCHUnreachable) << where;
      EXPECT_NEAR(double(leg(point, junction)), double(out), 1.0) << "to " << where;
      const uint64_t in = oracle.Leg(n, OsmCHPlace{track, share}, true);
      ASSERT_NE(in, KOsmCHUnreachable) << where;
      EXPECT_NEAR(double(leg(junction, point)), double(in), 1.0) << "from " << where;
    }
  }
}

// A route from a point to the same point goes nowhere on every kind of
// route data: no length and no time, whether the point is a junction in
// the middle of a road, at road ends, on the one-way row, or a point part
// of the way along a road. (The turn-expanded router matched the end to
// the half of the road that the start's split leaves arriving at the
// point, so that the leg left the point and came round to it again.)
TEST(OsmRouteChecksTest, ARouteFromAPointToItselfGoesNowhere) {
  OsmCheckMaps& maps = OsmCheckMapsOf(OsmCheckGridFile());
  std::vector<Point> points = maps.Junctions();
  ASSERT_GE(points.size(), 8u);
  for (const AStar::TArc& arc : maps.graph->Arcs()) {
    const Point a = arc.StartNode->Point;
    const Point b = arc.EndNode->Point;
    points.push_back(Point(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3));
    if (points.size() >= 20) break;
  }
  for (const int kind : KOsmCheckKinds) {
    SCOPED_TRACE(kind);
    RouteServer server(maps.maps[kind]->map, OsmCheckRouterType(kind));
    for (const Point p : points) {
      const std::unique_ptr<Route> route = OsmCheckRoute(server, p, p);
      const std::string where = "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
      ASSERT_TRUE(route) << where;
      EXPECT_EQ(route->Distance, 0) << where;
      EXPECT_EQ(route->Time, 0) << where;
    }
  }
}

// Routes of every kind of route data on monaco, between junctions: written
// as route XML and read back, every segment comes back with its name,
// reference, word, distance, time, turn and points, and the totals and
// path with them; the path repeats no point; the GPX route reads in
// gpsbabel with every point of the path.
TEST(OsmRouteChecksTest, RoutesOfEveryKindReadBackFromRouteXmlAndTheirGpxReadsInGpsbabel) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmCheckMaps& maps = OsmCheckMapsOf(path);
  const std::vector<Point> junctions = maps.Junctions();
  ASSERT_GT(junctions.size(), 100u);
  const std::string dir = BuildDir() + "/tests/tools/output";
  ::mkdir(dir.c_str(), 0755);
  for (const int kind : KOsmCheckKinds) {
    SCOPED_TRACE(kind);
    RouteServer server(maps.maps[kind]->map, OsmCheckRouterType(kind));
    std::mt19937 random(61);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    int routes = 0;
    for (int pair = 0; pair < 40 && routes < 3; pair++) {
      const Point a = junctions[pick(random)];
      const Point b = junctions[pick(random)];
      const std::unique_ptr<Route> route = OsmCheckRoute(server, a, b);
      if (!route || route->Segments.size() < 3) continue;
      routes++;
      EXPECT_EQ(OsmCheckRepeatedPoints(*route), 0u);

      MemoryOutputStream xml;
      ASSERT_EQ(route->WriteAsXml(xml), KErrorNone);
      MemoryInputStream in(xml.Bytes().data(), xml.Bytes().size());
      const Route back(in, route->Projection);
      EXPECT_EQ(back.Distance, route->Distance);
      EXPECT_EQ(back.Time, route->Time);
      ASSERT_EQ(back.Segments.size(), route->Segments.size());
      for (size_t s = 0; s < route->Segments.size(); s++) {
        const RouteSegment& x = *route->Segments[s];
        const RouteSegment& y = *back.Segments[s];
        EXPECT_EQ(y.Name, x.Name);
        EXPECT_EQ(y.Ref, x.Ref);
        EXPECT_EQ(y.FeatureInfo, x.FeatureInfo);
        EXPECT_EQ(y.Distance, x.Distance);
        EXPECT_EQ(y.Time, x.Time);
        EXPECT_EQ(y.TurnTime, x.TurnTime);
        EXPECT_EQ(y.Section, x.Section);
        EXPECT_EQ(y.Turn.Type, x.Turn.Type);
        // A segment without a turn (the first) has no turn element, and
        // reads back with the default of a turn that continues.
        if (x.Turn.Type != TurnType::None) {
          EXPECT_EQ(y.Turn.Continue, x.Turn.Continue) << "segment " << s;
        }
        EXPECT_EQ(y.Turn.Roundabout, x.Turn.Roundabout);
        EXPECT_EQ(y.Turn.ExitNumber, x.Turn.ExitNumber);
        ASSERT_EQ(y.Path.Points(), x.Path.Points());
        for (size_t k = 0; k < x.Path.Points(); k++) {
          EXPECT_EQ(y.Path.Point(k).x, x.Path.Point(k).x);
          EXPECT_EQ(y.Path.Point(k).y, x.Path.Point(k).y);
        }
      }
      ASSERT_EQ(back.Path.Points(), route->Path.Points());
      for (size_t k = 0; k < route->Path.Points(); k++) EXPECT_EQ(back.Path.Point(k), route->Path.Point(k));

      MemoryOutputStream gpx;
      ASSERT_EQ(route->WriteAsGpx(gpx), KErrorNone);
      const std::string file = dir + "/route_checks_" + std::to_string(kind) + ".gpx";
      WriteFileBytes(file, gpx.Bytes().data(), gpx.Bytes().size());
      const std::string csv = CommandOutput("gpsbabel -r -i gpx -f '" + file + "' -o unicsv -F - 2>&1");
      const size_t lines = size_t(std::count(csv.begin(), csv.end(), '\n'));
      // A header line, then one line a point.
      EXPECT_EQ(lines, route->Path.Points() + 1) << csv.substr(0, 300);
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(routes, 3);
  }
}

namespace {

// The area (square map units) of range polygons: outer rings count, holes
// take away.
double OsmCheckArea(const Outline& outline) {
  double area = 0;
  for (size_t c = 0; c < outline.Contours(); c++) area += outline.ContourAt(c).Area();
  return std::fabs(area);
}

}  // namespace

// Ten minutes from one junction reach the same roads for the A* and the
// turn-expanded router, by car, bicycle and on foot, from junctions whose
// roads the profile may all use (so that both routers' matching starts on
// a road it travels): both draw every piece they reach whole and the piece
// the limit cuts as far as the time left reaches, and both charge turns as
// their routes do. With the profiles' turn, U-turn, cross-traffic and
// traffic-light times set to 0 the two areas lie within 5 % (what remains:
// the turn-expanded router's start connector and its whole-metre pieces
// split at the start, the grid cells of the polygons), and within 6 % with
// the stored times (A* prices a turn from the one arc by which its search
// reached the junction). The stored times reach less than none (the areas
// are printed).
TEST(OsmRouteChecksTest, TenMinutesReachTheSameRoadsForAStarAndTheTurnExpandedRouter) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/monaco.osm.pbf");
  OsmCheckMaps& maps = OsmCheckMapsOf(path);
  RouteServer astar(maps.maps[10]->map, RouterType::AStar);
  RouteServer te(maps.maps[13]->map, RouterType::TurnExpanded);
  for (const RouteProfileType type : {RouteProfileType::Car, RouteProfileType::Cycle, RouteProfileType::Walk}) {
    const RouteProfile stored(type);
    SCOPED_TRACE(stored.Name);
    RouteProfile noTurns = stored;
    noTurns.TurnTime = 0;
    noTurns.UTurnTime = 0;
    noTurns.CrossTrafficTurnTime = 0;
    noTurns.TrafficLightTime = 0;
    // Junctions of three or more roads, every one open to the profile.
    const OsmCHGraph g = OsmCHRoadGraph(*maps.graph, stored);
    std::vector<std::vector<uint32_t>> at(g.nodes.size());
    for (uint32_t a = 0; a < g.arcs.size(); a++) {
      if (g.arcs[a].shortcut) continue;
      at[g.arcs[a].from].push_back(a);
      at[g.arcs[a].to].push_back(a);
    }
    std::vector<Point> starts;
    for (uint32_t n = 0; n < g.nodes.size(); n++) {
      bool open = at[n].size() >= 3;
      for (const uint32_t a : at[n]) open &= g.arcs[a].cost != Router::KNoCost;
      if (open) starts.push_back(g.nodes[n].position);
    }
    ASSERT_GT(starts.size(), 100u);
    std::mt19937 random(71);
    std::uniform_int_distribution<size_t> pick(0, starts.size() - 1);
    for (int start = 0; start < 6; start++) {
      const Point p = starts[pick(random)];
      const std::string where = "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
      const double a = OsmCheckArea(astar.Range(noTurns, 0, p, 600, true));
      const double t = OsmCheckArea(te.Range(noTurns, 0, p, 600, true));
      const double aTurns = OsmCheckArea(astar.Range(stored, 0, p, 600, true));
      const double tTurns = OsmCheckArea(te.Range(stored, 0, p, 600, true));
      std::printf(
          "%s from %s: A* %.0f, turn-expanded %.0f (%.3f); with turn times A* %.0f, turn-expanded %.0f (%.3f) "
          "square metres of the projection\n",
          stored.Name.c_str(), where.c_str(), a / 1024, t / 1024, t / a, aTurns / 1024, tTurns / 1024, tTurns / aTurns);
      ASSERT_GT(a, 0) << where;
      EXPECT_GE(t, a * 0.95) << where;
      EXPECT_LE(t, a * 1.05) << where;
      ASSERT_GT(aTurns, 0) << where;
      EXPECT_GE(tTurns, aTurns * 0.94) << where;
      EXPECT_LE(tTurns, aTurns * 1.06) << where;
      EXPECT_LE(aTurns, a * 1.05) << where;
    }
  }
}

// On Bautzen, from a junction of motorway links that neither the bicycle
// nor the walker may use and from a junction of the town's streets, to
// each junction: the contraction hierarchies connect the legs the A*
// router connects and fail the others alike, by bicycle and on foot. (One
// junction's only road the two may use within reach is a looped track
// closed to all, joined to the streets by another such track: the
// hierarchies found no road there, or no way out of the loop.)
TEST(OsmRouteChecksTest, HierarchiesConnectTheBautzenLegsThatAStarConnects) {
  VELDSPIRE_REQUIRE_SHARED_DATA(bautzen, "osm/bautzen.osm");
  OsmCheckMaps& maps = OsmCheckMapsOf(bautzen);
  const std::vector<Point> junctions = maps.Junctions();
  ASSERT_GE(junctions.size(), 20u);
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  std::map<int, std::unique_ptr<RouteServer>> servers;
  for (const int kind : {10, 11, 14, 16})
    servers[kind] = std::make_unique<RouteServer>(maps.maps[kind]->map, OsmCheckRouterType(kind));
  int connected = 0;
  for (const PointFP degrees : {PointFP(14.411920, 51.190505), PointFP(14.415260, 51.189582)}) {
    const PointFP at = maps.maps[10]->map->Db()->DegreesToMapCoordinates(degrees);
    const Point from(int32_t(std::lround(at.x)), int32_t(std::lround(at.y)));
    for (const uint32_t p : {1u, 2u}) {
      SCOPED_TRACE(profiles[p].Name);
      for (const Point to : junctions) {
        RouteParam request;
        request.Profile = profiles[p];
        request.ProfileIndex = p;
        request.RoutePoints.resize(2);
        request.RoutePoints[0].Point = from;
        request.RoutePoints[1].Point = to;
        const auto result = [&](int kind) {
          try {
            servers[kind]->CreateRoute(request, nullptr);
            return uint32_t(KErrorNone);
          } catch (const Result& error) {
            return uint32_t(error);
          }
        };
        const uint32_t expected = result(10);
        connected += expected == KErrorNone;
        for (const int kind : {11, 14, 16})
          EXPECT_EQ(result(kind) == KErrorNone, expected == KErrorNone)
              << "table " << kind << " from " << degrees.y << ", " << degrees.x << " to (" << to.x << ", " << to.y
              << ")";
      }
    }
  }
  EXPECT_GT(connected, 60);
}
