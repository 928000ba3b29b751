// The Dijkstra search template: its open list, one-step expansion, the
// one-to-many and the bidirectional search, on flat-array graphs and on
// per-direction node records, checked against Boost.Graph's
// dijkstra_shortest_paths.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "routing/veldspire_dijkstra.h"
#include "support/veldspire_dijkstra_graph.h"

using namespace VeldspireCore::Router;
using VeldspireTest::DijkstraGraph;
using VeldspireTest::FlatGraphRouter;
using VeldspireTest::MakeDijkstraGraph;
using VeldspireTest::RandomDijkstraGraph;
using VeldspireTest::RecordGraphRouter;

namespace {

constexpr uint64_t KUnreachable = std::numeric_limits<uint64_t>::max();

// Boost's distances from `start`, KUnreachable where there is no path.
std::vector<uint64_t> BoostDistances(const DijkstraGraph& g, uint32_t start) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, uint64_t>>;
  Graph graph(g.nodes);
  for (uint32_t v = 0; v < g.nodes; v++)
    for (uint32_t a = g.firstOut[v]; a < g.firstOut[v + 1]; a++)
      boost::add_edge(v, g.arcs[a].head, g.arcs[a].cost, graph);
  std::vector<uint64_t> distances(g.nodes);
  boost::dijkstra_shortest_paths(
      graph, start,
      boost::distance_map(boost::make_iterator_property_map(distances.begin(), boost::get(boost::vertex_index, graph)))
          .distance_inf(KUnreachable));
  return distances;
}

// A graph of arcs (tail, head, cost).
DijkstraGraph Graph(uint32_t nodes, std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> arcs) {
  std::vector<uint32_t> tails, heads, costs;
  for (auto [t, h, c] : arcs) {
    tails.push_back(t);
    heads.push_back(h);
    costs.push_back(c);
  }
  return MakeDijkstraGraph(nodes, tails, heads, costs);
}

// Settles every node reachable from `start`.
void SearchAll(FlatGraphRouter& router, FlatGraphRouter::Search& search, uint32_t start) {
  router.NewSearch();
  search.Clear(false);
  router.Set(router.Node(start), 0, FlatGraphRouter::KNoArc);
  search.Push(router.Node(start), 0);
  while (FlatGraphRouter::TNode* node = search.ExtractMin()) search.CalculateRouteStep(node);
}

// Records the order in which the bidirectional search settles nodes.
class LoggingRecordRouter : public RecordGraphRouter {
 public:
  using RecordGraphRouter::RecordGraphRouter;
  using Search = TDijkstra<LoggingRecordRouter, TRecord, int64_t, 0>;
  class TArcIterator : public RecordGraphRouter::TArcIterator {
   public:
    TArcIterator(LoggingRecordRouter& router, TRecord* node, bool forward)
        : RecordGraphRouter::TArcIterator(router, node, forward) {}
  };
  void Close(TRecord* node) {
    RecordGraphRouter::Close(node);
    m_closed.push_back({node->NodeRef, FindRecord(node->NodeRef, true) == node});
  }
  // Each settled node with its direction (true forward), in order.
  const std::vector<std::pair<uint32_t, bool>>& Closed() const noexcept { return m_closed; }

 private:
  std::vector<std::pair<uint32_t, bool>> m_closed;
};

TEST(DijkstraTest, OpenListSkipsStaleEntriesAndKeepsTheSmallestKeyOnTop) {
  const DijkstraGraph g = Graph(3, {});
  FlatGraphRouter router(g);
  FlatGraphRouter::Search search(router, true);
  router.NewSearch();
  FlatGraphRouter::TNode* a = router.Node(0);
  FlatGraphRouter::TNode* b = router.Node(1);
  router.Set(a, 10, FlatGraphRouter::KNoArc);
  search.Push(a, 10);
  router.Set(b, 8, FlatGraphRouter::KNoArc);
  search.Push(b, 8);
  // An improvement pushes a second entry; the key-10 entry becomes stale.
  router.Set(a, 7, FlatGraphRouter::KNoArc);
  search.Push(a, 7);
  EXPECT_EQ(search.PeekMin(), a);
  EXPECT_EQ(search.ExtractMin(), a);
  EXPECT_EQ(search.ExtractMin(), b);
  // Only the stale entry is left: it is discarded, not returned.
  EXPECT_FALSE(search.Empty());
  EXPECT_EQ(search.PeekMin(), nullptr);
  EXPECT_TRUE(search.Empty());
  EXPECT_EQ(search.ExtractMin(), nullptr);
}

