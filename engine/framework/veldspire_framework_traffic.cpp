// Framework: traffic information, at once a "traffic" object of the
// in-memory map (for the style sheet to draw) and a speed limit of the
// navigator's route server (for routes to obey); traffic messages as XML.
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_framework_maps.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_datex2.h"
#include "navigation/veldspire_navigator.h"
#include "navigation/veldspire_openlr.h"
#include "navigation/veldspire_openlr_encoder.h"
#include "navigation/veldspire_traffic.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

namespace {

const char KTrafficLayer[] = "traffic";

// A speed in km/h within 0 to 255; one that is not finite is no speed.
double ClampedTrafficSpeed(double speed) {
  if (!std::isfinite(speed)) throw Result(KErrorInvalidArgument);
  return speed < 0 ? 0 : speed > 255 ? 255 : speed;
}

// The feature information of a traffic object: the unknown non-route with
// the speed rounded half up in the sub-type's low byte, and for an open
// line which side its first road drives on.
FeatureInfo TrafficFeatureInfo(double clampedSpeed, uint32_t sideBits) {
  const uint32_t subType = uint32_t(clampedSpeed + 0.5) | sideBits;
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, (subType << FeatureInfo::KSubTypeShift) | 0x800);
  return info;
}

bool DrivesOnLeft(const MapObject& road) {
  const uint32_t word = road.FeatureInfo().RawValue();
  return (word & FeatureInfo::KRouteMask) != 0 && (word & FeatureInfo::KDriveOnLeft) != 0;
}

// Codes that concern one traffic event only: its location cannot be
// matched or routed, or lies where the map cannot hold it. An update skips
// such an event and goes on.
bool SkipsTrafficEvent(Result code) {
  switch (code) {
    case KErrorUnimplemented:
    case KErrorInvalidArgument:
    case KErrorNoRoute:
    case KErrorNoRoadsNearStartOfRoute:
    case KErrorNoRoadsNearEndOfRoute:
    case KErrorRouteStartAndEndNotConnected:
    case KErrorNoRoadForRoutePoint:
    case KErrorRouteOutsideMap:
    case KErrorTrafficRouteNotMatched:
      return true;
    default:
      return false;
  }
}

// Writes into memory with `write` and hands the bytes to the caller's stream
// only when the whole message was written.
template <class Write>
Result WriteTrafficMessage(OutputStream& stream, Write&& write) {
  return AtBoundary([&] {
    MemoryOutputStream memory;
    write(memory);
    const std::vector<uint8_t>& bytes = memory.Bytes();
    stream.Write(bytes.data(), bytes.size());
  });
}

void WriteTrafficText(OutputStream& stream, const char* text) {
  stream.Write(reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text));
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding traffic information

Result Framework::AddPolygonSpeedLimit(uint64_t& id, const Geometry& polygon, double speed, uint32_t vehicleTypes) {
  if (!polygon.closed) return KErrorInvalidArgument;
  return AtBoundary([&]() -> Result {
    const double clamped = ClampedTrafficSpeed(speed);
    CreateNavigator();
    const Result inserted =
        InsertMapObject(0, String(KTrafficLayer), polygon, String(), TrafficFeatureInfo(clamped, 0), id, true);
    if (inserted) return inserted;
    m_navigator->AddSpeedLimit(id, OutlineInMapCoords(*this, polygon), clamped, vehicleTypes);
    return KErrorNone;
  });
}

Result Framework::AddForbiddenArea(uint64_t& id, const Geometry& polygon) {
  return AddPolygonSpeedLimit(id, polygon, 0, 0);
}

Result Framework::AddLineSpeedLimit(uint64_t& id, const std::vector<LRPoint>& points, double speed,
                                    uint32_t vehicleTypes) {
  return AtBoundary([&] { AddLineSpeedLimitHelper(id, points, speed, vehicleTypes, false); });
}

Result Framework::AddClosedLineSpeedLimit(uint64_t& id, const std::vector<LRPoint>& points, double speed,
                                          uint32_t vehicleTypes) {
  return AtBoundary([&] { AddLineSpeedLimitHelper(id, points, speed, vehicleTypes, true); });
}

