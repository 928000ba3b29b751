// Compiling a route profile into weights, and the arc cost, arc time and
// change-id operations on the compiled profile.
#include "routing/veldspire_profile_internal.h"

#include <algorithm>
#include <cmath>

#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_route_cost.h"

namespace VeldspireCore::Router {

namespace {

constexpr uint32_t KAllAccessBits = 0xFC000000;
constexpr uint32_t KOneWayWrongWay = FeatureInfo::KOneWayBackward;
// Bits 26 to 30 of the access bits. Bit 31 is in KAllAccessBits but not here, so on its own it
// does not mark a precomputed road type weight as restricted.
constexpr uint32_t KAccessClassBits = 0x7C000000;
constexpr uint32_t KLimitsBit = FeatureInfo::KOtherAccessRestricted;
constexpr double KImpassableTime = 2147483647.0;
constexpr double KMetresPerSecondPerKmh = 0.2777777777777778;
// The route types and gradient classes with the two toll states fill the weight table exactly: 2 *
// 8 * 64 = 1024 = KWeightCount. The constructor's index formula has the strides 64 and 512 written
// out, so a new value here has to change them too.
constexpr uint32_t KRouteTypes = 64;
constexpr uint32_t KGradientClasses = 8;

// The change ids of every profile compiled in the process.
std::atomic<uint32_t> current_id{0};

// x + 0.5 truncated toward zero.
int32_t RoundHalfUp(double x) noexcept { return int32_t(x + 0.5); }

// A weight: 1 below 1, 2048 above 2048, else rounded.
int32_t ClampWeight(double x) noexcept {
  if (x < 1) return 1;
  if (x > KWeightScale) return int32_t(KWeightScale);
  return RoundHalfUp(x);
}

// Rounded half away from zero, kept in the signed 32-bit range.
int32_t RoundRatio(double x) noexcept {
  // The range is tested before the cast because converting a double outside the int32_t range is
  // undefined, and a speed close to 0 can make the ratio very large.
  const double rounded = std::round(x);
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return int32_t(rounded);
}

// A profile value that is no finite number counts as 0.
double Finite(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// Turn seconds as costs: 0 when negative, and kept below the forbidden
// cost so that a long turn time never reads as a forbidden turn.
uint32_t TurnTimeCost(int32_t seconds) noexcept {
  if (seconds <= 0) return 0;
  // The product is formed in 64 bits, since a large number of seconds could wrap in 32 bits and
  // come out as a small cost.
  return std::min<uint64_t>(uint64_t(seconds) * KCostPerSecond, KMaxSearchCost);
}

// Settles the vehicle's limits once, so that later code can rely on 0 meaning "no figure". The
// limits bit is derived from the figures and the hazmat flag alone: whatever the caller had put in
// that bit is overwritten.
VehicleType NormalizedVehicle(const VehicleType& vehicle) noexcept {
  VehicleType v = vehicle;
  bool limited = v.Hazmat;
  for (double* limit : {&v.Weight, &v.AxleLoad, &v.DoubleAxleLoad, &v.TripleAxleLoad, &v.Height, &v.Width, &v.Length}) {
    // Written as a negated comparison so that NaN becomes 0 along with negative values.
    if (!(*limit > 0)) *limit = 0;
    if (*limit > 0) limited = true;
  }
  if (limited)
    v.AccessFlags |= KLimitsBit;
  else
    v.AccessFlags &= ~KLimitsBit;
  return v;
}

// Whether any limit of the road type is exceeded by the vehicle.
bool ExceedsLimits(const TExtendedRoadType& road, const VehicleType& vehicle) noexcept {
  const std::pair<float, double> pairs[] = {{road.MaxWeight, vehicle.Weight},
                                            {road.MaxAxleLoad, vehicle.AxleLoad},
                                            {road.MaxDoubleAxleLoad, vehicle.DoubleAxleLoad},
                                            {road.MaxTripleAxleLoad, vehicle.TripleAxleLoad},
                                            {road.MaxHeight, vehicle.Height},
                                            {road.MaxWidth, vehicle.Width},
                                            {road.MaxLength, vehicle.Length}};
  // A road limit of 0 means no limit, and a vehicle figure of 0 exceeds nothing. A vehicle exactly
  // at the limit passes.
  for (const auto& [limit, value] : pairs)
    if (limit > 0 && value > limit) return true;
  return (road.Flags & TExtendedRoadType::KFlagNoHazmat) && vehicle.Hazmat;
}

uint32_t SpeedLimitOf(uint32_t routeInfo) noexcept {
  return (routeInfo & FeatureInfo::KSpeedLimitMask) >> FeatureInfo::KSpeedLimitShift;
}

bool IsRoadInfo(uint32_t routeInfo) noexcept { return (routeInfo & FeatureInfo::KRouteMask) != 0; }

// The weight a speed limit imposes: the limit, scaled by the bonus ratio
// on unrestricted arcs and by the toll factor on toll roads, as a weight.
uint32_t SpeedLimitWeight(uint32_t speedLimit, bool withBonus, int32_t bonusRatio, bool toll,
                          uint32_t tollFactor) noexcept {
  uint64_t s = speedLimit;
  // Bonus ratio and toll factor are fixed-point numbers with 256 as 1.0, hence the shift by 8. A
  // limit of 50 with ratio 384 becomes 50 * 384 / 256 = 75, which gives the weight 2048 / 75 = 27
  // after truncation. A negative ratio counts as 0.
  if (withBonus) s = (s * uint64_t(std::max(bonusRatio, 0))) >> 8;
  if (toll) s = (s * tollFactor) >> 8;
  // Avoids a division by zero when the scaling brings the speed down to 0; the result is then the
  // heaviest weight, 2048.
  if (s == 0) s = 1;
  return uint32_t(KWeightScale / s);
}

}  // namespace

uint32_t NextChangeId(std::atomic<uint32_t>& counter) noexcept {
  uint32_t id = 0;
  do {
    // fetch_add returns the value before the increment, so 1 is added to get this caller's own
    // number. Relaxed order is enough because only the uniqueness of the number matters; no other
    // data is published through the counter.
    id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

TProfileInternal::TProfileInternal() : Weights(KWeightCount) {}

// Works in two passes. The first fills Weights for every toll state, gradient class and route
// type; the second derives one weight per road type from that table, so it needs Vehicle,
// ShortestMode, TollFactor and Weights to be final.
TProfileInternal::TProfileInternal(const RouteProfile& profile, std::shared_ptr<CDynamicRoutingInfo> info,
                                   std::shared_ptr<const TRoadTypeArray> roadTypes)
    : Weights(KWeightCount) {
  Vehicle = NormalizedVehicle(profile.VehicleType);
  TurnCost = TurnTimeCost(profile.TurnTime);
  UTurnCost = TurnTimeCost(profile.UTurnTime);
  CrossTrafficTurnCost = TurnTimeCost(profile.CrossTrafficTurnTime);
  TrafficLightCost = TurnTimeCost(profile.TrafficLightTime);
  // Dropping empty information leaves the pointer null, which lets the arc methods skip the
  // adjustment of each arc.
  if (info && !info->IsEmpty()) DynamicRoutingInfo = std::move(info);
  RoadTypes = std::move(roadTypes);
  ChangeId();
  ShortestMode = !profile.Shortest ? KWeightedCost : profile.ShortestByTime ? KShortestTime : KShortestDistance;
  // MinWeight ends up no greater than any usable BonusWeight. It starts at 16, the weight of 128
  // km/h, and faster entries pull it down; the shortest modes start at 1, the least a weight can
  // be.
  MinWeight = profile.Shortest ? 1 : 16;

  // The toll factor P.
  double p = 1;
  if (ShortestMode == KWeightedCost) {
    const double raw = 1 - Finite(profile.TollPenalty);
    p = std::clamp(raw, 0.0, 1.0);
    // The same penalty is kept twice: p scales the speeds of the table, TollFactor scales speed
    // limits in 1/256 steps. A penalty of 0.3 gives 256 * 0.7 = 179.2, stored as 179. The shortest
    // modes keep p at 1 and the factor at 256, so tolls do not matter there.
    TollFactor = raw < 0 ? 0 : raw > 1 ? KNoTollPenalty : uint32_t(RoundHalfUp(KNoTollPenalty * raw));
  }

  // Tables shorter than the index read as 0, so a route type without a Speed entry ends up
  // forbidden below.
  const auto valueAt = [](const std::vector<double>& values, size_t index) {
    return index < values.size() ? Finite(values[index]) : 0.0;
  };
  for (uint32_t t = 0; t < 2; t++) {
    for (uint32_t j = 0; j < KGradientClasses; j++) {
      for (uint32_t i = 0; i < KRouteTypes; i++) {
        // Toll state, gradient class and route type, from the slowest to the fastest index: type 5
        // in class 2 with toll is 512 + 128 + 5 = 645. WeightIndex() of a road type has to give
        // the same order.
        TWeight& e = Weights[512 * t + 64 * j + i];
        const uint32_t ignored = i < profile.RestrictionOverride.size() ? profile.RestrictionOverride[i] : 0;
        e.AccessMask = ~ignored & KAllAccessBits;
        const double u = valueAt(profile.Speed, i);
        const double v = valueAt(profile.Bonus, i);
        const bool gradients = (profile.GradientsApplyTo >> i) & 1;
        // Tested on the plain speed and bonus, before gradients, so a type forbidden here is
        // forbidden in every gradient class.
        if (u <= 0 || u + v < 0) {
          e.SpeedKmh = 0;
          e.BaseWeight = KForbiddenWeight;
          e.BonusRatio = 0;
          e.BonusWeight = KForbiddenWeight;
          continue;
        }
        double s = u;
        double b = v;
        if (gradients) {
          s = u + valueAt(profile.GradientSpeed, j);
          // Stored before the toll factor is applied: a toll penalty makes a road less attractive
          // but does not lengthen the travel time that ArcSpeed derives from this value.
          e.SpeedKmh = s;
          if (s > 0) {
            b = v + valueAt(profile.GradientBonus, j);
            if (t == 1) s *= p;
          }
        } else {
          e.SpeedKmh = u;
          if (t == 1) s = u * p;
        }
        // A bonus that exactly cancels the speed, such as 50 and -50, keeps the type usable as a
        // last resort: the heaviest base weight and no bonus weight, which the cost methods treat
        // as restricted.
        if (u + v == 0) {
          e.BaseWeight = int32_t(KWeightScale);
          e.BonusRatio = 0;
          e.BonusWeight = KForbiddenWeight;
          continue;
        }
        if (s <= 0) {
          e.BaseWeight = KForbiddenWeight;
          e.BonusRatio = 0;
        } else {
          // Without toll, speed 80 and bonus 20 give a base weight of 2048 / 80 = 25.6, stored as
          // 26, a ratio of 100 / 80 * 256 = 320 and a bonus weight of 2048 / 100 = 20.48, stored
          // as 20.
          e.BaseWeight = ClampWeight(KWeightScale / s);
          e.BonusRatio = RoundRatio((b + s) / s * 256);
        }
        double sum = b + s;
        if (t == 1) sum *= p;
        e.BonusWeight = sum <= 0 ? KForbiddenWeight : ClampWeight(KWeightScale / sum);
        if (e.BonusWeight != KForbiddenWeight) {
          // Shortest time ignores the bonus and prices by speed alone; shortest distance makes
          // each metre cost 1.
          if (ShortestMode == KShortestTime) e.BonusWeight = e.BaseWeight;
          if (ShortestMode == KShortestDistance) e.BonusWeight = 1;
          MinWeight = std::min(MinWeight, uint32_t(e.BonusWeight));
        }
      }
    }
  }

  // Without road types RoadTypeWeights stays empty and ArcCostForIndex finds no arc passable,
  // while ArcCost still works from Weights.
  if (!RoadTypes) return;
  RoadTypeWeights.resize(RoadTypes->size());
  for (size_t k = 0; k < RoadTypes->size(); k++) {
    const TExtendedRoadType& road = (*RoadTypes)[k];
    TWeightForRoadTypeIndex& w = RoadTypeWeights[k];
    const uint32_t r = road.RouteInfo;
    const bool isRoad = IsRoadInfo(r);
    // Exceeded limits forbid the road type outright, even to a search that allows restricted arcs.
    if (isRoad && (r & KLimitsBit) && (Vehicle.AccessFlags & KLimitsBit) && ExceedsLimits(road, Vehicle)) {
      w.ArcWeight = KForbiddenWeight;
      continue;
    }
    const TWeight& e = Weights[road.WeightIndex()];
    const uint32_t m = isRoad ? Vehicle.AccessFlags & r & e.AccessMask : 0;
    if ((m & KOneWayWrongWay) || e.BaseWeight == KForbiddenWeight) {
      w.ArcWeight = KForbiddenWeight;
      continue;
    }
    // With no bonus weight the road is open only to searches that allow restricted arcs, at its
    // base weight.
    if (e.BonusWeight == KForbiddenWeight) {
      w.ArcWeight = e.BaseWeight;
      w.Restricted = true;
      continue;
    }
    w.ArcWeight = e.BonusWeight;
    w.Restricted = (m & KAccessClassBits) != 0;
    // Leaves before the speed limit is looked at, since a limit must not change a cost that is
    // pure distance.
    if (ShortestMode == KShortestDistance) {
      w.ArcWeight = 1;
      continue;
    }
    const uint32_t limit = isRoad ? SpeedLimitOf(r) : 0;
    if (limit != 0) {
      const uint32_t capped = SpeedLimitWeight(limit, true, e.BonusRatio, r & FeatureInfo::KToll, TollFactor);
      // The larger weight is the slower one, so a limit can only make a road dearer. With weight
      // 20 and ratio 320, a limit of 50 counts as 62 and gives 33, which wins; a limit of 100
      // counts as 125 and gives 16, so 20 stays.
      w.ArcWeight = int32_t(std::max(uint32_t(w.ArcWeight), capped));
    }
  }
}

void TProfileInternal::ChangeId() noexcept { Id = NextChangeId(current_id); }

// Callers must have checked that DynamicRoutingInfo is set. AdjustRoad returns true for a closed
// road, hence the inverted result, and routeInfo is then left as it was.
bool TProfileInternal::AdjustForArc(const void* arc, bool forward, uint32_t& routeInfo) const {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, routeInfo);
  if (DynamicRoutingInfo->AdjustRoad(arc, forward, Vehicle.AccessFlags, info)) return false;
  routeInfo = info.RawValue();
  return true;
}

// Prices a road from its word at the time of the call. The tests run from absolute to conditional:
// forbidden type, wrong way on a one-way road, then restrictions that allowRestricted can lift. A
// word without route bits skips the access and speed limit tests and is priced by its table entry
// alone.
uint32_t TProfileInternal::StaticArcCost(const TExtendedRoadType& roadType, uint32_t length,
                                         bool allowRestricted) const noexcept {
  const TWeight& e = Weights[roadType.WeightIndex()];
  if (e.BaseWeight == KForbiddenWeight) return KNoCost;
  const uint32_t r = roadType.RouteInfo;
  const bool isRoad = IsRoadInfo(r);
  bool restricted = false;
  uint32_t weight = 0;
  const uint32_t m = isRoad ? Vehicle.AccessFlags & r & e.AccessMask : 0;
  if (isRoad && (r & FeatureInfo::KOneWay) && (m & KOneWayWrongWay)) return KNoCost;
  if (m & KAllAccessBits) {
    restricted = true;
    // A restricted arc is priced by speed without the bonus, and its speed limit below is not
    // scaled by the bonus ratio either.
    weight = uint32_t(e.BaseWeight);
  } else if (e.BonusWeight == KForbiddenWeight) {
    restricted = true;
    weight = uint32_t(e.BaseWeight);
  } else {
    weight = uint32_t(e.BonusWeight);
  }
  if (restricted && !allowRestricted) return KNoCost;
  if (ShortestMode == KShortestDistance) return length;
  const uint32_t limit = isRoad ? SpeedLimitOf(r) : 0;
  if (limit != 0)
    weight = std::max(weight, SpeedLimitWeight(limit, !restricted, e.BonusRatio, r & FeatureInfo::KToll, TollFactor));
  return SaturatingProduct(length, weight);
}

uint32_t TProfileInternal::ArcCost(const void* arc, const TExtendedRoadType& roadType, uint32_t length,
                                   bool allowRestricted, bool forward) const {
  if (arc && DynamicRoutingInfo) {
    uint32_t word = roadType.RouteInfo;
    if (!AdjustForArc(arc, forward, word)) return KNoCost;
    if (word != roadType.RouteInfo) {
      TExtendedRoadType adjusted = roadType;
      adjusted.RouteInfo = word;
      return StaticArcCost(adjusted, length, allowRestricted);
    }
  }
  return StaticArcCost(roadType, length, allowRestricted);
}

uint32_t TProfileInternal::ArcCostForIndex(const void* arc, uint32_t roadTypeIndex, uint32_t length,
                                           bool allowRestricted, bool forward) const {
  if (!RoadTypes || roadTypeIndex >= RoadTypeWeights.size()) return KNoCost;
  if (arc && DynamicRoutingInfo) {
    const TExtendedRoadType& roadType = (*RoadTypes)[roadTypeIndex];
    uint32_t word = roadType.RouteInfo;
    if (!AdjustForArc(arc, forward, word)) return KNoCost;
    // The precomputed weight belongs to the unadjusted word, so a changed word is priced afresh on
    // a copy; the shared road type array stays untouched.
    if (word != roadType.RouteInfo) {
      TExtendedRoadType adjusted = roadType;
      adjusted.RouteInfo = word;
      return StaticArcCost(adjusted, length, allowRestricted);
    }
  }
  const TWeightForRoadTypeIndex& w = RoadTypeWeights[roadTypeIndex];
  if (w.ArcWeight == KForbiddenWeight) return KNoCost;
  if (w.Restricted && !allowRestricted) return KNoCost;
  return SaturatingProduct(length, uint32_t(w.ArcWeight));
}

// Access bits, bonus and toll penalty play no part here: a road closed to the vehicle by its
// access bits still gets a time, and only a closure from the dynamic information or a speed of 0
// makes it impassable.
double TProfileInternal::ArcTime(const void* arc, const TExtendedRoadType& roadType, double length,
                                 bool forward) const {
  if (!(length > 0)) return 0;
  uint32_t word = roadType.RouteInfo;
  if (arc && DynamicRoutingInfo && !AdjustForArc(arc, forward, word)) return KImpassableTime;
  TExtendedRoadType seen = roadType;
  seen.RouteInfo = word;
  return TimeAtSpeed(length, ArcSpeed(seen));
}

double TProfileInternal::ArcSpeed(const TExtendedRoadType& roadType) const {
  const double x = Weights[roadType.WeightIndex()].SpeedKmh;
  if (!(x > 0)) return 0;
  double speed = x;
  const uint32_t word = roadType.RouteInfo;
  const uint32_t limit = IsRoadInfo(word) ? SpeedLimitOf(word) : 0;
  // The limit only ever lowers the speed: at 80 km/h with a limit of 50 the result is 13.89 m/s,
  // so 1000 m take 72 s.
  if (limit != 0 && limit < x) speed = limit;
  return speed * KMetresPerSecondPerKmh;
}

double TProfileInternal::TimeAtSpeed(double length, double speed) noexcept {
  // Tested before the speed, so an arc of no length takes 0 seconds even on an impassable road;
  // NaN lengths end here too.
  if (!(length > 0)) return 0;
  return speed > 0 ? length / speed : KImpassableTime;
}

void TProfileInternal::SetDynamicRoutingInfo(std::shared_ptr<CDynamicRoutingInfo> info) {
  // Going from none to none changes no cost, so the id is kept. Any other call takes a new id,
  // even with the same object, and unlike the constructor it attaches empty information as well.
  if (!DynamicRoutingInfo && !info) return;
  DynamicRoutingInfo = std::move(info);
  ChangeId();
}

// Acts on the information object itself, which other holders of the pointer share, and leaves Id
// as it is.
void TProfileInternal::DeleteSpeedLimits(TArcAndDirection key) {
  if (DynamicRoutingInfo) DynamicRoutingInfo->DeleteSpeedLimits(key);
}

void TProfileInternal::CopySpeedLimits(TArcAndDirection from, TArcAndDirection to) {
  if (DynamicRoutingInfo) DynamicRoutingInfo->CopySpeedLimits(from, to);
}

}  // namespace VeldspireCore::Router
