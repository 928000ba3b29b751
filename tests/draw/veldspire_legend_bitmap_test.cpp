// Legend bitmaps: the layout of lines and samples, the "[legend]" blend
// style, route data cached per route serial, the turn line, the scale bar
// (its round lengths, its colours and its length against GeographicLib's
// GeodSolve) and the height-profile diagram (its labels, its room and the
// position dot).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_blend_style.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Land, roads, paths and the route; no style for the samples' points.
const char* const KLegendSheet =
    "<layer name='land'><shape fill='#f2efe9'/></layer>"
    "<layer name='land/major'><shape fill='#add19e' border='#6a9a40' borderWidth='1'/></layer>"
    "<layer name='road/major'><line width='6' fill='#f8d070' border='#b08020' borderWidth='1'/></layer>"
    "<layer name='path'><line width='2' fill='#c04040'/></layer>"
    "<layer name='route'><line width='5' fill='#3060ff'/></layer>";
constexpr uint32_t KRouteBlue = 0xFFFF6030;

// The colour of a pixel of a 32-bit bitmap, as stored (premultiplied; the
// same for opaque pixels).
Color LegendPixel(const Bitmap& bitmap, uint32_t x, uint32_t y) {
  const uint8_t* p = bitmap.Data() + y * uint32_t(bitmap.RowBytes()) + 4 * x;
  return Color(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// How many pixels of the bitmap have exactly the colour.
size_t CountLegendPixels(const Bitmap& bitmap, Color color) {
  size_t count = 0;
  for (uint32_t y = 0; y < bitmap.Height(); y++)
    for (uint32_t x = 0; x < bitmap.Width(); x++)
      if (LegendPixel(bitmap, x, y) == color) count++;
  return count;
}

}  // namespace

// A framework of the test map with the legend sheet, and legends of it.
class LegendBitmapTest : public testing::Test {
 protected:
  void SetUp() override {
    m_framework = NewFramework(m_file, FrameworkSheet(KLegendSheet));
    ASSERT_TRUE(m_framework);
    ASSERT_EQ(m_framework->SetResolutionDpi(72), KErrorNone);
    ASSERT_EQ(m_framework->SetScaleDenominator(25000), KErrorNone);
  }

  std::unique_ptr<Legend> NewLegend(uint32_t style) {
    Result result(KErrorGeneral);
    std::unique_ptr<Legend> legend = Legend::New(result, *m_framework, style);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    return legend;
  }

  std::unique_ptr<Bitmap> Draw(Legend& legend, double width, const char* unit = nullptr) {
    Result result(KErrorGeneral);
    std::unique_ptr<Bitmap> bitmap = legend.CreateBitmap(result, width, unit, Point(0, 0), 0);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    EXPECT_TRUE(bitmap);
    return bitmap;
  }

  FrameworkMapFile m_file;
  std::unique_ptr<Framework> m_framework;
};

TEST_F(LegendBitmapTest, NothingToShowGivesAnEmptyBitmapAndNoError) {
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  EXPECT_EQ(Draw(*legend, 100)->Width(), 0u) << "no lines";
  // The sheet has no style for stations: the only line is not shown.
  legend->AddMapObjectLine(MapObjectType::Point, String("amenity/minor"), FeatureInfo(FeatureType(20110)), String(),
                           String("station"));
  std::unique_ptr<Bitmap> bitmap = Draw(*legend, 100);
  EXPECT_EQ(bitmap->Width(), 0u);
  EXPECT_EQ(bitmap->Height(), 0u);
  EXPECT_FALSE(legend->Lines()[0].shown);

  legend->AddTextLine(String("title"));
  Result result(KErrorGeneral);
  EXPECT_EQ(legend->CreateBitmap(result, -1, nullptr, Point(0, 0), 0)->Width(), 0u) << "a negative width";
  EXPECT_EQ(result, KErrorNone);
  bitmap = Draw(*legend, 100);
  EXPECT_EQ(bitmap->Width(), 100u) << "the width asked for";
  EXPECT_GT(bitmap->Height(), 0u);

  // The map described has gone.
  m_framework.reset();
  EXPECT_EQ(legend->CreateBitmap(result, 100, nullptr, Point(0, 0), 0)->Width(), 0u);
  EXPECT_EQ(result, KErrorNone);
}

TEST_F(LegendBitmapTest, AScaleLineTakesTwoCentimetresOfTheWidthForItsLabelColumn) {
  // 2 cm at 72 dots per inch is 57 pixels: a 200-pixel legend has no label
  // column and its samples take the whole inner width; a 30-pixel one has
  // a label column of 27 pixels.
  struct Case {
    int32_t width;
    int32_t margin;
    int32_t sampleWidth;
  };
  for (const Case c : {Case{200, 8, 200 - 0 - 16}, Case{30, 0, 30 - 27}}) {
    std::unique_ptr<Legend> legend = NewLegend(0);
    ASSERT_TRUE(legend);
    legend->SetMarginWidth(c.margin, nullptr);
    legend->AddScaleLine();
    Draw(*legend, c.width);
    EXPECT_EQ(legend->LegendFramework().Map()->DisplayWidth(), c.sampleWidth) << c.width;
  }
}

TEST_F(LegendBitmapTest, RightAlignedSampleLabelsEndAtTheLabelColumn) {
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->SetAlignment(Align::Right);
  legend->SetTextColor(Color(0xFF000000));
  legend->SetBackgroundColor(Color(0xFFFFFFFF));
  legend->AddMapObjectLine(MapObjectType::Line, String("road/major"), FeatureInfo(FeatureType(0)), String(),
                           String("motorway"));
  legend->AddMapObjectLine(MapObjectType::Line, String("path"), FeatureInfo(FeatureType(17)), String(),
                           String("a much longer label"));
  const std::unique_ptr<Bitmap> bitmap = Draw(*legend, 300);
  const int32_t margin = legend->Settings().marginWidth;
  const int32_t L = 300 - legend->LegendFramework().Map()->DisplayWidth() - 2 * margin;
  ASSERT_GT(L, margin);
  // The rightmost dark pixel of each label row, left of the samples.
  const int32_t rowHeight = legend->Settings().minLineHeight;
  for (int line = 0; line < 2; line++) {
    int32_t right = -1;
    for (int32_t y = margin + line * rowHeight; y < margin + (line + 1) * rowHeight; y++)
      for (int32_t x = 0; x < L + margin; x++)
        if (LegendPixel(*bitmap, uint32_t(x), uint32_t(y)).Red() < 128) right = std::max(right, x);
    EXPECT_LE(right, L - 1) << line;
    EXPECT_GE(right, L - 3) << line;
  }
}

TEST_F(LegendBitmapTest, TheLegendBlendStyleTintsTheBackgroundOnlyWithAVisibleColour) {
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->SetBackgroundColor(Color(0xFFFFFFFF));
  legend->AddTextLine(String("title"));
  for (const uint32_t main : {0x00000000u, 0x80000000u}) {
    BlendStyleSet set(1);
    set[0].layers = String("[legend]");
    set[0].mainColor = Color(main);
    set[0].textColor = Color(0xFF0000FF);
    m_framework->SetBlendStyle(&set);
    const std::unique_ptr<Bitmap> bitmap = Draw(*legend, 100);
    Color expected(0xFFFFFFFF);
    expected.Blend(Color(main));
    EXPECT_EQ(LegendPixel(*bitmap, 2, bitmap->Height() / 2), expected) << std::hex << main;
    EXPECT_EQ(legend->Settings().backgroundColor, Color(0xFFFFFFFF)) << "restored after the draw";
  }
}

TEST_F(LegendBitmapTest, ATurnLineWordsTheTurnAndDrawsItsDiagramOnlyWhileTurning) {
  std::unique_ptr<Legend> legend = NewLegend(Legend::KTurnLook);
  ASSERT_TRUE(legend);
  legend->AddTurnLine(false);
  EXPECT_EQ(Draw(*legend, 200)->Width(), 0u) << "no route, no label: nothing shown";

  auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr);
  route->Distance = 1000;
  NavigatorTurn turn;
  turn.Turn.Type = TurnType::Left;
  turn.Turn.Continue = false;
  turn.Turn.TurnAngle = -90;
  turn.Distance = 40;
  turn.ToName = String("Mill Lane");
  legend->OnRoute(route);
  legend->OnTurn(turn, nullptr, nullptr, 0, 0);
  legend->OnState(NavigationState::OffRoute);
  const std::unique_ptr<Bitmap> plain = Draw(*legend, 200);
  const String generated = legend->Lines().back().label;
  EXPECT_EQ(generated, turn.CreateInstructions(m_framework->Map()->Engine(), route->Profile, "", true, false, nullptr,
                                               NavigationState::OffRoute, nullptr, 0, 0));
  EXPECT_FALSE(generated.IsEmpty());

  legend->OnState(NavigationState::Turn);
  // A new turn (the state alone does not change the serial).
  legend->OnTurn(turn, nullptr, nullptr, 0, 0);
  const std::unique_ptr<Bitmap> turning = Draw(*legend, 200);
  EXPECT_GT(turning->Height(), plain->Height()) << "the diagram is taller than the text";
  EXPECT_EQ(CountLegendPixels(*plain, Color(KRouteBlue)), 0u);
  EXPECT_GT(CountLegendPixels(*turning, Color(KRouteBlue)), 20u) << "drawn in the route's colour";

  // An instruction set by the application replaces the generated one.
  legend->SetTurnInstruction(String("Keep going"));
  Draw(*legend, 200);
  EXPECT_EQ(legend->Lines().back().label, String("Keep going"));
}

