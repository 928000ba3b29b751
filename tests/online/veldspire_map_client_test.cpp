// The map-server client against the test map server: the URL rule, the
// requests each operation sends, packed replies from outside, route
// replies, byte reads and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "online/veldspire_map_client.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The test map served, and the same file opened locally.
class MapClientTest : public ::testing::Test {
 protected:
  // The initialisers run in the order the members are declared: the file bytes come first, the
  // server and the local database are built from them, and the client then takes its address from
  // the running server.
  MapClientTest()
      : m_file(MapTestServerFile()),
        m_server(m_file),
        m_local(std::make_unique<CType1MapDataBase>(std::make_unique<MemoryInputStream>(m_file.data(), m_file.size()))),
        m_client(m_server.Url()) {}

  // The target of the last request.
  std::string LastTarget() const { return m_server.Requests().back().target; }

  // Replies to every request with the body, packed or as it is.
  void ReplyWith(const std::string& body, int status = 200) {
    // Body and status are captured by value because the server calls this later, after ReplyWith
    // has returned. The body goes out exactly as given, so a caller that wants a packed reply has
    // to call MapTestServer::Pack itself. The override answers later requests too, until another
    // one replaces it.
    m_server.SetOverride([body, status](const HttpTestRequest&) {
      HttpTestReply reply;
      reply.status = status;
      reply.body = body;
      return std::optional<HttpTestReply>(reply);
    });
  }

  // Has to stay the first member: m_server and m_local are initialised from these bytes, and the
  // tests compare replies against them.
  std::vector<uint8_t> m_file;
  MapTestServer m_server;
  std::unique_ptr<CType1MapDataBase> m_local;
  MapClient m_client;
};

// Reduces objects to their labels, in order, so that two lists can be compared by content.
// Comparing the vectors of unique_ptr would compare addresses, which always differ.
std::vector<std::string> Labels(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

TEST(MapClient, UrlMustEndInDotVdm1) {
  struct Case {
    const char* url;
    bool accepted;
  };
  // The suffix is matched case-sensitively and at the very end of the URL, so a query after it is
  // refused. Nothing needs to precede it: ".vdm1" passes, while "vdm1" fails for lack of the dot.
  const Case cases[] = {{"http://host/map.vdm1", true},
                        {"x.vdm1", true},
                        {".vdm1", true},
                        {"http://host/map.VDM1", false},
                        {"http://host/map.vdm1?a=b", false},
                        {"vdm1", false},
                        {"http://host/map.vdm", false}};
  // The constructor reports a bad URL by throwing; ErrorOf turns that into a result code, with
  // KErrorNone when nothing is thrown.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { MapClient client(c.url); }), c.accepted ? KErrorNone : KErrorUnknownDataFormat) << c.url;
  EXPECT_EQ(MapClient("http://host/a.vdm1").Url(), "http://host/a.vdm1");
}

TEST_F(MapClientTest, MetaDataAndWholeFileComeFromTheServer) {
  EXPECT_EQ(m_client.MetaData(), *m_local->MetaData());
  EXPECT_EQ(LastTarget(), "/map.vdm1?type=metadata");
  // Taken before ReadAll sends another request, since back() means the latest one.
  const HttpTestRequest request = m_server.Requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.Header("accept"), "application/octet-stream");

  const std::string all = m_client.ReadAll();
  EXPECT_EQ(all, std::string(m_file.begin(), m_file.end()));
  // The whole file is asked for by the bare path, without a "type" field.
  EXPECT_EQ(LastTarget(), "/map.vdm1");
}

TEST_F(MapClientTest, QueriesCarryTheirFieldsExactly) {
  std::vector<std::unique_ptr<MapObject>> roads;
  // The callback's false does not stop the reading here, unlike in LoadObjects, where it does.
  m_client.LoadRoads(
      [&roads](std::unique_ptr<MapObject> object) {
        roads.push_back(std::move(object));
        return false;  // not consulted
      },
      *m_local, Rect(100, 200, 300, 500));
  // The rectangle is given by its corners but sent as position and size: w = 300 - 100 = 200 and h
  // = 500 - 200 = 300.
  EXPECT_EQ(LastTarget(), "/map.vdm1?type=roads&x=100&y=200&w=200&h=300");

  // A null layer name still sends the field, with an empty value, rather than leaving it out.
  m_client.TileObjects(*m_local, 3, 4, 5, nullptr);
  EXPECT_EQ(LastTarget(), "/map.vdm1?type=tile&x=3&y=4&zoom=5&layer=");
  // The layer name is percent-encoded: "/" and "&" would change the query.
  m_client.TileObjects(*m_local, 0, 0, 0, "road/major&x=1 é");
  // The encoding works on UTF-8 bytes: "é" becomes the two bytes C3 A9, and the space becomes %20,
  // not "+".
  EXPECT_EQ(LastTarget(), "/map.vdm1?type=tile&x=0&y=0&zoom=0&layer=road%2Fmajor%26x%3D1%20%C3%A9");
}

