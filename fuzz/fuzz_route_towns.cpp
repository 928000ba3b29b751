/*
 * Builds small towns whose route tables a fuzz target can replace, and routes on the maps that
 * result. A town is made once per set of parameters and keeps its genuine tables beside everything
 * else its map needs; for each input, fresh map files or databases are made from the town and the
 * input's tables, then handed to RouteThroughServer. A second path takes whole map files from the
 * input, with RouteMapFilesBytes writing the form that RouteOnMapFiles reads. A map that cannot be
 * opened throws a Result, on which the routing functions for map files give up quietly.
 */
#include "fuzz_route_towns.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "fuzz_routing.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_route_server.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "support/veldspire_ch_table_writer.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_tech_writer.h"
#include "vdm1/veldspire_compact_table_writer.h"

using namespace VeldspireCore;

namespace VeldspireFuzz {

namespace {

constexpr uint16_t KFuzzTurnExpandedKind = 13;

// Declared early because the towns below choose their points with it, while its definition needs
// the map helpers further down.
std::vector<Point> RoutedFuzzPoints(const std::vector<std::vector<uint8_t>>& files);

// A town of 5 by 5 junctions on the equator (inside the map's extent)
// with one-way streets, turn restrictions,
// traffic lights and fast roads.
VeldspireTest::RoadMapSpec FuzzGridTown() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 25;
  options.seed = 7;
  options.latitude = 0;
  options.oneWay = 0.2;
  options.restrictions = 0.3;
  options.trafficLights = 0.2;
  options.fast = 0.2;
  return VeldspireTest::GridTown(options);
}

// Points near the first, last and two middle roads.
std::vector<Point> FuzzRoadPoints(const std::vector<VeldspireTest::MapFeature>& roads) {
  // The order matters to RouteOnChTown, which starts from one of the first two points and ends at
  // one of the last two. Of 30 roads it takes numbers 0, 29, 10 and 20; with few roads the same
  // one may come up again.
  std::vector<Point> points;
  if (roads.empty()) return points;
  for (size_t k : {size_t(0), roads.size() - 1, roads.size() / 3, 2 * roads.size() / 3}) {
    const std::vector<Point>& line = roads[k].points;
    const Point a = line.front();
    const Point b = line.back();
    // A third of the way between the line's ends, then 40 units off in both directions: a road
    // from (0, 0) to (3200, 0) gives (1106, 40).
    points.push_back(Point(a.x + (b.x - a.x) / 3 + 40, a.y + (b.y - a.y) / 3 + 40));
  }
  return points;
}

std::unique_ptr<CMapDataBase> FuzzVdm1DataBase(const VeldspireTest::RoadMapSpec& spec, uint16_t minor, int width) {
  VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1RoadMapWriter(spec);
  writer.minorVersion = minor;
  writer.positionWidth = uint8_t(width);
  return std::make_unique<CType1MapDataBase>(writer.Write().Stream());
}

// The turn-expanded router of the grid town.
std::unique_ptr<TurnExpanded::CTurnExpandedRouter> FuzzTurnRouter(const VeldspireTest::RoadMapSpec& spec, int width,
                                                                  std::shared_ptr<CMap>& map) {
  VeldspireTest::RoadMapSpec empty = spec;
  // The router is built from the roads, so the map gets only a four-byte placeholder where the
  // table will be.
  empty.routeTables = {{KFuzzTurnExpandedKind, {0, 0, 0, 0}}};
  // Handed back to the caller, who must hold it while using the router, since the router is given
  // a bare pointer to the map's database.
  map = VeldspireTest::RoadMap(FuzzVdm1DataBase(empty, 4, width));
  return std::make_unique<TurnExpanded::CTurnExpandedRouter>(map, std::vector<CMapDataBase*>{map->Db()}, nullptr, false,
                                                             TurnExpanded::TLogFunction());
}

}  // namespace

