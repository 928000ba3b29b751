// Router::CRouter: the abstract base of every router. A router belongs to
// one map, holds the current RouteProfile and its compiled form, and
// calculates one route leg at a time: CalculateRoute searches from a start
// point to an end point, after which the leg can be appended to a Route or
// to a contour until the next calculation or ClearRoute discards it. The
// base holds the state every router shares (profile, compiled profile,
// locale, dynamic routing information, the effort of the last calculation,
// the turn-context cache), gives the optional operations their neutral
// bodies, compiles profiles, creates routes and analyses the junctions of a
// found path (veldspire_turn_creation.cpp). A router is not thread-safe: its
// route server serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "geometry/veldspire_geometry.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router_type.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore {

class CMap;
class CMapDataBase;
class Contour;
class ContourView;
class LocationMatchParam;
class LRPoint;
class MapObject;
class MPath;
class Outline;
class Projection;
class Route;
class RouteCreationData;
class RoutePointInternal;
class Turn;
using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;

namespace AStar {
class CRouter;
}  // namespace AStar

namespace Router {

class CDynamicRoutingInfo;
class CPolygonSpeedLimit;

class CRouter {
 public:
  // What a router that knows the roads at a junction from its own graph
  // gives turn creation instead of letting it search the map.
  class TurnContextOverrides {
   public:
    // The map object ids of the roads that meet at the junction, without
    // repeats.
    std::vector<uint64_t> RoadObjectIds;
    bool TrafficLight = false;
  };
  // Points a router inserted into road geometry where it split an arc:
  // the point before, the inserted point, the point after.
  using TSplitPoints = std::vector<std::array<OutlinePoint, 3>>;
  // The turns of one route: while a pass lives, turn creation takes the
  // map set and its turn-context cache as they were checked when the pass
  // began, instead of reading the map set at every junction. Passes do not
  // nest: an inner one changes nothing.
  class TurnPass {
   public:
    explicit TurnPass(CRouter& router);
    ~TurnPass();
    TurnPass(const TurnPass&) = delete;
    TurnPass& operator=(const TurnPass&) = delete;

   private:
    CRouter& m_router;
    bool m_began = false;
  };

  virtual ~CRouter();
  CRouter(const CRouter&) = delete;
  CRouter& operator=(const CRouter&) = delete;

  // The virtual operations, in slot order. Optional ones have neutral
  // bodies here; SetBuiltInProfile, TimeAndDistanceMatrix and
  // MutuallyAccessible throw KErrorUnimplemented unless a router supplies
  // them.

