// OpenLR location references written as XML: the encoder's geometric work
// (coordinates converted to degrees through the framework's map) in
// OpenLR::CEncoder, the elements in OpenLR::CXmlEncoder. Short-lived local
// objects on the caller's thread; every failure is thrown as a Result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "navigation/veldspire_traffic.h"

namespace VeldspireCore {

class CoordSet;
class Framework;
class MString;
class OutputStream;
class Route;
enum class CoordType : int32_t;

namespace OpenLR {

// Describes locations of the framework's map through the helpers that a
// derived class implements for its output format.
class CEncoder {
 public:
  explicit CEncoder(Framework& framework) noexcept : m_framework(framework) {}
  virtual ~CEncoder() = default;
  CEncoder(const CEncoder&) = delete;
  CEncoder& operator=(const CEncoder&) = delete;

  // A line along the route: its location reference points and offsets.
  virtual void WriteLineHelper(const MString& id, const Route& route) = 0;
  // Points in degrees from here on.
  virtual void WriteGeoCoordinateHelper(const MString& id, const PointFP& point) = 0;
  // A point (map units) on a route, with an optional point of interest.
  virtual void WritePointHelper(const MString& id, const Route& route, const Point& point, const PointFP* poi,
                                SideOfRoad side, RoadOrientation orientation) = 0;
  virtual void WriteCircleHelper(const MString& id, const PointFP& center, double radius) = 0;
  virtual void WriteRectangleHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight) = 0;
  virtual void WriteGridHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, int32_t columns,
                               int32_t rows) = 0;
  virtual void WritePolygonHelper(const MString& id, const std::vector<PointFP>& corners) = 0;
  virtual void WriteClosedLineHelper(const MString& id, const Route& route) = 0;

  // The operations on points of any coordinate type, converted to degrees
  // first. The rectangle's and grid's corners are written as given.
  void WriteGeoCoordinate(const MString& id, const PointFP& point, CoordType type);
  void WriteCircle(const MString& id, const PointFP& center, CoordType type, double radius);
  void WriteRectangle(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, CoordType type);
  void WriteGrid(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, CoordType type,
                 int32_t columns, int32_t rows);
  // KErrorInvalidArgument for fewer than 3 points.
  void WritePolygon(const MString& id, const CoordSet& points, CoordType type);
  // A line or closed line along the roads through the points (see
  // CreateRoute).
  void WriteLine(const MString& id, const CoordSet& points, CoordType type);
  void WriteClosedLine(const MString& id, const CoordSet& points, CoordType type);
  // A point on the road nearest to it, with a point of interest (`poi`,
  // when not null, in the same coordinate type) reached from there.
  void WritePointAlongLine(const MString& id, const PointFP& point, CoordType type, SideOfRoad side,
                           RoadOrientation orientation);
  void WritePOIWithAccessPoint(const MString& id, const PointFP& point, const PointFP& poi, CoordType type,
                               SideOfRoad side, RoadOrientation orientation);
  void WritePoint(const MString& id, const PointFP& point, const PointFP* poi, CoordType type, SideOfRoad side,
                  RoadOrientation orientation);
  // The shortest car route through the points, each of which must lie
  // near a road (the road search's code is thrown otherwise): at least 2
  // points, 3 for a closed line (KErrorInvalidArgument), which is closed
  // by the first point when it does not end there and loses the stubs
  // before and after its ends with their offsets.
  std::shared_ptr<Route> CreateRoute(const CoordSet& points, CoordType type, bool closed);

 protected:
  PointFP ToDegrees(const PointFP& point, CoordType type) const;
  PointFP MapToDegrees(const PointFP& point) const;

  Framework& m_framework;
};

// One open XML element: the start tag now, the end tag when it goes, also
// while an exception passes.
class CXmlGroup {
 public:
  CXmlGroup(OutputStream& stream, const char* name);
  ~CXmlGroup();
  CXmlGroup(const CXmlGroup&) = delete;
  CXmlGroup& operator=(const CXmlGroup&) = delete;

 private:
  OutputStream& m_stream;
  const char* m_name;
};

// Writes OpenLR XML location references to a stream. A value that is not
// finite, a form of way above 7, a side or orientation above 3, a bearing
// that cannot be brought into 0 to 359 and a negative distance or radius
// throw KErrorCorrupt; an empty identifier, too few points or a grid size
// outside 1 to 32767 KErrorInvalidArgument, before anything is written.
class CXmlEncoder : public CEncoder {
 public:
  // `declaration`: begin with an XML declaration (not for a document that
  // is embedded in another).
  CXmlEncoder(Framework& framework, OutputStream& stream, bool declaration) noexcept
      : CEncoder(framework), m_stream(stream), m_declaration(declaration) {}

  void WritePrefix(const MString& id);
  void WriteSuffix();
  void Write(std::string_view text);
  void WriteCoord(const char* name, const PointFP& degrees);
  void WriteFunctionalRoadClass(LRFunctionalRoadClass roadClass);
  void WriteLowestFunctionalRoadClass(LRFunctionalRoadClass roadClass);
  void WriteFormOfWay(LRFormOfWay formOfWay);
  void WriteBearing(double bearing);
  void WriteDistanceToNextPoint(double distance);
  void WriteRadius(double radius);
  void WriteSideOfRoad(SideOfRoad side);
  void WriteOrientation(RoadOrientation orientation);
  // One point (map units) with its line attributes and, unless it is the
  // last, its path attributes.
  void WriteLocationReferencePoint(const PointFP& point, LRFunctionalRoadClass roadClass, LRFormOfWay formOfWay,
                                   double bearing, double distance, bool last);
  // The points of one route segment, at its start and every 15 km, with the
  // route's start stub before segment 0 and its end stub after the last
  // segment when the route has offsets; the last point ends the route's
  // last segment. KErrorCorrupt for a segment path of fewer than 2 points.
  void WriteLocationReferencePoint(const Route& route, size_t segment);

  void WriteLineHelper(const MString& id, const Route& route) override;
  void WriteGeoCoordinateHelper(const MString& id, const PointFP& point) override;
  void WritePointHelper(const MString& id, const Route& route, const Point& point, const PointFP* poi, SideOfRoad side,
                        RoadOrientation orientation) override;
  void WriteCircleHelper(const MString& id, const PointFP& center, double radius) override;
  void WriteRectangleHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight) override;
  void WriteGridHelper(const MString& id, const PointFP& lowerLeft, const PointFP& upperRight, int32_t columns,
                       int32_t rows) override;
  void WritePolygonHelper(const MString& id, const std::vector<PointFP>& corners) override;
  void WriteClosedLineHelper(const MString& id, const Route& route) override;

 private:
  OutputStream& m_stream;
  bool m_declaration;
};

}  // namespace OpenLR
}  // namespace VeldspireCore
