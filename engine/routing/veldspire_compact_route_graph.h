// CRouteGraph: the compact turn-expanded graph of route table 18. Nodes come
// in pairs, node 2k travelling road k along its map object's points and
// node 2k+1 against them; an arc is a permitted turn from the end of one
// node onto the start of another. The graph holds no geometry and no
// costs: a node's road is the whole contour 0 of its map object in the
// route layer (loaded by id when needed), and costs come from the internal
// profile at search time (veldspire_compact_router.cpp). Node n is known to
// the dynamic routing information as the arc identity n + 1, so that node 0
// has an identity of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_slot_cache.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;
class LRPoint;
class Outline;
class Route;
class RouteCreationData;
class RoutePointInternal;

namespace Router {
class CPolygonSpeedLimit;
class CRoadSegmentIndex;
class CRouter;
class TProfileInternal;
}  // namespace Router

namespace CompactRouting {

class CRouteCalculation;
class TSearchSpace;

// The route table of the compact graph.
constexpr uint16_t KCompactRouteTable = 18;
// No node.
constexpr uint32_t KNoNode = 0xFFFFFFFF;

class CRouteGraph {
 public:
  class TRoadNode {
   public:
    // Where travel along the node ends: the far end of its road.
    Point End;
    float EndLongitude = 0;
    float EndLatitude = 0;
    // The node's turn arcs run from FirstArc up to the next node's.
    uint32_t FirstArc = 0;
  };

  class TRoadNodePair {
   public:
    uint64_t ObjectId = 0;
    // Metres.
    uint32_t Length = 0;
    // The road type along the geometry (the even node's).
    uint32_t RoadTypeIndex = 0;
  };

  class TTurnArc {
   public:
    uint32_t To = 0;
    // The vehicle access bits for which the turn is barred.
    uint32_t Flags = 0;
    // Router::TTurnFlags of the turn.
    uint8_t TurnFlags = 0;
  };

  // A node's price under a profile without dynamic routing information:
  // the cost of its whole road (KNoCost when forbidden), whether the road
  // is restricted (then it costs that only where authorised), and, for the
  // estimate, where it ends: what the search reads of a node it reaches,
  // together.
  class TNodePrice {
   public:
    uint32_t Cost = 0;
    uint32_t Restricted = 0;
    float EndLongitude = 0;
    float EndLatitude = 0;
  };

  // What matching a route point to a road gives.
  class TNearestNodeInfo {
   public:
    // The even node of the road.
    uint32_t Node = KNoNode;
    // Map units.
    PointFP NearestPoint;
    // Metres.
    double Distance = 0;
    // Degrees 0..180; 90 at 10 m or more; -1 without a heading.
    double HeadingDifference = -1;
    double ApproachHeading = 0;
    double RoadHeading = 0;
    // 0..1 along the road from its first point.
    double Fraction = 0;
    bool PointOnLeft = false;
  };

  // Reads route table 18 of the database (layer `layerName` holds the
  // roads). KErrorUnimplemented for data in full metres or without the
  // table; KErrorUnknownDataFormat for a short header or another format;
  // KErrorOverflow for a turn target beyond 32 bits; KErrorCorrupt for a
  // table that is damaged or breaks the graph's invariants (odd node
  // count, counts beyond the table's bytes, targets, road types or
  // reverse indices out of range, object ids out of order).
  CRouteGraph(CMapDataBase& db, const String& layerName);
  ~CRouteGraph();
  CRouteGraph(const CRouteGraph&) = delete;
  CRouteGraph& operator=(const CRouteGraph&) = delete;

  // The number of stored nodes (N).
  uint32_t NodeCount() const noexcept { return uint32_t(m_nodes.size() - 2); }
  const std::vector<TRoadNode>& Nodes() const noexcept { return m_nodes; }
  const std::vector<TRoadNodePair>& NodePairs() const noexcept { return m_nodePairs; }
  const std::vector<TTurnArc>& TurnArcs() const noexcept { return m_turnArcs; }
  const std::shared_ptr<const Router::TRoadTypeArray>& RoadTypeArray() const noexcept { return m_roadTypes; }
  CMapDataBase& MapDataBase() const noexcept { return m_db; }
  const String& LayerName() const noexcept { return m_layerName; }

