// The contraction-hierarchy router: routes over the precomputed hierarchies
// that a map stores in route tables 11 (plain), 14 (stand-alone) and 16
// (tiled over degree squares), one hierarchy per stored route profile.
//
// CContractionHierarchyRouter reads the tables and offers the stored
// profiles as its built-in profiles; the router of the selected profile,
// CContractionHierarchyRouterForProfile, decodes nodes and arcs only when
// a search reaches them and keeps them in a record store of its own (flat
// arrays, found by reference through an open-addressed index, each record
// at a fixed place until the store is emptied between legs), joins the
// route points to the graph by virtual nodes and arcs, runs the shared
// bidirectional Dijkstra search (outside the hierarchy's core first, then
// within it towards the leg's ends, under bounds from landmarks of the
// core made once the router has searched it a few times) over search records indexed by the store's
// node numbers (a stored node's ways on read from one run of flat edges,
// made when a search first expands it, that hold what the search reads of
// the arc and the node beyond) and expands the shortcuts of the found path into road arcs,
// whose geometries it keeps with their records, as runs of one flat array
// of points, from one leg to the next (and each stored shortcut's road
// arcs, once expanded, while the store keeps its records).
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
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_dijkstra.h"
#include "routing/veldspire_road_segment_index.h"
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

  static constexpr uint32_t KNoRecord = 0xFFFFFFFF;
  class TArc;
  class TNode {
   public:
    int64_t Ref = 0;
    Point Position;
    std::vector<int64_t> Arcs;
    // The node's number in the record store, which indexes the search
    // records: a virtual node's is its reference.
    uint32_t Index = 0;
    // The stored records of `Arcs` met so far (null: not yet), so that a
    // search finds them without the store's index. Records point to
    // records only while both are in the store, which empties whole.
    mutable std::vector<const TArc*> ArcRecords;
    // The node's ways on as the search reads them, in the order of `Arcs`:
    // a run of the router's edges, made when a search first expands the
    // node (KNoRecord: not yet; KIrregular: references a virtual record,
    // read through `Arcs`), the ways a forward search may travel first
    // (EdgeCount[0]), then those a backward one may (EdgeCount[1]).
    static constexpr uint32_t KIrregular = 0xFFFFFFFE;
    mutable uint32_t FirstEdge = KNoRecord;
    mutable uint32_t EdgeCount[2] = {0, 0};
    // Whether a road the profile may use without authorisation leaves the
    // node, or reaches it, once asked (HasOpenRoad).
    static constexpr uint8_t KLeavingKnown = 1;
    static constexpr uint8_t KOpenLeaving = 2;
    static constexpr uint8_t KReachingKnown = 4;
    static constexpr uint8_t KOpenReaching = 8;
    mutable uint8_t OpenRoads = 0;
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
    // The ground length of the geometry in metres, measured in the order of
    // its road's points [0] and in the reverse order [1] (a sum taken in
    // the other order may differ in its last bit); NaN until measured.
    mutable double Metres[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // The stored records of the from and to nodes and of a shortcut's two
    // parts, once met (null: not yet).
    mutable const TNode* EndRecords[2] = {nullptr, nullptr};
    mutable const TArc* PartRecords[2] = {nullptr, nullptr};
    // A stored road arc's geometry once made: where its points start in the
    // router's arc points, in the order of its road's points [0] and
    // reversed [1] (KNoRecord: not yet), their count and closed flag.
    mutable uint32_t GeometryStart[2] = {KNoRecord, KNoRecord};
    mutable uint32_t GeometryPoints = 0;
    mutable bool GeometryClosed = false;
    // A stored shortcut's road arcs once expanded, entered at its from
    // node [0] and at its to node [1]: where they start in the router's
    // expansions (KNoRecord: not yet) and their count.
    mutable uint32_t ExpansionStart[2] = {KNoRecord, KNoRecord};
    mutable uint32_t ExpansionCount[2] = {0, 0};
  };
  // Records live in the router's store (or its virtual slots) until the
  // next leg empties it: a leg holds them by address.
  using TNodeRef = const TNode*;
  using TArcRef = const TArc*;

  static constexpr int64_t KLastVirtualNode = 6;
  static constexpr int64_t KLastVirtualArc = 8;
  // Decoded records the store keeps of each kind; past this it is emptied
  // before the next leg.
  static constexpr size_t KStoreCapacity = size_t(1) << 18;
  // Slots of the cache of whole roads (the runs of their points).
  static constexpr unsigned KRoadSlotBits = 12;
  // Points of arc geometries, and of whole roads, kept from one leg to the
  // next; past this they are emptied before the next leg.
  static constexpr size_t KGeometryCapacity = size_t(1) << 20;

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
  // Virtual slots for the lowest references, else the stored or decoded
  // record, valid until the next leg begins. A degree square without input:
  // null with `allowMissing`, else KErrorRouteStartAndEndNotConnected.
  TNodeRef Node(int64_t reference, bool allowMissing);
  TArcRef Arc(int64_t reference, bool allowMissing);
  // The last leg's landmark bounds of the core's search at the stored node:
  // of the cost from it to the leg's end and from the leg's start to it.
  // False when that leg's core search had none for the node.
  bool LegCoreBounds(int64_t reference, int64_t& toEnd, int64_t& fromStart) const noexcept;
  // Decoded records in the store.
  size_t StoredNodes() const noexcept { return m_nodes.size() - (KLastVirtualNode + 1); }
  size_t StoredArcs() const noexcept { return m_arcs.size() - (KLastVirtualArc + 1); }
  // The records of each kind the store keeps from one leg to the next
  // (KStoreCapacity at first); a leg may take it past them.
  void SetStoreCapacity(size_t records) noexcept { m_storeCapacity = records; }
  std::unique_ptr<MapObject> LoadRoad(int64_t reference);
  // The arc's geometry (TArc::GetContour), its points in reverse order when
  // `reversed`: a stored arc's kept with its record or made there. The view
  // holds until the next leg begins or another geometry is made.
  ContourView ArcGeometry(const TArc& arc, bool reversed);
  // The points of arc and road geometries kept; a leg begins with them
  // emptied when they are past the capacity (KGeometryCapacity at first).
  size_t KeptGeometryPoints() const noexcept { return m_arcPoints.size() + m_roadPoints.size(); }
  size_t GeometryCapacity() const noexcept { return m_geometryCapacity; }
  void SetGeometryCapacity(size_t points) noexcept { m_geometryCapacity = points; }
  // Whether points are matched through the road index (made once the
  // router has matched KCHMatchesBeforeIndex points by searching the map).
  bool HasRoadIndex() const noexcept { return m_roadIndex != nullptr; }
  static constexpr uint32_t KCHMatchesBeforeIndex = 64;

  // The road arcs and virtual arcs of the calculated leg, in travel order,
  // each with its geometry running in the direction of travel (a view of
  // the router's points, valid until the next leg begins).
  class CRouteArc {
   public:
    TArcRef Arc;
    TNodeRef Entry;
    ContourView Geometry;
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
  // share one record (`Arrival` 0). The records of one node's own arrivals
  // are chained by `NextArrival`.
  struct TSearchNode : TDijkstraNodeTemplate<TNode, TNodeRef> {
    int64_t Arrival = 0;
    // The node's number in the store (TNode::Index).
    uint32_t Index = 0;
    const TSearchNode* Parent = nullptr;
    // The record of `ParentArc` (null with none).
    TArcRef ParentRecord = nullptr;
    uint32_t NextArrival = KNoRecord;
    bool Forward = false;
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
    node->ParentRecord = arc != 0 ? m_stepArc : nullptr;
    // The step just taken (TArcIterator::Next); none at a search's start.
    if (arc != 0 && m_stepLeavesArea)
      node->Flags |= KLeftArea;
    else
      node->Flags &= uint8_t(~KLeftArea);
    // A step from the core: whether it stays there is found now.
    if (arc != 0 && m_stepFrom && CoreRecord(m_stepFrom) && !CoreRecord(node)) CheckStepInCore(node);
    if (m_meetOnReach && arc != 0) Meet(node);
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
    // Next over the node's edges.
    bool NextEdge();

    CContractionHierarchyRouterForProfile& m_router;
    TSearchNode* m_node;
    uint32_t m_firstEdge = KNoRecord;
    uint32_t m_edgeCount = 0;
    TSearchNode* m_destination = nullptr;
    TArcRef m_previous = nullptr;
    size_t m_position = 0;
    int64_t m_arc = 0;
    uint32_t m_cost = 0;
    bool m_forward;
  };

 private:
  friend class TArcIterator;

  // From a record's reference to its place in the store: open addressing
  // with linear probing, at most half full.
  class TRecordIndex {
   public:
    TRecordIndex() { Clear(); }
    // The place of the reference, or KNoRecord.
    uint32_t Find(int64_t reference) const noexcept {
      for (size_t k = Slot(reference);; k = (k + 1) & m_mask) {
        const TEntry& e = m_entries[k];
        if (e.Reference == reference) return e.Place;
        if (e.Reference == KEmpty) return KNoRecord;
      }
    }
    void Insert(int64_t reference, uint32_t place);
    void Clear();

   private:
    static constexpr int64_t KEmpty = std::numeric_limits<int64_t>::min();
    struct TEntry {
      int64_t Reference = KEmpty;
      uint32_t Place = KNoRecord;
    };
    size_t Slot(int64_t reference) const noexcept {
      return size_t((uint64_t(reference) * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }
    std::vector<TEntry> m_entries;
    size_t m_mask = 0;
    unsigned m_shift = 0;
    size_t m_size = 0;
  };

  // One direction's search records of a leg, at fixed addresses (the open
  // list holds them by address), in blocks kept from one leg to the next;
  // and for each stored node, the leg's records there, valid when stamped
  // with the leg's generation.
  class TSearchRecords {
   public:
    struct TSlot {
      uint32_t Stamp = 0;
      uint32_t Plain = KNoRecord;
      uint32_t FirstArrival = KNoRecord;
    };
    TSearchNode& operator[](uint32_t record) noexcept {
      return m_blocks[record >> KBlockBits][record & ((1u << KBlockBits) - 1)];
    }
    // The record of the arrival at the node (of store number `index`);
    // null when there is none.
    TSearchNode* Find(uint32_t index, int64_t arrival, uint32_t generation) noexcept;
    TSearchNode* Find(const TNode& node, int64_t arrival, uint32_t generation) noexcept {
      return Find(node.Index, arrival, generation);
    }
    // A new record for the arrival at the node (none there yet).
    TSearchNode& Add(TNodeRef node, uint32_t index, int64_t arrival, uint32_t generation, bool forward);
    TSearchNode& Add(TNodeRef node, int64_t arrival, uint32_t generation, bool forward) {
      return Add(node, node->Index, arrival, generation, forward);
    }
    size_t Size() const noexcept { return m_size; }
    // Forgets the records (the slots by their stamps).
    void Clear() noexcept { m_size = 0; }
    // Unstamps every slot, when the generations wrap round.
    void ClearSlots() noexcept { m_slots.assign(m_slots.size(), TSlot()); }
    const TSlot* SlotOf(uint32_t index, uint32_t generation) const noexcept {
      return index < m_slots.size() && m_slots[index].Stamp == generation ? &m_slots[index] : nullptr;
    }
    const TSlot* SlotOf(const TNode& node, uint32_t generation) const noexcept {
      return SlotOf(node.Index, generation);
    }

   private:
    static constexpr unsigned KBlockBits = 10;
    std::vector<std::unique_ptr<TSearchNode[]>> m_blocks;
    std::vector<TSlot> m_slots;
    size_t m_size = 0;
  };

  // A way on from a stored node to another over a stored arc, with what
  // the search reads of the two records: the arc's reference, record and
  // cost; the other node's record and store number once met (null: not
  // yet); whether it has a restriction list, and whether the other node is
  // missing from the inputs.
  struct TEdge {
    static constexpr uint8_t KRestricted = 4;
    static constexpr uint8_t KToOther = 8;
    static constexpr uint8_t KNoTarget = 16;
    int64_t Ref = 0;
    const TArc* Arc = nullptr;
    const TNode* Target = nullptr;
    uint32_t Cost = 0;
    uint32_t TargetIndex = KNoRecord;
    uint8_t Flags = 0;
  };
  // Makes the node's edges once (TNode::FirstEdge); false for a node that
  // a search reads through its arc list. Also finds whether the node lies
  // in the core (m_nodeCore).
  bool MakeEdges(const TNode& node);
  // Each stored node's edges once made, by store number, as the node's
  // FirstEdge and EdgeCount give them (First KNoRecord: not made, or read
  // through the node's arc list): a search expanding a record finds its
  // edges here without loading the node's record. Emptied with the store.
  struct TEdgeRun {
    uint32_t First = KNoRecord;
    uint32_t Count[2] = {0, 0};
  };
  std::vector<TEdgeRun> m_edgeRuns;
  // The hierarchy's core: nodes whose every usable arc (its cost not
  // KNoCost) is a loop or is listed at its other end too, and that have
  // one. Both searches travel those arcs alike; and as the ends of a core
  // arc are core nodes, a search that has entered the core never leaves
  // it. By store number: 0 not known yet, KOuterNode, KCoreNode.
  static constexpr uint8_t KOuterNode = 1;
  static constexpr uint8_t KCoreNode = 2;
  std::vector<uint8_t> m_nodeCore;
  uint8_t NodeCore(uint32_t index) const noexcept { return index < m_nodeCore.size() ? m_nodeCore[index] : 0; }
  // A search record in the core that its search reached outside the
  // private areas about the leg's ends (from it, no private road is open).
  bool CoreRecord(const TSearchNode* node) const noexcept {
    return (node->Flags & KLeftArea) && NodeCore(node->Index) == KCoreNode;
  }
  // Whether the record's node lies in the core, found (MakeEdges) when not
  // yet known.
  bool InCore(TSearchNode* node) {
    if (NodeCore(node->Index) == 0) MakeEdges(*node->NodeRef);
    return CoreRecord(node);
  }
  // For a record reached from one of the core: m_coreLeaks set when it
  // lies outside the core, which the OSM tool's tables never do.
  void CheckStepInCore(TSearchNode* node) {
    if (!InCore(node)) m_coreLeaks = true;
  }
  bool m_coreLeaks = false;
  // The cheapest meeting of the leg's search so far, of a record of one
  // search (settled or reached) with the other's (m_meeting the earlier of
  // equal ones), and whether records are tested as they are reached too.
  uint64_t m_bestMeeting = 0;
  TSearchNode* m_meeting = nullptr;
  const TSearchNode* m_meetingPartner = nullptr;
  bool m_meetOnReach = false;
  void Meet(TSearchNode* node);
  // A record settled before the core's search at a core junction (the far
  // end of the road a leg's end lies on, or a junction in the private
  // roads about it) was settled in order of the ways below the core only:
  // a way through the core may reach the junction for less. Such a way,
  // met by the core's search (m_meetOnReach), gets a record of its own at
  // the junction, an arrival keyed by its arc negated; without it the way
  // would end there, and the core's search could stop with the leg's
  // cheapest way lost. Called in the core's search only; null when the
  // way is not cheaper, is not a step in the core, or its own record is
  // settled.
  // The way is search `forward`'s over `arc` at cost `reached` to the
  // node of store number `index`.
  TSearchNode* ArrivalFromCore(bool forward, uint64_t reached, const TSearchNode& closed, TNodeRef node, uint32_t index,
                               int64_t arc, bool leaves);
  // The room of the open lists of the leg's two searches outside the core,
  // kept between legs.
  std::array<std::vector<TDijkstraOpenNode<TSearchNode>>, 2> m_openRoom;
  // Core records that the searches met before the core's search began.
  std::array<std::vector<TDijkstraOpenNode<TSearchNode>>, 2> m_coreWaiting;
  // Records at core junctions that the searches settled before the core's
  // search (about the leg's ends, inside their private areas): with the
  // records held back, every way from a leg's end into the core passes
  // one of them.
  std::array<std::vector<TSearchNode*>, 2> m_coreSettled;
  std::array<std::vector<std::pair<const TSearchNode*, int64_t>>, 2> m_legEnds;
  // The core's search directed towards the leg's ends: each search's open
  // records keyed by twice their cost plus (forward) or minus (backward)
  // the record's potential, the difference of the least costs from it to
  // the end and from the start (CorePotential). The cost is kept to know
  // a stale entry.
  struct TCoreOpen {
    int64_t Key = 0;
    uint32_t Cost = 0;
    TSearchNode* Node = nullptr;
  };
  std::array<std::vector<TCoreOpen>, 2> m_coreOpen;
  // Landmarks over the core, made once KCoreLegsBeforeLandmarks legs have
  // searched it: the core's nodes found from those in the store (a row
  // each, by reference), its parts joined by arcs, and in each part up to
  // KLandmarks nodes at its edges with the least costs from each to every
  // node of the part and back.
  static constexpr uint32_t KCoreLegsBeforeLandmarks = 64;
  static constexpr uint32_t KLandmarks = 8;
  uint32_t m_coreLegs = 0;
  bool m_landmarksMade = false;
  std::unordered_map<int64_t, uint32_t> m_coreRows;
  std::vector<uint32_t> m_rowPart;
  // By row: the cost from each landmark of its part, then to each
  // (KNoLandmarkBound: no way).
  std::vector<int64_t> m_landmarkCosts;
  struct TCorePart {
    uint32_t Count = 0;
  };
  std::vector<TCorePart> m_parts;
  // The row of each stored node by its store number (KNoRecord: not
  // looked up, KNoRecord - 1: none).
  std::vector<uint32_t> m_rowOfIndex;
  uint32_t CoreRow(const TNode& node);
  void MakeLandmarks();
  // The leg's part and its bounds' constants by landmark: the end's
  // (forward) and the start's (backward), from and to each landmark;
  // KNoLandmarkBound for none, and for the bounds through the costs to
  // (end) or from (start) a landmark also when a record of that end has
  // none: a node the landmark does not join then may still reach it.
  static constexpr int64_t KNoLandmarkBound = std::numeric_limits<int64_t>::max();
  uint32_t m_legPart = KNoRecord;
  std::array<int64_t, 4 * KLandmarks> m_legBounds{};
  // The bound of the cost from the node to the leg's end less that from
  // the leg's start, from the landmarks of the leg's part (0 without):
  // along an arc it changes by at most twice the arc's cost, so that with
  // it a key never falls along an arc.
  int64_t CorePotential(const TNode& node) noexcept;
  // The two bounds of a row of the leg's part.
  void RowBounds(uint32_t row, int64_t& toEnd, int64_t& fromStart) const noexcept;
  // The core searched from the records held back, each search's records
  // settled in order of their keys, until the two least keys together
  // reach twice the best meeting.
  void SearchCoreDirected();
  // The leg's bidirectional search in two rounds: each search outside the
  // core, then both within it. The meeting record and its partner in the
  // other search; null when the ends are not connected. False, with the
  // records as they are, when a record of the core led out of it.
  bool SearchCoreLast(TSearchNode* start, TSearchNode* end, TSearchNode*& meeting, const TSearchNode*& partner);

  void ReadProfile();
  // Empties the record store and every cache when a database in use has
  // changed since the last leg, and the store alone when it has grown past
  // its capacity.
  void ForgetChangedData();
  // Empties the record store but for its virtual slots.
  void ClearStore();
  // Decodes a record into `record`; false when no input holds it.
  bool DecodeNode(int64_t reference, TNode& node);
  bool DecodeArc(int64_t reference, TArc& arc);
  // The record's place in the store, decoding it there on a miss;
  // KNoRecord when no input holds it.
  uint32_t StoredNode(int64_t reference);
  uint32_t StoredArc(int64_t reference);
  // Fills a virtual slot for this leg and returns its record, emptied.
  TNode& VirtualNode(int64_t reference);
  TArc& VirtualArc(int64_t reference);
  // The record of the node's arc at `position` (null when missing), of an
  // arc's from or to node (null when missing) and of a shortcut's first or
  // second part, kept with the stored record that leads to it once met.
  // Virtual records, whose fields change from leg to leg, keep none.
  const TArc* StoredArcOf(const TNode& node, size_t position) {
    const int64_t ref = node.Arcs[position];
    if (node.Ref <= KLastVirtualNode || ref <= KLastVirtualArc) return Arc(ref, true);
    if (node.ArcRecords.size() != node.Arcs.size()) node.ArcRecords.assign(node.Arcs.size(), nullptr);
    const TArc*& known = node.ArcRecords[position];
    if (known) {
      m_arcHits++;
      return known;
    }
    return known = Arc(ref, true);
  }
  const TNode* EndOf(const TArc& arc, bool to) {
    const int64_t ref = to ? arc.To : arc.From;
    if (arc.Ref <= KLastVirtualArc || ref <= KLastVirtualNode) return Node(ref, true);
    const TNode*& known = arc.EndRecords[to ? 1 : 0];
    if (known) {
      m_nodeHits++;
      return known;
    }
    return known = Node(ref, true);
  }
  const TArc* PartOf(const TArc& arc, int part) {
    const int64_t ref = part ? arc.SecondPart : arc.FirstPart;
    if (arc.Ref <= KLastVirtualArc || ref <= KLastVirtualArc) return Arc(ref, false);
    const TArc*& known = arc.PartRecords[part];
    if (known) {
      m_arcHits++;
      return known;
    }
    return known = Arc(ref, false);
  }
  // The cost of a road arc with its stored word and length, travelled from
  // its from node (a one-way road stored against its geometry as seen from
  // its other end); with `allowRestricted` a road the profile may use only
  // with authorisation (a private road) is priced instead of forbidden.
  uint32_t RoadArcCost(const TArc& arc, bool allowRestricted) const;
  // A run of points in one of the router's point arrays.
  struct TGeometryRun {
    uint32_t First = 0;
    uint32_t Count = 0;
    bool Closed = false;
  };
  // The first contour of the road (LoadRoad) appended to `points`;
  // KErrorCorrupt for a road without a contour.
  TGeometryRun AppendRoadPoints(int64_t reference, std::vector<OutlinePoint>& points);
  // A stored road arc's geometry in the arc points, made there once in
  // each order (a plain table's arc is a run of its road's points, which
  // the road cache keeps; any other table's arc is its whole road).
  TGeometryRun StoredArcGeometry(const TArc& arc, bool reversed);
  void CalculateRouteHelper(const RoutePointInternal& start, const RoutePointInternal& end, uint64_t* cost);
  // Forgets the search records of the last leg (and whether its core led
  // out of it).
  void NewSearchGeneration();
  void CreateRouteArcArray();
  void ExpandArc(TNodeRef entry, TArcRef arc);
  void AppendRouteArc(TArcRef arc, TNodeRef entry);
  // The record of the arc's other end than `entry`, kept with the arc.
  TNodeRef OtherEnd(const TArc& arc, const TNode& entry);
  // A road's name, reference, destination and word as the route's
  // segments take them.
  struct TRoadTexts {
    String Name;
    String Reference;
    String Destination;
    FeatureInfo Info;
  };
  // The texts of a road object of the turn cache, read once while the
  // cache keeps its objects (its generation) and the locale stays.
  const TRoadTexts& RoadTexts(const MapObject& road);
  // The slot of a road's texts, and the fetch of it into the processor's
  // cache (nothing before the slots are made).
  size_t RoadTextSlot(const MapObject& road) const noexcept;
  void FetchRoadTexts(const MapObject& road) const noexcept;
  std::unique_ptr<TSearchNode> NewSearchNode(TNodeRef node) const;
  // The cheapest record settled at `node`'s graph node by the forward
  // search (`forward`) or the backward one that the leg may join `node`
  // to there: one whose arc and `node`'s are not the same arc travelled
  // back, nor a turn a restriction forbids; null when there is none.
  // With `reached`, also the cheapest record there that the leg may join,
  // settled or only reached.
  const TSearchNode* MeetingPartner(const TSearchNode* node, bool forward, const TSearchNode** reached = nullptr);

  // Route-point matching (veldspire_contraction_hierarchy_matching.cpp).
  // The best-rated layer object so far: its rating, its arc reference and
  // the object (or its road in the road index); `found` counts the objects
  // seen.
  struct TLayerMatch {
    static constexpr uint32_t KNoRoad = 0xFFFFFFFF;
    double rating = std::numeric_limits<double>::max();
    int64_t ref = 0;
    std::unique_ptr<MapObject> object;
    uint32_t road = KNoRoad;
    size_t found = 0;
    bool Matched() const noexcept { return object || road != KNoRoad; }
  };
  // The route layer's roads of every input, each with its arc reference in
  // `Data[0]` (0 for an object that names no arc); null until the router
  // has matched KCHMatchesBeforeIndex points by searching the map. Made
  // again when a database has changed since.
  CRoadSegmentIndex* RoadIndex();
  // The best of the index's roads within the area about the point, as
  // RateLayerObjects over the area would find it.
  void RateIndexRoads(CRoadSegmentIndex& index, const RoutePointInternal& point, const Rect& area, TLayerMatch& match);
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
  // The area found from the same nodes and road is kept (with the records
  // the costs come from) and given again, whatever else is open.
  void OpenRestrictedArea(std::vector<int64_t> from, int64_t matched);
  // The walk itself: appends each arc it opens to `opened`.
  void WalkRestrictedArea(std::vector<int64_t> stack, int64_t matched,
                          std::vector<std::pair<int64_t, uint32_t>>& opened);
  // The arc references of the route layer's objects about the point, as a
  // search of the layer's 3 by 3 square there gives them (the road index's
  // roads or the map's objects).
  void LayerReferencesAt(const Point& at, std::vector<int64_t>& refs);
  // Whether a road the profile may use without authorisation leaves `node`
  // (`leaving`) or reaches it: found once for a stored node (FindOpenRoad)
  // and kept with it.
  bool HasOpenRoad(const TNode& node, bool leaving);
  bool FindOpenRoad(const TNode& node, bool leaving);
  // The share of an arc's cost `wholeCost` that `partLength` of its
  // geometry's `wholeLength` carries.
  static uint32_t PartCost(uint32_t wholeCost, double partLength, double wholeLength);

  CMapDataBase* m_mainDb = nullptr;
  std::vector<TInputInfo>* m_inputs = nullptr;
  std::unique_ptr<CRoadSegmentIndex> m_roadIndex;
  // CombinedHandleAndState of each input's database when the index was made.
  std::vector<uint64_t> m_roadIndexStates;
  std::vector<uint32_t> m_roadCandidates;
  uint32_t m_layerMatches = 0;
  // The record store: the first entries of each are the virtual slots
  // (place = reference), the decoded records follow. A deque keeps each
  // record where it is as the store grows.
  std::deque<TNode> m_nodes;
  std::deque<TArc> m_arcs;
  // The stored nodes' edges (TNode::FirstEdge), emptied with the store.
  std::vector<TEdge> m_edges;
  TRecordIndex m_nodeIndex;
  TRecordIndex m_arcIndex;
  size_t m_storeCapacity = KStoreCapacity;
  // The stored arcs' geometries (TArc::GeometryStart), emptied with the
  // store; whole roads of a plain table found by reference through the
  // road slots, emptied with them.
  std::vector<OutlinePoint> m_arcPoints;
  std::vector<OutlinePoint> m_roadPoints;
  TSlotCache<TGeometryRun> m_roadRuns{KRoadSlotBits};
  size_t m_geometryCapacity = KGeometryCapacity;
  // The reversed geometries of this leg's virtual arcs.
  std::vector<OutlinePoint> m_legPoints;
  // CombinedHandleAndState of each input's database when the caches were
  // last known to match the data.
  std::vector<uint64_t> m_dataStates;
  String m_layerName;
  // The search records of the forward [0] and backward [1] searches, and
  // the leg they belong to (0 stamps nothing).
  std::array<TSearchRecords, 2> m_records;
  uint32_t m_generation = 0;
  // The record the iterator expands, for the record it reaches (Set).
  const TSearchNode* m_stepFrom = nullptr;
  TArcRef m_stepArc = nullptr;
  TSearchNode* m_startNode = nullptr;
  TSearchNode* m_endNode = nullptr;
  const TSearchNode* m_forwardMeeting = nullptr;
  const TSearchNode* m_backwardMeeting = nullptr;
  std::vector<CRouteArc> m_routeArcs;
  // Where each route arc's geometry lies until the leg's arcs are all made
  // (the point arrays may move as they grow): in the arc points, the leg's
  // points, or the virtual geometry of that number.
  enum class TGeometryStore : uint8_t { Arcs, Leg, Virtual };
  struct TRouteGeometry {
    TGeometryStore Store = TGeometryStore::Arcs;
    TGeometryRun Run;
  };
  std::vector<TRouteGeometry> m_routeGeometry;
  // The road arcs of the stored shortcuts expanded so far, each with where
  // its geometry lies in the arc points (TArc::ExpansionStart), emptied
  // with the store: a shortcut met again on a later leg is copied from
  // here instead of walked down its parts.
  std::vector<CRouteArc> m_expandedArcs;
  std::vector<TRouteGeometry> m_expandedGeometry;
  // The road texts read (RoadTexts) in slots chosen by the object's
  // address, each with its object and the turn cache's generation; a road
  // meeting another's slot is read again. A slot's texts are made when it
  // is first used: `m_roadTextPlaces` holds, for each slot, 0 while it is
  // unused, else 1 + its place in `m_roadTextSlots`, whose room for every
  // slot is set aside when the first is used (so that they never move).
  struct TRoadTextSlot {
    const MapObject* Road = nullptr;
    uint64_t Generation = 0;
    TRoadTexts Texts;
  };
  std::vector<uint16_t> m_roadTextPlaces;
  std::vector<TRoadTextSlot> m_roadTextSlots;
  std::string m_roadTextsLocale;
  // The texts of no road object: empty, the unknown non-route.
  const TRoadTexts m_noRoadTexts;
  struct TExpansionStep {
    TNodeRef Entry;
    TArcRef Arc;
  };
  std::vector<TExpansionStep> m_expansionStack;
  // The leg's arcs between the searches' ends, in travel order.
  std::vector<TArcRef> m_legArcs;
  // What the route's loop reads of each arc's record, gathered in one pass
  // before it: the arc's name in its direction of travel (0 for a split
  // piece), its road word, its metres (NaN until measured) and its time
  // over them (for known metres).
  struct TRouteArcFacts {
    uint64_t Name;
    double Metres;
    double Time;
    uint32_t RouteInfo;
  };
  std::vector<TRouteArcFacts> m_routeArcFacts;
  double m_arcAngleDistance = 102400;
  // The private roads open to the current leg and their costs.
  std::unordered_map<int64_t, uint32_t> m_openedArcs;
  // The private roads each walk opened, keyed by its nodes and the road
  // under the point (last); emptied with the records,
  // or when it holds KKeptAreaArcs arcs.
  static constexpr size_t KKeptAreaArcs = size_t(1) << 20;
  std::map<std::vector<int64_t>, std::vector<std::pair<int64_t, uint32_t>>> m_keptAreas;
  size_t m_keptAreaArcs = 0;
  // Whether the arc the iterator gave last leaves (or has left) that area.
  bool m_stepLeavesArea = false;
  int64_t m_startSplitArc = 0;
  int64_t m_endSplitArc = 0;
  // The virtual slots filled this leg (null: empty), each the record at
  // the store's place of its reference.
  std::array<TArcRef, KLastVirtualArc + 1> m_virtualArcs{};
  std::array<Contour, KLastVirtualArc + 1> m_virtualGeometry;
  std::array<TNodeRef, KLastVirtualNode + 1> m_virtualNodes{};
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
