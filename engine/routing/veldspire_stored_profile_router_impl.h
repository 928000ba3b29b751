// The members of TStoredProfileRouter that use the router of one profile;
// included where a router instantiates it, after that router's definition.
#pragma once

#include <utility>

#include "base/veldspire_result.h"
#include "routing/veldspire_stored_profile_router.h"

namespace VeldspireCore {
namespace Router {

// Passes the routing calls on to the router held in m_current, so SetBuiltInProfile must have
// succeeded once before any of them runs. Results and settings that live in the base class are
// copied across around those calls: the locale goes into the inner router, while the cost and the
// profile come back out of it.
template <class TInput, class TForProfile>
TStoredProfileRouter<TInput, TForProfile>::~TStoredProfileRouter() = default;

template <class TInput, class TForProfile>
void TStoredProfileRouter<TInput, TForProfile>::CalculateRoute(const RoutePointInternal& start,
                                                               const RoutePointInternal& end,
                                                               bool snapToNearestJunction, uint64_t* routeCost,
                                                               RouteCreationData* statistics) {
  m_current->CalculateRoute(start, end, snapToNearestJunction, routeCost, statistics);
  // Copied so that this router reports the cost of the inner calculation. If the calculation
  // throws, the earlier value stays.
  m_routeCalculationCost = m_current->RouteCalculationCost();
}

template <class TInput, class TForProfile>
void TStoredProfileRouter<TInput, TForProfile>::AppendRoute(Route& route) {
  // The locale may have changed here since the inner router was made, so it is handed over again
  // before the route is built.
  m_current->SetLocale(Locale());
  const TurnPass turns(*m_current);
  m_current->AppendRoute(route);
}

template <class TInput, class TForProfile>
void TStoredProfileRouter<TInput, TForProfile>::AppendRouteGeometry(Contour& contour,
                                                                    std::vector<TArcAndDirection>* arcs,
                                                                    const LRPoint* locationReference) {
  m_current->AppendRouteGeometry(contour, arcs, locationReference);
}

template <class TInput, class TForProfile>
void TStoredProfileRouter<TInput, TForProfile>::ClearRoute() {
  m_current->ClearRoute();
}

template <class TInput, class TForProfile>
void TStoredProfileRouter<TInput, TForProfile>::SetBuiltInProfile(uint64_t index) {
  // The pointer test matters on the first call: m_profileIndex is already 0 then, and index 0 must
  // still make a router.
  if (m_current && index == m_profileIndex) return;
  if (index >= BuiltInProfileCount()) throw Result(KErrorNotFound);
  // Built in a local, so a throw here or in SetLocale leaves m_current and m_profileIndex
  // untouched.
  std::unique_ptr<TForProfile> router = MakeRouter(index);
  router->SetLocale(Locale());
  m_current = std::move(router);
  m_profileIndex = index;
  m_profile = m_current->Profile();
  m_profileInternal = m_current->ProfileInternal();
}

template <class TInput, class TForProfile>
bool TStoredProfileRouter<TInput, TForProfile>::DrivingSideKnown() {
  return m_current->DrivingSideKnown();
}

}  // namespace Router
}  // namespace VeldspireCore
