/*
 * Serves a generated map over HTTP so that client code can be tested against real replies.
 * MapTestServerFile builds the file, the constructor opens a database on it, and Answer handles
 * each request: first a test's override, then the raw file or a byte range, then the query named
 * by "type", whose result is packed as a length and a zlib stream. The database, the override and
 * the route reply live in TState and are used under its mutex.
 */
#include "support/veldspire_map_test_server.h"

#include <zlib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_tile_utils.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_param.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, from left to right, and keeps anything that is not a full escape: "%2F" becomes
// "/", "100%" stays as it is, and "%2541" becomes "%41". A plus sign is not turned into a space.
std::string PercentDecode(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string StreamText(const MemoryOutputStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// A missing parameter throws, as does text that std::stoll cannot convert; Answer turns both into
// status 400.
int64_t Number(const std::string& target, const char* name) {
  const std::optional<std::string> value = QueryValue(target, name);
  if (!value) throw std::invalid_argument(name);
  return std::stoll(*value);
}

}  // namespace

std::vector<uint8_t> MapTestServerFile(std::optional<uint16_t> routeTableType) {
  Vdm1Writer writer;
  writer.lowResolutionTable = true;
  const Rect extent = writer.global->extent;
  uint64_t state = 2024;
  // A linear congruential generator with a fixed start, so the numbers come in the same sequence
  // in each run. The shift keeps the upper 31 bits, and the remainder gives 0 to n - 1; n must be
  // positive.
  auto below = [&state](int32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return int32_t((state >> 33) % uint64_t(n));
  };
  const struct {
    const char* name;
    int kind;
    bool road;
  } layers[] = {{"road/major", 1, true}, {"road/minor", 1, true}, {"building", 2, false}, {"place", 0, false}};
  for (const auto& l : layers) {
    std::vector<Vdm1Item> items;
    for (int i = 0; i < 40; i++) {
      // Positions stop 4000 units short of the high edges of the extent, more than the largest
      // last argument (200 + 2999 = 3199).
      Vdm1Object object = Vdm1ShapedObject(l.kind, extent.minX + below(int32_t(extent.Width()) - 4000),
                                           extent.minY + below(int32_t(extent.Height()) - 4000), 200 + below(3000));
      const std::string label = std::string(l.name) + " street " + std::to_string(i);
      // The references run from R0 to R6 and so repeat within a layer, while the label's number
      // makes each label unique.
      object.attributes = Vdm1Attributes(label, {"ref=R" + std::to_string(i % 7)});
      // Roads carry a route feature type.
      if (l.road) object.integerAttribute = 3u | (uint32_t(1 + i % 5) << 6);
      items.push_back(Vdm1MakeItem(i, object));
    }
    Vdm1Layer layer;
    layer.name = l.name;
    layer.data = Vdm1BuildTree(items, extent, 6, true);
    layer.contentFlags = l.road ? 0x2 : 0x4;
    writer.layers.push_back(std::move(layer));
  }
  if (routeTableType) writer.extraTables.push_back({*routeTableType, std::vector<uint8_t>(8, 0)});
  return writer.Write().bytes;
}

// Gives the decoded value of the first pair with this name, an empty string for a name without
// "=", and nullopt when the name is absent. From "/map.vdm1?type=tile&layer=road%2Fmajor" the name
// "layer" gives "road/major". Names are compared as written, without decoding.
std::optional<std::string> QueryValue(const std::string& target, const std::string& name) {
  const size_t question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  size_t at = question + 1;
  while (at <= target.size()) {
    size_t end = target.find('&', at);
    // The last pair has no "&" after it; taking the end of the text instead puts the next start
    // past the end, which stops the loop.
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    const size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return PercentDecode(equals == std::string::npos ? "" : pair.substr(equals + 1));
    at = end + 1;
  }
  return std::nullopt;
}

struct MapTestServer::TState {
  std::vector<uint8_t> file;
  std::unique_ptr<CType1MapDataBase> database;
  // The database is used by one connection at a time.
  std::mutex mutex;
  // Called with the mutex held, so an override must not call SetOverride or SetRouteReply: the
  // mutex is not recursive and the call would block.
  Override override;
  std::string routeReply = "28";
};

MapTestServer::MapTestServer(std::vector<uint8_t> file) : m_state(std::make_unique<TState>()) {
  // The file must be in the state before the stream is made, since the stream is given a pointer
  // to these bytes. They are not changed afterwards.
  m_state->file = std::move(file);
  m_state->database = std::make_unique<CType1MapDataBase>(
      std::make_unique<MemoryInputStream>(m_state->file.data(), m_state->file.size()));
  m_http = std::make_unique<HttpTestServer>([this](const HttpTestRequest& request) { return Answer(request); });
}

// The HTTP server goes first because its handler uses this object and its state.
MapTestServer::~MapTestServer() { m_http.reset(); }

std::string MapTestServer::Url() const { return m_http->Url("/map.vdm1"); }

void MapTestServer::SetOverride(Override function) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->override = std::move(function);
}

void MapTestServer::SetRouteReply(std::string reply) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->routeReply = std::move(reply);
}

