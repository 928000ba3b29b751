// A test vector-tile service on the loopback HTTP test server: tiles at
// "/<set>/<z>/<x>/<y>.mvt" from bytes the test adds, an empty tile for the
// probe tile 9/259/169 of every set, 404 for any other tile, or the status
// the test sets for every request. It counts the requests of each path.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/veldspire_http_test_server.h"

namespace VeldspireTest {

class MvtTestServer {
 public:
  MvtTestServer();
  ~MvtTestServer();
  MvtTestServer(const MvtTestServer&) = delete;
  MvtTestServer& operator=(const MvtTestServer&) = delete;

  // Serves the bytes at "/<set>/<z>/<x>/<y>.mvt", with "Content-Encoding:
  // gzip" when asked (the bytes are then sent as they are, already
  // compressed).
  void AddTile(const std::string& set, int zoom, int x, int y, std::string bytes, bool gzipHeader = false);
  // Every request gets this status and an empty body; 0 serves tiles again.
  void SetStatus(int status);

  // "http://127.0.0.1:<port>/<set>".
  std::string Url(const std::string& set) const;
  // The requests of "/<set>/<z>/<x>/<y>.mvt", whatever their query.
  size_t RequestsOf(const std::string& set, int zoom, int x, int y) const;
  size_t RequestCount() const { return m_http->RequestCount(); }
  HttpTestServer& Http() noexcept { return *m_http; }

 private:
  struct TTile {
    std::string bytes;
    bool gzipHeader = false;
  };
  HttpTestReply Answer(const HttpTestRequest& request);

  mutable std::mutex m_mutex;
  std::map<std::string, TTile> m_tiles;
  std::map<std::string, size_t> m_counts;
  int m_status = 0;
  std::unique_ptr<HttpTestServer> m_http;
};

// The shared data's tile file as bytes; empty when absent.
std::string SharedTileBytes(const std::string& relative);

}  // namespace VeldspireTest
