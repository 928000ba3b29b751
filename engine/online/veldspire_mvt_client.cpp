#include "online/veldspire_mvt_client.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "online/tolvek.h"
#include "online/veldspire_mvt_tile_data.h"

namespace VeldspireCore::Mvt {

std::atomic<bool> Client::m_initialised{false};

namespace {

constexpr int KPollMilliseconds = 100;
constexpr int KConnectTimeoutMs = 10000;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && Tolvek::LowerCase(text.substr(0, n).c_str()) == prefix;
}

// The host of an absolute URL after its scheme's "//", lower-cased,
// without user information or port; brackets of an IPv6 address kept.
std::string HostOf(const std::string& url, size_t authorityStart) {
  const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  std::string authority =
      url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : Tolvek::LowerCase(authority.substr(0, close + 1).c_str());
  }
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) authority.resize(colon);
  return Tolvek::LowerCase(authority.c_str());
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal numbers.
  unsigned parts[4];
  char end = 0;
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) return false;
  return parts[0] == 127 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}

bool HasCompressionMagic(const std::string& body) {
  if (body.size() < 2) return false;
  const auto b0 = static_cast<uint8_t>(body[0]);
  const auto b1 = static_cast<uint8_t>(body[1]);
  if (b0 == 0x1F && b1 == 0x8B) return true;
  // A zlib header: deflate with a window of at most 32 KiB and a check
  // that makes the first two bytes a multiple of 31.
  return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
}

}  // namespace

bool IsSafeTileUrl(const std::string& url) {
  if (StartsWithNoCase(url, "https://")) return url.size() > 8;
  if (StartsWithNoCase(url, "http://")) return IsLoopbackHost(HostOf(url, 7));
  return false;
}

std::vector<uint8_t> InflateIfCompressed(const std::string& body, uint64_t limit) {
  if (!HasCompressionMagic(body)) return std::vector<uint8_t>(body.begin(), body.end());
  z_stream z{};
  // 32 + 15: a gzip or zlib header, found by inflate itself.
  if (inflateInit2(&z, 47) != Z_OK) throw Result(KErrorNoMemory);
  struct TEnd {
    z_stream& z;
    ~TEnd() { inflateEnd(&z); }
  } end{z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(body.size(), UINT32_MAX));
  std::vector<uint8_t> out;
  // The buffer grows while the stream goes on; what was inflated stays.
  size_t size = std::min<uint64_t>(std::max<size_t>(body.size() * 2, 1024), limit);
  for (;;) {
    out.resize(size);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(size - z.total_out);
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) throw Result(KErrorGeneral);
    // Room is left but nothing more came: the data end too soon.
    if (z.avail_out != 0) throw Result(KErrorGeneral);
    if (size >= limit) throw Result(KErrorCorrupt);
    size = static_cast<size_t>(std::min<uint64_t>(uint64_t(size) * 2, limit));
  }
  out.resize(z.total_out);
  return out;
}

Client::Client(const std::string& url, const std::string& key) : m_url(url), m_key(key) {
  if (!m_url.empty() && m_url.back() == '/') m_url.pop_back();
  if (m_url.empty() || !IsSafeTileUrl(m_url)) throw Result(KErrorInvalidArgument);
  if (!m_initialised.load(std::memory_order_acquire)) {
    Tolvek::Init(nullptr);
    m_initialised.store(true, std::memory_order_release);
  }
}

TileData Client::ReadTile(unsigned zoom, unsigned x, unsigned y) const {
  const std::string address =
      fmt::format("{}/{}/{}/{}.mvt?access_token={}", m_url, zoom, x, y, String(m_key).PercentEncode());
  Tolvek::Request request(address.c_str());
  request.AddHeader("Accept", "application/vnd.mapbox-vector-tile");
  request.SetMethod("GET");
  request.SetTimeout(KConnectTimeoutMs);
  request.SetMaxBodySize(KMaxTileBytes);
  const Tolvek::Response response = request.Send();
  while (!response.WaitForCompletion(KPollMilliseconds)) {
  }
  const int32_t status = response.Status();
  if (status < 200 || status > 299) throw Result(KErrorInternetIo);
  // The HTTP layer inflates bodies sent with a content encoding, but a
  // tile may also come compressed without one: the bytes tell.
  const std::vector<uint8_t> bytes = InflateIfCompressed(response.Body(), KMaxTileBytes);
  MemoryInputStream stream(bytes.data(), bytes.size());
  return TileData(stream);
}

}  // namespace VeldspireCore::Mvt
