// The facts of a junction for one turn, its turn flags and their cost.
#include "routing/veldspire_junction_info.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_result.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"

namespace VeldspireCore::Router {

namespace {

constexpr double KPi = std::numbers::pi;
// In radians: 67.5 degrees here, then 168.75 and 135 for the U-turn tests; KForkAngle is 22.5.
constexpr double KSmallAngle = 3 * KPi / 8;
constexpr double KUTurnAngle = 15 * KPi / 16;
constexpr double KMotorwayUTurnAngle = 3 * KPi / 4;
constexpr double KForkAngle = KPi / 8;
constexpr uint32_t KOneWay = FeatureInfo::KOneWay;
constexpr uint32_t KOneWayAgainst = FeatureInfo::KOneWayBackward;
// Bicycles, motor vehicles and emergency vehicles obey turn restrictions.
constexpr uint32_t KRestrictedVehicles = 0x70000000;

bool IsRoad(uint32_t word) noexcept { return (word & FeatureInfo::KRouteMask) != 0; }
bool IsOneWayRoad(uint32_t word) noexcept { return IsRoad(word) && (word & KOneWay); }

// The road type of a road; bits 6-20 of anything else, so that every
// non-road ranks after every road.
uint32_t TypeCode(uint32_t word) noexcept {
  return (word & (IsRoad(word) ? FeatureInfo::KRouteTypeMask : FeatureInfo::KNonRouteTypeMask)) >>
         FeatureInfo::KTypeShift;
}

// Into −π..π by one turn either way.
double IntoHalfTurns(double angle) noexcept {
  if (angle > KPi) return angle - 2 * KPi;
  if (angle < -KPi) return angle + 2 * KPi;
  return angle;
}

// Into 0..2π by adding a turn to a negative angle.
double IntoWholeTurn(double angle) noexcept { return angle < 0 ? angle + 2 * KPi : angle; }

// Whether the turn from a set of the arriving arm to a set of the leaving
// arm is prohibited: a from-value and a to-value of one restriction id.
bool Prohibited(const std::vector<uint32_t>& arriving, const std::vector<uint32_t>& leaving) noexcept {
  // Values of one id differ in the low three bits alone, so their xor is at most 7: 40 (id 5, kind
  // 0) and 42 (id 5, kind 2) give 2 and match, 40 and 50 (id 6, kind 2) give 26 and do not.
  for (uint32_t a : arriving) {
    // Leaves out the only-this-turn kinds, which have bit 4 set, and kind 2, which marks an arm a
    // turn goes to.
    if ((a & 4) != 0 || (a & 3) == 2) continue;
    for (uint32_t b : leaving)
      if ((b & 3) != 0 && (a ^ b) <= 7) return true;
  }
  return false;
}

// The set of a 1-based index, or null when it names none.
const std::vector<uint32_t>* RestrictionSet(const TRestrictionSets& sets, int32_t index) noexcept {
  if (index <= 0 || size_t(index) > sets.size()) return nullptr;
  return &sets[size_t(index) - 1];
}

}  // namespace

// TTurnFlags.

std::pair<uint32_t, uint32_t> TTurnFlags::CostAndTime(const TProfileInternal& profile) const noexcept {
  if ((Flags & KTurnFlagRestricted) && (profile.Vehicle.AccessFlags & KRestrictedVehicles)) return {KNoCost, 0};
  const uint32_t penalty = (Flags & KTurnFlagMotorwayUTurn) ? KMotorwayUTurnPenalty : 0;
  const bool applies = (Flags & KTurnFlagMinorArrival) || !(Flags & KTurnFlagSmallAngle);
  uint32_t d = 0;
  if (Flags & KTurnFlagChoice) {
    d = applies ? profile.TurnCost : 0;
    // A light takes the place of the cross-traffic and U-turn costs: with 10 for the turn, 30 for
    // the light and 100 for a U-turn, d is 30 with the light and 100 without.
    if (Flags & KTurnFlagTrafficLight) {
      d = std::max(d, profile.TrafficLightCost);
    } else {
      if (Flags & KTurnFlagCrossTraffic) d = std::max(d, profile.CrossTrafficTurnCost);
      if (Flags & KTurnFlagUTurn) d = std::max(d, profile.UTurnCost);
    }
  } else {
    if (!(Flags & KTurnFlagTrafficLight)) return {penalty, 0};
    d = applies ? std::max(profile.TurnCost, profile.TrafficLightCost) : profile.TrafficLightCost;
  }
  // The larger amount counts, not the sum. The time comes from d alone, so a shortest-distance
  // profile still gets a turn time although its cost leaves d out.
  const uint32_t cost = profile.ShortestMode == TProfileInternal::KShortestDistance ? penalty : std::max(penalty, d);
  return {cost, d / KCostPerSecond};
}

// Ignores KTurnFlagChoice: a sharp bend without other arms costs TurnCost here and nothing in
// CostAndTime.
uint32_t TTurnFlags::Cost(const TProfileInternal& profile) const noexcept {
  if ((Flags & KTurnFlagRestricted) && (profile.Vehicle.AccessFlags & KRestrictedVehicles)) return KNoCost;
  uint32_t q = (Flags & KTurnFlagMotorwayUTurn) ? KMotorwayUTurnPenalty : 0;
  // Costs in metres take no turn time: only the penalty, as CostAndTime.
  if (profile.ShortestMode == TProfileInternal::KShortestDistance) return q;
  const bool applies = (Flags & KTurnFlagMinorArrival) || !(Flags & KTurnFlagSmallAngle);
  if (applies) q = std::max(q, profile.TurnCost);
  if (Flags & KTurnFlagTrafficLight) return std::max(q, profile.TrafficLightCost);
  if (Flags & KTurnFlagCrossTraffic) q = std::max(q, profile.CrossTrafficTurnCost);
  if (Flags & KTurnFlagUTurn) q = std::max(q, profile.UTurnCost);
  return q;
}

// TJunctionInfo.

template <class TArm>
TJunctionInfo::TJunctionInfo(const TProfileInternal& profile, const TRestrictionSets* restrictionSets, const TArm* arms,
                             size_t armCount, size_t arrivingIndex, size_t leavingIndex, bool trafficLight) {
  if (!arms || arrivingIndex == leavingIndex || arrivingIndex >= armCount || leavingIndex >= armCount)
    throw Result(KErrorInvalidArgument);
  const TArm& arriving = arms[arrivingIndex];
  const TArm& leaving = arms[leavingIndex];
  const uint32_t arrivingWord = arriving.RoadType.RouteInfo;
  // Arms are described as leaving the junction, so the direction bit of a one-way road is flipped
  // to describe travel toward it; a two-way road has no direction to flip.
  ArrivingRouteInfo = IsOneWayRoad(arrivingWord) ? arrivingWord ^ KOneWayAgainst : arrivingWord;
  LeavingRouteInfo = leaving.RoadType.RouteInfo;

  // The driving side, from the first arm that is not a one-way road.
  bool sideKnown = false;
  bool driveOnLeft = false;
  for (size_t k = 0; k < armCount; k++) {
    const uint32_t word = arms[k].RoadType.RouteInfo;
    // A non-road ends the search too and counts as driving on the right. If each arm is a one-way
    // road, sideKnown stays false and no cross traffic is counted.
    if (IsOneWayRoad(word)) continue;
    sideKnown = true;
    driveOnLeft = IsRoad(word) && (word & FeatureInfo::KDriveOnLeft);
    break;
  }

  // The arm points away from the junction, so half a turn gives the heading of arrival: from the
  // south (−π/2) it is π/2, and leaving north (π/2) is then a turn of 0.
  const double reversedArrival = arriving.Angle >= 0 ? arriving.Angle - KPi : arriving.Angle + KPi;
  AbsTurnAngle = std::fabs(IntoHalfTurns(leaving.Angle - reversedArrival));

  const uint32_t leavingType = TypeCode(LeavingRouteInfo);
  const uint32_t arrivingType = TypeCode(ArrivingRouteInfo);
  // The counter-clockwise sweep from the leaving arm to the arriving one; arms inside it lie on
  // the left. Going from south to north it is π, so west at π/2 is left and east at 3π/2 is right.
  const double arrivalFromLeaving = IntoWholeTurn(arriving.Angle - leaving.Angle);
  Choices = 1;
  for (size_t k = 0; k < armCount; k++) {
    if (k == arrivingIndex || k == leavingIndex) continue;
    const TArm& other = arms[k];
    const uint32_t word = other.RoadType.RouteInfo;
    const uint32_t type = TypeCode(word);
    const bool road = IsRoad(word);

    const TProfileInternal::TWeight& weight = profile.Weights[other.RoadType.WeightIndex()];
    // A road is closed to leaving when the vehicle, the weight's mask and the road word all carry
    // the against bit; a vehicle without that bit may enter against the one-way direction.
    const bool enterable = !road || !(profile.Vehicle.AccessFlags & weight.AccessMask & word & KOneWayAgainst);
    if (weight.BaseWeight != KForbiddenWeight && enterable) {
      Choices++;
      if (!road || !(word & KOneWay)) TwoWayArmPresent = true;
    }

    const bool onLeft = IntoWholeTurn(other.Angle - leaving.Angle) <= arrivalFromLeaving;
    if (onLeft)
      LeftAlternatives++;
    else
      RightAlternatives++;

    const bool oneWayLeaving = road && (word & (KOneWayAgainst | KOneWay)) == KOneWay;
    // A lower type code is a more important road. Driving on the right, a left turn from south to
    // west has the north and east arms on its right, and these are the ones it crosses.
    if (sideKnown && type < leavingType && onLeft == driveOnLeft && !oneWayLeaving) CrossTrafficCount++;

    MinOtherType = uint16_t(std::min<uint32_t>(MinOtherType, type));
    if (std::fabs(IntoHalfTurns(leaving.Angle - other.Angle)) < KForkAngle) IsFork = true;
  }

  TrafficLight = trafficLight;
  TurnOff = arrivingType < leavingType;

  if (restrictionSets && (profile.Vehicle.AccessFlags & KRestrictedVehicles)) {
    const auto* from = RestrictionSet(*restrictionSets, arriving.RestrictionSetIndex);
    const auto* to = RestrictionSet(*restrictionSets, leaving.RestrictionSetIndex);
    TurnRestricted = from && to && Prohibited(*from, *to);
  }
  // Must come last, because the flags are derived from the facts gathered above.
  SetCostAndTime(profile);
}

template TJunctionInfo::TJunctionInfo(const TProfileInternal&, const TRestrictionSets*, const TRoadArcInfo*, size_t,
                                      size_t, size_t, bool);

TTurnFlags TJunctionInfo::TurnFlags() const noexcept {
  uint8_t flags = 0;
  const uint32_t arrivingType = TypeCode(ArrivingRouteInfo);
  const uint32_t leavingType = TypeCode(LeavingRouteInfo);
  const uint32_t lowerType = std::min(arrivingType, leavingType);
  if (AbsTurnAngle < KSmallAngle) flags |= KTurnFlagSmallAngle;
  if (AbsTurnAngle >= KUTurnAngle) flags |= KTurnFlagUTurn;
  if (CrossTrafficCount > 0 && (lowerType <= 8 || MinOtherType <= 8)) flags |= KTurnFlagCrossTraffic;
  if (TrafficLight) flags |= KTurnFlagTrafficLight;
  if (Choices >= 2) flags |= KTurnFlagChoice;
  if (TurnRestricted) flags |= KTurnFlagRestricted;
  // A turn of 150 degrees between one-way roads of type 0 or 1 sets this flag but not
  // KTurnFlagUTurn, which starts at 168.75.
  if (IsOneWayRoad(ArrivingRouteInfo) && IsOneWayRoad(LeavingRouteInfo) && arrivingType <= 1 && leavingType <= 1 &&
      TwoWayArmPresent && AbsTurnAngle > KMotorwayUTurnAngle)
    flags |= KTurnFlagMotorwayUTurn;
  // Arriving by type 6, leaving by 4 and passing a 2 sets the flag, so even going straight on pays
  // TurnCost. Without other arms MinOtherType is 31 and a road of type 10 or below does not set
  // it.
  if ((arrivingType > 3 || leavingType > 3) && arrivingType >= MinOtherType && (lowerType <= 10 || MinOtherType <= 10))
    flags |= KTurnFlagMinorArrival;
  return TTurnFlags(flags);
}

// Reprices the junction, but Choices, TwoWayArmPresent and TurnRestricted stay as the
// constructor's profile decided them.
void TJunctionInfo::SetCostAndTime(const TProfileInternal& profile) noexcept {
  const auto [cost, time] = TurnFlags().CostAndTime(profile);
  JunctionCost = cost;
  JunctionTime = time;
}

}  // namespace VeldspireCore::Router
