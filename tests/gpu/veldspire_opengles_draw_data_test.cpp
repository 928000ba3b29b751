// The draw data of a GPU tile made from a vector-tile store: which draw
// groups each group record gives, and the triangles of the town's areas
// against the engine's own scan converter.
#include "gpu/veldspire_opengles_draw_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <typeinfo>

#include "base/veldspire_file_buffer.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "gpu/veldspire_polygon_adder.h"
#include "graphics/veldspire_aa_render.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_style_compile.h"
#include "support/veldspire_test_raster.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;

// Builds the draw data of single tiles and checks the lists it holds, without drawing them. The
// path is the same throughout: a data set over the town's file and a compiled style sheet give a
// tile store for one address, and the draw data is made from that store or, in the triangle test,
// its polygons are triangulated directly. The town file is made once for the suite and shared,
// while each test opens its own data set over it. A last test, which needs no town, shares a
// colour between two threads.
struct TileDrawDataTownTest : testing::Test {
  static void SetUpTestSuite() { s_town = new VeldspireTest::TownFile(2, true); }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    dataSet = std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(), FilePolicy::Default,
                                                    String(s_town->Path().c_str()), "");
  }
  static VeldspireTest::TownFile* s_town;
  std::shared_ptr<FrameworkMapDataSet> dataSet;
};

VeldspireTest::TownFile* TileDrawDataTownTest::s_town = nullptr;

namespace {

// The kinds of the groups, by name.
std::vector<std::string> DrawDataKinds(const COpenGLESVectorTileDrawData& data) {
  std::vector<std::string> kinds;
  for (const auto& group : data.groups) {
    const CDrawGroup& g = *group;
    // typeid compares the exact class, so a group is never counted under its base class as well. A
    // group of a class not listed here adds no name.
    if (typeid(g) == typeid(CPolygonDrawGroup)) kinds.push_back("polygon");
    if (typeid(g) == typeid(CRepeatedPolygonDrawGroup)) kinds.push_back("symbols");
    if (typeid(g) == typeid(CHachureDrawGroup)) kinds.push_back("hachure");
    if (typeid(g) == typeid(CRepeatingTextureDrawGroup)) kinds.push_back("pattern");
    if (typeid(g) == typeid(CTextureDrawGroup)) kinds.push_back("texture");
    if (typeid(g) == typeid(CLineDrawGroup)) kinds.push_back("line");
    if (typeid(g) == typeid(CDashedLineDrawGroup)) kinds.push_back("dashed");
    if (typeid(g) == typeid(CPolyhedronDrawGroup)) kinds.push_back("3D");
  }
  return kinds;
}

// A bordered area gives the store two records, the polygon in its fill
// colour and its border piece in the border's; each record gives its fill
// group (drawing polygons only) and its border group (drawing the piece).
TEST_F(TileDrawDataTownTest, GroupsOfEachRecord) {
  const struct {
    const char* name;
    std::string sheet;
    std::vector<std::string> kinds;
  } cases[] = {
      {"transparent fill, opaque border",
       "<layer name=\"lawn\"><shape fill=\"#00000000\" border=\"black\" borderWidth=\"2\"/></layer>",
       {"polygon", "line", "polygon", "line"}},
      // (the gradient's plain colour is black too: one record)
      {"gradient: only the border",
       "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"black\"/>"
       "<stop offset=\"1\" stop-color=\"white\"/></linearGradient></defs>"
       "<layer name=\"lawn\"><shape fill=\"url(#g)\" border=\"black\" borderWidth=\"2\"/></layer>",
       {"line"}},
      {"hachure and a dashed border",
       "<layer name=\"lawn\"><shape fill=\"#ffffff\" border=\"red\" borderWidth=\"1\" dashArray=\"4,2\"/>"
       "<hachure color=\"#a04040\" width=\"1.5\" interval=\"6\" angle=\"45\"/></layer>",
       {"hachure", "dashed", "hachure", "dashed"}},
      {"everything transparent", "<layer name=\"lawn\"><shape fill=\"#00000000\"/></layer>", {}},
      {"a building in 3D", "<layer name=\"lawn\"><shape fill=\"#808080\" height=\"yes\"/></layer>", {"polygon", "3D"}},
  };
  for (const auto& c : cases) {
    // Each case opens a data set of its own rather than adding its lawn to the one that the case
    // before has used.
    dataSet = std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(), FilePolicy::Default,
                                                    String(s_town->Path().c_str()), "");
    uint64_t id = 0;
    // Well inside one tile, so that it is not clipped into border pieces.
    const VectorTileXYZ address(PointFP(2000, 2000), 15);
    const RectFP bounds = address.Bounds();
    // The lawn is a square of 600 map units a side round the middle of the tile.
    const int32_t cx = static_cast<int32_t>((bounds.minX + bounds.maxX) / 2);
    const int32_t cy = static_cast<int32_t>((bounds.minY + bounds.maxY) / 2);
    dataSet->InsertMapObject(0, MapObjectType::Polygon, String("lawn"),
                             Outline(Rect(cx - 300, cy - 300, cx + 300, cy + 300)), VeldspireTest::Attributes("|_t=12"),
                             FeatureInfo(), id, false);
    const std::shared_ptr<CMapStyle> style = VeldspireTest::CompileSheet(c.sheet);
    ASSERT_TRUE(style) << c.name;
    const CVectorTileMapStore store(*dataSet, VectorTileSpec{address.x, address.y, 15, 1, 1}, style);
    // Init is not called, so only what the constructor builds is looked at and a default set of
    // shaders is enough.
    const COpenGLESVectorTileDrawData data(store, TTileShaders());
    EXPECT_EQ(DrawDataKinds(data), c.kinds) << c.name;
    // Vertices and groups go together: the wholly transparent lawn must leave neither.
    EXPECT_EQ(data.vertexData->Empty(), c.kinds.empty()) << c.name;
    size_t border = 0;
    for (const auto& group : data.groups) {
      if (const auto* line = dynamic_cast<const CLineDrawGroup*>(group.get())) {
        // Added up over all line groups of the tile, since a single one may be empty; the check
        // after the loop wants at least one vertex among them.
        border += line->geometry.range.count;
        // Both cases that expect line groups have a black border, so one colour serves for all of
        // them.
        EXPECT_EQ(line->style.color, Color(0xFF000000)) << c.name << ": the border's colour";
      }
    }
    if (std::count(c.kinds.begin(), c.kinds.end(), "line") > 0) {
      EXPECT_GT(border, 0u) << c.name;
    }
  }
}

