// The raster tile server: construction limits, quadkeys, meta tiles drawn
// once per block and keyed on the tile options, the context put back after
// a failed draw, and rectangles larger than the tile context.
#include "draw/veldspire_tile_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_tile_mosaic.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A map over the painter fixture's data: a red square over the whole file
// extent (0 .. 320000 map units, 10 km each way from the origin) and
// labelled points, one of them in the tile KX, KY below.
class TileServerFixture {
 public:
  TileServerFixture()
      : m_painter(
            {{"area", {PainterPolygon({{0, 0}, {320000, 0}, {320000, 320000}, {0, 320000}})}},
             {"p", {PainterPoint({80000, 240000}, {"name=Alpha"}), PainterPoint({240000, 240000}, {"name=Beta"})}}},
            "<layer name=\"area\"><shape fill=\"red\"/></layer>"
            "<layer name=\"p\"><label labelFormat=\"name\" font-size=\"12\"/></layer>",
            256, 256, 0.5) {
    map = std::make_shared<CMap>(m_painter.Map().DataSet(), 256, 256);
    const Result result = map->SetStyleSheetData(&m_painter.Map().StyleSheets(), nullptr, nullptr, nullptr);
    if (result != KErrorNone) throw result;
  }

  std::shared_ptr<CMap> map;

 private:
  PainterMap m_painter;
};

// The tile (13, 4096, 4094) and the block (12, 2048, 2047) it belongs to
// with meta level 1 lie inside the red square.
constexpr int KZoom = 13, KX = 4096, KY = 4094;

uint32_t PixelAt(const Bitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.Data() + y * bitmap.RowBytes() + x * 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsRed(uint32_t pixel) { return pixel == 0xFF0000FFu; }  // alpha, blue, green, red

// A label handler whose every call fails the drawing.
class TFailingLabelHandler final : public MLabelHandler {
 public:
  void operator()(const BitmapView&, const Point&) override {
    calls++;
    throw Result(KErrorInterrupted);
  }
  int calls = 0;
};

}  // namespace

TEST(TileServerTest, ConstructionLimits) {
  const auto map = std::make_shared<CMap>(WebMercatorMapDataSet(), 100, 100);
  EXPECT_EQ(ErrorOf([&] { CTileServer(map, nullptr, 256, 3); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { CTileServer(map, nullptr, 256, -1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { CTileServer(map, nullptr, 0, 0); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { CTileServer(nullptr, nullptr, 256, 0); }), KErrorInvalidArgument);
  const CTileServer server(map, nullptr, 256, 2);
  EXPECT_EQ(server.ContextSize(), 1024);
  EXPECT_EQ(server.TileProjection(), KTileSchemeWebMercator);
  const auto plate = std::make_shared<CMap>(ProjectedMapDataSet(KPlateCarreeDefinition), 100, 100);
  EXPECT_EQ(CTileServer(plate, nullptr, 256, 0).TileProjection(), KTileSchemePlateCarree);
  const auto other = std::make_shared<CMap>(ProjectedMapDataSet(KBritishNationalGridDefinition), 100, 100);
  EXPECT_EQ(CTileServer(other, nullptr, 256, 0).TileProjection(), 0);
}

TEST(TileServerTest, Quadkeys) {
  struct Case {
    const char* quadkey;
    int projection;
    uint32_t error;
    TileAddress tile;
  };
  const Case cases[] = {
      {"", KTileSchemeWebMercator, 0, {0, 0, 0}},
      {"", KTileSchemePlateCarree, KErrorInvalidArgument, {}},
      {"4", KTileSchemeWebMercator, KErrorInvalidArgument, {}},
      {"4", KTileSchemePlateCarree, 0, {1, 2, 0}},
      {"04", KTileSchemePlateCarree, KErrorInvalidArgument, {}},  // only the first digit may be above 3
      {"0123", KTileSchemeWebMercator, 0, {4, 5, 3}},
      {"333333333333333333333", KTileSchemeWebMercator, 0, {21, (1 << 21) - 1, (1 << 21) - 1}},
      {"0000000000000000000000", KTileSchemeWebMercator, KErrorInvalidArgument, {}},
      {"01a", KTileSchemeWebMercator, KErrorInvalidArgument, {}},
      {"-1", KTileSchemeWebMercator, KErrorInvalidArgument, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.quadkey << "\" " << c.projection);
    TileAddress tile;
    EXPECT_EQ(ErrorOf([&] { tile = QuadkeyToTile(String(c.quadkey), c.projection); }), c.error);
    if (c.error != 0) continue;
    EXPECT_EQ(tile.zoom, c.tile.zoom);
    EXPECT_EQ(tile.x, c.tile.x);
    EXPECT_EQ(tile.y, c.tile.y);
  }
}

TEST(TileServerTest, TilesOutsideTheGridFail) {
  const auto map = std::make_shared<CMap>(WebMercatorMapDataSet(), 100, 100);
  for (int level : {0, 1}) {
    CTileServer server(map, nullptr, 64, level);
    EXPECT_EQ(ErrorOf([&] { server.DrawTile(5, -1, 3, nullptr); }), KErrorInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { server.DrawTile(5, 3, 32, nullptr); }), KErrorInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { server.DrawTile(22, 0, 0, nullptr); }), KErrorInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { server.DrawTile(-1, 0, 0, nullptr); }), KErrorInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { server.DrawTile(String("0000000000000000000000"), nullptr); }), KErrorInvalidArgument);
    EXPECT_EQ(server.DrawCount(), 0);
  }
}

