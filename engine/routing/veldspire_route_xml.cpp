// Routes as XML (root "VeldspireRoute", read and written) and as GPX 1.1
// routes (written).
#include "routing/veldspire_route_xml.h"

#include <iterator>
#include <string>
#include <utility>

#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_routing_io.h"

namespace VeldspireCore {

namespace {

// Names of turn types 1 to 8 and roundabout states 1 to 3.
constexpr const char* KTurnTypeNames[] = {"ahead",  "bear-right", "right", "sharp-right",
                                          "around", "sharp-left", "left",  "bear-left"};
// The position in each of these tables is the enum value less one, and StartTurnElement relies on
// the same order to turn a name back into its value, so entries must not be moved.
constexpr const char* KRoundaboutNames[] = {"enter", "continue", "exit"};

// Type 3 gives KTurnTypeNames[2], "right". A value outside 1 to 8 gives "unknown", which matches
// no table entry on reading and so leaves the turn's type as it was.
const char* TurnTypeName(TurnType type) {
  const int32_t value = static_cast<int32_t>(type);
  return value >= 1 && value <= 8 ? KTurnTypeNames[value - 1] : "unknown";
}

const char* RoundaboutName(RoundaboutState state) {
  const int32_t value = static_cast<int32_t>(state);
  return value >= 1 && value <= 3 ? KRoundaboutNames[value - 1] : "unknown";
}

// The text escaped for an attribute value.
std::string XmlText(const MString& text) {
  MemoryOutputStream out;
  out.WriteXmlText(text);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A point in map units converted to degrees (x longitude, y latitude).
PointFP Degrees(const Projection& projection, const OutlinePoint& p) { return projection.Inverse(PointFP(p.x, p.y)); }

// Without namespace processing an element's name arrives as the qualified
// name.
const MString& ElementName(const MString& localName, const MString& qName) {
  return localName.IsEmpty() ? qName : localName;
}

using Router::ForEachAttribute;

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void Turn::WriteAsXml(OutputStream& stream) const {
  // A turn without a type writes no element at all, so its angle, exit number and roundabout state
  // are not kept in the XML.
  if (Type == TurnType::None) return;
  std::string out;
  fmt::format_to(std::back_inserter(out), "<turn type='{}'", TurnTypeName(Type));
  // Written only when set; the reader takes a missing attribute as false.
  if (Continue) out += " continue='yes'";
  if (Roundabout != RoundaboutState::None)
    fmt::format_to(std::back_inserter(out), " roundabout='{}'", RoundaboutName(Roundabout));
  fmt::format_to(std::back_inserter(out), " angle='{}'", TurnAngle);
  if (ExitNumber != 0) fmt::format_to(std::back_inserter(out), " exit='{}'", ExitNumber);
  out += "/>\n";
  Router::WriteText(stream, out);
}

// The opening tag goes to the stream before the turn, because the turn writes itself straight to
// that stream rather than into the local buffer. The points and the closing tag follow in a second
// write.
void RouteSegment::WriteAsXml(OutputStream& stream, const Projection& projection) const {
  std::string out = "<segment name='" + XmlText(Name) + "' ref='" + XmlText(Ref);
  // The literal begins with the quote that closes the ref attribute opened on the line above.
  fmt::format_to(std::back_inserter(out), "' featureinfo='{}' distance='{}' time='{}' turntime='{}' section='{}'>\n",
                 FeatureInfo.RawValue(), Distance, Time, TurnTime, Section);
  Router::WriteText(stream, out);
  Turn.WriteAsXml(stream);
  // The buffer is reused for the points; without clearing it the opening tag would be written
  // twice.
  out.clear();
  const size_t n = Path.Points();
  for (size_t i = 0; i < n; i++) {
    const PointFP p = Degrees(projection, Path.Point(i));
    // Ten significant digits, not ten decimals: 52.123456789 is written as 52.12345679, and a
    // longitude of three whole digits keeps seven decimals, about a centimetre on the ground.
    fmt::format_to(std::back_inserter(out), "<point lat='{:.10g}' lon='{:.10g}'/>\n", p.y, p.x);
  }
  out += "</segment>\n";
  Router::WriteText(stream, out);
}

// The route's own path is not written separately, since the reader rebuilds it from the points of
// the segments.
Result Route::WriteAsXml(OutputStream& stream) const {
  return Router::ResultOf([&] {
    // The projection is obtained before the first write, so that a failure here leaves the stream
    // untouched.
    const VeldspireCore::Projection& projection = RequireProjection(Projection);
    Router::WriteText(stream, fmt::format("<VeldspireRoute distance='{}' time='{}'>\n", Distance, Time));
    // The profile reports failure by its return value, so it is rethrown to stop the segments from
    // being written after it.
    if (const Result result = Profile.WriteAsXml(stream); result != KErrorNone) throw result;
    for (const auto& segment : Segments) segment->WriteAsXml(stream, projection);
    Router::WriteText(stream, "</VeldspireRoute>\n");
  });
}

// Leaves the gpx element open; WriteAsGpx adds the closing tag after the route points.
const char KGpxStartTag[] =
    "<gpx creator='Veldspire' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
    "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
    "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd'>\n";

// Uses only the route's whole path: segment names, turns, times and distances do not appear in the
// output. The document is built in memory and written in one piece, whereas WriteAsXml writes
// segment by segment.
Result Route::WriteAsGpx(OutputStream& stream) const {
  return Router::ResultOf([&] {
    const VeldspireCore::Projection& projection = RequireProjection(Projection);
    std::string out = KGpxStartTag;
    out += "<rte>\n";
    const size_t n = Path.Points();
    for (size_t i = 0; i < n; i++) {
      const PointFP p = Degrees(projection, Path.Point(i));
      fmt::format_to(std::back_inserter(out), "<rtept lat='{:.10g}' lon='{:.10g}'/>\n", p.y, p.x);
    }
    out += "</rte>\n</gpx>\n";
    Router::WriteText(stream, out);
  });
}

// ---------------------------------------------------------------------------
// Reading

Route::Route(InputStream& stream, std::shared_ptr<VeldspireCore::Projection> projection)
    : Route(RouteProfile(RouteProfileType::Car), std::move(projection)) {
  // The delegated constructor has already stored the projection, and the parameter has been moved
  // from, so the member is used here. The car profile set there is a starting value, which a
  // profile element in the XML fills in through the handler.
  RouteHandler handler(*this, RequireProjection(Projection));
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  reader.Parse(stream, nullptr);
}

// The profile handler works on the route's own profile, so elements forwarded to it need no
// copying back afterwards.
RouteHandler::RouteHandler(Route& route, const Projection& projection)
    : m_route(route), m_projection(projection), m_profileHandler(route.Profile) {}

// Every bit of the first mask must be set in m_open and no bit of the second. With (KRoute,
// KSegment | KPoint), a segment directly in the route passes, while one inside another segment
// throws KErrorCorrupt.
void RouteHandler::Require(uint32_t open, uint32_t closed) const {
  if ((m_open & open) != open || (m_open & closed) != 0) throw Result(KErrorCorrupt);
}

void RouteHandler::StartElement(const MString& uri, const MString& localName, const MString& qName,
                                const Sax::MAttributes& attributes) {
  // While the profile is open every element belongs to its handler, whatever its name, so this
  // test must come before the names are compared.
  if (m_open & KProfile) {
    m_profileHandler.StartElement(uri, localName, qName, attributes);
    return;
  }
  const MString& name = ElementName(localName, qName);
  // An element of another name is ignored and sets no bit, so its children are treated as if they
  // stood in its place.
  if (name == "VeldspireRoute")
    StartVeldspireRouteElement(attributes);
  else if (name == "VeldspireRouteProfile")
    StartVeldspireRouteProfileElement(uri, localName, qName, attributes);
  else if (name == "segment")
    StartSegmentElement(attributes);
  else if (name == "turn")
    StartTurnElement(attributes);
  else if (name == "point")
    StartPointElement(attributes);
}

void RouteHandler::EndElement(const MString& uri, const MString& localName, const MString& qName) {
  const MString& name = ElementName(localName, qName);
  if (m_open & KProfile) {
    // The profile's own end tag is forwarded before the bit is cleared, so the profile handler
    // sees both ends of its element.
    m_profileHandler.EndElement(uri, localName, qName);
    if (name == "VeldspireRouteProfile") m_open &= ~KProfile;
    return;
  }
  if (name == "VeldspireRoute")
    m_open &= ~KRoute;
  else if (name == "segment")
    m_open &= ~KSegment;
  else if (name == "turn")
    m_open &= ~KTurn;
  else if (name == "point")
    m_open &= ~KPoint;
}

void RouteHandler::StartVeldspireRouteElement(const Sax::MAttributes& attributes) {
  // Nothing has to be open for the root, but it may not stand inside itself, a segment or a point.
  Require(0, KRoute | KSegment | KPoint);
  m_open |= KRoute;
  ForEachAttribute(attributes, [this](const Text& name, const Text& value) {
    if (name == "distance")
      m_route.Distance = value.ToDouble();
    else if (name == "time")
      m_route.Time = value.ToDouble();
  });
}

void RouteHandler::StartVeldspireRouteProfileElement(const MString& uri, const MString& localName, const MString& qName,
                                                     const Sax::MAttributes& attributes) {
  Require(KRoute, KProfile | KSegment | KPoint);
  m_open |= KProfile;
  // The start tag is forwarded by hand, because StartElement forwards only what arrives once
  // KProfile is set.
  m_profileHandler.StartElement(uri, localName, qName, attributes);
}

void RouteHandler::StartSegmentElement(const Sax::MAttributes& attributes) {
  Require(KRoute, KSegment | KPoint);
  m_open |= KSegment;
  auto segment = std::make_shared<RouteSegment>();
  RouteSegment& s = *segment;
  ForEachAttribute(attributes, [&s](const Text& name, const Text& value) {
    if (name == "name")
      s.Name = value;
    else if (name == "ref")
      s.Ref = value;
    else if (name == "featureinfo")
      s.FeatureInfo.SetField(FeatureInfo::Field::RawValue, value.ToUint32());
    else if (name == "distance")
      s.Distance = value.ToDouble();
    else if (name == "time")
      s.Time = value.ToDouble();
    else if (name == "turntime")
      s.TurnTime = value.ToDouble();
    else if (name == "section")
      s.Section = value.ToInt32();
  });
  // Added at the start tag, not at the end tag, because the turn and point elements inside reach
  // their segment through Segments.back().
  m_route.Segments.push_back(std::move(segment));
}

void RouteHandler::StartTurnElement(const Sax::MAttributes& attributes) {
  // Requiring an open segment also guarantees that Segments is not empty when back() is called
  // below.
  Require(KRoute | KSegment, KTurn | KPoint);
  m_open |= KTurn;
  Turn& turn = m_route.Segments.back()->Turn;
  turn.Continue = false;
  ForEachAttribute(attributes, [&turn](const Text& name, const Text& value) {
    if (name == "type") {
      // The reverse of TurnTypeName: "left" is found at index 6 and gives type 7. A name not in
      // the table changes nothing.
      for (int32_t i = 0; i < 8; i++)
        if (value == KTurnTypeNames[i]) turn.Type = static_cast<TurnType>(i + 1);
    } else if (name == "continue") {
      if (value == "yes") turn.Continue = true;
    } else if (name == "roundabout") {
      for (int32_t i = 0; i < 3; i++)
        if (value == KRoundaboutNames[i]) turn.Roundabout = static_cast<RoundaboutState>(i + 1);
    } else if (name == "angle") {
      turn.TurnAngle = value.ToDouble();
    } else if (name == "exit") {
      turn.ExitNumber = value.ToInt32();
    }
  });
}

void RouteHandler::StartPointElement(const Sax::MAttributes& attributes) {
  Require(KRoute | KSegment, KPoint);
  m_open |= KPoint;
  bool haveLatitude = false;
  bool haveLongitude = false;
  PointFP degrees;
  ForEachAttribute(attributes, [&](const Text& name, const Text& value) {
    if (name == "lat") {
      degrees.y = value.ToDouble();
      haveLatitude = true;
    } else if (name == "lon") {
      degrees.x = value.ToDouble();
      haveLongitude = true;
    }
  });
  // The flags tell a missing attribute from a coordinate of 0, which is valid on the equator or
  // the prime meridian.
  if (!haveLatitude || !haveLongitude) throw Result(KErrorCorrupt);
  const PointFP mapUnits = m_projection.Project(degrees);
  // A point beyond the 32-bit map-unit range is refused, not clamped.
  const OutlinePoint point(GeometryDetail::RoundCoordinate(mapUnits.x), GeometryDetail::RoundCoordinate(mapUnits.y));
  // The same rounded point goes to the route's path and to the current segment's, so the whole
  // path receives the segments' points in document order.
  m_route.Path.AppendPoint(point);
  m_route.Segments.back()->Path.AppendPoint(point.x, point.y, PointType::OnCurve);
}

}  // namespace VeldspireCore