const Vdm1RouteFuzzTown& TurnExpandedFuzzTown(int positionWidth) {
  // Elements of a std::map stay where they are when others are added, so the references handed out
  // remain valid.
  static std::map<int, Vdm1RouteFuzzTown> towns;
  auto it = towns.find(positionWidth);
  if (it != towns.end()) return it->second;
  Vdm1RouteFuzzTown town;
  town.kind = KFuzzTurnExpandedKind;
  // The same version that FuzzTurnRouter gives the map from which the table is made.
  town.minorVersion = 4;
  town.positionWidth = positionWidth;
  town.tiles = {FuzzGridTown()};
  std::shared_ptr<CMap> map;
  const auto router = FuzzTurnRouter(town.tiles[0], positionWidth, map);
  MemoryOutputStream table;
  router->WriteSerialized(table, KFuzzTurnExpandedKind, 0);
  town.tables = {table.TakeBytes()};
  // Points the router joins (points beside the roads match none).
  town.points = RoutedFuzzPoints(Vdm1RouteFuzzFiles(town, town.tables));
  return towns.emplace(positionWidth, std::move(town)).first->second;
}

const Vdm1RouteFuzzTown& CompactFuzzTown(int positionWidth) {
  static std::map<int, Vdm1RouteFuzzTown> towns;
  auto it = towns.find(positionWidth);
  if (it != towns.end()) return it->second;
  const VeldspireTest::RoadMapSpec grid = FuzzGridTown();
  std::shared_ptr<CMap> map;
  // The roads go into the table through this router alone; the grid's own map is dropped on
  // return.
  const auto router = FuzzTurnRouter(grid, positionWidth, map);
  Vdm1RouteFuzzTown town;
  town.kind = 18;
  town.positionWidth = positionWidth;
  // The table holds the roads; the map has no other.
  VeldspireTest::RoadMapSpec spec;
  spec.extent = Rect(0, 0, 320000, 320000);
  town.tiles = {spec};
  town.tables = {VeldspireTest::Vdm1CompactGraphTable(VeldspireTest::CompactGraphFrom(*router)).bytes};
  town.points = RoutedFuzzPoints(Vdm1RouteFuzzFiles(town, town.tables));
  return towns.emplace(positionWidth, std::move(town)).first->second;
}

// Makes the town from a grid graph, either contracted or flat, and from one table per tile. Unlike
// the two towns above, it takes its points straight from the graph's roads, without opening a map
// or trying a route.
const Vdm1RouteFuzzTown& TechFuzzTown(bool tiled, bool contracted, int positionWidth) {
  static std::map<std::tuple<bool, bool, int>, Vdm1RouteFuzzTown> towns;
  const auto key = std::make_tuple(tiled, contracted, positionWidth);
  auto it = towns.find(key);
  if (it != towns.end()) return it->second;
  const Point origin(16000, 16000);
  constexpr int32_t KSpacing = 3200;
  const VeldspireTest::TechGraph graph = VeldspireTest::TechGridGraph(5, 4, KSpacing, origin, 11);
  const VeldspireTest::TechHierarchy hierarchy =
      contracted ? VeldspireTest::TechContract(graph) : VeldspireTest::TechFlatHierarchy(graph);
  VeldspireTest::TechTableSpec spec;
  spec.positionWidth = positionWidth;
  spec.tiled = tiled;
  // Two spacings east of the origin, at x = 16000 + 6400 = 22400, inside the grid, which starts at
  // 16000.
  spec.split = origin.x + 2 * KSpacing;
  // With hub labels made from the hierarchy, so that matrices are asked
  // of the labels.
  const VeldspireTest::TechLabelledMap labelled(graph, hierarchy, spec);
  const VeldspireTest::TechTables& tables = labelled.tables;
  Vdm1RouteFuzzTown town;
  town.kind = tiled ? 17 : 15;
  town.positionWidth = positionWidth;
  // Tiles and tables are added in step, since Vdm1RouteFuzzFiles pairs them by index.
  for (size_t tile = 0; tile < tables.tables.size(); tile++) {
    VeldspireTest::RoadMapSpec map = VeldspireTest::TechRoadMap(tables, tile, tiled, spec.extent);
    // The tables are kept in town.tables; Vdm1RouteFuzzFiles puts the one to be tried into its own
    // copy of the tile.
    map.routeTables.clear();
    town.tiles.push_back(std::move(map));
  }
  town.tables = tables.tables;
  std::vector<VeldspireTest::MapFeature> roads;
  for (const auto& road : graph.roads) roads.push_back({"", road.points, {}, 0});
  town.points = FuzzRoadPoints(roads);
  return towns.emplace(key, std::move(town)).first->second;
}

