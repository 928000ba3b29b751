// Preparing GPU tiles against drawing the same tiles in software, in one
// run: for the synthetic town (4 x 4 towns) and for Liechtenstein (the
// shared OSM extract converted by osm2vdm1), at zooms 12 to 17, every
// 512-pixel tile over the map (a fixed seeded sample of 64 where there are
// more). Preparation is the tile thread's work: the vector-tile store
// (load, clip, project, group) and the draw data (every vertex list); the
// style of each zoom is compiled once beforehand, as the server keeps it.
// Software: the tile server's drawing of the tile's rectangle into a
// 512 x 512 bitmap, labels off. Tiles per second (CPU time per tile: the
// time column over the tile count).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;

namespace {

constexpr int KGpuTileSize = 512;
// Upper limit of tiles per iteration. The tile count grows quickly with the zoom, and this keeps
// the high zooms affordable.
constexpr size_t KGpuSampleTiles = 64;

// Holds no label elements. For the software path GpuBenchOpen switches labels off as well,
// whichever sheet is used.
const char KGpuTownStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\" border=\"#00000000\">"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\" border=\"#6a9a40\" borderWidth=\"2\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\" border=\"#4070c0\" borderWidth=\"1\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\" border=\"#806858\" borderWidth=\"1\" height=\"yes\"/></layer>"
    "<layer name=\"road/minor\" road=\"yes\"><line width=\"6\" fill=\"#ffffff\" border=\"#a09080\" borderWidth=\"1\"/>"
    "</layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\" border=\"#b08020\" borderWidth=\"1.5\">"
    "<oneWayArrow maxScale=\"1000000\" fill=\"#806020\" path=\"M -400 -300 L 400 0 L -400 300 z\"/></line></layer>"
    "</VeldspireStyleSheet>";

struct TGpuBenchMap {
  // When this is not empty the pointers below are unset, so a benchmark must test it before
  // touching them.
  std::string error;
  std::shared_ptr<FrameworkMapDataSet> dataSet;
  std::shared_ptr<CMap> map;
  std::unique_ptr<CTileServer> software;
  Rect extent;
};

// The software tile server is built on the same CMap whose style parameters the GPU benchmarks
// read, so both paths work from one data set and one style sheet.
void GpuBenchOpen(TGpuBenchMap& m, const std::string& path, const std::string& sheet) {
  m.dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()), FilePolicy::Default,
                                                    String(path.c_str()), "");
  m.map = std::make_shared<CMap>(m.dataSet, KGpuTileSize, KGpuTileSize);
  const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
      std::make_shared<StyleSheetData>(sheet.data(), sheet.size())};
  m.map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
  auto param = std::make_shared<CMapDrawParam>();
  param->drawLabels = false;
  m.software = std::make_unique<CTileServer>(m.map, param, KGpuTileSize, 0);
  m.extent = m.dataSet->MainDb()->Extent();
}

TGpuBenchMap& GpuBenchTown() {
  static TGpuBenchMap m = [] {
    // Static because the data set opened from its path is kept after the lambda returns.
    static VeldspireTest::TownFile town(4, true);
    TGpuBenchMap made;
    GpuBenchOpen(made, town.Path(), KGpuTownStyle);
    // Replaces the extent GpuBenchOpen read from the database, so the tiles are laid over the
    // fixture's own extent.
    made.extent = town.Extent();
    return made;
  }();
  return m;
}

// Failures are returned in `error`. As the result is static, a failed setup is kept and not tried
// again for the next zoom.
TGpuBenchMap& GpuBenchCountry() {
  static TGpuBenchMap m = [] {
    TGpuBenchMap made;
    const std::string extract = std::string(VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      made.error = "the shared test data's Liechtenstein extract is missing";
      return made;
    }
    std::filesystem::create_directories(VELDSPIRE_GPU_BENCH_DIR);
    const std::string map = std::string(VELDSPIRE_GPU_BENCH_DIR) + "/liechtenstein.vdm1";
    // A map converted by an earlier run is reused as it is. Only its existence is checked, so
    // delete the file to have a changed extract converted.
    if (!std::filesystem::exists(map)) {
      // The single quotes keep a path with spaces together as one shell argument. Standard output
      // is dropped, while error messages still appear.
      const std::string convert =
          std::string("'") + VELDSPIRE_OSM2VDM1 + "' '" + extract + "' '" + map + "' > /dev/null";
      if (std::system(convert.c_str()) != 0) {
        made.error = "osm2vdm1 failed";
        return made;
      }
    }
    std::ifstream in(VELDSPIRE_STANDARD_STYLE);
    std::stringstream sheet;
    sheet << in.rdbuf();
    GpuBenchOpen(made, map, sheet.str());
    return made;
  }();
  return m;
}

// The tiles over the map at the zoom, a fixed sample where there are many.
std::vector<VectorTileXYZ> GpuBenchTiles(const Rect& extent, int zoom) {
  const VectorTileXYZ low(PointFP(extent.minX, extent.minY), zoom);
  // The upper edges count as exclusive. With tiles 1000 units wide, an extent from 0 to 2000 looks
  // up 1999 and ends in the second tile instead of adding an empty third one.
  const VectorTileXYZ high(PointFP(extent.maxX - 1, extent.maxY - 1), zoom);
  std::vector<VectorTileXYZ> tiles;
  // Tile rows may run against the map's y axis, so either corner can hold the smaller number: rows
  // 7 and 5 are walked as 5 to 7.
  for (int32_t y = std::min(low.y, high.y); y <= std::max(low.y, high.y); y++)
    for (int32_t x = std::min(low.x, high.x); x <= std::max(low.x, high.x); x++) tiles.emplace_back(x, y, zoom);
  if (tiles.size() > KGpuSampleTiles) {
    // The seed depends on the zoom alone, so the three benchmarks time the same tiles of a map.
    // The order std::shuffle produces can differ between standard libraries, so samples are
    // comparable only within one of them.
    std::shuffle(tiles.begin(), tiles.end(), std::mt19937(20261215u + static_cast<unsigned>(zoom)));
    tiles.resize(KGpuSampleTiles);
  }
  return tiles;
}

