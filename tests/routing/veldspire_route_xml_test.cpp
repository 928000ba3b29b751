// Routes as XML, written and read back, and as GPX, read by independent
// GPX readers (gpsbabel and GDAL's ogr2ogr).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_projection.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CommandOutput;
using VeldspireTest::ErrorOf;

namespace {

// Sphere radius in metres, shared by MercatorDegrees and MapUnits. The two are inverses of each
// other only while both use this same value.
constexpr double KEarthRadius = 6378137;

// Builds a new Projection on each call, so a route that is written and the route read back from it
// hold separate objects made from one definition.
std::shared_ptr<Projection> WebMercator() { return std::make_shared<Projection>(String(KWebMercatorDefinition)); }

// Longitude and latitude of a point in map units under spherical Web
// Mercator, by the closed formulas.
PointFP MercatorDegrees(const Point& p) {
  // Both formulas count 32 map units to the projected metre, so dividing by 32 and then by the
  // radius leaves radians. For x = -473001 that is -14781.28 m, then -0.0023175 radians, or about
  // -0.13278 degrees of longitude.
  const double x = p.x / 32.0 / KEarthRadius;
  const double y = p.y / 32.0 / KEarthRadius;
  // The result holds longitude in x and latitude in y, in degrees. atan(sinh(y)) undoes the
  // asinh(tan(latitude)) of MapUnits.
  return PointFP(x * 180 / std::numbers::pi, std::atan(std::sinh(y)) * 180 / std::numbers::pi);
}

// Inverse of MercatorDegrees, but rounded to whole map units, so converting there and back can
// change the last digits. Half a unit is 1/64 m on the projection, about 1.4e-7 degrees of
// longitude.
Point MapUnits(double longitude, double latitude) {
  const double x = longitude * std::numbers::pi / 180 * KEarthRadius * 32;
  const double y = std::asinh(std::tan(latitude * std::numbers::pi / 180)) * KEarthRadius * 32;
  return RoundedPoint(PointFP(x, y));
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Serialises a turn on its own, without a route or segment around it, so the result is exactly
// what the turn contributes. It is an empty string if the turn writes nothing.
std::string TurnXml(const Turn& turn) {
  MemoryOutputStream stream;
  turn.WriteAsXml(stream);
  return AsText(stream.Bytes());
}

// The two texts starting with "ignored" fill fields that the XML does not store.
// WrittenAndReadBack expects them empty after reading, a check that would prove nothing if they
// were empty here too. The time argument excludes the turn: 30 with a turnTime of 4.5 is written
// as time='34.5'.
std::shared_ptr<RouteSegment> Segment(const char* name, const char* ref, uint32_t featureInfo, double distance,
                                      double time, double turnTime, const std::vector<Point>& points, int section,
                                      const Turn& turn) {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, featureInfo);
  return std::make_shared<RouteSegment>(info, String(name), String(ref), String("ignored destination"), distance, time,
                                        turnTime, ContourView(points.data(), points.size(), false), section, turn,
                                        String("ignored instructions"));
}

// A route in central London: two segments sharing their joining point, the
// second after a roundabout, with names that need escaping.
Route LondonRoute() {
  RouteProfile profile(RouteProfileType::Car);
  profile.Name = "O'Neil <&>";
  profile.TollPenalty = 0.5;
  Route route(profile, WebMercator());
  const Point a = MapUnits(-0.1276, 51.5072);
  const Point b = MapUnits(-0.1270, 51.5080);
  const Point c = MapUnits(-0.1245, 51.5081);
  const Point d = MapUnits(-0.1240, 51.5101);
  Turn first;
  // With no turn element in the document, this angle and the false Continue below are lost on
  // writing; after reading, the test expects 0 and true instead.
  first.TurnAngle = 12;  // type none: no turn element
  first.Continue = false;
  Turn roundabout;
  roundabout.Type = TurnType::BearLeft;
  roundabout.Continue = false;
  roundabout.Roundabout = RoundaboutState::Exit;
  roundabout.TurnAngle = -33.25;
  roundabout.ExitNumber = 3;
  // The direction, the number of choices and the junction name have no attribute in the turn
  // element. They are set to non-default values so that reading them back as 0 and empty shows
  // they were not stored.
  roundabout.InDirection = 80;
  roundabout.Choices = 4;
  roundabout.JunctionName = String("Circus");
  // The feature word appears in the XML in decimal: 0xC4C3 becomes featureinfo='50371', and 0x2A83
  // in the next segment becomes 10883.
  route.Segments.push_back(Segment("O'Brien & Sons <Lane>", "A&B'1", 0xC4C3, 98.5, 21.25, 0, {a, b}, 0, first));
  route.Segments.push_back(Segment("\"Quay\" Street", "", 0x2A83, 180.75, 30, 4.5, {b, c, d}, 1, roundabout));
  // The totals are set by hand to match the segments: 98.5 + 180.75 = 279.25, and 21.25 + 30 + 4.5
  // = 55.75. All of these are exact binary fractions, so both the written text and the values read
  // back can be compared for equality.
  route.Distance = 279.25;
  route.Time = 55.75;
  // Point b ends the first segment and starts the second but goes into the route's path once,
  // which is also how the reader builds that path.
  for (const Point& p : {a, b, c, d}) route.Path.AppendPoint(OutlinePoint(p));
  return route;
}

// The stream is given a pointer into xml, so the string must live until the constructor returns.
// Failures leave the constructor as exceptions, which is why the failure tests call this inside
// ErrorOf.
Route ReadRoute(const std::string& xml, std::shared_ptr<Projection> projection = WebMercator()) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return Route(stream, std::move(projection));
}