// The engine is made once and shared by all these maps, while each map has a data set of its own
// that takes over the main database.
RouteFuzzMap::RouteFuzzMap(std::unique_ptr<CMapDataBase> main) {
  static const std::shared_ptr<FrameworkEngine> engine = VeldspireTest::MakeFrameworkEngine();
  map = std::make_shared<CMap>(std::make_shared<FrameworkMapDataSet>(engine, std::move(main)), 256, 256);
}

void RouteFuzzMap::Load(const std::vector<uint8_t>& file) {
  // The temporary file is held as long as this object, because the data set is given only its
  // path. It is stored before loading, so it is also released when loading fails.
  files.push_back(std::make_unique<VeldspireTest::TempFile>(file));
  const Result loaded = map->DataSet()->LoadMapData(FilePolicy::Default, String(files.back()->Path()), "", nullptr);
  if (loaded != KErrorNone) throw loaded;
}

// Pairs tables with tiles by index. A tile without a table gets an empty one of the town's kind,
// and tables beyond the last tile are ignored: two tiles and one table still make two files.
std::vector<std::vector<uint8_t>> Vdm1RouteFuzzFiles(const Vdm1RouteFuzzTown& town,
                                                     const std::vector<std::vector<uint8_t>>& tables) {
  std::vector<std::vector<uint8_t>> files;
  for (size_t tile = 0; tile < town.tiles.size(); tile++) {
    // A copy, because the town is shared by all later inputs and must keep its own form.
    VeldspireTest::RoadMapSpec spec = town.tiles[tile];
    spec.routeTables = {{town.kind, tile < tables.size() ? tables[tile] : std::vector<uint8_t>()}};
    VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1RoadMapWriter(spec);
    writer.minorVersion = town.minorVersion;
    writer.positionWidth = uint8_t(town.positionWidth);
    files.push_back(writer.Write().bytes);
  }
  return files;
}

namespace {

// The first file becomes the main database and must exist, as front() is called unchecked; the
// others are loaded beside it, and empty ones are passed over. Throws a Result when a further file
// does not load.
std::unique_ptr<RouteFuzzMap> RouteFuzzMapOfFiles(const std::vector<std::vector<uint8_t>>& files) {
  VeldspireTest::Vdm1File main;
  main.bytes = files.front();
  auto map = std::make_unique<RouteFuzzMap>(std::make_unique<CType1MapDataBase>(main.Stream()));
  for (size_t k = 1; k < files.size(); k++)
    if (!files[k].empty()) map->Load(files[k]);
  return map;
}

}  // namespace

std::unique_ptr<RouteFuzzMap> Vdm1RouteFuzzMap(const Vdm1RouteFuzzTown& town,
                                               const std::vector<std::vector<uint8_t>>& tables) {
  return RouteFuzzMapOfFiles(Vdm1RouteFuzzFiles(town, tables));
}

// Reads x and y of the start, x and y of the end, then up to count map files, the order in which
// RouteMapFilesBytes writes them. What RouteThroughServer throws is not caught here.
void RouteOnMapFiles(FuzzInput& input, size_t count, uint8_t flags) {
  std::vector<Point> points(2);
  for (Point& point : points)
    for (int32_t* coordinate : {&point.x, &point.y}) {
      uint32_t value = 0;
      // Highest byte first: 00 00 0C 80 gives 3200. Building the value unsigned lets every bit
      // pattern through, so FF FF FF FF becomes -1.
      for (int i = 0; i < 4; i++) value = (value << 8) | input.TakeByte();
      *coordinate = int32_t(value);
    }
  const std::vector<std::vector<uint8_t>> files = TakeRouteTables(input, count);
  // Without a main file there is no map to add the others to.
  if (files.empty() || files.front().empty()) return;
  std::unique_ptr<RouteFuzzMap> map;
  try {
    map = RouteFuzzMapOfFiles(files);
  } catch (const Result&) {
    return;
  }
  RouteThroughServer(map->map, points, flags);
}

