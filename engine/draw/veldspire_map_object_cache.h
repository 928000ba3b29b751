// CMapStore: the map objects of one drawing area, read from every map
// database of a map and filed for drawing: by level (ascending), by style
// layer (ascending layer index) and, in each layer, by object style and
// object type, each list sorted for display. The map painter builds one for
// every frame and the vector-tile workers one for every tile, each on its
// own thread; a store is used by one thread at a time.
//
// Also the two services the painter asks of a store before drawing: point
// combining, which replaces crowds of icon points that would overlap on the
// display by single points standing for them, and the label index, which
// lists the (layer store, object style) pairs of a range of layers in the
// order their labels are placed (veldspire_map_object_combining.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_stack_allocator.h"

namespace VeldspireCore {

class CLayerStyle;
class CMap;
class CMapDataBase;
class CMapDrawParam;
class CMapStyle;
class MapObject;
class MapTransform;
class Projection;
enum class MapObjectType : int32_t;

using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;
// One list of stored objects.
using MapObjectList = std::vector<std::unique_ptr<MapObject>>;

// Where a cut piece of a line starts, in style pixels: from the first point
// of the contour it came from (a dash pattern starts again on every
// contour), and from the line's first point, its earlier contours included
// (repeated symbols keep their spacing from contour to contour).
struct TLinePieceStart {
  double contour = 0;
  double line = 0;
};

// Where the contours of the lines of one list start along the lines they
// were cut from: the dash pattern and the repeated symbols of a cut piece
// go on from there.
class CLineStartDistances {
 public:
  // 0 for an object or contour not listed (a line that was not cut, or a
  // list whose style draws no dashes and no repeated symbols).
  double Distance(size_t object, size_t contour) const noexcept { return Start(object, contour).contour; }
  double LineDistance(size_t object, size_t contour) const noexcept { return Start(object, contour).line; }
  // Whether the object's contours are listed: it was cut.
  bool Listed(size_t object) const noexcept {
    return object + 1 < m_first.size() && m_first[object + 1] > m_first[object];
  }
  // Nothing recorded: the list's style needs no starts.
  bool Empty() const noexcept { return m_first.empty(); }
  // Appends the next object of the list with its contours' starts.
  void Append(const TLinePieceStart* starts, size_t contours);
  void Append(const CLineStartDistances& other);
  // Appends objects that were not cut.
  void Skip(size_t objects);

 private:
  TLinePieceStart Start(size_t object, size_t contour) const noexcept {
    if (object + 1 >= m_first.size()) return TLinePieceStart();
    const size_t index = m_first[object] + contour;
    return index < m_first[object + 1] ? m_starts[index] : TLinePieceStart();
  }

  std::vector<uint32_t> m_first;  // per object, and one past the last
  std::vector<TLinePieceStart> m_starts;
};

// The objects of one style layer at one level: one list per object style
// and object type, list 4 x (object style index) + (object type), all made
// (empty) with the layer store.
class CMapLayerStore {
 public:
  // The lists of every conditional object style of the layer style.
  CMapLayerStore(const CLayerStyle& style, int level, size_t layerIndex);
  ~CMapLayerStore();
  CMapLayerStore(const CMapLayerStore&) = delete;
  CMapLayerStore& operator=(const CMapLayerStore&) = delete;

  int Level() const noexcept { return m_level; }
  size_t LayerIndex() const noexcept { return m_layerIndex; }
  size_t ObjectStyleCount() const noexcept { return m_objectStyleCount; }
  // All lists, by index 4 x (object style index) + (object type).
  std::vector<MapObjectList>& Lists() noexcept { return m_lists; }
  const std::vector<MapObjectList>& Lists() const noexcept { return m_lists; }
  // The list of an object style and type; both must be in range.
  MapObjectList& ObjectList(size_t styleIndex, MapObjectType type);
  const MapObjectList& ObjectList(size_t styleIndex, MapObjectType type) const;

