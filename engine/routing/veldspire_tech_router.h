// CTECHRouter: the router over a stored turn-expanded contraction
// hierarchy (route tables 15 and 17). The nodes of the graph are directed
// road pieces and its arcs the turns between them, contracted into shortcuts
// that stand for two other arcs. One graph is stored per built-in profile;
// in table 17 a graph is tiled over several map databases, one per degree
// square, and references carry the degree square in their top 16 bits.
//
// The graph is never loaded whole: CTECHRouterForProfile decodes the nodes
// and arcs a search reaches (veldspire_tech_data.cpp) into two adaptive
// replacement caches, joins the route points to the graph by virtual nodes
// and runs a bidirectional search over the hierarchy
// (veldspire_tech_router.cpp); the road pieces found become route segments
// (veldspire_tech_assembly.cpp), and time-and-distance matrices come from
// the hub labels stored with the nodes (veldspire_tech_labels.cpp). Tables come inside map files from anywhere:
// every count is bounded by the bytes left, every reference must lie inside
// its table, and shortcut expansion and predecessor walks are bounded, so
// that damaged data gives KErrorCorrupt rather than a hang or a crash.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_stored_profile_router.h"
#include "routing/veldspire_tech_labels.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;
class MapObject;

namespace Router {

class CRoadSegmentIndex;
class CTECHRouterForProfile;

// The first slot to try for a reference in an open-addressed table of
// mask + 1 slots (a power of two).
inline size_t TechSlotOf(int64_t reference, size_t mask) {
  return size_t((uint64_t(reference) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
class TRouteTableStream;

// One stored profile and the start of its record in the table.
struct TTechProfileInfo {
  RouteProfile Profile;
  int64_t Start = 0;
};
// One database in use: its table (positions count from the table's
// start), where the table starts in the database's stream (object ids are
// positions in that stream), the degree square (0 in a plain table), the
// two tile-header bytes, whether node records end with a hub-label
// position, and the stored profiles in record order.
struct TTechInputInfo {
  TTechInputInfo();
  ~TTechInputInfo();
  TTechInputInfo(TTechInputInfo&&) noexcept;
  TTechInputInfo& operator=(TTechInputInfo&&) noexcept;

  CMapDataBase* Database = nullptr;
  std::unique_ptr<TRouteTableStream> Stream;
  int64_t TableStart = 0;
  int32_t DegreeSquare = 0;
  uint8_t TileBytes[2] = {1, 1};
  bool HasLabels = false;
  std::vector<TTechProfileInfo> Profiles;
};

extern template class TStoredProfileRouter<TTechInputInfo, CTECHRouterForProfile>;

class CTECHRouter : public TStoredProfileRouter<TTechInputInfo, CTECHRouterForProfile> {
 public:
  // Reads the tables of the databases (15 plain: the first database only;
  // 17 tiled: every database of the first one's tile set) and selects
  // built-in profile 0. KErrorInvalidArgument without databases,
  // KErrorUnimplemented for a database without the table or with
  // whole-metre data, KErrorUnknownVersion above version 4, KErrorCorrupt
  // for a damaged header or profile chain, KErrorNotFound without profiles.
  CTECHRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, int32_t tableKind);
  ~CTECHRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::TurnExpandedHierarchy; }
  std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match,
                                              const std::function<void(double, double)>* progress) override;

  int32_t TableKind() const noexcept { return m_tableKind; }
  uint32_t Version() const noexcept { return m_version; }
  uint32_t TileSetId() const noexcept { return m_tileSetId; }

 private:
  void ReadTables(const std::vector<CMapDataBase*>& databases);

  std::unique_ptr<CTECHRouterForProfile> MakeRouter(uint64_t index) override;

  int32_t m_tableKind = 0;
  uint32_t m_version = 0;
  uint32_t m_tileSetId = 0;
};

class CTECHRouterForProfile : public CRouter {
 public:
  // Node flags: usable only when authorised; travels against the stored
  // direction of its road's points.
  static constexpr uint8_t KRestricted = 1;
  static constexpr uint8_t KReversed = 2;
  // The references of the start and end virtual nodes.
  static constexpr int64_t KStartNode = -1;
  static constexpr int64_t KEndNode = -2;
  // Decoded nodes and arcs are kept until a leg starts with more than
  // KStoreSize of either.
  static constexpr size_t KStoreSize = size_t(1) << 18;

