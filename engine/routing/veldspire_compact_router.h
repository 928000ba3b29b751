// CTurnExpandedCompactRouter: the router of a map whose main database
// carries the compact turn-expanded graph (route table 18). Every request
// is a fresh A* search over the graph's road nodes (CRouteCalculation): a
// node costs its road's length (or the share of it the route covers) times
// its weight under the current profile, adjusted by the dynamic routing
// information, and a turn costs what its stored turn flags give. The route
// points join the graph through two extra nodes, N + 1 (the start) and
// N + 2 (the end). Between searches the graph keeps the search's per-node
// state (put back to new) and the nodes' prices under the last profile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "routing/veldspire_compact_route_graph.h"
#include "routing/veldspire_min_id_queue.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class CMapDataBase;

namespace Router {
class TJunctionInfo;
}  // namespace Router

namespace CompactRouting {

class TNodeState {
 public:
  uint32_t Predecessor = KNoNode;
  // Before the search 0, or 1 for an authorised node; once reached, the
  // cost of the best path to the node's end.
  uint32_t Cost = 0;
};

// The per-node state of a search, for the graph's nodes and the extra
// ones: left as new between searches, the nodes a search touched listed
// so that only they are put back.
class TSearchSpace {
 public:
  explicit TSearchSpace(size_t nodes) : Queue(nodes), States(nodes), Authorised(nodes, 0) {}
  // Puts the touched nodes back.
  void Reset() noexcept;

  Router::TMinIDQueue Queue;
  std::vector<TNodeState> States;
  // Kept apart from the cost word, which a reached node overwrites.
  std::vector<uint8_t> Authorised;
  std::vector<uint32_t> Touched;
};

class CRouteCalculation {
 public:
  using TNodeState = CompactRouting::TNodeState;

  CRouteCalculation(const CRouteGraph& graph, const Router::TProfileInternal& profile);
  ~CRouteCalculation();
  CRouteCalculation(const CRouteCalculation&) = delete;
  CRouteCalculation& operator=(const CRouteCalculation&) = delete;