// Opens just the map that is asked for, so a run filtered to the town needs no Liechtenstein
// extract.
TGpuBenchMap& GpuBenchMap(int which) { return which == 0 ? GpuBenchTown() : GpuBenchCountry(); }

// Arg 0: 0 the town, 1 Liechtenstein; Arg 1: the zoom.
void BM_GpuTilePreparation(benchmark::State& state) {
  TGpuBenchMap& m = GpuBenchMap(static_cast<int>(state.range(0)));
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  const int zoom = static_cast<int>(state.range(1));
  const std::vector<VectorTileXYZ> tiles = GpuBenchTiles(m.extent, zoom);
  // A local copy, so setting the scale for this zoom leaves the map's own parameters alone.
  MapStyleParam param = m.map->StyleParam();
  param.SetScale(VectorTileScaleDenominatorFromZoomLevel(zoom, 1));
  const auto style = std::make_shared<CMapStyle>(param, nullptr);
  const TTileShaders shaders;
  size_t vertices = 0;
  for (auto _ : state) {
    for (const VectorTileXYZ& t : tiles) {
      // The draw data is built from the store, so the store comes first. Both are released at the
      // end of the pass, and that release is part of the time.
      const CVectorTileMapStore store(*m.dataSet, VectorTileSpec{t.x, t.y, t.zoom, 0, 1}, style);
      const COpenGLESVectorTileDrawData data(store, shaders);
      // Polygon and line positions hold two values per vertex, polyhedron positions three. Lists
      // of 12, 8 and 9 values add 6 + 4 + 3 = 13 vertices.
      vertices += data.vertexData->polygonPositions.size() / 2 + data.vertexData->linePositions.size() / 2 +
                  data.vertexData->polyhedronPositions.size() / 3;
      benchmark::DoNotOptimize(data.groups.data());
    }
  }
  // The library multiplies this by the iterations and divides by the time: 64 tiles over 10
  // iterations in 2 seconds give 320 tiles per second.
  state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tiles"] = double(tiles.size());
  // `vertices` grows over all iterations, so it is divided by tiles times iterations: 128,000
  // vertices from 64 tiles and 10 iterations are 200 per tile. The lower limit of 1 avoids a
  // division by zero iterations.
  state.counters["vertices/tile"] = double(vertices) / double(tiles.size() * std::max<int64_t>(1, state.iterations()));
}

// The store alone, the part of the preparation that is not geometry.
void BM_GpuTileStore(benchmark::State& state) {
  // Map, tiles and style are chosen as in BM_GpuTilePreparation, so subtracting this time from
  // that one leaves roughly the cost of the draw data.
  TGpuBenchMap& m = GpuBenchMap(static_cast<int>(state.range(0)));
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  const int zoom = static_cast<int>(state.range(1));
  const std::vector<VectorTileXYZ> tiles = GpuBenchTiles(m.extent, zoom);
  MapStyleParam param = m.map->StyleParam();
  param.SetScale(VectorTileScaleDenominatorFromZoomLevel(zoom, 1));
  const auto style = std::make_shared<CMapStyle>(param, nullptr);
  for (auto _ : state) {
    for (const VectorTileXYZ& t : tiles) {
      const CVectorTileMapStore store(*m.dataSet, VectorTileSpec{t.x, t.y, t.zoom, 0, 1}, style);
      benchmark::DoNotOptimize(store.Groups().data());
    }
  }
  state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SoftwareTileDrawing(benchmark::State& state) {
  TGpuBenchMap& m = GpuBenchMap(static_cast<int>(state.range(0)));
  if (!m.error.empty()) return state.SkipWithError(m.error.c_str());
  const int zoom = static_cast<int>(state.range(1));
  const std::vector<VectorTileXYZ> tiles = GpuBenchTiles(m.extent, zoom);
  for (auto _ : state) {
    for (const VectorTileXYZ& t : tiles) {
      // Draws the rectangle of the same tile the GPU path prepares. The bitmap is released within
      // the pass, so that is timed too.
      Bitmap tile = m.software->DrawTile(KGpuTileSize, KGpuTileSize, t.Bounds(), nullptr);
      benchmark::DoNotOptimize(tile.Data());
    }
  }
  state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tiles"] = double(tiles.size());
}

// Two maps at six zooms give 12 runs per benchmark. Sharing the list keeps the rows of the three
// benchmarks comparable.
void GpuBenchArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"map", "zoom"});
  for (int map = 0; map < 2; map++)
    for (int zoom = 12; zoom <= 17; zoom++) b->Args({map, zoom});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

// The first benchmark to use a map also opens it, ahead of its timed loop.
BENCHMARK(BM_GpuTilePreparation)->Apply(GpuBenchArgs);
BENCHMARK(BM_GpuTileStore)->Apply(GpuBenchArgs);
BENCHMARK(BM_SoftwareTileDrawing)->Apply(GpuBenchArgs);