TEST(TileServerTest, MetaTilesAreDrawnOncePerBlockAndOptions) {
  TileServerFixture fixture;
  CTileServer server(fixture.map, nullptr, 64, 1);
  server.DrawTile(5, 10, 12, nullptr);
  EXPECT_EQ(server.DrawCount(), 1);
  server.DrawTile(5, 11, 13, nullptr);  // the same block (4, 5, 6)
  EXPECT_EQ(server.DrawCount(), 1);
  server.DrawTile(5, 12, 12, nullptr);  // another block
  EXPECT_EQ(server.DrawCount(), 2);
  server.DrawTile(5, 10, 12, nullptr);  // only the latest block is kept
  EXPECT_EQ(server.DrawCount(), 3);
  server.OnMapChange();
  server.DrawTile(5, 11, 12, nullptr);
  EXPECT_EQ(server.DrawCount(), 4);
  server.OnLayerChange();
  server.DrawTile(5, 11, 12, nullptr);
  EXPECT_EQ(server.DrawCount(), 5);

  // A labels-only tile after a full tile of its block is drawn again, and
  // shows no object pixels.
  const Bitmap full = server.DrawTile(KZoom, KX, KY, nullptr);
  EXPECT_TRUE(IsRed(PixelAt(full, 32, 32)));
  const int64_t before = server.DrawCount();
  TileBitmapParam labelsOnly;
  labelsOnly.drawMapObjects = false;
  labelsOnly.drawBackground = false;
  const Bitmap labels = server.DrawTile(KZoom, KX, KY, &labelsOnly);
  EXPECT_EQ(server.DrawCount(), before + 1);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) ASSERT_FALSE(IsRed(PixelAt(labels, x, y))) << x << "," << y;
  // And the full tile is not cut from the labels-only image either.
  EXPECT_TRUE(IsRed(PixelAt(server.DrawTile(KZoom, KX + 1, KY, nullptr), 32, 32)));
  EXPECT_EQ(server.DrawCount(), before + 2);
}

TEST(TileServerTest, TilesAboveTheMetaLevelAreDrawnDirectly) {
  TileServerFixture fixture;
  CTileServer server(fixture.map, nullptr, 64, 2);
  const Bitmap tile = server.DrawTile(1, 1, 0, nullptr);
  EXPECT_EQ(tile.Width(), 64u);
  EXPECT_EQ(tile.Height(), 64u);
  server.DrawTile(1, 1, 0, nullptr);
  EXPECT_EQ(server.DrawCount(), 2);
}

// A failed draw, first with a tile bitmap swapped into the context, then
// of a meta tile: the context has its own bitmap and clip back and the
// half-drawn meta tile is not cut from afterwards.
TEST(TileServerTest, AFailedDrawLeavesTheServerSound) {
  TileServerFixture fixture;
  CTileServer server(fixture.map, nullptr, 64, 1);
  TFailingLabelHandler failing;
  TileBitmapParam param;
  param.labelHandler = &failing;

  auto target = std::make_unique<Bitmap>(BitmapType::KColor32Bit, 64, 64);
  EXPECT_EQ(ErrorOf([&] { server.DrawTileHelper(&target, KZoom, KX, KY, 64, &param); }), KErrorInterrupted);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Width(), 64u) << "the tile bitmap comes back to its owner";
  ASSERT_GT(failing.calls, 0);

  // The block drawn and kept, then drawn again for the handler, failing
  // half-way through its image.
  server.DrawTile(KZoom, KX, KY, nullptr);
  EXPECT_EQ(ErrorOf([&] { server.DrawTile(KZoom, KX, KY, &param); }), KErrorInterrupted);
  const int calls = failing.calls;
  const int64_t count = server.DrawCount();
  // The whole block is drawn again into a context of full size, without
  // the failed handler.
  const Bitmap right = server.DrawTile(KZoom, KX + 1, KY, nullptr);
  EXPECT_EQ(server.DrawCount(), count + 1);
  EXPECT_EQ(failing.calls, calls);
  EXPECT_TRUE(IsRed(PixelAt(right, 32, 32)));
  const Bitmap left = server.DrawTile(KZoom, KX, KY, nullptr);
  EXPECT_EQ(server.DrawCount(), count + 1);
  EXPECT_TRUE(IsRed(PixelAt(left, 63, 63)));
}

