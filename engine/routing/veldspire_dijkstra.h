// TDijkstra: the Dijkstra search the routers share. The template owns only
// the open list and the search loop; nodes, arcs, costs and the open and
// closed state of nodes belong to the router, which it reaches through
// these members of TRouter (TNode is the router's node record):
//
//   uint32_t Cost(const TNode*)            the node's cost in this search
//   bool IsOpen(const TNode*)              reached in this search
//   void Set(TNode*, uint32_t, TArcRef)    cost and parent arc; reached, not closed
//   void Close(TNode*)                     settled
//   uint64_t CostAtExit(const TNode*)      Cost plus any cost of the node itself
//   TArcIterator(TRouter&, TNode*, bool)   with Next(), Node(), Cost(), Arc():
//                                          the arcs leaving the node (entering
//                                          it for a backward search)
//   bool IsTarget(const TNode*), void SetTarget(TNode*, bool),
//   void SetReached(TNode*, bool)          (one-to-many search only)
//   uint32_t NodeCostInQuery(const TNode*, bool forward)
//                                          (bidirectional search only) the cost
//                                          of the same graph node settled in that
//                                          direction where the searches may
//                                          meet, else KNoCost
//
// Costs are 32-bit in the routers' cost units, KNoCost unreachable; sums are
// formed in 64 bits and an arc that would take a search past KMaxSearchCost
// is not followed. The open list is one array kept as a binary heap without
// decrease-key: an improved node is pushed again and its older entry,
// whose key no longer equals the node's cost, is skipped when it reaches
// the top.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "routing/veldspire_route_cost.h"

namespace VeldspireCore::Router {

// One entry of the open list: the node and its cost when the entry was
// made.
template <class TNode>
struct TDijkstraOpenNode {
  TNode* Node;
  uint32_t Key;
};

// The per-direction node record of the hierarchy routers: a handle to the
// router's cached node, the cost, the parent arc (0 for none) and flags,
// bit 0 closed.
template <class TNode, class TNodeRef>
struct TDijkstraNodeTemplate {
  static constexpr uint8_t KClosed = 1;

  TNodeRef NodeRef{};
  uint32_t Cost = KNoCost;
  int64_t ParentArc = 0;
  uint8_t Flags = 0;
};

template <class TRouter, class TNode, class TArcRef, TArcRef KNoArc>
class TDijkstra {
 public:
  // Above every 32-bit cost: no meeting found.
  static constexpr uint64_t KNoMeeting = uint64_t(KNoCost) + 1;

  TDijkstra(TRouter& router, bool forward) noexcept : m_router(router), m_forward(forward) {}

  // Empties the open list; with `release` its storage is freed too.
  void Clear(bool release) {
    if (release)
      std::vector<TDijkstraOpenNode<TNode>>().swap(m_open);
    else
      m_open.clear();
  }
  // Exchanges the open list's storage with `storage`, so that a router
  // searching leg after leg keeps its room between searches.
  void SwapOpen(std::vector<TDijkstraOpenNode<TNode>>& storage) noexcept { m_open.swap(storage); }
  // Adds an entry; the node's cost should be set to the key.
  void Push(TNode* node, uint32_t key) {
    m_open.push_back({node, key});
    std::push_heap(m_open.begin(), m_open.end(), KeyGreater());
  }
  // The node of the smallest current entry, dropping stale entries on the
  // way; null when none is left.
  TNode* PeekMin() {
    while (!m_open.empty()) {
      const TDijkstraOpenNode<TNode>& top = m_open.front();
      if (top.Key == m_router.Cost(top.Node)) return top.Node;
      Pop();
    }
    return nullptr;
  }
  // The same, removing the entry.
  TNode* ExtractMin() {
    TNode* node = PeekMin();
    if (node) Pop();
    return node;
  }

  // Settles the node and relaxes the arcs leaving it (entering it, for a
  // backward search).
  void CalculateRouteStep(TNode* node) {
    m_expanded++;
    m_router.Close(node);
    const uint64_t cost = m_router.CostAtExit(node);
    if (cost > KMaxSearchCost) return;
    typename TRouter::TArcIterator arcs(m_router, node, m_forward);
    while (arcs.Next()) {
      const uint64_t reached = cost + arcs.Cost();
      if (reached > KMaxSearchCost) continue;
      TNode* other = arcs.Node();
      const uint32_t key = uint32_t(reached);
      if (m_router.IsOpen(other) && key >= m_router.Cost(other)) continue;
      m_router.Set(other, key, arcs.Arc());
      Push(other, key);
    }
  }

