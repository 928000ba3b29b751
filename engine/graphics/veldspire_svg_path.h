// SVG path data ("M 10 10 L 20 0 z...") and point lists ("1,2 3,4") read
// into contours of outline points.
#pragma once

namespace VeldspireCore {

class Contour;
class MString;
class Outline;

namespace Svg {

// Appends the subpaths of path data to the outline, every coordinate
// multiplied by `scale` and rounded half away from zero (64 gives 64ths of
// a user unit); subpaths of a single point are dropped and a scale of 0
// appends nothing. Bad syntax throws Result 10.
void AppendPathToOutline(Outline& outline, const MString& data, double scale);

// Appends the points of a polyline or polygon "points" list, in 64ths of a
// user unit, leaving out a point equal to the last one. A comma may stand
// only between the two numbers of a pair; anything else throws Result 10.
void AppendPointListToContour(Contour& contour, const MString& points);

}  // namespace Svg
}  // namespace VeldspireCore
