// CVectorTileMapStore: the map objects of one vector tile, clipped, in the
// tile's own coordinates (32768 units a side, centred on the tile, y
// northwards), arranged in groups of consecutive objects that share one
// drawing style, in drawing order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "draw/veldspire_map_object_cache.h"
#include "gpu/veldspire_task_manager.h"
#include "graphics/veldspire_bitmap_type.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class CIcon;
class CLineStartDistances;
class CMapStore;
class CMapStyle;
class DashArray;
class FrameworkMapDataSet;
class PaintServer;

// The drawing style of a group.
struct TVectorObjectStyle {
  // KBeforeLines: lines drawn with the fills and area borders of their run,
  // before its line casings and lines (the sides of bridges).
  // KSymbolShapes: the group's objects are the placed shapes of symbols,
  // filled with the symbol colour after the lines (no line is drawn).
  enum : uint8_t { KExtruded = 1, KOneWayArrow = 2, KBeforeLines = 4, KSymbolShapes = 8 };

  const PaintServer* paintServer = nullptr;
  const CIcon* repeatedSymbol = nullptr;
  const DashArray* dashArray = nullptr;
  Color color;
  float width = 0;
  int32_t roundEnds = 1;
  Color borderColor;
  float borderWidth = 0;
  float symbolInterval = 0;
  Color symbolColor;
  uint8_t flags = 0;
};

// A run of consecutive objects of one list of the map store.
struct TVectorObjectGroup {
  enum Kind : int32_t { KLines = 1, KPolygons = 2, KTextures = 3 };

  TVectorObjectStyle style;
  const MapObjectList* objects = nullptr;
  // Where the contours of the list's lines (or borders of polygons) start
  // along the lines (or polygon contours) they were cut from (may be null).
  const CLineStartDistances* lineStarts = nullptr;
  uint32_t first = 0;
  uint32_t end = 0;
  int32_t layerGroup = 0;
  // Sorting the groups of all tiles by key gives the frame's drawing order.
  uint64_t key = 0;
  Kind kind = KLines;
  // Textures: the objects' bitmaps carry palettes, or `palette` is to be
  // used for them.
  bool palette = false;
  std::shared_ptr<Palette> rampPalette;
};

// The draw-order key: stratum key, drawing level (-8 to 7), style-layer
// index and object-style index, each in a field of its own so that large
// indexes never reach the fields above them.
uint64_t VectorTileGroupKey(uint32_t stratumKey, int32_t level, uint64_t layerIndex,
                            uint64_t objectStyleIndex) noexcept;
// The key of the extruded (3D) copy of a group: drawn after everything else.
uint64_t VectorTileExtrudedKey(uint64_t key) noexcept;
// The fields of a key: whether it is a 3D building group's, its style-layer
// index and its level field (level + 8, 0 to 15).
bool VectorTileKeyIsExtruded(uint64_t key) noexcept;
uint64_t VectorTileKeyLayerIndex(uint64_t key) noexcept;
uint32_t VectorTileKeyLevelField(uint64_t key) noexcept;

// The stratum key of each style layer: strata end after layers marked as
// the last of a "stratum" element; in stratum s the layers before the first
// road layer get 2s, the others 2s + 1.
std::vector<uint32_t> VectorTileStratumKeys(const CMapStyle& style);

// The line width and border width a line style is drawn with: a border
// narrower than half the width makes a core of width w - 2b over a
// full-width line.
void VectorTileLineWidths(double width, double border, float& lineWidth, float& borderWidth) noexcept;

class CVectorTileMapStore {
 public:
  // The only coordinate space the server uses: tile coordinates.
  enum Mode { KTileCoordinates = 0 };

  // Loads, clips and projects the tile's objects from the data set (the
  // calling thread's own copy) and makes the groups. Failures of the map
  // data are thrown.
  CVectorTileMapStore(FrameworkMapDataSet& dataSet, const VectorTileSpec& spec, std::shared_ptr<CMapStyle> style,
                      Mode mode = KTileCoordinates);
  ~CVectorTileMapStore();
  CVectorTileMapStore(const CVectorTileMapStore&) = delete;
  CVectorTileMapStore& operator=(const CVectorTileMapStore&) = delete;

  const CMapStore& MapStore() const noexcept { return *m_mapStore; }
  const std::shared_ptr<CMapStyle>& Style() const noexcept { return m_style; }
  const std::vector<TVectorObjectGroup>& Groups() const noexcept { return m_groups; }
  const VectorTileSpec& Spec() const noexcept { return m_spec; }
  // The tile's bounds widened by the style's margin, map units.
  const Rect& Bounds() const noexcept { return m_bounds; }
  double UnitsPerPixel() const noexcept { return m_unitsPerPixel; }
  double UnitsPerMetre() const noexcept { return m_unitsPerMetre; }
  // Degrees between the tile's up direction and true north; 0 when it
  // cannot be found.
  double NorthAzimuth() const noexcept { return m_northAzimuth; }
  uint32_t MapDataGeneration() const noexcept;
  std::vector<uint64_t> MapStateArray() const;

 private:
  void MakeGroups();
  void MakeLayerGroups(size_t first, size_t end, uint32_t stratumKey);

  std::unique_ptr<CMapStore> m_mapStore;
  std::shared_ptr<CMapStyle> m_style;
  std::vector<TVectorObjectGroup> m_groups;
  VectorTileSpec m_spec;
  Rect m_bounds;
  double m_unitsPerPixel = 64;
  double m_unitsPerMetre = 0;
  double m_northAzimuth = 0;
};

}  // namespace VeldspireCore
