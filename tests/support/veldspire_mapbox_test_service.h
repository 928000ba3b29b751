// A test stand-in for the Mapbox web services (directions, geocoding) on
// the loopback HTTP test server: every request gets the status and JSON
// body the test sets, and is recorded. While it lives, the engine's service
// address points at it; the default address comes back when it goes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/veldspire_http_test_server.h"

namespace VeldspireTest {

class MapboxTestService {
 public:
  MapboxTestService();
  ~MapboxTestService();
  MapboxTestService(const MapboxTestService&) = delete;
  MapboxTestService& operator=(const MapboxTestService&) = delete;

  // The answer to every following request.
  void SetAnswer(std::string body, int status = 200);
  HttpTestServer& Http() noexcept { return *m_http; }
  // The path and query of the last request; empty before any.
  std::string LastTarget() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_body;
  int m_status = 200;
  std::unique_ptr<HttpTestServer> m_http;
};

// The name and value pairs of a URL's query, in order, as sent (not
// decoded).
std::vector<std::pair<std::string, std::string>> MapboxQueryPairs(const std::string& target);
// The path of a target, without its query.
std::string MapboxPath(const std::string& target);

}  // namespace VeldspireTest
