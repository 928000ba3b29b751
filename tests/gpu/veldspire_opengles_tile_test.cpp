// Tiles drawn by the OpenGL ES back end and read back: their upload, a
// polygon's colour, a disabled layer, fallback masks in the stencil buffer
// and the location icon.
#include <QOpenGLFunctions>
#include <cmath>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "support/veldspire_framework_fixtures.h"
#include "veldspire_gl_test_context.h"
#include "veldspire_gl_tile_fixture.h"

using namespace VeldspireCore;

TEST_F(GLTileTest, UploadsMakeOnlyTheObjectsNeeded) {
  const TMapState state = View(64, 64, 15);
  const VectorTileSpec key = KeyAt(160000, 160000, 15);
  {
    std::unique_ptr<CTileDrawData> data = Tile(key, state, 15);
    auto& tile = dynamic_cast<COpenGLESVectorTileDrawData&>(*data);
    ASSERT_FALSE(tile.groups.empty());
    ASSERT_TRUE(tile.Init());
    EXPECT_FALSE(tile.vertexData) << "the CPU lists are released";
    // One buffer holds every list, each from a multiple of 4 bytes and
    // after the one before it; the three texture lists only with bitmaps.
    EXPECT_TRUE(TheOpenGLFunctions.glIsBuffer(tile.bufferName));
    for (size_t i = 0; i < tile.bufferOffsets.size(); i++) {
      EXPECT_EQ(tile.bufferOffsets[i] % 4, 0u) << i;
      if (i > 0 && i < 8) EXPECT_GE(tile.bufferOffsets[i], tile.bufferOffsets[i - 1]) << i;
      if (i >= 8) EXPECT_EQ(tile.bufferOffsets[i], 0u) << i;
    }
    EXPECT_TRUE(tile.textureNames.empty()) << "no texture without bitmaps";
  }
  // Transparent fill and no border: nothing to draw, no GL object.
  Open("<layer name=\"land\"><shape fill=\"#00000000\"/></layer>");
  std::unique_ptr<CTileDrawData> data = Tile(key, state, 15);
  auto& empty = dynamic_cast<COpenGLESVectorTileDrawData&>(*data);
  EXPECT_TRUE(empty.groups.empty());
  ASSERT_TRUE(empty.Init());
  EXPECT_EQ(empty.bufferName, 0u);
}

TEST_F(GLTileTest, APolygonShowsItsColourAndADisabledLayerNothing) {
  const TMapState state = View(64, 64, 15);
  std::unique_ptr<CTileDrawData> tile = Tile(KeyAt(160000, 160000, 15), state, 15);
  ASSERT_TRUE(tile->Init());
  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({tile.get()}, {}, {}, false);
  ExpectTilePixel(gl->ReadBack(), 32, 32, {0xc0, 0x40, 0x80, 255}, "the land's fill");

  ASSERT_EQ(framework->EnableLayer(String("land"), false), KErrorNone);
  server->OnLayerChange();
  tile->enabledLayers =
      std::shared_ptr<const std::vector<bool>>(server->DrawParam().CreateEnabledLayerArray(*tile->style));
  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({tile.get()}, {}, {}, false);
  ExpectTilePixel(gl->ReadBack(), 32, 32, {0x10, 0x20, 0x30, 255}, "a disabled layer");
}

