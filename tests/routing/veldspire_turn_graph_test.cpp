// The turn-expanded graph: built from the A* road graph (node pairs, turns
// at junctions and dead ends, log messages), node and turn costs per
// profile, node lines, temporary nodes, the access states of a search,
// connected parts, and route table 13 written and read back, with damaged
// tables refused.
#include "routing/veldspire_turn_expanded_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_allocation_probe.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::TurnExpanded;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadMapSpec;
using VeldspireTest::RoadWord;
using VeldspireTest::TableBytes;

namespace {

// Towns are laid out from this offset, which leaves room below the origin: the connector placed at
// b - 100 still has positive coordinates.
constexpr int32_t KTgB = 100000;
// 100 metres.
constexpr int32_t KTgH = 3200;
constexpr uint32_t KTgResidential = 9;
// An empty table 13: version 0, no nodes, no road types, no strings.
const std::vector<uint8_t> KTgEmptyTable = {0, 0, 0, 0};

// A junction J of three roads (W from a dead end, E to a dead end, N
// one-way away from J), a private road P on from N's end, and a star of
// eight roads round S, far from the rest.
RoadMapSpec TurnGraphTown() {
  // Twelve roads in all: W, E, N and P plus eight rays. No road is crossed midway, so each gives
  // one arc and the graph has 24 nodes. W is the only road with a middle point, so its positions
  // run from 0 to 2 and not from 0 to 1.
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  RoadMapSpec spec;
  spec.roads = {
      {"W", {{b, b}, {b + h / 2, b}, {b + h, b}}, {}, RoadWord(KTgResidential)},
      {"E", {{b + h, b}, {b + 2 * h, b}}, {}, RoadWord(KTgResidential)},
      {"N", {{b + h, b}, {b + h, b + h}}, {}, RoadWord(KTgResidential, FeatureInfo::KOneWay)},
      {"P", {{b + h, b + h}, {b + 2 * h, b + h}}, {}, RoadWord(KTgResidential, FeatureInfo::KNoMotorVehicles)},
  };
  // The rays reach back to b + 4h at the nearest, while the roads round J end at b + 2h, so the
  // two groups share no point and no turn joins them.
  const Point s(b + 5 * h, b + 5 * h);
  // The order gives the labels: S0 points along +x and ends at (b + 6h, b + 5h), S3 is (-h, h) and
  // ends at (b + 4h, b + 6h). Tests look nodes up by these end points, so a new order breaks them.
  const Point rays[8] = {{h, 0}, {h, h}, {0, h}, {-h, h}, {-h, 0}, {-h, -h}, {0, -h}, {h, -h}};
  for (int i = 0; i < 8; i++)
    spec.roads.push_back(
        {"S" + std::to_string(i), {s, {s.x + rays[i].x, s.y + rays[i].y}}, {}, RoadWord(KTgResidential)});
  return spec;
}

// The spec is taken by value because the table is appended to it; a caller can build a second map
// from the same town without carrying over the first table.
std::unique_ptr<CMapDataBase> TurnGraphMap(RoadMapSpec spec, const std::vector<uint8_t>& table13, uint16_t major = 8,
                                           uint16_t minor = 4) {
  spec.routeTables.push_back({KTurnExpandedTable, table13});
  VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1RoadMapWriter(spec);
  writer.majorVersion = major;
  writer.minorVersion = minor;
  return std::make_unique<CType1MapDataBase>(writer.Write().Stream());
}

// With useStored the router reads table 13 of the map, without it the graph is built from the
// roads. The router gets a plain pointer to the database, so a test must keep the database alive
// as long as the router.
std::unique_ptr<CTurnExpandedRouter> TurnGraphRouter(CMapDataBase& db, bool useStored, TLogFunction log = {}) {
  return std::make_unique<CTurnExpandedRouter>(nullptr, std::vector<CMapDataBase*>{&db}, nullptr, useStored,
                                               std::move(log));
}

std::vector<uint8_t> TurnGraphTable(const CTurnExpandedRouter& router) {
  MemoryOutputStream stream;
  router.WriteSerialized(stream, KTurnExpandedTable, 77);
  return stream.Bytes();
}

// The node of the road with the label that starts at the point.
uint32_t TurnGraphNode(const CTurnExpandedRouter& router, CMapDataBase& db, const char* label, Point start) {
  // Both nodes of a piece carry the same object id, so the label alone is ambiguous; the start
  // point picks the direction. W from (b, b) runs east into J, W from (b + h, b) runs west to the
  // dead end. Nodes with object id 0 are passed over before an object is loaded for them.
  const auto& nodes = router.Nodes();
  for (size_t i = 0; i < nodes.size(); i++) {
    if (nodes[i].Start != start || nodes[i].ObjectId == 0) continue;
    if (db.LoadObjectById(nodes[i].ObjectId)->Label() == label) return uint32_t(i);
  }
  // This failure does not stop the test: the caller goes on with node 0, so later mismatches in
  // the same test may only follow from this one.
  ADD_FAILURE() << "no node of " << label << " at " << start.x << "," << start.y;
  return 0;
}

}  // namespace

