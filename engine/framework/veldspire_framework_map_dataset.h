// FrameworkMapDataSet: the set of map databases behind one framework: the
// main map, the writable in-memory map every framework has, and any further
// maps (files, writable maps). Each map is known by a handle; the set keeps
// the union extent of its maps and a generation number that changes with
// every change of the set and every edit made through it, serialises its
// own state with one mutex, and tells its owner (the framework) of every
// change.
//
// Threads: the owning thread changes the set; worker threads never use it
// directly but work on copies (Copy), which share the databases' data and
// are brought up to date with Sync. The map list is replaced, never changed
// in place, so a holder of a list keeps a consistent snapshot. Map changes
// are reported after the set's mutex is released, on the thread that made
// the change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class AsyncMapLoader;
class FeatureInfo;
class FindParam;
class FrameworkEngine;
class InputStream;
class MapMetaData;
class MapObject;
class MPath;
class String;
struct TileFileInfo;
struct TileParam;
enum class FilePolicy : int32_t;
enum class LineCap : int32_t;
enum class MapObjectType : int32_t;

// What changed in a data set.
struct MapChange {
  // Maps were loaded, unloaded or read from a file, so routing data may
  // differ.
  bool MapsChanged = false;
  // The union extent of the maps changed.
  bool ExtentChanged = false;
};

// The owner of a data set, told of every change of its maps.
class MMapDataSetOwner {
 public:
  virtual void HandleMapChange(const MapChange& change) = 0;

 protected:
  ~MMapDataSetOwner() = default;
};

class FrameworkMapDataSet {
 public:
  // Handles of the two maps every set has; 0 is a second name for the
  // in-memory map. Further maps get handles from 0x10002 on.
  static constexpr uint32_t KMainMapHandle = 0x10000;
  static constexpr uint32_t KInMemoryMapHandle = 0x10001;

  // A snapshot of the set's own state, taken under its mutex.
  struct TState {
    std::shared_ptr<CMapDataBaseArray> maps;
    RectFP extent;
    uint32_t generation = 0;
    uint32_t loadRound = 0;
    uint32_t lastHandle = 0;
  };

