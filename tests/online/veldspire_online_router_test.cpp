// The online router: what it sends the map server for a leg, how the
// server's route becomes the leg (and how a failure leaves it), and routes
// through the route server on online VDM1 maps of each router type.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "online/veldspire_online_router.h"
#include "online/veldspire_online_type1_database.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::HttpTestRequest;
using VeldspireTest::MapTestServer;
using VeldspireTest::MapTestServerFile;
using VeldspireTest::QueryValue;

namespace {

// Route XML of `segments` segments of 100 m running north from (10000,
// 10000), the first named `name`.
std::string OnlineRouteXml(const std::shared_ptr<Projection>& projection, const RouteProfile& profile, int segments,
                           const char* name) {
  // Three segments give a distance of 300, a time of 30 and an end at y = 10000 + 3 * 3200 =
  // 19600. The route's own path takes just the start of each segment, and the final point is added
  // after the loop, so joints are not doubled: n segments give n + 1 points.
  Route route(profile, projection);
  for (int i = 0; i < segments; i++) {
    auto segment = std::make_shared<RouteSegment>();
    segment->Distance = 100;
    segment->Time = 10;
    if (i == 0) segment->Name = String(name);
    segment->FeatureInfo = FeatureInfo(FeatureType(4));
    segment->Path.AppendPoint(OutlinePoint(10000, 10000 + 3200 * i));
    segment->Path.AppendPoint(OutlinePoint(10000, 10000 + 3200 * (i + 1)));
    if (i > 0) segment->Turn.Type = TurnType::Ahead;
    route.Segments.push_back(segment);
    route.Distance += 100;
    route.Time += 10;
    route.Path.AppendPoint(OutlinePoint(10000, 10000 + 3200 * i));
  }
  route.Path.AppendPoint(OutlinePoint(10000, 10000 + 3200 * segments));
  MemoryOutputStream xml;
  // A failed write throws, so that a truncated text cannot be used as a reply or as an expected
  // result.
  if (route.WriteAsXml(xml) != KErrorNone) throw Result(KErrorGeneral);
  return std::string(xml.Bytes().begin(), xml.Bytes().end());
}

std::string OnlineXmlOf(const Route& route) {
  // Comparing the XML of two routes covers everything that is written out, without naming each
  // field.
  MemoryOutputStream xml;
  if (route.WriteAsXml(xml) != KErrorNone) throw Result(KErrorGeneral);
  return std::string(xml.Bytes().begin(), xml.Bytes().end());
}

// The route requests the server received, decoded.
std::vector<RouteParam> OnlineRouteRequests(const MapTestServer& server) {
  // The map database fetches its data from the same server, so requests of other types are
  // filtered out. The list covers the whole life of the server: a later call returns the earlier
  // route requests again, ahead of the new ones.
  std::vector<RouteParam> requests;
  for (const HttpTestRequest& request : server.Requests()) {
    if (QueryValue(request.target, "type") != "route") continue;
    MemoryInputStream body(reinterpret_cast<const uint8_t*>(request.body.data()), request.body.size());
    requests.emplace_back().Read(body);
  }
  return requests;
}

RoutePointInternal OnlinePoint(int32_t x, int32_t y) {
  RoutePointInternal point;
  point.Point = Point(x, y);
  return point;
}

}  // namespace

// An online VDM1 map whose route table makes the server's router an A*
// router (online router type 1) unless a test asks for another.
class OnlineRouterTest : public ::testing::Test {
 protected:
  // The default argument lets the test framework create the fixture without arguments, while a
  // derived fixture can pass another route table.
  explicit OnlineRouterTest(uint16_t routeTable = KRouteTableAStar)
      : m_server(MapTestServerFile(routeTable)),
        m_map(VeldspireTest::RoadMap(std::make_unique<OnlineType1DataBase>(String(m_server.Url())))) {}

  CMapDataBase& Db() const { return *m_map->Db(); }

  // The server must be declared before the map: members are initialised in this order, and the map
  // needs the server's URL. Destruction runs the other way, so the server outlives this fixture's
  // reference to the map.
  MapTestServer m_server;
  std::shared_ptr<CMap> m_map;
};

class OnlineRouterOnHierarchyTest : public OnlineRouterTest {
 protected:
  OnlineRouterOnHierarchyTest() : OnlineRouterTest(KRouteTableCH) {}
};