// Builds the A* graph separately over the same map and checks the pairing rule: arc k becomes node
// 2k, running along the arc, and node 2k + 1, running against it.
TEST(TurnGraphTest, NodePairsFollowTheArcsOfTheAStarGraph) {
  auto db = TurnGraphMap(TurnGraphTown(), KTgEmptyTable);
  auto router = TurnGraphRouter(*db, false);
  const AStar::CRouteInfo astar(nullptr, {db.get()}, false, true, nullptr, nullptr);
  const auto& arcs = astar.Arcs();
  const auto& nodes = router->Nodes();
  // Must hold before the loop, which indexes two nodes for each arc.
  ASSERT_EQ(nodes.size(), 2 * arcs.size());
  ASSERT_EQ(router->Labels().size(), nodes.size());
  const auto& types = *router->RoadTypeArray();
  for (size_t k = 0; k < arcs.size(); k++) {
    SCOPED_TRACE(k);
    const CRoadNode& even = nodes[2 * k];
    const CRoadNode& odd = nodes[2 * k + 1];
    // Arc ids count from 1 while node indexes count from 0, so arc 0 gives the ids 1 and 2.
    EXPECT_EQ(even.ArcId, 2 * k + 1);
    EXPECT_EQ(odd.ArcId, 2 * k + 2);
    EXPECT_EQ(even.Start, arcs[k].StartNode->Point);
    EXPECT_EQ(odd.Start, arcs[k].EndNode->Point);
    EXPECT_EQ(even.Length, arcs[k].Length);
    EXPECT_EQ(odd.Length, even.Length);
    EXPECT_EQ(odd.ObjectId, even.ObjectId);
    EXPECT_EQ(even.ObjectId, arcs[k].ObjectId);
    EXPECT_EQ(even.StartPos, float(arcs[k].FirstPoint));
    // The end position is the index of the last point, not one past it: an arc of three points
    // from point 0 has the positions 0 and 2.
    EXPECT_EQ(even.EndPos, float(arcs[k].FirstPoint + arcs[k].PointCount - 1));
    // The positions are not swapped for the opposite node. They follow the object's own point
    // order, and only Start tells which way the node is travelled.
    EXPECT_EQ(odd.StartPos, even.StartPos);
    EXPECT_EQ(odd.EndPos, even.EndPos);
    EXPECT_EQ(odd.RoadTypeIndex, types[even.RoadTypeIndex].ReverseIndex);
    // Object ids must not fall from one pair to the next; the reader of table 13 refuses a table
    // in which they do.
    if (k > 0) {
      EXPECT_LE(nodes[2 * k - 2].ObjectId, even.ObjectId);
    }
  }
  for (const CTurnArc& turn : router->TurnArcs()) {
    // Never back onto the same piece.
    EXPECT_NE(turn.To, turn.From ^ 1u);
    // Turns have no cost until UpdateGraphCosts runs, which is also why the change id is still 0
    // at the end of this test.
    EXPECT_EQ(turn.Cost, 0u);
  }
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  // Into dead ends: no turns. Into J (three arms): two turns. Into S
  // (eight arms): seven.
  EXPECT_TRUE(nodes[TurnGraphNode(*router, *db, "W", {b + h, b})].Arcs.IsEmpty());
  EXPECT_TRUE(nodes[TurnGraphNode(*router, *db, "E", {b + h, b})].Arcs.IsEmpty());
  EXPECT_TRUE(nodes[TurnGraphNode(*router, *db, "P", {b + h, b + h})].Arcs.IsEmpty());
  // From W the ways on are E and N, from E they are W and N. One-way rules take no turns away
  // here; a forbidden direction shows up later as a node cost of KNoCost.
  EXPECT_EQ(nodes[TurnGraphNode(*router, *db, "W", {b, b})].Arcs.Size(), 2u);
  EXPECT_EQ(nodes[TurnGraphNode(*router, *db, "E", {b + 2 * h, b})].Arcs.Size(), 2u);
  EXPECT_EQ(nodes[TurnGraphNode(*router, *db, "S3", {b + 4 * h, b + 6 * h})].Arcs.Size(), 7u);
  // N into P: a single way on, no turn back.
  const CRoadNode& n = nodes[TurnGraphNode(*router, *db, "N", {b + h, b})];
  // Asserted because the next line reads the first turn. Only N and P meet at this point, so
  // leaving out the way back leaves one turn.
  ASSERT_EQ(n.Arcs.Size(), 1u);
  EXPECT_EQ(router->TurnArcs()[n.Arcs[0]].To, TurnGraphNode(*router, *db, "P", {b + h, b + h}));
  EXPECT_EQ(router->CostsChangeId(), 0u);
}

