// CMemoryMapDataBase: insertion, deletion, loading and the cached extent and
// layers of the in-memory map database.
#include "mapdata/veldspire_memory_map_database.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "import/veldspire_kml.h"
#include "import/veldspire_vdms.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

using Tree = CRTree<MapObject*>;

// Holds the data block's mutex; a failure to take it is thrown as a system
// error.
class TDataLock {
 public:
  explicit TDataLock(std::mutex& mutex) : m_mutex(mutex) {
    try {
      m_mutex.lock();
    } catch (const std::system_error& error) {
      throw Result(SystemErrorCode(error.code().value()));
    }
  }
  ~TDataLock() { m_mutex.unlock(); }
  TDataLock(const TDataLock&) = delete;
  TDataLock& operator=(const TDataLock&) = delete;

 private:
  std::mutex& m_mutex;
};

Tree::Rect TreeRect(const Rect& r) noexcept { return Tree::Rect{{r.minX, r.minY}, {r.maxX, r.maxY}}; }

// The rectangle an object is indexed under: its box, with both maxima raised
// by one when the box is empty in either direction, so that every entry
// rectangle has an area. A maximum already at the 32-bit limit lowers the
// minimum instead.
Rect EntryRect(const MapObject& object) {
  Rect box = object.CBox();
  if (box.minX >= box.maxX || box.minY >= box.maxY) {
    if (box.maxX < std::numeric_limits<int32_t>::max())
      box.maxX++;
    else
      box.minX--;
    if (box.maxY < std::numeric_limits<int32_t>::max())
      box.maxY++;
    else
      box.minY--;
  }
  return box;
}

// Replaces the low 32 bits of the user data by the style index.
void SetStyleIndex(MapObject& object, int32_t styleIndex) noexcept {
  object.SetUserData(MakeUserData(styleIndex, UserDataLayerRequestIndex(object.UserData())));
}

// A new object of kind T (basic or on-curve) holding the geometry's
// contours with their closed flags and point types, and the attributes.
template <class T>
std::unique_ptr<MapObject> NewObject(const RefCountedString& layer, MapObjectType type,
                                     const std::shared_ptr<Projection>& projection, uint64_t id, const MPath& geometry,
                                     const MString& stringAttributes) {
  auto object = std::make_unique<T>(layer, type, projection, id);
  const size_t contours = geometry.Contours();
  object->ContourVector().reserve(contours);
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = geometry.ContourByIndex(i);
    auto& contour = object->AppendContour();
    contour.SetClosed(view.Closed());
    contour.AppendContour(view);
  }
  object->SetStringAttributes(stringAttributes);
  return object;
}

}  // namespace

// Search handler.

bool CMemoryMapDataBase::TSearchHandler::operator()(MapObject* object) const {
  // Objects of a layer share its name, so the address usually decides.
  const String* name = object->LayerName().get();
  if (name != &layer && !(*name == layer)) return true;
  int32_t styleIndex = 0;
  if (condition) {
    styleIndex = condition->MatchedStyleIndex(*object, nullptr, nullptr);
    if (styleIndex == -1) return true;
  }
  return function(object, styleIndex) == KErrorNone;
}

// Construction and copies.

CMemoryMapDataBase::CMemoryMapDataBase() : m_data(std::make_shared<CData>()) {}

CMemoryMapDataBase::CMemoryMapDataBase(const CWritableDataBaseParam& param) : CMemoryMapDataBase() {
  m_projection = param.projection;
  m_dataSetName = param.dataSetName;
  m_copyright = param.copyright;
}

CMemoryMapDataBase::CMemoryMapDataBase(std::shared_ptr<CData> data) : m_data(std::move(data)) {}

CMemoryMapDataBase::~CMemoryMapDataBase() = default;

std::unique_ptr<CMapDataBase> CMemoryMapDataBase::ThreadSafeCopy(bool /*withSearchIndexes*/) {
  std::unique_ptr<CMemoryMapDataBase> copy(new CMemoryMapDataBase(m_data));
  // This handle refreshes its cached extent and layers under the lock
  // (UpdateExtent, UpdateLayers), so reading them under the lock lets
  // another thread copy it while its own thread reads the map.
  TDataLock lock(m_data->lock);
  copy->CopyHelper(*this);
  return copy;
}