TEST(DijkstraTest, NeverFollowsAnArcPastTheLargestSearchCost) {
  // 0 → 1 reaches the largest cost, from where nothing more can be added;
  // 0 → 3 costs the forbidden cost itself; 4 starts at the forbidden cost
  // and relaxes nothing, not even a free arc.
  const DijkstraGraph g = Graph(6, {{0, 1, KMaxSearchCost}, {1, 2, 1}, {1, 5, 0}, {0, 3, KNoCost}, {4, 5, 0}});
  FlatGraphRouter router(g);
  FlatGraphRouter::Search search(router, true);
  SearchAll(router, search, 0);
  EXPECT_EQ(router.SearchCost(1), KMaxSearchCost);
  EXPECT_EQ(router.SearchCost(5), KMaxSearchCost);
  EXPECT_EQ(router.SearchCost(2), KNoCost);
  EXPECT_EQ(router.SearchCost(3), KNoCost);

  router.NewSearch();
  router.Set(router.Node(4), KNoCost, FlatGraphRouter::KNoArc);
  search.CalculateRouteStep(router.Node(4));
  EXPECT_TRUE(router.IsClosed(router.Node(4)));
  EXPECT_EQ(router.SearchCost(5), KNoCost);
  EXPECT_TRUE(search.Empty());
}

TEST(DijkstraTest, ManyTargetsCountEachOtherNodeOnceAndStopAtTheLast) {
  // A chain 0 → 1 → 2 → 3 → 4.
  const DijkstraGraph g = Graph(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
  FlatGraphRouter router(g);
  FlatGraphRouter::Search search(router, true);
  FlatGraphRouter::TNode* start = router.Node(0);
  FlatGraphRouter::TNode* two = router.Node(2);
  FlatGraphRouter::TNode* one = router.Node(1);

  router.NewSearch();
  search.CalculateRoutesToManyNodes(start, {start, nullptr, two, one, two, nullptr, one});
  // Node 2 is the last target: taken from the list and settled, but not
  // expanded, so node 3 is never reached.
  EXPECT_EQ(search.ExpandedNodes(), 2u);
  EXPECT_TRUE(router.IsClosed(two));
  EXPECT_EQ(router.SearchCost(2), 2u);
  EXPECT_EQ(router.SearchCost(3), KNoCost);
  EXPECT_TRUE(router.IsReached(one));
  EXPECT_TRUE(router.IsReached(two));
  EXPECT_FALSE(router.IsReached(start));
  for (uint32_t v = 0; v < 5; v++) EXPECT_FALSE(router.IsTarget(router.Node(v))) << v;

  // Without targets only the start is settled.
  router.NewSearch();
  search.CalculateRoutesToManyNodes(start, {nullptr, start});
  EXPECT_EQ(search.ExpandedNodes(), 0u);
  EXPECT_TRUE(router.IsClosed(start));
  EXPECT_EQ(router.SearchCost(1), KNoCost);

  // A target that cannot be reached leaves the search to run dry,
  // expanding every node it reaches.
  router.NewSearch();
  search.CalculateRoutesToManyNodes(router.Node(2), {router.Node(4), router.Node(0)});
  EXPECT_EQ(search.ExpandedNodes(), 3u);
  EXPECT_TRUE(router.IsReached(router.Node(4)));
  EXPECT_FALSE(router.IsReached(router.Node(0)));
  EXPECT_EQ(router.SearchCost(4), 2u);
}

TEST(DijkstraTest, BidirectionalSearchExpandsBackwardOnTiesAndStopsAtTheBestMeeting) {
  // 0 ⇄ 2 ⇄ 1, every arc 5.
  const DijkstraGraph g = Graph(3, {{0, 2, 5}, {2, 0, 5}, {1, 2, 5}, {2, 1, 5}});
  LoggingRecordRouter router(g);
  RecordGraphRouter::TRecord* meeting = nullptr;
  const uint64_t best = LoggingRecordRouter::Search::CalculateRoutesBidirectionally(router, router.Record(0, true),
                                                                                    router.Record(1, false), meeting);
  EXPECT_EQ(best, 10u);
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->NodeRef, 2u);
  // Both ends cost 0: the backward search goes first; at node 2 both cost
  // 5 and the backward search goes first again. Once neither smallest
  // cost is below 10 the search ends, settling the entries it peeked.
  const std::vector<std::pair<uint32_t, bool>> expected = {{1, false}, {0, true}, {2, false}, {2, true}, {1, true}};
  EXPECT_EQ(router.Closed(), expected);
  EXPECT_EQ(router.PathCost(0, 1, 2), 10u);
}