TEST(TurnGraphTest, OneLogLinePerTenThousandArcs) {
  VeldspireTest::GridTownOptions options;
  options.junctions = 72;
  auto db = VeldspireTest::MemoryRoadMapFrom(VeldspireTest::GridTown(options));
  std::vector<std::string> lines;
  // The arguments are formatted inside the call, since a va_list is valid only while the call
  // lasts. The text is cut at 199 characters. The vector is declared before the router, so it
  // outlives the function that refers to it.
  auto router = TurnGraphRouter(*db, false, [&](int level, int code, const char* format, va_list args) {
    char text[200];
    std::vsnprintf(text, sizeof(text), format, args);
    lines.push_back(std::to_string(level) + " " + std::to_string(code) + " " + text);
  });
  const size_t arcs = router->Nodes().size() / 2;
  // The two bounds make the single line below meaningful: with 10000 to 19999 arcs the ten
  // thousand mark is passed exactly once. A change to the grid that leaves this range needs
  // another expected count.
  ASSERT_GE(arcs, 10000u);
  ASSERT_LT(arcs, 20000u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "6 49 creating the turn-expanded router: 10000 arcs processed out of " + std::to_string(arcs));
  // Without a log function nothing is sent.
  auto quiet = TurnGraphRouter(*db, false);
  EXPECT_EQ(quiet->Nodes().size(), router->Nodes().size());
}

// Costs are computed once per internal profile. The router remembers the id of the profile it last
// computed for, so a repeated call is free and a changed id starts a new computation.
TEST(TurnGraphTest, CostsPerProfileAndFixedTurnFlags) {
  auto db = TurnGraphMap(TurnGraphTown(), KTgEmptyTable);
  auto router = TurnGraphRouter(*db, false);
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  // A copy and not a reference, so that the comparison after the profile change sets the old turns
  // against the new ones instead of a vector against itself.
  const std::vector<CTurnArc> built = router->TurnArcs();
  router->UpdateGraphCosts();
  EXPECT_EQ(router->CostsChangeId(), router->ProfileInternal().Id);
  EXPECT_EQ(router->CostComputations(), 1u);
  router->UpdateGraphCosts();
  EXPECT_EQ(router->CostComputations(), 1u);

  const auto& nodes = router->Nodes();
  // These references stay in use after the profile change, and the later checks read the new costs
  // through them. That works because nothing here adds nodes; growing the vector could leave them
  // dangling.
  const CRoadNode& privateRoad = nodes[TurnGraphNode(*router, *db, "P", {b + h, b + h})];
  // Restricted and forbidden differ: the private road keeps a finite cost and is held back by the
  // access states of the search, while the wrong way along N gets KNoCost.
  EXPECT_TRUE(privateRoad.Restricted);
  EXPECT_LT(privateRoad.Cost, Router::KNoCost);
  EXPECT_GT(privateRoad.Cost, 0u);
  const CRoadNode& wrongWay = nodes[TurnGraphNode(*router, *db, "N", {b + h, b + h})];
  EXPECT_EQ(wrongWay.Cost, Router::KNoCost);
  const CRoadNode& plain = nodes[TurnGraphNode(*router, *db, "E", {b + h, b})];
  EXPECT_FALSE(plain.Restricted);
  EXPECT_GT(plain.Time, 0u);

  // Walking: the private road is open and the one-way street both ways;
  // the turns keep the flags they were built with.
  router->SetProfile(RouteProfile(RouteProfileType::Walk));
  // Needed after SetProfile: it renews the internal profile and with it the id that
  // UpdateGraphCosts compares.
  router->SetProfileInternal();
  router->UpdateGraphCosts();
  EXPECT_EQ(router->CostComputations(), 2u);
  EXPECT_FALSE(privateRoad.Restricted);
  EXPECT_LT(wrongWay.Cost, Router::KNoCost);
  ASSERT_EQ(router->TurnArcs().size(), built.size());
  for (size_t i = 0; i < built.size(); i++) {
    EXPECT_EQ(router->TurnArcs()[i].Flags, built[i].Flags);
    EXPECT_EQ(router->TurnArcs()[i].TurnFlags, built[i].TurnFlags);
    EXPECT_EQ(router->TurnArcs()[i].To, built[i].To);
  }
}

