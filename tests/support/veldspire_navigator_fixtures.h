// Navigator fixtures: a small grid town with its A* route data and a road
// of its own that no other road reaches, and an observer that records what
// the navigator tells it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routing/veldspire_navigator_observer.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore {
class CMap;
}

namespace VeldspireTest {

// A 6 by 6 grid town (blocks of 100 m) with route table 10, and an island
// road far from it; each call makes a map of its own.
std::shared_ptr<VeldspireCore::CMap> NavigatorTown();
// The junction at column x, row y of the town.
VeldspireCore::RoutePointInternal NavigatorJunction(int32_t x, int32_t y);
// A point on the island road.
VeldspireCore::RoutePointInternal NavigatorIsland();

// A crossing at the equator (32 map units a metre): Long Road runs east
// from (100000, 100000) through the junction at (110000, 100000) to
// (130000, 100000); North Road runs north from the junction to
// (110000, 115000). With route table 10, cut short when asked, so that
// routing on it fails as corrupt.
std::shared_ptr<VeldspireCore::CMap> NavigatorCrossing(bool corruptRouteTable = false);
// A route point at the map position.
VeldspireCore::RoutePointInternal NavigatorPoint(int32_t x, int32_t y);

// Records the observer calls as "route", "empty route", "async" and
// "state <name>", in order, from any thread.
class NavigatorTestLog : public VeldspireCore::MNavigatorObserver {
 public:
  void OnRoute(std::shared_ptr<VeldspireCore::Route> route) override;
  void OnRouteAsync() override;
  void OnState(VeldspireCore::NavigationState state) override;
  // Recorded as "turn"; the turns are kept.
  void OnTurn(const VeldspireCore::NavigatorTurn& first, const VeldspireCore::NavigatorTurn* second,
              const VeldspireCore::NavigatorTurn* continuation, double distance, double time) override;
  // The first turn of the last OnTurn, and how many there were.
  VeldspireCore::NavigatorTurn LastTurn() const;
  size_t TurnCount() const;

  std::vector<std::string> Events() const;
  void Clear();
  // Waits up to a minute until OnRouteAsync has been called `count` times
  // in all; false on time-out.
  bool WaitForAsync(size_t count);
  size_t AsyncCount() const;
  std::thread::id AsyncThread() const;
  // Called after each event is recorded, outside the log's lock.
  void SetReaction(std::function<void(const std::string&)> reaction) { m_reaction = std::move(reaction); }

 private:
  void Add(const std::string& event);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
  size_t m_asyncCount = 0;
  size_t m_turnCount = 0;
  std::unique_ptr<VeldspireCore::NavigatorTurn> m_lastTurn;
  std::thread::id m_asyncThread;
  std::function<void(const std::string&)> m_reaction;
};

}  // namespace VeldspireTest