TEST_F(GLTileTest, AnAncestorPaintsOnlyInsideMasksOfItsLevel) {
  const TMapState state = View(64, 64, 16);
  std::unique_ptr<CTileDrawData> ancestor = Tile(KeyAt(160000, 160000, 15), state, 16);
  EXPECT_EQ(ancestor->scaleCorrection, 0.5f);
  ASSERT_TRUE(ancestor->Init());
  const PointFP a = framework->ConvertPointInternal(PointFP(0, 0), CoordType::Display, CoordType::Map);
  const PointFP b = framework->ConvertPointInternal(PointFP(32, 64), CoordType::Display, CoordType::Map);
  const RectFP left(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  QOpenGLFunctions& g = TheOpenGLFunctions;

  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({ancestor.get()}, {}, {TFallbackMask{left, 15}}, false);
  VeldspireTest::TGLPixels pixels = gl->ReadBack();
  ExpectTilePixel(pixels, 10, 32, {0xc0, 0x40, 0x80, 255}, "inside the mask");
  ExpectTilePixel(pixels, 50, 32, {0x10, 0x20, 0x30, 255}, "outside the mask");
  EXPECT_FALSE(g.glIsEnabled(GL_STENCIL_TEST));

  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({ancestor.get()}, {}, {TFallbackMask{left, 14}}, false);
  ExpectTilePixel(gl->ReadBack(), 10, 32, {0x10, 0x20, 0x30, 255}, "a mask of another level");

  // Without masks the stencil is left alone.
  g.glStencilFunc(GL_NEVER, 77, 0x0F);
  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({ancestor.get()}, {}, {}, false);
  GLint func = 0, ref = 0, mask = 0;
  g.glGetIntegerv(GL_STENCIL_FUNC, &func);
  g.glGetIntegerv(GL_STENCIL_REF, &ref);
  g.glGetIntegerv(GL_STENCIL_VALUE_MASK, &mask);
  EXPECT_EQ(func, GLint(GL_NEVER));
  EXPECT_EQ(ref, 77);
  EXPECT_EQ(mask, 0x0F);
  ExpectTilePixel(gl->ReadBack(), 50, 32, {0xc0, 0x40, 0x80, 255}, "everywhere without masks");
}

// A change of zoom level hands the back end its style's icon again, mostly
// the same pixels in another bitmap: that keeps the icon's texture, while
// other pixels or other bounds make a new one.
TEST_F(GLTileTest, TheLocationIconIsUploadedAgainOnlyWhenItChanges) {
  Bitmap icon(BitmapType(BitmapType::KColor32Bit), 6, 6);
  for (uint32_t y = 0; y < 6; y++) {
    for (uint32_t x = 0; x < 6; x++) {
      uint8_t* p = icon.Row(y) + 4 * x;
      p[0] = 255;
      p[1] = uint8_t(40 * x);
      p[2] = uint8_t(40 * y);
      p[3] = 255;
    }
  }
  const RectFP bounds(-3, -3, 3, 3);
  struct TCase {
    const char* what;
    bool changePixel;
    RectFP bounds;
    bool newTexture;
  };
  for (const TCase& c :
       {TCase{"the same pixels and bounds", false, bounds, false}, TCase{"one pixel changed", true, bounds, true},
        TCase{"other bounds", false, RectFP(-4, -3, 3, 3), true}}) {
    helper->OnLocationIconChange(icon, bounds);
    ASSERT_TRUE(helper->LocationIcon());
    const uint32_t texture = helper->LocationIcon()->Texture();
    ASSERT_NE(texture, 0u) << c.what;
    Bitmap next(icon);
    if (c.changePixel) next.Row(5)[4 * 5 + 1] ^= 0xFF;
    helper->OnLocationIconChange(next, c.bounds);
    ASSERT_TRUE(helper->LocationIcon());
    EXPECT_EQ(helper->LocationIcon()->Texture() != texture, c.newTexture) << c.what;
    EXPECT_NE(helper->LocationIcon()->Texture(), 0u) << c.what;
  }
}

TEST_F(GLTileTest, TheLocationIconTurnsWithTheHeading) {
  TMapState state = View(64, 64, 15);
  // An asymmetric icon: a red bar along its top, the rest blue.
  Bitmap icon(BitmapType(BitmapType::KColor32Bit), 20, 20);
  for (uint32_t y = 0; y < 20; y++) {
    for (uint32_t x = 0; x < 20; x++) {
      uint8_t* p = icon.Row(y) + 4 * x;
      p[0] = 255;
      p[1] = y < 5 ? 0 : 255;
      p[2] = 0;
      p[3] = y < 5 ? 255 : 0;
    }
  }
  helper->OnLocationIconChange(icon, RectFP(-10, -10, 10, 10));
  state.navigationPosition = state.viewCenter;
  state.flags = TMapState::KNavigationPositionValid | TMapState::KRouteVectorEnabled;
  std::vector<VeldspireTest::TGLPixels> frames;
  for (double heading : {0.0, 90.0}) {
    state.navigationHeading = heading * std::acos(-1.0) / 180;
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({}, {}, {}, false);
    frames.push_back(gl->ReadBack());
  }
  EXPECT_NE(frames[0].rgba, frames[1].rgba);
  // A quarter turn clockwise about the location, the corner (32, 32) of
  // four pixels: the pixel whose centre is (dx + 1/2, dy + 1/2) from it
  // goes to the one whose centre is (-dy - 1/2, dx + 1/2).
  int red = 0;
  for (int dy = -8; dy < 8; dy++) {
    for (int dx = -8; dx < 8; dx++) {
      const std::array<int, 4> before = frames[0].At(32 + dx, 32 + dy);
      const std::array<int, 4> after = frames[1].At(31 - dy, 32 + dx);
      for (int i = 0; i < 4; i++) EXPECT_NEAR(before[i], after[i], 2) << dx << "," << dy << " channel " << i;
      red += before[0] > 200;
    }
  }
  EXPECT_GT(red, 20) << "the red bar is drawn";
  // Not visible without the route vector layer.
  state.flags = TMapState::KNavigationPositionValid;
  helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
  helper->DrawFrame({}, {}, {}, false);
  ExpectTilePixel(gl->ReadBack(), 32, 32, {0x10, 0x20, 0x30, 255}, "hidden icon");
}
