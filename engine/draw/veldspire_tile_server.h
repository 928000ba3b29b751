// CTileServer: square raster map tiles drawn in software, by web-map zoom,
// column and row, by quadkey, or for any rectangle of the map. The server
// keeps a map of its own over the framework's loaded maps and its own
// colour context, so tile drawing leaves the framework's view alone. With
// meta tiles it draws a block of 2 x 2 or 4 x 4 tiles at once and cuts the
// tiles from it, so that a label crossing a tile edge inside the block is
// placed once and shows on both tiles. Every block is drawn with a label
// buffer around it, over which labels are placed as over the block: a
// label crossing the block's edge is placed alike by the neighbouring
// block and shows whole on the tiles of both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/veldspire_framework_observer.h"

namespace VeldspireCore {

class Bitmap;
class C32BitColorBitmapGraphicsContext;
class CMap;
class CMapDrawParam;
class MLabelHandler;
class RectFP;
class String;

// Options of one tile; without them everything is drawn.
struct TileBitmapParam {
  bool drawMapObjects = true;
  bool drawLabels = true;
  bool drawBackground = true;
  // Receives the labels instead of the tile when drawLabels is set; null
  // draws them into the tile.
  MLabelHandler* labelHandler = nullptr;
};

// A tile position on the web-map grid.
struct TileAddress {
  int32_t zoom = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The tile of a quadkey: one digit per zoom level, "0" to "3" (with the
// plate carrée grid, 4326, the first digit "0" to "7"). Throws Result 15 for
// another character, more than 21 digits, or an empty quadkey with the
// plate carrée grid.
TileAddress QuadkeyToTile(const String& quadkey, int tileProjection);

class CTileServer : public MFrameworkObserver {
 public:
  // Throws Result 15 for a tile size below 1 or a meta-tile level outside
  // 0 to 2.
  CTileServer(std::shared_ptr<CMap> map, std::shared_ptr<CMapDrawParam> drawParam, int tileSize, int metaTileLevel);
  ~CTileServer() override;
  CTileServer(const CTileServer&) = delete;
  CTileServer& operator=(const CTileServer&) = delete;

  // A tile of tile size x tile size; throws Result 15 for a zoom outside 0
  // to 21 or a tile outside the grid, and passes drawing failures on.
  Bitmap DrawTile(int zoom, int x, int y, const TileBitmapParam* param);
  Bitmap DrawTile(const String& quadkey, const TileBitmapParam* param);
  // A width x height bitmap (each at least 1) showing `rect` in map units.
  Bitmap DrawTile(int width, int height, const RectFP& rect, const TileBitmapParam* param);
  // Draws one tile or meta tile of `size` pixels (at most the context size)
  // with its label buffer into the context's own bitmap, and copies it into
  // `target` when given (a 32-bit bitmap of size x size).
  void DrawTileHelper(std::unique_ptr<Bitmap>* target, int zoom, int x, int y, int size, const TileBitmapParam* param);

  // May come from the framework's map loader thread while a tile is
  // drawn: it only marks the kept meta tile stale, for the next tile.
  void OnMapChange() override;
  void OnStyleChange() override;
  void OnLayerChange() override;

  // 3857 (Web Mercator), 4326 (plate carrée) or 0.
  int TileProjection() const noexcept { return m_tileProjection; }
  // The side of a block: tile size x 2^level. The context is larger by a
  // label buffer on every side.
  int ContextSize() const noexcept;
  // How many times the own map has been drawn (each meta tile, direct tile
  // or rectangle counts once).
  int64_t DrawCount() const noexcept { return m_drawCount; }

 private:
  // Draws the own map into the context with the options of `param` and the
  // label handler, restoring the handler whatever happens.
  void DrawOwnMap(C32BitColorBitmapGraphicsContext& gc, std::shared_ptr<CMapDrawParam> drawParam,
                  const TileBitmapParam* param, MLabelHandler* handler);
  // Draws the block of `size` pixels with its label buffer into the
  // context's own bitmap, the block's top-left corner at the buffer's width.
  void DrawBlock(int zoom, int x, int y, int size, const TileBitmapParam* param);
  // Copies the tile at (left, top) of the drawn block into `tile`.
  void CutTile(Bitmap& tile, int left, int top) const;
  void ForgetCachedMetaTile() noexcept;

  std::unique_ptr<CMap> m_ownMap;
  std::shared_ptr<CMap> m_map;
  std::shared_ptr<CMapDrawParam> m_drawParam;
  int32_t m_tileProjection = 0;
  int32_t m_tileSize;
  int32_t m_metaTileLevel;
  // The meta tile whose image the context holds; zoom -1: none.
  int32_t m_cachedZoom = -1;
  int32_t m_cachedX = 0;
  int32_t m_cachedY = 0;
  // The options it was drawn with: a tile asked with other options is not
  // cut from it.
  bool m_cachedObjects = false;
  bool m_cachedLabels = false;
  bool m_cachedBackground = false;
  std::unique_ptr<C32BitColorBitmapGraphicsContext> m_gc;
  int32_t m_cachedGeneration = 0;
  // Set by OnMapChange on whatever thread changed the maps.
  std::atomic<bool> m_mapChanged{false};
  int64_t m_drawCount = 0;
};

}  // namespace VeldspireCore