// A rectangle larger than the tile context is drawn whole.
TEST(TileServerTest, RectangleLargerThanTheContext) {
  TileServerFixture fixture;
  CTileServer server(fixture.map, nullptr, 64, 0);
  const Bitmap first = server.DrawTile(KZoom, KX, KY, nullptr);
  const Bitmap big = server.DrawTile(300, 200, RectFP(40000, 80000, 280000, 240000), nullptr);
  ASSERT_EQ(big.Width(), 300u);
  ASSERT_EQ(big.Height(), 200u);
  EXPECT_TRUE(IsRed(PixelAt(big, 10, 10)));
  EXPECT_TRUE(IsRed(PixelAt(big, 290, 190)));
  // Tiles are unaffected afterwards.
  const Bitmap again = server.DrawTile(KZoom, KX, KY, nullptr);
  EXPECT_EQ(PixelAt(again, 63, 63), PixelAt(first, 63, 63));
}

// The corners of Web Mercator tiles, taken back to degrees by PROJ, are
// those of the usual XYZ grid.
TEST(TileServerTest, TileCornersAgreeWithTheXyzGridThroughCs2cs) {
  VELDSPIRE_REQUIRE_TOOL("cs2cs");
  const TileAddress tiles[] = {{0, 0, 0},        {1, 1, 0},          {5, 10, 12},
                               {12, 2048, 2047}, {17, 65432, 43210}, {21, 1, 2097150}};
  std::string input;
  for (const TileAddress& t : tiles) {
    const RectFP r = TileBounds(KTileSchemeWebMercator, t.x, t.y, t.zoom);
    std::ostringstream line;
    line.precision(17);
    line << r.minX / 32 << ' ' << r.maxY / 32 << '\n' << r.maxX / 32 << ' ' << r.minY / 32 << '\n';
    input += line.str();
  }
  std::istringstream output(CommandOutput("printf -- '" + input +
                                          "' | cs2cs -f %.10f +proj=merc +a=6378137 +b=6378137 +to "
                                          "+proj=longlat +a=6378137 +b=6378137 2>&1"));
  const auto lon = [](double x, int z) { return x / std::ldexp(1.0, z) * 360 - 180; };
  const auto lat = [](double y, int z) {
    return std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / std::ldexp(1.0, z)))) * 180 / std::numbers::pi;
  };
  for (const TileAddress& t : tiles) {
    SCOPED_TRACE(testing::Message() << t.zoom << "/" << t.x << "/" << t.y);
    double west = 0, north = 0, east = 0, south = 0, h = 0;
    ASSERT_TRUE(output >> west >> north >> h >> east >> south >> h);
    EXPECT_NEAR(west, lon(t.x, t.zoom), 1e-7);
    EXPECT_NEAR(east, lon(t.x + 1, t.zoom), 1e-7);
    EXPECT_NEAR(north, lat(t.y, t.zoom), 1e-7);
    EXPECT_NEAR(south, lat(t.y + 1, t.zoom), 1e-7);
  }
}

// The server follows the framework map's style only through OnStyleChange,
// which also drops the kept meta tile.
TEST(TileServerTest, StyleChangesReachTheOwnMap) {
  TileServerFixture fixture;
  CTileServer server(fixture.map, nullptr, 64, 1);
  EXPECT_TRUE(IsRed(PixelAt(server.DrawTile(KZoom, KX, KY, nullptr), 32, 32)));
  const auto blue =
      StyleSheets({"<VeldspireStyleSheet><layer name=\"area\"><shape fill=\"blue\"/></layer>"
                   "</VeldspireStyleSheet>"});
  ASSERT_EQ(fixture.map->SetStyleSheetData(&blue, nullptr, nullptr, nullptr), Result(KErrorNone));
  EXPECT_TRUE(IsRed(PixelAt(server.DrawTile(KZoom, KX + 1, KY, nullptr), 32, 32))) << "cut from the kept block";
  server.OnStyleChange();
  const int64_t count = server.DrawCount();
  EXPECT_EQ(PixelAt(server.DrawTile(KZoom, KX, KY, nullptr), 32, 32), 0xFFFF0000u);  // alpha, blue, green, red
  EXPECT_EQ(server.DrawCount(), count + 1);
}

