// OpenLR locations routed on a framework's roads: lines and closed lines
// through points, points on roads, and LocationRef written as XML, over a
// grid town whose A* graph is stored in its map file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "navigation/veldspire_openlr_encoder.h"
#include "navigation/veldspire_traffic.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// The suite's map file and the coordinates from OpenLrRouteJunction both come from these options.
// They must stay the same for both, or the test points would no longer fall on junctions of the
// stored town.
VeldspireTest::GridTownOptions OpenLrRouteTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 8;
  options.seed = 5;
  return options;
}

// Computes the junction's place from the town options alone, without opening the map, and widens
// the integer map units to floating point.
PointFP OpenLrRouteJunction(int32_t x, int32_t y) {
  const Point p = VeldspireTest::GridJunction(OpenLrRouteTownOptions(), x, y);
  return PointFP(p.x, p.y);
}

// Every match of the pattern's first group.
std::vector<std::string> OpenLrRouteMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> values;
  // The pattern needs a group: without one, (*it)[1] is an unmatched group and gives an empty
  // string. That is why callers that only count an element still put it in parentheses.
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1].str());
  return values;
}

}  // namespace

class OpenLrRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The town is built once for the whole suite, and each test then opens its own framework on
    // the file. The raw pointer is owned by the suite and freed in TearDownTestSuite.
    s_town = new VeldspireTest::TempFile(
        VeldspireTest::StoredRoadMapFileBytes(VeldspireTest::GridTown(OpenLrRouteTownOptions())));
  }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(s_town->Path());
    Result error;
    framework = Framework::New(error, param);
    // Stops here on failure, because the next line dereferences the framework.
    ASSERT_EQ(error, KErrorNone);
    encoder = std::make_unique<OpenLR::CXmlEncoder>(*framework, stream, false);
  }
  std::string Text() const { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }
  // The written coordinates, in map units.
  std::vector<PointFP> WrittenPoints() const {
    // Pairs the i-th longitude with the i-th latitude in document order, so the result keeps the
    // order in which points were written. Degrees are turned back into map units to compare with
    // the routes and inputs of the tests.
    std::vector<PointFP> points;
    const std::string text = Text();
    const std::vector<std::string> lon = OpenLrRouteMatches(text, "<Longitude>([^<]*)</Longitude>");
    const std::vector<std::string> lat = OpenLrRouteMatches(text, "<Latitude>([^<]*)</Latitude>");
    for (size_t i = 0; i < lon.size() && i < lat.size(); i++)
      points.push_back(framework->ConvertPointInternal(PointFP(std::stod(lon[i]), std::stod(lat[i])), CoordType::Degree,
                                                       CoordType::Map));
    return points;
  }
  // The shortest car route through the points, as the encoder routes.
  std::unique_ptr<Route> ShortestRoute(const std::vector<PointFP>& points) {
    // Gives the tests a route to compare with, made by the framework without going through the
    // encoder.
    RouteProfile profile(RouteProfileType::Car);
    profile.Shortest = true;
    Result error;
    auto route = framework->CreateRoute(error, profile, RouteCoordSet(points, CoordType::Map, LocationMatchParam()));
    // An ASSERT cannot be used in a function that returns a value, so the caller has to check the
    // pointer itself before using the route.
    EXPECT_EQ(error, KErrorNone);
    return route;
  }
  void ExpectWellFormed() {
    VELDSPIRE_REQUIRE_TOOL("xmllint");
    const VeldspireTest::TempFile file(Text());
    // The output equals "ok" and a newline only if xmllint exits with zero and prints nothing,
    // since its error stream is merged in. The temporary file lives until the end of the function,
    // so it still exists while the command runs.
    EXPECT_EQ(VeldspireTest::CommandOutput("xmllint --noout '" + file.Path() + "' 2>&1 && echo ok"), "ok\n") << Text();
  }

  static VeldspireTest::TempFile* s_town;
  std::unique_ptr<Framework> framework;
  MemoryOutputStream stream;
  // Declared after the framework and the stream it is constructed with, so it is destroyed before
  // them.
  std::unique_ptr<OpenLR::CXmlEncoder> encoder;
};
VeldspireTest::TempFile* OpenLrRouteTest::s_town = nullptr;

