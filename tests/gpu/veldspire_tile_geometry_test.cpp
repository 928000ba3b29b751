// The vertex lists of a GPU tile: lines with their shader codes, dashed
// lines, triangulated areas, bitmap quads and symbols along lines. The
// geometry is built without any GL object.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "gpu/veldspire_logging_graphics_context.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_polygon_adder.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_paint.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_style_compile.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;

namespace {

using TGeomPoints = std::vector<OutlinePoint>;

// A group over the objects, with a line style of the given width.
TVectorObjectGroup GeomGroup(const MapObjectList& objects, TVectorObjectGroup::Kind kind, float width,
                             int32_t roundEnds = 1) {
  TVectorObjectGroup group;
  // The group keeps a pointer to the list, not a copy, so the list must outlive the group. The
  // range runs from first up to, but not including, end.
  group.objects = &objects;
  group.first = 0;
  group.end = static_cast<uint32_t>(objects.size());
  group.kind = kind;
  group.style.width = width;
  group.style.roundEnds = roundEnds;
  group.style.color = 0xFF0000FF;
  return group;
}

struct TGeomTriangle {
  double x[3];
  double y[3];
  int8_t code[3];
};

std::vector<TGeomTriangle> GeomLineTriangles(const TTileVertexData& v, size_t first, size_t count) {
  std::vector<TGeomTriangle> triangles;
  // Here first and count are in vertices: each has two entries in linePositions and one in
  // lineUvCodes. Three vertices in a row make a triangle, and an incomplete one at the end is
  // ignored.
  for (size_t i = first; i + 3 <= first + count; i += 3) {
    TGeomTriangle t;
    for (int k = 0; k < 3; k++) {
      t.x[k] = v.linePositions[(i + k) * 2];
      t.y[k] = v.linePositions[(i + k) * 2 + 1];
      t.code[k] = v.lineUvCodes[i + k];
    }
    triangles.push_back(t);
  }
  return triangles;
}

// The line fragment shader's coverage at a point, evaluated on the code
// interpolated in each triangle that holds the point; the largest wins.
double GeomShaderCoverage(const std::vector<TGeomTriangle>& triangles, double px, double py, double width) {
  // Distances are in half line widths, so h is one pixel and l is the half-width plus half a
  // pixel. Coverage falls from 1 to 0 across one pixel and is exactly 0.5 on the line's edge: for
  // width 4, h is 0.5 and l is 1.25, so distance 1 leaves 0.25, which is half of h.
  const double h = 2.0 / width;
  const double l = (width * 0.5 + 0.5) * h;
  double best = 0;
  for (const TGeomTriangle& t : triangles) {
    // This is twice the signed area of the triangle and the divisor of the weights below, so a
    // triangle without area is skipped before the division.
    const double d = (t.y[1] - t.y[2]) * (t.x[0] - t.x[2]) + (t.x[2] - t.x[1]) * (t.y[0] - t.y[2]);
    if (d == 0) continue;
    const double a = ((t.y[1] - t.y[2]) * (px - t.x[2]) + (t.x[2] - t.x[1]) * (py - t.y[2])) / d;
    const double b = ((t.y[2] - t.y[0]) * (px - t.x[2]) + (t.x[0] - t.x[2]) * (py - t.y[2])) / d;
    const double c = 1 - a - b;
    // The small tolerance lets a point on an edge shared by two triangles count in both, so that
    // rounding leaves no gap between them.
    if (a < -1e-12 || b < -1e-12 || c < -1e-12) continue;
    double u = 0, w = 0;
    const double weights[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
      const int code = t.code[k];
      // A code packs two numbers from -2 upwards, the first in the low four bits and the second
      // above them, each stored with 2 added. Code 66 is 4 * 16 + 2 and gives (0, 2); code 2 gives
      // (0, -2). The quad therefore reaches two half-widths from the centre line, twice as far as
      // the visible line.
      u += weights[k] * (code % 16 - 2);
      w += weights[k] * (code / 16 - 2);
    }
    const double dist = l - std::hypot(u, w);
    const double coverage = dist >= h ? 1.0 : (dist < 0 ? 0.0 : dist / h);
    best = std::max(best, coverage);
  }
  return best;
}

// Whether a point lies within half the line's width (`half`, grown by
// `delta`) of the polyline: beside a segment, round a joint, or round an
// end when the ends are round (flat ends grow and shrink by `delta` too).
bool GeomInsideLine(const TGeomPoints& line, bool roundEnds, double half, double delta, double px, double py) {
  const double r = half + delta;
  const size_t n = line.size();
  for (size_t i = 0; i + 1 < n; i++) {
    const double ax = line[i].x, ay = line[i].y, bx = line[i + 1].x, by = line[i + 1].y;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    // The point is split into its distance along the segment from the first end and its distance
    // from the segment's straight line. Both are divided by the length, so the points of a segment
    // are expected to differ.
    const double along = ((px - ax) * dx + (py - ay) * dy) / length;
    const double across = std::fabs((px - ax) * dy - (py - ay) * dx) / length;
    // Only the outer ends of the polyline move with delta, and only when they are flat. At inner
    // joints the segment stops at its end point, and the circles tested below fill the corner.
    const double low = (i == 0 && !roundEnds) ? -delta : 0;
    const double high = (i + 2 == n && !roundEnds) ? length + delta : length;
    if (along >= low && along <= high && across <= r) return true;
  }
  for (size_t i = 0; i < n; i++) {
    if ((i == 0 || i + 1 == n) && !roundEnds) continue;
    if (std::hypot(px - line[i].x, py - line[i].y) <= r) return true;
  }
  return false;
}

TEST(TileLineGeometryTest, VertexCounts) {
  const struct {
    const char* name;
    TGeomPoints points;
    bool closed;
    bool round;
    size_t vertices;
  } cases[] = {
      {"two points, round ends: quad, cap, end", {{0, 0}, {1000, 0}}, false, true, 12},
      {"two points, flat ends", {{0, 0}, {1000, 0}}, false, false, 6},
      {"closed square: four quads, four joins, no cap", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, true, true, 36},
      {"closed square repeating its first point", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}, true, true, 27},
      {"single point: nothing", {{5, 5}}, false, true, 0},
  };
  // A quad takes 6 vertices and a cap, a join or an end 3 each: two points with round ends give 6
  // + 3 + 3 = 12, and the closed square 4 * 6 + 4 * 3 = 36. When the last point repeats the first,
  // closing adds no segment of length zero, so three sides give 3 * 9 = 27.
  for (const auto& c : cases) {
    TTileVertexData v;
    CLineDrawGroup::AddLine(v, ContourView(c.points.data(), c.points.size(), c.closed), 64, c.round);
    EXPECT_EQ(v.linePositions.size(), c.vertices * 2) << c.name;
    EXPECT_EQ(v.lineUvCodes.size(), c.vertices) << c.name;
  }
}

