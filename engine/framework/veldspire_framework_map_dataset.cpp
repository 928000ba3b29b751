/*
 * Keeps the list of open maps behind a framework and carries out loads, unloads, edits and copies
 * on it. A load or unload builds a new list, swaps it in under the set's mutex, advances the
 * generation and recomputes the union extent. An edit runs through Edit, which leaves the list
 * alone but also advances the generation. Loads, unloads and edits pass their MapChange to the
 * owner once the mutex is free. Sync compares generations to see whether a copy is out of date.
 * AddDataBase, the extent updates and the Locked helpers expect the caller to hold the mutex,
 * which is not recursive.
 */
#include "framework/veldspire_framework_map_dataset.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_loader.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

namespace VeldspireCore {

namespace {

// The handle after the last one given: the next number, wrapping from the
// largest to the first handle after the two fixed maps.
uint32_t NextHandle(uint32_t last) noexcept {
  // After 0x10005 comes 0x10006; after 0xFFFFFFFF comes 0x10002. A plain overflow would give 0,
  // which MapDbLocked takes as the in-memory map.
  return last == 0xFFFFFFFF ? FrameworkMapDataSet::KInMemoryMapHandle + 1 : last + 1;
}

// The object type a path makes: one contour of one point a point; closed
// contours of three or more points a polygon; open contours a line.
MapObjectType PathObjectType(const MPath& path) {
  const size_t contours = path.Contours();
  if (contours == 0) throw Result(KErrorInvalidArgument);
  // Two flags, because a mixture can come in either order: closed then open fails in the else
  // branch, open then closed in the test on the closed contour.
  bool seenOpen = false;
  bool seenClosed = false;
  for (size_t i = 0; i < contours; i++) {
    const ContourView contour = path.ContourByIndex(i);
    if (contour.Points() == 1) {
      // A single point is accepted only alone. In a path of a line and a point, the point contour
      // throws whether it is met first or second.
      if (contours != 1) throw Result(KErrorInvalidArgument);
      return MapObjectType::Point;
    }
    if (contour.Closed()) {
      if (contour.Points() < 3 || seenOpen) throw Result(KErrorInvalidArgument);
      seenClosed = true;
    } else {
      if (seenClosed) throw Result(KErrorInvalidArgument);
      seenOpen = true;
    }
  }
  // Mixtures have thrown by now, so one flag settles the type of the whole path.
  return seenClosed ? MapObjectType::Polygon : MapObjectType::Line;
}

}  // namespace

// ---- Construction ----

FrameworkMapDataSet::FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine)
    : m_engine(std::move(engine)), m_maps(std::make_shared<CMapDataBaseArray>()) {}

FrameworkMapDataSet::FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, std::unique_ptr<CMapDataBase> mainMap)
    : m_engine(std::move(engine)) {
  Construct(std::move(mainMap));
}

FrameworkMapDataSet::FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, FilePolicy policy,
                                         const String& fileName, const std::string& key)
    : m_engine(std::move(engine)) {
  // Construct tests the engine too, but the next line already uses it.
  if (!m_engine) throw Result(KErrorUnimplemented);
  std::unique_ptr<CMapDataBase> mainMap = m_engine->Engine()->NewDataBase(policy, fileName, key);
  // The name has the same UTF-8 form that LoadMapData compares, so loading the main map's file a
  // second time gives KErrorMapAlreadyLoaded.
  mainMap->SetName(fileName.CreateUtf8String());
  Construct(std::move(mainMap));
}

// The loader thread loads into this set: it ends first.
FrameworkMapDataSet::~FrameworkMapDataSet() { StopAsyncMapLoading(); }

