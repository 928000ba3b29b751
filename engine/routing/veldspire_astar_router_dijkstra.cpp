// The Dijkstra searches of the A* router over its road graph: the reachable
// area within a cost, which charges turns as a route does, drawn as the
// reached pieces of road and turned into polygons; and the
// time-and-distance matrix, without turn costs, one search from each
// origin to all destinations.
#include <cmath>

#include "geometry/veldspire_outline.h"
#include "routing/veldspire_isochrone.h"
#include "routing/veldspire_route_builder.h"

#include "base/veldspire_result.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::AStar {

using TSearch = Router::TDijkstra<CRouter, CNode, TArc*, nullptr>;

void CRouter::DrawRangeArc(Outline& outline, const TArc& arc, const CNode& entered, uint32_t arcCost,
                           uint32_t startCost, uint32_t limit) const {
  Contour& drawn = outline.AppendContour();
  Contour g = arc.GetContour();
  if (uint64_t(limit) >= uint64_t(startCost) + arcCost) {
    drawn = std::move(g);
    return;
  }
  // Part of the arc, from the node by which it is entered.
  if (g.Points() && g.Point(0).type == PointType::OnCurve && g.Point(0).ToPoint() != entered.Point)
    std::reverse(g.OutlinePointData(), g.OutlinePointData() + g.Points());
  Router::AppendPartContour(drawn, g.ContourByIndex(0), arcCost, double(limit) - startCost);
}

Outline CRouter::Range(Point start, uint32_t limit) {
  // The area reaches what a route from the start reaches within the limit:
  // turns cost what they cost a route (at the node, from the arc by which
  // the search reached it).
  struct TTurnCostsOn {
    explicit TTurnCostsOn(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TTurnCostsOn() { m_flag = false; }
    bool& m_flag;
  } turnCosts(m_searchTurnCosts);
  // The cost of travelling the arc from `from`, with the turn there.
  const auto arcCost = [this](const TArc& a, const CNode* from, bool authorised) -> uint32_t {
    const uint32_t k =
        m_profileInternal.ArcCostForIndex(&a, RoadTypeFrom(a, from), a.Length, authorised, from == a.StartNode);
    const uint32_t turn = TurnCost(a, from);
    if (k == Router::KNoCost || turn == Router::KNoCost) return Router::KNoCost;
    return uint64_t(k) + turn >= Router::KNoCost ? Router::KNoCost : k + turn;
  };
  ClearRoute();
  RoutePointInternal point;
  point.Point = start;
  CNode* s = m_graph->Node(point, m_profileInternal, false, true, nullptr);
  AuthoriseNodeRecursively(s, true);
  TSearch search(*this, true);
  Set(s, 0, nullptr);
  search.Push(s, 0);
  Outline outline;
  while (CNode* n = search.ExtractMin()) {
    if (n->Cost >= limit) {
      Close(n);
      continue;
    }
    search.CalculateRouteStep(n);
    // The tree arc by which n was reached, whole, since n's cost is below
    // the limit.
    const TArc* t = n->PreviousArc;
    if (t) {
      const CNode* p = t->StartNode == n ? t->EndNode : t->StartNode;
      const uint32_t g = Cost(p);
      DrawRangeArc(outline, *t, *p, n->Cost - g, g, limit);
    }
    for (const TArc* a : n->Arcs) {
      if (a == t) continue;
      CNode* m = a->StartNode == n ? a->EndNode : a->StartNode;
      if (!Belongs(m)) continue;
      if (m->Cost >= limit) {
        // A neighbour at or beyond the limit is never expanded, so the arc
        // is drawn here from n's side, as far as the budget left at n
        // reaches: its tree arc when it is n's child, else the arc as n
        // would travel it (whether or not it reached m more cheaply
        // another way).
        const uint32_t k = m->PreviousArc == a ? m->Cost - n->Cost : arcCost(*a, n, Authorised(m));
        if (k != Router::KNoCost) DrawRangeArc(outline, *a, *n, k, n->Cost, limit);
        continue;
      }
      if (m->PreviousArc == a) continue;
      // The arc from a reached neighbour that is not n's child, drawn from
      // its side as far as its budget reaches.
      const uint32_t k = arcCost(*a, m, true);
      if (k != Router::KNoCost) DrawRangeArc(outline, *a, *m, k, m->Cost, limit);
    }
  }
  return Router::IsochroneToPolygon(outline);
}

std::vector<uint32_t> CRouter::TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                     const LocationMatchParam& match,
                                                     const std::function<void(double, double)>*) {
  std::vector<uint32_t> result(2 * from.size() * to.size(), Router::KNoCost);
  // The nodes an earlier route or range added go first: a target matched
  // to one of them would be freed by the ClearRoute of the first row.
  // Nearest-junction matching splits no arc, so the targets stay valid
  // across the ClearRoute of every row.
  ClearRoute();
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
        time += Time(*a, other);
        distance += a->Length;
        x = other;
      }
      pair[0] = uint32_t(std::min(std::trunc(time), double(Router::KNoCost)));
      pair[1] = uint32_t(std::min<uint64_t>(distance, Router::KNoCost));
    }
  }
  return result;
}

}  // namespace VeldspireCore::AStar
