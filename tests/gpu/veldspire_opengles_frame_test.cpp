// The OpenGL ES back end drawing frames into a framebuffer that is read
// back: the start of a frame, label sets and their atlas.
#include "gpu/veldspire_opengles_vector_tile_helper.h"

#include <QOpenGLFunctions>
#include <cmath>
#include <thread>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"
#include "support/veldspire_framework_fixtures.h"
#include "veldspire_gl_test_context.h"

using namespace VeldspireCore;

namespace {

// A label of one opaque colour, bytes alpha, blue, green, red.
CPositionedLabel GLFrameLabel(int w, int h, std::array<int, 3> rgb, Point position) {
  // Pixels are stored alpha first, so rgb is written back to front: {255, 0, 0} becomes the bytes
  // 255, 0, 0, 255. TGLPixels is compared as red, green, blue, alpha, the other way round.
  CPositionedLabel label;
  label.bitmap = Bitmap(BitmapType(BitmapType::KColor32Bit), w, h);
  for (int y = 0; y < h; y++) {
    uint8_t* row = label.bitmap.Row(uint32_t(y));
    for (int x = 0; x < w; x++) {
      row[4 * x] = 255;
      row[4 * x + 1] = uint8_t(rgb[2]);
      row[4 * x + 2] = uint8_t(rgb[1]);
      row[4 * x + 3] = uint8_t(rgb[0]);
    }
  }
  label.position = position;
  return label;
}

// Each i below 1000 gets a colour of its own, for example 300 gives {44, 60, 200}. The atlas
// stores identical bitmaps once, so tests that fill it need bitmaps that differ.
std::array<int, 3> GLFrameLabelColor(int i) { return {i % 256, 20 + 40 * (i / 256), 200}; }

void ExpectGLFramePixel(const VeldspireTest::TGLPixels& pixels, int x, int y, std::array<int, 4> expected,
                        const std::string& what) {
  const std::array<int, 4> p = pixels.At(x, y);
  // The tolerance of 1 covers rounding in blending and in the conversion to 8 bits.
  for (int i = 0; i < 4; i++) EXPECT_NEAR(p[i], expected[i], 1) << what << " at " << x << "," << y << " channel " << i;
}

}  // namespace

