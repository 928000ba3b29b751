// The label tests and reservations of the 32-bit colour context.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_texture.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A texture of a fixed extent and no pixels.
class TExtentTexture final : public Texture {
 public:
  // The bounds are passed in and the other answers derive from them, so a test can set the tested
  // area without building a bitmap.
  explicit TExtentTexture(const Rect& bounds) : m_bounds(bounds) {}
  const BitmapView* Bitmap() const override { return nullptr; }
  Rect Bounds() const override { return m_bounds; }
  bool IsEmpty() const override { return m_bounds.IsEmpty(); }

 private:
  Rect m_bounds;
};

// The rectangle as a path in 64ths of a pixel.
Contour RectPath(const Rect& r) { return MakeRectangle(r.minX * 64, r.minY * 64, r.maxX * 64, r.maxY * 64); }

// Each test gets a fresh engine and a clean 20 x 10 context, so no reservation carries over from
// one test to the next.
class LabelTest : public ::testing::Test {
 protected:
  std::shared_ptr<CEngine> engine = std::make_shared<CEngine>();
  C32BitColorBitmapGraphicsContext context{engine, 20, 10};
  // The maximum edges are exclusive: this covers columns 4 to 7 and rows 2 to 4, twelve pixels.
  const Rect reserved{4, 2, 8, 5};

  // The rectangle and shape tests at level z, which must agree.
  int TestBoth(const Rect& r, unsigned z) {
    // The rectangle is tested with clipping on because the shape test takes no such flag; areas
    // leaving the bitmap without clipping must call TestRectZ directly.
    const int rect = context.TestRectZ(r, true, z);
    const int shape = context.TestShapeZ(RectPath(r), z);
    // A mismatch is recorded but does not stop the test, and the caller then judges the
    // rectangle's result alone.
    EXPECT_EQ(rect, shape) << "rectangle and shape tests differ at level " << z;
    return rect;
  }
};

TEST_F(LabelTest, ACleanBitmapIsFreeAtEveryLevelAboveZero) {
  const Rect all(0, 0, 20, 10);
  // 256 and 1000 are included because a level cut to its low 8 bits would turn 256 into 0, which
  // hits even on a clean bitmap.
  for (unsigned z : {1u, 2u, 255u, 256u, 1000u}) EXPECT_EQ(TestBoth(all, z), KLabelTestFree) << "level " << z;
  // Level 0 is occupied everywhere.
  EXPECT_EQ(TestBoth(Rect(3, 3, 4, 4), 0), KLabelTestOverlap);

  const Bitmap solid8 = MakeBitmap(BitmapType::KMono8Bit, 2, 2, {1, 1, 1, 1});
  const Bitmap solid24 = MakeBitmap(BitmapType::KColor24Bit, 1, 1, {0, 0, 0});
  EXPECT_EQ(context.TestBitmap(solid8, Point(1, 1), false), KLabelTestFree);
  // The same empty area that is free for the 8-bit bitmap counts as an overlap for a 24-bit one.
  EXPECT_EQ(context.TestBitmap(solid24, Point(1, 1), false), KLabelTestOverlap);
  // At column 30 nothing of the bitmap is left after clipping, so even the 24-bit format reports
  // free.
  EXPECT_EQ(context.TestBitmap(solid24, Point(30, 1), true), KLabelTestFree);
}

TEST_F(LabelTest, AReservationHitsAtItsLevelAndBelow) {
  ASSERT_EQ(context.DrawRectZ(reserved, 3), KErrorNone);
  struct Case {
    unsigned z;
    int want;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 0}, {255, 0}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(TestBoth(reserved, c.z), c.want) << "level " << c.z;
  // Only the reserved pixels are occupied.
  EXPECT_EQ(TestBoth(Rect(8, 2, 12, 5), 1), KLabelTestFree);
  // The two rectangles share just the pixel (7, 4), which is enough for a hit.
  EXPECT_EQ(TestBoth(Rect(7, 4, 12, 9), 3), KLabelTestOverlap);
  // A reservation is invisible: its pixels stay empty but for the level.
  EXPECT_EQ(PixelAt(*context.Bitmap(), 4, 2), (TPixel{0, 0, 0, 3}));

  // A bitmap test sees a reservation at any level, through solid pixels only.
  const Bitmap solid = MakeBitmap(BitmapType::KMono8Bit, 2, 1, {0, 9});
  // The solid second pixel lands on (7, 4), inside the reservation. One column further right it
  // lands on (8, 4), and the zero pixel now over (7, 4) does not count.
  EXPECT_EQ(context.TestBitmap(solid, Point(6, 4), false), KLabelTestOverlap);
  EXPECT_EQ(context.TestBitmap(solid, Point(7, 4), false), KLabelTestFree);
}

