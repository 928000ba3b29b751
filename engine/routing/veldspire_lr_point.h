// LRPoint: one point of a location reference (OpenLR), as routes give their
// geometry for one and traffic locations hold them, with the road classes
// and forms of way that describe its road.
#pragma once

#include <cstdint>
#include <utility>

#include "base/veldspire_point.h"

namespace VeldspireCore {

class FeatureInfo;

// The OpenLR functional road class: 0 for the most important roads to 7;
// 255 for unknown.
enum class LRFunctionalRoadClass : int32_t { FRC0 = 0, FRC1, FRC2, FRC3, FRC4, FRC5, FRC6, FRC7, Unknown = 255 };

// The OpenLR form of way; 255 for unknown.
enum class LRFormOfWay : int32_t {
  Undefined = 0,
  Motorway,
  MultipleCarriageway,
  SingleCarriageway,
  Roundabout,
  TrafficSquare,
  SlipRoad,
  Other,
  Unknown = 255
};

// One location reference point.
class LRPoint {
 public:
  // x the longitude, y the latitude, degrees (WGS84).
  Point2<double> Position;
  LRFunctionalRoadClass FunctionalRoadClass = LRFunctionalRoadClass::Unknown;
  LRFormOfWay FormOfWay = LRFormOfWay::Unknown;
  // Degrees clockwise from north of the line leaving the point towards the
  // next point; for the last point, of the line leaving it back towards
  // the previous one. Not used in matching unless BearingKnown.
  double Bearing = 0;
  bool BearingKnown = false;
  // Metres along the location to the next point.
  double DistanceToNextPoint = 0;
  // The least important road class allowed up to the next point.
  LRFunctionalRoadClass LowestFunctionalRoadClassToNextPoint = LRFunctionalRoadClass::Unknown;
};

namespace OpenLR {

// The OpenLR road class and form of way of a road: by its road type
// (another object's feature type), motorways 0 and the lesser classes down
// to residential roads 6, anything else class 7 and single carriageway;
// links are slip roads; a roundabout's form of way is always roundabout.
std::pair<LRFunctionalRoadClass, LRFormOfWay> RoadClassAndFormOfWayFromFeatureInfo(FeatureInfo info);

}  // namespace OpenLR
}  // namespace VeldspireCore
