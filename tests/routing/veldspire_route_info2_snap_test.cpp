// Route points joined to the A* road graph of an in-memory map: snapping
// to junctions, splitting arcs, connectors beside roads (one-way roads
// digitised either way) and for a heading, a second split of a split arc,
// roads outside the graph, and the exact restoration of the graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadWord;

namespace {

constexpr int32_t X0 = 100000;
constexpr int32_t Y0 = 100000;
// 100 metres.
constexpr int32_t L = 3200;
constexpr uint32_t KSnapResidential = 9;

RoutePointInternal At(int32_t x, int32_t y, Point heading = Point(0, 0)) {
  RoutePointInternal point;
  point.Point = Point(x, y);
  point.HeadingVector = heading;
  return point;
}

bool IsGraphNode(const CRouteInfo& graph, const CNode* node) {
  return node >= graph.Nodes().data() && node < graph.Nodes().data() + graph.Nodes().size();
}

// A graph over the roads with the car profile for its road types.
class SnapGraph {
 public:
  explicit SnapGraph(const std::vector<VeldspireTest::RoadSpec>& roads, const Rect* clip = nullptr)
      : db(VeldspireTest::MemoryRoadMap(roads)),
        graph(nullptr, {db.get()}, false, true, clip, nullptr),
        profile(RouteProfile(RouteProfileType::Car), nullptr, graph.RoadTypes()) {}

  // The connector arc of a temporary node.
  const TArc& Connector(const CNode* node) const {
    for (const auto& extra : graph.ExtraNodes())
      if (extra->Node.get() == node && !extra->SplitArc) return extra->FirstArc;
    throw Result(KErrorNotFound);
  }

