// Raster tiles of the synthetic town for drawing through the tile server:
// 256 x 256 tiles at zoom 15 over an 8 x 8 tile square of the town, at meta
// levels 0, 1 and 2, asked in block (Z) order and in a shuffled order. The
// server's kept block is dropped before each pass, so every pass draws
// every block once at best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "graphics/veldspire_bitmap.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KTileTownsPerSide = 8;
constexpr int KTileZoom = 15;
constexpr int KTilesPerSide = 8;

const char KTileBenchStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\" border=\"#00000000\">"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\" border=\"#6a9a40\" borderWidth=\"2\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\" border=\"#4070c0\" borderWidth=\"1\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\" border=\"#806858\" borderWidth=\"1\"/></layer>"
    "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\" border=\"#a09080\" borderWidth=\"1\"/>"
    "<label labelFormat=\"name\" font-size=\"10\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\" border=\"#b08020\" borderWidth=\"1.5\"/>"
    "<label labelFormat=\"name\" font-size=\"11\"/></layer>"
    "<layer name=\"poi\"><label font-size=\"10\" color=\"#202080\"/></layer>"
    "</VeldspireStyleSheet>";

const TownFile& TileTown() {
  static TownFile file(KTileTownsPerSide, true);
  return file;
}

std::shared_ptr<CMap> TileTownMap() {
  auto dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()), FilePolicy::Default,
                                                       String(TileTown().Path().c_str()), "");
  auto map = std::make_shared<CMap>(dataSet, 256, 256);
  const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
      std::make_shared<StyleSheetData>(KTileBenchStyle, sizeof(KTileBenchStyle) - 1)};
  map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
  return map;
}

// Tiles per second: Arg 0 the meta level, Arg 1 shuffled (1) or block order (0).
void BM_TileServer(benchmark::State& state) {
  const std::shared_ptr<CMap> map = TileTownMap();
  CTileServer server(map, nullptr, 256, int(state.range(0)));
  const double middle = KTownSize * KTileTownsPerSide / 2.0;
  const TileColumnRow centre = TileAt(KTileSchemeWebMercator, PointFP(middle, middle), KTileZoom);
  // Block order: the 4 x 4 blocks of the square one after another, each
  // in Z order, so that the tiles of every 2 x 2 block follow each other too.
  std::vector<TileAddress> tiles;
  const int x0 = (centre.column - KTilesPerSide / 2) & ~3, y0 = (centre.row - KTilesPerSide / 2) & ~3;
  for (int by = 0; by < KTilesPerSide; by += 4)
    for (int bx = 0; bx < KTilesPerSide; bx += 4)
      for (int q = 0; q < 16; q++)
        tiles.push_back({KTileZoom, x0 + bx + ((q & 1) | ((q >> 1) & 2)), y0 + by + (((q >> 1) & 1) | ((q >> 2) & 2))});
  if (state.range(1) != 0) std::shuffle(tiles.begin(), tiles.end(), std::mt19937(42));
  for (auto _ : state) {
    server.OnMapChange();
    for (const TileAddress& t : tiles) benchmark::DoNotOptimize(server.DrawTile(t.zoom, t.x, t.y, nullptr));
  }
  state.counters["tiles/s"] = benchmark::Counter(double(tiles.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["draws/pass"] = double(server.DrawCount()) / double(state.iterations());
}
BENCHMARK(BM_TileServer)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
