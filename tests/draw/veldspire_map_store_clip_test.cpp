// Clipping a tile's map store: line and offset-line copies with their part
// numbers, polygon borders made as lines or ring polygons with no border
// along a cut edge, the "_clip" rectangle (read with checked integers) and
// margins that saturate instead of overflowing.
#include "draw/veldspire_map_store_clip.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_style_compile.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int32_t KInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t KInt32Min = std::numeric_limits<int32_t>::min();

std::unique_ptr<MapObject> ClipSquare(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* attributes = "") {
  return MakeObject(MapObjectType::Polygon, {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, attributes, FeatureInfo(),
                    "area", 7);
}

std::unique_ptr<MapObject> ClipLine(int32_t x, int32_t y) {
  return MakeObject(MapObjectType::Line, {{{x, y}, {x + 50, y}, {x + 90, y + 30}}}, "", FeatureInfo(), "road", 3);
}

TObjectStyle ClipBorderStyle(double width, double offset, uint32_t color) {
  TObjectStyle style;
  style.fill = Paint(Color(0xFF00FF00));
  style.border = Paint(Color(color));
  style.borderWidth = width;
  style.borderOffset = offset;
  return style;
}

bool ClipSameBox(const MapObject& object, const Rect& box) {
  const Rect b = object.CBox();
  return b.minX == box.minX && b.minY == box.minY && b.maxX == box.maxX && b.maxY == box.maxY;
}

}  // namespace

