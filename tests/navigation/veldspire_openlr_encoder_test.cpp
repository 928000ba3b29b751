// The OpenLR XML encoder and the traffic information element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_openlr_encoder.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::OpenLR;
using VeldspireTest::ErrorOf;

namespace VeldspireTest {

// Checks the XML text written by the OpenLR encoder and by TrafficInfo::WriteAsXml, as whole
// strings or as single elements. The fixture ties one CXmlEncoder to a memory stream and to a
// framework on a test map; a test calls the encoder and reads the stream back through Text or
// Values. Output piles up in that stream during a test, so later checks see earlier documents too,
// and checks that need a fresh start make their own stream and encoder. StraightRoute supplies
// routes whose lengths and directions are known beforehand.
class OpenLrEncoderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    framework = NewFramework(mapFile);
    ASSERT_NE(framework, nullptr);
    encoder = std::make_unique<CXmlEncoder>(*framework, stream, false);
  }

  std::string Text() const { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

  // A route of segments, each a straight line from its start eastwards of
  // the given length in metres (map units: 32 per metre), of the road type.
  std::unique_ptr<Route> StraightRoute(const std::vector<double>& lengths, uint32_t roadType = 4) {
    auto route = std::make_unique<Route>(RouteProfile(RouteProfileType::Car), framework->Map()->Db()->Projection());
    RouteBuilder builder(*route);
    // x runs on between segments, so each path starts where the one before ended: lengths 500 and
    // 300 give 0 to 16000 and 16000 to 25600.
    int32_t x = 0;
    for (double length : lengths) {
      Contour path;
      path.AppendPoint(OutlinePoint(x, 0));
      x += static_cast<int32_t>(length * 32);
      path.AppendPoint(OutlinePoint(x, 0));
      FeatureInfo info;
      info.SetField(FeatureInfo::Field::RawValue, RoadWord(roadType));
      builder.AppendSegment(RouteSegment(info, String(), String(), String(), length, length, 0, path.ContourByIndex(0),
                                         0, Turn(), String()));
    }
    return route;
  }

  // The values of every element of that name, in order.
  std::vector<std::string> Values(const std::string& name) const {
    std::vector<std::string> values;
    // The regex iterators point into the text, so it must be a named local that outlives the loop.
    // The pattern takes only elements without attributes or child elements.
    const std::string text = Text();
    const std::regex pattern("<" + name + ">([^<]*)</" + name + ">");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
      values.push_back((*it)[1].str());
    return values;
  }

  // Members are destroyed in reverse order, so the encoder goes before the stream and the
  // framework it was built on.
  FrameworkMapFile mapFile;
  std::unique_ptr<Framework> framework;
  MemoryOutputStream stream;
  std::unique_ptr<CXmlEncoder> encoder;
};

const char KOpenLrPrefix[] =
    "<OpenLR xmlns='http://www.openlr.org/openlr'>\n<LocationID>id &amp; more</LocationID>\n"
    "<XMLLocationReference>\n";
const char KOpenLrSuffix[] = "</XMLLocationReference>\n</OpenLR>\n";

}  // namespace VeldspireTest

using VeldspireTest::KOpenLrPrefix;
using VeldspireTest::KOpenLrSuffix;
using VeldspireTest::OpenLrEncoderFixture;

TEST_F(OpenLrEncoderFixture, GeoCoordinateDocument) {
  encoder->WriteGeoCoordinate(String("id & more"), PointFP(13.4, 52.5), CoordType::Degree);
  EXPECT_EQ(Text(), std::string(KOpenLrPrefix) +
                        "<PointLocationReference>\n<GeoCoordinate>\n<Coordinates>\n<Longitude>13.4</Longitude>\n"
                        "<Latitude>52.5</Latitude></Coordinates>\n</GeoCoordinate>\n</PointLocationReference>\n" +
                        KOpenLrSuffix);
  MemoryOutputStream declared;
  CXmlEncoder withDeclaration(*framework, declared, true);
  withDeclaration.WritePrefix(String("x"));
  // The declaration with its line break is 56 characters long; the prefix that follows it is left
  // out of the comparison.
  EXPECT_EQ(std::string(declared.Bytes().begin(), declared.Bytes().begin() + 56),
            "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n");
}

