// The searches that check the A* router.
#include "support/veldspire_astar_oracle.h"

#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "base/veldspire_result.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_oracle_graph.h"

namespace VeldspireTest {

using VeldspireCore::AStar::CNode;
using VeldspireCore::AStar::CRouteInfo;
using VeldspireCore::AStar::TArc;
namespace Router = VeldspireCore::Router;

// The node must be one of the arc's ends; for any other node this returns the start node.
const CNode* AstarOtherEnd(const TArc& arc, const CNode* node) {
  return arc.StartNode == node ? arc.EndNode : arc.StartNode;
}

// The arc stores its type for travel from its start node, so travel from the other end uses the
// reverse type.
uint32_t AstarTypeFrom(const CRouteInfo& graph, const TArc& arc, const CNode* from) {
  return from == arc.StartNode ? arc.RoadType : (*graph.RoadTypes())[arc.RoadType].ReverseIndex;
}

std::vector<size_t> AstarJunctions(const CRouteInfo& graph, const Router::TProfileInternal& profile,
                                   bool unrestricted) {
  std::vector<size_t> junctions;
  const auto& types = *graph.RoadTypes();
  for (size_t i = 0; i < graph.Nodes().size(); i++) {
    const CNode& node = graph.Nodes()[i];
    if (node.Arcs.Size() < 3) continue;
    bool usable = false;
    bool free = false;
    for (const TArc* a : node.Arcs) {
      const Router::TExtendedRoadType& type = types[a->RoadType];
      // The route type sits in five bits starting at bit 6.
      const uint32_t routeType = (type.RouteInfo >> 6) & 31;
      if (routeType != 14 && routeType != 15 &&
          profile.Weights[type.WeightIndex()].BaseWeight != Router::KForbiddenWeight)
        usable = true;
      // A road counts as free only if it is unrestricted in both directions. The usable road and
      // the free road may be different arcs of the node.
      if (!profile.RoadTypeWeights[a->RoadType].Restricted && !profile.RoadTypeWeights[type.ReverseIndex].Restricted)
        free = true;
    }
    if (usable && (free || !unrestricted)) junctions.push_back(i);
  }
  return junctions;
}

uint64_t AstarLeg(VeldspireCore::AStar::CRouter& router, VeldspireCore::Point from, VeldspireCore::Point to) {
  VeldspireCore::RoutePointInternal start;
  start.Point = from;
  VeldspireCore::RoutePointInternal end;
  end.Point = to;
  uint64_t cost = 0;
  try {
    router.CalculateRoute(start, end, false, &cost, nullptr);
  } catch (const VeldspireCore::Result& error) {
    // Only the missing connection becomes a value; any other error still reaches the test.
    if (error != VeldspireCore::KErrorRouteStartAndEndNotConnected) throw;
    return KAstarUnreachable;
  }
  return cost;
}

class AstarBoostOracle::TGraph : public OracleGraph {};

AstarBoostOracle::AstarBoostOracle(const CRouteInfo& graph, const Router::TProfileInternal& profile)
    : m_graph(std::make_unique<TGraph>()) {
  // Nodes lie in one contiguous array, so subtracting its start from a node pointer gives the
  // node's index.
  const CNode* nodes = graph.Nodes().data();
  m_graph->Reserve(2 * graph.Arcs().size());
  for (const TArc& arc : graph.Arcs()) {
    for (const CNode* n : {arc.StartNode, arc.EndNode}) {
      // Each arc is priced once from each end, giving up to two directed edges. A direction
      // without a cost adds no edge, which is how one-way and forbidden roads drop out.
      const uint32_t c =
          profile.ArcCostForIndex(&arc, AstarTypeFrom(graph, arc, n), arc.Length, false, n == arc.StartNode);
      if (c != Router::KNoCost) m_graph->Add(size_t(n - nodes), size_t(AstarOtherEnd(arc, n) - nodes), uint64_t(c));
    }
  }
  m_graph->Finish(graph.Nodes().size());
}

// Defined here because the graph type is complete only in this file, and the owning pointer needs
// that to delete it.
AstarBoostOracle::~AstarBoostOracle() = default;

uint64_t AstarBoostOracle::Leg(size_t from, size_t to) { return m_graph->Distance(from, {to}, KAstarUnreachable); }

// Edges are stored backwards but keep the cost of forward travel. An arc from A to B costing 7
// becomes an edge from B to A costing 7, so one search from the target gives every node's cost to
// reach it.
std::vector<uint64_t> AstarCostsToNode(const CRouteInfo& graph, const Router::TProfileInternal& profile, size_t to) {
  OracleGraph reversed;
  reversed.Reserve(2 * graph.Arcs().size());
  const CNode* nodes = graph.Nodes().data();
  for (const TArc& arc : graph.Arcs()) {
    for (const CNode* n : {arc.StartNode, arc.EndNode}) {
      // Unlike the oracle above, this passes true for the fourth argument, which lets restricted
      // roads in at their price.
      const uint32_t c =
          profile.ArcCostForIndex(&arc, AstarTypeFrom(graph, arc, n), arc.Length, true, n == arc.StartNode);
      if (c != Router::KNoCost) reversed.Add(size_t(AstarOtherEnd(arc, n) - nodes), size_t(n - nodes), uint64_t(c));
    }
  }
  reversed.Finish(graph.Nodes().size());
  return reversed.Distances(to, KAstarUnreachable);
}

}  // namespace VeldspireTest
