// Converting decoded vector tiles into map objects through the built-in
// import rules: the layers, feature types, flags and attributes the rules
// give, clipping, extents, and real tiles of the shared data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_tile_utils.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_object_input.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_type.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_object_input.h"
#include "online/veldspire_mvt_tile.h"
#include "support/veldspire_mvt_fixtures.h"
#include "support/veldspire_mvt_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KZoom = 15;
constexpr int KX = 5237;
constexpr int KY = 12665;

}  // namespace

// One database for the whole suite, on a loopback service that has only
// the probe tile.
class MvtConversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_server = new MvtTestServer();
    s_db = new Mvt::DataBase(s_server->Url("t"), "k");
  }
  static void TearDownTestSuite() {
    delete s_db;
    delete s_server;
  }

  static std::shared_ptr<Mvt::Tile> Convert(const std::string& bytes, int zoom = KZoom, int x = KX, int y = KY) {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return s_db->CreateTile(Mvt::TileData(stream), zoom, x, y);
  }

  static Rect Clip() { return TileUtils::MercatorTileToMapCoords(KZoom, KX, KY).Rounded(); }

  static MvtTestServer* s_server;
  static Mvt::DataBase* s_db;
};

MvtTestServer* MvtConversion::s_server = nullptr;
Mvt::DataBase* MvtConversion::s_db = nullptr;

namespace {

// A route type by its name, any other by its three-letter code.
std::string FeatureTypeText(FeatureType type) {
  const unsigned v = type;
  if (v < 1057) return FeatureTypeName(type).CreateUtf8String();
  return {char('a' + v / 1024 - 1), char('a' + (v / 32) % 32 - 1), char('a' + v % 32 - 1)};
}

// An object as "layer type feature-type flags attributes", the attributes
// with their separators shown as "|".
std::string DescribeObject(const MapObject& object) {
  const FeatureInfo info = object.FeatureInfo();
  std::string text = object.LayerName()->CreateUtf8String() + " " + std::to_string(int(object.Type())) + " " +
                     FeatureTypeText(info.Type());
  if (info.OneWay()) text += " oneway";
  if (info.Toll()) text += " toll";
  if (info.IsBridge()) text += " bridge";
  if (info.IsTunnel()) text += " tunnel";
  const uint32_t raw = info.RawValue();
  if (info.IsRoute()) {
    if (raw & FeatureInfo::KNoCycles) text += " nocycles";
    if (raw & FeatureInfo::KNoPedestrians) text += " nopedestrians";
    if (info.Level()) text += " level" + std::to_string(info.Level());
  } else if (info.SubType()) {
    text += " sub" + std::to_string(info.SubType());
  }
  std::string attributes = object.StringAttributes().CreateUtf8String();
  for (char& ch : attributes)
    if (ch == '\0') ch = '|';
  if (!attributes.empty()) text += " [" + attributes + "]";
  return text;
}

// Every object of the tile but the outline.
std::vector<std::string> Describe(const Mvt::Tile& tile) {
  std::vector<std::string> texts;
  for (size_t l = 1; l < tile.layers.size(); l++)
    for (const auto& object : tile.layers[l].objects) texts.push_back(DescribeObject(*object));
  return texts;
}

const std::vector<uint32_t> KPoint = {9, 50, 34};
const std::vector<uint32_t> KLine = {9, 100, 100, 10, 200, 200};
const std::vector<uint32_t> KSquare = {9, 100, 100, MvtCommand(2, 3), 200, 0, 0, 200, 199, 0, 15};

}  // namespace