// Prepares both databases and the list in locals and touches the members only at the end, so a
// throw during the preparation leaves the set without maps.
void FrameworkMapDataSet::Construct(std::unique_ptr<CMapDataBase> mainMap) {
  if (!m_engine) throw Result(KErrorUnimplemented);
  if (!mainMap) throw Result(KErrorInvalidArgument);
  CWritableDataBaseParam param;
  // Must come before the move into the list below, after which `mainMap` is null.
  param.projection = mainMap->Projection();
  auto inMemoryMap = std::make_shared<CMemoryMapDataBase>(param);
  auto maps = std::make_shared<CMapDataBaseArray>();
  maps->reserve(2);
  mainMap->SetHandle(KMainMapHandle);
  mainMap->SetOwner(m_engine->ProviderParams());
  inMemoryMap->SetHandle(KInMemoryMapHandle);
  inMemoryMap->SetOwner(m_engine->ProviderParams());
  // The order is fixed: the main map at index 0, the in-memory map at index 1. Sync, Copy and
  // UnloadAllMapsExceptFirstTwo find the two by position.
  maps->push_back(std::shared_ptr<CMapDataBase>(std::move(mainMap)));
  maps->push_back(std::move(inMemoryMap));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maps = std::move(maps);
  m_mainMap = (*m_maps)[0];
  m_inMemoryMap = (*m_maps)[1];
  m_lastHandle = KInMemoryMapHandle;
  // Takes the generation from 0 to 1, so a set built here differs from an empty one, whose
  // generation is 0, and Sync does not take the two for equal.
  UpdateMapExtentAndGeneration();
}

void FrameworkMapDataSet::SetOwner(MMapDataSetOwner* owner) {
  // Waits for a notification on another thread; being recursive, the lock also lets the owner
  // clear itself from inside its own HandleMapChange.
  std::lock_guard<std::recursive_mutex> lock(m_ownerMutex);
  m_owner = owner;
}

void FrameworkMapDataSet::HandleMapChange(const MapChange& change) {
  // Holding the owner's lock, not the set's: the owner's observers may call
  // back into the set, and the owner cannot go while it is being told.
  std::lock_guard<std::recursive_mutex> lock(m_ownerMutex);
  if (m_owner) m_owner->HandleMapChange(change);
}

// ---- Copies ----

std::unique_ptr<FrameworkMapDataSet> FrameworkMapDataSet::Copy(Result& error, bool fullCopy, bool copyEngine,
                                                               bool copyFonts) {
  error = KErrorNone;
  try {
    // Held to the end, so the maps, extent, generation and handles copied belong to one moment.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<FrameworkEngine> engine;
    // Without `copyEngine` the pointer stays null, and the copy cannot open map files itself; it
    // gets further maps through Sync.
    if (copyEngine && m_engine) {
      engine = m_engine->Copy(error, copyFonts);
      if (!engine) return nullptr;
    }
    auto copy = std::make_unique<FrameworkMapDataSet>(std::move(engine));
    auto maps = std::make_shared<CMapDataBaseArray>();
    maps->reserve(m_maps->size());
    for (const std::shared_ptr<CMapDataBase>& map : *m_maps) maps->push_back(map->ThreadSafeCopy(fullCopy));
    copy->m_maps = std::move(maps);
    // False when the source is itself an empty set; the two fixed pointers then stay null and
    // MapDbLocked falls back to the list.
    if (copy->m_maps->size() >= 2) {
      copy->m_mainMap = (*copy->m_maps)[0];
      copy->m_inMemoryMap = (*copy->m_maps)[1];
    }
    copy->m_extent = m_extent;
    // With equal generations, Sync returns at once until one of the two sets changes.
    copy->m_generation = m_generation;
    copy->m_lastHandle = m_lastHandle;
    copy->m_loadRound = m_loadRound;
    copy->m_fullCopy = fullCopy;
    return copy;
  } catch (...) {
    error = CurrentExceptionResult();
    return nullptr;
  }
}

FrameworkMapDataSet::TState FrameworkMapDataSet::GetState() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return TState{m_maps, m_extent, m_generation, m_loadRound, m_lastHandle};
}

