// The value syntax of style sheets (the sheet's own units, opacities) and
// the handler's label-expression cache.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "style/veldspire_label_expression.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "style/veldspire_style_sheet_handler.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// A handler on an empty style compiled at a scale, one pixel a point.
class HandlerFixture {
 public:
  // The parameters are completed before the style and the handler are made, since both
  // constructors take them. The handler also needs the style to exist already. Leaving out the
  // icon list gives a compilation without map icons.
  explicit HandlerFixture(double scale, std::shared_ptr<CThreadSafeIconList> icons = nullptr, double pixelSize = 1) {
    param.pixelSize = pixelSize;
    param.iconList = std::move(icons);
    param.SetScale(scale);
    style = std::make_unique<CMapStyle>(param, nullptr);
    handler = std::make_unique<CStyleSheetHandler>(*style, param, reader, stream, labelData);
  }

  // Members are destroyed in reverse order, so the handler, declared last, goes before the style,
  // reader, stream and label data that it was given. Keep it last.
  MapStyleParam param;
  std::unique_ptr<CMapStyle> style;
  Sax::CXmlReader reader;
  MemoryInputStream stream{nullptr, 0};
  LabelCompilationData labelData;
  std::unique_ptr<CStyleSheetHandler> handler;
};

TEST(StyleSheetValuesTest, SheetUnits) {
  HandlerFixture fixture(10000);
  const CStyleSheetHandler& h = *fixture.handler;
  // The range of a thousand million either way is wide enough that the limit of 32767 seen below
  // comes from the handler and not from the caller's bounds.
  auto dimension = [&](const char* text) { return h.Dimension(String(text), -1e9, 1e9, true, 0); };

  EXPECT_NEAR(dimension("2m"), 2 * KPointsPerMetre / 10000, 1e-9);
  EXPECT_NEAR(dimension("2m"), 0.567, 0.001);
  // Interpolated in the logarithm of the scale, then whole pixels.
  EXPECT_EQ(dimension("1m@1000_1m@100000"), std::trunc(KPointsPerMetre / 10000));
  // The logarithms of the scales are 3, 4 and 5, so 10000 lies halfway and the length is 55 m. At
  // about 2835 points a metre that is 15.6 pixels, cut to 15.
  EXPECT_EQ(dimension("10m@1000_100m@100000"), std::trunc((10 + 90 * 0.5) * KPointsPerMetre / 10000));
  // Both ends name the same length, so the scale cannot change it: about 283,500 pixels before the
  // limit applies.
  EXPECT_EQ(dimension("1000000m@1000_1000000m@5000"), 32767) << "kept within 32767";
  EXPECT_EQ(dimension("-1000000m@100000_-1000000m@200000"), -32767);

  struct FeetCase {
    const char* text;
    double index;
  };
  // Heights become a fraction of 255: 0 ft gives 15/255 and 30000 ft gives 1. A height far below
  // zero stops at 1/255 instead of reaching 0.
  const FeetCase feet[] = {
      {"0ft-height", 15},      {"18099ft-height", 195}, {"18100ft-height", 195},
      {"30000ft-height", 255}, {"-5000ft-height", 1},
  };
  for (const FeetCase& c : feet) EXPECT_EQ(dimension(c.text), c.index / 255) << c.text;

  // Two equal scales leave no interval to interpolate over, which is reported differently from bad
  // syntax.
  EXPECT_EQ(ErrorOf([&] { dimension("5m@1000_5m@1000"); }), KErrorDivideByZero);
  // In order: a wrong separator, a missing second scale, trailing text, a missing first scale, an
  // unknown unit, and a scale of zero, which has no logarithm.
  const char* malformed[] = {"5m@1000-6m@2000", "5m@1000_6m@", "5m@1000_6m@2000x",
                             "5m@_6m@2000",     "2furlongs",   "5m@0_6m@100"};
  for (const char* text : malformed) EXPECT_EQ(ErrorOf([&] { dimension(text); }), KErrorXmlBase) << text;
}

TEST(StyleSheetValuesTest, PointsPixelsAndMetresFollowThePixelSizeAndScale) {
  struct Case {
    double pixelSize;  // points
    double scale;
    const char* text;
    double pixels;
  };
  // Points are divided by the pixel size, while px and bare numbers pass through unchanged. At 2
  // points a pixel an inch (72 points) is 36 pixels and a pica (12 points) is 6. Metres are
  // divided by the scale as well. Outside the named scales the nearer end's length holds, so
  // 1:1000000 still uses 100 m.
  const Case cases[] = {
      {1, 10000, "2pt", 2},
      {2, 10000, "2pt", 1},
      {0.5, 10000, "2pt", 4},
      {2, 10000, "2px", 2},
      {2, 10000, "2", 2},
      {2, 10000, "1in", 36},
      {2, 10000, "1pc", 6},
      {2, 10000, "2m", 2 * KPointsPerMetre / 2 / 10000},
      {1, 20000, "2m", 2 * KPointsPerMetre / 20000},
      // Metres at the scales named: the scale of the compilation picks the
      // length between them.
      {1, 1000, "10m@1000_100m@100000", std::trunc(10 * KPointsPerMetre / 1000)},
      {1, 100000, "10m@1000_100m@100000", std::trunc(100 * KPointsPerMetre / 100000)},
      {1, 1e6, "10m@1000_100m@100000", std::trunc(100 * KPointsPerMetre / 1e6)},
      {2, 10000, "10m@1000_100m@100000", std::trunc(55 * KPointsPerMetre / 2 / 10000)},
  };
  for (const Case& c : cases) {
    // Pixel size and scale are fixed when the fixture is built, so each case needs its own.
    HandlerFixture fixture(c.scale, nullptr, c.pixelSize);
    EXPECT_NEAR(fixture.handler->Dimension(String(c.text), -1e9, 1e9, true, 0), c.pixels, 1e-9)
        << c.text << " at 1:" << c.scale << ", pixel size " << c.pixelSize;
  }
}