TEST_F(MvtConversion, AppliesTheBuiltInRules) {
  const std::string clip = [] {
    const Rect r = Clip();
    return std::to_string(r.minX) + "," + std::to_string(r.minY) + "," + std::to_string(r.maxX) + "," +
           std::to_string(r.maxY);
  }();
  const std::string road = FeatureTypeText(FeatureTypeFromName(String("primary road")));
  struct Case {
    const char* name;
    const char* layer;
    MvtFeature feature;
    std::vector<std::string> objects;
  };
  const Case cases[] = {
      {"a motorway",
       "road",
       {1, 2, {{"class", "motorway"}, {"name", "A1"}, {"ref", "A 1"}}, KLine},
       {"road/major 1 motorway oneway nocycles nopedestrians [A1|ref=A 1]"}},
      {"a primary road", "road", {2, 2, {{"class", "primary"}}, KLine}, {"road/major 1 " + road}},
      {"a street on a toll bridge, one way, on level 1",
       "road",
       {3,
        2,
        {{"class", "street"}, {"structure", "bridge"}, {"toll", "true"}, {"oneway", "true"}, {"layer", "1"}},
        KLine},
       {"road/minor 1 residential road oneway toll bridge level1"}},
      {"a tunnel",
       "road",
       {3, 2, {{"class", "service"}, {"structure", "tunnel"}}, KLine},
       {"road/minor 1 service road tunnel"}},
      {"steps of class path", "road", {4, 2, {{"class", "path"}, {"type", "steps"}}, KLine}, {"path 1 steps nocycles"}},
      {"a bridleway of class path",
       "road",
       {4, 2, {{"class", "path"}, {"type", "bridleway"}}, KLine},
       {"path 1 bridleway"}},
      {"a trail of class path", "road", {4, 2, {{"class", "path"}, {"type", "trail"}}, KLine}, {"path 1 path"}},
      {"a car ferry", "road", {5, 2, {{"class", "ferry"}, {"type", "ferry_auto"}}, KLine}, {"ferry 1 vehicular ferry"}},
      {"a gondola",
       "road",
       {6, 2, {{"class", "aerialway"}, {"type", "aerialway:gondola"}}, KLine},
       {"aerialway 1 aerial way [|aerialway=gondola]"}},
      {"a plain aerialway",
       "road",
       {6, 2, {{"type", "aerialway"}}, KLine},
       {"aerialway 1 aerial way [|aerialway=other]"}},
      {"a park", "landuse", {7, 3, {{"class", "park"}}, KSquare}, {"land/minor 2 par [|_clip=" + clip + "]"}},
      {"a wood", "landuse", {7, 3, {{"class", "wood"}}, KSquare}, {"land/major 2 for [|_clip=" + clip + "]"}},
      {"a cafe", "poi_label", {8, 1, {{"maki", "cafe"}, {"name", "Café"}}, KPoint}, {}},
      {"a parking garage", "poi_label", {8, 1, {{"maki", "parking-garage"}}, KPoint}, {"amenity/minor 0 pkg"}},
      {"a source layer without rules", "structure", {9, 2, {{"class", "fence"}}, KLine}, {}},
      {"names in other languages",
       "place_label",
       {10, 1, {{"type", "city"}, {"name", "Beijing"}, {"name_zh-Hans", "北京"}, {"capital", "2"}}, KPoint},
       {"place/major 0 cit sub3 [Beijing|name:zh_Hans=北京|capital=yes]"}},
      {"an admin line of level 1", "admin", {11, 2, {{"admin_level", "1"}}, KLine}, {"boundary/minor 1 aad sub4"}},
      {"an admin line of level 0", "admin", {11, 2, {{"admin_level", "0"}}, KLine}, {"boundary/major 1 aab sub2"}},
      {"a mountain",
       "natural_label",
       {12, 1, {{"class", "landform"}, {"maki", "mountain"}}, KPoint},
       {"land/minor 0 pea", "place/major 0 isl"}},
      {"an extruded building",
       "building",
       {13, 3, {{"extrude", "true"}, {"height", "20"}, {"min_height", "5"}}, KSquare},
       {"building 2 bui [|_t=20|_b=5|_clip=" + clip + "]"}},
      {"a house number",
       "housenum_label",
       {14, 1, {{"house_num", "12a"}}, KPoint},
       {"address 0 add [|addr:housenumber=12a]"}},
      {"a building of unknown geometry type", "building", {15, 0, {}, KSquare}, {}},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<Mvt::Tile> tile = Convert(MvtTile({MvtLayer(c.layer, {c.feature})}));
    EXPECT_EQ(Describe(*tile), c.objects) << c.name;
    for (size_t l = 1; l < tile->layers.size(); l++)
      for (const auto& object : tile->layers[l].objects) {
        EXPECT_EQ(object->Id(), c.feature.id) << c.name;
        EXPECT_EQ(UserDataStyleIndex(object->UserData()), -1) << c.name;
      }
  }
}

