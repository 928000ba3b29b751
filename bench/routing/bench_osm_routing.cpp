// Routing on the shared OSM extracts (bus, monaco, andorra, liechtenstein,
// baltimore) against Routino, side by side in one binary:
// - BM_OsmRoutableMap: osm2vdm1's routing conversion (roads, restrictions,
//   graph, route tables), with the map's figures as counters, beside
//   BM_RoutinoPlanetsplitter, Routino's database build of the same file;
// - BM_OsmGraphBuild and BM_OsmTable10Read: the A* graph built from the
//   map's roads (with its heap bytes) and read from route table 10;
// - BM_OsmAstarRoutes and BM_RoutinoRoutes: the same 1,000 random pairs of
//   junctions, our car profile against Routino's motorcar quickest and our
//   shortest profile against its shortest, waypoint matching included;
// - BM_OsmShortestAgainstRoutino: the length of our shortest route against
//   Routino's on those pairs (median and 95th percentile of the relative
//   difference), printing the largest differences; pairs whose ends Routino
//   matched more than 2 m from the junctions are counted apart;
// - BM_OsmOracleCheck: 10,000 random pairs of junctions, A* (graph from
//   the roads and from table 10) against the turn-aware oracle under A*'s
//   model for the car and walk profiles and against Boost's Dijkstra for
//   the walk without turn times; ties (another leg of the same cost) are
//   counted, any difference is a mismatch.
// - BM_OsmRouteKindPrepare: the map of each other kind of route table
//   (13 turn-expanded, 18 compact, 11 and 14 contraction hierarchies of the
//   car, cycle and walk profiles, 15 the turn-expanded hierarchy of the
//   same profiles with hub labels) written from the converted roads, with
//   its table size, shortcuts and, for 15, the shortcuts it holds for
//   restricted areas' ways out and back in;
//   BM_OsmRouteKindProcess: osm2vdm1 writing each kind's map (and the A*
//   map, and the tiled 16 and 17) as a program, its wall time and peak
//   memory, beside BM_RoutinoPlanetsplitter's;
// - BM_OsmRouteQueries and BM_RoutinoQueries: the car's route on the same
//   1,000 pairs with every router's CalculateRoute (A* on table 10, 13, 18,
//   11, 14, the tiled 16, 15 and the tiled 17; the hierarchies with warm
//   and cold caches) against Routino_CalculateRoute with its waypoints
//   found beforehand, each pair timed apart: medians and means;
// - BM_OsmFrameworkRoutes: the car's route on the same pairs through
//   `Framework::CreateRoute` with each kind's map (beside
//   BM_RoutinoQueries and each router's own warm BM_OsmRouteQueries);
// - BM_OsmHubLabelDistance: the hub-label distance (15) between the two
//   points of each pair, matching included;
// - BM_OsmMatrix: the matrices of the turn-expanded router (13) and of the
//   hub labels (15), pairs per second;
// - BM_OsmRouteKindOracle: 10,000 random pairs of junctions for the car
//   and the walk, every router of the other kinds against its oracle,
//   counting and printing differences.
// - BM_OsmRouterOracle (monaco, andorra, liechtenstein): every router's
//   routes through the framework on 1,000 seeded junction pairs a profile
//   (car, cycle, walk) and mode (fastest, shortest; the hierarchies their
//   stored fastest profiles) against the turn-aware oracle
//   (tests/support/veldspire_turn_oracle.h) under the model of its design:
//   pairs equal, within bound, beyond, not routed by cause
//   (VELDSPIRE_OSM_ORACLE_ROUTES=1 prints every route's length and time,
//   to compare two builds pair by pair);
//   BM_OsmRouterOracleAlongRoads, the same from and to places part-way
//   along roads (two on one road, on one-way roads, next to junctions
//   with turn restrictions among them);
//   BM_RoutinoOracleShare, the share of the same pairs Routino routes; and
//   BM_OsmCompactShortestLengths, the compact router's car-shortest
//   lengths against the turn-expanded router's.
// Routino (routino, libroutino-dev) is installed by scripts/setup.sh
// --bench; without it the Routino benchmarks are left out.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_ch_oracle.h"
#include "osm2vdm1/veldspire_osm_contraction.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "osm2vdm1/veldspire_osm_route_kinds.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_tech_router.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_astar_oracle.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_router_oracle_check.h"
#include "support/veldspire_tech_writer.h"
#include "support/veldspire_turn_oracle.h"
#include "support/veldspire_turn_oracles.h"
#include "vdm1/veldspire_vdm1_builder.h"

#ifdef VELDSPIRE_ROUTINO_PEER
#include <routino.h>
#endif

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

const char* const KOsmRoutingMaps[] = {"bus", "monaco", "andorra", "liechtenstein-latest", "baltimore"};
constexpr int KOsmRoutePairs = 1000;
constexpr int KOsmOraclePairs = 10000;

// The oracle runs' pairs: VELDSPIRE_OSM_ORACLE_PAIRS for a shorter run (the
// first pairs of the full run, drawn in the same order), else 10,000.
int OsmOraclePairs() {
  const char* text = std::getenv("VELDSPIRE_OSM_ORACLE_PAIRS");
  const int pairs = text ? std::atoi(text) : 0;
  return pairs > 0 ? std::min(pairs, KOsmOraclePairs) : KOsmOraclePairs;
}
// Routino's matched ends farther than this from the junctions leave the
// pair out of the length comparison.
constexpr double KOsmSnapMetres = 2;

std::string OsmRoutingExtract(const std::string& name) {
  const char* shared = std::getenv("VELDSPIRE_SHARED_DATA");
  return std::string(shared ? shared : VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/" + name + ".osm.pbf";
}

bool OsmRoutingFileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A converted extract with its routers and the route pairs.
struct OsmRoutingSetup {
  std::string error;
  TOsmRoadFigures figures;
  size_t roadObjects = 0;
  Vdm1File file;
  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<AStar::CRouter> router;
  // Junction pairs: map units and degrees (longitude, latitude).
  std::vector<std::pair<Point, Point>> pairs;
  std::vector<std::pair<PointFP, PointFP>> degrees;
};

Vdm1File OsmConvertRoutable(const std::string& path, TOsmRoadFigures& figures, size_t* roadObjects) {
  Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(path));
  ReadOsmFile(path, builder, true);
  ReadOsmRoads(path, builder, false, &figures);
  if (roadObjects) {
    *roadObjects = 0;
    for (const std::string& layer : builder.LayerNames())
      if (OsmIsRoutableLayer(layer)) *roadObjects += builder.Count(layer);
  }
  return WriteOsmRoutableMap(builder, &figures);
}

OsmRoutingSetup& OsmRouting(const std::string& name) {
  static std::map<std::string, std::unique_ptr<OsmRoutingSetup>> setups;
  std::unique_ptr<OsmRoutingSetup>& setup = setups[name];
  if (setup) return *setup;
  setup = std::make_unique<OsmRoutingSetup>();
  const std::string path = OsmRoutingExtract(name);
  if (!OsmRoutingFileExists(path)) {
    setup->error = "the shared test data's " + path + " is missing";
    return *setup;
  }
  setup->file = OsmConvertRoutable(path, setup->figures, &setup->roadObjects);
  setup->db = std::make_unique<CType1MapDataBase>(setup->file.Stream(1 << 16));
  setup->router = std::make_unique<AStar::CRouter>(nullptr, std::vector<CMapDataBase*>{setup->db.get()}, true, nullptr);
  setup->router->SetProfile(RouteProfile(RouteProfileType::Car));
  setup->router->SetProfileInternal();
  const AStar::CRouteInfo& graph = setup->router->Graph();
  // Junctions on roads that a car uses freely, where both routers match the
  // point to the junction itself.
  const std::vector<size_t> junctions = AstarJunctions(graph, setup->router->ProfileInternal(), true);
  std::mt19937 random(2024);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  for (int i = 0; i < KOsmRoutePairs; i++) {
    const AStar::CNode& a = graph.Nodes()[junctions[pick(random)]];
    const AStar::CNode& b = graph.Nodes()[junctions[pick(random)]];
    setup->pairs.emplace_back(a.Point, b.Point);
    setup->degrees.emplace_back(setup->db->MapCoordinatesToDegrees(PointFP(a.Point.x, a.Point.y)),
                                setup->db->MapCoordinatesToDegrees(PointFP(b.Point.x, b.Point.y)));
  }
  return *setup;
}

RouteProfile OsmShortestProfile() {
  RouteProfile profile(RouteProfileType::Car);
  profile.Shortest = true;
  return profile;
}

void OsmUse(AStar::CRouter& router, const RouteProfile& profile) {
  router.SetProfile(profile);
  router.SetProfileInternal();
}

// The length in metres of the router's last leg (compared with Routino's).
[[maybe_unused]] double OsmLegLength(const AStar::CRouter& router) {
  double length = 0;
  for (const AStar::TArc* a : router.RouteArcs())
    if (a) length += a->Length;
  return length;
}

void BM_OsmRoutableMap(benchmark::State& state, const char* name) {
  const std::string path = OsmRoutingExtract(name);
  if (!OsmRoutingFileExists(path)) return state.SkipWithError("the shared test data is missing");
  TOsmRoadFigures figures;
  size_t roads = 0;
  for (auto _ : state) {
    figures = TOsmRoadFigures();
    benchmark::DoNotOptimize(OsmConvertRoutable(path, figures, &roads));
  }
  state.counters["road_objects"] = double(roads);
  state.counters["graph_nodes"] = double(figures.graphNodes);
  state.counters["graph_arcs"] = double(figures.graphArcs);
  state.counters["restriction_sets"] = double(figures.restrictionSets);
  state.counters["restrictions"] = double(figures.restrictions);
  state.counters["traffic_light_nodes"] = double(figures.trafficLightNodes);
  state.counters["traffic_signals"] = double(figures.trafficSignals);
}

void BM_OsmGraphBuild(benchmark::State& state, const char* name) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::vector<CMapDataBase*> dbs{setup.db.get()};
  size_t bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    AStar::CRouteInfo graph(nullptr, dbs, false, false, nullptr, nullptr);
    bytes = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(graph.Nodes().data());
  }
  state.counters["graph_bytes"] = double(bytes);
}

void BM_OsmTable10Read(benchmark::State& state, const char* name) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::vector<CMapDataBase*> dbs{setup.db.get()};
  for (auto _ : state) {
    AStar::CRouteInfo graph(nullptr, dbs, true, false, nullptr, nullptr);
    benchmark::DoNotOptimize(graph.Nodes().data());
  }
}