TEST_F(LegendBitmapTest, TheLegendRendersAsReviewed) {
  ASSERT_EQ(m_framework->SetResolutionDpi(144), KErrorNone);
  std::unique_ptr<Legend> legend =
      NewLegend(Legend::KTitle | Legend::KScaleInTitle | Legend::KSampleLines | Legend::KScaleLine);
  ASSERT_TRUE(legend);
  const std::unique_ptr<Bitmap> bitmap = Draw(*legend, 50, "mm");
  EXPECT_TRUE(MatchesRenderCase(*bitmap, "legend"));
}

// ---------------------------------------------------------------------------
// The scale bar

TEST(ScaleBarLengthTest, RoundLengthsInTheUnitsOfTheLine) {
  struct Case {
    double metres;
    bool metric;
    int32_t divisions;
    int64_t power;
    const char* unit;
    bool thousands;
  };
  const Case cases[] = {
      {230, true, 2, 100, "m", false},       // 0, 100, 200 m
      {9400, true, 8, 1000, "km", true},     // 9 divisions made 8: 0, 2, 4, 6, 8 km
      {1500, false, 1, 1000, " yd", false},  // 932 thousandths of a mile: 1640 yards
      {5000, false, 3, 1000, " mi", true},   // 3107 thousandths: 0, 1, 2, 3 miles
      {0.5, true, 1, 1, "m", false},         // half a metre rounds to one
      {70, true, 6, 10, "m", false},         // 7 divisions made 6
  };
  for (const Case& c : cases) {
    TScaleBarLength length;
    ASSERT_TRUE(ChooseScaleBarLength(c.metres, c.metric, length)) << c.metres;
    EXPECT_EQ(length.divisions, c.divisions) << c.metres;
    EXPECT_EQ(length.power, c.power) << c.metres;
    EXPECT_STREQ(length.unitText, c.unit) << c.metres;
    EXPECT_EQ(length.thousands, c.thousands) << c.metres;
  }
  TScaleBarLength length;
  EXPECT_FALSE(ChooseScaleBarLength(0.49, true, length));
  EXPECT_FALSE(ChooseScaleBarLength(0.4, false, length)) << "under half a yard";
  EXPECT_FALSE(ChooseScaleBarLength(std::nan(""), true, length));
}