TEST(TileLineGeometryTest, GroupWidthsAndEnds) {
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {1000, 0}}}));
  TTileVertexData v;
  TVectorObjectStyle style;

  // A level above ground: flat ends.
  auto geometry = CLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 4, 0), 64, 1, style);
  EXPECT_EQ(geometry.range.count, 6u);
  // The half-width is that of the quad, not of the visible line: 4 pixels at 64 tile units each
  // give 256, while the line itself ends at 128. The rest of the quad leaves room for the soft
  // edge.
  EXPECT_DOUBLE_EQ(geometry.halfWidth, 256);

  geometry = CLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 4, 1), 64, 1, style);
  // Build appends to the same vertex data each time, so this range starts after the 6 vertices of
  // the previous call.
  EXPECT_EQ(geometry.range.first, 6u);
  EXPECT_EQ(geometry.range.count, 12u);
  EXPECT_TRUE(geometry.roundEnds);

  // 0.01 pixel: a quad half-width of one tile unit, and no round ends.
  geometry = CLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 0.01f, 1), 64, 1, style);
  // The width comes to 0.01 * 64 = 0.64 tile units, which is raised to 1 so that the quad does not
  // vanish when it is cut to whole units.
  EXPECT_DOUBLE_EQ(geometry.halfWidth, 1.0);
  EXPECT_FALSE(geometry.roundEnds);
  EXPECT_EQ(geometry.range.count, 6u);

  // Objects with user data 1 are not drawn.
  objects[0]->SetUserData(1);
  geometry = CLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 4, 1), 64, 1, style);
  EXPECT_EQ(geometry.range.count, 0u);
}

TEST(TileLineGeometryTest, QuadCodesAndZeroLengthSegment) {
  TTileVertexData v;
  // Two equal points have no direction to take a normal from, so a fixed one stands in and the
  // quad keeps its six vertices.
  const Point points[2] = {Point(100, 200), Point(100, 200)};
  CLineDrawGroup::AddLine(v, ContourView(points, 2, false), 50, false);
  ASSERT_EQ(v.lineUvCodes.size(), 6u);
  // Normal (0, G): A + n first, then A - n.
  EXPECT_EQ(v.linePositions[0], 100);
  EXPECT_EQ(v.linePositions[1], 250);
  EXPECT_EQ(v.linePositions[3], 150);
  // The order is A + n, A - n, B - n, then A + n, B - n, B + n, with 66 on the plus side and 2 on
  // the minus side. The dashed line test relies on the same order.
  const std::vector<int8_t> codes = {66, 2, 2, 66, 2, 66};
  EXPECT_EQ(v.lineUvCodes, codes);
}

TEST(TileLineGeometryTest, BorderPiecesJoinIntoOnePolyline) {
  MapObjectList objects;
  // The square polygon itself (user data 2: its visible border is in the
  // pieces) and its two border pieces.
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{1, 1}, {5, 1}, {5, 7}, {1, 7}}}));
  objects[0]->SetUserData(2);
  objects.push_back(MakeObject(MapObjectType::Line, {{{1, 1}, {5, 1}}}));
  objects.push_back(MakeObject(MapObjectType::Line, {{{5, 1}, {5, 7}}}));
  objects[1]->SetUserData(2);
  objects[2]->SetUserData(2);
  TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KPolygons, 0);
  group.style.borderWidth = 3;
  group.style.borderColor = 0xFF00FF00;
  TTileVertexData v;
  TVectorObjectStyle style;
  // Build reports the style to draw with through its last argument: for a polygon group the
  // border's colour and width take the place of the line's. The range covers the two pieces only,
  // as the polygon with user data 2 adds no vertices of its own.
  const auto geometry = CLineDrawGroup::Build(v, group, 64, 1, style);
  EXPECT_EQ(style.color, Color(0xFF00FF00)) << "the border is drawn";
  EXPECT_EQ(style.width, 3);
  EXPECT_EQ(style.borderWidth, 0);
  // Two quads, a start cap, one join and an end cap.
  EXPECT_EQ(geometry.range.count, 21u);
  int joins = 0;
  for (const TGeomTriangle& t : GeomLineTriangles(v, 0, geometry.range.count)) {
    // Quads use only codes 66 and 2, so a first code of 32, which is (-2, 0), picks out caps and
    // joins. The middle of their first two corners is taken as the centre, within one unit because
    // corners are whole numbers. The caps at (1, 1) and (5, 7) fail the position test.
    if (t.code[0] != 32) continue;
    const double cx = (t.x[0] + t.x[1]) / 2, cy = (t.y[0] + t.y[1]) / 2;
    if (std::fabs(cx - 5) <= 1 && std::fabs(cy - 1) <= 1) joins++;
  }
  EXPECT_EQ(joins, 1) << "one join triangle at (5, 1)";
}

