// NavigationData, one position fix as a device gives it, and
// NavigatorParam, the navigator's tolerances.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"

namespace VeldspireCore {

class NavigationData {
 public:
  // The fields that hold values.
  static constexpr uint32_t KTimeValid = 1;
  static constexpr uint32_t KPositionValid = 2;
  static constexpr uint32_t KSpeedValid = 4;
  static constexpr uint32_t KCourseValid = 8;

  // Which fields are valid; bits other than the four above are carried
  // unchanged.
  uint32_t Validity = 0;
  // Seconds from any fixed origin; only differences are used.
  double Time = 0;
  // Degrees: x longitude, y latitude.
  PointFP Position;
  // km/h.
  double Speed = 0;
  // Degrees clockwise from north.
  double Course = 0;
  // Metres; carried, not used.
  double Height = 0;
};

class NavigatorParam {
 public:
  // Metres: a fix closer than this to the last accepted one is ignored.
  int32_t MinimumFixDistance = 4;
  // Metres: a position farther than this from the route is off it.
  int32_t DistanceOffRouteTolerance = 20;
  // Seconds a position may stay off the route before re-routing starts,
  // when fix times are known.
  int32_t TimeOffRouteTolerance = 30;
  // When false the navigator follows no route and its state stays None.
  bool NavigationEnabled = true;
};

}  // namespace VeldspireCore
