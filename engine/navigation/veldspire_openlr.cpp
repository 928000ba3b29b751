// The OpenLR binary line decoder, road classes and road matching.
#include "navigation/veldspire_openlr.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {
namespace OpenLR {

namespace {

// Status byte: bits 0 to 2 the version, then the attribute flag, the low
// area flag, the point flag and the high area flag.
constexpr uint8_t KVersionMask = 0x07;
constexpr uint8_t KAttributeFlag = 0x08;
constexpr uint8_t KAreaFlagLow = 0x10;
constexpr uint8_t KPointFlag = 0x20;
constexpr uint8_t KAreaFlagHigh = 0x40;

constexpr size_t KFirstPointSize = 10;  // status byte and first point
// Four bytes of relative coordinates and three of attributes.
constexpr size_t KIntermediatePointSize = 7;
// Four bytes of relative coordinates and two of attributes, as no distance to a next point is
// needed.
constexpr size_t KLastPointSize = 6;
// Degrees: the full circle divided among the 32 values of five bits.
constexpr double KBearingSector = 11.25;
constexpr double KDistanceStep = 58.59375;  // 15000 / 256 metres
// Relative coordinates count in steps of 1/100000 degree.
constexpr double KRelativeCoordinateScale = 100000;

// Big-endian two's complement, widened by hand: FF FF FF reads as 16777215 and becomes -1, while
// 7F FF FF stays positive.
int32_t Signed24(const uint8_t* p) {
  const int32_t value = (p[0] << 16) | (p[1] << 8) | p[2];
  return value >= 0x800000 ? value - 0x1000000 : value;
}

int32_t Signed16(const uint8_t* p) {
  const int32_t value = (p[0] << 8) | p[1];
  return value >= 0x8000 ? value - 0x10000 : value;
}

// 2^24 steps make the full circle: 40 00 00 is 4194304, a quarter of it, and gives 90 degrees.
double Degrees24(const uint8_t* p) { return Signed24(p) * 360.0 / 16777216.0; }

[[noreturn]] void Malformed(const char* what) { throw std::invalid_argument(what); }

// The check matters most for latitudes, as 24 bits can express up to 180 degrees, and for relative
// points, which can step over the edge from a valid one.
void CheckPosition(const LRPoint& point) {
  if (!(std::fabs(point.Position.x) <= 180) || !(std::fabs(point.Position.y) <= 90))
    Malformed("OpenLR location reference point outside the range of coordinates.");
}

// The first attribute byte: class in bits 5 to 3, form of way in 2 to 0.
void ReadFirstAttribute(uint8_t byte, LRPoint& point) {
  // Example: byte 0x1A is 00 011 010 in bits, which gives class 3 and form of way 2.
  point.FunctionalRoadClass = static_cast<LRFunctionalRoadClass>((byte >> 3) & 7);
  point.FormOfWay = static_cast<LRFormOfWay>(byte & 7);
}

void ReadBearing(uint8_t byte, LRPoint& point) {
  point.Bearing = (byte & 0x1F) * KBearingSector;
  point.BearingKnown = true;
}

// The attributes of a point that has a next one: first, second (lowest
// class to the next point and bearing) and the distance byte.
void ReadPathAttributes(const uint8_t* p, LRPoint& point) {
  ReadFirstAttribute(p[0], point);
  // The class sits in the top three bits of the byte whose low five bits hold the bearing: 0x68
  // gives class 3 and sector 8, or 90 degrees.
  point.LowestFunctionalRoadClassToNextPoint = static_cast<LRFunctionalRoadClass>(p[1] >> 5);
  ReadBearing(p[1], point);
  // A byte of 10 stands for 585.9375 m.
  point.DistanceToNextPoint = p[2] * KDistanceStep;
}

// Adds signed steps to the previous point, so points can only be decoded in order: 00 64 is 100
// steps, or 0.001 degrees. The attributes are left to the caller.
LRPoint RelativePoint(const uint8_t* p, const LRPoint& previous) {
  LRPoint point;
  point.Position.x = previous.Position.x + Signed16(p) / KRelativeCoordinateScale;
  point.Position.y = previous.Position.y + Signed16(p + 2) / KRelativeCoordinateScale;
  return point;
}

}  // namespace

// The layout is a first point of 10 bytes, any number of intermediate points of 7, a last point of
// 6 and up to two offset bytes. Malformed data throws std::invalid_argument, with both offsets
// left at 0.
std::vector<LRPoint> DecodeLineLocation(const std::vector<uint8_t>& data, double& positiveOffset,
                                        double& negativeOffset) {
  positiveOffset = 0;
  negativeOffset = 0;
  std::vector<LRPoint> points;
  const size_t n = data.size();
  // Also keeps the unsigned subtractions below from wrapping round.
  if (n < KFirstPointSize + KLastPointSize) Malformed("Payload too small for a valid OpenLR Line Location.");
  // A line location has attributes and is neither a point nor an area: a
  // polygon, grid or closed line read as a line would give points that
  // describe no road.
  const uint8_t status = data[0];
  if ((status & KVersionMask) != 3 || (status & (KPointFlag | KAreaFlagLow | KAreaFlagHigh)) != 0 ||
      (status & KAttributeFlag) == 0)
    Malformed("Decoder currently only supports OpenLR v3 Line Locations.");
  // The number of points is not stored, so it follows from the size: 24 bytes leave 8 after the
  // first and last point, which is one intermediate point and one offset byte. The last point then
  // starts at 24 - 6 - 1 = 17.
  const size_t offsetBytes = (n - KFirstPointSize - KLastPointSize) % KIntermediatePointSize;
  if (offsetBytes > 2) Malformed("OpenLR Line Location with malformed offsets.");
  const size_t lastStart = n - KLastPointSize - offsetBytes;
  const uint8_t* bytes = data.data();

  LRPoint first;
  first.Position = Point2<double>(Degrees24(bytes + 1), Degrees24(bytes + 4));
  ReadPathAttributes(bytes + 7, first);
  CheckPosition(first);
  points.reserve(2 + (lastStart - KFirstPointSize) / KIntermediatePointSize);
  points.push_back(first);
  for (size_t at = KFirstPointSize; at < lastStart; at += KIntermediatePointSize) {
    // Relative to the point added last, so each point has to be appended before the next one is
    // read.
    LRPoint point = RelativePoint(bytes + at, points.back());
    ReadPathAttributes(bytes + at + 4, point);
    CheckPosition(point);
    points.push_back(point);
  }
  LRPoint last = RelativePoint(bytes + lastStart, points.back());
  ReadFirstAttribute(bytes[lastStart + 4], last);
  // Besides the bearing this byte carries the two flags that tell which offset bytes follow.
  const uint8_t fourth = bytes[lastStart + 5];
  ReadBearing(fourth, last);
  last.DistanceToNextPoint = 0;
  last.LowestFunctionalRoadClassToNextPoint = LRFunctionalRoadClass::Unknown;
  CheckPosition(last);
  points.push_back(last);

  size_t next = lastStart + KLastPointSize;
  // The byte is a fraction of the first leg: 51 of 255 on a leg of 5859.375 m gives 1171.875 m.
  // Advancing next leaves the following byte for the negative offset; with only that one flagged,
  // it takes the first byte.
  if ((fourth & 0x40) != 0 && next < n) positiveOffset = bytes[next++] * points.front().DistanceToNextPoint / 255;
  if ((fourth & 0x20) != 0 && next < n)
    negativeOffset = bytes[next] * points[points.size() - 2].DistanceToNextPoint / 255;
  return points;
}

Point2<double> AbsolutePointFromBinary(const std::vector<uint8_t>& data) {
  // The coordinates fill bytes 1 to 6; byte 0 is skipped without being looked at.
  if (data.size() < 7) Malformed("Payload too small for absolute coordinates.");
  return Point2<double>(Degrees24(data.data() + 1), Degrees24(data.data() + 4));
}

namespace {

constexpr double KSearchRadius = 50;    // metres
constexpr double KBearingLength = 640;  // map units: 20 m
// A candidate has to score more than this, out of 1000 for a perfect match.
constexpr double KLeastScore = 400;

// The difference of two bearings folded into 0 to 180 degrees.
double BearingDifference(double a, double b) {
  // Bearings of 350 and 10 differ by 340, which folds to 20.
  double x = std::fmod(std::fabs(a - b), 360.0);
  return x > 180 ? 360 - x : x;
}

// The road's bearings at `along` map units: forward and backward, each
// measured over 20 m, in degrees.
void RoadBearings(const MContour& contour, double along, const CMapDataBase& db, double& forward, double& backward) {
  const double length = contour.Length();
  // Near the end of the road the 20 m window is moved back so that it still fits: with length 2000
  // and along 1800 it runs from 1360 to 2000. The next line does the same near the start for the
  // backward window.
  const double s = length - along < KBearingLength ? length - KBearingLength : along;
  const double t = std::max(along, KBearingLength);
  const PointFP a = db.MapCoordinatesToDegrees(contour.PointAtLength(s));
  const PointFP b = db.MapCoordinatesToDegrees(contour.PointAtLength(s + KBearingLength));
  const PointFP c = db.MapCoordinatesToDegrees(contour.PointAtLength(t));
  const PointFP d = db.MapCoordinatesToDegrees(contour.PointAtLength(t - KBearingLength));
  forward = AzimuthInDegrees(a.x, a.y, b.x, b.y);
  backward = AzimuthInDegrees(c.x, c.y, d.x, d.y);
}

}  // namespace

// Searches the roads in a box around the position and scores each by distance, class, form of way
// and bearing. The match holds no object when none scores high enough. The map must have a
// database.
RoadMatch BestRoadMatch(const Framework& framework, const Point2<double>& position, LRFunctionalRoadClass roadClass,
                        LRFormOfWay formOfWay, double bearing, bool bearingKnown) {
  RoadMatch match;
  // Near the poles the search area degenerates; a position that is no
  // position matches nothing.
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || std::fabs(position.y) > 89 ||
      std::fabs(position.x) > 180)
    return match;
  // A bearing that is not finite would turn the scores into NaN, which no comparison accepts, so
  // it is treated as unknown.
  if (!std::isfinite(bearing)) bearingKnown = false;

