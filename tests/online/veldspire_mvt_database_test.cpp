// The vector-tile database against a loopback tile service: creation and
// its refusals, the tiles a search loads and fetches, compressed bodies,
// the cache shared by copies, and copies loading on several threads.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_tile_utils.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "online/veldspire_mvt_accessor.h"
#include "online/veldspire_mvt_client.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_tile.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_http_test_server.h"
#include "support/veldspire_mvt_fixtures.h"
#include "support/veldspire_mvt_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Objects = std::vector<std::unique_ptr<MapObject>>;

// The objects of one layer through a search of the database.
Objects Search(CMapDataBase& db, const char* layer, const Rect& area, int32_t scale,
               MapObjectPurpose purpose = MapObjectPurpose{}) {
  LayerDataParam request;
  request.layer = String(layer);
  request.clipRegion = ClipRegion(area);
  request.scaleDenominator = scale;
  request.purpose = purpose;
  Objects objects;
  std::unique_ptr<CMapDataContext> context = db.NewContext();
  if (!context->Search(request)) return objects;
  while (std::unique_ptr<MapObject> object = context->Next()) objects.push_back(std::move(object));
  return objects;
}

// The inner part of a tile's rectangle, in map units.
Rect InsideTile(int zoom, int x, int y) {
  const Rect r = TileUtils::MercatorTileToMapCoords(zoom, x, y).Rounded();
  const int32_t w = int32_t(r.Width() / 4);
  const int32_t h = int32_t(r.Height() / 4);
  return Rect(r.minX + w, r.minY + h, r.maxX - w, r.maxY - h);
}

// A tile of one "road" line of class street across the whole tile, and a
// "water" polygon, so that searches have something to find.
std::string StreetTile() {
  const std::vector<MvtFeature> roads = {
      {1, 2, {{"class", "street"}, {"name", "High Street"}}, {9, 0, 4096, 10, 8192, 0}}};
  const std::vector<MvtFeature> water = {{2, 3, {}, {9, 100, 100, MvtCommand(2, 3), 200, 0, 0, 200, 199, 0, 15}}};
  return MvtTile({MvtLayer("road", roads), MvtLayer("water", water)});
}

std::string Inflated(const std::string& gzip) {
  std::vector<uint8_t> out = Mvt::InflateIfCompressed(gzip, uint64_t(1) << 30);
  return std::string(out.begin(), out.end());
}

}  // namespace

TEST(MvtDataBase, IsMadeForASafeTemplateOfAServiceThatAnswers) {
  MvtTestServer server;
  Mvt::DataBase db(server.Url("v4/mapbox.mapbox-streets-v8") + "/", "pk.token");
  EXPECT_EQ(db.Name(), server.Url("v4/mapbox.mapbox-streets-v8"));
  EXPECT_EQ(db.DataSetName().CreateUtf8String(), "mapbox-streets-v8");
  EXPECT_EQ(db.DataFormatCode(), 11);
  EXPECT_EQ(db.OnlineRouterType(), 5);
  EXPECT_EQ(db.ApiKey(), "pk.token");
  const char* const layers[] = {"outline",     "boundary/major", "boundary/minor", "amenity/major",  "amenity/minor",
                                "building",    "address",        "land/major",     "land/minor",     "place/major",
                                "place/minor", "road/major",     "road/mid",       "road/minor",     "path",
                                "railway",     "ferry",          "aerialway",      "waterway/major", "waterway/minor"};
  ASSERT_EQ(db.Layers(), 20u);
  for (size_t i = 0; i < 20; i++) EXPECT_EQ(db.LayerName(i)->CreateUtf8String(), layers[i]);
  ASSERT_EQ(db.RouteProfiles().size(), 4u);
  EXPECT_EQ(db.RouteProfiles()[0].Name, "mapbox/driving-traffic");
  EXPECT_EQ(db.RouteProfiles()[3].Name, "mapbox/cycling");
  EXPECT_EQ(db.Extent(), Rect(-641200267, -641200267, 641200267, 641200267));
  EXPECT_NEAR(db.ExtentInDegrees().maxX, 180, 1e-6);

  // The probe tile was fetched once, with a single slash before the zoom,
  // the tile media type and the token.
  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpTestRequest request = server.Http().Requests()[0];
  EXPECT_EQ(request.target, "/v4/mapbox.mapbox-streets-v8/9/259/169.mvt?access_token=pk.token");
  EXPECT_EQ(request.Header("Accept"), "application/vnd.mapbox-vector-tile");
  EXPECT_EQ(request.method, "GET");

  // A token cannot add to the query.
  Mvt::DataBase other(server.Url("x"), "a&b c=d");
  EXPECT_EQ(server.Http().Requests().back().target, "/x/9/259/169.mvt?access_token=a%26b%20c%3Dd");
}

