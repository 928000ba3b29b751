// OpenLR: the binary line location of version 3 decoded into location
// reference points, the OpenLR road class and form of way of a road, and
// the road of a framework's maps that best fits one location reference
// point. Free functions without state.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "mapdata/veldspire_feature_info.h"
#include "navigation/veldspire_traffic.h"

namespace VeldspireCore {

class Framework;
class MapObject;

namespace OpenLR {

// What BestRoadMatch found: the road (empty when nothing fitted) and the
// point on it nearest to the position, in map units.
class RoadMatch {
 public:
  std::shared_ptr<MapObject> Object;
  Point2<double> NearestPoint;
};

// Decodes an OpenLR binary line location (version 3): the points in order,
// each with its bearing known, and the positive and negative offsets in
// metres (0 when absent). Throws std::invalid_argument for fewer than 16
// bytes; for a status byte that is not that of a line (version 3, the
// attribute flag set, neither the point flag nor an area flag); for 3 to 6
// bytes left over after the points; and for a point outside ±90 degrees of
// latitude or ±180 of longitude.
std::vector<LRPoint> DecodeLineLocation(const std::vector<uint8_t>& data, double& positiveOffset,
                                        double& negativeOffset);

// The longitude (x) and latitude (y) of the absolute coordinate of a binary
// location; std::invalid_argument for fewer than 7 bytes.
Point2<double> AbsolutePointFromBinary(const std::vector<uint8_t>& data);

// The one-contour road or path of the framework's maps (layers "road/",
// "path" and "footway") within 50 m of the position (degrees) that fits the
// point best: near, of the class and form of way asked for (unless the
// form of way is LRFormOfWay::Unknown) and, when the bearing is known,
// running that way (on a one-way road, in its legal direction). Empty when
// the position is not finite or lies beyond ±89 degrees of latitude or
// ±180 of longitude, or when nothing fits well enough. Throws
// KErrorUnimplemented when the area searched would cross the 180th
// meridian; failures of the maps pass on.
RoadMatch BestRoadMatch(const Framework& framework, const Point2<double>& position, LRFunctionalRoadClass roadClass,
                        LRFormOfWay formOfWay, double bearing, bool bearingKnown);

}  // namespace OpenLR
}  // namespace VeldspireCore
