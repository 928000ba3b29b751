// What the map painter draws of each object: polygon colours and borders,
// extruded buildings (also from heights that do not fit), lines with their
// casings, colours, symbols, highlights and bridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "draw/veldspire_map_painter.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_painter_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The size in pixels of each display in these tests. Object positions and probed pixels are
// written for it, so a smaller display would push rectangles, lines and probes off the frame.
constexpr int KObjectsWidth = 200;
constexpr int KObjectsHeight = 100;

// A rectangle of display pixels as a polygon of the map.
Vdm1Object PixelRectangle(PainterMap& map, double x0, double y0, double x1, double y1,
                          std::vector<std::string> attributes = {}) {
  // The corners run from bottom left through bottom right and top right to top left, since display
  // rows grow downwards. The attributes are texts of the form "name=value" that the painter reads
  // from the object.
  return PainterPolygon({map.At(x0, y1), map.At(x1, y1), map.At(x1, y0), map.At(x0, y0)}, std::move(attributes));
}

// The pixel of a frame of the map drawn with the parameters.
class TFrame {
 public:
  // The frame is drawn completely in the constructor, so At can be called at once and a later
  // change to the map does not show in it. Without a parameter object Draw gets a null pointer.
  TFrame(PainterMap& map, std::shared_ptr<CMapDrawParam> param = nullptr)
      : m_gc(map.Map().Engine(), KObjectsWidth, KObjectsHeight) {
    map.Map().Draw(m_gc, std::move(param));
  }
  Color At(int x, int y) { return m_gc.Bitmap()->ColorFunction()(*m_gc.Bitmap(), x, y); }

 private:
  C32BitColorBitmapGraphicsContext m_gc;
};

// The map's objects are placed by display pixels, which needs a map first:
// one to place them by, one to draw them.
template <typename F>
std::unique_ptr<PainterMap> MapOf(const std::string& style, double pixelsPerMetre, F objects) {
  // The placing map has no objects but the same style, size and scale as the map that is returned.
  // If one of these differed, the two maps could turn the same pixel into different positions and
  // the objects would miss the probed pixels.
  PainterMap placing({}, style, KObjectsWidth, KObjectsHeight, pixelsPerMetre);
  return std::make_unique<PainterMap>(objects(placing), style, KObjectsWidth, KObjectsHeight, pixelsPerMetre);
}

const Color KBlue(String("blue"));
const Color KRed(String("#ff0000"));
const Color KGreen(String("#00ff00"));
// The background colour of a frame, expected wherever no object is drawn.
const Color KGrey(0xFFD3D3D3);

TEST(MapPainterPolygonTest, ObjectColoursOverrideTheStylesFillAndBorder) {
  auto map = MapOf("<layer name=\"area\"><shape fill=\"blue\" border=\"#00ff00\" borderWidth=\"2\"/></layer>", 0.5,
                   [](PainterMap& m) {
                     // The rectangles are 50 pixels wide with gaps of 10, so a border of one does
                     // not reach the next. All probes lie on row 50, half way between the edges at
                     // 20 and 80, clear of the horizontal borders.
                     return PainterLayers{{"area",
                                           {PixelRectangle(m, 10, 20, 60, 80, {"_color="}),
                                            PixelRectangle(m, 70, 20, 120, 80, {"_color=red"}),
                                            PixelRectangle(m, 130, 20, 180, 80, {"_border_color=red"})}}};
                   });
  TFrame frame(*map);
  EXPECT_EQ(frame.At(35, 50), KBlue) << "an empty colour keeps the style's";
  // A 2 pixel border centred on the edge at x = 10 covers 9 to 11, so pixel 10 lies wholly in it.
  // The same holds for the edges at 70 and 130, while the fill is probed 25 pixels inside.
  EXPECT_EQ(frame.At(10, 50), KGreen);
  EXPECT_EQ(frame.At(95, 50), KRed) << "\"_color\" fills";
  EXPECT_EQ(frame.At(70, 50), KGreen) << "\"_color\" leaves the border";
  EXPECT_EQ(frame.At(155, 50), KBlue) << "\"_border_color\" leaves the fill";
  EXPECT_EQ(frame.At(130, 50), KRed) << "\"_border_color\" colours the border";
}