std::unique_ptr<CMapDataContext> CMemoryMapDataBase::NewContext() {
  return std::make_unique<CMemoryMapDataBaseContext>(*this);
}

// Reading.

bool CMemoryMapDataBase::IsEmpty() {
  TDataLock lock(m_data->lock);
  return m_data->objects.empty();
}

size_t CMemoryMapDataBase::MapObjectCount() const {
  TDataLock lock(m_data->lock);
  return m_data->objects.size();
}

std::unique_ptr<MapObject> CMemoryMapDataBase::LoadObjectById(uint64_t id) {
  TDataLock lock(m_data->lock);
  const auto found = m_data->objects.find(id);
  if (found == m_data->objects.end()) throw Result(KErrorNotFound);
  Result result;
  std::unique_ptr<MapObject> copy = found->second->Copy(result);
  if (result != KErrorNone) throw result;
  return copy;
}

const RefCountedString* CMemoryMapDataBase::FindLayer(const MString& layer) const {
  for (const RefCountedString& name : m_data->layers)
    if (*name == layer) return &name;
  return nullptr;
}

std::vector<std::unique_ptr<MapObject>> CMemoryMapDataBase::LoadLayerObjects(const LayerDataParam& request) {
  std::vector<std::unique_ptr<MapObject>> result;
  if (request.layer.IsEmpty()) return result;

  CData& data = *m_data;
  TDataLock lock(data.lock);
  const RefCountedString* layer = FindLayer(request.layer);
  if (!layer) return result;

  // An empty clip rectangle stands for all the data.
  std::optional<ClipRegion> extentRegion;
  if (request.clipRegion.IsEmpty()) extentRegion.emplace(data.extent);
  const ClipRegion& region = extentRegion ? *extentRegion : request.clipRegion;
  const Rect& bounds = region.Rect();
  if (!data.extent.Intersects(bounds)) return result;

  const MapDataCondition* condition =
      request.condition && !request.condition->Tests().empty() ? request.condition.get() : nullptr;
  const TMapDataClipOperation clipOperation = request.clipOperation;
  TSearchHandler handler{[&](MapObject* object, int32_t styleIndex) -> Result {
                           // A clipping request takes the part inside the
                           // region, and nothing when none is inside; an
                           // object wholly inside is copied whole.
                           std::unique_ptr<MapObject> loaded;
                           if (clipOperation != TMapDataClipOperation{} &&
                               object->Clip(region, loaded, nullptr, clipOperation == TMapDataClipOperation(2))) {
                             if (loaded) {
                               SetStyleIndex(*loaded, styleIndex);
                               result.push_back(std::move(loaded));
                             }
                             return Result();
                           }
                           Result copyResult;
                           loaded = object->Copy(copyResult);
                           if (loaded) {
                             SetStyleIndex(*loaded, styleIndex);
                             result.push_back(std::move(loaded));
                           }
                           return copyResult;
                         },
                         **layer, condition};
  const Tree::Rect searchRect = TreeRect(bounds);
  data.index.Search(searchRect.min, searchRect.max, handler);

  std::sort(result.begin(), result.end(),
            [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) { return a->Id() < b->Id(); });
  return result;
}

CMemoryMapDataBaseContext::CMemoryMapDataBaseContext(CMemoryMapDataBase& database) noexcept : m_database(database) {}

CMemoryMapDataBaseContext::~CMemoryMapDataBaseContext() = default;

bool CMemoryMapDataBaseContext::OnSearch() {
  m_position = 0;
  m_found = m_database.LoadLayerObjects(Request());
  return !m_found.empty();
}

std::unique_ptr<MapObject> CMemoryMapDataBaseContext::Next() {
  if (m_position >= m_found.size()) return nullptr;
  return std::move(m_found[m_position++]);
}

// Cached extent and layers.