// The length in front is that of the uncompressed data; declaredLength replaces it, so a test can
// send a length that does not match.
std::string MapTestServer::Pack(const std::string& data, std::optional<uint64_t> declaredLength) {
  // compressBound gives the worst case. compress2 then sets size to the bytes really written, and
  // the string is cut to that.
  uLongf size = compressBound(uLong(data.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2");
  compressed.resize(size);
  MemoryOutputStream out;
  out.WriteUint(declaredLength ? *declaredLength : uint64_t(data.size()));
  return StreamText(out) + compressed;
}

HttpTestReply MapTestServer::Answer(const HttpTestRequest& request) {
  // Held for the whole request, so requests are answered one after another and a change of
  // override or route reply waits for the current one.
  std::lock_guard<std::mutex> lock(m_state->mutex);
  // An override that returns nullopt lets the request go on to the normal handling, so a test can
  // replace single replies.
  if (m_state->override)
    if (std::optional<HttpTestReply> reply = m_state->override(request)) return *reply;

  HttpTestReply reply;
  const std::string& target = request.target;
  if (target.substr(0, target.find('?')) != "/map.vdm1") {
    reply.status = 404;
    return reply;
  }
  CType1MapDataBase& db = *m_state->database;
  const std::string whole(m_state->file.begin(), m_state->file.end());
  MemoryOutputStream out;
  // Objects are written as the database delivers them, so a reply is their records one after
  // another.
  auto write = [&out](std::unique_ptr<MapObject> object) {
    object->WriteInMapCoords(out);
    return true;
  };
  MemoryInputStream body(reinterpret_cast<const uint8_t*>(request.body.data()), request.body.size());

  try {
    const std::optional<std::string> type = QueryValue(target, "type");
    if (!type) {
      const std::string range = request.Header("Range");
      // Without a byte range the whole file is sent packed; a range below is sent as raw bytes,
      // since its offsets count in the file itself.
      if (range.rfind("bytes=", 0) != 0) {
        reply.body = Pack(whole);
        return reply;
      }
      const size_t dash = range.find('-');
      const uint64_t first = std::stoull(range.substr(6, dash - 6));
      // The end is inclusive and is cut to the file: for a file of 1000 bytes, "bytes=900-1999"
      // gives 900 to 999, which is 100 bytes.
      const uint64_t last = std::min<uint64_t>(std::stoull(range.substr(dash + 1)), whole.size() - 1);
      if (first >= whole.size() || last < first) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(whole.size()));
        return reply;
      }
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(whole.size()));
      reply.body = whole.substr(size_t(first), size_t(last - first + 1));
      return reply;
    }
    if (*type == "metadata") {
      db.MetaData()->Write(out);
    } else if (*type == "objects") {
      MultiLayerDataParam param;
      param.Read(body);
      db.LoadObjects(write, param, nullptr, nullptr);
    } else if (*type == "roads") {
      const int64_t x = Number(target, "x");
      const int64_t y = Number(target, "y");
      db.LoadRoads(write,
                   Rect(int32_t(x), int32_t(y), int32_t(x + Number(target, "w")), int32_t(y + Number(target, "h"))),
                   nullptr);
    } else if (*type == "find") {
      FindTextParam param;
      param.Read(body);
      db.FindText(write, param, std::chrono::system_clock::now() + std::chrono::seconds(10));
    } else if (*type == "streets") {
      FindStreetsParam param;
      param.Read(body);
      db.FindStreets(write, param, AbbreviationDictionary());
    } else if (*type == "tile") {
      const int x = int(Number(target, "x"));
      const int y = int(Number(target, "y"));
      const int zoom = int(Number(target, "zoom"));
      double west, north, east, south;
      TileUtils::MercatorTileToDegrees(zoom, x, y, west, north);
      // The corner where the next tile in x and y begins is this tile's opposite corner.
      TileUtils::MercatorTileToDegrees(zoom, x + 1, y + 1, east, south);
      const PointFP a = db.DegreesToMapCoordinates(PointFP(west, north));
      const PointFP b = db.DegreesToMapCoordinates(PointFP(east, south));
      // Latitude and map y may run in opposite directions, so the corners are sorted to give a
      // rectangle with its minimum first.
      const Rect tile(int32_t(std::min(a.x, b.x)), int32_t(std::min(a.y, b.y)), int32_t(std::max(a.x, b.x)),
                      int32_t(std::max(a.y, b.y)));
      const String layer(*QueryValue(target, "layer"));
      // A layer that the map does not have gives an empty result with the normal status, not an
      // error.
      if (db.LayerIndex(layer) >= 0) db.FindInLayer(layer, ClipRegion(tile), write, nullptr);
    } else if (*type == "route") {
      RouteParam param;
      // The request is read only so that a body which fails to parse gives an error; the reply is
      // the text set by SetRouteReply whatever the parameters are.
      param.Read(body);
      const std::string& text = m_state->routeReply;
      out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } else {
      reply.status = 400;
      return reply;
    }
  } catch (const Result&) {
    reply.status = 500;
    return reply;
  } catch (const std::exception&) {
    reply.status = 400;
    return reply;
  }
  reply.body = Pack(StreamText(out));
  return reply;
}

}  // namespace VeldspireTest
