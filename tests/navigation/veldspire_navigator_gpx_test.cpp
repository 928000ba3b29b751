// Routes read by the navigator from texts and files: GPX routes and tracks
// rebuilt on the roads of the crossing (cut where the track strays from
// the calculated route), route XML read as it is, and the failures that
// pass on unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_navigator_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::NavigatorPoint;

namespace {

// GPX text with a route or a track (or both, or waypoints) through the map
// positions.
std::string NavigatorGpx(const CMap& map, const std::vector<Point>& route, const std::vector<Point>& track,
                         const std::vector<Point>& waypoints = {}) {
  auto point = [&map](const char* element, const Point& p) {
    const PointFP d = map.Db()->MapCoordinatesToDegrees(PointFP(p.x, p.y));
    char text[160];
    std::snprintf(text, sizeof text, "<%s lat='%.9f' lon='%.9f'/>", element, d.y, d.x);
    return std::string(text);
  };
  std::string gpx = "<?xml version='1.0'?><gpx version='1.1' creator='test'>";
  for (const Point& p : waypoints) gpx += point("wpt", p);
  if (!route.empty()) {
    gpx += "<rte>";
    for (const Point& p : route) gpx += point("rtept", p);
    gpx += "</rte>";
  }
  if (!track.empty()) {
    gpx += "<trk><trkseg>";
    for (const Point& p : track) gpx += point("trkpt", p);
    gpx += "</trkseg></trk>";
  }
  return gpx + "</gpx>";
}

// Track points every 10 m (320 map units) along the straight lines
// through the corners.
std::vector<Point> NavigatorTrack(const std::vector<Point>& corners) {
  std::vector<Point> track = {corners.front()};
  for (size_t i = 1; i < corners.size(); i++) {
    const Point a = corners[i - 1];
    const Point b = corners[i];
    const int64_t steps = std::max<int64_t>(1, (std::abs(b.x - a.x) + std::abs(b.y - a.y)) / 320);
    for (int64_t k = 1; k <= steps; k++)
      track.emplace_back(int32_t(a.x + (b.x - a.x) * k / steps), int32_t(a.y + (b.y - a.y) * k / steps));
  }
  return track;
}

// The route's distance from the map position, in metres.
double NavigatorRouteDistance(const Route& route, const Point& p) {
  return route.NearestSegment(p, 0, 0).DistanceFromRoute;
}

}  // namespace

TEST(NavigatorGpxTest, RoutesAndTracksAreRebuiltOnTheRoads) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorCrossing();
  CNavigator navigator(map, map, RouterType::AStar);
  const RouteProfile car(RouteProfileType::Car);
  const double direct = 281.25 + 375;  // x 101000 to the junction, then to y 112000

  // A route of three points a few metres off the roads.
  std::unique_ptr<Route> route = navigator.CreateRouteFromXml(
      car, String(NavigatorGpx(*map, {Point(101000, 100100), Point(110100, 103000), Point(110050, 112000)}, {})));
  ASSERT_NE(route, nullptr);
  EXPECT_NEAR(route->Distance, direct, 5);
  EXPECT_FALSE(route->Profile.Shortest) << "a GPX route keeps the profile";

  // A track within 35 m of the direct route: one piece, the direct route,
  // and by the shortest way.
  std::vector<Point> near = NavigatorTrack({Point(101000, 100000), Point(110000, 100000), Point(110000, 112000)});
  for (size_t i = 0; i < near.size(); i++) near[i].x += (i % 2 ? 600 : -600);  // 19 m either side
  route = navigator.CreateRouteFromXml(car, String(NavigatorGpx(*map, {}, near)));
  ASSERT_NE(route, nullptr);
  EXPECT_NEAR(route->Distance, direct, 40);
  EXPECT_TRUE(route->Profile.Shortest) << "a track is followed by the shortest way";
  EXPECT_EQ(navigator.GpxRoutesCalculated(), 2u) << "one round and the final route";

  // A track with a detour 200 m up North Road and back: cut at the top of
  // the detour, so that the route runs up it too, all in one section.
  const std::vector<Point> detour = NavigatorTrack({Point(101000, 100000), Point(110000, 100000), Point(110000, 106400),
                                                    Point(110000, 100000), Point(125000, 100000)});
  route = navigator.CreateRouteFromXml(car, String(NavigatorGpx(*map, {}, detour)));
  ASSERT_NE(route, nullptr);
  EXPECT_LT(NavigatorRouteDistance(*route, Point(110000, 106400)), 15) << "through the top of the detour";
  EXPECT_NEAR(route->Distance, 281.25 + 200 + 200 + 468.75, 40);
  for (const std::shared_ptr<RouteSegment>& segment : route->Segments) EXPECT_EQ(segment->Section, 0);
  for (const Point& p : detour) EXPECT_LT(NavigatorRouteDistance(*route, p), 35);
  // The whole track, then each half once, then the final route.
  EXPECT_EQ(navigator.GpxRoutesCalculated(), 4u);

  // Both a route and a track: the route, without the shortest flag.
  route = navigator.CreateRouteFromXml(
      car, String(NavigatorGpx(*map, {Point(101000, 100000), Point(125000, 100000)}, detour)));
  ASSERT_NE(route, nullptr);
  EXPECT_NEAR(route->Distance, 750, 10);
  EXPECT_FALSE(route->Profile.Shortest);

  // A detour through open country, 300 m from any road: no road to cut at,
  // so the stretch stays as the direct route.
  const std::vector<Point> field = NavigatorTrack({Point(101000, 100000), Point(104000, 100000), Point(104000, 90400),
                                                   Point(107000, 90400), Point(107000, 100000), Point(125000, 100000)});
  route = navigator.CreateRouteFromXml(car, String(NavigatorGpx(*map, {}, field)));
  ASSERT_NE(route, nullptr);
  EXPECT_NEAR(route->Distance, 750, 10);
}

