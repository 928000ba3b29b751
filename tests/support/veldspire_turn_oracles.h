// Dijkstra searches written apart from the turn-expanded routers, over the
// graph a router holds after matching a leg's points, that give the cost
// the leg should have: for the turn-expanded router over its own nodes and
// turns (temporary ones included), for the compact router over its graph
// with the calculation's matched points.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace VeldspireCore::TurnExpanded {
class CTurnExpandedRouter;
}  // namespace VeldspireCore::TurnExpanded
namespace VeldspireCore::CompactRouting {
class CRouteGraph;
class CRouteCalculation;
}  // namespace VeldspireCore::CompactRouting
namespace VeldspireCore::Router {
class TProfileInternal;
}  // namespace VeldspireCore::Router

namespace VeldspireTest {

inline constexpr uint64_t KTurnOracleUnreachable = std::numeric_limits<uint64_t>::max();

// Boost's Dijkstra over the router's nodes and turns as they stand: the
// cost from the start of `from` to the start of `to` plus the cost of `to`
// itself; KTurnOracleUnreachable when there is no way. A leg that has left
// restricted (private) nodes for unrestricted ones may enter restricted
// nodes again but not leave them; a start connector on a junction that an
// open road leaves is on unrestricted roads from the first.
uint64_t TurnRouterOracle(const VeldspireCore::TurnExpanded::CTurnExpandedRouter& router, uint32_t from, uint32_t to);
// The same from `from` to every node at once: the cost to the end of each
// node (KTurnOracleUnreachable where there is no way).
std::vector<uint64_t> TurnRouterOracleCosts(const VeldspireCore::TurnExpanded::CTurnExpandedRouter& router,
                                            uint32_t from);

// Boost's Dijkstra backwards from `to` over the router's nodes and turns as
// they stand: what the cheapest way from the start of each node to the
// start of `to` costs, restricted nodes included and turn costs left out, as
// the router's estimate leaves them out; KTurnOracleUnreachable where there
// is no way.
std::vector<uint64_t> TurnRouterCostsToNode(const VeldspireCore::TurnExpanded::CTurnExpandedRouter& router,
                                            uint32_t to);

// Boost's Dijkstra over the nodes of the graph with the calculation's
// matched points: the start seeds both directions of its road, a node
// costs its road's share under the profile (a share of nothing costs
// nothing, and is entered also against a one-way road), a turn its flags'
// cost unless the vehicle is barred (none out of the start road's piece of
// nothing standing on a junction, nor into the end road's), and the end
// road's nodes lead only to the end.
uint64_t CompactOracle(const VeldspireCore::CompactRouting::CRouteGraph& graph,
                       const VeldspireCore::CompactRouting::CRouteCalculation& c,
                       const VeldspireCore::Router::TProfileInternal& profile);

}  // namespace VeldspireTest
