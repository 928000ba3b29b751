#include "mapdata/veldspire_rtree.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

using Tree = CRTree<uintptr_t>;
using TreeRect = Tree::Rect;

TreeRect R(int minX, int minY, int maxX, int maxY) { return TreeRect{{minX, minY}, {maxX, maxY}}; }

bool Contains(const TreeRect& outer, const TreeRect& inner) {
  return outer.min[0] <= inner.min[0] && outer.min[1] <= inner.min[1] && outer.max[0] >= inner.max[0] &&
         outer.max[1] >= inner.max[1];
}

bool operator==(const TreeRect& a, const TreeRect& b) {
  return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
}

// Checks the shape of a subtree: levels fall by one per step down, every
// node but the root holds 4 to 8 entries, and every entry's rectangle holds
// the cover of its child. Collects the payloads with their rectangles.
void CheckNode(const Tree::TNodeView& node, bool isRoot, std::multimap<uintptr_t, TreeRect>& payloads,
               std::string& fault) {
  if (node.Count() > 8 || (!isRoot && node.Count() < 4)) fault = "entry count " + std::to_string(node.Count());
  for (int i = 0; i < node.Count(); i++) {
    if (node.IsLeaf()) {
      payloads.emplace(node.Payload(i), node.EntryRect(i));
      continue;
    }
    const Tree::TNodeView child = node.Child(i);
    if (child.Level() != node.Level() - 1) fault = "level";
    if (child.Count() > 0 && !Contains(node.EntryRect(i), child.Cover())) fault = "cover";
    CheckNode(child, false, payloads, fault);
  }
}

// The payloads of a leaf, in slot order.
std::vector<uintptr_t> Payloads(const Tree::TNodeView& leaf) {
  std::vector<uintptr_t> payloads;
  for (int i = 0; i < leaf.Count(); i++) payloads.push_back(leaf.Payload(i));
  return payloads;
}

std::vector<uintptr_t> SearchAll(const Tree& tree, const TreeRect& r) {
  std::vector<uintptr_t> found;
  tree.Search(r.min, r.max, [&](uintptr_t id) {
    found.push_back(id);
    return true;
  });
  std::sort(found.begin(), found.end());
  return found;
}

bool Overlaps(const TreeRect& a, const TreeRect& b) {
  return !(a.min[0] > b.max[0] || b.min[0] > a.max[0] || a.min[1] > b.max[1] || b.min[1] > a.max[1]);
}

// Random insertions, removals and rectangle searches, each checked against a
// plain list of the live entries.
TEST(RTreeTest, RandomOperationsMatchABruteForceScan) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> coordinate(-100000, 100000);
  std::uniform_int_distribution<int> extent(0, 3000);
  std::uniform_int_distribution<int> operation(0, 99);
  Tree tree;
  std::vector<std::pair<uintptr_t, TreeRect>> live;
  uintptr_t nextId = 1;
  auto randomRect = [&]() {
    const int x = coordinate(random), y = coordinate(random);
    // Some entries are points, stored one unit large, and some degenerate.
    switch (operation(random) % 4) {
      case 0:
        return R(x, y, x + 1, y + 1);
      case 1:
        return R(x, y, x, y + extent(random));
      default:
        return R(x, y, x + extent(random), y + extent(random));
    }
  };

  constexpr int KOperations = 100000;
  for (int step = 0; step < KOperations; step++) {
    const int op = step < 3000 ? 0 : operation(random);
    if (op < 35) {
      const TreeRect r = randomRect();
      tree.Insert(r.min, r.max, nextId);
      live.emplace_back(nextId++, r);
      ASSERT_LE(tree.PoolCount(), Tree::KPoolSize);
    } else if (op < 70) {
      if (live.empty()) continue;
      const size_t index = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
      const auto [id, r] = live[index];
      ASSERT_TRUE(tree.Remove(r.min, r.max, id)) << step;
      live[index] = live.back();
      live.pop_back();
      // Gone: a second removal changes nothing.
      ASSERT_FALSE(tree.Remove(r.min, r.max, id)) << step;
    } else {
      const TreeRect query = R(coordinate(random), coordinate(random), 0, 0);
      TreeRect q = query;
      q.max[0] = q.min[0] + extent(random) * 4;
      q.max[1] = q.min[1] + extent(random) * 4;
      std::vector<uintptr_t> expected;
      for (const auto& [id, r] : live)
        if (Overlaps(r, q)) expected.push_back(id);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(SearchAll(tree, q), expected) << step;
    }
    if (step % 5000 == 4999) {
      std::multimap<uintptr_t, TreeRect> payloads;
      std::string fault;
      ASSERT_TRUE(tree.RootNode()) << step;
      CheckNode(*tree.RootNode(), true, payloads, fault);
      ASSERT_EQ(fault, "") << step;
      ASSERT_EQ(payloads.size(), live.size()) << step;
      for (const auto& [id, r] : live) {
        auto it = payloads.find(id);
        ASSERT_TRUE(it != payloads.end() && it->second == r) << step;
      }
    }
  }
  ASSERT_FALSE(live.empty());
  tree.RemoveAll();
  EXPECT_FALSE(tree.RootNode());
  EXPECT_EQ(tree.PoolCount(), Tree::KPoolSize);
  EXPECT_TRUE(SearchAll(tree, R(-200000, -200000, 200000, 200000)).empty());
}

