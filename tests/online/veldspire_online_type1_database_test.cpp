// The online VDM1 database against the test map server: everything it
// reports and hands out equals what the same VDM1 file opened locally
// gives, searches that cannot find anything send nothing, and it opens
// through the framework engine's accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_find_streets_param.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_tile_utils.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "online/veldspire_online_type1_accessor.h"
#include "online/veldspire_online_type1_context.h"
#include "online/veldspire_online_type1_database.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Objects = std::vector<std::unique_ptr<MapObject>>;

// An object as text: layer, type, feature info, id, attributes and every
// point. (Without a condition the online database gives style index -1
// where the VDM1 database gives 0, so the style index is left out.)
std::string Describe(const MapObject& object) {
  // Two objects count as equal in these tests when their texts are equal, and a failed comparison
  // prints both texts, so a difference in one attribute or point can be read from the output.
  std::string text = object.LayerName()->CreateUtf8String() + " " + std::to_string(int(object.Type())) + " " +
                     std::to_string(object.FeatureInfo().RawValue()) + " " + std::to_string(object.Id()) + " " +
                     object.StringAttributes().CreateUtf8String() + ":";
  for (size_t c = 0; c < object.Contours(); c++) {
    const MContour& contour = object.ContourByIndex(c);
    for (size_t p = 0; p < contour.Points(); p++)
      text += " " + std::to_string(contour.Point(p).x) + "," + std::to_string(contour.Point(p).y);
    // The mark ends a contour, so the same points split differently give different texts: one
    // contour gives " 1,2 3,4;", two contours of a point each give " 1,2; 3,4;".
    text += ";";
  }
  return text;
}

// Keeps the order of the objects, so comparing two of these lists also requires both databases to
// hand the objects out in the same order.
std::vector<std::string> Describe(const Objects& objects) {
  std::vector<std::string> texts;
  for (const auto& object : objects) texts.push_back(Describe(*object));
  return texts;
}

// The objects of one layer request through a context of the database.
Objects Search(CMapDataBase& db, const LayerDataParam& request) {
  Objects objects;
  std::unique_ptr<CMapDataContext> context = db.NewContext();
  // A search that returns false and one that finds nothing both come back as an empty list. Tests
  // that care about the difference call Search on the context themselves.
  if (!context->Search(request)) return objects;
  while (std::unique_ptr<MapObject> object = context->Next()) objects.push_back(std::move(object));
  return objects;
}

// Without a rectangle the clip region is made from an empty Rect, which the online database turns
// into the whole extent before it asks.
LayerDataParam Request(const char* layer, const Rect& clip = Rect()) {
  LayerDataParam request;
  request.layer = String(layer);
  request.clipRegion = ClipRegion(clip);
  return request;
}

// The objects the database loads for the request, the layer being a name
// or a pattern.
Objects Load(CMapDataBase& db, const LayerDataParam& request) {
  // LoadObjects takes a list of layer requests, so the single request is wrapped in a list of one.
  // The callback takes ownership of each object it is given.
  MultiLayerDataParam param;
  param.items.push_back(request);
  Objects objects;
  db.LoadObjects(
      [&objects](std::unique_ptr<MapObject> object) {
        objects.push_back(std::move(object));
        return true;
      },
      param, nullptr, nullptr);
  return objects;
}

// Runs a loading method that reports through a callback and gathers what it reports. The callback
// refers to the local list, so the load must have made its last call by the time it returns.
Objects Collect(const std::function<void(const CMapDataBase::ObjectCallback&)>& load) {
  Objects objects;
  load([&objects](std::unique_ptr<MapObject> object) {
    objects.push_back(std::move(object));
    return true;
  });
  return objects;
}

// Serves one VDM1 file in two ways: m_local reads it from memory, m_online asks the test server
// for it. A test puts the same question to both and compares the answers, so the local database
// supplies the expected values.
class OnlineDataBaseTest : public ::testing::Test {
 protected:
  // The default argument makes this the default constructor that TEST_F needs, and the tests then
  // run on a map without a route table. Creating m_online already sends the metadata request, so a
  // test that counts requests has to start from the count it finds.
  explicit OnlineDataBaseTest(std::optional<uint16_t> routeTable = {})
      : m_file(MapTestServerFile(routeTable)),
        m_server(m_file),
        m_local(std::make_unique<CType1MapDataBase>(std::make_unique<MemoryInputStream>(m_file.data(), m_file.size()))),
        m_online(std::make_unique<OnlineType1DataBase>(String(m_server.Url()))) {}