TEST_F(MapClientTest, ObjectsArriveAsTheLocalDatabaseGivesThem) {
  // The same parameter object goes to the local database and to the client, so any difference
  // between the two lists comes from the trip through the server.
  MultiLayerDataParam param;
  for (const char* layer : {"road/", "place"}) {
    LayerDataParam& item = param.items.emplace_back();
    item.layer = String(layer);
    item.clipRegion = ClipRegion(Rect(0, 0, 200000, 150000));
  }
  std::vector<std::unique_ptr<MapObject>> local;
  m_local->LoadObjects(
      [&local](std::unique_ptr<MapObject> object) {
        local.push_back(std::move(object));
        return true;
      },
      param, nullptr, nullptr);
  std::vector<std::unique_ptr<MapObject>> online;
  m_client.LoadObjects(
      [&online](std::unique_ptr<MapObject> object) {
        online.push_back(std::move(object));
        return true;
      },
      *m_local, param);
  // Without this check two empty lists would compare equal and the test would prove nothing. It
  // also leaves enough objects for the early stop below to be visible.
  ASSERT_GT(local.size(), 10u);
  EXPECT_EQ(Labels(online), Labels(local));
  // Unlike roads and tiles, the layers and clip regions are not put in the URL: the target names
  // the operation and the request is a POST of binary data.
  const HttpTestRequest request = m_server.Requests().back();
  EXPECT_EQ(request.target, "/map.vdm1?type=objects");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Header("content-type"), "application/octet-stream");

  // The callback stops the reading.
  size_t count = 0;
  // The callback returns true for counts 1 and 2 and false for 3. A count of exactly 3, with more
  // than ten objects available, shows that nothing is delivered after the false.
  m_client.LoadObjects([&count](std::unique_ptr<MapObject>) { return ++count < 3; }, *m_local, param);
  EXPECT_EQ(count, 3u);
}

// Packed replies come from outside: the length field is checked against
// what the compressed bytes can hold before anything is allocated.
TEST_F(MapClientTest, PackedRepliesAreCheckedBeforeTheyAreUnpacked) {
  const std::string twelve = "twelve bytes";
  // A packed reply is a length field followed by zlib data. The length 12 fits in one byte, which
  // is why packed.substr(1) below is the compressed data alone.
  const std::string packed = MapTestServer::Pack(twelve);
  struct Case {
    const char* name;
    std::string reply;
    uint32_t code;
  };
  // The second argument of Pack writes a length that differs from the real one. The length takes
  // seven bits per byte, with the high bit meaning that more follow, so 0xFFFFFFFF needs five
  // bytes and a lone 0x80 is cut short. An impossible length is KErrorCorrupt, a missing or
  // unfinished one KErrorEndOfData, and data that fail to inflate to a plausible length
  // KErrorGeneral. Explicit string sizes keep the byte counts exact.
  const Case cases[] = {
      {"length 10 inflating to 12", MapTestServer::Pack(twelve, 10), KErrorGeneral},
      {"length 14 inflating to 12", MapTestServer::Pack(twelve, 14), KErrorGeneral},
      {"a 4 GiB length in a 20-byte reply",
       MapTestServer::Pack(twelve, 0xFFFFFFFFu).substr(0, 5) + std::string(15, 'x'), KErrorCorrupt},
      {"a length the compressed bytes cannot reach", MapTestServer::Pack(std::string(1000, 'a'), 5000000),
       KErrorCorrupt},
      {"a length field of six bytes", std::string("\x80\x80\x80\x80\x80\x01", 6) + packed.substr(1), KErrorCorrupt},
      {"a length field cut short", std::string("\x80", 1), KErrorEndOfData},
      {"an empty reply", "", KErrorEndOfData},
      {"data that are not zlib", std::string("\x05hello", 6), KErrorGeneral},
  };
  for (const Case& c : cases) {
    ReplyWith(c.reply);
    EXPECT_EQ(ErrorOf([&] { m_client.ReadAll(); }), c.code) << c.name;
  }
  // The same client still reads a good reply after the bad ones. A packed empty string is a valid
  // reply, unlike the empty body above, which lacks even the length field.
  ReplyWith(packed);
  EXPECT_EQ(m_client.ReadAll(), twelve);
  ReplyWith(MapTestServer::Pack(""));
  EXPECT_EQ(m_client.ReadAll(), "");
}