void CMemoryMapDataBase::UpdateExtent() {
  CData& data = *m_data;
  if (data.extentGeneration.load(std::memory_order_acquire) == m_extentGeneration) return;
  TDataLock lock(data.lock);
  m_extent = data.extent;
  m_extentGeneration = data.extentGeneration.load(std::memory_order_relaxed);
}

void CMemoryMapDataBase::UpdateLayers() {
  CData& data = *m_data;
  if (data.layersGeneration.load(std::memory_order_acquire) == m_layersGeneration) return;
  TDataLock lock(data.lock);
  m_layers = data.layers;
  m_layersGeneration = data.layersGeneration.load(std::memory_order_relaxed);
}

// Writing.

uint64_t CMemoryMapDataBase::UnusedId() {
  CData& data = *m_data;
  uint64_t candidate = data.nextId;
  if (candidate == 0) {
    candidate = 1;
    data.nextId = 2;
  } else {
    data.nextId = candidate + 1;
  }
  if (data.objects.find(candidate) == data.objects.end()) return candidate;

  // The counter's value is taken: try above the largest id in use.
  candidate = data.objects.rbegin()->first + 1;
  if (candidate != 0) return candidate;

  // The largest possible id is in use: the first gap from 1 upward.
  uint64_t previous = 0;
  for (const auto& entry : data.objects) {
    if (previous + 1 < entry.first) return previous + 1;
    previous = entry.first;
  }
  return 0;
}

uint64_t CMemoryMapDataBase::ReserveId() {
  TDataLock lock(m_data->lock);
  const uint64_t id = UnusedId();
  if (id == 0) throw Result(KErrorOverflow);
  return id;
}

void CMemoryMapDataBase::InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry,
                                         const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                                         bool replace) {
  InsertMapObjectHelper(type, layer, geometry, stringAttributes, info, id, replace, true);
}

void CMemoryMapDataBase::InsertMapObjectIfNotDuplicate(MapObjectType type, const MString& layer, const MPath& geometry,
                                                       const MString& stringAttributes, FeatureInfo info) {
  uint64_t id = 0;
  InsertMapObjectHelper(type, layer, geometry, stringAttributes, info, id, false, false);
}

void CMemoryMapDataBase::InsertMapObjectHelper(MapObjectType type, const MString& layer, const MPath& geometry,
                                               const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                                               bool replace, bool finalInsert) {
  if (type != MapObjectType::Point && type != MapObjectType::Line && type != MapObjectType::Polygon)
    throw Result(KErrorUnimplemented);
  if (geometry.IsEmpty()) throw Result(KErrorInvalidArgument);

  CData& data = *m_data;
  TDataLock lock(data.lock);
  if (id == 0) id = UnusedId();

  const RefCountedString* name = FindLayer(layer);
  if (!name) {
    RefCountedString added;
    added->Set(layer);
    data.layers.push_back(std::move(added));
    name = &data.layers.back();
    data.layersGeneration.fetch_add(1, std::memory_order_release);
  }

  // All objects of one layer share its name.
  std::unique_ptr<MapObject> object =
      geometry.HasCurves() ? NewObject<CBasicMapObject>(*name, type, m_projection, id, geometry, stringAttributes)
                           : NewObject<COnCurveMapObject>(*name, type, m_projection, id, geometry, stringAttributes);
  object->SetUserData(-1);
  object->SetFeatureInfo(info);

  if (finalInsert)
    InsertObject(std::move(object), replace);
  else
    InsertObjectIfNotDuplicate(std::move(object));
}

void CMemoryMapDataBase::InsertObject(std::unique_ptr<MapObject> object, bool replace) {
  CData& data = *m_data;
  const uint64_t id = object->Id();
  bool recalculate = false;
  const auto existing = data.objects.find(id);
  if (existing != data.objects.end()) {
    if (!replace) return;
    DeleteObject(existing, recalculate);
  }

  MapObject* stored = object.get();
  const auto position = data.objects.emplace(id, std::move(object)).first;
  const Rect entry = EntryRect(*stored);
  // The tree allocates before it changes, so a failed insertion leaves it
  // as it was and only the object is to be taken back.
  try {
    const Tree::Rect indexed = TreeRect(entry);
    data.index.Insert(indexed.min, indexed.max, stored);
  } catch (...) {
    data.objects.erase(position);
    throw;
  }

  if (recalculate) {
    RecalculateExtent();
  } else {
    data.extent.Combine(entry);
    data.extentGeneration.fetch_add(1, std::memory_order_release);
  }
}