  struct TNode {
    int64_t Ref = 0;
    int64_t Road = 0;
    uint32_t Cost = 0;
    uint8_t Flags = 0;
    std::vector<int64_t> OutArcs;
    std::vector<int64_t> InArcs;
  };
  struct TArc {
    int64_t Ref = 0;
    int64_t From = 0;
    int64_t To = 0;
    uint32_t Cost = 0;
    // Both 0 for a plain arc.
    int64_t FirstPart = 0;
    int64_t SecondPart = 0;
  };
  // Records stay where they are until the next leg starts (ClearRoute).
  using TNodeRef = TNode*;
  using TArcRef = const TArc*;

  // A node reached by one of the searches. Besides the closed flag it
  // carries a reached flag: a node reached only through a virtual arc has
  // no parent arc but still has a cost to compare against.
  struct TSearchNode : TDijkstraNodeTemplate<TNode, TNodeRef> {
    static constexpr uint8_t KReached = 2;
  };
  using TSearch = TDijkstra<CTECHRouterForProfile, TSearchNode, int64_t, 0>;

  // Where the route leaves (start) or joins (end) the graph.
  struct TVirtualNode {
    int64_t FirstNode = 0;
    uint32_t FirstCost = KNoCost;
    int64_t SecondNode = 0;
    uint32_t SecondCost = KNoCost;
    PointFP Position;
    PointFP RoutePoint;
    // Along the road from its first point, over its length.
    double Fraction = 0;
    uint32_t ConnectionCost = 0;
    // A point on a junction (at an end of its road) stands on every road
    // of it: virtual arcs to the pieces that leave the junction (a start)
    // or reach it (an end), each whole, so that the route takes no turn
    // there; and whether an ordinary piece (not restricted) is among them.
    std::vector<std::pair<int64_t, uint32_t>> JunctionNodes;
    bool OnPublicJunction = false;
  };

  // The pieces of the profile's roads that leave the junction at `at`
  // (`leaving`) or reach it.
  // The list stays valid until the next call.
  const std::vector<int64_t>& JunctionPieces(const PointFP& at, bool leaving);
  // The road that best matches a route point, with its two nodes: its
  // number in the road index, or (before the index is made) the road
  // itself; its points and type either way.
  static constexpr uint32_t KNoIndexRoad = 0xFFFFFFFF;
  struct TNearestNodes {
    uint32_t Road = KNoIndexRoad;
    std::unique_ptr<MapObject> Object;
    ContourView Line;
    TExtendedRoadType Type;
    PointFP NearestPoint;
    int64_t FirstNode = 0;
    int64_t SecondNode = 0;
  };

  CTECHRouterForProfile(std::shared_ptr<CMap> map, const std::vector<CTECHRouter::TInputInfo>& inputs, uint32_t version,
                        const RouteProfile& profile, uint64_t profileIndex, int32_t referenceWidth);
  ~CTECHRouterForProfile() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::TurnExpandedHierarchy; }
  // Throws 59 or 60 when a point has no road of the profile's layer near
  // it, 61 when start and end are not connected, KErrorCorrupt for
  // damaged graph data. The snap flag is ignored.
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  // Appends the calculated leg: a connector from a start point more than
  // 10 m from its road, one segment per road piece (the first and last
  // trimmed at the points, a piece trimmed to nothing left out), and a
  // connector to an end point more than 10 m away. The segments carry the
  // section after the route's last one. Nothing without a leg; failures
  // of loading roads and classifying turns pass on
  // (veldspire_tech_assembly.cpp).
  void AppendRoute(Route& route) override;
  void AppendRouteGeometry(Contour& contour, std::vector<TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  void ClearRoute() override;
  bool CanSetProfile() override { return false; }
  bool HandlesTrafficInfo() override { return false; }
  bool DrivingSideKnown() override;
  // Times (seconds) and distances (metres) from each point to each other
  // point, from the hub labels alone (veldspire_tech_labels.cpp): entry
  // 2 × (i × to.size() + j) is the time from point i to point j, the next
  // one the distance; 0xFFFFFFFF in both for no route or a point that
  // matches no road. The shares of the start and end roads travelled are
  // included, and a point more than 10 m from its road adds the connector
  // a route would have, so that an entry agrees with the route between the
  // same points. KErrorUnimplemented when a table has no labels. The
  // progress callback is not called.
  std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                              const LocationMatchParam& match,
                                              const std::function<void(double, double)>* progress) override;

