// The contraction-hierarchy router: routes over the precomputed hierarchies
// that a map stores in route tables 11 (plain), 14 (stand-alone) and 16
// (tiled over degree squares), one hierarchy per stored route profile.
//
// CContractionHierarchyRouter reads the tables and offers the stored
// profiles as its built-in profiles; the router of the selected profile,
// CContractionHierarchyRouterForProfile, decodes nodes and arcs only when
// a search reaches them (two adaptive replacement caches keep them, each
// behind a direct-mapped cache of the records used most lately), joins the
// route points to the graph by virtual nodes and arcs, runs the shared
// bidirectional Dijkstra search and expands the shortcuts of the found path
// into road arcs, whose geometry a cache of road geometries keeps from one
// leg to the next.
//
// Every cache belongs to the router of one profile and, like the rest of
// its state, is used by one thread at a time (the route server calls its
// router under a lock). A change of any database in use (its handle or
// change counter, CMapDataBase::CombinedHandleAndState) empties them all
// before the next leg.
//
// The tables come from files: every count, number and position read from
// them is checked against the table, and anything that does not fit is
// KErrorCorrupt (veldspire_contraction_hierarchy_data.cpp). Matching is in
// veldspire_contraction_hierarchy_matching.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "base/veldspire_arc_cache.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_slot_cache.h"
#include "routing/veldspire_stored_profile_router.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;

namespace Router {

class CContractionHierarchyRouterForProfile;

// One stored profile of a contraction hierarchy: the profile, the start of
// its record and its restriction lists.
class TCHProfileInfo {
 public:
  RouteProfile Profile;
  int64_t RecordStart = 0;
  std::vector<std::vector<uint32_t>> RestrictionLists;
};
// One database in use. The stream belongs to the database.
class TCHInputInfo {
 public:
  CMapDataBase* DataBase = nullptr;
  InputStream* Stream = nullptr;
  int32_t DegreeSquare = 0;
  uint8_t TileBytes[2] = {1, 1};
  // The stream positions the table occupies: nothing outside them is read.
  int64_t TableStart = 0;
  int64_t TableEnd = 0;
  std::vector<TCHProfileInfo> Profiles;
};

extern template class TStoredProfileRouter<TCHInputInfo, CContractionHierarchyRouterForProfile>;

class CContractionHierarchyRouter final
    : public TStoredProfileRouter<TCHInputInfo, CContractionHierarchyRouterForProfile> {
 public:
  // Reads the tables of kind 11, 14 or 16 from the databases (in routable
  // set order) and selects profile 0. No database: KErrorInvalidArgument;
  // one without the table or with whole-metre data: KErrorUnimplemented; a
  // record of version above 3: KErrorUnknownDataFormat; no profile:
  // KErrorNotFound; damaged tables: KErrorCorrupt.
  CContractionHierarchyRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, int kind);
  ~CContractionHierarchyRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::ContractionHierarchy; }
  uint32_t TileSetId() const noexcept { return m_tileSetId; }

 private:
  std::unique_ptr<CContractionHierarchyRouterForProfile> MakeRouter(uint64_t index) override;

  int32_t m_kind = 0;
  uint32_t m_tileSetId = 0;
};

class CContractionHierarchyRouterForProfile final : public CRouter {
 public:
  using TInputInfo = CContractionHierarchyRouter::TInputInfo;

  class TNode {
   public:
    int64_t Ref = 0;
    Point Position;
    std::vector<int64_t> Arcs;
  };
  class TArc {
   public:
    // True when the turn from `previous` into this arc is forbidden by
    // their restriction lists.
    bool Restricted(const TArc& previous) const noexcept;
    // The arc's geometry in the order of its road's points.
    // KErrorInvalidArgument for a shortcut; KErrorCorrupt when a run of
    // points lies outside the road.
    Contour GetContour(CContractionHierarchyRouterForProfile& router) const;
    bool IsShortcut() const noexcept { return Road == 0 && Ref > KLastVirtualArc; }

    int64_t Ref = 0;
    int64_t From = 0;
    int64_t To = 0;
    uint32_t Length = 0;
    const std::vector<uint32_t>* Restrictions = nullptr;
    // The arc's FeatureInfo word.
    uint32_t RouteInfo = 0;
    int64_t Road = 0;
    uint32_t Cost = 0;
    uint32_t FirstPoint = 0;
    uint32_t PointCount = 0;
    uint8_t Byte = 0;
    int64_t FirstPart = 0;
    int64_t SecondPart = 0;
  };
  using TNodeRef = std::shared_ptr<const TNode>;
  using TArcRef = std::shared_ptr<const TArc>;