TEST_F(OpenLrRouteTest, ALineFollowsItsRouteWithDistancesSummingToItsLength) {
  const std::vector<PointFP> points = {OpenLrRouteJunction(1, 1), OpenLrRouteJunction(5, 4)};
  const std::vector<double> xy = {points[0].x, points[0].y, points[1].x, points[1].y};
  // The pairs are interleaved: x values start at data(), y values one double later, and both
  // advance by two doubles per point. The last argument is the number of points, not of doubles.
  const CoordSet coords(xy.data(), xy.data() + 1, 2 * sizeof(double), 2);
  encoder->WriteLine(String("line"), coords, CoordType::Map);
  ExpectWellFormed();
  const std::string text = Text();
  EXPECT_NE(text.find("<LineLocationReference>"), std::string::npos);
  EXPECT_EQ(OpenLrRouteMatches(text, "(<LastLocationReferencePoint>)").size(), 1u);

  const std::unique_ptr<Route> route = ShortestRoute(points);
  ASSERT_TRUE(route);
  double sum = 0;
  // Each DNP is the distance to the next reference point, so together they should cover the whole
  // line, however many points the encoder chose to write.
  for (const std::string& d : OpenLrRouteMatches(text, "<DNP>([^<]*)</DNP>")) sum += std::stod(d);
  // The stubs between the given points and the first and last junctions are kept apart from the
  // route's own distance, so they are added before comparing.
  const double length = route->Distance + route->StartPathToJunction.Distance + route->EndPathToJunction.Distance;
  EXPECT_NEAR(sum, length, 0.01 * length);
  // Each point lies on the route or on the stubs before and after it
  // (within a metre).
  const std::vector<PointFP> written = WrittenPoints();
  ASSERT_GE(written.size(), 2u);
  for (const PointFP& p : written) {
    // Starts with the distance to the main path and lowers it if a stub is closer. A stub may have
    // no points, in which case there is nothing to measure.
    double distance = route->Path.DistanceFromPoint(p, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    for (const Contour* stub : {&route->StartPathToJunction.Path, &route->EndPathToJunction.Path})
      if (stub->Points() > 0)
        distance = std::min(distance, stub->DistanceFromPoint(p, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    EXPECT_LT(distance, 32.0) << p.x << " " << p.y;
  }
}

// Away from the equator the map's Mercator units stretch (twice at 60
// degrees) while the distances written, the 15 km between points and the
// 20 m of the bearing are metres on the ground: a road running north for
// about 1 km at 60 degrees.
TEST_F(OpenLrRouteTest, DistancesAreMetresOnTheGroundAwayFromTheEquator) {
  // Mercator northing of 60 degrees, R * ln(tan(45° + 30°)), with 32 map units to a metre at the
  // equator: about 8,399,738 m, or 268.8 million units.
  const double y0 = 32 * 6378137 * std::log(std::tan(std::numbers::pi / 4 + 60 * std::numbers::pi / 360));
  // The route is put together by hand from a single straight segment, so no road at this latitude
  // has to exist in the map and no search takes place.
  Route route(RouteProfile(RouteProfileType::Car), nullptr);
  auto segment = std::make_shared<RouteSegment>();
  segment->Path.AppendPoint(100000, y0, PointType::OnCurve);
  // 64000 units are 2000 Mercator metres, and at 60 degrees cos(60°) = 0.5 makes them about 1000 m
  // on the ground. Distances left in map scale would therefore come out twice too long.
  segment->Path.AppendPoint(100000, y0 + 64000, PointType::OnCurve);
  route.Segments.push_back(segment);
  encoder->WriteLocationReferencePoint(route, 0);
  const PointFP a = framework->ConvertPointInternal(PointFP(100000, y0), CoordType::Map, CoordType::Degree);
  const PointFP b = framework->ConvertPointInternal(PointFP(100000, y0 + 64000), CoordType::Map, CoordType::Degree);
  const double length = GreatCircleDistanceInMetersUsingEllipsoid(a.x, a.y, b.x, b.y);
  // Checks the test's own geometry first: the comparison below tells the two scales apart only if
  // the road is really about 1 km long.
  ASSERT_NEAR(length, 1000, 20);
  const std::vector<std::string> distances = OpenLrRouteMatches(Text(), "<DNP>([^<]*)</DNP>");
  // One segment gives two reference points, and only the first has a next point to measure to.
  ASSERT_EQ(distances.size(), 1u) << Text();
  EXPECT_NEAR(std::stod(distances[0]), length, 1) << Text();
  // The first bearing looks along the road, north. The last point's bearing is taken backwards
  // from the end of the line, so it is south, 180, and not 0 again.
  EXPECT_EQ(OpenLrRouteMatches(Text(), "<BEAR>([^<]*)</BEAR>"), (std::vector<std::string>{"0", "180"}));
}

TEST_F(OpenLrRouteTest, AClosedLineEndsWhereItStartsWithoutOffsets) {
  const std::vector<double> xy = {OpenLrRouteJunction(1, 1).x, OpenLrRouteJunction(1, 1).y,
                                  OpenLrRouteJunction(4, 1).x, OpenLrRouteJunction(4, 1).y,
                                  OpenLrRouteJunction(4, 4).x, OpenLrRouteJunction(4, 4).y};
  const CoordSet coords(xy.data(), xy.data() + 1, 2 * sizeof(double), 3);
  // The third argument asks for a closed route. It is created here directly to look at its stubs
  // and points before the same coordinates are written as XML.
  const std::shared_ptr<Route> route = encoder->CreateRoute(coords, CoordType::Map, true);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->StartPathToJunction.Distance, 0);
  EXPECT_EQ(route->EndPathToJunction.Distance, 0);
  // Three corners are given and the first is added again at the end, which makes four.
  EXPECT_EQ(route->RoutePoints().size(), 4u) << "closed by the first point";
  encoder->WriteClosedLine(String("ring"), coords, CoordType::Map);
  ExpectWellFormed();
  const std::string text = Text();
  EXPECT_NE(text.find("<ClosedLineLocationReference>"), std::string::npos);
  EXPECT_EQ(text.find("<Offsets>"), std::string::npos);
  const std::vector<PointFP> written = WrittenPoints();
  // The three corners and the closing point are the least that can be written; longer legs may add
  // more.
  ASSERT_GE(written.size(), 4u);
  // 32 map units are a metre at the equator, so the first and last points written are practically
  // the same place.
  EXPECT_LT(std::hypot(written.front().x - written.back().x, written.front().y - written.back().y), 32.0);
}

TEST_F(OpenLrRouteTest, TooFewPointsAndPointsAwayFromRoads) {
  const std::vector<double> xy = {OpenLrRouteJunction(1, 1).x, OpenLrRouteJunction(1, 1).y, OpenLrRouteJunction(3, 3).x,
                                  OpenLrRouteJunction(3, 3).y};
  // Both sets read the same array and differ only in their count: one point is too few for a line,
  // and two are too few for a closed line.
  const CoordSet one(xy.data(), xy.data() + 1, 2 * sizeof(double), 1);
  const CoordSet two(xy.data(), xy.data() + 1, 2 * sizeof(double), 2);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteLine(String("a"), one, CoordType::Map); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteClosedLine(String("a"), two, CoordType::Map); }), KErrorInvalidArgument);
  // Moves only the first point, by 64000 units (2 km at the equator) on each axis, and leaves the
  // second on its junction. One point without a road is enough to fail the line.
  const std::vector<double> far = {xy[0] - 64000, xy[1] - 64000, xy[2], xy[3]};
  const CoordSet away(far.data(), far.data() + 1, 2 * sizeof(double), 2);
  EXPECT_EQ(ErrorOf([&] { encoder->WriteLine(String("a"), away, CoordType::Map); }), KErrorNotFound);
  // All three failed calls share the fixture's stream, so this one check covers each of them.
  EXPECT_TRUE(Text().empty()) << "nothing written before the route exists";
}

