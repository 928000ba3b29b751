/*
 * Serves tiles from a map keyed by request path and counts the requests of each path. AddTile,
 * RequestsOf and the handler agree on a tile because they all use the same path form, which
 * TilePath builds for the first two. The tiles, the counts and the forced status share one mutex.
 */
#include "support/veldspire_mvt_test_server.h"

#include "support/veldspire_test_data.h"

namespace VeldspireTest {

namespace {

std::string TilePath(const std::string& set, int zoom, int x, int y) {
  return "/" + set + "/" + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".mvt";
}

// Matches the end of the path, so the set's name doesn't matter; the path must be longer than the
// probe text.
bool IsProbeTile(const std::string& path) {
  const std::string probe = "/9/259/169.mvt";
  return path.size() > probe.size() && path.compare(path.size() - probe.size(), probe.size(), probe) == 0;
}

}  // namespace

MvtTestServer::MvtTestServer()
    : m_http(std::make_unique<HttpTestServer>([this](const HttpTestRequest& request) { return Answer(request); })) {}

MvtTestServer::~MvtTestServer() { m_http.reset(); }

void MvtTestServer::AddTile(const std::string& set, int zoom, int x, int y, std::string bytes, bool gzipHeader) {
  std::lock_guard lock(m_mutex);
  m_tiles[TilePath(set, zoom, x, y)] = TTile{std::move(bytes), gzipHeader};
}

void MvtTestServer::SetStatus(int status) {
  std::lock_guard lock(m_mutex);
  m_status = status;
}

std::string MvtTestServer::Url(const std::string& set) const { return m_http->Url("/" + set); }

size_t MvtTestServer::RequestsOf(const std::string& set, int zoom, int x, int y) const {
  std::lock_guard lock(m_mutex);
  auto it = m_counts.find(TilePath(set, zoom, x, y));
  return it == m_counts.end() ? 0 : it->second;
}

HttpTestReply MvtTestServer::Answer(const HttpTestRequest& request) {
  // The query is dropped, so requests that differ only in it find the same tile and share one
  // count.
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::lock_guard lock(m_mutex);
  // Counted before the outcome is known, so a forced status and a 404 count too.
  m_counts[path]++;
  HttpTestReply reply;
  reply.headers.emplace_back("Content-Type", "application/vnd.mapbox-vector-tile");
  if (m_status != 0) {
    reply.status = m_status;
    return reply;
  }
  auto it = m_tiles.find(path);
  if (it != m_tiles.end()) {
    reply.body = it->second.bytes;
    if (it->second.gzipHeader) reply.headers.emplace_back("Content-Encoding", "gzip");
  } else if (!IsProbeTile(path)) {
    reply.status = 404;
  }
  return reply;
}

std::string SharedTileBytes(const std::string& relative) {
  const std::string path = SharedDataPath(relative);
  return path.empty() ? std::string() : ReadFileBytes(path);
}

}  // namespace VeldspireTest
