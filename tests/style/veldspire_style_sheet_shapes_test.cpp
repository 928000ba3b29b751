// The shape, bridge, tunnel, icon and paint-server elements of style
// sheets, and icons written inline as SVG.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_style_compile.h"
#include "support/veldspire_style_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A null dash array reads as an empty vector, so {} in a table stands for a border without dashes.
std::vector<double> Dashes(const std::shared_ptr<DashArray>& dashes) {
  return dashes ? dashes->Lengths() : std::vector<double>();
}

// Twice as high as it is wide, so that a test of sizes notices width and height being swapped.
const char KSquareSvg[] = "<svg width=\"10\" height=\"20\"><rect width=\"10\" height=\"20\" fill=\"red\"/></svg>";

TEST(StyleSheetShapeTest, Attributes) {
  struct Case {
    const char* name;
    const char* shape;
    uint32_t fill;
    uint32_t border;
    double borderWidth;
    double borderOffset;
    std::vector<double> dashes;
  };
  // An inset border 4 wide gets the offset -4 / 2 = -2 although insetBorder stands before
  // borderWidth in both rows, so the offset cannot be settled at the moment insetBorder is read.
  // Dashes are in border widths, so 2 1 at width 3 gives 6 and 3. A border with a visible colour
  // gets a width of at least 1, which raises 0.2 to 1, while opacity 0 leaves the colour
  // 0x000000FF without a width.
  const Case cases[] = {
      {"a border colour without width is one pixel wide", "border=\"black\"", 0, 0xFF000000, 1, 0, {}},
      {"no border colour, no width", "fill=\"red\"", 0xFF0000FF, 0, 0, 0, {}},
      {"inset border", "border=\"black\" insetBorder=\"yes\" borderWidth=\"4\"", 0, 0xFF000000, 4, -2, {}},
      {"inset border before its width",
       "insetBorder=\"yes\" border=\"black\" borderWidth=\"4\"",
       0,
       0xFF000000,
       4,
       -2,
       {}},
      {"dashes in border widths", "border=\"black\" borderWidth=\"3\" dashArray=\"2 1\"", 0, 0xFF000000, 3, 0, {6, 3}},
      {"empty dash array is none", "border=\"black\" dashArray=\"\"", 0, 0xFF000000, 1, 0, {}},
      {"border width at least 1", "border=\"black\" borderWidth=\"0.2\"", 0, 0xFF000000, 1, 0, {}},
      {"border offset", "border=\"black\" borderOffset=\"-3\"", 0, 0xFF000000, 1, -3, {}},
      {"opacity into fill and border",
       "fill=\"red\" border=\"blue\" opacity=\"50%\"",
       0x800000FF,
       0x80FF0000,
       1,
       0,
       {}},
      {"a transparent border stays without width", "border=\"red\" opacity=\"0\"", 0, 0x000000FF, 0, 0, {}},
  };
  for (const Case& c : cases) {
    auto style = CompileSheet(std::string("<layer><shape ") + c.shape + "/></layer>");
    ASSERT_TRUE(style) << c.name;
    const TObjectStyle& object = ObjectStyleAt(*style);
    EXPECT_EQ(object.fill.color.Value(), c.fill) << c.name;
    EXPECT_EQ(object.border.color.Value(), c.border) << c.name;
    EXPECT_EQ(object.borderWidth, c.borderWidth) << c.name;
    EXPECT_EQ(object.borderOffset, c.borderOffset) << c.name;
    EXPECT_EQ(Dashes(object.borderDashArray), c.dashes) << c.name;
    EXPECT_FALSE(object.height) << c.name;
  }
}

