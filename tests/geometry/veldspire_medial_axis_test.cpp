/*
 * Tests the reduction of a bitmap shape to a centre path. The generator first tries a straight
 * line across a wide shape; otherwise it thins the shape to a skeleton one pixel wide and joins
 * the longest run of pixels into a path, with the straight line as a fallback for a short
 * skeleton. Some tests run all of this through CentralPath(), others call single steps. The
 * generator works on the pixels in place, so each run needs its own bitmap, and results can be
 * read from that bitmap afterwards. Pixel coordinates are raised by (1, 1) before the back
 * transform maps them.
 */
#include "graphics/veldspire_medial_axis.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_graphics.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;

namespace {

// An 8-bit bitmap with the pixels for which `inside` holds set to 255.
Bitmap FilledBitmap(int width, int height, const std::function<bool(int, int)>& inside) {
  Bitmap bitmap(BitmapType::KMono8Bit, width, height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) bitmap.Row(static_cast<uint32_t>(y))[x] = inside(x, y) ? 255 : 0;
  }
  return bitmap;
}

// Projects the point onto the segment and clamps the position to its ends, so the distance beyond
// an end is that to the end point: from (13, 4) to the segment (0, 0)-(10, 0), t is 1.3, clamped
// to 1, and the result is 5. The two ends must differ, or the division is by zero.
double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

using VeldspireTest::PointsOf;

// With this transform the results keep the (1, 1) offset: pixel (7, 12) comes out as (8, 13).
const AffineTransform KIdentity;

TEST(MedialAxisTest, Count01Sequences) {
  struct Case {
    // Eight values taken as a ring, so the last is followed by the first. With 255 in the first
    // place alone, the one change from 0 to set is found across that seam; with all eight set
    // there is no change and the count is 0.
    uint8_t values[8];
    int expected;
  } cases[] = {
      {{255, 0, 255, 0, 255, 0, 255, 0}, 4},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{255, 255, 255, 255, 255, 255, 255, 255}, 0},
      {{255, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{0, 0, 0, 0, 0, 0, 0, 255}, 1},
      {{255, 0, 0, 0, 0, 0, 0, 255}, 1},
      {{255, 255, 0, 0, 255, 0, 0, 0}, 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(TMedialAxisGenerator::Count01Sequences(k.values), k.expected)
        << int(k.values[0]) << int(k.values[1]) << int(k.values[7]);
  }
}

TEST(MedialAxisTest, LinkMergesStraightRuns) {
  struct Case {
    const char* name;
    std::vector<Point> pixels;
    // A pixel is kept where the direction of the steps changes, and the ones between are merged:
    // (1, 0) goes, while (2, 0) stays as the corner before the diagonal.
    std::vector<OutlinePoint> expected;
  } cases[] = {
      {"horizontal then diagonal", {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}}, {{0, 0}, {2, 0}, {4, 2}}},
      {"vertical then horizontal", {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}, {{0, 0}, {0, 2}, {2, 2}}},
      {"knight steps stay", {{0, 0}, {2, 1}, {3, 3}}, {{0, 0}, {2, 1}, {3, 3}}},
      {"repeated first point", {{1, 1}, {1, 1}, {2, 2}}, {{1, 1}, {2, 2}}},
  };
  for (const Case& k : cases) {
    TMedialAxisGenerator::Link link;
    for (const Point& p : k.pixels) link.AppendPoint(p);
    ASSERT_TRUE(link.path) << k.name;
    EXPECT_EQ(PointsOf(*link.path), k.expected) << k.name;
    // The length counts the pixels appended, including those merged away and the repeated first
    // one, so it can exceed the number of points in the path.
    EXPECT_EQ(link.length, static_cast<int>(k.pixels.size())) << k.name;
  }
}