void Framework::AddLineSpeedLimitHelper(uint64_t& id, const std::vector<LRPoint>& points, double speed,
                                        uint32_t vehicleTypes, bool closed) {
  const double clamped = ClampedTrafficSpeed(speed);
  Contour contour;
  FeatureInfo info;
  {
    std::lock_guard<std::mutex> lock(m_trafficMutex);
    if (points.size() < (closed ? 3u : 2u)) throw Result(KErrorInvalidArgument);

    // Each location point on the road that fits it best; the last point's
    // bearing looks back along the line.
    RouteCoordSet coords;
    coords.Type = CoordType::Map;
    bool firstDrivesOnLeft = false;
    for (size_t i = 0; i < points.size(); i++) {
      const LRPoint& p = points[i];
      double bearing = p.Bearing;
      if (i + 1 == points.size()) {
        bearing += 180;
        if (bearing >= 360) bearing -= 360;
      }
      const OpenLR::RoadMatch match =
          OpenLR::BestRoadMatch(*this, p.Position, p.FunctionalRoadClass, p.FormOfWay, bearing, p.BearingKnown);
      if (!match.Object) throw Result(KErrorTrafficRouteNotMatched);
      RoutePoint point;
      point.Point = PointFP(std::round(match.NearestPoint.x), std::round(match.NearestPoint.y));
      point.Heading = bearing;
      point.HeadingKnown = true;
      coords.Points.push_back(point);
      if (i == 0) firstDrivesOnLeft = DrivesOnLeft(*match.Object);
    }
    // A closed line returns to its first point; the closing leg needs a
    // location point of its own, the first again.
    std::vector<LRPoint> references = points;
    if (closed && coords.Points.back().Point != coords.Points.front().Point) {
      coords.Points.push_back(coords.Points.front());
      references.push_back(points.front());
    }

    RouteParam request;
    request.Profile = VeldspireCore::RouteProfile(RouteProfileType::Car);
    request.RoutePoints = CreateRoutePointArray(coords);
    CreateNavigator();
    contour.SetClosed(closed);
    std::vector<Router::TArcAndDirection> arcs;
    // Traffic already known must not bend the matching.
    m_navigator->GetRouteGeometry(request, &references, contour, closed ? nullptr : &arcs, false, true);

    info = TrafficFeatureInfo(clamped, closed ? 0 : firstDrivesOnLeft ? 512 : 256);
    // The limit is added before its object, under the id the object will
    // have: a new one is reserved now.
    if (id == 0) id = m_dataSet->ReserveInMemoryId();
    if (closed)
      m_navigator->AddSpeedLimit(id, contour, clamped, vehicleTypes);
    else
      m_navigator->AddSpeedLimit(id, arcs, clamped, vehicleTypes);
  }
  // Inserting tells the observers, who may add traffic themselves: the
  // traffic mutex is free by now. A limit whose object cannot be shown is
  // taken back.
  try {
    Outline outline;
    outline.AppendContour(std::move(contour));
    m_dataSet->InsertMapObject(0, String(KTrafficLayer), outline, String(), info, id, true);
  } catch (...) {
    if (m_navigator) m_navigator->DeleteSpeedLimit(id);
    throw;
  }
}

Result Framework::AddTrafficEvent(uint64_t& id, const TrafficEvent& event) {
  const TrafficInfo& traffic = event.TrafficInfo;
  if (!std::isfinite(traffic.Speed)) return KErrorInvalidArgument;
  if (traffic.Speed >= 255) return KErrorUnimplemented;
  const RoadOrientation orientation = event.Location.Orientation;
  if (orientation == RoadOrientation::AgainstLineDirection || orientation == RoadOrientation::Both)
    return KErrorUnimplemented;
  return AtBoundary([&]() -> Result {
    CreateNavigator();
    const std::vector<LRPoint>& points = event.Location.Points;
    switch (event.Location.Type) {
      case LocationRefType::Line:
        return AddLineSpeedLimit(id, points, traffic.Speed, traffic.VehicleTypes);
      case LocationRefType::ClosedLine:
        return AddClosedLineSpeedLimit(id, points, traffic.Speed, traffic.VehicleTypes);
      case LocationRefType::Polygon: {
        Geometry polygon;
        polygon.coordType = CoordType::Degree;
        polygon.closed = true;
        for (const LRPoint& p : points) polygon.contours[0].push_back(OutlinePointFP(p.Position.x, p.Position.y));
        return AddPolygonSpeedLimit(id, polygon, traffic.Speed, traffic.VehicleTypes);
      }
      case LocationRefType::Rectangle: {
        if (points.size() != 2) return KErrorInvalidArgument;
        const PointFP a(points[0].Position.x, points[0].Position.y);
        const PointFP b(points[1].Position.x, points[1].Position.y);
        const Geometry rectangle(RectFP(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)),
                                 CoordType::Degree);
        return AddPolygonSpeedLimit(id, rectangle, traffic.Speed, traffic.VehicleTypes);
      }
      case LocationRefType::Circle: {
        const double radius = event.Location.Radius;
        // The radius in map units must stay within 32 bits.
        if (points.size() != 1 || !(radius > 0) || !(radius * 32 < 2147483647.0)) return KErrorInvalidArgument;
        const PointFP centre = ConvertPointInternal(PointFP(points[0].Position.x, points[0].Position.y),
                                                    CoordType::Degree, CoordType::Map);
        const double circumference = std::trunc(2 * M_PI * radius);
        const int sides = circumference <= 4499 ? 8 : int(std::min(circumference / 500, 1e6));
        Contour ring;
        ring.MakePolygon(centre.x, centre.y, radius * 32, sides);
        Geometry polygon;
        polygon.coordType = CoordType::Map;
        polygon.closed = true;
        for (size_t i = 0; i < ring.Points(); i++)
          polygon.contours[0].push_back(OutlinePointFP(ring.Point(i).x, ring.Point(i).y));
        return AddPolygonSpeedLimit(id, polygon, traffic.Speed, traffic.VehicleTypes);
      }
      default:
        return KErrorUnimplemented;
    }
  });
}