void CMemoryMapDataBase::InsertObjectIfNotDuplicate(std::unique_ptr<MapObject> object) {
  CData& data = *m_data;
  std::vector<MapObject*> candidates;
  TSearchHandler handler{[&candidates](MapObject* found, int32_t) -> Result {
                           candidates.push_back(found);
                           return KErrorNone;
                         },
                         *object->LayerName(), nullptr};
  const Tree::Rect box = TreeRect(object->CBox());
  data.index.SearchExact(box.min, box.max, 64, handler);

  const Text label = object->Label();
  for (MapObject* candidate : candidates) {
    if (candidate->FeatureInfo() != object->FeatureInfo() || !(candidate->Label() == label)) continue;
    // Removing duplicates never shrinks the extent.
    bool unused = false;
    DeleteObject(data.objects.find(candidate->Id()), unused);
  }
  InsertObject(std::move(object), true);
}

CMemoryMapDataBase::ObjectMap::iterator CMemoryMapDataBase::DeleteObject(ObjectMap::iterator position,
                                                                         bool& extentMayShrink) {
  CData& data = *m_data;
  MapObject* object = position->second.get();
  const Rect box = object->CBox();
  const Rect& extent = data.extent;
  if (box.maxX == extent.maxX || box.minX == extent.minX || box.minY == extent.minY || box.maxY == extent.maxY)
    extentMayShrink = true;
  const Tree::Rect steer = TreeRect(box);
  data.index.Remove(steer.min, steer.max, object);
  return data.objects.erase(position);
}

void CMemoryMapDataBase::RecalculateExtent() {
  CData& data = *m_data;
  const Tree::Rect cover = data.index.Cover();
  data.extent = Rect(cover.min[0], cover.min[1], cover.max[0], cover.max[1]);
  data.extentGeneration.fetch_add(1, std::memory_order_release);
}

void CMemoryMapDataBase::DeleteMapObjectRange(uint64_t firstId, uint64_t lastId, uint64_t& count,
                                              const MString& condition) {
  if (firstId == 0 && lastId == std::numeric_limits<uint64_t>::max() && condition.IsEmpty()) {
    count = Clear();
    return;
  }
  count = 0;
  // Compiled before the lock, so that a faulty condition deletes nothing.
  std::optional<MapObjectTest> test;
  if (!condition.IsEmpty()) test.emplace(condition, 0, 0);

  CData& data = *m_data;
  TDataLock lock(data.lock);
  const size_t before = data.objects.size();
  bool recalculate = false;
  try {
    for (auto position = data.objects.lower_bound(firstId);
         position != data.objects.end() && position->first <= lastId;) {
      if (!test || test->Matches(*position->second, nullptr))
        position = DeleteObject(position, recalculate);
      else
        ++position;
    }
  } catch (...) {
    // A condition that fails while it is evaluated ends the deletion; the
    // extent still follows what was deleted.
    if (recalculate) RecalculateExtent();
    throw;
  }
  count = before - data.objects.size();
  if (recalculate) RecalculateExtent();
}

uint64_t CMemoryMapDataBase::DeleteAllObjectsInLayer(const MString& layer) {
  CData& data = *m_data;
  TDataLock lock(data.lock);
  const size_t before = data.objects.size();
  bool recalculate = false;
  for (auto position = data.objects.begin(); position != data.objects.end();) {
    if (*position->second->LayerName() == layer)
      position = DeleteObject(position, recalculate);
    else
      ++position;
  }
  if (recalculate) RecalculateExtent();
  return before - data.objects.size();
}

uint64_t CMemoryMapDataBase::Clear() {
  CData& data = *m_data;
  TDataLock lock(data.lock);
  const uint64_t count = data.objects.size();
  data.objects.clear();
  data.index.RemoveAll();
  data.extent = Rect();
  data.extentGeneration.fetch_add(1, std::memory_order_release);
  return count;
}