TEST(TurnGraphTest, NodeLinesAndTemporaryNodes) {
  auto db = TurnGraphMap(TurnGraphTown(), KTgEmptyTable);
  auto router = TurnGraphRouter(*db, false);
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  // Sizes before any temporary node or turn is added; ClearRoute must bring the graph back to
  // exactly these.
  const size_t permanent = router->Nodes().size();
  const size_t turns = router->TurnArcs().size();
  // Both nodes of W run in the object's direction, through its middle
  // point.
  for (Point start : {Point(b, b), Point(b + h, b)}) {
    const Contour line = router->NodeContour(router->Nodes()[TurnGraphNode(*router, *db, "W", start)], nullptr);
    ASSERT_EQ(line.Points(), 3u);
    EXPECT_EQ(line.Point(0).ToPoint(), Point(b, b));
    EXPECT_EQ(line.Point(1).ToPoint(), Point(b + h / 2, b));
    EXPECT_EQ(line.Point(2).ToPoint(), Point(b + h, b));
  }
  // A copy, so the positions can be changed freely without touching the router's own node.
  CRoadNode node = router->Nodes()[TurnGraphNode(*router, *db, "W", {b, b})];
  // Fractional positions: from the point half way along the first segment.
  node.StartPos = 0.5f;
  Contour line = router->NodeContour(node, nullptr);
  // The whole part of a position names the segment's first point, the fraction the way along it.
  // Position 0.5 lies between b and b + h / 2, hence b + h / 4, or 100800. The middle point and
  // the end follow, which makes three points.
  ASSERT_EQ(line.Points(), 3u);
  EXPECT_EQ(line.Point(0).ToPoint(), Point(b + h / 4, b));
  // Equal positions: two equal points.
  node.StartPos = node.EndPos = 1;
  line = router->NodeContour(node, nullptr);
  ASSERT_EQ(line.Points(), 2u);
  EXPECT_EQ(line.Point(0).ToPoint(), Point(b + h / 2, b));
  EXPECT_EQ(line.Point(1).ToPoint(), Point(b + h / 2, b));
  // Positions outside the contour, or out of order, are corrupt.
  struct Case {
    float start;
    float end;
  };
  // W has three points, so valid positions run from 0 to 2. The cases are 3 and 2.5 past the end,
  // -1 before the start, and 2 followed by 1.
  for (const Case& c : {Case{0, 3}, Case{0, 2.5f}, Case{-1, 1}, Case{2, 1}}) {
    node.StartPos = c.start;
    node.EndPos = c.end;
    EXPECT_EQ(ErrorOf([&] { router->NodeContour(node, nullptr); }), KErrorCorrupt) << c.start << " " << c.end;
  }

  // A connector: without turns corrupt, with one the line to the node it
  // enters.
  const uint32_t x = router->TempNode();
  // Temporary nodes are appended behind the permanent ones, so the first one takes the old size as
  // its index and no permanent index moves.
  EXPECT_EQ(x, permanent);
  router->Nodes()[x].Start = Point(b - 100, b - 100);
  // A connector has no map object to take a line from. Its far end is the start of the node its
  // turn enters, so without a turn there is no line.
  EXPECT_EQ(ErrorOf([&] { router->NodeContour(router->Nodes()[x], nullptr); }), KErrorCorrupt);
  const uint32_t t = router->TempArc();
  // From and To alone do not connect the turn; its index must also be appended to the node's Arcs.
  // The nodes are looked up again by index each time, since adding one may move the vector.
  router->TurnArcs()[t].From = x;
  router->TurnArcs()[t].To = TurnGraphNode(*router, *db, "W", {b, b});
  router->Nodes()[x].Arcs.Append(t);
  line = router->NodeContour(router->Nodes()[x], nullptr);
  ASSERT_EQ(line.Points(), 2u);
  EXPECT_EQ(line.Point(1).ToPoint(), Point(b, b));
  // A connector straight on along W: small angle; back along it: a u-turn.
  router->SetArcTurnFlags(router->TurnArcs()[t]);
  // The connector comes in diagonally from (b - 100, b - 100) and W runs on due east, so a bend of
  // 45 degrees still counts as a small angle.
  EXPECT_EQ(router->TurnArcs()[t].TurnFlags, Router::KTurnFlagSmallAngle);
  router->TurnArcs()[t].To = TurnGraphNode(*router, *db, "W", {b + h, b});
  // 320 units, or 10 metres, before the east end of W: the connector runs east to (b + h, b) and
  // the node it enters runs west from there, a reversal of 180 degrees.
  router->Nodes()[x].Start = Point(b + h - 320, b);
  router->SetArcTurnFlags(router->TurnArcs()[t]);
  EXPECT_EQ(router->TurnArcs()[t].TurnFlags, Router::KTurnFlagUTurn);

  // Besides dropping the temporary nodes, labels and turns, ClearRoute steps the generation.
  const uint32_t generation = router->Generation();
  router->ClearRoute();
  EXPECT_EQ(router->Generation(), generation + 1);
  EXPECT_EQ(router->Nodes().size(), permanent);
  EXPECT_EQ(router->Labels().size(), permanent);
  EXPECT_EQ(router->TurnArcs().size(), turns);
  EXPECT_EQ(router->TempNodeCount(), 0u);
  EXPECT_EQ(router->TempArcCount(), 0u);
}

