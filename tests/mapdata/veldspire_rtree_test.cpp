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
void CheckNode(const Tree::Node* node, bool isRoot, std::multimap<uintptr_t, TreeRect>& payloads, std::string& fault) {
  if (node->count > 8 || (!isRoot && node->count < 4)) fault = "entry count " + std::to_string(node->count);
  for (int i = 0; i < node->count; i++) {
    const Tree::Branch& b = node->branch[i];
    if (node->IsLeaf()) {
      payloads.emplace(b.data, b.rect);
      continue;
    }
    if (b.child->level != node->level - 1) fault = "level";
    if (b.child->count > 0 && !Contains(b.rect, Tree::NodeCover(b.child))) fault = "cover";
    CheckNode(b.child, false, payloads, fault);
  }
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
      CheckNode(tree.Root(), true, payloads, fault);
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
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_EQ(tree.PoolCount(), Tree::KPoolSize);
  EXPECT_TRUE(SearchAll(tree, R(-200000, -200000, 200000, 200000)).empty());
}

TEST(RTreeTest, FirstInsertionAndTouchingSearch) {
  Tree tree;
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_TRUE(SearchAll(tree, R(0, 0, 10, 10)).empty());
  const TreeRect r = R(10, 10, 11, 11);
  tree.Insert(r.min, r.max, 7);
  ASSERT_NE(tree.Root(), nullptr);
  EXPECT_TRUE(tree.Root()->IsLeaf());
  EXPECT_EQ(tree.Root()->count, 1);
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
    EXPECT_EQ(tree.Root()->level, i < 8 ? 0 : 1) << i;
  }
  const Tree::Node* root = tree.Root();
  ASSERT_EQ(root->count, 2);
  const Tree::Node* first = root->branch[0].child;
  const Tree::Node* second = root->branch[1].child;
  EXPECT_EQ(first->count, 4);
  EXPECT_EQ(second->count, 5);
  EXPECT_TRUE(root->branch[0].rect == R(0, 0, 7, 1));
  EXPECT_TRUE(root->branch[1].rect == R(1000, 0, 1009, 1));
  for (int i = 0; i < 4; i++) EXPECT_EQ(first->branch[i].data, uintptr_t(i));
  for (int i = 0; i < 5; i++) EXPECT_EQ(second->branch[i].data, uintptr_t(i + 4));

  // Removing from the four-entry leaf leaves it with three: it is taken out
  // and its entries go back in; the root, left with one child, gives way.
  const TreeRect r = R(2, 0, 3, 1);
  EXPECT_TRUE(tree.Remove(r.min, r.max, 1));
  EXPECT_TRUE(tree.Root()->IsLeaf());
  EXPECT_EQ(tree.Root()->count, 8);
  EXPECT_EQ(SearchAll(tree, R(-10, -10, 2000, 10)), (std::vector<uintptr_t>{0, 2, 3, 4, 5, 6, 7, 8}));
}

// Of two pairs that waste the same area, the earlier pair seeds the split.
TEST(RTreeTest, EarliestWorstPairSeedsTheSplit) {
  Tree tree;
  Tree::PartitionVars vars{};
  const TreeRect rects[9] = {R(0, 0, 1, 1),       R(0, 100, 1, 101),   R(1000, 100, 1001, 101),
                             R(500, 50, 501, 51), R(400, 50, 401, 51), R(600, 50, 601, 51),
                             R(500, 40, 501, 41), R(500, 60, 501, 61), R(1000, 0, 1001, 1)};
  for (int i = 0; i < 9; i++) {
    vars.branchBuf[i].rect = rects[i];
    vars.partition[i] = -1;
  }
  vars.total = vars.branchCount = 9;
  vars.minFill = 4;
  vars.coverSplit = R(0, 0, 1001, 101);
  vars.coverSplitArea = tree.RectSphericalVolume(vars.coverSplit);
  tree.PickSeeds(&vars);
  // (0, 2) and (1, 8) are both diagonals of the whole cover.
  EXPECT_EQ(vars.partition[0], 0);
  EXPECT_EQ(vars.partition[2], 1);
  EXPECT_EQ(vars.partition[1], -1);
  EXPECT_EQ(vars.partition[8], -1);
  EXPECT_EQ(vars.count[0], 1);
  EXPECT_EQ(vars.count[1], 1);

  // The whole partition leaves each group between 4 and 5 entries.
  tree.ChoosePartition(&vars, 4);
  EXPECT_EQ(vars.count[0] + vars.count[1], 9);
  EXPECT_GE(std::min(vars.count[0], vars.count[1]), 4);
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
    Tree tree;
    tree.InitNodePool();
    Tree::Node* root = tree.AllocNode();
    root->level = 1;
    for (const TreeRect& r : {c.first, c.second}) {
      Tree::Node* leaf = tree.AllocNode();
      Tree::Branch b;
      b.rect = r;
      b.child = leaf;
      root->branch[root->count++] = b;
    }
    tree.Root() = root;
    Tree::Branch entry;
    entry.rect = c.entry;
    entry.data = 99;
    Tree::Node* sibling = nullptr;
    EXPECT_FALSE(tree.InsertRectRec(entry, root, &sibling, 0)) << c.name;
    EXPECT_EQ(root->branch[c.expected].child->count, 1) << c.name;
    EXPECT_EQ(root->branch[1 - c.expected].child->count, 0) << c.name;
    EXPECT_TRUE(Contains(root->branch[c.expected].rect, c.entry)) << c.name;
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
  ASSERT_NE(tree.Root(), nullptr);
  EXPECT_EQ(tree.Root()->count, 0);
  EXPECT_TRUE(Tree::NodeCover(tree.Root()) == R(0, 0, 0, 0));
  EXPECT_FALSE(tree.Remove(r.min, r.max, 1));

  // A large tree cleared in one go keeps exactly the pool's spare nodes.
  for (uintptr_t i = 0; i < 5000; i++) {
    const int x = static_cast<int>(i % 100) * 10, y = static_cast<int>(i / 100) * 10;
    const TreeRect e = R(x, y, x + 5, y + 5);
    tree.Insert(e.min, e.max, i + 10);
  }
  EXPECT_GT(tree.Root()->level, 1);
  // The rectangle steers the search: one elsewhere does not find the entry.
  const TreeRect entry = R(0, 0, 5, 5), away = R(5000, 5000, 5001, 5001);
  EXPECT_FALSE(tree.Remove(away.min, away.max, 10));
  EXPECT_TRUE(tree.Remove(entry.min, entry.max, 10));
  tree.RemoveAll();
  EXPECT_EQ(tree.Root(), nullptr);
  EXPECT_EQ(tree.PoolCount(), Tree::KPoolSize);
  tree.Insert(r.min, r.max, 4);
  EXPECT_EQ(SearchAll(tree, r), std::vector<uintptr_t>{4});
}

TEST(RTreeTest, SearchStopsAndExactSearch) {
  Tree tree;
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
    int count = 0;
    EXPECT_TRUE(tree.SearchExact(
        tree.Root(), c.query, count,
        [&](uintptr_t id) {
          found.push_back(id);
          return true;
        },
        64))
        << c.name;
    EXPECT_EQ(found, c.found ? std::vector<uintptr_t>{500} : std::vector<uintptr_t>{}) << c.name;
    EXPECT_EQ(count, c.found ? 1 : 0) << c.name;
  }
  int count = 0;
  EXPECT_FALSE(tree.SearchExact(
      tree.Root(), stored, count, [](uintptr_t) { return false; }, 0));
}

}  // namespace
