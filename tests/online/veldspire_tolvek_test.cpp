// The HTTP request layer against the loopback test server: the request
// that goes out, the response that comes back, and the bounds that end a
// transfer with status 0.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "online/tolvek.h"
#include "support/veldspire_http_test_server.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using namespace std::chrono_literals;

namespace {

// Waits for the response, at most 20 s (a hang fails the test).
void Wait(const Tolvek::Response& response) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!response.WaitForCompletion(100))
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the response never completed";
}

Tolvek::Response Fetch(Tolvek::Request request) {
  Tolvek::Response response = request.Send();
  Wait(response);
  return response;
}

Tolvek::Response Fetch(const std::string& url) { return Fetch(Tolvek::Request(url.c_str())); }

// A server that answers every request with "ok" and keeps what it got.
HttpTestReply Ok(const HttpTestRequest&) {
  HttpTestReply reply;
  reply.body = "ok";
  return reply;
}

// In a process of its own, where the layer is not yet initialised: when no
// descriptor for waking the worker can be made, Init throws instead of
// ending the process, and a later call succeeds.
TEST(TolvekDeathTest, InitThrowsWhenNoWakeUpDescriptorCanBeMadeAndSucceedsLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        curl_global_init(CURL_GLOBAL_ALL);
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        // No descriptor numbered from the lowest free one up can be opened.
        const int lowest = dup(0);
        close(lowest);
        rlimit none = saved;
        none.rlim_cur = rlim_t(lowest);
        setrlimit(RLIMIT_NOFILE, &none);
        uint32_t code = KErrorNone;
        try {
          Tolvek::Init(nullptr);
        } catch (const Result& result) {
          code = result.Code();
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        if (code != SystemErrorCode(EMFILE)) _exit(2);
        Tolvek::Init(nullptr);
        Tolvek::Response response = Tolvek::Request("file:///").Send();
        while (!response.WaitForCompletion(100)) {
        }
        _exit(response.Status() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// In a process of its own: the worker, started by the first Init, keeps
// the nice value of the thread that started it, whatever it asks of the
// scheduler for itself, and serves requests.
TEST(TolvekDeathTest, WorkerKeepsTheNiceValueOfTheThreadThatStartedIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto tasks = [] {
          std::vector<std::string> ids;
          for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ids.push_back(entry.path().filename().string());
          std::sort(ids.begin(), ids.end());
          return ids;
        };
        if (setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 3) != 0) _exit(2);
        const std::vector<std::string> before = tasks();
        Tolvek::Init(nullptr);
        const std::vector<std::string> after = tasks();
        std::vector<std::string> started;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
        // The worker among them (a sanitizer may start a thread of its own
        // here too, which inherits the same value).
        if (started.empty()) _exit(3);
        // The worker may not have asked yet: a request it has served shows
        // that it has.
        Tolvek::Response response = Tolvek::Request("file:///").Send();
        while (!response.WaitForCompletion(100)) {
        }
        for (const std::string& id : started) {
          errno = 0;
          const int nice = getpriority(PRIO_PROCESS, id_t(std::stoi(id)));
          if (errno != 0 || nice != 3) _exit(4);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The test server, as the benchmarks run it, counts every request on a
// kept connection whether or not it keeps a copy of each.
TEST(Tolvek, TestServerCountsRequestsWhetherOrNotItKeepsThem) {
  struct TCase {
    HttpTestRecords records;
    size_t kept;
  };
  for (const TCase& c : {TCase{HttpTestRecords::Keep, 3}, TCase{HttpTestRecords::CountOnly, 0}}) {
    HttpTestServer server(Ok, c.records);
    for (const char* path : {"/a", "/b", "/c"}) EXPECT_EQ(Fetch(server.Url(path)).Status(), 200) << path;
    EXPECT_EQ(server.RequestCount(), 3u) << c.kept;
    const std::vector<HttpTestRequest> got = server.Requests();
    ASSERT_EQ(got.size(), c.kept);
    if (c.kept > 0) EXPECT_EQ(got.back().target, "/c");
    EXPECT_EQ(server.ConnectionCount(), 1u) << c.kept;
  }
}

// The test server's processor time, as the benchmarks read it, holds the
// time of every thread that served a connection: a live one, and one whose
// connection has ended (the reply without a length closes it).
TEST(Tolvek, TestServerCountsTheProcessorTimeOfLiveAndEndedConnections) {
  constexpr auto burn = 30ms;
  HttpTestServer server([&](const HttpTestRequest& request) {
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (timespec now = start; (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
                               std::chrono::nanoseconds(burn).count();)
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    HttpTestReply reply = Ok(request);
    reply.noContentLength = request.target == "/last";
    return reply;
  });
  EXPECT_EQ(server.ServingCpuTime(), 0ns);
  EXPECT_EQ(Fetch(server.Url("/live")).Status(), 200);
  EXPECT_GE(server.ServingCpuTime(), burn);
  EXPECT_EQ(Fetch(server.Url("/last")).Status(), 200);
  // The connection's thread ends soon after the reply; its time stays.
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_GE(server.ServingCpuTime(), 2 * burn);
    std::this_thread::sleep_for(10ms);
  }
}

TEST(Tolvek, PlainRequestIsGetWithTheUserAgentAndNoBody) {
  HttpTestServer server(Ok);
  Tolvek::Response response = Fetch(server.Url("/a?b=c"));
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.Body(), "ok");
  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpTestRequest got = server.Requests()[0];
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/a?b=c");
  EXPECT_EQ(got.body, "");
  EXPECT_FALSE(got.HasHeader("Content-Length"));
  // The header goes out as given: lower-cased name, colon, value.
  size_t agents = 0;
  for (const auto& [name, value] : got.headers)
    if (name == "user-agent") {
      agents++;
      EXPECT_EQ(value, "Tolvek");
    }
  EXPECT_EQ(agents, 1u);
}

TEST(Tolvek, HeaderNamesAreStoredLowerCasedOnceEach) {
  HttpTestServer server(Ok);
  Tolvek::Request request(server.Url().c_str());
  request.AddHeader("Accept", "text/plain");
  request.AddHeader("ACCEPT", "application/octet-stream");
  Fetch(request);
  const HttpTestRequest got = server.Requests().at(0);
  size_t accepts = 0;
  for (const auto& [name, value] : got.headers)
    if (name == "accept" || name == "Accept" || name == "ACCEPT") {
      accepts++;
      EXPECT_EQ(name, "accept");
      EXPECT_EQ(value, "application/octet-stream");
    }
  EXPECT_EQ(accepts, 1u);
}

// Each method: the request line it sends, the body the server gets, and
// whether the response body arrives.
TEST(Tolvek, MethodsSendTheirRequestLineAndBody) {
  struct Case {
    const char* method;
    const char* sentMethod;
    const char* sentBody;
    const char* receivedBody;
  };
  const Case cases[] = {
      {"POST", "POST", "payload", "ok"},
      {"PATCH", "PATCH", "payload", "ok"},
      {"DELETE", "DELETE", "payload", "ok"},
      {"PUT", "PUT", "payload", "ok"},
      {"HEAD", "HEAD", "", ""},
      {"OPTIONS", "OPTIONS", "", "ok"},
      {"XY", "GET", "", "ok"},
      {"GET", "GET", "", "ok"},
  };
  HttpTestServer server(Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Tolvek::Request request(server.Url().c_str());
    request.SetMethod(c.method);
    if (*c.sentBody) request.SetBody(c.sentBody, int(std::strlen(c.sentBody)));
    Tolvek::Response response = Fetch(request);
    EXPECT_EQ(response.Status(), 200);
    EXPECT_EQ(response.Body(), c.receivedBody);
    const HttpTestRequest got = server.Requests().back();
    EXPECT_EQ(got.method, c.sentMethod);
    EXPECT_EQ(got.body, c.sentBody);
  }
}

// Transfers one after another: whatever one request set (method, body,
// headers, a body writer, a bound), the next sends and receives only what
// it sets itself. Handles are reused, so a mode left over (no body after a
// HEAD, a POST or an upload) would show in the next request or reply.
TEST(Tolvek, ARequestCarriesNothingOfTheOneBefore) {
  HttpTestServer server(Ok);
  struct First {
    const char* method;
    const char* reply;
  };
  const First firsts[] = {{"PUT", "ok"}, {"HEAD", ""}, {"POST", "ok"}, {"DELETE", "ok"}, {"TRACE", ""}};
  for (const auto& [firstMethod, firstReply] : firsts) {
    SCOPED_TRACE(firstMethod);
    std::string written;
    Tolvek::Request first(server.Url("/first").c_str());
    first.SetMethod(firstMethod);
    first.SetBody("payload", 7);
    first.AddHeader("X-Token", "secret");
    first.SetTotalTimeout(1000);
    first.SetResponseBodyWriter([&written](const void* data, size_t size) {
      written.append(static_cast<const char*>(data), size);
      return size;
    });
    EXPECT_EQ(Fetch(first).Status(), 200);
    EXPECT_EQ(server.Requests().back().method, firstMethod);
    EXPECT_EQ(written, firstReply);
    // A method of two letters sets no transfer mode of its own.
    for (const char* method : {"XY", "GET", "XY"}) {
      SCOPED_TRACE(method);
      Tolvek::Request next(server.Url("/next").c_str());
      next.SetMethod(method);
      Tolvek::Response response = Fetch(next);
      EXPECT_EQ(response.Status(), 200);
      EXPECT_EQ(response.Body(), "ok");
      const HttpTestRequest got = server.Requests().back();
      EXPECT_EQ(got.method, "GET");
      EXPECT_EQ(got.target, "/next");
      EXPECT_EQ(got.body, "");
      EXPECT_FALSE(got.HasHeader("X-Token"));
      EXPECT_FALSE(got.HasHeader("Content-Length"));
    }
    EXPECT_EQ(written, firstReply);
  }
}

// Requests of one kind in a row on the kept handles: each sends its own
// body length and header lines, however they differ from the request
// before, and a bound set for one request does not stay for the next.
TEST(Tolvek, RequestsOfOneKindInARowSendTheirOwnBodiesHeadersAndBounds) {
  HttpTestServer server([](const HttpTestRequest& request) {
    if (request.target == "/slow") std::this_thread::sleep_for(700ms);
    return Ok(request);
  });
  struct Step {
    const char* body;
    std::vector<std::pair<const char*, const char*>> headers;
  };
  // Header lines of a few hundred bytes in all: more than a response
  // state holds itself.
  const std::string longValue(400, 'v');
  const std::vector<Step> steps = {
      {"first body", {{"X-A", "1"}}},
      {"", {}},
      {"a much longer second body", {{"X-B", "two"}, {"X-A-Rather-Long-Header-Name", "a value long enough to move"}}},
      {"x", {{"X-A", "3"}}},
      {"long header lines", {{"X-B", longValue.c_str()}, {"X-A", "5"}}},
      {"y", {{"X-A", "6"}}},
  };
  const char* names[] = {"x-a", "x-b", "x-a-rather-long-header-name"};
  for (const char* method : {"POST", "PUT", "PATCH"}) {
    for (size_t i = 0; i < steps.size(); i++) {
      SCOPED_TRACE(std::string(method) + " step " + std::to_string(i));
      Tolvek::Request request(server.Url("/kind").c_str());
      request.SetMethod(method);
      request.SetBody(steps[i].body, int(std::strlen(steps[i].body)));
      for (const auto& [name, value] : steps[i].headers) request.AddHeader(name, value);
      EXPECT_EQ(Fetch(request).Status(), 200);
      const HttpTestRequest got = server.Requests().back();
      EXPECT_EQ(got.method, method);
      EXPECT_EQ(got.body, steps[i].body);
      EXPECT_EQ(got.Header("User-Agent"), "Tolvek");
      for (const char* name : names) {
        std::string expected;
        for (const auto& [n, v] : steps[i].headers)
          if (Tolvek::LowerCase(n) == name) expected = v;
        EXPECT_EQ(got.HasHeader(name), !expected.empty()) << name;
        EXPECT_EQ(got.Header(name), expected) << name;
      }
    }
  }
  // A short bound on one GET holds for it, and the next GET has the
  // default bound again.
  Tolvek::Request bounded(server.Url("/slow").c_str());
  bounded.SetTotalTimeout(300);
  EXPECT_EQ(Fetch(bounded).Status(), 0);
  Tolvek::Response slow = Fetch(server.Url("/slow"));
  EXPECT_EQ(slow.Status(), 200);
  EXPECT_EQ(slow.Body(), "ok");
}

TEST(Tolvek, BodyReaderSuppliesTheBodyAndAnEmptyOneFailsAtSend) {
  HttpTestServer server(Ok);
  const std::string data(100000, 'x');
  size_t offset = 0;
  Tolvek::Request request(server.Url().c_str());
  request.SetMethod("POST");
  request.SetBody([&](void* destination, size_t size) -> size_t {
    if (!destination) return data.size();
    const size_t n = std::min(size, data.size() - offset);
    std::memcpy(destination, data.data() + offset, n);
    offset += n;
    return n;
  });
  EXPECT_EQ(Fetch(request).Status(), 200);
  EXPECT_EQ(server.Requests().at(0).body, data);

  Tolvek::Request empty(server.Url().c_str());
  empty.SetBody(std::function<size_t(void*, size_t)>());
  EXPECT_THROW(empty.Send(), std::bad_function_call);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(Tolvek, ResponseHeadersAreParsedAndListedInOrder) {
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestReply reply;
    reply.status = 206;
    // With the separator's own space: a colon and three spaces.
    reply.headers = {{"Content-Range", "  bytes 0-0/5000"}, {"X-Empty", ""}, {"X-Trailing", "value  "}};
    // One name three times in one response, in any case: the last value
    // stays, listed once.
    reply.headers.insert(reply.headers.begin(), {{"X-Repeated", "1"}, {"Accept-Ranges", "bytes"}});
    reply.headers.insert(reply.headers.end(), {{"x-repeated", "2"}, {"X-REPEATED", "3"}});
    reply.body = "a";
    return reply;
  });
  Tolvek::Response response = Fetch(server.Url());
  EXPECT_EQ(response.Status(), 206);
  EXPECT_EQ(response.Header("content-range"), "bytes 0-0/5000");
  EXPECT_EQ(response.Header("CONTENT-RANGE"), "bytes 0-0/5000");
  EXPECT_EQ(response.Header("x-trailing"), "value  ");
  EXPECT_EQ(response.Header("x-empty"), "");
  EXPECT_EQ(response.Header("X-Repeated"), "3");
  EXPECT_EQ(response.Header("accept-ranges"), "bytes");

  std::vector<std::string> names;
  response.ListHeaders([&](const char* name, const char*) {
    names.push_back(name);
    return false;
  });
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "x-empty"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "content-range"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "x-repeated"), 1);

  size_t calls = 0;
  response.ListHeaders([&](const char*, const char*) {
    calls++;
    return true;
  });
  EXPECT_EQ(calls, 1u);
  response.ListHeaders({});
}