TEST(TileLineGeometryTest, JoiningRules) {
  const struct {
    const char* name;
    std::vector<std::vector<Point>> pieces;
    std::vector<std::vector<Point>> joined;
  } cases[] = {
      {"end to start", {{{1, 1}, {5, 1}}, {{5, 1}, {5, 7}}}, {{{1, 1}, {5, 1}, {5, 7}}}},
      {"end to end: reversed", {{{1, 1}, {5, 1}}, {{5, 7}, {5, 1}}}, {{{1, 1}, {5, 1}, {5, 7}}}},
      {"start to end", {{{5, 1}, {5, 7}}, {{1, 1}, {5, 1}}}, {{{1, 1}, {5, 1}, {5, 7}}}},
      {"start to start: reversed", {{{5, 1}, {5, 7}}, {{5, 1}, {1, 1}}}, {{{1, 1}, {5, 1}, {5, 7}}}},
      {"a piece joining two chains",
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{1, 0}, {2, 0}}},
       {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}},
      {"a joined chain reversed onto a later one",
       {{{0, 0}, {1, 0}}, {{3, 0}, {2, 0}}, {{1, 0}, {2, 0}}},
       {{{3, 0}, {2, 0}, {1, 0}, {0, 0}}}},
      {"apart", {{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}}, {{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<Point>> lines = c.pieces;
    // The lines are joined in place. One that was added to another stays in the vector but is
    // emptied, so callers have to skip empty entries, as the loop below does. In the row with the
    // later chain, the first chain grows to (0, 0), (1, 0), (2, 0), meets the end of the second
    // and is added to it in reverse.
    CLineDrawGroup::JoinPolylines(lines);
    std::vector<std::vector<Point>> kept;
    for (const auto& line : lines)
      if (!line.empty()) kept.push_back(line);
    EXPECT_EQ(kept, c.joined) << c.name;
  }
}

// On sample points round polylines, a point is at least half covered by
// the shader's rule exactly when it lies within half the line's width, up
// to 1/64 pixel.
TEST(TileLineGeometryTest, ShaderCoverageMatchesTheLineWithinA64thOfAPixel) {
  const struct {
    const char* name;
    TGeomPoints line;
    double width;
  } lines[] = {
      {"sharp bend", {{0, 0}, {3000, 0}, {200, 500}}, 10.5},
      {"shallow bends", {{0, 0}, {3000, 0}, {6000, 400}, {9000, 300}}, 3},
      {"zigzag", {{0, 0}, {700, 900}, {1400, -100}, {1500, 1700}}, 6.25},
      {"hairpin", {{0, 0}, {2000, 50}, {0, 100}}, 2},
  };
  for (const auto& c : lines) {
    for (const bool round : {true, false}) {
      MapObjectList objects;
      objects.push_back(MakeObject(MapObjectType::Line, {c.line}));
      TTileVertexData v;
      TVectorObjectStyle style;
      const auto geometry = CLineDrawGroup::Build(
          v, GeomGroup(objects, TVectorObjectGroup::KLines, static_cast<float>(c.width), round ? 1 : 0), 64, 1, style);
      ASSERT_EQ(geometry.roundEnds, round);
      const auto triangles = GeomLineTriangles(v, geometry.range.first, geometry.range.count);
      // The quad's half-width is twice that of the visible line, so half of it is the distance at
      // which coverage must be 0.5.
      const double half = geometry.halfWidth / 2;
      const Rect box = MakeObject(MapObjectType::Line, {c.line})->CBox();
      int checked = 0;
      int wrong = 0;
      // The samples reach 40 units past the line on every side, so paint outside the line is found
      // as well as gaps within it. The fractional steps keep moving the samples against the
      // whole-unit grid of the vertices.
      for (double y = box.minY - half - 40; y <= box.maxY + half + 40; y += 7.3) {
        for (double x = box.minX - half - 40; x <= box.maxX + half + 40; x += 7.9) {
          const bool grown = GeomInsideLine(c.line, round, half, 1, x, y);
          const bool shrunk = GeomInsideLine(c.line, round, half, -1, x, y);
          // The line is tested one tile unit, 1/64 pixel, wider and one unit narrower. Where the
          // two answers differ, the point lies in the band in which either result is accepted.
          if (grown != shrunk) continue;
          checked++;
          const bool covered = GeomShaderCoverage(triangles, x, y, c.width) >= 0.5;
          // All wrong points are counted but only the first five are reported, so that one bad
          // shape does not flood the output.
          if (covered != grown && wrong++ < 5)
            ADD_FAILURE() << c.name << (round ? " round" : " flat") << ": (" << x << ", " << y << ") covered "
                          << covered;
        }
      }
      EXPECT_EQ(wrong, 0) << c.name;
      // Without a lower limit the test would also pass if nearly every point were skipped.
      EXPECT_GT(checked, 10000) << c.name;
    }
  }
}

TEST(TileLineGeometryTest, WideLinesSaturateAtTheTileEdge) {
  // 170 pixels (a 40 m river at zoom 19) near the east edge.
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Line, {{{30000, -2000}, {30000, 2000}}}));
  TTileVertexData v;
  TVectorObjectStyle style;
  // The quad's half-width is 170 * 64 = 10880, so its east side would lie at 40880, beyond the
  // largest 16-bit value, 32767. Wrapped round, it would become -24656 and stretch the quad across
  // the whole tile. The smallest x that can properly occur is 30000 - 10880 = 19120.
  CLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 170), 64, 1, style);
  ASSERT_FALSE(v.linePositions.empty());
  for (size_t i = 0; i < v.linePositions.size(); i += 2)
    EXPECT_GE(v.linePositions[i], 30000 - 10880) << "no x wrapped round to the far side";
  // Fractions are cut towards zero, values out of range stop at the nearest limit, and a NaN
  // becomes 0. The limits have to be applied before the conversion, as C++ leaves the result of
  // converting such a double to a 16-bit integer undefined.
  EXPECT_EQ(TileVertexCoordinate(3.7), 3);
  EXPECT_EQ(TileVertexCoordinate(-3.7), -3);
  EXPECT_EQ(TileVertexCoordinate(40880), 32767);
  EXPECT_EQ(TileVertexCoordinate(-1e12), -32768);
  EXPECT_EQ(TileVertexCoordinate(std::nan("")), 0);
}

