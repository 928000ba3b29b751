// The nearby-object warnings and the search for their objects around the
// position.
#include "navigation/veldspire_nearby_object_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_layer_search.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

namespace {

// At most this many objects of one database are looked at per warning.
constexpr size_t KNearbySearchLimit = 1024;
constexpr uint64_t KDefaultNearbyCount = 32;
constexpr double KDefaultVehicleWarningDistance = 1000;
// Lies just above the low 32 bits, which hold the database index, so the two can be added without
// touching each other.
constexpr UserData KVehicleTypeWarningBit = UserData(1) << 32;

// The sum held within the 32-bit range.
int32_t NearbySaturated(int64_t value) noexcept {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The list exists from the start and is replaced, not dropped, by the methods below, so they use
// m_objects without a null test.
CNearbyObjectManager::CNearbyObjectManager(std::shared_ptr<CMap> map)
    : m_map(std::move(map)), m_objects(std::make_shared<TObjectList>()) {}

// Defined here because the header only declares MapObject, and deleting the list's elements needs
// the complete type.
CNearbyObjectManager::~CNearbyObjectManager() = default;

uint32_t CNearbyObjectManager::SetWarning(uint32_t id, const CNearbyObjectWarning& warning) {
  // A condition that does not compile would make every later search throw.
  if (!warning.Condition.IsEmpty()) {
    try {
      // Built only to see whether it throws; what is stored is the text.
      MapDataCondition compiled(warning.Condition);
    } catch (const Result&) {
      throw Result(KErrorCorrupt);
    }
  }
  if (id == 0) {
    do {
      // Ids chosen by callers share the map, so a counter value may be taken: if 1 is already in
      // use, the first new id is 2. The test for 0 covers the counter wrapping round.
      id = m_nextId++;
    } while (id == 0 || m_warnings.count(id));
  }
  m_warnings[id] = warning;
  return id;
}

uint32_t CNearbyObjectManager::SetVehicleTypeWarning(double maxDistance, uint64_t maxObjectCount) {
  // Written as a negation so that NaN also falls back to the default.
  if (!(maxDistance > 0)) maxDistance = KDefaultVehicleWarningDistance;
  // The warning is found by its flag, not by a remembered id, so there is at most one made here
  // and it keeps its id when the distance changes.
  for (auto& [id, warning] : m_warnings) {
    if (!warning.VehicleTypeWarning) continue;
    warning.MaxDistance = maxDistance;
    warning.MaxObjectCount = maxObjectCount;
    return id;
  }
  CNearbyObjectWarning warning;
  warning.Layers = String("road/");
  // Roads with other access restrictions (bit 31 of the feature word);
  // whether they forbid this vehicle is decided object by object.
  warning.Condition = String("@other_access != 0");
  warning.VehicleTypeWarning = true;
  warning.MaxDistance = maxDistance;
  warning.MaxObjectCount = maxObjectCount;
  return SetWarning(0, warning);
}

bool CNearbyObjectManager::DeleteWarning(uint32_t id) { return m_warnings.erase(id) != 0; }

bool CNearbyObjectManager::Clear() {
  // Has to be read before the list is replaced on the next line.
  const bool hadObjects = !m_objects->empty();
  m_objects = std::make_shared<TObjectList>();
  m_warnings.clear();
  return hadObjects;
}

void CNearbyObjectManager::ClearObjects() { m_objects = std::make_shared<TObjectList>(); }

// Builds a new list from all warnings, brings it into a fixed order without duplicates and
// compares it with the old one. Readers holding the old pointer keep an unchanged list.
bool CNearbyObjectManager::Update(const Point& position, const VehicleType& vehicle) {
  std::shared_ptr<TObjectList> previous = std::move(m_objects);
  m_objects = std::make_shared<TObjectList>();
  for (const auto& [id, warning] : m_warnings) GetNearbyObjects(warning, position, vehicle);

  TObjectList& objects = *m_objects;
  // Sorting puts duplicates side by side, as std::unique needs, and makes the comparison with the
  // previous list independent of the order in which the searches deliver objects.
  std::sort(objects.begin(), objects.end(),
            [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) {
              if (a->Id() != b->Id()) return a->Id() < b->Id();
              return a->UserData() < b->UserData();
            });
  objects.erase(std::unique(objects.begin(), objects.end(),
                            [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) {
                              // An object found by two ordinary warnings in database 0 has user
                              // data 0 both times and is kept once. Found by the vehicle-type
                              // warning too, it differs in bit 32 and stays as a second entry.
                              return a->Id() == b->Id() && a->UserData() == b->UserData();
                            }),
                objects.end());

  // Both lists were sorted the same way, so equal sizes allow a comparison place by place.
  if (previous->size() != objects.size()) return true;
  for (size_t i = 0; i < objects.size(); i++) {
    if ((*previous)[i]->Id() != objects[i]->Id() || (*previous)[i]->UserData() != objects[i]->UserData()) return true;
  }
  return false;
}

void CNearbyObjectManager::GetNearbyObjects(const CNearbyObjectWarning& warning, const Point& position,
                                            const VehicleType& vehicle) {
  // A radius that is negative or not a number finds nothing; the square
  // around the position is held within the 32-bit plane, and its far edges
  // are included.
  const double radiusUnits = std::round(warning.MaxDistance * 32);
  if (!std::isfinite(radiusUnits) || radiusUnits < 0) return;
  const int64_t r = radiusUnits > double(std::numeric_limits<uint32_t>::max())
                        ? int64_t(std::numeric_limits<uint32_t>::max())
                        : int64_t(radiusUnits);
  // The sums are made in 64 bits and then held in range. For 100 m the radius is 3200 units: x =
  // 10000 gives 6800 to 13201, the extra 1 taking in the far edge. The area is a square, so its
  // corners reach about 1.4 times the distance.
  const Rect area(NearbySaturated(int64_t(position.x) - r), NearbySaturated(int64_t(position.y) - r),
                  NearbySaturated(int64_t(position.x) + r + 1), NearbySaturated(int64_t(position.y) + r + 1));
  if (area.IsEmpty()) return;
  const ClipRegion region(area);

  // Marks where this warning's objects begin, so that the filter at the end leaves those of
  // earlier warnings alone.
  const size_t firstOfWarning = m_objects->size();
  const uint64_t limit = warning.MaxObjectCount ? warning.MaxObjectCount : KDefaultNearbyCount;
  const std::shared_ptr<CMapDataBaseArray> databases = m_map->MapDataBaseArray();
  const MString* condition = warning.Condition.IsEmpty() ? nullptr : &warning.Condition;
  const PointFP from(position.x, position.y);
  for (size_t i = 0; databases && i < databases->size(); i++) {
    CMapDataBase* db = (*databases)[i].get();
    if (!db) continue;
    TObjectList found;
    FindInLayers(
        {db}, warning.Layers, region,
        [&found](std::unique_ptr<MapObject> object) {
          if (found.size() >= KNearbySearchLimit) return false;
          found.push_back(std::move(object));
          return true;
        },
        condition);
    if (found.size() > limit) {
      for (const std::unique_ptr<MapObject>& object : found) {
        const double d = object->DistanceFromPoint(from);
        // The user data serves as a sort key for a moment and is overwritten below. Very large
        // distances are capped because converting a double that does not fit the integer type is
        // undefined.
        object->SetUserData(d < 9.0e18 ? UserData(d) : std::numeric_limits<UserData>::max());
      }
      std::sort(found.begin(), found.end(),
                [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) {
                  return a->UserData() < b->UserData();
                });
      // The limit applies to each database separately, so a warning can yield the limit times the
      // number of databases.
      found.resize(size_t(limit));
    }
    // Database 2 gives 2 for an ordinary warning and 4294967298 for the vehicle-type warning.
    const UserData data = UserData(i) + (warning.VehicleTypeWarning ? KVehicleTypeWarningBit : 0);
    for (std::unique_ptr<MapObject>& object : found) {
      object->SetUserData(data);
      m_objects->push_back(std::move(object));
    }
  }

  // Drops the roads whose restrictions do not forbid this vehicle. This comes after the count
  // limit, so fewer objects than the limit may remain.
  if (warning.VehicleTypeWarning) {
    m_objects->erase(std::remove_if(m_objects->begin() + std::ptrdiff_t(firstOfWarning), m_objects->end(),
                                    [&vehicle](const std::unique_ptr<MapObject>& object) {
                                      return !Router::ForbiddenByOtherAccessFlag(*object, vehicle, nullptr);
                                    }),
                     m_objects->end());
  }
}

}  // namespace VeldspireCore
