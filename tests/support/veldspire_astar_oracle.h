// Searches written apart from the A* router, over the nodes and arcs of its
// graph, that give the cost a leg should have: Boost.Graph's Dijkstra for
// profiles under which no turn is priced and no restriction binds, and a
// node-based Dijkstra that applies the router's turn, restriction and
// restricted-area rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "routing/veldspire_route_info2.h"

namespace VeldspireCore::Router {
class TProfileInternal;
}
namespace VeldspireCore::AStar {
class CRouter;
}

namespace VeldspireTest {

inline constexpr uint64_t KAstarUnreachable = std::numeric_limits<uint64_t>::max();

const VeldspireCore::AStar::CNode* AstarOtherEnd(const VeldspireCore::AStar::TArc& arc,
                                                 const VeldspireCore::AStar::CNode* node);
// The road type index of the arc for travel from `from`.
uint32_t AstarTypeFrom(const VeldspireCore::AStar::CRouteInfo& graph, const VeldspireCore::AStar::TArc& arc,
                       const VeldspireCore::AStar::CNode* from);

// The junctions (nodes of three or more arcs, by index) at which a route
// point snaps to the node itself for the profile: a road that the profile
// may use, other than a ferry, leaves the node. With `unrestricted` a road
// that the profile uses without authorisation leaves it too, so that no
// restricted area is authorised round it.
std::vector<size_t> AstarJunctions(const VeldspireCore::AStar::CRouteInfo& graph,
                                   const VeldspireCore::Router::TProfileInternal& profile, bool unrestricted);

// The cost of the router's leg between the points (no heading);
// KAstarUnreachable when they are not connected.
uint64_t AstarLeg(VeldspireCore::AStar::CRouter& router, VeldspireCore::Point from, VeldspireCore::Point to);

// The cost of the router's last leg priced again arc by arc, with the turn
// at every node of three or more arcs from the arc the leg arrives by.
uint64_t AstarRoutePathCost(VeldspireCore::AStar::CRouter& router);

// Boost's Dijkstra backwards from node `to` (by index): what the cheapest
// way from each node to it costs over the arcs the profile may use,
// restricted roads at their price and turns left out, as the router's
// estimate leaves them out; KAstarUnreachable where there is no way.
std::vector<uint64_t> AstarCostsToNode(const VeldspireCore::AStar::CRouteInfo& graph,
                                       const VeldspireCore::Router::TProfileInternal& profile, size_t to);

// Boost's Dijkstra over the arcs priced by the shared cost model: no turns,
// no restricted roads.
class AstarBoostOracle {
 public:
  AstarBoostOracle(const VeldspireCore::AStar::CRouteInfo& graph,
                   const VeldspireCore::Router::TProfileInternal& profile);
  ~AstarBoostOracle();
  // KAstarUnreachable when the nodes (by index) are not connected.
  uint64_t Leg(size_t from, size_t to);

 private:
  class TGraph;
  std::unique_ptr<TGraph> m_graph;
};

// A node-based Dijkstra applying the router's rules: turns priced at nodes
// of three or more arcs from the arc by which the node was settled, turn
// restrictions, restricted roads only into the networks of the ends.
class AstarNodeOracle {
 public:
  AstarNodeOracle(const VeldspireCore::AStar::CRouteInfo& graph, const VeldspireCore::Router::TProfileInternal& profile)
      : m_graph(graph), m_profile(profile) {}

  // KAstarUnreachable when the nodes are not connected.
  uint64_t Leg(const VeldspireCore::AStar::CNode* start, const VeldspireCore::AStar::CNode* end);
  // Whether the last search reached a junction of its leg by two arcs at
  // the same cost: which of them a search keeps depends on the order in
  // which it settles nodes, and the turns priced after it on that choice.
  bool Tied() const noexcept { return m_tied; }
  // The index of the first junction of the last leg (from its end) reached
  // by two arcs at the same cost; meaningful when Tied().
  size_t TiedNode() const noexcept { return m_tiedNode; }

 private:
  size_t Index(const VeldspireCore::AStar::CNode* n) const { return size_t(n - m_graph.Nodes().data()); }
  bool Restricted(const VeldspireCore::AStar::TArc& a) const;
  void Authorise(const VeldspireCore::AStar::CNode* node, bool leaving);
  uint32_t Turn(const VeldspireCore::AStar::CNode& n, const VeldspireCore::AStar::TArc& arriving,
                const VeldspireCore::AStar::TArc& leaving) const;

  const VeldspireCore::AStar::CRouteInfo& m_graph;
  const VeldspireCore::Router::TProfileInternal& m_profile;
  std::vector<uint64_t> m_cost;
  std::vector<const VeldspireCore::AStar::TArc*> m_previous;
  std::vector<bool> m_authorised;
  std::vector<bool> m_tie;
  bool m_tied = false;
  size_t m_tiedNode = 0;
};

}  // namespace VeldspireTest
