// CTurnExpandedRouter: the router over the turn-expanded graph, whose
// nodes are directed road pieces and whose arcs are the permitted turns.
// The graph is built from the A* road graph of the map's roads or read from
// route table 13 of the first database (veldspire_turn_graph.cpp,
// veldspire_turn_graph_table.cpp); node and turn costs are computed once
// per profile change, and the connected parts of the graph are marked for
// the accessibility questions. Every search relaxes the turns of a node by
// one rule, which also keeps a route from leaving a restricted (private)
// area it has entered from public roads. A route leg adds temporary nodes
// and turns at the end of the arrays, which ClearRoute removes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/veldspire_contour.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_graph.h"

namespace VeldspireCore {

class CMapDataBase;
class MapObject;
class OutputStream;

namespace AStar {
class CRouteInfo;
}  // namespace AStar

namespace TurnExpanded {

// The log function of graph building: level, code, printf format and its
// arguments.
using TLogFunction = std::function<void(int, int, const char*, va_list)>;

// One entry of the open list of the route search: the key and the label,
// the index of a node's own label or, with KSecondLabel, of its second
// arrival's.
class TOpenTurnExpandedNode {
 public:
  static constexpr uint32_t KSecondLabel = 0x80000000;
  uint32_t Key = 0;
  uint32_t Label = 0;
};

// The open list of the route search: a binary heap of entries, the one of
// the smallest key on top. Entries move through a hole instead of being
// swapped; of two children the right one is taken only when its key is
// smaller, so that entries of equal keys come off in an order fixed by
// the pushes alone. The list keeps its room when cleared.
class TOpenTurnList {
 public:
  bool Empty() const noexcept { return m_heap.empty(); }
  size_t Size() const noexcept { return m_heap.size(); }
  void Clear() noexcept { m_heap.clear(); }
  // Clears the list and gives its room back.
  void Release() { std::vector<TOpenTurnExpandedNode>().swap(m_heap); }
  void Push(uint32_t label, uint32_t key) {
    m_heap.emplace_back();
    TOpenTurnExpandedNode* heap = m_heap.data();
    size_t i = m_heap.size() - 1;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (heap[parent].Key <= key) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = {key, label};
  }
  // Takes the top entry off into `top`; false when the list is empty.
  bool Pop(TOpenTurnExpandedNode& top) noexcept {
    if (m_heap.empty()) return false;
    top = m_heap.front();
    const TOpenTurnExpandedNode last = m_heap.back();
    m_heap.pop_back();
    TOpenTurnExpandedNode* heap = m_heap.data();
    const size_t n = m_heap.size();
    if (n == 0) return true;
    // The last entry sinks from the top through the hole. Which child is
    // the smaller cannot be foreseen: it is chosen without a branch.
    size_t i = 0;
    for (size_t left = 1; left + 1 < n; left = 2 * i + 1) {
      const size_t child = left + size_t(heap[left + 1].Key < heap[left].Key);
      if (heap[child].Key >= last.Key) break;
      heap[i] = heap[child];
      i = child;
    }
    // An only child, at the end of the list.
    if (const size_t left = 2 * i + 1; left + 1 == n && heap[left].Key < last.Key) {
      heap[i] = heap[left];
      i = left;
    }
    heap[i] = last;
    return true;
  }

