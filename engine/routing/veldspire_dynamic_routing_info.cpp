// Polygon and arc speed limits and how they adjust a road before pricing.
#include "routing/veldspire_dynamic_routing_info.h"

#include <algorithm>
#include <cmath>

#include "geometry/veldspire_contour.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore::Router {

namespace {

constexpr uint32_t KAccessBits = 0xFC000000;
constexpr uint32_t KFirstAccessBit = 0x4000000;
constexpr uint32_t KAllTravellers = 0x78000000;
constexpr uint32_t KMaxSpeed = 255;

uint32_t SpeedLimitOf(const FeatureInfo& info) noexcept {
  return (info.RawValue() & FeatureInfo::KSpeedLimitMask) >> FeatureInfo::KSpeedLimitShift;
}

// The old field is cleared first, because OR-ing into it would mix the bits of both speeds. The
// speed itself is not masked, so it must fit the field; callers pass at most KMaxSpeed.
void SetSpeedLimit(FeatureInfo& info, uint32_t speed) noexcept {
  info.SetField(FeatureInfo::Field::RawValue,
                (info.RawValue() & ~FeatureInfo::KSpeedLimitMask) | (speed << FeatureInfo::KSpeedLimitShift));
}

}  // namespace

uint32_t NormalizedLimitVehicleTypes(uint32_t vehicleTypes) noexcept {
  // Any value from 0x4000000 up has at least one of bits 26 to 31 set, so the result is never
  // zero: 3 becomes 0x78000000 and 0x0C000003 becomes 0x0C000000.
  return vehicleTypes < KFirstAccessBit ? KAllTravellers : vehicleTypes & KAccessBits;
}

uint32_t NormalizedLimitSpeed(double speed) noexcept {
  // Must come first: a NaN fails both comparisons below and would reach the integer conversion,
  // which is undefined for it.
  if (std::isnan(speed)) return KMaxSpeed;
  if (speed < 0) return 0;
  if (speed > KMaxSpeed) return KMaxSpeed;
  // 89.5 gives 90; 0.4 gives 0, which the limits treat as a closure.
  return uint32_t(speed + 0.5);
}

// CPolygonSpeedLimit.

CPolygonSpeedLimit::CPolygonSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes)
    : m_id(id),
      m_vehicleTypes(NormalizedLimitVehicleTypes(vehicleTypes)),
      m_speed(NormalizedLimitSpeed(speed)),
      m_polygon(polygon),
      m_bounds(polygon.CBox()) {
  for (Contour& contour : m_polygon) contour.SetClosed(true);
}

bool CPolygonSpeedLimit::Apply(const CRouter& router, const void* arc, uint32_t vehicleTypes,
                               FeatureInfo& routeInfo) const {
  if ((vehicleTypes & m_vehicleTypes) == 0) return false;
  // A closure is decided before the IsRoute test, so it also holds for arcs whose word is not a
  // route.
  if (m_speed == 0) return router.ArcIntersects(arc, *this);
  if (!routeInfo.IsRoute()) return false;
  const uint32_t current = SpeedLimitOf(routeInfo);
  // A field of 0 means the road has no limit of its own, so it does not count as lower. With a
  // limit of 50, a road at 30 returns here without the geometric test, while one at 0 or 80 goes
  // on to it.
  if (current >= 1 && current <= m_speed) return false;
  if (router.ArcIntersects(arc, *this)) SetSpeedLimit(routeInfo, m_speed);
  return false;
}

// CDynamicRoutingInfo.

void CDynamicRoutingInfo::AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes) {
  auto limit = std::make_unique<CPolygonSpeedLimit>(id, polygon, speed, vehicleTypes);
  // Among equal speeds the new limit goes first: adding 30 to 0, 30, 50 gives 0, new 30, 30, 50.
  // Ascending order lets AdjustRoad meet closures early, and once a limit has lowered the word,
  // Apply rejects the higher ones cheaply.
  const auto place = std::find_if(m_polygonLimits.begin(), m_polygonLimits.end(),
                                  [speed](const auto& other) { return !(double(other->Speed()) < speed); });
  m_polygonLimits.insert(place, std::move(limit));
}

