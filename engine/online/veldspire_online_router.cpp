/*
 * Gets route legs by asking a map database for them, and chooses which router a database is given.
 * CalculateRoute packs the two points, the profile and its index into one request and holds the
 * answer as the current leg. AppendRoute then adds that leg to a caller's route, and ClearRoute
 * drops it.
 */
#include "online/veldspire_online_router.h"

#include <cstdint>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_map_data.h"
#include "online/veldspire_mapbox_router.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore {

OnlineRouter::OnlineRouter(CMapDataBase& db) : CRouter(nullptr, db.Projection()), m_db(db) { SetProfileInternal(); }

OnlineRouter::~OnlineRouter() = default;

VeldspireCore::RouterType OnlineRouter::RouterType() const {
  return static_cast<VeldspireCore::RouterType>(m_db.OnlineRouterType());
}

void OnlineRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end,
                                  bool snapToNearestJunction, uint64_t* routeCost, RouteCreationData* statistics) {
  // Both outputs are reset before the request, so they hold no old figures even when OnlineRoute
  // throws.
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  RouteParam param;
  // The cast loses nothing, since SetBuiltInProfile refuses an index above 4294967295.
  param.ProfileIndex = static_cast<uint32_t>(m_builtInProfileIndex);
  param.Profile = m_profile;
  param.RoutePoints = {start, end};
  param.SnapToNearestJunction = snapToNearestJunction;
  // Made in full before it replaces the leg, so that a failure keeps it.
  auto route = std::make_unique<Route>(m_db.OnlineRoute(param));
  m_route = std::move(route);
}

void OnlineRouter::AppendRoute(Route& route) {
  if (m_route) RouteBuilder(route).Append(*m_route);
}

void OnlineRouter::AppendRouteGeometry(Contour&, std::vector<Router::TArcAndDirection>*, const LRPoint*) {
  throw Result(KErrorUnimplemented);
}

void OnlineRouter::ClearRoute() { m_route.reset(); }

bool OnlineRouter::CanSetProfile() {
  const int type = m_db.OnlineRouterType();
  return type == 1 || type == 2;
}

void OnlineRouter::SetBuiltInProfile(uint64_t index) {
  // The route request carries the index in 32 bits.
  if (index > UINT32_MAX) throw Result(KErrorNotFound);
  // A refused index leaves the earlier one in force; a new one counts from the next
  // CalculateRoute, and a leg already held stays as it is.
  m_builtInProfileIndex = index;
}

bool OnlineRouter::DrivingSideKnown() { return m_db.DrivingSideKnown(); }

std::unique_ptr<Router::CRouter> CreateOnlineRouter(const std::shared_ptr<CMap>& map, CMapDataBase& db) {
  // The map goes only to MapboxRouter; OnlineRouter works from the database alone.
  if (db.OnlineRouterType() == int(VeldspireCore::RouterType::Mapbox))
    return std::make_unique<MapboxRouter>(map, db.ApiKey());
  return std::make_unique<OnlineRouter>(db);
}

}  // namespace VeldspireCore
