/*
 * Builds small road maps for tests, in memory or as VDM1 data, and routes over them with a
 * deliberately simple router. The map builders turn lists of roads and points into a database,
 * which RoadMap wraps in a CMap or a RoadListRouter takes directly. The router loads the roads
 * once, in its constructor, into a list with a parallel list of road type indices. CalculateRoute
 * then picks one road as the leg, and AppendRoute and AppendRouteGeometry report that leg, so they
 * throw KErrorNoRoute until a leg has been chosen.
 */
#include "support/veldspire_router_fixtures.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;

namespace VeldspireTest {

namespace {

// Map units per projected metre.
constexpr double KMapUnitsPerMetre = 32;

// Length of the road's first contour on the ellipsoid, unrounded. A contour view holds either
// outline points or plain points, so the matching pointer pair must be chosen before measuring.
double ArcLength(const CMapDataBase& db, const MapObject& road) {
  const ContourView view = road.ContourByIndex(0);
  if (view.HasOutlinePoints()) return ArcDistance(db, view.OutlinePoints(), view.OutlinePoints() + view.Points());
  return ArcDistance(db, view.PlainPoints(), view.PlainPoints() + view.Points());
}

// Normalizes a copy of the match parameters, so the caller's point stays as it was. A road
// distance of 100 m becomes 100 * 32 = 3200 map units.
double RoadDistanceInMapUnits(const RoutePointInternal& point) {
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  return match.MaxRoadDistance * KMapUnitsPerMetre;
}

}  // namespace

uint32_t RoadWord(uint32_t roadType, uint32_t bits) { return FeatureInfo(FeatureType(roadType)).RawValue() | bits; }

TJunctionInfo ArmJunction(const std::vector<ArmSpec>& arms, bool trafficLight) {
  // Built on the first call and shared by later ones; it is const, so one test cannot alter it for
  // the next.
  static const TProfileInternal car(RouteProfile(RouteProfileType::Car), nullptr, nullptr);
  std::vector<TRoadArcInfo> records;
  for (const ArmSpec& spec : arms) {
    TRoadArcInfo arm;
    // Turns a clockwise bearing from north into a counter-clockwise angle from east, in radians:
    // bearing 0 gives pi/2, 90 gives 0 and 180 gives -pi/2.
    arm.Angle = (90 - spec.bearing) * std::numbers::pi / 180;
    arm.RoadType.RouteInfo = spec.word;
    records.push_back(arm);
  }
  return TJunctionInfo(car, nullptr, records.data(), records.size(), 0, 1, trafficLight);
}

std::unique_ptr<CMapDataBase> MemoryRoadMapFrom(const RoadMapSpec& spec) {
  CWritableDataBaseParam param;
  param.projection = MercatorProjection();
  auto db = std::make_unique<CMemoryMapDataBase>(param);
  auto insert = [&db](const MapFeature& feature, MapObjectType type, const char* layer) {
    std::string text = feature.label;
    // Attributes follow the label in one string, each after a NUL: label "A" with "x=1" becomes
    // "A\0x=1". The std::string keeps its length, so the embedded NULs do not end it.
    for (const std::string& entry : feature.attributes) text += '\0' + entry;
    Outline path;
    Contour& contour = path.AppendContour();
    for (const Point& p : feature.points) contour.AppendPoint(OutlinePoint(p.x, p.y));
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, feature.featureWord);
    uint64_t id = 0;
    db->InsertMapObject(type, String(layer), path, String(text), info, id, false);
  };
  for (const MapFeature& road : spec.roads) insert(road, MapObjectType::Line, KRoadLayer);
  for (const MapFeature& point : spec.points) insert(point, MapObjectType::Point, KJunctionLayer);
  return db;
}

std::unique_ptr<CMapDataBase> MemoryRoadMap(const std::vector<RoadSpec>& roads) {
  RoadMapSpec spec;
  spec.roads = roads;
  return MemoryRoadMapFrom(spec);
}

std::unique_ptr<CMapDataBase> Vdm1RoadMapFrom(const RoadMapSpec& spec, size_t runLength) {
  return std::make_unique<CType1MapDataBase>(Vdm1RoadMapWriter(spec).Write().Stream(runLength));
}

