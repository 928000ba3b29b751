/*
 * Runs a loopback HTTP server that gives every request the same settable status and JSON body, and
 * points the engine's Mapbox address at it from construction to destruction. The request handler
 * reads the answer under the mutex that SetAnswer writes it under. The free functions split a
 * recorded target into path and query pairs.
 */
#include "support/veldspire_mapbox_test_service.h"

#include "online/veldspire_mapbox_service.h"

namespace VeldspireTest {

MapboxTestService::MapboxTestService() {
  m_http = std::make_unique<HttpTestServer>([this](const HttpTestRequest&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    HttpTestReply reply;
    reply.status = m_status;
    reply.body = m_body;
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
  });
  VeldspireCore::Mapbox::SetServiceUrl(m_http->Url(""));
}

MapboxTestService::~MapboxTestService() {
  // The engine's address is put back while the server still exists, so it never names a server
  // that has gone.
  VeldspireCore::Mapbox::SetServiceUrl("");
  m_http.reset();
}

void MapboxTestService::SetAnswer(std::string body, int status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_body = std::move(body);
  m_status = status;
}

std::string MapboxTestService::LastTarget() const {
  const std::vector<HttpTestRequest> requests = m_http->Requests();
  return requests.empty() ? std::string() : requests.back().target;
}

std::vector<std::pair<std::string, std::string>> MapboxQueryPairs(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t question = target.find('?');
  if (question == std::string::npos) return pairs;
  size_t start = question + 1;
  // The bound is inclusive, so an empty last item still yields a pair: "?a=1&" gives ("a", "1")
  // and ("", "").
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string item = target.substr(start, end - start);
    const size_t equals = item.find('=');
    pairs.emplace_back(item.substr(0, equals), equals == std::string::npos ? std::string() : item.substr(equals + 1));
    start = end + 1;
  }
  return pairs;
}

std::string MapboxPath(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace VeldspireTest
