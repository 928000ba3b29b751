// Dynamic routing information: speeds and closures learnt while the
// program runs (traffic messages matched to roads, speed limits the user
// puts on an area) that change route costs without rebuilding a graph.
// Polygon limits apply to every arc in an area, arc limits to one arc in
// one direction. A router owns one CDynamicRoutingInfo; its internal
// profile shares it while it holds a limit. Not locked: the route server
// serialises every change and every calculation of its router.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_road_type.h"

namespace VeldspireCore {

class MPath;

namespace Router {

class CRouter;

// The vehicle types of a limit: a value without an access-class bit (below
// 0x4000000) means pedestrians, bicycles, motor vehicles and emergency
// vehicles (0x78000000); any other is masked to the access bits 26-31.
uint32_t NormalizedLimitVehicleTypes(uint32_t vehicleTypes) noexcept;
// A limit's speed in whole km/h, 0 (closed) to 255: negative values give 0,
// values above 255 give 255, others are rounded half up; a value that is no
// number gives 255, no limit.
uint32_t NormalizedLimitSpeed(double speed) noexcept;

// One arc limit.
class TSpeedLimit {
 public:
  uint64_t Id = 0;
  uint32_t VehicleTypes = 0;
  // km/h, 0 closed.
  uint32_t Speed = 0;
};

// A maximum speed, or a closure, for every arc inside an area.
class CPolygonSpeedLimit {
 public:
  // The area is copied with every contour closed.
  CPolygonSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes);

  // For a limit that applies to the vehicle types: a closure answers true
  // when the arc lies in the area; a speed limit lowers the road's speed
  // limit when the arc lies in the area and the road has no lower limit of
  // its own, and answers false. The cheap tests come before the router's
  // geometric test.
  bool Apply(const CRouter& router, const void* arc, uint32_t vehicleTypes, FeatureInfo& routeInfo) const;

  uint64_t Id() const noexcept { return m_id; }
  uint32_t VehicleTypes() const noexcept { return m_vehicleTypes; }
  uint32_t Speed() const noexcept { return m_speed; }
  const VeldspireCore::Outline& Polygon() const noexcept { return m_polygon; }
  // The box of the area, for quick rejection of arcs.
  const Rect& Bounds() const noexcept { return m_bounds; }

 private:
  uint64_t m_id;
  uint32_t m_vehicleTypes;
  uint32_t m_speed;
  VeldspireCore::Outline m_polygon;
  Rect m_bounds;
};

class CDynamicRoutingInfo {
 public:
  // Empty; `owner` answers whether an arc lies in a polygon.
  explicit CDynamicRoutingInfo(const CRouter& owner) noexcept : m_owner(&owner) {}
  CDynamicRoutingInfo(const CDynamicRoutingInfo&) = delete;
  CDynamicRoutingInfo& operator=(const CDynamicRoutingInfo&) = delete;

  // A polygon limit, placed before the first one whose speed is not below
  // `speed`, so that closures and the lowest speeds come first.
  void AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes);
  // An arc limit for each arc and direction of the list, after those
  // already stored for it; duplicates stay.
  void AddSpeedLimit(uint64_t id, const std::vector<TArcAndDirection>& arcs, double speed, uint32_t vehicleTypes);
  // The first polygon limit with this id; when there is none, every arc
  // limit with it. An unknown id changes nothing.
  void DeleteSpeedLimit(uint64_t id);
  // The lowest speed limit that applies to the vehicle types on any of the
  // arcs: 0 when one is closed, 255 when none applies or the list is empty.
  double GetTrafficInfoSpeed(const std::vector<TArcAndDirection>& arcs, uint32_t vehicleTypes) const;
  // Removes every arc limit stored under the key.
  void DeleteSpeedLimits(TArcAndDirection key);
  // Adds a copy of every arc limit of `from` under `to`.
  void CopySpeedLimits(TArcAndDirection from, TArcAndDirection to);
  // Removes every limit.
  void Clear() noexcept;

  // Adjusts the road's word (seen in the direction of travel) for the arc
  // and the vehicle's access flags: polygon limits in order, then the arc
  // limits of the arc in that direction. True when the arc is closed; else
  // the word keeps its speed limit or gets a lower one.
  bool AdjustRoad(const void* arc, bool forward, uint32_t accessFlags, FeatureInfo& routeInfo) const;

  bool IsEmpty() const noexcept { return m_polygonLimits.empty() && m_arcLimits.empty(); }
  const CRouter& OwnerRouter() const noexcept { return *m_owner; }
  const std::vector<std::unique_ptr<CPolygonSpeedLimit>>& PolygonLimits() const noexcept { return m_polygonLimits; }
  const std::multimap<TArcAndDirection, TSpeedLimit>& ArcLimits() const noexcept { return m_arcLimits; }

 private:
  const CRouter* m_owner;
  // In ascending order of speed.
  std::vector<std::unique_ptr<CPolygonSpeedLimit>> m_polygonLimits;
  std::multimap<TArcAndDirection, TSpeedLimit> m_arcLimits;
};

}  // namespace Router
}  // namespace VeldspireCore