TEST(NavigatorGpxTest, RouteXmlFilesAndFailures) {
  std::shared_ptr<CMap> map = VeldspireTest::NavigatorCrossing();
  CNavigator navigator(map, map, RouterType::AStar);
  const RouteProfile car(RouteProfileType::Car);

  // Route XML, as text and as a file, is read unchanged.
  RouteParam request;
  request.RoutePoints = {NavigatorPoint(101000, 100000), NavigatorPoint(110000, 112000)};
  std::unique_ptr<Route> calculated = navigator.CreateRoute(request, nullptr);
  MemoryOutputStream xml;
  ASSERT_EQ(calculated->WriteAsXml(xml), KErrorNone);
  const std::string xmlText(xml.Bytes().begin(), xml.Bytes().end());
  std::unique_ptr<Route> read = navigator.CreateRouteFromXml(car, String(xmlText));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Segments.size(), calculated->Segments.size());
  EXPECT_NEAR(read->Distance, calculated->Distance, 0.01);
  const VeldspireTest::TempFile xmlFile(xmlText);
  read = navigator.CreateRouteFromXml(car, String(xmlFile.Path()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Segments.size(), calculated->Segments.size());

  const VeldspireTest::TempFile waypoints(NavigatorGpx(*map, {}, {}, {Point(101000, 100000), Point(110000, 112000)}));
  const VeldspireTest::TempFile onePoint(NavigatorGpx(*map, {}, {Point(101000, 100000)}));
  // A good GPX track nowhere near a road: the routing failure itself, not
  // a route XML syntax error.
  const std::string faraway = NavigatorGpx(*map, {}, {Point(200000, 200000), Point(203200, 200000)});
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const Case cases[] = {
      {"empty text", "", KErrorInvalidArgument},
      {"waypoints only", waypoints.Path(), KErrorNotFound},
      {"a track of one point", onePoint.Path(), KErrorNotFound},
      {"no such file", xmlFile.Path() + ".missing", 0},
      {"GPX that cannot be routed", faraway, KErrorNoRoadsNearStartOfRoute},
  };
  for (const Case& c : cases) {
    const uint32_t code = ErrorOf([&] { navigator.CreateRouteFromXml(car, String(c.text)); });
    if (c.code)
      EXPECT_EQ(code, c.code) << c.name;
    else
      EXPECT_NE(code, 0u) << c.name;
  }

  // A good GPX file on a map whose route table is corrupt: the table's
  // failure, not a route XML error from reading the GPX again as a route.
  std::shared_ptr<CMap> corrupt = VeldspireTest::NavigatorCrossing(true);
  CNavigator broken(corrupt, corrupt, RouterType::AStar);
  EXPECT_EQ(ErrorOf([&] {
              broken.CreateRouteFromXml(
                  car, String(NavigatorGpx(*corrupt, {}, {Point(101000, 100000), Point(110000, 112000)})));
            }),
            KErrorCorrupt);
}