  // What the matrix knows of one point: its road's nodes with their labels
  // and node records, where the point lies along the road, and the way
  // from the point to the road. The labels are the router's kept ones.
  struct THubLabelInfo {
    // The first node of the road, or its second when there is no first.
    int64_t Node = 0;
    const CHubLabelLists* FirstLabel = nullptr;
    const CHubLabelLists* SecondLabel = nullptr;
    // Along the road from its first point to the point nearest the route
    // point, and from there to its last point (seconds and metres,
    // rounded).
    uint32_t TimeToPoint = 0;
    uint32_t TimeFromPoint = 0;
    uint32_t DistanceToPoint = 0;
    uint32_t DistanceFromPoint = 0;
    // The connector from the route point to the road: 0 within 10 m.
    uint32_t OffRoadTime = 0;
    uint32_t OffRoadDistance = 0;
    // The unrounded values the matrix sums before rounding once.
    int64_t FirstNode = 0;
    int64_t SecondNode = 0;
    uint32_t FirstCost = KNoCost;
    uint32_t SecondCost = KNoCost;
    uint8_t FirstFlags = 0;
    uint8_t SecondFlags = 0;
    double Fraction = 0;
    double RoadTime = 0;
    double RoadLength = 0;
    double OffRoadTimeExact = 0;
    double OffRoadLength = 0;
    uint32_t ConnectionCost = 0;
    // A point on a junction: the whole pieces that leave it and that reach
    // it, each with its cost, flags, label, time and length, as the route's
    // virtual arcs take them.
    struct TJunctionPiece {
      int64_t Node = 0;
      uint32_t Cost = KNoCost;
      const CHubLabelLists* Label = nullptr;
      double Time = 0;
      double Length = 0;
    };
    std::vector<TJunctionPiece> Leaving;
    std::vector<TJunctionPiece> Arriving;
  };
  // Matches the point to its road and reads the labels of the road's
  // nodes, and on a junction those of the pieces leaving it (`leaving`)
  // and reaching it (`arriving`). KErrorNoRoadsNearStartOfRoute when no
  // road is near, KErrorGeneral without a map, KErrorCorrupt for damaged
  // labels. The labels it points to stay until the next call.
  THubLabelInfo HubLabel(RoutePointInternal point, bool leaving = true, bool arriving = true);
  // The label of a node: empty lists when the table has no labels or the
  // node is impassable. Counts and positions are bounded by the table and
  // hubs must ascend: KErrorCorrupt otherwise.
  CHubLabel ReadHubLabel(int64_t node);

  // The input holding the referenced record and the record's position in
  // its table; no input and 0 for a degree square that no input has.
  // KErrorCorrupt for a position outside the table.
  std::pair<const CTECHRouter::TInputInfo*, int64_t> InputAndFilePos(int64_t reference) const;
  // The road object of a node's road reference, its feature word made
  // current for the table version.
  std::unique_ptr<MapObject> LoadRoad(int64_t road) const;
  // Kept records. With `mayFail` a degree square without input gives an
  // empty reference, else KErrorNoRouteFound. A record stays where it is
  // until the next leg starts (ClearRoute).
  TNodeRef Node(int64_t reference, bool mayFail);
  TArcRef Arc(int64_t reference, bool mayFail);