  const double north = PointAtAzimuth(position, 0, KSearchRadius).y;
  const double east = PointAtAzimuth(position, 90, KSearchRadius).x;
  const double south = PointAtAzimuth(position, 180, KSearchRadius).y;
  const double west = PointAtAzimuth(position, 270, KSearchRadius).x;
  // A box across the 180th meridian has a west edge numerically greater than its east edge and
  // cannot be searched as one area.
  if (west > east) throw Result(KErrorUnimplemented);

  CMap& map = *framework.Map();
  const CMapDataBase& db = *map.Db();
  Contour area;
  for (const PointFP& corner : {PointFP(west, north), PointFP(west, south), PointFP(east, south), PointFP(east, north)})
    area.AppendPoint(RoundedPoint(db.DegreesToMapCoordinates(corner)));
  area.SetClosed(true);
  FindParam param;
  param.Layers = String("road/ path footway");
  FoundObjects found = Find(*map.MapDataBaseArray(), param, ClipRegion(area), ClipRegion());

  const PointFP target = db.DegreesToMapCoordinates(position);
  double best = KLeastScore;
  std::unique_ptr<MapObject> bestObject;
  for (std::unique_ptr<MapObject>& candidate : found) {
    // Only a single line has one unambiguous position along it, which the bearings need.
    if (candidate->Contours() != 1) continue;
    const ContourView contour = candidate->ContourByIndex(0);
    PointFP nearest;
    double along = 0;
    contour.DistanceFromPoint(target, &nearest, &along, nullptr, nullptr, nullptr, false);
    const double distance = GreatCircleDistanceInMetersOnSphere(position, db.MapCoordinatesToDegrees(nearest));
    // Example: 10 m away gives 950, a class one step off 900, another form of way 800 and a
    // bearing 20 degrees off 760.
    double score = 1000 - 5 * distance;
    const FeatureInfo info = candidate->FeatureInfo();
    // Unknown switches off the comparison of the class as well; Undefined still compares the class
    // but not the form.
    if (formOfWay != LRFormOfWay::Unknown) {
      const auto [c, f] = RoadClassAndFormOfWayFromFeatureInfo(info);
      score -= 50 * std::abs(static_cast<int>(c) - static_cast<int>(roadClass));
      if (formOfWay != LRFormOfWay::Undefined && f != formOfWay) score -= 100;
    }
    if (bearingKnown) {
      double forward = 0;
      double backward = 0;
      RoadBearings(contour, along, db, forward, backward);
      // A one-way road drawn against its direction: its legal direction is
      // the backward one.
      if (info.IsRoute() && info.OneWay() && (info.RawValue() & FeatureInfo::KOneWayBackward) != 0)
        std::swap(forward, backward);
      const double forwardDifference = BearingDifference(forward, bearing);
      // A one-way road is compared in its legal direction only, so driving against it costs up to
      // 360 points. Other roads take the better of their two directions.
      if (info.OneWay())
        score -= 2 * forwardDifference;
      else
        score -= 2 * std::min(forwardDifference, BearingDifference(backward, bearing));
    }
    // Strictly greater, so among equal scores the first one found stays.
    if (score > best) {
      best = score;
      // Moving the object out empties its place in the found list, which the loop does not visit
      // again.
      bestObject = std::move(candidate);
      match.NearestPoint = nearest;
    }
  }
  match.Object = std::move(bestObject);
  return match;
}

}  // namespace OpenLR
}  // namespace VeldspireCore