TEST(MapStoreClip, ReadsClipRectangleWithCheckedIntegers) {
  struct Case {
    const char* text;
    bool read;
    Rect rect;
  };
  const Case cases[] = {
      {"0,0,100,100", true, Rect(0, 0, 100, 100)},
      {" -5, +6,\t7,8 trailing", true, Rect(-5, 6, 7, 8)},
      {"-2147483648,0,2147483647,1", true, Rect(KInt32Min, 0, KInt32Max, 1)},
      {"2147483648,0,1,1", false, {}},
      {"0,-2147483649,1,1", false, {}},
      {"0,0,99999999999999999999,1", false, {}},
      {"1,2,3", false, {}},
      {"1;2;3;4", false, {}},
      {"a,b,c,d", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rect rect(1, 1, 1, 1);
    EXPECT_EQ(ReadClipRectangle(String(c.text), rect), c.read);
    const Rect expected = c.read ? c.rect : Rect(1, 1, 1, 1);
    EXPECT_EQ(rect.minX, expected.minX);
    EXPECT_EQ(rect.minY, expected.minY);
    EXPECT_EQ(rect.maxX, expected.maxX);
    EXPECT_EQ(rect.maxY, expected.maxY);
  }
}

TEST(MapStoreClip, ChoosesBorderMakerAndMargin) {
  struct Case {
    double width, offset, scale;
    uint32_t color;
    bool draws, lineMaker;
    int32_t margin;
  };
  const Case cases[] = {
      {0, 0, 1, 0xFF000000, false, true, 0},             // no border
      {4, 0, 1, 0x00000000, false, false, 2},            // invisible border
      {1, 0, 1, 0xFF000000, true, true, 1},              // thin: line maker
      {6, 0, 1, 0x80000000, true, false, 3},             // thick, half-transparent: ring maker
      {6, 0, 1, 0xFF000000, true, true, 3},              // thick, opaque, no offset: line maker
      {6, 2, 1, 0xFF000000, true, false, 5},             // thick with an offset: ring maker
      {2, 5, 1, 0x80000000, true, true, 6},              // width 2 is always a line
      {4, -2, 1, 0x80000000, true, false, 4},            // inset: the band reaches in
      {3, 0, 2.5, 0x80000000, true, false, 4},           // ceil(3.75)
      {1e12, 0, 1, 0x80000000, true, false, KInt32Max},  // huge width saturates
      {4, 1e12, 1, 0x80000000, true, false, KInt32Max},  // huge outward offset saturates
      {2, 0, 1e300, 0xFF000000, true, true, KInt32Max},  // huge scale saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.offset << " " << c.scale);
    const PolygonMapObjectClipper clipper(ClipBorderStyle(c.width, c.offset, c.color), c.scale);
    EXPECT_EQ(clipper.DrawBorder(), c.draws);
    if (c.draws) {
      EXPECT_EQ(clipper.UsesLineMaker(), c.lineMaker);
    }
    EXPECT_EQ(clipper.Margin(), c.margin);
  }
}

TEST(MapStoreClip, PolygonWithoutBorderKeepsPartZero) {
  const PolygonMapObjectClipper clipper(ClipBorderStyle(0, 0, 0xFF000000), 1);
  std::unique_ptr<MapObject> polygon = ClipSquare(10, 10, 50, 50);
  std::vector<std::unique_ptr<MapObject>> extra;
  clipper.Clip(polygon, extra, Rect(0, 0, 100, 100));
  ASSERT_TRUE(polygon);
  EXPECT_EQ(polygon->UserData(), KPartOwnLine);
  EXPECT_TRUE(ClipSameBox(*polygon, Rect(10, 10, 50, 50)));
  EXPECT_TRUE(extra.empty());
}

TEST(MapStoreClip, ThinBorderOfPolygonInsideRunsOnceRound) {
  const PolygonMapObjectClipper clipper(ClipBorderStyle(1, 0, 0xFF000000), 1);
  std::unique_ptr<MapObject> polygon = ClipSquare(10, 10, 50, 50);
  std::vector<std::unique_ptr<MapObject>> extra;
  clipper.Clip(polygon, extra, Rect(0, 0, 100, 100));
  ASSERT_TRUE(polygon);
  EXPECT_EQ(polygon->UserData(), KPartBorderedPolygon);
  EXPECT_TRUE(ClipSameBox(*polygon, Rect(10, 10, 50, 50)));
  ASSERT_EQ(extra.size(), 1u);
  const MapObject& border = *extra[0];
  EXPECT_EQ(border.Type(), MapObjectType::Line);
  EXPECT_EQ(border.UserData(), KPartBorder);
  EXPECT_EQ(border.Id(), 7u);
  ASSERT_EQ(border.Contours(), 1u);
  const ContourView contour = border.ContourByIndex(0);
  EXPECT_FALSE(contour.Closed());
  ASSERT_EQ(contour.Points(), 5u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(contour.Point(i).x, polygon->ContourByIndex(0).Point(i).x);
    EXPECT_EQ(contour.Point(i).y, polygon->ContourByIndex(0).Point(i).y);
  }
  EXPECT_EQ(contour.Point(4).x, contour.Point(0).x);
  EXPECT_EQ(contour.Point(4).y, contour.Point(0).y);
}

// A polygon over the left edge of the rectangle, or just outside it: its
// border is made from the polygon cut at the rectangle grown by the margin,
// so the band along that cut lies outside the rectangle and is clipped away,
// while the real edges keep their band. A border offset outwards still lets
// the fill reach the rectangle's edge where the polygon is cut, and a
// polygon just outside keeps the piece of its border that reaches in.
TEST(MapStoreClip, BorderOfAPolygonOverTheEdge) {
  struct Case {
    const char* name;
    double width, offset;
    uint32_t color;
    bool lineMaker;
    int32_t margin;
    int32_t right;  // the polygon runs from x = -50 to here, y from 20 to 80
    bool filled;    // its fill, cut at x = 0, stays
    void (*checkBorder)(const MapObject& border);
  };
  const Case cases[] = {
      {"half-transparent: ring", 6, 0, 0x80000000, false, 3, 50, true,
       [](const MapObject& band) {
         EXPECT_GE(band.CBox().minX, 0);
         EXPECT_FALSE(band.Contains(1, 50));   // along the cut edge
         EXPECT_FALSE(band.Contains(25, 50));  // the polygon's inside
         EXPECT_TRUE(band.Contains(49, 50));   // the real right edge
         EXPECT_TRUE(band.Contains(51.5, 50));
         EXPECT_TRUE(band.Contains(25, 21));  // the real top edge
       }},
      {"opaque: line", 6, 0, 0xFF000000, true, 3, 50, true,
       [](const MapObject& line) {
         EXPECT_TRUE(ClipSameBox(line, Rect(0, 20, 50, 80)));
         for (size_t c = 0; c < line.Contours(); c++)
           for (size_t i = 0; i < line.ContourByIndex(c).Points(); i++)
             EXPECT_GT(line.ContourByIndex(c).Point(i).x, -1) << "border along the cut";
         // No segment runs along x = 0, where the polygon was cut.
         for (size_t c = 0; c < line.Contours(); c++) {
           const ContourView contour = line.ContourByIndex(c);
           for (size_t i = 1; i < contour.Points(); i++)
             EXPECT_FALSE(contour.Point(i - 1).x == 0 && contour.Point(i).x == 0) << "segment on the cut edge";
         }
       }},
      {"offset outwards", 2, 4, 0xFF000000, true, 5, 50, true,
       [](const MapObject& line) {
         EXPECT_EQ(line.CBox().maxX, 54) << "the right edge's border, 4 out";
         EXPECT_GE(line.CBox().minX, 0);
       }},
      {"offset outwards, polygon just outside", 2, 4, 0xFF000000, true, 5, -2, false,
       [](const MapObject& line) {
         EXPECT_EQ(line.CBox().minX, 0);
         EXPECT_EQ(line.CBox().maxX, 2) << "the border 4 out of the edge at -2";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    [&] {
      const PolygonMapObjectClipper clipper(ClipBorderStyle(c.width, c.offset, c.color), 1);
      ASSERT_EQ(clipper.UsesLineMaker(), c.lineMaker);
      EXPECT_EQ(clipper.Margin(), c.margin);
      std::unique_ptr<MapObject> polygon = ClipSquare(-50, 20, c.right, 80);
      std::vector<std::unique_ptr<MapObject>> extra;
      clipper.Clip(polygon, extra, Rect(0, 0, 100, 100));
      if (c.filled) {
        ASSERT_TRUE(polygon);
        EXPECT_TRUE(ClipSameBox(*polygon, Rect(0, 20, c.right, 80)));
      } else {
        EXPECT_FALSE(polygon) << "no fill inside the rectangle";
      }
      ASSERT_EQ(extra.size(), 1u);
      EXPECT_EQ(extra[0]->Type(), c.lineMaker ? MapObjectType::Line : MapObjectType::Polygon);
      c.checkBorder(*extra[0]);
    }();
  }
}

TEST(MapStoreClip, ClipAttributeNarrowsTheRectangles) {
  const Rect tile(-50, -50, 50, 50);
  const PolygonMapObjectClipper plain(ClipBorderStyle(0, 0, 0), 1);
  const PolygonMapObjectClipper bordered(ClipBorderStyle(6, 0, 0x80000000), 1);
  struct Case {
    const char* name;
    const PolygonMapObjectClipper* clipper;
    const char* attributes;
    bool kept;
    Rect box;
  };
  const Case cases[] = {
      {"narrowed", &plain, "|_clip=0,0,100,100", true, Rect(0, 0, 40, 40)},
      {"narrowed with border", &bordered, "|_clip=0,0,100,100", true, Rect(0, 0, 40, 40)},
      {"off the tile", &plain, "|_clip=200,200,300,300", false, {}},
      {"off the tile with border", &bordered, "|_clip=200,200,300,300", false, {}},
      {"out of range: unnarrowed", &plain, "|_clip=0,0,4294967296,100", true, Rect(-20, -20, 40, 40)},
      {"no attribute", &plain, "", true, Rect(-20, -20, 40, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MapObject> polygon = ClipSquare(-20, -20, 40, 40, c.attributes);
    std::vector<std::unique_ptr<MapObject>> extra;
    c.clipper->Clip(polygon, extra, tile);
    ASSERT_EQ(polygon != nullptr, c.kept);
    if (!c.kept) {
      EXPECT_TRUE(extra.empty());
      continue;
    }
    EXPECT_TRUE(ClipSameBox(*polygon, c.box));
    EXPECT_TRUE(polygon->StringAttributes().Attribute(ClipAttributeKey()).IsEmpty());
    for (const std::unique_ptr<MapObject>& border : extra) {
      EXPECT_TRUE(border->StringAttributes().Attribute(ClipAttributeKey()).IsEmpty());
      EXPECT_GE(border->CBox().minX, 0);
      EXPECT_GE(border->CBox().minY, 0);
    }
  }
  // A polygon over the whole tile ends at the narrowed rectangle itself.
  std::unique_ptr<MapObject> large = ClipSquare(-100, -100, 200, 200, "|_clip=0,0,100,100");
  std::vector<std::unique_ptr<MapObject>> extra;
  plain.Clip(large, extra, tile);
  ASSERT_TRUE(large);
  EXPECT_TRUE(ClipSameBox(*large, Rect(0, 0, 50, 50)));
  EXPECT_TRUE(large->StringAttributes().Attribute(ClipAttributeKey()).IsEmpty());
}

// A margin at the 32-bit limit grows a rectangle near the limits without
// overflowing; the grown rectangle needs no clipping, so the border is the
// whole outline.
TEST(MapStoreClip, SaturatedMarginAtTheLimits) {
  const PolygonMapObjectClipper clipper(ClipBorderStyle(2, 0, 0xFF000000), 1e300);
  ASSERT_EQ(clipper.Margin(), KInt32Max);
  std::unique_ptr<MapObject> polygon =
      ClipSquare(KInt32Max - 100, KInt32Min + 10, KInt32Max - 10, KInt32Min + 100, "|_clip=0,0,1,1");
  std::vector<std::unique_ptr<MapObject>> extra;
  clipper.Clip(polygon, extra, Rect(KInt32Max - 50, KInt32Min, KInt32Max, KInt32Min + 50));
  EXPECT_FALSE(polygon);  // "_clip" far away
  extra.clear();
  polygon = ClipSquare(KInt32Max - 100, KInt32Min + 10, KInt32Max - 10, KInt32Min + 100);
  clipper.Clip(polygon, extra, Rect(KInt32Max - 50, KInt32Min, KInt32Max, KInt32Min + 50));
  ASSERT_TRUE(polygon);
  EXPECT_TRUE(ClipSameBox(*polygon, Rect(KInt32Max - 50, KInt32Min + 10, KInt32Max - 10, KInt32Min + 50)));
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_TRUE(ClipSameBox(*extra[0], Rect(KInt32Max - 100, KInt32Min + 10, KInt32Max - 10, KInt32Min + 100)));
}

TEST(MapStoreClip, LayerStoreClipsLinesAndOffsetCopies) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(
      "<layer name=\"road\"><line width=\"4\" fill=\"black\">"
      "<highlight width=\"1\" fill=\"red\" distance=\"4\"/><highlight width=\"1\" fill=\"blue\" distance=\"-4\"/>"
      "</line></layer>"
      "<layer name=\"area\"><shape fill=\"green\" border=\"black\" borderWidth=\"1\"/></layer>");
  CMapLayerStore roads(*style->layers[0], 0, 0);
  for (int32_t y : {0, 100, 200}) ASSERT_TRUE(roads.Append(ClipLine(0, y)));
  ASSERT_TRUE(roads.Append(ClipLine(5000, 0)));  // outside
  const Rect rect(-1000, -1000, 1000, 1000);
  roads.Clip(*style, rect, 1);
  const MapObjectList& lines = roads.ObjectList(0, MapObjectType::Line);
  ASSERT_EQ(lines.size(), 9u);
  const int64_t parts[] = {0, 0, 0, 65536, 65536, 65536, 65537, 65537, 65537};
  for (size_t i = 0; i < 9; i++) {
    EXPECT_EQ(lines[i]->UserData(), parts[i]) << i;
    EXPECT_EQ(lines[i]->Type(), MapObjectType::Line);
  }
  EXPECT_TRUE(ClipSameBox(*lines[1], Rect(0, 100, 90, 130)));  // inside: unchanged
  EXPECT_EQ(lines[3]->Id(), 0u);
  EXPECT_NE(lines[3]->CBox().minY, 0);  // offset from the line

  CMapLayerStore areas(*style->layers[1], 0, 1);
  std::unique_ptr<MapObject> inside = ClipSquare(10, 10, 50, 50);
  std::unique_ptr<MapObject> outside = ClipSquare(2000, 10, 2050, 50);
  inside->SetUserData(MakeUserData(0, 1));
  outside->SetUserData(MakeUserData(0, 1));
  ASSERT_TRUE(areas.Append(std::move(inside)));
  ASSERT_TRUE(areas.Append(std::move(outside)));
  areas.Clip(*style, rect, 1);
  const MapObjectList& polygons = areas.ObjectList(0, MapObjectType::Polygon);
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0]->UserData(), KPartBorderedPolygon);
  EXPECT_EQ(polygons[1]->UserData(), KPartBorder);
  EXPECT_EQ(polygons[1]->Type(), MapObjectType::Line);
}

// A line of a dashed style, or of one with repeated symbols, cut by the
// rectangle: each piece knows how far along its contour and along the
// whole line it starts, in style pixels (here 2 map units each), so that
// the pattern and the symbols can run on from there. A line not cut starts
// at 0; the lines of a plain solid style record nothing.
TEST(MapStoreClip, CutPiecesOfDashedLinesKnowWhereTheyStart) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(
      "<layer name=\"path\"><line width=\"2\" fill=\"black\" dashArray=\"4 4\"/></layer>"
      "<layer name=\"road\"><line width=\"2\" fill=\"black\"/></layer>"
      "<layer name=\"rail\"><line width=\"2\" fill=\"black\"><repeatedSymbol fill=\"black\" "
      "maxScale=\"100000000\" path=\"M -512 -512 L 512 0 L -512 512 z\"/></line></layer>");
  struct Case {
    const char* name;
    std::vector<std::vector<OutlinePoint>> contours;
    std::vector<double> starts;      // of the pieces along their contours, in order
    std::vector<double> lineStarts;  // along the whole line
  };
  const Case cases[] = {
      {"across the edge", {{{-1500, 0}, {1500, 0}}}, {250}, {250}},
      {"inside", {{{0, 0}, {500, 0}}}, {0}, {0}},
      {"out and back in", {{{-500, 0}, {1500, 0}, {1500, 500}, {-1500, 500}}}, {0, 1500}, {0, 1500}},
      // Back in where it went out: the second piece starts further on.
      {"back in through its way out",
       {{{-1500, 0}, {1500, 0}, {1500, 300}, {0, -600}}},
       {250, (3300 + 583.095) / 2},
       {250, (3300 + 583.095) / 2}},
      {"two contours", {{{-1500, 0}, {1500, 0}}, {{0, -1400}, {0, 0}}}, {250, 200}, {250, 1500 + 200}},
  };
  const Rect rect(-1000, -1000, 1000, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t layer : {0, 1, 2}) {
      SCOPED_TRACE(layer);
      CMapLayerStore store(*style->layers[layer], 0, layer);
      std::unique_ptr<CBasicMapObject> line = MakeObject(MapObjectType::Line, {}, "", FeatureInfo(), "path", 1);
      for (const std::vector<OutlinePoint>& points : c.contours) {
        Contour contour;
        for (const OutlinePoint& p : points) contour.AppendPoint(p);
        line->AppendContour(std::move(contour));
      }
      ASSERT_TRUE(store.Append(std::move(line)));
      store.Clip(*style, rect, 2);
      const MapObjectList& lines = store.ObjectList(0, MapObjectType::Line);
      ASSERT_EQ(lines.size(), 1u);
      ASSERT_EQ(lines[0]->Contours(), c.starts.size());
      const CLineStartDistances& starts = store.LineStartDistances(0);
      EXPECT_EQ(starts.Empty(), layer == 1);
      for (size_t k = 0; k < c.starts.size(); k++) {
        EXPECT_NEAR(starts.Distance(0, k), layer != 1 ? c.starts[k] : 0, 0.75) << "piece " << k;
        EXPECT_NEAR(starts.LineDistance(0, k), layer != 1 ? c.lineStarts[k] : 0, 0.75) << "piece " << k;
      }
    }
  }
}