void CDynamicRoutingInfo::AddSpeedLimit(uint64_t id, const std::vector<TArcAndDirection>& arcs, double speed,
                                        uint32_t vehicleTypes) {
  const TSpeedLimit limit{id, NormalizedLimitVehicleTypes(vehicleTypes), NormalizedLimitSpeed(speed)};
  for (const TArcAndDirection& arc : arcs) m_arcLimits.emplace(arc, limit);
}

void CDynamicRoutingInfo::DeleteSpeedLimit(uint64_t id) {
  const auto polygon = std::find_if(m_polygonLimits.begin(), m_polygonLimits.end(),
                                    [id](const auto& limit) { return limit->Id() == id; });
  // One call removes at most one polygon limit, and arc limits sharing its id stay until a call
  // finds no such polygon.
  if (polygon != m_polygonLimits.end()) {
    m_polygonLimits.erase(polygon);
    return;
  }
  std::erase_if(m_arcLimits, [id](const auto& entry) { return entry.second.Id == id; });
}

double CDynamicRoutingInfo::GetTrafficInfoSpeed(const std::vector<TArcAndDirection>& arcs,
                                                uint32_t vehicleTypes) const {
  FeatureInfo road{FeatureType(22)};
  // The probe starts at 255 because a field of 0 means no limit in the word but closed in the
  // result. The same word passes through all arcs, so it ends at the minimum: limits of 80 and 50
  // on two arcs give 50.
  SetSpeedLimit(road, KMaxSpeed);
  for (const TArcAndDirection& arc : arcs)
    if (AdjustRoad(arc.Arc, arc.Forward, vehicleTypes, road)) return 0;
  return SpeedLimitOf(road);
}

void CDynamicRoutingInfo::DeleteSpeedLimits(TArcAndDirection key) { m_arcLimits.erase(key); }

void CDynamicRoutingInfo::CopySpeedLimits(TArcAndDirection from, TArcAndDirection to) {
  // Copied out first: `to` may equal `from`.
  const auto [first, last] = m_arcLimits.equal_range(from);
  // Emplacing while walking the range would not end when both keys are equal, since each new entry
  // lands just before `last`. With equal keys every limit is doubled.
  std::vector<TSpeedLimit> copies;
  for (auto entry = first; entry != last; ++entry) copies.push_back(entry->second);
  for (const TSpeedLimit& limit : copies) m_arcLimits.emplace(to, limit);
}

void CDynamicRoutingInfo::Clear() noexcept {
  m_polygonLimits.clear();
  m_arcLimits.clear();
}

bool CDynamicRoutingInfo::AdjustRoad(const void* arc, bool forward, uint32_t accessFlags,
                                     FeatureInfo& routeInfo) const {
  // A true result can leave the word already lowered by an earlier limit.
  for (const auto& limit : m_polygonLimits)
    if (limit->Apply(*m_owner, arc, accessFlags, routeInfo)) return true;
  const auto [first, last] = m_arcLimits.equal_range(TArcAndDirection{arc, forward});
  for (auto entry = first; entry != last; ++entry) {
    const TSpeedLimit& limit = entry->second;
    if ((limit.VehicleTypes & accessFlags) == 0) continue;
    // Tested before IsRoute, and the next line continues instead of returning, so that a closure
    // later in the range still takes effect on an arc that is not a route.
    if (limit.Speed == 0) return true;
    if (!routeInfo.IsRoute()) continue;
    const uint32_t current = SpeedLimitOf(routeInfo);
    if (current == 0 || current > limit.Speed) SetSpeedLimit(routeInfo, limit.Speed);
  }
  return false;
}

}  // namespace VeldspireCore::Router
