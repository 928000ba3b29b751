// Route requests: route points as callers give them (RoutePoint in a
// RouteCoordSet) and as the routers use them (RoutePointInternal), the
// whole request (RouteParam) with its wire form for the online map server,
// and the timings and counters of one request (RouteCreationData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/veldspire_point.h"
#include "geometry/veldspire_geometry.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

class CoordSet;
class InputStream;
class OutputStream;

// One route point as the caller gives it.
class RoutePoint {
 public:
  // In the coordinate type of the set.
  PointFP Point;
  // Compass heading of travel, degrees clockwise from north; ignored
  // unless HeadingKnown.
  double Heading = 0;
  bool HeadingKnown = false;
  LocationMatchParam LocationMatch;
};

// Route points in one coordinate type. The constructors add one point per
// input point, without heading, with a copy of the matching parameters.
class RouteCoordSet {
 public:
  RouteCoordSet() = default;
  RouteCoordSet(const CoordSet& coords, CoordType type, const LocationMatchParam& match);
  RouteCoordSet(const PointFP* points, size_t count, CoordType type, const LocationMatchParam& match);
  RouteCoordSet(const std::vector<PointFP>& points, CoordType type, const LocationMatchParam& match);

  CoordType Type = CoordType::Degree;
  std::vector<RoutePoint> Points;
};

// A route point as the routers use it, in map units. All zero by default.
class RoutePointInternal {
 public:
  // The wire form: point, heading, heading vector, then the matching
  // parameters when any of them is not 0.
  void Write(OutputStream& stream) const;
  // Replaces every field; failures of the stream are thrown.
  void Read(InputStream& stream);

  VeldspireCore::Point Point;
  // Degrees, 0 up to 360; meaningful only when HeadingVector is not (0, 0).
  double Heading = 0;
  // Map units, 1024 long along the heading; (0, 0) when there is none.
  VeldspireCore::Point HeadingVector;
  // 0 in a field means its default.
  LocationMatchParam LocationMatch;
};

// A whole route request.
class RouteParam {
 public:
  // Writes the wire form, version 2.
  void Write(OutputStream& stream) const;
  // Reads the wire form into this request. KErrorUnknownVersion for a
  // version other than 2, the parser's code for a profile that does not
  // parse, the stream's codes for data cut short or malformed. Reading
  // stops at the first failure; what was read before keeps its new value.
  void Read(InputStream& stream);

  // The built-in profile for routers that cannot take any profile.
  uint32_t ProfileIndex = 0;
  RouteProfile Profile = RouteProfile(RouteProfileType::Car);
  // Start, via points in order, end.
  std::vector<RoutePointInternal> RoutePoints;
  // For a best-order request: how many waypoint orders to try.
  uint32_t Iterations = 0;
  // Find the order of the via points that gives the cheapest route; with
  // it, whether the first and the last point keep their places.
  bool BestOrder = false;
  bool StartFixed = true;
  bool EndFixed = true;
  // Start and end each leg at the nearest junction.
  bool SnapToNearestJunction = false;
  // Start each leg from a via point without heading in the direction in
  // which the route arrived there.
  bool HeadingFromArrival = true;
};

// Timings and counters of one route request.
class RouteCreationData {
 public:
  // Seconds spent calculating the legs and building the route.
  double RouteCalculationTime = 0;
  double RouteCreationTime = 0;
  // Graph nodes and arcs asked for, and those read from stored tables.
  uint32_t NodeRequests = 0;
  uint32_t NodesLoaded = 0;
  uint32_t ArcRequests = 0;
  uint32_t ArcsLoaded = 0;
};

}  // namespace VeldspireCore
