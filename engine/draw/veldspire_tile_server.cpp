// The raster tile server (see veldspire_tile_server.h).
#include "draw/veldspire_tile_server.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_draw_param.h"

namespace VeldspireCore {

namespace {

constexpr int KMaxTileZoom = 21;
// Pixels drawn past a block on every side, so that labels are placed over
// them as over the block: a label crossing the block's edge is then found
// and placed alike by the neighbouring block, and shows whole on both.
constexpr int KLabelBuffer = 128;

// Column and row steps of the quadkey digits 0 to 7.
constexpr int32_t dx[8] = {0, 1, 0, 1, 2, 3, 2, 3};
constexpr int32_t dy[8] = {0, 0, 1, 1, 0, 0, 1, 1};

int TileProjectionOf(const CMap& map) {
  const CMapDataBase* db = map.Db();
  if (!db || !db->Projection()) return 0;
  const String& definition = db->Projection()->ParameterString();
  if (definition == String(KWebMercatorDefinition)) return KTileSchemeWebMercator;
  if (definition == String(KPlateCarreeDefinition)) return KTileSchemePlateCarree;
  return 0;
}

// A copy of the framework's draw parameters (defaults without them).
std::shared_ptr<CMapDrawParam> CopyDrawParam(const std::shared_ptr<CMapDrawParam>& drawParam) {
  return drawParam ? std::make_shared<CMapDrawParam>(*drawParam) : std::make_shared<CMapDrawParam>();
}

// Passes on the labels of a drawing with a label buffer that show on its
// block, placed relative to the block.
class TBlockLabelHandler final : public MLabelHandler {
 public:
  TBlockLabelHandler(MLabelHandler& handler, int size) : m_handler(handler), m_size(size) {}
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    const int64_t x = int64_t{topLeft.x} - KLabelBuffer, y = int64_t{topLeft.y} - KLabelBuffer;
    if (x >= m_size || y >= m_size || x + int64_t{bitmap.Width()} <= 0 || y + int64_t{bitmap.Height()} <= 0) return;
    m_handler(bitmap, Point(static_cast<int32_t>(x), static_cast<int32_t>(y)));
  }

 private:
  MLabelHandler& m_handler;
  int m_size;
};

}  // namespace

TileAddress QuadkeyToTile(const String& quadkey, int tileProjection) {
  const bool plateCarree = tileProjection == KTileSchemePlateCarree;
  const size_t digits = quadkey.Length();
  if (digits > size_t(KMaxTileZoom) || (digits == 0 && plateCarree)) throw Result(KErrorInvalidArgument);
  TileAddress tile;
  tile.zoom = static_cast<int32_t>(digits);
  for (size_t i = 0; i < digits; i++) {
    const int32_t d = static_cast<int32_t>(quadkey[i]) - '0';
    const int32_t last = plateCarree && i == 0 ? 7 : 3;
    if (d < 0 || d > last) throw Result(KErrorInvalidArgument);
    tile.x = 2 * tile.x + dx[d];
    tile.y = 2 * tile.y + dy[d];
  }
  return tile;
}

CTileServer::CTileServer(std::shared_ptr<CMap> map, std::shared_ptr<CMapDrawParam> drawParam, int tileSize,
                         int metaTileLevel)
    : m_map(std::move(map)), m_drawParam(std::move(drawParam)), m_tileSize(tileSize), m_metaTileLevel(metaTileLevel) {
  if (!m_map || tileSize <= 0 || metaTileLevel < 0 || metaTileLevel > 2 ||
      tileSize > ((std::numeric_limits<int32_t>::max() - 2 * KLabelBuffer) >> metaTileLevel))
    throw Result(KErrorInvalidArgument);
  m_tileProjection = TileProjectionOf(*m_map);
  const int size = ContextSize() + 2 * KLabelBuffer;
  m_gc = std::make_unique<C32BitColorBitmapGraphicsContext>(m_map->Engine(), size, size);
  m_ownMap = std::make_unique<CMap>(m_map->DataSet(), size, size);
  const Result result = m_ownMap->SetStyleSheetData(&m_map->StyleSheets(), &m_map->StyleSheetVariables(),
                                                    &m_map->CurrentBlendStyleSet(), nullptr);
  if (result != KErrorNone) throw result;
  m_ownMap->SetPixelSize(m_map->PixelSize());
  m_ownMap->CopyCustomIconList(*m_map);
}

CTileServer::~CTileServer() = default;

