// 256-pixel tiles of Liechtenstein at zooms 12 to 17, ours against Mapnik,
// one thread, in one run. Every tile of the country's box up to zoom 15
// (whole blocks of 2 x 2), a fixed seeded sample of 125 blocks (500 tiles)
// at 16 and 17. Ours: the framework's tiles with the standard sheet at meta
// level 1, asked block by block. Mapnik: a 512-pixel meta image of each
// block with its buffer, cut in four, from EPSG:3857 shapefiles with their
// indexes and a style mirroring ours (bench/draw/mapnik_peer.py).
//
// The first benchmark converts the extract with osm2vdm1 and prepares
// Mapnik's input in the build folder, checking that the layers of both
// sides hold the same objects within 2%. The tiles of both over Vaduz at
// zooms 10, 12, 14, 15 and 17 (about 1:370,000, 1:93,000, 1:23,000,
// 1:11,600 and 1:2,900 on the ground there) are written there (vaduz/)
// for a look side by side. Both sides draw with the application's fonts:
// DejaVu Sans and the icon font of the points of interest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "bench_tile_peer_mapnik.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

constexpr int KPeerTileSize = 256;
// Liechtenstein's box in degrees.
constexpr double KWest = 9.4716, KEast = 9.6357, KSouth = 47.0484, KNorth = 47.2713;
// Vaduz.
constexpr double KVaduzLon = 9.5215, KVaduzLat = 47.1410;
constexpr size_t KSampleBlocks = 125;

struct TBlock {
  int x = 0, y = 0;  // the block: tiles 2x .. 2x+1, 2y .. 2y+1
};

double TileX(double lon, int zoom) { return (lon + 180) / 360 * std::ldexp(1.0, zoom); }
double TileY(double lat, int zoom) {
  const double phi = lat * M_PI / 180;
  return (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / M_PI) / 2 * std::ldexp(1.0, zoom);
}