  static constexpr int64_t KLastVirtualNode = 6;
  static constexpr int64_t KLastVirtualArc = 8;
  static constexpr uint64_t KCacheCapacity = 25000;
  // Slots (powers of two) of the direct-mapped caches of nodes and arcs,
  // and of the road-geometry cache.
  static constexpr unsigned KRecordSlotBits = 14;
  // Slots of the geometry caches: whole roads, and arcs in either order.
  static constexpr unsigned KRoadSlotBits = 12;
  static constexpr unsigned KArcGeometrySlotBits = 15;
  // Slots of the arcs' ground lengths: a double each, so that a country's
  // arcs keep theirs (8 MB at most).
  static constexpr unsigned KArcMetresSlotBits = 19;

  CContractionHierarchyRouterForProfile(std::shared_ptr<CMap> map, std::vector<TInputInfo>& inputs,
                                        uint64_t profileIndex, int32_t kind, int32_t referenceWidth);
  ~CContractionHierarchyRouterForProfile() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::ContractionHierarchy; }
  // KErrorUnimplemented with the snap flag, before any search.
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  void AppendRouteGeometry(Contour& contour, std::vector<TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  void ClearRoute() override;
  bool CanSetProfile() override { return false; }
  bool HandlesTrafficInfo() override { return false; }
  bool DrivingSideKnown() override;

  // The input holding the referenced record and the record's absolute
  // position; null and 0 when no input carries its degree square.
  const TInputInfo* InputAndFilePos(int64_t reference, int64_t& position) const;
  // Virtual slots for the lowest references, else the cached or decoded
  // record. A degree square without input: empty with `allowMissing`, else
  // KErrorRouteStartAndEndNotConnected.
  TNodeRef Node(int64_t reference, bool allowMissing);
  TArcRef Arc(int64_t reference, bool allowMissing);
  // Arc without taking a share of the record: the record itself, valid
  // until the arc caches take another record (the searches read an arc's
  // fields in passing).
  const TArc* ArcRecord(int64_t reference, bool allowMissing);
  std::unique_ptr<MapObject> LoadRoad(int64_t reference);
  // The first contour of the road (LoadRoad), from the road cache or read
  // into it; KErrorCorrupt for a road without a contour.
  std::shared_ptr<const Contour> RoadGeometry(int64_t reference);
  // The arc's geometry (TArc::GetContour), its points in reverse order when
  // `reversed`; a stored arc's from the arc-geometry cache or made into it.
  std::shared_ptr<const Contour> ArcGeometry(const TArc& arc, bool reversed);
  // Roads and arc geometries cached, never more than the capacity.
  size_t CachedGeometries() const noexcept { return m_roadSlots.Size() + m_arcGeometrySlots.Size(); }
  size_t GeometryCacheCapacity() const noexcept { return m_roadSlots.Capacity() + m_arcGeometrySlots.Capacity(); }
  // Empties both geometry caches and gives each 2^bits slots (1 to 30).
  void SetGeometryCacheSlots(unsigned bits) {
    m_roadSlots = TSlotCache<std::shared_ptr<const Contour>>(bits);
    m_arcGeometrySlots = TSlotCache<std::shared_ptr<const Contour>>(bits);
  }

  // The road arcs and virtual arcs of the calculated leg, in travel order,
  // each with its geometry running in the direction of travel (shared with
  // the geometry caches).
  class CRouteArc {
   public:
    TArcRef Arc;
    TNodeRef Entry;
    std::shared_ptr<const Contour> Geometry;
    // The geometry runs against the order of the arc's road's points.
    bool Reversed = false;
  };
  const std::vector<CRouteArc>& RouteArcs() const noexcept { return m_routeArcs; }

  // The search records: the graph node, the cost, the arc by which it was
  // reached (0 none) and the closed flag; the arrival the record stands for
  // and the record it was reached from. A turn restriction may forbid some
  // ways on from an arrival by an arc with a restriction list, so each
  // such arrival at a node is searched as a record of its own (`Arrival`
  // is that arc); from every other arrival each way on is open, and they
  // share one record (`Arrival` 0).
  struct TSearchNode : TDijkstraNodeTemplate<TNode, TNodeRef> {
    int64_t Arrival = 0;
    const TSearchNode* Parent = nullptr;
  };
  // The search hooks of TDijkstra.
  uint32_t Cost(const TSearchNode* node) const noexcept { return node->Cost; }
  bool IsOpen(const TSearchNode* node) const noexcept { return node->ParentArc != 0; }
  // A search node that its search reached over a road or shortcut outside
  // the private roads open to the leg: the leg has left the private area
  // around its start (or end) and may not go back into one.
  static constexpr uint8_t KLeftArea = 2;
  void Set(TSearchNode* node, uint32_t cost, int64_t arc) noexcept {
    node->Cost = cost;
    node->ParentArc = arc;
    node->Parent = arc != 0 ? m_stepFrom : nullptr;
    // The step just taken (TArcIterator::Next); none at a search's start.
    if (arc != 0 && m_stepLeavesArea)
      node->Flags |= KLeftArea;
    else
      node->Flags &= uint8_t(~KLeftArea);
  }
  void Close(TSearchNode* node) noexcept { node->Flags |= TSearchNode::KClosed; }
  uint64_t CostAtExit(const TSearchNode* node) const noexcept { return node->Cost; }
  uint32_t NodeCostInQuery(const TSearchNode* node, bool forward);
  class TArcIterator {
   public:
    TArcIterator(CContractionHierarchyRouterForProfile& router, TSearchNode* node, bool forward);
    bool Next();
    TSearchNode* Node() const noexcept { return m_destination; }
    uint32_t Cost() const noexcept { return m_cost; }
    int64_t Arc() const noexcept { return m_arc; }

   private:
    CContractionHierarchyRouterForProfile& m_router;
    TSearchNode* m_node;
    TSearchNode* m_destination = nullptr;
    TArcRef m_previous;
    size_t m_position = 0;
    int64_t m_arc = 0;
    uint32_t m_cost = 0;
    bool m_forward;
  };

 private:
  friend class TArcIterator;
  // The search nodes live in the maps' own entries, whose memory a pool
  // keeps from one leg to the next.
  struct TSearchKey {
    int64_t Node = 0;
    int64_t Arrival = 0;
    bool operator==(const TSearchKey& other) const noexcept { return Node == other.Node && Arrival == other.Arrival; }
  };
  struct TSearchKeyHash {
    size_t operator()(const TSearchKey& key) const noexcept {
      return std::hash<int64_t>()(key.Node) ^ (std::hash<int64_t>()(key.Arrival) * 0x9E3779B97F4A7C15ull);
    }
  };
  using TSearchMap = std::pmr::unordered_map<TSearchKey, TSearchNode, TSearchKeyHash>;
  // Per node, the arcs of its own records' arrivals in one search.
  using TArrivalMap = std::pmr::unordered_map<int64_t, std::vector<int64_t>>;

  void ReadProfile();
  // Empties every cache when a database in use has changed since the last
  // leg.
  void ForgetChangedData();
  TNodeRef DecodeNode(int64_t reference);
  TArcRef DecodeArc(int64_t reference);
  // The cost of a road arc with its stored word and length, travelled from
  // its from node (a one-way road stored against its geometry as seen from
  // its other end); with `allowRestricted` a road the profile may use only
  // with authorisation (a private road) is priced instead of forbidden.
  uint32_t RoadArcCost(const TArc& arc, bool allowRestricted) const;
  void CalculateRouteHelper(const RoutePointInternal& start, const RoutePointInternal& end, uint64_t* cost);
  void CreateRouteArcArray();
  void ExpandArc(int64_t entry, const TArcRef& arc);
  void AppendRouteArc(const TArcRef& arc, int64_t entry);
  std::unique_ptr<TSearchNode> NewSearchNode(TNodeRef node) const;
  // The cheapest record settled at `node`'s graph node by the forward
  // search (`forward`) or the backward one that the leg may join `node`
  // to there: one whose arc and `node`'s are not the same arc travelled
  // back, nor a turn a restriction forbids; null when there is none.
  const TSearchNode* MeetingPartner(const TSearchNode* node, bool forward);

  // Route-point matching (veldspire_contraction_hierarchy_matching.cpp).
  // The best-rated layer object so far: its rating, its arc reference and
  // the object; `found` counts the objects seen.
  struct TLayerMatch {
    double rating = std::numeric_limits<double>::max();
    int64_t ref = 0;
    std::unique_ptr<MapObject> object;
    size_t found = 0;
  };
  // Rates the objects of the profile's layer in the square of half side
  // `half` map units around the point, in the order the databases give
  // them; of equal ratings the later object wins.
  void RateLayerObjects(const RoutePointInternal& point, int32_t half, TLayerMatch& match);
  TArcRef NearestArc(const RoutePointInternal& point, Contour& geometry, bool isStart);
  std::unique_ptr<TSearchNode> NearestNode(const RoutePointInternal& point, bool isStart);
  std::unique_ptr<TSearchNode> CreateActiveNodeIfNearEnough(const TNodeRef& node, const Point& point) const;
  // Opens to the leg the private roads (arcs the profile may use only with
  // authorisation) round a route point: every such arc listed at a node
  // reached from the nodes `from` (the ends of the road under the point,
  // or the node it stands on) over such arcs, priced with restricted use
  // allowed; the road under the point, `matched`, is priced already.
  void OpenRestrictedArea(std::vector<int64_t> from, int64_t matched);
  // Whether a road the profile may use without authorisation leaves `node`
  // (`leaving`) or reaches it.
  bool HasOpenRoad(const TNode& node, bool leaving);
  // The share of an arc's cost `wholeCost` that `partLength` of its
  // geometry's `wholeLength` carries.
  static uint32_t PartCost(uint32_t wholeCost, double partLength, double wholeLength);

  CMapDataBase* m_mainDb = nullptr;
  std::vector<TInputInfo>* m_inputs = nullptr;
  ARCCache<int64_t, TArcRef> m_arcCache{KCacheCapacity};
  ARCCache<int64_t, TNodeRef> m_nodeCache{KCacheCapacity};
  // In front of the two caches above: a record found here is not looked
  // up there.
  TSlotCache<TArcRef> m_arcSlots{KRecordSlotBits};
  TSlotCache<TNodeRef> m_nodeSlots{KRecordSlotBits};
  TSlotCache<std::shared_ptr<const Contour>> m_roadSlots{KRoadSlotBits};
  // Keyed by twice the arc's reference, plus one for the reversed order.
  TSlotCache<std::shared_ptr<const Contour>> m_arcGeometrySlots{KArcGeometrySlotBits};
  // The ground length in metres of the stored arcs' geometries, keyed as
  // the geometries.
  TSlotCache<double> m_arcMetresSlots{KArcMetresSlotBits};
  // CombinedHandleAndState of each input's database when the caches were
  // last known to match the data.
  std::vector<uint64_t> m_dataStates;
  String m_layerName;
  std::pmr::unsynchronized_pool_resource m_searchMemory;
  TSearchMap m_forwardNodes{&m_searchMemory};
  TSearchMap m_backwardNodes{&m_searchMemory};
  TArrivalMap m_forwardArrivals{&m_searchMemory};
  TArrivalMap m_backwardArrivals{&m_searchMemory};
  // The record the iterator expands, for the record it reaches (Set).
  const TSearchNode* m_stepFrom = nullptr;
  TSearchNode* m_startNode = nullptr;
  TSearchNode* m_endNode = nullptr;
  const TSearchNode* m_forwardMeeting = nullptr;
  const TSearchNode* m_backwardMeeting = nullptr;
  std::vector<CRouteArc> m_routeArcs;
  struct TExpansionStep {
    int64_t Entry;
    TArcRef Arc;
  };
  std::vector<TExpansionStep> m_expansionStack;
  double m_arcAngleDistance = 102400;
  // The private roads open to the current leg and their costs.
  std::unordered_map<int64_t, uint32_t> m_openedArcs;
  // Whether the arc the iterator gave last leaves (or has left) that area.
  bool m_stepLeavesArea = false;
  int64_t m_startSplitArc = 0;
  int64_t m_endSplitArc = 0;
  std::array<TArcRef, KLastVirtualArc + 1> m_virtualArcs;
  std::array<Contour, KLastVirtualArc + 1> m_virtualGeometry;
  // The ground length of each virtual arc's geometry in the order it was
  // made (NaN: none made this leg).
  std::array<double, KLastVirtualArc + 1> m_virtualMetres;
  std::array<TNodeRef, KLastVirtualNode + 1> m_virtualNodes;
  TSplitPoints m_splitPoints;
  int32_t m_kind = 0;
  int32_t m_dataMajorVersion = 0;
  uint64_t m_profileIndex = 0;
  int32_t m_referenceWidth = 0;
  int32_t m_degreeSquareShift = 0;
  uint64_t m_positionMask = 0;
  uint32_t m_arcHits = 0;
  uint32_t m_arcLoads = 0;
  uint32_t m_nodeHits = 0;
  uint32_t m_nodeLoads = 0;
};

}  // namespace Router
}  // namespace VeldspireCore