int CTileServer::ContextSize() const noexcept { return m_tileSize << m_metaTileLevel; }

void CTileServer::ForgetCachedMetaTile() noexcept { m_cachedZoom = -1; }

void CTileServer::OnMapChange() { m_mapChanged.store(true, std::memory_order_relaxed); }

void CTileServer::OnLayerChange() { ForgetCachedMetaTile(); }

void CTileServer::OnStyleChange() {
  ForgetCachedMetaTile();
  // The framework has just compiled the same sheets and reported any error
  // of them; a failure here leaves the own map with its previous style.
  (void)m_ownMap->SetStyleSheetData(&m_map->StyleSheets(), &m_map->StyleSheetVariables(),
                                    &m_map->CurrentBlendStyleSet(), nullptr);
}

void CTileServer::DrawOwnMap(C32BitColorBitmapGraphicsContext& gc, std::shared_ptr<CMapDrawParam> drawParam,
                             const TileBitmapParam* param, MLabelHandler* handler) {
  C32BitColorBitmapGraphicsContext* labelGc = m_ownMap->LabelGc();
  MLabelHandler* const previous = labelGc->LabelHandler();
  labelGc->SetLabelHandler(param && param->drawLabels ? handler : nullptr);
  m_drawCount++;
  try {
    m_ownMap->Draw(gc, std::move(drawParam));
  } catch (...) {
    labelGc->SetLabelHandler(previous);
    throw;
  }
  labelGc->SetLabelHandler(previous);
  gc.SetAlpha(255);
}

void CTileServer::DrawBlock(int zoom, int x, int y, int size, const TileBitmapParam* param) {
  const RectFP rect = TileBounds(m_tileProjection, x, y, zoom);
  // The block with its label buffer: the same scale, the block in the
  // middle of the drawing.
  const double grow = double(KLabelBuffer) / size;
  const RectFP drawing(rect.minX - rect.Width() * grow, rect.minY - rect.Height() * grow,
                       rect.maxX + rect.Width() * grow, rect.maxY + rect.Height() * grow);
  m_ownMap->Resize(size + 2 * KLabelBuffer, size + 2 * KLabelBuffer);
  m_ownMap->SetViewArea(Geometry(drawing, CoordType::Map), 0, 1, false, nullptr);

  std::shared_ptr<CMapDrawParam> drawParam = CopyDrawParam(m_drawParam);
  if (param) {
    drawParam->drawMapObjects = param->drawMapObjects;
    drawParam->drawLabels = param->drawLabels;
    drawParam->drawBackground = param->drawBackground;
  } else {
    drawParam->drawMapObjects = drawParam->drawLabels = drawParam->drawBackground = true;
  }
  // No icon or label may overhang the drawing, and one crossing the block's
  // edge must lie within the buffer on both sides of it.
  drawParam->allowPartlyOutside = false;
  drawParam->labelBuffer = KLabelBuffer;

  // The context's own image is being replaced: until the draw succeeds it
  // stands for no meta tile.
  ForgetCachedMetaTile();
  std::optional<TBlockLabelHandler> handler;
  if (param && param->labelHandler) handler.emplace(*param->labelHandler, size);
  const Rect previousClip = m_gc->Clip();
  m_gc->SetClip(Rect(KLabelBuffer, KLabelBuffer, KLabelBuffer + size, KLabelBuffer + size));
  try {
    DrawOwnMap(*m_gc, std::move(drawParam), param, handler ? &*handler : nullptr);
  } catch (...) {
    m_gc->SetClip(previousClip);
    throw;
  }
  m_gc->SetClip(previousClip);
}

void CTileServer::CutTile(Bitmap& tile, int left, int top) const {
  // The tile's pixels are copied, except that empty ones (alpha 0, which
  // may hold a label reservation) become 0, as on a fresh bitmap with
  // nothing drawn.
  const Bitmap& drawn = *m_gc->Bitmap();
  constexpr uint32_t KAlpha = Pixel32::Make(255, 0, 0, 0);
  const int width = static_cast<int>(tile.Width()), height = static_cast<int>(tile.Height());
  for (int row = 0; row < height; row++) {
    uint8_t* target = tile.Row(static_cast<uint32_t>(row));
    std::memcpy(
        target,
        drawn.Row(static_cast<uint32_t>(KLabelBuffer + top + row)) + static_cast<ptrdiff_t>(KLabelBuffer + left) * 4,
        static_cast<size_t>(width) * 4);
    auto* pixels = reinterpret_cast<uint32_t*>(target);
    for (int k = 0; k < width; k++) pixels[k] &= 0u - static_cast<uint32_t>((pixels[k] & KAlpha) != 0);
  }
}