void FrameworkMapDataSet::Sync(FrameworkMapDataSet& other) {
  // The mutex is not recursive: syncing a set with itself would lock it twice on one thread.
  if (&other == this) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The source's mutex is held while its databases are copied: its own
  // thread changes their cached state (extent, layers) under it.
  std::lock_guard<std::mutex> sourceLock(other.m_mutex);
  // Tests for difference, not for greater, so it still works after the counter wraps to 0.
  if (other.m_generation == m_generation) return;
  const CMapDataBaseArray& sources = *other.m_maps;
  auto maps = std::make_shared<CMapDataBaseArray>();
  maps->reserve(sources.size());
  // Builds the new list in the source's order. If the source has 0x10000, 0x10001 and 0x10003 and
  // this set has 0x10000, 0x10001 and 0x10002, the first two databases are kept, 0x10003 is
  // copied, and 0x10002 is left out and so dropped.
  for (size_t i = 0; i < sources.size(); i++) {
    const CMapDataBase& source = *sources[i];
    std::shared_ptr<CMapDataBase> own;
    if (i < 2) {
      own = i == 0 ? m_mainMap : m_inMemoryMap;
    } else {
      // The search skips the two fixed maps. The offset is clamped to the list's size because a
      // set that began empty may have fewer than two maps.
      const auto found = std::find_if(m_maps->begin() + std::min<size_t>(2, m_maps->size()), m_maps->end(),
                                      [&](const auto& map) { return map->Handle() == source.Handle(); });
      if (found != m_maps->end()) own = *found;
    }
    // Reached for a map new to this set, and for the two fixed maps when this set has none yet.
    if (!own) own = sources[i]->ThreadSafeCopy(m_fullCopy);
    own->SetEnabled(source.Enabled());
    own->SetState(source.State());
    maps->push_back(std::move(own));
  }
  m_maps = std::move(maps);
  if (m_maps->size() >= 2) {
    m_mainMap = (*m_maps)[0];
    m_inMemoryMap = (*m_maps)[1];
  }
  m_extent = other.m_extent;
  // Taking over the generation is what lets the next Sync return early.
  m_generation = other.m_generation;
  m_loadRound = other.m_loadRound;
  m_lastHandle = other.m_lastHandle;
}

// ---- Maps ----

std::shared_ptr<CMapDataBase> FrameworkMapDataSet::MapDbLocked(uint32_t handle, bool nullIfAbsent) const {
  // An empty set has no fixed maps; the lookup then goes on to the list and ends in null or the
  // throw.
  if ((handle == 0 || handle == KInMemoryMapHandle) && m_inMemoryMap) return m_inMemoryMap;
  if (handle == KMainMapHandle && m_mainMap) return m_mainMap;
  for (const std::shared_ptr<CMapDataBase>& map : *m_maps) {
    if (map->Handle() == handle) return map;
  }
  if (nullIfAbsent) return nullptr;
  throw Result(KErrorInvalidArgument);
}

std::shared_ptr<CMapDataBase> FrameworkMapDataSet::MapDb(uint32_t handle, bool nullIfAbsent) {
  // The shared pointer returned keeps the database alive even if the map is unloaded while the
  // caller still uses it.
  std::lock_guard<std::mutex> lock(m_mutex);
  return MapDbLocked(handle, nullIfAbsent);
}

CMapDataBase* FrameworkMapDataSet::MainDb() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Unlike MapDb this shares no ownership, so the pointer must not be used after the set is gone.
  return m_mainMap.get();
}

std::shared_ptr<CMapDataBaseArray> FrameworkMapDataSet::MapDataBaseArray(uint32_t* generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Read under the same lock as the list, so the number belongs to exactly the list returned.
  if (generation) *generation = m_generation;
  return m_maps;
}

RectFP FrameworkMapDataSet::MapExtent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_extent;
}

size_t FrameworkMapDataSet::MapCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maps->size();
}

uint32_t FrameworkMapDataSet::MapHandle(size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The list may shrink between a call to MapCount and this one, so a stale index gives 0 and does
  // not throw.
  return index < m_maps->size() ? (*m_maps)[index]->Handle() : 0;
}

bool FrameworkMapDataSet::MapIsWritable(size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return index < m_maps->size() && (*m_maps)[index]->GetWritableDataBaseInterface() != nullptr;
}

std::unique_ptr<MapMetaData> FrameworkMapDataSet::MapMetaData(size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_maps->size()) return nullptr;
  return (*m_maps)[index]->MetaData();
}

uint32_t FrameworkMapDataSet::LastMapHandle() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Reads the list, not m_lastHandle. After loading 0x10002 and 0x10003 and unloading the latter
  // this gives 0x10002, while the next map loaded still gets 0x10004.
  return m_maps->empty() ? 0 : m_maps->back()->Handle();
}

bool FrameworkMapDataSet::MapIsLoadedLocked(const std::string& name) const {
  // Construct gives the in-memory map no name, so an empty name must not count as a match for an
  // unnamed map.
  if (name.empty()) return false;
  return std::any_of(m_maps->begin(), m_maps->end(), [&](const auto& map) { return map->Name() == name; });
}

bool FrameworkMapDataSet::MapIsLoaded(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return MapIsLoadedLocked(name);
}

bool FrameworkMapDataSet::MapIsEnabled(uint32_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return MapDbLocked(handle, false)->Enabled();
}

bool FrameworkMapDataSet::MapIsEmpty(uint32_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::shared_ptr<CMapDataBase> map = MapDbLocked(handle, true);
  return !map || map->IsEmpty();
}

