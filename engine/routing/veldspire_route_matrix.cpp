// The turn-expanded router's time-and-distance matrix: every origin and
// destination is matched once (equal points share their connector), then
// one search per origin settles all destinations. Rows are shared out
// evenly among worker threads, each searching on its own copy of the
// router over the shared nodes, and an optional progress thread reports
// how far the work has got. A failure in any worker (out of memory while
// an open list grows, a thread that cannot start) ends the call with that
// failure after every started thread has been joined and every copy
// released.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "base/veldspire_result.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireCore::TurnExpanded {

namespace {

// Pairs a worker should have at least: the matrix uses one worker per
// this many pairs, up to the hardware's threads.
constexpr size_t KMatrixPairsPerWorker = 1250;
// Labels a worker settles between two looks at the progress thread's
// delay.
constexpr uint32_t KMatrixPollMask = 1023;
// The first estimate of the time left, before any pair is finished.
constexpr double KMatrixPairsPerSecond = 8800;

// The progress thread: started once the work has taken the delay (at once
// for none), it reports as soon as it runs, then about once a second until
// every pair is finished or the work is done. Done wakes it at once. Work
// done within the delay starts no thread and makes no report: starting and
// joining a thread costs more than a short matrix.
class TMatrixProgress {
 public:
  TMatrixProgress(const std::function<void(double, double)>* callback, double total, std::atomic<size_t>& counter,
                  std::chrono::nanoseconds delay)
      : m_callback(callback),
        m_total(total),
        m_counter(counter),
        m_start(std::chrono::system_clock::now()),
        m_due(std::chrono::steady_clock::now() + delay) {
    if (m_callback && delay <= std::chrono::nanoseconds(0)) Start();
  }
  ~TMatrixProgress() { Stop(); }
  TMatrixProgress(const TMatrixProgress&) = delete;
  TMatrixProgress& operator=(const TMatrixProgress&) = delete;

  // Sets the done flag, wakes the thread and joins it.
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  // What the callback threw, if anything.
  std::exception_ptr Failure() const noexcept { return m_failure; }
  // Starts the thread once the delay has passed; any worker may call it.
  void Poll() {
    if (!m_callback || m_started.load(std::memory_order_acquire)) return;
    if (std::chrono::steady_clock::now() < m_due) return;
    std::call_once(m_once, [this] { Start(); });
  }

 private:
  void Run() noexcept {
    try {
      for (bool first = true;; first = false) {
        if (!first && Done()) return;
        const auto now = std::chrono::system_clock::now();
        const double done = double(m_counter.load());
        const double fraction = m_total > 0 ? std::min(1.0, done / m_total) : 0;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double remaining =
            done > 0 ? std::max(0.0, m_total - done) * seconds / done : m_total / KMatrixPairsPerSecond;
        (*m_callback)(fraction, remaining);
        if (done >= m_total) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, now + std::chrono::seconds(1), [this] { return m_done; });
      }
    } catch (...) {
      m_failure = std::current_exception();
    }
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
  }
  void Start() {
    m_thread = std::thread([this] { Run(); });
    m_started.store(true, std::memory_order_release);
  }