// The payloads that overlap `r` below a node, depth first and in slot order.
void DepthFirst(const Tree::TNodeView& node, const TreeRect& r, std::vector<uintptr_t>& found) {
  for (int i = 0; i < node.Count(); i++) {
    if (!Overlaps(node.EntryRect(i), r)) continue;
    if (node.IsLeaf())
      found.push_back(node.Payload(i));
    else
      DepthFirst(node.Child(i), r, found);
  }
}

// A search gathers the nodes of a level before it reads them; it must still
// report payloads depth first in slot order, also where a level holds more
// nodes than it gathers (the whole tree), and stop where the callback asks.
TEST(RTreeTest, SearchReportsDepthFirstInSlotOrder) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 1000000);
  std::uniform_int_distribution<int> extent(0, 5000);
  Tree tree;
  for (uintptr_t id = 0; id < 20000; id++) {
    const int x = coordinate(random), y = coordinate(random);
    const TreeRect r = R(x, y, x + extent(random), y + extent(random));
    tree.Insert(r.min, r.max, id);
  }
  for (const int size : {0, 2000, 30000, 200000, 1100000}) {
    for (int k = 0; k < 20; k++) {
      const int x = coordinate(random) - size / 2, y = coordinate(random) - size / 2;
      const TreeRect q = R(x, y, x + size, y + size);
      std::vector<uintptr_t> expected;
      DepthFirst(*tree.RootNode(), q, expected);
      std::vector<uintptr_t> found;
      tree.Search(q.min, q.max, [&](uintptr_t id) {
        found.push_back(id);
        return true;
      });
      ASSERT_EQ(found, expected) << size;
      // Stopped half-way, the search has reported the first half.
      const size_t stop = expected.size() / 2 + 1;
      found.clear();
      tree.Search(q.min, q.max, [&](uintptr_t id) {
        found.push_back(id);
        return found.size() < stop;
      });
      expected.resize(std::min(stop, expected.size()));
      ASSERT_EQ(found, expected) << size;
    }
  }
}

TEST(RTreeTest, FirstInsertionAndTouchingSearch) {
  Tree tree;
  EXPECT_FALSE(tree.RootNode());
  EXPECT_TRUE(SearchAll(tree, R(0, 0, 10, 10)).empty());
  const TreeRect r = R(10, 10, 11, 11);
  tree.Insert(r.min, r.max, 7);
  ASSERT_TRUE(tree.RootNode());
  EXPECT_TRUE(tree.RootNode()->IsLeaf());
  EXPECT_EQ(tree.RootNode()->Count(), 1);
  EXPECT_EQ(tree.PoolCount(), Tree::KPoolSize - 1);
  // Bounds are inclusive: an edge or a corner is enough.
  EXPECT_EQ(SearchAll(tree, R(0, 0, 10, 10)), std::vector<uintptr_t>{7});
  EXPECT_EQ(SearchAll(tree, R(11, 5, 20, 10)), std::vector<uintptr_t>{7});
  EXPECT_TRUE(SearchAll(tree, R(12, 0, 20, 20)).empty());
}