  TNearestNodes NearestNodes(const RoutePointInternal& point, bool isStart);
  // The roads of the profile's layer in every input, read once the router
  // has matched KTechMatchesBeforeIndex points by searching the map (a
  // router that serves a route or two does without it) and kept with the
  // router.
  static constexpr uint32_t KTechMatchesBeforeIndex = 64;
  CRoadSegmentIndex& RoadIndex();
  bool HasRoadIndex() const noexcept { return m_roadIndex != nullptr; }
  // The nodes whose labels are kept before the table of kept pieces is
  // emptied (KHubPieceCacheSize at first; rounded up to a power of two).
  // Empties the table.
  void SetHubPieceCapacity(size_t pieces);
  std::unique_ptr<TSearchNode> InitialiseVirtualNode(const RoutePointInternal& point, bool isStart);
  // Opens the restricted area of a node for the current leg: every
  // restricted piece joined to it through restricted pieces. The area is
  // found by a walk once and kept by the node (the graph does not change
  // while the router lives).
  void AuthoriseNodeRecursively(int64_t reference);

  // The road pieces of the route, in travel order, and whether the route
  // runs along one piece without a search.
  const std::vector<TNodeRef>& RouteNodes() const noexcept { return m_routeNodes; }
  bool DirectRoute() const noexcept { return m_directRoute; }
  const TVirtualNode& StartPoint() const noexcept { return m_startPoint; }
  const TVirtualNode& EndPoint() const noexcept { return m_endPoint; }
  const String& LayerName() const noexcept { return m_layerName; }
  uint32_t Version() const noexcept { return m_version; }

  // The search's hooks (TDijkstra).
  uint32_t Cost(const TSearchNode* node) const noexcept { return node->Cost; }
  uint64_t CostAtExit(const TSearchNode* node) const noexcept { return node->Cost; }
  bool IsOpen(const TSearchNode* node) const noexcept { return node->Flags & TSearchNode::KReached; }
  void Set(TSearchNode* node, uint32_t cost, int64_t arc) noexcept {
    node->Cost = cost;
    node->ParentArc = arc;
    node->Flags = uint8_t((node->Flags & ~TSearchNode::KClosed) | TSearchNode::KReached);
  }
  void Close(TSearchNode* node) noexcept { node->Flags |= TSearchNode::KClosed; }
  uint32_t NodeCostInQuery(const TSearchNode* node, bool forward) const;

  class TArcIterator {
   public:
    TArcIterator(CTECHRouterForProfile& router, TSearchNode* node, bool forward);
    bool Next();
    bool GetNextArc() { return Next(); }
    TSearchNode* Node() const noexcept { return m_destination; }
    uint32_t Cost() const noexcept { return m_cost; }
    int64_t Arc() const noexcept { return m_arc; }

   private:
    bool NextVirtual();
    TSearchNode* Reach(int64_t reference, const TNodeRef* known);

    CTECHRouterForProfile& m_router;
    TSearchNode* m_node;
    bool m_forward;
    const std::vector<int64_t>* m_arcs = nullptr;
    size_t m_position = 0;
    int64_t m_virtual = 0;
    int m_virtualDone = 0;
    TSearchNode* m_destination = nullptr;
    int64_t m_arc = 0;
    uint32_t m_cost = 0;
  };