TEST(TileLineGeometryTest, DashedLinesCarryTheDistanceAlong) {
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {640, 0}, {640, 320}}, {{0, 100}, {64, 100}}}));
  TTileVertexData v;
  TVectorObjectStyle style;
  const auto geometry =
      CDashedLineDrawGroup::Build(v, GeomGroup(objects, TVectorObjectGroup::KLines, 1), 64, 10, style);
  EXPECT_DOUBLE_EQ(geometry.halfWidth, 64);
  ASSERT_EQ(geometry.range.count, 18u) << "three quads, no caps or joins";
  const std::vector<float>& d = v.dashedLineDistances;
  // First segment: +10 and -10 at its start, -20 and +20 at its end.
  EXPECT_FLOAT_EQ(d[0], 10);
  EXPECT_FLOAT_EQ(d[1], -10);
  // The size is the distance in line widths and the sign tells the side of the line. The 640 units
  // of this segment are 10 widths of 64, so it runs from 10 to 20. A start at 0 would have no sign
  // to tell the two sides apart.
  EXPECT_FLOAT_EQ(d[2], -20);
  EXPECT_FLOAT_EQ(d[5], 20);
  // The second segment goes on from 20 to 25.
  EXPECT_FLOAT_EQ(d[6], 20);
  // Quad k starts at index 6k and has its far end on the plus side at 6k + 5. This segment is 320
  // units long, 5 widths, so 20 becomes 25.
  EXPECT_FLOAT_EQ(d[11], 25);
  // Every contour starts again at 10.
  EXPECT_FLOAT_EQ(d[12], 10);
  EXPECT_FLOAT_EQ(d[17], 11);
}

// Each contour starts one period of the pattern in (the dash total over the
// width, in widths), and on by where its piece starts along its line (style
// pixels over the width), within one period; contours without a start
// given start at the period. The period in widths: a start of the dash
// total in widths would put a line 1.5 pixels wide half a period out.
TEST(TileLineGeometryTest, DashedContoursStartWhereTheirPiecesStartAlongTheLine) {
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {640, 0}}, {{0, 100}, {64, 100}}}));
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 200}, {640, 200}}}));
  CLineStartDistances starts;
  // Dashes start again on every contour: the distances along the whole
  // line are not theirs.
  const TLinePieceStart first[] = {{7, 107}, {33, 140}};
  // The starts go by contour across the whole group, not by object: these two belong to the first
  // object's contours, and the second object's contour has none.
  starts.Append(first, 2);
  const struct {
    float width;
    double period;                  // widths
    std::array<double, 3> offsets;  // widths into the period
  } cases[] = {
      {1, 10, {7, 3, 0}},
      {1.5f, 10 / 1.5, {7 / 1.5, 33 / 1.5 - 3 * 10 / 1.5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TTileVertexData v;
    TVectorObjectStyle style;
    TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KLines, c.width);
    group.lineStarts = &starts;
    CDashedLineDrawGroup::Build(v, group, 64, 10, style);
    ASSERT_EQ(v.dashedLineDistances.size(), 18u);
    // Each contour is a single quad, so entry 6k is where contour k starts. At width 1.5 the
    // period is 6.667 widths; 33 pixels are 22 widths, three whole periods take 20 of them, and
    // the remaining 2 put the second contour's start at 8.667.
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(v.dashedLineDistances[6 * k], c.period + c.offsets[k], 1e-4) << k;
  }
}

// ---- areas ----

struct TGeomArea {
  double area = 0;
  int clockwise = 0;
  size_t triangles = 0;
};

TGeomArea GeomAreaOf(const std::vector<int16_t>& p, size_t first = 0) {
  TGeomArea result;
  for (size_t i = first * 2; i + 6 <= p.size(); i += 6) {
    // Coordinates are turned into doubles before multiplying, because the product of two
    // differences of 16-bit values can exceed a 32-bit integer. With y upwards a positive result
    // means counter-clockwise. Areas are added without their sign, so triangles lying on each
    // other count twice and show as an excess.
    const double cross = (double(p[i + 2]) - p[i]) * (double(p[i + 5]) - p[i + 1]) -
                         (double(p[i + 3]) - p[i + 1]) * (double(p[i + 4]) - p[i]);
    result.area += std::fabs(cross) / 2;
    if (cross < 0) result.clockwise++;
    result.triangles++;
  }
  return result;
}

