/*
 * Runs a threaded HTTP server on the loopback interface. An accept thread starts one thread for
 * each connection and clears away those that have ended; a connection thread repeatedly reads a
 * request, records it, asks the handler for a reply, and sends it. Counters share one mutex, whose
 * condition variable wakes tests waiting for a stall or a close, while the connection list and the
 * processor times have mutexes of their own. Shutdown works through a flag that the loops check
 * between short polls, after which the threads are joined.
 */
#include "support/veldspire_http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace VeldspireTest {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::string HttpTestRequest::Header(const std::string& name) const {
  const std::string lower = Lower(name);
  for (const auto& [key, value] : headers)
    if (Lower(key) == lower) return value;
  return {};
}

bool HttpTestRequest::HasHeader(const std::string& name) const {
  const std::string lower = Lower(name);
  for (const auto& header : headers)
    if (Lower(header.first) == lower) return true;
  return false;
}

HttpTestReply HttpRedirect(const std::string& location, int status) {
  HttpTestReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  return reply;
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip wrapper.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked only after deflateEnd, so that zlib's memory is released before the throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

namespace {

std::chrono::nanoseconds ThreadCpuTime(clockid_t clock) {
  timespec time{};
  // A clock that cannot be read counts as zero, leaving the sums usable.
  if (clock_gettime(clock, &time) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

uint16_t ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the kernel choose one; getsockname then reads it back. The
  // socket never listens, so nothing accepts connections there.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot take a loopback port");
  close(fd);
  return ntohs(address.sin_port);
}

struct HttpTestServer::TState {
  Handler handler;
  HttpTestRecords records = HttpTestRecords::Keep;
  int listenFd = -1;
  uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptThread;

  // The list owns each connection. Its descriptor is closed only after its thread is joined, so
  // the kernel cannot hand the number to another connection while the thread still uses it.
  struct TConnection {
    int fd = -1;
    std::thread thread;
    // Set as the thread's last step, so a join after seeing it hardly waits.
    std::atomic<bool> done{false};
    // Set, under timeMutex, once the thread's processor time is in
    // endedCpuTime; until then the thread is alive and its clock readable.
    bool timeTaken = false;
  };
  std::mutex connectionsMutex;
  // A list, because the threads hold references to their elements and these must not move when
  // others are added or erased.
  std::list<TConnection> connections;
  // Taken after connectionsMutex when both are held.
  mutable std::mutex timeMutex;
  std::chrono::nanoseconds endedCpuTime{0};

  // Guards the recorded requests and the four counters below.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<HttpTestRequest> requests;
  size_t requestCount = 0;
  size_t connectionCount = 0;
  size_t stalling = 0;
  size_t closedWhileStalling = 0;

  void AcceptLoop();
  void Serve(int fd);
  // Reads one request; false when the connection ended or the server
  // stops.
  bool ReadRequest(int fd, std::string& buffer, HttpTestRequest& request);
  // Waits for more bytes; false at the end of the connection or on stop.
  bool Receive(int fd, std::string& buffer);
  // Holds the connection for the stall time; true when the client closed
  // it meanwhile.
  bool Stall(int fd, std::chrono::milliseconds time);
  static bool SendAll(int fd, const std::string& data);
};

bool HttpTestServer::TState::SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

bool HttpTestServer::TState::Receive(int fd, std::string& buffer) {
  for (;;) {
    if (stopping) return false;
    pollfd p{fd, POLLIN, 0};
    // The 50 ms limit bounds how long an idle connection takes to notice the stop flag.
    const int ready = poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, size_t(n));
    return true;
  }
}

// The buffer outlives the call: bytes beyond this request's body belong to the next request on the
// connection and must be left in it.
bool HttpTestServer::TState::ReadRequest(int fd, std::string& buffer, HttpTestRequest& request) {
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!Receive(fd, buffer)) return false;
  const std::string head = buffer.substr(0, end);
  buffer.erase(0, end + 4);

  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 + 1);
  request.method = requestLine.substr(0, space1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
  // "/a".
  request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  // lineEnd is npos once the last header line has been cut out, or at once when there are no
  // headers. Lines without a colon are skipped.
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') valueStart++;
    request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
  }

  // A client that sends this header may hold its body back until told to go on, so the answer must
  // precede the wait for the body.
  if (Lower(request.Header("Expect")) == "100-continue" && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
  const std::string length = request.Header("Content-Length");
  const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
  while (buffer.size() < bodyLength)
    if (!Receive(fd, buffer)) return false;
  request.body = buffer.substr(0, bodyLength);
  buffer.erase(0, bodyLength);
  return true;
}

// Raises the stalling count, then watches the socket until the time is up, the client closes or
// the server stops. Bytes that arrive meanwhile are discarded.
bool HttpTestServer::TState::Stall(int fd, std::chrono::milliseconds time) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stalling++;
    changed.notify_all();
  }
  bool closed = false;
  const auto until = std::chrono::steady_clock::now() + time;
  while (!stopping && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    const int ready = poll(&p, 1, 20);
    if (ready <= 0) continue;
    char chunk[4096];
    // MSG_DONTWAIT keeps the read from blocking past the deadline. Zero bytes mean the client
    // closed; errors other than EAGAIN and EINTR count as a close too.
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      closed = true;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  // Both counters change under one lock, so a waiting test never sees one updated without the
  // other.
  stalling--;
  if (closed) closedWhileStalling++;
  changed.notify_all();
  return closed;
}