TEST(MedialAxisTest, StraightCentreLineOfAWideRectangle) {
  // Covers the bitmap except a 2-pixel margin: columns 2 to 37.
  Bitmap bitmap = FilledBitmap(40, 20, [](int x, int y) { return x >= 2 && x < 38 && y >= 2 && y < 18; });
  // Doubles the coordinates and adds (5, 7), so the line runs from (11, 27) to (81, 27). The shape
  // covers 36 of 40 columns, or 90 per cent, which is enough for the straight line.
  const AffineTransform back(2, 0, 0, 2, 5, 7);
  TMedialAxisGenerator generator(bitmap, back);
  const Contour path = generator.CentralPath();
  // Pixels (2, 9) and (37, 9), plus (1, 1), mapped back.
  EXPECT_EQ(PointsOf(path), (std::vector<OutlinePoint>{{2 * 3 + 5, 2 * 10 + 7}, {2 * 38 + 5, 2 * 10 + 7}}));
  EXPECT_FALSE(path.Closed());
}

TEST(MedialAxisTest, StraightLineNeedsItsShareOfTheWidth) {
  // A band 79 of 100 pixels wide.
  Bitmap band = FilledBitmap(100, 40, [](int x, int y) { return x >= 10 && x < 89 && y >= 2 && y < 38; });
  TMedialAxisGenerator generator(band, KIdentity);
  // 79 per cent misses the limit of 80. The failed attempt leaves the generator fit for another
  // try with a lower limit.
  EXPECT_FALSE(generator.GenerateStraightCenterPath(80));
  EXPECT_TRUE(generator.GenerateStraightCenterPath(50));
  // Columns 10 and 88 and row 19, each raised by 1.
  EXPECT_EQ(PointsOf(generator.Path()), (std::vector<OutlinePoint>{{11, 20}, {89, 20}}));

  // A shape taller than twice its width never gets it.
  Bitmap tall = FilledBitmap(20, 50, [](int, int) { return true; });
  TMedialAxisGenerator upright(tall, KIdentity);
  // The height of 50 exceeds twice the width of 20, so even a limit of 0 on a fully set bitmap
  // does not help.
  EXPECT_FALSE(upright.GenerateStraightCenterPath(0));

  // The common band shrinks to every row from 40 to 70 per cent of the
  // height: one short row in the band makes the line fail.
  Bitmap notched = FilledBitmap(100, 40, [](int x, int y) { return y != 25 || x < 50; });
  TMedialAxisGenerator cut(notched, KIdentity);
  // Row 25 lies at 62.5 per cent of the height and is set for 50 of 100 columns. That cuts the
  // common band to 50 per cent: too little for 80, enough for 45.
  EXPECT_FALSE(cut.GenerateStraightCenterPath(80));
  EXPECT_TRUE(cut.GenerateStraightCenterPath(45));
}

TEST(MedialAxisTest, ShortSkeletonFallsBackToTheStraightLine) {
  // A disc thins to a few pixels, far shorter than (width + height) / 10;
  // its band over 40 to 70 per cent of the height spans 89 of 160 columns,
  // too little for the line at 80 per cent but enough at 50.
  Bitmap disc = FilledBitmap(160, 100, [](int x, int y) { return std::hypot(x - 80.0, y - 50.0) <= 49; });
  TMedialAxisGenerator generator(disc, KIdentity);
  const Contour path = generator.CentralPath();
  // Stops the test here if the count is wrong, as the lines below index both points.
  ASSERT_EQ(path.Points(), 2u);
  const std::vector<OutlinePoint> points = PointsOf(path);
  EXPECT_EQ(points[0].y, 50);
  EXPECT_EQ(points[1].y, 50);
  // The bounds are 50 and 80 per cent of the 160 columns: the line must be wide enough for the
  // fallback but too narrow for the first attempt.
  EXPECT_GT(points[1].x - points[0].x, 80);
  EXPECT_LT(points[1].x - points[0].x, 128);
}

