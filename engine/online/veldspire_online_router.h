// OnlineRouter: the router of a map on the online map server. It has no
// road graph: each leg goes to the server as a route request through the
// database's OnlineRoute, and the route that comes back is the router's
// calculated leg.
#pragma once

#include <memory>

#include "routing/veldspire_router.h"

namespace VeldspireCore {

class CMap;
class CMapDataBase;

class OnlineRouter : public Router::CRouter {
 public:
  // The database answers the route requests and outlives the router.
  explicit OnlineRouter(CMapDataBase& db);
  ~OnlineRouter() override;

  // The database's online router type (1 to 4).
  VeldspireCore::RouterType RouterType() const override;
  // Sends start and end with the current profile, the built-in profile
  // index and the junction flag; the route returned replaces the calculated
  // leg. The server's failures pass on unchanged, leaving the leg as it
  // was. The cost and the statistics are set to 0.
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  // Appends copies of the leg's segments; nothing without a leg.
  void AppendRoute(Route& route) override;
  // KErrorUnimplemented.
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  void ClearRoute() override;
  // True for the online router types 1 and 2, whose server takes any
  // profile.
  bool CanSetProfile() override;
  // The server's built-in profiles are not known here: none are listed.
  // The index a request names is kept and sent, and the server decides
  // whether it has such a profile.
  void SetBuiltInProfile(uint64_t index) override;
  uint64_t BuiltInProfileIndex() const override { return m_builtInProfileIndex; }
  bool HandlesTrafficInfo() override { return false; }
  bool DrivingSideKnown() override;

  // The calculated leg; null before the first calculation and after
  // ClearRoute.
  const Route* CurrentRoute() const noexcept { return m_route.get(); }

 private:
  CMapDataBase& m_db;
  uint64_t m_builtInProfileIndex = 0;
  std::unique_ptr<Route> m_route;
};

// The router of a map's online database: a MapboxRouter with the
// database's key for online router type 5, else an OnlineRouter on it.
std::unique_ptr<Router::CRouter> CreateOnlineRouter(const std::shared_ptr<CMap>& map, CMapDataBase& db);

}  // namespace VeldspireCore