// The border pieces of a dashed area border cut by the rectangle know how
// far along the polygon's contour they start, from its first point, where
// the software painter starts the pattern (style pixels, here 2 map units
// each): the polygon's first point lies inside, so the border is cut
// there too. The polygons before the borders in the list, and a border
// not cut, start at 0.
TEST(MapStoreClip, CutPiecesOfDashedAreaBordersKnowWhereTheyStart) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(
      "<layer name=\"area\"><shape fill=\"black\" border=\"red\" borderWidth=\"2\" dashArray=\"3 2\"/></layer>");
  CMapLayerStore store(*style->layers[0], 0, 0);
  ASSERT_TRUE(store.Append(ClipSquare(-200, -200, -100, -100)));
  ASSERT_TRUE(store.Append(MakeObject(MapObjectType::Polygon, {{{0, -500}, {1500, -500}, {1500, 500}, {0, 500}}}, "",
                                      FeatureInfo(), "area", 1)));
  store.Clip(*style, Rect(-1000, -1000, 1000, 1000), 2);
  const MapObjectList& polygons = store.ObjectList(0, MapObjectType::Polygon);
  ASSERT_EQ(polygons.size(), 4u);
  const CLineStartDistances& starts = store.BorderStartDistances(0);
  ASSERT_FALSE(starts.Empty());
  EXPECT_EQ(starts.Distance(0, 0), 0);
  EXPECT_EQ(starts.Distance(1, 0), 0);
  EXPECT_EQ(starts.Distance(2, 0), 0) << "the border not cut";
  const MapObject& cut = *polygons[3];
  EXPECT_EQ(cut.UserData(), KPartBorder);
  ASSERT_EQ(cut.Contours(), 2u);
  // Out at (1000, -500) after 1000 units, in again at (1000, 500) after
  // 1500 + 1000 + 500.
  EXPECT_EQ(cut.ContourByIndex(0).Point(0).ToPoint(), Point(0, -500));
  EXPECT_NEAR(starts.Distance(3, 0), 0, 0.75);
  EXPECT_EQ(cut.ContourByIndex(1).Point(0).ToPoint(), Point(1000, 500));
  EXPECT_NEAR(starts.Distance(3, 1), 1500, 0.75);
}