TEST(MedialAxisTest, YShapeGivesItsTwoLongestArms) {
  struct Arm {
    double x, y;
  };
  const double jx = 60, jy = 50;
  // Measured from the junction the arms are about 65, 64 and 28 long, so the choice of the two
  // longest does not hang on a pixel or two.
  const Arm arms[] = {{10, 92}, {112, 88}, {60, 22}};  // long, long, short
  Bitmap bitmap = FilledBitmap(125, 100, [&](int x, int y) {
    for (const Arm& a : arms) {
      // Each arm is drawn as the set of pixels within 3.5 of its centre line, which gives a band
      // about 7 wide with round ends.
      if (DistanceToSegment(x, y, jx, jy, a.x, a.y) <= 3.5) return true;
    }
    return false;
  });
  // The back transform undoes the (1, 1) offset of the mapped pixels.
  const AffineTransform back(1, 0, 0, 1, -1, -1);
  TMedialAxisGenerator generator(bitmap, back);
  const Contour path = generator.CentralPath();
  const std::vector<OutlinePoint> points = PointsOf(path);
  ASSERT_GE(points.size(), 3u);
  auto near = [](const OutlinePoint& p, const Arm& a, double d) { return std::hypot(p.x - a.x, p.y - a.y) <= d; };
  const OutlinePoint& first = points.front();
  const OutlinePoint& last = points.back();
  // The path may start at either long arm. The tolerance of 8 allows for thinning, which eats into
  // the ends of the arms.
  EXPECT_TRUE((near(first, arms[0], 8) && near(last, arms[1], 8)) ||
              (near(first, arms[1], 8) && near(last, arms[0], 8)))
      << first.x << "," << first.y << " to " << last.x << "," << last.y;
  bool passesJunction = false;
  for (const OutlinePoint& p : points) {
    EXPECT_FALSE(near(p, arms[2], 15)) << "the short arm is not followed: " << p.x << "," << p.y;
    // The distance to the nearest arm is compared with the half width used for drawing, so no
    // point of the path may leave the shape.
    double nearest = 1e9;
    for (const Arm& a : arms) nearest = std::min(nearest, DistanceToSegment(p.x, p.y, jx, jy, a.x, a.y));
    EXPECT_LE(nearest, 3.5) << "inside the shape: " << p.x << "," << p.y;
    passesJunction |= near(p, Arm{jx, jy}, 6);
  }
  EXPECT_TRUE(passesJunction);
  EXPECT_FALSE(path.Closed());
}

TEST(MedialAxisTest, CoverageValuesCountAsSet) {
  // A rendered shape has partial coverage on its edges, some of it 254, the
  // value that marks pixels during thinning: any non-zero pixel is set.
  auto coverage = [](int x, int y) -> uint8_t {
    // The shape is a bent stroke: two segments that meet at (70, 20).
    const double d = std::min(DistanceToSegment(x, y, 10, 40, 70, 20), DistanceToSegment(x, y, 70, 20, 85, 55));
    // Full inside, then a ring of 254, then an uneven rim of values from 1 to 250; the added 1
    // keeps the remainder from ever giving an unset pixel.
    return d <= 2.5 ? 255 : d <= 3.2 ? 254 : d <= 4 ? 1 + (x * 7 + y * 3) % 250 : 0;
  };
  Bitmap shaded(BitmapType::KMono8Bit, 100, 70);
  for (int y = 0; y < 70; y++) {
    for (int x = 0; x < 100; x++) shaded.Row(static_cast<uint32_t>(y))[x] = coverage(x, y);
  }
  // Sets the same pixels as the shaded bitmap, but all to 255, so the two paths must match point
  // for point.
  Bitmap solid = FilledBitmap(100, 70, [&](int x, int y) { return coverage(x, y) != 0; });
  const Contour fromShaded = TMedialAxisGenerator(shaded, KIdentity).CentralPath();
  const Contour fromSolid = TMedialAxisGenerator(solid, KIdentity).CentralPath();
  // At least three points mean that the bend was followed, so the comparison below is not between
  // two empty or straight paths.
  EXPECT_GE(fromSolid.Points(), 3u);
  EXPECT_EQ(PointsOf(fromShaded), PointsOf(fromSolid));
}