void BM_OsmAstarRoutes(benchmark::State& state, const char* name, bool shortest) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  OsmUse(*setup.router, shortest ? OsmShortestProfile() : RouteProfile(RouteProfileType::Car));
  int64_t routes = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : setup.pairs) {
      found += AstarLeg(*setup.router, from, to) != KAstarUnreachable;
      routes++;
    }
  }
  state.counters["routes"] = benchmark::Counter(double(routes), benchmark::Counter::kIsRate);
  state.counters["us_per_route"] =
      benchmark::Counter(double(routes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["found"] = double(found) / double(std::max<int64_t>(routes, 1));
}

// 10,000 pairs against the oracles, once.
void BM_OsmOracleCheck(benchmark::State& state, const char* name, int profileKind) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  AStar::CRouter built(nullptr, {setup.db.get()}, false, nullptr);
  RouteProfile profile(profileKind == 0 ? RouteProfileType::Car : RouteProfileType::Walk);
  if (profileKind == 2) {
    profile.TurnTime = 0;
    profile.UTurnTime = 0;
    profile.CrossTrafficTurnTime = 0;
    profile.TrafficLightTime = 0;
  }
  OsmUse(built, profile);
  OsmUse(*setup.router, profile);
  const AStar::CRouteInfo& graph = built.Graph();
  const Router::TProfileInternal& compiled = built.ProfileInternal();
  const std::vector<size_t> junctions = AstarJunctions(graph, compiled, profileKind == 2);
  std::unique_ptr<AstarBoostOracle> boost;
  std::unique_ptr<TurnOracle> turns;
  if (profileKind == 2)
    boost = std::make_unique<AstarBoostOracle>(graph, compiled);
  else
    turns = std::make_unique<TurnOracle>(graph, profile, OracleRouterRowOf(10).model);
  int pairs = 0, reached = 0, ties = 0, mismatches = 0, tableMismatches = 0;
  for (auto _ : state) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    for (int i = 0, n = OsmOraclePairs(); i < n; i++) {
      const size_t a = junctions[pick(random)];
      const size_t b = junctions[pick(random)];
      const AStar::CNode& from = graph.Nodes()[a];
      const AStar::CNode& to = graph.Nodes()[b];
      uint64_t expected = 0;
      if (boost) {
        expected = boost->Leg(a, b);
      } else {
        const TurnOracleLeg leg = turns->Leg(a, b);
        expected = a == b ? 0 : leg.Found() ? leg.cost : KAstarUnreachable;
        ties += leg.tied;
      }
      const uint64_t cost = AstarLeg(built, from.Point, to.Point);
      const uint64_t stored = AstarLeg(*setup.router, from.Point, to.Point);
      pairs++;
      reached += cost != KAstarUnreachable;
      if (cost == expected && stored == cost) continue;
      mismatches += cost != expected;
      tableMismatches += stored != cost;
      std::fprintf(stderr, "%s mismatch: (%d, %d) to (%d, %d): A* %llu, table %llu, oracle %llu\n", name, from.Point.x,
                   from.Point.y, to.Point.x, to.Point.y, (unsigned long long)cost, (unsigned long long)stored,
                   (unsigned long long)expected);
    }
  }
  state.counters["pairs"] = pairs;
  state.counters["reached"] = reached;
  state.counters["ties"] = ties;
  state.counters["mismatches"] = mismatches;
  state.counters["table_mismatches"] = tableMismatches;
}

// The roads of an extract, converted once, for the other route kinds.
Vdm1MapBuilder& OsmRouteKindRoads(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Vdm1MapBuilder>> builders;
  std::unique_ptr<Vdm1MapBuilder>& builder = builders[name];
  if (!builder) {
    const std::string path = OsmRoutingExtract(name);
    builder = std::make_unique<Vdm1MapBuilder>(OsmMapBuilder(OsmMapName(path)));
    ReadOsmFile(path, *builder, true);
    ReadOsmRoads(path, *builder, false, nullptr);
  }
  return *builder;
}

// The shortcuts that the turn-expanded hierarchies of a map's roads (every
// built-in profile, contracted again as the tool contracts them) hold for
// restricted areas' ways out and back in: the shortcuts between two
// restricted pieces, and every shortcut from a restricted piece (those
// with the parts they are joined from). No other shortcut has a restricted
// end: restricted pieces are contracted before any public piece, without
// shortcuts through them.
struct OsmDetourCounts {
  size_t detours = 0;
  size_t arcs = 0;
};

OsmDetourCounts OsmTechDetourCounts(const Vdm1File& map) {
  CType1MapDataBase db(map.Stream(1 << 16));
  TurnExpanded::CTurnExpandedRouter router(nullptr, {&db}, nullptr, false, {});
  OsmDetourCounts counts;
  for (const RouteProfile& profile : OsmBuiltInRouteProfiles()) {
    router.SetProfile(profile);
    router.SetProfileInternal();
    const TechGraph graph = TechGraphFrom(router);
    for (const TechHierarchy::Arc& arc : TechContract(graph).arcs) {
      if (arc.first < 0 || !graph.nodes[arc.from].restricted) continue;
      counts.arcs++;
      counts.detours += graph.nodes[arc.to].restricted;
    }
  }
  return counts;
}

void BM_OsmRouteKindPrepare(benchmark::State& state, const char* name, int kind) {
  if (!OsmRoutingFileExists(OsmRoutingExtract(name))) return state.SkipWithError("the shared test data is missing");
  const Vdm1MapBuilder& builder = OsmRouteKindRoads(name);
  TOsmRouteKindFigures figures;
  std::optional<Vdm1File> written;
  for (auto _ : state) {
    written.reset();
    written = WriteOsmRouteKindMap(builder, kind, &figures);
  }
  state.counters["table_bytes"] = double(figures.tableBytes);
  state.counters["nodes"] = double(figures.nodes);
  state.counters["arcs"] = double(figures.arcs);
  state.counters["shortcuts"] = double(figures.shortcuts);
  state.counters["core_nodes"] = double(figures.coreNodes);
  if (figures.labelLists)
    state.counters["label_entries_a_list"] = double(figures.labelEntries) / double(figures.labelLists);
  if (kind == 15 && written) {
    const OsmDetourCounts detours = OsmTechDetourCounts(*written);
    state.counters["detour_shortcuts"] = double(detours.detours);
    state.counters["detour_arcs"] = double(detours.arcs);
  }
}

// Every other kind's map of an extract (kinds 16 and 17: one map a degree
// square), written once, with the shift of its roads in map units.
struct OsmKindMaps {
  std::vector<Vdm1File> files;
  int32_t shiftX = 0;
};

// Liechtenstein's tiled hierarchies are moved 0.52° west, where the 9°
// meridian cuts it; the other extracts lie in one degree square each.
double OsmTiledShift(const std::string& name) { return name == "liechtenstein-latest" ? -0.52 : 0; }

bool OsmIsTiled(int kind) { return kind == 16 || kind == 17; }

const OsmKindMaps& OsmKindMapsOf(const std::string& name, int kind) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<OsmKindMaps>> all;
  std::unique_ptr<OsmKindMaps>& maps = all[{name, kind}];
  if (maps) return *maps;
  maps = std::make_unique<OsmKindMaps>();
  const Vdm1MapBuilder& builder = OsmRouteKindRoads(name);
  if (OsmIsTiled(kind)) {
    const double shift = OsmTiledShift(name);
    maps->files = WriteOsmTiledRouteMaps(builder, shift, nullptr, nullptr, kind);
    maps->shiftX = Vdm1WebMercatorPoint(shift, 0).x - Vdm1WebMercatorPoint(0, 0).x;
  } else {
    maps->files.push_back(WriteOsmRouteKindMap(builder, kind, nullptr));
  }
  return *maps;
}

// The routers the queries compare: 10 stands for A* on route table 10.
constexpr int KOsmQueryKinds[] = {10, 13, 18, 11, 14, 16, 15, 17};

// The contraction hierarchies and the turn-expanded hierarchies with hub
// labels, whose routers keep caches of the table.
bool OsmIsHierarchy(int kind) { return kind == 11 || kind == 14 || kind == 16 || kind == 15 || kind == 17; }

// A router of one kind over its own databases, with the shift its route
// points need.
struct OsmKindRouter {
  std::vector<std::unique_ptr<CType1MapDataBase>> dbs;
  std::vector<CMapDataBase*> pointers;
  // The map the hub-label routers match matrix points in (15, 17).
  std::shared_ptr<CMap> map;
  std::unique_ptr<Router::CRouter> router;
  int32_t shiftX = 0;

  // A fresh router of the kind (caches empty) for built-in profile
  // `profileIndex` of the stored hierarchies, or `profile` for the others.
  void Renew(int kind, const RouteProfile& profile, uint64_t profileIndex) {
    router.reset();
    if (kind == 10) {
      router = std::make_unique<AStar::CRouter>(nullptr, pointers, true, nullptr);
    } else if (kind == 13) {
      router = std::make_unique<TurnExpanded::CTurnExpandedRouter>(nullptr, pointers, nullptr, true,
                                                                   TurnExpanded::TLogFunction());
    } else if (kind == 18) {
      router = std::make_unique<CompactRouting::CTurnExpandedCompactRouter>(nullptr, *pointers.front());
    } else if (kind == 15 || kind == 17) {
      router = std::make_unique<Router::CTECHRouter>(map, pointers, kind);
      router->SetBuiltInProfile(profileIndex);
    } else {
      router = std::make_unique<Router::CContractionHierarchyRouter>(nullptr, pointers, kind);
      router->SetBuiltInProfile(profileIndex);
    }
    if (router->CanSetProfile()) {
      router->SetProfile(profile);
      router->SetProfileInternal();
    }
  }
};

std::unique_ptr<OsmKindRouter> OsmMakeKindRouter(const std::string& name, int kind, const RouteProfile& profile,
                                                 uint64_t profileIndex) {
  auto r = std::make_unique<OsmKindRouter>();
  if (kind == 10) {
    r->pointers.push_back(OsmRouting(name).db.get());
  } else {
    const OsmKindMaps& maps = OsmKindMapsOf(name, kind);
    for (const Vdm1File& file : maps.files) {
      r->dbs.push_back(std::make_unique<CType1MapDataBase>(file.Stream(1 << 16)));
      r->pointers.push_back(r->dbs.back().get());
    }
    r->shiftX = maps.shiftX;
    if (kind == 15 || kind == 17)
      r->map = RoadMap(std::make_unique<CType1MapDataBase>(maps.files.front().Stream(1 << 16)));
  }
  r->Renew(kind, profile, profileIndex);
  return r;
}