// A dashed border drawn outside the area (an offset) and wide, which a
// solid border would make a ring, is a line dashed as the software painter
// dashes it: along the offset path, which starts beside the polygon's
// first point and runs as its contour does. Its pieces cut by the
// rectangle know how far along that path they start (style pixels, 2 map
// units each): the second piece enters again on the top edge after the
// bottom (1,500), the right side (1,000) and the top's 500, the path lying
// 4 map units out and rounding two corners (about 6.3 units each).
TEST(MapStoreClip, DashedBordersWithAnOffsetAreLinesThatKnowWhereTheyStart) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(
      "<layer name=\"area\"><shape fill=\"black\" border=\"red\" borderWidth=\"4\" borderOffset=\"2\" "
      "dashArray=\"3 2\"/></layer>");
  CMapLayerStore store(*style->layers[0], 0, 0);
  ASSERT_TRUE(store.Append(MakeObject(MapObjectType::Polygon, {{{0, -500}, {1500, -500}, {1500, 500}, {0, 500}}}, "",
                                      FeatureInfo(), "area", 1)));
  store.Clip(*style, Rect(-1000, -1000, 1000, 1000), 2);
  const MapObjectList& polygons = store.ObjectList(0, MapObjectType::Polygon);
  ASSERT_EQ(polygons.size(), 2u);
  const MapObject& border = *polygons[1];
  EXPECT_EQ(border.UserData(), KPartBorder);
  EXPECT_EQ(border.Type(), MapObjectType::Line) << "a line, not a ring";
  ASSERT_EQ(border.Contours(), 2u);
  EXPECT_EQ(border.ContourByIndex(0).Point(0).ToPoint(), Point(0, -504));
  EXPECT_EQ(border.ContourByIndex(1).Point(0).ToPoint(), Point(1000, 504));
  const CLineStartDistances& starts = store.BorderStartDistances(0);
  ASSERT_FALSE(starts.Empty());
  EXPECT_NEAR(starts.Distance(1, 0), 0, 0.75);
  EXPECT_NEAR(starts.Distance(1, 1), (3000 + 2 * 6.3) / 2, 1);
}
