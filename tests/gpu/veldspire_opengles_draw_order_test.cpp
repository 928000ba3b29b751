// The order in which the OpenGL ES back end draws a frame, read back:
// line borders under the fills of their run, labels over map objects and
// 3D buildings alike, buildings hiding each other from a tilted
// camera and from above; and 8-bit map bitmaps as alpha masks or colours.
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <cmath>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "veldspire_gl_test_context.h"
#include "veldspire_gl_tile_fixture.h"

using namespace VeldspireCore;

using GLDrawOrderTest = GLTileTest;

// Two crossing lines, "a" across and "b" down, each with a fill and a
// border. Within one run (one layer group and level) every border is drawn
// before every fill, so a's fill crosses b's border; a new run starts with
// another layer group or level, and then b's border covers a's fill.
TEST_F(GLDrawOrderTest, BordersLieUnderTheFillsOfTheirRun) {
  const char* lines =
      "<layer name=\"a\"><line width=\"8\" fill=\"#ff0000\" border=\"#0000ff\" borderWidth=\"2\"/></layer>"
      "<layer name=\"b\"><line width=\"8\" fill=\"#00ff00\" border=\"#ff00ff\" borderWidth=\"2\"/></layer>";
  const struct {
    const char* name;
    std::string sheet;
    int levelOfB;
    bool oneRun;
  } cases[] = {
      {"one layer group", std::string("<layerGroup>") + lines + "</layerGroup>", 0, true},
      {"two layer groups", lines, 0, false},
      {"one layer group, b a level up", std::string("<layerGroup>") + lines + "</layerGroup>", 1, false},
  };
  for (const auto& c : cases) {
    Open(c.sheet);
    const TMapState state = View(64, 64, 16);
    Insert("a", {PointFP(4, 32), PointFP(60, 32)}, false);
    FeatureInfo level;
    level.SetField(FeatureInfo::Field::Level, uint32_t(c.levelOfB));
    Insert("b", {PointFP(32, 4), PointFP(32, 60)}, false, "", level);
    std::unique_ptr<CTileDrawData> tile = MemoryTile(state, 16);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({tile.get()}, {}, {}, false);
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    // Fills 4 pixels wide with borders of 2 on each side.
    ExpectTilePixel(pixels, 10, 32, {255, 0, 0, 255}, std::string(c.name) + ": a's fill");
    ExpectTilePixel(pixels, 10, 28, {0, 0, 255, 255}, std::string(c.name) + ": a's border");
    ExpectTilePixel(pixels, 32, 10, {0, 255, 0, 255}, std::string(c.name) + ": b's fill");
    ExpectTilePixel(pixels, 32, 32, {0, 255, 0, 255}, std::string(c.name) + ": b's fill over a's");
    for (int x : {28, 35}) {
      ExpectTilePixel(pixels, x, 32,
                      c.oneRun ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{255, 0, 255, 255},
                      std::string(c.name) + (c.oneRun ? ": a's fill over b's border" : ": b's border over a's fill"));
    }
  }
}

// Two areas of one layer, the later one ("over", green) covering the right
// part of the earlier one ("under", red with a blue border): as in the
// software picture, the later area covers the earlier one's border as it
// covers its fill, solid or dashed, while the uncovered left border shows.
TEST_F(GLDrawOrderTest, AnAreaDrawnLaterCoversTheBorderOfTheOneBeneath) {
  for (const std::string dash : {"", " dashArray=\"40 1\""}) {
    Open(
        "<layer name=\"a\"><condition exp=\"kind == 'under'\"><shape fill=\"#ff0000\" border=\"#0000ff\" "
        "borderWidth=\"2\"" +
        dash +
        "/></condition>"
        "<condition exp=\"kind == 'over'\"><shape fill=\"#00ff00\"/></condition></layer>");
    const TMapState state = View(64, 64, 16);
    Insert("a", {PointFP(8, 8), PointFP(48, 8), PointFP(48, 56), PointFP(8, 56)}, true, "|kind=under");
    Insert("a", {PointFP(24, 4), PointFP(60, 4), PointFP(60, 60), PointFP(24, 60)}, true, "|kind=over");
    std::unique_ptr<CTileDrawData> tile = MemoryTile(state, 16);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({tile.get()}, {}, {}, false);
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    const std::string name = dash.empty() ? "solid" : "dashed";
    ExpectTilePixel(pixels, 16, 32, {255, 0, 0, 255}, name + ": the earlier area");
    ExpectTilePixel(pixels, 8, 32, {0, 0, 255, 255}, name + ": its uncovered border");
    ExpectTilePixel(pixels, 36, 32, {0, 255, 0, 255}, name + ": the later area over it");
    ExpectTilePixel(pixels, 48, 32, {0, 255, 0, 255}, name + ": the later area over its border");
  }
}