TEST_F(OpenLrRouteTest, APointOnTheNearestRoad) {
  const PointFP a = OpenLrRouteJunction(2, 2);
  const PointFP b = OpenLrRouteJunction(3, 2);
  // Halfway along the road between two neighbouring junctions and 64 units to its north, about 2
  // m, so the encoder has to find the road itself.
  const PointFP beside((a.x + b.x) / 2, (a.y + b.y) / 2 + 64);
  // Another 640 units north, about 20 m, which keeps it distinct from the access point in the
  // output.
  const PointFP poi(beside.x, beside.y + 640);
  encoder->WritePOIWithAccessPoint(String("poi"), beside, poi, CoordType::Map, SideOfRoad::Left,
                                   RoadOrientation::WithLineDirection);
  ExpectWellFormed();
  const std::string text = Text();
  EXPECT_NE(text.find("<PoiWithAccessPoint>"), std::string::npos);
  EXPECT_NE(text.find("<SideOfRoad>LEFT</SideOfRoad>"), std::string::npos);
  EXPECT_NE(text.find("<Orientation>WITH_LINE_DIRECTION</Orientation>"), std::string::npos);
  // The point of interest is written first, as given.
  const std::vector<PointFP> written = WrittenPoints();
  // The point of interest and at least two reference points of the road.
  ASSERT_GE(written.size(), 3u);
  EXPECT_LT(std::hypot(written[0].x - poi.x, written[0].y - poi.y), 1.0);
}