struct GLFrameTest : GLTest {
  void SetUp() override {
    GLTest::SetUp();
    framework = VeldspireTest::NewFramework(map);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use framework
    // without checking it.
    ASSERT_TRUE(framework);
    ASSERT_EQ(framework->SetViewCenter(160000, 160000, CoordType::Map), KErrorNone);
    ASSERT_EQ(framework->SetScaleDenominator(20000), KErrorNone);
    helper = std::make_unique<COpenGLESVectorTileHelper>();
  }
  // A view of the size with a framebuffer to match; returns its state.
  TMapState View(int w, int h) {
    // The framebuffer and the framework must have the same size, or display coordinates would not
    // match the pixels read back. The returned state is a snapshot: after a later change to the
    // framework, Set has to be called again.
    gl->Resize(w, h);
    EXPECT_EQ(framework->Resize(w, h), KErrorNone);
    TMapState state;
    state.Set(*framework);
    return state;
  }
  RectFP DisplayToMap(double x0, double y0, double x1, double y1) {
    const PointFP a = framework->ConvertPointInternal(PointFP(x0, y0), CoordType::Display, CoordType::Map);
    const PointFP b = framework->ConvertPointInternal(PointFP(x1, y1), CoordType::Display, CoordType::Map);
    // The corners are sorted because the map's y axis may run against the display's. Two opposite
    // corners describe the area only while the view is not rotated.
    return RectFP(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  }

  // Members are destroyed in reverse order: the helper first, then the framework, and the map file
  // it was made from last.
  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  std::unique_ptr<COpenGLESVectorTileHelper> helper;
};

TEST_F(GLFrameTest, TheClearIsTheBorderColourAndBackgroundsTheOutlineColour) {
  const TMapState state = View(64, 64);
  // Colours: alpha, blue, green, red from the top byte down.
  const Color border(0x40FF8000u);   // alpha ignored: opaque (0, 128, 255)
  const Color outline(0x800000FFu);  // red at half alpha
  // With no background rectangles the outline colour must not show anywhere, which the three
  // columns read below check.
  helper->OnStartDrawing(state, {}, outline, Color(0xFF808080u), border);
  VeldspireTest::TGLPixels pixels = gl->ReadBack();
  for (int x : {0, 31, 63}) ExpectGLFramePixel(pixels, x, 20, {0, 128, 255, 255}, "border only");

  // The rectangle covers the left half of the 64 pixel view, so x = 10 lies inside it and x = 50
  // outside.
  helper->OnStartDrawing(state, {DisplayToMap(0, 0, 32, 64)}, outline, Color(0xFF808080u), border);
  pixels = gl->ReadBack();
  // Premultiplied red over the border: (128, 0, 0, 128) + (1 - 0.5) dst.
  ExpectGLFramePixel(pixels, 10, 30, {128, 64, 128, 255}, "background");
  ExpectGLFramePixel(pixels, 50, 30, {0, 128, 255, 255}, "outside the background");
  // The fourth argument draws nothing here; it is handed on to the polygon shader as its building
  // colour.
  EXPECT_EQ(uint32_t(helper->PolygonShader()->BuildingColor()), 0xFF808080u);
}

TEST_F(GLFrameTest, PatternsMoveWithTheMapUnlessRotatedOrInPerspective) {
  TMapState state = View(64, 64);
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0));
  AffineTransform affine = state.mapTransform3D.Affine2DTransform();
  // The expected anchor is the negated translation of the view's 2D transform with its y axis
  // flipped.
  affine.Scale(1, -1);
  EXPECT_EQ(helper->RepeatingTextureShader()->patternAnchorX, -affine.tx);
  EXPECT_EQ(helper->RepeatingTextureShader()->patternAnchorY, -affine.ty);
  // Without this, a view whose translation happened to be zero would pass even if the anchor were
  // never set.
  EXPECT_NE(helper->RepeatingTextureShader()->patternAnchorX, 0.0);
  // Quarter and half turns are included: the anchor is dropped for them too, although their axes
  // still line up with the screen.
  for (double rotation : {30.0, 90.0, 180.0}) {
    ASSERT_EQ(framework->SetRotation(rotation), KErrorNone);
    // The state still holds the unrotated view until it is set again.
    state.Set(*framework);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0));
    EXPECT_EQ(helper->RepeatingTextureShader()->patternAnchorX, 0.0) << rotation;
    EXPECT_EQ(helper->RepeatingTextureShader()->patternAnchorY, 0.0) << rotation;
  }
}

TEST_F(GLFrameTest, LabelsShowTheirBitmapsWhereTheyWerePlaced) {
  const TMapState state = View(256, 128);
  const std::vector<CPositionedLabel> labels = {GLFrameLabel(20, 10, {255, 0, 0}, Point(10, 10)),
                                                GLFrameLabel(30, 12, {0, 255, 0}, Point(100, 50)),
                                                GLFrameLabel(20, 10, {255, 0, 0}, Point(200, 100))};
  PositionedBitmap notices;
  // The notices are a bitmap apart from the label list, with a position, vertices and texture of
  // their own.
  notices.bitmap = std::make_unique<Bitmap>(GLFrameLabel(16, 8, {0, 0, 255}, Point()).bitmap);
  notices.position = Point(230, 4);
  std::unique_ptr<CLabelDrawData> data =
      helper->CreateLabelDrawData(*framework, labels, std::move(notices), framework->ViewState());
  auto& label = dynamic_cast<COpenGLESLabelDrawData&>(*data);
  ASSERT_TRUE(label.TempData());
  // Each label is a rectangle of 6 vertices, so three labels make 18; sharing texels saves atlas
  // room but no vertices.
  EXPECT_EQ(label.LabelVertexCount(), 18u);
  EXPECT_EQ(label.NoticeVertexCount(), 6u);
  EXPECT_EQ(label.AtlasWidth(), 1024);
  const std::vector<float>& uv = label.TempData()->textureCoords;
  // A label has 6 vertices of 2 coordinates, 12 floats. The first label's are at 0 to 11 and the
  // third's, with the same bitmap, at 24 to 35. This has to be read before Init, which drops the
  // data uv refers to.
  EXPECT_TRUE(std::equal(uv.begin(), uv.begin() + 12, uv.begin() + 24)) << "identical bitmaps share their texels";
  ASSERT_TRUE(label.Init());
  EXPECT_FALSE(label.TempData()) << "the CPU copy is released";
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
  helper->DrawFrame({}, {&label}, {}, false);
  const VeldspireTest::TGLPixels pixels = gl->ReadBack();
  ExpectGLFramePixel(pixels, 15, 15, {255, 0, 0, 255}, "first label");
  ExpectGLFramePixel(pixels, 115, 56, {0, 255, 0, 255}, "second label");
  ExpectGLFramePixel(pixels, 205, 105, {255, 0, 0, 255}, "third label");
  ExpectGLFramePixel(pixels, 238, 8, {0, 0, 255, 255}, "notice");
  ExpectGLFramePixel(pixels, 60, 100, {0, 0, 0, 255}, "no label");

  // Faded to a quarter.
  label.fadeX = 0.25f;
  // Starting the frame again clears it; otherwise the faded label would be blended over the full
  // red one already there.
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
  helper->DrawFrame({}, {&label}, {}, false);
  ExpectGLFramePixel(gl->ReadBack(), 15, 15, {64, 0, 0, 255}, "faded label");
}

