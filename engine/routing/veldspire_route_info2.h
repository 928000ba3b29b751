// The A* road graph: junctions and road ends (CNode) joined by pieces of
// road objects (TArc), with the map's turn restrictions as restriction
// sets, traffic lights as a node flag and the extended road types the arcs
// index. The graph keeps no geometry: an arc names its map object and the
// range of the object's points it covers. It is built from a map's roads
// (veldspire_route_info2.cpp) or read from route tables 10 and 12 of a map
// file (veldspire_route_info2_table.cpp); route points are joined to it by
// temporary nodes and arcs (veldspire_route_info2_snap.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_small_array.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_stack_allocator.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"

namespace VeldspireCore {

class CBasicMapObject;
class CMap;
class CMapDataBase;
class FileOutputStream;
class MapObject;
class OutputStream;
class RoutePointInternal;

namespace Router {
class CPolygonSpeedLimit;
class TProfileInternal;
}  // namespace Router

namespace AStar {

class CNode;

// A piece of a road object between two nodes.
class TArc {
 public:
  TArc() = default;
  // An arc over points firstPoint .. firstPoint + pointCount - 1 of contour
  // 0 of the object (plain or outline points); its length and angles are
  // measured on them. KErrorCorrupt when the range lies outside the
  // contour.
  TArc(CMapDataBase& db, CNode& start, CNode& end, const MapObject& object, uint32_t routeInfo, uint32_t firstPoint,
       uint32_t pointCount, double angleDistance, uint32_t restrictionSet);
  // An arc over points of its own contour (the temporary arcs of route
  // points), which must outlive the arc. KErrorCorrupt when the range lies
  // outside the contour.
  TArc(CMapDataBase& db, CNode& start, CNode& end, uint64_t objectId, uint32_t roadType, const Contour& contour,
       uint32_t firstPoint, uint32_t pointCount, double angleDistance, uint32_t restrictionSet);
  // An arc with the values given (a stored graph).
  TArc(CMapDataBase* db, CNode& start, CNode& end, uint32_t length, uint32_t roadType, uint64_t objectId,
       uint32_t firstPoint, uint32_t pointCount, float startAngle, float endAngle, uint32_t restrictionSet);

  // When the road-type field holds a road's feature word, its gradient
  // class becomes that of the climb between the heights (metres).
  void SetGradient(int16_t startHeight, int16_t endHeight);
  // Appends the arc to the arcs of its start node and, when it differs, of
  // its end node.
  void AttachToNodes();
  // Removes the first occurrence of the arc from the arcs of both nodes.
  void DetachFromNodes();
  // The object loaded by id from the arc's database; null for id 0 or no
  // database.
  std::unique_ptr<MapObject> LoadMapObject() const;
  // The geometry, in the order of the source points: from the own contour,
  // a straight line between the nodes for two points, else from contour 0
  // of the object. A first point and count that run past the points of the
  // contour (a damaged or stale stored table) give KErrorCorrupt, as does an
  // arc of the map whose object cannot be loaded.
  Contour GetContour() const;
  // Whether the arc lies in the limit's area.
  bool Intersects(const Router::CPolygonSpeedLimit& limit) const;

  friend bool operator<(const TArc& a, const TArc& b) noexcept { return a.ObjectId < b.ObjectId; }

  CNode* StartNode = nullptr;
  CNode* EndNode = nullptr;
  // Whole metres.
  uint32_t Length = 0;
  // While the graph is built from objects, the arc's feature word; after
  // that the index of its road type seen from the start node to the end
  // node (the other way is that entry's ReverseIndex).
  uint32_t RoadType = 0;
  CMapDataBase* Database = nullptr;
  // 0 for the connectors of route points.
  uint64_t ObjectId = 0;
  // Kept in 32 bits, so that roads of more than 65,535 points do not wrap.
  uint32_t FirstPoint = 0;
  uint32_t PointCount = 0;
  // Radians: the heading leaving the start node and arriving at the end
  // node.
  float StartAngle = 0;
  float EndAngle = 0;
  // 1-based; 0 none.
  uint32_t RestrictionSet = 0;
  // The contour of a temporary arc; null for arcs of the map.
  const Contour* OwnContour = nullptr;

 private:
  // Length and angles from the points.
  template <class TPoint>
  void Measure(const CMapDataBase& db, const TPoint* points, double angleDistance);
};

class CNode {
 public:
  static constexpr uint8_t KFlagClosed = 1;
  static constexpr uint8_t KFlagTrafficLight = 2;
  static constexpr uint8_t KFlagAuthorised = 4;
  static constexpr uint8_t KFlagTarget = 8;
  static constexpr uint8_t KFlagTargetReached = 16;