  // Moves the object to the end of the list of its object style (the low
  // 32 bits of its user data) and type. An object whose style index or type
  // has no list (data from a faulty database or a remote server) is
  // dropped: false.
  bool Append(std::unique_ptr<MapObject> object);
  size_t ObjectCount() const noexcept;
  // Replaces each object that may have curves by its flattened copy.
  void Flatten(double tolerance);
  // Sorts every list by FeatureInfo::CompareForDisplay, then by id.
  void SortForDisplay();
  // Puts the extruded buildings with a top height ("_t") after those
  // without one, in the polygon list of every extruding object style.
  void SortBuildings(const CMapStyle& style);
  // Clips the lines and polygons of every object style to the rectangle
  // for a vector tile: each offset line of a line style becomes a copy of
  // the line, each polygon border an object of its own, and the user data
  // of every line and polygon left becomes its part number
  // (veldspire_map_store_clip.cpp). `scale`: map units per style pixel.
  // For object styles that draw dashes or repeated symbols it records where
  // every cut line piece starts along its line (LineStartDistances), and
  // for dashed area borders where every border piece starts along its
  // polygon's contour (BorderStartDistances).
  void Clip(const CMapStyle& style, const Rect& rect, double scale);
  // After Clip: the start distances of the line list of an object style.
  const CLineStartDistances& LineStartDistances(size_t styleIndex) const noexcept;
  // After Clip: the start distances of the polygon list of an object style
  // (its border pieces).
  const CLineStartDistances& BorderStartDistances(size_t styleIndex) const noexcept;
  // Gives every point of an icon style whose angle ("_angle", else the
  // style's icon angle) is not 0 a second point 1,024 map units away along
  // that compass heading.
  void OrientPoints(const Projection& projection, const CMapStyle& style);
  // Combines the crowded points of the layer's combining icon styles and
  // files each combined point under the object style its layer's tests
  // give it (veldspire_map_object_combining.cpp).
  void CombinePoints(const CMapStyle& style, const RectFP& rect, const MapTransform& transform);

 private:
  int32_t m_level;
  uint64_t m_layerIndex;
  uint64_t m_objectStyleCount;
  std::vector<MapObjectList> m_lists;
  std::vector<CLineStartDistances> m_lineStarts;    // per object style, made by Clip
  std::vector<CLineStartDistances> m_borderStarts;  // per object style, made by Clip
};

// The layer stores of one level, in ascending layer index.
class CMapLevelStore {
 public:
  explicit CMapLevelStore(int level) noexcept : m_level(level) {}

  int Level() const noexcept { return m_level; }
  const std::vector<std::unique_ptr<CMapLayerStore>>& Layers() const noexcept { return m_layers; }
  // The layer store of the index, made at its ordered place when missing.
  CMapLayerStore& LayerStore(const CLayerStyle& style, size_t layerIndex);

 private:
  int32_t m_level;
  std::vector<std::unique_ptr<CMapLayerStore>> m_layers;
};

// An entry of the label index: an object style of a layer store, with the
// label priority of that style and its place in the style (layer index x
// 65536 + object style index).
struct TMapObjectGroup {
  CMapLayerStore* layerStore = nullptr;
  uint64_t objectStyleIndex = 0;
  int32_t priority = 0;
  int32_t order = 0;
};

// The order of the label index: by priority, then by order.
bool MapObjectGroupLessThan(const TMapObjectGroup& a, const TMapObjectGroup& b) noexcept;

class CMapStore {
 public:
  // What to load.
  struct TParam {
    std::shared_ptr<CMapDataBaseArray> databases;
    std::shared_ptr<CMapDrawParam> drawParam;  // may be empty
    ClipRegion clip;                           // only its bounding rectangle is used
    TMapDataClipOperation clipOperation{};
    // The databases may place the objects in the store's allocator.
    bool useAllocator = false;
    // 2 (labels only) also drops objects that have neither text nor icon.
    MapObjectPurpose purpose{};
    bool readNonWritable = true;
    bool readWritable = true;
    // Beyond it only objects that can carry a label are wanted: every
    // object of a layer that draws icons or heights, those with text of a
    // layer that draws labels (see LayerDataParam::drawnArea); empty for
    // everywhere.
    Rect drawnArea;
  };

