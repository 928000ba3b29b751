// Places and nature reserves of converted OSM data drawn with the standard
// style through the raster tile server: a village's name shows on the
// Vaduz tiles where street names compete for its place, and a nature
// reserve (leisure=nature_reserve, the feature type the style's condition
// names) shows its green border.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_find_index.h"
#include "osm2vdm1/veldspire_osm_table.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

// A converted OSM file written into the build folder, seen through a
// framework with the application's standard sheet and font.
class OsmPlacesFixture {
 public:
  OsmPlacesFixture(const std::string& osmPath, const std::string& name) {
    m_mapPath = BuildDir() + "/tests/tools/" + name + ".vdm1";
    WriteMapFile(m_mapPath, OsmFindMap(osmPath).bytes);
    db = std::make_unique<CType1MapDataBase>(std::make_unique<SimpleFileInputStream>(m_mapPath, 65536));
    const std::string app = VELDSPIRE_APP_DIR;
    Framework::Param param;
    param.MapFileName = String(m_mapPath);
    param.StyleSheetFileName = String(app + "/style/standard.vdstyle");
    param.FontFileName = String(app + "/font/DejaVuSans.ttf");
    Result error;
    framework = Framework::New(error, param);
    if (!framework) throw error;
  }

  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<Framework> framework;

 private:
  std::string m_mapPath;
};

namespace {

constexpr int KOsmPlacesTile = 256;

// The tile of the zoom holding the point, and the point's pixel in it.
struct TOsmPlacesPixel {
  int x = 0, y = 0;
  double px = 0, py = 0;
};

TOsmPlacesPixel OsmPlacesPixelOf(const PointFP& point, int zoom) {
  const TileColumnRow tile = TileAt(KTileSchemeWebMercator, point, zoom);
  const RectFP bounds = TileBounds(KTileSchemeWebMercator, tile.column, tile.row, zoom);
  return {tile.column, tile.row, (point.x - bounds.minX) / bounds.Width() * KOsmPlacesTile,
          (bounds.maxY - point.y) / bounds.Height() * KOsmPlacesTile};
}

// The opaque pixels of the colour (within 2 in each channel) in a square
// of the half side around the pixel.
size_t OsmPlacesCount(const TRgbaImage& image, double cx, double cy, int half, uint32_t rgb) {
  size_t count = 0;
  for (int y = std::max(0, int(cy) - half); y < std::min(int(image.height), int(cy) + half); y++)
    for (int x = std::max(0, int(cx) - half); x < std::min(int(image.width), int(cx) + half); x++) {
      const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
      if (p[3] == 255 && std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= 2 && std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= 2 &&
          std::abs(p[2] - int(rgb & 0xFF)) <= 2)
        count++;
    }
  return count;
}

// Vaduz is the capital: its name is black.
constexpr uint32_t KOsmPlacesVillageName = 0x000000;
constexpr uint32_t KOsmPlacesReserveBorder = 0x8DC56C;
constexpr uint32_t KOsmPlacesLand = 0xF2EFE9;

}  // namespace

// Vaduz is a village (layer "place/minor") and the capital. Its name must
// show at zooms 14 to 16 (about 1:54,000 to 1:13,500 on these tiles; the
// style names villages at every scale), also where a street name lies over
// its point (zooms 15 and 16): the place names are placed before the
// street names.
TEST(OsmPlacesTest, VillageNameIsDrawnOnTheVaduzTiles) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  OsmPlacesFixture country(path, "liechtenstein_places");
  PointFP vaduz;
  bool found = false;
  for (const auto& place : Vdm1Load(*country.db, Vdm1ClipRequest(Rect(), "place/minor")))
    if (place->Label().CreateUtf8String() == "Vaduz" && place->FeatureInfo().Type() == ThreeLetterFeatureType("vil")) {
      vaduz = place->Center();
      found = true;
    }
  ASSERT_TRUE(found);
  TileBitmapParam labelsOnly;
  labelsOnly.drawMapObjects = false;
  labelsOnly.drawBackground = false;
  for (const int level : {0, 1}) {
    CTileServer server(country.framework->Map(), country.framework->DrawParam(), KOsmPlacesTile, level);
    for (int zoom = 14; zoom <= 16; zoom++) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", meta level " << level);
      const TOsmPlacesPixel at = OsmPlacesPixelOf(vaduz, zoom);
      const TRgbaImage tile = RgbaOf(server.DrawTile(zoom, at.x, at.y, &labelsOnly));
      const size_t namePixels = OsmPlacesCount(tile, at.px, at.py, 40, KOsmPlacesVillageName);
      if (namePixels < 20)
        WriteRgbaPng(BuildDir() + "/tests/tools/vaduz_" + std::to_string(zoom) + "_" + std::to_string(level) + ".png",
                     tile);
      EXPECT_GE(namePixels, 20u);
    }
  }
}

// leisure=nature_reserve becomes the feature type "nat", whose name in the
// feature-type table is "nature reserver": the standard style's condition
// names it so, and the reserve is drawn with a green border and no fill.
TEST(OsmPlacesTest, NatureReserveIsDrawnWithItsBorder) {
  const std::optional<TOsmFeature> feature =
      OsmFeature(TOsmShape::Area, {{"leisure", "nature_reserve"}, {"name", "Ruggeller Riet"}});
  ASSERT_TRUE(feature);
  EXPECT_STREQ(feature->rule->layer, "land/minor");
  EXPECT_EQ(FeatureTypeName(OsmRuleType(*feature->rule)).CreateUtf8String(), "nature reserver");

  const std::string osm = BuildDir() + "/tests/tools/nature_reserve.osm";
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="hand">
  <node id="1" lat="47.2400" lon="9.5200"/>
  <node id="2" lat="47.2400" lon="9.5260"/>
  <node id="3" lat="47.2440" lon="9.5260"/>
  <node id="4" lat="47.2440" lon="9.5200"/>
  <way id="10">
    <nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="1"/>
    <tag k="leisure" v="nature_reserve"/><tag k="name" v="Ruggeller Riet"/>
  </way>
</osm>
)";
  WriteFileBytes(osm, reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  OsmPlacesFixture reserve(osm, "nature_reserve");
  CTileServer server(reserve.framework->Map(), reserve.framework->DrawParam(), KOsmPlacesTile, 0);
  TileBitmapParam noLabels;
  noLabels.drawLabels = false;
  // At zoom 16 the reserve (450 x 440 m) spans about 270 pixels: its west
  // edge and its middle.
  const Point west = Vdm1WebMercatorPoint(9.5200, 47.2420);
  const Point middle = Vdm1WebMercatorPoint(9.5230, 47.2420);
  const int zoom = 16;
  const TOsmPlacesPixel edge = OsmPlacesPixelOf(PointFP(west.x, west.y), zoom);
  const TRgbaImage edgeTile = RgbaOf(server.DrawTile(zoom, edge.x, edge.y, &noLabels));
  WriteRgbaPng(BuildDir() + "/tests/tools/nature_reserve_edge.png", edgeTile);
  EXPECT_GE(OsmPlacesCount(edgeTile, edge.px, edge.py, 6, KOsmPlacesReserveBorder), 10u);
  const TOsmPlacesPixel inside = OsmPlacesPixelOf(PointFP(middle.x, middle.y), zoom);
  const TRgbaImage insideTile = RgbaOf(server.DrawTile(zoom, inside.x, inside.y, &noLabels));
  EXPECT_EQ(OsmPlacesCount(insideTile, inside.px, inside.py, 1, KOsmPlacesLand), 4u);
}
