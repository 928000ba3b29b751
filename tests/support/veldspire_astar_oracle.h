// What checks the A* router over the nodes and arcs of its graph: its leg
// between two points, the junctions at which legs start and end, and
// Boost.Graph's Dijkstra, which gives the cost a leg should have for
// profiles under which no turn is priced and no restriction binds (the
// turn-aware oracle of support/veldspire_turn_oracle.h gives it otherwise).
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

}  // namespace VeldspireTest
