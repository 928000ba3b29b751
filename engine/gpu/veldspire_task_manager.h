// The keys of vector tiles and label sets, and TaskManager, the queue
// between the GUI thread that asks for them and the worker threads that
// build them.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "framework/veldspire_view_state.h"

namespace VeldspireCore {

// The key of a vector tile.
struct VectorTileSpec {
  int32_t x = 0;
  int32_t y = 0;
  int32_t zoom = 0;
  // 0: the objects of the read-only map databases; 1: of the writable ones.
  int32_t dataKind = 0;
  // The style generation the key was requested with, or, in a finished
  // tile, the one current when it was finished; 0 marks an invalidated
  // tile.
  int32_t generation = 0;

  // The key that stops the tile threads.
  static VectorTileSpec StopKey() noexcept { return VectorTileSpec{0, 0, INT32_MIN, 0, 0}; }
  bool IsStopKey() const noexcept { return zoom == INT32_MIN; }
  VectorTileXYZ Address() const noexcept { return VectorTileXYZ(x, y, zoom); }

  friend bool operator==(const VectorTileSpec&, const VectorTileSpec&) noexcept = default;
  // By zoom, x, y and data kind, then generation compared unsigned.
  friend bool operator<(const VectorTileSpec& a, const VectorTileSpec& b) noexcept {
    if (a.zoom != b.zoom) return a.zoom < b.zoom;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    if (a.dataKind != b.dataKind) return a.dataKind < b.dataKind;
    return uint32_t(a.generation) < uint32_t(b.generation);
  }
};

// The key of a label set: the view the labels are drawn for and the
// server's label generation.
struct TLabelSetSpec {
  ViewState viewState;
  int32_t generation = 0;

  // The key that stops the label thread: a view of width -1.
  static TLabelSetSpec StopKey() {
    TLabelSetSpec key;
    key.viewState.Width = -1;
    return key;
  }
  bool IsStopKey() const noexcept { return viewState.Width < 0; }

  friend bool operator==(const TLabelSetSpec& a, const TLabelSetSpec& b) noexcept {
    return a.viewState == b.viewState && a.generation == b.generation;
  }
  // By view state alone: a key in progress stands for every generation of
  // its view.
  friend bool operator<(const TLabelSetSpec& a, const TLabelSetSpec& b) noexcept { return a.viewState < b.viewState; }
};

// CPU data an upload on the GUI thread has finished with. It is handed
// back to a worker to free: it came from that worker's allocator, whose
// lock the workers take all the time while they build, and a frame must
// not wait for it.
struct TUploadLeftovers {
  virtual ~TUploadLeftovers() = default;
};

// Whether a pending key survives the arrival of `key`: tile keys of the
// same zoom and no older generation survive, label keys only when equal.
inline bool TaskKeySurvives(const VectorTileSpec& pending, const VectorTileSpec& key) noexcept {
  return pending.zoom == key.zoom && uint32_t(pending.generation) >= uint32_t(key.generation);
}
inline bool TaskKeySurvives(const TLabelSetSpec& pending, const TLabelSetSpec& key) noexcept { return pending == key; }

// Keys waiting, keys being built and results waiting for the GUI thread,
// under one mutex. Keys are built newest first; a key whose result waits
// is not queued again. A key whose build failed
// is remembered with the failure epoch it failed in and is not queued
// again until the epoch changes (the server changes it on every style and
// map-data change), so that a failing database is not read again on every
// frame.
template <class Spec, class ResultType>
class TaskManager {
 public:
  // Queues the key; false when it is not queued (pending or in progress
  // already, or failed in this epoch). A stop key also wakes a worker that
  // sleeps in WaitUntil.
  bool AddTask(const Spec& key, uint32_t epoch = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once stopping, only the stop key is passed on.
    if (m_stopping && !key.IsStopKey()) return false;
    if (std::erase_if(m_pending, [&](const Spec& pending) { return !TaskKeySurvives(pending, key); }) > 0) {
      m_idle.notify_all();
    }
    if (std::find(m_pending.begin(), m_pending.end(), key) != m_pending.end()) return false;
    if (m_inProgress.count(key)) return false;
    // A result waiting for the GUI thread (which takes a few a frame) is
    // not built again.
    for (const std::shared_ptr<ResultType>& finished : m_finished) {
      if (finished && finished->Spec() == key) return false;
    }
    if (key.IsStopKey()) {
      m_stopping = true;
    } else {
      std::erase_if(m_failed, [&](const auto& failed) { return failed.second != epoch; });
      for (const auto& failed : m_failed) {
        if (failed.first == key) return false;
      }
    }
    m_pending.push_back(key);
    if (key.IsStopKey()) {
      m_work.notify_all();
      m_stop.notify_all();
      m_held.notify_all();
    } else {
      m_work.notify_one();
    }
    return true;
  }