TEST_F(LabelTest, ReservationsNeverLowerALevelNorTouchDrawnPixels) {
  // The strongest level comes first, so a later write that simply replaced it would show as a free
  // result at level 5.
  context.DrawRectZ(reserved, 5);
  context.DrawRectZ(reserved, 2);
  context.DrawShapeZ(RectPath(reserved), 1);
  EXPECT_EQ(TestBoth(reserved, 5), KLabelTestOverlap);
  EXPECT_EQ(TestBoth(reserved, 6), KLabelTestFree);

  // Raising is still allowed: 7 exceeds the stored 5 and takes its place.
  context.DrawShapeZ(RectPath(reserved), 7);
  EXPECT_EQ(TestBoth(reserved, 7), KLabelTestOverlap);

  // Drawn pixels are occupied at every level and keep their colour.
  context.SetColor(0xFF00FF00);
  context.DrawRect(Rect(12, 2, 14, 4));
  // Neither kind of reservation may change the opaque green pixels. If one did, the pixel check
  // below would find 9 in the last component.
  context.DrawRectZ(Rect(12, 2, 14, 4), 9);
  context.DrawShapeZ(RectPath(Rect(12, 2, 14, 4)), 9);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 12, 2), (TPixel{255, 0, 255, 0}));
  // No reservation can hit at level 1000, so this overlap comes from the drawn pixels alone.
  EXPECT_EQ(TestBoth(Rect(12, 2, 14, 4), 1000), KLabelTestOverlap);

  // Drawing over a reservation replaces it.
  context.SetColor(0x400000FF);
  // The pixel still holds level 7 in the component that a drawn pixel uses for red. The expected
  // red is exactly 64; blending the level in as a colour would add about 5.
  context.DrawRect(Rect(4, 2, 5, 3));
  EXPECT_EQ(PixelAt(*context.Bitmap(), 4, 2), (TPixel{64, 0, 0, 64}));
  // Clear removes drawings and reservations.
  context.Clear();
  EXPECT_EQ(TestBoth(Rect(0, 0, 20, 10), 1), KLabelTestFree);
}

// Levels are whole values everywhere: above 255 no reservation reaches them,
// while drawn pixels still do; a reservation stores at most 255.
TEST_F(LabelTest, LevelsAbove255AreWholeValues) {
  // 300 does not fit the stored byte and is held at 255. The tests compare with the full requested
  // level, so 255 hits while 256 and 300 do not.
  context.DrawRectZ(reserved, 300);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 5, 3), (TPixel{0, 0, 0, 255}));
  EXPECT_EQ(TestBoth(reserved, 255), KLabelTestOverlap);
  EXPECT_EQ(TestBoth(reserved, 256), KLabelTestFree);
  EXPECT_EQ(TestBoth(reserved, 300), KLabelTestFree);
  // 256 is not level 0, and 259 not level 3.
  EXPECT_EQ(TestBoth(Rect(10, 0, 20, 10), 256), KLabelTestFree);
  // 259 has the low byte 3, so a test that dropped the higher bits would wrongly hit this
  // reservation.
  context.DrawRectZ(Rect(10, 0, 12, 2), 3);
  EXPECT_EQ(TestBoth(Rect(10, 0, 12, 2), 259), KLabelTestFree);
  // A reservation at 256 does not wrap to 0 either.
  context.DrawShapeZ(RectPath(Rect(14, 0, 16, 2)), 256);
  EXPECT_EQ(PixelAt(*context.Bitmap(), 14, 0), (TPixel{0, 0, 0, 255}));
}