// A condition's shape starts from the layer's: attributes it leaves out, such as height, keep
// their values, and dashArray="none" changes nothing either. The dashes are 1 1 times the border
// width 2, which gives 2 and 2 in both styles.
TEST(StyleSheetShapeTest, HeightAndInheritedDashes) {
  auto style = CompileSheet(
      "<layer enableDefault=\"yes\"><shape border=\"black\" borderWidth=\"2\" dashArray=\"1 1\" height=\"yes\"/>"
      "<condition exp=\"@type == 3\"><shape dashArray=\"none\" fill=\"green\"/></condition></layer>");
  ASSERT_TRUE(style);
  EXPECT_TRUE(ObjectStyleAt(*style).height);
  EXPECT_EQ(Dashes(ObjectStyleAt(*style).borderDashArray), (std::vector<double>{2, 2}));
  EXPECT_EQ(Dashes(ObjectStyleAt(*style, 0, 1).borderDashArray), (std::vector<double>{2, 2})) << "\"none\" leaves them";
  EXPECT_TRUE(ObjectStyleAt(*style, 0, 1).height);
}

// Percentages are taken from the line's width of 10, so the line element comes first: 10% is 1,
// 50% is 5 and 20% is 2.
TEST(StyleSheetBridgeTest, Attributes) {
  auto style = CompileSheet(
      "<def id=\"end\" string=\"M 0 0 L 512 512\"/>"
      "<layer><line width=\"10\" fill=\"white\"/>"
      "<bridge border=\"black\" shadow=\"gray\" width=\"200%\" endWidth=\"30\" borderWidth=\"10%\" shadowWidth=\"2\" "
      "shadowOffsetX=\"50%\" shadowOffsetY=\"3\" unitsPerLineWidth=\"7\" endPath=\"#end\" fill=\"red\" "
      "lineBorder=\"blue\" lineWidth=\"6\" lineBorderWidth=\"20%\" endOpacity=\"0.5\"/></layer>");
  ASSERT_TRUE(style);
  const TBridgeStyle& bridge = ObjectStyleAt(*style).bridge;
  EXPECT_EQ(bridge.bridgeWidth, 30) << "the later of width and endWidth wins";
  EXPECT_EQ(bridge.bridgeBorderWidth, 1);
  EXPECT_EQ(bridge.shadowWidth, 2);
  EXPECT_EQ(bridge.shadowOffsetX, 5);
  EXPECT_EQ(bridge.shadowOffsetY, 3);
  // The end opacity halves the alpha of the border but leaves the shadow opaque.
  EXPECT_EQ(bridge.shadow.color.Value(), 0xFF808080u);
  EXPECT_EQ(bridge.border.color.Value(), 0x80000000u) << "the end opacity";
  // The fields without a bridge prefix take the line attributes: color comes from fill,
  // borderColor from lineBorder, width from lineWidth and borderWidth from lineBorderWidth. The
  // attributes called width and borderWidth go to bridgeWidth and bridgeBorderWidth instead, so
  // the two sets are easily confused.
  EXPECT_EQ(bridge.color.color.Value(), 0xFF0000FFu);
  EXPECT_EQ(bridge.borderColor.color.Value(), 0xFFFF0000u);
  EXPECT_EQ(bridge.width, 6);
  EXPECT_EQ(bridge.borderWidth, 2);
  // The end path: 1024 units are the line's 10 pixels, mirrored, with the
  // bridge border 1 pixel wide.
  auto* end = dynamic_cast<CPathIcon*>(bridge.endPath.get());
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(end->HasBorder());
  // Outline units are 64ths of a pixel, and half of a border 1 pixel wide is 32 of them.
  EXPECT_EQ(end->BorderHalfWidth(), 32);
  // The path reaches 512 units, and 512 / 1024 * 10 pixels * 64 = 320. Mirroring turns x from
  // 0..320 into -320..0 and leaves y alone. The attribute unitsPerLineWidth="7" has no part in
  // this scaling.
  Rect box = end->IconOutline().CBox();
  EXPECT_EQ(box.minX, -320);
  EXPECT_EQ(box.maxX, 0);
  EXPECT_EQ(box.maxY, 320);
}

// Attributes take effect in the order they are written. The end path is made into an icon when
// endPath is read, so a border given after it comes too late; the sheet in the test above gives
// the border first and its end path has one.
TEST(StyleSheetBridgeTest, EndPathUsesTheBorderGivenBeforeIt) {
  auto style = CompileSheet(
      "<layer><line width=\"10\"/><bridge endPath=\"M 0 0 L 512 512\" border=\"black\" borderWidth=\"1\"/>"
      "</layer>");
  ASSERT_TRUE(style);
  auto* end = dynamic_cast<CPathIcon*>(ObjectStyleAt(*style).bridge.endPath.get());
  ASSERT_NE(end, nullptr);
  EXPECT_FALSE(end->HasBorder());
}

