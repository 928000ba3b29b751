// CRTree: a two-dimensional spatial index of payloads under integer
// rectangles, Guttman's R-tree with the quadratic split. Rectangles are
// measured by the area of their circumscribed circle. Spare nodes are kept in
// a pool, so that insertion and removal do not allocate while the tree is
// being changed.
//
// The tree owns its nodes, never its payloads; payloads are compared by
// identity. It is not thread-safe: its users serialise every operation.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace VeldspireCore {

template <class DATATYPE, class ELEMTYPE = int, int NUMDIMS = 2, class ELEMTYPEREAL = double, int TMAXNODES = 8,
          int TMINNODES = 4>
class CRTree {
  static_assert(std::is_trivially_copyable_v<DATATYPE> && sizeof(DATATYPE) <= sizeof(void*),
                "a payload shares a pointer-sized slot with a child pointer");
  static_assert(TMINNODES > 0 && TMINNODES <= TMAXNODES / 2, "a split must be able to fill both nodes");

  struct Node;

 public:
  // Number of spare nodes kept between operations.
  static constexpr int KPoolSize = 32;

  // A rectangle whose bounds are both inclusive: minimum x, minimum y, ...,
  // then maximum x, maximum y, ...
  struct Rect {
    ELEMTYPE min[NUMDIMS];
    ELEMTYPE max[NUMDIMS];
  };

  // A read-only view of one node, for checks of the tree's shape and for
  // statistics; valid until the tree next changes.
  class TNodeView {
   public:
    // 0 for a leaf, one more than its children's level above.
    int Level() const noexcept { return m_node->level; }
    bool IsLeaf() const noexcept { return m_node->IsLeaf(); }
    // Entries, in slot order 0 to Count() - 1.
    int Count() const noexcept { return m_node->count; }
    const Rect& EntryRect(int index) const noexcept { return m_node->branch[index].rect; }
    // The child below an entry of an internal node.
    TNodeView Child(int index) const noexcept { return TNodeView(m_node->branch[index].child); }
    // The payload of an entry of a leaf.
    const DATATYPE& Payload(int index) const noexcept { return m_node->branch[index].data; }
    // The cover of the entries; all bounds 0 for a node without entries.
    Rect Cover() const noexcept { return NodeCover(m_node); }

   private:
    friend class CRTree;
    explicit TNodeView(const Node* node) noexcept : m_node(node) {}
    const Node* m_node;
  };

  CRTree() noexcept = default;
  CRTree(const CRTree&) = delete;
  CRTree& operator=(const CRTree&) = delete;
  // Returns every node of the tree to the pool and deletes the pool's nodes;
  // payloads are left alone.
  ~CRTree() {
    if (m_root) {
      RemoveAllRec(m_root);
      m_root = nullptr;
    }
    while (m_pool) DeleteNode(PopPool());
  }