TEST_F(MapClientTest, RouteRepliesGiveARouteOrTheirCode) {
  // The replies are canned, so the points need not lie on roads; they matter for the request body
  // compared below.
  RouteParam param;
  param.RoutePoints.resize(2);
  param.RoutePoints[1].Point = Point(1000, 2000);
  struct Case {
    const char* reply;
    uint32_t code;
  };
  // A reply that starts with a number is a result code in decimal. Leading blanks, a plus sign and
  // trailing text are tolerated. Zero would mean success without a route, so it is reported as
  // KErrorInternetIo, as is an empty reply.
  const Case cases[] = {{"28", KErrorNoRoute},
                        {"0", KErrorInternetIo},
                        {"", KErrorInternetIo},
                        {" 61 trailing", KErrorRouteStartAndEndNotConnected},
                        {"+15", KErrorInvalidArgument}};
  for (const Case& c : cases) {
    m_server.SetRouteReply(c.reply);
    EXPECT_EQ(ErrorOf([&] { m_client.Route(*m_local, param); }), c.code) << c.reply;
  }
  // The request body is the request's wire form.
  const HttpTestRequest request = m_server.Requests().back();
  EXPECT_EQ(request.target, "/map.vdm1?type=route");
  EXPECT_EQ(request.method, "POST");
  MemoryOutputStream wire;
  param.Write(wire);
  EXPECT_EQ(request.body, std::string(wire.Bytes().begin(), wire.Bytes().end()));

  // These two escape as standard exceptions and not as result codes, so they are checked with
  // EXPECT_THROW. The second number does not fit in 32 bits.
  m_server.SetRouteReply("no number");
  EXPECT_THROW(m_client.Route(*m_local, param), std::invalid_argument);
  m_server.SetRouteReply("99999999999");
  EXPECT_THROW(m_client.Route(*m_local, param), std::out_of_range);

  // Route XML becomes a route in the database's projection.
  Route route(RouteProfile(RouteProfileType::Car), m_local->Projection());
  auto segment = std::make_shared<RouteSegment>();
  segment->Name = u"Main Street";
  segment->Distance = 1234;
  segment->Time = 99;
  segment->Path.AppendPoint(OutlinePoint(10000, 20000));
  segment->Path.AppendPoint(OutlinePoint(60000, 20000));
  route.Segments.push_back(segment);
  route.Distance = 1234;
  route.Time = 99;
  route.Path.AppendPoint(OutlinePoint(10000, 20000));
  route.Path.AppendPoint(OutlinePoint(60000, 20000));
  MemoryOutputStream xml;
  ASSERT_EQ(route.WriteAsXml(xml), KErrorNone);
  m_server.SetRouteReply(std::string(xml.Bytes().begin(), xml.Bytes().end()));
  std::unique_ptr<Route> read = m_client.Route(*m_local, param);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Projection, m_local->Projection());
  ASSERT_EQ(read->Segments.size(), 1u);
  EXPECT_EQ(read->Segments[0]->Name.CreateUtf8String(), "Main Street");
  EXPECT_NEAR(read->Distance, 1234, 1e-6);
  ASSERT_GT(read->Path.Points(), 0u);
  // The coordinates may move slightly on the way through the XML, hence a tolerance of 2 map units
  // instead of equality.
  EXPECT_NEAR(read->Path.Point(0).x, 10000, 2);
  EXPECT_NEAR(read->Path.Point(0).y, 20000, 2);
}

