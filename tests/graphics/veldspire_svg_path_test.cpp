// Tests of the SVG path-data and point-list readers.
#include "graphics/veldspire_svg_path.h"

#include <gtest/gtest.h>

#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {
namespace {

// "closed: x,y x,yc x,yq | open: ..." with c and q marking cubic and
// quadratic control points.
std::string Describe(const Outline& outline) {
  std::string text;
  for (const Contour& contour : outline) {
    // The separator goes in once text has something in it, so an outline without contours comes
    // out as "", which the cases "M 1 1" and scale 0 expect.
    if (!text.empty()) text += " | ";
    text += contour.Closed() ? "closed:" : "open:";
    for (size_t i = 0; i < contour.Points(); i++) {
      const OutlinePoint p = contour.Point(i);
      text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
      if (p.type == PointType::Cubic) text += "c";
      if (p.type == PointType::Quadratic) text += "q";
    }
  }
  return text;
}

// Reads into a fresh outline, so the text shows just what this path data adds. Scaling comes
// before rounding to whole units: at 64, 0.4 becomes 25.6 and then 26, and 1.6 becomes 102.4 and
// then 102.
std::string ReadPath(const char* data, double scale = 1) {
  Outline outline;
  Svg::AppendPathToOutline(outline, String(data), scale);
  return Describe(outline);
}

TEST(SvgPathDataTest, Commands) {
  struct TCase {
    const char* data;
    double scale;
    const char* outline;
  };
  // A closed contour repeats its start as its last point, and drawing after z goes on from there.
  // S and T mirror the last control point about the current point: 3,4 about 5,6 gives 7,8, and
  // 5,10 about 10,0 gives 15,-10. With no cubic curve before it, S takes the current point itself.
  // A point equal to the one before it is dropped.
  const TCase cases[] = {
      {"M 0 0 L 10 0 L 10 10 z", 1, "closed: 0,0 10,0 10,10 0,0"},
      {"M 0 0 L 10 0 L 10 10", 1, "open: 0,0 10,0 10,10"},
      {"M 10 10 20 20 30 10", 1, "open: 10,10 20,20 30,10"},
      {"m 10 10 l 5 0", 1, "open: 10,10 15,10"},
      {"M 5 5 L 10 5 L 10 10 z l 5 0", 1, "closed: 5,5 10,5 10,10 5,5 | open: 5,5 10,5"},
      {"M 10-5 L 20 0", 1, "open: 10,-5 20,0"},
      {"M0 0L0.5.5", 10, "open: 0,0 5,5"},
      {"M 0 0 L 1e1 0", 1, "open: 0,0 10,0"},
      {"L 10 10", 1, "open: 0,0 10,10"},
      {"M 0 0 H 10 V 5 h -5 v 5", 1, "open: 0,0 10,0 10,5 5,5 5,10"},
      {"M 0 0 L 10 0 L 10 0 L 20 0", 1, "open: 0,0 10,0 20,0"},
      {"M 0 0 C 1 2 3 4 5 6 S 9 10 11 12", 1, "open: 0,0 1,2c 3,4c 5,6 7,8c 9,10c 11,12"},
      {"M 0 0 S 1 1 2 2", 1, "open: 0,0 0,0c 1,1c 2,2"},
      {"M 0 0 Q 5 10 10 0 T 20 0", 1, "open: 0,0 5,10q 10,0 15,-10q 20,0"},
      {"M 0 0 c 1 2 3 4 5 6 q 1 1 2 2", 1, "open: 0,0 1,2c 3,4c 5,6 6,7q 7,8"},
      {"M 1 1", 1, ""},
      {"M 1 1 z M 2 2 L 3 3", 1, "open: 2,2 3,3"},
      {"M 0 0 L 10 0 M 20 20 L 30 30", 1, "open: 0,0 10,0 | open: 20,20 30,30"},
      {"M 0 0 L 10 0, 20 0", 1, "open: 0,0 10,0 20,0"},
      {"M0,0 L10,0", 1, "open: 0,0 10,0"},
      {"M 0.4 0 L 1.6 0", 64, "open: 26,0 102,0"},
      {"M 1 1 L 2 2", 0, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadPath(c.data, c.scale), c.outline) << c.data;
}

TEST(SvgPathDataTest, ArcsRoundTheirRadiiToWholeUnits) {
  // A radius of 2.4 is drawn as 2: a half circle over the chord of 4.
  Outline outline;
  Svg::AppendPathToOutline(outline, String("M 0 0 A 2.4 2.4 0 0 1 4 0"), 64);
  ASSERT_EQ(outline.Contours(), 1u);
  const Contour& arc = outline.ContourAt(0);
  EXPECT_EQ(arc.Point(arc.Points() - 1), OutlinePoint(256, 0));
  const Rect box = arc.CBox();
  // The bulge of radius 2 is 2 * 64 = 128, and taking the larger side accepts either direction. An
  // unrounded radius of 2.4 would bulge by only 2.4 - 1.33, about 69 units.
  EXPECT_NEAR(std::max(-box.minY, box.maxY), 128, 2);
  // A relative arc ends relative to the current point.
  Outline relative;
  Svg::AppendPathToOutline(relative, String("M 10 10 a 5 5 0 0 1 10 0 L 30 10"), 64);
  ASSERT_EQ(relative.Contours(), 1u);
  const Contour& contour = relative.ContourAt(0);
  EXPECT_EQ(contour.Point(contour.Points() - 2), OutlinePoint(20 * 64, 10 * 64));
  EXPECT_EQ(contour.Point(contour.Points() - 1), OutlinePoint(30 * 64, 10 * 64));
  // Start, arc end and line end make three points, so a fourth proves that the arc was not
  // replaced by a straight line.
  EXPECT_GT(contour.Points(), 3u);
}

TEST(SvgPathDataTest, BadSyntaxIsCorrupt) {
  // A comma may separate two pairs of numbers but may not stand before a command letter, and
  // numbers after z have no command to belong to.
  for (const char* bad : {"M 0 0 B 1 1", "10 10", "M 1 2 3", "M 1 x", "M , 1 2", "M 0 0 L 1 1, L 2 2",
                          "M 0 0 L 1 1 z 5 5", "M 0 0 e", "M 0 0 C 1 2 3"}) {
    Outline outline;
    try {
      Svg::AppendPathToOutline(outline, String(bad), 1);
      ADD_FAILURE() << "'" << bad << "' was accepted";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), KErrorCorrupt) << bad;
    }
  }
}

