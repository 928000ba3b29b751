// The map objects of a vector tile, grouped in drawing order.
#include "gpu/veldspire_vector_tile_map_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/veldspire_file_buffer.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_style_compile.h"
#include "support/veldspire_town_fixtures.h"
#include "support/veldspire_vector_tile_recorder.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace {

// Every layer of the town for drawing, a stratum, extruded buildings, a
// highlighted road, bordered parks and the route layer.
const char KTileStoreTownStyle[] =
    "<stratum>"
    "<layer name=\"water\"><shape fill=\"#a0c0ff\"/></layer>"
    "<layer name=\"park\"><shape fill=\"#80c080\" border=\"#406040\" borderWidth=\"2\"/></layer>"
    "</stratum>"
    "<layer name=\"building\"><shape fill=\"#808080\" height=\"yes\"/></layer>"
    "<layer name=\"road/minor\" road=\"yes\"><line width=\"6\" fill=\"white\" border=\"gray\" borderWidth=\"1\">"
    "<highlight width=\"1\" fill=\"red\" distance=\"2\"/></line></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\"/></layer>"
    "<layer name=\"poi\"><icon fill=\"red\" width=\"4\"/></layer>"
    "<layer name=\"route/vector\"><shape fill=\"blue\"/></layer>";

// Lists the tiles that cover a rectangle at one zoom. The maximum edges lose one unit before they
// are turned into a tile address, so an extent that ends exactly on a tile boundary does not bring
// in the next column or row. The last field of each spec is the style generation.
std::vector<VectorTileSpec> TileStoreTilesOver(const Rect& extent, int32_t zoom) {
  const VectorTileXYZ low(PointFP(extent.minX, extent.minY), zoom);
  const VectorTileXYZ high(PointFP(extent.maxX - 1, extent.maxY - 1), zoom);
  std::vector<VectorTileSpec> tiles;
  for (int32_t x = low.x; x <= high.x; x++) {
    for (int32_t y = low.y; y <= high.y; y++) tiles.push_back(VectorTileSpec{x, y, zoom, 0, 1});
  }
  return tiles;
}

// The expected keys fit twice the number of strata closed so far, plus one from the sheet's first
// road layer on. In the split sheet, c and d follow one stratum and a road, 2 + 1 = 3, and e
// follows two strata, 4 + 1 = 5, although neither stratum holds a second road.
TEST(VectorTileMapStoreTest, StratumKeys) {
  const struct {
    const char* name;
    std::string sheet;
    std::vector<uint32_t> keys;
  } cases[] = {
      {"no road, no stratum", "<layer name=\"a\"/><layer name=\"b\"/>", {0, 0}},
      {"one stratum", "<layer name=\"a\"/><layer name=\"b\" road=\"yes\"/><layer name=\"c\"/>", {0, 1, 1}},
      {"split stratum",
       "<stratum><layer name=\"a\"/><layer name=\"b\" road=\"yes\"/></stratum>"
       "<stratum><layer name=\"c\"/><layer name=\"d\"/></stratum><layer name=\"e\"/>",
       {0, 1, 3, 3, 5}},
      {"strata without roads", "<stratum><layer name=\"a\"/></stratum><layer name=\"b\"/>", {0, 2}},
  };
  for (const auto& c : cases) {
    const std::shared_ptr<CMapStyle> style = VeldspireTest::CompileSheet(c.sheet);
    ASSERT_TRUE(style) << c.name;
    EXPECT_EQ(VectorTileStratumKeys(*style), c.keys) << c.name;
  }
}