TEST_F(MapClientTest, ByteReadsAskForTheRangeAndCopyTheRightBytes) {
  uint8_t buffer[16];
  // The end of an HTTP range is inclusive: 16 bytes from 1000 end at 1000 + 16 - 1 = 1015.
  EXPECT_EQ(m_client.ReadBytes(1000, buffer, 16), 16u);
  EXPECT_EQ(std::memcmp(buffer, m_file.data() + 1000, 16), 0);
  EXPECT_EQ(m_server.Requests().back().Header("range"), "bytes=1000-1015");
  // The length is found by asking for one byte and reading the total from the answer's headers, so
  // the file is not transferred.
  EXPECT_EQ(m_client.Length(), m_file.size());
  EXPECT_EQ(m_server.Requests().back().Header("range"), "bytes=0-0");

  // A longer 206 body fills only the bytes asked for; a 200 answer holds the
  // whole file, whose bytes at the position are copied.
  const std::string whole(m_file.begin(), m_file.end());
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // The status decides where the bytes are taken from: a 206 body begins at the requested
  // position, so its first 16 bytes are copied, while a 200 body begins at 0 and is copied from
  // offset 1000.
  const Case cases[] = {{"longer partial body", 206, whole.substr(1000, 100)}, {"whole file", 200, whole}};
  for (const Case& c : cases) {
    ReplyWith(c.body, c.status);
    // The buffer is four bytes longer than the request and filled with 0xEE, so a write past the
    // 16 requested bytes shows at index 16.
    std::vector<uint8_t> bytes(20, 0xEE);
    EXPECT_EQ(m_client.ReadBytes(1000, bytes.data(), 16), 16u) << c.name;
    EXPECT_EQ(std::memcmp(bytes.data(), m_file.data() + 1000, 16), 0) << c.name;
    EXPECT_EQ(bytes[16], 0xEE) << c.name;
  }

  // The total of "Content-Range", read as 64 bits.
  const struct {
    // 6000000000 exceeds 2^32 and would be cut in a 32-bit variable. A header without a total, or
    // no header, gives 0 and not an error.
    const char* value;
    uint64_t total;
  } totals[] = {{"bytes 0-0/5000", 5000}, {"bytes 0-0/6000000000", 6000000000ull}, {"bytes 0-0", 0}, {nullptr, 0}};
  for (const auto& t : totals) {
    m_server.SetOverride([&t](const HttpTestRequest&) {
      HttpTestReply reply;
      reply.status = 206;
      reply.body = "V";
      if (t.value) reply.headers.emplace_back("Content-Range", t.value);
      return std::optional<HttpTestReply>(reply);
    });
    EXPECT_EQ(m_client.Length(), t.total) << (t.value ? t.value : "no header");
  }
}

TEST_F(MapClientTest, FailedAnswersAndUnreachableServersGiveInternetIo) {
  // The body is a well-formed packed reply, so the error can come only from the status.
  ReplyWith(MapTestServer::Pack("x"), 404);
  EXPECT_EQ(ErrorOf([&] { m_client.MetaData(); }), KErrorInternetIo);
  uint8_t byte = 0;
  EXPECT_EQ(ErrorOf([&] { m_client.ReadBytes(0, &byte, 1); }), KErrorInternetIo);

  // The URL keeps the required suffix, so construction succeeds and the failure arises in the
  // operations, when nothing listens on the port.
  MapClient unreachable("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/map.vdm1");
  RouteParam route;
  MultiLayerDataParam objects;
  // The operations are stored as closures over the locals above and run below, so that they share
  // one check and a failure names its operation. The local database is just an argument;
  // KErrorInternetIo has to come from the connection.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"MetaData", [&] { unreachable.MetaData(); }},
      {"ReadAll", [&] { unreachable.ReadAll(); }},
      {"Route", [&] { unreachable.Route(*m_local, route); }},
      {"LoadObjects", [&] { unreachable.LoadObjects([](auto) { return true; }, *m_local, objects); }},
      {"LoadRoads", [&] { unreachable.LoadRoads([](auto) { return true; }, *m_local, Rect(0, 0, 1, 1)); }},
      {"FindText", [&] { unreachable.FindText([](auto) { return true; }, *m_local, FindTextParam()); }},
      {"FindStreets", [&] { unreachable.FindStreets([](auto) { return true; }, *m_local, FindStreetsParam()); }},
      {"TileObjects", [&] { unreachable.TileObjects(*m_local, 0, 0, 0, "place"); }},
      {"ReadBytes", [&] { unreachable.ReadBytes(0, &byte, 1); }},
      {"Length", [&] { unreachable.Length(); }},
  };
  for (const auto& [name, operation] : operations) EXPECT_EQ(ErrorOf(operation), KErrorInternetIo) << name;
}

}  // namespace