std::unique_ptr<CMapDataBase> Vdm1RoadMap(const std::vector<RoadSpec>& roads, bool drivingSideKnown) {
  RoadMapSpec spec;
  spec.roads = roads;
  spec.drivingSideKnown = drivingSideKnown;
  return Vdm1RoadMapFrom(spec);
}

// The cast is to a reference, so a stream of another type throws std::bad_cast instead of yielding
// null.
ChunkedInputStream& Vdm1RoadMapStream(CMapDataBase& db) { return dynamic_cast<ChunkedInputStream&>(*db.Stream()); }

std::shared_ptr<CMap> RoadMap(std::unique_ptr<CMapDataBase> mainMap) {
  return RoadMap(std::move(mainMap), MakeFrameworkEngine());
}

std::shared_ptr<CMap> RoadMap(std::unique_ptr<CMapDataBase> mainMap, std::shared_ptr<FrameworkEngine> engine) {
  auto dataSet = std::make_shared<FrameworkMapDataSet>(std::move(engine), std::move(mainMap));
  return std::make_shared<CMap>(std::move(dataSet), 256, 256);
}

MultiRoadMap::MultiRoadMap(std::unique_ptr<CMapDataBase> mainMap, const std::vector<Vdm1Writer>& moreMaps)
    : map(RoadMap(std::move(mainMap))) {
  for (const Vdm1Writer& writer : moreMaps) Load(writer);
}

// The temporary file joins the list before loading, so it outlives this call. A failed load is
// thrown as its Result.
void MultiRoadMap::Load(const Vdm1Writer& writer) {
  files.push_back(std::make_unique<TempFile>(writer.Write().bytes));
  const Result loaded = map->DataSet()->LoadMapData(FilePolicy::Default, String(files.back()->Path()), "", nullptr);
  if (loaded != KErrorNone) throw loaded;
}

// Each database type has its own way to load a layer, so the dynamic type decides; a database that
// is neither VDM1 nor in-memory throws std::bad_cast.
std::vector<std::unique_ptr<MapObject>> RoadObjects(CMapDataBase& db) {
  if (auto* type1 = dynamic_cast<CType1MapDataBase*>(&db)) {
    Vdm1Request request;
    request.layer = "roads";
    return Vdm1Load(*type1, request);
  }
  LayerDataParam request;
  request.layer = String("roads");
  return dynamic_cast<CMemoryMapDataBase&>(db).LoadLayerObjects(request);
}

RoadListRouter::RoadListRouter(std::shared_ptr<CMap> map, bool handlesTrafficInfo)
    : CRouter(std::move(map)), m_main(Map().Db()), m_handlesTrafficInfo(handlesTrafficInfo) {
  TRoadTypeSet set;
  const std::shared_ptr<CMapDataBaseArray> databases = Map().MapDataBaseArray();
  if (!databases->empty()) m_drivingSideKnown = databases->front()->DrivingSideKnown();
  // One set numbers the road types of all databases, so an index means the same type whichever map
  // a road came from.
  for (const auto& db : *databases) LoadRoads(*db, set);
  m_roadTypes = set.Array();
  // Comes last, so that the overrides RoadTypeArray() and DrivingSideKnown() already have their
  // values.
  SetProfileInternal();
}

RoadListRouter::RoadListRouter(std::unique_ptr<CMapDataBase> db)
    : CRouter(nullptr, db->Projection()), m_ownDb(std::move(db)), m_main(m_ownDb.get()) {
  TRoadTypeSet set;
  m_drivingSideKnown = m_main->DrivingSideKnown();
  LoadRoads(*m_main, set);
  m_roadTypes = set.Array();
  SetProfileInternal();
}

void RoadListRouter::LoadRoads(CMapDataBase& db, TRoadTypeSet& set) {
  db.LoadRoads(
      [&](std::unique_ptr<MapObject> road) {
        // Both lists grow together, so entry i of each describes the same road. The type is taken
        // before the road is moved away.
        m_roadTypeIndex.push_back(set.AddRouteInfo(*road, road->FeatureInfo()));
        m_roads.push_back(std::move(road));
        return true;
      },
      db.Extent(), nullptr);
}

const MapObject* RoadListRouter::Road(const char* label) const {
  for (const auto& road : m_roads)
    if (road->Label() == label) return road.get();
  return nullptr;
}

