// The raster tile server (see veldspire_tile_server.h).
#include "draw/veldspire_tile_server.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_label_handler.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_draw_param.h"

namespace VeldspireCore {

namespace {

constexpr int KMaxTileZoom = 21;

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
      tileSize > (std::numeric_limits<int32_t>::max() >> metaTileLevel))
    throw Result(KErrorInvalidArgument);
  m_tileProjection = TileProjectionOf(*m_map);
  const int size = ContextSize();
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
                             const TileBitmapParam* param) {
  C32BitColorBitmapGraphicsContext* labelGc = m_ownMap->LabelGc();
  MLabelHandler* const previous = labelGc->LabelHandler();
  labelGc->SetLabelHandler(param && param->drawLabels ? param->labelHandler : nullptr);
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

void CTileServer::DrawTileHelper(std::unique_ptr<Bitmap>* target, int zoom, int x, int y, int size,
                                 const TileBitmapParam* param) {
  const RectFP rect = TileBounds(m_tileProjection, x, y, zoom);
  m_ownMap->Resize(size, size);
  m_ownMap->SetViewArea(Geometry(rect, CoordType::Map), 0, 1, false, nullptr);

  std::shared_ptr<CMapDrawParam> drawParam = CopyDrawParam(m_drawParam);
  if (param) {
    drawParam->drawMapObjects = param->drawMapObjects;
    drawParam->drawLabels = param->drawLabels;
    drawParam->drawBackground = param->drawBackground;
  } else {
    drawParam->drawMapObjects = drawParam->drawLabels = drawParam->drawBackground = true;
  }
  // No icon or label may overhang the tile or block: the neighbouring one,
  // drawn separately, would not draw the rest of it.
  drawParam->allowPartlyOutside = false;

  if (!target) {
    // The context's own image is being replaced: until the draw succeeds
    // it stands for no meta tile.
    ForgetCachedMetaTile();
    DrawOwnMap(*m_gc, std::move(drawParam), param);
    return;
  }
  const Rect previousClip = m_gc->Clip();
  std::unique_ptr<Bitmap> own = m_gc->SwapBitmap(std::move(*target));
  try {
    m_gc->SetClip(Rect(0, 0, size, size));
    DrawOwnMap(*m_gc, std::move(drawParam), param);
  } catch (...) {
    // The context gets its own bitmap and clip back, whatever was drawn.
    *target = m_gc->SwapBitmap(std::move(own));
    m_gc->SetClip(previousClip);
    throw;
  }
  *target = m_gc->SwapBitmap(std::move(own));
  m_gc->SetClip(previousClip);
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
    DrawTileHelper(nullptr, metaZoom, metaX, metaY, ContextSize(), param);
    if (!toHandler) {
      m_cachedZoom = metaZoom;
      m_cachedX = metaX;
      m_cachedY = metaY;
      m_cachedObjects = objects;
      m_cachedLabels = labels;
      m_cachedBackground = background;
    }
  }

  // Cuts the tile from the meta tile: its pixels are copied, except that
  // empty ones (alpha 0, which may hold a label reservation) become 0, as
  // on a fresh bitmap with nothing drawn.
  const Bitmap& meta = *m_gc->Bitmap();
  const int left = (x - (metaX << m_metaTileLevel)) * m_tileSize;
  const int top = (y - (metaY << m_metaTileLevel)) * m_tileSize;
  constexpr uint32_t KAlpha = Pixel32::Make(255, 0, 0, 0);
  const int size = m_tileSize;
  for (int row = 0; row < size; row++) {
    uint8_t* target = bitmap->Row(static_cast<uint32_t>(row));
    std::memcpy(target, meta.Row(static_cast<uint32_t>(top + row)) + static_cast<ptrdiff_t>(left) * 4,
                static_cast<size_t>(size) * 4);
    auto* pixels = reinterpret_cast<uint32_t*>(target);
    for (int k = 0; k < size; k++) pixels[k] &= 0u - static_cast<uint32_t>((pixels[k] & KAlpha) != 0);
  }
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
  DrawOwnMap(gc, std::move(drawParam), param);
  std::unique_ptr<Bitmap> drawn = gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
  return Bitmap(std::move(*drawn));
}

}  // namespace VeldspireCore