TEST_F(GLFrameTest, AnAtlasUploadedRowByRowDrawsAsAWholeOneAndIsKeptForTheNextSet) {
  const TMapState state = View(256, 128);
  const std::vector<CPositionedLabel> labels = {GLFrameLabel(20, 10, {255, 0, 0}, Point(10, 10)),
                                                GLFrameLabel(30, 12, {0, 255, 0}, Point(100, 50)),
                                                GLFrameLabel(24, 16, {0, 0, 255}, Point(200, 100))};
  std::unique_ptr<CLabelDrawData> data = helper->CreateLabelDrawData(*framework, labels, {}, framework->ViewState());
  auto* label = &dynamic_cast<COpenGLESLabelDrawData&>(*data);
  // Two shelves, of 10 rows and of 16 (the 12-row label beside the
  // 16-row one), and the empty row under them.
  EXPECT_EQ(label->AtlasUsedRows(), 27);
  EXPECT_LT(label->AtlasUsedRows(), label->AtlasHeight());
  ASSERT_EQ(label->TempData()->atlas->Height(), 27u) << "the empty rest is not kept";
  int parts = 0;
  TUploadStep step = TUploadStep::KMore;
  // The limit of 1000 ends the loop should InitStep never report that it is done.
  while (step == TUploadStep::KMore && parts < 1000) {
    // The budget is passed by reference and comes back as 0, so it is set anew for each part. One
    // byte is less than a row, yet each call still uploads a whole row, so even the smallest
    // budget makes progress.
    size_t bytes = 1;  // one row a part
    step = label->InitStep(bytes);
    parts++;
    EXPECT_EQ(bytes, 0u);
  }
  ASSERT_EQ(step, TUploadStep::KDone);
  // One call for each of the 27 rows: the call that uploads the last row already returns KDone,
  // with no extra call to finish.
  EXPECT_EQ(parts, 27);
  EXPECT_FALSE(label->TempData());
  EXPECT_TRUE(data->leftovers) << "the CPU copy is handed on to be freed";
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
  helper->DrawFrame({}, {label}, {}, false);
  VeldspireTest::TGLPixels pixels = gl->ReadBack();
  ExpectGLFramePixel(pixels, 15, 15, {255, 0, 0, 255}, "first label");
  ExpectGLFramePixel(pixels, 115, 56, {0, 255, 0, 255}, "second label");
  ExpectGLFramePixel(pixels, 210, 110, {0, 0, 255, 255}, "third label");

  // The next set of the view takes the kept atlas and shows only itself.
  const uint32_t texture = label->AtlasTexture();
  // Destroying the set puts its atlas into the helper's pool. label dangles from here until it is
  // assigned again, which is why the texture name was copied first.
  data.reset();
  EXPECT_EQ(helper->LabelTexturePool()->Size(), 1u);
  data = helper->CreateLabelDrawData(*framework, {GLFrameLabel(16, 8, {255, 255, 0}, Point(60, 90))}, {},
                                     framework->ViewState());
  label = &dynamic_cast<COpenGLESLabelDrawData&>(*data);
  ASSERT_TRUE(label->Init());
  EXPECT_EQ(label->AtlasTexture(), texture);
  // The atlas leaves the pool when a set takes it, so two live sets cannot share one texture.
  EXPECT_EQ(helper->LabelTexturePool()->Size(), 0u);
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
  helper->DrawFrame({}, {label}, {}, false);
  pixels = gl->ReadBack();
  ExpectGLFramePixel(pixels, 65, 95, {255, 255, 0, 255}, "new label");
  for (const CPositionedLabel& old : labels) {
    // The new label lies clear of the three old places, so any colour there would come from the
    // earlier set.
    ExpectGLFramePixel(pixels, old.position.x + 4, old.position.y + 4, {0, 0, 0, 255}, "no old label");
  }
}