  // The road type index of the node as travelled.
  uint32_t RoadTypeIndex(uint32_t node) const noexcept;
  const Router::TExtendedRoadType& RoadType(uint32_t node) const noexcept {
    return (*m_roadTypes)[RoadTypeIndex(node)];
  }
  FeatureInfo RouteInfo(uint32_t node) const noexcept;
  // The even node of the road with that object id, or KNoNode.
  uint32_t NodeIndexForMapObject(uint64_t objectId) const noexcept;
  // The arc identity of a node for the dynamic routing information.
  static const void* Identity(uint32_t node) noexcept { return reinterpret_cast<const void*>(uintptr_t(node) + 1); }
  // The road nearest the point that the profile may use, ferries left out.
  // KErrorNoRoadsNearStartOfRoute or KErrorNoRoadsNearEndOfRoute when there
  // is none; KErrorCorrupt for a road object without a node pair. Once
  // KCompactMatchesBeforeIndex points have been matched by searching the
  // map, the roads are rated from a road index of the layer (made again
  // when the database changes), which gives the same road.
  static constexpr uint32_t KCompactMatchesBeforeIndex = 64;
  TNearestNodeInfo NearestNode(const Router::TProfileInternal& profile, const RoutePointInternal& point,
                               bool isStart) const;
  // The two directions of the nearest road, each its node travelled
  // forward.
  std::vector<Router::TArcAndDirection> NearestArcs(const Router::TProfileInternal& profile,
                                                    const RoutePointInternal& point) const;
  // Whether the node's road lies in the limit's area; the road's geometry
  // is loaded only when its ends and length cannot tell.
  bool NodeIntersects(uint32_t node, const Router::CPolygonSpeedLimit& limit) const;
  bool ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const;
  // Contour 0 of the road's map object; KErrorCorrupt when it cannot be
  // loaded.
  Contour RoadContour(uint32_t node) const;
  // Whether points are matched through the road index.
  bool HasRoadIndex() const noexcept { return m_roadIndex != nullptr; }
  // The ground length in metres of the node's whole road travelled in its
  // direction, whose line as travelled is `line`: measured the first time
  // and kept (a line's geodesic pieces can sum to a different last bit
  // taken the other way).
  double GroundMetres(uint32_t node, const Contour& line) const;
  // The nodes' prices under the profile, worked out the first time a
  // profile is met and kept while its id stays; null for a profile with
  // dynamic routing information or without an id.
  const TNodePrice* NodePrices(const Router::TProfileInternal& profile) const;
  // The search's per-node state, kept from one search to the next: a
  // calculation takes it (or makes one when it is taken) and gives it back
  // emptied of what it touched.
  std::unique_ptr<TSearchSpace> TakeSearchSpace() const;
  void ReturnSearchSpace(std::unique_ptr<TSearchSpace> space) const noexcept;
  // RoadContour through a cache of the last roads loaded (a road's slot
  // chosen by its pair), emptied when the database changes: the roads a
  // route is built of are decoded once while they stay.
  Contour KeptRoadContour(uint32_t node) const;
  // The largest absolute latitude of the nodes' ends (degrees).
  double MaxLatitude() const noexcept { return m_maxLatitude; }
  // How many road objects were loaded for their geometry.
  uint64_t GeometryLoads() const noexcept { return m_geometryLoads; }

  // The searches (veldspire_compact_router.cpp). A route search replaces
  // the current calculation; a range search uses one of its own.
  void CalculateRoute(const Router::TProfileInternal& profile, const RoutePointInternal& start,
                      const RoutePointInternal& end, bool snapToJunction, uint64_t* cost,
                      RouteCreationData* statistics);
  Outline Range(const Router::TProfileInternal& profile, const RoutePointInternal& point, uint32_t maxCost);
  // KErrorNoRoute without a current calculation.
  void AppendRoute(Router::CRouter& router, Route& route);
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs, const LRPoint* point);
  void ClearRoute() noexcept;
  const CRouteCalculation* Calculation() const noexcept { return m_calculation.get(); }

 private:
  void ReadTable(InputStream& stream, int64_t tableStart);
  // The road index of the layer, its roads' even nodes in Data[0]; null
  // while points are still matched by searching the map.
  Router::CRoadSegmentIndex* RoadIndex() const;

  CMapDataBase& m_db;
  String m_layerName;
  std::vector<TRoadNode> m_nodes;
  std::vector<TRoadNodePair> m_nodePairs;
  std::vector<TTurnArc> m_turnArcs;
  std::shared_ptr<const Router::TRoadTypeArray> m_roadTypes;
  mutable std::unique_ptr<TSearchSpace> m_spareSpace;
  mutable std::unique_ptr<Router::CRoadSegmentIndex> m_roadIndex;
  mutable uint64_t m_roadIndexState = 0;
  mutable uint32_t m_layerMatches = 0;
  mutable std::vector<uint32_t> m_candidates;
  mutable Router::TSlotCache<Contour> m_keptContours{13};
  mutable uint64_t m_keptContoursState = 0;
  mutable std::vector<TNodePrice> m_nodePrices;
  mutable uint32_t m_nodePricesId = 0;
  // Declared after the spare space: a calculation gives its space back
  // when it ends.
  std::unique_ptr<CRouteCalculation> m_calculation;
  double m_maxLatitude = 0;
  mutable uint64_t m_geometryLoads = 0;
  // GroundMetres of each node; negative until measured.
  mutable std::vector<double> m_groundMetres;
};

}  // namespace CompactRouting
}  // namespace VeldspireCore