// Groups sort by one 64-bit key whose fields rank as stratum, level, layer index and object style.
// A value too large for its field must not carry into the field above, because that would move a
// group past others in the drawing order.
TEST(VectorTileMapStoreTest, KeyFieldsNeverSpill) {
  const uint64_t base = VectorTileGroupKey(0, 0, 1023, 1023);
  EXPECT_LT(base, VectorTileGroupKey(0, 0, 1024, 0)) << "layer index 1024";
  EXPECT_LT(VectorTileGroupKey(0, 0, 1023, 5000), VectorTileGroupKey(0, 0, 1024, 0)) << "object style 5000";
  // The levels tried run from -8 to 7, so this compares the highest level of one stratum with the
  // lowest level of the next.
  EXPECT_LT(VectorTileGroupKey(0, 7, 100000, 100000), VectorTileGroupKey(1, -8, 0, 0)) << "level below stratum";
  EXPECT_LT(VectorTileGroupKey(0, -8, 5000, 0), VectorTileGroupKey(0, -7, 0, 0)) << "layer below level";
  EXPECT_LT(VectorTileGroupKey(9, 3, 2, 1), VectorTileGroupKey(10, -8, 0, 0));
  EXPECT_LT(VectorTileGroupKey(4000, 7, 5000, 5000), VectorTileExtrudedKey(VectorTileGroupKey(0, -8, 0, 0)))
      << "3D after every stratum";
  // The fields read back.
  const uint64_t key = VectorTileGroupKey(4000, -3, 5000, 77);
  EXPECT_EQ(VectorTileKeyLayerIndex(key), 5000u);
  // The level is stored with an offset of 8, so -3 reads back as 5. Without an offset, negative
  // levels would sort above positive ones in an unsigned key.
  EXPECT_EQ(VectorTileKeyLevelField(key), 5u);
  EXPECT_FALSE(VectorTileKeyIsExtruded(key));
  EXPECT_TRUE(VectorTileKeyIsExtruded(VectorTileExtrudedKey(key)));
  // Marking a key as extruded changes its place in the order but must leave the layer index
  // readable.
  EXPECT_EQ(VectorTileKeyLayerIndex(VectorTileExtrudedKey(key)), 5000u);
}

// A border that fits on both sides is taken off the line: 10 wide with a border of 2 gives an
// inner line of 10 - 2 * 2 = 6 and an outer width of 10. If the border is 0 or its two sides use
// up the whole width, as with 10 and 5 or 4 and 3, both numbers come back unchanged.
TEST(VectorTileMapStoreTest, LineAndBorderWidths) {
  const struct {
    double width;
    double border;
    float line;
    float outer;
  } cases[] = {{10, 2, 6, 10}, {10, 5, 10, 5}, {10, 0, 10, 0}, {4, 3, 4, 3}};
  for (const auto& c : cases) {
    // No case expects -1, so an output that the function leaves unset shows up as a failure.
    float line = -1;
    float outer = -1;
    VectorTileLineWidths(c.width, c.border, line, outer);
    EXPECT_EQ(line, c.line) << c.width << "/" << c.border;
    EXPECT_EQ(outer, c.outer) << c.width << "/" << c.border;
  }
}

}  // namespace

// The town file is shared by the whole suite, while the data set and the style are made anew for
// each test. Tests insert map objects and raise the style's margin, and those changes must not
// carry over to the next test.
struct VectorTileTownTest : testing::Test {
  static void SetUpTestSuite() { s_town = new VeldspireTest::TownFile(2, true); }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    dataSet = std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(), FilePolicy::Default,
                                                    String(s_town->Path().c_str()), "");
    style = VeldspireTest::CompileSheet(KTileStoreTownStyle);
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the style
    // without checking it.
    ASSERT_TRUE(style);
  }
  static VeldspireTest::TownFile* s_town;
  std::shared_ptr<FrameworkMapDataSet> dataSet;
  std::shared_ptr<CMapStyle> style;
};

VeldspireTest::TownFile* VectorTileTownTest::s_town = nullptr;