  // The first arc of the node, in attachment order, other than `except`,
  // whose restriction set holds the value; null when none.
  TArc* HasRestriction(uint32_t value, const TArc& except, const Router::TRestrictionSets& sets) const;
  bool TrafficLight() const noexcept { return Flags & KFlagTrafficLight; }

  // Search fields, valid when Generation is the search's.
  uint32_t Generation = 0;
  TArc* PreviousArc = nullptr;
  uint32_t Cost = 0;
  uint32_t Estimate = 0;
  VeldspireCore::Point Point;
  float Longitude = 0;
  float Latitude = 0;
  // Every arc that starts or ends here, in attachment order; a loop once.
  CSmallArray<TArc*, 4> Arcs;
  uint8_t Flags = 0;
};

// A point of a road while the graph is built.
class TCandidateNode {
 public:
  const MapObject* Object = nullptr;
  // The index of the point in contour 0 of the object.
  uint32_t PointIndex = 0;
  VeldspireCore::Point Point;
  // -1 when the point gets no node.
  int64_t NodeIndex = -1;
  uint32_t RouteInfo = 2048;
  // Metres; -32768 unknown.
  int16_t Height = -32768;
};

// By x, then y, then route info (unsigned).
bool CandidateNodeLessThan(const TCandidateNode* a, const TCandidateNode* b) noexcept;

class CRouteInfo {
 public:
  // The temporary node of a route point, with the halves of the arc it
  // split or its connector.
  class CExtraNode {
   public:
    CExtraNode();
    ~CExtraNode();
    CExtraNode(const CExtraNode&) = delete;
    CExtraNode& operator=(const CExtraNode&) = delete;

    // The arc split and detached; null for a connector.
    TArc* SplitArc = nullptr;
    // Where the split arc stood among the arcs of its start and end nodes,
    // so that it goes back to the same places.
    size_t SplitStartPosition = 0;
    size_t SplitEndPosition = 0;
    // A copy of the split arc's object whose contour 0 is this node's
    // contour, so that it can be matched and split again; null for a
    // connector.
    std::unique_ptr<CBasicMapObject> ObjectCopy;
    std::unique_ptr<CNode> Node;
    // The two halves after a split; the connector and an empty arc for a
    // connector.
    TArc FirstArc;
    TArc SecondArc;
    // The split arc's geometry with the split point inserted, or the
    // connector's far point and the point where it meets the road.
    Contour ExtraContour;
  };

  // What Arc finds for a route point.
  class TNearestArc {
   public:
    TArc* Arc = nullptr;
    // The matched segment runs from point SegmentIndex - 1 to SegmentIndex
    // of the contour.
    uint64_t SegmentIndex = 0;
    // Contour 0 of the matched object (a map object or the object copy of
    // a temporary node).
    Contour ArcContour;
  };

  static constexpr double KAngleDistance = 102400.0;

  // Makes the graph: from route table 10 of the first database when
  // `useStoredTable` and not `buildFromObjects` and the table is there,
  // otherwise from the routable roads of all databases in the union of
  // their extents (cut to *clip when given). An empty database list gives
  // KErrorInvalidArgument.
  CRouteInfo(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
             bool buildFromObjects, const Rect* clip, const Router::TProfileInternal* profile);
  ~CRouteInfo();
  CRouteInfo(const CRouteInfo&) = delete;
  CRouteInfo& operator=(const CRouteInfo&) = delete;

  // Building from map objects (veldspire_route_info2.cpp).

  // Rebuilds the graph from the roads in the rectangle.
  void LoadData(const Rect& rect, const Router::TProfileInternal* profile);
  // Nodes and arcs from the points of the roads; `sorted` points at the
  // candidates in position order.
  void CreateNodes(std::vector<TCandidateNode>& candidates, std::vector<TCandidateNode*>& sorted);
  // Sets the traffic-light flag of every node on which a traffic-signal
  // point lies.
  void AddTrafficLights();
  // Appends the object's "_R" restriction values as a set and returns its
  // 1-based index; 0 when it has none.
  uint32_t RestrictionIndex(const MapObject& object);
  void AddRestriction(TArc& arc, uint32_t value);
  void DeleteRestriction(TArc& arc, uint32_t value);
  void ChangeRestriction(TArc& arc, uint32_t oldValue, uint32_t newValue);
  // Turns mandatory turns into prohibitions of the other arms and forbids
  // sharp turns between one-way motorways and links. Running it again
  // changes nothing.
  void FixRestrictions();
  // Adds the cost of travelling the arc from `from` to its other end.
  void AddArcCost(Router::TRouteCost& cost, const Router::TProfileInternal& profile, const TArc& arc, const CNode* from,
                  bool authorised) const;
  PointFP MapCoordinatesToDegrees(const PointFP& point) const;

  // The stored table (veldspire_route_info2_table.cpp).