TEST(MapPainterPolygonTest, InsetAndOffsetBorders) {
  struct TCase {
    const char* shape;
    // The probed column on row 50. The rectangle spans columns 50 to 150, so lower columns lie
    // outside its left edge.
    int x;
    Color expected;
  };
  // The columns lie close to both limits of a band. Inset, it covers 50 to 54: 47 is background,
  // 50 and 53 are border, 55 is fill. Offset, its centre is at 48 and it covers 46 to 50: 44 is
  // background, 46 and 49 are border, 51 is fill.
  const TCase cases[] = {
      // A band 4 pixels wide just inside the edge at x = 50.
      {"insetBorder=\"yes\" borderWidth=\"4\"", 47, KGrey},
      {"insetBorder=\"yes\" borderWidth=\"4\"", 50, KGreen},
      {"insetBorder=\"yes\" borderWidth=\"4\"", 53, KGreen},
      {"insetBorder=\"yes\" borderWidth=\"4\"", 55, KBlue},
      {"insetBorder=\"yes\" borderWidth=\"4\"", 95, KBlue},
      // A stroke 4 pixels wide centred 2 pixels outside the edge.
      {"borderOffset=\"2\" borderWidth=\"4\"", 44, KGrey},
      {"borderOffset=\"2\" borderWidth=\"4\"", 46, KGreen},
      {"borderOffset=\"2\" borderWidth=\"4\"", 49, KGreen},
      {"borderOffset=\"2\" borderWidth=\"4\"", 51, KBlue},
  };
  for (const TCase& c : cases) {
    const std::string style =
        std::string("<layer name=\"area\"><shape fill=\"blue\" border=\"#00ff00\" ") + c.shape + "/></layer>";
    auto map = MapOf(style, 0.5, [](PainterMap& m) {
      return PainterLayers{{"area", {PixelRectangle(m, 50, 20, 150, 80)}}};
    });
    TFrame frame(*map);
    // The offset path is flattened: its colour may differ by a trace of
    // coverage.
    const Color drawn = frame.At(c.x, 50);
    // A tolerance of 24 cannot confuse the expected colours: blue, green and the grey background
    // differ from one another by more than 200 in at least one channel.
    EXPECT_NEAR(drawn.Red(), c.expected.Red(), 24) << c.shape << " at x " << c.x;
    EXPECT_NEAR(drawn.Green(), c.expected.Green(), 24) << c.shape << " at x " << c.x;
    EXPECT_NEAR(drawn.Blue(), c.expected.Blue(), 24) << c.shape << " at x " << c.x;
  }
}

// The shapes drawn for one building, after the background.
std::vector<TRecordingContext::TShape> BuildingShapes(double pixelsPerMetre, std::vector<std::string> heights,
                                                      bool buildings3D) {
  // The style takes the height from the object, so the texts in heights decide what is extruded:
  // "_t" gives the top and "_b" the bottom.
  const std::string style = "<layer name=\"building\"><shape fill=\"#808080\" height=\"yes\"/></layer>";
  auto map = MapOf(style, pixelsPerMetre, [&](PainterMap& m) {
    return PainterLayers{{"building", {PixelRectangle(m, 90, 40, 110, 60, heights)}}};
  });
  auto param = std::make_shared<CMapDrawParam>();
  param->draw3DBuildings = buildings3D;
  // Without labels the recorded shapes are the background and the faces of the building, which
  // makes their count meaningful.
  param->drawLabels = false;
  TRecordingContext gc(Rect(0, 0, KObjectsWidth, KObjectsHeight));
  map->Map().Draw(gc, param);
  // The background is the first shape of a frame and is left out, so index 0 of the result is the
  // first shape of the building.
  return std::vector<TRecordingContext::TShape>(gc.shapes.begin() + 1, gc.shapes.end());
}