TEST_F(GLFrameTest, EmptyLabelSetsUploadAnAtlasAndDrawNothing) {
  const TMapState state = View(64, 64);
  std::unique_ptr<CLabelDrawData> data = helper->CreateLabelDrawData(*framework, {}, {}, framework->ViewState());
  auto& label = dynamic_cast<COpenGLESLabelDrawData&>(*data);
  EXPECT_EQ(label.LabelVertexCount(), 0u);
  EXPECT_EQ(label.NoticeVertexCount(), 0u);
  ASSERT_TRUE(label.Init());
  // glIsTexture is true only for a name that has become a texture object, which says more than a
  // name other than 0.
  EXPECT_TRUE(TheOpenGLFunctions.glIsTexture(label.AtlasTexture()));
  EXPECT_EQ(label.NoticeTexture(), 0u) << "no notice texture without notices";
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF102030u));
  helper->DrawFrame({}, {&label}, {}, false);
  ExpectGLFramePixel(gl->ReadBack(), 32, 32, {0x30, 0x20, 0x10, 255}, "only the clear");

  // A set never uploaded holds no GL object and dies on a thread without
  // a context, as on the label thread.
  std::unique_ptr<CLabelDrawData> never =
      helper->CreateLabelDrawData(*framework, {GLFrameLabel(8, 8, {1, 2, 3}, Point(1, 1))}, {}, framework->ViewState());
  // The join makes sure the set is gone before never is read again. A GL call in its destructor
  // would have no current context on this thread.
  std::thread([&never] { never.reset(); }).join();
  EXPECT_FALSE(never);
}

