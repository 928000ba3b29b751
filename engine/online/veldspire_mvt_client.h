// Mvt::Client: fetches vector tiles from a tile service through the HTTP
// layer. The access token rides in every tile URL, so a client is made only
// for an https template, or an http template of a loopback host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace VeldspireCore::Mvt {

class TileData;

class Client {
 public:
  // The largest tile body, compressed or inflated.
  static constexpr uint64_t KMaxTileBytes = uint64_t(64) << 20;

  // The template without one trailing "/". KErrorInvalidArgument for an
  // empty template and for one that is neither https nor http to a
  // loopback host (127.0.0.0/8, localhost, [::1]).
  Client(const std::string& url, const std::string& key);

  // Fetches template/zoom/x/y.mvt and decodes it. KErrorInternetIo for a
  // status outside 200 to 299, KErrorGeneral for a compressed body that
  // does not inflate, KErrorCorrupt for one that inflates to more than
  // KMaxTileBytes, and the decoder's codes.
  TileData ReadTile(unsigned zoom, unsigned x, unsigned y) const;

  const std::string& Url() const noexcept { return m_url; }
  const std::string& Key() const noexcept { return m_key; }

  // Set once the HTTP layer has been initialised for the clients.
  static std::atomic<bool> m_initialised;

 private:
  std::string m_url;
  std::string m_key;
};

// Whether the template may carry an access token: https, or http to a
// loopback host.
bool IsSafeTileUrl(const std::string& url);

// The body as it is, or inflated when it starts with the gzip or zlib
// magic bytes: one pass into a buffer that grows up to `limit` bytes
// (KErrorCorrupt beyond it); KErrorGeneral for data that do not inflate.
std::vector<uint8_t> InflateIfCompressed(const std::string& body, uint64_t limit);

}  // namespace VeldspireCore::Mvt