void CTileServer::DrawTileHelper(std::unique_ptr<Bitmap>* target, int zoom, int x, int y, int size,
                                 const TileBitmapParam* param) {
  if (size <= 0 || size > ContextSize()) throw Result(KErrorInvalidArgument);
  DrawBlock(zoom, x, y, size, param);
  if (!target || !*target) return;
  Bitmap& tile = **target;
  if (tile.Type() != BitmapType::KColor32Bit || tile.Width() != uint32_t(size) || tile.Height() != uint32_t(size))
    throw Result(KErrorInvalidArgument);
  CutTile(tile, 0, 0);
}

Bitmap CTileServer::DrawTile(int zoom, int x, int y, const TileBitmapParam* param) {
  if (zoom < 0 || zoom > KMaxTileZoom) throw Result(KErrorInvalidArgument);
  // Checks the tile itself, not only its block, against the grid.
  TileBounds(m_tileProjection, x, y, zoom);
  auto bitmap = std::make_unique<Bitmap>(BitmapType::KColor32Bit, m_tileSize, m_tileSize);
  if (m_metaTileLevel == 0 || zoom < m_metaTileLevel) {
    DrawTileHelper(&bitmap, zoom, x, y, m_tileSize, param);
    return Bitmap(std::move(*bitmap));
  }

  const int metaZoom = zoom - m_metaTileLevel;
  const int metaX = x >> m_metaTileLevel;
  const int metaY = y >> m_metaTileLevel;
  const int32_t generation = m_ownMap->MapDataGeneration();
  if (m_mapChanged.exchange(false, std::memory_order_relaxed) || generation != m_cachedGeneration) {
    ForgetCachedMetaTile();
    m_cachedGeneration = generation;
  }
  const bool objects = param ? param->drawMapObjects : true;
  const bool labels = param ? param->drawLabels : true;
  const bool background = param ? param->drawBackground : true;
  // Labels sent to a handler are not in the image, and the handler must
  // receive them: such a tile is always drawn and its image never kept.
  const bool toHandler = param && param->drawLabels && param->labelHandler;
  const bool cached = !toHandler && m_cachedZoom == metaZoom && m_cachedX == metaX && m_cachedY == metaY &&
                      m_cachedObjects == objects && m_cachedLabels == labels && m_cachedBackground == background;
  if (!cached) {
    DrawBlock(metaZoom, metaX, metaY, ContextSize(), param);
    if (!toHandler) {
      m_cachedZoom = metaZoom;
      m_cachedX = metaX;
      m_cachedY = metaY;
      m_cachedObjects = objects;
      m_cachedLabels = labels;
      m_cachedBackground = background;
    }
  }
  CutTile(*bitmap, (x - (metaX << m_metaTileLevel)) * m_tileSize, (y - (metaY << m_metaTileLevel)) * m_tileSize);
  return Bitmap(std::move(*bitmap));
}

Bitmap CTileServer::DrawTile(const String& quadkey, const TileBitmapParam* param) {
  const TileAddress tile = QuadkeyToTile(quadkey, m_tileProjection);
  return DrawTile(tile.zoom, tile.x, tile.y, param);
}

Bitmap CTileServer::DrawTile(int width, int height, const RectFP& rect, const TileBitmapParam* param) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  m_ownMap->Resize(width, height);
  m_ownMap->SetViewArea(Geometry(rect, CoordType::Map), 0, 1, false, nullptr);
  std::shared_ptr<CMapDrawParam> drawParam = CopyDrawParam(m_drawParam);
  drawParam->drawMapObjects = param ? param->drawMapObjects : true;
  drawParam->drawLabels = param ? param->drawLabels : true;
  // A context of the request's own size: drawn through the tile context,
  // whose clip stays within its own side, a larger request would come back
  // drawn only in its top-left corner. The cached meta tile stays as it is.
  C32BitColorBitmapGraphicsContext gc(m_map->Engine(), width, height);
  DrawOwnMap(gc, std::move(drawParam), param, param ? param->labelHandler : nullptr);
  std::unique_ptr<Bitmap> drawn = gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
  return Bitmap(std::move(*drawn));
}

}  // namespace VeldspireCore
