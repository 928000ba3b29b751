// Headings of travelled paths and the classification of turns.
#include "routing/veldspire_turn_classification.h"

#include <cmath>

#include "base/veldspire_point.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore::Router {

namespace {

constexpr double KDegreesPerRadian = 57.29577951308232;

float Angle(double y, double x) noexcept { return x == 0 && y == 0 ? 0.0f : float(std::atan2(y, x)); }

template <class P>
double DistanceSquared(const P& a, const P& b) noexcept {
  const double dx = double(b.x) - a.x;
  const double dy = double(b.y) - a.y;
  return dx * dx + dy * dy;
}

// The point the heading of travel is measured toward where the path
// starts (`start`) or ends: the first point at least the minimum distance
// from that end, or the point next to the other end. The path has at least
// two points.
template <class P>
const P* HeadingPoint(const P* first, const P* last, bool forward, bool start, double minDistanceSquared) noexcept {
  // Travelled forward, the start is measured at the first point and the
  // end at the last; travelled backward, the other way round.
  const bool atFirst = forward == start;
  const P& from = atFirst ? *first : *(last - 1);
  const P* p = first + 1;
  if (atFirst) {
    while (p < last - 1 && DistanceSquared(from, *p) < minDistanceSquared) ++p;
  } else {
    p = last - 2;
    while (p > first && DistanceSquared(from, *p) < minDistanceSquared) --p;
  }
  return p;
}

template <class P>
float Heading(const P& from, const P& toward, bool start) noexcept {
  const double dx = double(toward.x) - from.x;
  const double dy = double(toward.y) - from.y;
  // The start heads into the path, the end out of it.
  return start ? Angle(dy, dx) : Angle(-dy, -dx);
}

// The heading of travel where the path starts (`start`) or ends, without
// measuring the other end.
template <class P>
float TravelAngle(const P* first, const P* last, bool forward, bool start, double minDistanceSquared) noexcept {
  if (!first || last - first < 2) return 0;
  const P& from = forward == start ? *first : *(last - 1);
  return Heading(from, *HeadingPoint(first, last, forward, start, minDistanceSquared), start);
}

template <class F>
float OnViewPoints(const ContourView& path, const F& f) {
  const size_t n = path.Points();
  if (const OutlinePoint* points = path.OutlinePoints()) return f(points, points + n);
  return f(path.PlainPoints(), path.PlainPoints() + n);
}

template <class P>
void ArcAngles(const P* first, const P* last, bool forward, double minDistanceSquared, float& startAngle,
               float& endAngle) noexcept {
  startAngle = TravelAngle(first, last, forward, true, minDistanceSquared);
  endAngle = TravelAngle(first, last, forward, false, minDistanceSquared);
}

}  // namespace

float GetArcStartAngle(const OutlinePoint* first, const OutlinePoint* last, bool forward, double minDistanceSquared) {
  return TravelAngle(first, last, forward, true, minDistanceSquared);
}

float GetArcStartAngle(const ContourView& path, bool forward, double minDistanceSquared) {
  return OnViewPoints(path, [&](const auto* first, const auto* last) {
    return TravelAngle(first, last, forward, true, minDistanceSquared);
  });
}

float GetArcEndAngle(const ContourView& path, bool forward, double minDistanceSquared) {
  return OnViewPoints(path, [&](const auto* first, const auto* last) {
    return TravelAngle(first, last, forward, false, minDistanceSquared);
  });
}

bool GetArcHeadingPoints(const OutlinePoint* first, const OutlinePoint* last, bool forward, bool start,
                         double minDistanceSquared, OutlinePoint& from, OutlinePoint& toward) noexcept {
  if (!first || last - first < 2) return false;
  from = forward == start ? *first : *(last - 1);
  toward = *HeadingPoint(first, last, forward, start, minDistanceSquared);
  return true;
}

