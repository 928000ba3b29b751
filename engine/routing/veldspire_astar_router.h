// AStar::CRouter: the router of the A* road graph. A leg is found by an A*
// search whose states are the graph's arcs, each in one direction of
// travel, reached at their far node: the open list is ordered by the cost
// from the start plus an estimate of the rest, which never exceeds the
// cheapest possible cost to the end, so the first time an arc into the end
// node is taken from the list its cost is the leg's. A junction is thus
// left with the turn its own arrival gives, and may be passed again by
// another arrival: round a block where a turn restriction bars the way on,
// or where the cheapest arrival would pay a dear turn. Arcs are priced by
// the shared cost model, junctions of three or more arcs by the shared turn
// model (restrictions, traffic lights); roads the profile marks restricted
// are used only inside the restricted networks around the start and the
// end. The same graph
// answers the nearest arcs of a point, the area reachable within a cost and
// a time-and-distance matrix (the last two with the shared Dijkstra
// search).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class PathToJunction;

namespace AStar {

// One entry of the open list: the search state (an arc in one direction)
// and its estimate when the entry was made. An improved state gets a
// further entry; the older one is stale.
class TOpenNode {
 public:
  uint32_t State = 0;
  uint32_t Key = 0;
};

// The road from a route end on to the nearest junction (or dead end),
// walking from `node` away from `from`; empty when the walk comes round to
// `node` again.
void GetPathToJunction(PathToJunction& path, const CNode* node, const CNode* from);

class CRouter : public Router::CRouter {
 public:
  // The router of the map over the databases' graph: read from route
  // table 10 of the first database when `useStoredTable` and the table is
  // there, else built from the roads (cut to *clip when given). An empty
  // list gives KErrorInvalidArgument, a null first database KErrorGeneral.
  CRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
          const Rect* clip);
  ~CRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::AStar; }
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  // Throws KErrorTrafficRouteNotMatched when the leg does not fit the
  // location-reference point (road class, or length off by more than the
  // larger of 10% and 50 m); what was appended before stays.
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  std::vector<Router::TArcAndDirection> NearestArcs(const RoutePointInternal& point) override;
  // The polygons of the area reached from the point at a cost below
  // `maxCost`; KErrorNoRoadsNearStartOfRoute with no road near it.
  Outline Range(Point start, uint32_t maxCost) override;
  void ClearRoute() override;
  bool CanSetProfile() override { return true; }
  bool HandlesTrafficInfo() override { return true; }
  bool DrivingSideKnown() override { return m_drivingSideKnown; }
  std::shared_ptr<const Router::TRoadTypeArray> RoadTypeArray() override;
  bool ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const override;
  std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match,
                                              const std::function<void(double, double)>* progress) override;
  Rect Extent() override;

  // The search of one leg, step by step.
  void StartRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction);
  // False once the search has ended (the end node settled);
  // KErrorRouteStartAndEndNotConnected when the open list runs empty first.
  bool CalculateRouteStep();
  // The cost of the turn at `from` from `arriving` onto the arc: 0 at a
  // node of two arcs or fewer, without an arriving arc or in
  // shortest-distance mode; KNoCost for a forbidden turn.
  uint32_t TurnCost(const TArc* arriving, const TArc& arc, const CNode* from) const;
  // The same arriving by `from`'s previous arc (the Dijkstra searches).
  uint32_t TurnCost(const TArc& arc, const CNode* from) const {
    return TurnCost(Belongs(from) ? from->PreviousArc : nullptr, arc, from);
  }
  // The junction at the node arriving by `arriving` (null: an arm of the
  // angle and road type given, or the generic road) and leaving by
  // `leaving`.
  Router::TJunctionInfo JunctionInfo(const CNode& node, const TArc* arriving, const TArc& leaving, double arrivingAngle,
                                     const Router::TExtendedRoadType* arrivingRoadType) const;
  // Whether the profile lets the arc be used only with authorisation,
  // travelled from `from` (either way when null).
  bool Restricted(const TArc& arc, const CNode* from) const;
  // Authorises the restricted network the node lies in, unless an
  // ordinary road (one the profile may travel without authorisation)
  // leaves the node (`leaving`, a start) or arrives at it (an end).
  void AuthoriseNodeRecursively(CNode* node, bool leaving);
  // Seconds to travel the arc from `from`.
  double Time(const TArc& arc, const CNode* from) const;
  // The same for `metres` of it.
  double Time(const TArc& arc, const CNode* from, double metres) const;

  CRouteInfo& Graph() noexcept { return *m_graph; }
  // The nodes of the found leg from the start to the end (a node passed
  // twice is listed twice), and the arc by which each is reached (null for
  // the first).
  const std::vector<CNode*>& RouteNodes() const noexcept { return m_routeNodes; }
  const std::vector<const TArc*>& RouteArcs() const noexcept { return m_routeArcs; }
  uint32_t StepCount() const noexcept { return m_stepCount; }
  // The estimate's cost units per metre of straight-line distance.
  uint32_t EstimateWeight() const noexcept { return m_estimateWeight; }
  // The heuristic part of a node's estimate: what a route from the node to
  // the end of the leg StartRoute matched can still cost at least.
  uint32_t Heuristic(const CNode& node) const noexcept;

  // The hooks of the shared Dijkstra search.
  class TArcIterator {
   public:
    TArcIterator(CRouter& router, CNode* node, bool forward) noexcept;
    bool Next();
    CNode* Node() const noexcept { return m_other; }
    uint32_t Cost() const noexcept { return m_cost; }
    TArc* Arc() const noexcept { return m_arc; }

   private:
    CRouter& m_router;
    CNode* m_node;
    size_t m_position = 0;
    TArc* m_arc = nullptr;
    CNode* m_other = nullptr;
    uint32_t m_cost = 0;
  };
  uint32_t Cost(const CNode* node) const noexcept { return Belongs(node) ? node->Cost : 0; }
  bool IsOpen(const CNode* node) const noexcept { return Belongs(node); }
  void Set(CNode* node, uint32_t cost, TArc* arc) noexcept;
  void Close(CNode* node) noexcept;
  uint64_t CostAtExit(const CNode* node) const noexcept { return Cost(node); }
  bool IsTarget(const CNode* node) const noexcept { return node->Flags & CNode::KFlagTarget; }
  void SetTarget(CNode* node, bool on) noexcept { SetFlag(node, CNode::KFlagTarget, on); }
  void SetReached(CNode* node, bool on) noexcept { SetFlag(node, CNode::KFlagTargetReached, on); }

 private:
  bool Belongs(const CNode* node) const noexcept { return node->Generation == m_generation; }
  bool Closed(const CNode* node) const noexcept { return Belongs(node) && (node->Flags & CNode::KFlagClosed); }
  bool Authorised(const CNode* node) const noexcept { return Belongs(node) && (node->Flags & CNode::KFlagAuthorised); }
  static void SetFlag(CNode* node, uint8_t flag, bool on) noexcept {
    node->Flags = on ? uint8_t(node->Flags | flag) : uint8_t(node->Flags & ~flag);
  }
  // The road type of the arc for travel from `from`.
  uint32_t RoadTypeFrom(const TArc& arc, const CNode* from) const noexcept;
  // One state of the leg search: an arc travelled in one direction,
  // reached at its far node. Valid when Generation is the search's. The
  // states of a graph arc are numbered as its links, so that the states a
  // node's expansion reads lie side by side; those of the route points'
  // temporary arcs follow, two an arc.
  struct TState {
    uint32_t Generation = 0;
    uint32_t Cost = 0;
    uint32_t Estimate = 0;
    // The state before it on the way from the start; KNoState at the
    // start.
    uint32_t Previous = 0;
    // The index of the node reached, KNoNode when it is not a node of the
    // graph.
    uint32_t Node = 0;
    bool Closed = false;
  };
  // One way out of a node of the graph, in the order of the node's arcs:
  // the node at the other end, the arc's side travelling it, its road type
  // as travelled and its whole metres.
  struct TLink {
    uint32_t Far = 0;
    uint32_t ArcSide = 0;
    uint32_t RoadType = 0;
    uint32_t Length = 0;
  };
  static constexpr uint32_t KNoNode = 0xFFFFFFFF;
  // A turn not yet priced under the current profile.
  static constexpr uint32_t KUnpriced = 0xFFFFFFFE;
  static constexpr uint32_t KNoState = 0xFFFFFFFF;
  // The side of the arc travelled from `from`: two a graph arc, then two
  // a temporary arc of the route points.
  uint32_t ArcSide(const TArc& arc, const CNode* from) const noexcept;
  // The search state of the arc travelled from `from`, and the side of the
  // arc a state travels.
  uint32_t StateOf(const TArc& arc, const CNode* from) const noexcept;
  uint32_t StateArcSide(uint32_t state) const noexcept;
  const TArc& StateArc(uint32_t state) const noexcept;
  const CNode* StateNode(uint32_t state) const noexcept;
  // Opens the state reaching node `node` (KNoNode: not a graph node) whose
  // heuristic is `h`.
  void OpenState(uint32_t state, uint32_t previous, uint32_t cost, uint32_t node, uint32_t h);
  void PromoteState(uint32_t state, uint32_t previous, uint32_t cost);
  void Push(uint32_t state, uint32_t key);
  // Takes the smallest entry (of equal keys, the one the binary heap's
  // order puts first) off the open list, which must not be empty.
  TOpenNode PopOpen() noexcept;
  // Opens the states of the arcs leaving `from` after `arriving` (null at
  // the start), reached at `cost` by state `previous`.
  void Expand(const CNode* from, const TArc* arriving, uint32_t previous, uint32_t cost);
  // The same for a graph node whose arcs no route point changed, from the
  // flat links and the kept turn prices; `arrivingArc` is the index of
  // the arriving graph arc, KNoNode at the start.
  void ExpandLinks(uint32_t node, uint32_t arrivingArc, uint32_t previous, uint32_t cost);
  // Makes the flat links of the graph as it stands (no route points
  // joined), unless they are those of this graph already.
  void MakeLinks();
  // Empties the kept turn prices when the profile prices turns otherwise
  // than when they were kept.
  void CheckTurnPrices();
  // Prices every way out of the junction `node` (a graph node of three
  // arcs or more) arriving by its arm `arriving` into `prices`.
  void PriceTurns(uint32_t node, size_t arriving, uint32_t* prices);
  uint32_t NodeIndexOf(const CNode* node) const noexcept;
  // Whether the graph node `node` (KNoNode: none) is expanded from the
  // links: no dynamic information, and no route point changed its arcs.
  bool ExpandsByLinks(uint32_t node) const noexcept {
    return m_useLinks && node != KNoNode && m_touched[node] != m_generation;
  }
  // The estimate from a position in degrees.
  uint32_t HeuristicAt(double longitude, double latitude) const noexcept;
  // Lists the junction's arms for the turn model into `arms` (room for
  // one more than the node's arcs): the node's arcs in order, then the
  // arriving road when it is not one of them (the angle and road type
  // given, or the generic road). Returns their count.
  size_t JunctionArms(const CNode& node, const TArc* arriving, double arrivingAngle,
                      const Router::TExtendedRoadType* arrivingRoadType, Router::TRoadArcInfo* arms,
                      size_t& arrivingIndex) const;
  // The ground length of the arc travelled from `from`, whose directed
  // geometry is `g`; the arc's whole metres when it has no geometry.
  double GroundMetres(const TArc& arc, const CNode* from, const Contour& g);
  // Sets the estimate's weight and latitude factor for the current
  // profile and ends.
  void PrepareEstimate();
  // Appends the arc entered from `entered` at `startCost`, whole when the
  // limit allows, else the part the budget reaches.
  void DrawRangeArc(Outline& outline, const TArc& arc, const CNode& entered, uint32_t arcCost, uint32_t startCost,
                    uint32_t limit) const;

  std::unique_ptr<CRouteInfo> m_graph;
  double m_endLongitude = 0;
  double m_endLatitude = 0;
  double m_longitudeFactor = 0;
  CNode* m_startNode = nullptr;
  bool m_headingConnector = false;
  CNode* m_endNode = nullptr;
  std::vector<TOpenNode> m_open;
  std::vector<TState> m_states;
  // The arms of the junction being expanded.
  std::vector<Router::TRoadArcInfo> m_arms;
  // The graph arcs' ground lengths by arc side (negative until measured), and
  // the arcs they belong to.
  std::vector<double> m_groundMetres;
  const TArc* m_groundMetresOf = nullptr;
  // The graph nodes' ways out, the links of node k from m_linkStart[k] to
  // m_linkStart[k + 1], and the nodes' positions in degrees for the
  // estimate; made for the graph at m_linksOf.
  std::vector<uint32_t> m_linkStart;
  std::vector<TLink> m_links;
  // The link of each side of a graph arc (KNoState for the second side of
  // a loop, which a node lists once).
  std::vector<uint32_t> m_linkOfArcSide;
  std::vector<std::array<float, 2>> m_nodeDegrees;
  const CNode* m_linksOf = nullptr;
  const TArc* m_linksArcs = nullptr;
  // The turn prices of each junction of three arcs or more: arriving arm
  // times leaving arm from m_turnStart[k], KUnpriced until first needed,
  // kept while the profile prices turns the same.
  std::vector<uint32_t> m_turnStart;
  std::vector<uint32_t> m_turnPrices;
  // What the turn model reads of the profile, when the prices were kept:
  // the access flags, the four turn costs, the shortest mode and each
  // weight's base weight and access mask.
  std::vector<uint64_t> m_turnPricedFor;
  // The generation in which a route point changed the node's arcs.
  std::vector<uint32_t> m_touched;
  // Whether the leg's search uses the links (no dynamic information).
  bool m_useLinks = false;
  // The temporary arcs of the route points, whose states follow the graph
  // arcs'.
  std::vector<const TArc*> m_extraArcs;
  std::vector<CNode*> m_routeNodes;
  std::vector<const TArc*> m_routeArcs;
  bool m_routeFound = false;
  uint32_t m_bestCostToEnd = 0;
  uint32_t m_stepCount = 0;
  // The reachable area charges turns as a route does; the matrix does not.
  bool m_searchTurnCosts = false;
  bool m_drivingSideKnown = false;
  uint32_t m_generation = 0;
  // The largest absolute latitude of the graph's nodes (degrees).
  double m_graphMaxLatitude = 0;
  uint32_t m_estimateWeight = 1;
};

}  // namespace AStar
}  // namespace VeldspireCore
