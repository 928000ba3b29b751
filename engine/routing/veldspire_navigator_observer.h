// MNavigatorObserver: what a navigator tells its observer (the framework
// that owns it): routes it calculated, the turns ahead while a route is
// followed and its state. NavigationState is the state an observer sees.
#pragma once

#include <cstdint>
#include <memory>

namespace VeldspireCore {

class NavigatorTurn;
class Route;

// The navigator's state as observers see it.
enum class NavigationState : int32_t {
  // No route, or navigation disabled.
  None = 0,
  // A route and navigation enabled, but no position accepted yet.
  NoPosition = 1,
  // On the route, with turn information available.
  Turn = 2,
  // Off the route (also after a failed re-route).
  OffRoute = 3,
  // A route is being calculated (re-routing).
  Routing = 4,
  // Re-routing calculated a new route.
  NewRoute = 5,
  // On the route but travelling against it: a U-turn is needed.
  TurnRound = 6,
  // On the route, less than 25 m from the end of the current section.
  Arrival = 7,
  // The first position on the route after it was started.
  Departure = 8
};

// Every operation does nothing by default; an observer overrides what it
// needs. The navigator calls them on the thread that causes the event.
class MNavigatorObserver {
 public:
  virtual ~MNavigatorObserver() = default;
  // A route was calculated.
  virtual void OnRoute(std::shared_ptr<Route> /*route*/) {}
  // An asynchronous route request finished (on the routing thread).
  virtual void OnRouteAsync() {}
  // During navigation: the first turn ahead, the second and the
  // continuation turn (either may be null), the distance to the
  // destination in metres and the estimated time to it in seconds.
  virtual void OnTurn(const NavigatorTurn& /*first*/, const NavigatorTurn* /*second*/,
                      const NavigatorTurn* /*continuation*/, double /*distance*/, double /*time*/) {}
  // The navigation state changed.
  virtual void OnState(NavigationState /*state*/) {}
};

}  // namespace VeldspireCore