// The maximum scale is not included, so 50000 itself is out and 49999 is in. Out of range the
// bridge element counts for nothing: its width is not taken, and the svg inside it is passed over
// and not even listed among the icons.
TEST(StyleSheetBridgeTest, MaximumScale) {
  for (double scale : {50000.0, 49999.0}) {
    auto style = CompileSheet("<layer><line width=\"10\"/><bridge width=\"20\" maxScale=\"50000\">" +
                                  std::string(KSquareSvg) + "</bridge></layer>",
                              scale);
    ASSERT_TRUE(style) << scale;
    const TBridgeStyle& bridge = ObjectStyleAt(*style).bridge;
    const bool kept = scale < 50000;
    EXPECT_EQ(bridge.bridgeWidth, kept ? 20 : 0) << scale;
    EXPECT_EQ(bridge.endPath != nullptr, kept) << "an inline end icon is made only with the bridge " << scale;
    EXPECT_EQ(style->icons.size(), kept ? 1u : 0u) << scale;
  }
}

// The line is 8 wide, and that is the base for the rest: mouthWidth 25% is 2 pixels and the dashes
// 1 2 become 8 and 16. The attribute unitsPerLineWidth="3" does not change the size of the mouth.
TEST(StyleSheetTunnelTest, Attributes) {
  auto style = CompileSheet(
      "<layer><line width=\"8\" fill=\"black\"/>"
      "<tunnel fade=\"0\" fill=\"red\" border=\"blue\" mouth=\"green\" mouthOpacity=\"0.5\" mouthWidth=\"25%\" "
      "mouthPath=\"M -512 0 L 512 0\" dashArray=\"1 2\" unitsPerLineWidth=\"3\"/></layer>"
      "<layer><line width=\"8\" fill=\"black\"/><tunnel/></layer>");
  ASSERT_TRUE(style);
  const TTunnelStyle& tunnel = ObjectStyleAt(*style).tunnel;
  EXPECT_EQ(tunnel.fade, 0);
  EXPECT_EQ(tunnel.color.color.Value(), 0xFF0000FFu) << "fade 0 keeps the colours";
  EXPECT_EQ(tunnel.borderColor.color.Value(), 0xFFFF0000u);
  EXPECT_EQ(Dashes(tunnel.dashArray), (std::vector<double>{8, 16})) << "dashes in line widths";
  auto* mouth = dynamic_cast<CPathIcon*>(tunnel.startSymbol.get());
  ASSERT_NE(mouth, nullptr);
  EXPECT_EQ(tunnel.endSymbol, tunnel.startSymbol);
  EXPECT_TRUE(mouth->HasBorder());
  EXPECT_EQ(mouth->BorderHalfWidth(), 64) << "a mouth 2 pixels wide, in 64ths either side";
  EXPECT_EQ(mouth->IconOutline().CBox().maxX, 256);

  // Defaults: the line's colours fade half way to white.
  const TTunnelStyle& plain = ObjectStyleAt(*style, 1).tunnel;
  // The fade is held as a fraction of 256, so half way is 128 and a fade of 0.25 is 64. Black
  // faded by 128 turns each colour channel into 0x80.
  EXPECT_EQ(plain.fade, 128);
  EXPECT_EQ(plain.color.color.Value(), 0xFF808080u);
}

TEST(StyleSheetTunnelTest, InlineMouthsAndMaximumScale) {
  for (double scale : {20000.0, 19999.0}) {
    auto style = CompileSheet("<layer><line width=\"8\"/><tunnel fade=\"0.25\" maxScale=\"20000\">" +
                                  std::string(KSquareSvg) + "</tunnel></layer>",
                              scale);
    ASSERT_TRUE(style) << scale;
    const TTunnelStyle& tunnel = ObjectStyleAt(*style).tunnel;
    const bool kept = scale < 20000;
    EXPECT_EQ(tunnel.fade, kept ? 64 : 128) << scale;
    ASSERT_EQ(tunnel.startSymbol != nullptr, kept) << scale;
    EXPECT_EQ(tunnel.endSymbol, tunnel.startSymbol) << "one inline icon for both mouths";
    if (kept) {
      EXPECT_NE(tunnel.startSymbol->BitmapIcon(), nullptr);
    }
  }
}