  // The order of the members matters, as they are initialised in this order: the server and the
  // local stream are both built from m_file, and m_online needs the URL of a server that is
  // already running. Destruction runs the other way, so the online database goes before its
  // server.
  std::vector<uint8_t> m_file;
  MapTestServer m_server;
  std::unique_ptr<CType1MapDataBase> m_local;
  std::unique_ptr<OnlineType1DataBase> m_online;
};

TEST_F(OnlineDataBaseTest, DescribesTheMapAsTheLocalFileDoes) {
  EXPECT_EQ(*m_online->MetaData(), *m_local->MetaData());
  // Ends the test on a mismatch, because the loop below uses the local count to index the layers
  // of both databases.
  ASSERT_EQ(m_online->Layers(), m_local->Layers());
  for (size_t i = 0; i < m_local->Layers(); i++) EXPECT_EQ(*m_online->LayerName(i), *m_local->LayerName(i));
  EXPECT_EQ(m_online->Extent(), m_local->Extent());
  EXPECT_EQ(m_online->MapBorderExtent(), m_local->MapBorderExtent());
  EXPECT_EQ(m_online->ExtentInDegrees(), m_local->ExtentInDegrees());
  ASSERT_NE(m_online->Projection(), nullptr);
  EXPECT_EQ(m_online->Projection()->ParameterString(), m_local->Projection()->ParameterString());
  EXPECT_EQ(m_online->DataSetName(), m_local->DataSetName());
  EXPECT_EQ(m_online->Copyright(), m_local->Copyright());
  EXPECT_EQ(m_online->DataFormatCode(), m_local->DataFormatCode());
  EXPECT_EQ(m_online->FormatVersionMajor(), m_local->FormatVersionMajor());
  EXPECT_EQ(m_online->FormatVersionMinor(), m_local->FormatVersionMinor());
  // The name is the URL the database was opened with, so here the server and not the local file
  // gives the expected value.
  EXPECT_EQ(m_online->Name(), m_server.Url());
  // The fixture's map has no route table, which gives 0. The values for the table types are
  // checked in RouteTableTypeGivesTheOnlineRouterType.
  EXPECT_EQ(m_online->OnlineRouterType(), 0);
  EXPECT_EQ(m_online->DrivingSideKnown(), m_local->DrivingSideKnown());
  EXPECT_EQ(m_online->RouteDataHasGradients(), m_local->RouteDataHasGradients());
  EXPECT_EQ(m_online->GetWritableDataBaseInterface(), nullptr);
  EXPECT_EQ(ErrorOf([&] { m_online->LoadObjectById(1); }), KErrorUnimplemented);
  // One request made it: the metadata.
  EXPECT_EQ(m_server.RequestCount(), 1u);
}

TEST_F(OnlineDataBaseTest, SearchesHandOutTheObjectsOfTheLocalFile) {
  const Rect extent = m_local->Extent();
  const Rect rects[] = {Rect(), Rect(0, 0, 100000, 100000), Rect(150000, 40000, 300000, 260000),
                        Rect(-50000, -50000, 20000, 400000)};
  // Counts the combinations that find something, since two empty lists would also compare equal.
  // Of the 5 layers times 4 rectangles, 20 in all, at least 15 must have objects.
  size_t nonEmpty = 0;
  for (const char* layer : {"road/major", "road/minor", "building", "place", "road/"}) {
    for (const Rect& rect : rects) {
      SCOPED_TRACE(std::string(layer) + " " + std::to_string(rect.minX) + "," + std::to_string(rect.minY));
      const Objects online = Search(*m_online, Request(layer, rect));
      // The server clips to the request's rectangle, the whole extent when
      // the request has none.
      const Objects local = Load(*m_local, Request(layer, rect.IsEmpty() ? extent : rect));
      EXPECT_EQ(Describe(online), Describe(local));
      if (!local.empty()) nonEmpty++;
    }
  }
  EXPECT_GE(nonEmpty, 15u);

  // Roads and the street search, through the database.
  const Rect area(0, 0, 200000, 200000);
  const Objects roads = Collect([&](auto callback) { m_online->LoadRoads(callback, area, nullptr); });
  // Keeps the comparison below from passing on two empty lists.
  EXPECT_GT(roads.size(), 5u);
  EXPECT_EQ(Describe(roads), Describe(Collect([&](auto callback) { m_local->LoadRoads(callback, area, nullptr); })));

  FindTextParam text;
  text.text = u"street 1";
  text.layers = {String("building"), String("place")};
  text.clip = ClipRegion(Rect(0, 0, 250000, 250000));
  // Both text searches get the same point in time, an hour ahead, so it cannot be reached while
  // the test runs and make their results differ.
  const auto farAway = std::chrono::system_clock::now() + std::chrono::hours(1);
  const Objects texts = Collect([&](auto callback) { m_online->FindText(callback, text, farAway); });
  EXPECT_GE(texts.size(), 2u);
  EXPECT_EQ(Describe(texts), Describe(Collect([&](auto callback) { m_local->FindText(callback, text, farAway); })));
  // The local search sends nothing to the server, so the last request is still the one from the
  // online FindText. It has to be read before the next online call.
  const HttpTestRequest sent = m_server.Requests().back();
  EXPECT_EQ(sent.target, "/map.vdm1?type=find");
  // The body must be exactly the bytes the parameter writes for itself. The string is built from a
  // range, so zero bytes in the data do not cut it short.
  MemoryOutputStream wire;
  text.Write(wire);
  EXPECT_EQ(sent.body, std::string(wire.Bytes().begin(), wire.Bytes().end()));

  FindStreetsParam streets;
  streets.street = u"road/major street 1";
  streets.method = StringMatchMethod(StringMatchMethodFlag::Prefix);
  const AbbreviationDictionary dictionary;
  const Objects found = Collect([&](auto callback) { m_online->FindStreets(callback, streets, dictionary); });
  // The names that only start with the text ("... street 10") are rated
  // out: the street of that name alone comes back.
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(Describe(found),
            Describe(Collect([&](auto callback) { m_local->FindStreets(callback, streets, dictionary); })));
}

