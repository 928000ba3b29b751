// Tolvek: requests, responses and the worker thread that drives them
// through libcurl's multi interface.
//
// Hand-over: the caller's thread builds and configures the easy handle,
// stores a shared reference to the response state in the state itself and
// pushes the state onto the layer's list of hand-overs (a lock-free stack
// linked through the states, which the worker empties in one exchange);
// the worker adopts that reference, so the state lives as long as the
// worker uses it. From then on only the worker touches the handle. A
// caller wakes the worker only when the worker waits: an awake worker finds
// the hand-over when it next looks at the list. A worker with transfers
// waits on their sockets and an event descriptor, which the caller writes;
// an idle one (no transfer, no socket) sleeps on its waiting word alone (a
// futex), which the caller wakes directly, so that neither side needs the
// descriptor's write and read. The only data coming back is the completion, a
// word published with release order after status, headers and body are
// stored; a waiting caller sleeps on that word (a futex), and the worker
// wakes it only when a sleeper is counted.
//
// Neither side spins. A caller that waits sleeps at once: the worker has
// the processor to itself to take the transfer up, and the completion's
// wake-up hands it back. A worker that has just started transfers yields
// the processor once before it waits on their sockets: where it shares a
// core with the server, the server answers now and the worker finds the
// reply without sleeping; elsewhere the yield returns at once. The worker
// asks the scheduler for a longer slice than the default, so that a thread
// woken by one of its system calls (the server by its send, a caller by its
// completion) takes a shared core at once and the worker runs on when that
// thread sleeps again, instead of the other way round.
//
// The worker waits for its transfers itself: libcurl names the sockets and
// its next time-out through two callbacks, the worker waits on those
// sockets and the event descriptor in one poll a round, and hands each
// ready socket back with its readiness, so libcurl does not look at it
// again.
//
// Easy handles are reused: the worker clears a finished transfer's URL and
// headers and keeps a few handles for the next callers, which saves making
// and freeing one for each request; the options all transfers share stay
// set, and every other option is set again for each transfer unless the
// handle already holds the same value (a handle remembers the connection
// time-out, mode and body size of its transfer before). A request's header
// lines go to libcurl as one block of list nodes and texts, held in the
// response state itself when they fit. The worker keeps a transfer's total
// bound itself, with the stall bound, rather than give libcurl a timer for
// it.
//
// The caller's handles share one token; when the last of them goes before
// completion, the token marks the response abandoned (under the mutex that
// every call into a caller's function holds, so that no such call runs
// afterwards) and wakes the worker, which removes the transfer and so
// closes its connection.
#include "online/tolvek.h"

#include <curl/curl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"