  // The newest pending key, moved into the in-progress set; blocks while
  // none is pending, freeing leftovers handed back meanwhile.
  Spec StartTask() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [this] { return !m_pending.empty() || !m_leftovers.empty(); });
      if (m_leftovers.empty()) break;
      std::vector<std::unique_ptr<TUploadLeftovers>> leftovers = std::move(m_leftovers);
      m_leftovers.clear();
      lock.unlock();
      leftovers.clear();
      lock.lock();
    }
    Spec key = std::move(m_pending.back());
    m_pending.pop_back();
    m_inProgress.insert(key);
    if (m_hold && !key.IsStopKey()) {
      m_held.notify_all();
      m_held.wait(lock, [this] { return !m_hold || m_stopping; });
    }
    return key;
  }

  // Releases a key without a result.
  void EndTask(const Spec& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inProgress.erase(key);
    m_idle.notify_all();
  }
  // Releases a key whose build failed and remembers it for the epoch.
  void FailTask(const Spec& key, uint32_t epoch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inProgress.erase(key);
    if (!key.IsStopKey()) m_failed.emplace_back(key, epoch);
    m_idle.notify_all();
  }
  // Hands a result over to the GUI thread; the worker keeps no reference.
  void AddResult(std::shared_ptr<ResultType>&& result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished.push_back(std::move(result));
  }
  // Hands leftovers of uploads to a worker to free.
  void AddLeftovers(std::vector<std::unique_ptr<TUploadLeftovers>>& leftovers) {
    if (leftovers.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::unique_ptr<TUploadLeftovers>& leftover : leftovers) m_leftovers.push_back(std::move(leftover));
    leftovers.clear();
    m_work.notify_one();
  }
  size_t LeftoverCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leftovers.size();
  }
  // The oldest finished result when `take` accepts it, or null.
  template <class Predicate>
  std::shared_ptr<ResultType> TakeResultIf(Predicate take) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished.empty() || !take(*m_finished.front())) return nullptr;
    std::shared_ptr<ResultType> result = std::move(m_finished.front());
    m_finished.pop_front();
    return result;
  }
  // The oldest finished result, or null.
  std::shared_ptr<ResultType> TakeResult() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished.empty()) return nullptr;
    std::shared_ptr<ResultType> result = std::move(m_finished.front());
    m_finished.pop_front();
    return result;
  }

  // Sleeps until the steady-clock deadline, or less when a stop key comes;
  // true when stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stop.wait_until(lock, deadline, [this] { return m_stopping; });
    return m_stopping;
  }
  // Waits until no key is pending or in progress; false after the time-out.
  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_pending.empty() && m_inProgress.empty(); });
  }
  bool Idle() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.empty() && m_inProgress.empty() && m_finished.empty();
  }

  // Whether a stop key has been posted: builds in flight may give up.
  bool Stopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
  }

  // Empties all containers (the server's shut-down, after the joins).
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
    m_inProgress.clear();
    m_finished.clear();
    m_failed.clear();
    m_leftovers.clear();
  }

  // While held, a worker that has taken a key waits before it builds it,
  // until the hold ends or a stop key comes: a build stays under way until
  // its observer has seen it (the tests of closing a server mid-build).
  void HoldStartedTasks(bool hold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
    m_held.notify_all();
  }
  // Waits until a key is in progress; false after the time-out.
  bool WaitInProgress(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_held.wait_for(lock, timeout, [this] { return !m_inProgress.empty(); });
  }

  // For inspection.
  std::vector<Spec> PendingKeys() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<Spec>(m_pending.begin(), m_pending.end());
  }
  size_t InProgressCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inProgress.size();
  }
  size_t FinishedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_work;
  // Only the stop key wakes a sleep in WaitUntil: the keys the GUI thread
  // queues every frame would wake the label thread in every frame of its
  // pause.
  std::condition_variable m_stop;
  std::condition_variable m_idle;
  // Taken keys held (HoldStartedTasks) and their release.
  std::condition_variable m_held;
  std::deque<Spec> m_pending;
  std::set<Spec> m_inProgress;
  std::deque<std::shared_ptr<ResultType>> m_finished;
  std::vector<std::pair<Spec, uint32_t>> m_failed;
  std::vector<std::unique_ptr<TUploadLeftovers>> m_leftovers;
  bool m_stopping = false;
  bool m_hold = false;
};

}  // namespace VeldspireCore
