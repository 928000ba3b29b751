// Tests of dashed strokes: the dash pieces cut from paths by the dashed
// stroke traverser, and how failures are reported.
#include "graphics/veldspire_dashed_stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_graphics.h"
#include "support/veldspire_test_context.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::TRecordingContext;

// A path of contours given in whole pixels.
Outline Path(const std::vector<std::vector<Point>>& contours, bool closed = false) {
  Outline outline;
  for (const auto& points : contours) {
    Contour& contour = outline.AppendContour();
    for (const Point& p : points) contour.AppendPoint(OutlinePoint(p.x * 64, p.y * 64));
    contour.SetClosed(closed);
  }
  return outline;
}

CircularPen DashedPen(std::vector<double> lengths, double width = 2) {
  CircularPen pen;
  pen.width = width;
  pen.dashArray = std::make_shared<DashArray>(std::move(lengths));
  return pen;
}

TEST(DashedStrokeTest, DashPieces) {
  struct TCase {
    const char* name;
    std::vector<double> dashes;
    Outline path;
    std::string expected;
  };
  const TCase cases[] = {
      {"10 5 on a 40-pixel line", {10, 5}, Path({{{0, 0}, {40, 0}}}), "0,0 10,0 | 15,0 25,0 | 30,0 40,0"},
      {"each contour starts with a full dash",
       {10, 5},
       Path({{{0, 0}, {12, 0}}, {{0, 10}, {12, 10}}}),
       "0,0 10,0 | 0,10 10,10"},
      {"0 5: one-point dashes every 5 pixels", {0, 5}, Path({{{0, 0}, {20, 0}}}), "0,0 | 5,0 | 10,0 | 15,0"},
      {"5 0: 5-pixel dashes parted by 1-pixel gaps",
       {5, 0},
       Path({{{0, 0}, {17, 0}}}),
       "0,0 5,0 | 6,0 11,0 | 12,0 17,0"},
      {"an odd count swaps dash and gap", {5}, Path({{{0, 0}, {30, 0}}}), "0,0 5,0 | 10,0 15,0 | 20,0 25,0"},
      {"a dash runs on round a corner", {10, 5}, Path({{{0, 0}, {8, 0}, {8, 20}}}), "0,0 8,0 8,2 | 8,7 8,17"},
      {"a closed contour is dashed to its end",
       {25, 5},
       Path({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, true),
       "0,0 10,0 10,10 5,10 | 0,10 0,0"},
      {"a dash ending on a corner", {5, 5}, Path({{{0, 0}, {5, 0}, {5, 12}}}), "0,0 5,0 | 5,5 5,10"},
      {"a dash across points in line", {10, 5}, Path({{{0, 0}, {4, 0}, {8, 0}, {20, 0}}}), "0,0 10,0 | 15,0 20,0"},
  };
  for (const TCase& c : cases) {
    TRecordingContext context;
    context.SetPen(DashedPen(c.dashes));
    EXPECT_EQ(context.DrawStroke(c.path, nullptr, true), KErrorNone) << c.name;
    EXPECT_EQ(context.StrokeText(), c.expected) << c.name;
  }
}

TEST(DashedStrokeTest, DashesAreStrokedSolidWithThePen) {
  TRecordingContext context;
  CircularPen pen = DashedPen({10, 5}, 3.5);
  pen.cap = LineCap::Square;
  pen.join = LineJoin::Bevel;
  context.SetPen(pen);
  ASSERT_EQ(context.DrawStroke(Path({{{0, 0}, {40, 0}}}), nullptr, true), KErrorNone);
  ASSERT_EQ(context.strokes.size(), 3u);
  for (const auto& stroke : context.strokes) {
    EXPECT_EQ(stroke.pen.dashArray, nullptr);
    EXPECT_EQ(stroke.pen.width, 3.5);
    EXPECT_EQ(stroke.pen.cap, LineCap::Square);
    EXPECT_EQ(stroke.pen.join, LineJoin::Bevel);
    EXPECT_FALSE(stroke.useStrokeClip);
    EXPECT_FALSE(stroke.path.ContourAt(0).Closed());
  }
  EXPECT_EQ(context.Pen().dashArray, pen.dashArray) << "the dash array is given back";
}

TEST(DashedStrokeTest, TransformsPassToTheDashes) {
  TRecordingContext context;
  context.SetPen(DashedPen({10, 5}));
  const AffineTransform identity;
  ASSERT_EQ(context.DrawStroke(Path({{{0, 0}, {20, 0}}}), &identity, true), KErrorNone);
  for (const auto& stroke : context.strokes) EXPECT_FALSE(stroke.transform.has_value()) << "the identity is none";

  context.strokes.clear();
  const AffineTransform scale(2, 0, 0, 2, 5, 0);
  ASSERT_EQ(context.DrawStroke(Path({{{0, 0}, {20, 0}}}), &scale, true), KErrorNone);
  ASSERT_EQ(context.strokes.size(), 2u);
  for (const auto& stroke : context.strokes) {
    ASSERT_TRUE(stroke.transform.has_value());
    EXPECT_EQ(*stroke.transform, scale);
  }
  // The dashes are measured before the transform.
  EXPECT_EQ(context.StrokeText(), "0,0 10,0 | 15,0 20,0");
}

TEST(DashedStrokeTest, CurvesAreDashedAlongTheirLength) {
  // Two quadratic arcs round a centre, about 65 pixels long, cut into
  // 10-pixel dashes and 10-pixel gaps: four dashes, all on the arcs.
  Outline path;
  Contour& c = path.AppendContour();
  c.AppendPoint(OutlinePoint(-20 * 64, 0));
  c.AppendPoint(OutlinePoint(-20 * 64, -20 * 64, PointType::Quadratic));
  c.AppendPoint(OutlinePoint(0, -20 * 64));
  c.AppendPoint(OutlinePoint(20 * 64, -20 * 64, PointType::Quadratic));
  c.AppendPoint(OutlinePoint(20 * 64, 0));
  TRecordingContext context(Rect(-50, -50, 50, 50));
  context.SetPen(DashedPen({10, 10}));
  ASSERT_EQ(context.DrawStroke(path, nullptr, false), KErrorNone);
  EXPECT_EQ(context.strokes.size(), 4u);
  for (const auto& stroke : context.strokes)
    for (const OutlinePoint& p : stroke.path.ContourAt(0).PointVector()) {
      const double r = std::hypot(p.x / 64.0, p.y / 64.0);
      EXPECT_GT(r, 19.0);
      EXPECT_LT(r, 21.5);
    }
}

// The dashes of pieces of a path in sight are those of the whole path,
// wherever the clip cuts it: a line from x = -50 dashed 10 on, 5 off has
// its dashes at -50, -35, ... whatever the clip, and none more than three
// cycles outside it (the clip grown by what the pen's caps and joins
// reach, 10 pixels). A transformed path keeps its pattern the same way.
TEST(DashedStrokeTest, DashesKeepTheWholePathsPatternWhereverTheClipCutsIt) {
  const auto dashes = [](const Rect& clip, const Outline& path, const AffineTransform* transform) {
    TRecordingContext context(clip);
    context.SetPen(DashedPen({10, 5}, 2));
    EXPECT_EQ(context.DrawStroke(path, transform, false), KErrorNone);
    std::vector<std::pair<int32_t, int32_t>> pieces;
    for (const auto& stroke : context.strokes) {
      const auto& points = stroke.path.ContourAt(0).PointVector();
      pieces.emplace_back(points.front().x / 64, points.back().x / 64);
    }
    return pieces;
  };
  const Rect everything(-1000, -1000, 1000, 1000);
  const AffineTransform shift(1, 0, 0, 1, 0.5, 0);
  for (const AffineTransform* transform : {static_cast<const AffineTransform*>(nullptr), &shift}) {
    SCOPED_TRACE(transform ? "transformed" : "untransformed");
    const Outline line = Path({{{-50, 10}, {200, 10}}});
    const auto whole = dashes(everything, line, transform);
    const auto cut = dashes(Rect(0, 0, 100, 50), line, transform);
    ASSERT_FALSE(cut.empty());
    for (const auto& piece : cut) {
      EXPECT_NE(std::find(whole.begin(), whole.end(), piece), whole.end()) << piece.first << " to " << piece.second;
      EXPECT_GE(piece.second, -10 - 45);
      EXPECT_LE(piece.first, 110 + 45);
    }
    for (const auto& piece : whole) {
      if (piece.second < 0 || piece.first > 100) continue;
      EXPECT_NE(std::find(cut.begin(), cut.end(), piece), cut.end()) << piece.first << " to " << piece.second;
    }
  }
  // A contour wholly outside the grown clip gives no dash.
  TRecordingContext context(Rect(0, 0, 100, 50));
  context.SetPen(DashedPen({10, 5}, 2));
  ASSERT_EQ(context.DrawStroke(Path({{{0, 70}, {40, 70}}}), nullptr, false), KErrorNone);
  EXPECT_TRUE(context.strokes.empty());
}

TEST(DashedStrokeTest, EmptyDashArraysDrawNothing) {
  TRecordingContext context;
  context.SetPen(DashedPen({}));
  EXPECT_EQ(context.DrawStroke(Path({{{0, 0}, {40, 0}}}), nullptr, false), KErrorNone);
  EXPECT_TRUE(context.strokes.empty());
  EXPECT_NE(context.Pen().dashArray, nullptr);
}

TEST(DashedStrokeTest, FailuresAreReported) {
  // Every dash is still drawn, and the first failure is the result.
  TRecordingContext context;
  const CircularPen pen = DashedPen({10, 5});
  context.SetPen(pen);
  context.strokeResult = KErrorTransformFailed;
  EXPECT_EQ(context.DrawStroke(Path({{{0, 0}, {40, 0}}}), nullptr, false), KErrorTransformFailed);
  EXPECT_EQ(context.strokes.size(), 3u);
  EXPECT_EQ(context.DrawDashedStroke(Path({{{0, 0}, {40, 0}}}), nullptr), KErrorTransformFailed);
  EXPECT_EQ(context.Pen().dashArray, pen.dashArray);

  // A throwing stroke ends the drawing; the pen gets its dash array back.
  context.throwOnStroke = KErrorNoMemory;
  EXPECT_THROW(context.DrawStroke(Path({{{0, 0}, {40, 0}}}), nullptr, false), Result);
  EXPECT_EQ(context.Pen().dashArray, pen.dashArray);
}

TEST(DashedStrokeTest, PatternsRepeatingWithinAFractionOfAPixelAreDrawnSolid) {
  struct TCase {
    const char* name;
    std::vector<double> dashes;
    LineCap cap;
    std::optional<AffineTransform> transform;
    size_t strokes;  // at least this many when above 1
  };
  const AffineTransform shrink(0.01, 0, 0, 0.01, 0, 0);
  const TCase cases[] = {
      {"dashes of a hundredth of a pixel", {0.01, 0.01}, LineCap::Butt, std::nullopt, 1},
      {"half-pixel dashes shrunk a hundred times", {0.5}, LineCap::Butt, shrink, 1},
      {"point dashes with round caps", {0, 0.01}, LineCap::Round, std::nullopt, 1},
      {"point dashes with butt caps show nothing", {0, 0.01}, LineCap::Butt, std::nullopt, 0},
      {"dashes of a tenth of a pixel stay dashes", {0.1, 0.1}, LineCap::Butt, std::nullopt, 500},
  };
  for (const TCase& c : cases) {
    TRecordingContext context(Rect(0, 0, 200, 50));
    CircularPen pen = DashedPen(c.dashes, 2);
    pen.cap = c.cap;
    context.SetPen(pen);
    ASSERT_EQ(context.DrawStroke(Path({{{0, 10}, {100, 10}}}), c.transform ? &*c.transform : nullptr, false),
              KErrorNone)
        << c.name;
    if (c.strokes > 1)
      EXPECT_GE(context.strokes.size(), c.strokes) << c.name;
    else
      EXPECT_EQ(context.strokes.size(), c.strokes) << c.name;
    if (c.strokes == 1) {
      EXPECT_EQ(context.StrokeText(), "0,10 100,10") << c.name;
    }
    EXPECT_EQ(context.Pen().dashArray, pen.dashArray) << c.name << ": the dash array is given back";
  }
}

TEST(DashedStrokeTest, SidesShrunkBelowAPixelAreSolidWhileOthersKeepTheirDashes) {
  // A stretching transform shrinks the long sides of a 10,000 by 4 box to
  // 50 pixels, where the pattern would repeat every 200th of a pixel, and
  // stretches the short sides to 40 pixels of 5-pixel dashes.
  const AffineTransform stretch(0.005, 0, 0, 10, 0, 0);
  TRecordingContext context(Rect(0, 0, 100, 50));
  context.SetPen(DashedPen({0.5}, 2));
  ASSERT_EQ(context.DrawStroke(Path({{{0, 0}, {10000, 0}, {10000, 4}, {0, 4}}}, true), &stretch, false), KErrorNone);
  EXPECT_LT(context.strokes.size(), 20u);
  // What the long sides cover, and the dashes on the short ones.
  double top = 0, bottom = 0;
  size_t shortDashes = 0;
  for (const auto& stroke : context.strokes) {
    const auto& points = stroke.path.ContourAt(0).PointVector();
    for (size_t i = 1; i < points.size(); i++) {
      const double from = points[i - 1].x / 64.0, to = points[i].x / 64.0;
      if (points[i - 1].y == 0 && points[i].y == 0) top += std::abs(to - from);
      if (points[i - 1].y == 256 && points[i].y == 256) bottom += std::abs(to - from);
    }
    if (points.front().x == points.back().x && points.front().x % 640000 == 0 && points.front().y != points.back().y)
      shortDashes++;
  }
  // Dashes cover half of each side's length; solid stretches all but the
  // last cycles.
  EXPECT_GT(top, 9990) << context.StrokeText();
  EXPECT_GT(bottom, 9990);
  EXPECT_GE(shortDashes, 6u) << context.StrokeText();
}

TEST(DashedStrokeTest, PointDashesWithButtCapsShowNothingWhereTheyAreShrunkBelowAPixel) {
  // The same stretched box with point dashes and butt caps: the long sides
  // are not drawn solid, since their dashes show nothing.
  const AffineTransform stretch(0.005, 0, 0, 10, 0, 0);
  TRecordingContext context(Rect(0, 0, 100, 50));
  CircularPen pen = DashedPen({0, 0.5}, 2);
  pen.cap = LineCap::Butt;
  context.SetPen(pen);
  ASSERT_EQ(context.DrawStroke(Path({{{0, 0}, {10000, 0}, {10000, 4}, {0, 4}}}, true), &stretch, false), KErrorNone);
  for (const auto& stroke : context.strokes) {
    const Rect box = stroke.path.CBox();
    EXPECT_LE(box.Width(), 2 * 64) << context.StrokeText();
  }
}

TEST(DashedStrokeTest, LongSegmentsOutsideTheClipMakeNoDashes) {
  // A line across the clip, then a transformed zigzag of a thousand
  // 100-pixel segments far below it: only the line's dashes are made, the
  // same as for the line alone.
  const AffineTransform shift(1, 0, 0, 1, 0.5, 0);
  auto strokes = [&](bool zigzag) {
    TRecordingContext context(Rect(0, 0, 100, 50));
    context.SetPen(DashedPen({10, 5}, 2));
    Outline path;
    Contour& contour = path.AppendContour();
    contour.AppendPoint(OutlinePoint(-30 * 64, 10 * 64));
    contour.AppendPoint(OutlinePoint(150 * 64, 10 * 64));
    if (zigzag)
      for (int i = 0; i < 1000; i++) contour.AppendPoint(OutlinePoint(i * 64 * 10, (i % 2 ? 5000 : 5100) * 64));
    EXPECT_EQ(context.DrawStroke(path, &shift, false), KErrorNone);
    return context.strokes.size();
  };
  const size_t alone = strokes(false);
  EXPECT_GT(alone, 5u);
  EXPECT_LE(strokes(true), alone + 2);
}

TEST(DashedStrokeTest, TransformedPathsFarOutsideTheClipKeepTheVisibleDashes) {
  // A transformed line from 15,000,000 pixels left of the clip gives the
  // same dashes near the clip as one from 30 pixels left (both start on a
  // whole cycle of 15), without cutting dashes all along its length.
  struct TCase {
    const char* name;
    std::vector<double> dashes;
    double cycle;
  };
  const TCase cases[] = {
      {"10 5", {10, 5}, 15},
      {"an odd count: 4 swapped with a gap of 4", {4}, 8},
      {"0 5: one-point dashes", {0, 5}, 5},
  };
  const AffineTransform shift(1, 0, 0, 1, 0.5, 0);
  for (const TCase& c : cases) {
    auto visible = [&](double from, double to, size_t* count) {
      TRecordingContext context(Rect(0, 0, 100, 50));
      context.SetPen(DashedPen(c.dashes, 2));
      Outline path;
      Contour& contour = path.AppendContour();
      contour.AppendPoint(OutlinePoint(RoundedPoint(PointFP(from * 64, 640))));
      contour.AppendPoint(OutlinePoint(RoundedPoint(PointFP(to * 64, 640))));
      EXPECT_EQ(context.DrawStroke(path, &shift, false), KErrorNone) << c.name;
      *count = context.strokes.size();
      // The dashes that reach x >= -1, where the clip begins.
      std::string text;
      for (const auto& stroke : context.strokes) {
        const auto& points = stroke.path.ContourAt(0).PointVector();
        if (points.back().x < -64) continue;
        for (const OutlinePoint& p : points) text += std::to_string(p.x / 64.0) + " ";
        text += "| ";
      }
      return text;
    };
    size_t nearCount = 0, farCount = 0;
    const std::string near = visible(-2 * c.cycle, 150, &nearCount);
    const std::string far = visible(-1000000 * c.cycle, 150, &farCount);
    EXPECT_EQ(far, near) << c.name;
    EXPECT_LT(farCount, nearCount + 10) << c.name;
    // Past the clip the line runs on for millions of pixels.
    const std::string longer = visible(-2 * c.cycle, 1000000 * c.cycle, &farCount);
    EXPECT_EQ(longer.substr(0, near.size() / 2), near.substr(0, near.size() / 2)) << c.name;
    EXPECT_LT(farCount, nearCount + 40) << c.name;
  }
}

}  // namespace
}  // namespace VeldspireCore