std::vector<String> FrameworkMapDataSet::LayerNames() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The set does both jobs at once: it drops names that several maps share and keeps the rest
  // sorted.
  std::set<String> names;
  for (const std::shared_ptr<CMapDataBase>& map : *m_maps) {
    const size_t layers = map->Layers();
    for (size_t i = 0; i < layers; i++) names.insert(*map->LayerName(i));
  }
  return std::vector<String>(names.begin(), names.end());
}

std::string FrameworkMapDataSet::Proj4Param() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_mainMap || !m_mainMap->Projection()) return std::string();
  return m_mainMap->Projection()->ParameterString().CreateUtf8String();
}

// ---- Loading and unloading ----

uint32_t FrameworkMapDataSet::AddDataBase(std::unique_ptr<CMapDataBase> database) {
  // Both checks come before any change, so a refused database leaves the set as it was. A set
  // without a main map has nothing to compare with and takes any projection.
  if (!database) throw Result(KErrorInvalidArgument);
  if (m_mainMap && !database->IsCompatible(*m_mainMap)) throw Result(KErrorIncompatibleProjections);
  // Works on a new list because holders of the old one, handed out by MapDataBaseArray or
  // GetState, may still be walking it.
  auto maps = std::make_shared<CMapDataBaseArray>();
  maps->reserve(m_maps->size() + 1);
  *maps = *m_maps;
  const uint32_t handle = NextHandle(m_lastHandle);
  database->SetHandle(handle);
  // Marks the map as wanted in the current round, since LoadMaps unloads the least recently wanted
  // tile maps first.
  database->SetLastWantedPass(m_loadRound);
  if (m_engine) database->SetOwner(m_engine->ProviderParams());
  maps->push_back(std::shared_ptr<CMapDataBase>(std::move(database)));
  m_maps = std::move(maps);
  // Set only after the new list is in place, so a throw while building it uses up no handle.
  m_lastHandle = handle;
  UpdateMapExtentAndGeneration();
  return handle;
}

Result FrameworkMapDataSet::LoadMapData(FilePolicy policy, const String& fileName, const std::string& key,
                                        const TileXYZ* tile) {
  try {
    const std::string name = fileName.CreateUtf8String();
    // A cheap early test that spares opening a file already loaded; the test that decides is the
    // one under the mutex below.
    if (MapIsLoaded(name)) return KErrorMapAlreadyLoaded;
    // An online map's name is a URL, not a file.
    if (!CEngine::IsOnlineMapName(fileName)) {
      const FileParam fileParam(name.c_str());
      // The file is looked up by name only when FileParam yields no descriptor.
      if (fileParam.m_descriptor < 0 && !FileExists(fileParam.m_name.c_str())) return KErrorNotFound;
    }
    if (!m_engine) return KErrorUnimplemented;
    // Opening may be slow (a large file, a server): it runs without the
    // set's mutex, and the name is checked again once the mutex is held.
    std::unique_ptr<CMapDataBase> database = m_engine->Engine()->NewDataBase(policy, fileName, key);
    // Name and tile are set while no other thread can see the database; once in the set it is
    // shared.
    database->SetName(name);
    if (tile) database->SetTile(*tile);
    MapChange change;
    change.MapsChanged = true;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Two threads may open the same file at once. The first to get here adds its map; the other
      // returns and its database is destroyed unused.
      if (MapIsLoadedLocked(name)) return KErrorMapAlreadyLoaded;
      const RectFP before = m_extent;
      AddDataBase(std::move(database));
      // AddDataBase returns the handle and not whether the extent moved, hence the comparison with
      // the value saved before it.
      change.ExtentChanged = m_extent != before;
    }
    // Past the inner block the mutex is free, so the owner can call methods such as MapExtent from
    // its handler without deadlock.
    HandleMapChange(change);
    return KErrorNone;
  } catch (...) {
    return CurrentExceptionResult();
  }
}