// Private and public roads alternate in a chain, and the search runs until its queue is empty.
// What it reached shows the rule: private ground may be left only if the route began there.
TEST(TurnGraphTest, ARouteMayLeaveAPrivateAreaItStartedInButNotOneItEntered) {
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  const uint32_t privateWord = RoadWord(KTgResidential, FeatureInfo::KNoMotorVehicles);
  RoadMapSpec spec;
  spec.roads = {{"P1", {{b, b}, {b + h, b}}, {}, privateWord},
                {"Q1", {{b + h, b}, {b + 2 * h, b}}, {}, RoadWord(KTgResidential)},
                {"P2", {{b + 2 * h, b}, {b + 3 * h, b}}, {}, privateWord},
                {"Q2", {{b + 3 * h, b}, {b + 4 * h, b}}, {}, RoadWord(KTgResidential)}};
  auto db = TurnGraphMap(spec, KTgEmptyTable);
  auto router = TurnGraphRouter(*db, false);
  // The search relies on the costs and the Restricted marks, so they must be computed before the
  // first search.
  router->UpdateGraphCosts();
  // The nodes reached from the start, eastward.
  const auto reached = [&](uint32_t start) {
    // Without this, labels set by an earlier search could still count as current and be listed as
    // reached.
    router->ClearRoute();
    CTurnExpandedRouter::TSearch search(*router, true);
    // The start gets cost 0 and KNoIndex as its predecessor. It is set and pushed by hand, so a
    // start on Q1 is itself among the names found.
    CRoadNodeLabel* seed = &router->Labels()[start];
    router->Set(seed, 0, KNoIndex);
    search.Push(seed, 0);
    while (CRoadNodeLabel* label = search.ExtractMin()) search.CalculateRouteStep(label);
    std::vector<std::string> names;
    for (const char* name : {"Q1", "P2", "Q2"}) {
      const Point from = name[1] == '1' ? Point(b + h, b) : name[0] == 'P' ? Point(b + 2 * h, b) : Point(b + 3 * h, b);
      if (router->Current(router->Labels()[TurnGraphNode(*router, *db, name, from)])) names.push_back(name);
    }
    return names;
  };
  EXPECT_EQ(reached(TurnGraphNode(*router, *db, "P1", {b, b})), (std::vector<std::string>{"Q1", "P2"}));
  // The state rises along the chain: 0 on the private road of the start, 1 once on public road, 2
  // after entering private ground again. From state 2 the public Q2 is out of reach. These labels
  // are read before the next search clears them.
  EXPECT_EQ(router->Labels()[TurnGraphNode(*router, *db, "P1", {b, b})].AccessState(), 0u);
  EXPECT_EQ(router->Labels()[TurnGraphNode(*router, *db, "Q1", {b + h, b})].AccessState(), 1u);
  EXPECT_EQ(router->Labels()[TurnGraphNode(*router, *db, "P2", {b + 2 * h, b})].AccessState(), 2u);
  EXPECT_EQ(reached(TurnGraphNode(*router, *db, "Q1", {b + h, b})), (std::vector<std::string>{"Q1", "P2"}));
}