TEST(TilePolygonAdderTest, OddRuleAndOrientation) {
  const TGeomPoints outer = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  const TGeomPoints outerClockwise = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
  const TGeomPoints hole = {{250, 250}, {750, 250}, {750, 750}, {250, 750}};
  const TGeomPoints overlap = {{500, 500}, {1500, 500}, {1500, 1500}, {500, 1500}};
  const struct {
    const char* name;
    std::vector<TGeomPoints> contours;
    double area;
  } cases[] = {
      {"square with a hole", {outer, hole}, 1000000 - 250000},
      {"clockwise square with the hole the same way round", {outerClockwise, hole}, 750000},
      {"bow-tie", {{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}, 500000},
      {"overlapping squares", {outer, overlap}, 2000000 - 2 * 250000},
      {"vertical line", {{{5, 0}, {5, 100}, {5, 300}}}, 0},
      {"two points", {{{5, 0}, {50, 100}}}, 0},
  };
  // An area counts as inside when it is enclosed an odd number of times, whichever way the
  // contours run. The bow-tie gives two triangles of 1000 * 500 / 2 = 250000 each. The two squares
  // share 250000, which is taken from both, leaving 1500000.
  for (const auto& c : cases) {
    Outline path;
    for (const auto& contour : c.contours) {
      Contour& added = path.AppendContour();
      for (const OutlinePoint& p : contour) added.AppendPoint(p);
      added.SetClosed(true);
    }
    std::vector<int16_t> out;
    TPolygonAdder<int16_t> adder(out);
    // The return value counts vertices, each of them two numbers here. Every contour is closed
    // first, as a fill needs closed outlines.
    const size_t added = adder.AddPolygon(path, nullptr, false);
    EXPECT_EQ(added * 2, out.size()) << c.name;
    const TGeomArea area = GeomAreaOf(out);
    EXPECT_NEAR(area.area, c.area, 1) << c.name;
    EXPECT_EQ(area.clockwise, 0) << c.name << ": every triangle counter-clockwise";
    // The area alone could come out right with a triangle in the wrong place, so in the cases with
    // a hole the centre of each triangle is checked too.
    if (c.contours.size() == 2 && c.contours[1] == hole) {
      for (size_t i = 0; i + 6 <= out.size(); i += 6) {
        const double cx = (out[i] + out[i + 2] + out[i + 4]) / 3.0;
        const double cy = (out[i + 1] + out[i + 3] + out[i + 5]) / 3.0;
        EXPECT_FALSE(cx > 250 && cx < 750 && cy > 250 && cy < 750) << "a triangle in the hole";
      }
    }
  }
}

// Crossings fall between whole tile units: stored truncated towards zero.
TEST(TilePolygonAdderTest, CrossingsAreTruncatedTowardsZero) {
  for (const int side : {1, -1}) {
    Outline path;
    Contour& c = path.AppendContour();
    for (const OutlinePoint& p : TGeomPoints{{0, 0}, {7 * side, 10}, {7 * side, 0}, {0, 10}}) c.AppendPoint(p);
    c.SetClosed(true);
    std::vector<int16_t> out;
    TPolygonAdder<int16_t>(out).AddPolygon(path, nullptr, false);
    bool found = false;
    // The two diagonals cross at x = 3.5 or -3.5. Cut towards zero these become 3 and -3, whereas
    // rounding down would give -4 on the negative side; that is why the shape is tested on both
    // sides of zero.
    for (size_t i = 0; i + 2 <= out.size(); i += 2) found |= out[i] == 3 * side && out[i + 1] == 5;
    EXPECT_TRUE(found) << "the crossing at (" << 3.5 * side << ", 5)";
  }
}

TEST(TilePolygonAdderTest, HeightsPerPointAndAtCrossings) {
  // A bow-tie whose crossing at (500, 500) lies between heights 0 and 100.
  Outline path;
  Contour& c = path.AppendContour();
  for (const OutlinePoint& p : TGeomPoints{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}) c.AppendPoint(p);
  c.SetClosed(true);
  const float z[4] = {0, 100, 0, 100};
  std::vector<float> out;
  TPolygonAdder<float> adder(out);
  // With the last argument true, z holds one height for each point in path order. The two
  // triangles have 6 vertices, now of three numbers each, 18 in all. Both diagonals run from
  // height 0 to 100 and cross halfway, so either one gives 50.
  ASSERT_EQ(adder.AddPolygon(path, z, true), 6u);
  ASSERT_EQ(out.size(), 18u);
  for (size_t i = 0; i < out.size(); i += 3) {
    if (out[i] == 500 && out[i + 1] == 500) {
      EXPECT_NEAR(out[i + 2], 50, 1e-3) << "the crossing's height";
    }
    if (out[i] == 1000 && out[i + 1] == 1000) {
      EXPECT_EQ(out[i + 2], 100);
    }
  }
  // One height for the whole path.
  const float flat = 7.5f;
  // The adder holds a reference to this vector and appends to it, so it can be used again once the
  // vector is cleared.
  out.clear();
  adder.AddPolygon(path, &flat, false);
  for (size_t i = 2; i < out.size(); i += 3) EXPECT_EQ(out[i], 7.5f);
}

TEST(TileAreaGeometryTest, PolygonAndHachureGroupsSkipBorderPieces) {
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{0, 0}, {640, 0}, {640, 640}, {0, 640}}}));
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {640, 0}}}));
  objects[1]->SetUserData(2);
  TTileVertexData v;
  const TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KPolygons, 0);
  // The square alone gives two triangles, 6 vertices. The line with user data 2 lies in the same
  // group and must add nothing to either the fill or the hachure, which go into separate position
  // lists.
  const TVertexRange fill = CPolygonDrawGroup::Build(v, group);
  EXPECT_EQ(fill.count, 6u);
  EXPECT_NEAR(GeomAreaOf(v.polygonPositions).area, 640 * 640, 1);
  const TVertexRange hatch = CHachureDrawGroup::Build(v, group);
  EXPECT_EQ(hatch.count, 6u);
  EXPECT_EQ(v.hachurePositions.size(), 12u);
}

// ---- bitmaps and patterns ----

// An 8-bit array object over the box whose pixel in column x, row y is
// x + 16 y (row 0 at the south edge), with a grey palette when asked.
std::unique_ptr<CBasicArrayMapObject> GeomBitmapObject(const Rect& box, int width, int height, bool palette) {
  auto object = std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain"), nullptr, 1, 0);
  Contour& contour = object->AppendContour();
  for (const OutlinePoint& p :
       TGeomPoints{{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}})
    contour.AppendPoint(p);
  contour.SetClosed(true);
  std::shared_ptr<Palette> colours;
  if (palette) {
    colours = std::make_shared<Palette>();
    // Index 0 is fully transparent and all the others are opaque greys equal to their index, so a
    // colour read back shows which pixel it came from.
    for (uint32_t i = 0; i < 256; i++) colours->push_back(Color::FromRgba(i, i, i, i == 0 ? 0 : 255));
  }
  Bitmap bitmap(BitmapType(palette ? BitmapType::KPalette8Bit : BitmapType::KMono8Bit), width, height, 0, colours);
  for (int y = 0; y < height; y++) {
    // The column is in the low four bits and the row above them, so the first pixel of a cut
    // bitmap shows where the cut began. The value fits a byte for up to 16 columns and 16 rows.
    for (int x = 0; x < width; x++) bitmap.Row(static_cast<uint32_t>(y))[x] = static_cast<uint8_t>(x + 16 * y);
  }
  object->SetBitmap(std::move(bitmap));
  return object;
}