namespace {

// Two points between which the map of the files has a route: points of its
// roads (if it has any outside its route tables) nearest to places spread
// over its extent, the first pair the map's router joins; else the thirds
// of the extent.
std::vector<Point> RoutedFuzzPoints(const std::vector<std::vector<uint8_t>>& files) {
  const std::unique_ptr<RouteFuzzMap> map = RouteFuzzMapOfFiles(files);
  CMapDataBase& db = *map->map->Db();
  const Rect extent = db.Extent();
  // Widened before subtracting, since an extent may span more than an int32_t holds and the width
  // is multiplied by up to 3 below.
  const int64_t width = int64_t(extent.maxX) - extent.minX;
  const int64_t height = int64_t(extent.maxY) - extent.minY;
  // Nine places at a quarter, a half and three quarters of each side, row by row. An extent from 0
  // to 320000 gives (80000, 80000) first and (240000, 240000) last.
  std::vector<Point> places;
  for (int y = 1; y < 4; y++)
    for (int x = 1; x < 4; x++)
      places.push_back(Point(int32_t(extent.minX + width * x / 4), int32_t(extent.minY + height * y / 4)));
  std::vector<Point> roads;
  // Collects the vertices of lines only, so a place is later moved to a vertex and not to the
  // nearest spot along a segment.
  const auto take = [&roads](std::unique_ptr<MapObject> object) {
    if (object->Type() != MapObjectType::Line) return true;
    for (size_t c = 0; c < object->Contours(); c++) {
      const ContourView contour = object->ContourByIndex(c);
      for (size_t k = 0; k < contour.Points(); k++) {
        const OutlinePoint p = contour.Point(k);
        roads.push_back(Point(p.x, p.y));
      }
    }
    return true;
  };
  // A Result while reading ends the collecting, but the vertices found so far are still used.
  try {
    db.LoadRoads(take, extent, nullptr);
    // The lines of every layer, such as the route layers of a tile
    // holding nothing but its table.
    const std::unique_ptr<CMapDataContext> context = db.NewContext();
    // Runs only when LoadRoads gave no line, and stops after the first layer that gives one.
    for (size_t layer = 0; layer < db.Layers() && roads.empty(); layer++) {
      LayerDataParam request;
      request.layer = *db.LayerName(layer);
      if (context->Search(request))
        while (std::unique_ptr<MapObject> object = context->Next()) take(std::move(object));
    }
  } catch (const Result&) {
  }
  // Works in 64 bits, because even the square of 320000 is far beyond 32 bits.
  const auto squared = [](Point a, Point b) {
    const int64_t dx = int64_t(a.x) - b.x;
    const int64_t dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
  };
  // Several places may land on the same vertex; the test for a distance above zero below keeps
  // such a pair from being chosen. Without any vertices the places stay as they are.
  if (!roads.empty())
    for (Point& place : places)
      place = *std::min_element(roads.begin(), roads.end(),
                                [&](Point a, Point b) { return squared(a, place) < squared(b, place); });
  try {
    const std::unique_ptr<Router::CRouter> router = Router::CreateRouter(map->map, RouterType::None);
    router->SetProfile(RouteProfile(RouteProfileType::Car));
    router->SetProfileInternal();
    // For each start the farthest index is tried first, so the order is 0 to 8, 0 to 7 and so on,
    // at most 36 pairs, and the search ends at the first route found.
    for (size_t i = 0; i < places.size(); i++)
      for (size_t j = places.size(); j-- > i + 1;) {
        RoutePointInternal a;
        a.Point = places[i];
        RoutePointInternal b;
        b.Point = places[j];
        // A pair without a route must not end the search, so its Result is caught here; one from
        // making the router or setting the profile ends it in the outer handler.
        try {
          router->CalculateRoute(a, b, false, nullptr, nullptr);
          const std::unique_ptr<Route> route = router->CreateRoute();
          if (route && route->Distance > 0) return {places[i], places[j]};
        } catch (const Result&) {
        }
      }
  } catch (const Result&) {
  }
  // The first and last places, opposite corners of the three by three pattern, already moved to
  // vertices if there were any.
  return {places[0], places[8]};
}

}  // namespace