TEST(MedialAxisTest, ThinningLeavesAOnePixelSkeleton) {
  Bitmap bar = FilledBitmap(60, 30, [](int x, int y) { return x >= 5 && x < 55 && y >= 12 && y < 19; });
  TMedialAxisGenerator generator(bar, KIdentity);
  int passes = 0;
  while (generator.CellularAutomatonPass()) passes++;
  // Runs after the passes have stopped changing the bitmap and takes out the corner pixels they
  // leave on diagonal steps.
  generator.ThinDiagonals();
  EXPECT_GT(passes, 0);
  int setColumns = 0;
  // Columns 12 to 47 stay 7 clear of the bar's ends at 5 and 54, where the skeleton need not have
  // exactly one pixel per column.
  for (int x = 12; x < 48; x++) {
    int count = 0;
    for (int y = 0; y < 30; y++) count += bar.Row(static_cast<uint32_t>(y))[x] != 0;
    EXPECT_EQ(count, 1) << "column " << x;
    setColumns += count;
  }
  EXPECT_EQ(setColumns, 36);
}

TEST(MedialAxisTest, DiagonalCornersAreThinned) {
  struct Case {
    const char* name;
    std::vector<Point> pixels;
    Point corner;
    bool removed;
  } cases[] = {
      {"corner with west and south set", {{5, 5}, {6, 5}, {6, 6}}, {6, 5}, true},
      {"corner kept when the far diagonal is set", {{5, 5}, {6, 5}, {6, 6}, {7, 4}}, {6, 5}, false},
      {"corner with north and east set", {{5, 4}, {5, 5}, {6, 5}}, {5, 5}, true},
      {"straight line pixel kept", {{4, 5}, {5, 5}, {6, 5}}, {5, 5}, false},
  };
  for (const Case& k : cases) {
    Bitmap bitmap = FilledBitmap(12, 12, [&](int x, int y) {
      for (const Point& p : k.pixels) {
        if (p == Point(x, y)) return true;
      }
      return false;
    });
    TMedialAxisGenerator generator(bitmap, KIdentity);
    generator.ThinDiagonals();
    EXPECT_EQ(bitmap.Row(static_cast<uint32_t>(k.corner.y))[k.corner.x] == 0, k.removed) << k.name;
  }
}

TEST(MedialAxisTest, BorderPixelsAreNeverTaken) {
  Bitmap bitmap =
      FilledBitmap(6, 6, [](int x, int y) { return x == 0 || y == 0 || x == 5 || y == 5 || (x == 1 && y == 1); });
  TMedialAxisGenerator generator(bitmap, KIdentity);
  Point continuations[8];
  // Of the set neighbours of (1, 2), three lie in column 0 and are passed over; (1, 1) is the only
  // one inside the border. The call also clears it, which the search for a start point below
  // relies on.
  EXPECT_EQ(generator.GetAndClearPathContinuations(Point(1, 2), continuations), 1);
  EXPECT_EQ(continuations[0], Point(1, 1));
  EXPECT_EQ(bitmap.Row(0)[0], 255) << "border pixels stay";
  Point start;
  // With (1, 1) gone just border pixels are left, and they do not count as a start.
  EXPECT_FALSE(generator.FindAndClearStartPoint(start));
}

TEST(MedialAxisTest, SmallAndEmptyShapes) {
  Bitmap empty = FilledBitmap(30, 20, [](int, int) { return false; });
  EXPECT_EQ(TMedialAxisGenerator(empty, KIdentity).CentralPath().Points(), 0u);

  Bitmap dot = FilledBitmap(30, 20, [](int x, int y) { return x == 7 && y == 12; });
  // A single pixel gives a path of one point, not an empty one.
  EXPECT_EQ(PointsOf(TMedialAxisGenerator(dot, KIdentity).CentralPath()), (std::vector<OutlinePoint>{{8, 13}}));

  // Only the edges set: cleared before anything else.
  Bitmap frame = FilledBitmap(30, 20, [](int x, int y) { return x == 0 || y == 19; });
  EXPECT_EQ(TMedialAxisGenerator(frame, KIdentity).CentralPath().Points(), 0u);

  // A default-made bitmap without pixels is accepted and gives an empty path.
  Bitmap zero;
  EXPECT_EQ(TMedialAxisGenerator(zero, KIdentity).CentralPath().Points(), 0u);

  Bitmap colour(BitmapType::KColor32Bit, 4, 4);
  try {
    // The type is checked in the constructor, which throws, so the failure on the next line is
    // reached when a colour bitmap gets through.
    TMedialAxisGenerator generator(colour, KIdentity);
    ADD_FAILURE() << "a colour bitmap is refused";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorInvalidArgument);
  }
}

