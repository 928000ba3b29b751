// The geometry of turns: the heading of a travelled path where it starts
// and where it ends (GetArcAngles), compass bearings, and the
// classification of the turn from one road onto the next that every route
// gets at each junction.
#pragma once

#include <limits>

#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

class ContourView;
class Point;
class Turn;

namespace Router {

class TJunctionInfo;

// The least squared distance (map units) over which turn creation and route
// building measure a heading: 10 metres.
constexpr double KTurnHeadingDistanceSquared = 102400;

// The direction of travel, in radians anticlockwise from the x axis, where
// the path from `first` up to (not including) `last` starts and where it
// ends, each measured to the first point at least sqrt(`minDistanceSquared`)
// away from that end, or to the other end when none is. With `forward`
// clear the path is travelled from its last point to its first. A path of
// fewer than two points, or a zero vector, gives 0.
void GetArcAngles(const Point* first, const Point* last, bool forward, double minDistanceSquared, float& startAngle,
                  float& endAngle);
void GetArcAngles(const OutlinePoint* first, const OutlinePoint* last, bool forward, double minDistanceSquared,
                  float& startAngle, float& endAngle);
// The same over the points of a view, whichever kind it presents.
void GetArcAngles(const ContourView& path, bool forward, double minDistanceSquared, float& startAngle, float& endAngle);
// One of the two: the heading where the travelled path starts, or where
// it ends, without measuring the other end.
float GetArcStartAngle(const OutlinePoint* first, const OutlinePoint* last, bool forward, double minDistanceSquared);
float GetArcStartAngle(const ContourView& path, bool forward, double minDistanceSquared);
float GetArcEndAngle(const ContourView& path, bool forward, double minDistanceSquared);

// The two points a heading of the travelled path is measured between: the
// path's point at that end (`from`) and the point the heading is measured
// to (`toward`), as GetArcStartAngle (`start`) and GetArcEndAngle find them.
// False, leaving both unchanged, for a path of fewer than two points.
bool GetArcHeadingPoints(const OutlinePoint* first, const OutlinePoint* last, bool forward, bool start,
                         double minDistanceSquared, OutlinePoint& from, OutlinePoint& toward) noexcept;
bool GetArcHeadingPoints(const ContourView& path, bool forward, bool start, double minDistanceSquared,
                         OutlinePoint& from, OutlinePoint& toward) noexcept;
// The heading measured between the two points: from `from` toward `toward`
// at a path's start, from `toward` to `from` at its end; to the last bit
// what GetArcStartAngle and GetArcEndAngle give for a path whose heading
// points they are.
float HeadingBetween(const OutlinePoint& from, const OutlinePoint& toward, bool start) noexcept;

// A heading of the route at a junction that a router already measured on
// the same points (the arm of a road that the route follows): the builder
// takes it, instead of measuring again, where its own path's heading points
// are `From` and `Toward`.
struct TKnownHeading {
  bool Known = false;
  OutlinePoint From;
  OutlinePoint Toward;
  float Angle = 0;
};
// The route's end heading arriving at a junction and its start heading
// leaving it.
struct TJunctionHeadings {
  TKnownHeading Arriving;
  TKnownHeading Leaving;
  // Where a router names the arcs before and after the junction (each one
  // geometry in one direction of travel): the heading where the arc before
  // ends and where the arc after starts, measured on the arcs' own points
  // as PathHeading measures them; not a number where not given.
  float ArcArriving = std::numeric_limits<float>::quiet_NaN();
  float ArcLeaving = std::numeric_limits<float>::quiet_NaN();
};

// The heading where the travelled path (forward) starts (`start`) or ends,
// as GetArcStartAngle or GetArcEndAngle give it: taken from `known` (may be
// null) where that was measured between the path's own heading points.
float PathHeading(const ContourView& path, bool start, const TKnownHeading* known) noexcept;

// The compass bearing, degrees clockwise from north in [0, 360), of a
// heading in radians anticlockwise from the x axis.
double CompassBearing(double heading) noexcept;

// Classifies the turn from the arriving to the leaving direction of travel
// (radians) at the junction: the turn angle (leaving bearing minus arriving
// bearing in [-180, 180], positive to the right) gives sharp right above
// 120, right above 45, bear right above 15, ahead above -15, bear left above
// -45, left above -120, else sharp left; an ahead turn that turns off onto a
// lesser road or takes one branch of a two-way fork becomes bear left (no
// other arm on the left) or bear right. Writes the type, the angle, both
// bearings and the junction's choices, arms on either side and fork and
// turn-off flags into the turn; nothing else.
void ClassifyTurn(double arrivingHeading, double leavingHeading, const TJunctionInfo& junction, Turn& turn) noexcept;

}  // namespace Router
}  // namespace VeldspireCore