uint32_t FrameworkMapDataSet::CreateWritableMap(WritableMapType type, const String& name) {
  CWritableDataBaseParam param;
  {
    // Locked just long enough to read the projection, then again to add the map.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mainMap) param.projection = m_mainMap->Projection();
  }
  param.fileName = name;
  // A database in a file is made without the mutex, as a map is opened.
  std::unique_ptr<CMapDataBase> database;
  if (type == WritableMapType::InMemory) {
    database = std::make_unique<CMemoryMapDataBase>(param);
  } else {
    if (!m_engine) throw Result(KErrorUnimplemented);
    database = m_engine->Engine()->NewWritableMapDataBase(type, param);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  return AddDataBase(std::move(database));
}

void FrameworkMapDataSet::UnloadMapByHandle(uint32_t handle) {
  // 0 is refused too, because elsewhere it names the in-memory map.
  if (handle == 0 || handle == KMainMapHandle || handle == KInMemoryMapHandle) throw Result(KErrorInvalidArgument);
  MapChange change;
  change.MapsChanged = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found =
        std::find_if(m_maps->begin(), m_maps->end(), [&](const auto& map) { return map->Handle() == handle; });
    if (found == m_maps->end()) throw Result(KErrorNotFound);
    auto maps = std::make_shared<CMapDataBaseArray>();
    maps->reserve(m_maps->size() - 1);
    for (auto map = m_maps->begin(); map != m_maps->end(); ++map) {
      if (map != found) maps->push_back(*map);
    }
    m_maps = std::move(maps);
    // Advanced here and not through UpdateMapExtentAndGeneration, which discards the changed flag
    // needed for the report.
    m_generation++;
    change.ExtentChanged = UpdateMapExtent();
  }
  HandleMapChange(change);
}

void FrameworkMapDataSet::UnloadAllMapsExceptFirstTwo() {
  MapChange change;
  change.MapsChanged = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing to unload: the generation stays and the owner hears nothing.
    if (m_maps->size() <= 2) return;
    m_maps = std::make_shared<CMapDataBaseArray>(m_maps->begin(), m_maps->begin() + 2);
    m_generation++;
    change.ExtentChanged = UpdateMapExtent();
  }
  HandleMapChange(change);
}

bool FrameworkMapDataSet::EnableMap(uint32_t handle, bool enable) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<CMapDataBase> map = MapDbLocked(handle, false);
    // An unchanged flag leaves the generation alone, so copies are not made to sync for nothing.
    if (map->Enabled() == enable) return false;
    map->SetEnabled(enable);
    // Needed for copies to pick up the flag in Sync. The extent needs no update, as
    // UpdateMapExtent counts disabled maps as well.
    m_generation++;
  }
  // Both flags are false: neither the list nor the extent changed, but the owner is still told.
  HandleMapChange(MapChange());
  return true;
}

// ---- Editing ----

MWritableMapDataBase& FrameworkMapDataSet::WritableMap(uint32_t handle, std::shared_ptr<CMapDataBase>& map) const {
  // `map` is filled for the caller to hold: the reference returned points into that database and
  // needs it alive.
  map = MapDbLocked(handle, false);
  MWritableMapDataBase* writable = map->GetWritableDataBaseInterface();
  if (!writable) throw Result(KErrorReadOnlyMapDataBase);
  return *writable;
}

MapChange FrameworkMapDataSet::ChangeDynamicData(CMapDataBase& map, const std::function<void()>& change) {
  // Taken before the edit runs. The union over all maps is recomputed only if this map's extent
  // moved, which spares the loop for edits inside the old bounds.
  const Rect before = map.Extent();
  change();
  MapChange result;
  if (map.Extent() != before) result.ExtentChanged = UpdateMapExtent();
  // Advanced even when the extent stayed, since Sync would otherwise see equal generations and
  // skip the edited map's new change counter.
  m_generation++;
  map.AdvanceState();
  return result;
}

// The common path of the insert and delete methods. `edit` runs with the mutex held, so it must
// not call a method of the set that locks it.
void FrameworkMapDataSet::Edit(uint32_t handle, const std::function<void(MWritableMapDataBase&)>& edit) {
  MapChange change;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<CMapDataBase> map;
    MWritableMapDataBase& writable = WritableMap(handle, map);
    change = ChangeDynamicData(*map, [&] { edit(writable); });
  }
  HandleMapChange(change);
}

uint64_t FrameworkMapDataSet::ReserveInMemoryId() {
  const std::shared_ptr<CMapDataBase> map = MapDb(0, false);
  CMemoryMapDataBase* memory = dynamic_cast<CMemoryMapDataBase*>(map.get());
  if (!memory) throw Result(KErrorReadOnlyMapDataBase);
  return memory->ReserveId();
}