TEST_F(OnlineRouterTest, RoutesThroughTheRouteServerAreTheServersRoutes) {
  RouteProfile bicycle(RouteProfileType::Cycle);
  bicycle.Name = "my bicycle";
  bicycle.TurnTime = 7;
  // The router cannot tell which turns cross traffic on a map that does not
  // know the driving side: the profile it sends says so.
  RouteProfile sentProfile = bicycle;
  // With an unknown driving side, the cross-traffic time is expected to equal the ordinary turn
  // time of 7. The reply is built from the same adjusted profile, because the route that comes
  // back is compared with it as a whole.
  if (!Db().DrivingSideKnown()) sentProfile.CrossTrafficTurnTime = sentProfile.TurnTime;
  const std::string sent = OnlineRouteXml(Db().Projection(), sentProfile, 3, "High Street");
  m_server.SetRouteReply(sent);

  // RouterType::None leaves the choice to the map; the A* route table settles it, as the check
  // after the first route shows.
  RouteServer server(m_map, RouterType::None);
  RouteParam request;
  request.Profile = bicycle;
  request.RoutePoints = {OnlinePoint(10000, 10000), OnlinePoint(10000, 19600)};
  request.RoutePoints[1].Heading = 90;
  request.RoutePoints[1].HeadingVector = Point(1024, 0);
  request.SnapToNearestJunction = true;
  std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  EXPECT_EQ(server.RouterType(), RouterType::AStar);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(OnlineXmlOf(*route), sent);
  EXPECT_EQ(route->Projection, Db().Projection());

  // One request: the profile as given, built-in index 0, the two points
  // and the junction flag.
  const std::vector<RouteParam> requests = OnlineRouteRequests(m_server);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ProfileIndex, 0u);
  EXPECT_TRUE(requests[0].Profile == sentProfile);
  ASSERT_EQ(requests[0].RoutePoints.size(), 2u);
  EXPECT_EQ(requests[0].RoutePoints[0].Point, Point(10000, 10000));
  EXPECT_EQ(requests[0].RoutePoints[1].Point, Point(10000, 19600));
  EXPECT_EQ(requests[0].RoutePoints[1].HeadingVector, Point(1024, 0));
  EXPECT_TRUE(requests[0].SnapToNearestJunction);
  EXPECT_FALSE(requests[0].BestOrder);

  // Two legs: one request each, the second leg's segments in section 1.
  request.RoutePoints.push_back(OnlinePoint(20000, 20000));
  route = server.CreateRoute(request, nullptr);
  // The server repeats its fixed reply of three segments for each leg, whatever points it is sent,
  // hence 6 segments and a distance of 600. With the request made earlier, the server has then
  // seen 1 + 2 requests, so index 2 is the second leg.
  ASSERT_EQ(route->Segments.size(), 6u);
  EXPECT_EQ(route->Segments[5]->Section, 1);
  EXPECT_DOUBLE_EQ(route->Distance, 600);
  const std::vector<RouteParam> more = OnlineRouteRequests(m_server);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].RoutePoints[0].Point, Point(10000, 19600));
  EXPECT_EQ(more[2].RoutePoints[1].Point, Point(20000, 20000));

  // The server's code is the request's failure.
  m_server.SetRouteReply("61");
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorRouteStartAndEndNotConnected);
  m_server.SetRouteReply("0");
  // A reply of "0" brings neither a route nor a failure code. It must not pass for success, so it
  // is reported as KErrorInternetIo.
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorInternetIo);
}

TEST_F(OnlineRouterTest, TheLegIsTheLastRouteTheServerSent) {
  OnlineRouter router(Db());
  EXPECT_EQ(router.RouterType(), RouterType::AStar);
  EXPECT_TRUE(router.CanSetProfile());
  EXPECT_FALSE(router.HandlesTrafficInfo());
  EXPECT_EQ(router.DrivingSideKnown(), Db().DrivingSideKnown());
  EXPECT_EQ(router.BuiltInProfileCount(), 0u);
  EXPECT_EQ(router.BuiltInProfile(0), nullptr);
  Contour contour;
  EXPECT_EQ(ErrorOf([&] { router.AppendRouteGeometry(contour, nullptr, nullptr); }), KErrorUnimplemented);

  // Nothing to append before a calculation.
  Route target(RouteProfile(RouteProfileType::Car), Db().Projection());
  // Appending without a calculated leg is allowed and leaves the target untouched.
  router.AppendRoute(target);
  EXPECT_TRUE(target.Segments.empty());

  const RouteProfile car(RouteProfileType::Car);
  m_server.SetRouteReply(OnlineRouteXml(Db().Projection(), car, 2, "First"));
  // The cost and the request counter start out nonzero so that the test can see them being reset
  // to 0 by the calculation. The next call passes null for both, as they are optional.
  uint64_t cost = 5;
  RouteCreationData statistics;
  statistics.NodeRequests = 9;
  router.CalculateRoute(OnlinePoint(1, 2), OnlinePoint(3, 4), false, &cost, &statistics);
  EXPECT_EQ(cost, 0u);
  EXPECT_EQ(statistics.NodeRequests, 0u);
  m_server.SetRouteReply(OnlineRouteXml(Db().Projection(), car, 3, "Second"));
  router.CalculateRoute(OnlinePoint(1, 2), OnlinePoint(3, 4), false, nullptr, nullptr);

  // A failure leaves the leg as it was.
  for (const char* reply : {"61", "28", "", "not a route"}) {
    // The replies are two failure codes, an empty body and text that is not XML.
    m_server.SetRouteReply(reply);
    EXPECT_NE(ErrorOf([&] {
                // A std::exception is turned into a Result so that ErrorOf has a code to return.
                // Only the fact of a failure is checked, not its kind.
                try {
                  router.CalculateRoute(OnlinePoint(1, 2), OnlinePoint(3, 4), false, nullptr, nullptr);
                } catch (const std::exception&) {
                  throw Result(KErrorGeneral);
                }
              }),
              KErrorNone)
        << reply;
  }
  router.AppendRoute(target);
  // Three segments, not five: the second calculation replaced the first leg instead of adding to
  // it, and none of the four failures removed it.
  ASSERT_EQ(target.Segments.size(), 3u);
  EXPECT_EQ(target.Segments[0]->Name.CreateUtf8String(), "Second");

  router.ClearRoute();
  EXPECT_EQ(router.CurrentRoute(), nullptr);
  router.AppendRoute(target);
  // The count is still 3, because after ClearRoute there is nothing to append.
  EXPECT_EQ(target.Segments.size(), 3u);
}

