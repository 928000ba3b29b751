// Turn creation: the analysis of one junction of a found path. The roads
// meeting at the junction are cut into arms leaving it, the arms by which
// the route arrives and leaves are found by the route's own neighbouring
// points, and the junction info is built from the arms. The roads and the
// junction and traffic-light points of one 2,048 m tile are cached, since a
// route passes many junctions of one tile.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore::Router {

namespace {

// The side of a cached tile in map units (2,048 m), a power of two, so
// that tile corners are the point with the low bits cleared.
constexpr int64_t KTileSize = 65536;
constexpr size_t KNone = std::numeric_limits<size_t>::max();
// The feature types of arms that come from the route's geometry alone: an
// arriving road that is no map object, and a leaving one.
constexpr FeatureType KUnknownRouteType = FeatureType(31);
constexpr FeatureType KGenericRoadType = FeatureType(22);
constexpr FeatureType KJunctionType = ThreeLetterFeatureType("jct");

// The texts of the junction search, made once for the process.
const String& JunctionLayer() {
  static const String text("amenity/minor");
  return text;
}
const String& JunctionReferenceKey() {
  static const String text("_jr");
  return text;
}
const String& JunctionCondition() {
  static const String text("(@feature_type=='jct')");
  return text;
}
const String& JunctionOrTrafficLightCondition() {
  static const String text("(@feature_type=='jct') or (@feature_type=='trf')");
  return text;
}

bool IsJunctionWord(FeatureInfo info) noexcept { return !info.IsRoute() && info.Type() == KJunctionType; }

int32_t Clamped(int64_t value) noexcept {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The rectangle from one unit below to one unit above the point on each
// axis, in which a road touching the point lies.
Rect NearRectangle(int32_t x, int32_t y) noexcept {
  return Rect(Clamped(int64_t(x) - 1), Clamped(int64_t(y) - 1), Clamped(int64_t(x) + 1), Clamped(int64_t(y) + 1));
}

// The tile corner of a coordinate: its low 16 bits cleared, so that
// negative coordinates round down.
int64_t TileCorner(int32_t v) noexcept { return int64_t(v) & ~(KTileSize - 1); }

bool IsJunctionPoint(const OutlinePoint& p, const Point& junction) noexcept {
  return p.x == junction.x && p.y == junction.y && p.type == PointType::OnCurve;
}

// Whether the geometry starts at the junction (else it ends there).
bool StartsAt(const ContourView& geometry, const Point& junction) {
  return IsJunctionPoint(geometry.Point(0), junction);
}

// The point next to the junction on the geometry.
OutlinePoint Neighbour(const ContourView& geometry, const Point& junction) {
  return StartsAt(geometry, junction) ? geometry.Point(1) : geometry.Point(geometry.Points() - 2);
}

// The direction in which the geometry leaves the junction.
double AngleAway(const ContourView& geometry, const Point& junction) {
  float start = 0;
  float end = 0;
  GetArcAngles(geometry, StartsAt(geometry, junction), KTurnHeadingDistanceSquared, start, end);
  return start;
}

// The road's word as seen on an arm leaving the junction: bit 26 then says
// that the arm cannot be driven away from the junction.
uint32_t ArmWord(uint32_t word, bool alongGeometry) noexcept {
  if (!(word & FeatureInfo::KRouteMask)) return word;
  const bool oneWay = word & FeatureInfo::KOneWay;
  const bool backward = word & FeatureInfo::KOneWayBackward;
  word &= ~FeatureInfo::KOneWayBackward;
  if (oneWay && (alongGeometry ? backward : !backward)) word |= FeatureInfo::KOneWayBackward;
  return word;
}

TRoadArcInfo RouteArm(const TExtendedRoadType& roadType, double angle) {
  TRoadArcInfo arm;
  arm.Angle = angle;
  arm.RoadType = roadType;
  return arm;
}

// Inserts the split points into the copy of a road: each between the first
// pair of consecutive points that it split, in either order.
void InsertSplitPoints(std::vector<OutlinePoint>& points, const CRouter::TSplitPoints& splitPoints) {
  for (const auto& [before, inserted, after] : splitPoints) {
    if (points.size() < 2) return;
    for (size_t i = 0; i + 1 < points.size(); i++) {
      if ((points[i] == before && points[i + 1] == after) || (points[i] == after && points[i + 1] == before)) {
        points.insert(points.begin() + std::ptrdiff_t(i) + 1, inserted);
        break;
      }
    }
  }
}

}  // namespace

void CRouter::LoadTurnContext(const Point& point) {
  m_turnContextProfileId = m_profileInternal.Id;
  m_turnContextRoads.clear();
  m_turnContextPoints.clear();
  const int64_t x = TileCorner(point.x);
  const int64_t y = TileCorner(point.y);
  m_turnContextTile = Rect(int32_t(x), int32_t(y), Clamped(x + KTileSize), Clamped(y + KTileSize));
  try {
    std::vector<CMapDataBase*> databases;
    const std::shared_ptr<CMapDataBaseArray> all = m_map->MapDataBaseArray();
    for (const std::shared_ptr<CMapDataBase>& db : *all) databases.push_back(db.get());
    LoadData(databases, m_turnContextRoads, m_turnContextTile, &m_profileInternal, true, true, nullptr);
    // The junctions and traffic lights of every database, as the roads:
    // where the roads are split over several maps (one a degree square)
    // each map holds the points of its own part.
    for (CMapDataBase* db : databases) {
      if (!db) continue;
      std::vector<std::unique_ptr<MapObject>> found;
      db->FindInLayer(JunctionLayer(), ClipRegion(m_turnContextTile), found, &JunctionOrTrafficLightCondition());
      for (std::unique_ptr<MapObject>& object : found) {
        const bool junction = IsJunctionWord(object->FeatureInfo());
        m_turnContextPoints.push_back({std::move(object), junction});
      }
    }
  } catch (...) {
    // A part of the tile must not pass for the whole of it: the next call
    // loads it again.
    m_turnContextTile = Rect();
    m_turnContextRoads.clear();
    m_turnContextPoints.clear();
    throw;
  }
}

void CRouter::CreateTurn(VeldspireCore::Turn& turn, TJunctionInfo& junction, const Point& point,
                         const ContourView* previous, const ContourView& next, const MapObject** leavingRoad,
                         const TSplitPoints* splitPoints, const TurnContextOverrides* overrides) {
  turn = VeldspireCore::Turn();
  junction = TJunctionInfo();
  if (leavingRoad) *leavingRoad = nullptr;
  m_turnOverrideRoads.clear();
  if (!m_map || (previous && previous->Points() < 2) || next.Points() < 2) return;

  // The candidate roads, and the junction's name, reference and lights.
  const Rect near = NearRectangle(point.x, point.y);
  std::vector<const MapObject*> candidates;
  bool trafficLight = false;
  if (overrides) {
    if (CMapDataBase* main = m_map->Db()) {
      for (uint64_t id : overrides->RoadObjectIds) {
        std::unique_ptr<MapObject> road = main->LoadObjectById(id);
        if (road) m_turnOverrideRoads.push_back(std::move(road));
      }
      std::vector<std::unique_ptr<MapObject>> found;
      main->FindInLayer(JunctionLayer(), ClipRegion(near), found, &JunctionCondition());
      if (!found.empty()) {
        turn.JunctionName = found.front()->StringAttributeForLocale(Text(), m_locale.c_str());
        turn.JunctionRef = found.front()->StringAttributes().Attribute(JunctionReferenceKey());
      }
    }
    for (const std::unique_ptr<MapObject>& road : m_turnOverrideRoads) candidates.push_back(road.get());
    trafficLight = overrides->TrafficLight;
  } else {
    const Rect& tile = m_turnContextTile;
    const bool outside = tile.IsEmpty() || point.x < tile.minX || point.y < tile.minY ||
                         int64_t(point.x) >= int64_t(tile.minX) + KTileSize ||
                         int64_t(point.y) >= int64_t(tile.minY) + KTileSize;
    if (outside || m_turnContextProfileId != m_profileInternal.Id) LoadTurnContext(point);
    for (const std::unique_ptr<MapObject>& road : m_turnContextRoads)
      if (road->Intersects(near)) candidates.push_back(road.get());
    bool named = false;
    for (const TTurnContextPoint& entry : m_turnContextPoints) {
      const Rect box = entry.Object->CBox();
      if (box.minX != point.x || box.minY != point.y) continue;
      if (entry.Junction) {
        if (named) continue;
        named = true;
        turn.JunctionName = entry.Object->StringAttributeForLocale(Text(), m_locale.c_str());
        turn.JunctionRef = entry.Object->StringAttributes().Attribute(JunctionReferenceKey());
      } else {
        trafficLight = true;
      }
    }
  }

  const OutlinePoint nextNeighbour = Neighbour(next, point);
  const OutlinePoint previousNeighbour = previous ? Neighbour(*previous, point) : OutlinePoint();

  // The arms leaving the junction, and which of them the route takes.
  std::vector<TRoadArcInfo> arms;
  size_t arriving = KNone;
  size_t leaving = KNone;
  const MapObject* leavingObject = nullptr;
  if (previous) {
    std::vector<OutlinePoint> points;
    for (const MapObject* road : candidates) {
      if (road->Contours() != 1) continue;
      const ContourView view = road->ContourByIndex(0);
      points.clear();
      for (size_t i = 0; i < view.Points(); i++) points.push_back(view.Point(i));
      if (splitPoints) InsertSplitPoints(points, *splitPoints);
      const TExtendedRoadType roadType(*road);
      auto addArm = [&](bool alongGeometry, double angle, const OutlinePoint& firstAway) {
        TRoadArcInfo arm = RouteArm(roadType, angle);
        arm.RoadType.RouteInfo = ArmWord(roadType.RouteInfo, alongGeometry);
        arms.push_back(arm);
        if (firstAway == previousNeighbour) arriving = arms.size() - 1;
        if (firstAway == nextNeighbour) {
          leaving = arms.size() - 1;
          if (!leavingObject) leavingObject = road;
        }
      };
      const size_t n = points.size();
      for (size_t j = 0; j < n; j++) {
        if (!IsJunctionPoint(points[j], point)) continue;
        float start = 0;
        float end = 0;
        if (j > 0) {
          GetArcAngles(points.data(), points.data() + j + 1, false, KTurnHeadingDistanceSquared, start, end);
          addArm(false, start, points[j - 1]);
        }
        if (j + 1 < n) {
          GetArcAngles(points.data() + j, points.data() + n, true, KTurnHeadingDistanceSquared, start, end);
          addArm(true, start, points[j + 1]);
        }
      }
    }
  }

  // The leaving road when no arm showed it: the only candidate, or the
  // first that also touches the next geometry's neighbour.
  if (!leavingObject) {
    if (candidates.size() == 1) {
      leavingObject = candidates.front();
    } else {
      const Rect nearNeighbour = NearRectangle(nextNeighbour.x, nextNeighbour.y);
      for (const MapObject* road : candidates) {
        if (road->Intersects(nearNeighbour)) {
          leavingObject = road;
          break;
        }
      }
    }
  }
  if (leavingRoad) *leavingRoad = leavingObject;
  if (!previous) return;

  const TExtendedRoadType leavingType =
      leavingObject ? TExtendedRoadType(*leavingObject) : TExtendedRoadType(FeatureInfo(KGenericRoadType));
  // A route that turns back along the road it came by arrives and leaves by
  // one arm; the leaving side then gets an arm of its own.
  if (arriving != KNone && arriving == leaving) leaving = KNone;
  if (arriving == KNone && leaving == KNone) arms.clear();
  if (arriving == KNone) {
    arms.push_back(RouteArm(TExtendedRoadType(FeatureInfo(KUnknownRouteType)), AngleAway(*previous, point)));
    arriving = arms.size() - 1;
  }
  if (leaving == KNone) {
    arms.push_back(RouteArm(leavingType, AngleAway(next, point)));
    leaving = arms.size() - 1;
  }
  junction = TJunctionInfo(m_profileInternal, nullptr, arms.data(), arms.size(), arriving, leaving, trafficLight);
}

}  // namespace VeldspireCore::Router