  virtual VeldspireCore::RouterType RouterType() const = 0;
  // Searches one leg. The route cost (when asked) is set to 0 first and, on
  // success, to the leg's cost in cost units; the statistics (when asked)
  // are zeroed first. A leg that cannot be found throws (61 when start and
  // end are not connected). With `snapToNearestJunction` the leg starts and
  // ends at the nearest junctions of the nearest roads.
  virtual void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                              bool snapToNearestJunction, uint64_t* routeCost, RouteCreationData* statistics) = 0;
  // Appends the calculated leg's segments and turns.
  virtual void AppendRoute(Route& route) = 0;
  // Appends the leg's geometry, and its arcs with their directions when
  // asked; the location-reference point may be null.
  virtual void AppendRouteGeometry(Contour& contour, std::vector<TArcAndDirection>* arcs,
                                   const LRPoint* locationReference) = 0;
  // The arcs nearest the point; none in the base.
  virtual std::vector<TArcAndDirection> NearestArcs(const RoutePointInternal& point);
  // Discards the calculated leg and the search state.
  virtual void ClearRoute() = 0;
  // True when the router takes any profile, false when it only switches
  // between built-in ones.
  virtual bool CanSetProfile() = 0;
  virtual uint64_t BuiltInProfileCount();
  // Null when there is no such profile.
  virtual const RouteProfile* BuiltInProfile(uint64_t index);
  virtual void SetBuiltInProfile(uint64_t index);
  virtual uint64_t BuiltInProfileIndex() const;
  // Whether dynamic routing information affects this router's routes.
  virtual bool HandlesTrafficInfo() = 0;
  // Whether the map says on which side of the road traffic drives.
  virtual bool DrivingSideKnown() = 0;
  // The road types the compiled profile indexes; empty in the base.
  virtual std::shared_ptr<const TRoadTypeArray> RoadTypeArray();
  // Whether the router's arc lies in the limit's area; false in the base.
  virtual bool ArcIntersects(const void* arc, const CPolygonSpeedLimit& limit) const;
  // The polygons of the area reachable from `start` (map units) within
  // `maxCost`. The base asks an A* router over the map's roads in a square
  // around the start, sized by the reach at the profile's fastest speed,
  // and keeps it for later queries whose reach it covers.
  virtual Outline Range(Point start, uint32_t maxCost);
  virtual std::vector<uint32_t> TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                      const LocationMatchParam& match,
                                                      const std::function<void(double, double)>* progress);
  // True when all points can reach each other; the group of each point
  // goes to `groups`.
  virtual bool MutuallyAccessible(const std::vector<RoutePointInternal>& points, std::vector<uint32_t>* groups);
  // The area the router's graph covers; all zero in the base.
  virtual Rect Extent();

  // Rebuilds the compiled profile from the current profile, the road-type
  // array and (when enabled) the dynamic routing information. A router
  // that cannot tell the driving side first makes the profile's
  // cross-traffic turn time equal its turn time. The new compiled profile
  // has a new id.
  void SetProfileInternal();
  // A new route holding the calculated leg, with a copy of the profile and
  // the projection of the map's main database (for a router without a
  // map, the projection it was given); AppendRoute's failures pass on.
  std::unique_ptr<Route> CreateRoute();
  // The map; KErrorGeneral for a router without one.
  CMap& Map() const;
  // Counts up whenever turn creation may have let go of a road object it
  // reported as a leaving road (a tile loaded or dropped, the cache
  // emptied, roads loaded through overrides): while it stays the same, a
  // leaving road reported earlier is still alive and still that road.
  uint64_t TurnRoadsGeneration() const noexcept { return m_turnRoadsGeneration; }

  // Analyses the junction at `point` (map units) between the route so far
  // (`previous`, null at the start of the route) and the next arc
  // (`next`); either geometry may run toward or away from the junction.
  // Writes the junction's name and reference into `turn` (reset first), the
  // roads meeting there as seen by the route into `junction` (reset first;
  // left so at the start of the route), and the road object of the next
  // arc into `leavingRoad` (when not null; null when none is found). That
  // object stays valid until the next call. The roads come from the
  // listed objects of `overrides`, or else from the turn-context cache,
  // which holds the roads and junction points of all the map's databases
  // in the tiles of 65536 map units used last for the current profile,
  // each indexed by a grid of its roads' bounds; it is emptied when the
  // profile changes or a database is replaced or changed. `splitPoints` are put
  // into the roads' geometry before it is compared with the route's.
  // Nothing happens without a map or with a geometry of fewer than two
  // points. Failures of the databases pass on; a failed load leaves the
  // cache empty, so that the next call loads again. When `headings` is
  // given, the headings of the arms the route arrives and leaves by are
  // written there (reset first), with the points they were measured
  // between, for the route's builder.
  void CreateTurn(VeldspireCore::Turn& turn, TJunctionInfo& junction, const Point& point, const ContourView* previous,
                  const ContourView& next, const MapObject** leavingRoad, const TSplitPoints* splitPoints,
                  const TurnContextOverrides* overrides, TJunctionHeadings* headings = nullptr);
  // Starts fetching, into the processor's cache, what CreateTurn at the
  // route's next junctions reads, where they lie in the tile used last: the
  // kept arms of the junction at `point` and its kept turn (read from its
  // note, which an earlier call fetched as its `further` point), and the
  // note of the junction at `further` (when given). A route calls it with
  // the next two junctions before each turn; it changes nothing.
  void FetchTurnAhead(const Point& point, const Point* further = nullptr) const noexcept;
  // CreateTurn (no overrides, headings written when asked) at the junction
  // between two arcs of the router's graph that the router names by
  // `previousArc` and `nextArc` (neither 0), each name standing for one
  // geometry in one direction of travel, `previous` and `next`. What it
  // gives is kept under the two names and given again, without the
  // junction's note, arms or roads being read, while the junction's tile
  // stays in the turn-context cache and no split point lies on the
  // junction or within the bounds of its roads. The headings (when asked)
  // come with the arcs' own: where `previous` ends and `next` starts.
  void CreateArcTurn(uint64_t previousArc, uint64_t nextArc, VeldspireCore::Turn& turn, TJunctionInfo& junction,
                     const Point& point, const ContourView& previous, const ContourView& next,
                     const MapObject** leavingRoad, const TSplitPoints* splitPoints, TJunctionHeadings* headings);
  // Whether the turn between the two arcs is kept (its split points aside),
  // with its leaving road (when `leavingRoad` is not null); and starts
  // fetching it into the processor's cache. Neither changes anything.
  bool ArcTurnKept(uint64_t previousArc, uint64_t nextArc, const MapObject** leavingRoad = nullptr) const noexcept;
  void FetchArcTurn(uint64_t previousArc, uint64_t nextArc) const noexcept;

  // Dynamic routing information. The speed at a point: 255 while the
  // information is disabled or empty, else the lowest limit on the nearest
  // arcs for the vehicle types.
  double GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes);
  // KErrorUnimplemented, changing nothing, for a router that does not
  // handle traffic information. While the information is enabled the
  // compiled profile shares it and takes a new id.
  void AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes);
  void AddSpeedLimit(uint64_t id, const std::vector<TArcAndDirection>& arcs, double speed, uint32_t vehicleTypes);
  void DeleteSpeedLimit(uint64_t id);

  // The state the route server reads and sets.
  const std::string& Locale() const noexcept { return m_locale; }
  void SetLocale(std::string locale) { m_locale = std::move(locale); }
  bool DynamicRoutingInfoEnabled() const noexcept { return m_dynamicRoutingInfoEnabled; }
  void SetDynamicRoutingInfoEnabled(bool enabled) noexcept { m_dynamicRoutingInfoEnabled = enabled; }
  const std::shared_ptr<CDynamicRoutingInfo>& DynamicRoutingInfo() const noexcept { return m_dynamicRoutingInfo; }
  uint64_t RouteCalculationCost() const noexcept { return m_routeCalculationCost; }
  const RouteProfile& Profile() const noexcept { return m_profile; }
  // Copies the profile in; SetProfileInternal compiles it.
  void SetProfile(const RouteProfile& profile) { m_profile = profile; }
  const TProfileInternal& ProfileInternal() const noexcept { return m_profileInternal; }
  // Gives the compiled profile the dynamic routing information (null for
  // none); the compiled profile takes a new id.
  void SetProfileDynamicRoutingInfo(std::shared_ptr<CDynamicRoutingInfo> info) {
    m_profileInternal.SetDynamicRoutingInfo(std::move(info));
  }
  // The A* router of the base Range; null before the first query.
  const AStar::CRouter* RangeRouter() const noexcept { return m_rangeRouter.get(); }

 protected:
  // The router of a map. A router without a map (an empty `map`) gives the
  // projection of the routes it creates instead, for example that of the
  // database it routes on (may be null). The profile is the built-in car
  // profile, the dynamic routing information new, empty and enabled.
  explicit CRouter(std::shared_ptr<CMap> map,
                   std::shared_ptr<VeldspireCore::Projection> projectionWithoutMap = nullptr);

  std::shared_ptr<CMap> m_map;
  RouteProfile m_profile;
  TProfileInternal m_profileInternal;
  std::string m_locale;
  std::shared_ptr<CDynamicRoutingInfo> m_dynamicRoutingInfo;
  bool m_dynamicRoutingInfoEnabled = true;
  // The number of search steps or nodes of the last CalculateRoute.
  uint64_t m_routeCalculationCost = 0;
  // A junction or traffic-light point of the turn-context cache.
  class TTurnContextPoint {
   public:
    std::unique_ptr<MapObject> Object;
    // A junction ('jct'); otherwise a traffic light.
    bool Junction = false;
  };
  // A segment of a road in a grid cell of the turn-context cache: the
  // road's index, the index of the segment's first point, and its two
  // points, so that a junction is tested against it without the road.
  struct TTurnContextSegment {
    uint32_t Road = 0;
    uint32_t First = 0;
    Point A;
    Point B;
  };
  // An arm leaving a junction: its heading, the road's type as seen along
  // it, the road's point next to the junction, the point its heading was
  // measured to, and the road. The heading of a route arriving by the arm
  // is measured when first asked for (not a number until then).
  struct TTurnContextArm {
    double Angle = 0;
    TExtendedRoadType RoadType;
    OutlinePoint FirstAway;
    OutlinePoint Toward;
    mutable float ArrivingAngle = std::numeric_limits<float>::quiet_NaN();
    const MapObject* Road = nullptr;
  };
  static constexpr uint32_t KNoPoint = UINT32_MAX;
  // The last turn made at a junction from its kept arms alone, arriving
  // and leaving by two different arms, and the points next to the junction
  // the route came from and went to (ArrivingAway, LeavingAway): the arms
  // are taken by those points, so a route with the same two takes the same
  // arms and gets the same junction info, leaving road and headings (each
  // measured toward the arm's Toward point) without the arms being read.
  struct alignas(64) TTurnContextTurn {
    OutlinePoint ArrivingAway;
    OutlinePoint LeavingAway;
    OutlinePoint ArrivingToward;
    OutlinePoint LeavingToward;
    float ArrivingAngle = 0;
    float LeavingAngle = 0;
    const MapObject* LeavingRoad = nullptr;
    TJunctionInfo Junction;
  };
  // What turn creation found at a junction point of a tile, kept with the
  // tile in a slot of its open-addressed table of notes: the point (Key),
  // the roads meeting it (RoadCount indices into the tile's roads, in their
  // order, from JunctionRoads[RoadStart]), the junction object naming it
  // (an index into the tile's points) and whether a traffic light stands
  // there, and, once a route arrived there, the arms the roads leave it
  // by, cut without split points (ArmCount from JunctionArms[ArmStart]),
  // and the turn kept with them (JunctionTurns[ArmTurn]).
  // RoadsBounds holds the bounds of all its roads' points. A note fills one
  // line of the processor's cache, in which it is fetched.
  struct alignas(64) TTurnContextJunction {
    uint64_t Key = 0;
    Rect RoadsBounds;
    uint32_t RoadStart = 0;
    uint32_t RoadCount = 0;
    uint32_t ArmStart = 0;
    uint32_t ArmCount = 0;
    uint32_t NamePoint = KNoPoint;
    uint32_t ArmTurn = KNoPoint;
    bool Used = false;
    bool TrafficLight = false;
    bool ArmsCut = false;
  };
  // One tile (65536 map units square) of the turn-context cache: its
  // routable roads and the bounds of each road's points (empty, min above
  // max, for a road without points). The roads of one open contour of two
  // points or more (BySegments) are listed by their segments whose bounds
  // meet each cell of a grid over the tile (cell k's from CellSegments[
  // SegmentStart[k]] up to CellSegments[SegmentStart[k + 1]]), the other
  // roads whole in each cell their bounds meet (cell k's ascending indices
  // from CellRoads[CellStart[k]] up to CellRoads[CellStart[k + 1]]). The
  // junction and traffic-light objects are ordered by position, in the
  // order found among equal positions. Junctions holds the notes of the
  // junction points met, found by their position with linear probing (a
  // power of two slots, at most half of them used); their roads, arms and
  // kept turns lie together in JunctionRoads, JunctionArms and
  // JunctionTurns.
  class TTurnContextTile {
   public:
    // What every turn reads first lies together at the start.
    Rect Tile;
    std::vector<TTurnContextJunction> Junctions;
    size_t JunctionsUsed = 0;
    std::vector<TTurnContextArm> JunctionArms;
    std::vector<TTurnContextTurn> JunctionTurns;
    std::vector<uint32_t> JunctionRoads;
    std::vector<std::unique_ptr<MapObject>> Roads;
    std::vector<Rect> RoadBounds;
    std::vector<uint32_t> CellStart;
    std::vector<uint32_t> CellRoads;
    std::vector<bool> BySegments;
    std::vector<uint32_t> SegmentStart;
    std::vector<TTurnContextSegment> CellSegments;
    std::vector<TTurnContextPoint> Points;
  };

  // The turn-context cache of turn creation: the tiles in the order loaded,
  // the compiled profile's id and the databases' handles and change
  // counters when they were loaded. The tiles' corners and the count of
  // uses when each was used last, in the same order, are searched without
  // reading the tiles; the tile used last is tried first.
  std::vector<std::unique_ptr<TTurnContextTile>> m_turnContextTiles;
  std::vector<uint64_t> m_turnContextTileKeys;
  std::vector<uint64_t> m_turnContextTileUses;
  // The serial number of each tile in the same order (counted up at each
  // load), which tells a tile from one loaded later at the same corner.
  std::vector<uint64_t> m_turnContextTileSerials;
  uint64_t m_turnContextSerial = 0;
  uint64_t m_turnContextUses = 0;
  size_t m_turnContextLast = 0;
  std::vector<uint64_t> m_turnContextStates;
  uint32_t m_turnContextProfileId = 0;
  // The indices of the roads listed whole in the grid cells of the
  // junction being analysed.
  std::vector<uint32_t> m_turnCandidateRoads;
  // The roads meeting the junction's rectangle: those of which a segment
  // meets it, then all.
  std::vector<uint32_t> m_turnMeetingRoads;
  // The points of the candidate road being cut into arms.
  std::vector<OutlinePoint> m_turnRoadPoints;
  // The roads at the junction being analysed, the bounds of their points
  // where known, and its arms.
  std::vector<const MapObject*> m_turnCandidates;
  std::vector<const Rect*> m_turnCandidateBounds;
  std::vector<TRoadArcInfo> m_turnArms;
  // The map set read when the turn pass under way began (null outside a
  // pass), which the turn-context cache was checked against then.
  std::shared_ptr<CMapDataBaseArray> m_turnPassDatabases;
  uint64_t m_turnRoadsGeneration = 0;
  // A road named by id (null where none was found) and the bounds of its
  // points.
  struct TTurnOverrideRoad {
    std::unique_ptr<MapObject> Road;
    Rect Bounds;
  };
  // The arms cut without split points at a junction point from the roads
  // named by id there (ArmCount from m_turnOverrideArms[ArmStart]), kept
  // under a hash of the point and the ids, which it holds to be checked.
  struct TTurnOverrideArms {
    Point Junction;
    std::vector<uint64_t> RoadObjectIds;
    uint32_t ArmStart = 0;
    uint32_t ArmCount = 0;
  };
  // For routers that name a junction's roads (overrides): the roads loaded
  // by id, the first junction object found at each junction point searched
  // (null where none) and the arms cut at the junctions, kept while the map
  // set and the profile stay, emptied with the turn-context cache or when
  // too many; a leaving road reported stays valid until they are emptied.
  // Each is found through its key in a table of open slots (a key and the
  // place in its list), which keeps its slots when emptied.
  struct TKeySlots {
    static constexpr uint32_t KEmpty = ~uint32_t(0);
    std::vector<std::pair<uint64_t, uint32_t>> Slots;
    size_t Used = 0;
    // The place kept under the key, KEmpty (to be set) when the key is new.
    uint32_t& Find(uint64_t key);
    void Clear() noexcept;
  };
  std::vector<TTurnOverrideRoad> m_turnOverrideRoads;
  TKeySlots m_turnOverrideRoadSlots;
  std::vector<std::unique_ptr<MapObject>> m_turnOverrideJunctions;
  TKeySlots m_turnOverrideJunctionSlots;
  std::vector<TTurnOverrideArms> m_turnOverrideArmNotes;
  TKeySlots m_turnOverrideArmSlots;
  std::vector<TTurnContextArm> m_turnOverrideArms;
  // Empties the roads, junction objects and arms kept for named roads.
  void ClearTurnOverrides() noexcept;
  // A turn between two arcs kept by CreateArcTurn, in a slot found from the
  // arcs' names (a later turn whose names lead to the slot takes it): the
  // junction's tile (its place among the cached tiles and its serial
  // number), the bounds of the junction's roads (a split point within them
  // may change the turn), the junction object that names it and what
  // CreateTurn gave.
  struct alignas(64) TArcTurn {
    uint64_t PreviousArc = 0;
    uint64_t NextArc = 0;
    uint64_t TileSerial = 0;
    size_t TilePlace = 0;
    Rect RoadsBounds;
    const MapObject* LeavingRoad = nullptr;
    const MapObject* NameObject = nullptr;
    TJunctionInfo Junction;
    TJunctionHeadings Headings;
  };
  // The slots of the kept turns, made when first asked for in memory that
  // comes zeroed from the system and is written only where turns are kept:
  // a router that keeps a few hundred turns touches a few hundred slots'
  // pages, not the whole table. A slot of zeros is an empty slot: its tile
  // serial 0 names no tile (serials start at 1).
  class TArcTurnSlots {
   public:
    TArcTurnSlots() noexcept = default;
    TArcTurnSlots(const TArcTurnSlots&) = delete;
    TArcTurnSlots& operator=(const TArcTurnSlots&) = delete;
    ~TArcTurnSlots();
    bool empty() const noexcept { return m_count == 0; }
    size_t size() const noexcept { return m_count; }
    // Makes `count` empty slots (throws std::bad_alloc when the memory
    // cannot be had); nothing when they are made already.
    void Make(size_t count);
    TArcTurn& operator[](size_t slot) noexcept { return m_slots[slot]; }
    const TArcTurn& operator[](size_t slot) const noexcept { return m_slots[slot]; }

   private:
    TArcTurn* m_slots = nullptr;
    size_t m_count = 0;
  };
  TArcTurnSlots m_arcTurns;
  // What CreateTurn found out for CreateArcTurn: whether the turn came from
  // the junction's note in the tile used last without split points, the
  // bounds of the junction's roads and the object naming the junction.
  struct TTurnSource {
    bool Kept = false;
    Rect RoadsBounds;
    const MapObject* NameObject = nullptr;
  };
  void MakeTurn(VeldspireCore::Turn& turn, TJunctionInfo& junction, const Point& point, const ContourView* previous,
                const ContourView& next, const MapObject** leavingRoad, const TSplitPoints* splitPoints,
                const TurnContextOverrides* overrides, TJunctionHeadings* headings, TTurnSource* source);
  // The slot of the turn between two arcs.
  size_t ArcTurnSlot(uint64_t previousArc, uint64_t nextArc) const noexcept;

 private:
  // The turn-context tile of the point, from the cache or loaded into it;
  // the cache is emptied first when the profile or a database changed.
  TTurnContextTile& TurnContext(const Point& point);
  // Empties the turn-context cache when the profile or a database of the
  // map set changed since its tiles were loaded.
  void CheckTurnContext(const CMapDataBaseArray& all);
  // The note of the junction point in the tile, made (with its roads, name
  // and lights) when the point is met first.
  TTurnContextJunction& JunctionNote(TTurnContextTile& tile, const Point& point);
  // The roads, name and lights of the junction point in the tile.
  void FindJunctionRoads(TTurnContextTile& tile, const Point& point, TTurnContextJunction& junction);
  // Cuts the roads in m_turnCandidates (with m_turnCandidateBounds) into
  // the arms leaving the point, in the roads' order and along each road,
  // with the split points inserted into the roads they split.
  void CutArms(const Point& point, bool splitAtJunction, const TSplitPoints* splitPoints,
               const std::function<void(const TTurnContextArm&)>& visit);

  std::shared_ptr<VeldspireCore::Projection> m_projectionWithoutMap;
  std::unique_ptr<AStar::CRouter> m_rangeRouter;
};

}  // namespace Router
}  // namespace VeldspireCore