void HttpTestServer::TState::Serve(int fd) {
  std::string buffer;
  for (;;) {
    HttpTestRequest request;
    if (!ReadRequest(fd, buffer, request)) break;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Counted before the handler runs, so dropped requests are included and the handler already
      // sees its own request in the count.
      requestCount++;
      if (records == HttpTestRecords::Keep) requests.push_back(request);
      changed.notify_all();
    }
    // Runs without a lock on the connection's thread, so handlers for different connections can
    // run at the same time and must guard any state they share.
    HttpTestReply reply = handler(request);
    if (reply.drop) break;

    // Compression comes first, so the announced length and the cut both refer to the compressed
    // bytes.
    std::string body = reply.gzip ? Gzip(reply.body) : reply.body;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.gzip) head += "Content-Encoding: gzip\r\n";
    if (reply.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else if (!reply.noContentLength)
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // After these replies the client cannot rely on the length to find where the next one would
    // start, so the connection is not reused.
    const bool closeAfter = reply.cutAfter || reply.stall.count() > 0 || reply.noContentLength;
    if (closeAfter) head += "Connection: close\r\n";
    head += "\r\n";
    // Cleared only after the head is built, so Content-Length still states the full size.
    if (request.method == "HEAD") body.clear();

    // A body of 5000 bytes with a cut at 1200 announces 5000 and sends 1200.
    const size_t limit = reply.cutAfter ? std::min(*reply.cutAfter, body.size()) : body.size();
    std::string out = head;
    if (reply.chunked) {
      // Sizes are written in hexadecimal: 2500 bytes in chunks of 1000 go out as 3e8, 3e8 and 1f4.
      // The chunk size must be above zero for the loop to advance.
      for (size_t at = 0; at < limit; at += reply.chunkSize) {
        const size_t n = std::min(reply.chunkSize, limit - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(body, at, n);
        out += "\r\n";
      }
      // Without the closing empty chunk the client can tell that the body was cut.
      if (!reply.cutAfter) out += "0\r\n\r\n";
    } else {
      out.append(body, 0, limit);
    }
    if (!SendAll(fd, out)) break;
    if (reply.stall.count() > 0) Stall(fd, reply.stall);
    if (closeAfter) break;
  }
  // Ends the connection for the client but leaves the descriptor open; whoever joins this thread
  // closes it.
  shutdown(fd, SHUT_RDWR);
}