TEST(TurnGraphTest, ConnectedPartsAreRankedBySize) {
  const int32_t b = KTgB;
  const int32_t h = KTgH;
  RoadMapSpec spec;
  // A chain of three roads, one road far from it, and a one-way road far
  // from both.
  spec.roads = {{"A", {{b, b}, {b + h, b}}, {}, RoadWord(KTgResidential)},
                {"B", {{b + h, b}, {b + 2 * h, b}}, {}, RoadWord(KTgResidential)},
                {"C", {{b + 2 * h, b}, {b + 3 * h, b}}, {}, RoadWord(KTgResidential)},
                {"X", {{b, b + 5 * h}, {b + h, b + 5 * h}}, {}, RoadWord(KTgResidential)},
                {"O", {{b, b + 9 * h}, {b + h, b + 9 * h}}, {}, RoadWord(KTgResidential, FeatureInfo::KOneWay)}};
  auto db = TurnGraphMap(spec, KTgEmptyTable);
  auto router = TurnGraphRouter(*db, false);
  // Called without UpdateGraphCosts before it: marking computes the costs itself when they are
  // missing, as the count of 1 shows.
  router->MarkConnectivity();
  EXPECT_EQ(router->CostComputations(), 1u);
  EXPECT_EQ(router->ConnectivityChangeId(), router->ProfileInternal().Id);
  const auto& labels = router->Labels();
  const auto component = [&](const char* name, Point start) {
    return labels[TurnGraphNode(*router, *db, name, start)].Component;
  };
  // The chain's part holds four nodes: the two of the first pair seeded
  // and the two further along it.
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const auto& l) { return l.Component == 1; }), 4);
  EXPECT_EQ(component("X", {b, b + 5 * h}), 2u);
  EXPECT_EQ(component("X", {b + h, b + 5 * h}), 2u);
  EXPECT_EQ(component("O", {b, b + 9 * h}), 3u);
  // Forbidden: against the one-way road.
  EXPECT_EQ(component("O", {b + h, b + 9 * h}), 0u);
  for (const CRoadNodeLabel& label : labels) EXPECT_LE(label.Component, 3u);

  // The same profile again: nothing is marked anew.
  router->Labels()[0].Component = 99;
  router->MarkConnectivity();
  EXPECT_EQ(router->Labels()[0].Component, 99u);
  EXPECT_EQ(router->CostComputations(), 1u);
  // A new profile marks again.
  router->SetProfileInternal();
  router->MarkConnectivity();
  EXPECT_LE(router->Labels()[0].Component, 3u);
  EXPECT_EQ(router->CostComputations(), 2u);
}

TEST(TurnGraphTest, Table13WrittenAndReadBack) {
  const RoadMapSpec town = TurnGraphTown();
  auto source = TurnGraphMap(town, KTgEmptyTable);
  auto built = TurnGraphRouter(*source, false);
  // Negative coordinates take the zig-zag form: -1 is the byte 0x01.
  built->Nodes()[0].Start = Point(-1, -1);
  std::vector<uint8_t> table = TurnGraphTable(*built);
  ASSERT_GT(table.size(), 4u);
  EXPECT_EQ(table[0], 0);
  // 24 nodes fit in one byte, as does the version before them, so the x and y of node 0 are bytes
  // 2 and 3.
  EXPECT_EQ(table[1], built->Nodes().size());
  EXPECT_EQ(table[2], 0x01);
  EXPECT_EQ(table[3], 0x01);
  // Two trailing strings in place of none.
  table.back() = 2;
  for (uint8_t byte : std::vector<uint8_t>{3, 'a', 'b', 'c', 0}) table.push_back(byte);

  auto stored = TurnGraphMap(town, table);
  auto read = TurnGraphRouter(*stored, true);
  const auto& a = built->Nodes();
  const auto& b = read->Nodes();
  ASSERT_EQ(b.size(), a.size());
  ASSERT_EQ(read->Labels().size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].ArcId, i + 1);
    EXPECT_EQ(b[i].Start, a[i].Start);
    EXPECT_EQ(b[i].Length, a[i].Length);
    EXPECT_EQ(b[i].RoadTypeIndex, a[i].RoadTypeIndex);
    EXPECT_EQ(b[i].ObjectId, a[i].ObjectId);
    EXPECT_EQ(b[i].StartPos, a[i].StartPos);
    EXPECT_EQ(b[i].EndPos, a[i].EndPos);
    EXPECT_EQ(b[i].Db, stored.get());
    // Node 0 is left out because its start was moved by hand without its longitude and latitude.
    if (i > 0) {
      EXPECT_NEAR(b[i].StartLongitude, a[i].StartLongitude, 1e-5);
      EXPECT_NEAR(b[i].StartLatitude, a[i].StartLatitude, 1e-5);
    }
    ASSERT_EQ(b[i].Arcs.Size(), a[i].Arcs.Size());
    for (size_t k = 0; k < a[i].Arcs.Size(); k++) {
      const CTurnArc& x = built->TurnArcs()[a[i].Arcs[k]];
      const CTurnArc& y = read->TurnArcs()[b[i].Arcs[k]];
      EXPECT_EQ(y.Flags, x.Flags);
      // Compared with the index and not with the built turn: each turn read must belong to the
      // node whose list holds it.
      EXPECT_EQ(y.From, i);
      EXPECT_EQ(y.To, x.To);
      EXPECT_EQ(y.TurnFlags, x.TurnFlags);
    }
  }
  // The seven turns of a node into the star, in their order.
  const uint32_t star = TurnGraphNode(*read, *stored, "S0", {KTgB + 6 * KTgH, KTgB + 5 * KTgH});
  ASSERT_EQ(b[star].Arcs.Size(), 7u);
  for (size_t k = 1; k < 7; k++) EXPECT_EQ(b[star].Arcs[k], b[star].Arcs[k - 1] + 1);
  const auto& typesA = *built->RoadTypeArray();
  const auto& typesB = *read->RoadTypeArray();
  ASSERT_EQ(typesB.size(), typesA.size());
  for (size_t i = 0; i < typesA.size(); i++) {
    EXPECT_TRUE(typesB[i] == typesA[i]) << i;
    // The reverse index is 0 for each type read, so unlike in a built graph it cannot lead from a
    // node's type to that of its twin.
    EXPECT_EQ(typesB[i].ReverseIndex, 0u);
  }
  // The graph read routes like the one built: same costs, same parts.
  built->MarkConnectivity();
  read->MarkConnectivity();
  for (size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(b[i].Cost, a[i].Cost) << i;
    EXPECT_EQ(read->Labels()[i].Component, built->Labels()[i].Component) << i;
  }
  // Written again, the table is the same.
  std::vector<uint8_t> again = TurnGraphTable(*read);
  // Takes off the five string bytes and sets the count back to 0: strings are accepted on reading
  // but not written again.
  table.resize(table.size() - 5);
  table.back() = 0;
  EXPECT_EQ(again, table);
}