  // Replaces the graph by the one of route tables 10 and 12 of the
  // database. No table 10 gives KErrorInvalidArgument; a damaged table
  // (a count that the bytes left cannot hold, an index out of range, data
  // ending before the table does) KErrorCorrupt.
  void ReadSerialized(CMapDataBase& database);
  // Writes table 10 and then table 12 of the graph. `extraInfoOffset`
  // receives the number of bytes of table 10, where table 12 starts. A
  // graph holding the temporary nodes of route points gives
  // KErrorInvalidArgument.
  void WriteSerialized(OutputStream& stream, int64_t& extraInfoOffset) const;
  // The same into a file; `extraInfoPosition` is the file position of
  // table 12.
  void WriteSerialized(FileOutputStream& stream, int64_t& extraInfoPosition) const;
  // Writes table 12: the traffic lights, the road types and the road type
  // of each arc as given.
  void WriteExtraInfoSerialized(OutputStream& stream, const std::vector<uint32_t>& arcRoadTypes) const;

  // Route points (veldspire_route_info2_snap.cpp).

  // The arc nearest the point: KErrorNoRoadsNearStartOfRoute (start) or
  // KErrorNoRoadsNearEndOfRoute when there is none.
  TNearestArc Arc(const RoutePointInternal& point, Router::TProfileInternal& profile, bool isStart,
                  bool useAddress) const;
  // The node from which (start) or to which the route runs, splitting the
  // nearest arc and adding a connector as the point requires.
  CNode* Node(const RoutePointInternal& point, Router::TProfileInternal& profile, bool nearestJunction, bool isStart,
              bool* headingConnector);
  // Splits the arc at the point; returns the new node.
  CNode* SplitArc(TArc& arc, const VeldspireCore::Point& point, Router::TProfileInternal& profile);
  // Removes every temporary node and arc and puts split arcs back.
  void ClearTemporaryData(Router::TProfileInternal& profile);

  const std::shared_ptr<CMap>& Map() const noexcept { return m_map; }
  const std::vector<CMapDataBase*>& Databases() const noexcept { return m_databases; }
  const Rect& Bounds() const noexcept { return m_bounds; }
  std::vector<CNode>& Nodes() noexcept { return m_nodes; }
  const std::vector<CNode>& Nodes() const noexcept { return m_nodes; }
  std::vector<TArc>& Arcs() noexcept { return m_arcs; }
  const std::vector<TArc>& Arcs() const noexcept { return m_arcs; }
  const std::shared_ptr<const Router::TRoadTypeArray>& RoadTypes() const noexcept { return m_roadTypes; }
  const Router::TRestrictionSets& RestrictionSets() const noexcept { return m_restrictionSets; }
  const std::vector<std::unique_ptr<CExtraNode>>& ExtraNodes() const noexcept { return m_extraNodes; }
  const std::vector<std::array<OutlinePoint, 3>>& SplitPoints() const noexcept { return m_splitPoints; }
  uint32_t NextRestrictionId() const noexcept { return m_nextRestrictionId; }
  bool HasHeights() const noexcept { return m_hasHeights; }
  // The index of a node of the graph; KErrorInvalidArgument for a node
  // that is not one (a temporary node).
  uint32_t NodeIndex(const CNode& node) const;

 private:
  // Empties the graph and its temporary data.
  void Clear();
  // Reads the tables (veldspire_route_info2_table.cpp).
  void ReadTables(CMapDataBase& database);
  // A new node at the point.
  CNode MakeNode(const VeldspireCore::Point& point) const;
  // The road type of the arc seen from `from`.
  uint32_t RoadTypeFrom(const TArc& arc, const CNode* from) const noexcept;
  // A connector between the node and the point far from the road (snap).
  CNode* AddConnector(const TArc& road, CNode& node, const VeldspireCore::Point& far,
                      const VeldspireCore::Point& meeting, bool isStart);

  std::shared_ptr<CMap> m_map;
  std::vector<CMapDataBase*> m_databases;
  double m_angleDistance = KAngleDistance;
  Rect m_bounds{0, 0, 0, 0};
  std::vector<CNode> m_nodes;
  std::vector<TArc> m_arcs;
  std::shared_ptr<const Router::TRoadTypeArray> m_roadTypes;
  std::vector<std::unique_ptr<CExtraNode>> m_extraNodes;
  std::vector<std::array<OutlinePoint, 3>> m_splitPoints;
  Router::TRestrictionSets m_restrictionSets;
  uint32_t m_nextRestrictionId = 1;
  std::shared_ptr<MapDataStackAllocator> m_allocator;
  std::vector<std::unique_ptr<MapObject>> m_loadedObjects;
  bool m_hasHeights = false;
};

}  // namespace AStar
}  // namespace VeldspireCore