TEST(Tolvek, RedirectsEndWithTheLastStatusAndEveryResponsesHeaders) {
  HttpTestServer* self = nullptr;
  HttpTestServer server([&self](const HttpTestRequest& request) {
    if (request.target == "/first") {
      HttpTestReply reply = HttpRedirect(self->Url("/second"), 301);
      reply.headers.emplace_back("X-First", "1");
      reply.headers.emplace_back("X-Both", "from first");
      return reply;
    }
    HttpTestReply reply;
    reply.status = 404;
    reply.body = "missing";
    reply.headers.emplace_back("X-Both", "from second");
    return reply;
  });
  self = &server;
  Tolvek::Response response = Fetch(server.Url("/first"));
  // An error status is delivered with its body.
  EXPECT_EQ(response.Status(), 404);
  EXPECT_EQ(response.Body(), "missing");
  EXPECT_EQ(response.Header("x-first"), "1");
  EXPECT_EQ(response.Header("x-both"), "from second");
}

TEST(Tolvek, ChunkedAndGzipBodiesArriveDecodedAndAWriterGetsEveryByte) {
  std::string data;
  for (int i = 0; i < 200000; i++) data += char('a' + (i * 7 + i / 13) % 26);
  HttpTestServer server([&data](const HttpTestRequest& request) {
    HttpTestReply reply;
    reply.body = data;
    reply.chunked = request.target.find("chunked") != std::string::npos;
    reply.gzip = request.target.find("gzip") != std::string::npos;
    reply.chunkSize = 777;
    return reply;
  });
  for (const char* path : {"/plain", "/chunked", "/gzip", "/chunked+gzip"}) {
    SCOPED_TRACE(path);
    Tolvek::Response response = Fetch(server.Url(path));
    EXPECT_EQ(response.Status(), 200);
    EXPECT_EQ(response.Body(), data);

    std::string written;
    Tolvek::Request request(server.Url(path).c_str());
    request.SetResponseBodyWriter([&written](const void* bytes, size_t n) {
      written.append(static_cast<const char*>(bytes), n);
      return n;
    });
    Tolvek::Response toWriter = Fetch(request);
    EXPECT_EQ(toWriter.Status(), 200);
    EXPECT_EQ(toWriter.Body(), "");
    EXPECT_EQ(written, data);
  }
}