// The leg's cost, KAstarUnreachable when its ends are not connected or
// one of them has no road the profile may use within reach (the
// contraction hierarchies' route layers leave out the arcs their profile
// cannot travel: a junction of private roads is such a point for the car).
uint64_t OsmKindLeg(Router::CRouter& router, const Point& from, const Point& to) {
  RoutePointInternal start;
  start.Point = from;
  RoutePointInternal end;
  end.Point = to;
  uint64_t cost = 0;
  try {
    router.CalculateRoute(start, end, false, &cost, nullptr);
  } catch (const Result& error) {
    if (error != KErrorRouteStartAndEndNotConnected && error != KErrorNoRoadsNearStartOfRoute &&
        error != KErrorNoRoadsNearEndOfRoute)
      throw;
    return KAstarUnreachable;
  }
  return cost;
}

// The thread's CPU time in microseconds: the machine is shared, so a
// route's own time is read apart from time other processes take.
double OsmThreadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The median and mean of the routes' times, and the share found.
void OsmQueryCounters(benchmark::State& state, std::vector<double>& micros, int64_t found) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  double sum = 0;
  for (const double t : micros) sum += t;
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["mean_us"] = sum / double(micros.size());
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  state.counters["found"] = double(found) / double(micros.size());
}

// The car's route on each of the 1,000 junction pairs with each kind's
// `CalculateRoute` (route-point matching included), timed pair by pair in
// CPU time. Warm: one router, after a first pass over the pairs. Cold: a
// new router for every pair (its node and arc caches empty).
void BM_OsmRouteQueries(benchmark::State& state, const char* name, int kind, bool cold) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  const RouteProfile car(RouteProfileType::Car);
  std::unique_ptr<OsmKindRouter> r = OsmMakeKindRouter(name, kind, car, 0);
  std::vector<std::pair<Point, Point>> pairs = setup.pairs;
  for (auto& [from, to] : pairs) {
    from.x += r->shiftX;
    to.x += r->shiftX;
  }
  // Warm: a first pass, and with VELDSPIRE_OSM_PROFILE_PASSES=<n> n more
  // before the timed one, to give a profiler enough of the legs.
  if (!cold) {
    const char* passes = std::getenv("VELDSPIRE_OSM_PROFILE_PASSES");
    for (int pass = -1; pass < (passes ? std::atoi(passes) : 0); pass++)
      for (const auto& [from, to] : pairs) OsmKindLeg(*r->router, from, to);
  }
  std::vector<double> micros;
  int64_t found = 0;
  uint64_t searched = 0;
  for (auto _ : state) {
    micros.clear();
    found = 0;
    searched = 0;
    for (const auto& [from, to] : pairs) {
      if (cold) {
        state.PauseTiming();
        r->Renew(kind, car, 0);
        state.ResumeTiming();
      }
      const double start = OsmThreadMicros();
      found += OsmKindLeg(*r->router, from, to) != KAstarUnreachable;
      micros.push_back(OsmThreadMicros() - start);
      searched += r->router->RouteCalculationCost();
    }
  }
  OsmQueryCounters(state, micros, found);
  // The search's own measure of its work (the hierarchies: nodes reached
  // by both searches), a mean over the routes found.
  state.counters["search_cost"] = double(searched) / double(std::max<int64_t>(found, 1));
}

// The time-and-distance matrix of the first 100 pairs' starts to their
// ends: the turn-expanded router's (13, one worker thread) or the one the
// turn-expanded hierarchy reads from its hub labels (15). Pairs per second
// of the process's CPU time (the worker's included), which other programs
// on the machine stretch less than the wall time.
void BM_OsmMatrix(benchmark::State& state, const char* name, int kind) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::unique_ptr<OsmKindRouter> r = OsmMakeKindRouter(name, kind, RouteProfile(RouteProfileType::Car), 0);
  if (kind == 13) static_cast<TurnExpanded::CTurnExpandedRouter&>(*r->router).SetMatrixWorkerLimit(1);
  std::vector<Point> from;
  std::vector<Point> to;
  for (size_t i = 0; i < 100 && i < setup.pairs.size(); i++) {
    from.push_back(setup.pairs[i].first);
    to.push_back(setup.pairs[i].second);
  }
  size_t connected = 0;
  for (auto _ : state) {
    const std::vector<uint32_t> matrix = r->router->TimeAndDistanceMatrix(from, to, LocationMatchParam(), nullptr);
    connected = 0;
    for (size_t k = 0; k < matrix.size(); k += 2) connected += matrix[k] != 0xFFFFFFFF;
  }
  const double pairs = double(from.size() * to.size());
  state.counters["pairs_per_second"] =
      benchmark::Counter(pairs * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["connected"] = double(connected) / pairs;
}

// The oracle of the hub-label hierarchies: the turn-expanded graph of the
// map's roads under the profile, as the tool contracts it, its roads
// moved as the router's; legs from the router's start record to its end
// record, and label meetings from piece to piece, each through the
// restricted areas of its ends (which the router opens) and no other.
class OsmTechOracle {
 public:
  OsmTechOracle(CMapDataBase& db, const RouteProfile& profile, int32_t shiftX) {
    TurnExpanded::CTurnExpandedRouter te(nullptr, {&db}, nullptr, false, {});
    te.SetProfile(profile);
    te.SetProfileInternal();
    m_graph = TechGraphFrom(te);
    m_areas = TechAreas(m_graph);
    for (size_t k = 0; k < m_graph.roads.size(); k++) {
      std::vector<std::pair<int32_t, int32_t>> points;
      for (const Point& p : m_graph.roads[k].points) points.emplace_back(p.x + shiftX, p.y);
      m_roads[points] = k;
    }
  }

  uint64_t Leg(Router::CTECHRouterForProfile& router) {
    std::vector<size_t> ends;
    for (const int64_t n : Nodes(router)) ends.push_back(Index(router, n));
    return TechLegOracleCost(
        m_graph, router, [&](int64_t n) { return Index(router, n); }, TechAreaPieces(m_graph, m_areas, ends));
  }

  // For each piece of the start's road and each of the end's: the two
  // pieces, the cost of the meeting of their labels and the oracle's
  // (0xFFFFFFFF where none).
  std::vector<std::tuple<size_t, size_t, uint64_t, uint64_t>> Meetings(Router::CTECHRouterForProfile& router) {
    std::vector<std::tuple<size_t, size_t, uint64_t, uint64_t>> found;
    const auto& s = router.StartPoint();
    const auto& e = router.EndPoint();
    for (const int64_t from : {s.FirstNode, s.SecondNode})
      for (const int64_t to : {e.FirstNode, e.SecondNode}) {
        if (!from || !to || from == to) continue;
        const size_t a = Index(router, from);
        const size_t b = Index(router, to);
        if (m_graph.nodes[a].cost == Router::KNoCost || m_graph.nodes[b].cost == Router::KNoCost) continue;
        const uint64_t met =
            Router::FindBestRoute(router.ReadHubLabel(from).Forward, router.ReadHubLabel(to).Backward).Cost;
        const uint64_t oracle =
            TechOracleCost(m_graph, {{a, 0}}, {{b, m_graph.nodes[b].cost}}, TechAreaPieces(m_graph, m_areas, {a, b}));
        found.emplace_back(a, b, met, std::min<uint64_t>(oracle, Router::KNoCost));
      }
    return found;
  }

 private:
  static std::vector<int64_t> Nodes(const Router::CTECHRouterForProfile& router) {
    std::vector<int64_t> nodes;
    for (const int64_t n : {router.StartPoint().FirstNode, router.StartPoint().SecondNode, router.EndPoint().FirstNode,
                            router.EndPoint().SecondNode})
      if (n) nodes.push_back(n);
    return nodes;
  }

  // The graph's piece of a node reference: its road found by the road
  // object's points, and its direction.
  size_t Index(Router::CTECHRouterForProfile& router, int64_t reference) {
    const auto known = m_index.find(reference);
    if (known != m_index.end()) return known->second;
    const Router::CTECHRouterForProfile::TNodeRef node = router.Node(reference, false);
    const std::unique_ptr<MapObject> road = router.LoadRoad(node->Road);
    const ContourView line = road->ContourByIndex(0);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (size_t i = 0; i < line.Points(); i++)
      points.emplace_back(int32_t(std::lround(line.Point(i).x)), int32_t(std::lround(line.Point(i).y)));
    const auto found = m_roads.find(points);
    if (found == m_roads.end()) throw std::runtime_error("a road of the table that the roads do not hold");
    const size_t index = 2 * found->second + ((node->Flags & Router::CTECHRouterForProfile::KReversed) ? 1 : 0);
    m_index[reference] = index;
    return index;
  }

  TechGraph m_graph;
  std::vector<size_t> m_areas;
  std::map<std::vector<std::pair<int32_t, int32_t>>, size_t> m_roads;
  std::map<int64_t, size_t> m_index;
};

