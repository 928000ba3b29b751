// CNearbyObjectManager: the nearby-object warnings of a navigator (speed
// cameras, hazards, chosen points of interest, roads the vehicle may not
// use) and the objects currently found for them around the position.
//
// Threads: used on the navigator's owning thread only. The found list is
// shared by pointer with readers on that thread; Update replaces the
// pointer rather than changing a list that may be held elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class CMap;
class MapObject;
class VehicleType;

// One warning: which layers to search, which objects of them count, how
// far and how many.
class CNearbyObjectWarning {
 public:
  // Layer names separated by spaces or commas; a name ending in '/' takes
  // the layers below it too.
  String Layers;
  // A style-sheet expression the objects must meet; empty for none.
  String Condition;
  // Set only for the one warning of roads the vehicle may not use.
  bool VehicleTypeWarning = false;
  // Metres from the position.
  double MaxDistance = 0;
  // The nearest this many objects of each database are kept; 0 means 32.
  uint64_t MaxObjectCount = 32;
};

class CNearbyObjectManager {
 public:
  using TObjectList = std::vector<std::unique_ptr<MapObject>>;

  // Searches the databases of the map.
  explicit CNearbyObjectManager(std::shared_ptr<CMap> map);
  ~CNearbyObjectManager();
  CNearbyObjectManager(const CNearbyObjectManager&) = delete;
  CNearbyObjectManager& operator=(const CNearbyObjectManager&) = delete;

  // Stores a copy of the warning under `id` and returns the id; id 0 asks
  // for a new one, never 0 and never one in use. The found objects stay as
  // they are. KErrorCorrupt, storing nothing, for a condition that does not
  // compile.
  uint32_t SetWarning(uint32_t id, const CNearbyObjectWarning& warning);
  // The warning of roads with other access restrictions that the vehicle
  // exceeds, within `maxDistance` metres (1000 for 0 or less); made when
  // there is none, else given the new distance and count.
  uint32_t SetVehicleTypeWarning(double maxDistance, uint64_t maxObjectCount);
  // Whether a warning was removed.
  bool DeleteWarning(uint32_t id);
  // Deletes the warnings and the found objects; whether any object had
  // been found.
  bool Clear();
  // Deletes the found objects; the warnings stay.
  void ClearObjects();
  // Finds the objects of every warning around the position (map units),
  // each once; whether the list differs from the previous one.
  bool Update(const Point& position, const VehicleType& vehicle);

  // The objects found by the last Update. Each carries in its user data
  // the index of its database in the map (low 32 bits) and, in bit 32,
  // whether the vehicle-type warning found it.
  std::shared_ptr<TObjectList> Objects() const noexcept { return m_objects; }
  const std::map<uint32_t, CNearbyObjectWarning>& Warnings() const noexcept { return m_warnings; }

 private:
  void GetNearbyObjects(const CNearbyObjectWarning& warning, const Point& position, const VehicleType& vehicle);

  std::shared_ptr<CMap> m_map;
  uint32_t m_nextId = 1;
  std::map<uint32_t, CNearbyObjectWarning> m_warnings;
  std::shared_ptr<TObjectList> m_objects;
};

}  // namespace VeldspireCore