TEST_F(LegendBitmapTest, AScaleBarOfLessThanHalfAUnitIsNotDrawn) {
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->AddScaleLine();
  // At 1:100 and 72 dots per inch 14 pixels are 0.49 m.
  ASSERT_EQ(m_framework->SetScaleDenominator(100), KErrorNone);
  C32BitColorBitmapGraphicsContext gc(m_framework->Map()->Engine(), 100, 40);
  const LegendObjectParam& line = legend->Lines()[0];
  const int32_t z = 3;  // half the width of "0" in the 7-pixel font, rounded up
  EXPECT_FALSE(legend->DrawScale(gc, *m_framework->Map(), line, 0, 0, 14 + z, Color(), Point(50, 50)));
  EXPECT_EQ(CountLegendPixels(*gc.Bitmap(), Color(0)), 100u * 40u) << "nothing drawn";
  EXPECT_TRUE(legend->DrawScale(gc, *m_framework->Map(), line, 0, 0, 100, Color(), Point(50, 50)));

  // In a legend the line below moves up into its place.
  std::unique_ptr<Legend> plain = NewLegend(0);
  ASSERT_TRUE(plain);
  for (Legend* l : {legend.get(), plain.get()}) {
    l->SetBorder(Color(0), 0, 0, nullptr);
    l->SetTextColor(Color(0xFF000000));
    l->AddTextLine(String("below"));
  }
  const std::unique_ptr<Bitmap> withScale = Draw(*legend, 14 + z + 16);
  const std::unique_ptr<Bitmap> without = Draw(*plain, 14 + z + 16);
  ASSERT_GT(withScale->Height(), without->Height()) << "the scale line's height stays in the bitmap";
  TRgbaImage top = RgbaOf(*withScale);
  top.height = without->Height();
  top.pixels.resize(size_t(top.width) * top.height * 4);
  EXPECT_EQ(CompareRgba(top, RgbaOf(*without)).differingPixels, 0u);
}

