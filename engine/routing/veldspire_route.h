// Route: the result of a route calculation: its segments in travel order,
// each with the turn made at its start, the whole path, the totals, the
// profile it was made with and its projection; the queries on it, the copy
// without restricted ends and the merging of segments into instruction
// steps. The XML and GPX forms are in veldspire_route_xml.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_path_iterator.h"
#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

class CMap;
class Geometry;
class InputStream;
class OutputStream;
class Projection;

// 0 none, 1 ahead, 2 bear right, 3 right, 4 sharp right, 5 around, 6 sharp
// left, 7 left, 8 bear left.
enum class TurnType : int32_t { None = 0, Ahead, BearRight, Right, SharpRight, Around, SharpLeft, Left, BearLeft };

// 0 none, 1 enter, 2 continue (past an exit), 3 exit.
enum class RoundaboutState : int32_t { None = 0, Enter, Continue, Exit };

// The turn onto a segment.
class Turn {
 public:
  // Writes a "turn" element; nothing for a turn of type none.
  void WriteAsXml(OutputStream& stream) const;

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

class Route;

// A stretch of road travelled without a turn instruction in between.
class RouteSegment {
 public:
  RouteSegment() = default;
  // Copies everything; the segment's time is `time` plus `turnTime`, and
  // its path the points and closed flag of the view.
  RouteSegment(VeldspireCore::FeatureInfo featureInfo, const MString& name, const MString& ref,
               const MString& destination, double distance, double time, double turnTime, const ContourView& path,
               int section, const VeldspireCore::Turn& turn, const MString& instructions);

  // Writes a "segment" element with its turn and its points in degrees.
  void WriteAsXml(OutputStream& stream, const Projection& projection) const;

  // Adds `b`, which follows `a`, to `a`: distance, time and path points;
  // the name and ref of `a` stay only where they equal those of `b` (or `b`
  // is a roundabout part), and the instructions are emptied.
  static void Merge(RouteSegment& a, const RouteSegment& b);
  // The segment at `index` merged with the following segments of the same
  // road (or, for a roundabout turn, the parts of the roundabout); `index`
  // moves past them. KErrorInvalidArgument when `index` is at the end.
  static RouteSegment MergeRouteSegmentsHelper(const Route& route, size_t& index);
  // The next instruction step: the next group, with the road leaving a
  // roundabout, and the following groups of the same road; `index` moves
  // to the first segment of the step after it. KErrorInvalidArgument when
  // `index` is at the end.
  static RouteSegment MergeRouteSegments(const Route& route, size_t& index);

  VeldspireCore::FeatureInfo FeatureInfo;
  String Name;
  String Ref;
  String Destination;
  // Metres and seconds; Time includes TurnTime.
  double Distance = 0;
  double Time = 0;
  double TurnTime = 0;
  // Map units; consecutive segments share their joining point.
  Contour Path;
  // The leg: 0 from the start to the first via point, then 1 and so on.
  int32_t Section = 0;
  VeldspireCore::Turn Turn;
  // Text given by an online routing service; empty otherwise.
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

// A position on a route found by a query.
class RoutePositionInfo {
 public:
  // -1 when no position was found.
  int32_t SegmentIndex = -1;
  // The line of the segment's path that holds the point.
  int32_t LineIndex = 0;
  // Map units.
  PointFP NearestPoint;
  // Metres and seconds.
  double DistanceFromRoute = 0;
  double DistanceAlongRoute = 0;
  double DistanceAlongSegment = 0;
  double TimeAlongRoute = 0;
  double TimeAlongSegment = 0;
  // Radians anticlockwise from the map's x axis, along the line.
  double Heading = 0;
};

class Route {
 public:
  // An empty route with a copy of the profile, sharing the projection.
  Route(const RouteProfile& profile, std::shared_ptr<VeldspireCore::Projection> projection);
  // Reads the route XML form. The points are in degrees, so a projection
  // is needed: without one KErrorNoProjection is thrown. Failures are
  // thrown.
  Route(InputStream& stream, std::shared_ptr<VeldspireCore::Projection> projection);
  Route(Route&&) noexcept = default;
  Route& operator=(Route&&) noexcept = default;
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // The path as one open contour in map units.
  VeldspireCore::Geometry Geometry() const;
  // The path converted to degrees. Without a projection `result` is
  // KErrorNoProjection and the geometry stays in map units; other failures
  // give their codes.
  VeldspireCore::Geometry GeometryInDegrees(Result& result) const;
  // The start, the first point of each later section (the via points) and
  // the end; empty for a route without segments. KErrorCorrupt when a
  // segment has no points.
  std::vector<VeldspireCore::Point> RoutePoints() const;
  // The position nearest the point on segments of `section` or later,
  // preferring positions near `expectedDistance` metres along the route
  // (twice as strongly before it as after it).
  RoutePositionInfo NearestSegment(const VeldspireCore::Point& point, int section, double expectedDistance) const;
  // The position at a distance (metres) or a time (seconds) along the
  // route, clamped to the route.
  RoutePositionInfo PointAtDistance(double distance) const;
  RoutePositionInfo PointAtTime(double time) const;
  // Metres travelled on toll roads.
  double TollRoadDistance() const;
  // A route without the segments on roads closed to pedestrians, bicycles
  // and motor vehicles alike; the other segments are shared.
  std::unique_ptr<Route> CopyWithoutRestrictedSegments() const;

  // The route XML form (root "VeldspireRoute") and a GPX 1.1 route. Both
  // need the projection (KErrorNoProjection without one, before anything
  // is written). Return the code of a failure.
  Result WriteAsXml(OutputStream& stream) const;
  Result WriteAsGpx(OutputStream& stream) const;

  // The route as text (veldspire_route_instructions.cpp): "start => end"
  // when both ends have an address, the totals, then one line per
  // instruction step with its elapsed time, and the address of each via
  // point between the legs; empty for a route without segments. Worded in
  // the locale's language with the map's engine and the profile's vehicle.
  String Instructions(CMap& map, const char* locale, bool metric, bool abbreviate) const;

  std::vector<std::shared_ptr<RouteSegment>> Segments;
  // Metres and seconds.
  double Distance = 0;
  double Time = 0;
  // Map units.
  OnCurveContour Path;
  PathToJunction StartPathToJunction;
  PathToJunction EndPathToJunction;
  RouteProfile Profile;
  std::shared_ptr<VeldspireCore::Projection> Projection;

 private:
  // The three queries: nearest to `point` when given, else at `distance`
  // when given, else at `time`.
  RoutePositionInfo Position(const PointFP* point, const double* distance, const double* time, int minSection,
                             double expectedDistance) const;
};

// A route and a cursor walking along its path.
class RouteIterator {
 public:
  // KErrorInvalidArgument for a null route.
  explicit RouteIterator(std::shared_ptr<VeldspireCore::Route> route);

  std::shared_ptr<VeldspireCore::Route> Route;
  PathIterator Iterator;
};

}  // namespace VeldspireCore