 private:
  std::vector<TOpenTurnExpandedNode> m_heap;
};

// What the route search reads of a node, kept flat beside the records:
// its cost and restriction when it is reached, its position for the
// estimate, and where its turns lie in the flat turns. A node whose turns
// are not one run of the graph's turns, or that the current leg changed
// (split, given a turn onto the end connector, temporary), is expanded
// from its record.
class TSearchNode {
 public:
  uint32_t Cost = 0;
  uint32_t FirstTurn = 0;
  uint16_t TurnCount = 0;
  uint8_t Restricted = 0;
  uint8_t FromRecord = 0;
  float Longitude = 0;
  float Latitude = 0;
};

// A turn as the route search reads it: the node it enters, with
// KRestricted when that node is restricted, and its cost.
class TSearchTurn {
 public:
  static constexpr uint32_t KRestricted = 0x80000000;
  uint32_t To = 0;
  uint32_t Cost = 0;
};

// The flat nodes and turns of the route search, made with the costs and
// shared with the matrix's copies of the router, which only read them.
// Nodes beyond the permanent ones are the current leg's temporary nodes;
// `Changed` marks, a bit a permanent node, those the leg changed, whose
// restriction the turns into them may no longer tell.
class TSearchGraph {
 public:
  std::vector<TSearchNode> Nodes;
  std::vector<TSearchTurn> Turns;
  std::vector<uint64_t> Changed;
  size_t Permanent = 0;
  bool IsChanged(uint32_t node) const noexcept { return (Changed[node >> 6] >> (node & 63)) & 1; }
};

class CTurnExpandedRouter : public Router::CRouter {
 public:
  // Squared map units over which line angles are measured (10 m).
  static constexpr double KAngleDistance = 102400.0;
  // Room kept beyond the permanent nodes for temporary ones.
  static constexpr size_t KTemporaryRoom = 10000;
  // Arcs between two log messages of graph building.
  static constexpr size_t KLogInterval = 10000;

