// The remaining-cost estimate of the A* and turn-expanded searches: a lower
// bound of what any route from a node to the end can still cost.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"

namespace VeldspireCore::Router {

// The shortest ground distance of one degree of latitude anywhere on the
// WGS84 ellipsoid (at the equator), in metres, less 1/32 because lengths
// are rounded to whole metres and positions held in single precision; a
// degree of longitude at latitude φ is at least this times cos φ.
constexpr double KEstimateMetresPerDegree = 110574.0 * (1.0 - 1.0 / 32);

// The lowest cost per metre the profile can charge: restricted roads are
// priced at their base weight, which a negative bonus makes lower than the
// bonus weights MinWeight comes from.
inline uint32_t EstimateLowestWeight(const TProfileInternal& profile) noexcept {
  if (profile.ShortestMode == TProfileInternal::KShortestDistance) return 1;
  uint32_t lowest = std::max<uint32_t>(profile.MinWeight, 1);
  for (const auto& w : profile.Weights) {
    if (w.BaseWeight > 0) lowest = std::min(lowest, uint32_t(w.BaseWeight));
    if (w.BonusWeight > 0) lowest = std::min(lowest, uint32_t(w.BonusWeight));
  }
  for (const auto& w : profile.RoadTypeWeights)
    if (w.ArcWeight > 0) lowest = std::min(lowest, uint32_t(w.ArcWeight));
  return lowest;
}

// The factor for longitude differences: the cosine of the largest latitude
// a route may reach, with 0.05° more for roads that bulge poleward between
// their ends.
inline double EstimateLongitudeScale(double largestLatitude) noexcept {
  const double latitude = std::min(largestLatitude + 0.05, 90.0);
  return std::cos(std::numbers::pi / 180 * latitude);
}

// The estimate for differences in degrees, saturated at KNoCost.
inline uint32_t EstimateCost(uint32_t weight, double longitudeScale, double dLongitude, double dLatitude) noexcept {
  const double dx = dLongitude * longitudeScale;
  const double h = double(weight) * KEstimateMetresPerDegree * std::sqrt(dx * dx + dLatitude * dLatitude);
  return h >= double(KNoCost) ? KNoCost : uint32_t(h);
}

}  // namespace VeldspireCore::Router
