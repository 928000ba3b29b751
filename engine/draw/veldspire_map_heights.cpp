// CMap: terrain heights at points and the height profile of a route.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_height.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

namespace {

// The sampling interval of a height profile when none usable is given.
constexpr double KDefaultProfileInterval = 100;
// The terrain rasters a map's height getter keeps.
constexpr uint64_t KHeightGetterCacheSlots = 16;

}  // namespace

std::vector<double> CMap::Heights(const CoordSet& points) {
  uint32_t generation = 0;
  std::shared_ptr<CMapDataBaseArray> databases =
      m_dataSet ? m_dataSet->MapDataBaseArray(&generation) : std::make_shared<CMapDataBaseArray>();
  if (!m_heightGetter || m_heightGetter->DataSetState() != generation) {
    // The old getter and its cached rasters go before the new one fills.
    m_heightGetter.reset();
    m_heightGetter = std::make_unique<THeightGetter>(std::move(databases), generation, KHeightGetterCacheSlots);
  }
  std::vector<double> heights;
  heights.reserve(points.Count());
  for (size_t i = 0; i < points.Count(); i++)
    heights.push_back(m_heightGetter->Height(PointFP(points.X(i), points.Y(i))));
  return heights;
}

std::vector<HeightProfilePoint> CMap::HeightProfile(const Route& route, double interval) {
  // A NaN interval would pass a test for "<= 0" and leave the distance
  // NaN, so that the end is never reached.
  if (!(interval > 0) || !std::isfinite(interval)) interval = KDefaultProfileInterval;
  const double total = route.Distance;
  if (!std::isfinite(total)) throw Result(KErrorInvalidArgument);
  // A tiny interval on a long route is widened so that the profile stays
  // within its bound.
  if (total > 0) interval = std::max(interval, total / static_cast<double>(KMaxHeightProfilePoints - 1));

  // The samples: from the start every interval, then the end exactly once.
  std::vector<HeightProfilePoint> profile;
  std::vector<PointFP> positions;
  for (size_t i = 0;; i++) {
    double d = 0;
    if (i > 0) d = i + 1 >= KMaxHeightProfilePoints ? total : std::min(static_cast<double>(i) * interval, total);
    const RoutePositionInfo info = route.PointAtDistance(d);
    if (info.SegmentIndex < 0) throw Result(KErrorNotFound);
    HeightProfilePoint sample;
    sample.position = MapCoordinatesToDegrees(info.NearestPoint);
    sample.time = info.TimeAlongRoute;
    sample.distance = d;
    profile.push_back(sample);
    positions.push_back(info.NearestPoint);
    if (d >= total) break;
  }

  const std::vector<double> heights =
      Heights(CoordSet(&positions[0].x, &positions[0].y, sizeof(PointFP), positions.size()));
  for (size_t i = 0; i < profile.size(); i++) {
    if (heights[i] == KNoHeight) throw Result(KErrorNotFound);
    profile[i].height = heights[i];
  }
  return profile;
}

}  // namespace VeldspireCore