TEST(TileAreaGeometryTest, BitmapQuadsAndCuts) {
  const struct {
    const char* name;
    Rect box;
    bool palette;
    bool groupPalette;
    size_t textures;
    Rect quad;
    uint32_t width;
    uint32_t height;
    uint8_t firstPixel;
  } cases[] = {
      {"exactly the tile", Rect(-16384, -16384, 16384, 16384), false, false, 1, Rect(-16384, -16384, 16384, 16384), 8,
       4, 0},
      {"half beyond the east edge: the western half", Rect(-16384, -16384, 16384 + 32768, 16384), false, false, 1,
       Rect(-16384, -16384, 16384, 16384), 4, 4, 0},
      {"half beyond the south edge: the northern rows", Rect(-16384, -16384 - 32768, 16384, 16384), false, false, 1,
       Rect(-16384, -16384, 16384, 16384), 8, 2, 32},
      {"wholly outside", Rect(20000, 0, 30000, 100), false, false, 0, Rect(), 0, 0, 0},
      {"no palette in a palette group: skipped", Rect(0, 0, 100, 100), false, true, 0, Rect(), 0, 0, 0},
      {"a palette in a mask group: skipped", Rect(0, 0, 100, 100), true, false, 0, Rect(), 0, 0, 0},
  };
  // Only whole columns and rows inside the tile are kept. In the east case 8 columns span 65536
  // units, 8192 each, so 4 of them cover the tile. In the south case each row is 16384 high, the
  // two lowest lie outside, and the first one kept is row 2, with the value 2 * 16 = 32.
  for (const auto& c : cases) {
    MapObjectList objects;
    objects.push_back(GeomBitmapObject(c.box, 8, 4, c.palette));
    TTileVertexData v;
    TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KTextures, 0);
    group.palette = c.groupPalette;
    const TVertexRange range = CTextureDrawGroup::Build(v, group, c.groupPalette);
    // The count here is of bitmaps, one for each quad, not of vertices.
    ASSERT_EQ(range.count, c.textures) << c.name;
    if (c.textures == 0) {
      EXPECT_TRUE(v.texturePositions.empty()) << c.name;
      continue;
    }
    // Each code names a corner of the quad: 1 is added for the east side and 2 for the north side,
    // so 0 is south-west and 3 north-east. The six codes follow the order of the positions
    // compared below.
    const std::vector<int8_t> codes = {0, 3, 2, 0, 1, 3};
    EXPECT_EQ(v.textureCornerCodes, codes) << c.name;
    const std::vector<int16_t> quad = {
        static_cast<int16_t>(c.quad.minX), static_cast<int16_t>(c.quad.minY), static_cast<int16_t>(c.quad.maxX),
        static_cast<int16_t>(c.quad.maxY), static_cast<int16_t>(c.quad.minX), static_cast<int16_t>(c.quad.maxY),
        static_cast<int16_t>(c.quad.minX), static_cast<int16_t>(c.quad.minY), static_cast<int16_t>(c.quad.maxX),
        static_cast<int16_t>(c.quad.minY), static_cast<int16_t>(c.quad.maxX), static_cast<int16_t>(c.quad.maxY)};
    EXPECT_EQ(v.texturePositions, quad) << c.name;
    const Bitmap& part = *v.bitmaps[0];
    EXPECT_EQ(part.Width(), c.width) << c.name;
    EXPECT_EQ(part.Height(), c.height) << c.name;
    EXPECT_EQ(part.Row(0)[0], c.firstPixel) << c.name;
  }
}

TEST(TileAreaGeometryTest, PaletteBitmapsBecomeOpaqueColour) {
  MapObjectList objects;
  objects.push_back(GeomBitmapObject(Rect(0, 0, 640, 640), 8, 4, true));
  TTileVertexData v;
  TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KTextures, 0);
  group.palette = true;
  ASSERT_EQ(CTextureDrawGroup::Build(v, group, true).count, 1u);
  const Bitmap& part = *v.bitmaps[0];
  ASSERT_EQ(part.Type().BitsPerPixel(), 32u);
  // Pixel (0, 0) is index 0, transparent: it takes its right-hand
  // neighbour, grey 1, opaque, in red, green, blue, alpha order.
  const uint8_t* p = part.Row(0);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(p[3], 255);
  // Pixel (5, 1) is grey 21.
  const uint8_t* q = part.Row(1) + 5 * 4;
  EXPECT_EQ(q[0], 21);
  EXPECT_EQ(q[3], 255);
}

// A paint server whose pattern is a given bitmap.
class TGeomPattern final : public PaintServer {
 public:
  explicit TGeomPattern(Bitmap bitmap) : m_bitmap(std::move(bitmap)) {}
  // The return type needs its namespace because the method's own name hides the type inside the
  // class.
  VeldspireCore::Color Color(int, int) const override { return 0; }
  // The pointer leads to the server's own bitmap, so the server must live as long as a group that
  // uses it.
  const Bitmap* Texture() const override { return &m_bitmap; }
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color) const override { return nullptr; }

 private:
  Bitmap m_bitmap;
};

TEST(TileAreaGeometryTest, PatternsAtAlpha128) {
  Bitmap pattern(BitmapType(BitmapType::KColor32Bit), 2, 2);
  const uint8_t pixels[16] = {255, 0, 128, 255, 0, 0, 0, 0, 200, 100, 50, 10, 1, 2, 3, 4};
  std::copy(pixels, pixels + 16, pattern.Data());
  const TGeomPattern server(std::move(pattern));
  MapObjectList objects;
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{0, 0}, {640, 0}, {640, 640}, {0, 640}}}));
  TVectorObjectGroup group = GeomGroup(objects, TVectorObjectGroup::KPolygons, 0);
  group.style.paintServer = &server;
  group.style.color = 0x80FFFFFF;
  TTileVertexData v;
  // An empty bitmap goes in first, so the pattern has to report its real index, 1, and a fixed 0
  // would be noticed.
  v.bitmaps.push_back(std::make_unique<Bitmap>());
  CRepeatingTextureDrawGroup::TGeometry geometry;
  ASSERT_TRUE(CRepeatingTextureDrawGroup::Build(v, group, geometry));
  EXPECT_EQ(geometry.textureIndex, 1u);
  EXPECT_EQ(geometry.textureWidth, 2.0f);
  EXPECT_EQ(geometry.range.count, 6u);
  // Reordered to red, green, blue, alpha, then every byte times 128/255.
  const uint8_t expected[16] = {128, 64, 0, 128, 0, 0, 0, 0, 5, 25, 50, 100, 2, 2, 1, 1};
  EXPECT_TRUE(std::equal(expected, expected + 16, v.bitmaps[1]->Data()));

  const TGeomPattern empty{Bitmap()};
  group.style.paintServer = &empty;
  // The refusal must come before anything is added, so the list still holds two bitmaps
  // afterwards.
  EXPECT_FALSE(CRepeatingTextureDrawGroup::Build(v, group, geometry)) << "a pattern without pixels";
  EXPECT_EQ(v.bitmaps.size(), 2u);
}

