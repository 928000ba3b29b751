/*
 * Fills unset road-matching tolerances with defaults and clamps the rest to their allowed ranges.
 */
#include "routing/veldspire_location_match_param.h"

#include <cmath>

namespace VeldspireCore {

namespace {

double Normalized(double value, double unset, double minimum, double maximum) noexcept {
  // NaN must be caught here: it fails both comparisons below and would come back unchanged.
  if (value == 0 || std::isnan(value)) return unset;
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

}  // namespace

void LocationMatchParam::Normalize() noexcept {
  PositionTolerance = Normalized(PositionTolerance, 8, 1, 1000);
  HeadingTolerance = Normalized(HeadingTolerance, 22.5, 0.1, 90);
  MaxRoadDistance = Normalized(MaxRoadDistance, 100, 5, 10000);
}

}  // namespace VeldspireCore
