// NavigatorTurn: the turn at a junction made from the route segments on
// both sides of it.
#include "navigation/veldspire_navigator_turn.h"

namespace VeldspireCore {

NavigatorTurn::NavigatorTurn(int32_t index, const RouteSegment* previous, const RouteSegment& segment, double distance,
                             double time)
    : Turn(segment.Turn),
      ToName(segment.Name),
      ToRef(segment.Ref),
      ToDestination(segment.Destination),
      ToFeatureInfo(segment.FeatureInfo),
      Index(index) {
  if (previous) {
    FromName = previous->Name;
    FromRef = previous->Ref;
    FromFeatureInfo = previous->FeatureInfo;
    Distance = previous->Distance;
    Time = previous->Time;
  }
  if (distance >= 0) Distance = distance;
  if (time >= 0) Time = time;
  if (segment.Path.Points() > 0) {
    const OutlinePoint first = segment.Path.Point(0);
    Position = Point(first.x, first.y);
  }
}

}  // namespace VeldspireCore