// What the rules make of a layer, type and tags is kept from one tile to
// the next. Tiles converted one after another through the same database:
// each must give what the rules give for it alone, whatever the tiles
// before held (texts alike when run together, the same tags under another
// layer or geometry type, other numbering of keys and values, another
// tile's clip rectangle).
TEST_F(MvtConversion, GivesEachTileItsOwnOutputsAfterOtherTiles) {
  const auto clipOf = [](int x, int y) {
    const Rect r = TileUtils::MercatorTileToMapCoords(KZoom, x, y).Rounded();
    return std::to_string(r.minX) + "," + std::to_string(r.minY) + "," + std::to_string(r.maxX) + "," +
           std::to_string(r.maxY);
  };
  const MvtFeature park = {1, 3, {{"class", "park"}}, KSquare};
  const MvtFeature motorway = {2, 2, {{"class", "motorway"}, {"name", "A1"}, {"ref", "A 1"}}, KLine};
  const std::string road = FeatureTypeText(FeatureTypeFromName(String("primary road")));
  struct Case {
    const char* name;
    int x;
    const char* layer;
    std::vector<MvtFeature> features;
    std::vector<std::string> objects;
  };
  const Case cases[] = {
      {"a park", KX, "landuse", {park}, {"land/minor 2 par [|_clip=" + clipOf(KX, KY) + "]"}},
      {"the park in the next tile",
       KX + 1,
       "landuse",
       {park},
       {"land/minor 2 par [|_clip=" + clipOf(KX + 1, KY) + "]"}},
      {"a key and value that run together like the park's", KX, "landuse", {{3, 3, {{"clas", "spark"}}, KSquare}}, {}},
      {"the park's tags in another source layer", KX, "landuse_overlay", {park}, {}},
      {"the park's tags on a point", KX, "landuse", {{4, 1, {{"class", "park"}}, KPoint}}, {"land/minor 0 par"}},
      {"a motorway after another road",
       KX,
       "road",
       {{5, 2, {{"ref", "B 2"}, {"class", "primary"}}, KLine}, motorway},
       {"road/major 1 " + road + " [|ref=B 2]", "road/major 1 motorway oneway nocycles nopedestrians [A1|ref=A 1]"}},
      {"the motorway alone, its keys and values numbered afresh",
       KX,
       "road",
       {motorway},
       {"road/major 1 motorway oneway nocycles nopedestrians [A1|ref=A 1]"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(*Convert(MvtTile({MvtLayer(c.layer, c.features)}), KZoom, c.x, KY)), c.objects) << c.name;
}

// The store of the rules' outputs is bounded: a layer with more distinct
// sets of tags than it holds fills it halfway through, and the features
// after that, and those of the next tile when the store starts again, must
// still get their own outputs.
TEST_F(MvtConversion, GivesEveryFeatureItsOutputsWhenTheStoreIsFull) {
  constexpr size_t KFeatures = 9000;
  std::vector<MvtFeature> features;
  std::vector<std::string> expected;
  for (size_t i = 0; i < KFeatures; i++) {
    const std::string name = "bank " + std::to_string(i);
    features.push_back({i + 1, 1, {{"maki", "bank"}, {"name", name}}, KPoint});
    expected.push_back("amenity/minor 0 bnk [" + name + "]");
  }
  const std::string bytes = MvtTile({MvtLayer("poi_label", features)});
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<std::string> objects = Describe(*Convert(bytes));
    ASSERT_EQ(objects.size(), expected.size()) << "pass " << pass;
    for (size_t i = 0; i < KFeatures; i++) ASSERT_EQ(objects[i], expected[i]) << "pass " << pass << " feature " << i;
  }
}

TEST_F(MvtConversion, MakesTheOutlineClipsLinesAndKeepsPolygonsWhole) {
  const Rect clip = Clip();
  const std::shared_ptr<Mvt::Tile> empty = Convert("");
  ASSERT_EQ(empty->layers.size(), 1u);
  EXPECT_EQ(empty->layers[0].name.CreateUtf8String(), "outline");
  ASSERT_EQ(empty->layers[0].objects.size(), 1u);
  const MapObject& outline = *empty->layers[0].objects[0];
  EXPECT_EQ(outline.Type(), MapObjectType::Polygon);
  EXPECT_TRUE(outline.IsGridOrientedRectangle());
  EXPECT_EQ(outline.CBox(), clip);
  EXPECT_EQ(outline.ContourByIndex(0).Point(0).ToPoint(), Point(clip.minX, clip.minY));

  // A line from the tile's centre far to the east, one wholly outside, and
  // a park reaching 200 units past the west edge.
  const std::vector<MvtFeature> roads = {{1, 2, {{"class", "primary"}}, {9, 4096, 4096, 10, 40000, 0}},
                                         {2, 2, {{"class", "primary"}}, {9, 10000, 10000, 10, 400, 0}}};
  const std::vector<MvtFeature> parks = {
      {3, 3, {{"class", "park"}}, {9, 399, 0, MvtCommand(2, 3), 1000, 0, 0, 1000, 999, 0, 15}}};
  const std::shared_ptr<Mvt::Tile> tile = Convert(MvtTile({MvtLayer("road", roads), MvtLayer("landuse", parks)}));
  const Mvt::Layer* major = tile->FindLayer(String("road/major"));
  ASSERT_NE(major, nullptr);
  ASSERT_EQ(major->objects.size(), 1u);
  const MapObject& line = *major->objects[0];
  EXPECT_EQ(line.Id(), 1u);
  EXPECT_TRUE(line.IsContainedIn(clip));
  EXPECT_EQ(line.CBox().maxX, clip.maxX);
  const Mvt::Layer* minor = tile->FindLayer(String("land/minor"));
  ASSERT_NE(minor, nullptr);
  ASSERT_EQ(minor->objects.size(), 1u);
  EXPECT_LT(minor->objects[0]->CBox().minX, clip.minX);
  EXPECT_TRUE(minor->objects[0]->ContourByIndex(0).Closed());
  // The tile's layers in the order they first got an object.
  ASSERT_EQ(tile->layers.size(), 3u);
  EXPECT_EQ(tile->layers[1].name.CreateUtf8String(), "road/major");
  EXPECT_EQ(tile->layers[2].name.CreateUtf8String(), "land/minor");
}

// A tile holds its objects, contours, points and attributes in storage of
// its own: a line longer than a block of it, many small objects after it
// and objects of the same tags, which share their attribute text, all keep
// their own geometry; a contour edits in place but does not grow.
TEST_F(MvtConversion, KeepsEveryObjectWholeInTheTilesStorage) {
  constexpr int32_t KLinePoints = 6000;
  MvtFeature road{1, 2, {{"class", "primary"}}, {9, MvtParameter(100), MvtParameter(100)}};
  road.geometry.push_back(MvtCommand(2, KLinePoints - 1));
  for (int32_t i = 1; i < KLinePoints; i++) {
    road.geometry.push_back(MvtParameter(i % 600 == 0 ? 0 : (i / 600) % 2 ? -6 : 6));
    road.geometry.push_back(MvtParameter(i % 600 == 0 ? 6 : 0));
  }
  constexpr int32_t KBanks = 2000;
  std::vector<MvtFeature> pois;
  for (int32_t i = 0; i < KBanks; i++)
    pois.push_back({uint64_t(10 + i),
                    1,
                    {{"maki", "bank"}, {"name", "Bank " + std::to_string(i % 2)}},
                    {9, MvtParameter(i % 4000), MvtParameter(i / 4 + 7)}});
  const std::shared_ptr<Mvt::Tile> tile = Convert(MvtTile({MvtLayer("road", {road}), MvtLayer("poi_label", pois)}));

  const Mvt::Layer* major = tile->FindLayer(String("road/major"));
  ASSERT_NE(major, nullptr);
  ASSERT_EQ(major->objects.size(), 1u);
  const ContourView line = major->objects[0]->ContourByIndex(0);
  ASSERT_EQ(line.Points(), size_t(KLinePoints));
  // Every step is 6 units of the tile's 4096 to one side or the other.
  const Rect clip = Clip();
  const double unit = double(clip.maxX - clip.minX) / 4096;
  for (size_t i = 1; i < line.Points(); i++) {
    const double step =
        std::abs(line.Point(i).x - line.Point(i - 1).x) + std::abs(line.Point(i).y - line.Point(i - 1).y);
    ASSERT_NEAR(step, 6 * unit, 1.5) << i;
  }

  const Mvt::Layer* banks = tile->FindLayer(String("amenity/minor"));
  ASSERT_NE(banks, nullptr);
  ASSERT_EQ(banks->objects.size(), size_t(KBanks));
  for (int32_t i = 0; i < KBanks; i++) {
    const MapObject& bank = *banks->objects[size_t(i)];
    EXPECT_EQ(bank.Id(), uint64_t(10 + i));
    EXPECT_EQ(bank.Label().CreateUtf8String(), "Bank " + std::to_string(i % 2));
    ASSERT_EQ(bank.Contours(), 1u);
    const Point at = bank.ContourByIndex(0).Point(0).ToPoint();
    EXPECT_NEAR(at.x, clip.minX + (i % 4000) * unit, 1);
    EXPECT_NEAR(at.y, clip.maxY - (i / 4 + 7) * unit, 1);
  }
  EXPECT_EQ(banks->objects[0]->StringAttributes().Data(), banks->objects[2]->StringAttributes().Data());

  Mvt::TileObject& first = *banks->objects[0];
  const OutlinePoint moved(clip.minX + 5, clip.minY + 5);
  WritableContourView editable = first.WritableContour(0);
  editable.SetPoint(0, moved);
  EXPECT_EQ(first.ContourByIndex(0).Point(0), moved);
  EXPECT_NE(banks->objects[2]->ContourByIndex(0).Point(0), moved);
  EXPECT_EQ(ErrorOf([&] { editable.AppendPoint(moved); }), KErrorUnimplemented);
  EXPECT_EQ(ErrorOf([&] { editable.SetSize(2); }), KErrorUnimplemented);
  EXPECT_EQ(first.ContourByIndex(0).Points(), 1u);
}

// Each layer is read in units of its own extent: the centre of a layer of
// extent 512 is the centre of one of extent 4096. An extent of 0 and bad
// geometry make no tile.
TEST_F(MvtConversion, ReadsEachLayerWithItsOwnExtent) {
  const std::vector<MvtFeature> big = {{1, 1, {{"maki", "bank"}}, {9, 4096, 4096}}};
  const std::vector<MvtFeature> small = {{2, 1, {{"maki", "bar"}}, {9, 512, 512}}};
  const std::shared_ptr<Mvt::Tile> tile =
      Convert(MvtTile({MvtLayer("poi_label", big, 4096), MvtLayer("poi_label", small, 512)}));
  const Mvt::Layer* pois = tile->FindLayer(String("amenity/minor"));
  ASSERT_NE(pois, nullptr);
  ASSERT_EQ(pois->objects.size(), 2u);
  const Point a = pois->objects[0]->ContourByIndex(0).Point(0).ToPoint();
  const Point b = pois->objects[1]->ContourByIndex(0).Point(0).ToPoint();
  EXPECT_EQ(a, b);
  const Rect clip = Clip();
  EXPECT_NEAR(a.x, (double(clip.minX) + clip.maxX) / 2, 1);
  EXPECT_NEAR(a.y, (double(clip.minY) + clip.maxY) / 2, 1);

  EXPECT_EQ(ErrorOf([&] { Convert(MvtTile({MvtLayer("poi_label", big, 0)})); }), KErrorCorrupt);
  const std::vector<MvtFeature> broken = {{1, 1, {{"maki", "bank"}}, {MvtCommand(1, 3), 2, 2}}};
  EXPECT_EQ(ErrorOf([&] { Convert(MvtTile({MvtLayer("poi_label", broken)})); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { Convert("", 22, 0, 0); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { Convert("", 3, 8, 0); }), KErrorInvalidArgument);
}

// A San Francisco tile: a building object for every building feature, the
// primary roads as clipped lines, the parks as whole polygons marked with
// the tile's rectangle.
TEST_F(MvtConversion, ConvertsARealTile) {
  const std::string bytes = SharedTileBytes("mvt/real-world/sanfrancisco/15-5237-12665.mvt");
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "mvt/real-world/sanfrancisco/15-5237-12665.mvt");
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const Mvt::TileData data(stream);
  // What the tile holds, counted from the decoded features.
  size_t buildings = 0;
  size_t primaries = 0;
  size_t parks = 0;
  for (const Mvt::TileData::Layer& layer : data.layers) {
    for (const Mvt::TileData::Feature& feature : layer.features) {
      auto value = [&](const char* key) {
        for (size_t i = 0; i + 1 < feature.tags.size(); i += 2)
          if (layer.keys[feature.tags[i]] == key) return layer.values[feature.tags[i + 1]].CreateUtf8String();
        return std::string();
      };
      if (layer.name == "building") buildings++;
      if (layer.name == "road" && value("class") == "primary" && feature.type == 1) primaries++;
      if (layer.name == "landuse" && value("class") == "park") parks++;
    }
  }
  EXPECT_EQ(buildings, 1299u);
  EXPECT_EQ(parks, 6u);
  ASSERT_GT(primaries, 0u);

  const std::shared_ptr<Mvt::Tile> tile = s_db->CreateTile(data, KZoom, KX, KY);
  const Rect clip = Clip();
  const Mvt::Layer* building = tile->FindLayer(String("building"));
  ASSERT_NE(building, nullptr);
  EXPECT_EQ(building->objects.size(), 1299u);
  for (const auto& object : building->objects)
    EXPECT_EQ(object->FeatureInfo().Type(), FeatureTypeFromName(String("bui")));

  const FeatureType primary = FeatureTypeFromName(String("primary road"));
  size_t primaryObjects = 0;
  for (const auto& object : tile->FindLayer(String("road/major"))->objects) {
    if (object->FeatureInfo().Type() != primary) continue;
    primaryObjects++;
    EXPECT_EQ(object->Type(), MapObjectType::Line);
    EXPECT_GT(object->Contours(), 0u);
    EXPECT_TRUE(object->IsContainedIn(clip));
  }
  // A road that only touches the tile's buffer is clipped away.
  EXPECT_GT(primaryObjects, 0u);
  EXPECT_LE(primaryObjects, primaries);

  const std::string clipText = std::to_string(clip.minX) + "," + std::to_string(clip.minY) + "," +
                               std::to_string(clip.maxX) + "," + std::to_string(clip.maxY);
  size_t parkObjects = 0;
  for (const auto& object : tile->FindLayer(String("land/minor"))->objects) {
    if (object->FeatureInfo().Type() != FeatureTypeFromName(String("par"))) continue;
    parkObjects++;
    EXPECT_EQ(object->Type(), MapObjectType::Polygon);
    EXPECT_EQ(object->StringAttributes().Attribute(String("_clip")).CreateUtf8String(), clipText);
    ASSERT_GT(object->Contours(), 0u);
    for (size_t c = 0; c < object->Contours(); c++) EXPECT_TRUE(object->ContourByIndex(c).Closed());
  }
  EXPECT_EQ(parkObjects, 6u);
}

// The OpenMapTiles tiles of Heidelberg share only the "building" layer with
// the built-in rules: every building becomes an object, nothing fails.
TEST_F(MvtConversion, ConvertsTheHeidelbergTiles) {
  VELDSPIRE_REQUIRE_SHARED_DATA(dir, "mvt/omt-heidelberg/14");
  const struct { int x, y; } tiles[] = {{8587, 5598}, {8588, 5598}, {8589, 5599}, {8590, 5597}};
  for (const auto& t : tiles) {
    const std::string bytes =
        SharedTileBytes("mvt/omt-heidelberg/14/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".pbf");
    ASSERT_FALSE(bytes.empty());
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const Mvt::TileData data(stream);
    size_t features = 0;
    for (const Mvt::TileData::Layer& layer : data.layers)
      if (layer.name == "building") features += layer.features.size();
    const std::shared_ptr<Mvt::Tile> tile = s_db->CreateTile(data, 14, t.x, t.y);
    const Mvt::Layer* building = tile->FindLayer(String("building"));
    EXPECT_EQ(building ? building->objects.size() : 0u, features) << t.x << "/" << t.y;
  }
}

// The interpreter works out the conditions and values of simple forms (a
// variable compared with constants, a variable or constant alone) without
// the expression evaluator, and the conversion filters the names a layer
// has no key for. The same rules with every expression padded by an
// operation that does nothing, so that only the evaluator can run them, on
// unfiltered inputs must give the same outputs for every feature of the
// shared tiles.
TEST_F(MvtConversion, SimpleFormsGiveWhatTheEvaluatorGives) {
  VELDSPIRE_REQUIRE_SHARED_DATA(root, "mvt");
  Result result = KErrorNone;
  const std::unique_ptr<ImportRules::CRuleSet> fast =
      ImportRules::CRuleSet::CreateStandardRuleSet(result, Mvt::TheMvtStreetsImportRules, nullptr);
  ASSERT_EQ(result, KErrorNone);
  const std::unique_ptr<ImportRules::CRuleSet> general =
      ImportRules::CRuleSet::CreateStandardRuleSet(result, Mvt::TheMvtStreetsImportRules, nullptr);
  ASSERT_EQ(result, KErrorNone);
  const ExpressionOp nothing(
      static_cast<ExpressionOpType>(static_cast<uint32_t>(ExpressionOpType::ConcatNonEmpty) + 1));
  auto pad = [&](RpnExpression& expression) {
    if (!expression.ops.empty()) expression.ops.push_back(nothing);
  };
  std::function<void(ImportRules::CRuleList&)> padAll = [&](ImportRules::CRuleList& rules) {
    for (std::unique_ptr<ImportRules::CRule>& rule : rules) {
      pad(rule->Condition());
      if (auto* attribute = dynamic_cast<ImportRules::CStringAttribRule*>(rule.get())) pad(attribute->Value());
      if (auto* field = dynamic_cast<ImportRules::CFeatureInfoRule*>(rule.get())) pad(field->Value());
      if (auto* container = dynamic_cast<ImportRules::CRuleWithEmbeddedRules*>(rule.get()))
        padAll(container->Children());
    }
  };
  ImportRules::CRuleArrayForFile* padded = general->FileTypeRules().at(0).get();
  padAll(padded->Rules());
  const ImportRules::CRuleArrayForFile* rules = fast->FileTypeRuleArray(String("x.mvt"));
  ASSERT_NE(rules, nullptr);

  size_t tiles = 0;
  size_t outputs = 0;
  std::vector<std::unique_ptr<ImportRules::CObjectOutput>> a;
  std::vector<std::unique_ptr<ImportRules::CObjectOutput>> b;
  for (const char* set : {"/real-world", "/omt-heidelberg"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + set)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".mvt" && extension != ".pbf") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      const Mvt::TileData data(stream);
      tiles++;
      for (const Mvt::TileData::Layer& layer : data.layers) {
        // The fast path also skips the names that no key of the layer can be.
        const Mvt::TKeyFilter keys(layer);
        for (const Mvt::TileData::Feature& feature : layer.features) {
          const auto type = static_cast<MapObjectType>(feature.type);
          Mvt::ObjectInput(layer, feature, keys).ApplyRuleArray(*rules, a, type);
          Mvt::ObjectInput(layer, feature).ApplyRuleArray(*padded, b, type);
          ASSERT_EQ(a.size(), b.size()) << entry.path() << " " << layer.name.CreateUtf8String();
          for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i]->layer, b[i]->layer);
            EXPECT_EQ(a[i]->objectType, b[i]->objectType);
            EXPECT_EQ(a[i]->featureInfo.RawValue(), b[i]->featureInfo.RawValue());
            EXPECT_EQ(a[i]->stringAttributes, b[i]->stringAttributes);
          }
          outputs += a.size();
        }
      }
    }
  }
  EXPECT_GT(tiles, 100u);
  EXPECT_GT(outputs, 10000u);
}

