// Mapnik behind CMapnikTiles: an AGG renderer per meta tile, cut into the
// four tiles.
#include "bench_tile_peer_mapnik.h"

#include <mapnik/agg_renderer.hpp>
#include <mapnik/datasource_cache.hpp>
#include <mapnik/font_engine_freetype.hpp>
#include <mapnik/image.hpp>
#include <mapnik/image_util.hpp>
#include <mapnik/load_map.hpp>
#include <mapnik/map.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace VeldspireBench {

namespace {

constexpr int KTile = 256;
// Half the side of the Web Mercator square in metres: x and y both run from minus this to plus
// this.
constexpr double KWorldHalf = 20037508.342789244;

}  // namespace

// The image is kept between calls and overwritten by each render, so one object must not render on
// two threads at once.
struct CMapnikTiles::TImpl {
  mapnik::Map map{2 * KTile, 2 * KTile};
  mapnik::image_rgba8 image{2 * KTile, 2 * KTile};
};

CMapnikTiles::CMapnikTiles(const std::string& styleFile, const std::string& pluginDir, const std::string& fontDir)
    : m_impl(std::make_unique<TImpl>()) {
  // Plugins and fonts are registered before the style is loaded, since strict loading throws on
  // what it cannot resolve.
  mapnik::datasource_cache::instance().register_datasources(pluginDir);
  mapnik::freetype_engine::register_fonts(fontDir, true);
  try {
    mapnik::load_map(m_impl->map, styleFile, true);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Mapnik cannot load the style: ") + e.what());
  }
  m_impl->map.resize(2 * KTile, 2 * KTile);
}

// Defined here because the unique_ptr can only delete TImpl where it is complete.
CMapnikTiles::~CMapnikTiles() = default;

void CMapnikTiles::RenderMeta(int zoom, int metaX, int metaY, std::vector<std::vector<uint8_t>>& tiles) {
  // The meta tile's square in Web Mercator metres.
  const double side = 2 * KWorldHalf / std::ldexp(1.0, zoom) * 2;
  // At zoom 2 the side equals KWorldHalf, so metaX 1 starts at x = 0. Rows count down from the
  // north edge, hence the subtraction for maxY.
  const double minX = -KWorldHalf + metaX * side;
  const double maxY = KWorldHalf - metaY * side;
  m_impl->map.zoom_to_box(mapnik::box2d<double>(minX, maxY - side, minX + side, maxY));
  // Without clearing, the previous block would show through transparent areas.
  mapnik::fill(m_impl->image, mapnik::color(0, 0, 0, 0));
  mapnik::agg_renderer<mapnik::image_rgba8> renderer(m_impl->map, m_impl->image);
  renderer.apply();
  tiles.resize(4);
  for (int t = 0; t < 4; t++) {
    std::vector<uint8_t>& tile = tiles[t];
    tile.resize(KTile * KTile * 4);
    const int x0 = (t % 2) * KTile;
    const int y0 = (t / 2) * KTile;
    // x0 counts four-byte pixels, while the offset into the tile counts bytes.
    for (int y = 0; y < KTile; y++)
      std::memcpy(tile.data() + y * KTile * 4, m_impl->image.get_row(y0 + y) + x0, KTile * 4);
  }
}

void CMapnikTiles::WritePng(const std::vector<uint8_t>& tile, const std::string& path) {
  mapnik::image_rgba8 image(KTile, KTile);
  // The tile must hold at least 262,144 bytes, as its size is not checked.
  for (int y = 0; y < KTile; y++) std::memcpy(image.get_row(y), tile.data() + y * KTile * 4, KTile * 4);
  mapnik::save_to_file(image, path, "png32");
}

}  // namespace VeldspireBench