TEST_F(LegendBitmapTest, ADarkBackgroundLightensTheBlendOfTheBarButNotOfTheText) {
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->SetFontSize(20, nullptr);
  legend->SetTextColor(Color(0xFF00FF00));
  legend->AddScaleLine();
  const Color blend(0xC00000FF);  // red, three quarters opaque
  for (const uint32_t background : {0xFFFFFFFFu, 0xFF202020u}) {
    legend->SetBackgroundColor(Color(background));
    C32BitColorBitmapGraphicsContext gc(m_framework->Map()->Engine(), 300, 80);
    ASSERT_TRUE(legend->DrawScale(gc, *m_framework->Map(), legend->Lines()[0], 0, 0, 300, blend, Point(0, 0)));
    Color text(0xFF00FF00);
    text.Blend(blend);
    Color tint = blend;
    if (background != 0xFFFFFFFFu) {
      tint.Blend(Color(0xFFFFFFFF), 128);
      tint = Color((tint.Value() & 0xFFFFFF) | uint32_t(tint.Alpha() / 2) << 24);
    }
    Color bar(0xFF555555);
    bar.Blend(tint);
    EXPECT_GT(CountLegendPixels(*gc.Bitmap(), bar), 50u) << std::hex << background;
    EXPECT_GT(CountLegendPixels(*gc.Bitmap(), text), 5u) << "the cores of the digits " << std::hex << background;
  }
}

