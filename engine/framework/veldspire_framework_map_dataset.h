// FrameworkMapDataSet: the set of map databases behind one framework: the
// main map, the writable in-memory map every framework has, and any further
// maps. Each map is known by a handle; the set keeps the union extent of its
// maps and a generation number that changes with every edit made through
// it, and serialises its own state with one mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_rect.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class FeatureInfo;
class FrameworkEngine;
class MPath;
class String;
enum class MapObjectType : int32_t;

class FrameworkMapDataSet {
 public:
  // Handles of the two maps every set has; 0 is a second name for the
  // in-memory map.
  static constexpr uint32_t KMainMapHandle = 0x10000;
  static constexpr uint32_t KInMemoryMapHandle = 0x10001;

  // A set whose main map is `mainMap` (which must not be null), with a new
  // in-memory map in the main map's projection.
  FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, std::unique_ptr<CMapDataBase> mainMap);
  ~FrameworkMapDataSet();
  FrameworkMapDataSet(const FrameworkMapDataSet&) = delete;
  FrameworkMapDataSet& operator=(const FrameworkMapDataSet&) = delete;

  // The map with the handle: 0 and KInMemoryMapHandle give the in-memory
  // map, KMainMapHandle the main map. A handle no map has gives null when
  // `nullIfAbsent` is set and throws KErrorInvalidArgument otherwise.
  std::shared_ptr<CMapDataBase> MapDb(uint32_t handle, bool nullIfAbsent);
  CMapDataBase* MainDb();
  // The current list of maps in order: the main map, the in-memory map,
  // then the others; the list is replaced, never changed in place, when
  // maps come and go. When `generation` is not null it receives the set's
  // generation number.
  std::shared_ptr<CMapDataBaseArray> MapDataBaseArray(uint32_t* generation);
  // The union of the maps' extents in map units; all zero without maps.
  RectFP MapExtent();

  // Editing of writable maps. Each throws KErrorInvalidArgument for an
  // unknown handle and KErrorReadOnlyMapDataBase for a map that cannot be
  // written; the database's own errors pass through. Every edit advances
  // the set's generation and the map's change counter.

  // Inserts an object; an id of 0 asks for a new id, which is written back.
  void InsertMapObject(uint32_t handle, MapObjectType type, const String& layer, const MPath& geometry,
                       const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace);
  // Deletes the objects with ids from `firstId` to `lastId` that meet the
  // condition (all when it is empty); `count` receives the number deleted.
  void DeleteMapObjectRange(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count,
                            const String& condition);

 private:
  // The steps below run with the mutex held.
  std::shared_ptr<CMapDataBase> MapDbLocked(uint32_t handle, bool nullIfAbsent) const;
  // Runs a change of a map's data: recomputes the union extent when the
  // map's extent moved, and advances the set's generation and the map's
  // change counter.
  void ChangeDynamicData(CMapDataBase& map, const std::function<void()>& change);
  // Recomputes the union extent; true when it changed.
  bool UpdateMapExtent();
  void UpdateMapExtentAndGeneration();

  std::shared_ptr<FrameworkEngine> m_engine;
  std::shared_ptr<CMapDataBaseArray> m_maps;
  std::mutex m_mutex;
  std::shared_ptr<CMapDataBase> m_mainMap;
  std::shared_ptr<CMapDataBase> m_inMemoryMap;
  RectFP m_extent;
  uint32_t m_generation = 0;
};

}  // namespace VeldspireCore
