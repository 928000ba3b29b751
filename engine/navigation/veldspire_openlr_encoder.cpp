// The OpenLR XML encoder and the traffic information element.
#include "navigation/veldspire_openlr_encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "navigation/veldspire_openlr.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_route_profile_xml.h"
#include "routing/veldspire_routing_io.h"

namespace VeldspireCore {
namespace OpenLR {

namespace {

constexpr char KOpenLrNamespace[] = "http://www.openlr.org/openlr";
// Greatest spacing of two points within one piece of a route. At 32 map units per metre it is
// 480000 units, so a piece of 1000000 units gets points at 0, 480000 and 960000, with 15000, 15000
// and 1250 m to the next point.
constexpr double KPointSpacing = 15000;  // metres on the ground
// How far along the path a point's bearing looks. WriteLocationReferencePoint shortens it when the
// path ends, or the next point comes, sooner.
constexpr double KBearingDistance = 20;  // metres on the ground
// The scale MapUnitsPerGroundMetre falls back to when it cannot measure one at the point.
constexpr double KMapUnitsPerMetre = 32;
constexpr int32_t KMaxGridSize = 32767;

void Put(OutputStream& stream, std::string_view text) { Router::WriteText(stream, text); }

// A value to write must be a number.
double Finite(double value) {
  // Without this check fmt would print "nan" or "inf" into the XML, where a reader expects a
  // number.
  if (!std::isfinite(value)) throw Result(KErrorCorrupt);
  return value;
}

// Rounded half away from zero; KErrorCorrupt when negative.
long long NonNegativeWhole(double value) {
  // The sign is tested after rounding, so tiny negative noise passes: -0.4 becomes 0, while -0.5
  // becomes -1 and throws.
  const double rounded = std::round(Finite(value));
  if (rounded < 0) throw Result(KErrorCorrupt);
  return static_cast<long long>(rounded);
}

// The pieces of a route that one segment's points describe.
struct TRoutePiece {
  // Borrowed from the route being written, which must outlive the pieces.
  const Contour* path;
  FeatureInfo info;
  // Marks the path before the route's first segment or after its last one. It changes the
  // attributes of the piece's later points and the source of its distance.
  bool stub = false;
  // A stub's length in metres, which is also its offset; 0 for a segment.
  double stubDistance = 0;
};

// Map units per metre on the ground at the point. The map's projection
// stretches lengths (Web Mercator by 1 / cos(latitude)) while OpenLR's
// distances and the bearing's 20 m are metres on the ground.
template <class TToDegrees>
double MapUnitsPerGroundMetre(const PointFP& at, const TToDegrees& toDegrees) {
  // Measures the scale by stepping 640 units in x and asking how many metres that covers. If the
  // step covers 20 m the result is 32 units per metre; where the projection stretches lengths
  // twofold it covers 10 m and the result is 64.
  constexpr double KStep = 640;
  const PointFP a = toDegrees(at);
  const PointFP b = toDegrees(PointFP(at.x + KStep, at.y));
  const double metres = GreatCircleDistanceInMetersUsingEllipsoid(a.x, a.y, b.x, b.y);
  // A step of zero or non-finite length would make the division useless, so the fixed scale stands
  // in for it.
  return metres > 0 && std::isfinite(metres) ? KStep / metres : KMapUnitsPerMetre;
}

// The ground length in metres of the path between the lengths `from` and
// `to` (map units along it).
template <class TToDegrees>
double GroundLength(const Contour& path, double from, double to, const TToDegrees& toDegrees) {
  // Adds up the pieces between the path's vertices instead of measuring straight across, so bends
  // count. With vertices at 0, 100, 250 and 400 units, from 50 to 300 gives the sum of 50-100,
  // 100-250 and 250-300. Positions are compared in map units; metres come from the points in
  // degrees.
  double metres = 0;
  double along = 0;
  PointFP previous = toDegrees(path.PointAtLength(from));
  const auto add = [&](const PointFP& next) {
    metres += GreatCircleDistanceInMetersUsingEllipsoid(previous.x, previous.y, next.x, next.y);
    previous = next;
  };
  for (size_t i = 1; i < path.Points(); i++) {
    const OutlinePoint p = path.Point(i - 1);
    const OutlinePoint q = path.Point(i);
    along += std::hypot(double(q.x) - p.x, double(q.y) - p.y);
    // Vertices at or before the start, and at or beyond the end, are left out because the exact
    // points at both lengths are added separately.
    if (along <= from) continue;
    if (along >= to) break;
    add(toDegrees(PointFP(q.x, q.y)));
  }
  // Runs also when no vertex lies between the two lengths; the result is then the one straight
  // stretch between them.
  add(toDegrees(path.PointAtLength(to)));
  return metres;
}

}  // namespace

// CEncoder

PointFP CEncoder::ToDegrees(const PointFP& point, CoordType type) const {
  // Goes through the framework's map, so the map's own projection decides the result.
  return m_framework.Map()->ConvertPoint(point, type, CoordType::Degree);
}

PointFP CEncoder::MapToDegrees(const PointFP& point) const { return ToDegrees(point, CoordType::Map); }

void CEncoder::WriteGeoCoordinate(const MString& id, const PointFP& point, CoordType type) {
  WriteGeoCoordinateHelper(id, ToDegrees(point, type));
}

void CEncoder::WriteCircle(const MString& id, const PointFP& center, CoordType type, double radius) {
  WriteCircleHelper(id, ToDegrees(center, type), radius);
}

void CEncoder::WriteRectangle(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, CoordType type) {
  WriteRectangleHelper(id, ToDegrees(lowerLeft, type), ToDegrees(upperRight, type));
}

void CEncoder::WriteGrid(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, CoordType type,
                         int32_t columns, int32_t rows) {
  WriteGridHelper(id, ToDegrees(lowerLeft, type), ToDegrees(upperRight, type), columns, rows);
}

void CEncoder::WritePolygon(const MString& id, const CoordSet& points, CoordType type) {
  // Refused before any conversion or output. WritePolygonHelper tests again, since it can also be
  // called directly.
  if (points.Count() < 3) throw Result(KErrorInvalidArgument);
  std::vector<PointFP> corners;
  corners.reserve(points.Count());
  for (size_t i = 0; i < points.Count(); i++) corners.push_back(ToDegrees(PointFP(points.X(i), points.Y(i)), type));
  WritePolygonHelper(id, corners);
}

void CEncoder::WriteLine(const MString& id, const CoordSet& points, CoordType type) {
  // The route is complete before the helper writes its first byte, so a failed road search or
  // routing leaves the stream untouched. An open line keeps the stubs at its ends, which
  // WriteLineHelper turns into offsets.
  const std::shared_ptr<Route> route = CreateRoute(points, type, false);
  WriteLineHelper(id, *route);
}

void CEncoder::WriteClosedLine(const MString& id, const CoordSet& points, CoordType type) {
  // Passing true makes CreateRoute return to the first point and drop the stubs, which
  // WriteClosedLineHelper relies on because it writes no offsets.
  const std::shared_ptr<Route> route = CreateRoute(points, type, true);
  WriteClosedLineHelper(id, *route);
}

void CEncoder::WritePointAlongLine(const MString& id, const PointFP& point, CoordType type, SideOfRoad side,
                                   RoadOrientation orientation) {
  WritePoint(id, point, nullptr, type, side, orientation);
}

void CEncoder::WritePOIWithAccessPoint(const MString& id, const PointFP& point, const PointFP& poi, CoordType type,
                                       SideOfRoad side, RoadOrientation orientation) {
  // The address is taken of the caller's own point, which lives until WritePoint returns.
  WritePoint(id, point, &poi, type, side, orientation);
}

namespace {

// The car profile asking for the shortest distance, which every encoded
// location is routed with.
RouteProfile EncoderProfile() {
  RouteProfile profile(RouteProfileType::Car);
  profile.Shortest = true;
  return profile;
}

std::shared_ptr<Route> EncoderRoute(Framework& framework, const RouteCoordSet& points) {
  // A reported error takes precedence, and a missing route without an error becomes KErrorNoRoute.
  // Callers can therefore dereference the result without testing it.
  Result error;
  std::shared_ptr<Route> route = framework.CreateRoute(error, EncoderProfile(), points);
  if (error) throw error;
  if (!route) throw Result(KErrorNoRoute);
  return route;
}

}  // namespace

// Finds the road nearest to the point, routes along that road from end to end through the nearest
// point on it, and hands the route to the helper, which picks the segment to describe. The
// position is needed in three forms: as given for the road search, in map units for the search
// along the route, and in degrees for the point of interest.
void CEncoder::WritePoint(const MString& id, const PointFP& point, const PointFP* poi, CoordType type, SideOfRoad side,
                          RoadOrientation orientation) {
  const PointFP inMapUnits = m_framework.ConvertPointInternal(point, type, CoordType::Map);
  // The helper receives the position asked for, rounded to whole map units, and not the point
  // found on the road.
  const Point mapPoint = RoundedPoint(inMapUnits);
  PointFP poiInDegrees;
  if (poi) poiInDegrees = ToDegrees(*poi, type);
  NearestRoadInfo road;
  const Result found = m_framework.FindNearestRoad(road, point.x, point.y, type, -1, false);
  if (found) throw found;
  // The first and last points are read next, and an empty path has neither.
  if (road.Path.Points() == 0) throw Result(KErrorNotFound);
  const OutlinePoint first = road.Path.Point(0);
  const OutlinePoint last = road.Path.Point(road.Path.Points() - 1);
  const std::vector<PointFP> along = {PointFP(first.x, first.y), PointFP(road.NearestPoint.x, road.NearestPoint.y),
                                      PointFP(last.x, last.y)};
  // These three points come from the road's path and are in map units, whatever type the caller's
  // point has.
  const std::shared_ptr<Route> route =
      EncoderRoute(m_framework, RouteCoordSet(along, CoordType::Map, LocationMatchParam()));
  WritePointHelper(id, *route, mapPoint, poi ? &poiInDegrees : nullptr, side, orientation);
}

std::shared_ptr<Route> CEncoder::CreateRoute(const CoordSet& points, CoordType type, bool closed) {
  // Checked first, because front() and back() below need a list that is not empty.
  if (points.Count() < (closed ? 3u : 2u)) throw Result(KErrorInvalidArgument);
  std::vector<PointFP> list;
  // One place more than the points given, for the closing point.
  list.reserve(points.Count() + 1);
  for (size_t i = 0; i < points.Count(); i++) list.emplace_back(points.X(i), points.Y(i));
  // The ends are compared exactly. A, B, C becomes A, B, C, A, while A, B, C, A stays as it is and
  // gets no second closing point.
  if (closed && (list.back().x != list.front().x || list.back().y != list.front().y)) list.push_back(list.front());
  // Every point must lie near a road; the router matches it to one.
  for (const PointFP& p : list) {
    NearestRoadInfo road;
    const Result found = m_framework.FindNearestRoad(road, p.x, p.y, type, -1, false);
    // The first point without a road ends the work with the search's own code, before the route is
    // calculated.
    if (found) throw found;
  }
  std::shared_ptr<Route> route = EncoderRoute(m_framework, RouteCoordSet(list, type, LocationMatchParam()));
  if (closed) {
    // A closed line starts and ends at its first point: no stubs, no
    // offsets.
    route->StartPathToJunction = PathToJunction();
    route->EndPathToJunction = PathToJunction();
  }
  return route;
}

// CXmlGroup

CXmlGroup::CXmlGroup(OutputStream& stream, const char* name) : m_stream(stream), m_name(name) {
  // The name is kept as a pointer and used again for the end tag, so it must outlive the group.
  // The callers here pass string literals.
  Put(m_stream, fmt::format("<{}>\n", m_name));
}

// Groups in one block are destroyed in reverse order of declaration, which closes nested elements
// from the inside out. An exception leaving a destructor would end the program, hence the catch.
CXmlGroup::~CXmlGroup() {
  try {
    Put(m_stream, fmt::format("</{}>\n", m_name));
  } catch (...) {
    // A stream that fails now has failed before: its first failure is the
    // one that passes.
  }
}

// CXmlEncoder: the pieces

void CXmlEncoder::Write(std::string_view text) { Put(m_stream, text); }

void CXmlEncoder::WritePrefix(const MString& id) {
  // The first test of each helper that starts here, so an empty identifier fails with nothing
  // written.
  if (id.Length() == 0) throw Result(KErrorInvalidArgument);
  if (m_declaration) Write("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n");
  // Declared as the default namespace, it applies to the elements inside without a prefix on each.
  // Both elements opened here stay open until WriteSuffix.
  Write(fmt::format("<OpenLR xmlns='{}'>\n<LocationID>", KOpenLrNamespace));
  // The identifier is the caller's text and takes the stream's XML text function, unlike the fixed
  // markup around it.
  m_stream.WriteXmlText(id);
  Write("</LocationID>\n<XMLLocationReference>\n");
}

// Closes what WritePrefix opened, so the groups between the two must be gone by now. The helpers
// keep them in an inner block for that reason; without it their end tags would follow the
// document's.
void CXmlEncoder::WriteSuffix() { Write("</XMLLocationReference>\n</OpenLR>\n"); }

// x is the longitude and y the latitude. Ten significant digits leave seven decimals for a
// three-digit longitude, about a centimetre on the ground. Both values are checked while the text
// is built, so a bad one throws before this element begins.
void CXmlEncoder::WriteCoord(const char* name, const PointFP& degrees) {
  Write(fmt::format("<{}>\n<Longitude>{:.10g}</Longitude>\n<Latitude>{:.10g}</Latitude></{}>\n", name,
                    Finite(degrees.x), Finite(degrees.y), name));
}

void CXmlEncoder::WriteFunctionalRoadClass(LRFunctionalRoadClass roadClass) {
  // The digit is the enumerator's numeric value, so renumbering the enum would change the output.
  Write(fmt::format("<FRC>FRC{}</FRC>\n", static_cast<int32_t>(roadClass)));
}

void CXmlEncoder::WriteLowestFunctionalRoadClass(LRFunctionalRoadClass roadClass) {
  Write(fmt::format("<LFRCNP>FRC{}</LFRCNP>\n", static_cast<int32_t>(roadClass)));
}

void CXmlEncoder::WriteFormOfWay(LRFormOfWay formOfWay) {
  // Indexed by the enumerator's value, so the names must stay in the order of LRFormOfWay.
  static constexpr const char* KNames[] = {"UNDEFINED",          "MOTORWAY",   "MULTIPLE_CARRIAGEWAY",
                                           "SINGLE_CARRIAGEWAY", "ROUNDABOUT", "TRAFFICSQUARE",
                                           "SLIPROAD",           "OTHER"};
  // As an unsigned number a negative value becomes a very large one, and the single comparison
  // below rejects both ends.
  const auto index = static_cast<uint32_t>(formOfWay);
  if (index >= std::size(KNames)) throw Result(KErrorCorrupt);
  Write(fmt::format("<FOW>{}</FOW>\n", KNames[index]));
}

void CXmlEncoder::WriteBearing(double bearing) {
  // One turn is added at most: -90 becomes 270, but -370 becomes -10 and is refused below.
  if (Finite(bearing) < 0) bearing += 360;
  double rounded = std::round(bearing);
  // Rounding can reach a full turn, which is written as north: -0.4 becomes 359.6, then 360, then
  // 0.
  if (rounded == 360) rounded = 0;
  if (rounded < 0 || rounded > 359) throw Result(KErrorCorrupt);
  Write(fmt::format("<BEAR>{}</BEAR>\n", static_cast<int32_t>(rounded)));
}

void CXmlEncoder::WriteDistanceToNextPoint(double distance) {
  Write(fmt::format("<DNP>{}</DNP>\n", NonNegativeWhole(distance)));
}

void CXmlEncoder::WriteRadius(double radius) { Write(fmt::format("<Radius>{}</Radius>\n", NonNegativeWhole(radius))); }

void CXmlEncoder::WriteSideOfRoad(SideOfRoad side) {
  // As with the form of way, the order of the names must match the values of the enum.
  static constexpr const char* KNames[] = {"ON_ROAD_OR_UNKNOWN", "RIGHT", "LEFT", "BOTH"};
  const auto index = static_cast<uint32_t>(side);
  if (index >= std::size(KNames)) throw Result(KErrorCorrupt);
  Write(fmt::format("<SideOfRoad>{}</SideOfRoad>\n", KNames[index]));
}

void CXmlEncoder::WriteOrientation(RoadOrientation orientation) {
  static constexpr const char* KNames[] = {"NO_ORIENTATION_OR_UNKNOWN", "WITH_LINE_DIRECTION", "AGAINST_LINE_DIRECTION",
                                           "BOTH"};
  const auto index = static_cast<uint32_t>(orientation);
  if (index >= std::size(KNames)) throw Result(KErrorCorrupt);
  Write(fmt::format("<Orientation>{}</Orientation>\n", KNames[index]));
}

void CXmlEncoder::WriteLocationReferencePoint(const PointFP& point, LRFunctionalRoadClass roadClass,
                                              LRFormOfWay formOfWay, double bearing, double distance, bool last) {
  // Closes when the method returns, after the attributes have been written.
  CXmlGroup group(m_stream, last ? "LastLocationReferencePoint" : "LocationReferencePoint");
  WriteCoord("Coordinates", MapToDegrees(point));
  Write("<LineAttributes>");
  WriteFunctionalRoadClass(roadClass);
  WriteFormOfWay(formOfWay);
  WriteBearing(bearing);
  Write("</LineAttributes>");
  // The last point has no next one, so it gets no path attributes and its `distance` is ignored.
  if (!last) {
    Write("<PathAttributes>");
    // A piece of a route has one road class throughout, so the lowest class up to the next point
    // is the point's own.
    WriteLowestFunctionalRoadClass(roadClass);
    WriteDistanceToNextPoint(distance);
    Write("</PathAttributes>");
  }
}

// Splits the segment, with the stubs that belong to it, into pieces and walks along each in steps
// of up to 15 km. Each step writes the point at its start, with the bearing ahead and the distance
// to the step's end. The end of a piece gets no point of its own, as the next piece or segment
// starts with one; the route's very end gets the last point.
void CXmlEncoder::WriteLocationReferencePoint(const Route& route, size_t segmentIndex) {
  if (segmentIndex >= route.Segments.size()) throw Result(KErrorInvalidArgument);
  const RouteSegment& segment = *route.Segments[segmentIndex];
  if (segment.Path.Points() < 2) throw Result(KErrorCorrupt);
  const bool lastSegment = segmentIndex + 1 == route.Segments.size();
  const bool positiveOffset = route.StartPathToJunction.Distance != 0;
  const bool negativeOffset = route.EndPathToJunction.Distance != 0;

  // The pieces follow the direction of travel: start stub, segment, end stub. A route of one
  // segment with both offsets gives three, one in the middle of the route two at no time, just the
  // segment itself.
  std::vector<TRoutePiece> pieces;
  if (segmentIndex == 0 && positiveOffset)
    pieces.push_back({&route.StartPathToJunction.Path, route.StartPathToJunction.StartFeatureInfo, true,
                      route.StartPathToJunction.Distance});
  pieces.push_back({&segment.Path, segment.FeatureInfo, false});
  if (lastSegment && negativeOffset)
    pieces.push_back({&route.EndPathToJunction.Path, route.EndPathToJunction.StartFeatureInfo, true,
                      route.EndPathToJunction.Distance});

  for (size_t p = 0; p < pieces.size(); p++) {
    const TRoutePiece& piece = pieces[p];
    const double length = piece.path->Length();
    if (!(length > 0)) continue;
    const auto [roadClass, formOfWay] = RoadClassAndFormOfWayFromFeatureInfo(piece.info);
    const auto toDegrees = [this](const PointFP& p) { return MapToDegrees(p); };
    // `s` and `e` are lengths along the piece in map units: the point being written and the next
    // one.
    double s = 0;
    // Has no condition of its own. It goes on through `continue`, which also clears `first`, and
    // ends by the break or the return below.
    for (bool first = true;; first = false) {
      const PointFP at = piece.path->PointAtLength(s);
      // Measured anew at each point, because the scale changes with latitude along a long road.
      const double perMetre = MapUnitsPerGroundMetre(at, toDegrees);
      const double e = std::min(length, s + KPointSpacing * perMetre);
      const PointFP from = MapToDegrees(at);
      // Never looks past `e`, so on a piece shorter than 20 m the bearing points to the piece's
      // end.
      const PointFP ahead = MapToDegrees(piece.path->PointAtLength(std::min(e, s + KBearingDistance * perMetre)));
      // A segment's points carry the road's class and form of way. In a stub its first point does
      // too, and the points added by the 15 km spacing get FRC7 and Undefined.
      const bool plain = first || !piece.stub;
      WriteLocationReferencePoint(
          at, plain ? roadClass : LRFunctionalRoadClass::FRC7, plain ? formOfWay : LRFormOfWay::Undefined,
          AzimuthInDegrees(from.x, from.y, ahead.x, ahead.y),
          // A whole stub spans its own length, so that it equals its offset.
          piece.stub && s == 0 && e == length ? piece.stubDistance : GroundLength(*piece.path, s, e, toDegrees), false);
      if (e < length) {
        s = e;
        continue;
      }
      // True on the final step of the route's final piece, where the last point is due.
      if (lastSegment && p + 1 == pieces.size()) {
        const PointFP end = piece.path->PointAtLength(length);
        const PointFP endDegrees = MapToDegrees(end);
        // The last point has no path ahead, so its bearing looks back along the road: at the end
        // of a road running east it is about 270. The scale is taken at the end itself, and the
        // look back stops at the previous point `s`.
        const PointFP back = MapToDegrees(
            piece.path->PointAtLength(std::max(s, length - KBearingDistance * MapUnitsPerGroundMetre(end, toDegrees))));
        WriteLocationReferencePoint(end, roadClass, formOfWay,
                                    AzimuthInDegrees(endDegrees.x, endDegrees.y, back.x, back.y), 0, true);
        return;
      }
      break;
    }
  }
}

// CXmlEncoder: the helpers

void CXmlEncoder::WriteLineHelper(const MString& id, const Route& route) {
  WritePrefix(id);
  {
    // The block ends before WriteSuffix so that this element is closed inside the document.
    CXmlGroup line(m_stream, "LineLocationReference");
    for (size_t i = 0; i < route.Segments.size(); i++) WriteLocationReferencePoint(route, i);
    const double positive = Finite(route.StartPathToJunction.Distance);
    const double negative = Finite(route.EndPathToJunction.Distance);
    // Without an offset the whole element is left out, and an offset of zero is left out beside
    // one that is not.
    if (positive > 0 || negative > 0) {
      CXmlGroup offsets(m_stream, "Offsets");
      // Adding 0.5 and cutting off rounds a positive value as NonNegativeWhole does. A stub of
      // 1234.5 m written in one step thus has 1235 both as its distance to the next point and as
      // its offset.
      if (positive > 0) Write(fmt::format("<PosOff>{}</PosOff>", static_cast<long long>(positive + 0.5)));
      if (negative > 0) Write(fmt::format("<NegOff>{}</NegOff>", static_cast<long long>(negative + 0.5)));
    }
  }
  WriteSuffix();
}

void CXmlEncoder::WriteGeoCoordinateHelper(const MString& id, const PointFP& point) {
  WritePrefix(id);
  {
    CXmlGroup location(m_stream, "PointLocationReference");
    // Declared second, so it is nested in the location and closes first.
    CXmlGroup coordinate(m_stream, "GeoCoordinate");
    WriteCoord("Coordinates", point);
  }
  WriteSuffix();
}

// Describes the one segment of the route nearest to the point, by copying it into a route of its
// own and writing that route's points. The side and orientation follow the points.
void CXmlEncoder::WritePointHelper(const MString& id, const Route& route, const Point& point, const PointFP* poi,
                                   SideOfRoad side, RoadOrientation orientation) {
  const RoutePositionInfo position = route.NearestSegment(point, 0, 0);
  // The negative case is tested before the cast, which would turn it into a huge index. Nothing
  // has been written yet.
  if (position.SegmentIndex < 0 || static_cast<size_t>(position.SegmentIndex) >= route.Segments.size())
    throw Result(KErrorInvalidArgument);
  const auto index = static_cast<size_t>(position.SegmentIndex);
  Route one(route.Profile, route.Projection);
  RouteBuilder(one).AppendSegment(*route.Segments[index]);
  // The copied segment is both first and last in its new route, so a stub set here is written with
  // it. Each stub is therefore passed on just when the segment lies at that end of the original
  // route; the third of five gets neither.
  if (index == 0) one.StartPathToJunction = route.StartPathToJunction;
  if (index + 1 == route.Segments.size()) one.EndPathToJunction = route.EndPathToJunction;
  WritePrefix(id);
  {
    CXmlGroup location(m_stream, "PointLocationReference");
    CXmlGroup kind(m_stream, poi ? "PoiWithAccessPoint" : "PointAlongLine");
    if (poi) WriteCoord("Coordinates", *poi);
    for (size_t i = 0; i < one.Segments.size(); i++) WriteLocationReferencePoint(one, i);
    WriteSideOfRoad(side);
    WriteOrientation(orientation);
  }
  WriteSuffix();
}

void CXmlEncoder::WriteCircleHelper(const MString& id, const PointFP& center, double radius) {
  WritePrefix(id);
  {
    CXmlGroup area(m_stream, "AreaLocationReference");
    CXmlGroup circle(m_stream, "CircleLocationReference");
    {
      // The inner block closes the coordinate first, making the radius its sibling within the
      // circle.
      CXmlGroup coordinate(m_stream, "GeoCoordinate");
      WriteCoord("Coordinates", center);
    }
    WriteRadius(radius);
  }
  WriteSuffix();
}

void CXmlEncoder::WriteRectangleHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight) {
  WritePrefix(id);
  {
    CXmlGroup area(m_stream, "AreaLocationReference");
    CXmlGroup rectangleReference(m_stream, "RectangleLocationReference");
    CXmlGroup rectangle(m_stream, "Rectangle");
    WriteCoord("LowerLeft", lowerLeft);
    WriteCoord("UpperRight", upperRight);
  }
  WriteSuffix();
}

void CXmlEncoder::WriteGridHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight,
                                  int32_t columns, int32_t rows) {
  // Tested before WritePrefix, so a bad size leaves the stream as it was.
  if (columns < 1 || columns > KMaxGridSize || rows < 1 || rows > KMaxGridSize) throw Result(KErrorInvalidArgument);
  WritePrefix(id);
  {
    CXmlGroup area(m_stream, "AreaLocationReference");
    CXmlGroup grid(m_stream, "GridLocationReference");
    {
      // Closed before the counts, which belong to the grid and not to the rectangle.
      CXmlGroup rectangle(m_stream, "Rectangle");
      WriteCoord("LowerLeft", lowerLeft);
      WriteCoord("UpperRight", upperRight);
    }
    Write(fmt::format("<NumColumns>{}</NumColumns><NumRows>{}</NumRows>\n", columns, rows));
  }
  WriteSuffix();
}