TEST_F(OnlineDataBaseTest, SearchesThatCannotFindAnythingSendNothing) {
  // Taken after the fixture has opened the database, so the metadata request is not counted
  // against the searches.
  const size_t before = m_server.RequestCount();
  // Outside the extent, and outside the map-border extent for "map-border".
  EXPECT_FALSE(m_online->NewContext()->Search(Request("place", Rect(400000, 400000, 500000, 500000))));
  EXPECT_FALSE(m_online->NewContext()->Search(Request("map-border", Rect(700000, 700000, 800000, 800000))));
  EXPECT_EQ(m_server.RequestCount(), before);
  // Inside the map-border extent but outside the extent: "map-border" asks.
  m_online->NewContext()->Search(Request("map-border", Rect(400000, 400000, 500000, 500000)));
  // The rectangle is the one that was refused for "place" above. Only the layer name differs,
  // which shows that "map-border" is measured against its own, larger extent.
  EXPECT_EQ(m_server.RequestCount(), before + 1);

  // An empty rectangle asks for the whole extent.
  m_online->NewContext()->Search(Request("place"));
  // Held in a local string because the stream below is given a pointer into it.
  const std::string body = m_server.Requests().back().body;
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  MultiLayerDataParam sent;
  sent.Read(stream);
  ASSERT_EQ(sent.items.size(), 1u);
  // The client itself puts the extent in place of the empty rectangle: what reached the server
  // already holds it.
  EXPECT_EQ(sent.items[0].clipRegion.Rect(), m_local->Extent());
  EXPECT_EQ(sent.items[0].layer.CreateUtf8String(), "place");

  // The server does not clip: a clip operation is refused before asking.
  LayerDataParam clipped = Request("place", Rect(0, 0, 1000, 1000));
  clipped.clipOperation = TMapDataClipOperation{1};
  // Counted anew, as the two searches that did ask have raised the number since the start of the
  // test.
  const size_t count = m_server.RequestCount();
  // The refusal is an error, unlike a search outside the extent, which returns false.
  EXPECT_EQ(ErrorOf([&] { m_online->NewContext()->Search(clipped); }), KErrorUnimplemented);
  EXPECT_EQ(m_server.RequestCount(), count);

  // A tile of a layer the map does not have.
  EXPECT_TRUE(m_online->TileObjects(0, 0, 0, String("water")).empty());
  // Still the count from before the clipped search, so neither that search nor the unknown layer
  // reached the server.
  EXPECT_EQ(m_server.RequestCount(), count);
}

TEST_F(OnlineDataBaseTest, ConditionsGiveStyleIndexesOrLeaveObjectsOut) {
  LayerDataParam request = Request("building");
  // No building in the test map meets this condition, so the search comes back empty although the
  // layer has objects.
  request.condition = std::make_shared<MapDataCondition>(String("@type = 99"));
  EXPECT_TRUE(Search(*m_online, request).empty());

  const Objects plain = Search(*m_online, Request("building"));
  // An empty list would let the loops below pass without checking an object, and would make the
  // size comparison meaningless.
  ASSERT_FALSE(plain.empty());
  for (const auto& object : plain) EXPECT_EQ(UserDataStyleIndex(object->UserData()), -1);

  request.condition = std::make_shared<MapDataCondition>(String("@type = 2"));
  const Objects styled = Search(*m_online, request);
  // The condition leaves no building out, so the style index is the only thing it changes: -1
  // without a condition, 0 for objects that meet the single one given.
  ASSERT_EQ(styled.size(), plain.size());
  for (const auto& object : styled) EXPECT_EQ(UserDataStyleIndex(object->UserData()), 0);
}