Framework::Datex2UpdateResult Framework::UpdateTrafficFromDatex2(const std::string& text) {
  Datex2UpdateResult result;
  std::vector<TrafficEvent> events;
  try {
    events = OpenLR::ParseDatex2Xml(text);
  } catch (const Result& code) {
    result.Code = code;
  } catch (const std::bad_alloc&) {
    result.Code = KErrorNoMemory;
  } catch (const std::exception&) {
    // Text the XML parser refuses, a payload the decoder cannot read.
    result.Code = KErrorCorrupt;
  } catch (...) {
    result.Code = KErrorGeneral;
  }
  // Nothing is cleared unless the publication was read.
  if (result.Code) return result;
  result.EventsFound = events.size();
  result.Code = ClearTrafficInfo();
  if (result.Code) return result;
  for (const TrafficEvent& event : events) {
    const LocationRefType type = event.Location.Type;
    if (type != LocationRefType::Line && type != LocationRefType::ClosedLine) continue;
    uint64_t id = 0;
    const Result code = AtBoundary([&] {
      AddLineSpeedLimitHelper(id, event.Location.Points, event.TrafficInfo.Speed, event.TrafficInfo.VehicleTypes,
                              type == LocationRefType::ClosedLine);
    });
    if (!code) {
      result.EventsAdded++;
    } else if (!SkipsTrafficEvent(code)) {
      // A failure of the map or the engine ends the update; the events
      // added before stay.
      result.Code = code;
      break;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Removing, switching and asking

Result Framework::DeleteTrafficEvent(uint64_t id) {
  return AtBoundary([&] {
    uint64_t count = 0;
    m_dataSet->DeleteMapObjectRange(0, id, id, count, String());
    if (m_navigator) m_navigator->DeleteSpeedLimit(id);
  });
}

Result Framework::ClearTrafficInfo() {
  return AtBoundary([&] {
    std::lock_guard<std::mutex> lock(m_trafficMutex);
    static const String KTrafficCondition("@layer='traffic'");
    uint64_t count = 0;
    m_dataSet->DeleteMapObjectRange(0, 0, UINT64_MAX, count, KTrafficCondition);
    if (m_navigator) m_navigator->ClearDynamicRoutingInfo();
  });
}

bool Framework::EnableTrafficInfo(bool enable) {
  try {
    CreateNavigator();
    return m_navigator->EnableDynamicRoutingInfo(enable);
  } catch (...) {
    // A map without route data has no router to switch.
    return false;
  }
}

bool Framework::TrafficInfoEnabled() const {
  try {
    return m_navigator && m_navigator->DynamicRoutingInfoEnabled();
  } catch (...) {
    return false;
  }
}

double Framework::TrafficInfoSpeed(double x, double y, CoordType type, uint32_t vehicleTypes) {
  if (!m_navigator) return 255;
  try {
    const PointFP p = ConvertPointInternal(PointFP(x, y), type, CoordType::Map);
    if (!(std::fabs(p.x) < 2147483647.0 && std::fabs(p.y) < 2147483647.0)) return 255;
    RoutePointInternal point;
    point.Point = Point(int32_t(std::round(p.x)), int32_t(std::round(p.y)));
    point.LocationMatch = m_locationMatch;
    return m_navigator->GetTrafficInfoSpeed(point, vehicleTypes);
  } catch (...) {
    return 255;
  }
}

// ---------------------------------------------------------------------------
// Traffic messages

Result Framework::WriteTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const LocationRef& location) {
  return WriteTrafficMessage(stream, [&](OutputStream& out) {
    WriteTrafficText(out, "<VeldspireTrafficMessage>\n");
    info.WriteAsXml(out);
    WriteTrafficText(out, "<Location>");
    location.WriteAsXml(*this, out);
    WriteTrafficText(out, "</Location></VeldspireTrafficMessage>\n");
  });
}

Result Framework::WriteLineTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const String& id,
                                               const VeldspireCore::Route& route) {
  return WriteTrafficMessage(stream, [&](OutputStream& out) {
    WriteTrafficText(out, "<VeldspireTrafficMessage>\n");
    info.WriteAsXml(out);
    WriteTrafficText(out, "<Location>");
    OpenLR::CXmlEncoder encoder(*this, out, false);
    encoder.WriteLineHelper(id, route);
    WriteTrafficText(out, "</Location></VeldspireTrafficMessage>\n");
  });
}

Result Framework::WriteClosedLineTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const String& id,
                                                     const VeldspireCore::Route& route) {
  return WriteTrafficMessage(stream, [&](OutputStream& out) {
    WriteTrafficText(out, "<VeldspireTrafficMessage>\n");
    info.WriteAsXml(out);
    WriteTrafficText(out, "<Location>");
    OpenLR::CXmlEncoder encoder(*this, out, false);
    encoder.WriteClosedLineHelper(id, route);
    WriteTrafficText(out, "</Location></VeldspireTrafficMessage>\n");
  });
}

}  // namespace VeldspireCore