// 10,000 random pairs of junctions against the oracles, once, for the car
// (profile 0) or the walk (profile 2): the turn-expanded router against a
// Dijkstra over the graph it holds after matching, the compact router
// likewise, the
// contraction hierarchies against the node-based Dijkstra with their own
// rules (a difference is counted apart where a restriction binds, that is
// where the oracle without restrictions differs too; no leg may be cheaper
// than the arc-based search allows). Every difference is printed.
void BM_OsmRouteKindOracle(benchmark::State& state, const char* name, int kind, uint64_t profileIndex) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  const RouteProfile profile = OsmBuiltInRouteProfiles()[profileIndex];
  std::unique_ptr<OsmKindRouter> r = OsmMakeKindRouter(name, kind, profile, profileIndex);
  const AStar::CRouteInfo graph(nullptr, {setup.db.get()}, false, false, nullptr, nullptr);
  OsmCHGraph g = OsmCHRoadGraph(graph, profile);
  for (OsmCHGraph::Node& node : g.nodes) node.position.x += r->shiftX;
  OsmCHOracle oracle(g);
  const std::vector<uint32_t> junctions = OsmCHJunctions(g);
  if (junctions.empty()) return state.SkipWithError("no junctions");
  int pairs = 0, reached = 0, equal = 0, explained = 0, mismatches = 0;
  // Hierarchies: differing legs cheaper than the node-based oracle's, and
  // those costing what the arc-based search finds, the cheapest leg that
  // keeps every restriction.
  int cheaper = 0, exactCost = 0;
  // The hub-label hierarchies (15, 17): the turn-expanded graph the tool
  // made them from, and the label meetings of the matched pieces.
  const bool labelled = kind == 15 || kind == 17;
  std::optional<OsmTechOracle> tech;
  if (labelled) tech.emplace(*setup.db, profile, r->shiftX);
  int labelPairs = 0, labelEqual = 0;
  // Legs from and to points on private roads (contraction hierarchies).
  std::vector<uint32_t> privateArcs;
  for (uint32_t a = 0; a < g.roadArcs; a++)
    if (g.arcs[a].restrictedCost != Router::KNoCost && g.arcs[a].from != g.arcs[a].to && g.arcs[a].points.size() >= 3)
      privateArcs.push_back(a);
  int privatePairs = 0, privateReached = 0, privateEqual = 0, privateBound = 0;
  for (auto _ : state) {
    std::mt19937 random(uint32_t(11 + profileIndex));
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    for (int i = 0, n = OsmOraclePairs(); i < n; i++) {
      const uint32_t a = junctions[pick(random)];
      const uint32_t b = junctions[pick(random)];
      const Point pa = g.nodes[a].position;
      const Point pb = g.nodes[b].position;
      const uint64_t cost = OsmKindLeg(*r->router, pa, pb);
      pairs++;
      reached += cost != KAstarUnreachable;
      uint64_t expected = 0;
      bool isExplained = false;
      const char* why = "";
      if (kind == 13) {
        auto& te = static_cast<TurnExpanded::CTurnExpandedRouter&>(*r->router);
        expected = TurnRouterOracle(te, te.StartNode(), te.EndNode());
      } else if (kind == 18) {
        auto& compact = static_cast<CompactRouting::CTurnExpandedCompactRouter&>(*r->router);
        expected = CompactOracle(compact.Graph(), *compact.Graph().Calculation(), compact.ProfileInternal());
      } else if (labelled) {
        auto& current = static_cast<Router::CTECHRouter&>(*r->router).Current();
        expected = tech->Leg(current);
        for (const auto& [from, to, met, meeting] : tech->Meetings(current)) {
          labelPairs++;
          if (met == meeting) {
            labelEqual++;
            continue;
          }
          mismatches++;
          std::fprintf(stderr, "%s %d %s: label meeting: pieces %zu to %zu: labels %llu, oracle %llu\n", name, kind,
                       profile.Name.c_str(), from, to, (unsigned long long)met, (unsigned long long)meeting);
        }
      } else {
        expected = oracle.Leg(a, b, true);
        const uint64_t exact = oracle.ArcLeg(a, b);
        if (cost != expected) {
          cheaper += cost < expected;
          exactCost += cost == exact;
        }
        if (cost != KAstarUnreachable && cost < exact) {
          mismatches++;
          std::fprintf(stderr, "%s %d %s: passes a forbidden turn: (%d, %d) to (%d, %d): router %llu, oracle %llu\n",
                       name, kind, profile.Name.c_str(), pa.x, pa.y, pb.x, pb.y, (unsigned long long)cost,
                       (unsigned long long)expected);
          continue;
        }
        isExplained = oracle.Leg(a, b, false) != expected;
        why = "a restriction binds";
      }
      if (cost == expected) {
        equal++;
        continue;
      }
      (isExplained ? explained : mismatches)++;
      std::fprintf(stderr, "%s %d %s: %s: (%d, %d) to (%d, %d): router %llu, oracle %llu\n", name, kind,
                   profile.Name.c_str(), isExplained ? why : "mismatch", pa.x, pa.y, pb.x, pb.y,
                   (unsigned long long)cost, (unsigned long long)expected);
    }
    // Contraction hierarchies: a tenth as many legs between a point on a
    // private road (one the profile may use only with authorisation), at
    // the middle point of its line, and a random junction, one way or the
    // other, against the oracle's legs from or to that point, which open
    // the private roads around it as the router does (a difference is
    // counted apart where a restriction binds, as above).
    if (OsmIsHierarchy(kind) && !labelled && !privateArcs.empty()) {
      std::uniform_int_distribution<size_t> pickArc(0, privateArcs.size() - 1);
      for (int i = 0, n = OsmOraclePairs() / 10; i < n; i++) {
        const uint32_t a = privateArcs[pickArc(random)];
        const uint32_t b = junctions[pick(random)];
        const std::vector<Point>& line = g.arcs[a].points;
        const size_t k = line.size() / 2;
        const double before = Router::ArcDistance(*setup.db, line.data(), line.data() + k + 1);
        const double whole = Router::ArcDistance(*setup.db, line.data(), line.data() + line.size());
        const auto apart = [&](Point end) {
          return std::hypot(double(end.x - line[k].x), double(end.y - line[k].y)) > 6 * 32;
        };
        if (!apart(line.front()) || !apart(line.back()) || !(whole > 0)) continue;
        const Point p(line[k].x + r->shiftX, line[k].y);
        const OsmCHPlace place{a, before / whole};
        const bool out = i % 2 == 0;
        const Point pb = g.nodes[b].position;
        const uint64_t cost = out ? OsmKindLeg(*r->router, p, pb) : OsmKindLeg(*r->router, pb, p);
        const uint64_t expected = out ? oracle.Leg(place, b, true) : oracle.Leg(b, place, true);
        privatePairs++;
        privateReached += cost != KAstarUnreachable;
        if (cost == expected) {
          privateEqual++;
          continue;
        }
        const uint64_t free = out ? oracle.Leg(place, b, false) : oracle.Leg(b, place, false);
        privateBound += free != expected;
        std::fprintf(stderr, "%s %d %s: private road, %s: (%d, %d) %s (%d, %d): router %llu, oracle %llu\n", name, kind,
                     profile.Name.c_str(), free != expected ? "a restriction binds" : "mismatch", p.x, p.y,
                     out ? "to" : "from", pb.x, pb.y, (unsigned long long)cost, (unsigned long long)expected);
      }
    }
  }
  state.counters["pairs"] = pairs;
  state.counters["reached"] = reached;
  state.counters["equal"] = equal;
  if (kind != 13) state.counters["restriction_binds"] = explained;
  state.counters["mismatches"] = mismatches;
  if (labelled) {
    state.counters["label_pairs"] = labelPairs;
    state.counters["label_equal"] = labelEqual;
  } else if (OsmIsHierarchy(kind)) {
    state.counters["differing_cheaper"] = cheaper;
    state.counters["differing_exact"] = exactCost;
    state.counters["private_pairs"] = privatePairs;
    state.counters["private_reached"] = privateReached;
    state.counters["private_equal"] = privateEqual;
    state.counters["private_restriction_binds"] = privateBound;
  }
}

// A child process's wall time and peak resident memory, its output in
// `log`; negative seconds when it failed. The peak comes from GNU time
// (Debian's time, scripts/setup.sh --bench), which starts the program from
// its own small process: a process spawned from this one would count this
// one's memory as its own (Linux carries the parent's peak over into the
// child's at exec). Without GNU time the peak is 0.
struct OsmChildRun {
  double seconds = -1;
  double peakKb = 0;
};

constexpr const char* KOsmGnuTime = "/usr/bin/time";

OsmChildRun OsmRunChild(std::vector<std::string> arguments, const std::string& log) {
  OsmChildRun run;
  const bool timed = ::access(KOsmGnuTime, X_OK) == 0;
  if (timed) arguments.insert(arguments.begin(), {KOsmGnuTime, "-f", "peak_kb %M"});
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (timed && line.rfind("peak_kb ", 0) == 0) run.peakKb = std::atof(line.c_str() + 8);
  return run;
}

// The folder of the extract's files in the build folder.
std::string OsmKindDir(const std::string& name) {
  const std::string dir = VELDSPIRE_OSM_ROUTING_DIR;
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/" + name).c_str(), 0755);
  return dir + "/" + name;
}

// osm2vdm1 as a program writing the routable map with route table `kind`
// (0: the A* tables 10 and 12): its wall time and peak memory, and for the
// other kinds its own preparation time (reading the OSM file left out).
void BM_OsmRouteKindProcess(benchmark::State& state, const char* name, int kind) {
  const std::string path = OsmRoutingExtract(name);
  if (!OsmRoutingFileExists(path)) return state.SkipWithError("the shared test data is missing");
  const std::string dir = OsmKindDir(name);
  const std::string output = dir + "/kind" + std::to_string(kind) + ".vdm1";
  std::vector<std::string> arguments{VELDSPIRE_OSM2VDM1, path, output, "--route"};
  if (kind) {
    arguments.insert(arguments.end(), {"--route-table", std::to_string(kind)});
    if (OsmIsTiled(kind)) {
      char shift[32];
      std::snprintf(shift, sizeof shift, "%.2f", OsmTiledShift(name));
      arguments.insert(arguments.end(), {"--shift-longitude", shift});
    }
  }
  double peakKb = 0;
  double preparation = 0;
  for (auto _ : state) {
    const OsmChildRun run = OsmRunChild(arguments, dir + "/osm2vdm1.log");
    if (run.seconds < 0) return state.SkipWithError("osm2vdm1 failed");
    state.SetIterationTime(run.seconds);
    peakKb = std::max(peakKb, run.peakKb);
    std::ifstream log(dir + "/osm2vdm1.log");
    std::string line;
    while (std::getline(log, line))
      if (line.rfind("preparation ", 0) == 0) preparation = std::atof(line.c_str() + 12);
  }
  state.counters["peak_mb"] = peakKb / 1024;
  if (kind) state.counters["preparation_s"] = preparation;
  // The written maps are not needed.
  for (const std::string& file : {output, std::string(dir + "/osm2vdm1.log")}) std::remove(file.c_str());
  if (OsmIsTiled(kind)) std::system(("rm -f '" + dir + "'/kind" + std::to_string(kind) + "-*.vdm1").c_str());
}

#ifdef VELDSPIRE_ROUTINO_PEER

// Routino's database of an extract, built once by planetsplitter.
struct OsmRoutinoPeer {
  std::string error;
  Routino_Database* database = nullptr;
  double splitSeconds = 0;
};