// A context that owns a bitmap and draws nothing itself.
class TBitmapContext final : public GraphicsContext {
 public:
  // A null bitmap gives an empty 0 by 0 rectangle, which the test below uses for a context without
  // pixels. The type is written with its namespace because the context has a member function of
  // the same name.
  explicit TBitmapContext(std::unique_ptr<VeldspireCore::Bitmap> bitmap)
      : GraphicsContext(nullptr, Rect(0, 0, bitmap ? int(bitmap->Width()) : 0, bitmap ? int(bitmap->Height()) : 0),
                        std::move(bitmap)) {}
  // The drawing calls report success and leave the pixels alone, so changes to the bitmap come
  // from the generator.
  Result DrawBitmap(const BitmapView&, const Point&) override { return KErrorNone; }
  Result DrawShape(const MPath&) override { return KErrorNone; }
  Result DrawTexture(const Texture&, const PointFP&, const AffineTransform&) override { return KErrorNone; }
  void Clear() override {}
};

TEST(MedialAxisTest, WorksOnAGraphicsContextsBitmap) {
  auto inside = [](int x, int y) { return DistanceToSegment(x, y, 8, 30, 60, 8) <= 3; };
  Bitmap direct = FilledBitmap(70, 40, inside);
  // A second bitmap with the same shape, because each run uses up the pixels it works on.
  TBitmapContext context(std::make_unique<Bitmap>(FilledBitmap(70, 40, inside)));
  const Contour fromContext = TMedialAxisGenerator(context, KIdentity).CentralPath();
  EXPECT_GE(fromContext.Points(), 2u);
  EXPECT_EQ(PointsOf(fromContext), PointsOf(TMedialAxisGenerator(direct, KIdentity).CentralPath()));
  // Pixel (8, 30) is an end of the drawn segment and so was set at first; finding it cleared shows
  // that the context's own bitmap was worked on, not a copy.
  EXPECT_EQ(context.Bitmap()->Row(30)[8], 0) << "the context's pixels are processed in place";

  TBitmapContext none(nullptr);
  try {
    TMedialAxisGenerator generator(none, KIdentity);
    ADD_FAILURE() << "a context without a bitmap is refused";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorInvalidArgument);
  }
}

TEST(MedialAxisTest, CurvedBandFollowsItsMiddle) {
  // A half ring: the path follows the arc of radius 40 about (60, 10).
  Bitmap ring = FilledBitmap(120, 70, [](int x, int y) {
    // Distance from (60, 10). The ring spans radii 35 to 45, so its middle is at 40.
    const double r = std::hypot(x - 60.0, y - 10.0);
    return y >= 10 && r >= 35 && r <= 45;
  });
  // Takes back the (1, 1) offset so that the path can be compared with the drawn circle directly.
  const AffineTransform back(1, 0, 0, 1, -1, -1);
  const Contour path = TMedialAxisGenerator(ring, back).CentralPath();
  ASSERT_GE(path.Points(), 4u);
  for (const OutlinePoint& p : PointsOf(path)) {
    EXPECT_NEAR(std::hypot(p.x - 60.0, p.y - 10.0), 40, 3.5) << p.x << "," << p.y;
  }
  const OutlinePoint first = path.PointVector().front();
  const OutlinePoint last = path.PointVector().back();
  // The middles of the ring's two ends are 80 apart, at x = 20 and x = 100. The limit of 60 leaves
  // room for the length lost at the ends in thinning.
  EXPECT_GT(std::abs(first.x - last.x), 60) << "the path runs from one end of the ring to the other";
}

}  // namespace
