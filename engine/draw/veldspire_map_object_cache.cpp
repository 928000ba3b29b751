// CMapStore: loading the objects of an area from the map databases, filing
// them by level, layer, object style and type, and the passes over the
// stored objects (sorting, building order, icon orientation, projection).
#include "draw/veldspire_map_object_cache.h"

#include <algorithm>
#include <limits>
#include <set>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// The object types that have lists.
constexpr size_t KObjectTypes = 4;

// The attributes read here: the top height of an extruded building and
// the heading of an oriented icon.
constinit const Text top(u"_t");
constinit const Text angle_attrib(u"_angle");

// The data format code of VDM1 data, from a file or the online map server.
constexpr int32_t KVdm1DataFormat = 3;

// Whether the database holds VDM1 data older than 8.1, whose extruded
// buildings run the other way round.
bool ReversesBuildings(const CMapDataBase& database) noexcept {
  if (database.DataFormatCode() != KVdm1DataFormat) return false;
  const uint16_t major = database.FormatVersionMajor();
  return major < 8 || (major == 8 && database.FormatVersionMinor() == 0);
}

// Reverses the order of the points of each contour in place, each point
// keeping its type.
void ReverseContours(MapObject& object) {
  for (size_t i = 0; i < object.Contours(); i++) {
    WritableContourView contour = object.WritableContour(i);
    const size_t n = contour.Points();
    if (Point* points = contour.PointData()) {
      std::reverse(points, points + n);
    } else if (OutlinePoint* outline = contour.OutlinePointData()) {
      std::reverse(outline, outline + n);
    } else {
      for (size_t a = 0, b = n; a + 1 < b; a++, b--) {
        const OutlinePoint first = contour.Point(a);
        contour.SetPoint(a, contour.Point(b - 1));
        contour.SetPoint(b - 1, first);
      }
    }
  }
}