// Without pruning: by default planetsplitter drops the nodes of nearly
// straight roads and merges short segments, which shortens every curved
// road (monaco's shortest routes by 2.6 % at the median against the roads'
// own points), and takes access from small isolated groups of roads.
// Its wall time and peak memory.
OsmChildRun OsmRunPlanetsplitter(const std::string& name) {
  return OsmRunChild({VELDSPIRE_PLANETSPLITTER, "--prune-none", "--dir=" + OsmKindDir(name), "--prefix=" + name,
                      std::string("--tagging=") + VELDSPIRE_ROUTINO_TAGGING, OsmRoutingExtract(name)},
                     OsmKindDir(name) + "/planetsplitter.log");
}

// Routino's profiles with "motorcar-shortest" added: motorcar with every
// highway it allows preferred alike and no way property but paved
// preferred. Routino's shortest route divides each length by the
// preferences of its highway and properties (motorcar: residential 50 %,
// service 40 %, multilane 60 %), so with motorcar's own it is not the
// shortest one where road types mix. Paved keeps its 100 %: motorcar
// refuses unpaved ways. (A profile made through Routino's user profile
// loses its one-way and turn rules in Routino 3.3.3.) The file written;
// the installed one when the motorcar profile is not found in it.
std::string OsmRoutinoProfiles() {
  std::ifstream in(VELDSPIRE_ROUTINO_PROFILES);
  std::stringstream text;
  text << in.rdbuf();
  std::string profiles = text.str();
  std::smatch found;
  const std::string end = "</routino-profiles>";
  if (!std::regex_search(profiles, found, std::regex(R"x(  <profile name="motorcar"[\s\S]*?</profile>\n)x")) ||
      profiles.find(end) == std::string::npos)
    return VELDSPIRE_ROUTINO_PROFILES;
  std::string shortest =
      std::regex_replace(found.str(), std::regex(R"x(name="motorcar")x"), R"x(name="motorcar-shortest")x");
  shortest = std::regex_replace(shortest, std::regex(R"x((<preference highway="\w+"\s+percent=")[1-9][0-9]*")x"),
                                R"x($01100")x");
  shortest = std::regex_replace(
      shortest,
      std::regex(R"x((<property type="(multilane|bridge|tunnel|footroute|bicycleroute)"\s+percent=")[0-9]+")x"),
      R"x($0150")x");
  profiles.insert(profiles.find(end), shortest);
  const std::string path = std::string(VELDSPIRE_OSM_ROUTING_DIR) + "/profiles-shortest.xml";
  ::mkdir(VELDSPIRE_OSM_ROUTING_DIR, 0755);
  std::ofstream(path) << profiles;
  return path;
}

OsmRoutinoPeer& OsmRoutino(const std::string& name) {
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    Routino_ParseXMLProfiles(OsmRoutinoProfiles().c_str());
    Routino_ParseXMLTranslations(VELDSPIRE_ROUTINO_TRANSLATIONS);
  }
  static std::map<std::string, OsmRoutinoPeer> peers;
  OsmRoutinoPeer& peer = peers[name];
  if (peer.database || !peer.error.empty()) return peer;
  if (!OsmRoutingFileExists(OsmRoutingExtract(name))) {
    peer.error = "the shared test data is missing";
    return peer;
  }
  peer.splitSeconds = OsmRunPlanetsplitter(name).seconds;
  if (peer.splitSeconds < 0) {
    peer.error = "planetsplitter failed";
    return peer;
  }
  peer.database = Routino_LoadDatabase(OsmKindDir(name).c_str(), name.c_str());
  if (!peer.database) peer.error = "Routino cannot load its database";
  return peer;
}

// Routino's route between two points in degrees: its length in metres
// (with `withLength`; else 0), or a negative value when it finds none.
// `measuredMetres` receives the length of its list of points measured on
// the ellipsoid as ours are: Routino keeps each segment's length in whole
// metres rounded down, which shortens its routes by about half a metre a
// segment.
double OsmRoutinoRoute(Routino_Database* database, Routino_Profile* profile, Routino_Translation* translation,
                       const PointFP& from, const PointFP& to, bool shortest, bool withLength,
                       double* snapMetres = nullptr, double* measuredMetres = nullptr) {
  Routino_Waypoint* points[2] = {Routino_FindWaypoint(database, profile, from.y, from.x),
                                 Routino_FindWaypoint(database, profile, to.y, to.x)};
  double length = -1;
  if (points[0] && points[1]) {
    // Without a list the route is calculated and nothing is written: its
    // success is told by the error number. (The short text list,
    // ROUTINO_ROUTE_LIST_TEXT, crashes in Routino 3.3.3.)
    const int options =
        (shortest ? ROUTINO_ROUTE_SHORTEST : ROUTINO_ROUTE_QUICKEST) | (withLength ? ROUTINO_ROUTE_LIST_TEXT_ALL : 0);
    Routino_Output* route = Routino_CalculateRoute(database, profile, translation, points, 2, options, nullptr);
    if (route) {
      const Routino_Output* last = route;
      while (last->next) last = last->next;
      length = double(last->dist) * 1000;
      // How far Routino's matched ends lie from the points (its list holds
      // radians).
      if (snapMetres) {
        const auto metres = [](const Routino_Output& p, const PointFP& q) {
          const double dx = (double(p.lon) * 180 / M_PI - q.x) * std::cos(q.y * M_PI / 180);
          const double dy = double(p.lat) * 180 / M_PI - q.y;
          return std::sqrt(dx * dx + dy * dy) * 111319.49;
        };
        *snapMetres = std::max(metres(*route, from), metres(*last, to));
      }
      if (measuredMetres) {
        const Routino_Output* point = route;
        PointFP degrees;
        *measuredMetres = SphericalPolylineLength([&]() -> const PointFP* {
          if (!point) return nullptr;
          degrees = PointFP(double(point->lon) * 180 / M_PI, double(point->lat) * 180 / M_PI);
          point = point->next;
          return &degrees;
        });
      }
      Routino_DeleteRoute(route);
    } else if (!withLength && Routino_errno == ROUTINO_ERROR_NONE) {
      length = 0;
    }
  }
  std::free(points[0]);
  std::free(points[1]);
  return length;
}

// Routino's profile for our car (quickest) or shortest profile; null when
// it is not usable with the database.
Routino_Profile* OsmRoutinoProfile(Routino_Database* database, bool shortest) {
  Routino_Profile* profile = Routino_GetProfile(shortest ? "motorcar-shortest" : "motorcar");
  if (!profile || Routino_ValidateProfile(database, profile) != 0) return nullptr;
  return profile;
}

// Our setup of a map with Routino's database of it, and Routino's car
// profile (quickest or shortest) and translation.
struct OsmRoutinoRun {
  OsmRoutingSetup& setup;
  Routino_Database* database;
  Routino_Profile* profile;
  Routino_Translation* translation;
};

// The map's setup and Routino's pieces for it; nothing, with the benchmark
// skipped and the reason given, where any of them is not usable.
std::optional<OsmRoutinoRun> OsmRoutinoStart(benchmark::State& state, const char* name, bool shortest) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return std::nullopt;
  }
  OsmRoutinoPeer& peer = OsmRoutino(name);
  if (!peer.error.empty()) {
    state.SkipWithError(peer.error.c_str());
    return std::nullopt;
  }
  Routino_Profile* profile = OsmRoutinoProfile(peer.database, shortest);
  Routino_Translation* translation = Routino_GetTranslation("");
  if (!profile || !translation) {
    state.SkipWithError("Routino's motorcar profile or its translation is not usable");
    return std::nullopt;
  }
  return OsmRoutinoRun{setup, peer.database, profile, translation};
}

void BM_RoutinoPlanetsplitter(benchmark::State& state, const char* name) {
  if (!OsmRoutingFileExists(OsmRoutingExtract(name))) return state.SkipWithError("the shared test data is missing");
  double peakKb = 0;
  for (auto _ : state) {
    const OsmChildRun run = OsmRunPlanetsplitter(name);
    if (run.seconds < 0) return state.SkipWithError("planetsplitter failed");
    state.SetIterationTime(run.seconds);
    peakKb = std::max(peakKb, run.peakKb);
  }
  state.counters["peak_mb"] = peakKb / 1024;
}

// Routino's quickest motorcar route on the same 1,000 pairs as
// BM_OsmRouteQueries, its waypoints found once beforehand:
// `Routino_CalculateRoute` alone, timed pair by pair in CPU time.
void BM_RoutinoQueries(benchmark::State& state, const char* name) {
  const std::optional<OsmRoutinoRun> routino = OsmRoutinoStart(state, name, false);
  if (!routino) return;
  const auto& [setup, database, profile, translation] = *routino;
  // Routino 3.3.3 keeps state between finding a route's waypoints and
  // routing between them (routing from waypoints found for other pairs in
  // between fails): each pair's waypoints are found just before its route,
  // untimed.
  std::vector<double> micros;
  int64_t found = 0;
  for (auto _ : state) {
    micros.clear();
    found = 0;
    for (const auto& [from, to] : setup.degrees) {
      Routino_Waypoint* points[2] = {Routino_FindWaypoint(database, profile, from.y, from.x),
                                     Routino_FindWaypoint(database, profile, to.y, to.x)};
      const double start = OsmThreadMicros();
      Routino_Output* route = nullptr;
      if (points[0] && points[1])
        route = Routino_CalculateRoute(database, profile, translation, points, 2, ROUTINO_ROUTE_QUICKEST, nullptr);
      // Without a list nothing is returned: success is told by the error
      // number.
      found += route || (points[0] && points[1] && Routino_errno == ROUTINO_ERROR_NONE);
      if (route) Routino_DeleteRoute(route);
      micros.push_back(OsmThreadMicros() - start);
      std::free(points[0]);
      std::free(points[1]);
    }
  }
  OsmQueryCounters(state, micros, found);
}