void CXmlEncoder::WritePolygonHelper(const MString& id, const std::vector<PointFP>& corners) {
  if (corners.size() < 3) throw Result(KErrorInvalidArgument);
  WritePrefix(id);
  {
    CXmlGroup area(m_stream, "AreaLocationReference");
    CXmlGroup polygon(m_stream, "PolygonLocationReference");
    CXmlGroup list(m_stream, "PolygonCorners");
    // The corners keep the order given, and no closing corner is added.
    for (const PointFP& corner : corners) WriteCoord("Coordinates", corner);
  }
  WriteSuffix();
}

// Writes the points of each segment but no offsets, so the route should come without stubs, as
// CreateRoute returns it for a closed line.
void CXmlEncoder::WriteClosedLineHelper(const MString& id, const Route& route) {
  WritePrefix(id);
  {
    CXmlGroup area(m_stream, "AreaLocationReference");
    CXmlGroup closedLine(m_stream, "ClosedLineLocationReference");
    for (size_t i = 0; i < route.Segments.size(); i++) WriteLocationReferencePoint(route, i);
  }
  WriteSuffix();
}

}  // namespace OpenLR

void TrafficInfo::WriteAsXml(OutputStream& stream) const {
  // NaN fails both comparisons below and would pass for a speed with nothing to report.
  if (std::isnan(Speed)) throw Result(KErrorCorrupt);
  std::string start = "<TrafficInfo";
  // Zero or less means blocked, a value below 255 is written as the speed, and from 255 on neither
  // attribute appears. So 0 gives blocked, 62.5 a speed of 62.5, and 255 a bare element.
  if (Speed <= 0)
    start += " blocked='yes'";
  else if (Speed < 255)
    start += fmt::format(" speed='{}'", Speed);
  start += ">\n";
  OpenLR::Put(stream, start);
  VehicleType vehicle;
  // The vehicle is a carrier for the access flags, so that the routing code's own writer can list
  // the types.
  vehicle.AccessFlags = VehicleTypes;
  Router::WriteVehicleTypeAsXml(stream, vehicle, "vehicle");
  OpenLR::Put(stream, "</TrafficInfo>\n");
}

}  // namespace VeldspireCore