std::string RouteDocument(const std::string& body) { return "<VeldspireRoute>" + body + "</VeldspireRoute>"; }

// The fields of a comma-separated line, without their quotation marks.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  // Splits at each comma, even one inside quotation marks, so it suits only values without commas.
  // An empty field after a final comma is dropped, and callers therefore check the field count
  // before indexing.
  while (std::getline(s, field, ',')) {
    // The size check keeps a field of one quotation mark from counting as both the opening and the
    // closing mark.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    fields.push_back(field);
  }
  return fields;
}

// The fatal ASSERT macros need a void function, so a missing column is recorded as a non-fatal
// failure. The caller then goes on with column 0, and the test still counts as failed.
size_t Column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); i++)
    if (header[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

}  // namespace

TEST(RouteXmlTest, TurnElements) {
  struct Case {
    const char* name;
    TurnType type;
    bool continues;
    RoundaboutState roundabout;
    double angle;
    int32_t exit;
    const char* xml;
  };
  // The expected texts fix the attribute order: type, continue, roundabout, angle, exit. The angle
  // is written even when 0, while continue appears only when true, roundabout only when not None
  // and exit only when not 0. Enum values outside the known range become 'unknown'. Type None
  // suppresses the whole element, whatever the other fields hold.
  const Case cases[] = {
      {"right", TurnType::Right, false, RoundaboutState::None, 90, 0, "<turn type='right' angle='90'/>\n"},
      {"roundabout exit", TurnType::BearRight, false, RoundaboutState::Exit, -12.5, 2,
       "<turn type='bear-right' roundabout='exit' angle='-12.5' exit='2'/>\n"},
      {"continuing", TurnType::Ahead, true, RoundaboutState::Enter, 0.1, 0,
       "<turn type='ahead' continue='yes' roundabout='enter' angle='0.1'/>\n"},
      {"unknown values", static_cast<TurnType>(42), false, static_cast<RoundaboutState>(9), 0, 0,
       "<turn type='unknown' roundabout='unknown' angle='0'/>\n"},
      {"no turn", TurnType::None, false, RoundaboutState::Exit, 45, 1, ""},
  };
  for (const Case& c : cases) {
    Turn turn;
    turn.Type = c.type;
    turn.Continue = c.continues;
    turn.Roundabout = c.roundabout;
    turn.TurnAngle = c.angle;
    turn.ExitNumber = c.exit;
    // Set in each case although no expected text mentions it, which shows that TurnOff is not
    // written.
    turn.TurnOff = true;
    EXPECT_EQ(TurnXml(turn), c.xml) << c.name;
  }
}

TEST(RouteXmlTest, WrittenAndReadBack) {
  const Route route = LondonRoute();
  MemoryOutputStream stream;
  ASSERT_EQ(route.WriteAsXml(stream), KErrorNone);
  const std::string xml = AsText(stream.Bytes());
  // Attributes are delimited by apostrophes, so an apostrophe in a name must be written as &apos;
  // or it would end the value early.
  EXPECT_TRUE(
      xml.starts_with("<VeldspireRoute distance='279.25' time='55.75'>\n<VeldspireRouteProfile "
                      "name='O&apos;Neil &lt;&amp;&gt;'"))
      << xml;
  // The first segment goes straight from its start tag to its points because its turn has no type.
  // The latitude is compared only up to 51.507, since the later digits depend on rounding to map
  // units.
  EXPECT_NE(xml.find("<segment name='O&apos;Brien &amp; Sons &lt;Lane&gt;' ref='A&amp;B&apos;1' featureinfo='50371' "
                     "distance='98.5' time='21.25' turntime='0' section='0'>\n<point lat='51.507"),
            std::string::npos)
      << xml;
  // The written time includes the turn, 30 + 4.5 = 34.5, with turntime repeating the 4.5. The turn
  // element comes before the points.
  EXPECT_NE(xml.find("<segment name='&quot;Quay&quot; Street' ref='' featureinfo='10883' distance='180.75' "
                     "time='34.5' turntime='4.5' section='1'>\n<turn type='bear-left' roundabout='exit' "
                     "angle='-33.25' exit='3'/>\n"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(xml.ends_with("</segment>\n</VeldspireRoute>\n"));

  const Route back = ReadRoute(xml);
  EXPECT_EQ(back.Distance, route.Distance);
  EXPECT_EQ(back.Time, route.Time);
  EXPECT_EQ(back.Profile, route.Profile);
  // Exact equality of integer points requires the written degrees to carry enough digits for the
  // reader to round back to the same map unit.
  EXPECT_EQ(back.Path.PointVector(), route.Path.PointVector()) << "the shared joining point appears once";
  ASSERT_EQ(back.Segments.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const RouteSegment& s = *route.Segments[i];
    const RouteSegment& r = *back.Segments[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.Name, s.Name);
    EXPECT_EQ(r.Ref, s.Ref);
    EXPECT_EQ(r.FeatureInfo, s.FeatureInfo);
    EXPECT_EQ(r.Distance, s.Distance);
    EXPECT_EQ(r.Time, s.Time);
    EXPECT_EQ(r.TurnTime, s.TurnTime);
    EXPECT_EQ(r.Section, s.Section);
    EXPECT_TRUE(r.Path == s.Path) << "each segment keeps its own joining point";
    EXPECT_EQ(r.Turn.Type, s.Turn.Type);
    EXPECT_EQ(r.Turn.Roundabout, s.Turn.Roundabout);
    EXPECT_EQ(r.Turn.ExitNumber, s.Turn.ExitNumber);
    // Not stored: they read back as their defaults.
    EXPECT_TRUE(r.Destination.IsEmpty());
    EXPECT_TRUE(r.Instructions.IsEmpty());
    EXPECT_EQ(r.Turn.InDirection, 0);
    EXPECT_EQ(r.Turn.Choices, 0);
    EXPECT_TRUE(r.Turn.JunctionName.IsEmpty());
  }
  // A segment without turn element reads back continuing, angle 0.
  EXPECT_TRUE(back.Segments[0]->Turn.Continue);
  EXPECT_EQ(back.Segments[0]->Turn.TurnAngle, 0);
  EXPECT_FALSE(back.Segments[1]->Turn.Continue);
  EXPECT_EQ(back.Segments[1]->Turn.TurnAngle, -33.25);

  // Written again, the route gives the same document but for the turn
  // without type, which had no element in the first place.
  MemoryOutputStream again;
  ASSERT_EQ(back.WriteAsXml(again), KErrorNone);
  EXPECT_EQ(AsText(again.Bytes()), xml);
}

TEST(RouteXmlTest, ReadingElementsAndTheirDefaults) {
  // Without a profile element the route keeps the car profile; a turn reads
  // "continue" only as "yes"; unknown names leave the defaults.
  const Route route =
      ReadRoute(RouteDocument("<segment name='x' featureinfo='4294967295' section='-2' colour='red'>"
                              "<turn type='sideways' continue='true' roundabout='exit' angle='1e2' exit='7'/>"
                              "<point lat='0' lon='0'/><point lon='0' lat='0'/><point lat='0.001' lon='0'/></segment>"
                              "<segment><point lat='0.001' lon='0'/></segment><unknown/>"));
  EXPECT_EQ(route.Profile, RouteProfile(RouteProfileType::Car));
  // A distance attribute missing from the route element reads as 0; it is not summed from the
  // segments.
  EXPECT_EQ(route.Distance, 0);
  ASSERT_EQ(route.Segments.size(), 2u);
  const RouteSegment& s = *route.Segments[0];
  // The decimal 4294967295 is the largest 32-bit value, so the word has to be read as unsigned.
  EXPECT_EQ(s.FeatureInfo.RawValue(), 0xFFFFFFFFu);
  EXPECT_EQ(s.Section, -2);
  // The unknown type name leaves None, yet the other attributes of the same element are still
  // read, as the checks below show.
  EXPECT_EQ(s.Turn.Type, TurnType::None);
  // The value 'true' counts as not continuing because it is not 'yes'. The second segment has no
  // turn element at all and keeps the default, which is true.
  EXPECT_FALSE(s.Turn.Continue);
  EXPECT_EQ(s.Turn.Roundabout, RoundaboutState::Exit);
  EXPECT_EQ(s.Turn.TurnAngle, 100);
  EXPECT_EQ(s.Turn.ExitNumber, 7);
  EXPECT_EQ(s.Path.Points(), 3u) << "a segment keeps repeated points";
  EXPECT_EQ(route.Segments[1]->FeatureInfo, FeatureInfo());
  EXPECT_TRUE(route.Segments[1]->Turn.Continue);
  // The segments hold four points, (0, 0) twice and latitude 0.001 twice, the last repeat falling
  // across the segment boundary. The route's path drops both repeats and keeps two points, the
  // second at y = 3562.
  EXPECT_EQ(route.Path.PointVector(), (std::vector<Point>{{0, 0}, MapUnits(0, 0.001)}));

  // A profile inside a route starts from the car profile: the access flags
  // and the gradient mask start from nothing, omitted road types stay.
  const Route walking = ReadRoute(
      RouteDocument("<VeldspireRouteProfile name='w'><vehicle type='pedestrian'/><road type='motorway' speed='0'/>"
                    "</VeldspireRouteProfile>"));
  EXPECT_EQ(walking.Profile.Name, "w");
  EXPECT_EQ(walking.Profile.VehicleType.AccessFlags, 0x08000000u);
  EXPECT_EQ(walking.Profile.GradientsApplyTo, 0u);
  // Index 0 is the motorway, whose explicit 0 replaces the car speed. Index 1 is not named in the
  // document and keeps the car profile's 80.
  EXPECT_EQ(walking.Profile.Speed[0], 0);
  EXPECT_EQ(walking.Profile.Speed[1], 80);
}

TEST(RouteXmlTest, ReadingFailures) {
  struct Case {
    const char* name;
    std::string xml;
    // The error code expected, or 0 where any failure will do.
    uint32_t code;
  };
  // Apart from the last, these documents are well-formed XML that breaks the rules of nesting or
  // lacks a required coordinate, and they must give KErrorCorrupt. The last has coordinates that
  // cannot be held in map units, and only the fact of failure is checked.
  const Case cases[] = {
      {"segment outside the route", "<segment/>", KErrorCorrupt},
      {"route in a route", RouteDocument("<VeldspireRoute/>"), KErrorCorrupt},
      {"segment in a segment", RouteDocument("<segment><segment/></segment>"), KErrorCorrupt},
      {"point outside a segment", RouteDocument("<point lat='1' lon='2'/>"), KErrorCorrupt},
      {"turn outside a segment", RouteDocument("<turn type='left'/>"), KErrorCorrupt},
      {"turn in a turn", RouteDocument("<segment><turn><turn/></turn></segment>"), KErrorCorrupt},
      {"profile in a segment", RouteDocument("<segment><VeldspireRouteProfile/></segment>"), KErrorCorrupt},
      {"profile in a profile", RouteDocument("<VeldspireRouteProfile><VeldspireRouteProfile/></VeldspireRouteProfile>"),
       KErrorCorrupt},
      {"point without latitude", RouteDocument("<segment><point lon='2'/></segment>"), KErrorCorrupt},
      {"point without attributes", RouteDocument("<segment><point/></segment>"), KErrorCorrupt},
      {"point beyond the map units", RouteDocument("<segment><point lat='0' lon='1e300'/></segment>"), 0},
  };
  for (const Case& c : cases) {
    const uint32_t code = ErrorOf([&] { ReadRoute(c.xml); });
    if (c.code)
      EXPECT_EQ(code, c.code) << c.name;
    else
      EXPECT_NE(code, KErrorNone) << c.name;
  }
  // The mismatched end tag is an error of XML itself, so the code comes from the range starting at
  // KErrorXmlBase rather than being KErrorCorrupt. The exact code is left open.
  EXPECT_GE(ErrorOf([] { ReadRoute("<VeldspireRoute><segment></VeldspireRoute>"); }), KErrorXmlBase);
}

TEST(RouteXmlTest, NoProjectionGivesACodeAndWritesNothing) {
  Route route = LondonRoute();
  route.Projection = nullptr;
  MemoryOutputStream xml;
  // The writers report failure through their return value, while reading throws, hence the plain
  // comparison here and ErrorOf below.
  EXPECT_EQ(route.WriteAsXml(xml), KErrorNoProjection);
  MemoryOutputStream gpx;
  EXPECT_EQ(route.WriteAsGpx(gpx), KErrorNoProjection);
  // Holds only if the projection is checked before the first byte goes out, so a caller is not
  // left with half a document.
  EXPECT_TRUE(xml.Bytes().empty());
  EXPECT_TRUE(gpx.Bytes().empty());
  // The document has no points to convert, yet reading it still demands a projection.
  EXPECT_EQ(ErrorOf([] { ReadRoute(RouteDocument(""), nullptr); }), KErrorNoProjection);
  // Even with a projection, a failing stream gives its code.
  class Failing : public OutputStream {
    // Throws on the first write. The writers must catch this and return its code; an escaping
    // exception would fail the test.
    void Write(const uint8_t*, size_t) override { throw Result(KErrorIo); }
  } failing;
  EXPECT_EQ(LondonRoute().WriteAsXml(failing), KErrorIo);
  EXPECT_EQ(LondonRoute().WriteAsGpx(failing), KErrorIo);
}

TEST(RouteGpxTest, DocumentShape) {
  MemoryOutputStream stream;
  ASSERT_EQ(LondonRoute().WriteAsGpx(stream), KErrorNone);
  const std::string gpx = AsText(stream.Bytes());
  EXPECT_TRUE(
      gpx.starts_with("<gpx creator='Veldspire' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
                      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                      "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 "
                      "http://www.topografix.com/GPX/1/1/gpx.xsd'>\n<rte>\n<rtept lat='51.507"))
      << gpx;
  // The closing '/> belongs to the last point, so each point is an empty element and the whole
  // path lies in one rte.
  EXPECT_TRUE(gpx.ends_with("'/>\n</rte>\n</gpx>\n"));
}

// The route's points as independent GPX readers see them.
TEST(RouteGpxTest, IndependentReadersSeeTheRoutePoints) {
  // Only the path is replaced below; the segments keep their old points. The readers can then
  // match the expected points only if the GPX is written from the path.
  Route route = LondonRoute();
  // Points away from round degrees, so that every digit counts.
  route.Path.Clear();
  for (const Point& p : {Point(-473001, 214862715), Point(-455123, 214872001), Point(-432109, 214899999)})
    route.Path.AppendPoint(OutlinePoint(p));
  MemoryOutputStream stream;
  ASSERT_EQ(route.WriteAsGpx(stream), KErrorNone);
  const VeldspireTest::TempFile file(stream.Bytes());
  std::vector<PointFP> expected;
  // The expected degrees come from the closed formulas and not from Projection, so an error in
  // Projection cannot cancel itself out.
  for (const Point& p : route.Path.PointVector()) expected.push_back(MercatorDegrees(p));

  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  {
    // Error output is merged into the CSV, so a message from the tool shows up as an unexpected
    // line and is quoted by the failing check.
    std::stringstream lines(CommandOutput("gpsbabel -r -i gpx -f '" + file.Path() + "' -o unicsv -F - 2>&1"));
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = Fields(line);
    const size_t latitude = Column(header, "Latitude");
    const size_t longitude = Column(header, "Longitude");
    size_t count = 0;
    while (std::getline(lines, line)) {
      const std::vector<std::string> fields = Fields(line);
      // Must come before expected is indexed: a surplus line would otherwise read past its end.
      // Too few lines are caught by the count after the loop.
      ASSERT_LT(count, expected.size()) << line;
      ASSERT_GT(fields.size(), std::max(latitude, longitude)) << line;
      // gpsbabel prints 6 decimals.
      EXPECT_NEAR(std::stod(fields[latitude]), expected[count].y, 5.1e-7) << "gpsbabel point " << count;
      // Rounding to 6 decimals can be off by 5e-7; the extra 1e-8 leaves room for floating-point
      // error.
      EXPECT_NEAR(std::stod(fields[longitude]), expected[count].x, 5.1e-7) << "gpsbabel point " << count;
      count++;
    }
    EXPECT_EQ(count, expected.size());
  }

  VELDSPIRE_REQUIRE_TOOL("ogr2ogr");
  // route_points is the layer in which GDAL presents the points of GPX routes, and GEOMETRY=AS_XY
  // adds their coordinates as columns X and Y.
  std::stringstream lines(
      CommandOutput("ogr2ogr -f CSV /vsistdout/ '" + file.Path() + "' route_points -lco GEOMETRY=AS_XY 2>&1"));
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> header = Fields(line);
  const size_t x = Column(header, "X");
  const size_t y = Column(header, "Y");
  // Index of the route a point belongs to. A value other than 0 would mean the path had been split
  // into several routes.
  const size_t routeId = Column(header, "route_fid");
  size_t count = 0;
  while (std::getline(lines, line)) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_LT(count, expected.size()) << line;
    ASSERT_GT(fields.size(), std::max({x, y, routeId})) << line;
    EXPECT_EQ(fields[routeId], "0") << "one route";
    // Tighter than the gpsbabel check. One map unit is about 2.8e-7 degrees of longitude, and
    // about 1.7e-7 of latitude near 51.5 degrees, so an error of a single unit fails here.
    EXPECT_NEAR(std::stod(fields[x]), expected[count].x, 1e-7) << "ogr2ogr point " << count;
    EXPECT_NEAR(std::stod(fields[y]), expected[count].y, 1e-7) << "ogr2ogr point " << count;
    count++;
  }
  EXPECT_EQ(count, expected.size());
}