TEST(StyleSheetStructureTest, Errors) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"bridge in a bridge", "<layer><bridge><bridge/></bridge></layer>"},
      {"tunnel in a bridge", "<layer><bridge><tunnel/></bridge></layer>"},
      {"bridge in a tunnel", "<layer><tunnel><bridge/></tunnel></layer>"},
      {"bridge in an icon", "<layer><icon><bridge/></icon></layer>"},
      {"tunnel in an icon", "<layer><icon><tunnel/></icon></layer>"},
      {"bridge outside a layer", "<bridge/>"},
      {"shape outside a layer", "<shape/>"},
      {"gradient in a gradient", "<defs><linearGradient><radialGradient/></linearGradient></defs>"},
      {"bad dash array", "<layer><shape dashArray=\"1,,2\"/></layer>"},
      {"bad end path", "<layer><line width=\"8\"/><bridge endPath=\"M 0 Z Z\"/></layer>"},
      {"svg content outside a record", "<layer><svg><rect/></svg></layer>"},
  };
  for (const Case& c : cases) {
    const uint32_t error = SheetError(c.content);
    EXPECT_EQ(error & 0xFF000000u, KErrorXmlBase) << c.name << std::hex << " " << error;
  }
  EXPECT_EQ(SheetError("<layer><line width=\"8\"/><tunnel mouthWidth=\"30000\" mouthPath=\"M 0 0 L 1 0\"/></layer>"),
            KErrorNone);
  EXPECT_EQ(SheetError("<layer><bridge border=\"black\" borderWidth=\"2\" endPath=\"M 0 0 L 1 1\"/>"
                       "<tunnel mouthWidth=\"2\" mouthPath=\"M 0 0 L 1 1\"/></layer>"),
            KErrorNone)
      << "the ends and mouths of a layer without a line width are made without a border";
  // The same elements fail when nested or filled, as in the table: here the svg has no content,
  // and each bridge and tunnel has ended before the next begins.
  EXPECT_EQ(SheetError("<layer><svg/><bridge/></layer><layer><tunnel/><bridge/></layer>"), KErrorNone)
      << "an empty svg outside a record is ignored; structures end with their end tags";
}

// ---------------------------------------------------------------------------
// Icons

TEST(StyleSheetIconTest, StyleSettings) {
  // A ref looks up an icon the sheet already has and adds nothing to the icon list. An unknown
  // name is no error: the style keeps its other settings, such as the angle of 90, but has no
  // icon.
  auto style = CompileSheet(
      "<icon id=\"dot\">" + std::string(KSquareSvg) +
      "</icon>"
      "<layer><icon ref=\"dot\" canOverlap=\"yes\" canCombine=\"true\" needsLabel=\"no\" refAttrib=\"sym\" "
      "color=\"red\" colorAttrib=\"colour\" angle=\"0\" priority=\"4\"/></layer>"
      "<layer><icon ref=\"missing\" angle=\"90\"/></layer>");
  ASSERT_TRUE(style);
  const TObjectStyle& object = ObjectStyleAt(*style);
  EXPECT_EQ(object.icon, style->icons.at(0));
  EXPECT_TRUE(object.canOverlap);
  EXPECT_TRUE(object.canCombine);
  EXPECT_FALSE(object.needsLabel);
  EXPECT_EQ(object.iconRefAttrib, Text(u"sym"));
  EXPECT_EQ(object.iconColor.Value(), 0xFF0000FFu);
  EXPECT_EQ(object.iconColorAttrib, Text(u"colour"));
  EXPECT_EQ(object.iconAngle, 360) << "a given 0 is a full turn";
  EXPECT_EQ(object.priority, 4);
  EXPECT_TRUE(object.DrawsIcon());
  EXPECT_EQ(ObjectStyleAt(*style, 1).icon, nullptr);
  EXPECT_EQ(ObjectStyleAt(*style, 1).iconAngle, 90);
  EXPECT_EQ(style->icons.size(), 1u);
}