TEST(MapPainterPolygonTest, BuildingsAreExtrudedWhenTallEnoughOnTheDisplay) {
  const Color grey(0xFF808080);
  // The flat drawing also serves as the reference for the footprint: its corners are compared with
  // those of the roof below, so both must be drawn at the same scale.
  const std::vector<TRecordingContext::TShape> flat = BuildingShapes(2, {"_t=10"}, false);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].paint.color, grey);

  const std::vector<TRecordingContext::TShape> faces = BuildingShapes(2, {"_t=10"}, true);
  ASSERT_GE(faces.size(), 2u) << "walls, then the roof";
  // The roof is drawn after the walls and is therefore the last shape, however many walls were
  // recorded.
  const TRecordingContext::TShape& roof = faces.back();
  Color roofColor = grey;
  roofColor.Blend(Color(0xFFFFFFFF), 147);
  EXPECT_EQ(roof.paint.color, roofColor) << "the roof's shade is 147";
  ASSERT_EQ(roof.path.Contours(), 1u);
  const ContourView roofPoints = roof.path.ContourByIndex(0);
  const ContourView base = flat[0].path.ContourByIndex(0);
  // Each base corner is searched among all roof points, because the roof's contour may start at
  // another corner or run the other way. Coordinates are in 1/64 pixel and y grows downwards, so
  // up means subtracting: 310/64 is about 4.84 pixels.
  for (size_t i = 0; i < base.Points(); i++) {
    bool found = false;
    for (size_t j = 0; j < roofPoints.Points(); j++)
      found |= roofPoints.Point(j).ToPoint() == Point(base.Point(i).x, base.Point(i).y - 310);
    EXPECT_TRUE(found) << "each corner 310/64 pixels up: corner " << i;
  }

  struct TCase {
    const char* name;
    double pixelsPerMetre;
    std::vector<std::string> heights;
    bool buildings3D;
  };
  // Each case must fall back to the flat footprint. The offset grows with height times scale:
  // "_t=10" gives 310 at 2 pixels per metre and about 16 at 0.1. At 2 pixels per metre that is 31
  // per unit of height, so 1e12 would need 3.1e13, far above the 32-bit limit of 2147483647.
  const TCase flatCases[] = {
      {"16/64 of a pixel tall", 0.1, {"_t=10"}, true},
      {"3D buildings off", 2, {"_t=10"}, false},
      {"top equal to bottom", 2, {"_t=10", "_b=10"}, true},
      {"a height whose offset does not fit 32 bits", 2, {"_t=1e12"}, true},
      {"a bottom whose offset does not fit 32 bits", 2, {"_t=1e13", "_b=1e12"}, true},
      {"a height that is not a number", 2, {"_t=nan"}, true},
  };
  for (const TCase& c : flatCases) {
    const std::vector<TRecordingContext::TShape> shapes = BuildingShapes(c.pixelsPerMetre, c.heights, c.buildings3D);
    // One shape in the plain fill colour means neither walls nor a shaded roof were drawn. The
    // assertion also protects the access to the first element.
    ASSERT_EQ(shapes.size(), 1u) << c.name;
    EXPECT_EQ(shapes[0].paint.color, grey) << c.name;
  }
}

// The strokes of a frame of lines, after the background, as "colour cap
// width" texts.
struct TLineFrame {
  // Whole recorded strokes in drawing order, with paint, pen and path, so that tests can check
  // colour, cap, dashes and position.
  std::vector<TRecordingContext::TStroke> strokes;
  std::vector<TRecordingContext::TShape> shapes;
};
// Draws the lines in a layer named "road", which the style must define. A change is applied to the
// first style of the first layer, after the map is built and before it is drawn, so that style has
// to be the line. Without a change the compiled style is used as it is.
TLineFrame DrawLines(const std::string& style, std::vector<Vdm1Object> lines,
                     const std::function<void(TLineStyle&)>& change = nullptr) {
  PainterMap map({{"road", std::move(lines)}}, style, KObjectsWidth, KObjectsHeight, 0.5);
  // The compiled style drops borders too thin to draw; a change made here
  // gives the painter one anyway.
  if (change) change(map.Map().Style()->layers[0]->styles[0]->style.line);
  auto param = std::make_shared<CMapDrawParam>();
  param->drawLabels = false;
  TRecordingContext gc(Rect(0, 0, KObjectsWidth, KObjectsHeight), map.Map().Engine());
  map.Map().Draw(gc, param);
  // The background is a shape, not a stroke, so one element is dropped from the shapes and none
  // from the strokes.
  return {gc.strokes, std::vector<TRecordingContext::TShape>(gc.shapes.begin() + 1, gc.shapes.end())};
}