 private:
  friend class TArcIterator;
  void DecodeNode(int64_t reference, const CTECHRouter::TInputInfo& input, int64_t position, TNode& node) const;
  // The kept node of a reference, null when it is not kept; no request.
  TNode* KeptNode(int64_t reference);
  void DecodeArc(int64_t reference, const CTECHRouter::TInputInfo& input, int64_t position, TArc& arc) const;
  // Empties the node and arc stores when either holds more than
  // KStoreSize records.
  void TrimStores();
  int64_t ReadReference(InputStream& stream) const;
  void ConvertFeatureWord(MapObject& object) const;
  // Rebuilds the route nodes from the meeting nodes; KErrorCorrupt for a
  // broken or cyclic predecessor chain.
  void CreateRouteArcArray();
  // Appends the road pieces of an arc, expanding shortcuts with an explicit
  // stack; KErrorCorrupt past m_expansionLimit pieces or for pieces that do
  // not join.
  void ExpandArc(int64_t arc);
  double SphericalLength(const MPath& path) const;
  // The ground length of a node's whole piece in its travel order (`piece`),
  // measured once.
  double PieceLength(int64_t node, const MPath& piece);
  // The ground length of a road of the road index, measured once.
  double RoadLength(uint32_t road);
  double RoadLength(const TNearestNodes& nearest);
  // A node as the table stores it, for hub labels: its road, cost and
  // flags and, with labels, its label (empty lists for an impassable node).
  struct THubPiece {
    int64_t Road = 0;
    uint32_t Cost = KNoCost;
    uint8_t Flags = 0;
    CHubLabelLists Label;
    // The ground length and time of the whole road, once measured.
    bool Measured = false;
    double Length = 0;
    double Time = 0;
  };
  void ReadHubPiece(const CTECHRouter::TInputInfo& input, int64_t position, THubPiece& piece, CHubLabel* label) const;
  // The kept piece of a node; null for a degree square without input.
  THubPiece* HubPiece(int64_t reference);
  // The search nodes of one direction, in a deque whose records are used
  // again from leg to leg (a record stays where it is while a search
  // runs), found by reference through an open-addressed index whose slots
  // count as free unless stamped with the current leg's generation.
  class TSearchNodes {
   public:
    TSearchNode* Find(int64_t reference) const noexcept;
    // A new record for a reference not present: cost 0, nothing else set.
    TSearchNode* Add(int64_t reference);
    size_t size() const noexcept { return m_count; }
    void Clear();

   private:
    struct TSlot {
      int64_t Reference = 0;
      uint32_t Index = 0;
      uint32_t Generation = 0;
    };
    size_t FindSlot(const std::vector<TSlot>& slots, int64_t reference) const noexcept;
    std::deque<TSearchNode> m_nodes;
    std::vector<TSlot> m_slots;
    size_t m_count = 0;
    uint32_t m_generation = 1;
  };
  TSearchNodes& SearchMap(bool forward) noexcept { return forward ? m_forwardNodes : m_backwardNodes; }