namespace {

// A label of one opaque colour (red, green, blue) at the display position.
CPositionedLabel DrawOrderLabel(int w, int h, std::array<int, 3> rgb, Point position) {
  CPositionedLabel label;
  label.bitmap = Bitmap(BitmapType(BitmapType::KColor32Bit), w, h);
  VeldspireTest::FillPixels(label.bitmap, VeldspireTest::TPixel{255, rgb[2], rgb[1], rgb[0]});
  label.position = position;
  return label;
}

constexpr std::array<int, 4> KGLDrawOrderYellow = {255, 255, 0, 255};
constexpr std::array<int, 4> KGLDrawOrderLand = {0xc0, 0x40, 0x80, 255};

}  // namespace

// The back end keeps a frame's groups in drawing order for the next frames
// while they are given the same tiles: every change of the tiles, of their
// enabled layers, or of a tile for another at the freed one's address
// (where the allocator gives it back), shows in the next frame.
TEST_F(GLDrawOrderTest, EachFrameDrawsTheGroupsOfTheTilesItIsGiven) {
  Open(std::string(KGLTileTestSheet) +
       "<layer name=\"a\"><shape fill=\"#ff0000\"/></layer><layer name=\"b\"><shape fill=\"#00ff00\"/></layer>");
  const TMapState state = View(64, 64, 16);
  Insert("a", {PointFP(8, 8), PointFP(56, 8), PointFP(56, 56), PointFP(8, 56)}, true);
  std::unique_ptr<CTileDrawData> tile = MemoryTile(state, 16);
  std::unique_ptr<CTileDrawData> land = Tile(KeyAt(MapAt(32, 32).x, MapAt(32, 32).y, 16), state, 16);
  ASSERT_TRUE(land->Init());
  const std::array<int, 4> red = {255, 0, 0, 255};
  const std::array<int, 4> green = {0, 255, 0, 255};
  const std::array<int, 4> clear = {0x10, 0x20, 0x30, 255};
  const auto expectFrame = [&](const std::vector<CTileDrawData*>& tiles, std::array<int, 4> centre,
                               const std::string& what) {
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame(tiles, {}, {}, false);
    ExpectTilePixel(gl->ReadBack(), 32, 32, centre, what);
  };
  expectFrame({tile.get()}, red, "the tile");
  expectFrame({tile.get()}, red, "the same tile again");
  expectFrame({}, clear, "no tile");
  expectFrame({tile.get()}, red, "the tile once more");
  const std::shared_ptr<const std::vector<bool>> enabled = tile->enabledLayers;
  tile->enabledLayers = std::make_shared<const std::vector<bool>>(enabled->size(), false);
  expectFrame({tile.get()}, clear, "every layer disabled");
  tile->enabledLayers = std::make_shared<const std::vector<bool>>(*enabled);
  expectFrame({tile.get()}, red, "enabled again, in another array");
  tile->enabledLayers = enabled;
  expectFrame({tile.get()}, red, "the first array again");
  Insert("b", {PointFP(16, 16), PointFP(48, 16), PointFP(48, 48), PointFP(16, 48)}, true);
  tile.reset();
  tile = MemoryTile(state, 16);
  tile->enabledLayers = enabled;
  expectFrame({tile.get()}, green, "a new tile with the area over the other, under the same layer array");
  expectFrame({land.get(), tile.get()}, green, "another tile added");
  expectFrame({land.get()}, KGLDrawOrderLand, "the first tile taken away");
}

