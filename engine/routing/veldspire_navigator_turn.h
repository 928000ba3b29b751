// NavigatorTurn: one turn as it is announced during navigation: the turn at
// a junction of the route with the road before it, the road after it, the
// distance and time to it and its instruction text. Observers of the
// navigator receive the turns ahead as values and keep copies of them.
#pragma once

#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_navigator_observer.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

class CEngine;
class RouteProfile;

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

  // Whether `next`, the junction after this one, is announced together
  // with it for the profile's vehicle: the parts of one roundabout (for a
  // vehicle that obeys one-way rules), anything after a "continue", a real
  // turn less than 10 m on, or a turn soon after an "ahead" at a junction
  // with no road on that side.
  bool CanMerge(const NavigatorTurn& next, const RouteProfile& profile) const;
  // This turn absorbs `next`: the result is the whole manoeuvre, with the
  // type following from the directions in and out, announced at the
  // junction of `next` with the distance and time of both.
  void Merge(const NavigatorTurn& next, const RouteProfile& profile);
  // Merges when CanMerge allows it; returns whether it merged.
  bool MergeIfPossible(const NavigatorTurn& next, const RouteProfile& profile);

  // The instruction for this turn in the locale's language, in metric or
  // imperial units, unit names abbreviated or in words, for the vehicle of
  // the profile. The states without a turn have texts of their own (empty
  // for None and NoPosition). Otherwise the distance to the turn picks a
  // band (0 far: follow the road; 1 middle: "after <distance>" and the
  // turn; 2 near: the turn), stored through `band` when given; a second
  // turn within 25 m is added ("then ..."); a positive distance and time
  // to the destination add a second line "[<distance>; <time>]".
  String CreateInstructions(std::shared_ptr<CEngine> engine, const RouteProfile& profile, const char* locale,
                            bool metric, bool abbreviate, int* band, NavigationState state,
                            const NavigatorTurn* secondTurn, double distance, double time) const;
  // Instructions = CreateInstructions without a second turn or destination
  // figures.
  void SetInstructions(std::shared_ptr<CEngine> engine, const RouteProfile& profile, const char* locale, bool metric,
                       bool abbreviate, int* band, NavigationState state);
  // A square picture of the turn, `size` pixels a side (at least 12): the
  // road in from the bottom, the road out at the turn's angle (held within
  // 135 degrees either way) with an arrowhead, and a circle when the turn
  // enters a roundabout for a vehicle that obeys one-way rules; drawn in
  // the colour and cropped to what was drawn. KErrorInvalidArgument for a
  // size above 16384; an angle that is not a number draws as 0.
  Bitmap Diagram(std::shared_ptr<CEngine> engine, const RouteProfile& profile, int size, Color color) const;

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
