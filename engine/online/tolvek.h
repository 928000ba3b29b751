// Tolvek: the engine's HTTP client. One worker thread, started on first use
// and running until the process ends, drives every transfer of the process
// through libcurl's multi interface. A caller builds a Request, sends it,
// gets a Response at once and waits on it until the worker completes it.
//
// Transfers are bounded: a server that sends nothing for the stall bound,
// a transfer that takes longer than the total bound, a body (after content
// decoding) larger than the ceiling, more than 10 redirects, a URL or
// redirect of another scheme than http and https, and a redirect from https
// to http each end the transfer with status 0, as does any transfer that
// does not end cleanly. Certificates are always checked. URLs and headers
// are never logged; libcurl's copies go with the transfer, the layer's own
// with the response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VeldspireCore::Tolvek {

class RequestInternal;
class ResponseInternal;

// The defaults of the bounds of a transfer.
constexpr int KDefaultConnectTimeoutMs = 500;
constexpr int KDefaultStallTimeoutMs = 30000;
constexpr int KDefaultTotalTimeoutMs = 300000;
constexpr uint64_t KDefaultMaxBodySize = uint64_t(512) << 20;
constexpr int KMaxRedirects = 10;

// Initialises the layer once, whatever the threads; later calls do
// nothing. The argument is not used. Throws a system error code when the
// worker's wake-up descriptor cannot be made (a later call tries again).
void Init(void*);
// The one-time work behind Init.
void PlatformInit(void*);
// A copy with the ASCII capitals A to Z lowered.
std::string LowerCase(const char* text);
// Whether a redirect to `location` may be followed from a response reached
// over https (`secure`) or http: absolute http and https locations and
// relative ones, never an absolute http location from https, and no other
// scheme.
bool RedirectAllowed(bool secure, const char* location);

class Response;

class Request {
 public:
  // A GET of the absolute URL with the header user-agent: Tolvek.
  explicit Request(const char* url);
  explicit Request(std::shared_ptr<RequestInternal> internal);

  // GET, POST, HEAD, PUT, DELETE and so on, sent as given.
  void SetMethod(const char* method);
  // Stores the value under the lower-cased name, replacing an earlier one.
  void AddHeader(const char* name, const char* value);
  // A copy of the bytes becomes the body.
  void SetBody(const char* data, int length);
  // The reader hands out the body: called with a null buffer it returns the
  // total length, else it fills at most `size` bytes and returns the count.
  // It runs on the worker thread.
  void SetBody(std::function<size_t(void*, size_t)> reader);
  // Body bytes of the response go to the writer (on the worker thread)
  // instead of the response's body; it returns the count consumed.
  void SetResponseBodyWriter(std::function<size_t(const void*, size_t)> writer);
  // The connection time-out (default 500).
  void SetTimeout(int milliseconds);
  // The longest time without any byte received, and the longest time of
  // the whole transfer; 0 or less keeps the default.
  void SetStallTimeout(int milliseconds);
  void SetTotalTimeout(int milliseconds);
  // The most body bytes delivered after content decoding; 0 keeps the
  // default.
  void SetMaxBodySize(uint64_t bytes);

  // Hands the transfer to the worker and returns its response at once.
  // Throws std::bad_function_call for an empty body reader. A request is
  // sent once.
  Response Send();

  const std::shared_ptr<RequestInternal>& Internal() const noexcept { return m_internal; }

 private:
  std::shared_ptr<RequestInternal> m_internal;
};

class Response {
 public:
  explicit Response(std::shared_ptr<ResponseInternal> internal);

  bool IsComplete() const;
  // Waits until the response is complete or the time has passed, woken by
  // the worker at completion; returns IsComplete().
  bool WaitForCompletion(int milliseconds) const;
  // The HTTP status of the last response; 0 when the transfer did not end
  // cleanly. Read once complete.
  int32_t Status() const;
  // The body received (empty when a writer was set). Read once complete.
  const std::string& Body() const;
  // The value stored under the lower-cased name, or an empty string.
  const std::string& Header(const char* name) const;
  // Calls the function for each header in ascending order of name until it
  // returns true.
  void ListHeaders(const std::function<bool(const char* name, const char* value)>& function) const;
  Tolvek::Request Request() const;

 private:
  std::shared_ptr<ResponseInternal> m_internal;
};

}  // namespace VeldspireCore::Tolvek