namespace {

// Street names of the synthetic town for drawing, along the roads, with
// a white glow; the roads' own lines leave room for other labels.
const char KMosaicTownStyle[] =
    "<VeldspireStyleSheet>"
    "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\"/>"
    "<label labelFormat=\"name\" font-size=\"10\" allowOtherLabels=\"yes\" glow=\"white\" "
    "glowWidth=\"1\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\"/>"
    "<label labelFormat=\"name\" font-size=\"11\" allowOtherLabels=\"yes\" glow=\"white\" "
    "glowWidth=\"1.5\"/></layer>"
    "</VeldspireStyleSheet>";

class TownMosaicFixture {
 public:
  TownMosaicFixture() : m_town(2, true) {
    auto dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), FilePolicy::Default,
                                                         String(m_town.Path().c_str()), "");
    map = std::make_shared<CMap>(dataSet, 256, 256);
    const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
        std::make_shared<StyleSheetData>(KMosaicTownStyle, sizeof(KMosaicTownStyle) - 1)};
    const Result result = map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
    if (result != KErrorNone) throw result;
  }

  std::shared_ptr<CMap> map;

 private:
  TownFile m_town;
};

constexpr int KMosaicZoom = 18;

}  // namespace

// Labels-only tiles of the town put side by side are the picture their
// labels make uncut: no label of a tile or meta tile reaches past the edge
// of its drawing, where the neighbouring drawing would not continue it.
// The glow around the glyphs and glyphs wholly outside the drawing (which
// the glyph test passes over) used to reach past it; and a wrapped label
// sent to a handler used to mark its glyphs a second time on the label
// layer, in the wrong place, keeping later labels away from there.
TEST(TileServerTest, LabelsAreNotCutAtTileEdges) {
  TownMosaicFixture fixture;
  // 4 x 4 tiles over streets of the first and of the second row of towns,
  // block edges falling across street labels.
  for (const PointFP& at : {PointFP(12000, 31000), PointFP(40000, 40000)}) {
    const TileColumnRow corner = TileAt(KTileSchemeWebMercator, at, KMosaicZoom);
    const int x0 = corner.column & ~1, y0 = corner.row & ~1;
    for (const int level : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "tiles from " << x0 << ", " << y0 << ", meta level " << level);
      const TTileMosaic layout{4, 128, 64};
      CTileServer server(fixture.map, nullptr, layout.tileSize, level);
      const TLabelSeams seams =
          CheckLabelSeams(server, layout, KMosaicZoom, x0, y0, level,
                          std::string(testing::UnitTest::GetInstance()->original_working_dir()) + "/tile_mosaic_" +
                              std::to_string(x0) + "_" + std::to_string(y0) + "_level" + std::to_string(level));
      EXPECT_GT(seams.labelPixels, 5000u);
      EXPECT_EQ(seams.differingPixels, 0u) << "pictures written for a look at where labels were cut";
    }
  }
}

// Three tiles of a column of the town stacked, the first two from one
// block of 2 x 2 tiles, the third from the next block below: the street
// names across the seam inside the block are drawn whole, part on each
// tile, and the block drawn with its label buffer keeps names off its edge.
TEST(TileServerTest, ALabelAcrossATileSeamShowsWholeOnBothTiles) {
  TownMosaicFixture fixture;
  constexpr int KSize = 128, KTiles = 3;
  constexpr int KX = 131080, KY = 131062;  // KY even: KY and KY + 1 share a block
  CTileServer server(fixture.map, nullptr, KSize, 1);
  TileBitmapParam labelsOnly;
  labelsOnly.drawMapObjects = labelsOnly.drawBackground = false;
  const Bitmap upper = server.DrawTile(KMosaicZoom, KX, KY, &labelsOnly);
  const Bitmap lower = server.DrawTile(KMosaicZoom, KX, KY + 1, &labelsOnly);
  int across = 0;
  for (int x = 0; x < KSize; x++)
    across += (PixelAt(upper, x, KSize - 1) >> 24) > 128 && (PixelAt(lower, x, 0) >> 24) > 128;
  EXPECT_GT(across, 10) << "columns of glyphs going on over the seam";

  Bitmap stacked(BitmapType::KColor32Bit, KSize, KTiles * KSize);
  for (int k = 0; k < KTiles; k++) {
    const Bitmap tile = server.DrawTile(KMosaicZoom, KX, KY + k, nullptr);
    for (int y = 0; y < KSize; y++)
      std::memcpy(stacked.Row(uint32_t(k * KSize + y)), tile.Row(uint32_t(y)), size_t(KSize) * 4);
  }
  EXPECT_TRUE(MatchesReviewedImage(stacked, "tests/draw/render_tiles/label_across_seam"));
}