TEST_F(OnlineDataBaseTest, TileObjectsAreThoseOfTheLayerInTheTile) {
  // The tile of zoom 9 holding the middle of the map.
  const PointFP middle = m_local->MapCoordinatesToDegrees(PointFP(160000, 160000));
  int x = 0, y = 0;
  TileUtils::MercatorDegreesToTile(middle.x, middle.y, 9, x, y);
  const Objects online = m_online->TileObjects(x, y, 9, String("building"));
  EXPECT_EQ(m_server.Requests().back().target,
            "/map.vdm1?type=tile&x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&zoom=9&layer=building");
  double west, north, east, south;
  TileUtils::MercatorTileToDegrees(9, x, y, west, north);
  // The first call gives the tile's north-west corner, and the same corner of the tile one further
  // in x and y is this tile's south-east corner. The zoom comes first here but after the
  // coordinates in MercatorDegreesToTile.
  TileUtils::MercatorTileToDegrees(9, x + 1, y + 1, east, south);
  const PointFP a = m_local->DegreesToMapCoordinates(PointFP(west, north));
  const PointFP b = m_local->DegreesToMapCoordinates(PointFP(east, south));
  Objects local;
  // The expected objects come from a plain rectangle search. Taking the smaller and larger of each
  // coordinate gives a proper rectangle whichever way the map's axes run against west-east and
  // north-south, and the casts drop the fraction, so 123.9 becomes 123.
  m_local->FindInLayer(String("building"),
                       ClipRegion(Rect(int32_t(std::min(a.x, b.x)), int32_t(std::min(a.y, b.y)),
                                       int32_t(std::max(a.x, b.x)), int32_t(std::max(a.y, b.y)))),
                       local, nullptr);
  // Without an object in the tile the comparison below would prove nothing.
  EXPECT_FALSE(local.empty());
  EXPECT_EQ(Describe(online), Describe(local));
}

TEST_F(OnlineDataBaseTest, CopiesShareTheClientAndAnswerWithoutAsking) {
  const size_t before = m_server.RequestCount();
  std::unique_ptr<CMapDataBase> copy = m_online->ThreadSafeCopy(false);
  EXPECT_EQ(*copy->MetaData(), *m_online->MetaData());
  EXPECT_EQ(copy->OnlineRouterType(), m_online->OnlineRouterType());
  EXPECT_EQ(copy->Extent(), m_online->Extent());
  EXPECT_EQ(copy->Layers(), m_online->Layers());
  EXPECT_EQ(copy->Name(), m_online->Name());
  // The static_cast is not checked at run time: it relies on an online database making copies of
  // its own type.
  EXPECT_EQ(static_cast<OnlineType1DataBase&>(*copy).Client(), m_online->Client());
  EXPECT_EQ(m_server.RequestCount(), before);

  // Copies search on several threads at once, each with its own requests.
  const std::vector<std::string> expected = Describe(Load(*m_local, Request("road/", m_local->Extent())));
  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int i = 0; i < 4; i++) copies.push_back(m_online->ThreadSafeCopy(false));
  // Sized before the threads start, so each thread writes only to its own element, nothing is
  // reallocated, and no lock is needed.
  std::vector<std::vector<std::string>> results(copies.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < copies.size(); i++)
    threads.emplace_back([&, i] {
      // Each round replaces the result of the one before. With 4 copies and 3 rounds the server
      // gets 12 searches, several of them possibly at once.
      for (int round = 0; round < 3; round++) results[i] = Describe(Search(*copies[i], Request("road/")));
    });
  // The results may be read only after the threads have been joined.
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST_F(OnlineDataBaseTest, OnlineRoutesComeFromTheServer) {
  RouteParam param;
  param.RoutePoints.resize(2);
  // The same parameter is used for both calls, so the reply alone decides the outcome: "28" in
  // place of a route comes out as KErrorNoRoute.
  m_server.SetRouteReply("28");
  EXPECT_EQ(ErrorOf([&] { m_online->OnlineRoute(param); }), KErrorNoRoute);

  // The reply is made by writing a small route of one segment as XML, so the test follows a route
  // from WriteAsXml through the server and back into a Route.
  Route route(RouteProfile(RouteProfileType::Car), m_local->Projection());
  auto segment = std::make_shared<RouteSegment>();
  segment->Distance = 500;
  segment->Path.AppendPoint(OutlinePoint(10000, 10000));
  segment->Path.AppendPoint(OutlinePoint(10000, 30000));
  route.Segments.push_back(segment);
  route.Distance = 500;
  route.Path.AppendPoint(OutlinePoint(10000, 10000));
  route.Path.AppendPoint(OutlinePoint(10000, 30000));
  MemoryOutputStream xml;
  ASSERT_EQ(route.WriteAsXml(xml), KErrorNone);
  m_server.SetRouteReply(std::string(xml.Bytes().begin(), xml.Bytes().end()));
  const Route online = m_online->OnlineRoute(param);
  EXPECT_EQ(online.Segments.size(), 1u);
  // The distance has travelled as text, hence a tolerance instead of an exact comparison.
  EXPECT_NEAR(online.Distance, 500, 1e-6);
  // The received route takes the projection of the online database that asked for it, not that of
  // the local one used to build the reply.
  EXPECT_EQ(online.Projection, m_online->Projection());
}