TEST(StyleSheetIconTest, InlineSvgSizes) {
  struct Case {
    const char* name;
    // A std::string, because the rows are built by concatenation; a const char* would point into a
    // temporary that is gone once the table is initialised.
    std::string content;
    int width;
    int height;
  };
  // The svg is 10 by 20. Setting only the icon's width to 30 scales it by 3, and the height
  // follows: 20 * 3 = 60.
  const Case cases[] = {
      {"the svg's own size", "<icon>" + std::string(KSquareSvg) + "</icon>", 10, 20},
      // The icon element's width wins, and the svg's height is not read.
      {"the icon element's width", "<icon width=\"30\">" + std::string(KSquareSvg) + "</icon>", 30, 60},
  };
  for (const Case& c : cases) {
    auto style = CompileSheet("<layer>" + c.content + "</layer>");
    ASSERT_TRUE(style) << c.name;
    ASSERT_EQ(style->icons.size(), 1u) << c.name;
    EXPECT_EQ(ObjectStyleAt(*style).icon, style->icons[0]) << c.name;
    Rect bounds;
    style->icons[0]->GetBounds(bounds);
    EXPECT_EQ(bounds.maxX - bounds.minX, c.width) << c.name;
    EXPECT_EQ(bounds.maxY - bounds.minY, c.height) << c.name;
  }
}

TEST(StyleSheetIconTest, InlineSvgTextAndHotSpot) {
  // The line breaks and the nested svg test how the source text is captured: an inner end tag must
  // not end it, and white space has to come through unchanged.
  const std::string svg =
      "<svg width=\"10\" height=\"10\">\n  <g><svg width=\"5\" height=\"5\"><rect width=\"5\" height=\"5\"/></svg>"
      "</g>\n</svg>";
  auto style = CompileSheet("<layer><icon id=\"nested\" hotSpotX=\"0\" hotSpotY=\"100%\">" + svg +
                            "</icon><line width=\"2\"/></layer>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->icons.size(), 1u);
  auto* icon = style->icons[0]->BitmapIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->name, Text(u"nested"));
  // The whole svg element, nested svg elements included.
  EXPECT_EQ(std::string(icon->SvgText().begin(), icon->SvgText().end()), svg);
  Rect bounds;
  icon->GetBounds(bounds);
  // Bounds are measured from the hot spot. With hotSpotX 0 the icon starts at x 0, and with
  // hotSpotY 100% its bottom edge is at y 0, so its 10 pixels of height lie from -10 to 0.
  EXPECT_EQ(bounds.minX, 0);
  EXPECT_EQ(bounds.maxY, 0);
  EXPECT_EQ(ObjectStyleAt(*style).line.width, 2) << "elements after the svg are read again";
}

