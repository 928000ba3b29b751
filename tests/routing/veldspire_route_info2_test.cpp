// The A* road graph built from in-memory and VDM1 road maps (nodes, arcs,
// loops, summits, restriction sets, mandatory and sharp turns, traffic
// lights), its stored tables 10 and 12 written by the graph and read back,
// and damaged tables.
#include "routing/veldspire_route_info2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;
using VeldspireTest::ErrorOf;
using VeldspireTest::MapFeature;
using VeldspireTest::Restriction;
using VeldspireTest::RoadMapSpec;
using VeldspireTest::RoadWord;
using VeldspireTest::Units;

namespace {

// Checks how a road graph is made from road objects and how it survives being stored. A test
// describes a few roads, turns them into a map, builds a CRouteInfo over it and looks at the
// nodes, arcs, restriction sets and road types that result. The table tests take the bytes of
// tables 10 and 12, written by a built graph or put together by hand, attach them to a map of the
// same roads and read the graph from there. Coordinates start from B and step by H, so equal
// expressions name the same junction.
constexpr int32_t B = 100000;
// 100 metres.
constexpr int32_t H = 3200;
// The class number as it stands in the route type field of a road word; the data version test
// reads 9 back through KRouteTypeMask and KTypeShift.
constexpr uint32_t KResidentialClass = 9;
constexpr uint32_t KMotorwayLink = 1;

// The graph gets its list of maps, here a list of one, by plain pointer, so the caller keeps
// ownership and must keep the map alive while it uses the graph. With no clip the bounds are
// expected to be the map's whole extent.
std::unique_ptr<CRouteInfo> BuiltGraph(CMapDataBase& db, const Rect* clip = nullptr) {
  return std::make_unique<CRouteInfo>(nullptr, std::vector<CMapDataBase*>{&db}, false, true, clip, nullptr);
}

// Compares exactly, so a point one unit away gives null. The result points into the graph's own
// node list and is lost once that graph is replaced or reloaded.
const CNode* NodeAt(const CRouteInfo& graph, Point p) {
  for (const CNode& node : graph.Nodes())
    if (node.Point == p) return &node;
  return nullptr;
}

// Whether a turn from arc a to arc b is forbidden by their restriction sets.
bool TurnForbidden(const CRouteInfo& graph, const TArc& a, const TArc& b) {
  // RestrictionSet counts from 1, with 0 for an arc without restrictions, hence the - 1 below. A
  // value holds the restriction's id above its low three bits and its kind in them: 58 is id 7,
  // kind 2.
  const auto& sets = graph.RestrictionSets();
  if (!a.RestrictionSet || !b.RestrictionSet) return false;
  // Arc a must carry the side a turn starts from, so kinds 2 and 4 to 7 are passed over and 0, 1
  // and 3 remain. Arc b then needs the same id with either of its low two bits set. From 56 (id 7,
  // kind 0) to 58 (id 7, kind 2) is forbidden; from 58 to 56 is not, since kind 2 starts nothing.
  // Kind 3 on both arcs works in both directions.
  for (uint32_t v : sets[a.RestrictionSet - 1]) {
    const uint32_t kind = v & 7;
    if ((kind & 4) || kind == 2) continue;
    for (uint32_t w : sets[b.RestrictionSet - 1])
      if ((w >> 3) == (v >> 3) && (w & 3)) return true;
  }
  return false;
}

// Finds an arc by its road's name, loading the road object behind each arc until one matches. A
// road split at a node gives two arcs with the same label, and then the first in the node's list
// is returned.
const TArc* ArcOf(const CNode& node, const CRouteInfo& graph, const char* label, CMapDataBase& db) {
  for (const TArc* arc : node.Arcs)
    if (db.LoadObjectById(arc->ObjectId)->Label() == label) return arc;
  (void)graph;
  return nullptr;
}

TEST(RouteInfo2Test, NodesAtEndsAndSharedPointsOnly) {
  // Crossing without a shared point: four ends, two arcs.
  auto crossing =
      VeldspireTest::MemoryRoadMap({{"A", {{B, B}, {B + 2 * H, B}}, {}, RoadWord(KResidentialClass)},
                                    {"C", {{B + H, B - H}, {B + H, B + H}}, {}, RoadWord(KResidentialClass)}});
  // The lines cross at (B + H, B), but neither road has a point there, as with a bridge, so the
  // graph must not join them.
  auto graph = BuiltGraph(*crossing);
  EXPECT_EQ(graph->Nodes().size(), 4u);
  EXPECT_EQ(graph->Arcs().size(), 2u);
  EXPECT_EQ(NodeAt(*graph, {B + H, B}), nullptr);

  // A shared inner point becomes a node with four arms.
  auto shared = VeldspireTest::MemoryRoadMap(
      {{"A", {{B, B}, {B + H, B}, {B + 2 * H, B}}, {}, RoadWord(KResidentialClass)},
       {"C", {{B + H, B - H}, {B + H, B}, {B + H, B + H}}, {}, RoadWord(KResidentialClass)}});
  graph = BuiltGraph(*shared);
  // Four road ends and the junction. Each road is cut in two there, so its three points become two
  // arcs of two points, with the junction in both.
  EXPECT_EQ(graph->Nodes().size(), 5u);
  ASSERT_EQ(graph->Arcs().size(), 4u);
  const CNode* junction = NodeAt(*graph, {B + H, B});
  ASSERT_NE(junction, nullptr);
  EXPECT_EQ(junction->Arcs.Size(), 4u);
  for (const TArc& arc : graph->Arcs()) {
    EXPECT_EQ(arc.PointCount, 2u);
    // An arc's length is in metres: H, or 3200 units, comes out near 100.
    EXPECT_NEAR(arc.Length, 100, 2);
  }
  // The arc list must be sorted by TArc's own comparison; the graph read from tables is held to
  // the same rule further down.
  EXPECT_TRUE(std::is_sorted(graph->Arcs().begin(), graph->Arcs().end()));
  EXPECT_EQ(graph->Bounds(), shared->Extent());

  // A closed loop: one node, one arc from it to itself, attached once.
  auto loop = VeldspireTest::MemoryRoadMap(
      {{"L", {{B, B}, {B + H, B}, {B + H, B + H}, {B, B}}, {}, RoadWord(KResidentialClass)}});
  // Replacing the graph frees the old one, so junction must not be used from here on.
  graph = BuiltGraph(*loop);
  ASSERT_EQ(graph->Nodes().size(), 1u);
  ASSERT_EQ(graph->Arcs().size(), 1u);
  EXPECT_EQ(graph->Arcs()[0].StartNode, graph->Arcs()[0].EndNode);
  // The closing point counts again, so three distinct corners give four points.
  EXPECT_EQ(graph->Arcs()[0].PointCount, 4u);
  EXPECT_EQ(graph->Nodes()[0].Arcs.Size(), 1u);
}

TEST(RouteInfo2Test, AnAreaWithoutRoadsKeepsTheBoundsAndAnEmptyListFails) {
  auto db = VeldspireTest::MemoryRoadMap({{"A", {{B, B}, {B + H, B}}, {}, RoadWord(KResidentialClass)}});
  auto graph = BuiltGraph(*db);
  const Rect before = graph->Bounds();
  // The area ends at 1000 and the road starts at 100000, so the reload finds nothing. It empties
  // the nodes but must leave the old bounds, hence the copy taken before it.
  graph->LoadData(Rect(0, 0, 1000, 1000), nullptr);
  EXPECT_TRUE(graph->Nodes().empty());
  EXPECT_EQ(graph->Bounds(), before);
  // A graph needs at least one map, so the constructor itself has to fail on an empty list.
  EXPECT_EQ(ErrorOf([] { CRouteInfo(nullptr, {}, false, true, nullptr, nullptr); }), KErrorInvalidArgument);
}

TEST(RouteInfo2Test, ARoadOfMoreThan65535PointsDoesNotWrap) {
  std::vector<Point> points;
  // y switches between B and B + 1, so no point lies on the straight line between its neighbours.
  // x keeps growing, so no point comes twice and the road stays one arc.
  for (int32_t i = 0; i < 70000; i++) points.push_back({B + i, B + (i % 2)});
  auto db = VeldspireTest::MemoryRoadMap({{"Long", points, {}, RoadWord(KResidentialClass)}});
  auto graph = BuiltGraph(*db);
  ASSERT_EQ(graph->Arcs().size(), 1u);
  // A 16-bit count would wrap to 70000 - 65536 = 4464. The contour is checked as well, since it is
  // fetched separately through the arc.
  EXPECT_EQ(graph->Arcs()[0].PointCount, 70000u);
  EXPECT_EQ(graph->Arcs()[0].GetContour().Points(), 70000u);
}

// The upper 15 bits of each unit carry the value and the lowest bit has no effect; two units make
// one value. For Second, 1 gives 0 and 112 gives 56, so the pair reads 0 × 32768 + 56 = 56, which
// is id 7 and kind 0.
TEST(RouteInfo2Test, RestrictionSetsDecodeFifteenBitsPerUnitInLoadOrder) {
  auto db = VeldspireTest::MemoryRoadMap(
      {{"None", {{B, B}, {B + H, B}}, {"_R="}, RoadWord(KResidentialClass)},
       // 12345 × 8 + 4 = 98764 = 3 × 32768 + 460; the odd last unit is ignored.
       {"First",
        {{B + H, B}, {B + 2 * H, B}},
        {"_R=" + Units({3 * 2 + 1, 460 * 2 + 1, 77})},
        RoadWord(KResidentialClass)},
       {"Second", {{B + 2 * H, B}, {B + 3 * H, B}}, {"_R=" + Units({0 + 1, 7 * 8 * 2})}, RoadWord(KResidentialClass)}});
  auto graph = BuiltGraph(*db);
  // None has the _R= field with nothing after it and makes no set, so three roads give two sets.
  ASSERT_EQ(graph->RestrictionSets().size(), 2u);
  EXPECT_EQ(graph->RestrictionSets()[0], (std::vector<uint32_t>{98764}));
  EXPECT_EQ(graph->RestrictionSets()[1], (std::vector<uint32_t>{56}));
  std::vector<uint32_t> sets;
  for (const TArc& arc : graph->Arcs()) sets.push_back(arc.RestrictionSet);
  // Arc order need not be road order, so the numbers are sorted before they are compared; the 0
  // belongs to None.
  std::sort(sets.begin(), sets.end());
  EXPECT_EQ(sets, (std::vector<uint32_t>{0, 1, 2}));
  // One above the highest id in the map: 98764 >> 3 is 12345. Ids made for new restrictions have
  // to start here so that they do not meet one from the map.
  EXPECT_EQ(graph->NextRestrictionId(), 12346u);
}

// Kind 4 marks the arc a mandatory turn starts from and kind 6 the arc it must take. Building the
// graph turns the pair into plain prohibitions: A goes from kind 4 to kind 0 (56), B drops out,
// and the other arms C and D get kind 2 (58). TurnForbidden passes over kinds 4 to 7 on the
// starting arc, so it can judge the turn only in this form.
TEST(RouteInfo2Test, AMandatoryTurnForbidsTheOtherArms) {
  const Point j{B + H, B};
  auto db = VeldspireTest::MemoryRoadMap(
      {{"A", {{B, B}, j}, {"_R=" + Restriction(7, 4)}, RoadWord(KResidentialClass)},
       {"B", {j, {B + H, B + H}}, {"_R=" + Restriction(7, 6)}, RoadWord(KResidentialClass)},
       {"C", {j, {B + 2 * H, B}}, {}, RoadWord(KResidentialClass)},
       {"D", {j, {B + H, B - H}}, {}, RoadWord(KResidentialClass)}});
  auto graph = BuiltGraph(*db);
  const CNode& node = *NodeAt(*graph, j);
  const TArc& a = *ArcOf(node, *graph, "A", *db);
  const TArc& b = *ArcOf(node, *graph, "B", *db);
  const TArc& c = *ArcOf(node, *graph, "C", *db);
  const TArc& d = *ArcOf(node, *graph, "D", *db);
  EXPECT_EQ(graph->RestrictionSets()[a.RestrictionSet - 1], (std::vector<uint32_t>{56}));
  EXPECT_EQ(b.RestrictionSet, 0u);
  // B's old set keeps its place with a single 0 in it, so the set numbers held by other arcs stay
  // right.
  EXPECT_EQ(graph->RestrictionSets()[1], (std::vector<uint32_t>{0}));
  EXPECT_EQ(graph->RestrictionSets()[c.RestrictionSet - 1], (std::vector<uint32_t>{58}));
  EXPECT_EQ(graph->RestrictionSets()[d.RestrictionSet - 1], (std::vector<uint32_t>{58}));
  EXPECT_FALSE(TurnForbidden(*graph, a, b));
  EXPECT_TRUE(TurnForbidden(*graph, a, c));
  EXPECT_TRUE(TurnForbidden(*graph, a, d));
  // C and D both carry kind 2, the side a turn ends on, so nothing is forbidden between them.
  EXPECT_FALSE(TurnForbidden(*graph, c, d));
}

TEST(RouteInfo2Test, SharpTurnsBetweenOneWayLinksAreForbiddenWithFreshIds) {
  // Straight goes on east and Right leaves to the south-east. Going on from In bends by 0 or 45
  // degrees, while passing from Straight to Right would bend by 135.
  const Point j{B + H, B};
  const uint32_t link = RoadWord(KMotorwayLink, FeatureInfo::KOneWay);
  auto db = VeldspireTest::MemoryRoadMap({// Into the junction from the west, carrying a map restriction of id 9.
                                          {"In", {{B, B}, j}, {"_R=" + Restriction(9, 0)}, link},
                                          {"Straight", {j, {B + 2 * H, B}}, {}, link},
                                          {"Right", {j, {B + 2 * H, B - H}}, {}, link},
                                          // Two links in a row: a node of two arcs.
                                          {"Next", {{B + 2 * H, B}, {B + 3 * H, B}}, {}, link}});
  auto graph = BuiltGraph(*db);
  const CNode& node = *NodeAt(*graph, j);
  const TArc& in = *ArcOf(node, *graph, "In", *db);
  const TArc& straight = *ArcOf(node, *graph, "Straight", *db);
  const TArc& right = *ArcOf(node, *graph, "Right", *db);
  // Turning back at the junction is forbidden on every arm; going on is not.
  for (const TArc* arc : {&in, &straight, &right}) EXPECT_TRUE(TurnForbidden(*graph, *arc, *arc));
  EXPECT_FALSE(TurnForbidden(*graph, in, straight));
  EXPECT_FALSE(TurnForbidden(*graph, in, right));
  EXPECT_TRUE(TurnForbidden(*graph, straight, right));
  // Ids made here lie above the map's own.
  for (const auto& set : graph->RestrictionSets())
    for (uint32_t v : set)
      if ((v & 7) == 3) {
        // The map's own value has kind 0, so looking at kind 3 picks out those the graph added.
        // Sharing id 9 would tie them to the map's restriction and forbid turns it does not mean.
        EXPECT_GT(v >> 3, 9u);
      }
  // The node of two arcs gets nothing.
  const CNode& pair = *NodeAt(*graph, {B + 2 * H, B});
  ASSERT_EQ(pair.Arcs.Size(), 2u);
  // Next touches this node and a dead end, so it has no set at all. Straight does have one, from
  // its other end at the junction.
  EXPECT_EQ(ArcOf(pair, *graph, "Next", *db)->RestrictionSet, 0u);
  // Running the fix again changes nothing.
  const auto sets = graph->RestrictionSets();
  graph->FixRestrictions();
  EXPECT_EQ(graph->RestrictionSets(), sets);
}

TEST(RouteInfo2Test, TrafficLightsOnlyFromSignalPointsExactlyOnNodes) {
  const MapFeature onNode{"", {{B + H, B}}, {}, FeatureInfo(ThreeLetterFeatureType("trf")).RawValue()};
  // One unit, a 32nd of a metre, past the end node of A: being near a node is not enough.
  const MapFeature offNode{"", {{B + 2 * H + 1, B}}, {}, onNode.featureWord};
  // Starts exactly on a node and has the signal's feature word, but it has two points, so it must
  // not count as a signal.
  const MapFeature line{"", {{B, B}, {B, B + 1}}, {}, onNode.featureWord};
  RoadMapSpec spec;
  spec.roads = {{"A", {{B, B}, {B + H, B}, {B + 2 * H, B}}, {}, RoadWord(KResidentialClass)},
                {"C", {{B + H, B - H}, {B + H, B}}, {}, RoadWord(KResidentialClass)}};
  spec.points = {onNode, offNode, line};
  // Both kinds of map must give the same lights, so finding them may not depend on how a map
  // stores its points.
  for (auto& db : {VeldspireTest::MemoryRoadMapFrom(spec), VeldspireTest::Vdm1RoadMapFrom(spec)}) {
    auto graph = BuiltGraph(*db);
    // True at the junction and false at the three road ends.
    for (const CNode& node : graph->Nodes()) EXPECT_EQ(node.TrafficLight(), node.Point == Point(B + H, B));
  }
}

TEST(RouteInfo2Test, ASummitBecomesANodeOnlyWithATerrainLayer) {
  RoadMapSpec spec;
  // Samples one every H from the raster's corner: a road over a hill.
  spec.terrain = {VeldspireTest::TerrainRaster(Rect(0, 0, 3 * H, H), {100, 200, 100})};
  // The middle point lies at x = H, where the sample is 200, and the ends at H / 4 and 7 * H / 4
  // on the lower slopes. The road therefore rises to its middle point and falls after it.
  spec.roads = {{"Hill", {{H / 4, H / 2}, {H, H / 2}, {7 * H / 4, H / 2}}, {}, RoadWord(KResidentialClass)}};
  auto withTerrain = VeldspireTest::Vdm1RoadMapFrom(spec);
  auto graph = BuiltGraph(*withTerrain);
  EXPECT_TRUE(graph->HasHeights());
  // The two ends and the summit, which cuts the road into the two arcs below.
  EXPECT_EQ(graph->Nodes().size(), 3u);
  ASSERT_EQ(graph->Arcs().size(), 2u);
  // Each half climbs or falls in one direction.
  const auto& types = *graph->RoadTypes();
  for (const TArc& arc : graph->Arcs())
    EXPECT_NE(types[arc.RoadType].RouteInfo & FeatureInfo::KGradientMask, 0u) << arc.FirstPoint;

  spec.terrain.clear();
  auto flat = VeldspireTest::Vdm1RoadMapFrom(spec);
  // Without terrain the same middle point is an ordinary point of the line, so the road stays one
  // arc between its ends.
  graph = BuiltGraph(*flat);
  EXPECT_FALSE(graph->HasHeights());
  EXPECT_EQ(graph->Nodes().size(), 2u);
  EXPECT_EQ(graph->Arcs().size(), 1u);
}

TEST(RouteInfo2TableTest, WrittenTablesReadBackToTheSameGraph) {
  const RoadMapSpec spec = VeldspireTest::RouteTableTown();
  auto source = VeldspireTest::SourceMap(spec);
  auto built = BuiltGraph(*source);
  const VeldspireTest::StoredTables tables = VeldspireTest::WrittenTables(*built);
  // The stored map is made from the same spec as the source, so the object ids in the tables find
  // the same roads.
  auto stored = VeldspireTest::StoredMap(spec, tables.table10, tables.table12);
  auto read = VeldspireTest::StoredGraph(*stored);
  EXPECT_EQ(VeldspireTest::GraphDump(*read, false), VeldspireTest::GraphDump(*built, false));
  // Reading tables leaves the bounds at the zero rectangle, whereas a built graph has the extent
  // of its map.
  EXPECT_EQ(read->Bounds(), Rect(0, 0, 0, 0));
  EXPECT_TRUE(std::is_sorted(read->Arcs().begin(), read->Arcs().end()));
  // The graph read back writes the same tables.
  const VeldspireTest::StoredTables again = VeldspireTest::WrittenTables(*read);
  // Sizes are compared here, not bytes.
  EXPECT_EQ(again.table12.size(), tables.table12.size());
  EXPECT_EQ(again.table10.size(), tables.table10.size());

  // Without stored road types they come from the objects, traffic lights
  // from table 12; without table 12 both come from the map.
  ASSERT_EQ(read->RoadTypes()->size(), built->RoadTypes()->size());
  for (size_t i = 0; i < built->RoadTypes()->size(); i++) {
    EXPECT_EQ((*read->RoadTypes())[i], (*built->RoadTypes())[i]);
    EXPECT_EQ((*read->RoadTypes())[i].ReverseIndex, (*built->RoadTypes())[i].ReverseIndex);
  }
  VeldspireTest::TableBytes short12;
  // This table stops after the traffic lights: a leading 0, the number of arcs, one light and the
  // index of its node.
  short12.U(0).U(built->Arcs().size()).U(1).U(built->NodeIndex(*NodeAt(*built, {B + H, B})));
  for (const auto& table12 :
       {std::optional<std::vector<uint8_t>>(short12.Bytes()), std::optional<std::vector<uint8_t>>()}) {
    auto map = VeldspireTest::StoredMap(spec, tables.table10, table12);
    auto graph = VeldspireTest::StoredGraph(*map);
    EXPECT_EQ(VeldspireTest::GraphDump(*graph, false), VeldspireTest::GraphDump(*built, false));
  }
}

TEST(RouteInfo2TableTest, AnArcStoredOnlyAtItsHigherEndIsDropped) {
  RoadMapSpec spec;
  spec.roads = {{"A", {{B, B}, {B + H, B}}, {}, RoadWord(KResidentialClass)}};
  auto source = VeldspireTest::SourceMap(spec);
  // The id comes from a map made from the same spec, so it names the same road in the stored map.
  const uint64_t id = BuiltGraph(*source)->Arcs()[0].ObjectId;
  VeldspireTest::TableBytes both;
  // Table 10 starts with the node count, each node's x and y, and the number of restriction sets.
  // Then each node gives its arc count and its arcs: end node, length, road word, object id, first
  // point, point count and set.
  both.U(2).I(B).I(B).I(B + H).I(B).U(0);
  both.U(1).Arc(1, 100, RoadWord(KResidentialClass), id, 0, 2, 0);
  both.U(1).Arc(0, 100, RoadWord(KResidentialClass), id, 0, 2, 0);
  auto map = VeldspireTest::StoredMap(spec, both.Bytes(), std::nullopt);
  // Both nodes list the same road, but it must become one arc, not two.
  EXPECT_EQ(VeldspireTest::StoredGraph(*map)->Arcs().size(), 1u);

  VeldspireTest::TableBytes higher;
  higher.U(2).I(B).I(B).I(B + H).I(B).U(0);
  // Node 0 lists nothing and node 1 points back to node 0. Arcs are taken from their
  // lower-numbered end, so none is found, while both nodes remain.
  higher.U(0);
  higher.U(1).Arc(0, 100, RoadWord(KResidentialClass), id, 0, 2, 0);
  map = VeldspireTest::StoredMap(spec, higher.Bytes(), std::nullopt);
  auto graph = VeldspireTest::StoredGraph(*map);
  EXPECT_EQ(graph->Nodes().size(), 2u);
  EXPECT_TRUE(graph->Arcs().empty());
}

TEST(RouteInfo2TableTest, DataVersion70GetsThePedestrianAccessFixAnd71Not) {
  RoadMapSpec spec;
  spec.roads = {{"A", {{B, B}, {B + H, B}}, {}, RoadWord(KResidentialClass)}};
  // An arc-flag word of a residential road closed to pedestrians (bit 29).
  const uint32_t flags = KResidentialClass | (1u << 29);
  // Data version 7.0 must lose the closed bit and 7.1 must keep it, from otherwise equal tables.
  for (const auto& [minor, closed] : {std::pair<uint16_t, bool>{0, false}, {1, true}}) {
    auto source = VeldspireTest::SourceMap(spec, 7, minor);
    const uint64_t id = VeldspireTest::RoadObjects(*source).at(0)->Id();
    VeldspireTest::TableBytes table;
    table.U(2).I(B).I(B).I(B + H).I(B).U(0);
    // Stored at node 0, the lower end, and not repeated at node 1: one record there is enough for
    // the arc.
    table.U(1).Arc(1, 100, flags, id, 0, 2, 0);
    table.U(0);
    auto map = VeldspireTest::StoredMap(spec, table.Bytes(), std::nullopt, 7, minor);
    auto graph = VeldspireTest::StoredGraph(*map);
    ASSERT_EQ(graph->Arcs().size(), 1u);
    const uint32_t word = (*graph->RoadTypes())[graph->Arcs()[0].RoadType].RouteInfo;
    EXPECT_EQ((word & FeatureInfo::KNoPedestrians) != 0, closed) << minor;
    // The fix may clear the pedestrian bit but must not touch the class, which comes back as 9 for
    // both versions.
    EXPECT_EQ((word & FeatureInfo::KRouteTypeMask) >> FeatureInfo::KTypeShift, KResidentialClass);
  }
}

TEST(RouteInfo2TableTest, DamagedTablesGiveCorruptWithoutReadingPastTheirEnd) {
  RoadMapSpec spec;
  spec.roads = {{"A", {{B, B}, {B + H, B}, {B + 2 * H, B}}, {}, RoadWord(KResidentialClass)}};
  auto source = VeldspireTest::SourceMap(spec);
  const uint64_t id = BuiltGraph(*source)->Arcs()[0].ObjectId;
  const uint32_t word = RoadWord(KResidentialClass);
  // Sound unless an argument spoils it: two nodes 200 metres apart, one set holding the value 8
  // (id 1, kind 0) and one arc from node 0. Valid are end 1, set 0 or 1, and a point range within
  // the road's three points, such as first 0 and count 3.
  auto table10 = [&](uint32_t end, uint32_t set, uint32_t first, uint32_t count) {
    VeldspireTest::TableBytes t;
    t.U(2).I(B).I(B).I(B + 2 * H).I(B).U(1).U(1).U(8);
    t.U(1).Arc(end, 200, word, id, first, count, set).U(0);
    return t.Bytes();
  };
  // Table 12 with one road type (and its reverse index) for the one arc.
  auto table12 = [&](uint32_t light, uint32_t reverse, uint32_t type) {
    VeldspireTest::TableBytes t;
    t.U(0).U(1).U(1).U(light).U(1).U(1).U(word).U(reverse);
    for (int i = 0; i < 7; i++) t.F(0);
    t.U(0).U(type);
    return t.Bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> t10;
    std::optional<std::vector<uint8_t>> t12;
  };
  VeldspireTest::TableBytes huge;
  huge.U(0xFFFFFFFF);
  std::vector<uint8_t> hundred = huge.Bytes();
  // Zeros fill the table up to 100 bytes, far too few for 2^32 - 1 nodes, so the count has to be
  // held against the bytes that are there.
  hundred.resize(100, 0);
  VeldspireTest::TableBytes hugeSets;
  hugeSets.U(1).I(B).I(B).U(0xFFFFFFFF);
  VeldspireTest::TableBytes hugeArcs;
  hugeArcs.U(1).I(B).I(B).U(0).U(0xFFFFFFFF);
  VeldspireTest::TableBytes hugeTypes;
  // 2^40 - 1 road types, a count that does not fit in 32 bits.
  hugeTypes.U(0).U(1).U(0).U(1).U(0xFFFFFFFFFFull);
  // The index cases start at the first value out of range, such as 2 for two nodes, which catches
  // a check that is off by one. Sets count from 1, so there the first bad number is S + 1 and not
  // S.
  const std::vector<Case> cases = {
      {"end node N", table10(2, 0, 0, 3), std::nullopt},
      {"end node N + 1", table10(3, 0, 0, 3), std::nullopt},
      {"set S + 1", table10(1, 2, 0, 3), std::nullopt},
      {"traffic light N", table10(1, 0, 0, 3), table12(2, 0, 0)},
      {"road type R", table10(1, 0, 0, 3), table12(0, 0, 1)},
      {"reverse index R", table10(1, 0, 0, 3), table12(0, 1, 0)},
      {"node count 2^32 - 1", hundred, std::nullopt},
      {"set count 2^32 - 1", hugeSets.Bytes(), std::nullopt},
      {"arc count 2^32 - 1", hugeArcs.Bytes(), std::nullopt},
      {"road type count", table10(1, 0, 0, 3), hugeTypes.Bytes()},
  };
  for (const Case& c : cases) {
    auto map = VeldspireTest::StoredMap(spec, c.t10, c.t12);
    EXPECT_EQ(ErrorOf([&] { VeldspireTest::StoredGraph(*map); }), KErrorCorrupt) << c.name;
  }
  // The sound tables read, and an arc whose points run past its road's
  // gives KErrorCorrupt for its geometry.
  auto map = VeldspireTest::StoredMap(spec, table10(1, 1, 0, 3), table12(1, 0, 0));
  auto graph = VeldspireTest::StoredGraph(*map);
  EXPECT_TRUE(graph->Nodes()[1].TrafficLight());
  EXPECT_EQ(graph->Arcs()[0].GetContour().Points(), 3u);
  // The road's points are 0 to 2. The first range runs one past them and the second starts behind
  // them. In the third, 0xFFFFFFFF + 4 wraps to 3 in 32 bits, which would look like a valid end.
  for (const auto& [first, count] : {std::pair<uint32_t, uint32_t>{1, 3}, {3, 3}, {0xFFFFFFFF, 4}}) {
    map = VeldspireTest::StoredMap(spec, table10(1, 0, first, count), std::nullopt);
    // Table 10 does not say how many points the road has, so reading the graph succeeds and the
    // error comes when the contour is asked for.
    graph = VeldspireTest::StoredGraph(*map);
    EXPECT_EQ(ErrorOf([&] { graph->Arcs()[0].GetContour(); }), KErrorCorrupt) << first;
  }
  // Cut short at every byte: table 10 always fails, table 12 fails or
  // ends after its traffic lights.
  const std::vector<uint8_t> full10 = table10(1, 1, 0, 3);
  const std::vector<uint8_t> full12 = table12(1, 0, 0);
  // n stops short of the full size and table 12 is whole, so the error can come from table 10
  // alone.
  for (size_t n = 0; n < full10.size(); n++) {
    map = VeldspireTest::StoredMap(spec, std::vector<uint8_t>(full10.begin(), full10.begin() + n), full12);
    EXPECT_EQ(ErrorOf([&] { VeldspireTest::StoredGraph(*map); }), KErrorCorrupt) << n;
  }
  for (size_t n = 0; n < full12.size(); n++) {
    map = VeldspireTest::StoredMap(spec, full10, std::vector<uint8_t>(full12.begin(), full12.begin() + n));
    // After 4 bytes (0, arc count 1, light count 1, node index 1) the table ends where the road
    // types may be left out, as in short12 above, so success is allowed there. An empty table, n =
    // 0, is corrupt and not the same as having no table 12.
    const uint32_t error = ErrorOf([&] { VeldspireTest::StoredGraph(*map); });
    EXPECT_TRUE(error == KErrorCorrupt || (error == KErrorNone && n == 4)) << n << " " << error;
  }
}

}  // namespace