TEST_F(LabelTest, AreasLeavingTheBitmap) {
  // Columns 0 and 1 are reserved over the full height, so areas at the left edge overlap and those
  // at the right edge are free.
  context.DrawRectZ(Rect(0, 0, 2, 10), 1);
  struct Case {
    const char* name;
    Rect rect;
    bool clip;
    int want;
  } cases[] = {
      {"from -1 without clip", Rect(-1, 0, 3, 2), false, KLabelTestOutside},
      {"beyond the right without clip", Rect(18, 0, 21, 2), false, KLabelTestOutside},
      {"beyond the bottom without clip", Rect(5, 8, 6, 11), false, KLabelTestOutside},
      {"the whole bitmap without clip", Rect(0, 0, 20, 10), false, KLabelTestOverlap},
      {"from -1 with clip tests the inside", Rect(-1, 0, 3, 2), true, KLabelTestOverlap},
      {"free part inside", Rect(18, 0, 21, 2), true, KLabelTestFree},
      {"wholly outside with clip", Rect(-5, 0, -1, 2), true, KLabelTestFree},
  };
  // Without clipping, leaving the bitmap outranks an overlap: the area from -1 to 3 covers
  // reserved pixels yet reports outside. Edges equal to 20 and 10 still count as inside.
  for (const Case& c : cases) EXPECT_EQ(context.TestRectZ(c.rect, c.clip, 1), c.want) << c.name;

  const Bitmap solid = MakeBitmap(BitmapType::KMono8Bit, 3, 1, {1, 1, 1});
  EXPECT_EQ(context.TestBitmap(solid, Point(-1, 0), false), KLabelTestOutside);
  EXPECT_EQ(context.TestBitmap(solid, Point(18, 0), false), KLabelTestOutside);
  // With clipping, columns 0 and 1 of the three-pixel bitmap remain and both are reserved; at 18
  // the remaining columns 18 and 19 are free.
  EXPECT_EQ(context.TestBitmap(solid, Point(-1, 0), true), KLabelTestOverlap);
  EXPECT_EQ(context.TestBitmap(solid, Point(18, 0), true), KLabelTestFree);
  // The right edge, INT32_MAX + 3, does not fit a 32-bit int. The position must still count as
  // beyond the bitmap and not wrap round to negative columns.
  EXPECT_EQ(context.TestBitmap(solid, Point(INT32_MAX, 0), true), KLabelTestFree);
}

TEST_F(LabelTest, ShapeTestsAndReservationsStayWithinTheClip) {
  context.SetClip(Rect(0, 0, 10, 10));
  // Only columns 8 and 9 lie inside the clip, so columns 10 to 13 must stay unreserved.
  context.DrawShapeZ(RectPath(Rect(8, 0, 14, 2)), 2);
  context.DrawRectZ(Rect(8, 4, 14, 6), 2);
  // The clip is widened before testing, because a shape test stops at the clip and would report
  // the columns from 10 on as free whatever they held.
  context.SetClip(Rect(0, 0, 20, 10));
  EXPECT_EQ(TestBoth(Rect(10, 0, 14, 10), 1), KLabelTestFree);
  EXPECT_EQ(TestBoth(Rect(8, 0, 10, 2), 2), KLabelTestOverlap);
  EXPECT_EQ(TestBoth(Rect(8, 4, 10, 6), 2), KLabelTestOverlap);
  // The reserved columns 8 and 9 are now outside the clip, so a shape over the whole bitmap finds
  // nothing.
  context.SetClip(Rect(10, 0, 20, 10));
  EXPECT_EQ(context.TestShapeZ(RectPath(Rect(0, 0, 20, 10)), 1), KLabelTestFree);
}