// Nine entries in two clusters: the first split keeps the near cluster in
// the old node and moves the far one, with the ninth entry, to the new node.
TEST(RTreeTest, NinthEntrySplitsTheRootQuadratically) {
  Tree tree;
  const int xs[] = {0, 2, 4, 6, 1000, 1002, 1004, 1006, 1008};
  for (uintptr_t i = 0; i < 9; i++) {
    const TreeRect r = R(xs[i], 0, xs[i] + 1, 1);
    tree.Insert(r.min, r.max, i);
    EXPECT_EQ(tree.RootNode()->Level(), i < 8 ? 0 : 1) << i;
  }
  const Tree::TNodeView root = *tree.RootNode();
  ASSERT_EQ(root.Count(), 2);
  EXPECT_EQ(Payloads(root.Child(0)), (std::vector<uintptr_t>{0, 1, 2, 3}));
  EXPECT_EQ(Payloads(root.Child(1)), (std::vector<uintptr_t>{4, 5, 6, 7, 8}));
  EXPECT_TRUE(root.EntryRect(0) == R(0, 0, 7, 1));
  EXPECT_TRUE(root.EntryRect(1) == R(1000, 0, 1009, 1));
  EXPECT_TRUE(tree.Cover() == R(0, 0, 1009, 1));

  // Removing from the four-entry leaf leaves it with three: it is taken out
  // and its entries go back in; the root, left with one child, gives way.
  const TreeRect r = R(2, 0, 3, 1);
  EXPECT_TRUE(tree.Remove(r.min, r.max, 1));
  EXPECT_TRUE(tree.RootNode()->IsLeaf());
  EXPECT_EQ(tree.RootNode()->Count(), 8);
  EXPECT_EQ(SearchAll(tree, R(-10, -10, 2000, 10)), (std::vector<uintptr_t>{0, 2, 3, 4, 5, 6, 7, 8}));
}

// Of two pairs that waste the same area, the earlier pair seeds the split:
// its first entry stays in the old node and its second goes to the new one.
// The whole cover is tall, so each corner of the other diagonal joins the
// seed beside it; had that pair been the seeds, 1 and 8 would have been
// apart the other way round.
TEST(RTreeTest, EarliestWorstPairSeedsTheSplit) {
  Tree tree;
  const TreeRect rects[9] = {R(0, 0, 1, 1),       R(0, 1000, 1, 1001), R(100, 1000, 101, 1001),
                             R(50, 500, 51, 501), R(50, 400, 51, 401), R(50, 600, 51, 601),
                             R(40, 500, 41, 501), R(60, 500, 61, 501), R(100, 0, 101, 1)};
  // (0, 2) and (1, 8) are both diagonals of the whole cover.
  for (uintptr_t i = 0; i < 9; i++) tree.Insert(rects[i].min, rects[i].max, i);
  const Tree::TNodeView root = *tree.RootNode();
  ASSERT_EQ(root.Count(), 2);
  const std::vector<uintptr_t> kept = Payloads(root.Child(0)), moved = Payloads(root.Child(1));
  auto holds = [](const std::vector<uintptr_t>& leaf, uintptr_t payload) {
    return std::find(leaf.begin(), leaf.end(), payload) != leaf.end();
  };
  EXPECT_TRUE(holds(kept, 0) && holds(kept, 8));
  EXPECT_TRUE(holds(moved, 2) && holds(moved, 1));
  // The whole partition leaves each group between 4 and 5 entries.
  EXPECT_EQ(kept.size() + moved.size(), 9u);
  EXPECT_GE(std::min(kept.size(), moved.size()), 4u);
}

// The branch that grows least receives a new entry; equal growth goes to the
// smaller rectangle, then to the earlier slot.
TEST(RTreeTest, ChoiceOfBranch) {
  struct Case {
    const char* name;
    TreeRect first, second, entry;
    int expected;  // the slot that receives the entry
  };
  const Case cases[] = {
      {"least growth", R(0, 0, 100, 100), R(200, 200, 210, 210), R(50, 50, 51, 51), 0},
      {"equal growth, smaller rectangle", R(0, 0, 100, 100), R(0, 0, 50, 50), R(10, 10, 11, 11), 1},
      {"equal growth and size", R(0, 0, 50, 50), R(0, 0, 50, 50), R(10, 10, 11, 11), 0},
  };
  for (const Case& c : cases) {
    // Five entries under the first rectangle and four under the second,
    // inserted in turn: the first pair seeds the split and every entry joins
    // the leaf of its own rectangle, so the root's slots cover the two.
    Tree tree;
    for (uintptr_t i = 0; i < 9; i++) {
      const TreeRect& r = i % 2 == 0 ? c.first : c.second;
      tree.Insert(r.min, r.max, i);
    }
    const Tree::TNodeView root = *tree.RootNode();
    ASSERT_EQ(root.Count(), 2) << c.name;
    ASSERT_TRUE(root.EntryRect(0) == c.first && root.EntryRect(1) == c.second) << c.name;
    const int before[2] = {root.Child(0).Count(), root.Child(1).Count()};

    tree.Insert(c.entry.min, c.entry.max, 99);
    const Tree::TNodeView after = *tree.RootNode();
    ASSERT_EQ(after.Level(), 1) << c.name;
    EXPECT_EQ(after.Child(c.expected).Count(), before[c.expected] + 1) << c.name;
    EXPECT_EQ(after.Child(1 - c.expected).Count(), before[1 - c.expected]) << c.name;
    EXPECT_TRUE(Contains(after.EntryRect(c.expected), c.entry)) << c.name;
  }
}