namespace VeldspireCore {

void LocationRef::WriteAsXml(Framework& framework, OutputStream& stream) const {
  // No XML declaration, since that may stand only at the very start of a document and this element
  // can be part of a larger one.
  OpenLR::CXmlEncoder encoder(framework, stream, false);
  // Lays the positions out as x, y, x, y. The set below takes the addresses of the first x and the
  // first y and a stride of two doubles, so point 2 is read from elements 4 and 5.
  std::vector<double> xy;
  xy.reserve(2 * Points.size());
  for (const LRPoint& point : Points) {
    xy.push_back(point.Position.x);
    xy.push_back(point.Position.y);
  }
  const CoordSet coords(xy.data(), xy.data() + 1, 2 * sizeof(double), Points.size());
  // Demands the exact number of points. Call it before `at`, which indexes without a check.
  const auto require = [&](size_t count) {
    if (Points.size() != count) throw Result(KErrorInvalidArgument);
  };
  const auto at = [&](size_t index) { return PointFP(Points[index].Position.x, Points[index].Position.y); };
  switch (Type) {
    case LocationRefType::Line:
      encoder.WriteLine(Id, coords, CoordType::Degree);
      return;
    case LocationRefType::ClosedLine:
      encoder.WriteClosedLine(Id, coords, CoordType::Degree);
      return;
    case LocationRefType::Polygon:
      encoder.WritePolygon(Id, coords, CoordType::Degree);
      return;
    case LocationRefType::GeoCoordinate:
      require(1);
      encoder.WriteGeoCoordinate(Id, at(0), CoordType::Degree);
      return;
    case LocationRefType::PointAlongLine:
      require(1);
      encoder.WritePointAlongLine(Id, at(0), CoordType::Degree, SideOfRoad, Orientation);
      return;
    case LocationRefType::POIWithAccessPoint:
      require(2);
      // The first point is the one by the road, the second the point of interest.
      encoder.WritePOIWithAccessPoint(Id, at(0), at(1), CoordType::Degree, SideOfRoad, Orientation);
      return;
    case LocationRefType::Circle:
      require(1);
      // Written as a negation so that NaN is refused along with zero and negative radii.
      if (!(Radius > 0)) throw Result(KErrorInvalidArgument);
      encoder.WriteCircle(Id, at(0), CoordType::Degree, Radius);
      return;
    case LocationRefType::Rectangle:
      require(2);
      // The first point is the lower left corner and the second the upper right; they are not
      // sorted.
      encoder.WriteRectangle(Id, at(0), at(1), CoordType::Degree);
      return;
  }
  // Reached by a type that has no case above, with nothing written.
  throw Result(KErrorUnimplemented);
}

}  // namespace VeldspireCore