void BM_RoutinoRoutes(benchmark::State& state, const char* name, bool shortest) {
  const std::optional<OsmRoutinoRun> routino = OsmRoutinoStart(state, name, shortest);
  if (!routino) return;
  const auto& [setup, database, profile, translation] = *routino;
  int64_t routes = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : setup.degrees) {
      found += OsmRoutinoRoute(database, profile, translation, from, to, shortest, false) >= 0;
      routes++;
    }
  }
  state.counters["routes"] = benchmark::Counter(double(routes), benchmark::Counter::kIsRate);
  state.counters["us_per_route"] =
      benchmark::Counter(double(routes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["found"] = double(found) / double(std::max<int64_t>(routes, 1));
}

// Our shortest lengths against Routino's on the route pairs, once.
void BM_OsmShortestAgainstRoutino(benchmark::State& state, const char* name) {
  const std::optional<OsmRoutinoRun> routino = OsmRoutinoStart(state, name, true);
  if (!routino) return;
  const auto& [setup, database, profile, translation] = *routino;
  OsmUse(*setup.router, OsmShortestProfile());
  struct TDifference {
    double relative;
    double ours;
    double theirs;
    // Against Routino's route measured as ours are.
    double measuredRelative;
    double measured;
    size_t pair;
  };
  std::vector<TDifference> differences;
  int onlyOurs = 0;
  int onlyTheirs = 0;
  int snappedElsewhere = 0;
  for (auto _ : state) {
    differences.clear();
    for (size_t i = 0; i < setup.pairs.size(); i++) {
      const bool ours = AstarLeg(*setup.router, setup.pairs[i].first, setup.pairs[i].second) != KAstarUnreachable;
      double snap = 0;
      double measured = 0;
      const double theirs = OsmRoutinoRoute(database, profile, translation, setup.degrees[i].first,
                                            setup.degrees[i].second, true, true, &snap, &measured);
      // Routino matches a point to the nearest segment of any road, which
      // can be a tunnel or bridge passing a junction it does not share.
      if (theirs >= 0 && snap > KOsmSnapMetres) {
        snappedElsewhere++;
        continue;
      }
      if (!ours || theirs < 0) {
        onlyOurs += ours && theirs < 0;
        onlyTheirs += !ours && theirs >= 0;
        continue;
      }
      const double length = OsmLegLength(*setup.router);
      const auto relative = [&](double other) {
        return other > 0 ? std::fabs(length - other) / other : (length > 0 ? 1 : 0);
      };
      differences.push_back({relative(theirs), length, theirs, relative(measured), measured, i});
    }
  }
  std::vector<double> own;
  for (const TDifference& d : differences) own.push_back(d.relative);
  std::sort(own.begin(), own.end());
  std::sort(differences.begin(), differences.end(),
            [](const TDifference& a, const TDifference& b) { return a.measuredRelative < b.measuredRelative; });
  const auto at = [&](double q, bool measured) {
    if (differences.empty()) return 0.0;
    const size_t k = size_t(q * double(differences.size() - 1));
    return (measured ? differences[k].measuredRelative : own[k]) * 100;
  };
  for (size_t k = differences.size(); k-- > 0 && k + 5 >= differences.size();) {
    const TDifference& d = differences[k];
    std::fprintf(stderr, "%s largest: %.6f,%.6f to %.6f,%.6f: ours %.0f m, Routino %.0f m (its own %.0f m, %.1f %%)\n",
                 name, setup.degrees[d.pair].first.y, setup.degrees[d.pair].first.x, setup.degrees[d.pair].second.y,
                 setup.degrees[d.pair].second.x, d.ours, d.measured, d.theirs, d.measuredRelative * 100);
  }
  // VELDSPIRE_OSM_ROUTE_TRACE=1 prints our route of each of those pairs,
  // arc by arc, for tracing them against Routino's own route list.
  if (std::getenv("VELDSPIRE_OSM_ROUTE_TRACE")) {
    for (const TDifference& d : differences)
      std::fprintf(stderr, "%s pair %.6f,%.6f to %.6f,%.6f: ours %.0f m, Routino %.0f m (its own %.0f m)\n", name,
                   setup.degrees[d.pair].first.y, setup.degrees[d.pair].first.x, setup.degrees[d.pair].second.y,
                   setup.degrees[d.pair].second.x, d.ours, d.measured, d.theirs);
    for (size_t k = differences.size(); k-- > 0 && k + 5 >= differences.size();) {
      const size_t i = differences[k].pair;
      AstarLeg(*setup.router, setup.pairs[i].first, setup.pairs[i].second);
      std::fprintf(stderr, "%s route %.6f,%.6f to %.6f,%.6f:\n", name, setup.degrees[i].first.y,
                   setup.degrees[i].first.x, setup.degrees[i].second.y, setup.degrees[i].second.x);
      double total = 0;
      for (size_t r = 0; r < setup.router->RouteNodes().size(); r++) {
        const AStar::CNode* n = setup.router->RouteNodes()[r];
        const PointFP at = setup.db->MapCoordinatesToDegrees(PointFP(n->Point.x, n->Point.y));
        const AStar::TArc* a = setup.router->RouteArcs()[r];
        std::string label;
        uint32_t feature = 0;
        if (a) {
          total += a->Length;
          if (const std::unique_ptr<MapObject> object = a->LoadMapObject()) {
            label = object->Label().CreateUtf8String();
            feature = object->FeatureInfo().RawValue();
          }
        }
        std::fprintf(stderr, "  %.6f,%.6f %6.0f m object %llu feature %08x %s\n", at.y, at.x, total,
                     a ? (unsigned long long)a->ObjectId : 0ull, feature, label.c_str());
      }
    }
  }
  state.counters["compared"] = double(differences.size());
  state.counters["median_diff_pct"] = at(0.5, true);
  state.counters["p95_diff_pct"] = at(0.95, true);
  state.counters["median_diff_own_pct"] = at(0.5, false);
  state.counters["p95_diff_own_pct"] = at(0.95, false);
  state.counters["only_ours"] = onlyOurs;
  state.counters["only_routino"] = onlyTheirs;
  state.counters["routino_snapped_elsewhere"] = snappedElsewhere;
}

#endif

// How a benchmark of each map is timed; every one reports milliseconds.
// The pairs a profile and mode of the router oracle runs:
// VELDSPIRE_OSM_ROUTER_ORACLE_PAIRS for a shorter run (the first pairs of
// the full run), else 1,000.
size_t OsmRouterOraclePairs() {
  const char* text = std::getenv("VELDSPIRE_OSM_ROUTER_ORACLE_PAIRS");
  const int pairs = text ? std::atoi(text) : 0;
  return pairs > 0 ? size_t(pairs) : size_t(KOsmRoutePairs);
}

// The road graph of an extract's roads, for the oracle.
const AStar::CRouteInfo& OsmOracleGraph(const std::string& name) {
  static std::map<std::string, std::unique_ptr<AStar::CRouteInfo>> graphs;
  std::unique_ptr<AStar::CRouteInfo>& graph = graphs[name];
  if (!graph)
    graph = std::make_unique<AStar::CRouteInfo>(nullptr, std::vector<CMapDataBase*>{OsmRouting(name).db.get()}, false,
                                                false, nullptr, nullptr);
  return *graph;
}

// A framework over the kind's map files, written into the build folder
// (the tiles of a tiled kind loaded into it as the application loads them).
std::unique_ptr<Framework> OsmOracleFramework(const std::string& name, int kind, std::string& error) {
  std::vector<std::string> paths;
  const std::string dir = OsmKindDir(name);
  if (kind == 10) {
    paths.push_back(dir + "/oracle-kind10.vdm1");
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(OsmRouting(name).file.bytes.data()),
               std::streamsize(OsmRouting(name).file.bytes.size()));
  } else {
    const OsmKindMaps& maps = OsmKindMapsOf(name, kind);
    for (size_t k = 0; k < maps.files.size(); k++) {
      paths.push_back(dir + "/oracle-kind" + std::to_string(kind) + "-" + std::to_string(k) + ".vdm1");
      std::ofstream(paths.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(maps.files[k].bytes.data()),
                 std::streamsize(maps.files[k].bytes.size()));
    }
  }
  Framework::Param param;
  param.MapFileName = String(paths.front().c_str());
  param.StyleSheetText = "<VeldspireStyleSheet></VeldspireStyleSheet>";
  Result result = KErrorNone;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  if (!framework || result != KErrorNone) {
    error = "the framework does not open the map: " + std::to_string(uint32_t(result));
    return nullptr;
  }
  for (size_t k = 1; k < paths.size(); k++) {
    result = framework->LoadMap(String(paths[k].c_str()), nullptr, FilePolicy::Default);
    if (result != KErrorNone) {
      error = "the framework does not load a tile: " + std::to_string(uint32_t(result));
      return nullptr;
    }
  }
  return framework;
}

// Every router's routes through the framework against the turn-aware
// oracle under the model its design gives it, on the same seeded junction
// pairs for every router (per profile): car, cycle and walk, fastest and
// shortest (the hierarchies: their stored fastest profiles, by index).
// Counters per profile and mode: pairs, connected (by the oracle), routed,
// equal, ties, within bound, beyond (of them at turn restrictions and
// turning on from another arrival), broken rules, off the graph, not
// routed, length off; the worst share dearer. Every difference is printed
// with VELDSPIRE_OSM_ORACLE_NOTES=1, the summaries always. With
// `alongRoads` (BM_OsmRouterOracleAlongRoads) the pairs are of places
// part-way along roads rather than of junctions (OracleCheckSpotPairs).
void BM_OsmRouterOracle(benchmark::State& state, const char* name, int kind, bool alongRoads) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  const OracleRouterRow& row = OracleRouterRowOf(kind);
  const AStar::CRouteInfo& graph = OsmOracleGraph(name);
  std::string error;
  const std::unique_ptr<Framework> framework = OsmOracleFramework(name, kind, error);
  if (!framework) return state.SkipWithError(error.c_str());
  const int32_t shiftX = OsmIsTiled(kind) ? OsmKindMapsOf(name, kind).shiftX : 0;
  const bool notes = std::getenv("VELDSPIRE_OSM_ORACLE_NOTES") != nullptr;
  const bool routes = std::getenv("VELDSPIRE_OSM_ORACLE_ROUTES") != nullptr;
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  for (auto _ : state) {
    for (size_t p = 0; p < profiles.size(); p++)
      for (const bool shortest : {false, true}) {
        if (row.storedProfiles && shortest) continue;
        RouteProfile profile = profiles[p];
        profile.Shortest = shortest;
        if (row.storedProfiles && framework->SetBuiltInRouteProfile(uint32_t(p)) != KErrorNone)
          return state.SkipWithError("no stored profile");
        const TurnOracle oracle(graph, profile, row.model);
        const auto route = [&](Point a, Point b, Result& code) {
          const std::vector<PointFP> points{PointFP(a.x, a.y), PointFP(b.x, b.y)};
          return framework->CreateRoute(code, profile, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
        };
        const OracleCheckResult result =
            alongRoads
                ? CheckSpotRoutesAgainstOracle(oracle,
                                               OracleCheckSpotPairs(oracle, OsmRouterOraclePairs(), uint32_t(7 + p)),
                                               route, row.bound, shiftX)
                : CheckRoutesAgainstOracle(oracle, OracleCheckPairs(oracle, OsmRouterOraclePairs(), uint32_t(7 + p)),
                                           route, row.bound, shiftX);
        const std::string mode = profile.Name + (shortest ? "_shortest" : "_fastest");
        std::fprintf(stderr, "%s %d %s: %s\n", name, kind, mode.c_str(), result.Summary().c_str());
        if (notes)
          for (const std::string& note : result.notes) std::fprintf(stderr, "  %s\n", note.c_str());
        if (routes)
          for (const std::string& line : result.routes)
            std::fprintf(stderr, "route %s %d %s %s\n", name, kind, mode.c_str(), line.c_str());
        size_t unrouted = 0;
        for (const auto& [cause, n] : result.unrouted) unrouted += n;
        state.counters[mode + "_connected"] = double(result.connected);
        state.counters[mode + "_routed"] = double(result.routed);
        state.counters[mode + "_equal"] = double(result.equal);
        state.counters[mode + "_ties"] = double(result.ties);
        state.counters[mode + "_within_bound"] = double(result.withinBound);
        state.counters[mode + "_beyond"] = double(result.different);
        state.counters[mode + "_beyond_at_restrictions"] = double(result.beyondAtRestrictions);
        state.counters[mode + "_beyond_other_arrival"] = double(result.beyondByOtherArrival);
        state.counters[mode + "_rules_broken"] = double(result.ruleBroken);
        state.counters[mode + "_off_graph"] = double(result.offGraph);
        state.counters[mode + "_not_routed"] = double(unrouted);
        state.counters[mode + "_length_off"] = double(result.lengthOff);
        state.counters[mode + "_worst_share"] = result.worstShare;
      }
  }
}