TEST(RTreeTest, RemovalAndClearing) {
  Tree tree;
  const TreeRect r = R(5, 5, 6, 6);
  EXPECT_FALSE(tree.Remove(r.min, r.max, 1));
  tree.Insert(r.min, r.max, 1);
  EXPECT_FALSE(tree.Remove(r.min, r.max, 2));
  EXPECT_TRUE(tree.Remove(r.min, r.max, 1));
  // The root leaf stays, empty.
  ASSERT_TRUE(tree.RootNode());
  EXPECT_EQ(tree.RootNode()->Count(), 0);
  EXPECT_TRUE(tree.RootNode()->Cover() == R(0, 0, 0, 0));
  EXPECT_TRUE(tree.Cover() == R(0, 0, 0, 0));
  EXPECT_FALSE(tree.Remove(r.min, r.max, 1));

  // A large tree cleared in one go keeps exactly the pool's spare nodes.
  for (uintptr_t i = 0; i < 5000; i++) {
    const int x = static_cast<int>(i % 100) * 10, y = static_cast<int>(i / 100) * 10;
    const TreeRect e = R(x, y, x + 5, y + 5);
    tree.Insert(e.min, e.max, i + 10);
  }
  EXPECT_GT(tree.RootNode()->Level(), 1);
  // The rectangle steers the search: one elsewhere does not find the entry.
  const TreeRect entry = R(0, 0, 5, 5), away = R(5000, 5000, 5001, 5001);
  EXPECT_FALSE(tree.Remove(away.min, away.max, 10));
  EXPECT_TRUE(tree.Remove(entry.min, entry.max, 10));
  tree.RemoveAll();
  EXPECT_FALSE(tree.RootNode());
  EXPECT_EQ(tree.PoolCount(), Tree::KPoolSize);
  tree.Insert(r.min, r.max, 4);
  EXPECT_EQ(SearchAll(tree, r), std::vector<uintptr_t>{4});
}

TEST(RTreeTest, SearchStopsAndExactSearch) {
  Tree tree;
  // A tree without a root finds nothing and is not stopped.
  const TreeRect none = R(0, 0, 2, 2);
  EXPECT_TRUE(tree.SearchExact(none.min, none.max, 64, [](uintptr_t) { return false; }));
  for (uintptr_t i = 0; i < 200; i++) {
    const int x = static_cast<int>(i) * 3;
    const TreeRect e = R(x, 0, x + 2, 2);
    tree.Insert(e.min, e.max, i);
  }
  const TreeRect all = R(-1, -1, 1000, 10);
  int calls = 0;
  tree.Search(all.min, all.max, [&](uintptr_t) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);

  const TreeRect stored = R(1000, 1000, 2000, 2000);
  tree.Insert(stored.min, stored.max, 500);
  struct Case {
    const char* name;
    TreeRect query;
    bool found;
  };
  const Case cases[] = {
      {"equal", stored, true},
      {"every bound 64 away", R(1064, 936, 2064, 1936), true},
      {"minimum x 65 away", R(1065, 1000, 2000, 2000), false},
      {"maximum y 65 away", R(1000, 1000, 2000, 1935), false},
  };
  for (const Case& c : cases) {
    std::vector<uintptr_t> found;
    EXPECT_TRUE(tree.SearchExact(c.query.min, c.query.max, 64, [&](uintptr_t id) {
      found.push_back(id);
      return true;
    })) << c.name;
    EXPECT_EQ(found, c.found ? std::vector<uintptr_t>{500} : std::vector<uintptr_t>{}) << c.name;
  }
  EXPECT_FALSE(tree.SearchExact(stored.min, stored.max, 0, [](uintptr_t) { return false; }));
}

}  // namespace