namespace {

// Walks all tiles over the town at six zooms and checks the groups of each store. The totals are
// compared once per zoom, since a single tile may well hold no object or no building.
TEST_F(VectorTileTownTest, EveryObjectLiesInExactlyOneGroup) {
  for (int32_t zoom = 12; zoom <= 17; zoom++) {
    size_t objects = 0;
    size_t extruded = 0;
    for (const VectorTileSpec& spec : TileStoreTilesOver(s_town->Extent(), zoom)) {
      const CVectorTileMapStore store(*dataSet, spec, style);
      EXPECT_EQ(VeldspireTest::VectorTileGroupProblem(store), "")
          << "zoom " << zoom << " tile " << spec.x << "," << spec.y;
      objects += store.MapStore().ObjectCount();
      uint64_t lastKey = 0;
      for (const TVectorObjectGroup& group : store.Groups()) {
        if (group.style.flags & TVectorObjectStyle::KExtruded) {
          extruded++;
          // Extruded groups carry all ones in the top 16 bits of the key, which places them after
          // the flat groups of every stratum.
          EXPECT_EQ(group.key >> 48, 0xFFFFu);
        }
        // A group covers the half-open range from first to end, and an empty range must not become
        // a group.
        EXPECT_GT(group.end, group.first);
        lastKey = std::max(lastKey, group.key);
      }
      for (const TVectorObjectGroup& group : store.Groups()) {
        // Width 4 picks out the minor road: 6 less a border of 1 on each side. Its border width is
        // then the full outer width of 6, not the 1 of the sheet. The check of the kind keeps out
        // the icon layer, whose width in the sheet is also 4.
        if (group.kind == TVectorObjectGroup::KLines && group.style.width == 4) {
          EXPECT_EQ(group.style.borderWidth, 6) << "a 6-pixel road with a 1-pixel border";
        }
      }
    }
    EXPECT_GT(objects, 0u) << zoom;
    EXPECT_GT(extruded, 0u) << "buildings with heights at zoom " << zoom;
  }
}

// The same square is inserted twice, once in the route layer and once as a park, so the layer name
// alone decides which of them gets groups.
TEST_F(VectorTileTownTest, RouteLayerGivesNoGroups) {
  uint64_t id = 0;
  dataSet->InsertMapObject(0, MapObjectType::Polygon, String("route/vector"), Outline(Rect(1000, 1000, 3000, 3000)),
                           String(), FeatureInfo(), id, false);
  id = 0;
  dataSet->InsertMapObject(0, MapObjectType::Polygon, String("park"), Outline(Rect(1000, 1000, 3000, 3000)), String(),
                           FeatureInfo(), id, false);
  const VectorTileXYZ address(PointFP(2000, 2000), 15);
  const CVectorTileMapStore store(*dataSet, VectorTileSpec{address.x, address.y, 15, 1, 1}, style);
  EXPECT_EQ(VeldspireTest::VectorTileGroupProblem(store), "");
  ASSERT_EQ(store.Groups().size(), 2u) << "the park's fill and its border";
  for (const TVectorObjectGroup& group : store.Groups()) {
    // The indices of a group count within the object list that the group points to, so they have
    // to be used with that list.
    for (uint32_t i = group.first; i < group.end; i++)
      EXPECT_EQ((*group.objects)[i]->LayerName()->CreateUtf8String(), "park");
  }
  // The count shows that the route polygon was loaded and then left out of the groups. Without it,
  // an object that never reached the store would pass as well.
  EXPECT_EQ(store.MapStore().ObjectCount(), 3u) << "both loaded, and the park's border";
}

TEST_F(VectorTileTownTest, TileCoordinatesAndScales) {
  const VectorTileXYZ address(PointFP(16000, 16000), 14);
  const CVectorTileMapStore store(*dataSet, VectorTileSpec{address.x, address.y, 14, 0, 1}, style);
  const double width = address.Bounds().maxX - address.Bounds().minX;
  EXPECT_DOUBLE_EQ(store.UnitsPerPixel(), 64);
  // A tile is 32768 units wide, and a metre is 32 map units, so the units per metre are 32768 * 32
  // / width = 1048576 / width. At 64 units per pixel the same tile is 512 pixels wide.
  EXPECT_DOUBLE_EQ(store.UnitsPerMetre(), 1048576 / width);
  const int32_t margin = style->marginMapUnits;
  EXPECT_EQ(store.Bounds(), Rect(RectFP(address.Bounds().minX - margin, address.Bounds().minY - margin,
                                        address.Bounds().maxX + margin, address.Bounds().maxY + margin)));
  for (const TVectorObjectGroup& group : store.Groups()) {
    for (uint32_t i = group.first; i < group.end; i++) {
      const Rect box = (*group.objects)[i]->CBox();
      // Tile coordinates start at the tile's centre, so the tile itself runs from -16384 to 16384.
      // Objects may reach 2048 units beyond it, which is 32 pixels.
      EXPECT_GE(box.minX, -16384 - 2048);
      EXPECT_LE(box.maxX, 16384 + 2048);
    }
  }
}

TEST_F(VectorTileTownTest, BoundsSaturateAtTheEdgeOfTheWorld) {
  const CVectorTileMapStore west(*dataSet, VectorTileSpec{0, 0, 1, 0, 1}, style);
  // This has to be checked before the margin is raised, because the expected value would no longer
  // fit 32 bits afterwards.
  EXPECT_EQ(west.Bounds().minX, -1006632960 - style->marginMapUnits);
  // A margin that reaches beyond 32 bits stops at the 32-bit range.
  style->marginMapUnits = 2000000000;
  const CVectorTileMapStore low(*dataSet, VectorTileSpec{0, 0, 1, 0, 1}, style);
  // The tile ends at 0 on its upper sides, so the margin gives 2000000000 there. On the lower
  // sides -1006632960 - 2000000000 lies below the 32-bit range and stops at its minimum.
  EXPECT_EQ(low.Bounds(), Rect(-2147483647 - 1, -2147483647 - 1, 2000000000, 2000000000));
  // The opposite tile starts at 0, so here the upper sides are the ones that stop, at the 32-bit
  // maximum.
  const CVectorTileMapStore high(*dataSet, VectorTileSpec{1, 1, 1, 0, 1}, style);
  EXPECT_EQ(high.Bounds(), Rect(-2000000000, -2000000000, 2147483647, 2147483647));
}

// The azimuth on a UTM map, against GeographicLib between the edge
// midpoints as cs2cs converts them.
TEST(VectorTileMapStoreTest, NorthAzimuthAgreesWithGeodSolve) {
  if (!VeldspireTest::ExpectToolInstalled("cs2cs") || !VeldspireTest::ExpectToolInstalled("GeodSolve")) return;
  VeldspireTest::Vdm1Projection projection;
  projection.type = 5;
  // The zone must match the one in the cs2cs command below, or the two azimuths would belong to
  // different places.
  projection.zone = 33;
  projection.hemisphere = 1;
  projection.ellipsoid = 0;
  // 20 km square west of the zone's central meridian, 52.3 degrees north.
  const Rect extent(12800000, 185280000, 13440000, 185920000);
  auto file = VeldspireTest::Vdm1MapFile("land", extent, "Utm", &projection);
  auto dataSet = std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(), FilePolicy::Default,
                                                       String(file->Path().c_str()), "");
  const std::shared_ptr<CMapStyle> style =
      VeldspireTest::CompileSheet("<layer name=\"land\"><shape fill=\"red\"/></layer>");
  ASSERT_TRUE(style);
  for (int32_t zoom : {10, 13}) {
    const VectorTileXYZ address(PointFP(13100000, 185600000), zoom);
    const CVectorTileMapStore store(*dataSet, VectorTileSpec{address.x, address.y, zoom, 0, 1}, style);
    const RectFP b = address.Bounds();
    // Both points share this easting, so the line between them is the grid's own vertical.
    // Dividing by 32 turns map units into the metres that cs2cs reads.
    const double midX = (b.minX + b.maxX) / 2 / 32;
    std::ostringstream points;
    points.precision(17);
    // The lower edge comes first, so the azimuth is the one of a line that runs up the tile.
    points << midX << " " << b.minY / 32 << "\n" << midX << " " << b.maxY / 32 << "\n";
    const std::string degrees = VeldspireTest::CommandOutput(
        "printf '" + points.str() +
        "' | cs2cs -f %.12f +proj=utm +zone=33 +datum=WGS84 +to +proj=longlat +datum=WGS84");
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0, z = 0;
    std::istringstream in(degrees);
    // cs2cs prints longitude, latitude and height for each point, so the first height has to be
    // read to reach the second point.
    ASSERT_TRUE(in >> lon1 >> lat1 >> z >> lon2 >> lat2) << degrees;
    std::ostringstream line;
    line.precision(15);
    // GeodSolve reads latitude before longitude, the reverse of what cs2cs printed.
    line << lat1 << " " << lon1 << " " << lat2 << " " << lon2;
    const std::string geod = VeldspireTest::CommandOutput("echo '" + line.str() + "' | GeodSolve -i -p 12");
    double azimuth = 0;
    // The inverse solution starts with the azimuth at the first point, and the numbers after it
    // are not needed.
    ASSERT_TRUE(std::istringstream(geod) >> azimuth) << geod;
    EXPECT_NEAR(store.NorthAzimuth(), azimuth, 1e-6) << "zoom " << zoom;
    // Makes sure that the comparison above means something: with a true azimuth near 0, a store
    // that ignored the projection would pass too.
    EXPECT_GT(std::abs(azimuth), 0.1) << "west of the central meridian north is off the grid's up";
  }
}

}  // namespace