TEST_F(LegendBitmapTest, TheBarIsAsLongOnTheGroundAsGeodSolveMeasuresIt) {
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  // At 50 degrees north a Mercator metre is 0.64 m on the ground.
  ASSERT_EQ(m_framework->SetViewCenter(10, 50, CoordType::Degree), KErrorNone);
  ASSERT_EQ(m_framework->SetScaleDenominator(50000), KErrorNone);
  std::unique_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->SetDiagramColor(Color(0xFF0000FF));
  legend->AddScaleLine();
  const Point position(20, 30);
  C32BitColorBitmapGraphicsContext gc(m_framework->Map()->Engine(), 240, 40);
  ASSERT_TRUE(legend->DrawScale(gc, *m_framework->Map(), legend->Lines()[0], 0, 0, 240, Color(), position));
  // The bar's bottom row runs from its start to its last tick (one stroke
  // wide at 72 dots per inch).
  const Bitmap& bitmap = *gc.Bitmap();
  int32_t first = -1;
  int32_t last = -1;
  int32_t row = -1;
  for (uint32_t y = 0; y < bitmap.Height(); y++)
    for (uint32_t x = 0; x < bitmap.Width(); x++)
      if (LegendPixel(bitmap, x, y) == Color(0xFF0000FF)) row = int32_t(y);
  ASSERT_GE(row, 0);
  for (uint32_t x = 0; x < bitmap.Width(); x++) {
    if (LegendPixel(bitmap, x, uint32_t(row)) != Color(0xFF0000FF)) continue;
    if (first < 0) first = int32_t(x);
    last = int32_t(x);
  }
  const int32_t length = last - first;  // the last tick starts at the bar's end
  ASSERT_GT(length, 100);

  double a[2] = {double(first + position.x), double(row + position.y)};
  double b[2] = {double(last + position.x), double(row + position.y)};
  ASSERT_EQ(m_framework->ConvertPoint(a[0], a[1], CoordType::Display, CoordType::Degree), KErrorNone);
  ASSERT_EQ(m_framework->ConvertPoint(b[0], b[1], CoordType::Display, CoordType::Degree), KErrorNone);
  std::ostringstream input;
  input.precision(12);
  input << a[1] << ' ' << a[0] << ' ' << b[1] << ' ' << b[0] << '\n';
  const std::string command = "printf '" + input.str() + "' | GeodSolve -i -p 6";
  std::istringstream output(CommandOutput(command));
  double azimuth1 = 0;
  double azimuth2 = 0;
  double geodesic = 0;
  ASSERT_TRUE(output >> azimuth1 >> azimuth2 >> geodesic) << command;
  // The bar stands for a round length: 1, 2, 3, 4, 6 or 8 times a power
  // of ten metres. Measured in projected metres it would be 1.56 times
  // too short here, and no round length would lie within 1 %.
  double claimed = 0;
  for (double power = 1; power <= 1e6; power *= 10)
    for (const int k : {1, 2, 3, 4, 6, 8})
      if (std::abs(k * power - geodesic) < std::abs(claimed - geodesic)) claimed = k * power;
  EXPECT_NEAR(claimed, geodesic, 0.01 * claimed) << "over " << length << " pixels";
}

// ---------------------------------------------------------------------------
// The height profile

TEST(HeightProfileScaleTest, RoundHeightsBelowAndAboveTheProfile) {
  struct Case {
    double lowest;
    double highest;
    bool metric;
    int64_t bottom;
    int64_t top;
  };
  const Case cases[] = {
      {12, 87, true, 0, 100},     {-3, 40, true, -100, 100}, {100, 600, false, 0, 2000},  // 328 to 1969 ft, step 1000
      {100, 100, true, 100, 200},  // flat on a round height: one step above
      {0, 0, true, 0, 100},       {0, 1200, true, 0, 2000},  {0, 12000, true, 0, 20000},  // step 10,000
      {50, 60, false, 0, 250},
  };
  for (const Case& c : cases) {
    const THeightProfileScale scale = ChooseHeightProfileScale(c.lowest, c.highest, c.metric);
    EXPECT_EQ(scale.bottom, c.bottom) << c.lowest << " " << c.highest;
    EXPECT_EQ(scale.top, c.top) << c.lowest << " " << c.highest;
    EXPECT_GT(scale.top, scale.bottom);
  }
}

namespace {

constexpr int KProfileColumns = 5;
// The heights of the raster's columns, the same in every row.
constexpr int KProfileHeights[KProfileColumns] = {12, 30, 55, 70, 87};

// A map file whose layer "terrain-height-metres" holds one 16-bit raster
// of five columns and three rows over the bounds, each column of one
// height (all of `flat` when it is not negative).
std::unique_ptr<TempFile> TerrainMapFile(const Rect& bounds, int flat) {
  Vdm1Object raster;
  raster.type = 3;
  raster.bounds = bounds;
  raster.array.bytesPerValue = 2;
  raster.array.width = KProfileColumns;
  raster.array.height = 3;
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < KProfileColumns; column++) {
      const auto value = static_cast<uint16_t>(flat >= 0 ? flat : KProfileHeights[column]);
      raster.array.values.push_back(static_cast<uint8_t>(value >> 8));
      raster.array.values.push_back(static_cast<uint8_t>(value & 0xFF));
    }
  }
  return std::make_unique<TempFile>(Vdm1ObjectWriter({raster}, "terrain-height-metres").Write().bytes);
}

}  // namespace