TEST(Tolvek, UnreachableHostCompletesWithStatusZero) {
  Tolvek::Response response = Fetch("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/");
  EXPECT_EQ(response.Status(), 0);
  EXPECT_EQ(response.Body(), "");
}

// Transfers that do not end cleanly, or that pass a bound, complete with
// status 0 within a bounded time.
TEST(Tolvek, BoundsEndTransfersWithStatusZero) {
  HttpTestServer* self = nullptr;
  HttpTestServer server([&](const HttpTestRequest& request) {
    HttpTestReply reply;
    const std::string& t = request.target;
    if (t == "/stall") {
      reply.body = std::string(1000, 's');
      reply.cutAfter = 100;
      reply.stall = 10s;
    } else if (t == "/cut") {
      reply.body = std::string(1000, 'c');
      reply.cutAfter = 500;
    } else if (t == "/cut-chunked") {
      reply.body = std::string(5000, 'c');
      reply.chunked = true;
      reply.cutAfter = 3000;
    } else if (t.rfind("/hop/", 0) == 0) {
      const int left = std::stoi(t.substr(5));
      if (left > 0) return HttpRedirect(self->Url("/hop/" + std::to_string(left - 1)));
      reply.body = "arrived";
    } else if (t == "/to-file") {
      return HttpRedirect("file:///etc/hostname");
    } else if (t == "/to-ftp") {
      return HttpRedirect("ftp://127.0.0.1:" + std::to_string(self->Port()) + "/");
    } else if (t == "/bomb") {
      reply.body = std::string(size_t(64) << 20, '\0');
      reply.gzip = true;
    }
    return reply;
  });
  self = &server;

  struct Case {
    const char* name;
    std::string url;
    std::function<void(Tolvek::Request&)> setup;
    int status;
    // Set where a 300 ms bound must end a transfer that the server stalls
    // for 10 s.
    bool timed = false;
  };
  const Case cases[] = {
      {"stalled after the headers", server.Url("/stall"), [](Tolvek::Request& r) { r.SetStallTimeout(300); }, 0, true},
      {"slower than the total bound", server.Url("/stall"), [](Tolvek::Request& r) { r.SetTotalTimeout(300); }, 0,
       true},
      {"body cut short", server.Url("/cut"), nullptr, 0},
      {"chunked body cut short", server.Url("/cut-chunked"), nullptr, 0},
      {"10 redirects", server.Url("/hop/10"), nullptr, 200},
      {"11 redirects", server.Url("/hop/11"), nullptr, 0},
      {"redirect to file:", server.Url("/to-file"), nullptr, 0},
      {"redirect to ftp:", server.Url("/to-ftp"), nullptr, 0},
      {"file: URL", "file:///etc/hostname", nullptr, 0},
      {"gzip bomb past the ceiling", server.Url("/bomb"), [](Tolvek::Request& r) { r.SetMaxBodySize(1 << 20); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tolvek::Request request(c.url.c_str());
    if (c.setup) c.setup(request);
    const auto start = std::chrono::steady_clock::now();
    Tolvek::Response response = Fetch(request);
    EXPECT_EQ(response.Status(), c.status);
    // Well before the server's 10 s stall, with room for a loaded machine
    // under the thread sanitizer; the other cases (a 64 MB body compressed
    // by the server among them) are bounded by what they return.
    if (c.timed) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    }
    EXPECT_LE(response.Body().size(), size_t(1) << 20);
  }
}

TEST(Tolvek, RedirectsNeverGoFromHttpsToHttpNorToOtherSchemes) {
  struct Case {
    bool secure;
    const char* location;
    bool allowed;
  };
  const Case cases[] = {
      {false, "http://a/", true},      {false, "https://a/", true},  {true, "https://a/", true},
      {true, "http://a/", false},      {true, "HTTP://a/", false},   {true, " http://a/", false},
      {true, "/relative", true},       {true, "//host/path", true},  {false, "file:///etc/passwd", false},
      {false, "ftp://a/", false},      {false, "gopher://a", false}, {false, "page?x=http://a", true},
      {true, "relative:colon", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Tolvek::RedirectAllowed(c.secure, c.location), c.allowed) << c.secure << " " << c.location;
}

TEST(Tolvek, DroppingAResponseEndsItsTransferAndReleasesItsState) {
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestReply reply;
    reply.body = std::string(1000, 'd');
    reply.cutAfter = 10;
    reply.stall = 15s;
    return reply;
  });
  auto sentinel = std::make_shared<int>(0);
  {
    Tolvek::Request request(server.Url().c_str());
    request.SetResponseBodyWriter([held = sentinel](const void*, size_t n) { return n; });
    Tolvek::Response response = request.Send();
    ASSERT_TRUE(server.WaitForStalling(1, 10s));
    EXPECT_FALSE(response.IsComplete());
  }
  // The server sees the connection close, and the layer lets go of the
  // writer and everything it holds.
  EXPECT_TRUE(server.WaitForCloseWhileStalling(1, 10s));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (sentinel.use_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(sentinel.use_count(), 1);
}

// One caller's requests one after another: sent while the worker is still
// busy with the last one's end, once it has gone to sleep, and answered
// after the caller has gone to sleep itself. Every request is taken up and
// every caller woken, with its own reply. Each caller waits once, for long:
// a wake-up that goes missing shows as a request that takes as long as the
// worker's own idle wait (a second) or the caller's whole wait.
TEST(Tolvek, RequestsOneAfterAnotherAreTakenUpAndAnsweredWhateverTheWorkerDoes) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pause;
    std::chrono::milliseconds replyDelay;
  };
  const Case cases[] = {
      {"back to back", 0ms, 0ms},
      {"after the worker went to sleep", 20ms, 0ms},
      {"a reply that comes after the caller sleeps", 0ms, 5ms},
      {"a late reply to a caller that sent to a sleeping worker", 20ms, 30ms},
  };
  for (const Case& c : cases) {
    HttpTestServer server([&c](const HttpTestRequest& request) {
      std::this_thread::sleep_for(c.replyDelay);
      HttpTestReply reply;
      reply.body = "reply to " + request.target;
      return reply;
    });
    std::vector<std::chrono::steady_clock::duration> times;
    for (int i = 0; i < 20; i++) {
      const std::string path = "/r" + std::to_string(i);
      const auto start = std::chrono::steady_clock::now();
      const Tolvek::Response response = Tolvek::Request(server.Url(path).c_str()).Send();
      const bool complete = response.WaitForCompletion(3000);
      times.push_back(std::chrono::steady_clock::now() - start);
      // Woken at completion, not at the end of the wait.
      ASSERT_TRUE(complete && times.back() < 2500ms) << c.name << " " << i;
      EXPECT_EQ(response.Status(), 200) << c.name << " " << i;
      EXPECT_EQ(response.Body(), "reply to " + path) << c.name << " " << i;
      std::this_thread::sleep_for(c.pause);
    }
    EXPECT_EQ(server.RequestCount(), 20u) << c.name;
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    EXPECT_LT(times[10], 500ms) << c.name << ": the median request";
  }
}

