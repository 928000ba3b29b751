// Junctions and turn costs: the facts of one junction as one turn sees them
// (TJunctionInfo), the eight turn flags derived from them (TTurnFlags), and
// the turn cost and time those flags give under a compiled profile. Every
// router prices turns with this one model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "routing/veldspire_road_type.h"

namespace VeldspireCore::Router {

class TProfileInternal;

// The restriction sets of a graph: lists of restriction id × 8 + kind (0
// the arm a prohibited turn comes from, 2 the arm it goes to, 3 both, 4 and
// 6 the arms of an only-this-turn restriction).
using TRestrictionSets = std::vector<std::vector<uint32_t>>;

// One arm of a junction.
class TRoadArcInfo {
 public:
  // Radians, counter-clockwise from the map's x axis: the heading of the
  // arm pointing away from the junction.
  double Angle = 0;
  // As seen leaving the junction along the arm.
  TExtendedRoadType RoadType;
  // 1-based index into the restriction sets; 0 for none.
  int32_t RestrictionSetIndex = 0;
};

// The turn flags.
constexpr uint8_t KTurnFlagSmallAngle = 1;
constexpr uint8_t KTurnFlagUTurn = 2;
constexpr uint8_t KTurnFlagCrossTraffic = 4;
constexpr uint8_t KTurnFlagTrafficLight = 8;
constexpr uint8_t KTurnFlagChoice = 16;
constexpr uint8_t KTurnFlagRestricted = 32;
constexpr uint8_t KTurnFlagMotorwayUTurn = 64;
constexpr uint8_t KTurnFlagMinorArrival = 128;

// The cost of turning back from one motorway carriageway to the other: 30
// minutes.
constexpr uint32_t KMotorwayUTurnPenalty = 1024000;

class TTurnFlags {
 public:
  constexpr TTurnFlags() noexcept = default;
  constexpr explicit TTurnFlags(uint8_t flags) noexcept : Flags(flags) {}

  // The turn's cost (KNoCost for a restricted turn of a vehicle that obeys
  // restrictions) without the choice distinction; a shortest-distance
  // profile pays only the motorway U-turn penalty, as in CostAndTime.
  uint32_t Cost(const TProfileInternal& profile) const noexcept;
  // The cost and the time in whole seconds; the motorway u-turn penalty
  // adds no time, and a shortest-distance profile pays only the penalty.
  std::pair<uint32_t, uint32_t> CostAndTime(const TProfileInternal& profile) const noexcept;

  uint8_t Flags = 0;
};

class TJunctionInfo {
 public:
  // Where a route starts and no junction exists.
  TJunctionInfo() = default;
  // The junction of `armCount` arms as seen arriving by arm
  // `arrivingIndex` and leaving by `leavingIndex`; the restriction sets may
  // be null. Indices that are equal or not below `armCount` throw
  // KErrorInvalidArgument; a restriction-set index that names no set
  // counts as none. Ends by setting the cost and time.
  template <class TArm>
  TJunctionInfo(const TProfileInternal& profile, const TRestrictionSets* restrictionSets, const TArm* arms,
                size_t armCount, size_t arrivingIndex, size_t leavingIndex, bool trafficLight);

  TTurnFlags TurnFlags() const noexcept;
  void SetCostAndTime(const TProfileInternal& profile) noexcept;

  // The arriving road as travelled toward the junction.
  uint32_t ArrivingRouteInfo = 0x800;
  uint32_t LeavingRouteInfo = 0x800;
  // The lowest type code among the other arms; 31 when there is none.
  uint16_t MinOtherType = 31;
  // 1 for the leaving arm plus 1 for each other arm the profile may use
  // leaving the junction.
  uint32_t Choices = 0;
  uint32_t LeftAlternatives = 0;
  uint32_t RightAlternatives = 0;
  // Other arms whose traffic the turn crosses and that are more important
  // than the leaving road.
  uint32_t CrossTrafficCount = 0;
  bool IsFork = false;
  bool TurnOff = false;
  bool TrafficLight = false;
  bool TwoWayArmPresent = false;
  bool TurnRestricted = false;
  // Radians, 0 straight on to π turning back.
  double AbsTurnAngle = 0;
  uint32_t JunctionCost = 0;
  // Whole seconds.
  uint32_t JunctionTime = 0;
};

extern template TJunctionInfo::TJunctionInfo(const TProfileInternal&, const TRestrictionSets*, const TRoadArcInfo*,
                                             size_t, size_t, size_t, bool);

}  // namespace VeldspireCore::Router