// A framework over a terrain raster, a legend with a height-profile line
// and a route across the raster.
class HeightProfileTest : public testing::Test {
 protected:
  void Open(int flat) {
    m_file = TerrainMapFile(Rect(0, 0, 4000, 3000), flat);
    Framework::Param param;
    param.MapFileName = String(m_file->Path());
    param.StyleSheetText = FrameworkSheet(KLegendSheet);
    param.ViewWidth = 400;
    param.ViewHeight = 300;
    Result result;
    m_framework = Framework::New(result, param);
    ASSERT_TRUE(m_framework) << result.ToString();
    ASSERT_EQ(m_framework->SetResolutionDpi(144), KErrorNone);
    const auto rasters = LayerObjects(*m_framework->MapDataSet()->MainDb(), "terrain-height-metres");
    ASSERT_EQ(rasters.size(), 1u);
    m_transform = *rasters[0]->BitmapTransform();
    m_legend = Legend::New(result, *m_framework, 0);
    ASSERT_TRUE(m_legend);
    m_legend->SetDiagramColor(Color(0xFF404040));
    m_legend->SetTextColor(Color(0xFF202020));
    m_legend->AddHeightProfileLine();
  }

  // A route from column `from` to column `to` in the middle row.
  std::shared_ptr<Route> RouteAcross(double from, double to, double metres) {
    auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr);
    PointFP a(from, 1);
    PointFP b(to, 1);
    m_transform.Transform(a);
    m_transform.Transform(b);
    const Point path[] = {Point(int32_t(a.x), int32_t(a.y)), Point(int32_t(b.x), int32_t(b.y))};
    route->Segments.push_back(std::make_shared<RouteSegment>(FeatureInfo(FeatureType(8)), String("Lane"), String(),
                                                             String(), metres, metres / 10, 0,
                                                             ContourView(path, 2, false), 0, Turn(), String()));
    route->Distance = metres;
    route->Time = metres / 10;
    return route;
  }

  // The legend drawn 60 mm wide; its route data are cached by the draw.
  std::unique_ptr<Bitmap> Draw() {
    Result result(KErrorGeneral);
    std::unique_ptr<Bitmap> bitmap = m_legend->CreateBitmap(result, 60, "mm", Point(0, 0), 0);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    return bitmap;
  }

  // The diagram alone into a context of the slot's size.
  bool DrawDiagram(int32_t width, std::unique_ptr<C32BitColorBitmapGraphicsContext>& gc) {
    const LegendObjectParam& line = m_legend->Lines()[0];
    gc = std::make_unique<C32BitColorBitmapGraphicsContext>(m_framework->Map()->Engine(), std::max(width, 1),
                                                            line.minHeight);
    return m_legend->DrawHeightProfile(*gc, *m_framework->Map(), line, 0, 0, width, Color());
  }

  std::unique_ptr<TempFile> m_file;
  std::unique_ptr<Framework> m_framework;
  AffineTransform m_transform;
  std::unique_ptr<Legend> m_legend;
};

TEST_F(HeightProfileTest, TheProfileIsComputedOncePerRouteAndHiddenWithoutOne) {
  Open(-1);
  EXPECT_EQ(Draw()->Width(), 0u) << "no route: the only line is hidden";
  std::shared_ptr<Route> route = RouteAcross(0, 4, 250);
  m_legend->OnRoute(route);
  ASSERT_GT(Draw()->Width(), 0u);
  const size_t points = m_legend->CachedHeightProfile().size();
  ASSERT_GE(points, 3u);
  EXPECT_EQ(m_legend->CachedHeightProfile().front().height, 12);
  EXPECT_EQ(m_legend->CachedHeightProfile().back().height, 87);

  // A longer route in the same object: the same route serial keeps the
  // cached profile; a new route serial samples it again.
  route->Distance = 1000;
  route->Segments[0]->Distance = 1000;
  Draw();
  EXPECT_EQ(m_legend->CachedHeightProfile().size(), points);
  m_legend->OnRoute(route);
  Draw();
  EXPECT_GT(m_legend->CachedHeightProfile().size(), points);

  m_legend->OnRoute(nullptr);
  EXPECT_EQ(Draw()->Width(), 0u);
  EXPECT_TRUE(m_legend->CachedHeightProfile().empty());
  EXPECT_FALSE(m_legend->Lines()[0].shown);
}

