// ThreadSafeNavigationState: the navigation state legends read while the
// navigator writes it.
#include "draw/veldspire_navigation_state.h"

#include <utility>

namespace VeldspireCore {

// The copied state shares the snapshot's Route object rather than duplicating it.
ThreadSafeNavigationState::ThreadSafeNavigationState(const LegendNavigationState& contents) : m_contents(contents) {}

void ThreadSafeNavigationState::Changed(bool route) noexcept {
  // Raised before the route serial, so a reader that sees a new route serial also finds the new
  // serial when it reads that afterwards.
  m_serial.fetch_add(1, std::memory_order_acq_rel);
  if (route) m_routeSerial.fetch_add(1, std::memory_order_acq_rel);
}

void ThreadSafeNavigationState::SetRoute(std::shared_ptr<VeldspireCore::Route> route) {
  std::shared_ptr<VeldspireCore::Route> previous;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    previous = std::exchange(m_contents.route, std::move(route));
    Changed(true);
  }
  // The previous route, when this was its last holder, is destroyed
  // outside the lock.
}

void ThreadSafeNavigationState::SetTurn(const NavigatorTurn& first, const NavigatorTurn* second,
                                        const NavigatorTurn* third, double distance, double time) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_contents.firstTurn = first;
  if (second) {
    m_contents.secondTurn = *second;
  } else {
    m_contents.secondTurn.Clear();
  }
  if (third) {
    m_contents.thirdTurn = *third;
  } else {
    m_contents.thirdTurn.Clear();
  }
  m_contents.distanceToDestination = distance;
  m_contents.timeToDestination = time;
  // Raised even if the values equal the old ones; only SetState compares first.
  Changed(false);
}

void ThreadSafeNavigationState::SetState(NavigationState state) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Leaves before the serial is raised, so repeated reports of one state cause no redraw.
  if (m_contents.state == state) return;
  m_contents.state = state;
  Changed(false);
}

void ThreadSafeNavigationState::SetTurnInstruction(const MString& text) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_contents.instruction = String(text);
  Changed(false);
}

String ThreadSafeNavigationState::TurnInstruction() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_contents.instruction;
}

LegendNavigationState ThreadSafeNavigationState::Get() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // The returned copy is made before the lock is released, as locals are destroyed after the
  // return value is built. The Route itself is shared, not copied, so the lock does not cover
  // later access to it.
  return m_contents;
}

}  // namespace VeldspireCore
