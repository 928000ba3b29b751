// The horizontal label lines inside polygons.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_test_context.h"

using namespace VeldspireCore;
using VeldspireTest::MakeContour;
using VeldspireTest::MakeRectangle;

namespace {

using Lines = std::array<Line, 3>;

constexpr PointFP KUp(0, 1);

Line Horizontal(int32_t x0, int32_t x1, int32_t y) { return Line(Point(x0, y), Point(x1, y)); }

TEST(HorizontalPathsTest, SquareLines) {
  // Spans of width 640 on every scan line; the score falls by twice the
  // distance from the centre (320, 320).
  const Contour square = MakeRectangle(0, 0, 640, 640);
  const Lines expected = {Horizontal(0, 640, 320), Horizontal(0, 640, 384), Horizontal(0, 640, 256)};
  EXPECT_EQ(square.HorizontalPaths(nullptr, 64, 0, 0, KUp, nullptr, nullptr), expected);
  const Rect box = square.CBox();
  EXPECT_EQ(square.HorizontalPaths(nullptr, 64, 0, 0, KUp, &box, nullptr), expected) << "given bounds";

  // Label boxes a pixel high each way keep lines two pixels apart.
  const Lines spaced = square.HorizontalPaths(nullptr, 64, 1, 1, KUp, nullptr, nullptr);
  for (int i = 0; i < 3; i++)
    for (int j = i + 1; j < 3; j++) EXPECT_GE(std::abs(spaced[i].start.y - spaced[j].start.y), 128) << i << j;
}

TEST(HorizontalPathsTest, NothingFits) {
  const Lines none{};
  struct Case {
    const char* name;
    Outline path;
    Rect clip;
  };
  const Case cases[] = {
      {"no contours", Outline(), Rect::Largest()},
      {"narrower than a quarter of the base", VeldspireTest::MakeOutline({MakeRectangle(0, 0, 100, 6400)}),
       Rect::Largest()},
      {"clip beside the polygon", VeldspireTest::MakeOutline({MakeRectangle(0, 0, 640, 640)}),
       Rect(1000, 1000, 2000, 2000)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.path.HorizontalPaths(nullptr, 640, 0, 0, KUp, nullptr, &c.clip), none) << c.name;
}

TEST(HorizontalPathsTest, CrossingsAndClip) {
  // A U shape: two spans per scan line in its arms, the wider base below.
  const Contour u =
      MakeContour({{0, 0}, {1280, 0}, {1280, 1280}, {960, 1280}, {960, 320}, {320, 320}, {320, 1280}, {0, 1280}}, true);
  const Lines lines = u.HorizontalPaths(nullptr, 64, 0, 0, KUp, nullptr, nullptr);
  for (const Line& line : lines) {
    EXPECT_EQ(line.start.y, line.end.y);
    const int32_t width = line.end.x - line.start.x;
    EXPECT_TRUE(width == 1280 || width == 320) << width;
  }
  EXPECT_EQ(lines[0], Horizontal(0, 1280, 256));

  // Clipped to its right arm, only spans of that arm remain.
  const Rect clip(900, 400, 2000, 2000);
  const Lines arm = u.HorizontalPaths(nullptr, 64, 0, 0, KUp, nullptr, &clip);
  for (const Line& line : arm) {
    EXPECT_GE(line.start.x, 960);
    EXPECT_LE(line.end.x, 1280);
    EXPECT_GE(line.start.y, 400);
  }
  EXPECT_NE(arm[0], Line());
}

TEST(HorizontalPathsTest, UpVectorTurnsTheLines) {
  // With the label's up along +x the lines run along y.
  const Contour tall = MakeRectangle(0, 0, 640, 1280);
  const Lines lines = tall.HorizontalPaths(nullptr, 64, 0, 0, PointFP(1, 0), nullptr, nullptr);
  for (const Line& line : lines) {
    ASSERT_NE(line, Line());
    EXPECT_EQ(line.start.x, line.end.x);
    EXPECT_EQ(std::abs(line.end.y - line.start.y), 1280);
  }
  EXPECT_EQ(lines[0].start.x, 320);
}

// A context that maps the drawing plane to the display by moving points
// 1000 units along x.
class TShiftingContext : public VeldspireTest::TRecordingContext {
 public:
  bool TransformsPoints() const override { return true; }
  Result Transform2D(PointFP& point, int /*fractionalBits*/) override {
    point.x += 1000;
    return KErrorNone;
  }
  void InverseTransform2D(PointFP& point, int /*fractionalBits*/) override { point.x -= 1000; }
  bool EnableTransform(bool enable) override {
    enables.push_back(enable);
    const bool previous = enabled;
    enabled = enable;
    return previous;
  }
  bool enabled = false;
  std::vector<bool> enables;
};

TEST(HorizontalPathsTest, TransformingContext) {
  // The polygon is given on the display; the lines come back there too.
  const Contour square = MakeRectangle(1000, 0, 1640, 640);
  TShiftingContext context;
  const Lines lines = square.HorizontalPaths(&context, 64, 0, 0, KUp, nullptr, nullptr);
  const Lines expected = {Horizontal(1000, 1640, 320), Horizontal(1000, 1640, 384), Horizontal(1000, 1640, 256)};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(context.enables, (std::vector<bool>{true, false}));

  // Lines not found stay zero lines.
  const Contour narrow = MakeRectangle(1000, 0, 1010, 640);
  const Lines none = narrow.HorizontalPaths(&context, 640, 0, 0, KUp, nullptr, nullptr);
  EXPECT_EQ(none, Lines{});
}

}  // namespace