// A horizontal line across the display at pixel row y.
Vdm1Object Row(double y, uint32_t featureInfo = 0, std::vector<std::string> attributes = {}) {
  // Size and scale must match those in DrawLines, or row y would not come out at pixel row y.
  PainterMap placing({}, "<layer name=\"road\"/>", KObjectsWidth, KObjectsHeight, 0.5);
  // The line runs from left to right. The tests of arrows and highlights depend on this direction.
  return PainterLine({placing.At(20, y), placing.At(180, y)}, std::move(attributes), featureInfo);
}

// The cast comes before the shift so that a negative level is shifted as an unsigned number, and
// the mask keeps the result from spilling into neighbouring bits.
uint32_t PainterLevelBits(int level) { return (uint32_t(level) << FeatureInfo::KLevelShift) & FeatureInfo::KLevelMask; }

// The base value to which the line tests add bits for level, one-way direction and driving side.
constexpr uint32_t KRoad = 0x280 | 3;

TEST(MapPainterLineTest, CasingsOfAGroupComeBeforeItsLinesAndFollowTheStyle) {
  // Two crossing roads of two layers in one group.
  PainterMap placing({}, "<layer name=\"a\"/>", KObjectsWidth, KObjectsHeight, 0.5);
  const std::string cased = " width=\"6\" border=\"#000000\" borderWidth=\"1\"";
  // The roads cross at pixel (100, 50). If each road drew its casing and then its fill, the black
  // casing of the second would cut through the red fill of the first there.
  PainterMap map({{"a", {PainterLine({placing.At(20, 50), placing.At(180, 50)})}},
                  {"b", {PainterLine({placing.At(100, 10), placing.At(100, 90)})}}},
                 "<layerGroup><layer name=\"a\"><line fill=\"#ff0000\"" + cased +
                     "/></layer><layer name=\"b\"><line fill=\"#00ff00\"" + cased + "/></layer></layerGroup>",
                 KObjectsWidth, KObjectsHeight, 0.5);
  auto param = std::make_shared<CMapDrawParam>();
  param->drawLabels = false;
  // This context keeps shapes and strokes in a single list of texts, which makes the order across
  // both kinds visible.
  TEventContext gc(Rect(0, 0, KObjectsWidth, KObjectsHeight));
  map.Map().Draw(gc, param);
  const std::string black = "stroke " + ColorText(Color(0xFF000000));
  // The expected order is the background, both casings, then both fills in the order of the
  // layers.
  EXPECT_EQ(gc.events, (std::vector<std::string>{"shape " + ColorText(KGrey), black, black, "stroke " + ColorText(KRed),
                                                 "stroke " + ColorText(KGreen)}))
      << "no casing across the junction";

  struct TCase {
    const char* name;
    std::string line;
    uint32_t featureInfo;
    size_t casings;
    // Compared for each casing found, so it has no effect in the case that expects none.
    LineCap cap;
  };
  // Two conditions give butt ends independently: a level other than 0, as in the third case, and a
  // truncated line, as in the fourth, which is still at level 0.
  const TCase cases[] = {
      {"1.5 pixels wide: no casing", "width=\"1.5\" border=\"black\" borderWidth=\"0.5\"", 0, 0, LineCap::Round},
      {"level 0: round ends", "width=\"6\" border=\"black\" borderWidth=\"1\"", KRoad, 1, LineCap::Round},
      {"level 1: butt ends", "width=\"6\" border=\"black\" borderWidth=\"1\"", KRoad | PainterLevelBits(1), 1,
       LineCap::Butt},
      {"truncated: butt ends", "width=\"6\" border=\"black\" borderWidth=\"1\" truncationAtStart=\"3\"", KRoad, 1,
       LineCap::Butt},
  };
  for (const TCase& c : cases) {
    const TLineFrame frame =
        DrawLines("<layer name=\"road\"><line fill=\"white\" " + c.line + "/></layer>", {Row(50, c.featureInfo)});
    size_t casings = 0;
    for (const auto& stroke : frame.strokes) {
      // The fill is white and the border black, so colour alone tells a casing from the line
      // itself.
      if (stroke.paint.color != Color(0xFF000000)) continue;
      casings++;
      EXPECT_EQ(stroke.pen.cap, c.cap) << c.name;
      EXPECT_EQ(stroke.pen.dashArray, nullptr) << c.name << ": casings are solid";
    }
    EXPECT_EQ(casings, c.casings) << c.name;
  }

  const auto thinCasings = [](bool dashed) {
    const TLineFrame frame = DrawLines("<layer name=\"road\"><line width=\"1.5\" fill=\"white\"/></layer>", {Row(50)},
                                       [&](TLineStyle& line) {
                                         line.borderWidth = 0.5;
                                         line.borderColor = Paint(Color(0xFF000000));
                                         if (dashed)
                                           line.dashArray = std::make_shared<DashArray>(std::vector<double>{4, 2});
                                       });
    return std::count_if(frame.strokes.begin(), frame.strokes.end(),
                         [](const auto& stroke) { return stroke.paint.color == Color(0xFF000000); });
  };
  EXPECT_EQ(thinCasings(false), 0) << "a line narrower than 2 pixels gets no casing";
  EXPECT_EQ(thinCasings(true), 1) << "unless it is dashed";
}

