// The navigation state that legends show: the navigator's route, turns and
// state arrive on the navigator's thread while legends are drawn on
// another. ThreadSafeNavigationState is the store between the two; drawing
// works on a LegendNavigationState snapshot taken under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/veldspire_string.h"
#include "routing/veldspire_navigator_observer.h"
#include "routing/veldspire_navigator_turn.h"

namespace VeldspireCore {

class Route;

// A copy of the whole state at one moment.
struct LegendNavigationState {
  std::shared_ptr<VeldspireCore::Route> route;
  NavigationState state = NavigationState::None;
  // The turn being announced, the one after it and the one after that
  // (empty turns where there is none).
  NavigatorTurn firstTurn;
  NavigatorTurn secondTurn;
  NavigatorTurn thirdTurn;
  // Metres and seconds, as passed with the turns.
  double distanceToDestination = 0;
  double timeToDestination = 0;
  // Set by the application; empty when the legend makes the text itself.
  String instruction;
};

// Every field is guarded by one mutex; each operation holds it for its
// whole copy, so a snapshot never mixes two updates. Two counters tell
// readers cheaply whether to redraw (the serial: any change a legend
// shows) or to recompute what depends on the route (the route serial).
// They are atomics, raised under the lock and read without it. Taking the
// lock throws std::system_error when the system refuses it.
class ThreadSafeNavigationState {
 public:
  // No route, state None, empty turns, zero distances, no instruction,
  // both serials 0.
  ThreadSafeNavigationState() = default;
  // A state holding a copy of the snapshot, with both serials 0.
  explicit ThreadSafeNavigationState(const LegendNavigationState& contents);
  ThreadSafeNavigationState(const ThreadSafeNavigationState&) = delete;
  ThreadSafeNavigationState& operator=(const ThreadSafeNavigationState&) = delete;

  // Stores the route (null for none); raises both serials.
  void SetRoute(std::shared_ptr<VeldspireCore::Route> route);
  // Copies the turns, an empty turn where a pointer is null, and the
  // distance and time to the destination; raises the serial.
  void SetTurn(const NavigatorTurn& first, const NavigatorTurn* second, const NavigatorTurn* third, double distance,
               double time);
  // Stores the state; a new value raises the serial (a turn notice shows
  // texts of the states themselves, such as "rerouting..."), the same
  // value changes nothing.
  void SetState(NavigationState state);
  // Stores the instruction text; raises the serial.
  void SetTurnInstruction(const MString& text);
  String TurnInstruction() const;
  LegendNavigationState Get() const;

  uint32_t Serial() const noexcept { return m_serial.load(std::memory_order_acquire); }
  uint32_t RouteSerial() const noexcept { return m_routeSerial.load(std::memory_order_acquire); }

 private:
  // Raises the serial, and the route serial when `route` is set; called
  // with the lock held.
  void Changed(bool route) noexcept;

  mutable std::mutex m_mutex;
  LegendNavigationState m_contents;
  std::atomic<uint32_t> m_serial{0};
  std::atomic<uint32_t> m_routeSerial{0};
};

}  // namespace VeldspireCore