  // The objects of the rectangle (rounded) for the style, from the
  // databases of the kinds asked for, whole (clip operation 0). The
  // vector-tile server's form.
  CMapStore(std::shared_ptr<CMapDataBaseArray> databases, unsigned generation, std::shared_ptr<CMapDrawParam> drawParam,
            std::shared_ptr<CMapStyle> style, MapObjectPurpose purpose, const RectFP& rect, bool useAllocator,
            bool readNonWritable, bool readWritable);
  // The objects of the region's rectangle from every database of the map
  // with its style, clipped by the databases (clip operation 1), then
  // projected with the map's view transform. The purpose is 2 when the draw
  // parameters switch drawing map objects off, else 0.
  CMapStore(CMap& map, std::shared_ptr<CMapDrawParam> drawParam, const ClipRegion& clip, bool useAllocator);
  // The same for the rectangle (rounded), clipped by the databases only
  // when `clip` is set: the painter's form. Beyond `drawnArea` (map units;
  // empty for none) objects that can carry no label may be left out (see
  // TParam).
  CMapStore(CMap& map, std::shared_ptr<CMapDrawParam> drawParam, const RectFP& rect, bool useAllocator, bool clip,
            const RectFP& drawnArea = RectFP());
  ~CMapStore();
  CMapStore(const CMapStore&) = delete;
  CMapStore& operator=(const CMapStore&) = delete;

  // The level stores in ascending level.
  const std::vector<CMapLevelStore>& Levels() const noexcept { return m_levels; }
  // The level store of the level, made at its ordered place when missing
  // (which may move the other level stores, not their layer stores).
  CMapLevelStore& LevelStore(int level);
  const std::shared_ptr<CMapStyle>& Style() const noexcept { return m_style; }
  // The data set's generation given by the caller (0 for a map's store).
  unsigned Generation() const noexcept { return m_generation; }
  // The CombinedHandleAndState of each database read, ascending.
  const std::vector<uint64_t>& DataBaseStates() const noexcept { return m_dataBaseStates; }

  // Map units to display (64ths of a pixel) or tile coordinates, in place.
  void Project(const MapTransform& transform);
  // Map units to scaled degrees (degrees x 2^21), in place.
  void UnProject(const Projection& projection);
  void Flatten(double tolerance);
  size_t ObjectCount() const noexcept;
  void SortForDisplay();
  void SortBuildings();
  void OrientPoints(const Projection& projection);
  // Clips every layer store to the tile rectangle, level by level and layer
  // by layer, each then sorting its buildings again.
  void Clip(const Rect& rect, double scale);

  // Combines crowded icon points in every layer store: `rect` is the area
  // in map units the store was built for and `transform` the view it was
  // projected with.
  void CombinePoints(const RectFP& rect, const MapTransform& transform);
  // Fills `index` with a group for every object style of every layer store
  // of the layers first to last (none when last is below first), at every
  // level, sorted by MapObjectGroupLessThan; priorities come from `style`.
  void CreateLabelIndex(std::vector<TMapObjectGroup>& index, size_t first, size_t last, const CMapStyle& style);

 private:
  CMapStore(std::shared_ptr<CMapStyle> style, unsigned generation);
  // Loads, files and sorts the objects.
  void Construct(const TParam& param);

  // First, so that it is released after every object placed in it.
  std::shared_ptr<MapDataStackAllocator> m_allocator;
  std::vector<CMapLevelStore> m_levels;
  std::shared_ptr<CMapStyle> m_style;
  uint32_t m_generation;
  std::vector<uint64_t> m_dataBaseStates;
};

// Combines the points of one list that would overlap on the display: the
// points within one cell of a grid of icon-sized cells over the rectangle
// (in map units) become one point, and neighbouring cells whose points lie
// closer than the icon are merged. Each combined point, standing for two
// or more, is appended to `combined` with "_combined" set to the number;
// the points it stands for leave `points`. Only cells that hold points are
// kept, so the work and memory follow the number of points whatever the
// size of the grid.
void CombinePointArray(MapObjectList& points, MapObjectList& combined, const RectFP& rect,
                       const MapTransform& transform, double iconSize);

// Removes the empty entries, keeping the order of the others.
template <typename T>
void DeleteNulls(std::vector<std::unique_ptr<T>>& list) {
  std::erase_if(list, [](const std::unique_ptr<T>& entry) { return !entry; });
}

}  // namespace VeldspireCore
