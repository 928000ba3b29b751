// Uploading GPU tiles of the sample town: `Init` of the tile draw data, the
// GUI thread's share of a new tile (its vertex lists into eleven buffers
// and its bitmaps into textures), on OpenGL ES under Xvfb (Mesa's
// llvmpipe). The town is the application's sample map, drawn with the
// standard style; at each zoom every 512-pixel tile over the map is built
// beforehand (untimed) and uploaded in each iteration, then released
// (untimed). Reported per zoom: the tiles, those with anything to upload
// (the others make no GL object), the mean and largest upload in kB, and
// the time per tile (the time column over the tile count).
#include <benchmark/benchmark.h>

#include <QOpenGLFunctions>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "bench_gl_context.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

using namespace VeldspireCore;

namespace {

constexpr int KUploadBenchTileSize = 512;

struct TUploadBenchTown {
  std::shared_ptr<FrameworkMapDataSet> dataSet;
  std::shared_ptr<CMap> map;
  Rect extent;
  std::string error;
};

TUploadBenchTown& UploadBenchTown() {
  static TUploadBenchTown town = [] {
    TUploadBenchTown t;
    std::ifstream in(VELDSPIRE_STANDARD_STYLE);
    std::stringstream sheet;
    sheet << in.rdbuf();
    if (sheet.str().empty()) {
      t.error = "the standard style sheet is missing";
      return t;
    }
    try {
      t.dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()),
                                                        FilePolicy::Default, String(VELDSPIRE_SAMPLE_TOWN), "");
    } catch (const Result& result) {
      t.error = "the sample town cannot be opened (build the target zure_data): " + std::to_string(int(result));
      return t;
    }
    t.map = std::make_shared<CMap>(t.dataSet, KUploadBenchTileSize, KUploadBenchTileSize);
    const std::string text = sheet.str();
    const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
        std::make_shared<StyleSheetData>(text.data(), text.size())};
    t.map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
    t.extent = t.dataSet->MainDb()->Extent();
    return t;
  }();
  return town;
}

// Every tile of the zoom over the extent.
std::vector<VectorTileXYZ> UploadBenchTiles(const Rect& extent, int zoom) {
  const VectorTileXYZ low(PointFP(extent.minX, extent.minY), zoom);
  const VectorTileXYZ high(PointFP(extent.maxX - 1, extent.maxY - 1), zoom);
  std::vector<VectorTileXYZ> tiles;
  for (int32_t y = std::min(low.y, high.y); y <= std::max(low.y, high.y); y++)
    for (int32_t x = std::min(low.x, high.x); x <= std::max(low.x, high.x); x++) tiles.emplace_back(x, y, zoom);
  return tiles;
}

// The bytes an upload hands to GL: every vertex list and every bitmap's
// pixels.
size_t UploadBenchBytes(const TTileVertexData& v) {
  size_t bytes = v.polygonPositions.size() * sizeof(int16_t) + v.linePositions.size() * sizeof(int16_t) +
                 v.lineUvCodes.size() + v.dashedLinePositions.size() * sizeof(int16_t) +
                 v.dashedLineDistances.size() * sizeof(float) + v.polyhedronPositions.size() * sizeof(float) +
                 v.polyhedronColors.size() + v.hachurePositions.size() * sizeof(int16_t) +
                 v.texturePositions.size() * sizeof(int16_t) + v.textureCornerCodes.size() +
                 v.repeatingTexturePositions.size() * sizeof(int16_t);
  for (const std::unique_ptr<Bitmap>& bitmap : v.bitmaps) bytes += bitmap->ByteCount();
  return bytes;
}

// Arg: the zoom.
void BM_GpuTileUpload(benchmark::State& state) {
  TUploadBenchTown& town = UploadBenchTown();
  if (!town.error.empty()) return state.SkipWithError(town.error.c_str());
  if (!VeldspireBench::BenchGLContext()) {
    return state.SkipWithError("no OpenGL ES context (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
  }
  const int zoom = static_cast<int>(state.range(0));
  const std::vector<VectorTileXYZ> tiles = UploadBenchTiles(town.extent, zoom);
  MapStyleParam param = town.map->StyleParam();
  param.SetScale(VectorTileScaleDenominatorFromZoomLevel(zoom, 1));
  const auto style = std::make_shared<CMapStyle>(param, nullptr);
  COpenGLESVectorTileHelper helper;
  std::vector<std::unique_ptr<CVectorTileMapStore>> stores;
  for (const VectorTileXYZ& t : tiles) {
    stores.push_back(
        std::make_unique<CVectorTileMapStore>(*town.dataSet, VectorTileSpec{t.x, t.y, t.zoom, 0, 1}, style));
  }
  size_t bytes = 0;
  size_t maxBytes = 0;
  size_t withData = 0;
  size_t failed = 0;
  std::vector<std::unique_ptr<CTileDrawData>> data(stores.size());
  for (auto _ : state) {
    state.PauseTiming();
    bytes = 0;
    maxBytes = 0;
    withData = 0;
    for (size_t i = 0; i < stores.size(); i++) {
      data[i] = helper.CreateDrawData(*stores[i]);
      const size_t tileBytes = UploadBenchBytes(*static_cast<COpenGLESVectorTileDrawData&>(*data[i]).vertexData);
      bytes += tileBytes;
      maxBytes = std::max(maxBytes, tileBytes);
      withData += tileBytes != 0 ? 1 : 0;
    }
    state.ResumeTiming();
    for (const std::unique_ptr<CTileDrawData>& tile : data) failed += tile->Init() ? 0 : 1;
    TheOpenGLFunctions.glFinish();
    state.PauseTiming();
    for (std::unique_ptr<CTileDrawData>& tile : data) tile.reset();
    TheOpenGLFunctions.glFinish();
    state.ResumeTiming();
  }
  if (failed != 0) state.SkipWithError("an upload failed");
  state.counters["tiles"] = double(tiles.size());
  state.counters["with_data"] = double(withData);
  state.counters["kB/tile"] = double(bytes) / 1e3 / double(std::max<size_t>(tiles.size(), 1));
  state.counters["max_kB"] = double(maxBytes) / 1e3;
  state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GpuTileUpload)->ArgName("zoom")->DenseRange(12, 17)->Unit(benchmark::kMicrosecond);

}  // namespace
