// MapClient: the packed exchange with the online map server, the queries of
// each operation and the raw byte reads of the remote file.
#include "online/veldspire_map_client.h"

#include <fmt/format.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "online/tolvek.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore {

namespace {

// The most bytes deflate makes of one compressed byte.
constexpr uint64_t KMaxInflationRatio = 1032;
// The packed exchange bounds each reply's body; the metadata are small.
constexpr uint64_t KMaxMetaDataBody = uint64_t(4) << 20;
// Byte reads wait longer for the connection than the packed exchange.
constexpr int KByteReadTimeoutMs = 10000;
// The longest wait on a response before its completion is checked again.
constexpr int KPollMs = 100;

void WaitFor(const Tolvek::Response& response) {
  while (!response.WaitForCompletion(KPollMs)) {
  }
}

bool IsSuccess(int32_t status) { return status >= 200 && status <= 299; }

// Letters, digits and "-._~" as they are, every other byte as %XX.
std::string PercentEncode(const char* text) {
  std::string encoded;
  for (const char* p = text ? text : ""; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      encoded += char(c);
    else
      encoded += fmt::format("%{:02X}", c);
  }
  return encoded;
}

// The decimal number after the first "/" of a "Content-Range" value
// ("bytes 0-0/5000"); 0 when there is none or it does not fit 64 bits.
uint64_t ContentRangeTotal(const std::string& value) {
  const size_t slash = value.find('/');
  if (slash == std::string::npos) return 0;
  uint64_t total = 0;
  for (size_t i = slash + 1; i < value.size() && value[i] >= '0' && value[i] <= '9'; i++) {
    const uint64_t digit = uint64_t(value[i] - '0');
    if (total > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    total = total * 10 + digit;
  }
  return total;
}

template <typename Write>
std::string Body(Write write) {
  MemoryOutputStream stream;
  write(stream);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Reads map objects one after another until the data end; stops when the
// callback returns false and `stopOnFalse` is set.
void ReadObjects(const std::string& data, CMapDataBase& db, const MapClient::ObjectCallback& callback,
                 bool stopOnFalse) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  while (!stream.AtEnd()) {
    std::unique_ptr<MapObject> object = CBasicMapObject::NewObjectInMapCoords(stream, db);
    if (!callback(std::move(object)) && stopOnFalse) return;
  }
}

}  // namespace

std::string UnpackMapServerReply(const std::string& packed) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
  const uint32_t length = stream.ReadUintMax32();
  const size_t start = size_t(stream.Position());
  const uint64_t compressed = packed.size() - start;
  // Checked before the buffer is made: the length field alone must not
  // decide how much memory a reply takes.
  if (length > MapClient::KMaxUnpackedLength || length > compressed * KMaxInflationRatio) throw Result(KErrorCorrupt);
  std::string data(length, '\0');
  uLongf size = length;
  const int rc = uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                            reinterpret_cast<const Bytef*>(packed.data() + start), uLong(compressed));
  if (rc != Z_OK || size != length) throw Result(KErrorGeneral);
  return data;
}

class MapClientInternal {
 public:
  explicit MapClientInternal(const std::string& url) : m_url(url) {
    if (!m_initialised.load(std::memory_order_acquire)) {
      // Init itself runs once whatever the threads.
      Tolvek::Init(nullptr);
      m_initialised.store(true, std::memory_order_release);
    }
  }

  // The packed exchange: a GET of the query, or a POST of the body when
  // there is one; the unpacked reply.
  std::string Read(const std::string& query, const std::string& body, uint64_t maxBody = 0) {
    const std::string url = m_url + query;
    Tolvek::Request request(url.c_str());
    request.AddHeader("Accept", "application/octet-stream");
    if (!body.empty()) {
      request.SetMethod("POST");
      request.AddHeader("Content-Type", "application/octet-stream");
      request.SetBody(body.data(), int(body.size()));
    } else {
      request.SetMethod("GET");
    }
    request.SetMaxBodySize(maxBody);
    Tolvek::Response response = request.Send();
    WaitFor(response);
    if (!IsSuccess(response.Status())) throw Result(KErrorInternetIo);
    return UnpackMapServerReply(response.Body());
  }