namespace {

// FNV-1a over everything a converted tile holds: per layer its name and
// objects, per object its layer, id, type, feature information, user data,
// attributes and contours (the path binary form: closed flags, point types,
// coordinates).
class TTileDigest {
 public:
  void Add(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; i++) m_hash = (m_hash ^ bytes[i]) * 0x100000001B3ULL;
  }
  template <class T>
  void AddValue(T value) {
    Add(&value, sizeof value);
  }
  void AddText(const MString& text) {
    AddValue(uint64_t(text.Length()));
    Add(text.Data(), text.Length() * sizeof(uint16_t));
  }
  void AddTile(const Mvt::Tile& tile) {
    AddValue(uint64_t(tile.layers.size()));
    for (const Mvt::Layer& layer : tile.layers) {
      AddText(layer.name);
      AddValue(uint64_t(layer.objects.size()));
      for (const auto& object : layer.objects) {
        m_objects++;
        AddText(*object->LayerName());
        AddValue(object->Id());
        AddValue(int32_t(object->Type()));
        AddValue(object->FeatureInfo().RawValue());
        AddValue(object->UserData());
        AddText(object->StringAttributes());
        MemoryOutputStream path;
        static_cast<const MPath&>(*object).Write(path);
        AddValue(uint64_t(path.Bytes().size()));
        Add(path.Bytes().data(), path.Bytes().size());
      }
    }
  }
  uint64_t Hash() const noexcept { return m_hash; }
  size_t Objects() const noexcept { return m_objects; }