TEST_F(HeightProfileTest, NothingIsDrawnWithoutTwoPointsALengthOrRoom) {
  Open(-1);
  std::unique_ptr<C32BitColorBitmapGraphicsContext> gc;
  // A route of length 0 samples one point.
  m_legend->OnRoute(RouteAcross(2, 2, 0));
  Draw();
  EXPECT_EQ(m_legend->CachedHeightProfile().size(), 1u);
  EXPECT_FALSE(DrawDiagram(300, gc));

  m_legend->OnRoute(RouteAcross(0, 4, 250));
  Draw();
  ASSERT_TRUE(DrawDiagram(300, gc));
  // The label column ("100m" at 0.8 of the 14-pixel font, plus 2 pt) and
  // 5 mm (28 pixels at 144 dots per inch) must fit.
  int32_t narrowest = 300;
  while (narrowest > 0 && DrawDiagram(narrowest - 1, gc)) narrowest--;
  EXPECT_GT(narrowest, 28 + 4);
  EXPECT_LT(narrowest, 28 + 4 + 60);
  EXPECT_EQ(CountLegendPixels(*gc->Bitmap(), Color(0)), size_t(gc->Bitmap()->Width()) * gc->Bitmap()->Height());
}

TEST_F(HeightProfileTest, ThePositionDotShowsOnlyWhileNavigatingWhereTheHeightIsKnown) {
  Open(-1);
  std::shared_ptr<Route> route = RouteAcross(0, 4, 250);
  m_legend->OnRoute(route);
  Draw();
  std::unique_ptr<C32BitColorBitmapGraphicsContext> gc;
  const int32_t width = 300;
  struct Case {
    NavigationState state;
    double toGo;
    bool dot;
  };
  for (const Case c : {Case{NavigationState::None, 100, false}, Case{NavigationState::NoPosition, 100, false},
                       Case{NavigationState::Turn, 100, true}, Case{NavigationState::OffRoute, 0, true}}) {
    m_legend->OnState(c.state);
    m_legend->OnTurn(NavigatorTurn(), nullptr, nullptr, c.toGo, 10);
    ASSERT_TRUE(DrawDiagram(width, gc));
    EXPECT_EQ(CountLegendPixels(*gc->Bitmap(), Color(KRouteBlue)) > 0, c.dot) << int(c.state);
  }
  // Beyond the end of the raster the height is unknown: no dot.
  route->Segments[0]->Path = Contour();
  {
    PointFP a(4, 1);
    PointFP b(40, 1);
    m_transform.Transform(a);
    m_transform.Transform(b);
    route->Segments[0]->Path.AppendPoint(OutlinePoint(int32_t(a.x), int32_t(a.y)));
    route->Segments[0]->Path.AppendPoint(OutlinePoint(int32_t(b.x), int32_t(b.y)));
  }
  m_legend->OnState(NavigationState::Turn);
  m_legend->OnTurn(NavigatorTurn(), nullptr, nullptr, 10, 10);
  ASSERT_TRUE(DrawDiagram(width, gc)) << "the cached profile is drawn";
  EXPECT_EQ(CountLegendPixels(*gc->Bitmap(), Color(KRouteBlue)), 0u);
}

TEST_F(HeightProfileTest, TheDiagramRendersAsReviewed) {
  Open(-1);
  m_legend->OnRoute(RouteAcross(0, 4, 250));
  m_legend->OnState(NavigationState::Turn);
  m_legend->OnTurn(NavigatorTurn(), nullptr, nullptr, 150, 15);
  const std::unique_ptr<Bitmap> bitmap = Draw();
  EXPECT_TRUE(MatchesRenderCase(*bitmap, "height_profile"));
}

TEST_F(HeightProfileTest, AFlatProfileOnARoundHeightIsDrawn) {
  // Every height 100 m: both labels would be 100m and the diagram divide
  // by nought; it stands between 100m and 200m instead.
  Open(100);
  m_legend->OnRoute(RouteAcross(0, 4, 250));
  m_legend->OnState(NavigationState::Turn);
  m_legend->OnTurn(NavigatorTurn(), nullptr, nullptr, 150, 15);
  std::unique_ptr<C32BitColorBitmapGraphicsContext> gc;
  Draw();
  ASSERT_TRUE(DrawDiagram(300, gc));
  // The curve lies on the frame's bottom edge; the dot is drawn on it.
  EXPECT_GT(CountLegendPixels(*gc->Bitmap(), Color(KRouteBlue)), 0u);
}