// The blocks over the country at the zoom: all of them to zoom 15, a fixed
// sample above, in row order.
std::vector<TBlock> CountryBlocks(int zoom) {
  std::vector<TBlock> blocks;
  const int x0 = static_cast<int>(TileX(KWest, zoom)) / 2, x1 = static_cast<int>(TileX(KEast, zoom)) / 2;
  const int y0 = static_cast<int>(TileY(KNorth, zoom)) / 2, y1 = static_cast<int>(TileY(KSouth, zoom)) / 2;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) blocks.push_back({x, y});
  if (zoom > 15 && blocks.size() > KSampleBlocks) {
    std::mt19937 random(20260050u + static_cast<unsigned>(zoom));
    std::shuffle(blocks.begin(), blocks.end(), random);
    blocks.resize(KSampleBlocks);
    std::sort(blocks.begin(), blocks.end(),
              [](const TBlock& a, const TBlock& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  }
  return blocks;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Both sides' input, made once.
struct TPeerSetup {
  std::string error;
  std::unique_ptr<Framework> framework;
  std::unique_ptr<VeldspireBench::CMapnikTiles> mapnik;
  std::string folder = VELDSPIRE_TILE_PEER_DIR;
};

void WriteVaduzTiles(TPeerSetup& setup) {
  const std::string folder = setup.folder + "/vaduz";
  std::filesystem::create_directories(folder);
  std::vector<std::vector<uint8_t>> tiles;
  for (int zoom : {10, 12, 14, 15, 17}) {
    const TBlock block{static_cast<int>(TileX(KVaduzLon, zoom)) / 2, static_cast<int>(TileY(KVaduzLat, zoom)) / 2};
    setup.mapnik->RenderMeta(zoom, block.x, block.y, tiles);
    for (int t = 0; t < 4; t++) {
      const int x = block.x * 2 + t % 2, y = block.y * 2 + t / 2;
      const std::string name = folder + "/" + std::to_string(zoom) + "_" + std::to_string(x) + "_" + std::to_string(y);
      VeldspireBench::CMapnikTiles::WritePng(tiles[t], name + "_mapnik.png");
      Result result;
      const Bitmap tile = setup.framework->TileBitmap(result, KPeerTileSize, zoom, x, y, nullptr);
      if (result) throw result;
      FileOutputStream png(name + "_ours.png");
      if (const Result written = tile.WritePng(png, false)) throw written;
      png.Close();
    }
  }
}

TPeerSetup& PeerSetup() {
  static TPeerSetup setup = [] {
    TPeerSetup s;
    const std::string extract = std::string(VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      s.error = "the shared test data's Liechtenstein extract is missing";
      return s;
    }
    std::filesystem::create_directories(s.folder);
    const std::string map = s.folder + "/liechtenstein.vdm1";
    const std::string counts = s.folder + "/counts.txt";
    const std::string convert =
        Quoted(VELDSPIRE_OSM2VDM1) + " " + Quoted(extract) + " " + Quoted(map) + " > " + Quoted(counts);
    const std::string prepare = "python3 " + Quoted(VELDSPIRE_MAPNIK_PEER_SCRIPT) + " " + Quoted(extract) + " " +
                                Quoted(s.folder + "/mapnik") + " --counts " + Quoted(counts);
    if (std::system(convert.c_str()) != 0) {
      s.error = "osm2vdm1 failed";
      return s;
    }
    if (std::system(prepare.c_str()) != 0) {
      s.error = "Mapnik's input could not be prepared (see above)";
      return s;
    }
    Framework::Param param;
    param.MapFileName = String(map);
    param.StyleSheetFileName = String(VELDSPIRE_STANDARD_STYLE);
    param.FontFileName = String(VELDSPIRE_APP_DIR "/font/DejaVuSans.ttf");
    param.ViewWidth = KPeerTileSize;
    param.ViewHeight = KPeerTileSize;
    Result result;
    s.framework = Framework::New(result, param);
    // 0.28 mm pixels, as Mapnik's scale denominators assume.
    if (!s.framework || s.framework->SetResolutionDpi(25.4 / 0.28)) {
      s.error = "the framework could not be made";
      return s;
    }
    for (const char* font : {"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "VozidoIcons.ttf"})
      if (s.framework->LoadFont(String(std::string(VELDSPIRE_APP_DIR "/font/") + font))) {
        s.error = std::string("the font ") + font + " could not be loaded";
        return s;
      }
    s.framework->SetTileOverSizeZoomLevels(1);
    try {
      s.mapnik = std::make_unique<VeldspireBench::CMapnikTiles>(s.folder + "/mapnik/mapnik.xml", MAPNIK_PLUGIN_DIR,
                                                                VELDSPIRE_APP_DIR "/font");
      WriteVaduzTiles(s);
    } catch (const std::exception& e) {
      s.error = e.what();
    } catch (const Result& r) {
      s.error = "a tile could not be drawn: " + std::to_string(r.Code());
    }
    return s;
  }();
  return setup;
}

void BM_CountryTilesOurs(benchmark::State& state) {
  TPeerSetup& setup = PeerSetup();
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  const int zoom = static_cast<int>(state.range(0));
  const std::vector<TBlock> blocks = CountryBlocks(zoom);
  for (auto _ : state) {
    for (const TBlock& block : blocks) {
      for (int t = 0; t < 4; t++) {
        Result result;
        Bitmap tile =
            setup.framework->TileBitmap(result, KPeerTileSize, zoom, block.x * 2 + t % 2, block.y * 2 + t / 2, nullptr);
        if (result) return state.SkipWithError("a tile could not be drawn");
        benchmark::DoNotOptimize(tile);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 4);
  state.counters["tiles"] = static_cast<double>(blocks.size() * 4);
}

void BM_CountryTilesMapnik(benchmark::State& state) {
  TPeerSetup& setup = PeerSetup();
  if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
  const int zoom = static_cast<int>(state.range(0));
  const std::vector<TBlock> blocks = CountryBlocks(zoom);
  std::vector<std::vector<uint8_t>> tiles;
  for (auto _ : state) {
    for (const TBlock& block : blocks) {
      setup.mapnik->RenderMeta(zoom, block.x, block.y, tiles);
      benchmark::DoNotOptimize(tiles.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()) * 4);
  state.counters["tiles"] = static_cast<double>(blocks.size() * 4);
}

}  // namespace

// Ours and Mapnik one zoom after another, so that both meet the same load
// of a shared machine.
[[maybe_unused]] const bool KRegistered = [] {
  for (int zoom = 12; zoom <= 17; zoom++) {
    benchmark::RegisterBenchmark("BM_CountryTilesOurs", BM_CountryTilesOurs)->Arg(zoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CountryTilesMapnik", BM_CountryTilesMapnik)
        ->Arg(zoom)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();