size_t RoadListRouter::RoadIndex(const char* label) const {
  size_t i = 0;
  while (i < m_roads.size() && !(m_roads[i]->Label() == label)) i++;
  return i;
}

uint32_t RoadListRouter::RoadLength(const MapObject& road) const {
  // Rounds to the nearest metre, halves upwards: 12.5 m counts as 13.
  return uint32_t(std::lround(ArcLength(*m_main, road)));
}

// The end point and the snapping flag are ignored, since a leg is a single road chosen from the
// start. Outputs and the old leg are reset first, so finding no road leaves no leg behind.
void RoadListRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal&, bool,
                                    uint64_t* routeCost, RouteCreationData* statistics) {
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  m_leg = nullptr;
  m_routeCalculationCost = m_roads.size();
  double nearest = RoadDistanceInMapUnits(start);
  for (size_t i = 0; i < m_roads.size(); i++) {
    const double distance = m_roads[i]->DistanceFromPoint(PointFP(start.Point.x, start.Point.y));
    // The limit starts at the allowed reach and shrinks with each match. Equality counts, so a
    // road exactly at the reach is accepted and the later of two equally near roads wins:
    // distances 500, 200, 200 select the third.
    if (distance <= nearest) {
      nearest = distance;
      m_leg = m_roads[i].get();
      m_legIndex = i;
    }
  }
  if (!m_leg) throw Result(KErrorNoRoadsNearStartOfRoute);
  const uint32_t cost =
      m_profileInternal.ArcCostForIndex(m_leg, m_roadTypeIndex[m_legIndex], RoadLength(*m_leg), false, true);
  if (cost == KNoCost) throw Result(KErrorRouteStartAndEndNotConnected);
  if (routeCost) *routeCost = cost;
}

void RoadListRouter::AppendRoute(Route& route) {
  if (!m_leg) throw Result(KErrorNoRoute);
  const double distance = ArcLength(*m_main, *m_leg);
  const TExtendedRoadType& roadType = (*m_roadTypes)[m_roadTypeIndex[m_legIndex]];
  // The time is computed from whole metres while the segment keeps the exact length: 12.6 m is
  // timed as 13.
  const double time = m_profileInternal.ArcTime(m_leg, roadType, int32_t(std::lround(distance)), true);
  auto segment = std::make_shared<RouteSegment>(m_leg->FeatureInfo(), m_leg->Label(), String(), String(), distance,
                                                time, 0.0, m_leg->ContourByIndex(0), 0, Turn(), String());
  route.Segments.push_back(std::move(segment));
  // Totals are added to, not replaced, so a route can collect several legs.
  route.Distance += distance;
  route.Time += time;
}

void RoadListRouter::AppendRouteGeometry(Contour& contour, std::vector<TArcAndDirection>* arcs, const LRPoint*) {
  if (!m_leg) throw Result(KErrorNoRoute);
  contour.AppendContour(m_leg->ContourByIndex(0));
  // The arc's identity is the road object's address, and true means along its geometry.
  if (arcs) arcs->push_back({m_leg, true});
}

std::vector<TArcAndDirection> RoadListRouter::NearestArcs(const RoutePointInternal& point) {
  std::vector<TArcAndDirection> arcs;
  const double reach = RoadDistanceInMapUnits(point);
  for (const auto& road : m_roads) {
    if (road->DistanceFromPoint(PointFP(point.Point.x, point.Point.y)) > reach) continue;
    arcs.push_back({road.get(), true});
    arcs.push_back({road.get(), false});
  }
  return arcs;
}

bool RoadListRouter::ArcIntersects(const void* arc, const CPolygonSpeedLimit& limit) const {
  // Valid only for arcs that are MapObject addresses, as NearestArcs and AppendRouteGeometry hand
  // out.
  const auto* road = static_cast<const MapObject*>(arc);
  const Rect box = road->CBox();
  const Rect& area = limit.Bounds();
  // Cheap rejection before the exact distance test. Boxes that merely touch go on: a maxX of 100
  // against a minX of 100 passes, 99 against 100 does not.
  if (box.maxX < area.minX || box.minX > area.maxX || box.maxY < area.minY || box.minY > area.maxY) return false;
  return limit.Polygon().DistanceFrom(*road) <= 0;
}

}  // namespace VeldspireTest