std::vector<uint8_t> RouteMapFilesBytes(const std::vector<std::vector<uint8_t>>& files, size_t count,
                                        std::vector<Point> points) {
  if (files.size() > count) throw std::invalid_argument("more map files than the fuzz target reads");
  // Callers may leave the points out to have them searched for. Of more than two, only the first
  // two are written.
  if (points.size() < 2) {
    points = {Point(), Point()};
    // Files that do not open as a map still make a seed, with the default points.
    try {
      if (!files.empty()) points = RoutedFuzzPoints(files);
    } catch (const Result&) {
    }
  }
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < 2; k++)
    for (const int32_t coordinate : {points[k].x, points[k].y})
      for (int shift : {24, 16, 8, 0}) bytes.push_back(uint8_t(uint32_t(coordinate) >> shift));
  std::vector<std::vector<uint8_t>> all = files;
  // Missing files are written as empty ones, so the input always holds the number that the target
  // reads.
  all.resize(count);
  // The first two bytes of that form are dropped, because RouteOnMapFiles goes on from the
  // coordinates straight to the tables.
  const std::vector<uint8_t> laid = RouteTablesFuzzInput(0, 0, all);
  bytes.insert(bytes.end(), laid.begin() + 2, laid.end());
  return bytes;
}

// Keeps three things for each tile, all under the same index: the table, the place where it starts
// and the map objects. ChFuzzDataBases needs them together to rebuild the tile around another
// table.
const ChRouteFuzzTown& ChFuzzTown(int kind, bool contracted, int positionWidth) {
  static std::map<std::tuple<int, bool, int>, ChRouteFuzzTown> towns;
  const auto key = std::make_tuple(kind, contracted, positionWidth);
  auto it = towns.find(key);
  if (it != towns.end()) return it->second;
  const Point origin(100000, 100000);
  constexpr int32_t KSpacing = 3200;
  VeldspireTest::CHGraph graph = VeldspireTest::CHRandomGrid(uint32_t(kind + positionWidth), 5, KSpacing, origin);
  // Kind 16 is split into two tiles at x = 100000 + 6400 = 106400: nodes west of it go to tile 3,
  // the others to tile 4.
  if (kind == 16)
    for (VeldspireTest::CHGraph::Node& node : graph.nodes)
      node.tile = node.position.x < origin.x + 2 * KSpacing ? 3 : 4;
  const RouteProfile car(RouteProfileType::Car);
  // The costs come from the same car profile that the table options list below, so the shortcuts
  // fit the profile written with them.
  if (contracted) VeldspireTest::CHContract(graph, 5, VeldspireTest::CHRoadArcCosts(car, graph));
  VeldspireTest::CHTableOptions options;
  options.kind = kind;
  options.positionWidth = positionWidth;
  options.profiles = {car};
  VeldspireTest::CHTestMap writer({graph}, options);
  ChRouteFuzzTown town;
  town.kind = kind;
  town.positionWidth = positionWidth;
  std::vector<std::unique_ptr<CMapDataBase>> databases = writer.TakeDataBases();
  for (size_t tile = 0; tile < writer.Tiles().size(); tile++) {
    town.tableStarts.push_back(writer.Tiles()[tile].tableStart);
    town.tables.push_back(writer.Tiles()[tile].bytes);
    // The cast to a reference throws std::bad_cast if the writer ever makes another kind of
    // database.
    auto& memory = dynamic_cast<CMemoryMapDataBase&>(*databases[tile]);
    // The objects are taken out of the writer's databases, which end with this function, and stay
    // with the town for reinsertion.
    std::vector<std::unique_ptr<MapObject>> objects;
    for (size_t layer = 0; layer < memory.Layers(); layer++) {
      LayerDataParam request;
      request.layer = *memory.LayerName(layer);
      for (auto& object : memory.LoadLayerObjects(request)) objects.push_back(std::move(object));
    }
    town.objects.push_back(std::move(objects));
  }
  std::vector<VeldspireTest::MapFeature> roads;
  for (const auto& road : graph.roads) roads.push_back({"", road.points, {}, 0});
  town.points = FuzzRoadPoints(roads);
  return towns.emplace(key, std::move(town)).first->second;
}

