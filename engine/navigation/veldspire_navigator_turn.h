// NavigatorTurn: one turn as it is announced during navigation: the turn at
// a junction of the route with the road before it, the road after it, the
// distance and time to it and its instruction text. Observers of the
// navigator receive the turns ahead as values and keep copies of them.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

class NavigatorTurn {
 public:
  // The empty turn: type none, continuing, not at a roundabout, every
  // number 0, every text empty, both roads of the unknown route type,
  // position (0, 0) and index -1.
  NavigatorTurn() = default;
  // The turn at the start of `segment`: its Turn and its road as the road
  // after the turn; the road of `previous` (when given) as the road before
  // it, with its distance and time; `distance` and `time` replace those
  // when they are 0 or more. The position is the first point of the
  // segment's path ((0, 0) without points); the index is `index`.
  NavigatorTurn(int32_t index, const RouteSegment* previous, const RouteSegment& segment, double distance, double time);

  // Makes the turn equal to the empty turn.
  void Clear() { *this = NavigatorTurn(); }

  // The junction's turn and its two texts, as the route segment that
  // starts at the junction has them.
  VeldspireCore::Turn Turn;
  // Metres and seconds to the turn.
  double Distance = 0;
  double Time = 0;
  // The road travelled before the turn.
  String FromName;
  String FromRef;
  FeatureInfo FromFeatureInfo{KUnknownRouteFeatureType};
  // The road after the turn.
  String ToName;
  String ToRef;
  String ToDestination;
  FeatureInfo ToFeatureInfo{KUnknownRouteFeatureType};
  // The junction in map units.
  Point Position;
  String Instructions;
  // The route segment before the turn; -1 when none.
  int32_t Index = -1;
};

}  // namespace VeldspireCore
