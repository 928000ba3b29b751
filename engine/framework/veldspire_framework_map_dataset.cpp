#include "framework/veldspire_framework_map_dataset.h"

#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

namespace VeldspireCore {

FrameworkMapDataSet::FrameworkMapDataSet(std::shared_ptr<FrameworkEngine> engine, std::unique_ptr<CMapDataBase> mainMap)
    : m_engine(std::move(engine)) {
  if (!mainMap) throw Result(KErrorInvalidArgument);
  CWritableDataBaseParam param;
  param.projection = mainMap->Projection();
  mainMap->SetHandle(KMainMapHandle);
  auto inMemoryMap = std::make_shared<CMemoryMapDataBase>(param);
  inMemoryMap->SetHandle(KInMemoryMapHandle);
  auto maps = std::make_shared<CMapDataBaseArray>();
  maps->reserve(2);
  maps->push_back(std::shared_ptr<CMapDataBase>(std::move(mainMap)));
  maps->push_back(std::move(inMemoryMap));
  m_maps = std::move(maps);
  m_mainMap = (*m_maps)[0];
  m_inMemoryMap = (*m_maps)[1];
  UpdateMapExtentAndGeneration();
}

FrameworkMapDataSet::~FrameworkMapDataSet() = default;

std::shared_ptr<CMapDataBase> FrameworkMapDataSet::MapDbLocked(uint32_t handle, bool nullIfAbsent) const {
  if (handle == 0 || handle == KInMemoryMapHandle) return m_inMemoryMap;
  if (handle == KMainMapHandle) return m_mainMap;
  for (const std::shared_ptr<CMapDataBase>& map : *m_maps) {
    if (map->Handle() == handle) return map;
  }
  if (nullIfAbsent) return nullptr;
  throw Result(KErrorInvalidArgument);
}

std::shared_ptr<CMapDataBase> FrameworkMapDataSet::MapDb(uint32_t handle, bool nullIfAbsent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return MapDbLocked(handle, nullIfAbsent);
}

CMapDataBase* FrameworkMapDataSet::MainDb() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mainMap.get();
}

std::shared_ptr<CMapDataBaseArray> FrameworkMapDataSet::MapDataBaseArray(uint32_t* generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (generation) *generation = m_generation;
  return m_maps;
}

RectFP FrameworkMapDataSet::MapExtent() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_extent;
}

void FrameworkMapDataSet::InsertMapObject(uint32_t handle, MapObjectType type, const String& layer,
                                          const MPath& geometry, const String& stringAttributes, FeatureInfo info,
                                          uint64_t& id, bool replace) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::shared_ptr<CMapDataBase> map = MapDbLocked(handle, false);
  MWritableMapDataBase* writable = map->GetWritableDataBaseInterface();
  if (!writable) throw Result(KErrorReadOnlyMapDataBase);
  ChangeDynamicData(*map,
                    [&] { writable->InsertMapObject(type, layer, geometry, stringAttributes, info, id, replace); });
}

void FrameworkMapDataSet::DeleteMapObjectRange(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count,
                                               const String& condition) {
  std::lock_guard<std::mutex> lock(m_mutex);
  count = 0;
  const std::shared_ptr<CMapDataBase> map = MapDbLocked(handle, false);
  MWritableMapDataBase* writable = map->GetWritableDataBaseInterface();
  if (!writable) throw Result(KErrorReadOnlyMapDataBase);
  ChangeDynamicData(*map, [&] { writable->DeleteMapObjectRange(firstId, lastId, count, condition); });
}

void FrameworkMapDataSet::ChangeDynamicData(CMapDataBase& map, const std::function<void()>& change) {
  const Rect before = map.Extent();
  change();
  if (map.Extent() != before) UpdateMapExtent();
  m_generation++;
  map.AdvanceState();
}

bool FrameworkMapDataSet::UpdateMapExtent() {
  Rect combined;
  for (const std::shared_ptr<CMapDataBase>& map : *m_maps) combined.Combine(map->Extent());
  const RectFP extent(combined);
  const bool changed = extent != m_extent;
  m_extent = extent;
  return changed;
}

void FrameworkMapDataSet::UpdateMapExtentAndGeneration() {
  m_generation++;
  UpdateMapExtent();
}

}  // namespace VeldspireCore