void HttpTestServer::TState::AcceptLoop() {
  while (!stopping) {
    pollfd p{listenFd, POLLIN, 0};
    const int ready = poll(&p, 1, 50);
    {
      // Join the threads of connections that have ended.
      std::lock_guard<std::mutex> lock(connectionsMutex);
      // Done on every round, even when no client came, so ended connections are cleared within
      // about one poll interval.
      for (auto it = connections.begin(); it != connections.end();) {
        if (it->done) {
          it->thread.join();
          close(it->fd);
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (ready <= 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    // Sends small segments at once instead of holding them back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> lock(mutex);
      connectionCount++;
    }
    // Held until the thread is stored in the element, so ServingCpuTime cannot read a
    // half-assigned handle.
    std::lock_guard<std::mutex> lock(connectionsMutex);
    TConnection& connection = connections.emplace_back();
    connection.fd = fd;
    connection.thread = std::thread([this, &connection] {
      pthread_setname_np(pthread_self(), "http-serve");
      Serve(connection.fd);
      {
        // Adding the time and setting the flag under one lock makes a reader count this thread
        // either by its running clock or in the ended total, never both.
        std::lock_guard<std::mutex> lock(timeMutex);
        endedCpuTime += ThreadCpuTime(CLOCK_THREAD_CPUTIME_ID);
        connection.timeTaken = true;
      }
      connection.done = true;
    });
  }
}

HttpTestServer::HttpTestServer(Handler handler, HttpTestRecords records) : m_state(std::make_shared<TState>()) {
  m_state->handler = std::move(handler);
  m_state->records = records;
  m_state->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The socket is already listening when the constructor returns, so a client may connect at once;
  // the kernel queues it until the accept thread gets there.
  if (m_state->listenFd < 0 || bind(m_state->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_state->listenFd, 256) != 0 ||
      getsockname(m_state->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on the loopback interface");
  m_state->port = ntohs(address.sin_port);
  // A plain pointer is enough, since the destructor joins the thread before the state is released.
  TState* state = m_state.get();
  m_state->acceptThread = std::thread([state] {
    pthread_setname_np(pthread_self(), "http-accept");
    state->AcceptLoop();
  });
}

HttpTestServer::~HttpTestServer() {
  m_state->stopping = true;
  // The accept thread goes first, so no connection can be added while the rest are joined. Holding
  // connectionsMutex during those joins cannot deadlock, as the serving code takes only the other
  // two mutexes. A handler that is still running delays the destructor.
  m_state->acceptThread.join();
  std::lock_guard<std::mutex> lock(m_state->connectionsMutex);
  for (TState::TConnection& connection : m_state->connections) {
    connection.thread.join();
    close(connection.fd);
  }
  close(m_state->listenFd);
}

uint16_t HttpTestServer::Port() const noexcept { return m_state->port; }

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_state->port) + path;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->requestCount;
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->requests;
}

size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->connectionCount;
}

size_t HttpTestServer::ClosedWhileStalling() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->closedWhileStalling;
}

std::chrono::nanoseconds HttpTestServer::ServingCpuTime() const {
  // The first lock keeps connections from being joined and erased; the second holds a finishing
  // thread before it sets timeTaken, so a thread whose flag is unset is alive and its clock can be
  // read.
  std::lock_guard<std::mutex> lock(m_state->connectionsMutex);
  std::lock_guard<std::mutex> timeLock(m_state->timeMutex);
  std::chrono::nanoseconds total = m_state->endedCpuTime;
  for (TState::TConnection& connection : m_state->connections) {
    clockid_t clock;
    if (!connection.timeTaken && pthread_getcpuclockid(connection.thread.native_handle(), &clock) == 0)
      total += ThreadCpuTime(clock);
  }
  return total;
}

bool HttpTestServer::WaitForCloseWhileStalling(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  // Returns at once when the count is already reached. The counter never falls, so a close that
  // came before the call is not missed.
  return m_state->changed.wait_for(lock, timeout, [&] { return m_state->closedWhileStalling >= count; });
}

bool HttpTestServer::WaitForStalling(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  // This count falls again when a stall ends, so only stalls in progress together satisfy it.
  return m_state->changed.wait_for(lock, timeout, [&] { return m_state->stalling >= count; });
}

}  // namespace VeldspireTest