// Several table types share a router type: the three CH tables give 3, both TECH tables 4, both
// turn-expanded tables 2. KRouteTableExtra gives 0, the same as a map with no table at all.
TEST(OnlineDataBase, RouteTableTypeGivesTheOnlineRouterType) {
  const struct {
    std::optional<uint16_t> table;
    int router;
  } cases[] = {{std::nullopt, 0},
               {KRouteTableAStar, 1},
               {KRouteTableCH, 3},
               {KRouteTableExtra, 0},
               {KRouteTableTurnExpanded, 2},
               {KRouteTableCHStandAlone, 3},
               {KRouteTableTECH, 4},
               {KRouteTableCHTiled, 3},
               {KRouteTableTECHTiled, 4},
               {KRouteTableTurnExpandedCompact, 2}};
  for (const auto& c : cases) {
    // Each case needs its own file, server and database, because the table type is part of the map
    // file the server is built from.
    const std::vector<uint8_t> file = MapTestServerFile(c.table);
    MapTestServer server(file);
    OnlineType1DataBase db{String(server.Url())};
    // A failure prints the table type, or -1 for the map without one.
    EXPECT_EQ(db.OnlineRouterType(), c.router) << (c.table ? *c.table : -1);
  }
}

TEST(OnlineDataBase, OpensThroughTheFrameworkEnginesAccessors) {
  const std::vector<uint8_t> file = MapTestServerFile();
  MapTestServer server(file);
  Result result;
  std::unique_ptr<FrameworkEngine> engine = FrameworkEngine::New(result, String());
  ASSERT_EQ(result, KErrorNone);
  std::unique_ptr<CMapDataBase> db = engine->Engine()->NewDataBase(FilePolicy::Default, String(server.Url()), "");
  // The cast also gives null for a null database, so this one check covers both a missing database
  // and one of another type.
  ASSERT_NE(dynamic_cast<OnlineType1DataBase*>(db.get()), nullptr);
  EXPECT_EQ(db->Layers(), 4u);

  // Another URL passes this accessor by and goes to the vector-tile
  // accessor, whose probe tile this server does not have; the accessor
  // reads no streams.
  const size_t before = server.RequestCount();
  EXPECT_EQ(
      ErrorOf([&] { engine->Engine()->NewDataBase(FilePolicy::Default, String(server.Http().Url("/t.pbf")), ""); }),
      KErrorInternetIo);
  // Exactly one request was added, and the next line shows it to be the probe tile, so the VDM1
  // accessor turned the URL down without asking the server.
  ASSERT_EQ(server.RequestCount(), before + 1);
  EXPECT_EQ(server.Requests().back().target, "/t.pbf/9/259/169.mvt?access_token=");
  OnlineType1MapDataAccessor accessor;
  // The stream holds a complete VDM1 file, so the error is about streams as such and not about the
  // content.
  EXPECT_EQ(ErrorOf([&] { accessor.NewDataBase(std::make_unique<MemoryInputStream>(file.data(), file.size())); }),
            KErrorUnimplemented);

  // A server that does not answer: no database.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/map.vdm1";
  // Opening fails with an error instead of returning a null pointer, and with the same code as the
  // failed probe above.
  EXPECT_EQ(ErrorOf([&] { accessor.NewOnlineDataBase(String(closed), ""); }), KErrorInternetIo);
}

}  // namespace