 private:
  uint64_t m_hash = 0xCBF29CE484222325ULL;
  size_t m_objects = 0;
};

}  // namespace

// Every tile of the shared data converted whole, against a digest of what
// the conversion gave when the digest was recorded: a change to the
// decoding, the rules' interpreter or the object building that alters any
// object, attribute or point shows here.
TEST_F(MvtConversion, ConvertsTheSharedTilesAsRecorded) {
  VELDSPIRE_REQUIRE_SHARED_DATA(root, "mvt");
  const struct {
    const char* set;
    const char* extension;
    size_t tiles;
    size_t objects;
    uint64_t digest;
  } sets[] = {
      {"/real-world", ".mvt", 83, 26526, 0xC6A60147D61F78F7ULL},
      {"/omt-heidelberg", ".pbf", 46, 1536, 0x16AFD4F292DDD495ULL},
  };
  for (const auto& expected : sets) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + expected.set))
      if (entry.path().extension() == expected.extension) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    // Twice: the second time every tile's tags have been seen before.
    for (int pass = 0; pass < 2; pass++) {
      TTileDigest digest;
      for (const std::filesystem::path& path : paths) {
        // real-world: folder/z-x-y.mvt; Heidelberg: z/x/y.pbf.
        int zoom = 0, x = 0, y = 0;
        if (expected.extension == std::string(".mvt")) {
          ASSERT_EQ(std::sscanf(path.filename().string().c_str(), "%d-%d-%d", &zoom, &x, &y), 3) << path;
        } else {
          zoom = std::stoi(path.parent_path().parent_path().filename().string());
          x = std::stoi(path.parent_path().filename().string());
          y = std::stoi(path.stem().string());
        }
        digest.AddTile(*Convert(ReadFileBytes(path.string()), zoom, x, y));
      }
      EXPECT_EQ(paths.size(), expected.tiles) << expected.set;
      EXPECT_EQ(digest.Objects(), expected.objects) << expected.set;
      EXPECT_EQ(digest.Hash(), expected.digest)
          << expected.set << " pass " << pass << std::hex << " 0x" << digest.Hash();
    }
  }
}