  const std::function<void(double, double)>* m_callback;
  double m_total;
  std::atomic<size_t>& m_counter;
  std::chrono::system_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_due;
  std::once_flag m_once;
  std::atomic<bool> m_started{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::exception_ptr m_failure;
  std::thread m_thread;
};

struct TMatrixPointLess {
  bool operator()(const Point& a, const Point& b) const noexcept { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

}  // namespace

std::vector<uint32_t> CTurnExpandedRouter::TimeAndDistanceMatrix(const std::vector<Point>& from,
                                                                 const std::vector<Point>& to,
                                                                 const LocationMatchParam& match,
                                                                 const std::function<void(double, double)>* progress) {
  const size_t f = from.size();
  const size_t t = to.size();
  m_lastMatrixWorkers = 0;
  if (t != 0 && f > SIZE_MAX / 2 / t) throw Result(KErrorOverflow);
  std::atomic<size_t> counter{0};
  TMatrixProgress reporter(progress, double(f) * double(t), counter, m_matrixProgressDelay);
  const std::function<void()> poll = [&reporter] { reporter.Poll(); };
  // The workers look at the delay only when there is a callback.
  struct TPollSetting {
    const std::function<void()>*& setting;
    ~TPollSetting() { setting = nullptr; }
  } pollSetting{m_matrixProgressPoll};
  m_matrixProgressPoll = progress ? &poll : nullptr;

  ClearRoute();
  UpdateGraphCosts();
  std::vector<uint32_t> result(2 * f * t, Router::KNoCost);
  std::map<Point, uint32_t, TMatrixPointLess> matched;
  const auto connector = [&](const Point& p) {
    if (auto it = matched.find(p); it != matched.end()) return it->second;
    RoutePointInternal point;
    point.Point = p;
    point.LocationMatch = match;
    try {
      const uint32_t node = NearestNode(point, false, true, false);
      matched.emplace(p, node);
      return node;
    } catch (const Result&) {
      return KNoIndex;
    }
  };
  std::vector<uint32_t> origins(f);
  std::vector<uint32_t> destinations(t);
  for (size_t i = 0; i < f; i++) origins[i] = connector(from[i]);
  for (size_t j = 0; j < t; j++) destinations[j] = connector(to[j]);
  PrecomputeTemporary();
  for (size_t i = 0; i < f; i++) {
    for (size_t j = 0; j < t; j++) {
      if (origins[i] == KNoIndex || origins[i] != destinations[j]) continue;
      result[2 * (i * t + j)] = 0;
      result[2 * (i * t + j) + 1] = 0;
    }
  }
  if (f == 0 || t == 0) {
    reporter.Stop();
    if (reporter.Failure()) std::rethrow_exception(reporter.Failure());
    return result;
  }

  // About 1,250 pairs a worker, no more workers than the hardware has
  // threads or than there are rows.
  const size_t hardware = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t workers = std::min({hardware, (2 * f * t) / (2 * KMatrixPairsPerWorker) + 1, f});
  if (m_matrixWorkerLimit) workers = std::min(workers, m_matrixWorkerLimit);
  workers = std::max<size_t>(workers, 1);
  m_lastMatrixWorkers = workers;
  if (workers == 1) {
    TimeAndDistanceMatrixHelper(result, origins, destinations, 0, f, counter);
  } else {
    std::vector<std::unique_ptr<CTurnExpandedRouter>> copies;
    std::vector<std::exception_ptr> failures(workers);
    std::vector<std::thread> threads;
    std::exception_ptr startFailure;
    try {
      copies.reserve(workers - 1);
      for (size_t k = 1; k < workers; k++) {
        copies.push_back(Copy());
        copies.back()->m_matrixProgressPoll = m_matrixProgressPoll;
      }
      threads.reserve(workers);
      for (size_t k = 0; k < workers; k++) {
        CTurnExpandedRouter* router = k == 0 ? this : copies[k - 1].get();
        // Rows spread evenly: worker k takes rows k·F/W up to (k+1)·F/W.
        const size_t first = k * f / workers;
        const size_t end = (k + 1) * f / workers;
        threads.emplace_back([router, &result, &origins, &destinations, first, end, &counter, &failures, k] {
          try {
            router->TimeAndDistanceMatrixHelper(result, origins, destinations, first, end, counter);
          } catch (...) {
            failures[k] = std::current_exception();
          }
        });
      }
    } catch (...) {
      // Out of memory for a copy, or a thread that could not start: the
      // threads already running finish before the failure passes on.
      startFailure = std::current_exception();
    }
    for (std::thread& thread : threads) thread.join();
    copies.clear();
    if (startFailure) std::rethrow_exception(startFailure);
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
  }
  reporter.Stop();
  if (reporter.Failure()) std::rethrow_exception(reporter.Failure());
  return result;
}

void CTurnExpandedRouter::TimeAndDistanceMatrixHelper(std::vector<uint32_t>& result,
                                                      const std::vector<uint32_t>& fromNodes,
                                                      const std::vector<uint32_t>& toNodes, size_t firstRow,
                                                      size_t endRow, std::atomic<size_t>& counter) {
  const size_t t = toNodes.size();
  std::vector<CRoadNodeLabel*> targets(t, nullptr);
  for (size_t j = 0; j < t; j++)
    if (toNodes[j] != KNoIndex) targets[j] = &m_labels[toNodes[j]];
  const std::vector<CRoadNode>& nodes = *m_nodes;
  // Every matched point's connector, marked by its index among the
  // temporary nodes. A search leaves only its own origin's connector: the
  // others are ends, never a way through, which would turn back on their
  // road without the cost of a U-turn or pass a turn restriction, as no
  // leg between two of the points can.
  const size_t firstTemp = nodes.size() - m_tempNodeCount;
  std::vector<bool> connectors(m_tempNodeCount, false);
  for (const std::vector<uint32_t>* list : {&fromNodes, &toNodes})
    for (const uint32_t x : *list)
      if (x != KNoIndex && x >= firstTemp) connectors[x - firstTemp] = true;
  for (size_t i = firstRow; i < endRow; i++) {
    const uint32_t s = fromNodes[i];
    if (s == KNoIndex) continue;
    if (m_matrixRowHook) m_matrixRowHook(i);
    if (m_matrixProgressPoll) (*m_matrixProgressPoll)();
    // The route search without an estimate, so that a row starting on
    // restricted roads keeps their way out as a leg does.
    StartSearch(s);
    CRoadNodeLabel* const start = &m_labels[s];
    size_t remaining = 0;
    for (CRoadNodeLabel* target : targets) {
      if (!target || target == start || (target->Flags & CRoadNodeLabel::KTarget)) continue;
      target->Flags =
          uint8_t((target->Flags & ~(CRoadNodeLabel::KTarget | CRoadNodeLabel::KReached)) | CRoadNodeLabel::KTarget);
      remaining++;
    }
    uint32_t settled = 0;
    while (CRoadNodeLabel* label = CloseNextLabel()) {
      if (m_matrixProgressPoll && (++settled & KMatrixPollMask) == 0) (*m_matrixProgressPoll)();
      const uint32_t n = RouteLabelNode(label);
      CRoadNodeLabel& own = m_labels[n];
      if (own.Flags & CRoadNodeLabel::KTarget) {
        // Settled: counted once, however often it surfaces.
        own.Flags = uint8_t((own.Flags & ~CRoadNodeLabel::KTarget) | CRoadNodeLabel::KReached);
        remaining--;
      }
      if (remaining == 0) break;
      if (n != s && n >= firstTemp && connectors[n - firstTemp]) continue;
      RelaxRoute(*label, n);
    }
    for (CRoadNodeLabel* target : targets)
      if (target) target->Flags &= uint8_t(~CRoadNodeLabel::KTarget);
    for (size_t j = 0; j < t; j++) {
      CRoadNodeLabel* target = targets[j];
      if (!target || target == start || !Current(*target) || !(target->Flags & CRoadNodeLabel::KReached)) continue;
      uint32_t x = toNodes[j];
      // The cheapest arrival, traced back through the label of each
      // node's access state.
      uint32_t state = target->AccessState();
      Router::TRouteCost time(nodes[x].Time);
      Router::TRouteCost distance(nodes[x].Length);
      while (x != s) {
        const uint32_t arc = RouteLabel(x, state).PrevArc;
        if (arc == KNoIndex) break;
        const CTurnArc& turn = m_turnArcs[arc];
        x = turn.From;
        state = PreviousAccessState(state, nodes[x].Restricted);
        distance += nodes[x].Length;
        time += nodes[x].Time;
        time += turn.Time;
      }
      result[2 * (i * t + j)] = time.Value();
      result[2 * (i * t + j) + 1] = distance.Value();
    }
    counter += t;
  }
}

}  // namespace VeldspireCore::TurnExpanded