TEST_F(OpenLrEncoderFixture, ValuesAreCheckedBeforeTheyAreWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double bearing;
    const char* written;  // null: KErrorCorrupt
  };
  // Bearings come out as whole degrees from 0 to 359: 359.6 rounds to 360, which is written as 0,
  // and -90 becomes 270. A half goes up, so 0.5 gives 1. Values beyond a full turn, such as 370
  // and -361, are refused, not wrapped.
  const Case bearings[] = {{-0.2, "0"},    {359.6, "0"},    {359.4, "359"}, {0.5, "1"},         {-90, "270"},
                           {370, nullptr}, {-361, nullptr}, {nan, nullptr}, {infinity, nullptr}};
  for (const Case& c : bearings) {
    MemoryOutputStream out;
    CXmlEncoder e(*framework, out, false);
    const uint32_t error = ErrorOf([&] { e.WriteBearing(c.bearing); });
    if (c.written) {
      EXPECT_EQ(error, KErrorNone) << c.bearing;
      EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "<BEAR>" + std::string(c.written) + "</BEAR>\n");
    } else {
      EXPECT_EQ(error, KErrorCorrupt) << c.bearing;
      EXPECT_TRUE(out.Bytes().empty());
    }
  }
  // Never "nan" or "inf" in the XML: the values that are no numbers give
  // KErrorCorrupt.
  for (double bad : {nan, infinity, -infinity}) {
    EXPECT_EQ(ErrorOf([&] { encoder->WriteDistanceToNextPoint(bad); }), KErrorCorrupt);
    EXPECT_EQ(ErrorOf([&] { encoder->WriteRadius(bad); }), KErrorCorrupt);
    EXPECT_EQ(ErrorOf([&] { encoder->WriteCoord("Coordinates", PointFP(bad, 1)); }), KErrorCorrupt);
    // Here the longitude is good and only the latitude is bad. As the stream must still be empty
    // afterwards, both have to be checked before the opening tag goes out.
    EXPECT_EQ(ErrorOf([&] { encoder->WriteCoord("Coordinates", PointFP(1, bad)); }), KErrorCorrupt);
  }
  // The rounded value decides: -0.6 would become -1 and is refused, while -0.4, written further
  // down, becomes 0 and passes.
  EXPECT_EQ(ErrorOf([&] { encoder->WriteDistanceToNextPoint(-0.6); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteRadius(-1); }), KErrorCorrupt);
  // The casts make enum values that have no text to write, so they must end in an error.
  EXPECT_EQ(ErrorOf([&] { encoder->WriteFormOfWay(static_cast<LRFormOfWay>(8)); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteSideOfRoad(static_cast<SideOfRoad>(4)); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteOrientation(static_cast<RoadOrientation>(-1)); }), KErrorCorrupt);
  EXPECT_TRUE(stream.Bytes().empty());
  encoder->WriteDistanceToNextPoint(-0.4);
  encoder->WriteRadius(2.5);
  encoder->WriteFormOfWay(LRFormOfWay::TrafficSquare);
  encoder->WriteSideOfRoad(SideOfRoad::Both);
  encoder->WriteOrientation(RoadOrientation::AgainstLineDirection);
  encoder->WriteFunctionalRoadClass(LRFunctionalRoadClass::FRC3);
  encoder->WriteLowestFunctionalRoadClass(LRFunctionalRoadClass::FRC5);
  EXPECT_EQ(Text(),
            "<DNP>0</DNP>\n<Radius>3</Radius>\n<FOW>TRAFFICSQUARE</FOW>\n<SideOfRoad>BOTH</SideOfRoad>\n"
            "<Orientation>AGAINST_LINE_DIRECTION</Orientation>\n<FRC>FRC3</FRC>\n<LFRCNP>FRC5</LFRCNP>\n");
}

TEST_F(OpenLrEncoderFixture, AreasAndTheirLimits) {
  const PointFP corners[] = {{1, 2}, {3, 4}, {5, 2}};
  const CoordSet set(&corners[0].x, &corners[0].y, sizeof(PointFP), 3);
  // A grid without columns is refused, and so is one of 32768 rows, one more than a signed 16-bit
  // number holds.
  EXPECT_EQ(ErrorOf([&] { encoder->WriteGrid(String("g"), corners[0], corners[1], CoordType::Degree, 0, 3); }),
            KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteGrid(String("g"), corners[0], corners[1], CoordType::Degree, 3, 32768); }),
            KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] {
              encoder->WritePolygon(String("p"), CoordSet(&corners[0].x, &corners[0].y, sizeof(PointFP), 2),
                                    CoordType::Degree);
            }),
            KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteGeoCoordinate(String(), corners[0], CoordType::Degree); }),
            KErrorInvalidArgument);
  EXPECT_TRUE(stream.Bytes().empty());

  encoder->WriteGrid(String("g"), corners[0], corners[1], CoordType::Degree, 2, 3);
  EXPECT_NE(Text().find("<GridLocationReference>\n<Rectangle>\n<LowerLeft>\n<Longitude>1</Longitude>\n"
                        "<Latitude>2</Latitude></LowerLeft>\n<UpperRight>\n<Longitude>3</Longitude>\n"
                        "<Latitude>4</Latitude></UpperRight>\n</Rectangle>\n"
                        "<NumColumns>2</NumColumns><NumRows>3</NumRows>\n</GridLocationReference>\n"
                        "</AreaLocationReference>\n"),
            std::string::npos)
      << Text();
  encoder->WritePolygon(String("p"), set, CoordType::Degree);
  // Two longitudes come from the grid's corners and three from the polygon: the first corner is
  // not repeated to close the ring.
  EXPECT_EQ(Values("Longitude").size(), 5u);
  encoder->WriteCircle(String("c"), corners[0], CoordType::Degree, 150.4);
  EXPECT_EQ(Values("Radius"), std::vector<std::string>{"150"});
  encoder->WriteRectangle(String("r"), corners[0], corners[1], CoordType::Degree);
  EXPECT_EQ(Values("LocationID"), (std::vector<std::string>{"g", "p", "c", "r"}));
}