TEST(DijkstraTest, BidirectionalSearchBetweenUnconnectedEndsFindsNoMeeting) {
  // 0 → 1 → 2 and 3 → 2: nothing leads from 0 to 3.
  const DijkstraGraph g = Graph(4, {{0, 1, 1}, {1, 2, 1}, {3, 2, 1}});
  RecordGraphRouter router(g);
  RecordGraphRouter::TRecord* meeting = router.Record(1, true);
  const uint64_t best = RecordGraphRouter::Search::CalculateRoutesBidirectionally(router, router.Record(0, true),
                                                                                  router.Record(3, false), meeting);
  EXPECT_EQ(meeting, nullptr);
  EXPECT_EQ(best, RecordGraphRouter::Search::KNoMeeting);
  // Both searches ran out: every node either side could reach is settled.
  for (uint32_t v : {0u, 1u, 2u}) EXPECT_TRUE(router.FindRecord(v, true)->Flags & 1) << v;
  for (uint32_t v : {3u}) EXPECT_TRUE(router.FindRecord(v, false)->Flags & 1) << v;
}

TEST(DijkstraTest, CostsEqualBoostOnRandomGraphs) {
  std::mt19937_64 random(67);
  for (int trial = 0; trial < 500; trial++) {
    const uint32_t nodes = std::uniform_int_distribution<uint32_t>(1, 200)(random);
    const uint32_t degree = std::uniform_int_distribution<uint32_t>(0, 4)(random);
    const uint32_t maxCost = trial % 5 == 0 ? 3 : 1000;
    const DijkstraGraph g = RandomDijkstraGraph(nodes, degree, maxCost, random());
    std::uniform_int_distribution<uint32_t> node(0, nodes - 1);
    FlatGraphRouter flat(g);
    FlatGraphRouter::Search search(flat, true);
    RecordGraphRouter::TRecord* meeting = nullptr;

    // Several searches on one router, whose nodes are never reset.
    for (int round = 0; round < 3; round++) {
      const uint32_t start = node(random);
      const std::vector<uint64_t> expected = BoostDistances(g, start);

      SearchAll(flat, search, start);
      for (uint32_t v = 0; v < nodes; v++) {
        const uint64_t got = flat.SearchCost(v);
        ASSERT_EQ(got == KNoCost ? KUnreachable : got, expected[v]) << "trial " << trial << " all from " << start;
      }

      std::vector<FlatGraphRouter::TNode*> targets;
      for (int k = 0; k < 6; k++) targets.push_back(k % 3 == 2 ? nullptr : flat.Node(node(random)));
      flat.NewSearch();
      search.CalculateRoutesToManyNodes(flat.Node(start), targets);
      for (FlatGraphRouter::TNode* target : targets) {
        if (!target || target == flat.Node(start)) continue;
        const uint32_t v = flat.Index(target);
        if (expected[v] == KUnreachable) {
          ASSERT_FALSE(flat.IsReached(target)) << "trial " << trial << " target " << v;
        } else {
          ASSERT_TRUE(flat.IsReached(target)) << "trial " << trial << " target " << v;
          ASSERT_EQ(flat.Cost(target), expected[v]) << "trial " << trial << " target " << v;
        }
      }

      const uint32_t end = node(random);
      RecordGraphRouter records(g);
      const uint64_t best = RecordGraphRouter::Search::CalculateRoutesBidirectionally(
          records, records.Record(start, true), records.Record(end, false), meeting);
      if (expected[end] == KUnreachable) {
        ASSERT_EQ(meeting, nullptr) << "trial " << trial << " " << start << " to " << end;
      } else {
        ASSERT_NE(meeting, nullptr) << "trial " << trial << " " << start << " to " << end;
        ASSERT_EQ(best, expected[end]) << "trial " << trial << " " << start << " to " << end;
        ASSERT_EQ(records.PathCost(start, end, meeting->NodeRef), best) << "trial " << trial;
      }
    }
  }
}

}  // namespace
