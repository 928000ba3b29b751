// Framework: the observer list and the notifications.
//
// The list is walked by the thread that changed something, which for map
// changes may be the asynchronous loader's, while the owner adds and
// removes observers: it has a lock of its own, and observers are called
// outside it, from the live observers taken under it. An observer's last
// reference may be dropped inside these calls, so strong references are
// always released after the lock.
#include <algorithm>
#include <vector>

#include "framework/veldspire_framework.h"

namespace VeldspireCore {

namespace {

using ObserverList = std::vector<std::weak_ptr<MFrameworkObserver>>;

void EraseExpired(ObserverList& observers) {
  std::erase_if(observers, [](const std::weak_ptr<MFrameworkObserver>& entry) { return entry.expired(); });
}

}  // namespace

void Framework::DeleteNullObservers() {
  const std::lock_guard lock(m_observerMutex);
  EraseExpired(m_observers);
}

void Framework::AddObserver(std::weak_ptr<MFrameworkObserver> observer) {
  const std::shared_ptr<MFrameworkObserver> live = observer.lock();
  std::vector<std::shared_ptr<MFrameworkObserver>> held;
  const std::lock_guard lock(m_observerMutex);
  EraseExpired(m_observers);
  if (!live) return;
  held.reserve(m_observers.size());
  for (const std::weak_ptr<MFrameworkObserver>& entry : m_observers) {
    held.push_back(entry.lock());
    if (held.back() == live) return;
  }
  m_observers.push_back(std::move(observer));
}

void Framework::RemoveObserver(std::weak_ptr<MFrameworkObserver> observer) {
  const std::shared_ptr<MFrameworkObserver> live = observer.lock();
  if (!live) return;
  std::vector<std::shared_ptr<MFrameworkObserver>> held;
  const std::lock_guard lock(m_observerMutex);
  held.reserve(m_observers.size());
  std::erase_if(m_observers, [&](const std::weak_ptr<MFrameworkObserver>& entry) {
    held.push_back(entry.lock());
    return !held.back() || held.back() == live;
  });
}

void Framework::NotifyObservers(const std::function<void(MFrameworkObserver&)>& function) {
  std::vector<std::shared_ptr<MFrameworkObserver>> live;
  bool expiredSeen = false;
  {
    const std::lock_guard lock(m_observerMutex);
    if (m_observers.empty()) return;
    live.reserve(m_observers.size());
    for (const std::weak_ptr<MFrameworkObserver>& entry : m_observers) {
      if (std::shared_ptr<MFrameworkObserver> observer = entry.lock()) {
        live.push_back(std::move(observer));
      } else {
        expiredSeen = true;
      }
    }
  }
  for (const std::shared_ptr<MFrameworkObserver>& observer : live) function(*observer);
  if (expiredSeen) DeleteNullObservers();
}

void Framework::ViewChanged() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
}

void Framework::MapChanged() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnMapChange(); });
}

void Framework::StyleChanged() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnStyleChange(); });
}

void Framework::LayerChanged() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnLayerChange(); });
}

void Framework::NoticeChanged() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnNoticeChange(); });
}

void Framework::FrameworkDestroyed() {
  NotifyObservers([](MFrameworkObserver& observer) { observer.OnFrameworkDestroyed(); });
}

}  // namespace VeldspireCore