TEST(TileAreaGeometryTest, AbgrToRgba) {
  Bitmap bitmap(BitmapType(BitmapType::KColor32Bit), 2, 1);
  const uint8_t pixels[8] = {0x80, 0x10, 0x20, 0x30, 0x00, 0x10, 0x20, 0x30};
  std::copy(pixels, pixels + 8, bitmap.Data());
  AbgrToRgba(bitmap);
  // The first pixel has its four bytes reversed. The second has alpha 0 and is left exactly as it
  // was.
  const uint8_t expected[8] = {0x30, 0x20, 0x10, 0x80, 0x00, 0x10, 0x20, 0x30};
  EXPECT_TRUE(std::equal(expected, expected + 8, bitmap.Data()));
}

TEST(TileAreaGeometryTest, LoggingContextRecordsShapesOnly) {
  int shapes = 0;
  CLoggingGraphicsContext context(Rect(0, 0, 512, 512), [&](const MPath&) { shapes++; });
  EXPECT_EQ(context.DrawShape(Outline(Rect(0, 0, 64, 64))), KErrorNone);
  EXPECT_EQ(shapes, 1);
  Bitmap bitmap(BitmapType(BitmapType::KMono8Bit), 1, 1);
  try {
    // The call is expected to throw, so reaching the next statement is the failure. Catching the
    // exception by hand allows its error code to be compared as well.
    context.DrawBitmap(bitmap, Point(0, 0));
    ADD_FAILURE() << "a bitmap was drawn";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
  }
  // The context calls its function without testing it first, so an empty one throws as soon as a
  // shape is drawn.
  CLoggingGraphicsContext empty(Rect(0, 0, 512, 512), nullptr);
  EXPECT_THROW(empty.DrawShape(Outline(Rect(0, 0, 64, 64))), std::bad_function_call);
}

}  // namespace

