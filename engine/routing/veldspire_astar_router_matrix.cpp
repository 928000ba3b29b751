// The time-and-distance matrix of the A* router: one Dijkstra search from
// each origin to all destinations over the road graph, without turn costs.
#include <cmath>

#include "base/veldspire_result.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::AStar {

// Matches every destination to a node once, then gives each origin its own search and one row of
// the result. Times and distances are not taken from the search's costs but summed by following
// PreviousArc from target back to origin. Those links sit in nodes shared by all rows, so a row is
// read out before the next search starts. A point with no road nearby leaves its cells at KNoCost,
// while other errors end the call.
std::vector<uint32_t> CRouter::TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                     const LocationMatchParam& match,
                                                     const std::function<void(double, double)>*) {
  std::vector<uint32_t> result(2 * from.size() * to.size(), Router::KNoCost);
  // Nearest-junction matching splits no arc, so the targets stay valid
  // across the ClearRoute of every row.
  std::vector<CNode*> targets(to.size(), nullptr);
  for (size_t j = 0; j < to.size(); j++) {
    RoutePointInternal point;
    point.Point = to[j];
    point.LocationMatch = match;
    try {
      targets[j] = m_graph->Node(point, m_profileInternal, true, false, nullptr);
    } catch (const Result& error) {
      if (error != KErrorNoRoadsNearEndOfRoute) throw;
    }
  }
  using TSearch = Router::TDijkstra<CRouter, CNode, TArc*, nullptr>;
  for (size_t i = 0; i < from.size(); i++) {
    ClearRoute();
    RoutePointInternal point;
    point.Point = from[i];
    CNode* s = nullptr;
    try {
      s = m_graph->Node(point, m_profileInternal, true, true, nullptr);
    } catch (const Result& error) {
      if (error != KErrorNoRoadsNearStartOfRoute) throw;
      continue;
    }
    TSearch search(*this, true);
    search.CalculateRoutesToManyNodes(s, targets);
    for (size_t j = 0; j < to.size(); j++) {
      CNode* target = targets[j];
      if (!target) continue;
      // Rows follow origins, with time before distance: for 3 destinations, origin 1 and
      // destination 2 start at 2 * (1 * 3 + 2) = 10.
      uint32_t* pair = &result[2 * (i * to.size() + j)];
      if (target == s) {
        pair[0] = 0;
        pair[1] = 0;
        continue;
      }
      if (!(target->Flags & CNode::KFlagTargetReached) || !IsOpen(target)) continue;
      double time = 0;
      uint64_t distance = 0;
      for (const CNode* x = target; x->PreviousArc;) {
        const TArc* a = x->PreviousArc;
        const CNode* other = a->StartNode == x ? a->EndNode : a->StartNode;
        // The walk runs backwards, so the arc is timed from other, the end nearer the origin.
        time += Time(*a, other);
        distance += a->Length;
        x = other;
      }
      // Truncated once after summing, so 1.6 + 1.6 gives 3, not 2.
      pair[0] = uint32_t(std::min(std::trunc(time), double(Router::KNoCost)));
      pair[1] = uint32_t(std::min<uint64_t>(distance, Router::KNoCost));
    }
  }
  return result;
}

}  // namespace VeldspireCore::AStar
