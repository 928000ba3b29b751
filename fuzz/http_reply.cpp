// Reads a raw HTTP reply through the HTTP layer into the map-server and
// tile clients. A loopback server started inside the target answers every
// request with the input's bytes as they are (status line, headers, body:
// whole, chunked or compressed, redirects, cut short) and closes the
// connection. The process sends every request through that server as its
// proxy too, so that a redirect to any other host or port comes back to it
// and nothing ever leaves for another address. By the first byte the
// reply is read as the map's metadata, a whole unpacked reply, a route, the
// objects of a layer, the roads of a rectangle, the remote file's length,
// or a vector tile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "fuzz_support.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "online/veldspire_map_client.h"
#include "online/veldspire_mvt_client.h"
#include "online/veldspire_mvt_tile_data.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace {

// Waits up to `milliseconds` for the socket to be readable.
bool HttpReplyReadable(int socket, int milliseconds) {
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, milliseconds) > 0;
}

// The loopback server: one thread accepting connections on 127.0.0.1, each
// answered in turn with the current reply.
class THttpReplyServer {
 public:
  THttpReplyServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback server");
    m_port = ntohs(address.sin_port);
    std::thread([this] { Serve(); }).detach();
  }

  uint16_t Port() const noexcept { return m_port; }
  void SetReply(std::string reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = std::move(reply);
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) continue;
      Answer(connection);
      ::close(connection);
    }
  }
  // Reads the request's head (at most 64 KiB, waiting at most 200 ms for
  // each piece), sends the reply, then reads what the client still sends
  // until it closes, so that closing does not reset the connection before
  // the client has read the reply.
  void Answer(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && HttpReplyReadable(connection, 200)) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, size_t(got));
    }
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      reply = m_reply;
    }
    for (size_t sent = 0; sent < reply.size();) {
      const ssize_t put = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return;
      sent += size_t(put);
    }
    ::shutdown(connection, SHUT_WR);
    while (HttpReplyReadable(connection, 100) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::mutex m_mutex;
  std::string m_reply;
};

// The server, made before the HTTP layer is first used, and every proxy of
// the process pointed at it.
THttpReplyServer& HttpReplyServer() {
  static THttpReplyServer* const server = [] {
    auto* made = new THttpReplyServer();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(made->Port());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::setenv(name, proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return made;
  }();
  return *server;
}

bool HttpReplyTake(std::unique_ptr<MapObject> object) {
  VELDSPIRE_FUZZ_CHECK(object != nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  THttpReplyServer& server = HttpReplyServer();
  static VeldspireTest::FixtureMapDataBase database(VeldspireTest::MercatorProjection(), {"road", "building", "place"});
  VeldspireFuzz::FuzzInput input(data, size);
  const uint8_t operation = input.TakeByte() % 7;
  server.SetReply(std::string(reinterpret_cast<const char*>(input.Data()), input.Size()));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  try {
    if (operation == 6) {
      const Mvt::Client client(base + "/tiles", "k");
      client.ReadTile(14, 8580, 5610);
      return 0;
    }
    MapClient client(base + "/map.vdm1");
    switch (operation) {
      case 0:
        client.MetaData();
        break;
      case 1:
        client.ReadAll();
        break;
      case 2: {
        RouteParam request;
        request.RoutePoints.resize(2);
        request.RoutePoints[0].Point = Point(1000, 2000);
        request.RoutePoints[1].Point = Point(9000, 2500);
        const std::unique_ptr<Route> route = client.Route(database, request);
        break;
      }
      case 3: {
        MultiLayerDataParam request;
        LayerDataParam layer;
        layer.layer = String("road");
        layer.clipRegion = ClipRegion(Rect(0, 0, 64000, 64000));
        request.items.push_back(layer);
        client.LoadObjects(HttpReplyTake, database, request);
        break;
      }
      case 4:
        client.LoadRoads(HttpReplyTake, database, Rect(0, 0, 64000, 64000));
        break;
      default:
        client.Length();
        break;
    }
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
  } catch (const std::invalid_argument&) {
    // A route reply that is neither route XML nor a number, as the client
    // names it.
  } catch (const std::out_of_range&) {
  }
  return 0;
}
