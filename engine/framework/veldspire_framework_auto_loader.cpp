// The automatic map loader, and the framework's calls for loading in the
// background.
#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "base/veldspire_point.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_loader.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

namespace {

// The constructor compares these definitions with the data set's projection as whole strings, so
// one that differs only in spacing or parameter order matches neither.
constexpr char KWebMercatorDefinition[] = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
constexpr char KPlateCarreeDefinition[] =
    "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

// The arguments are zoom, column and row in that order: "{}/{}/{}" with 3, 4 and 2 gives "3/4/2".
// Because the format is known only at run time, a bad one throws fmt::format_error, which both
// callers catch.
std::string TileFileName(const std::string& format, int32_t zoom, int32_t column, int32_t row) {
  return fmt::format(fmt::runtime(format), zoom, column, row);
}

}  // namespace

// ---- AutoMapLoader ----

AutoMapLoader::AutoMapLoader(Framework& framework, const TileParam& param) : m_framework(framework), m_param(param) {
  // The format is the caller's text: checked here once, so that formatting
  // a tile's name later cannot fail on it.
  for (const TileSet& set : m_param.TileSets) {
    try {
      TileFileName(set.NameFormat, set.TileZoom, 0, 0);
    } catch (const fmt::format_error&) {
      throw Result(KErrorInvalidArgument);
    }
  }
  // The projection is read once, at construction, so this loader keeps its scheme if the
  // projection changes later.
  const std::string projection = framework.MapDataSet()->Proj4Param();
  if (projection == KWebMercatorDefinition) {
    m_tileScheme = KTileSchemeWebMercator;
  } else if (projection == KPlateCarreeDefinition) {
    m_tileScheme = KTileSchemePlateCarree;
  }
}

int32_t AutoMapLoader::ViewZoom() const {
  const double scale = m_framework.ScaleDenominator();
  const double pixelSize = m_framework.Map()->PixelSize();
  const double zoom = m_tileScheme != 0 ? OsmZoomLevelFromScaleDenominator(scale, 512, pixelSize)
                                        : VectorTileZoomLevelFromScaleDenominator(scale, pixelSize);
  // Written as a negation so that not a number gives 0 too, as zero and negative levels do.
  if (!(zoom > 0)) return 0;
  return std::min(RoundToInt32(zoom), 21);
}

// Appends the set's tiles that cover the view. The view's zoom only decides whether the set
// applies; the tiles come from TileZoom. A set for zooms 5 to 10 with TileZoom 8 lists level 8
// tiles at view zoom 6.
void AutoMapLoader::GetFilesForFileSet(const TileSet& set, int32_t zoom, std::vector<TileFileInfo>& files) const {
  if (zoom < set.MinZoom || zoom > set.MaxZoom) return;
  RectFP view;
  const Result result = m_framework.GetView(view, CoordType::Map);
  // Leaves through the boundary in Run, so the files gathered from earlier sets are dropped and
  // LoadMaps is not called.
  if (result) throw result;
  const TileColumnRow first = TileAt(m_tileScheme, PointFP(view.minX, view.minY), set.TileZoom);
  const TileColumnRow last = TileAt(m_tileScheme, PointFP(view.maxX, view.maxY), set.TileZoom);
  // In 64 bits: the ranges of fine tiles reach the ends of 32 bits.
  int64_t minColumn = std::min<int64_t>(first.column, last.column);
  int64_t maxColumn = std::max<int64_t>(first.column, last.column);
  // Which corner has the lower row depends on the direction in which the scheme counts rows, so
  // either order is accepted.
  int64_t minRow = std::min<int64_t>(first.row, last.row);
  int64_t maxRow = std::max<int64_t>(first.row, last.row);
  minColumn = std::max<int64_t>(minColumn, set.TileRange.minX);
  maxColumn = std::min<int64_t>(maxColumn, set.TileRange.maxX);
  minRow = std::max<int64_t>(minRow, set.TileRange.minY);
  maxRow = std::min<int64_t>(maxRow, set.TileRange.maxY);
  // A view outside the set's range leaves an inverted span, such as columns 12 to 9.
  if (minColumn > maxColumn || minRow > maxRow) return;
  // Both ends count: columns 4 to 7 and rows 2 to 3 make 4 * 2 = 8 tiles. Above the limit the set
  // adds no tiles at all, not a part of them.
  if ((maxColumn - minColumn + 1) * (maxRow - minRow + 1) > KMaxTilesPerSet) return;
  for (int64_t column = minColumn; column <= maxColumn; column++) {
    for (int64_t row = minRow; row <= maxRow; row++) {
      TileFileInfo file;
      // A format checked with (0, 0) may still reject other numbers (a
      // dynamic width taken from the column, say): that tile is left out.
      try {
        file.FileName = TileFileName(set.NameFormat, set.TileZoom, int32_t(column), int32_t(row));
      } catch (const fmt::format_error&) {
        continue;
      }
      file.Column = int32_t(column);
      file.Row = int32_t(row);
      file.Zoom = set.TileZoom;
      files.push_back(std::move(file));
    }
  }
}

Result AutoMapLoader::Run() noexcept {
  return AtBoundary([&] {
    const int32_t zoom = ViewZoom();
    std::vector<TileFileInfo> files;
    for (const TileSet& set : m_param.TileSets) GetFilesForFileSet(set, zoom, files);
    // An empty list is passed on as well, so the data set still receives the zoom when no tile
    // applies.
    return m_framework.LoadMaps(zoom, m_param, files);
  });
}

// ---- The framework's calls ----

Result Framework::LoadMapAsync(std::function<void(Result, const String&, const std::string&)> callback,
                               const String& fileName, const std::string& key, FilePolicy policy) {
  // The code returned here reports only an exception thrown by the call itself.
  return AtBoundary([&] { m_dataSet->LoadMapDataAsync(policy, std::move(callback), fileName, key, nullptr); });
}

Result Framework::LoadMapsAutomatically(const TileParam& param) {
  return AtBoundary([&] {
    // Built before anything is changed: a rejected name format leaves the previous loader and the
    // loaded maps as they were.
    auto loader = std::make_unique<AutoMapLoader>(*this, param);
    const std::lock_guard lock(m_loaderMutex);
    m_dataSet->UnloadAllMapsExceptFirstTwo();
    m_autoMapLoader = std::move(loader);
  });
}

Result Framework::RunAutoMapLoader() {
  return AtBoundary([&]() -> Result {
    ApplyPendingMapChange();
    // Held for the whole run, so that the loader cannot be replaced or cancelled while it is
    // working; those calls wait.
    const std::lock_guard lock(m_loaderMutex);
    return m_autoMapLoader ? m_autoMapLoader->Run() : Result(KErrorNone);
  });
}

void Framework::CancelAutomaticMapLoading() {
  // Declared before the lock so that it is destroyed after the lock's release: the old loader is
  // then deleted outside the mutex. Maps already loaded stay.
  std::unique_ptr<AutoMapLoader> loader;
  const std::lock_guard lock(m_loaderMutex);
  loader = std::move(m_autoMapLoader);
}

// During an automatic run the calling thread already holds m_loaderMutex, so this path must not
// lock it again. An exception becomes a code here, which Run passes on.
Result Framework::LoadMaps(int32_t zoom, const TileParam& param, const std::vector<TileFileInfo>& files) {
  return AtBoundary([&] { m_dataSet->LoadMaps(zoom, param, files); });
}

}  // namespace VeldspireCore