// A macro's content is run again for each call with ~name~ replaced by the call's attribute, so
// the inline svg has to be captured each time, with the same text as outside a macro. The two
// calls make the icons "a" and "b"; both stand in one layer, and the later one becomes its icon.
TEST(StyleSheetIconTest, InlineSvgInsideAMacro) {
  auto style =
      CompileSheet("<defs><macro id=\"m\"><icon id=\"~name~\">" + std::string(KSquareSvg) +
                   "</icon></macro></defs><layer><macro ref=\"m\" name=\"a\"/><macro ref=\"m\" name=\"b\"/></layer>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->icons.size(), 2u);
  EXPECT_EQ(style->icons[1]->name, Text(u"b"));
  EXPECT_EQ(ObjectStyleAt(*style).icon, style->icons[1]);
  auto* icon = style->icons[0]->BitmapIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(std::string(icon->SvgText().begin(), icon->SvgText().end()), KSquareSvg);
}

TEST(StyleSheetIconTest, TextIcons) {
  auto style = CompileSheet(
      "<layer><icon text=\"P\" font-size=\"20\" id=\"parking\"/></layer>"
      "<layer><icon textAttrib=\"ref\"/></layer>"
      "<icon text=\"Q\"/>"
      "<layer><icon/></layer>");
  ASSERT_TRUE(style);
  // The three are "parking", the one that reads its text from an attribute and the one outside a
  // layer. The last icon element, with neither text nor content, makes none.
  ASSERT_EQ(style->icons.size(), 3u);
  auto* parking = dynamic_cast<CTextIcon*>(ObjectStyleAt(*style).icon.get());
  ASSERT_NE(parking, nullptr);
  EXPECT_EQ(parking->IconText(), Text(u"P"));
  EXPECT_EQ(parking->name, Text(u"parking"));
  EXPECT_EQ(ObjectStyleAt(*style).iconText, Text(u"P"));
  Rect bounds;
  parking->GetBounds(bounds);
  EXPECT_EQ(bounds.maxX - bounds.minX, 10) << "one glyph of half an em at 20 pixels";
  auto* fromAttribute = dynamic_cast<CTextIcon*>(ObjectStyleAt(*style, 1).icon.get());
  ASSERT_NE(fromAttribute, nullptr);
  EXPECT_EQ(ObjectStyleAt(*style, 1).iconTextAttrib, Text(u"ref"));
  EXPECT_TRUE(fromAttribute->IconText().IsEmpty());
  EXPECT_EQ(style->icons[2]->name.Length(), 0u) << "an icon outside a layer is only listed";
  EXPECT_EQ(ObjectStyleAt(*style, 2).icon, nullptr);
}

// An icon in the map's own list goes before one of the same name in the sheet. The result is
// compared by pointer with the list's entry, so a copy of it would not do.
TEST(StyleSheetIconTest, TheMapsIconsOverrideTheSheets) {
  auto mapIcons = std::make_shared<CThreadSafeIconList>();
  auto own = std::make_unique<CPathIcon>(String("M 0 0 L 1 1"), 4, Paint(0xFF000000), Paint(), 0, false);
  // Set before the move below, after which own is null.
  own->name = String("dot");
  mapIcons->Load(std::move(own));
  MapStyleParam param =
      StyleParam({Sheet("<icon id=\"dot\">" + std::string(KSquareSvg) + "</icon><layer><icon ref=\"dot\"/></layer>")});
  param.iconList = mapIcons;
  std::shared_ptr<CMapStyle> style;
  ASSERT_EQ(CompileStyle(param, &style), KErrorNone);
  EXPECT_EQ(ObjectStyleAt(*style).icon, mapIcons->Find(Text(u"dot")));
}

// ---------------------------------------------------------------------------
// Paint servers

TEST(StyleSheetPaintServerTest, Hachures) {
  auto style = CompileSheet(
      "<defs><hachure id=\"h\" color=\"blue\" opacity=\"50%\" width=\"2\" interval=\"6\" angle=\"90\"/></defs>"
      "<layer><hachure id=\"own\"/></layer>"
      "<layer><shape fill=\"url(#h)\"/></layer>"
      "<hachure id=\"outside\"/>");
  ASSERT_TRUE(style);
  // Paint servers are listed in sheet order, whether they stand in defs, in a layer or outside
  // both.
  ASSERT_EQ(style->paintServers.size(), 3u);
  const THachureParam* h = style->paintServers[0]->HachureParam();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->color.Value(), 0x80FF0000u);
  EXPECT_EQ(h->width, 2);
  EXPECT_EQ(h->interval, 6);
  EXPECT_DOUBLE_EQ(h->angle, std::numbers::pi / 2);
  const THachureParam* own = style->paintServers[1]->HachureParam();
  ASSERT_NE(own, nullptr);
  // Without attributes a hachure is opaque black, 1 wide, with an interval of 4 at 45 degrees.
  // Angles are written in degrees and held in radians.
  EXPECT_EQ(own->color.Value(), 0xFF000000u);
  EXPECT_EQ(own->width, 1);
  EXPECT_EQ(own->interval, 4);
  EXPECT_DOUBLE_EQ(own->angle, std::numbers::pi / 4);
  EXPECT_EQ(style->paintServers[1]->Name(), Text(u"own"));
  // A definition outside defs inside a layer fills that layer's style; one
  // inside defs is found by name later.
  EXPECT_EQ(ObjectStyleAt(*style, 0).fill.paintServer, style->paintServers[1]);
  EXPECT_EQ(ObjectStyleAt(*style, 1).fill.paintServer, style->paintServers[0]);
  EXPECT_EQ(style->paintServers[2]->Name(), Text(u"outside"));
}