  // Matches the points and opens the search from the start.
  void StartRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToJunction);
  // One step; false once the end has been reached. KErrorRouteStartAndEnd-
  // NotConnected when the queue runs dry first.
  bool CalculateRouteStep();
  // The road pieces reachable from the point within the cost, as polygons.
  Outline Range(const RoutePointInternal& point, uint32_t maxCost);
  void AppendRoute(Router::CRouter& router, Route& route);
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs, const LRPoint* point);

  // The length in whole metres of the part of the node's road the route
  // covers, and that share.
  std::pair<uint32_t, double> NodeLength(uint32_t node) const noexcept;
  // The geometry of a route node, cut at the matched points; cuts inside a
  // segment go to `splits` when given. `whole` (when given) tells whether
  // it is the node's whole road as travelled.
  Contour NodeContour(uint32_t node, Router::CRouter::TSplitPoints* splits, bool* whole = nullptr) const;
  // The road type that prices the connection of a matched point to its
  // road: the generic road type (22), or the road's own where the profile
  // forbids that. The cost of the connection.
  Router::TExtendedRoadType ConnectionRoadType(const CRouteGraph::TNearestNodeInfo& info) const;
  uint32_t ConnectionCost(const CRouteGraph::TNearestNodeInfo& info) const;
  Router::TJunctionInfo JunctionInfo(const CRouteGraph::TNearestNodeInfo& info, bool atStart, bool forward) const;
  // Whether the node's road is closed to the vehicle except for access.
  bool Restricted(uint32_t node) const;
  bool Authorised(uint32_t node) const noexcept { return m_authorised[node] != 0; }
  // Authorises the restricted roads around the matched point's road, both
  // ways, and around every road of the junction it stands on.
  void AuthoriseArea(const CRouteGraph::TNearestNodeInfo& info);

  // A node of the start road stands for the piece from the start on, which
  // only the start reaches. A turn into the start road enters it at its
  // beginning: N + 3 (forward) and N + 4 (backward) stand for the road
  // travelled from there, whole, or up to the end when it is also the end
  // road, so that a route may leave the start road and come back to it (a
  // one-way road whose end lies behind the start, a dead end turned at).
  bool EnteredStartRoad(uint32_t node) const noexcept {
    return m_startInfo.Node != KNoNode && node - m_enteredStartRoad < 2;
  }
  // The road node a search node travels.
  uint32_t RoadNode(uint32_t node) const noexcept {
    return EnteredStartRoad(node) ? m_startInfo.Node + (node - m_enteredStartRoad) : node;
  }
  // The node a turn into `to` from `from` enters.
  uint32_t EnteredNode(uint32_t from, uint32_t to) const noexcept {
    return from != m_startVirtualNode && m_startInfo.Node != KNoNode && to - m_startInfo.Node < 2
               ? m_enteredStartRoad + (to - m_startInfo.Node)
               : to;
  }
  uint32_t StartVirtualNode() const noexcept { return m_startVirtualNode; }
  uint32_t EndVirtualNode() const noexcept { return m_endVirtualNode; }
  const CRouteGraph::TNearestNodeInfo& StartInfo() const noexcept { return m_startInfo; }
  const CRouteGraph::TNearestNodeInfo& EndInfo() const noexcept { return m_endInfo; }
  uint32_t EndConnectionCost() const noexcept { return m_endConnectionCost; }
  uint32_t RouteCost() const noexcept { return m_routeCost; }
  bool Done() const noexcept { return m_done; }
  const std::vector<uint32_t>& RouteNodes() const noexcept { return m_routeNodes; }
  const std::vector<TNodeState>& NodeStates() const noexcept { return m_nodeStates; }
  // Whether the search prices ordinary nodes from the graph's kept prices.
  bool UsesKeptPrices() const noexcept { return m_prices != nullptr; }
  // Whether the turn is barred to the vehicle; with `intoStandingPiece`
  // its direction does not bar it (the turn enters a piece of no length).
  bool TurnBarred(const CRouteGraph::TTurnArc& turn, bool intoStandingPiece = false) const noexcept;

 private:
  bool Authorise(uint32_t node);
  // The node's road may be travelled in its direction without
  // authorisation.
  bool Ordinary(uint32_t node) const;
  // Whether the point stands on a junction that an ordinary road leaves
  // (`leaving`) or reaches.
  bool ServedByOrdinaryRoad(const CRouteGraph::TNearestNodeInfo& info, bool leaving) const;
  // The nodes of the roads leaving the junction the point stands on: the
  // matched road's, then every other road's (by the turns of the node
  // arriving along the matched road); none for a point on a road's line.
  std::vector<uint32_t> JunctionRoads(const CRouteGraph::TNearestNodeInfo& info) const;
  uint32_t Estimate(uint32_t node) const noexcept;
  void OpenNode(uint32_t node, uint32_t predecessor, uint32_t cost);
  // `fromStart`: `from` is a node of the start road.
  void OpenArc(uint32_t from, const CRouteGraph::TTurnArc& turn, uint32_t cost, bool fromStart = false);
  // OpenArc for a turn into a road that is neither the start's nor the
  // end's, outside a range search, priced from the kept prices; `noTurn`:
  // `from` is a piece of the start road standing on its junction.
  void OpenOrdinaryArc(uint32_t from, const CRouteGraph::TTurnArc& turn, uint32_t cost, bool noTurn);
  // The node reached from `from` at cost `c` up to its end.
  void Reach(uint32_t from, uint32_t t, uint64_t c);
  // Expands the node's turns.
  void Expand(uint32_t n, uint32_t cost);
  // Whether the node is a piece of the start (or end) road that the route
  // covers for none of its length: the point stands on the junction at
  // which the piece ends (or begins). Not when both points share the road.
  bool StandsOnJunction(uint32_t node, bool start) const noexcept;
  void OpenSeeds();
  void AddNodeToRange(uint32_t node, uint64_t before, uint32_t nodeCost);
  bool IsExtra(uint32_t node) const noexcept { return node == m_startVirtualNode || node == m_endVirtualNode; }

  const CRouteGraph& m_graph;
  const Router::TProfileInternal& m_profile;
  CRouteGraph::TNearestNodeInfo m_startInfo;
  CRouteGraph::TNearestNodeInfo m_endInfo;
  uint32_t m_startVirtualNode;
  uint32_t m_endVirtualNode;
  uint32_t m_enteredStartRoad;
  uint32_t m_endConnectionCost = 0;
  Point m_startPoint;
  Point m_endPoint;
  double m_targetLongitude = 0;
  double m_targetLatitude = 0;
  uint32_t m_estimateWeight = 1;
  double m_longitudeScale = 1;
  uint32_t m_routeCost = Router::KNoCost;
  bool m_done = false;
  std::unique_ptr<TSearchSpace> m_space;
  Router::TMinIDQueue& m_queue;
  std::vector<TNodeState>& m_nodeStates;
  std::vector<uint8_t>& m_authorised;
  std::vector<uint32_t>& m_touched;
  // The graph's kept prices for the profile (null: priced node by node),
  // and the turns' costs by their flags.
  const CRouteGraph::TNodePrice* m_prices = nullptr;
  std::array<uint32_t, 256> m_turnCosts{};
  std::vector<uint32_t> m_routeNodes;
  bool m_obeysOneWay = false;
  uint32_t m_rangeLimit = 0;
  bool m_rangeMode = false;
  Outline m_rangeOutline;
};

class CTurnExpandedCompactRouter : public Router::CRouter {
 public:
  // The router of the map over the compact graph of `db` (its layer
  // "_route" holds the roads); the graph's failures pass through.
  CTurnExpandedCompactRouter(std::shared_ptr<CMap> map, CMapDataBase& db);
  ~CTurnExpandedCompactRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::TurnExpanded; }
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  std::vector<Router::TArcAndDirection> NearestArcs(const RoutePointInternal& point) override;
  void ClearRoute() override { m_graph.ClearRoute(); }
  bool CanSetProfile() override { return true; }
  bool HandlesTrafficInfo() override { return true; }
  bool DrivingSideKnown() override { return m_drivingSideKnown; }
  std::shared_ptr<const Router::TRoadTypeArray> RoadTypeArray() override { return m_graph.RoadTypeArray(); }
  bool ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const override;
  Outline Range(Point start, uint32_t maxCost) override;

  const CRouteGraph& Graph() const noexcept { return m_graph; }

 private:
  CRouteGraph m_graph;
  bool m_drivingSideKnown = false;
};

}  // namespace CompactRouting
}  // namespace VeldspireCore