// A yellow label across a blue 3D building on the land, seen from above:
// labels lie over everything, 3D buildings included, as the software
// painter composites them over its layers. The building's layer is drawn
// last or first among the flat layers: last, its flat polygon and its 3D
// building share a layer group and level.
TEST_F(GLDrawOrderTest, LabelsLieOverEverythingAnd3DBuildings) {
  const std::string house = "<layer name=\"house\"><shape fill=\"#0000ff\" height=\"yes\"/></layer>";
  for (const std::string& sheet : {KGLTileTestSheet + house, house + KGLTileTestSheet}) {
    Open(sheet);
    const TMapState state = View(64, 64, 16);
    Insert("house", {PointFP(20, 20), PointFP(44, 20), PointFP(44, 44), PointFP(20, 44)}, true, "|_t=30");
    const PointFP centre = MapAt(32, 32);
    std::unique_ptr<CTileDrawData> land = Tile(KeyAt(centre.x, centre.y, 16), state, 16);
    ASSERT_TRUE(land->Init());
    std::unique_ptr<CTileDrawData> building = MemoryTile(state, 16);
    std::unique_ptr<CLabelDrawData> label = helper->CreateLabelDrawData(
        *framework, {DrawOrderLabel(48, 8, {255, 255, 0}, Point(8, 28))}, {}, framework->ViewState());
    ASSERT_TRUE(label->Init());
    const bool houseLast = sheet.find("house") > sheet.find("land");
    for (bool draw3D : {true, false}) {
      const std::string name = (houseLast ? "house last" : "house first") + std::string(draw3D ? ", 3D" : ", flat");
      helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
      helper->DrawFrame({building.get(), land.get()}, {label.get()}, {}, draw3D);
      const VeldspireTest::TGLPixels pixels = gl->ReadBack();
      // A flat roof is lit by 0.954; the flat building lies under the land
      // when drawn first.
      const std::array<int, 4> roof = {0, 0, 243, 255};
      const std::array<int, 4> flat = houseLast ? std::array<int, 4>{0, 0, 255, 255} : KGLDrawOrderLand;
      ExpectTilePixel(pixels, 32, 24, draw3D ? roof : flat, name + ": the building");
      ExpectTilePixel(pixels, 32, 31, KGLDrawOrderYellow, name + ": the label over the building");
      ExpectTilePixel(pixels, 12, 31, KGLDrawOrderYellow, name + ": the label over the land");
      ExpectTilePixel(pixels, 12, 12, KGLDrawOrderLand, name + ": the land");
    }
  }
}

// Two buildings of one height, seen from the south by a tilted camera, with
// either drawn first: up the middle column of the view, the near one (red)
// shows its south wall and then its roof, and hides the foot of the far one
// (blue), whose wall and roof show above it. Faces are lit by their slope
// to the light: 0.954 for roofs, 0.852 for south walls.
TEST_F(GLDrawOrderTest, ATiltedCameraSeesRoofsAndFrontWallsAndNotWhatTheyHide) {
  const std::string nearLayer = "<layer name=\"near\"><shape fill=\"#ff0000\" height=\"yes\"/></layer>";
  const std::string farLayer = "<layer name=\"far\"><shape fill=\"#0000ff\" height=\"yes\"/></layer>";
  std::vector<VeldspireTest::TGLPixels> frames;
  for (const std::string& sheet : {nearLayer + farLayer, farLayer + nearLayer}) {
    Open(sheet);
    View(128, 128, 16);
    Insert("near", {PointFP(48, 70), PointFP(80, 70), PointFP(80, 90), PointFP(48, 90)}, true, "|_t=40");
    Insert("far", {PointFP(48, 40), PointFP(80, 40), PointFP(80, 60), PointFP(48, 60)}, true, "|_t=40");
    ASSERT_EQ(framework->SetPerspective(true), KErrorNone);
    TMapState state;
    state.Set(*framework);
    std::unique_ptr<CTileDrawData> tile = MemoryTile(state, 16);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({tile.get()}, {}, {}, true);
    frames.push_back(gl->ReadBack());
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].rgba, frames[1].rgba) << "the order of drawing shows";
  // The colours up the column, each run of equal pixels once.
  std::vector<std::array<int, 4>> runs;
  for (int y = frames[0].height - 1; y >= 0; y--) {
    const std::array<int, 4> p = frames[0].At(frames[0].width / 2, y);
    if (runs.empty() || runs.back() != p) runs.push_back(p);
  }
  const std::array<int, 4> clear = {0x10, 0x20, 0x30, 255};
  const std::vector<std::array<int, 4>> expected = {
      clear, {217, 0, 0, 255}, {243, 0, 0, 255}, {0, 0, 217, 255}, {0, 0, 243, 255}, clear};
  EXPECT_EQ(runs, expected);
}

// A tower on a podium, seen from above: the higher roof is the nearer,
// whichever is drawn first.
TEST_F(GLDrawOrderTest, FromAboveHigherRoofsHideLowerOnes) {
  const std::string podium = "<layer name=\"podium\"><shape fill=\"#ff0000\" height=\"yes\"/></layer>";
  const std::string tower = "<layer name=\"tower\"><shape fill=\"#0000ff\" height=\"yes\"/></layer>";
  for (const std::string& sheet : {podium + tower, tower + podium}) {
    Open(sheet);
    const TMapState state = View(64, 64, 16);
    Insert("podium", {PointFP(12, 12), PointFP(52, 12), PointFP(52, 52), PointFP(12, 52)}, true, "|_t=10");
    Insert("tower", {PointFP(24, 24), PointFP(40, 24), PointFP(40, 40), PointFP(24, 40)}, true, "|_t=60");
    std::unique_ptr<CTileDrawData> tile = MemoryTile(state, 16);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({tile.get()}, {}, {}, true);
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    const std::string name = sheet.find("podium") < sheet.find("tower") ? "podium first" : "tower first";
    ExpectTilePixel(pixels, 32, 32, {0, 0, 243, 255}, name + ": the tower's roof");
    ExpectTilePixel(pixels, 16, 32, {243, 0, 0, 255}, name + ": the podium's roof");
  }
}

