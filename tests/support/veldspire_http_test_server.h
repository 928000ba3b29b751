// A loopback HTTP/1.1 server for tests and benchmarks of network code. It
// listens on 127.0.0.1 at a port the kernel chooses and answers every
// request with the reply a handler scripts: status, headers, a body sent
// whole, chunked or gzip-encoded, cut short, stalled, or no reply at all.
// Connections are kept alive between requests. It records the requests it
// got (or, for benchmarks, only counts them) and sees when a client closes a
// connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VeldspireTest {

struct HttpTestRequest {
  std::string method;
  // The path and query as sent.
  std::string target;
  // The header lines in the order received, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (in any case); empty when
  // there is none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct HttpTestReply {
  int status = 200;
  // Sent as given, after the status line; Content-Length, Content-Encoding
  // and Transfer-Encoding are added as the options below ask.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent with Transfer-Encoding: chunked, in chunks of this many bytes.
  bool chunked = false;
  size_t chunkSize = 1000;
  // Sent gzip-compressed with Content-Encoding: gzip.
  bool gzip = false;
  // Sends only this many bytes of the (encoded) body, after announcing all
  // of it, then closes the connection.
  std::optional<size_t> cutAfter;
  // After the headers and the bytes sent, sends nothing more for this
  // long, or until the client closes, then closes.
  std::chrono::milliseconds stall{0};
  // Closes the connection without sending anything.
  bool drop = false;
  // Leaves Content-Length out (no body bytes then end the message).
  bool noContentLength = false;
};

// A reply that redirects with the status to the location.
HttpTestReply HttpRedirect(const std::string& location, int status = 302);
// The data gzip-compressed.
std::string Gzip(const std::string& data);
// A loopback port on which nothing listens (taken from the kernel and
// released at once).
uint16_t ClosedLoopbackPort();

// What the server keeps of the requests it gets: a copy of each, or only
// their number. A benchmark counts only, so that the server's own memory
// growth weighs on no client's time.
enum class HttpTestRecords { Keep, CountOnly };

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

  explicit HttpTestServer(Handler handler, HttpTestRecords records = HttpTestRecords::Keep);
  // Stops accepting, closes every connection and waits for the threads.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const noexcept;
  // "http://127.0.0.1:<port>" followed by the path.
  std::string Url(const std::string& path = "/") const;

  // The number of requests received so far, and the requests themselves in
  // order (none when the server only counts them).
  size_t RequestCount() const;
  std::vector<HttpTestRequest> Requests() const;
  // Connections accepted, and those the client closed while the server
  // was stalling a reply.
  size_t ConnectionCount() const;
  size_t ClosedWhileStalling() const;
  // The processor time taken so far by the threads that serve connections,
  // those that have ended and those still serving.
  std::chrono::nanoseconds ServingCpuTime() const;
  // Waits until ClosedWhileStalling() reaches the count; false when the
  // time passes first.
  bool WaitForCloseWhileStalling(size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the server is stalling a reply on this many connections.
  bool WaitForStalling(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct TState;
  std::shared_ptr<TState> m_state;
};

}  // namespace VeldspireTest