// A pattern is made only when its icon is found. An unknown icon, or none at all, is no error; the
// pattern is left out of the list and the layer's fill has no paint server.
TEST(StyleSheetPaintServerTest, Patterns) {
  auto style = CompileSheet("<icon id=\"dot\">" + std::string(KSquareSvg) +
                            "</icon>"
                            "<layer><pattern icon=\"dot\" id=\"dots\"/></layer>"
                            "<layer><pattern icon=\"missing\" id=\"none\"/></layer>"
                            "<layer><pattern id=\"noIcon\"/></layer>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->paintServers.size(), 1u);
  const PaintServer& pattern = *style->paintServers[0];
  EXPECT_EQ(pattern.Name(), Text(u"dots"));
  ASSERT_NE(pattern.Texture(), nullptr);
  EXPECT_EQ(pattern.Texture()->Width(), 10u);
  EXPECT_EQ(pattern.Texture()->Height(), 20u);
  EXPECT_EQ(ObjectStyleAt(*style, 0).fill.paintServer, style->paintServers[0]);
  EXPECT_EQ(ObjectStyleAt(*style, 1).fill.paintServer, nullptr);
}

// Stops are taken with either stop-color or color. A stop or range outside a gradient is ignored
// and not refused, as the loose pair after the defs shows.
TEST(StyleSheetPaintServerTest, Gradients) {
  auto style = CompileSheet(
      "<defs>"
      "<linearGradient id=\"lin\" spreadMethod=\"repeat\"><stop offset=\"0\" stop-color=\"black\"/>"
      "<stop offset=\"100%\" stop-color=\"white\"/></linearGradient>"
      "<radialGradient id=\"rad\"><stop offset=\"0\" color=\"red\"/><stop offset=\"1\" color=\"blue\"/>"
      "</radialGradient>"
      "<rampGradient id=\"ramp\"><stop offset=\"0\" stop-color=\"black\"/><stop offset=\"1\" stop-color=\"white\"/>"
      "<range start=\"0ft-height\" end=\"100ft-height\" color=\"red\"/></rampGradient>"
      "</defs>"
      "<stop offset=\"0\"/><range start=\"0\"/>"
      "<layer><linearGradient id=\"own\"><stop offset=\"0\" stop-color=\"green\"/></linearGradient></layer>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->paintServers.size(), 4u);
  auto* linear = dynamic_cast<CLinearGradient*>(style->paintServers[0].get());
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->Name(), Text(u"lin"));
  EXPECT_EQ(linear->Spread(), KSpreadRepeat);
  // Across the box of 256 pixels from black to white.
  EXPECT_EQ(linear->Ramp()[0].Value(), 0xFF000000u);
  EXPECT_EQ(linear->Ramp()[255].Value(), 0xFFFFFFFFu);
  EXPECT_EQ(linear->Color(0, 0).Value(), 0xFF000000u);
  // Half way across the 256 pixel box is half way from black to white; the tolerance of 2 allows
  // for the ramp being cut into steps.
  EXPECT_NEAR(linear->Color(128, 0).Red(), 128, 2);
  auto* radial = dynamic_cast<CRadialGradient*>(style->paintServers[1].get());
  ASSERT_NE(radial, nullptr);
  EXPECT_EQ(radial->Color(128, 128).Value(), 0xFF0000FFu) << "centred in the box";
  auto* ramp = dynamic_cast<CRampGradient*>(style->paintServers[2].get());
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->Ramp()[15].Value(), 0xFF0000FFu) << "the range of 0 feet";
  // The range is painted over the black to white of the stops and ends with entry 15, so the next
  // entry has a colour from the stops again.
  EXPECT_NE(ramp->Ramp()[16].Value(), 0xFF0000FFu);
  EXPECT_EQ(ObjectStyleAt(*style).fill.paintServer, style->paintServers[3]);
}

}  // namespace