TEST(MvtDataBase, RefusesUnsafeTemplatesAndServicesThatDoNotAnswer) {
  // The token would travel in clear: refused before anything is sent.
  const struct {
    const char* url;
    bool safe;
  } urls[] = {{"https://api.example.com/v4/streets", true},
              {"HTTPS://api.example.com", true},
              {"http://127.0.0.1:8080/tiles", true},
              {"http://127.45.0.3/tiles", true},
              {"http://localhost/tiles", true},
              {"http://LocalHost:99", true},
              {"http://[::1]:8080/tiles", true},
              {"http://user@127.0.0.1/tiles", true},
              {"http://api.example.com/tiles", false},
              {"http://127.0.0.1.example.com/tiles", false},
              {"http://127.0.0.1@example.com/tiles", false},
              {"http://[::2]/tiles", false},
              {"http://127.0.0.256/tiles", false},
              {"ftp://127.0.0.1/tiles", false},
              {"file:///tiles", false},
              {"https://", false},
              {"tiles", false}};
  for (const auto& u : urls) EXPECT_EQ(Mvt::IsSafeTileUrl(u.url), u.safe) << u.url;
  EXPECT_EQ(ErrorOf([] { Mvt::DataBase("", "k"); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([] { Mvt::DataBase("/", "k"); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([] { Mvt::DataBase("http://192.0.2.1/tiles", "k"); }), KErrorInvalidArgument);

  // A refused token, a missing probe tile and a closed port: no database.
  MvtTestServer server;
  server.SetStatus(401);
  EXPECT_EQ(ErrorOf([&] { Mvt::DataBase(server.Url("t"), "bad"); }), KErrorInternetIo);
  server.SetStatus(404);
  EXPECT_EQ(ErrorOf([&] { Mvt::DataBase(server.Url("t"), "k"); }), KErrorInternetIo);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/t";
  EXPECT_EQ(ErrorOf([&] { Mvt::DataBase(closed, "k"); }), KErrorInternetIo);

  // Through the framework engine's accessors: every URL not ending in
  // ".vdm1" goes to the vector-tile accessor, which reads no streams.
  server.SetStatus(401);
  FrameworkEngine engine{String()};
  EXPECT_EQ(ErrorOf([&] { engine.Engine()->NewDataBase(FilePolicy::Default, String(server.Url("t")), "k"); }),
            KErrorInternetIo);
  server.SetStatus(0);
  std::unique_ptr<CMapDataBase> db = engine.Engine()->NewDataBase(FilePolicy::Default, String(server.Url("t")), "k");
  EXPECT_NE(dynamic_cast<Mvt::DataBase*>(db.get()), nullptr);
  Mvt::Accessor accessor;
  const uint8_t byte = 0;
  EXPECT_EQ(ErrorOf([&] { accessor.NewDataBase(std::make_unique<MemoryInputStream>(&byte, 1)); }), KErrorUnimplemented);
}

TEST(MvtDataBase, ChoosesTheZoomForAScale) {
  const struct {
    double scale;
    int zoom;
  } cases[] = {{0, 21}, {50, 21}, {100, 21}, {101, 21}, {1000, 18}, {5e6, 6}, {1e12, 0}};
  for (const auto& c : cases) EXPECT_EQ(Mvt::DataBase::ZoomForScale(c.scale), c.zoom) << c.scale;
}

// Searches load the tiles of the area once: a second search of the same
// area fetches nothing, a search for finding loads nothing, and an object
// crossing two loaded tiles comes from each.
TEST(MvtDataBase, SearchesLoadTheTilesOfTheAreaOnce) {
  MvtTestServer server;
  const int zoom = 15;
  const int x = 5237;
  const int y = 12665;
  server.AddTile("t", zoom, x, y, StreetTile());
  server.AddTile("t", zoom, x + 1, y, StreetTile());
  Mvt::DataBase db(server.Url("t"), "k");
  const Rect one = InsideTile(zoom, x, y);
  const int32_t scale = 8192;  // 28 - 13 = zoom 15

  EXPECT_EQ(Search(db, "road/minor", one, scale, KPurposeFind).size(), 0u);
  EXPECT_EQ(server.RequestsOf("t", zoom, x, y), 0u);

  Objects roads = Search(db, "road/minor", one, scale);
  ASSERT_EQ(roads.size(), 1u);
  EXPECT_EQ(roads[0]->Label().CreateUtf8String(), "High Street");
  EXPECT_EQ(UserDataStyleIndex(roads[0]->UserData()), 0);
  EXPECT_EQ(Search(db, "waterway/major", one, scale).size(), 1u);
  EXPECT_EQ(Search(db, "railway", one, scale).size(), 0u);
  EXPECT_EQ(Search(db, "outline", one, scale).size(), 1u);
  EXPECT_EQ(server.RequestsOf("t", zoom, x, y), 1u);

  // Two tiles: the street of each, and the tile already cached is not
  // fetched again.
  Rect two = one;
  two.maxX = InsideTile(zoom, x + 1, y).maxX;
  Objects both = Search(db, "road/minor", two, scale);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]->Id(), both[1]->Id());
  EXPECT_EQ(server.RequestsOf("t", zoom, x, y), 1u);
  EXPECT_EQ(server.RequestsOf("t", zoom, x + 1, y), 1u);

  // A copy shares the cache: it fetches nothing.
  const size_t before = server.RequestCount();
  std::unique_ptr<CMapDataBase> copy = db.ThreadSafeCopy(false);
  EXPECT_EQ(Search(*copy, "road/minor", two, scale).size(), 2u);
  EXPECT_EQ(server.RequestCount(), before);
}

// A tile that fails leaves the range unloaded, so that the same range is
// tried again; the tiles loaded so far stay.
TEST(MvtDataBase, RetriesARangeThatFailed) {
  MvtTestServer server;
  server.AddTile("t", 15, 100, 200, StreetTile());
  Mvt::DataBase db(server.Url("t"), "k");
  Rect area = InsideTile(15, 100, 200);
  area.maxX = InsideTile(15, 101, 200).maxX;
  EXPECT_EQ(ErrorOf([&] { db.LoadData(area, 8192); }), KErrorInternetIo);
  EXPECT_EQ(db.LoadedData().size(), 1u);
  server.AddTile("t", 15, 101, 200, StreetTile());
  db.LoadData(area, 8192);
  EXPECT_EQ(db.LoadedData().size(), 2u);
  EXPECT_EQ(server.RequestsOf("t", 15, 100, 200), 1u);
  EXPECT_EQ(server.RequestsOf("t", 15, 101, 200), 2u);
}

// A search of a large area at a large scale (or with no scale) would ask
// for millions of tiles: the zoom is lowered until at most 1,024 tiles
// cover it.
TEST(MvtDataBase, LoadsAtMostTheCachesTilesForOneArea) {
  MvtTestServer server;
  // 40 by 40 tiles of zoom 9 would be too many; the 20 by 20 tiles of
  // zoom 8 that cover them are served.
  for (int x = 100; x < 120; x++)
    for (int y = 100; y < 120; y++) server.AddTile("t", 8, x, y, MvtTile({}));
  Mvt::DataBase db(server.Url("t"), "k");
  const Rect first = TileUtils::MercatorTileToMapCoords(9, 200, 200).Rounded();
  const Rect last = TileUtils::MercatorTileToMapCoords(9, 239, 239).Rounded();
  const Rect area(first.minX + 10, last.minY + 10, last.maxX - 10, first.maxY - 10);
  for (int32_t scale : {0, 1, 100000}) EXPECT_EQ(ErrorOf([&] { db.LoadData(area, scale); }), KErrorNone) << scale;
  EXPECT_EQ(db.LoadedData().size(), 400u);
  EXPECT_EQ(server.RequestCount(), 401u);
}

// Compressed tiles read the same whether the service says so with
// "Content-Encoding: gzip" (the HTTP layer inflates them) or sends the
// compressed bytes as they are.
TEST(MvtDataBase, ReadsCompressedTilesWithAndWithoutContentEncoding) {
  VELDSPIRE_REQUIRE_SHARED_DATA(dir, "mvt/real-world/compressed");
  const struct { int zoom, x, y; } tiles[] = {{14, 9385, 9577}, {14, 9384, 9578}, {14, 9384, 9577}, {14, 9385, 9578}};
  MvtTestServer server;
  for (const auto& t : tiles) {
    const std::string gzip = SharedTileBytes("mvt/real-world/compressed/" + std::to_string(t.zoom) + "-" +
                                             std::to_string(t.x) + "-" + std::to_string(t.y) + ".mvt.gz");
    ASSERT_FALSE(gzip.empty());
    server.AddTile("plain", t.zoom, t.x, t.y, Inflated(gzip));
    server.AddTile("raw", t.zoom, t.x, t.y, gzip);
    server.AddTile("encoded", t.zoom, t.x, t.y, gzip, true);
    // The same compressed as a zlib stream.
    const std::string plain = Inflated(gzip);
    std::vector<uint8_t> zlib(compressBound(plain.size()));
    uLongf length = zlib.size();
    ASSERT_EQ(compress(zlib.data(), &length, reinterpret_cast<const Bytef*>(plain.data()), plain.size()), Z_OK);
    server.AddTile("zlib", t.zoom, t.x, t.y, std::string(zlib.begin(), zlib.begin() + long(length)));
  }
  Mvt::Client plain(server.Url("plain"), "k");
  for (const char* set : {"raw", "encoded", "zlib"}) {
    Mvt::Client client(server.Url(set), "k");
    for (const auto& t : tiles) {
      const Mvt::TileData expected = plain.ReadTile(t.zoom, t.x, t.y);
      const Mvt::TileData got = client.ReadTile(t.zoom, t.x, t.y);
      ASSERT_EQ(got.layers.size(), expected.layers.size()) << set;
      ASSERT_FALSE(got.layers.empty());
      for (size_t l = 0; l < got.layers.size(); l++) {
        EXPECT_EQ(got.layers[l].name, expected.layers[l].name) << set;
        ASSERT_EQ(got.layers[l].features.size(), expected.layers[l].features.size()) << set;
        for (size_t f = 0; f < got.layers[l].features.size(); f++)
          EXPECT_TRUE(std::ranges::equal(got.layers[l].features[f].geometry, expected.layers[l].features[f].geometry))
              << set;
      }
    }
  }
}

TEST(MvtDataBase, RefusesBodiesThatDoNotInflate) {
  const std::string gzip = Gzip(std::string(5000, 'x'));
  EXPECT_EQ(Inflated(gzip), std::string(5000, 'x'));
  // More than twice the compressed size, in one pass.
  const std::string big(3 << 20, '\0');
  EXPECT_EQ(Inflated(Gzip(big)).size(), big.size());
  const struct {
    const char* name;
    std::string body;
    uint32_t error;
  } cases[] = {
      {"cut short", gzip.substr(0, gzip.size() / 2), KErrorGeneral},
      {"a broken stream", gzip.substr(0, 10) + std::string(40, '\xFF'), KErrorGeneral},
      {"past the ceiling", Gzip(big), KErrorCorrupt},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { Mvt::InflateIfCompressed(c.body, 1 << 20); }), c.error) << c.name;
  // Without a magic the body is used as it is.
  EXPECT_EQ(Mvt::InflateIfCompressed(std::string("\x1a\x00", 2), 10).size(), 2u);

  MvtTestServer server;
  server.AddTile("t", 3, 1, 1, gzip.substr(0, gzip.size() / 2));
  server.AddTile("t", 3, 1, 2, "\x1a\x05\x0a\x03");
  Mvt::Client client(server.Url("t"), "k");
  EXPECT_EQ(ErrorOf([&] { client.ReadTile(3, 1, 1); }), KErrorGeneral);
  EXPECT_EQ(ErrorOf([&] { client.ReadTile(3, 1, 2); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { client.ReadTile(3, 1, 3); }), KErrorInternetIo);
}

// Copies of one database on several threads load overlapping areas at
// once: the shared cache hands each the same tiles, and the rule set is
// run by every thread at once.
TEST(MvtDataBase, CopiesLoadTilesOnSeveralThreads) {
  MvtTestServer server;
  const int zoom = 12;
  for (int x = 0; x < 6; x++)
    for (int y = 0; y < 4; y++) server.AddTile("t", zoom, 2000 + x, 1300 + y, StreetTile());
  Mvt::DataBase db(server.Url("t"), "k");
  constexpr int KThreads = 4;
  std::vector<std::unique_ptr<CMapDataBase>> copies;
  for (int i = 0; i < KThreads; i++) copies.push_back(db.ThreadSafeCopy(false));
  std::vector<size_t> found(KThreads);
  std::vector<uint32_t> errors(KThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < KThreads; i++) {
    threads.emplace_back([&, i] {
      errors[i] = ErrorOf([&] {
        for (int round = 0; round < 3; round++) {
          // Each thread its own window of 3 by 4 tiles, overlapping the
          // others'.
          Rect area = InsideTile(zoom, 2000 + i, 1300);
          area.maxX = InsideTile(zoom, 2002 + i, 1300).maxX;
          area.minY = InsideTile(zoom, 2000, 1303).minY;
          found[i] = Search(*copies[i], "road/minor", area, 1 << 16).size();
          Search(*copies[i], "outline", InsideTile(zoom, 2000 + (i + round) % 6, 1301), 1 << 16);
        }
      });
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < KThreads; i++) {
    EXPECT_EQ(errors[i], KErrorNone) << i;
    EXPECT_EQ(found[i], 12u) << i;
  }
  // Each tile was fetched at most once per thread that missed it at the
  // same moment.
  for (int x = 0; x < 6; x++)
    for (int y = 0; y < 4; y++) EXPECT_LE(server.RequestsOf("t", zoom, 2000 + x, 1300 + y), size_t(KThreads));
}