TEST(MapPainterLineTest, ColourOverridesOneWayArrowsAndBridges) {
  // The line with its own colour comes first on purpose: a colour that stayed set after it would
  // show in the second stroke.
  const TLineFrame colours = DrawLines("<layer name=\"road\"><line width=\"3\" fill=\"blue\"/></layer>",
                                       {Row(30, 0, {"_color=red"}), Row(60)});
  ASSERT_EQ(colours.strokes.size(), 2u);
  EXPECT_EQ(colours.strokes[0].paint.color, KRed);
  EXPECT_EQ(colours.strokes[1].paint.color, KBlue) << "the next line of the style is in the style's colour";

  // The arrow's shapes: none without the one-way bit.
  const std::string arrows =
      "<layer name=\"road\"><line width=\"8\" fill=\"white\"><oneWayArrow maxScale=\"1000000\" "
      "path=\"M -512 -512 L 512 0 L -512 512 z\"/></line></layer>";
  // The road itself is a stroke and the background is already removed, so the shapes left over are
  // the arrows.
  const auto shapesOf = [&](uint32_t info) { return DrawLines(arrows, {Row(50, info)}).shapes; };
  EXPECT_TRUE(shapesOf(KRoad).empty());
  EXPECT_TRUE(shapesOf(KRoad | FeatureInfo::KOneWayBackward).empty()) << "bit 26 alone is not one-way";
  const auto forward = shapesOf(KRoad | FeatureInfo::KOneWay);
  const auto backward = shapesOf(KRoad | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward);
  ASSERT_FALSE(forward.empty());
  ASSERT_FALSE(backward.empty());
  // The arrow's tip lies further from its centre than its base: ahead of
  // it along the line (left to right), or behind it when reversed.
  const auto pointsAhead = [](const MPath& arrow) {
    // For the x values -512, 512, -512 the mean is about -171: the maximum lies 683 from it and
    // the minimum 341, so the arrow points right. Reversed, the distances change places. The
    // comparison does not depend on the arrow's size or position, but it needs a horizontal line.
    const ContourView points = arrow.ContourByIndex(0);
    double minX = 1e18, maxX = -1e18, sum = 0;
    for (size_t i = 0; i < points.Points(); i++) {
      minX = std::min(minX, double(points.Point(i).x));
      maxX = std::max(maxX, double(points.Point(i).x));
      sum += points.Point(i).x;
    }
    const double centre = sum / double(points.Points());
    return maxX - centre > centre - minX;
  };
  EXPECT_TRUE(pointsAhead(forward[0].path));
  EXPECT_FALSE(pointsAhead(backward[0].path)) << "reversed against the line";

  // A bridge width alone adds no stroke, so the one counted here is the line. The next frame
  // differs by the border, which adds a stroke on either side before the line.
  const TLineFrame plainBridge =
      DrawLines("<layer name=\"road\"><line width=\"6\" fill=\"white\"/><bridge width=\"10\"/></layer>",
                {Row(50, 0x280 | FeatureInfo::KBridge)});
  EXPECT_EQ(plainBridge.strokes.size(), 1u) << "no side and no shadow: no bridge graphics";
  const TLineFrame sidedBridge = DrawLines(
      "<layer name=\"road\"><line width=\"6\" fill=\"white\"/><bridge width=\"10\" borderWidth=\"1\" "
      "border=\"black\"/></layer>",
      {Row(50, 0x280 | FeatureInfo::KBridge)});
  ASSERT_EQ(sidedBridge.strokes.size(), 3u) << "two sides, then the line";
  EXPECT_EQ(sidedBridge.strokes[0].paint.color, Color(0xFF000000));
}