  CMapDataBase* m_mainDatabase = nullptr;
  const std::vector<CTECHRouter::TInputInfo>* m_inputs = nullptr;
  uint32_t m_version = 0;
  // The decoded nodes and arcs, in deques so that a record stays where it
  // is as a store grows, found by reference through open-addressed indexes
  // of at least twice as many slots (reference 0: a free slot).
  struct TStoreSlot {
    int64_t Reference = 0;
    uint32_t Index = 0;
  };
  std::deque<TNode> m_nodeStore;
  std::vector<TStoreSlot> m_nodeSlots;
  std::deque<TArc> m_arcStore;
  std::vector<TStoreSlot> m_arcSlots;
  // The records of the start and end virtual nodes.
  TNode m_virtualNodes[2];
  // The ground lengths of whole pieces routes took, by node, in an
  // open-addressed table emptied when half full (node 0: a free slot).
  struct TPieceLength {
    int64_t Node = 0;
    double Length = 0;
  };
  std::vector<TPieceLength> m_pieceLengths;
  size_t m_pieceLengthCount = 0;
  // The pieces at each junction point JunctionPieces gave, arriving [0]
  // and leaving [1], keyed by the point's x in the high and y in the low
  // half, emptied when it reaches KJunctionCacheSize; and the nodes whose
  // hub labels were read, emptied at KHubPieceCacheSize (a label of a
  // large map holds some 60 entries of 16 bytes).
  static constexpr size_t KJunctionCacheSize = 100000;
  static constexpr size_t KHubPieceCacheSize = 32768;
  std::array<std::unordered_map<uint64_t, std::vector<int64_t>>, 2> m_junctionPieces;
  // The kept pieces, found by reference through an open-addressed table
  // of twice as many slots (reference 0: a free slot).
  struct THubPieceSlot {
    int64_t Reference = 0;
    uint32_t Piece = 0;
  };
  std::vector<THubPiece> m_hubPieces;
  std::vector<THubPieceSlot> m_hubPieceSlots;
  size_t m_hubPieceCapacity = KHubPieceCacheSize;
  // Kept pieces set aside when the table is emptied, whose labels the
  // points matched since still use: freed when the next matrix or point
  // starts.
  std::vector<std::vector<THubPiece>> m_retiredHubPieces;
  // Fills `info`, keeping its lists' room.
  void MatchHubLabel(const RoutePointInternal& point, bool leaving, bool arriving, THubLabelInfo& info);
  // The matrix's entry of one origin and one destination.
  void OnePairDistance(const Point& from, const Point& to, const LocationMatchParam& match, uint32_t* entry);
  THubLabelInfo m_pairInfos[2];
  std::unique_ptr<CRoadSegmentIndex> m_roadIndex;
  // Ground lengths of the index's roads; negative until measured.
  std::vector<double> m_roadLengths;
  // The index's roads by the road reference their nodes carry, in an
  // open-addressed table (reference 0: a free slot), made with the index.
  struct TRoadSlot {
    int64_t Reference = 0;
    uint32_t Road = 0;
  };
  std::vector<TRoadSlot> m_roadSlots;
  // The index's road of a node's road reference; KNoIndexRoad without the
  // index or for a road it does not hold.
  uint32_t IndexedRoad(int64_t road) const;
  std::vector<uint32_t> m_candidates;
  uint32_t m_matches = 0;
  String m_layerName;
  TSearchNodes m_forwardNodes;
  TSearchNodes m_backwardNodes;
  TSearchNode* m_startNode = nullptr;
  TSearchNode* m_endNode = nullptr;
  TVirtualNode m_startPoint;
  TVirtualNode m_endPoint;
  bool m_directRoute = false;
  std::set<int64_t> m_authorised;
  // The restricted areas walked, by the node a walk began at, with the
  // node and arc requests the walk made; forgotten together once they hold
  // more than KAreaNodes pieces.
  struct TArea {
    std::vector<int64_t> Nodes;
    uint32_t NodeRequests = 0;
    uint32_t ArcRequests = 0;
  };
  static constexpr size_t KAreaNodes = size_t(1) << 20;
  std::unordered_map<int64_t, TArea> m_areas;
  size_t m_areaNodes = 0;
  // Impassable pieces of no length at a route point (standing there, on a
  // one-way road's junction): they cost nothing for the current route.
  std::set<int64_t> m_standing;
  TSearchNode* m_forwardMeeting = nullptr;
  TSearchNode* m_backwardMeeting = nullptr;
  std::vector<TNodeRef> m_routeNodes;
  // The arcs of the path found and the stack of arcs left to expand, kept
  // with their room from leg to leg.
  std::vector<int64_t> m_pathArcs;
  std::vector<int64_t> m_expansion;
  uint64_t m_profileIndex = 0;
  int32_t m_referenceWidth = 0;
  int32_t m_degreeSquareShift = 0;
  uint64_t m_positionMask = 0xFFFFFFFF;
  // Added to every backward cost, so that the end virtual arcs, which
  // charge only the share of the end piece travelled, never go below 0 in
  // the backward search's convention (cost from the end of a piece).
  uint32_t m_backwardOffset = 0;
  // At most this many road pieces come from expanding one arc: no more
  // than the tables can hold arcs.
  uint64_t m_expansionLimit = 0;
  uint32_t m_nodeRequests = 0;
  uint32_t m_nodesLoaded = 0;
  uint32_t m_arcRequests = 0;
  uint32_t m_arcsLoaded = 0;
};

}  // namespace Router
}  // namespace VeldspireCore