// An 8-bit bitmap of 3 x 2 pixels over 27 x 18 display pixels, drawn as a
// mask in white (no palette) or in its grey palette's colours: either way
// each pixel's value shows as grey at its centre, row 0 at the south edge.
// Its rows are padded to 4 bytes, with padding that must not show. The mask
// is uploaded as GL_ALPHA, the colours as GL_RGBA.
TEST_F(GLDrawOrderTest, EightBitBitmapsUploadAsAlphaMasksOrColours) {
  const uint8_t values[2][3] = {{40, 80, 120}, {160, 200, 240}};
  auto grey = std::make_shared<Palette>();
  for (uint32_t i = 0; i < 256; i++) grey->push_back(Color::FromRgba(i, i, i, 255));
  for (bool palette : {false, true}) {
    const std::string name = palette ? "palette" : "mask";
    const TMapState state = View(64, 64, 16);
    const PointFP centre = MapAt(32, 32);
    const VectorTileSpec key = KeyAt(centre.x, centre.y, 16, 1);
    std::unique_ptr<CTileDrawData> data = Tile(key, state, 16);
    auto& tile = dynamic_cast<COpenGLESVectorTileDrawData&>(*data);
    ASSERT_TRUE(tile.groups.empty());
    // The display rectangle (16, 16) to (43, 34) in tile units.
    const RectFP bounds = key.Address().Bounds();
    const double unit = (bounds.maxX - bounds.minX) / 32768;
    const auto tileAt = [&](double x, double y) {
      const PointFP m = MapAt(x, y);
      return OutlinePoint(int32_t(std::lround((m.x - bounds.minX) / unit - 16384)),
                          int32_t(std::lround((m.y - bounds.minY) / unit - 16384)));
    };
    auto object = std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain"), nullptr, 1, 0);
    Contour& contour = object->AppendContour();
    for (const OutlinePoint& p : {tileAt(16, 34), tileAt(43, 34), tileAt(43, 16), tileAt(16, 16)})
      contour.AppendPoint(p);
    contour.SetClosed(true);
    Bitmap bitmap(BitmapType(palette ? BitmapType::KPalette8Bit : BitmapType::KMono8Bit), 3, 2, 4,
                  palette ? grey : nullptr);
    ASSERT_EQ(bitmap.RowBytes(), 4);
    for (uint32_t y = 0; y < 2; y++) {
      std::copy_n(values[y], 3, bitmap.Row(y));
      bitmap.Row(y)[3] = 255;
    }
    object->SetBitmap(std::move(bitmap));
    MapObjectList objects;
    objects.push_back(std::move(object));
    TVectorObjectGroup record;
    record.objects = &objects;
    record.end = 1;
    record.kind = TVectorObjectGroup::KTextures;
    record.palette = palette;
    record.style.color = Color(0xFFFFFFFFu);
    if (palette) {
      tile.groups.push_back(
          std::make_unique<CTextureDrawGroup>(tile, nullptr, std::make_shared<CColorTextureShader>(), record));
    } else {
      tile.groups.push_back(
          std::make_unique<CTextureDrawGroup>(tile, std::make_shared<CAlphaTextureShader>(), nullptr, record));
    }
    ASSERT_EQ(tile.vertexData->bitmaps.size(), 1u) << name;
    // A tile's groups made by hand: its lists packed as a tile that builds
    // its own groups packs them.
    tile.vertexData->Pack();
    ASSERT_TRUE(tile.Init()) << name;
    ASSERT_EQ(tile.textureNames.size(), 1u) << name;

    // The texture's format, where the context can tell it (OpenGL ES 3.1).
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context->format().version() >= qMakePair(3, 1)) {
      QOpenGLExtraFunctions& extra = *context->extraFunctions();
      TheOpenGLFunctions.glBindTexture(GL_TEXTURE_2D, tile.textureNames[0]);
      GLint format = 0;
      extra.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
      EXPECT_EQ(format, GLint(palette ? GL_RGBA : GL_ALPHA)) << name;
    }
    helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
    helper->DrawFrame({data.get()}, {}, {}, false);
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    for (int row = 0; row < 2; row++) {
      for (int column = 0; column < 3; column++) {
        const int v = values[row][column];
        ExpectTilePixel(pixels, 20 + 9 * column, 29 - 9 * row, {v, v, v, 255},
                        name + ": row " + std::to_string(row) + ", column " + std::to_string(column));
      }
    }
  }
}