// Each polygon's triangles, filled as one path by the engine's scan
// converter, cover what the polygon itself covers, within 1/64 pixel at
// its edges.
TEST_F(TileDrawDataTownTest, TrianglesCoverTheTownsAreasLikeTheScanConverter) {
  const std::shared_ptr<CMapStyle> style = VeldspireTest::CompileSheet(
      "<layer name=\"water\"><shape fill=\"#a0c0ff\"/></layer><layer name=\"park\"><shape fill=\"#80c080\"/></layer>"
      "<layer name=\"building\"><shape fill=\"#808080\"/></layer>");
  ASSERT_TRUE(style);
  // The converter works in this memory through a plain pointer, so the buffer must outlive it and
  // keep its size.
  std::vector<uint8_t> buffer(65536);
  TAntiAliasRender render(buffer.data(), static_cast<int>(buffer.size()));
  // A whole tile: 32768 tile units at 64 to the pixel are 512 pixels.
  const Rect clip(0, 0, 512, 512);
  size_t polygons = 0;
  for (int32_t zoom : {13, 15, 17}) {
    const Rect extent = s_town->Extent();
    // At each zoom the one tile that holds the middle of the town is compared.
    const VectorTileXYZ address(PointFP((extent.minX + extent.maxX) / 2.0, (extent.minY + extent.maxY) / 2.0), zoom);
    const CVectorTileMapStore store(*dataSet, VectorTileSpec{address.x, address.y, zoom, 0, 1}, style);
    for (const TVectorObjectGroup& group : store.Groups()) {
      if (group.kind != TVectorObjectGroup::KPolygons) continue;
      for (uint32_t i = group.first; i < group.end; i++) {
        const MapObject& object = *(*group.objects)[i];
        // A group may also hold objects that are not whole polygons; those have no triangles to
        // compare.
        if (object.Type() != MapObjectType::Polygon) continue;
        std::vector<int16_t> triangles;
        TPolygonAdder<int16_t>(triangles).AddPolygon(object, nullptr, false);
        // Both paths moved by half a tile: tile units are 64ths of a pixel.
        // The polygon's holes are turned against the contours round them,
        // so that the converter's non-zero rule fills it by the odd rule.
        Outline own(object);
        for (size_t c = 0; c < own.Contours(); c++) {
          Contour& contour = own.ContourAt(c);
          int depth = 0;
          // The search runs over the untouched object, because the contours of the copy before
          // this one have already been moved. This contour is moved only at the end of its own
          // pass, so its first point still fits the object's coordinates.
          for (size_t d = 0; d < object.Contours(); d++) {
            // Half a unit off the whole-number grid, the tested point cannot fall on a corner of
            // another contour.
            if (d != c && object.ContourByIndex(d).Contains(contour.Point(0).x + 0.5, contour.Point(0).y + 0.5))
              depth++;
          }
          OutlinePoint* points = contour.OutlinePointData();
          // Contours at even depth must run anticlockwise and those at odd depth clockwise: an
          // outer ring has depth 0, a hole in it 1, and an island in that hole 2, which turns like
          // the outer ring again.
          if (contour.Anticlockwise() != (depth % 2 == 0)) std::reverse(points, points + contour.Points());
          for (size_t k = 0; k < contour.Points(); k++) {
            // Tile units run from -16384 to 16384 about the tile's middle; moved, they run from 0
            // to 32768, which is 0 to 512 pixels and so fits the clip.
            points[k].x += 16384;
            points[k].y += 16384;
          }
        }
        Outline pieces;
        // Six values make one triangle, three points of x and y. All triangles go into one
        // outline, so that the converter fills them together and not one after another.
        for (size_t t = 0; t + 6 <= triangles.size(); t += 6) {
          Contour& contour = pieces.AppendContour();
          for (int k = 0; k < 3; k++)
            contour.AppendPoint(OutlinePoint(triangles[t + k * 2] + 16384, triangles[t + k * 2 + 1] + 16384));
          contour.SetClosed(true);
        }
        VeldspireTest::TCoverageRaster expected(clip);
        VeldspireTest::TCoverageRaster actual(clip);
        render.Render(own, expected);
        render.Render(pieces, actual);
        int worst = 0;
        for (int y = 0; y < 512; y++)
          for (int x = 0; x < 512; x++) worst = std::max(worst, std::abs(expected.At(x, y) - actual.At(x, y)));
        // An edge that is off by 1/64 pixel changes a pixel's coverage by up to about 4 of 255
        // levels. The integer division gives 3, and the 1 added makes the limit 4.
        EXPECT_LE(worst, 255 / 64 + 1) << "zoom " << zoom << " object " << object.Id();
        polygons++;
      }
    }
  }
  // Guards against passing without having compared anything, should the tiles hold hardly any
  // polygons.
  EXPECT_GT(polygons, 20u);
}