TEST_F(LabelTest, BitmapTestsReadEachFormatsSolidPixels) {
  // One reserved pixel makes each case depend on a single source pixel. In the 1-bit rows the
  // highest bit is leftmost: 0x20 sets column 2, which lands on 3 + 2 = 5, while 0xC0 sets columns
  // 0 and 1, landing on 3 and 4.
  context.DrawRectZ(Rect(5, 5, 6, 6), 1);
  auto palette = std::make_shared<Palette>(Palette{0, 0xFF000000});
  struct Case {
    const char* name;
    Bitmap bitmap;
    Point at;
    int want;
  } cases[] = {
      {"1-bit set bit over the pixel", MakeBitmap(BitmapType::KMono1Bit, 3, 1, {0x20}), Point(3, 5), 1},
      {"1-bit clear bit over the pixel", MakeBitmap(BitmapType::KMono1Bit, 3, 1, {0xC0}), Point(3, 5), 0},
      {"8-bit non-zero", MakeBitmap(BitmapType::KMono8Bit, 1, 1, {1}), Point(5, 5), 1},
      {"palette index 0 is clear", MakeBitmap(BitmapType::KPalette8Bit, 1, 1, {0}, palette), Point(5, 5), 0},
      {"palette index 1 is solid", MakeBitmap(BitmapType::KPalette8Bit, 1, 1, {1}, palette), Point(5, 5), 1},
      {"32-bit any byte", MakeBitmap(BitmapType::KColor32Bit, 1, 1, {0, 0, 0, 1}), Point(5, 5), 1},
      {"32-bit all zero", MakeBitmap(BitmapType::KColor32Bit, 1, 1, {0, 0, 0, 0}), Point(5, 5), 0},
      {"24-bit anywhere inside", MakeBitmap(BitmapType::KColor24Bit, 1, 1, {0, 0, 0}), Point(0, 0), 1},
  };
  // The 24-bit case sits at (0, 0), away from the reserved pixel, and still overlaps: for that
  // format being inside the bitmap is enough.
  for (const Case& c : cases) EXPECT_EQ(context.TestBitmap(c.bitmap, c.at, false), c.want) << c.name;

  Bitmap wide(BitmapType::KColor16Bit, 1, 1);
  try {
    // The bitmap lies fully inside, so its format is the sole reason for the exception.
    context.TestBitmap(wide, Point(0, 0), true);
    FAIL() << "no exception";
  } catch (Result r) {
    EXPECT_EQ(r, KErrorUnimplemented);
  }
}

TEST_F(LabelTest, TextureTestsCoverTheTransformedBounds) {
  context.DrawRectZ(Rect(10, 6, 11, 7), 1);
  const TExtentTexture texture(Rect(0, 0, 4, 2));
  struct Case {
    const char* name;
    PointFP point;
    AffineTransform transform;
    bool clip;
    int want;
  } cases[] = {
      {"free placement", PointFP(2, 2), AffineTransform(), false, 0},
      {"over the reservation", PointFP(8, 5), AffineTransform(), false, 1},
      {"scaled onto it", PointFP(0, 0), AffineTransform(4, 0, 0, 4, 0, 0), false, 1},
      {"rotated beside it", PointFP(10, 2), AffineTransform(0, 1, -1, 0, 0, 0), false, 0},
      {"rotated onto it", PointFP(11, 3), AffineTransform(0, 1, -1, 0, 0, 0), false, 1},
      {"corner at the right edge is inside", PointFP(16, 0), AffineTransform(), false, 0},
      {"corner beyond the right edge", PointFP(17, 0), AffineTransform(), false, 2},
      {"negative corner", PointFP(-0.6, 0), AffineTransform(), false, 2},
      {"negative corner with clip", PointFP(-1, 5), AffineTransform(), true, 0},
  };
  // The transform is applied first and the point added after. The quarter turn maps (x, y) to (-y,
  // x), so the 4 x 2 extent at (11, 3) covers columns 9 and 10 and rows 3 to 6, which includes
  // (10, 6). At (10, 2) it ends at column 9 and row 5. The corner at -0.6 must count as outside;
  // cutting it towards zero would put it inside.
  for (const Case& c : cases) EXPECT_EQ(context.TestTexture(texture, c.point, c.transform, c.clip), c.want) << c.name;
}

}  // namespace