  // Searches from `start` until every target (nulls, duplicates and the
  // start itself are not counted) has been taken from the open list, or
  // the reachable graph is exhausted. The last target is settled without
  // being expanded; with no targets only the start is settled. The targets
  // reached carry the reached mark; every target mark is cleared again.
  void CalculateRoutesToManyNodes(TNode* start, const std::vector<TNode*>& targets) {
    Clear(true);
    m_router.Set(start, 0, KNoArc);
    Push(start, 0);
    m_expanded = 0;
    size_t remaining = 0;
    for (TNode* target : targets) {
      if (!target || target == start || m_router.IsTarget(target)) continue;
      m_router.SetTarget(target, true);
      m_router.SetReached(target, false);
      remaining++;
    }
    while (TNode* node = PeekMin()) {
      if (m_router.IsTarget(node)) {
        // Reached once: the mark goes, so a later entry is not counted.
        m_router.SetReached(node, true);
        m_router.SetTarget(node, false);
        remaining--;
      }
      Pop();
      if (remaining == 0) {
        m_router.Close(node);
        break;
      }
      CalculateRouteStep(node);
    }
    for (TNode* target : targets)
      if (target) m_router.SetTarget(target, false);
  }

  // Searches from both ends until neither direction's smallest cost is
  // below the best meeting found. Returns the cost of the best route, and
  // its meeting node through `meeting`; KNoMeeting with a null meeting
  // node when the ends are not connected. The route runs along the forward
  // parent arcs from start to the meeting node and along the backward
  // parent arcs on to end.
  static uint64_t CalculateRoutesBidirectionally(TRouter& router, TNode* start, TNode* end, TNode*& meeting) {
    meeting = nullptr;
    uint64_t best = KNoMeeting;
    TDijkstra forward(router, true);
    TDijkstra backward(router, false);
    router.Set(start, 0, KNoArc);
    forward.Push(start, 0);
    router.Set(end, 0, KNoArc);
    backward.Push(end, 0);
    bool forwardActive = true;
    bool backwardActive = true;
    for (;;) {
      TNode* nodeF = nullptr;
      TNode* nodeB = nullptr;
      uint64_t costF = KNoCost;
      uint64_t costB = KNoCost;
      if (forwardActive) {
        nodeF = forward.PeekMin();
        if (nodeF) costF = router.Cost(nodeF);
        if (costF >= best) forwardActive = false;
      }
      if (backwardActive) {
        nodeB = backward.PeekMin();
        if (nodeB) costB = router.Cost(nodeB);
        if (costB >= best) backwardActive = false;
      }
      if (!forwardActive && !backwardActive) {
        if (nodeF) {
          forward.Pop();
          router.Close(nodeF);
        }
        if (nodeB) {
          backward.Pop();
          router.Close(nodeB);
        }
        break;
      }
      // An empty list never expands; the backward direction wins ties.
      const bool canForward = forwardActive && nodeF;
      const bool canBackward = backwardActive && nodeB;
      if (!canForward && !canBackward) break;
      if (canForward && (!canBackward || costF < costB)) {
        forward.Pop();
        forward.CalculateRouteStep(nodeF);
      } else {
        backward.Pop();
        backward.CalculateRouteStep(nodeB);
      }
      // The searches meet where a node peeked in one direction is settled
      // in the other; an equal sum keeps the earlier meeting.
      if (nodeF) Meet(router, nodeF, costF, false, best, meeting);
      if (nodeB) Meet(router, nodeB, costB, true, best, meeting);
    }
    forward.Clear(true);
    backward.Clear(true);
    return best;
  }

  bool Forward() const noexcept { return m_forward; }
  // Nodes expanded by CalculateRouteStep since the last one-to-many search
  // began (or since construction).
  uint32_t ExpandedNodes() const noexcept { return m_expanded; }
  bool Empty() const noexcept { return m_open.empty(); }

 private:
  // A function object rather than a function pointer, so that the heap
  // algorithms compare inline.
  struct KeyGreater {
    bool operator()(const TDijkstraOpenNode<TNode>& a, const TDijkstraOpenNode<TNode>& b) const noexcept {
      return a.Key > b.Key;
    }
  };
  void Pop() {
    std::pop_heap(m_open.begin(), m_open.end(), KeyGreater());
    m_open.pop_back();
  }
  static void Meet(TRouter& router, TNode* node, uint64_t cost, bool otherForward, uint64_t& best, TNode*& meeting) {
    const uint32_t other = router.NodeCostInQuery(node, otherForward);
    if (other == KNoCost) return;
    const uint64_t sum = cost + other;
    if (sum < best) {
      best = sum;
      meeting = node;
    }
  }

  TRouter& m_router;
  std::vector<TDijkstraOpenNode<TNode>> m_open;
  bool m_forward;
  uint32_t m_expanded = 0;
};

}  // namespace VeldspireCore::Router