int32_t SaturatedSum(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer stores

CMapLayerStore::CMapLayerStore(const CLayerStyle& style, int level, size_t layerIndex)
    : m_level(level),
      m_layerIndex(layerIndex),
      m_objectStyleCount(style.styles.size()),
      m_lists(style.styles.size() * KObjectTypes) {}

CMapLayerStore::~CMapLayerStore() = default;

MapObjectList& CMapLayerStore::ObjectList(size_t styleIndex, MapObjectType type) {
  return m_lists[styleIndex * KObjectTypes + static_cast<size_t>(type)];
}

const MapObjectList& CMapLayerStore::ObjectList(size_t styleIndex, MapObjectType type) const {
  return m_lists[styleIndex * KObjectTypes + static_cast<size_t>(type)];
}

bool CMapLayerStore::Append(std::unique_ptr<MapObject> object) {
  const int32_t style = UserDataStyleIndex(object->UserData());
  const auto type = static_cast<int32_t>(object->Type());
  if (style < 0 || uint64_t(style) >= m_objectStyleCount || type < 0 || type >= int32_t(KObjectTypes)) return false;
  m_lists[size_t(style) * KObjectTypes + size_t(type)].push_back(std::move(object));
  return true;
}

size_t CMapLayerStore::ObjectCount() const noexcept {
  size_t count = 0;
  for (const MapObjectList& list : m_lists) count += list.size();
  return count;
}

void CMapLayerStore::Flatten(double tolerance) {
  for (MapObjectList& list : m_lists) {
    for (std::unique_ptr<MapObject>& object : list) {
      if (!object->MayHaveCurves()) continue;
      if (std::unique_ptr<MapObject> flat = object->Flatten(tolerance)) {
        flat->SetUserData(object->UserData());
        object = std::move(flat);
      }
    }
  }
}

void CMapLayerStore::SortForDisplay() {
  // Each object's display order key is computed once, not twice for every
  // comparison; the objects are then put back in the sorted order.
  struct TSortEntry {
    uint64_t key;
    uint64_t id;
    MapObject* object;
  };
  std::vector<TSortEntry> entries;
  for (MapObjectList& list : m_lists) {
    if (list.size() < 2) continue;
    entries.clear();
    entries.reserve(list.size());
    for (const std::unique_ptr<MapObject>& object : list)
      entries.push_back({object->FeatureInfo().DisplayOrderKey(), object->Id(), object.get()});
    std::sort(entries.begin(), entries.end(), [](const TSortEntry& a, const TSortEntry& b) {
      return a.key < b.key || (a.key == b.key && a.id < b.id);
    });
    for (std::unique_ptr<MapObject>& object : list) (void)object.release();
    for (size_t i = 0; i < list.size(); i++) list[i].reset(entries[i].object);
  }
}

void CMapLayerStore::SortBuildings(const CMapStyle& style) {
  if (m_layerIndex >= style.layers.size()) return;
  const CLayerStyle& layer = *style.layers[m_layerIndex];
  for (size_t s = 0; s < m_objectStyleCount && s < layer.styles.size(); s++) {
    if (!layer.styles[s]->style.height) continue;
    MapObjectList& polygons = ObjectList(s, MapObjectType::Polygon);
    std::partition(polygons.begin(), polygons.end(), [](const std::unique_ptr<MapObject>& object) {
      return object->StringAttributes().Attribute(top).IsEmpty();
    });
  }
}

void CMapLayerStore::OrientPoints(const Projection& projection, const CMapStyle& style) {
  if (m_layerIndex >= style.layers.size()) return;
  const CLayerStyle& layer = *style.layers[m_layerIndex];
  for (size_t s = 0; s < m_objectStyleCount && s < layer.styles.size(); s++) {
    const TObjectStyle& objectStyle = layer.styles[s]->style;
    if (!objectStyle.icon) continue;
    for (std::unique_ptr<MapObject>& object : ObjectList(s, MapObjectType::Point)) {
      const Text given = object->StringAttributes().Attribute(angle_attrib);
      const double heading = given.IsEmpty() ? objectStyle.iconAngle : given.ToDouble();
      if (heading == 0 || object->Contours() == 0) continue;
      const ContourView first = object->ContourByIndex(0);
      if (first.Points() == 0) continue;
      const OutlinePoint p = first.Point(0);
      const Point v = projection.HeadingVector(p.x, p.y, CoordType::Map, heading, nullptr);
      auto oriented = std::make_unique<CBasicMapObject>(*object, 0, 0);
      oriented->SetUserData(object->UserData());
      oriented->ContourVector()[0].AppendPoint(OutlinePoint(SaturatedSum(p.x, v.x), SaturatedSum(p.y, v.y), p.type));
      object = std::move(oriented);
    }
  }
}

// ---------------------------------------------------------------------------
// Level stores

CMapLayerStore& CMapLevelStore::LayerStore(const CLayerStyle& style, size_t layerIndex) {
  auto place = m_layers.begin();
  while (place != m_layers.end() && (*place)->LayerIndex() < layerIndex) ++place;
  if (place != m_layers.end() && (*place)->LayerIndex() == layerIndex) return **place;
  return **m_layers.insert(place, std::make_unique<CMapLayerStore>(style, m_level, layerIndex));
}

// ---------------------------------------------------------------------------
// The store

CMapStore::CMapStore(std::shared_ptr<CMapStyle> style, unsigned generation)
    : m_allocator(std::make_shared<MapDataStackAllocator>()), m_style(std::move(style)), m_generation(generation) {
  if (!m_style) throw Result(KErrorInvalidArgument);
}

CMapStore::CMapStore(std::shared_ptr<CMapDataBaseArray> databases, unsigned generation,
                     std::shared_ptr<CMapDrawParam> drawParam, std::shared_ptr<CMapStyle> style,
                     MapObjectPurpose purpose, const RectFP& rect, bool useAllocator, bool readNonWritable,
                     bool readWritable)
    : CMapStore(std::move(style), generation) {
  TParam param;
  param.databases = std::move(databases);
  param.drawParam = std::move(drawParam);
  param.clip = ClipRegion(rect.Rounded());
  param.clipOperation = TMapDataClipOperation{0};
  param.useAllocator = useAllocator;
  param.purpose = purpose;
  param.readNonWritable = readNonWritable;
  param.readWritable = readWritable;
  Construct(param);
}

namespace {

// What objects of the layer are wanted beyond the part of a drawing that
// shows: all of them where they take room from labels without text (icons,
// symbols placed like labels) or draw far beyond their outline (heights),
// those with text where the layer draws labels, else none.
void SetDrawnArea(LayerDataParam& request, const CLayerStyle& layer, const Rect& area) {
  bool labels = false;
  for (const auto& style : layer.styles) {
    if (!style) continue;
    if (style->style.DrawsIcon() || style->style.height) return;
    labels = labels || style->style.hasLabel;
  }
  request.drawnArea = area;
  request.labelsBeyond = labels;
}

// The purpose of a map's store: labels only while the draw parameters do
// not draw map objects.
MapObjectPurpose PurposeFor(const CMapDrawParam* drawParam) noexcept {
  return drawParam && !drawParam->drawMapObjects ? KPurposeLabels : MapObjectPurpose{0};
}

}  // namespace

CMapStore::CMapStore(CMap& map, std::shared_ptr<CMapDrawParam> drawParam, const ClipRegion& clip, bool useAllocator)
    : CMapStore(map.Style(), 0) {
  TParam param;
  param.databases = map.MapDataBaseArray();
  param.purpose = PurposeFor(drawParam.get());
  param.drawParam = std::move(drawParam);
  param.clip = clip;
  param.clipOperation = TMapDataClipOperation{1};
  param.useAllocator = useAllocator;
  Construct(param);
  Project(map.ViewTransform());
}

CMapStore::CMapStore(CMap& map, std::shared_ptr<CMapDrawParam> drawParam, const RectFP& rect, bool useAllocator,
                     bool clip, const RectFP& drawnArea)
    : CMapStore(map.Style(), 0) {
  TParam param;
  if (!drawnArea.IsEmpty()) param.drawnArea = drawnArea.Rounded();
  param.databases = map.MapDataBaseArray();
  param.purpose = PurposeFor(drawParam.get());
  param.drawParam = std::move(drawParam);
  param.clip = ClipRegion(rect.Rounded());
  param.clipOperation = TMapDataClipOperation{clip ? 1u : 0u};
  param.useAllocator = useAllocator;
  Construct(param);
  Project(map.ViewTransform());
}

CMapStore::~CMapStore() = default;

void CMapStore::Construct(const TParam& param) {
  const Rect bounds = param.clip.Rect();
  MultiLayerDataParam request =
      m_style->CreateMultiLayerDataParam(ClipRegion(bounds), param.clipOperation, param.purpose);
  if (!param.drawnArea.IsEmpty()) {
    for (size_t i = 0; i < request.items.size() && i < m_style->layers.size(); i++)
      if (m_style->layers[i]) SetDrawnArea(request.items[i], *m_style->layers[i], param.drawnArea);
  }

  // The databases take their set of layers to leave out in a plain set.
  std::set<String> disabled;
  if (param.drawParam) disabled.insert(param.drawParam->disabledLayers.begin(), param.drawParam->disabledLayers.end());

  // The filter files each object. It keeps the layer store of the last
  // object, so that runs of one layer and level are filed without a search;
  // layer stores never move once made.
  const std::vector<std::shared_ptr<CLayerStyle>>& layers = m_style->layers;
  CMapLayerStore* last = nullptr;
  bool reverse = false;
  const auto file = [&](std::unique_ptr<MapObject> object) {
    // The user data name the layer request and the object style matched; a
    // database that names neither of this style (a faulty file, a remote
    // server) has its object dropped.
    const UserData data = object->UserData();
    const int32_t layerIndex = UserDataLayerRequestIndex(data);
    const int32_t styleIndex = UserDataStyleIndex(data);
    if (layerIndex < 0 || size_t(layerIndex) >= layers.size() || !layers[size_t(layerIndex)]) return true;
    const CLayerStyle& layer = *layers[size_t(layerIndex)];
    if (styleIndex < 0 || size_t(styleIndex) >= layer.styles.size()) return true;
    const TObjectStyle& style = layer.styles[size_t(styleIndex)]->style;
    if (param.purpose == KPurposeLabels && object->StringAttributes().IsEmpty() && !style.icon) return true;

    const int level = object->FeatureInfo().Level();
    if (!last || last->Level() != level || last->LayerIndex() != size_t(layerIndex))
      last = &LevelStore(level).LayerStore(layer, size_t(layerIndex));
    if (reverse && style.height && object->Type() == MapObjectType::Polygon) ReverseContours(*object);
    last->Append(std::move(object));
    return true;
  };

  if (param.databases) {
    for (const std::shared_ptr<CMapDataBase>& database : *param.databases) {
      if (!database || !database->Enabled()) continue;
      if (!bounds.Intersects(database->Extent())) continue;
      const bool writable = database->GetWritableDataBaseInterface() != nullptr;
      if (writable ? !param.readWritable : !param.readNonWritable) continue;
      reverse = ReversesBuildings(*database);
      database->LoadObjects(file, request, disabled.empty() ? nullptr : &disabled,
                            param.useAllocator ? m_allocator : nullptr);
      m_dataBaseStates.push_back(database->CombinedHandleAndState());
    }
  }
  std::sort(m_dataBaseStates.begin(), m_dataBaseStates.end());

  SortForDisplay();
  SortBuildings();
  // Icons are turned with the projection of the main map, read or not; a
  // store without one leaves them as they are.
  if (param.databases && !param.databases->empty() && param.databases->front()) {
    if (const std::shared_ptr<VeldspireCore::Projection>& projection = param.databases->front()->Projection())
      OrientPoints(*projection);
  }
}

CMapLevelStore& CMapStore::LevelStore(int level) {
  auto place = m_levels.begin();
  while (place != m_levels.end() && place->Level() < level) ++place;
  if (place != m_levels.end() && place->Level() == level) return *place;
  return *m_levels.insert(place, CMapLevelStore(level));
}

namespace {

// Calls `f` with every layer store, in level order and then layer order.
template <typename F>
void ForEachLayerStore(const std::vector<CMapLevelStore>& levels, F&& f) {
  for (const CMapLevelStore& level : levels)
    for (const std::unique_ptr<CMapLayerStore>& layer : level.Layers()) f(*layer);
}

}  // namespace

void CMapStore::Project(const MapTransform& transform) {
  ForEachLayerStore(m_levels, [&](CMapLayerStore& layer) {
    for (MapObjectList& list : layer.Lists())
      for (std::unique_ptr<MapObject>& object : list) object->Project(transform);
  });
}

void CMapStore::UnProject(const VeldspireCore::Projection& projection) {
  ForEachLayerStore(m_levels, [&](CMapLayerStore& layer) {
    for (MapObjectList& list : layer.Lists()) {
      for (std::unique_ptr<MapObject>& object : list) {
        for (size_t i = 0; i < object->Contours(); i++) {
          WritableContourView contour = object->WritableContour(i);
          projection.UnProjectContour(contour);
        }
      }
    }
  });
}

void CMapStore::Flatten(double tolerance) {
  ForEachLayerStore(m_levels, [&](CMapLayerStore& layer) { layer.Flatten(tolerance); });
}

size_t CMapStore::ObjectCount() const noexcept {
  size_t count = 0;
  ForEachLayerStore(m_levels, [&](const CMapLayerStore& layer) { count += layer.ObjectCount(); });
  return count;
}

void CMapStore::SortForDisplay() {
  ForEachLayerStore(m_levels, [](CMapLayerStore& layer) { layer.SortForDisplay(); });
}

void CMapStore::SortBuildings() {
  ForEachLayerStore(m_levels, [&](CMapLayerStore& layer) { layer.SortBuildings(*m_style); });
}

void CMapStore::OrientPoints(const VeldspireCore::Projection& projection) {
  ForEachLayerStore(m_levels, [&](CMapLayerStore& layer) { layer.OrientPoints(projection, *m_style); });
}

}  // namespace VeldspireCore
