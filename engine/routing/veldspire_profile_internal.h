// TProfileInternal: a RouteProfile compiled for the routers. One integer
// weight (cost units per metre) per combination of route type, gradient
// class and toll state, one precomputed weight per road type of the
// router's graph, the turn costs, and the dynamic routing information
// (traffic speeds and speed limits) that adjusts roads before pricing. The
// cost of an arc is its length times a weight: all divisions by speeds
// happen when the profile is compiled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore::Router {

class CDynamicRoutingInfo;

// The next value of a change-id counter: incremented atomically, skipping
// 0, so that ids taken on any thread differ and are never 0 (until the
// counter wraps).
uint32_t NextChangeId(std::atomic<uint32_t>& counter) noexcept;

class TProfileInternal {
 public:
  // ShortestMode values.
  static constexpr uint32_t KWeightedCost = 0;
  static constexpr uint32_t KShortestDistance = 1;
  static constexpr uint32_t KShortestTime = 2;
  static constexpr size_t KWeightCount = 1024;
  // The toll factor without penalty.
  static constexpr uint32_t KNoTollPenalty = 256;

  // One entry of the weight table.
  class TWeight {
   public:
    // 2048 / speed clamped to 1..2048; -1 forbidden.
    int32_t BaseWeight = 0;
    // 2048 / (speed + bonus) clamped to 1..2048; -1 none.
    int32_t BonusWeight = 0;
    // The access bits 26-31 whose restrictions apply on this route type.
    uint32_t AccessMask = 0xFC000000;
    // (speed + bonus) / speed × 256.
    int32_t BonusRatio = 256;
    // km/h after the gradient change and before the toll factor; 0 or
    // less is impassable.
    double SpeedKmh = 0;
  };

  // The precomputed weight of one road type of the graph.
  class TWeightForRoadTypeIndex {
   public:
    int32_t ArcWeight = 0;
    bool Restricted = false;
  };

  // 1024 default weights, no road types, id 0, a motor vehicle obeying
  // one-way rules, MinWeight 1, no turn costs, no toll penalty.
  TProfileInternal();
  // Compiles the profile. The dynamic routing information is attached only
  // when it holds a limit. Gives the profile a new id.
  TProfileInternal(const RouteProfile& profile, std::shared_ptr<CDynamicRoutingInfo> info,
                   std::shared_ptr<const TRoadTypeArray> roadTypes);

  // A new id from the process-wide counter.
  void ChangeId() noexcept;

  // The cost of `length` metres of a road type as seen in the direction of
  // travel; KNoCost when forbidden, and restricted arcs only with
  // `allowRestricted`. `arc` (may be null) and `forward` identify the arc
  // for the dynamic routing information. The product saturates at KNoCost.
  uint32_t ArcCost(const void* arc, const TExtendedRoadType& roadType, uint32_t length, bool allowRestricted,
                   bool forward) const;
  // The same for entry `roadTypeIndex` of RoadTypes with its precomputed
  // weight: one look-up and one multiplication unless dynamic information
  // changes the road.
  uint32_t ArcCostForIndex(const void* arc, uint32_t roadTypeIndex, uint32_t length, bool allowRestricted,
                           bool forward) const;
  // Seconds to travel `length` metres at the route type's speed, or at the
  // road's lower speed limit; 2147483647.0 when impassable. The length may
  // have a fraction of a metre, so that a route's time follows its measured
  // length.
  double ArcTime(const void* arc, const TExtendedRoadType& roadType, double length, bool forward) const;
  // The speed in metres a second at which ArcTime travels a road of the
  // type where no arc is named (0: impassable), and the seconds it gives
  // for a length at such a speed: a route of many arcs of one type looks
  // the speed up once.
  double ArcSpeed(const TExtendedRoadType& roadType) const;
  static double TimeAtSpeed(double length, double speed) noexcept;

  // Shares `info` (null or empty allowed) and takes a new id; nothing when
  // both the current and the new information are null.
  void SetDynamicRoutingInfo(std::shared_ptr<CDynamicRoutingInfo> info);
  // Forwarded to the dynamic routing information, when there is one.
  void DeleteSpeedLimits(TArcAndDirection key);
  void CopySpeedLimits(TArcAndDirection from, TArcAndDirection to);

  std::vector<TWeight> Weights;
  std::vector<TWeightForRoadTypeIndex> RoadTypeWeights;
  uint32_t Id = 0;
  VehicleType Vehicle;
  uint32_t MinWeight = 1;
  uint32_t TurnCost = 0;
  uint32_t UTurnCost = 0;
  uint32_t CrossTrafficTurnCost = 0;
  uint32_t TrafficLightCost = 0;
  // 0..256.
  uint32_t TollFactor = KNoTollPenalty;
  uint32_t ShortestMode = KWeightedCost;
  std::shared_ptr<CDynamicRoutingInfo> DynamicRoutingInfo;
  std::shared_ptr<const TRoadTypeArray> RoadTypes;

 private:
  // Adjusts the road's word for the arc through the dynamic routing
  // information; false when the arc is closed.
  bool AdjustForArc(const void* arc, bool forward, uint32_t& routeInfo) const;
  // ArcCost of the road as it is, without dynamic information.
  uint32_t StaticArcCost(const TExtendedRoadType& roadType, uint32_t length, bool allowRestricted) const noexcept;
};

}  // namespace VeldspireCore::Router