// The compact router's car-shortest routes against the turn-expanded
// router's on the oracle's car pairs, through the framework: the pairs
// where both route and the lengths differ by more than a metre (a tie of
// whole-metre costs may take a way a fraction of a metre longer), printed,
// and of them those where the turn-expanded route uses restricted roads
// that the compact router opens only round a leg's ends (the turn-expanded
// router may enter them after its last public road).
void BM_OsmCompactShortestLengths(benchmark::State& state, const char* name) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::string error;
  const std::unique_ptr<Framework> compact = OsmOracleFramework(name, 18, error);
  const std::unique_ptr<Framework> turn = OsmOracleFramework(name, 13, error);
  if (!compact || !turn) return state.SkipWithError(error.c_str());
  RouteProfile profile(RouteProfileType::Car);
  profile.Shortest = true;
  const AStar::CRouteInfo& graph = OsmOracleGraph(name);
  const TurnOracle oracle(graph, profile, OracleRouterRowOf(18).model);
  size_t both = 0;
  size_t equal = 0;
  size_t byAccess = 0;
  double worst = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : OracleCheckPairs(oracle, OsmRouterOraclePairs(), 7)) {
      const Point pa = graph.Nodes()[a].Point;
      const Point pb = graph.Nodes()[b].Point;
      const std::vector<PointFP> points{PointFP(pa.x, pa.y), PointFP(pb.x, pb.y)};
      Result ca = KErrorNone;
      Result cb = KErrorNone;
      const auto x = compact->CreateRoute(ca, profile, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
      const auto y = turn->CreateRoute(cb, profile, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
      if (!x || !y) continue;
      both++;
      const double off = std::fabs(x->Distance - y->Distance);
      worst = std::max(worst, off);
      if (off <= 1) {
        equal++;
        continue;
      }
      // The turn-expanded route priced under the compact router's model.
      std::vector<Point> path;
      for (size_t i = 0; i < y->Path.Points(); i++) path.push_back(y->Path.Point(i).ToPoint());
      std::vector<uint32_t> pieces;
      std::string why;
      const bool access = oracle.PiecesOf(a, b, path, pieces, &why) && !oracle.Price(a, b, pieces, &why).Found();
      byAccess += access;
      std::fprintf(stderr, "%s car shortest: (%d, %d) to (%d, %d): compact %.1f m, turn-expanded %.1f m%s\n", name,
                   pa.x, pa.y, pb.x, pb.y, x->Distance, y->Distance,
                   access ? " (restricted roads away from the ends)" : "");
    }
  }
  state.counters["both_routed"] = double(both);
  state.counters["equal_within_a_metre"] = double(equal);
  state.counters["differing_by_access_model"] = double(byAccess);
  state.counters["worst_metres"] = worst;
}

// The car's route on the 1,000 junction pairs of BM_OsmRouteQueries
// through `Framework::CreateRoute` (the route server's router, point
// matching, the leg, the route with its segments and instructions) over
// the kind's map files, timed pair by pair in CPU time after a first pass
// over the pairs; the first route of the framework (its router made, the
// tables opened) is timed apart as `first_ms`.
void BM_OsmFrameworkRoutes(benchmark::State& state, const char* name, int kind) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::string error;
  const std::unique_ptr<Framework> framework = OsmOracleFramework(name, kind, error);
  if (!framework) return state.SkipWithError(error.c_str());
  if (OsmIsHierarchy(kind) && framework->SetBuiltInRouteProfile(0) != KErrorNone)
    return state.SkipWithError("no stored profile");
  const int32_t shiftX = OsmIsTiled(kind) ? OsmKindMapsOf(name, kind).shiftX : 0;
  const RouteProfile car(RouteProfileType::Car);
  std::vector<RouteCoordSet> requests;
  for (const auto& [from, to] : setup.pairs) {
    const std::vector<PointFP> points{PointFP(from.x + shiftX, from.y), PointFP(to.x + shiftX, to.y)};
    requests.emplace_back(points, CoordType::Map, LocationMatchParam());
  }
  const auto route = [&](const RouteCoordSet& points) {
    Result code = KErrorNone;
    return framework->CreateRoute(code, car, points) != nullptr;
  };
  // With VELDSPIRE_OSM_ROUTE_DUMP=<folder>, every pair's route (length,
  // time, segments and instructions) is written there first, to compare
  // the routes of two builds.
  if (const char* dump = std::getenv("VELDSPIRE_OSM_ROUTE_DUMP")) {
    std::ofstream out(std::string(dump) + "/" + name + "-" + std::to_string(kind) + ".txt");
    out.precision(17);
    for (const RouteCoordSet& points : requests) {
      Result code = KErrorNone;
      const std::unique_ptr<Route> r = framework->CreateRoute(code, car, points);
      if (!r) {
        out << "no route " << uint32_t(code) << "\n";
        continue;
      }
      out << r->Distance << " m " << r->Time << " s " << r->Segments.size() << " segments\n";
      // Each segment's length, time, turn and points, so that a changed
      // way or measure shows even where the instructions read the same.
      for (const auto& segment : r->Segments) {
        const Turn& turn = segment->Turn;
        out << "  " << segment->Distance << " " << segment->Time << " " << int(turn.Type) << " " << turn.ExitNumber
            << " " << segment->Path.Points() << ":";
        for (size_t k = 0; k < segment->Path.Points(); k++) {
          const OutlinePoint p = segment->Path.Point(k);
          out << " " << p.x << "," << p.y;
        }
        // The segment's texts and the rest of its turn.
        out << "\n   [" << segment->Name.CreateUtf8String() << "|" << segment->Ref.CreateUtf8String() << "|"
            << segment->Destination.CreateUtf8String() << "|" << segment->Instructions.CreateUtf8String() << "] "
            << segment->FeatureInfo.RawValue() << " " << segment->TurnTime << " " << segment->Section << " "
            << turn.Continue << " " << int(turn.Roundabout) << " " << turn.TurnAngle << " " << turn.InDirection << " "
            << turn.OutDirection << " " << turn.Choices << " " << turn.LeftAlternatives << " " << turn.RightAlternatives
            << " " << turn.IsFork << " " << turn.TurnOff << " [" << turn.JunctionName.CreateUtf8String() << "|"
            << turn.JunctionRef.CreateUtf8String() << "]\n";
      }
      out << r->Path.Points() << " path points\n";
      out << framework->RouteInstructions(*r).CreateUtf8String() << "\n";
    }
  }
  const double first = OsmThreadMicros();
  route(requests.front());
  state.counters["first_ms"] = (OsmThreadMicros() - first) / 1000;
  // VELDSPIRE_OSM_PROFILE_PASSES=<n>: n more passes before the timed one,
  // to give a profiler enough of the routes.
  const char* passes = std::getenv("VELDSPIRE_OSM_PROFILE_PASSES");
  for (int pass = -1; pass < (passes ? std::atoi(passes) : 0); pass++)
    for (const RouteCoordSet& points : requests) route(points);
  std::vector<double> micros;
  int64_t found = 0;
  for (auto _ : state) {
    micros.clear();
    found = 0;
    for (const RouteCoordSet& points : requests) {
      const double start = OsmThreadMicros();
      found += route(points);
      micros.push_back(OsmThreadMicros() - start);
    }
  }
  OsmQueryCounters(state, micros, found);
}

// The hub-label distance between two points of each of the 1,000 pairs
// (turn-expanded hierarchy, table 15, the car): the router's one-by-one
// `TimeAndDistanceMatrix`, which matches both points to their roads and
// reads their nodes' labels from the table before merging them, timed
// pair by pair in CPU time after a first pass over the pairs.
void BM_OsmHubLabelDistance(benchmark::State& state, const char* name) {
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  std::unique_ptr<OsmKindRouter> r = OsmMakeKindRouter(name, 15, RouteProfile(RouteProfileType::Car), 0);
  const auto distance = [&](const Point& from, const Point& to) {
    return r->router->TimeAndDistanceMatrix({from}, {to}, LocationMatchParam(), nullptr)[0] != 0xFFFFFFFF;
  };
  // With VELDSPIRE_OSM_ROUTE_DUMP=<folder>, every pair's time and distance
  // and what each point and four points near it matched (road, nodes, the
  // road point's share and the road's length and time) are written there
  // first, to compare two builds.
  if (const char* dump = std::getenv("VELDSPIRE_OSM_ROUTE_DUMP")) {
    auto& tech = static_cast<Router::CTECHRouter&>(*r->router).Current();
    std::ofstream out(std::string(dump) + "/" + name + "-hub.txt");
    out.precision(17);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> offset(-2400, 2400);
    for (const auto& [from, to] : setup.pairs) {
      const std::vector<uint32_t> entry = r->router->TimeAndDistanceMatrix({from}, {to}, LocationMatchParam(), nullptr);
      out << "pair " << entry[0] << " s " << entry[1] << " m\n";
      for (const Point& p : {from, to})
        for (int k = 0; k < 5; k++) {
          RoutePointInternal point;
          point.Point = k == 0 ? p : Point(p.x + offset(random), p.y + offset(random));
          try {
            const auto info = tech.HubLabel(point);
            out << "  " << info.FirstNode << " " << info.SecondNode << " " << info.Fraction << " " << info.RoadLength
                << " " << info.RoadTime << " " << info.OffRoadLength << " " << info.Leaving.size() << " "
                << info.Arriving.size() << "\n";
          } catch (const Result& error) {
            out << "  no match " << uint32_t(error) << "\n";
          }
        }
    }
  }
  // VELDSPIRE_OSM_PROFILE_PASSES=<n>: n more passes before the timed one,
  // to give a profiler enough of the queries.
  const char* passes = std::getenv("VELDSPIRE_OSM_PROFILE_PASSES");
  for (int pass = -1; pass < (passes ? std::atoi(passes) : 0); pass++)
    for (const auto& [from, to] : setup.pairs) distance(from, to);
  std::vector<double> micros;
  int64_t found = 0;
  for (auto _ : state) {
    micros.clear();
    found = 0;
    for (const auto& [from, to] : setup.pairs) {
      const double start = OsmThreadMicros();
      found += distance(from, to);
      micros.push_back(OsmThreadMicros() - start);
    }
  }
  OsmQueryCounters(state, micros, found);
}