namespace VeldspireCore::Tolvek {

namespace {

using Clock = std::chrono::steady_clock;

// How a transfer sends its body: the libcurl mode set before the method
// text.
enum class TMode : int8_t { KUnknown, KGet, KPost, KNoBody, KUpload };

// An easy handle and the options of its last transfer that the next one
// sets only when they differ (libcurl keeps options until they are set
// again).
struct THandle {
  CURL* easy = nullptr;
  TMode mode = TMode::KUnknown;
  long connectTimeout = -1;
  curl_off_t bodySize = -1;
};

// The process-wide state. Made once and never destroyed: the worker runs
// until the process ends and may still use it while static objects go.
struct TLayer {
  CURLM* multi = nullptr;
  // Readable while a wake-up is pending; the worker reads it when it wakes.
  int wakeFD = -1;
  std::thread::id workerThread;
  // Transfers handed over that the worker has not taken yet, the newest
  // first, linked through the response states.
  std::atomic<ResponseInternal*> handOvers{nullptr};
  // How the worker waits, or is about to wait: KAwake, KOnDescriptors or
  // KOnWord (then it sleeps on this word). The caller that clears it wakes
  // the worker in that way.
  std::atomic<uint32_t> waiting{0};
  // The worker's time of the round it is in, for the transfers' activity
  // (worker thread only).
  Clock::time_point now;
  // Easy handles of finished transfers, cleared, for the next ones.
  std::mutex idleMutex;
  std::vector<THandle> idleHandles;
};

// The worker's waits (TLayer::waiting).
constexpr uint32_t KAwake = 0;
constexpr uint32_t KOnDescriptors = 1;
constexpr uint32_t KOnWord = 2;

// The most easy handles kept for reuse.
constexpr size_t KMaxIdleHandles = 16;
// The bytes of a request's header lines (list nodes and texts) that its
// response state holds itself; larger sets take a block of their own.
constexpr size_t KInlineHeaderBytes = 256;

std::atomic<TLayer*> TheLayer{nullptr};
// Set once the layer is initialised; the mutex lets one thread initialise
// it while others wait. (std::call_once is not used: a failed first call
// must leave the next one free to try again, which its implementations do
// not all allow.)
std::atomic<bool> initialised{false};
std::mutex TheInitMutex;
const std::string TheEmptyString;

// Whether the text starts with the prefix, ASCII capitals taken as small
// letters (the prefix is in small letters).
bool StartsWithLowered(const char* text, size_t size, const char* prefix) {
  for (size_t i = 0; prefix[i]; i++) {
    if (i >= size) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsHttpsUrl(const std::string& url) { return StartsWithLowered(url.data(), url.size(), "https:"); }

// Wakes the worker from its wait on the descriptors. The event counter
// only adds up, so wake-ups never block however many are pending.
void WakeWorker() {
  TLayer* layer = TheLayer.load(std::memory_order_acquire);
  if (!layer) return;
  const uint64_t one = 1;
  while (write(layer->wakeFD, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// The worker's time of its current round: what the callbacks, which run on
// the worker inside that round, record as a transfer's last activity.
Clock::time_point WorkerNow() { return TheLayer.load(std::memory_order_relaxed)->now; }

}  // namespace

// The request state.
class RequestInternal {
 public:
  explicit RequestInternal(const char* url) : m_url(url ? url : "") {}
  ~RequestInternal() { PlatformClose(); }

  void PlatformOpen() { m_opened = true; }
  void PlatformClose() {}

  size_t StandardReadFunc(void* destination, size_t size) {
    if (!destination) return m_body.size();
    const size_t left = m_body.size() - m_readOffset;
    const size_t count = std::min(size, left);
    std::memcpy(destination, m_body.data() + m_readOffset, count);
    m_readOffset += count;
    return count;
  }

  void UseStandardReader() {
    m_reader = [this](void* destination, size_t size) { return StandardReadFunc(destination, size); };
  }

  bool m_opened = false;
  std::string m_url;
  std::string m_method = "GET";
  int m_timeout = KDefaultConnectTimeoutMs;
  int m_stallTimeout = KDefaultStallTimeoutMs;
  int m_totalTimeout = KDefaultTotalTimeoutMs;
  uint64_t m_maxBodySize = KDefaultMaxBodySize;
  std::function<size_t(void*, size_t)> m_reader;
  std::function<size_t(const void*, size_t)> m_writer;
  std::map<std::string, std::string> m_headers;
  std::string m_body;
  size_t m_readOffset = 0;
};

// The response state.
class ResponseInternal {
 public:
  explicit ResponseInternal(std::shared_ptr<RequestInternal> request);
  ~ResponseInternal();
  ResponseInternal(const ResponseInternal&) = delete;
  ResponseInternal& operator=(const ResponseInternal&) = delete;

  // Hands the configured transfer to the worker, or completes it with
  // status 0 when it cannot be handed over.
  void Start(const std::shared_ptr<ResponseInternal>& self);
  // Called when the caller's last handle goes.
  void Abandon();
  bool Abandoned() const { return m_abandoned.load(std::memory_order_acquire); }
  // Stores the status, releases the transfer's resources and publishes the
  // completion (worker thread, or the caller's when it was never handed
  // over).
  void Complete(int32_t status);
  bool IsComplete() const { return m_complete.load(std::memory_order_acquire) != 0; }
  bool WaitForCompletion(int milliseconds);

  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* user);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t HeaderCallback(char* line, size_t size, size_t count, void* user);

  // The options every transfer on a handle shares, set once when the handle
  // is made.
  static bool SetSharedOptions(CURL* easy);

  std::shared_ptr<RequestInternal> m_request;
  int32_t m_status = 0;
  std::map<std::string, std::string> m_headers;
  std::function<size_t(const void*, size_t)> m_writer;
  std::string m_body;
  // The request's header lines: a libcurl string list whose nodes and
  // texts share one block, kept in the state itself when they fit. The
  // block goes with the state, on the thread that made it (the caller's,
  // as a rule), not with the transfer on the worker.
  curl_slist* m_headerList = nullptr;
  std::unique_ptr<unsigned char[]> m_headerBlock;
  alignas(curl_slist) unsigned char m_headerInline[KInlineHeaderBytes];
  CURL* m_easy = nullptr;
  // The options the handle carries from its transfer before.
  THandle m_kept;

  // Worker-side bookkeeping of the transfer. The worker keeps the total
  // bound itself, from the time it takes the transfer up: libcurl's own
  // would add a timer of its own to every transfer.
  Clock::time_point m_lastActivity;
  Clock::time_point m_deadline;
  int m_stallTimeout = KDefaultStallTimeoutMs;
  int m_totalTimeout = KDefaultTotalTimeoutMs;
  uint64_t m_maxBodySize = KDefaultMaxBodySize;
  uint64_t m_delivered = 0;
  long m_currentCode = 0;
  bool m_secure = false;
  // The worker's reference while the transfer is handed over, the next
  // older hand-over, and the transfer's place among the worker's.
  std::shared_ptr<ResponseInternal> m_handOverRef;
  ResponseInternal* m_nextHandOver = nullptr;
  size_t m_slot = 0;

 private:
  void Configure(curl_off_t bodySize);

  // 1 once complete. Waiters sleep on this word itself (a futex), and the
  // worker wakes them only when one is counted in m_waiters.
  std::atomic<uint32_t> m_complete{0};
  std::atomic<uint32_t> m_waiters{0};
  std::atomic<bool> m_abandoned{false};
  // Held around every call of a caller's reader or writer.
  std::mutex m_callbackMutex;
};

namespace {

// Shared by the caller's handles; its end before completion abandons the
// transfer.
struct TCallerToken {
  explicit TCallerToken(std::shared_ptr<ResponseInternal> response) : m_response(std::move(response)) {}
  ~TCallerToken() {
    if (!m_response->IsComplete()) m_response->Abandon();
  }
  std::shared_ptr<ResponseInternal> m_response;
};

// The worker's own state. libcurl tells it through two callbacks which
// sockets to wait on and when its next time-out falls due, and the worker
// waits on those sockets and the event descriptor in one poll a round; a
// socket that poll finds ready goes back to libcurl with its readiness, so
// libcurl need not look at it again itself.
struct TWorker {
  TLayer* layer = nullptr;
  CURLM* multi = nullptr;
  // The sockets of the transfers and what libcurl waits for on each.
  std::vector<pollfd> sockets;
  // When libcurl's time-out falls due, if it has one.
  bool timerSet = false;
  Clock::time_point timerDue;
  // The transfers the worker drives; each knows its place (m_slot).
  std::vector<std::shared_ptr<ResponseInternal>> transfers;
  // The descriptors of one wait: the sockets, then the event descriptor.
  std::vector<pollfd> waitSet;
};

int SocketCallback(CURL*, curl_socket_t socket, int what, void* user, void*) {
  std::vector<pollfd>& sockets = static_cast<TWorker*>(user)->sockets;
  auto it = std::find_if(sockets.begin(), sockets.end(), [socket](const pollfd& p) { return p.fd == socket; });
  if (what == CURL_POLL_REMOVE) {
    if (it != sockets.end()) {
      *it = sockets.back();
      sockets.pop_back();
    }
    return 0;
  }
  const short events = short(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
  if (it == sockets.end())
    sockets.push_back(pollfd{socket, events, 0});
  else
    it->events = events;
  return 0;
}

int TimerCallback(CURLM*, long milliseconds, void* user) {
  TWorker& worker = *static_cast<TWorker*>(user);
  worker.timerSet = milliseconds >= 0;
  if (worker.timerSet) worker.timerDue = worker.layer->now + std::chrono::milliseconds(milliseconds);
  return 0;
}

void Finish(TWorker& worker, size_t slot, int32_t status) {
  std::shared_ptr<ResponseInternal> response = std::move(worker.transfers[slot]);
  if (slot + 1 != worker.transfers.size()) {
    worker.transfers[slot] = std::move(worker.transfers.back());
    worker.transfers[slot]->m_slot = slot;
  }
  worker.transfers.pop_back();
  curl_multi_remove_handle(worker.multi, response->m_easy);
  response->Complete(status);
}

void FailAll(TWorker& worker) {
  while (!worker.transfers.empty()) Finish(worker, worker.transfers.size() - 1, 0);
}

// Completes the transfers that libcurl reports finished.
void TakeFinished(TWorker& worker) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(worker.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* state = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
    auto* response = static_cast<ResponseInternal*>(state);
    if (!response || response->m_slot >= worker.transfers.size() ||
        worker.transfers[response->m_slot].get() != response)
      continue;
    int32_t status = 0;
    if (message->data.result == CURLE_OK) {
      long code = 0;
      if (curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
        status = static_cast<int32_t>(code);
    }
    Finish(worker, response->m_slot, status);
  }
}

// Lets libcurl act on a socket's readiness, or on its time-out; a failure
// of the multi handle itself ends every transfer.
void Act(TWorker& worker, curl_socket_t socket, int readiness) {
  int running = 0;
  const CURLMcode code = curl_multi_socket_action(worker.multi, socket, readiness, &running);
  if (code != CURLM_OK && code != CURLM_BAD_SOCKET) FailAll(worker);
}

// Clears the pending wake-ups: one read takes the whole count.
void TakeWakeUps(const TLayer& layer) {
  uint64_t count = 0;
  while (read(layer.wakeFD, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Adopts the transfers handed over, in the order they came, and adds them
// to the multi handle; returns how many it added.
size_t TakeHandOvers(TLayer& layer, TWorker& worker) {
  size_t added = 0;
  ResponseInternal* list = layer.handOvers.exchange(nullptr, std::memory_order_acquire);
  ResponseInternal* oldestFirst = nullptr;
  while (list) {
    ResponseInternal* next = list->m_nextHandOver;
    list->m_nextHandOver = oldestFirst;
    oldestFirst = list;
    list = next;
  }
  while (oldestFirst) {
    std::shared_ptr<ResponseInternal> response = std::move(oldestFirst->m_handOverRef);
    oldestFirst = std::exchange(oldestFirst->m_nextHandOver, nullptr);
    response->m_lastActivity = layer.now;
    response->m_deadline = layer.now + std::chrono::milliseconds(response->m_totalTimeout);
    if (curl_multi_add_handle(worker.multi, response->m_easy) != CURLM_OK) {
      response->Complete(0);
      continue;
    }
    response->m_slot = worker.transfers.size();
    worker.transfers.push_back(std::move(response));
    added++;
  }
  return added;
}

// Ends abandoned and stalled transfers and those past their total bound;
// returns the time until the next bound runs out.
Clock::duration DropAbandonedAndStalled(TWorker& worker, Clock::time_point now) {
  Clock::duration next = std::chrono::seconds(1);
  for (size_t slot = 0; slot < worker.transfers.size();) {
    ResponseInternal& response = *worker.transfers[slot];
    const Clock::time_point bound =
        std::min(response.m_lastActivity + std::chrono::milliseconds(response.m_stallTimeout), response.m_deadline);
    if (response.Abandoned() || now >= bound) {
      // The last transfer takes this slot: look at it next.
      Finish(worker, slot, 0);
      continue;
    }
    next = std::min(next, bound - now);
    ++slot;
  }
  return next;
}

int Milliseconds(Clock::duration duration) {
  return int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(duration).count()));
}

// The worker's slice under the fair scheduler, where the kernel takes one
// from the thread (sched_setattr's runtime; other kernels ignore it or
// refuse it, which changes nothing). A thread woken on the worker's core,
// whose slice is the default, then comes first (see the top of the file).
constexpr uint64_t KWorkerSliceNs = 10'000'000;

// The first fields of the kernel's scheduling attributes, which the C
// library of some systems does not declare.
struct TSchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;
  uint64_t deadline;
  uint64_t period;
};

void RequestWorkerSlice() {
  TSchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER) return;
  // The nice value stays as it is.
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = KWorkerSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

void CurlWorker(TLayer* layer) {
  RequestWorkerSlice();
  TWorker worker;
  worker.layer = layer;
  worker.multi = layer->multi;
  curl_multi_setopt(worker.multi, CURLMOPT_SOCKETFUNCTION, &SocketCallback);
  curl_multi_setopt(worker.multi, CURLMOPT_SOCKETDATA, static_cast<void*>(&worker));
  curl_multi_setopt(worker.multi, CURLMOPT_TIMERFUNCTION, &TimerCallback);
  curl_multi_setopt(worker.multi, CURLMOPT_TIMERDATA, static_cast<void*>(&worker));
  bool wokenUp = true;
  for (;;) {
    const Clock::time_point now = layer->now = Clock::now();
    if (wokenUp) TakeWakeUps(*layer);
    const size_t started = TakeHandOvers(*layer, worker);
    Clock::duration wait = DropAbandonedAndStalled(worker, now);
    if (worker.timerSet && now >= worker.timerDue) {
      worker.timerSet = false;
      Act(worker, CURL_SOCKET_TIMEOUT, 0);
      TakeFinished(worker);
    }

    // The requests just sent have woken their servers: where one shares
    // this core, it answers now, before the worker waits.
    wokenUp = false;
    if (started && !worker.transfers.empty()) sched_yield();
    // Sequentially consistent with the caller's push and test: either the
    // hand-over is seen here, or the caller sees the worker waiting, and
    // how. An idle worker has nothing to wait for but callers and libcurl's
    // timer, and sleeps on the word itself.
    const bool idle = worker.transfers.empty() && worker.sockets.empty();
    const uint32_t how = idle ? KOnWord : KOnDescriptors;
    layer->waiting.store(how, std::memory_order_seq_cst);
    if (layer->handOvers.load(std::memory_order_seq_cst) != nullptr) {
      layer->waiting.store(KAwake, std::memory_order_relaxed);
      continue;
    }
    if (worker.timerSet) wait = std::min(wait, worker.timerDue - now);
    if (idle) {
      const auto nanoseconds = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
      const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                             static_cast<long>(nanoseconds % 1000000000)};
      // Returns at once when a caller has cleared the word already; woken,
      // timed out or interrupted, the worker looks at the list again.
      syscall(SYS_futex, &layer->waiting, FUTEX_WAIT_PRIVATE, how, &timeout, nullptr, 0);
      layer->waiting.store(KAwake, std::memory_order_relaxed);
      continue;
    }
    worker.waitSet.assign(worker.sockets.begin(), worker.sockets.end());
    worker.waitSet.push_back(pollfd{layer->wakeFD, POLLIN, 0});
    const int ready = poll(worker.waitSet.data(), nfds_t(worker.waitSet.size()), Milliseconds(wait));
    layer->waiting.store(KAwake, std::memory_order_relaxed);
    if (ready < 0) {
      if (errno != EINTR) {
        FailAll(worker);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      wokenUp = true;
      continue;
    }
    wokenUp = (worker.waitSet.back().revents & POLLIN) != 0;
    worker.waitSet.pop_back();
    layer->now = Clock::now();
    for (const pollfd& socket : worker.waitSet) {
      if (!socket.revents) continue;
      const int readiness = ((socket.revents & (POLLIN | POLLHUP)) ? CURL_CSELECT_IN : 0) |
                            ((socket.revents & POLLOUT) ? CURL_CSELECT_OUT : 0) |
                            ((socket.revents & (POLLERR | POLLNVAL)) ? CURL_CSELECT_ERR : 0);
      Act(worker, socket.fd, readiness);
    }
    TakeFinished(worker);
  }
}

// Hands a transfer to the worker, waking it when it waits.
void HandOver(TLayer& layer, ResponseInternal* item) {
  item->m_nextHandOver = layer.handOvers.load(std::memory_order_relaxed);
  while (!layer.handOvers.compare_exchange_weak(item->m_nextHandOver, item, std::memory_order_seq_cst,
                                                std::memory_order_relaxed)) {
  }
  const uint32_t how = layer.waiting.exchange(KAwake, std::memory_order_seq_cst);
  if (how == KOnDescriptors)
    WakeWorker();
  else if (how == KOnWord)
    syscall(SYS_futex, &layer.waiting, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

ResponseInternal::ResponseInternal(std::shared_ptr<RequestInternal> request) : m_request(std::move(request)) {
  RequestInternal& r = *m_request;
  m_writer = r.m_writer;
  if (!m_writer)
    m_writer = [this](const void* data, size_t n) {
      m_body.append(static_cast<const char*>(data), n);
      return n;
    };
  m_stallTimeout = r.m_stallTimeout;
  m_totalTimeout = r.m_totalTimeout;
  m_maxBodySize = r.m_maxBodySize;
  m_secure = IsHttpsUrl(r.m_url);
  // The body length comes first: an empty reader fails here, before
  // anything is made.
  const curl_off_t bodySize = static_cast<curl_off_t>(r.m_reader(nullptr, 0));
  if (TLayer* layer = TheLayer.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(layer->idleMutex);
    if (!layer->idleHandles.empty()) {
      m_kept = layer->idleHandles.back();
      m_easy = m_kept.easy;
      layer->idleHandles.pop_back();
    }
  }
  if (!m_easy) {
    m_easy = curl_easy_init();
    if (m_easy && !SetSharedOptions(m_easy)) {
      curl_easy_cleanup(m_easy);
      m_easy = nullptr;
    }
  }
  if (!m_easy) return;
  try {
    Configure(bodySize);
  } catch (...) {
    curl_easy_cleanup(m_easy);
    m_easy = nullptr;
    m_headerList = nullptr;
    m_headerBlock.reset();
  }
}

ResponseInternal::~ResponseInternal() {
  if (m_easy) curl_easy_cleanup(m_easy);
}

bool ResponseInternal::SetSharedOptions(CURL* easy) {
  // http and https only, for the first URL and every redirect; at most 10
  // redirects. Certificate checks keep libcurl's default (on).
  return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(KMaxRedirects)) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ResponseInternal::ReadCallback) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ResponseInternal::WriteCallback) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ResponseInternal::HeaderCallback) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK;
}

// Sets every option that differs between transfers, so that a reused
// handle carries nothing of the transfer before: the options a kept handle
// already holds with the same value (connection time-out, mode, body
// size) are left as they are.
void ResponseInternal::Configure(curl_off_t bodySize) {
  const RequestInternal& r = *m_request;
  auto set = [this](CURLoption option, auto value) {
    if (curl_easy_setopt(m_easy, option, value) != CURLE_OK) throw Result(KErrorGeneral);
  };
  // Whatever fails below leaves the handle's options unknown.
  THandle kept = std::exchange(m_kept, THandle{});
  set(CURLOPT_URL, r.m_url.c_str());
  if (kept.connectTimeout != long(r.m_timeout)) set(CURLOPT_CONNECTTIMEOUT_MS, long(r.m_timeout));
  set(CURLOPT_READDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_PRIVATE, static_cast<void*>(this));

  const std::string& method = r.m_method;
  const bool named = method.size() >= 3;
  TMode mode = TMode::KGet;
  if (named) {
    const char* m = method.c_str();
    auto is = [m](const char* first) { return std::memcmp(m, first, 3) == 0; };
    if (is("POS") || is("PAT") || is("DEL"))
      mode = TMode::KPost;
    else if (is("HEA") || is("TRA"))
      mode = TMode::KNoBody;
    else if (is("PUT"))
      mode = TMode::KUpload;
  }
  if (mode != kept.mode) {
    // A plain GET first: it clears the mode of a transfer before (POST,
    // upload, no body).
    set(CURLOPT_HTTPGET, 1L);
    if (mode == TMode::KPost)
      set(CURLOPT_POST, 1L);
    else if (mode == TMode::KNoBody)
      set(CURLOPT_NOBODY, 1L);
    else if (mode == TMode::KUpload)
      set(CURLOPT_UPLOAD, 1L);
  }
  set(CURLOPT_CUSTOMREQUEST, named ? method.c_str() : static_cast<const char*>(nullptr));
  if (kept.bodySize != bodySize || mode != kept.mode) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
    set(CURLOPT_INFILESIZE_LARGE, bodySize);
  }

  // The lines "name:value", each ended by a zero, after the list's nodes.
  size_t textSize = 0;
  for (const auto& [name, value] : r.m_headers) textSize += name.size() + value.size() + 2;
  const size_t count = r.m_headers.size();
  if (count) {
    const size_t blockSize = count * sizeof(curl_slist) + textSize;
    unsigned char* block = m_headerInline;
    if (blockSize > sizeof m_headerInline) {
      m_headerBlock = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
      block = m_headerBlock.get();
    }
    auto* nodes = reinterpret_cast<curl_slist*>(block);
    char* text = reinterpret_cast<char*>(block + count * sizeof(curl_slist));
    size_t i = 0;
    for (const auto& [name, value] : r.m_headers) {
      curl_slist* node = new (&nodes[i]) curl_slist;
      node->data = text;
      node->next = i + 1 < count ? &nodes[i + 1] : nullptr;
      text = std::copy(name.begin(), name.end(), text);
      *text++ = ':';
      text = std::copy(value.begin(), value.end(), text);
      *text++ = '\0';
      i++;
    }
    m_headerList = nodes;
  }
  set(CURLOPT_HTTPHEADER, m_headerList);
  m_kept = THandle{m_easy, mode, long(r.m_timeout), bodySize};
}

void ResponseInternal::Start(const std::shared_ptr<ResponseInternal>& self) {
  if (!m_easy) {
    Complete(0);
    return;
  }
  TLayer* layer = TheLayer.load(std::memory_order_acquire);
  if (!layer) {
    Complete(0);
    return;
  }
  m_handOverRef = self;
  HandOver(*layer, this);
}

void ResponseInternal::Abandon() {
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_abandoned.store(true, std::memory_order_release);
  }
  WakeWorker();
}

void ResponseInternal::Complete(int32_t status) {
  m_status = status;
  // Nothing of the transfer (URL, headers, connection) is kept beyond it.
  if (m_easy) {
    // The kept handle holds neither the URL nor the headers; the next
    // transfer sets the method text, the callbacks' data and every other
    // option that differs. Its connection stays with the multi handle's
    // cache in any case.
    curl_easy_setopt(m_easy, CURLOPT_URL, static_cast<const char*>(nullptr));
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    TLayer* layer = TheLayer.load(std::memory_order_acquire);
    bool kept = false;
    if (layer) {
      std::lock_guard<std::mutex> lock(layer->idleMutex);
      if (layer->idleHandles.size() < KMaxIdleHandles) {
        layer->idleHandles.push_back(m_kept);
        kept = true;
      }
    }
    if (!kept) curl_easy_cleanup(m_easy);
    m_easy = nullptr;
  }
  m_headerList = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_writer = nullptr;
  }
  // Sequentially consistent with the waiter's count and test: either the
  // waiter sees the completion before it sleeps, or the count is seen here.
  m_complete.store(1, std::memory_order_seq_cst);
  if (m_waiters.load(std::memory_order_seq_cst) != 0)
    syscall(SYS_futex, &m_complete, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool ResponseInternal::WaitForCompletion(int milliseconds) {
  if (IsComplete()) return true;
  if (milliseconds <= 0) return IsComplete();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  m_waiters.fetch_add(1, std::memory_order_seq_cst);
  while (m_complete.load(std::memory_order_seq_cst) == 0) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    // Returns at once when the word is no longer 0; spurious and
    // interrupted returns go round again.
    syscall(SYS_futex, &m_complete, FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
  }
  m_waiters.fetch_sub(1, std::memory_order_seq_cst);
  return IsComplete();
}

size_t ResponseInternal::ReadCallback(char* buffer, size_t size, size_t count, void* user) {
  auto& response = *static_cast<ResponseInternal*>(user);
  std::lock_guard<std::mutex> lock(response.m_callbackMutex);
  if (response.Abandoned()) return CURL_READFUNC_ABORT;
  response.m_lastActivity = WorkerNow();
  return response.m_request->m_reader(buffer, size * count);
}

size_t ResponseInternal::WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<ResponseInternal*>(user);
  const size_t n = size * count;
  response.m_lastActivity = WorkerNow();
  // The ceiling counts decoded bytes, so a compressed bomb ends here.
  if (n > response.m_maxBodySize - std::min(response.m_maxBodySize, response.m_delivered)) return 0;
  response.m_delivered += n;
  std::lock_guard<std::mutex> lock(response.m_callbackMutex);
  if (response.Abandoned()) return 0;
  return response.m_writer(data, n);
}

size_t ResponseInternal::HeaderCallback(char* line, size_t size, size_t count, void* user) {
  auto& response = *static_cast<ResponseInternal*>(user);
  const size_t n = size * count;
  response.m_lastActivity = WorkerNow();
  const char* end = line + n;
  const char* p = line;
  while (p < end && *p == ' ') p++;
  if (end - p >= 5 && std::memcmp(p, "HTTP/", 5) == 0) {
    // A status line starts each response of a redirect chain.
    const char* code = static_cast<const char*>(std::memchr(p, ' ', size_t(end - p)));
    response.m_currentCode = code ? std::strtol(code + 1, nullptr, 10) : 0;
    return n;
  }
  const char* nameStart = p;
  while (p < end && *p != ':') p++;
  const char* nameEnd = p;
  if (p < end) p++;
  while (p < end && *p == ' ') p++;
  const char* valueStart = p;
  while (p < end && *p != '\r' && *p != '\n') p++;
  if (nameStart == nameEnd || valueStart == p) return n;
  std::string key(nameStart, nameEnd);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  std::string value(valueStart, p);

  const long code = response.m_currentCode;
  if (key == "location" && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) {
    // libcurl follows this response: never from https to http.
    if (!RedirectAllowed(response.m_secure, value.c_str())) return 0;
    if (IsHttpsUrl(value)) response.m_secure = true;
  }
  response.m_headers.insert_or_assign(std::move(key), std::move(value));
  return n;
}

void PlatformInit(void*) {
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) throw Result(KErrorGeneral);
  auto layer = std::make_unique<TLayer>();
  layer->wakeFD = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (layer->wakeFD < 0) throw Result(SystemErrorCode(errno));
  layer->multi = curl_multi_init();
  if (!layer->multi) {
    close(layer->wakeFD);
    throw Result(KErrorNoMemory);
  }
  TLayer* raw = layer.release();
  std::thread worker(CurlWorker, raw);
  raw->workerThread = worker.get_id();
  worker.detach();
  TheLayer.store(raw, std::memory_order_release);
}

void Init(void*) {
  if (initialised.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(TheInitMutex);
  if (initialised.load(std::memory_order_relaxed)) return;
  PlatformInit(nullptr);
  initialised.store(true, std::memory_order_release);
}

std::string LowerCase(const char* text) {
  std::string lower(text ? text : "");
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

bool RedirectAllowed(bool secure, const char* location) {
  const char* p = location;
  while (*p == ' ' || *p == '\t') p++;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.' and a
  // colon; anything else is relative and keeps the current scheme.
  const char* q = p;
  if (!((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) return true;
  while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '+' || *q == '-' ||
         *q == '.')
    q++;
  if (*q != ':') return true;
  const std::string scheme = LowerCase(std::string(p, q).c_str());
  return scheme == "https" || (scheme == "http" && !secure);
}

Request::Request(const char* url) : m_internal(std::make_shared<RequestInternal>(url)) {
  m_internal->UseStandardReader();
  AddHeader("User-Agent", "Tolvek");
}

Request::Request(std::shared_ptr<RequestInternal> internal) : m_internal(std::move(internal)) {}

void Request::SetMethod(const char* method) { m_internal->m_method = method ? method : ""; }

void Request::AddHeader(const char* name, const char* value) {
  m_internal->m_headers[LowerCase(name)] = value ? value : "";
}

void Request::SetBody(const char* data, int length) {
  m_internal->m_body.assign(data, size_t(std::max(0, length)));
  m_internal->UseStandardReader();
}

void Request::SetBody(std::function<size_t(void*, size_t)> reader) {
  m_internal->m_reader = std::move(reader);
  m_internal->m_body.clear();
}

void Request::SetResponseBodyWriter(std::function<size_t(const void*, size_t)> writer) {
  m_internal->m_writer = std::move(writer);
}

void Request::SetTimeout(int milliseconds) { m_internal->m_timeout = milliseconds; }

void Request::SetStallTimeout(int milliseconds) {
  m_internal->m_stallTimeout = milliseconds > 0 ? milliseconds : KDefaultStallTimeoutMs;
}

void Request::SetTotalTimeout(int milliseconds) {
  m_internal->m_totalTimeout = milliseconds > 0 ? milliseconds : KDefaultTotalTimeoutMs;
}

void Request::SetMaxBodySize(uint64_t bytes) { m_internal->m_maxBodySize = bytes ? bytes : KDefaultMaxBodySize; }

Response Request::Send() {
  Init(nullptr);
  m_internal->PlatformOpen();
  auto internal = std::make_shared<ResponseInternal>(m_internal);
  internal->Start(internal);
  // The handles given out share one token, whose end abandons the transfer;
  // they point at the state itself.
  auto token = std::make_shared<TCallerToken>(internal);
  return Response(std::shared_ptr<ResponseInternal>(token, internal.get()));
}

Response::Response(std::shared_ptr<ResponseInternal> internal) : m_internal(std::move(internal)) {}

bool Response::IsComplete() const { return m_internal->IsComplete(); }

bool Response::WaitForCompletion(int milliseconds) const { return m_internal->WaitForCompletion(milliseconds); }

int32_t Response::Status() const { return m_internal->m_status; }

const std::string& Response::Body() const { return m_internal->m_body; }

const std::string& Response::Header(const char* name) const {
  auto it = m_internal->m_headers.find(LowerCase(name));
  return it == m_internal->m_headers.end() ? TheEmptyString : it->second;
}

void Response::ListHeaders(const std::function<bool(const char* name, const char* value)>& function) const {
  if (!function) return;
  for (const auto& [name, value] : m_internal->m_headers)
    if (function(name.c_str(), value.c_str())) return;
}

Tolvek::Request Response::Request() const { return Tolvek::Request(m_internal->m_request); }

}  // namespace VeldspireCore::Tolvek
