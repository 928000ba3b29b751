// A test map server: answers the online VDM1 map server's protocol for one
// VDM1 file at "/map.vdm1" on the loopback HTTP test server, with the
// engine's own readers and writers over the file opened as a VDM1
// database. Query types "metadata", "objects", "roads", "find", "streets",
// "tile" and "route" get packed replies (the route reply is scripted);
// a plain GET gets the whole file packed, and a GET with "Range" the bytes
// asked for. A handler set by the test may answer any request instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/veldspire_http_test_server.h"

namespace VeldspireCore {
class CType1MapDataBase;
}

namespace VeldspireTest {

class MapTestServer {
 public:
  using Override = std::function<std::optional<HttpTestReply>(const HttpTestRequest&)>;

  explicit MapTestServer(std::vector<uint8_t> file);
  ~MapTestServer();
  MapTestServer(const MapTestServer&) = delete;
  MapTestServer& operator=(const MapTestServer&) = delete;

  // "http://127.0.0.1:<port>/map.vdm1".
  std::string Url() const;
  HttpTestServer& Http() noexcept { return *m_http; }
  size_t RequestCount() const { return m_http->RequestCount(); }
  std::vector<HttpTestRequest> Requests() const { return m_http->Requests(); }

  // The reply to requests for which the function gives one.
  void SetOverride(Override function);
  // The unpacked reply to route requests: route XML or a decimal code.
  void SetRouteReply(std::string reply);

  // The data packed as the server sends it: the length as a varint (the
  // declared one when given), then the zlib stream.
  static std::string Pack(const std::string& data, std::optional<uint64_t> declaredLength = {});

 private:
  HttpTestReply Answer(const HttpTestRequest& request);

  struct TState;
  std::unique_ptr<TState> m_state;
  std::unique_ptr<HttpTestServer> m_http;
};

// A VDM1 map for online tests: the layers "road/major" and "road/minor"
// (roads, named "<layer> street <n>" with a "ref" attribute), "building"
// (polygons) and "place" (points), 40 objects each scattered over the
// extent (0, 0) to (320000, 320000); with a route table of the type when
// one is given.
std::vector<uint8_t> MapTestServerFile(std::optional<uint16_t> routeTableType = {});

// A value of a query ("?a=1&b=x%2Fy"), percent-decoded; none when absent.
std::optional<std::string> QueryValue(const std::string& target, const std::string& name);

}  // namespace VeldspireTest