  // The router of the databases' graph: read from route table 13 of the
  // first database when `useStored` and the table is there, else built
  // from the A* road graph of the roads of all the databases (`profile`,
  // which may be null, chooses the roads loaded). An empty list or a null
  // first database gives KErrorGeneral; a damaged table KErrorCorrupt, a
  // table of another version KErrorUnsupportedVersion.
  CTurnExpandedRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases,
                      const Router::TProfileInternal* profile, bool useStored, TLogFunction log);
  // A copy for a worker of the time-and-distance matrix: it shares the
  // nodes and road types, and has its own labels, turns and search state.
  // Copies never calculate a route or compute costs (which would change
  // the shared nodes).
  CTurnExpandedRouter(const CTurnExpandedRouter& other);
  std::unique_ptr<CTurnExpandedRouter> Copy() const;
  ~CTurnExpandedRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::TurnExpanded; }
  // The leg from the start connector to the end connector
  // (veldspire_turn_router.cpp): 59 or 60 when a point has no road near
  // it, 61 when start and end are not connected.
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  // The two directions of the road nearest the point (each only when
  // found); the graph is not changed.
  std::vector<Router::TArcAndDirection> NearestArcs(const RoutePointInternal& point) override;
  bool ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const override;
  // The roads reached from the point at a cost below `maxCost`, as
  // polygons: the pieces whose far end is reached whole, a piece the limit
  // cuts from where it is entered as far as the budget reaches (in
  // proportion to the piece's cost), as the A* and compact routers draw
  // them.
  Outline Range(Point start, uint32_t maxCost) override;
  // The pairs (time in seconds, distance in metres) from every origin to
  // every destination, 0xFFFFFFFF where there is none, computed by worker
  // threads on copies of the router (veldspire_route_matrix.cpp). The
  // progress callback runs on a thread of its own while the route server
  // holds its router mutex: it must not call the route server.
  std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match,
                                              const std::function<void(double, double)>* progress) override;
  // Whether the points' roads lie in one connected part; their parts go to
  // `groups` (0 for a point without a road near it).
  bool MutuallyAccessible(const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups) override;
  // Ends the search, starts a new generation, puts split nodes back and
  // removes the temporary nodes and turns.
  void ClearRoute() override;
  bool CanSetProfile() override { return true; }
  bool HandlesTrafficInfo() override { return true; }
  bool DrivingSideKnown() override;
  std::shared_ptr<const Router::TRoadTypeArray> RoadTypeArray() override { return m_roadTypes; }

  // Node and turn costs under the compiled profile.
  void ComputeGraphCosts();
  // ComputeGraphCosts when the compiled profile changed since the costs
  // were last computed.
  void UpdateGraphCosts();
  // The turn flags of a temporary turn from the angle between the lines of
  // its two nodes: u-turn, small angle or none.
  void SetArcTurnFlags(CTurnArc& arc);
  // The node's line, in the direction of its object's points for both
  // nodes of a pair; `object` may be the node's map object when the caller
  // holds it. A connector without turns, positions outside the object's
  // contour 0 or an object that cannot be loaded give KErrorCorrupt.
  Contour NodeContour(const CRoadNode& node, const MapObject* object) const;
  // Appends a temporary node (all zero) with its label, or a temporary
  // turn; returns its index.
  uint32_t TempNode();
  uint32_t TempArc();
  // Marks the connected parts under the compiled profile: every label's
  // Component becomes the rank of its part by size (1 the largest), 0 for
  // forbidden nodes. Nothing when the parts were marked for this profile.
  void MarkConnectivity();
  // Sends the message to the log function (level 6, code 49), when set.
  void Log(const char* format, ...);

  // What NearestNodes finds: the two nodes of the matched road piece (its
  // two directions, or the halves of an earlier split; KNoIndex when not
  // found), the road's line, the distance in metres and the index of the
  // line's segment nearest the point.
  class TRoadMatch {
   public:
    uint32_t First = KNoIndex;
    uint32_t Second = KNoIndex;
    Contour Line;
    double Distance = 0;
    size_t SegmentIndex = 0;
  };
  TRoadMatch NearestNodes(const RoutePointInternal& point, bool isStart, bool useStreetName);
  // The connector node of the point, joined to the split road piece.
  uint32_t NearestNode(const RoutePointInternal& point, bool snapToJunction, bool isStart, bool useStreetName);
  // Splits the node at the point nearest `point` on its road; the node
  // keeps the first half and the new second half is returned.
  uint32_t SplitNode(uint32_t node, const Point& point);
  // For a start point standing on a junction (a second half without
  // extent), its connector `x` leaves directly by every road the half
  // turns onto; for an end point, every road arriving at the junction
  // joins the end connector `x` directly.
  void LeaveJunctionFreely(uint32_t x, uint32_t a2, uint32_t b2);
  // The access state in which a search begins at its start node.
  uint32_t StartAccessState(uint32_t start) const noexcept;
  // Whether the end connector stands on a junction that a road open
  // without restriction reaches: the end is then not in a private area,
  // and a leg may not arrive there along restricted roads entered from
  // public ones.
  bool EndStandsOnAnOpenJunction(uint32_t end) const noexcept;
  void ArriveAtJunctionFreely(uint32_t a, uint32_t b, uint32_t a2, uint32_t b2, uint32_t x);
  // Matches the ends and opens the start of the route search.
  void StartRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToJunction);
  // One step of the route search; false once it has ended.
  bool CalculateRouteStep();
  bool NodeIntersects(const CRoadNode& node, const Router::CPolygonSpeedLimit& limit) const;
  // Whether the first or last node of the calculated leg is shorter than
  // 10 m (false without a leg).
  bool IgnoreFirstNode() const;
  bool IgnoreLastNode() const;
  const std::vector<uint32_t>& RouteNodes() const noexcept { return m_routeNodes; }
  uint32_t StartNode() const noexcept { return m_startNode; }
  uint32_t EndNode() const noexcept { return m_endNode; }
  // The estimate's cost units per metre of straight-line distance.
  uint32_t EstimateWeight() const noexcept { return m_estimateWeight; }
  // The estimate of what a route from the start of the node to the end of
  // the leg StartRoute matched can still cost.
  uint32_t Heuristic(const CRoadNode& node) const noexcept;

  // The matrix (veldspire_route_matrix.cpp): rows firstRow up to endRow of
  // the result, searched with this router's labels.
  void TimeAndDistanceMatrixHelper(std::vector<uint32_t>& result, const std::vector<uint32_t>& fromNodes,
                                   const std::vector<uint32_t>& toNodes, size_t firstRow, size_t endRow,
                                   std::atomic<size_t>& counter);
  // The most worker threads a matrix may use (0: the hardware's
  // concurrency).
  void SetMatrixWorkerLimit(size_t limit) noexcept { m_matrixWorkerLimit = limit; }
  // Called at the start of every matrix row with the row's index, on the
  // worker's thread (a test hook; may throw).
  void SetMatrixRowHook(std::function<void(size_t)> hook) { m_matrixRowHook = std::move(hook); }
  // The worker threads the last matrix started.
  size_t LastMatrixWorkers() const noexcept { return m_lastMatrixWorkers; }
  // How long a matrix with a progress callback works before it starts its
  // progress thread (10 ms; 0: at once). A matrix done sooner starts none
  // and makes no report, so that reporting never slows short work.
  void SetMatrixProgressDelay(std::chrono::nanoseconds delay) noexcept { m_matrixProgressDelay = delay; }

  // The decoded roads kept: 2^shift of them (a test hook; 12 by default,
  // at most 20).
  static constexpr uint32_t KKeptRoadsShift = 12;
  void SetKeptRoads(uint32_t shift);
  // After this many points matched by searching the map, points are
  // matched through an index of the roads, read once while the databases
  // stay as they are.
  static constexpr uint32_t KMatchesBeforeRoadIndex = 64;
  bool HasRoadIndex() const noexcept { return m_roadIndex != nullptr; }

  // Route table 13 (veldspire_turn_graph_table.cpp).

  // Reads route table 13 of the first database; false when it has none.
  bool ReadSerialized();
  // Writes the graph as route table `tableType` (13, or the compact forms
  // whose header carries `value`). Table 18 has its pairs in ascending
  // order of object id and its turn targets renumbered; object ids are
  // written as they are, as offsets from the start of the stream.
  void WriteSerialized(OutputStream& stream, uint16_t tableType, uint32_t value) const;

  // The hooks of the searches.
  uint32_t RoadNodeCost(const CRoadNode& node, bool& restricted) const noexcept {
    restricted = node.Restricted;
    return node.Cost;
  }
  uint32_t TurnArcCost(const CTurnArc& arc) const noexcept { return arc.Cost; }
  std::pair<uint32_t, uint32_t> TurnArcCostAndTime(const CTurnArc& arc) const noexcept { return {arc.Cost, arc.Time}; }
  double Time(const CRoadNode& node) const noexcept { return double(node.Time); }
  bool Restricted(const CRoadNode& node) const noexcept { return node.Restricted; }

  // What TDijkstra uses (veldspire_dijkstra.h): labels are its nodes,
  // turn arc indices its arcs.
  class TArcIterator {
   public:
    TArcIterator(CTurnExpandedRouter& router, CRoadNodeLabel* label, bool forward) noexcept;
    bool Next() noexcept;
    CRoadNodeLabel* Node() const noexcept { return m_target; }
    uint32_t Cost() const noexcept { return m_cost; }
    uint32_t Arc() const noexcept { return m_arc; }

   private:
    CTurnExpandedRouter& m_router;
    const CRoadNode& m_node;
    bool m_onlyRestricted;
    size_t m_position = 0;
    uint32_t m_arc = KNoIndex;
    CRoadNodeLabel* m_target = nullptr;
    uint32_t m_cost = 0;
  };
  uint32_t Cost(const CRoadNodeLabel* label) const noexcept { return Current(*label) ? label->Cost : 0; }
  bool IsOpen(const CRoadNodeLabel* label) const noexcept { return Current(*label); }
  // Opens or improves the label, reached by the turn (KNoIndex: a seed),
  // with the access state the turn gives.
  void Set(CRoadNodeLabel* label, uint32_t cost, uint32_t arc) noexcept;
  void Close(CRoadNodeLabel* label) noexcept;
  uint64_t CostAtExit(const CRoadNodeLabel* label) const noexcept {
    return uint64_t(Cost(label)) + (*m_nodes)[LabelIndex(label)].Cost;
  }
  bool IsTarget(const CRoadNodeLabel* label) const noexcept { return label->Flags & CRoadNodeLabel::KTarget; }
  void SetTarget(CRoadNodeLabel* label, bool on) noexcept { SetFlag(*label, CRoadNodeLabel::KTarget, on); }
  void SetReached(CRoadNodeLabel* label, bool on) noexcept { SetFlag(*label, CRoadNodeLabel::KReached, on); }
  using TSearch = Router::TDijkstra<CTurnExpandedRouter, CRoadNodeLabel, uint32_t, KNoIndex>;

  // Whether the label was opened or closed in the current search.
  bool Current(const CRoadNodeLabel& label) const noexcept { return label.Generation == m_generation; }
  bool Closed(const CRoadNodeLabel& label) const noexcept {
    return Current(label) && (label.Flags & CRoadNodeLabel::KClosed);
  }
  size_t LabelIndex(const CRoadNodeLabel* label) const noexcept { return size_t(label - m_labels.data()); }

  // The graph.
  const std::vector<CMapDataBase*>& Databases() const noexcept { return m_databases; }
  std::vector<CRoadNode>& Nodes() noexcept { return *m_nodes; }
  const std::vector<CRoadNode>& Nodes() const noexcept { return *m_nodes; }
  std::vector<CRoadNodeLabel>& Labels() noexcept { return m_labels; }
  const std::vector<CRoadNodeLabel>& Labels() const noexcept { return m_labels; }
  std::vector<CTurnArc>& TurnArcs() noexcept { return m_turnArcs; }
  const std::vector<CTurnArc>& TurnArcs() const noexcept { return m_turnArcs; }
  size_t TempNodeCount() const noexcept { return m_tempNodeCount; }
  size_t TempArcCount() const noexcept { return m_tempArcCount; }
  uint32_t Generation() const noexcept { return m_generation; }
  uint32_t CostsChangeId() const noexcept { return m_costsChangeId; }
  uint32_t ConnectivityChangeId() const noexcept { return m_connectivityChangeId; }
  // How many times the node and turn costs were computed.
  uint64_t CostComputations() const noexcept { return m_costComputations; }

 private:
  // Builds the graph from the A* road graph.
  void BuildFromRouteInfo(const AStar::CRouteInfo& graph);
  // Appends the turns leaving node `from` (which travels A* arc `arc`) at
  // the junction.
  void CreateTurns(const AStar::CRouteInfo& graph, uint32_t from, size_t arc, size_t junction);
  // Reads the table (veldspire_turn_graph_table.cpp).
  void ReadTable(InputStream& stream, CMapDataBase& db);
  // Writes a compact form (veldspire_turn_graph_table.cpp).
  void WriteCompact(OutputStream& stream, uint16_t tableType, uint32_t value) const;
  // Checks the invariants the searches rely on; KErrorCorrupt when one
  // fails.
  void CheckGraph() const;
  // Seeds a search with the label of node `index`.
  void Seed(TSearch& search, uint32_t index);
  // What follows the graph's reading or building: the largest latitude of
  // its nodes.
  void FinishGraph();
  // Costs of the temporary nodes, the split nodes and the temporary turns.
  void PrecomputeTemporary();
  // Makes the search's flat nodes and turns from the records, when the
  // graph holds no leg; otherwise the search reads the records.
  void BuildSearchGraph();
  // The flat node of record `i` (for a node the leg changed: expanded from
  // its record).
  TSearchNode SearchNodeOf(uint32_t i, bool changed) const noexcept;
  // Brings the flat nodes up to the leg's temporary and changed nodes.
  void SyncSearchGraph();
  // Whether the flat nodes and turns hold the graph as the search sees it.
  bool SearchGraphReady() const noexcept { return m_search && m_search->Nodes.size() == m_nodes->size(); }
  // Relaxes turn `t` into node `to` (restricted or not) at cost `c` up to
  // the end of the node left, in access state `state`; `flat` is the flat
  // graph's nodes when the search reads them, else null.
  void RelaxTurn(uint32_t state, uint64_t c, uint32_t t, uint32_t to, uint32_t turnCost, bool restricted,
                 const TSearchNode* flat);
  // The key of a node opened at `cost`: the cost and the estimate of what
  // is left (for the end node, its own cost).
  uint64_t OpeningKey(uint32_t node, uint32_t cost) const noexcept;
  // The same from the node's flat entry `n`.
  uint64_t FlatOpeningKey(const TSearchNode& n, uint32_t node, uint32_t cost) const noexcept;
  // The route search (veldspire_turn_router.cpp).
  void OpenNode(uint32_t node, uint32_t arc, uint32_t cost, uint32_t accessState);
  // Opens the node's label with its key `estimate`.
  void OpenLabel(uint32_t node, uint32_t arc, uint32_t cost, uint64_t estimate, uint32_t accessState);
  void PromoteNode(CRoadNodeLabel& label, uint32_t arc, uint32_t cost, uint32_t accessState);
  void PushOpen(uint32_t id, uint32_t key);
  // The open list's id of a label of either array.
  uint32_t OpenId(const CRoadNodeLabel& label) const noexcept;
  // Opens a search from node `start` without an estimate (the matrix, the
  // reachable area), on the route search's labels and open list.
  void StartSearch(uint32_t start);
  // Opens the search's first label, at node `start`.
  void OpenStart(uint32_t start);
  // Takes the cheapest current label off the open list and closes it; null
  // once the list is empty.
  CRoadNodeLabel* CloseNextLabel();
  // Relaxes the turns of the node whose label (of the node's own or its
  // second arrival) the search closed.
  void RelaxRoute(const CRoadNodeLabel& from, uint32_t node);
  // An arrival at a restricted node in the access state its label does
  // not hold.
  void ArriveInOtherState(CRoadNodeLabel& label, uint32_t node, uint32_t arc, uint32_t cost, uint32_t state);
  // The second label of a restricted node (m_startAreaLabels), made when
  // first needed.
  CRoadNodeLabel& StartAreaLabel(uint32_t node);
  // The node of a label of the route search, of either array.
  uint32_t RouteLabelNode(const CRoadNodeLabel* label) const noexcept;
  // The label of the route search holding the node's arrival in the state.
  CRoadNodeLabel& RouteLabel(uint32_t node, uint32_t state);
  // The ground length of node `n`'s piece, whose geometry as travelled
  // (along the node's own direction or against it) is `line`; the piece's
  // whole metres when it has no geometry.
  double GroundMetres(uint32_t n, bool along, const Contour& line);
  // Degrees of a point through the first database.
  void SetDegrees(CRoadNode& node) const;
  // Road `id` of the database, decoded once and kept for the routes built
  // of it and the points matched to it until another road takes its slot
  // or the database changes; null when the database has no such object.
  // The object stays valid until the next call.
  MapObject* KeptRoad(CMapDataBase& db, uint64_t id);
  // The index of the databases' roads, or null while too few points have
  // been matched to be worth one.
  Router::CRoadSegmentIndex* RoadIndex();
  static void SetFlag(CRoadNodeLabel& label, uint8_t flag, bool on) noexcept {
    label.Flags = on ? uint8_t(label.Flags | flag) : uint8_t(label.Flags & ~flag);
  }

  std::vector<CMapDataBase*> m_databases;
  std::shared_ptr<std::vector<CRoadNode>> m_nodes;
  std::vector<CRoadNodeLabel> m_labels;
  size_t m_tempNodeCount = 0;
  std::vector<CTurnArc> m_turnArcs;
  size_t m_tempArcCount = 0;
  std::shared_ptr<const Router::TRoadTypeArray> m_roadTypes;
  std::vector<std::pair<CRoadNode, uint32_t>> m_savedNodes;
  // Nodes of the graph that this leg gave a turn of its own (onto the end
  // connector), in order; ClearRoute takes the turns off.
  std::vector<uint32_t> m_joinedNodes;
  TSplitPoints m_splitPoints;
  // The permanent pieces' ground lengths, two a node (negative until
  // measured), and the nodes they belong to.
  std::vector<double> m_groundMetres;
  const std::vector<CRoadNode>* m_groundMetresOf = nullptr;
  // The kept roads: 2^m_keptRoadsShift slots chosen by the road.
  class TKeptRoad {
   public:
    const CMapDataBase* Db = nullptr;
    uint64_t Id = 0;
    uint64_t State = 0;
    std::unique_ptr<MapObject> Object;
  };
  std::vector<TKeptRoad> m_keptRoads;
  uint32_t m_keptRoadsShift = KKeptRoadsShift;
  // A copy (a matrix's worker) matches by searching the map: an index
  // each would read the whole map once a worker.
  bool m_roadIndexWanted = true;
  std::unique_ptr<Router::CRoadSegmentIndex> m_roadIndex;
  std::vector<uint64_t> m_roadIndexStates;
  uint32_t m_roadIndexMatches = 0;
  std::vector<uint32_t> m_roadCandidates;
  std::vector<double> m_roadRatings;
  // The search's flat graph (null while it cannot be made) and the
  // permanent nodes whose flat entries the current leg changed.
  std::shared_ptr<TSearchGraph> m_search;
  std::vector<uint32_t> m_searchChanged;
  double m_angleDistance = KAngleDistance;
  uint32_t m_generation = 0;
  uint32_t m_costsChangeId = 0;
  uint32_t m_connectivityChangeId = 0;
  uint64_t m_costComputations = 0;
  TLogFunction m_logFunction;

  // The search state of a route leg.
  uint32_t m_startNode = KNoIndex;
  uint32_t m_endNode = KNoIndex;
  TOpenTurnList m_openList;
  std::vector<uint32_t> m_routeNodes;
  // The route search's second arrivals at restricted nodes, by node
  // index. An arrival that came along restricted roads from the start
  // (access state 0) may leave them again, one that entered them from
  // unrestricted roads (state 2) may not: where the node's label holds the
  // cheaper arrival from unrestricted roads, the cheapest one from the
  // start is kept here, as the leg may need its way out. Made, as large as
  // the labels, by the first search that needs it; a label counts only
  // when current.
  std::vector<CRoadNodeLabel> m_startAreaLabels;
  // The access state in which the search closed the end connector.
  uint32_t m_endState = 0;
  bool m_done = false;
  int32_t m_stepCount = 0;
  double m_endLongitude = 0;
  double m_endLatitude = 0;
  double m_longitudeScale = 0;
  uint32_t m_estimateWeight = 1;
  // The largest absolute latitude of the permanent nodes (degrees).
  double m_graphMaxLatitude = 0;

  size_t m_matrixWorkerLimit = 0;
  size_t m_lastMatrixWorkers = 0;
  std::function<void(size_t)> m_matrixRowHook;
  std::chrono::nanoseconds m_matrixProgressDelay = std::chrono::milliseconds(10);
  // While a matrix with a progress callback runs: what the workers call now
  // and then to start the progress thread once the delay has passed.
  const std::function<void()>* m_matrixProgressPoll = nullptr;
};

}  // namespace TurnExpanded
}  // namespace VeldspireCore
