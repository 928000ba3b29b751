// Terrain heights: the raster sample interpolation and THeightGetter, which
// finds the terrain raster object covering a point among map databases and
// keeps the rasters it has used in a small cache. The height of one raster
// object at a point is MapObject::GetHeight (veldspire_height.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_transform.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class CMapDataBase;
class MapObject;

// The height that stands for "not known" in every height result.
constexpr double KNoHeight = -32768.0;

// The bilinear interpolation of big-endian samples at the raster position
// (x, y), which must lie within the raster (0 <= x <= width - 1, the same
// for y). Sample (i, j) is the element at offset + step * (i + stride * j).
// A sample equal to `noData` takes no part; the result is `noData` only when
// every sample that would take part is. Defined for short.
template <class T>
double InterpolatedValue(const T* samples, int32_t width, int32_t height, int32_t stride, int32_t step, double x,
                         double y, int32_t offset, int32_t noData) noexcept;

// Reads terrain heights from the raster objects of the layers
// "terrain-height-metres/" (16-bit signed metres, interpolated) and
// "terrain-height-feet/" (8-bit coded feet). Used by one thread at a time.
class THeightGetter {
 public:
  // The layers searched for terrain rasters.
  static const Text iMetresLayer;
  static const Text iFeetLayer;

  // One cache slot.
  struct TData {
    std::unique_ptr<MapObject> object;
    bool is16Bit = false;
    // Maps map coordinates to raster (column, row).
    AffineTransform inverseTransform;
    // The object's bounding box in map units.
    Rect box;
    uint32_t lastUse = 0;
  };

  // A getter over the array's databases in its order, with `cacheSlots`
  // empty slots filled as rasters are found. `dataSetState` is kept for the
  // owner, who makes a new getter when the data set's state moves on.
  THeightGetter(std::shared_ptr<CMapDataBaseArray> databases, uint32_t dataSetState, uint64_t cacheSlots);
  // A getter that loads every raster of the metres layer of the databases
  // at once and never searches again.
  explicit THeightGetter(const std::vector<CMapDataBase*>& databases);
  ~THeightGetter();
  THeightGetter(const THeightGetter&) = delete;
  THeightGetter& operator=(const THeightGetter&) = delete;

  // The height in metres at a point in map units, or KNoHeight.
  double Height(const PointFP& point);

  uint32_t DataSetState() const noexcept { return m_dataSetState; }
  const std::vector<TData>& Cache() const noexcept { return m_cache; }
  bool Preloaded() const noexcept { return m_preloaded; }

 private:
  // Searches one terrain layer of every database at the point's cell; a
  // raster giving a height enters the cache. KNoHeight when none did.
  double SearchLayer(const MString& layer, const PointFP& point, const Rect& cell);
  // Fills the least recently used slot with the object.
  void CacheObject(std::unique_ptr<MapObject> object, bool is16Bit, const AffineTransform& inverse);
  // Puts the object into the slot as its most recent use.
  void Fill(TData& slot, std::unique_ptr<MapObject> object, bool is16Bit, const AffineTransform& inverse);

  std::shared_ptr<CMapDataBaseArray> m_databaseArray;
  uint32_t m_dataSetState = 0;
  std::vector<CMapDataBase*> m_databases;
  std::vector<TData> m_cache;
  uint32_t m_useCounter = 0;
  bool m_preloaded = false;
};

}  // namespace VeldspireCore