TEST_F(OpenLrEncoderFixture, LongSegmentsArePointedEvery15Kilometres) {
  const std::unique_ptr<Route> route = StraightRoute({40000, 1000});
  encoder->WriteLineHelper(String("line"), *route);
  // 40000 m is cut into 15000, 15000 and a rest of 10000, and the second segment adds 1000. Four
  // distances join five points; the last point has no next one and so no DNP.
  EXPECT_EQ(Values("DNP"), (std::vector<std::string>{"15000", "15000", "10000", "1000"}));
  // The first four points look ahead, east at 90 degrees. The last has no road ahead and takes its
  // bearing back along the line, at 270.
  EXPECT_EQ(Values("BEAR"), (std::vector<std::string>{"90", "90", "90", "90", "270"}));
  EXPECT_EQ(Values("FRC").size(), 5u);
  EXPECT_EQ(Text().find("<Offsets>"), std::string::npos);
  const std::vector<std::string> longitudes = Values("Longitude");
  ASSERT_EQ(longitudes.size(), 5u);
  const double x0 = std::stod(longitudes[0]);
  const double x1 = std::stod(longitudes[1]);
  const double x4 = std::stod(longitudes[4]);
  // Points 0, 1 and 4 lie at 0, 15 and 41 km. The ratio of their longitude differences, about
  // 2.733, does not depend on the scale between metres and degrees.
  EXPECT_NEAR((x4 - x0) / (x1 - x0), 41.0 / 15, 1e-3);
  EXPECT_EQ(Text().rfind("<LastLocationReferencePoint>"), Text().find("<LastLocationReferencePoint>"));
}

TEST_F(OpenLrEncoderFixture, StubsGiveOffsetsOnLinesOnly) {
  std::unique_ptr<Route> route = StraightRoute({500});
  // The road continues 100 m behind the start and 40.5 m beyond the end.
  route->StartPathToJunction.Path.AppendPoint(OutlinePoint(-3200, 0));
  route->StartPathToJunction.Path.AppendPoint(OutlinePoint(0, 0));
  route->StartPathToJunction.Distance = 100;
  route->EndPathToJunction.Path.AppendPoint(OutlinePoint(16000, 0));
  route->EndPathToJunction.Path.AppendPoint(OutlinePoint(17296, 0));
  // The distance is set beside the path and has to agree with it: 1296 map units at 32 per metre
  // are 40.5 m. The half shows the rounding, as both DNP and NegOff must say 41.
  route->EndPathToJunction.Distance = 40.5;
  encoder->WriteLineHelper(String("line"), *route);
  // Each stub becomes a leg of its own, so the line reaches from junction to junction, and the
  // offsets say how much to cut off at either end to get the 500 m route back.
  EXPECT_EQ(Values("DNP"), (std::vector<std::string>{"100", "500", "41"}));
  EXPECT_NE(Text().find("<Offsets>\n<PosOff>100</PosOff><NegOff>41</NegOff></Offsets>\n</LineLocationReference>"),
            std::string::npos)
      << Text();
  const std::vector<std::string> longitudes = Values("Longitude");
  ASSERT_EQ(longitudes.size(), 4u);
  EXPECT_LT(std::stod(longitudes[0]), std::stod(longitudes[1]));

  MemoryOutputStream closed;
  CXmlEncoder closedEncoder(*framework, closed, false);
  std::unique_ptr<Route> loop = StraightRoute({500, 300});
  closedEncoder.WriteClosedLineHelper(String("loop"), *loop);
  const std::string text(closed.Bytes().begin(), closed.Bytes().end());
  EXPECT_EQ(text.find("Offsets"), std::string::npos);
  EXPECT_NE(text.find("<AreaLocationReference>\n<ClosedLineLocationReference>\n<LocationReferencePoint>"),
            std::string::npos);
}