TEST_F(TileDrawDataTownTest, EveryTileOfTheTownAtEveryZoom) {
  const std::shared_ptr<CMapStyle> style = VeldspireTest::CompileSheet(
      "<layer name=\"water\"><shape fill=\"#a0c0ff\"/></layer>"
      "<layer name=\"lawn\"><shape fill=\"#80c080\" border=\"#406040\" borderWidth=\"2\"/></layer>"
      "<layer name=\"building\"><shape fill=\"#808080\" height=\"yes\"/></layer>"
      "<layer name=\"road/minor\" road=\"yes\"><line width=\"6\" fill=\"white\" border=\"gray\" borderWidth=\"1\">"
      "<oneWayArrow maxScale=\"100000000\" fill=\"#806020\" path=\"M -400 -300 L 400 0 L -400 300 z\"/></line>"
      "</layer>"
      "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\"/></layer>");
  ASSERT_TRUE(style);
  // Totals over all tiles and zooms, because a single tile may well have no building or no line.
  size_t buildings = 0, lines = 0;
  for (int32_t zoom = 12; zoom <= 17; zoom++) {
    const Rect extent = s_town->Extent();
    const VectorTileXYZ low(PointFP(extent.minX, extent.minY), zoom);
    // The far corner is taken one unit inside the extent, so that an extent ending just on a tile
    // boundary adds no row or column beyond the town.
    const VectorTileXYZ high(PointFP(extent.maxX - 1, extent.maxY - 1), zoom);
    for (int32_t x = low.x; x <= high.x; x++) {
      for (int32_t y = low.y; y <= high.y; y++) {
        const CVectorTileMapStore store(*dataSet, VectorTileSpec{x, y, zoom, 0, 1}, style);
        const COpenGLESVectorTileDrawData data(store, TTileShaders());
        const TTileVertexData& v = *data.vertexData;
        // Lines have two position values, x and y, for each texture code, and buildings as many
        // colour values as position values. Lists out of step would pair vertices with the wrong
        // data.
        EXPECT_EQ(v.linePositions.size(), v.lineUvCodes.size() * 2);
        EXPECT_EQ(v.polyhedronPositions.size(), v.polyhedronColors.size());
        // Polygons are separate triangles of three x and y pairs, so two triangles give 12 values
        // and a remainder would mean a broken one.
        EXPECT_EQ(v.polygonPositions.size() % 6, 0u);
        for (float value : v.polyhedronPositions) ASSERT_TRUE(std::isfinite(value));
        buildings += v.polyhedronPositions.size();
        lines += v.lineUvCodes.size();
      }
    }
  }
  EXPECT_GT(buildings, 0u);
  EXPECT_GT(lines, 0u);
}

TEST(TileDrawDataTest, BuildingColourIsSharedWithoutALock) {
  TAtomicColor colour;
  EXPECT_EQ(colour.Get(), Color(0xFF000000)) << "opaque black at first";
  std::thread writer([&colour] {
    // The counter stays below 10000 and so never reaches the top byte: each colour written is
    // opaque.
    for (uint32_t i = 0; i < 10000; i++) colour.Set(0xFF000000 | i);
  });
  uint32_t last = 0;
  // Reads while the writer is running, so the value may be the first black or any colour written
  // so far.
  for (int i = 0; i < 10000; i++) last = colour.Get().Value();
  // Only after the join is the last write certain to be seen, which makes the exact comparison
  // below possible.
  writer.join();
  EXPECT_EQ(colour.Get(), Color(0xFF000000 | 9999));
  // Which colour was read last depends on timing, so only what holds for all of them is checked:
  // the top byte is 0xFF.
  EXPECT_GE(last, 0xFF000000u);
}

}  // namespace