  size_t ReadBytes(uint64_t position, uint8_t* buffer, size_t length, uint64_t* total) {
    if (length == 0) {
      if (total) *total = 0;
      return 0;
    }
    const uint64_t last = length - 1 > std::numeric_limits<uint64_t>::max() - position
                              ? std::numeric_limits<uint64_t>::max()
                              : position + (length - 1);
    Tolvek::Request request(m_url.c_str());
    request.AddHeader("Accept", "application/octet-stream");
    request.AddHeader("Range", fmt::format("bytes={}-{}", position, last).c_str());
    request.SetMethod("GET");
    request.SetTimeout(KByteReadTimeoutMs);
    // A 206 answer holds the range from its first byte; a 200 answer holds
    // the whole file, whose bytes at the position are wanted. Both windows
    // are kept while the body arrives, and nothing else.
    std::string head;
    std::string window;
    uint64_t offset = 0;
    request.SetResponseBodyWriter([&](const void* data, size_t n) {
      const char* bytes = static_cast<const char*>(data);
      if (head.size() < length) head.append(bytes, std::min(n, length - head.size()));
      const uint64_t begin = std::max(offset, position);
      const uint64_t end = std::min(offset + n, last + 1);
      if (begin < end) window.append(bytes + (begin - offset), size_t(end - begin));
      offset += n;
      return n;
    });
    Tolvek::Response response = request.Send();
    WaitFor(response);
    const std::string& bytes = response.Status() == 200 ? window : head;
    const size_t count = std::min(bytes.size(), length);
    std::memcpy(buffer, bytes.data(), count);
    if (total) *total = ContentRangeTotal(response.Header("Content-Range"));
    if (!IsSuccess(response.Status())) throw Result(KErrorInternetIo);
    return count;
  }

  const std::string m_url;
  static std::atomic<bool> m_initialised;
};

std::atomic<bool> MapClientInternal::m_initialised{false};

MapClient::MapClient(const std::string& url) {
  if (url.size() <= 4 || url.compare(url.size() - 5, 5, ".vdm1") != 0) throw Result(KErrorUnknownDataFormat);
  m_internal = std::make_unique<MapClientInternal>(url);
}

MapClient::~MapClient() = default;

std::string MapClient::Url() const { return m_internal->m_url; }

MapMetaData MapClient::MetaData() {
  const std::string data = m_internal->Read("?type=metadata", {}, KMaxMetaDataBody);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return MapMetaData(stream);
}

std::string MapClient::ReadAll() { return m_internal->Read({}, {}); }

std::unique_ptr<Route> MapClient::Route(CMapDataBase& db, const RouteParam& param) {
  const std::string reply = m_internal->Read("?type=route", Body([&](OutputStream& s) { param.Write(s); }));
  if (reply.empty()) throw Result(KErrorInternetIo);
  if (reply[0] == '<') {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    return std::make_unique<VeldspireCore::Route>(stream, db.Projection());
  }
  const int code = std::stoi(reply);
  throw Result(code ? uint32_t(code) : KErrorInternetIo);
}

void MapClient::LoadObjects(const ObjectCallback& callback, CMapDataBase& db, const MultiLayerDataParam& param) {
  const std::string data = m_internal->Read("?type=objects", Body([&](OutputStream& s) { param.Write(s); }));
  ReadObjects(data, db, callback, true);
}

void MapClient::LoadRoads(const ObjectCallback& callback, CMapDataBase& db, const Rect& rect) {
  const std::string query = fmt::format("?type=roads&x={}&y={}&w={}&h={}", rect.minX, rect.minY,
                                        int64_t(rect.maxX) - rect.minX, int64_t(rect.maxY) - rect.minY);
  ReadObjects(m_internal->Read(query, {}), db, callback, false);
}

void MapClient::FindText(const ObjectCallback& callback, CMapDataBase& db, const FindTextParam& param) {
  const std::string data = m_internal->Read("?type=find", Body([&](OutputStream& s) { param.Write(s); }));
  ReadObjects(data, db, callback, true);
}

void MapClient::FindStreets(const ObjectCallback& callback, CMapDataBase& db, const FindStreetsParam& param) {
  const std::string data = m_internal->Read("?type=streets", Body([&](OutputStream& s) { param.Write(s); }));
  ReadObjects(data, db, callback, true);
}

std::vector<std::unique_ptr<MapObject>> MapClient::TileObjects(CMapDataBase& db, int x, int y, int zoom,
                                                               const char* layer) {
  const std::string query = fmt::format("?type=tile&x={}&y={}&zoom={}&layer={}", x, y, zoom, PercentEncode(layer));
  std::vector<std::unique_ptr<MapObject>> objects;
  ReadObjects(
      m_internal->Read(query, {}), db,
      [&objects](std::unique_ptr<MapObject> object) {
        objects.push_back(std::move(object));
        return true;
      },
      false);
  return objects;
}

size_t MapClient::ReadBytes(uint64_t position, uint8_t* buffer, size_t length) {
  return m_internal->ReadBytes(position, buffer, length, nullptr);
}

uint64_t MapClient::Length() {
  uint8_t byte;
  uint64_t total = 0;
  m_internal->ReadBytes(0, &byte, 1, &total);
  return total;
}

}  // namespace VeldspireCore