TEST_F(OpenLrEncoderFixture, PointOnARouteAndBrokenSegments) {
  std::unique_ptr<Route> route = StraightRoute({500, 300});
  const PointFP poi(0.001, 0.002);
  // x 20000 lies 625 m along the route, inside the second segment, which covers 500 to 800 m. Only
  // that segment becomes the reference line, hence the single DNP of 300.
  encoder->WritePointHelper(String("poi"), *route, Point(20000, 100), &poi, SideOfRoad::Left,
                            RoadOrientation::WithLineDirection);
  EXPECT_NE(Text().find("<PointLocationReference>\n<PoiWithAccessPoint>\n<Coordinates>\n<Longitude>0.001</"),
            std::string::npos)
      << Text();
  EXPECT_EQ(Values("DNP"), std::vector<std::string>{"300"});
  EXPECT_EQ(Values("SideOfRoad"), std::vector<std::string>{"LEFT"});

  // A segment path of one point: the open elements are closed on the way
  // out.
  route->Segments[1]->Path = Contour();
  route->Segments[1]->Path.AppendPoint(OutlinePoint(1, 1));
  MemoryOutputStream out;
  CXmlEncoder broken(*framework, out, false);
  EXPECT_EQ(ErrorOf([&] { broken.WriteLineHelper(String("x"), *route); }), KErrorCorrupt);
  const std::string text(out.Bytes().begin(), out.Bytes().end());
  EXPECT_NE(text.find("</LocationReferencePoint>\n</LineLocationReference>\n"), std::string::npos) << text;
  // After an error the document is not completed; without the closing OpenLR tag an XML parser
  // rejects it.
  EXPECT_EQ(text.find("</OpenLR>"), std::string::npos);
}

TEST_F(OpenLrEncoderFixture, WrittenDocumentsAreWellFormed) {
  VELDSPIRE_REQUIRE_TOOL("xmllint");
  const std::unique_ptr<Route> route = StraightRoute({20000, 700, 300});
  route->StartPathToJunction.Path.AppendPoint(OutlinePoint(-640, 0));
  route->StartPathToJunction.Path.AppendPoint(OutlinePoint(0, 0));
  route->StartPathToJunction.Distance = 20;
  // This encoder writes to the fixture's stream, so Text can read its output. The fixture's own
  // encoder must write nothing in this test, because an XML declaration has to be the very first
  // thing in a document.
  CXmlEncoder declared(*framework, stream, true);
  declared.WriteLineHelper(String("<route & co>"), *route);
  const VeldspireTest::TempFile file(Text());
  // The messages of xmllint are merged into the output and the echo runs only on exit status 0, so
  // a complaint changes the compared text and is shown in the failure.
  EXPECT_EQ(VeldspireTest::CommandOutput("xmllint --noout '" + file.Path() + "' 2>&1 && echo ok"), "ok\n");
}

TEST(TrafficInfoTest, WrittenAttributesAndVehicles) {
  struct Case {
    double speed;
    uint32_t vehicles;
    std::string text;
  };
  // Speeds of 0 and below are written as blocked; 255 and infinity give no attribute at all. Each
  // vehicle bit set here adds one line: three for 0x70000000, one for 0x08000000.
  const Case cases[] = {
      {0, 0x70000000,
       "<TrafficInfo blocked='yes'>\n<vehicle type='bicycle'/>\n<vehicle type='motor_vehicle'/>\n"
       "<vehicle type='emergency'/>\n</TrafficInfo>\n"},
      {-5, 0, "<TrafficInfo blocked='yes'>\n</TrafficInfo>\n"},
      {50.5, 0x08000000, "<TrafficInfo speed='50.5'>\n<vehicle type='pedestrian'/>\n</TrafficInfo>\n"},
      {255, 0, "<TrafficInfo>\n</TrafficInfo>\n"},
      {std::numeric_limits<double>::infinity(), 0, "<TrafficInfo>\n</TrafficInfo>\n"},
  };
  for (const Case& c : cases) {
    TrafficInfo info;
    info.Speed = c.speed;
    info.VehicleTypes = c.vehicles;
    MemoryOutputStream out;
    info.WriteAsXml(out);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), c.text) << c.speed;
  }
  TrafficInfo nan;
  // NaN compares false with every number, so a range test alone can let it through. It must be
  // caught before the opening tag is written.
  nan.Speed = std::numeric_limits<double>::quiet_NaN();
  MemoryOutputStream out;
  EXPECT_EQ(ErrorOf([&] { nan.WriteAsXml(out); }), KErrorCorrupt);
  EXPECT_TRUE(out.Bytes().empty());
}