namespace {

// ---- symbols along lines ----

const char KGeomArrowSheet[] =
    "<layer name=\"road\"><line width=\"8\" fill=\"white\"><oneWayArrow maxScale=\"100000000\" fill=\"#806020\" "
    "path=\"M -400 -300 L 400 0 L -400 300 z\"/></line></layer>";

struct TGeomArrows {
  // The group holds bare pointers to the symbol owned by this style and to the object list of this
  // same struct. A copy's group would still point at the original's list, so the struct is filled
  // in place through a reference.
  std::shared_ptr<CMapStyle> style;
  TVectorObjectGroup group;
  MapObjectList objects;
};

void GeomArrowGroup(TGeomArrows& arrows, uint32_t info) {
  arrows.style = VeldspireTest::CompileSheet(KGeomArrowSheet);
  // These assertions return from the function when they fail, which is only possible in one that
  // returns void; hence the result comes back through the parameter.
  ASSERT_TRUE(arrows.style);
  const TLineStyle& line = arrows.style->layers[0]->styles[0]->style.line;
  ASSERT_TRUE(line.repeatedSymbol);
  arrows.objects.push_back(
      MakeObject(MapObjectType::Line, {{{-16000, -100}, {16000, -100}}}, "", VeldspireTest::RawFeatureInfo(info)));
  arrows.group = GeomGroup(arrows.objects, TVectorObjectGroup::KLines, 8);
  arrows.group.style.repeatedSymbol = line.repeatedSymbol.get();
  arrows.group.style.symbolInterval = static_cast<float>(line.symbolGap);
  arrows.group.style.symbolColor = line.symbolColor;
  arrows.group.style.flags = TVectorObjectStyle::KOneWayArrow;
}

// The x of each arrow's tip minus the mean x of its corners, and its area.
void GeomArrowShape(const std::vector<int16_t>& p, size_t triangle, double& lead, double& area) {
  const size_t i = triangle * 6;
  const double xs[3] = {double(p[i]), double(p[i + 2]), double(p[i + 4])};
  const double mean = (xs[0] + xs[1] + xs[2]) / 3;
  // The tip is the corner whose x lies furthest from the mean. For corners at -400, 400 and -400
  // the mean is -133, the tip is 533 away and the others 267. The lead is thus positive for an
  // arrow pointing east and negative for one pointing west.
  const double far = std::fabs(xs[0] - mean) > std::fabs(xs[1] - mean)
                         ? (std::fabs(xs[0] - mean) > std::fabs(xs[2] - mean) ? xs[0] : xs[2])
                         : (std::fabs(xs[1] - mean) > std::fabs(xs[2] - mean) ? xs[1] : xs[2]);
  lead = far - mean;
  area =
      std::fabs((xs[1] - xs[0]) * (double(p[i + 5]) - p[i + 1]) - (double(p[i + 3]) - p[i + 1]) * (xs[2] - xs[0])) / 2;
}

TEST(TileSymbolGeometryTest, OneWayArrowsAcrossTheWholeTile) {
  constexpr uint32_t KRoadInfo = 0x80000001;
  const struct {
    const char* name;
    uint32_t info;
    int direction;
  } cases[] = {
      {"two-way road: none", KRoadInfo, 0},
      {"one-way", KRoadInfo | FeatureInfo::KOneWay, 1},
      {"one-way backwards: reversed", KRoadInfo | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward, -1},
  };
  // The arrow's size as the software drawing gives it, on a path in pixels.
  TGeomArrows reference;
  GeomArrowGroup(reference, KRoadInfo | FeatureInfo::KOneWay);
  std::vector<int16_t> drawn;
  TPolygonAdder<int16_t> referenceAdder(drawn);
  CLoggingGraphicsContext context(Rect(0, 0, 512, 512),
                                  [&](const MPath& shape) { referenceAdder.AddPolygon(shape, nullptr, false); });
  const Point straight[2] = {Point(64 * 10, 64 * 100), Point(64 * 500, 64 * 100)};
  // Drawing into the logging context passes each arrow's outline to the adder above, so the
  // reference shape is made into triangles in the same way as the tile's arrows.
  reference.group.style.repeatedSymbol->DrawRepeated(context, nullptr, ContourView(straight, 2, false), false, 0,
                                                     reference.group.style.symbolInterval,
                                                     reference.group.style.symbolColor);
  ASSERT_GE(drawn.size(), 6u);
  double referenceLead = 0, referenceArea = 0;
  GeomArrowShape(drawn, 0, referenceLead, referenceArea);

  for (const auto& c : cases) {
    TGeomArrows arrows;
    GeomArrowGroup(arrows, c.info);
    TTileVertexData v;
    const TVertexRange range = CRepeatedPolygonDrawGroup::Build(v, arrows.group);
    // The arrow flag is set on the group in every case, so it is the object's own feature info
    // that decides whether arrows appear and which way they point.
    if (c.direction == 0) {
      EXPECT_EQ(range.count, 0u) << c.name;
      continue;
    }
    ASSERT_GT(range.count, 0u) << c.name;
    size_t west = 0, east = 0;
    for (size_t t = 0; t < range.count / 3; t++) {
      double lead = 0, area = 0;
      GeomArrowShape(v.polygonPositions, t, lead, area);
      // Corners are cut to whole tile units, so the size may differ slightly from place to place.
      EXPECT_NEAR(area, referenceArea, referenceArea * 0.01) << c.name << ": the software drawing's size";
      EXPECT_NEAR(lead, c.direction * referenceLead, 2) << c.name;
      (v.polygonPositions[t * 6] < 0 ? west : east)++;
    }
    // Spaced as on screen along the whole 500-pixel line, both halves.
    const double expected = 32000.0 / 64 / arrows.group.style.symbolInterval;
    EXPECT_NEAR(double(west + east), expected, 2) << c.name;
    EXPECT_NEAR(double(west), double(east), 2) << c.name;
  }
}

// The arrows of a group (each one triangle), sorted, each as its three
// corners.
std::vector<std::array<int, 6>> GeomArrowTriangles(const TGeomArrows& arrows, const MapObjectList& objects,
                                                   const CLineStartDistances* starts) {
  TVectorObjectGroup group = arrows.group;
  group.objects = &objects;
  group.first = 0;
  group.end = uint32_t(objects.size());
  group.lineStarts = starts;
  TTileVertexData v;
  const TVertexRange range = CRepeatedPolygonDrawGroup::Build(v, group);
  std::vector<std::array<int, 6>> triangles;
  for (size_t t = 0; t < range.count / 3; t++) {
    std::array<int, 6> corners;
    // The range counts vertices of two numbers each, hence the factor 2; six numbers in a row are
    // the three corners of one arrow.
    for (size_t k = 0; k < 6; k++) corners[k] = v.polygonPositions[2 * (range.first + 3 * t) + k];
    triangles.push_back(corners);
  }
  // Sorting makes the result independent of the order in which pieces are drawn, so a whole line
  // and a cut one can be compared entry by entry.
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// A line of two contours, whole, and the same line cut as a tile cuts it,
// its first contour leaving the tile between x = -12000 and -9013 and
// coming back, the pieces knowing where they start along it: the pieces
// carry the whole line's arrows but for those beyond the tile, keeping
// its spacing across the cut and from contour to contour; with an
// interval of 0 the one arrow stands on the first piece only. Each piece
// going on from the end of the one before put the arrows after the cut
// elsewhere.
TEST(TileSymbolGeometryTest, CutPiecesPlaceTheArrowsOfTheWholeLine) {
  const uint32_t info = 0x80000001 | FeatureInfo::KOneWay;
  MapObjectList whole;
  whole.push_back(MakeObject(MapObjectType::Line, {{{-16000, -100}, {-2000, -100}}, {{-2000, 300}, {15000, 300}}}, "",
                             VeldspireTest::RawFeatureInfo(info)));
  MapObjectList cut;
  cut.push_back(
      MakeObject(MapObjectType::Line,
                 {{{-16000, -100}, {-12000, -100}}, {{-9013, -100}, {-2000, -100}}, {{-2000, 300}, {15000, 300}}}, "",
                 VeldspireTest::RawFeatureInfo(info)));
  CLineStartDistances starts;
  // Each pair gives the piece's start within its own contour and then along the whole line, in
  // pixels. The second piece begins at -9013, 6987 units after -16000. The third opens a new
  // contour, so its first value is 0, while the whole line has already run 14000 units.
  const TLinePieceStart pieces[] = {{0, 0}, {6987 / 64.0, 6987 / 64.0}, {0, 14000 / 64.0}};
  starts.Append(pieces, 3);
  for (const float interval : {0.0f, 13.0f, 40.0f}) {
    SCOPED_TRACE(interval);
    TGeomArrows arrows;
    GeomArrowGroup(arrows, info);
    arrows.group.style.symbolInterval = interval;
    // The arrows away from the part beyond the tile (3 pixels either side).
    auto away = [](const std::vector<std::array<int, 6>>& triangles) {
      std::vector<std::array<int, 6>> kept;
      for (const std::array<int, 6>& t : triangles) {
        const double x = (t[0] + t[2] + t[4]) / 3.0;
        // The limits are the ends of the cut moved out by 3 * 64 = 192 units: -12000 - 192 and
        // -9013 + 192. Arrows near the cut are dropped from both lists, as they may be present in
        // only one of them.
        if (x < -12192 || x > -8821) kept.push_back(t);
      }
      return kept;
    };
    const std::vector<std::array<int, 6>> expected = away(GeomArrowTriangles(arrows, whole, nullptr));
    const std::vector<std::array<int, 6>> drawn = away(GeomArrowTriangles(arrows, cut, &starts));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t t = 0; t < drawn.size(); t++)
      for (size_t k = 0; k < 6; k++) EXPECT_NEAR(drawn[t][k], expected[t][k], 1) << t << " " << k;
  }
}

// A compiled style is read by all tile threads at once.
TEST(TileSymbolGeometryTest, FourThreadsShareOneStyle) {
  TGeomArrows arrows;
  GeomArrowGroup(arrows, 0x80000001 | FeatureInfo::KOneWay);
  std::vector<int16_t> results[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&arrows, &results, t] {
      for (int round = 0; round < 20; round++) {
        // Each thread has its own vertex data and writes only its own entry of the results, so the
        // group and the style behind it are the only things shared. If drawing changed the style,
        // the threads could disturb each other and the lists would differ.
        TTileVertexData v;
        CRepeatedPolygonDrawGroup::Build(v, arrows.group);
        results[t] = std::move(v.polygonPositions);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(results[0].empty());
  for (int t = 1; t < 4; t++) EXPECT_EQ(results[t], results[0]);
}

}  // namespace