// Many transfers from several threads at once, with the layer initialised
// from all of them together.
TEST(Tolvek, ParallelRequestsFromEightThreadsAllComplete) {
  HttpTestServer server([](const HttpTestRequest& request) {
    HttpTestReply reply;
    reply.body = "echo " + request.target + " " + request.body;
    reply.chunked = request.target.back() % 2 == 0;
    return reply;
  });
  constexpr int KThreads = 8;
  constexpr int KPerThread = 13;
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; t++)
    threads.emplace_back([&, t] {
      Tolvek::Init(nullptr);
      std::vector<Tolvek::Response> responses;
      std::vector<std::string> expected;
      for (int i = 0; i < KPerThread; i++) {
        const std::string path = "/t" + std::to_string(t) + "/r" + std::to_string(i);
        const std::string body = std::to_string(t * 1000 + i);
        Tolvek::Request request(server.Url(path).c_str());
        request.SetMethod("POST");
        request.SetBody(body.data(), int(body.size()));
        responses.push_back(request.Send());
        expected.push_back("echo " + path + " " + body);
      }
      for (int i = 0; i < KPerThread; i++) {
        while (!responses[i].WaitForCompletion(100)) {
        }
        if (responses[i].Status() == 200 && responses[i].Body() == expected[i]) correct++;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(correct.load(), KThreads * KPerThread);
  EXPECT_EQ(server.RequestCount(), size_t(KThreads * KPerThread));
}

// Callers sending one request after another, each a few microseconds after
// its answer came: that is when the worker, having answered, goes idle. An
// idle worker sleeps on a word that the first caller to find it asleep
// wakes; a hand-over must be seen either by that wake-up or by the
// worker's own look at the list before it sleeps. One that is missed waits
// for the worker's idle time-out (a second) or for another caller's
// hand-over, so with one caller, and with a few, every request must be
// answered in well under a second.
TEST(Tolvek, CallersSendingAsTheWorkerGoesIdleAreAllAnswered) {
  HttpTestServer server([](const HttpTestRequest& request) {
    HttpTestReply reply;
    reply.body = "reply to " + request.target;
    return reply;
  });
  struct Case {
    int callers;
    int perCaller;
  };
  int sent = 0;
  for (const Case& c : {Case{1, 1500}, Case{2, 400}, Case{8, 100}}) {
    const int callers = c.callers;
    const int perCaller = c.perCaller;
    sent += callers * perCaller;
    std::atomic<int> correct{0};
    std::atomic<int64_t> slowestUs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; t++)
      threads.emplace_back([&, t] {
        for (int i = 0; i < perCaller; i++) {
          // 0 to 12 us after the answer before, spun: a sleep would take
          // longer than that.
          const auto sendAt = std::chrono::steady_clock::now() + std::chrono::microseconds((t * 3 + i) % 7 * 2);
          while (std::chrono::steady_clock::now() < sendAt) {
          }
          const std::string path = "/t" + std::to_string(t) + "/r" + std::to_string(i);
          const auto start = std::chrono::steady_clock::now();
          const Tolvek::Response response = Tolvek::Request(server.Url(path).c_str()).Send();
          const bool complete = response.WaitForCompletion(3000);
          const int64_t us =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
          int64_t slowest = slowestUs.load();
          while (us > slowest && !slowestUs.compare_exchange_weak(slowest, us)) {
          }
          if (complete && response.Status() == 200 && response.Body() == "reply to " + path) correct++;
        }
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(correct.load(), callers * perCaller) << callers << " callers";
    EXPECT_LT(slowestUs.load(), 800000) << callers << " callers: a request waited for the worker's idle time-out";
  }
  EXPECT_EQ(server.RequestCount(), size_t(sent));
}

}  // namespace
