// Route: the result of a route calculation: its segments in travel order,
// each with the turn made at its start, the whole path, the totals, the
// profile it was made with and its projection.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

class Projection;

// 0 none, 1 ahead, 2 bear right, 3 right, 4 sharp right, 5 around, 6 sharp
// left, 7 left, 8 bear left.
enum class TurnType : int32_t { None = 0, Ahead, BearRight, Right, SharpRight, Around, SharpLeft, Left, BearLeft };

// 0 none, 1 enter, 2 continue, 3 exit.
enum class RoundaboutState : int32_t { None = 0, Enter, Continue, Exit };

// The turn onto a segment.
class Turn {
 public:
  TurnType Type = TurnType::None;
  // The route simply continues along the same road: no instruction.
  bool Continue = true;
  RoundaboutState Roundabout = RoundaboutState::None;
  // Degrees: the angle between arrival and departure (positive to the
  // right) and the compass bearings of both.
  double TurnAngle = 0;
  double InDirection = 0;
  double OutDirection = 0;
  int32_t ExitNumber = 0;
  int32_t Choices = 0;
  int32_t LeftAlternatives = 0;
  int32_t RightAlternatives = 0;
  bool IsFork = false;
  bool TurnOff = false;
  String JunctionName;
  String JunctionRef;
};

// A stretch of road travelled without a turn instruction in between.
class RouteSegment {
 public:
  VeldspireCore::FeatureInfo FeatureInfo;
  String Name;
  String Ref;
  String Destination;
  // Metres and seconds; Time includes TurnTime.
  double Distance = 0;
  double Time = 0;
  double TurnTime = 0;
  Contour Path;
  int32_t Section = 0;
  VeldspireCore::Turn Turn;
  String Instructions;
};

// The road between a route end and its nearest junction.
class PathToJunction {
 public:
  Contour Path;
  FeatureInfo StartFeatureInfo;
  FeatureInfo EndFeatureInfo;
  double Distance = 0;
};

class Route {
 public:
  std::vector<std::shared_ptr<RouteSegment>> Segments;
  double Distance = 0;
  double Time = 0;
  OnCurveContour Path;
  PathToJunction StartPathToJunction;
  PathToJunction EndPathToJunction;
  RouteProfile Profile;
  std::shared_ptr<VeldspireCore::Projection> Projection;
};

}  // namespace VeldspireCore