TEST_F(GLFrameTest, AWideViewKeepsItsLabelsWithinASmallerLargestTexture) {
  const TMapState state = View(2560, 1440);
  // The limit has to be set before the label data is created, since the atlas gets its size there.
  // The view is 2560 pixels wide, so an atlas as wide as the view would exceed it.
  helper->SetMaxTextureSize(2048);
  // 400 labels tiling the view, each of its own colour.
  std::vector<CPositionedLabel> labels;
  for (int row = 0; row < 20; row++) {
    for (int column = 0; column < 20; column++) {
      const int i = row * 20 + column;
      labels.push_back(GLFrameLabel(128, 72, GLFrameLabelColor(i), Point(column * 128, row * 72)));
    }
  }
  std::unique_ptr<CLabelDrawData> data = helper->CreateLabelDrawData(*framework, labels, {}, framework->ViewState());
  auto& label = dynamic_cast<COpenGLESLabelDrawData&>(*data);
  EXPECT_LE(label.AtlasWidth(), 2048);
  EXPECT_LE(label.AtlasHeight(), 2048);
  // No label may be dropped: 400 bitmaps of 128 x 72 need 3,686,400 of the 4,194,304 texels in a
  // 2048 x 2048 atlas.
  EXPECT_EQ(label.LabelVertexCount(), 6u * labels.size());
  ASSERT_TRUE(label.Init());
  helper->OnStartDrawing(state, {}, Color(0), Color(0), Color(0xFF000000u));
  helper->DrawFrame({}, {&label}, {}, false);
  const VeldspireTest::TGLPixels pixels = gl->ReadBack();
  // Steps of 7 share no factor with the 20 columns, so the samples reach every column, and both
  // the first label and the last, 399. Label 27 is in row 1, column 7, and is read at its middle,
  // (960, 108).
  for (int i = 0; i < 400; i += 7) {
    const std::array<int, 3> rgb = GLFrameLabelColor(i);
    ExpectGLFramePixel(pixels, (i % 20) * 128 + 64, (i / 20) * 72 + 36, {rgb[0], rgb[1], rgb[2], 255},
                       "label " + std::to_string(i));
  }

  // Far more than one atlas holds: those that fit are shown, the set still
  // uploads.
  std::vector<CPositionedLabel> crowd;
  // 1000 different bitmaps need 9,216,000 texels, over twice what the largest atlas holds, so some
  // must be left out.
  for (int i = 0; i < 1000; i++) crowd.push_back(GLFrameLabel(128, 72, GLFrameLabelColor(i), Point(i % 2400, 8)));
  std::unique_ptr<CLabelDrawData> crowded = helper->CreateLabelDrawData(*framework, crowd, {}, framework->ViewState());
  auto& crowdedLabel = dynamic_cast<COpenGLESLabelDrawData&>(*crowded);
  EXPECT_GT(crowdedLabel.LabelVertexCount(), 0u);
  EXPECT_LT(crowdedLabel.LabelVertexCount(), 6u * crowd.size());
  EXPECT_TRUE(crowdedLabel.Init());
}

TEST(GLTextureTest, LargeBitmapsAreReducedToFit) {
  const struct {
    int type;
    int w;
    int h;
    int max;
    // Both sides are divided by the smallest whole factor that fits, rounding up. 4100 / 2 is
    // 2050, still over 2048, so the factor is 3: 4100 x 10 becomes 1367 x 4. A bitmap that already
    // fits keeps its size.
    uint32_t expectedW;
    uint32_t expectedH;
  } cases[] = {
      {int(BitmapType::KMono8Bit), 4100, 10, 2048, 1367, 4},
      {int(BitmapType::KColor32Bit), 10, 5000, 4096, 5, 2500},
      {int(BitmapType::KColor32Bit), 100, 60, 2048, 100, 60},
  };
  for (const auto& c : cases) {
    Bitmap bitmap(BitmapType(uint32_t(c.type)), c.w, c.h);
    // Columns alternate 0 and 200: a reduction by 2 or 3 averages them.
    for (int y = 0; y < c.h; y++) {
      for (size_t i = 0; i < size_t(bitmap.RowBytes()); i++) bitmap.Row(uint32_t(y))[i] = uint8_t(i % 2 ? 200 : 0);
    }
    const Bitmap reduced = ReduceBitmapToFit(bitmap, c.max);
    EXPECT_EQ(reduced.Width(), c.expectedW) << c.w;
    EXPECT_EQ(reduced.Height(), c.expectedH) << c.w;
    EXPECT_EQ(reduced.Type(), bitmap.Type());
    EXPECT_LE(reduced.Width(), uint32_t(c.max));
    EXPECT_LE(reduced.Height(), uint32_t(c.max));
  }
  // A 2 x 2 block of 0, 200, 100, 100 (8-bit) becomes one pixel of 100.
  Bitmap block(BitmapType(BitmapType::KMono8Bit), 4, 2);
  const uint8_t values[2][4] = {{0, 200, 10, 10}, {100, 100, 10, 10}};
  for (uint32_t y = 0; y < 2; y++) std::copy_n(values[y], 4, block.Row(y));
  // A width of 4 with a limit of 2 gives a factor of 2. The left block averages (0 + 200 + 100 +
  // 100) / 4 = 100 and the right one stays 10, so neighbouring blocks do not mix.
  const Bitmap half = ReduceBitmapToFit(block, 2);
  ASSERT_EQ(half.Width(), 2u);
  EXPECT_EQ(half.Row(0)[0], 100);
  EXPECT_EQ(half.Row(0)[1], 10);
}
