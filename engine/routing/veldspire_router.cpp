// The router base: neutral optional operations, profile compilation, route
// creation and the dynamic routing information of a router.
#include "routing/veldspire_router.h"

#include <cmath>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_astar_router.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::Router {

namespace {

// The speed at a point without traffic information.
constexpr double KNoTrafficSpeed = 255;

}  // namespace

// The dynamic routing information receives *this while only the base part of the router exists, so
// the pure virtual operations cannot be called from its constructor. The compiled profile stays
// default-constructed here; SetProfileInternal has to run before it reflects the car profile.
CRouter::CRouter(std::shared_ptr<CMap> map, std::shared_ptr<VeldspireCore::Projection> projectionWithoutMap)
    : m_map(std::move(map)),
      m_profile(RouteProfileType::Car),
      m_dynamicRoutingInfo(std::make_shared<CDynamicRoutingInfo>(*this)),
      m_projectionWithoutMap(std::move(projectionWithoutMap)) {}

// Defined here because the header only forward-declares AStar::CRouter, and destroying
// m_rangeRouter needs the complete type.
CRouter::~CRouter() = default;

std::vector<TArcAndDirection> CRouter::NearestArcs(const RoutePointInternal&) { return {}; }

uint64_t CRouter::BuiltInProfileCount() { return 0; }

const RouteProfile* CRouter::BuiltInProfile(uint64_t) { return nullptr; }

// With a count of 0 no index is valid, so the call fails rather than being ignored.
void CRouter::SetBuiltInProfile(uint64_t) { throw Result(KErrorUnimplemented); }

uint64_t CRouter::BuiltInProfileIndex() const { return 0; }

std::shared_ptr<const TRoadTypeArray> CRouter::RoadTypeArray() { return nullptr; }

bool CRouter::ArcIntersects(const void*, const CPolygonSpeedLimit&) const { return false; }

Outline CRouter::Range(Point start, uint32_t maxCost) {
  // The reach in metres at the profile's fastest speed.
  const double reach = m_profile.Shortest ? double(maxCost)
                                          : double(maxCost) / KCostPerSecond *
                                                (double(KWeightScale) / m_profileInternal.MinWeight / 3.6);
  const int64_t h = int64_t(reach * 32);
  // The sums are made in 64 bits so that a square reaching past the coordinate range compares as
  // outside instead of wrapping round.
  const auto inside = [&](const Rect& extent) {
    return int64_t(start.x) - h >= extent.minX && int64_t(start.y) - h >= extent.minY &&
           int64_t(start.x) + h <= extent.maxX && int64_t(start.y) + h <= extent.maxY;
  };
  if (!m_rangeRouter || !inside(m_rangeRouter->Extent())) {
    // The area is half as wide again as the query needs, so that nearby starts can reuse the
    // router. With Shortest and a maxCost of 1000, h is 32000 and a is 48000, which leaves 16000
    // map units of slack on each side.
    const int64_t a = int64_t(reach * 32 * 1.5);
    const Rect area =
        Rect::Clamped(int64_t(start.x) - a, int64_t(start.y) - a, int64_t(start.x) + a, int64_t(start.y) + a);
    std::vector<CMapDataBase*> databases;
    if (const std::shared_ptr<CMapDataBaseArray> all = Map().MapDataBaseArray())
      for (const std::shared_ptr<CMapDataBase>& db : *all) databases.push_back(db.get());
    // Built in a local first: if construction throws, the router kept from earlier queries stays
    // in place.
    auto router = std::make_unique<AStar::CRouter>(m_map, databases, false, &area);
    m_rangeRouter = std::move(router);
  }
  // The calling router's profile, so that the area is the one its routes
  // would reach.
  m_rangeRouter->SetProfile(m_profile);
  // SetProfile only copies, so without this step the search would run on the profile compiled for
  // an earlier query.
  m_rangeRouter->SetProfileInternal();
  return m_rangeRouter->Range(start, maxCost);
}

std::vector<uint32_t> CRouter::TimeAndDistanceMatrix(const std::vector<Point>&, const std::vector<Point>&,
                                                     const LocationMatchParam&,
                                                     const std::function<void(double, double)>*) {
  throw Result(KErrorUnimplemented);
}

bool CRouter::MutuallyAccessible(const std::vector<RoutePointInternal>&, std::vector<uint32_t>*) {
  throw Result(KErrorUnimplemented);
}

Rect CRouter::Extent() { return Rect(); }

void CRouter::SetProfileInternal() {
  // This changes m_profile itself, so Profile() and routes created later show the changed value
  // too. It must precede the compilation below, which reads it.
  if (!DrivingSideKnown()) m_profile.CrossTrafficTurnTime = m_profile.TurnTime;
  std::shared_ptr<const TRoadTypeArray> roadTypes = RoadTypeArray();
  // Switching the information on or off only sets a flag; the compiled profile normally follows at
  // the next call of this method.
  m_profileInternal =
      TProfileInternal(m_profile, m_dynamicRoutingInfoEnabled ? m_dynamicRoutingInfo : nullptr, std::move(roadTypes));
}

std::unique_ptr<Route> CRouter::CreateRoute() {
  std::shared_ptr<VeldspireCore::Projection> projection = m_projectionWithoutMap;
  if (m_map) {
    // A map without a main database gives a null projection; m_projectionWithoutMap is not used as
    // a fallback there.
    const CMapDataBase* main = m_map->Db();
    projection = main ? main->Projection() : nullptr;
  }
  auto route = std::make_unique<Route>(m_profile, std::move(projection));
  AppendRoute(*route);
  return route;
}

CMap& CRouter::Map() const {
  if (!m_map) throw Result(KErrorGeneral);
  return *m_map;
}

double CRouter::GetTrafficInfoSpeed(const RoutePointInternal& point, uint32_t vehicleTypes) {
  // Leaving early also spares the search for the nearest arcs.
  if (!m_dynamicRoutingInfoEnabled || m_dynamicRoutingInfo->IsEmpty()) return KNoTrafficSpeed;
  return m_dynamicRoutingInfo->GetTrafficInfoSpeed(NearestArcs(point), vehicleTypes);
}

void CRouter::AddSpeedLimit(uint64_t id, const MPath& polygon, double speed, uint32_t vehicleTypes) {
  if (!HandlesTrafficInfo()) throw Result(KErrorUnimplemented);
  m_dynamicRoutingInfo->AddSpeedLimit(id, polygon, speed, vehicleTypes);
  // Handing over the same object again is deliberate: it gives the compiled profile a new id, by
  // which state kept for the old one, such as the turn-context cache, is recognised as outdated.
  // While disabled, the limit is only stored.
  if (m_dynamicRoutingInfoEnabled) m_profileInternal.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

void CRouter::AddSpeedLimit(uint64_t id, const std::vector<TArcAndDirection>& arcs, double speed,
                            uint32_t vehicleTypes) {
  if (!HandlesTrafficInfo()) throw Result(KErrorUnimplemented);
  m_dynamicRoutingInfo->AddSpeedLimit(id, arcs, speed, vehicleTypes);
  if (m_dynamicRoutingInfoEnabled) m_profileInternal.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

void CRouter::DeleteSpeedLimit(uint64_t id) {
  if (!HandlesTrafficInfo()) throw Result(KErrorUnimplemented);
  m_dynamicRoutingInfo->DeleteSpeedLimit(id);
  // A removal needs the new id just as an addition does.
  if (m_dynamicRoutingInfoEnabled) m_profileInternal.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

}  // namespace VeldspireCore::Router