TEST_F(OnlineRouterOnHierarchyTest, BuiltInProfileIndexesGoToTheServer) {
  OnlineRouter router(Db());
  EXPECT_EQ(router.RouterType(), RouterType::ContractionHierarchy);
  EXPECT_FALSE(router.CanSetProfile());

  // The server knows its profiles: the request's index is sent, and the
  // server's answer decides.
  RouteServer server(m_map, RouterType::None);
  RouteParam request;
  request.ProfileIndex = 2;
  request.RoutePoints = {OnlinePoint(10000, 10000), OnlinePoint(10000, 16400)};
  m_server.SetRouteReply(OnlineRouteXml(Db().Projection(), RouteProfile(RouteProfileType::Walk), 2, "Path"));
  std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->Segments.size(), 2u);
  // The bad index 9 is not stopped on this side: the request goes out, and the code in the reply
  // becomes KErrorNotFound. That is why two requests are counted below.
  m_server.SetRouteReply("6");
  request.ProfileIndex = 9;
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorNotFound);
  const std::vector<RouteParam> requests = OnlineRouteRequests(m_server);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].ProfileIndex, 2u);
  EXPECT_EQ(requests[1].ProfileIndex, 9u);
  // This router is separate from the one inside the route server, so the indexes 2 and 9 requested
  // there have not changed it.
  EXPECT_EQ(router.BuiltInProfileIndex(), 0u);
  router.SetBuiltInProfile(3);
  EXPECT_EQ(router.BuiltInProfileIndex(), 3u);
}

TEST(OnlineRouter, TypeAndProfilesFollowTheServersRouteTable) {
  struct Case {
    uint16_t table;
    RouterType type;
    bool canSetProfile;
  };
  // The plain and the compact turn-expanded tables lead to the same router type. The two hierarchy
  // tables are the ones that do not let a profile be set.
  const Case cases[] = {{KRouteTableAStar, RouterType::AStar, true},
                        {KRouteTableTurnExpanded, RouterType::TurnExpanded, true},
                        {KRouteTableTurnExpandedCompact, RouterType::TurnExpanded, true},
                        {KRouteTableCH, RouterType::ContractionHierarchy, false},
                        {KRouteTableTECH, RouterType::TurnExpandedHierarchy, false}};
  for (const Case& c : cases) {
    // A new server for each case keeps the route tables apart. It is declared first and so
    // outlives the database and routers that use its URL.
    MapTestServer server(MapTestServerFile(c.table));
    OnlineType1DataBase db{String(server.Url())};
    OnlineRouter router(db);
    EXPECT_EQ(router.RouterType(), c.type) << c.table;
    EXPECT_EQ(router.CanSetProfile(), c.canSetProfile) << c.table;
    // The route server makes the same router for the map.
    RouteServer routeServer(VeldspireTest::RoadMap(std::make_unique<OnlineType1DataBase>(String(server.Url()))),
                            RouterType::AStar);
    // The route server was created with RouterType::AStar, yet the type checked below follows the
    // table: with KRouteTableCH it is ContractionHierarchy.
    routeServer.LoadRouteData();
    RouteParam empty;
    // A request without route points gives a null route and no error.
    EXPECT_EQ(routeServer.CreateRoute(empty, nullptr), nullptr);
    EXPECT_EQ(routeServer.RouterType(), c.type) << c.table;
  }
}
