// The geometry of turns: the heading of a travelled path where it starts
// and where it ends (GetArcAngles), compass bearings, and the
// classification of the turn from one road onto the next that every route
// gets at each junction.
#pragma once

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