void FrameworkMapDataSet::InsertMapObject(uint32_t handle, MapObjectType type, const String& layer,
                                          const MPath& geometry, const String& stringAttributes, FeatureInfo info,
                                          uint64_t& id, bool replace) {
  // Capturing by reference works because Edit runs the function before it returns; a new id is
  // thus written straight into the caller's variable.
  Edit(handle, [&](MWritableMapDataBase& map) {
    map.InsertMapObject(type, layer, geometry, stringAttributes, info, id, replace);
  });
}

void FrameworkMapDataSet::InsertMapObject(uint32_t handle, const String& layer, const MPath& geometry,
                                          const String& stringAttributes, FeatureInfo info, uint64_t& id,
                                          bool replace) {
  // The type is worked out before Edit takes the mutex, so a path that fits no type throws without
  // advancing the generation or notifying the owner.
  InsertMapObject(handle, PathObjectType(geometry), layer, geometry, stringAttributes, info, id, replace);
}

void FrameworkMapDataSet::InsertPointMapObject(uint32_t handle, const String& layer, Point point,
                                               const String& stringAttributes, FeatureInfo info, uint64_t& id,
                                               bool replace) {
  Edit(handle,
       [&](MWritableMapDataBase& map) { map.InsertPointMapObject(layer, point, stringAttributes, info, id, replace); });
}

void FrameworkMapDataSet::InsertEllipseMapObject(uint32_t handle, const String& layer, PointFP center, double radiusX,
                                                 double radiusY, double rotationDegrees, const String& stringAttributes,
                                                 FeatureInfo info, uint64_t& id, bool replace) {
  Edit(handle, [&](MWritableMapDataBase& map) {
    map.InsertEllipseMapObject(layer, center, radiusX, radiusY, rotationDegrees, stringAttributes, info, id, replace);
  });
}

void FrameworkMapDataSet::InsertEnvelopeMapObject(uint32_t handle, const String& layer, const MPath& path,
                                                  int32_t radius, const String& stringAttributes, FeatureInfo info,
                                                  uint64_t& id, bool replace, LineCap lineCap, bool closedLine) {
  Edit(handle, [&](MWritableMapDataBase& map) {
    map.InsertEnvelopeMapObject(layer, path, radius, stringAttributes, info, id, replace, lineCap, closedLine);
  });
}

void FrameworkMapDataSet::DeleteMapObjectRange(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count,
                                               const String& condition) {
  // Cleared first, so the caller reads 0 if the handle is unknown or the map cannot be written.
  count = 0;
  Edit(handle, [&](MWritableMapDataBase& map) { map.DeleteMapObjectRange(firstId, lastId, count, condition); });
}

void FrameworkMapDataSet::DeleteMapObjectArray(uint32_t handle, const uint64_t* ids, size_t idCount, uint64_t& count,
                                               const String& condition) {
  count = 0;
  Edit(handle, [&](MWritableMapDataBase& map) { map.DeleteMapObjectArray(ids, idCount, count, condition); });
}

void FrameworkMapDataSet::DeleteAllMapObjects(uint32_t handle, uint64_t& count) {
  // The range from 0 to the largest 64-bit value covers every possible id, and the empty condition
  // lets all objects match.
  DeleteMapObjectRange(handle, 0, ~uint64_t{0}, count, String());
}

std::unique_ptr<MapObject> FrameworkMapDataSet::LoadMapObject(uint32_t handle, uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::shared_ptr<CMapDataBase> map = MapDbLocked(handle, false);
  try {
    return map->LoadObjectById(id);
  } catch (const Result& error) {
    // Only a missing object becomes null; other errors, and the throw for an unknown handle above,
    // reach the caller.
    if (error.Code() == KErrorNotFound) return nullptr;
    throw;
  }
}

// ---- Extent and generation ----

bool FrameworkMapDataSet::UpdateMapExtent() {
  // Combined in the databases' own Rect type and converted once at the end, so that the comparison
  // is between two RectFP values. Extents spanning 0 to 10 and 5 to 20 on one axis combine to 0 to
  // 20.
  Rect combined;
  for (const std::shared_ptr<CMapDataBase>& map : *m_maps) combined.Combine(map->Extent());
  const RectFP extent(combined);
  const bool changed = extent != m_extent;
  m_extent = extent;
  return changed;
}

void FrameworkMapDataSet::UpdateMapExtentAndGeneration() {
  // For callers that do not need the changed flag; LoadMapData compares extents itself instead.
  m_generation++;
  UpdateMapExtent();
}

}  // namespace VeldspireCore