bool GetArcHeadingPoints(const ContourView& path, bool forward, bool start, double minDistanceSquared,
                         OutlinePoint& from, OutlinePoint& toward) noexcept {
  const size_t n = path.Points();
  if (const OutlinePoint* points = path.OutlinePoints())
    return GetArcHeadingPoints(points, points + n, forward, start, minDistanceSquared, from, toward);
  const Point* points = path.PlainPoints();
  if (!points || n < 2) return false;
  from = OutlinePoint(forward == start ? points[0] : points[n - 1]);
  toward = OutlinePoint(*HeadingPoint(points, points + n, forward, start, minDistanceSquared));
  return true;
}

float HeadingBetween(const OutlinePoint& from, const OutlinePoint& toward, bool start) noexcept {
  return Heading(from, toward, start);
}

float PathHeading(const ContourView& path, bool start, const TKnownHeading* known) noexcept {
  OutlinePoint from;
  OutlinePoint toward;
  if (!GetArcHeadingPoints(path, true, start, KTurnHeadingDistanceSquared, from, toward)) return 0;
  if (known && known->Known && known->From.x == from.x && known->From.y == from.y && known->Toward.x == toward.x &&
      known->Toward.y == toward.y)
    return known->Angle;
  return HeadingBetween(from, toward, start);
}

void GetArcAngles(const Point* first, const Point* last, bool forward, double minDistanceSquared, float& startAngle,
                  float& endAngle) {
  ArcAngles(first, last, forward, minDistanceSquared, startAngle, endAngle);
}

void GetArcAngles(const OutlinePoint* first, const OutlinePoint* last, bool forward, double minDistanceSquared,
                  float& startAngle, float& endAngle) {
  ArcAngles(first, last, forward, minDistanceSquared, startAngle, endAngle);
}

void GetArcAngles(const ContourView& path, bool forward, double minDistanceSquared, float& startAngle,
                  float& endAngle) {
  startAngle = GetArcStartAngle(path, forward, minDistanceSquared);
  endAngle = GetArcEndAngle(path, forward, minDistanceSquared);
}

double CompassBearing(double heading) noexcept {
  double bearing = 90 - heading * KDegreesPerRadian;
  // The remainder of a value within a whole turn either way is the value
  // itself: a heading of a path (-pi to pi) needs no division.
  if (!(bearing > -360 && bearing < 360)) bearing = std::fmod(bearing, 360.0);
  if (bearing < 0) bearing += 360;
  return bearing;
}

void ClassifyTurn(double arrivingHeading, double leavingHeading, const TJunctionInfo& junction, Turn& turn) noexcept {
  const double in = CompassBearing(arrivingHeading);
  const double out = CompassBearing(leavingHeading);
  double angle = out - in;
  if (angle > 180)
    angle -= 360;
  else if (angle < -180)
    angle += 360;

  TurnType type = TurnType::SharpLeft;
  if (angle > 120)
    type = TurnType::SharpRight;
  else if (angle > 45)
    type = TurnType::Right;
  else if (angle > 15)
    type = TurnType::BearRight;
  else if (angle > -15)
    type = TurnType::Ahead;
  else if (angle > -45)
    type = TurnType::BearLeft;
  else if (angle > -120)
    type = TurnType::Left;
  // Going straight on is no instruction where the road forks or the route
  // turns off onto a lesser road: it is a bear to the side the route takes.
  if (type == TurnType::Ahead && (junction.TurnOff || (junction.Choices == 2 && junction.IsFork)))
    type = junction.LeftAlternatives == 0 ? TurnType::BearLeft : TurnType::BearRight;

  turn.Type = type;
  turn.TurnAngle = angle;
  turn.InDirection = in;
  turn.OutDirection = out;
  turn.Choices = int32_t(junction.Choices);
  turn.LeftAlternatives = int32_t(junction.LeftAlternatives);
  turn.RightAlternatives = int32_t(junction.RightAlternatives);
  turn.IsFork = junction.IsFork;
  turn.TurnOff = junction.TurnOff;
}

}  // namespace VeldspireCore::Router