  // An empty set (no maps), the start of a copy.
  explicit FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine);
  // A set whose main map is `mainMap`, with a new in-memory map in the main
  // map's projection. KErrorUnimplemented without an engine,
  // KErrorInvalidArgument without a main map.
  FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, std::unique_ptr<CMapDataBase> mainMap);
  // A set whose main map is the named file, opened with the key (empty for
  // none) through the engine's accessors.
  FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, FilePolicy policy, const String& fileName,
                      const std::string& key);
  ~FrameworkMapDataSet();
  FrameworkMapDataSet(const FrameworkMapDataSet&) = delete;
  FrameworkMapDataSet& operator=(const FrameworkMapDataSet&) = delete;

  // The owner told of map changes (not owned). Clearing it waits for a
  // notification in flight on another thread to end.
  void SetOwner(MMapDataSetOwner* owner);
  void OnFrameworkDestroyed() { SetOwner(nullptr); }

  const std::shared_ptr<FrameworkEngine>& Engine() const noexcept { return m_engine; }

  // Copies and synchronisation.

  // A new set over thread-safe copies of the maps (with their search
  // indexes when `fullCopy` is set), with this set's extent, generation and
  // handles; with its own copy of the engine when `copyEngine` is set (with
  // the fonts when `copyFonts` is set), else without an engine. Null with
  // the code in `error` on failure (0 otherwise).
  std::unique_ptr<FrameworkMapDataSet> Copy(Result& error, bool fullCopy, bool copyEngine, bool copyFonts);
  // Makes this set (a copy) equal to `other` again when their generations
  // differ: keeps its own databases of the maps both have, taking over
  // their enabled flags and change counters, drops the maps `other` no
  // longer has and adds copies (full when this set was made by a full
  // copy) of its new maps. Takes this set's mutex, then the other's.
  void Sync(FrameworkMapDataSet& other);
  TState GetState();

  // Maps.

  // The map with the handle: 0 and KInMemoryMapHandle give the in-memory
  // map, KMainMapHandle the main map. A handle no map has gives null when
  // `nullIfAbsent` is set and throws KErrorInvalidArgument otherwise.
  std::shared_ptr<CMapDataBase> MapDb(uint32_t handle, bool nullIfAbsent);
  CMapDataBase* MainDb();
  // The current list of maps in order: the main map, the in-memory map,
  // then the others in loading order. When `generation` is not null it
  // receives the set's generation number.
  std::shared_ptr<CMapDataBaseArray> MapDataBaseArray(uint32_t* generation);
  // The union of the maps' extents in map units; all zero without maps.
  RectFP MapExtent();
  size_t MapCount();
  // 0 for an index out of range.
  uint32_t MapHandle(size_t index);
  // False for an index out of range.
  bool MapIsWritable(size_t index);
  // Null for an index out of range or a map without metadata.
  std::unique_ptr<VeldspireCore::MapMetaData> MapMetaData(size_t index);
  // The handle of the last map of the list.
  uint32_t LastMapHandle();
  // Whether a map has exactly this (UTF-8 file) name; false for an empty
  // name.
  bool MapIsLoaded(const std::string& name);
  // KErrorInvalidArgument for an unknown handle.
  bool MapIsEnabled(uint32_t handle);
  // True for an unknown handle.
  bool MapIsEmpty(uint32_t handle);
  // The layer names of all maps, each once, sorted by UTF-16 units.
  std::vector<String> LayerNames();
  // The main map's projection definition in UTF-8; empty without one.
  std::string Proj4Param();

  // Loads a map file (or an online map: a name beginning "http:" or
  // "https:") with the key (empty for none), for the tile when one is
  // given, and reports the change. Returns KErrorMapAlreadyLoaded for a
  // name already loaded, KErrorNotFound for a missing file,
  // KErrorIncompatibleProjections for a map not compatible with the main
  // map, the opening's own code, or 0. The map is opened without holding
  // the set's mutex, so a slow open stalls no other user of the set.
  Result LoadMapData(FilePolicy policy, const String& fileName, const std::string& key, const TileXYZ* tile);
  // Adds a new writable map in the main map's projection: type InMemory an
  // in-memory map, any other the engine's accessor of that type makes
  // (KErrorUnimplemented when there is none) in the file `name`. Returns
  // its handle. No map change is reported.
  uint32_t CreateWritableMap(WritableMapType type, const String& name);
  // KErrorInvalidArgument for the main and the in-memory map,
  // KErrorNotFound when no map has the handle.
  void UnloadMapByHandle(uint32_t handle);
  void UnloadAllMapsExceptFirstTwo();
  // Returns whether the flag changed; KErrorInvalidArgument for an unknown
  // handle.
  bool EnableMap(uint32_t handle, bool enable);

  // Objects of writable maps. Each throws KErrorInvalidArgument for an
  // unknown handle and KErrorReadOnlyMapDataBase for a map that cannot be
  // written; the database's own errors pass through. An id of 0 asks for a
  // new id, which is written back. Every edit advances the set's generation
  // and the map's change counter and is reported as a map change.

  // An id for an object of the in-memory map that is to be inserted later
  // under it.
  uint64_t ReserveInMemoryId();
  void InsertMapObject(uint32_t handle, MapObjectType type, const String& layer, const MPath& geometry,
                       const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace);
  // The type follows from the contours: one contour of one point is a
  // point; closed contours of at least three points a polygon; open ones a
  // line. Mixed, empty or too small contours give KErrorInvalidArgument.
  void InsertMapObject(uint32_t handle, const String& layer, const MPath& geometry, const String& stringAttributes,
                       FeatureInfo info, uint64_t& id, bool replace);
  void InsertPointMapObject(uint32_t handle, const String& layer, Point point, const String& stringAttributes,
                            FeatureInfo info, uint64_t& id, bool replace);
  void InsertEllipseMapObject(uint32_t handle, const String& layer, PointFP center, double radiusX, double radiusY,
                              double rotationDegrees, const String& stringAttributes, FeatureInfo info, uint64_t& id,
                              bool replace);
  void InsertEnvelopeMapObject(uint32_t handle, const String& layer, const MPath& path, int32_t radius,
                               const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace,
                               LineCap lineCap, bool closedLine);
  // Deletes the objects with ids from `firstId` to `lastId` that meet the
  // condition (all when it is empty); `count` receives the number deleted.
  void DeleteMapObjectRange(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count,
                            const String& condition);
  void DeleteMapObjectArray(uint32_t handle, const uint64_t* ids, size_t idCount, uint64_t& count,
                            const String& condition);
  void DeleteAllMapObjects(uint32_t handle, uint64_t& count);
  // A copy of the object, or null when the map has none of that id.
  std::unique_ptr<MapObject> LoadMapObject(uint32_t handle, uint64_t id);

  // Reading and saving writable maps (veldspire_framework_dataset_io.cpp).
  // Reading adds the file's objects: an edit like any other, which also
  // reports that the maps changed. Unknown handles throw
  // KErrorInvalidArgument, maps that cannot be written
  // KErrorReadOnlyMapDataBase.

  void ReadMap(uint32_t handle, InputStream& stream, FileType type);
  // Serialised map data (VDMS) in memory.
  void ReadMap(uint32_t handle, const std::vector<uint8_t>& bytes);
  void ReadMap(uint32_t handle, const String& fileName, FileType type);
  // GPX waypoints, tracks and routes.
  void ReadGpx(uint32_t handle, const String& fileName);
  // Writes the whole map to the file (CMapDataBase::Write).
  void SaveMap(uint32_t handle, const String& fileName, FileType type);

  // Loading in the background (veldspire_framework_loader.cpp).

  // Queues the file on the set's loader thread, made on first use; the
  // callback (may be empty) hears the result there. KErrorCancel once
  // StopAsyncMapLoading has run.
  void LoadMapDataAsync(FilePolicy policy, std::function<void(Result, const String&, const std::string&)> callback,
                        const String& fileName, const std::string& key, const TileXYZ* tile);
  // One round of automatic tile loading at the zoom level: enables the
  // loaded maps among `files`, unloads the least recently wanted tile maps
  // beyond 32 unwanted ones, disables tile maps no set fits at the zoom,
  // and queues the files not loaded. Returns whether a map was enabled or
  // disabled.
  bool LoadMaps(int32_t zoom, const TileParam& param, const std::vector<TileFileInfo>& files);
  // Ends background loading for good: drops the waiting loads without
  // their callbacks, finishes the one in flight and joins the thread.
  void StopAsyncMapLoading();
  // Waits until no load waits or runs, at most `milliseconds`; false when
  // the time ran out first.
  bool WaitForAsyncMapLoads(int milliseconds);

  // Tells the owner, if any, of a change. Called without the set's mutex.
  void HandleMapChange(const MapChange& change);

 private:
  // Makes `mainMap` the main map and adds a new in-memory map.
  void Construct(std::unique_ptr<CMapDataBase> mainMap);

  // The steps below run with the mutex held.
  std::shared_ptr<CMapDataBase> MapDbLocked(uint32_t handle, bool nullIfAbsent) const;
  bool MapIsLoadedLocked(const std::string& name) const;
  // Adds a database with the next handle; KErrorInvalidArgument for none,
  // KErrorIncompatibleProjections for one not compatible with the main map.
  uint32_t AddDataBase(std::unique_ptr<CMapDataBase> database);
  // Runs an edit of a writable map: recomputes the union extent when the
  // map's extent moved, advances the set's generation and the map's change
  // counter; returns the change to report.
  MapChange ChangeDynamicData(CMapDataBase& map, const std::function<void()>& change);
  // The map's writable interface: KErrorInvalidArgument for an unknown
  // handle, KErrorReadOnlyMapDataBase for a map that cannot be written.
  MWritableMapDataBase& WritableMap(uint32_t handle, std::shared_ptr<CMapDataBase>& map) const;
  // An edit of the map with the handle, reported once the mutex is free.
  void Edit(uint32_t handle, const std::function<void(MWritableMapDataBase&)>& edit);
  // Recomputes the union extent; true when it changed.
  bool UpdateMapExtent();
  void UpdateMapExtentAndGeneration();

  // The owner and the lock that keeps it while a notification runs.
  std::recursive_mutex m_ownerMutex;
  MMapDataSetOwner* m_owner = nullptr;

  std::shared_ptr<FrameworkEngine> m_engine;
  std::shared_ptr<CMapDataBaseArray> m_maps;
  std::mutex m_mutex;
  std::shared_ptr<CMapDataBase> m_mainMap;
  std::shared_ptr<CMapDataBase> m_inMemoryMap;
  RectFP m_extent;
  uint32_t m_lastHandle = KInMemoryMapHandle;
  uint32_t m_generation = 0;
  uint32_t m_loadRound = 0;
  // Set in sets made by a full copy: maps that Sync adds are full copies
  // too.
  bool m_fullCopy = false;

  // The loader thread, made on first use; the mutex guards the pointer and
  // the stopped flag.
  std::mutex m_asyncLoaderMutex;
  std::unique_ptr<AsyncMapLoader> m_asyncLoader;
  bool m_asyncLoadingStopped = false;
};

}  // namespace VeldspireCore