// Reading files.

void CMemoryMapDataBase::Read(InputStream& stream, FileType type) {
  if (type == FileType::SerializedMapData) {
    TDataLock lock(m_data->lock);
    ReadVdms(stream);
  } else if (type == FileType::Kml) {
    // Each object is inserted through InsertMapObjectIfNotDuplicate, which
    // takes the lock itself.
    ReadKml(stream);
  } else {
    throw Result(KErrorUnimplemented);
  }
}

void CMemoryMapDataBase::ReadVdms(InputStream& stream) {
  // The whole stream is read and checked before anything changes, so that
  // a failure leaves the database as it was.
  CData& data = *m_data;
  TVdmsReader reader(stream);
  const bool wasEmpty = data.objects.empty();

  // The objects are read against the shared layer list and the names the
  // file adds: this handle's own list serves as that list meanwhile, its
  // generation current, so that the object reader's look-ups take no lock.
  m_layers = data.layers;
  m_layersGeneration = data.layersGeneration.load(std::memory_order_relaxed);
  const size_t known = m_layers.size();
  auto addLayer = [this](const MString& name) {
    for (const RefCountedString& layer : m_layers)
      if (*layer == name) return;
    RefCountedString added;
    added->Set(name);
    m_layers.push_back(std::move(added));
  };
  std::vector<std::unique_ptr<MapObject>> objects;
  try {
    for (const String& name : reader.Layers()) addLayer(name);
    if (!m_projection) throw Result(KErrorNoProjection);
    while (std::unique_ptr<MapObject> object = reader.Next(*this)) {
      // An object without points has no place in the map and no box to be
      // indexed under: it is left out, as the insertions refuse it.
      if (object->IsEmpty()) continue;
      // An object of a layer the header does not list brings its own name,
      // which the layers of the objects after it share.
      if (LayerIndex(*object->LayerName()) < 0) m_layers.push_back(object->LayerName());
      objects.push_back(std::move(object));
    }
  } catch (...) {
    m_layers.resize(known);
    throw;
  }

  // Take the file in.
  if (m_layers.size() > known) {
    data.layers.insert(data.layers.end(), m_layers.begin() + static_cast<std::ptrdiff_t>(known), m_layers.end());
    m_layersGeneration = data.layersGeneration.fetch_add(1, std::memory_order_release) + 1;
  }
  if (wasEmpty) {
    m_serializedVersionMajor = reader.HeaderNumber1();
    m_serializedVersionMinor = reader.HeaderNumber2();
    m_dataSetName = reader.Name();
    m_copyright = reader.Copyright();
  }
  for (std::unique_ptr<MapObject>& read : objects) {
    // Objects read into a database that held some are merged under new
    // ids; an empty one keeps the ids of the file (0 is no id).
    const uint64_t id = wasEmpty && read->Id() != 0 ? read->Id() : UnusedId();
    const MapObject& source = *read;
    std::unique_ptr<MapObject> object =
        source.HasCurves() ? NewObject<CBasicMapObject>(source.LayerName(), source.Type(), m_projection, id, source,
                                                        source.StringAttributes())
                           : NewObject<COnCurveMapObject>(source.LayerName(), source.Type(), m_projection, id, source,
                                                          source.StringAttributes());
    object->SetUserData(-1);
    object->SetFeatureInfo(source.FeatureInfo());
    read.reset();
    InsertObjectIfNotDuplicate(std::move(object));
  }
}

void CMemoryMapDataBase::ReadKml(InputStream& stream) {
  // The whole document is read and checked first; each placemark then goes
  // in under the lock that the insertion takes.
  std::vector<TKmlPlacemark> placemarks = ReadKmlPlacemarks(stream, *this);
  for (const TKmlPlacemark& placemark : placemarks)
    InsertMapObjectIfNotDuplicate(placemark.type, placemark.layer, placemark.geometry, placemark.attributes,
                                  placemark.info);
}

}  // namespace VeldspireCore