TEST(TurnGraphTest, EmptyAndOtherVersionTables) {
  auto empty = TurnGraphMap(TurnGraphTown(), KTgEmptyTable);
  auto router = TurnGraphRouter(*empty, true);
  EXPECT_TRUE(router->Nodes().empty());
  EXPECT_TRUE(router->TurnArcs().empty());
  EXPECT_TRUE(router->RoadTypeArray()->empty());
  // Marking and clearing must also cope with a graph of no nodes at all.
  router->MarkConnectivity();
  router->ClearRoute();
  EXPECT_EQ(router->RouterType(), RouterType::TurnExpanded);

  auto version1 = TurnGraphMap(TurnGraphTown(), {1, 0, 0, 0});
  // Another version gets an error of its own, apart from the one for damaged data, and there is no
  // falling back to building from the roads.
  EXPECT_EQ(ErrorOf([&] { TurnGraphRouter(*version1, true); }), KErrorUnknownVersion);
  // Without the stored table allowed, the graph is built from the roads.
  EXPECT_EQ(TurnGraphRouter(*version1, false)->Nodes().size(), 24u);
  // The compact form of the empty graph: the header with its value, no
  // nodes, no road types and the closing 0.
  MemoryOutputStream stream;
  router->WriteSerialized(stream, 18, 7);
  EXPECT_EQ(stream.Bytes(), std::vector<uint8_t>({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
  // The constructor needs at least one database and refuses a null pointer in the list.
  EXPECT_EQ(ErrorOf([&] { CTurnExpandedRouter(nullptr, {}, nullptr, true, {}); }), KErrorGeneral);
  EXPECT_EQ(ErrorOf([&] { CTurnExpandedRouter(nullptr, {nullptr}, nullptr, true, {}); }), KErrorGeneral);
}

namespace {

// A table of two nodes of one road with the values given.
struct TurnTableCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

TableBytes& TurnTableNode(TableBytes& t, int32_t x, uint32_t length, uint32_t roadType, uint64_t id, uint32_t start,
                          uint32_t end, const std::vector<uint32_t>& turnsTo) {
  // Values go out in the order the reader expects: x and y in signed form, then length, road type,
  // object id, start, end and the number of turns. Each turn adds three values, the second being
  // the index of the node it enters.
  t.I(x).I(0).U(length).U(roadType).U(id).U(start).U(end).U(turnsTo.size());
  for (uint32_t to : turnsTo) t.U(0x20000000).U(to).U(2);
  return t;
}

TableBytes& TurnTableRoadTypes(TableBytes& t, uint64_t count) {
  t.U(count);
  for (uint64_t i = 0; i < count; i++) t.U(RoadWord(KTgResidential)).F(0).F(0).F(0).F(0).F(0).F(0).F(0).U(0);
  return t;
}

// The count n is written as given, apart from the nodes listed, so the two must be kept in step by
// the caller. Only node 0 gets the turns in `to`; by default that is one turn to node 1.
std::vector<uint8_t> TurnTable(uint64_t n, const std::vector<std::array<uint32_t, 5>>& nodes, uint64_t r,
                               const std::vector<uint32_t>& to = {1}) {
  TableBytes t;
  t.U(0).U(n);
  for (size_t i = 0; i < nodes.size(); i++)
    TurnTableNode(t, int32_t(i) * KTgH, nodes[i][0], nodes[i][1], nodes[i][2], nodes[i][3], nodes[i][4],
                  i == 0 ? to : std::vector<uint32_t>{});
  TurnTableRoadTypes(t, r).U(0);
  return t.Bytes();
}

// The bytes written by `write`, padded with zeros to 100 bytes.
std::vector<uint8_t> TurnTablePadded(const std::function<void(TableBytes&)>& write) {
  TableBytes t;
  write(t);
  std::vector<uint8_t> bytes = t.Bytes();
  // The zeros leave readable data behind the huge count, so the table does not simply end there.
  bytes.resize(100, 0);
  return bytes;
}

}  // namespace

TEST(TurnGraphTest, DamagedTablesAreRefused) {
  // Length, road type, object id, start and end position per node.
  const std::vector<std::array<uint32_t, 5>> pair = {{100, 0, 5, 0, 1}, {100, 1, 5, 0, 1}};
  // The undamaged table must load first, or the refusals below would prove nothing. Its last byte
  // is the string count, so leaving off even that byte makes it incomplete.
  const std::vector<uint8_t> valid = TurnTable(2, pair, 2);
  {
    auto db = TurnGraphMap(TurnGraphTown(), valid);
    auto router = TurnGraphRouter(*db, true);
    ASSERT_EQ(router->Nodes().size(), 2u);
    EXPECT_EQ(router->TurnArcs().size(), 1u);
  }
  const uint64_t huge = uint64_t(1) << 40;
  // Indexes are tested just past their range: with two nodes a turn to 2 is refused, and so is
  // road type 2 of two types. The pair cases change one node only, since both nodes of a pair must
  // agree on length, object and positions.
  std::vector<TurnTableCase> cases = {
      {"turn to N", TurnTable(2, pair, 2, {2})},
      {"road type R", TurnTable(2, {{100, 0, 5, 0, 1}, {100, 2, 5, 0, 1}}, 2)},
      {"odd N", TurnTable(1, {{100, 0, 5, 0, 1}}, 2, {})},
      {"unsorted ids", TurnTable(4, {{100, 0, 7, 0, 1}, {100, 1, 7, 0, 1}, {100, 0, 5, 0, 1}, {100, 1, 5, 0, 1}}, 2)},
      {"pair lengths differ", TurnTable(2, {{100, 0, 5, 0, 1}, {101, 1, 5, 0, 1}}, 2)},
      {"pair objects differ", TurnTable(2, {{100, 0, 5, 0, 1}, {100, 1, 6, 0, 1}}, 2)},
      {"pair positions differ", TurnTable(2, {{100, 0, 5, 0, 1}, {100, 1, 5, 0, 2}}, 2)},
      {"start after end", TurnTable(2, {{100, 0, 5, 2, 1}, {100, 1, 5, 2, 1}}, 2)},
      {"2^40 nodes", TurnTablePadded([&](TableBytes& t) { t.U(0).U(huge); })},
      {"2^40 turns", TurnTablePadded([&](TableBytes& t) { t.U(0).U(2).I(0).I(0).U(1).U(0).U(5).U(0).U(1).U(huge); })},
      {"2^40 road types", TurnTablePadded([&](TableBytes& t) {
         t.U(0).U(2);
         TurnTableNode(t, 0, 1, 0, 5, 0, 1, {});
         TurnTableNode(t, 0, 1, 0, 5, 0, 1, {}).U(huge);
       })},
      {"2^40 strings", TurnTablePadded([&](TableBytes& t) { t.U(0).U(0).U(0).U(huge); })},
      {"a string of 2^40 bytes", TurnTablePadded([&](TableBytes& t) { t.U(0).U(0).U(0).U(1).U(huge); })},
      {"a version too long for 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  // Cut short at every byte.
  for (size_t cut = 0; cut < valid.size(); cut++)
    cases.push_back({"cut", std::vector<uint8_t>(valid.begin(), valid.begin() + cut)});
  for (size_t i = 0; i < cases.size(); i++) {
    const TurnTableCase& c = cases[i];
    // The cut cases share one name, so the index is added to tell them apart.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(i));
    auto db = TurnGraphMap(TurnGraphTown(), c.bytes);
    // Set up after the map is made, so that the probe covers the reading of the table and not the
    // building of the map.
    VeldspireTest::AllocationProbe probe;
    EXPECT_EQ(ErrorOf([&] { TurnGraphRouter(*db, true); }), KErrorCorrupt);
    if (VeldspireTest::AllocationProbe::Available()) {
      // A count has to be checked against the bytes left before memory is reserved for it.
      // Reserving for 2^40 entries of even one byte would ask for a tebibyte, while the limit here
      // is one mebibyte.
      EXPECT_LT(probe.Largest(), size_t(1) << 20);
    }
  }
}