// The mean y in pixels of a recorded stroke.
double MeanY(const TRecordingContext::TStroke& stroke) {
  // Reads the first contour, which must have at least one point. Coordinates are in 1/64 pixel,
  // hence the division. On a horizontal line the points share nearly the same y, so the mean is
  // the row of the stroke, however many points it has.
  const ContourView points = stroke.path.ContourByIndex(0);
  double sum = 0;
  for (size_t i = 0; i < points.Points(); i++) sum += points.Point(i).y / 64.0;
  return sum / double(points.Points());
}

TEST(MapPainterLineTest, HighlightsSwapSidesOnRoadsDrivenOnTheLeft) {
  // Returns the row of the first red stroke, which is the highlight since the line itself is
  // white.
  const auto highlightY = [](const char* distance, uint32_t info) {
    const TLineFrame frame =
        DrawLines(std::string("<layer name=\"road\"><line width=\"4\" fill=\"white\"><highlight width=\"1\" "
                              "fill=\"red\" distance=\"") +
                      distance + "\"/></line></layer>",
                  {Row(50, info)});
    for (const auto& stroke : frame.strokes)
      if (stroke.paint.color == KRed) return MeanY(stroke);
    // An ASSERT macro returns without a value and cannot be used in a lambda that returns a
    // number. The 0 returned instead lies 50 pixels from the line, so the distance checks fail
    // too.
    ADD_FAILURE() << "no highlight at distance " << distance;
    return 0.0;
  };
  // The names stand for the sign of the distance. The test requires opposite sides but does not
  // fix which one is above the line.
  const double right = highlightY("3", KRoad);
  const double left = highlightY("-3", KRoad);
  EXPECT_NEAR(std::abs(right - 50), 3, 0.5);
  EXPECT_NEAR(std::abs(left - 50), 3, 0.5);
  // The product is negative exactly when the highlights lie on different sides of row 50, for
  // example 3 times -3.
  EXPECT_LT((right - 50) * (left - 50), 0) << "opposite sides";
  // Driving on the left must act like a change of sign: 3 lands where -3 did, and the reverse. The
  // tolerance of 0.01 is below one coordinate step of 1/64 pixel, so the positions have to agree
  // practically exactly.
  EXPECT_NEAR(highlightY("3", KRoad | FeatureInfo::KDriveOnLeft), left, 0.01);
  EXPECT_NEAR(highlightY("-3", KRoad | FeatureInfo::KDriveOnLeft), right, 0.01);
}

}  // namespace
