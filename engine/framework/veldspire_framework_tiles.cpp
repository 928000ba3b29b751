// Framework: raster tiles through the tile server.
#include <algorithm>
#include <cmath>
#include <memory>

#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// Also the largest shift CreateTileServer applies to a tile size: at 2, a 256 pixel tile needs a
// 1024 pixel meta tile, which must still fit KMaxViewSize.
constexpr int32_t KMaxTileOverSizeZoomLevels = 2;

// Runs a tile drawing at the framework's boundary: the tile, or an empty
// bitmap with the code in `result`.
template <class Draw>
Bitmap TileAtBoundary(Result& result, Draw&& draw) noexcept {
  Bitmap tile;
  // The lambda returns nothing, so a failure inside `draw` has to be thrown to reach `result`.
  result = AtBoundary([&] { tile = draw(); });
  if (result) return Bitmap();
  return tile;
}

}  // namespace

Result Framework::CreateTileServer(int32_t width, int32_t height) {
  return AtBoundary([&]() -> Result {
    if (width < 1 || height < 1) return KErrorInvalidArgument;
    // The server is square, so a 300 by 200 request and a later 200 by 300 one share a server of
    // size 300.
    const int32_t size = std::max(width, height);
    // The server's context holds a whole meta tile.
    if ((int64_t(size) << m_tileOverSizeZoomLevels) > KMaxViewSize) return KErrorInvalidArgument;
    // The pointer is tested as well because SetResolutionDpi drops the server but leaves the
    // stored size and level as they were.
    if (m_tileServer && m_tileServerSize == size && m_tileServerLevel == m_tileOverSizeZoomLevels) return KErrorNone;
    auto server = std::make_shared<CTileServer>(m_map, m_drawParam, size, m_tileOverSizeZoomLevels);
    // The new server is built and registered before the old one is let go, so an exception up to
    // here leaves the old one in use.
    AddObserver(server);
    if (m_tileServer) RemoveObserver(m_tileServer);
    m_tileServer = std::move(server);
    m_tileServerSize = size;
    m_tileServerLevel = m_tileOverSizeZoomLevels;
    return KErrorNone;
  });
}

Bitmap Framework::TileBitmap(Result& result, int32_t tileSize, int32_t zoom, int32_t x, int32_t y,
                             const TileBitmapParam* param) {
  return TileAtBoundary(result, [&] {
    static_cast<void>(RunAutoMapLoader());
    // CreateTileServer returns its code; throwing it stops the drawing before `m_tileServer`,
    // which may still be null, is used.
    if (const Result created = CreateTileServer(tileSize, tileSize)) throw created;
    return m_tileServer->DrawTile(zoom, x, y, param);
  });
}

Bitmap Framework::TileBitmap(Result& result, int32_t tileSize, const String& quadKey, const TileBitmapParam* param) {
  return TileAtBoundary(result, [&] {
    static_cast<void>(RunAutoMapLoader());
    if (const Result created = CreateTileServer(tileSize, tileSize)) throw created;
    return m_tileServer->DrawTile(quadKey, param);
  });
}

Bitmap Framework::TileBitmap(Result& result, int32_t width, int32_t height, const RectFP& area, CoordType type,
                             const TileBitmapParam* param) {
  return TileAtBoundary(result, [&] {
    static_cast<void>(RunAutoMapLoader());
    if (const Result created = CreateTileServer(width, height)) throw created;
    const PointFP a = ConvertPointInternal(PointFP(area.minX, area.minY), type, CoordType::Map);
    const PointFP b = ConvertPointInternal(PointFP(area.maxX, area.maxY), type, CoordType::Map);
    // The corners are ordered after the conversion, since an axis may change direction between
    // coordinate types.
    const RectFP rect(std::round(std::min(a.x, b.x)), std::round(std::min(a.y, b.y)), std::round(std::max(a.x, b.x)),
                      std::round(std::max(a.y, b.y)));
    return m_tileServer->DrawTile(width, height, rect, param);
  });
}

int32_t Framework::SetTileOverSizeZoomLevels(int32_t levels) {
  const int32_t previous = m_tileOverSizeZoomLevels;
  // A level out of range is ignored, so passing -1 just reads the setting. A new level takes
  // effect at the next TileBitmap call, when CreateTileServer finds that it differs.
  if (levels >= 0 && levels <= KMaxTileOverSizeZoomLevels) m_tileOverSizeZoomLevels = levels;
  return previous;
}

}  // namespace VeldspireCore