TEST(StyleSheetValuesTest, DimensionsAndOpacity) {
  HandlerFixture fixture(10000);
  const CStyleSheetHandler& h = *fixture.handler;
  EXPECT_EQ(h.Dimension(String("40"), 1, 32, true, 0), 32);
  // The last number is what a percentage is taken of: half of 8 is 4.
  EXPECT_EQ(h.Dimension(String("50%"), 0, 100, true, 8), 4);
  EXPECT_EQ(h.Dimension(String("2pt"), 0, 100, true, 0), 2);
  size_t used = 0;
  // The optional output counts the characters consumed, unit included.
  h.Dimension(String("3px"), 0, 100, true, 0, &used);
  EXPECT_EQ(used, 3u);

  struct Case {
    const char* text;
    int opacity;
  };
  // Fractions scale to 255 and round, so 0.5 gives 127.5 and then 128. Values outside 0 to 1 are
  // clamped.
  const Case cases[] = {{"0", 0}, {"1", 255}, {"0.5", 128}, {"50%", 128}, {"2", 255}, {"-1", 0}};
  for (const Case& c : cases) EXPECT_EQ(h.Opacity(String(c.text)), c.opacity) << c.text;
}

TEST(StyleSheetValuesTest, LabelExpressionsAreCompiledOncePerFontAndText) {
  HandlerFixture fixture(10000);
  CStyleSheetHandler& h = *fixture.handler;
  FontSpec font;
  auto first = h.CompileLabelExpression(font, String("{font-size:20}name"));
  auto again = h.CompileLabelExpression(font, String("{font-size:20}name"));
  EXPECT_EQ(first, again);
  EXPECT_EQ(fixture.labelData.fonts.size(), 1u);
  FontSpec larger = font;
  // The text sets its own size of 20, yet the font passed in is still part of the key, so the same
  // text is compiled a second time.
  larger.instance.size = 20;
  auto other = h.CompileLabelExpression(larger, String("{font-size:20}name"));
  EXPECT_NE(first, other);
  EXPECT_EQ(fixture.labelData.fonts.size(), 2u);
  EXPECT_EQ(fixture.labelData.compiled.size(), 2u);
  EXPECT_EQ(ErrorOf([&] { h.CompileLabelExpression(font, String("'unclosed")); }), KErrorCorrupt);
  EXPECT_EQ(fixture.labelData.compiled.size(), 2u) << "a failed compilation is not kept";
}

std::shared_ptr<CIcon> NamedIcon(const char* name) {
  auto icon = std::make_shared<CPathIcon>(String("M 0 0 L 1 1"), 4, Paint(0xFF000000), Paint(), 0, false);
  icon->name = String(name);
  return icon;
}

TEST(StyleSheetValuesTest, TheMapsIconsComeBeforeTheSheets) {
  auto mapIcons = std::make_shared<CThreadSafeIconList>();
  auto mapIcon = std::make_unique<CPathIcon>(String("M 0 0 L 1 1"), 4, Paint(0xFF000000), Paint(), 0, false);
  mapIcon->name = String("shared");
  mapIcons->Load(std::move(mapIcon));
  HandlerFixture fixture(10000, mapIcons);
  // The icons are set after the handler was built, so the lookup has to read the style's list when
  // it is called.
  fixture.style->icons = {NamedIcon("shared"), NamedIcon("own")};
  // Both lists hold this name; comparing with the map list's own result shows which one won.
  EXPECT_EQ(fixture.handler->FindIconByName(Text(u"shared")), mapIcons->Find(Text(u"shared")));
  EXPECT_EQ(fixture.handler->FindIconByName(Text(u"own")), fixture.style->icons[1]);
  EXPECT_EQ(fixture.handler->FindIconByName(Text(u"none")), nullptr);

  HandlerFixture withoutMapIcons(10000);
  withoutMapIcons.style->icons = {NamedIcon("shared")};
  EXPECT_EQ(withoutMapIcons.handler->FindIconByName(Text(u"shared")), withoutMapIcons.style->icons[0]);
}

}  // namespace