// Makes new databases on every call, so nothing done to one input's map reaches the next. A tile
// without a table gets an empty one, and tables beyond the town's tiles are ignored.
std::vector<std::unique_ptr<CMapDataBase>> ChFuzzDataBases(const ChRouteFuzzTown& town,
                                                           const std::vector<std::vector<uint8_t>>& tables) {
  std::vector<std::unique_ptr<CMapDataBase>> databases;
  for (size_t tile = 0; tile < town.tables.size(); tile++) {
    std::unique_ptr<CMapDataBase> db =
        VeldspireTest::CHRawDataBase(tile < tables.size() ? tables[tile] : std::vector<uint8_t>(),
                                     town.tableStarts[tile], town.kind, town.positionWidth);
    MWritableMapDataBase* writable = db->GetWritableDataBaseInterface();
    // The raw database is made from the table alone, so the tile's objects are put back under the
    // layers they came from.
    for (const auto& object : town.objects[tile]) {
      uint64_t id = object->Id();
      writable->InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                                object->FeatureInfo(), id, true);
    }
    databases.push_back(std::move(db));
  }
  return databases;
}

void RouteOnVdm1Town(const Vdm1RouteFuzzTown& town, const std::vector<std::vector<uint8_t>>& tables, uint8_t flags) {
  std::unique_ptr<RouteFuzzMap> map;
  try {
    map = Vdm1RouteFuzzMap(town, tables);
  } catch (const Result&) {
    return;
  }
  RouteThroughServer(map->map, town.points, flags);
}

// Routes through the server on a map holding only the first tile, then, when there are several
// tiles, once more through a hierarchy router given all of them.
void RouteOnChTown(const ChRouteFuzzTown& town, const std::vector<std::vector<uint8_t>>& tables, uint8_t flags) {
  std::vector<std::unique_ptr<CMapDataBase>> databases = ChFuzzDataBases(town, tables);
  // Collected before the first database is moved into the map: the move changes its owner, not its
  // address, so the pointer stays good while map lives. The other databases stay owned by the
  // vector.
  std::vector<CMapDataBase*> all;
  for (const auto& db : databases) all.push_back(db.get());
  // The RouteFuzzMap is a temporary; the copied shared pointer keeps the map alive, and no loaded
  // files are lost with it.
  const std::shared_ptr<CMap> map = RouteFuzzMap(std::move(databases.front())).map;
  RouteThroughServer(map, town.points, flags);
  if (all.size() < 2 || town.points.size() < 2) return;
  try {
    Router::CContractionHierarchyRouter router(map, all, town.kind);
    RoutePointInternal a;
    // Bit 0 of the flags chooses the start among points 0 and 1, bit 1 the end among points 2 and
    // 3: flags of 2 route from point 0 to point 3. FuzzRoadPoints gives four points or none, so
    // the indices hold.
    a.Point = town.points[flags & 1];
    RoutePointInternal b;
    b.Point = town.points[2 + ((flags >> 1) & 1)];
    router.CalculateRoute(a, b, false, nullptr, nullptr);
    router.CreateRoute();
  } catch (const Result& result) {
    // Having no route is an ordinary outcome here, but a thrown Result must carry an error code.
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
  }
}

}  // namespace VeldspireFuzz