  // Inserts a payload under the rectangle from `min` to `max`. Nodes are
  // allocated before the tree is touched: when that fails, the exception
  // leaves the tree as it was.
  void Insert(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], const DATATYPE& data) {
    InitNodePool();
    if (!m_root) {
      m_root = AllocNode();
      m_root->level = 0;
    }
    Branch branch;
    branch.rect = MakeRect(min, max);
    branch.data = data;
    InsertRect(branch, &m_root, 0);
  }

  // Removes the payload stored under a rectangle overlapping the one from
  // `min` to `max` (the rectangle only steers the search; the entry is found
  // by identity). True when it was found. Removing the last payload leaves
  // an empty root.
  bool Remove(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], const DATATYPE& data) {
    return RemoveRect(MakeRect(min, max), data);
  }

  // Clears the tree: every node goes to the pool, which is then trimmed,
  // and the tree has no root.
  void RemoveAll() {
    if (!m_root) return;
    RemoveAllRec(m_root);
    InitNodePool();
    m_root = nullptr;
  }

  // Calls `callback(payload)` for every payload whose rectangle overlaps the
  // one from `min` to `max` (touching counts), until it returns false.
  // Payloads come depth first, in slot order.
  template <class F>
  void Search(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], F&& callback) const {
    if (!m_root) return;
    int found = 0;
    SearchByLevels(MakeRect(min, max), found, callback);
  }

  // Calls `callback(payload)` for every payload whose rectangle equals the
  // one from `min` to `max` within `tolerance` on each bound, until it
  // returns false; the result is then false.
  template <class F>
  bool SearchExact(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS], ELEMTYPE tolerance, F&& callback) const {
    if (!m_root) return true;
    int found = 0;
    return SearchExact(m_root, MakeRect(min, max), found, callback, tolerance);
  }

  // The cover of every entry; all bounds 0 when the tree is empty.
  Rect Cover() const noexcept { return m_root ? NodeCover(m_root) : Rect{}; }

  // The root, none before the first insertion and after clearing.
  std::optional<TNodeView> RootNode() const noexcept {
    if (!m_root) return std::nullopt;
    return TNodeView(m_root);
  }

  // Spare nodes held for the next operations.
  int PoolCount() const noexcept { return m_poolCount; }

 private:
  // An entry: a rectangle and either a child node (internal nodes) or a
  // payload (leaves).
  struct Branch {
    Rect rect;
    union {
      Node* child;
      DATATYPE data;
    };
  };

  struct Node {
    int count;  // entries in use, in slots 0 to count - 1
    int level;  // 0 for a leaf; -1 only while a split refills the node
    Branch branch[TMAXNODES];
    Node* next;  // the pool's list, or the list of nodes awaiting reinsertion

    bool IsLeaf() const noexcept { return level == 0; }
    bool IsInternal() const noexcept { return level > 0; }
  };

  // The working record of one split.
  struct PartitionVars {
    int partition[TMAXNODES + 1];
    int total;
    int minFill;
    bool taken[TMAXNODES + 1];
    int count[2];
    Rect cover[2];
    ELEMTYPEREAL area[2];
    Branch branchBuf[TMAXNODES + 1];
    int branchCount;
    Rect coverSplit;
    ELEMTYPEREAL coverSplitArea;
  };

  // The rectangle from `min` to `max`.
  static Rect MakeRect(const ELEMTYPE min[NUMDIMS], const ELEMTYPE max[NUMDIMS]) noexcept {
    Rect rect;
    for (int d = 0; d < NUMDIMS; d++) {
      rect.min[d] = min[d];
      rect.max[d] = max[d];
    }
    return rect;
  }

  // Brings the pool to exactly KPoolSize spare nodes. This is the only place
  // where nodes are allocated or freed; an allocation failure propagates
  // before the tree has been changed.
  void InitNodePool() {
    while (m_poolCount > KPoolSize) DeleteNode(PopPool());
    while (m_poolCount < KPoolSize) PushPool(new Node);
  }

  // Removes one payload, the rectangle steering the descent; true when it
  // was found.
  bool RemoveRect(const Rect& rect, const DATATYPE& data) {
    InitNodePool();
    if (!m_root) return false;
    Node* reinsert = nullptr;
    if (RemoveRectRec(rect, data, m_root, &reinsert)) return false;
    // The nodes taken out, the highest first: their entries go back in at
    // their own level.
    while (reinsert) {
      Node* node = reinsert;
      reinsert = node->next;
      for (int i = 0; i < node->count; i++) InsertRect(node->branch[i], &m_root, node->level);
      FreeNode(node);
    }
    // An internal root with a single child gives way to it.
    if (m_root->IsInternal() && m_root->count == 1) {
      Node* child = m_root->branch[0].child;
      FreeNode(m_root);
      m_root = child;
    }
    return true;
  }

  // The nodes of one level that a search gathers at most.
  static constexpr int KSearchWidth = 128;

  // The search from the root a level at a time: the nodes of each level
  // that the rectangle reaches are gathered in the order in which the
  // depth-first search meets them, and the memory of all of them is asked
  // for before the first is read, so that a search waits for memory once a
  // level instead of once a node. Payloads come in the depth-first order
  // all the same: once the leaves are gathered, they are searched in order.
  // A level of more than KSearchWidth nodes is left to the depth-first
  // search, from the level above it.
  template <class F>
  void SearchByLevels(const Rect& rect, int& foundCount, F&& callback) const {
    const Node* buffers[2][KSearchWidth];
    const Node** level = buffers[0];
    const Node** next = buffers[1];
    int count = 1;
    level[0] = m_root;
    while (level[0]->IsInternal()) {
      int nextCount = 0;
      for (int n = 0; n < count; n++) {
        const Node* node = level[n];
        for (int i = 0; i < node->count; i++) {
          if (!Overlap(rect, node->branch[i].rect)) continue;
          if (nextCount == KSearchWidth) {
            for (int k = 0; k < count; k++)
              if (!Search(level[k], rect, foundCount, callback)) return;
            return;
          }
          next[nextCount] = node->branch[i].child;
          Prefetch(next[nextCount++]);
        }
      }
      if (nextCount == 0) return;
      std::swap(level, next);
      count = nextCount;
    }
    for (int n = 0; n < count; n++)
      if (!Search(level[n], rect, foundCount, callback)) return;
  }

  // The recursive search below a node; false when the callback asked to stop.
  // The children to visit are known before the first is searched: all are
  // asked for at once, so that their memory arrives together instead of one
  // node after another.
  template <class F>
  bool Search(const Node* node, const Rect& rect, int& foundCount, F&& callback) const {
    if (node->IsInternal()) {
      const Node* children[TMAXNODES];
      int count = 0;
      for (int i = 0; i < node->count; i++) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        children[count] = node->branch[i].child;
        Prefetch(children[count++]);
      }
      for (int i = 0; i < count; i++)
        if (!Search(children[i], rect, foundCount, callback)) return false;
    } else {
      for (int i = 0; i < node->count; i++) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        foundCount++;
        if (!callback(node->branch[i].data)) return false;
      }
    }
    return true;
  }

  // Calls `callback(payload)` for every payload whose rectangle equals
  // `rect` within `tolerance` on each bound, until it returns false (then the
  // result is false). The caller makes sure the tree has a root.
  template <class F>
  bool SearchExact(const Node* node, const Rect& rect, int& foundCount, F&& callback, ELEMTYPE tolerance) const {
    using Wide = std::conditional_t<std::is_integral_v<ELEMTYPE>, int64_t, ELEMTYPE>;
    const Wide t = tolerance;
    if (node->IsInternal()) {
      for (int i = 0; i < node->count; i++) {
        const Rect& b = node->branch[i].rect;
        bool holds = true;
        for (int d = 0; d < NUMDIMS && holds; d++)
          holds = Wide(rect.min[d]) >= Wide(b.min[d]) - t && Wide(b.max[d]) + t >= Wide(rect.max[d]);
        if (holds && !SearchExact(node->branch[i].child, rect, foundCount, callback, tolerance)) return false;
      }
    } else {
      for (int i = 0; i < node->count; i++) {
        const Rect& b = node->branch[i].rect;
        bool matches = true;
        for (int d = 0; d < NUMDIMS && matches; d++) {
          const Wide dMin = Wide(b.min[d]) - Wide(rect.min[d]);
          const Wide dMax = Wide(b.max[d]) - Wide(rect.max[d]);
          matches = (dMin < 0 ? -dMin : dMin) <= t && (dMax < 0 ? -dMax : dMax) <= t;
        }
        if (!matches) continue;
        foundCount++;
        if (!callback(node->branch[i].data)) return false;
      }
    }
    return true;
  }

  // Inserts an entry (a payload at level 0, a subtree above) into a node of
  // the given level; grows the tree by a new root when the root splits.
  // True when the root split.
  bool InsertRect(const Branch& branch, Node** root, int level) {
    Node* sibling = nullptr;
    if (!InsertRectRec(branch, *root, &sibling, level)) return false;
    Node* newRoot = AllocNode();
    newRoot->level = (*root)->level + 1;
    Branch b;
    b.rect = NodeCover(*root);
    b.child = *root;
    AddBranch(b, newRoot, nullptr);
    b.rect = NodeCover(sibling);
    b.child = sibling;
    AddBranch(b, newRoot, nullptr);
    *root = newRoot;
    return true;
  }

  // Inserts below a node; true when the node split, `newNode` then holding
  // the new sibling.
  bool InsertRectRec(const Branch& branch, Node* node, Node** newNode, int level) {
    if (node->level > level) {
      const int index = PickBranch(branch.rect, node);
      Node* sibling = nullptr;
      if (!InsertRectRec(branch, node->branch[index].child, &sibling, level)) {
        node->branch[index].rect = CombineRect(branch.rect, node->branch[index].rect);
        return false;
      }
      node->branch[index].rect = NodeCover(node->branch[index].child);
      Branch b;
      b.rect = NodeCover(sibling);
      b.child = sibling;
      return AddBranch(b, node, newNode);
    }
    if (node->level == level) return AddBranch(branch, node, newNode);
    return false;
  }

  // Divides the full node's entries and the extra one between the node and
  // a new node from the pool.
  void SplitNode(Node* node, const Branch& branch, Node** newNode) {
    const int level = node->level;
    PartitionVars vars;
    GetBranches(node, branch, &vars);
    ChoosePartition(&vars, TMINNODES);
    *newNode = AllocNode();
    (*newNode)->level = node->level = level;
    LoadNodes(node, *newNode, &vars);
  }

  // Assigns every buffered entry of a split to group 0 or 1 (the quadratic
  // method): seeds first, then at each step the entry with the strongest
  // preference, until one group must take all that remain.
  void ChoosePartition(PartitionVars* vars, int minFill) {
    InitParVars(vars, vars->branchCount, minFill);
    PickSeeds(vars);
    while (vars->count[0] + vars->count[1] < vars->total && vars->count[0] < vars->total - vars->minFill &&
           vars->count[1] < vars->total - vars->minFill) {
      ELEMTYPEREAL biggestDiff = -1;
      int chosen = 0;
      int betterGroup = 0;
      for (int index = 0; index < vars->total; index++) {
        if (vars->taken[index]) continue;
        const Rect& r = vars->branchBuf[index].rect;
        const ELEMTYPEREAL growth0 = RectSphericalVolume(CombineRect(r, vars->cover[0])) - vars->area[0];
        const ELEMTYPEREAL growth1 = RectSphericalVolume(CombineRect(r, vars->cover[1])) - vars->area[1];
        ELEMTYPEREAL diff = growth1 - growth0;
        int group = 0;
        if (diff < 0) {
          group = 1;
          diff = -diff;
        }
        if (diff > biggestDiff) {
          biggestDiff = diff;
          chosen = index;
          betterGroup = group;
        } else if (diff == biggestDiff && vars->count[group] < vars->count[betterGroup]) {
          chosen = index;
          betterGroup = group;
        }
      }
      Classify(chosen, betterGroup, vars);
    }
    if (vars->count[0] + vars->count[1] < vars->total) {
      const int group = vars->count[0] >= vars->total - vars->minFill ? 1 : 0;
      for (int index = 0; index < vars->total; index++)
        if (!vars->taken[index]) Classify(index, group, vars);
    }
  }

  // Seeds the two groups with the pair of entries that would waste the most
  // area together; the earliest such pair wins.
  void PickSeeds(PartitionVars* vars) {
    ELEMTYPEREAL area[TMAXNODES + 1];
    for (int index = 0; index < vars->total; index++) area[index] = RectSphericalVolume(vars->branchBuf[index].rect);
    ELEMTYPEREAL worst = -vars->coverSplitArea - 1;
    int seed0 = 0;
    int seed1 = 1;
    for (int a = 0; a < vars->total - 1; a++) {
      for (int b = a + 1; b < vars->total; b++) {
        const Rect cover = CombineRect(vars->branchBuf[a].rect, vars->branchBuf[b].rect);
        const ELEMTYPEREAL waste = RectSphericalVolume(cover) - area[a] - area[b];
        if (waste > worst) {
          worst = waste;
          seed0 = a;
          seed1 = b;
        }
      }
    }
    Classify(seed0, 0, vars);
    Classify(seed1, 1, vars);
  }

  // Puts one buffered entry into a group.
  void Classify(int index, int group, PartitionVars* vars) {
    vars->partition[index] = group;
    vars->taken[index] = true;
    if (vars->count[group] == 0)
      vars->cover[group] = vars->branchBuf[index].rect;
    else
      vars->cover[group] = CombineRect(vars->branchBuf[index].rect, vars->cover[group]);
    vars->area[group] = RectSphericalVolume(vars->cover[group]);
    ++vars->count[group];
  }

  // The cover of a node's entries; all bounds 0 for a node without entries.
  static Rect NodeCover(const Node* node) noexcept {
    if (node->count == 0) return Rect{};
    Rect rect = node->branch[0].rect;
    for (int i = 1; i < node->count; i++) rect = CombineRect(rect, node->branch[i].rect);
    return rect;
  }

  // Removes the payload below a node; true when it was NOT found there.
  // Nodes left with too few entries are taken out and pushed onto `list`.
  bool RemoveRectRec(const Rect& rect, const DATATYPE& data, Node* node, Node** list) {
    if (node->IsInternal()) {
      for (int i = 0; i < node->count; i++) {
        if (!Overlap(rect, node->branch[i].rect)) continue;
        Node* child = node->branch[i].child;
        if (RemoveRectRec(rect, data, child, list)) continue;
        if (child->count >= TMINNODES) {
          node->branch[i].rect = NodeCover(child);
        } else {
          child->next = *list;
          *list = child;
          DisconnectBranch(node, i);
        }
        return false;
      }
      return true;
    }
    for (int i = 0; i < node->count; i++) {
      if (SameData(node->branch[i].data, data)) {
        DisconnectBranch(node, i);
        return false;
      }
    }
    return true;
  }

  // Returns a subtree's nodes to the pool.
  void RemoveAllRec(Node* node) {
    if (node->IsInternal())
      for (int i = 0; i < node->count; i++) RemoveAllRec(node->branch[i].child);
    FreeNode(node);
  }

  // A node from the pool (allocated when the pool is empty), with no entries
  // and level 0.
  Node* AllocNode() {
    Node* node = m_pool ? PopPool() : new Node;
    node->count = 0;
    node->level = 0;
    node->next = nullptr;
    return node;
  }
  // Returns a node to the pool.
  void FreeNode(Node* node) noexcept { PushPool(node); }

  // The measure of a rectangle: the area of its circumscribed circle. The
  // square root followed by squaring is part of the definition, so that
  // equal measures compare equal the same way everywhere.
  ELEMTYPEREAL RectSphericalVolume(const Rect& rect) const noexcept {
    ELEMTYPEREAL sum = 0;
    for (int d = 0; d < NUMDIMS; d++) {
      const ELEMTYPEREAL half = (ELEMTYPEREAL(rect.max[d]) - ELEMTYPEREAL(rect.min[d])) * ELEMTYPEREAL(0.5);
      sum += half * half;
    }
    const ELEMTYPEREAL radius = std::sqrt(sum);
    return radius * radius * m_unitSphereVolume;
  }
  // Asks for the cache lines of a node ahead of its use.
  static void Prefetch(const Node* node) noexcept {
    const char* bytes = reinterpret_cast<const char*>(node);
    for (size_t offset = 0; offset < sizeof(Node); offset += 64) __builtin_prefetch(bytes + offset);
    __builtin_prefetch(bytes + sizeof(Node) - 1);
  }
  // The cover of two rectangles.
  static Rect CombineRect(const Rect& a, const Rect& b) noexcept {
    Rect r;
    for (int d = 0; d < NUMDIMS; d++) {
      r.min[d] = a.min[d] < b.min[d] ? a.min[d] : b.min[d];
      r.max[d] = a.max[d] > b.max[d] ? a.max[d] : b.max[d];
    }
    return r;
  }
  // True when neither lies wholly beyond the other; touching counts.
  static bool Overlap(const Rect& a, const Rect& b) noexcept {
    for (int d = 0; d < NUMDIMS; d++)
      if (a.min[d] > b.max[d] || b.min[d] > a.max[d]) return false;
    return true;
  }

  static bool SameData(const DATATYPE& a, const DATATYPE& b) noexcept { return a == b; }

  // Adds a branch to a node, splitting it when full; true when it split.
  bool AddBranch(const Branch& branch, Node* node, Node** newNode) {
    if (node->count < TMAXNODES) {
      node->branch[node->count++] = branch;
      return false;
    }
    SplitNode(node, branch, newNode);
    return true;
  }

  // Takes out branch `index`: the last used branch moves into its slot.
  static void DisconnectBranch(Node* node, int index) noexcept {
    node->branch[index] = node->branch[node->count - 1];
    --node->count;
  }

  // The entry whose rectangle grows least to take `rect`; ties go to the
  // smaller rectangle, then to the earlier slot.
  int PickBranch(const Rect& rect, const Node* node) const noexcept {
    int best = 0;
    ELEMTYPEREAL bestIncrease = 0;
    ELEMTYPEREAL bestArea = 0;
    for (int i = 0; i < node->count; i++) {
      const Rect& current = node->branch[i].rect;
      const ELEMTYPEREAL area = RectSphericalVolume(current);
      const ELEMTYPEREAL increase = RectSphericalVolume(CombineRect(rect, current)) - area;
      if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
        best = i;
        bestArea = area;
        bestIncrease = increase;
      }
    }
    return best;
  }

  // Buffers the full node's entries and the extra one and empties the node.
  void GetBranches(Node* node, const Branch& branch, PartitionVars* vars) {
    for (int i = 0; i < TMAXNODES; i++) vars->branchBuf[i] = node->branch[i];
    vars->branchBuf[TMAXNODES] = branch;
    vars->branchCount = TMAXNODES + 1;
    vars->coverSplit = vars->branchBuf[0].rect;
    for (int i = 1; i < TMAXNODES + 1; i++) vars->coverSplit = CombineRect(vars->coverSplit, vars->branchBuf[i].rect);
    vars->coverSplitArea = RectSphericalVolume(vars->coverSplit);
    node->count = 0;
    node->level = -1;
  }

  static void InitParVars(PartitionVars* vars, int maxRects, int minFill) noexcept {
    vars->count[0] = vars->count[1] = 0;
    vars->area[0] = vars->area[1] = 0;
    vars->total = maxRects;
    vars->minFill = minFill;
    for (int i = 0; i < maxRects; i++) {
      vars->taken[i] = false;
      vars->partition[i] = -1;
    }
  }

  // Hands the buffered entries, in order, to the node of their group.
  void LoadNodes(Node* a, Node* b, PartitionVars* vars) {
    for (int index = 0; index < vars->total; index++) {
      Node* target = vars->partition[index] == 0 ? a : b;
      target->branch[target->count++] = vars->branchBuf[index];
    }
  }

  Node* PopPool() noexcept {
    Node* node = m_pool;
    m_pool = node->next;
    --m_poolCount;
    return node;
  }
  void PushPool(Node* node) noexcept {
    node->next = m_pool;
    m_pool = node;
    ++m_poolCount;
  }
  static void DeleteNode(Node* node) noexcept { delete node; }

  Node* m_root = nullptr;
  Node* m_pool = nullptr;
  int m_poolCount = 0;
  // The single-precision value nearest 3.141593, widened.
  const ELEMTYPEREAL m_unitSphereVolume = static_cast<ELEMTYPEREAL>(3.141593f);
};

}  // namespace VeldspireCore
