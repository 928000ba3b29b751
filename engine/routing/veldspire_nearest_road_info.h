// NearestRoadInfo: the description of the road nearest to a point, as the
// nearest-road search fills it for the framework and the navigator.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class NearestRoadInfo {
 public:
  // The road's word; a one-way road stored against its direction is
  // reported in its forward sense (bit 26 clear).
  VeldspireCore::FeatureInfo FeatureInfo;
  // The road's name and its "ref" attribute for the locale asked for.
  String Name;
  String Ref;
  // The nearest point on the road, map units.
  Point NearestPoint;
  // Metres from the point to the road.
  double Distance = 0;
  // The road's direction at the nearest point, degrees clockwise from
  // north, in the direction of HeadingVector.
  double HeadingInDegrees = 0;
  // The direction of the nearest road segment, map units.
  PointFP HeadingVector;
  // The road's geometry in map units, in its direction of travel for a
  // one-way road.
  Contour Path;
  // 0 when no heading was given; 2 when the road lies to the right of the
  // heading, 1 when to its left.
  int32_t Side = 0;
};

}  // namespace VeldspireCore