TEST_F(OpenLrRouteTest, LocationReferencesByType) {
  // LocationRef takes its positions in degrees, unlike the encoder calls above, which are given
  // map units. Only the position is set; the other attributes keep their defaults.
  const auto degrees = [&](const PointFP& p) {
    LRPoint point;
    point.Position = framework->ConvertPointInternal(p, CoordType::Map, CoordType::Degree);
    return point;
  };
  struct Case {
    LocationRefType type;
    std::vector<PointFP> points;
    double radius;
    uint32_t code;
    // Null where the case must fail; then the output is expected to be empty.
    const char* element;
  };
  const PointFP p = OpenLrRouteJunction(1, 1);
  const PointFP q = OpenLrRouteJunction(5, 2);
  // The refused cases show the limits: a coordinate takes exactly one point, a circle needs a
  // radius above zero, and one point is not enough for a point of interest with its access point.
  // 99 is no known type and gets a different code, unimplemented instead of invalid argument.
  const Case cases[] = {
      {LocationRefType::Line, {p, q}, 0, KErrorNone, "<LineLocationReference>"},
      {LocationRefType::ClosedLine, {p, q, OpenLrRouteJunction(5, 5)}, 0, KErrorNone, "<ClosedLineLocationReference>"},
      {LocationRefType::Polygon, {p, q, OpenLrRouteJunction(5, 5)}, 0, KErrorNone, "<PolygonLocationReference>"},
      {LocationRefType::GeoCoordinate, {p}, 0, KErrorNone, "<GeoCoordinate>"},
      {LocationRefType::GeoCoordinate, {p, q}, 0, KErrorInvalidArgument, nullptr},
      {LocationRefType::PointAlongLine, {p}, 0, KErrorNone, "<PointAlongLine>"},
      {LocationRefType::POIWithAccessPoint, {p}, 0, KErrorInvalidArgument, nullptr},
      {LocationRefType::Circle, {p}, 250, KErrorNone, "<Radius>250</Radius>"},
      {LocationRefType::Circle, {p}, 0, KErrorInvalidArgument, nullptr},
      {LocationRefType::Rectangle, {p, q}, 0, KErrorNone, "<RectangleLocationReference>"},
      {LocationRefType(99), {p}, 0, KErrorUnimplemented, nullptr},
  };
  for (const Case& c : cases) {
    LocationRef location;
    location.Type = c.type;
    location.Id = String("here");
    location.Radius = c.radius;
    for (const PointFP& point : c.points) location.Points.push_back(degrees(point));
    // A fresh stream for each case, so an element left by an earlier case cannot satisfy the
    // search.
    MemoryOutputStream out;
    EXPECT_EQ(ErrorOf([&] { location.WriteAsXml(*framework, out); }), c.code) << int(c.type);
    const std::string text(out.Bytes().begin(), out.Bytes().end());
    if (c.element) {
      EXPECT_NE(text.find(c.element), std::string::npos) << text;
      // The location is written as a fragment to be placed inside another document, so it must not
      // carry an XML declaration.
      EXPECT_EQ(text.find("<?xml"), std::string::npos);
    } else {
      EXPECT_TRUE(text.empty()) << text;
    }
  }
}