// The share of the router oracle's pairs (the same seeded junction pairs
// a profile) that Routino 3.3.3 routes with its motorcar, bicycle and foot
// profiles (quickest), beside the share the oracle connects.
void BM_RoutinoOracleShare(benchmark::State& state, const char* name) {
#ifdef VELDSPIRE_ROUTINO_PEER
  OsmRoutingSetup& setup = OsmRouting(name);
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  Routino_Database* database = OsmRoutino(name).database;
  if (!database) return state.SkipWithError("no Routino database");
  Routino_Translation* translation = Routino_GetTranslation("");
  const AStar::CRouteInfo& graph = OsmOracleGraph(name);
  const std::vector<RouteProfile> profiles = OsmBuiltInRouteProfiles();
  const char* const routinoProfiles[] = {"motorcar", "bicycle", "foot"};
  for (auto _ : state) {
    for (size_t p = 0; p < profiles.size(); p++) {
      Routino_Profile* profile = Routino_GetProfile(routinoProfiles[p]);
      if (!profile || Routino_ValidateProfile(database, profile) != 0) continue;
      const TurnOracle oracle(graph, profiles[p], OracleRouterRowOf(13).model);
      size_t connected = 0;
      size_t routed = 0;
      size_t both = 0;
      const auto pairs = OracleCheckPairs(oracle, OsmRouterOraclePairs(), uint32_t(7 + p));
      for (const auto& [a, b] : pairs) {
        const Point pa = graph.Nodes()[a].Point;
        const Point pb = graph.Nodes()[b].Point;
        const PointFP from = graph.MapCoordinatesToDegrees(PointFP(pa.x, pa.y));
        const PointFP to = graph.MapCoordinatesToDegrees(PointFP(pb.x, pb.y));
        const bool ours = oracle.Leg(a, b).Found();
        const bool theirs = OsmRoutinoRoute(database, profile, translation, from, to, false, false) >= 0;
        connected += ours;
        routed += theirs;
        both += ours && theirs;
      }
      const std::string prefix = profiles[p].Name;
      state.counters[prefix + "_oracle_connected"] = double(connected) / double(pairs.size());
      state.counters[prefix + "_routino_routed"] = double(routed) / double(pairs.size());
      state.counters[prefix + "_both"] = double(both) / double(pairs.size());
    }
  }
#else
  (void)name;
  state.SkipWithError("Routino is not installed");
#endif
}

struct TOsmTiming {
  int iterations = 0;  // 0: as many as Google Benchmark needs
  bool manualTime = false;
  bool processTime = false;
};
constexpr TOsmTiming KOsmTimed{};
constexpr TOsmTiming KOsmOnce{1};
constexpr TOsmTiming KOsmOnceManual{1, true};
constexpr TOsmTiming KOsmThriceManual{3, true};
constexpr TOsmTiming KOsmProcessTime{0, false, true};

// A benchmark run on each map, registered as "<benchmark>/<map><suffix>".
struct TOsmBenchmark {
  std::string benchmark;
  std::string suffix;
  TOsmTiming timing;
  std::function<void(benchmark::State&, const char*)> run;
};

template <typename... Args>
TOsmBenchmark OsmBenchmark(const char* benchmark, std::string suffix, TOsmTiming timing,
                           void (*run)(benchmark::State&, const char*, Args...), std::type_identity_t<Args>... args) {
  return {benchmark, std::move(suffix), timing,
          [=](benchmark::State& state, const char* map) { run(state, map, args...); }};
}

// The benchmarks of each map, in the order they run.
std::vector<TOsmBenchmark> OsmRoutingBenchmarks() {
  std::vector<TOsmBenchmark> table;
  table.push_back(OsmBenchmark("BM_OsmRoutableMap", "", KOsmTimed, BM_OsmRoutableMap));
#ifdef VELDSPIRE_ROUTINO_PEER
  table.push_back(OsmBenchmark("BM_RoutinoPlanetsplitter", "", KOsmThriceManual, BM_RoutinoPlanetsplitter));
#endif
  table.push_back(OsmBenchmark("BM_OsmGraphBuild", "", KOsmTimed, BM_OsmGraphBuild));
  table.push_back(OsmBenchmark("BM_OsmTable10Read", "", KOsmTimed, BM_OsmTable10Read));
  for (const bool shortest : {false, true}) {
    const char* kind = shortest ? "/shortest" : "/quickest";
    table.push_back(OsmBenchmark("BM_OsmAstarRoutes", kind, KOsmTimed, BM_OsmAstarRoutes, shortest));
#ifdef VELDSPIRE_ROUTINO_PEER
    table.push_back(OsmBenchmark("BM_RoutinoRoutes", kind, KOsmTimed, BM_RoutinoRoutes, shortest));
#endif
  }
#ifdef VELDSPIRE_ROUTINO_PEER
  table.push_back(OsmBenchmark("BM_OsmShortestAgainstRoutino", "", KOsmOnce, BM_OsmShortestAgainstRoutino));
#endif
  for (const int kind : KOsmRouteKinds)
    table.push_back(
        OsmBenchmark("BM_OsmRouteKindPrepare", "/" + std::to_string(kind), KOsmTimed, BM_OsmRouteKindPrepare, kind));
  // 0: the A* tables.
  std::vector<int> processKinds{0};
  processKinds.insert(processKinds.end(), std::begin(KOsmRouteKinds), std::end(KOsmRouteKinds));
  processKinds.insert(processKinds.end(), {16, 17});
  for (const int kind : processKinds)
    table.push_back(OsmBenchmark("BM_OsmRouteKindProcess", "/" + std::to_string(kind), KOsmOnceManual,
                                 BM_OsmRouteKindProcess, kind));
#ifdef VELDSPIRE_ROUTINO_PEER
  table.push_back(OsmBenchmark("BM_RoutinoQueries", "", KOsmOnce, BM_RoutinoQueries));
#endif
  for (const int kind : KOsmQueryKinds)
    for (const bool cold : {false, true})
      if (!cold || OsmIsHierarchy(kind))
        table.push_back(OsmBenchmark("BM_OsmRouteQueries", "/" + std::to_string(kind) + (cold ? "/cold" : "/warm"),
                                     KOsmOnce, BM_OsmRouteQueries, kind, cold));
  for (const int kind : KOsmQueryKinds)
    table.push_back(
        OsmBenchmark("BM_OsmFrameworkRoutes", "/" + std::to_string(kind), KOsmOnce, BM_OsmFrameworkRoutes, kind));
  table.push_back(OsmBenchmark("BM_OsmHubLabelDistance", "", KOsmOnce, BM_OsmHubLabelDistance));
  for (const int kind : {13, 15})
    table.push_back(OsmBenchmark("BM_OsmMatrix", "/" + std::to_string(kind), KOsmProcessTime, BM_OsmMatrix, kind));
  for (const int kind : {13, 18, 11, 14, 16, 15, 17})
    for (const uint64_t profile : {uint64_t(0), uint64_t(2)})
      table.push_back(OsmBenchmark("BM_OsmRouteKindOracle",
                                   "/" + std::to_string(kind) + (profile == 0 ? "/car" : "/walk"), KOsmOnce,
                                   BM_OsmRouteKindOracle, kind, profile));
  const char* const checkedProfiles[] = {"/car", "/walk", "/walk_no_turn_times"};
  for (const int kind : {0, 1, 2})
    table.push_back(OsmBenchmark("BM_OsmOracleCheck", checkedProfiles[kind], KOsmOnce, BM_OsmOracleCheck, kind));
  return table;
}

void OsmRegisterRoutingBenchmarks() {
  // The router oracle on three extracts.
  for (const char* map : {"monaco", "andorra", "liechtenstein-latest"}) {
    for (const bool alongRoads : {false, true})
      for (const OracleRouterRow& row : OracleRouterRows())
        benchmark::RegisterBenchmark(
            (std::string(alongRoads ? "BM_OsmRouterOracleAlongRoads/" : "BM_OsmRouterOracle/") + map + "/" +
             std::to_string(row.kind))
                .c_str(),
            BM_OsmRouterOracle, map, row.kind, alongRoads)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_RoutinoOracleShare/" + std::string(map)).c_str(), BM_RoutinoOracleShare, map)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_OsmCompactShortestLengths/" + std::string(map)).c_str(),
                                 BM_OsmCompactShortestLengths, map)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  const std::vector<TOsmBenchmark> table = OsmRoutingBenchmarks();
  for (const char* map : KOsmRoutingMaps)
    for (const TOsmBenchmark& b : table) {
      benchmark::internal::Benchmark* registered =
          benchmark::RegisterBenchmark((b.benchmark + "/" + map + b.suffix).c_str(), b.run, map);
      registered->Unit(benchmark::kMillisecond);
      if (b.timing.iterations > 0) registered->Iterations(b.timing.iterations);
      if (b.timing.manualTime) registered->UseManualTime();
      if (b.timing.processTime) registered->MeasureProcessCPUTime();
    }
}

const int KOsmRoutingRegistered = (OsmRegisterRoutingBenchmarks(), 0);

}  // namespace