TEST(SvgPointListTest, PairsWithOptionalCommas) {
  struct TCase {
    const char* points;
    const char* contour;
  };
  // Coordinates come out in 64ths, so 1,2 becomes 64,128. The contour exists before the text is
  // read, which is why empty text gives "open:" and not "".
  const TCase cases[] = {
      {"1,2 3,4", "open: 64,128 192,256"},
      {"1 2 3 4", "open: 64,128 192,256"},
      {"1 ,2\n3, 4", "open: 64,128 192,256"},
      {"1 2 1 2 3 4", "open: 64,128 192,256"},
      {"0.5 0", "open: 32,0"},
      {"", "open:"},
  };
  for (const TCase& c : cases) {
    Outline outline;
    Svg::AppendPointListToContour(outline.AppendContour(), String(c.points));
    EXPECT_EQ(Describe(outline), c.contour) << c.points;
  }
  // Unlike path data, a point list takes a comma only inside a pair, so "1,2,3,4" fails at its
  // second comma.
  for (const char* bad : {"1,2,3,4", ",1 2", "1 2 3", "1 x", "1,,2", "1 2,"}) {
    Contour contour;
    EXPECT_THROW(Svg::AppendPointListToContour(contour, String(bad)), Result) << bad;
  }
}

}  // namespace
}  // namespace VeldspireCore
