// The HTTP request layer against plain libcurl easy transfers: 1,000 small
// requests to a loopback server from 8 threads (and, for the cost of one
// request alone, from 1 thread), each thread sending one request after
// another and waiting for it. Ours hands every transfer to
// the layer's one worker thread and waits on the response; the peer runs
// one easy handle per thread with curl_easy_perform. Both keep their
// connections alive between requests.
//
// The peer comes in two forms: BM_Loopback_CurlEasy collects the body
// only; BM_Loopback_CurlEasySameWork does what the layer does for each
// request as well: it sends the same request headers (the user agent
// included), sets the same bounds and redirect options, and keeps the
// response headers by lower-cased name.
//
// Each run also reports where the processor time went, in microseconds a
// request: server_us for the test server's connection threads, callers_us
// for the threads that send the requests and rest_us for the rest of the
// process (the layer's worker on our side).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "online/tolvek.h"
#include "support/veldspire_http_test_server.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KRequests = 1000;

// The loopback server, never reached through a proxy. It keeps no copy of
// the requests: on a kept-alive connection its one thread would otherwise
// grow its memory request by request, a cost that falls on whichever
// client keeps its connection longest.
HttpTestServer& Server() {
  static HttpTestServer* server = [] {
    setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
    setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    curl_global_init(CURL_GLOBAL_ALL);
    return new HttpTestServer(
        [](const HttpTestRequest& request) {
          HttpTestReply reply;
          reply.body = "reply to " + request.target;
          return reply;
        },
        HttpTestRecords::CountOnly);
  }();
  return *server;
}

std::chrono::nanoseconds CpuTime(clockid_t clock) {
  timespec time{};
  clock_gettime(clock, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Runs `perThread(thread, count)` on threads that share the requests, and
// adds the threads' processor time to `callers`.
template <typename Function>
void OnThreads(int threadCount, std::atomic<int64_t>& callers, Function perThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; t++)
    threads.emplace_back(
        [&](int thread, int count) {
          pthread_setname_np(pthread_self(), "bench-caller");
          perThread(thread, count);
          callers += CpuTime(CLOCK_THREAD_CPUTIME_ID).count();
        },
        t, KRequests / threadCount + (t < KRequests % threadCount ? 1 : 0));
  for (std::thread& thread : threads) thread.join();
}

// The processor time of a run by thread, in microseconds a request.
class CpuSplit {
 public:
  CpuSplit() : m_server(Server().ServingCpuTime()), m_process(CpuTime(CLOCK_PROCESS_CPUTIME_ID)) {}

  void Report(benchmark::State& state, const std::atomic<int64_t>& callers) const {
    const double requests = double(state.iterations()) * KRequests;
    const double server = double((Server().ServingCpuTime() - m_server).count());
    const double process = double((CpuTime(CLOCK_PROCESS_CPUTIME_ID) - m_process).count());
    state.counters["server_us"] = server / requests / 1000;
    state.counters["callers_us"] = double(callers) / requests / 1000;
    state.counters["rest_us"] = (process - server - double(callers)) / requests / 1000;
  }

 private:
  std::chrono::nanoseconds m_server;
  std::chrono::nanoseconds m_process;
};

void BM_Loopback_Tolvek(benchmark::State& state) {
  const std::string url = Server().Url("/small");
  Tolvek::Init(nullptr);
  std::atomic<int> failures{0};
  std::atomic<int64_t> callers{0};
  const CpuSplit split;
  for (auto _ : state)
    OnThreads(int(state.range(0)), callers, [&](int, int count) {
      for (int i = 0; i < count; i++) {
        Tolvek::Request request(url.c_str());
        request.AddHeader("Accept", "application/octet-stream");
        Tolvek::Response response = request.Send();
        while (!response.WaitForCompletion(100)) {
        }
        if (response.Status() != 200 || response.Body().empty()) failures++;
      }
    });
  split.Report(state, callers);
  if (failures) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations() * KRequests);
}

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The response headers by lower-cased name, as the layer keeps them.
size_t KeepHeader(char* line, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  const char* end = line + n;
  const char* p = line;
  while (p < end && *p == ' ') p++;
  const char* nameStart = p;
  while (p < end && *p != ':') p++;
  const char* nameEnd = p;
  if (p < end) p++;
  while (p < end && *p == ' ') p++;
  const char* valueStart = p;
  while (p < end && *p != '\r' && *p != '\n') p++;
  if (nameStart == nameEnd || valueStart == p) return n;
  std::string name(nameStart, nameEnd);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  (*static_cast<std::map<std::string, std::string>*>(user))[std::move(name)].assign(valueStart, p);
  return n;
}

// Both peers: the plain one collects the body only; the one doing the same
// work also sends the layer's user agent, sets its bounds and redirect
// options and keeps the response headers by lower-cased name.
void LoopbackCurlEasy(benchmark::State& state, bool sameWork) {
  const std::string url = Server().Url("/small");
  std::atomic<int> failures{0};
  std::atomic<int64_t> callers{0};
  const CpuSplit split;
  for (auto _ : state)
    OnThreads(int(state.range(0)), callers, [&](int, int count) {
      CURL* easy = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, "accept:application/octet-stream");
      if (sameWork) headers = curl_slist_append(headers, "user-agent:Tolvek");
      std::string body;
      std::map<std::string, std::string> responseHeaders;
      for (int i = 0; i < count; i++) {
        body.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (sameWork) {
          responseHeaders.clear();
          curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
          curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
          curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
          curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(Tolvek::KMaxRedirects));
          curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(Tolvek::KDefaultConnectTimeoutMs));
          curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(Tolvek::KDefaultTotalTimeoutMs));
          curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &KeepHeader);
          curl_easy_setopt(easy, CURLOPT_HEADERDATA, &responseHeaders);
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 || body.empty() ||
            (sameWork && responseHeaders.empty()))
          failures++;
      }
      curl_slist_free_all(headers);
      curl_easy_cleanup(easy);
    });
  split.Report(state, callers);
  if (failures) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations() * KRequests);
}

void BM_Loopback_CurlEasy(benchmark::State& state) { LoopbackCurlEasy(state, false); }

void BM_Loopback_CurlEasySameWork(benchmark::State& state) { LoopbackCurlEasy(state, true); }

BENCHMARK(BM_Loopback_Tolvek)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loopback_CurlEasy)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loopback_CurlEasySameWork)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