  std::unique_ptr<CMapDataBase> db;
  CRouteInfo graph;
  Router::TProfileInternal profile;
};

// An east-west road of 200 m with a junction in its middle to a road north.
std::vector<VeldspireTest::RoadSpec> Junction(uint32_t word = RoadWord(KSnapResidential)) {
  return {{"Main", {{X0, Y0}, {X0 + L, Y0}, {X0 + 2 * L, Y0}}, {}, word},
          {"North", {{X0 + L, Y0}, {X0 + L, Y0 + L}}, {}, RoadWord(KSnapResidential)}};
}

TEST(RouteInfo2SnapTest, NearAJunctionOrOnAnEndNodeNothingIsSplit) {
  SnapGraph g(Junction());
  const std::string before = VeldspireTest::GraphDump(g.graph);
  // 3 m from the junction without heading: the junction itself.
  CNode* node = g.graph.Node(At(X0 + L + 96, Y0 + 10), g.profile, false, true, nullptr);
  EXPECT_EQ(node->Point, Point(X0 + L, Y0));
  EXPECT_TRUE(IsGraphNode(g.graph, node));
  // An end point on an end node with a heading: projected onto the node.
  node = g.graph.Node(At(X0 + 2 * L, Y0, Point(1024, 0)), g.profile, false, false, nullptr);
  EXPECT_EQ(node->Point, Point(X0 + 2 * L, Y0));
  EXPECT_TRUE(g.graph.ExtraNodes().empty());
  EXPECT_EQ(VeldspireTest::GraphDump(g.graph), before);
  // The nearest junction asked for.
  node = g.graph.Node(At(X0 + 600, Y0 + 20), g.profile, true, true, nullptr);
  EXPECT_EQ(node->Point, Point(X0, Y0));
}

TEST(RouteInfo2SnapTest, AHeadingSplitsAndGetsAOneMetreConnector) {
  for (const auto& [heading, along] : {std::pair<Point, bool>{Point(1024, 0), true}, {Point(-1024, 30), false}}) {
    SnapGraph g(Junction());
    bool headingConnector = false;
    CNode* node = g.graph.Node(At(X0 + L + 96, Y0 + 10, heading), g.profile, false, true, &headingConnector);
    EXPECT_TRUE(headingConnector);
    ASSERT_EQ(g.graph.ExtraNodes().size(), 2u);
    const CNode* split = g.graph.ExtraNodes()[0]->Node.get();
    EXPECT_EQ(split->Point, Point(X0 + L + 96, Y0));
    EXPECT_EQ(split->Arcs.Size(), 3u);
    // One metre behind the split point against the direction of travel.
    EXPECT_EQ(node->Point, Point(X0 + L + 96 + (along ? -32 : 32), Y0));
    const TArc& connector = g.Connector(node);
    EXPECT_EQ(connector.StartNode, node);
    EXPECT_EQ(connector.EndNode, split);
    EXPECT_EQ(connector.Length, 1u);
  }
}

TEST(RouteInfo2SnapTest, AnEndPointBesideARoadGetsAFortyMetreConnector) {
  SnapGraph g(Junction());
  bool headingConnector = true;
  CNode* node = g.graph.Node(At(X0 + L / 2, Y0 + 1280), g.profile, false, false, &headingConnector);
  EXPECT_FALSE(headingConnector);
  ASSERT_EQ(g.graph.ExtraNodes().size(), 2u);
  EXPECT_EQ(g.graph.ExtraNodes()[0]->Node->Point, Point(X0 + L / 2, Y0));
  EXPECT_EQ(node->Point, Point(X0 + L / 2, Y0 + 1280));
  const TArc& connector = g.Connector(node);
  EXPECT_EQ(connector.EndNode, node);
  EXPECT_NEAR(connector.Length, 40, 1);
  ASSERT_EQ(g.graph.SplitPoints().size(), 1u);
  EXPECT_EQ(g.graph.SplitPoints()[0][1], OutlinePoint(X0 + L / 2, Y0));
}

TEST(RouteInfo2SnapTest, AStartBesideAOneWayRoadDigitisedEitherWayCanLeave) {
  const Point west(X0, Y0);
  const Point east(X0 + 2 * L, Y0);
  // Traffic flows east in both maps; the second is digitised westwards.
  const uint32_t forward = RoadWord(KSnapResidential, FeatureInfo::KOneWay);
  const uint32_t backward = forward | FeatureInfo::KOneWayBackward;
  for (const auto& [points, word] :
       {std::pair<std::vector<Point>, uint32_t>{{west, east}, forward}, {{east, west}, backward}}) {
    SnapGraph g({{"OneWay", points, {}, word}});
    CNode* node = g.graph.Node(At(X0 + L, Y0 - 1280), g.profile, false, true, nullptr);
    const TArc& connector = g.Connector(node);
    EXPECT_NEAR(connector.Length, 40, 1);
    Router::TRouteCost cost;
    g.graph.AddArcCost(cost, g.profile, connector, node, false);
    EXPECT_NE(cost.Value(), Router::KNoCost) << word;
    // From the split node the road goes on east, not west.
    const CNode* split = connector.EndNode;
    for (const TArc* arc : split->Arcs) {
      if (arc == &connector) continue;
      const CNode* other = arc->StartNode == split ? arc->EndNode : arc->StartNode;
      Router::TRouteCost leg;
      g.graph.AddArcCost(leg, g.profile, *arc, split, false);
      EXPECT_EQ(leg.Value() != Router::KNoCost, other->Point == east) << word;
    }
  }
}

TEST(RouteInfo2SnapTest, TwoPointsOnOneArcSplitItsHalf) {
  SnapGraph g(Junction());
  CNode* first = g.graph.Node(At(X0 + 800, Y0 + 64), g.profile, false, false, nullptr);
  CNode* second = g.graph.Node(At(X0 + 2000, Y0 - 64), g.profile, false, false, nullptr);
  ASSERT_EQ(g.graph.ExtraNodes().size(), 2u);
  const auto& one = *g.graph.ExtraNodes()[0];
  const auto& two = *g.graph.ExtraNodes()[1];
  EXPECT_EQ(first->Point, Point(X0 + 800, Y0));
  EXPECT_EQ(second->Point, Point(X0 + 2000, Y0));
  // The second split the half of the first that it lies on.
  EXPECT_EQ(two.SplitArc, &one.SecondArc);
  EXPECT_EQ(first->Arcs.Size(), 2u);
  EXPECT_EQ(two.FirstArc.StartNode, first);
  EXPECT_EQ(two.SecondArc.EndNode->Point, Point(X0 + L, Y0));
}

TEST(RouteInfo2SnapTest, ARoadOutsideTheGraphIsNotFound) {
  const Rect clip(X0 - L, Y0 - L, X0 + 3 * L, Y0 + L / 2);
  SnapGraph g({{"Inside", {{X0, Y0}, {X0 + 2 * L, Y0}}, {}, RoadWord(KSnapResidential)},
               {"Outside", {{X0, Y0 + 2 * L}, {X0 + 2 * L, Y0 + 2 * L}}, {}, RoadWord(KSnapResidential)}},
              &clip);
  const RoutePointInternal beside = At(X0 + L, Y0 + 2 * L + 64);
  EXPECT_EQ(ErrorOf([&] { g.graph.Node(beside, g.profile, false, true, nullptr); }), KErrorNoRoadsNearStartOfRoute);
  EXPECT_EQ(ErrorOf([&] { g.graph.Node(beside, g.profile, false, false, nullptr); }), KErrorNoRoadsNearEndOfRoute);
  const RoutePointInternal far = At(X0 + L, Y0 + 40 * L);
  EXPECT_EQ(ErrorOf([&] { g.graph.Arc(far, g.profile, true, false); }), KErrorNoRoadsNearStartOfRoute);
}

TEST(RouteInfo2SnapTest, ClearingTemporaryDataRestoresTheGraphExactly) {
  SnapGraph g(Junction());
  const std::string before = VeldspireTest::GraphDump(g.graph);
  g.graph.Node(At(X0 + 800, Y0 + 64), g.profile, false, true, nullptr);
  g.graph.Node(At(X0 + 1500, Y0 + 40, Point(0, 1024)), g.profile, false, true, nullptr);
  g.graph.Node(At(X0 + 2000, Y0 - 1280), g.profile, false, false, nullptr);
  g.graph.Node(At(X0 + 2 * L - 300, Y0 + 1280), g.profile, false, false, nullptr);
  EXPECT_NE(VeldspireTest::GraphDump(g.graph), before);
  g.graph.ClearTemporaryData(g.profile);
  EXPECT_EQ(VeldspireTest::GraphDump(g.graph), before);
  EXPECT_TRUE(g.graph.SplitPoints().empty());
  // The graph writes no temporary nodes.
  g.graph.Node(At(X0 + 800, Y0 + 64), g.profile, false, true, nullptr);
  VeldspireCore::MemoryOutputStream out;
  int64_t offset = 0;
  EXPECT_EQ(ErrorOf([&] { g.graph.WriteSerialized(out, offset); }), KErrorInvalidArgument);
}

// An unnamed road 20 m south of the point and "Mill Lane" 30 m north; the
// point lies in a building whose address gives its street. The street of
// the address draws the point to the farther road of that name; without
// the address, or without a map, the nearer road is taken.
TEST(RouteInfo2SnapTest, TheStreetOfThePointsAddressPrefersTheRoadOfThatName) {
  constexpr int32_t KMetre = 32;
  const Point at(X0 + L, Y0 + 20 * KMetre);
  auto db = VeldspireTest::MemoryRoadMap(
      {{"", {{X0, Y0}, {X0 + 2 * L, Y0}}, {}, RoadWord(KSnapResidential)},
       {"Mill Lane", {{X0, Y0 + 50 * KMetre}, {X0 + 2 * L, Y0 + 50 * KMetre}}, {}, RoadWord(KSnapResidential)}});
  Outline building;
  Contour& square = building.AppendContour();
  for (const auto& [dx, dy] : {std::pair{-5, -5}, {5, -5}, {5, 5}, {-5, 5}})
    square.AppendPoint(OutlinePoint(at.x + dx * KMetre, at.y + dy * KMetre));
  square.SetClosed(true);
  // No label, then the attributes, each after a NUL.
  const std::string attributes = std::string(1, '\0') + "addr:housenumber=4" + '\0' + "addr:street=Mill Lane";
  uint64_t id = 0;
  dynamic_cast<MWritableMapDataBase&>(*db).InsertMapObject(MapObjectType::Polygon, String("building"), building,
                                                           String(attributes), VeldspireTest::FeatureOf("bui"), id,
                                                           false);
  CMapDataBase* roads = db.get();
  const std::shared_ptr<CMap> map = VeldspireTest::RoadMap(std::move(db));
  ASSERT_EQ(map->GetAddress(at.x, at.y, CoordType::Map, nullptr, nullptr, false).Street, String("Mill Lane"));

  CRouteInfo graph(map, {roads}, false, true, nullptr, nullptr);
  Router::TProfileInternal profile(RouteProfile(RouteProfileType::Car), nullptr, graph.RoadTypes());
  const CRouteInfo withoutMap(nullptr, {roads}, false, true, nullptr, nullptr);
  struct Case {
    const CRouteInfo* graph;
    bool useAddress;
    int32_t roadY;
  };
  for (const Case& c : {Case{&graph, true, Y0 + 50 * KMetre}, Case{&graph, false, Y0}, Case{&withoutMap, true, Y0}}) {
    SCOPED_TRACE(c.useAddress ? (c.graph == &graph ? "address" : "no map") : "address not asked");
    const CRouteInfo::TNearestArc nearest = c.graph->Arc(At(at.x, at.y), profile, true, c.useAddress);
    ASSERT_NE(nearest.Arc, nullptr);
    EXPECT_EQ(nearest.Arc->StartNode->Point.y, c.roadY);
    EXPECT_EQ(nearest.ArcContour.PointVector()[0].y, c.roadY);
  }
  // Snapping the start splits the named road and joins the point to it.
  graph.Node(At(at.x, at.y), profile, false, true, nullptr);
  ASSERT_EQ(graph.ExtraNodes().size(), 2u);
  EXPECT_EQ(graph.ExtraNodes()[0]->Node->Point, Point(at.x, Y0 + 50 * KMetre));
}

}  // namespace
