// The label, extra label and line symbol elements of style sheets.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "graphics/veldspire_icon.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_rpn_expression.h"
#include "support/veldspire_style_compile.h"
#include "support/veldspire_style_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The names of the variables a label expression looks up, in order.
std::string Variables(const std::shared_ptr<RpnExpression>& expression) {
  std::string names;
  // A null expression reads as "none", while an expression that looks up no variable reads as an
  // empty string, so a test can tell a label that was not compiled from one without variables.
  if (!expression) return "none";
  for (const ExpressionOp& op : expression->ops)
    if (op.type == ExpressionOpType::PushVariable)
      names += (names.empty() ? "" : ",") + op.StringText().CreateUtf8String();
  return names;
}

TEST(StyleSheetLabelTest, Attributes) {
  struct Case {
    const char* name;
    const char* line;  // the layer's line element, the base of "% of line"
    const char* attributes;
    // Read as a double so that flags, sizes and colours fit one column. A double holds every
    // 32-bit integer exactly, so colours such as 0xFF000000 and the INT32_MIN and INT32_MAX rows
    // compare without loss.
    std::function<double(const TLabelStyle&)> field;
    double expected;
  };
  using L = const TLabelStyle&;
  const Case cases[] = {
      {"colour and opacity", "", "color=\"red\" opacity=\"50%\"", [](L l) { return l.color.Value(); }, 0x800000FF},
      {"default colour", "", "", [](L l) { return l.color.Value(); }, 0xFF000000},
      {"glow colour", "", "glow=\"white\"", [](L l) { return l.glowColor.Value(); }, 0xFFFFFFFF},
      {"glow width of em", "", "font-size=\"20\" glowWidth=\"10%\"", [](L l) { return l.glowWidth; }, 2},
      {"glow offset in em", "", "font-size=\"20\" glowOffsetX=\"0.5em\"", [](L l) { return l.glowOffsetX; }, 10},
      {"glow offset in ex", "", "font-size=\"20\" glowOffsetY=\"-1ex\"", [](L l) { return l.glowOffsetY; }, -5},
      {"triangle size rounded", "", "triangleSize=\"2.5\"", [](L l) { return l.triangleSize; }, 3},
      {"triangle colour", "", "triangleColor=\"blue\"", [](L l) { return l.triangleColor.Value(); }, 0xFFFF0000},
      {"polygon size default", "", "", [](L l) { return l.minPolygonSize; }, 20},
      {"polygon size rounded", "", "minPolygonSize=\"7.4\"", [](L l) { return l.minPolygonSize; }, 7},
      {"polygon label length", "", "maxPolygonLabelLength=\"3\"", [](L l) { return l.maxPolygonLabelLength; }, 3},
      {"polygon label extra", "", "maxPolygonLabelExtra=\"0.75\"", [](L l) { return l.maxPolygonLabelExtra; }, 0.75},
      {"position", "", "position=\"centralpath-h\"", [](L l) { return l.position; }, 2},
      {"unknown position", "", "position=\"sideways\"", [](L l) { return l.position; }, 0},
      {"icon label offset", "", "iconLabelOffsetX=\"-3.5\"", [](L l) { return l.iconLabelOffsetX; }, -4},
      {"case", "", "case=\"title\"", [](L l) { return l.letterCase; }, 3},
      {"assumed case", "", "case=\"assume-upper\"", [](L l) { return l.letterCase; }, 0},
      {"no shaping", "", "shaping=\"none\"", [](L l) { return l.shaping; }, 0},
      {"shaping direction", "", "shaping=\"force-right\"", [](L l) { return l.shapingDirection; }, 3},
      {"baseline offset of line", "<line width=\"10\"/>", "baselineOffset=\"50%\"",
       [](L l) { return l.baselineOffset; }, 5},
      {"letter spacing of em", "", "font-size=\"20\" letter-spacing=\"10%\"", [](L l) { return l.letterSpacing; }, 2},
      {"word spacing", "", "word-spacing=\"3\"", [](L l) { return l.wordSpacing; }, 3},
      {"copy-fit yes", "", "copy-fit=\"yes\"", [](L l) { return l.copyFit; }, 4},
      {"copy-fit number", "", "copy-fit=\"2.5\"", [](L l) { return l.copyFit; }, 2.5},
      // 100 pixels at 1:10,000 with one pixel a point: metres on the ground.
      {"duplicate in metres", "", "duplicate=\"100\"", [](L l) { return l.duplicate; },
       std::round(100 / (KPointsPerMetre / 10000))},
      {"no abbreviation", "", "abbreviate=\"no\"", [](L l) { return l.flags; }, 2},
      {"no wrap", "", "wrap=\"no\"", [](L l) { return l.flags; }, 1},
      {"flags kept for other values", "", "wrap=\"maybe\"", [](L l) { return l.flags; }, 3},
      {"wrap width of em", "", "font-size=\"10\" wrapWidth=\"200%\"", [](L l) { return l.wrapWidth; }, 20},
      {"wrap lines", "", "wrapLines=\"3\"", [](L l) { return l.wrapLines; }, 3},
      {"align", "", "align=\"right\"", [](L l) { return l.align; }, 4},
      {"leading default", "", "", [](L l) { return l.leading; }, INT32_MIN},
      {"leading rounded away from zero", "", "leading=\"-1.5\"", [](L l) { return l.leading; }, -2},
      {"other labels refused", "", "allowOtherLabels=\"no\"", [](L l) { return l.allowOtherLabels; }, 0},
      {"once yes", "", "once=\"yes\"", [](L l) { return l.once; }, INT32_MAX},
      {"once no", "", "once=\"no\"", [](L l) { return l.once; }, 0},
      {"once distance", "", "once=\"12.6\"", [](L l) { return l.once; }, 13},
      {"disabled, yet compiled", "", "enable=\"no\"", [](L l) { return l.enabled + 2.0 * (l.expression != nullptr); },
       2},
      {"font size of line", "<line width=\"20\"/>", "font-size=\"150%\"", [](L l) { return l.font.instance.size; }, 30},
      {"font size in points", "", "font-size=\"9pt\"", [](L l) { return l.font.instance.size; }, 9},
      {"font size kept to 512", "", "font-size=\"1000\"", [](L l) { return l.font.instance.size; }, 512},
      {"bold font", "", "font-weight=\"bold\"", [](L l) { return l.font.style; }, 1},
      {"font from a style text", "", "style=\"font-size:14\"", [](L l) { return l.font.instance.size; }, 14},
  };
  for (const Case& c : cases) {
    auto style =
        CompileSheet(std::string("<layer>") + c.line + "<label labelFormat=\"name\" " + c.attributes + "/></layer>");
    ASSERT_TRUE(style) << c.name;
    EXPECT_EQ(c.field(ObjectStyleAt(*style).label), c.expected) << c.name;
  }
}

// An explicit baseline wins; without one, the baseline is worked out from the position and the
// letter case together, so a change to either can move labels whose sheet names no baseline.
TEST(StyleSheetLabelTest, BaselineFollowsPositionAndCase) {
  struct Case {
    const char* attributes;
    int32_t baseline;
  };
  // Upper case alone gives 8 and a position above the path alone gives 7, but both together give 0
  // and neither gives 4. The value assume-upper counts as upper case here, although it leaves
  // letterCase at 0. An unknown baseline is treated as not given: "bogus" with upper case still
  // ends at 8.
  const Case cases[] = {
      {"position=\"abovepath\" case=\"assume-upper\"", 0},
      {"position=\"abovepath\" case=\"upper\"", 0},
      {"position=\"abovepath\"", 7},
      {"case=\"upper\"", 8},
      {"case=\"assume-upper\"", 8},
      {"", 4},
      {"baseline=\"hanging\" position=\"abovepath\"", 2},
      {"baseline=\"bogus\" case=\"upper\"", 8},
  };
  for (const Case& c : cases) {
    auto style = CompileSheet(std::string("<layer><label ") + c.attributes + "/></layer>");
    ASSERT_TRUE(style) << c.attributes;
    EXPECT_EQ(ObjectStyleAt(*style).label.baseline, c.baseline) << c.attributes;
  }
}

// A range includes its minimum but not its maximum: with minScale 5000 the label is on at 5000 and
// off at 4999, and with maxScale 20000 it is on at 19999 and off at 20000. Two ranges that meet at
// one number therefore do not overlap.
TEST(StyleSheetLabelTest, ScaleRangesSwitchLabelsAtTheirBounds) {
  struct Case {
    const char* name;
    const char* content;
    double scale;
    bool enabled;
  };
  // The font rows test a second reason to drop a label, its size: 5 pixels is too small and 6 is
  // kept. In the last row the condition's own label names no range, yet it is off at 10000 because
  // the level's maximum of 5000 carries into it.
  const Case cases[] = {
      {"at the maximum scale", "<label maxScale=\"20000\"/>", 20000, false},
      {"just below it", "<label maxScale=\"20000\"/>", 19999, true},
      {"at the minimum scale", "<label minScale=\"5000\"/>", 5000, true},
      {"just below the minimum", "<label minScale=\"5000\"/>", 4999, false},
      {"a font smaller than 6 pixels", "<label font-size=\"5\"/>", 10000, false},
      {"a font of 6 pixels", "<label font-size=\"6\"/>", 10000, true},
      {"a condition inherits the level's range",
       "<label maxScale=\"5000\"/><condition exp=\"@type == 1\"><label/></condition>", 10000, false},
  };
  for (const Case& c : cases) {
    auto style = CompileSheet(std::string("<layer>") + c.content + "</layer>", c.scale);
    ASSERT_TRUE(style) << c.name;
    const TObjectStyle& object = style->layers[0]->styles.back()->style;
    // The enabled flag, hasLabel, DrawsLabel and the presence of an expression must agree. A label
    // out of range is not compiled at all, unlike one with enable="no", which keeps its
    // expression. No row gives a labelFormat, so an enabled label has an expression even then.
    EXPECT_EQ(object.label.enabled, c.enabled) << c.name;
    EXPECT_EQ(object.hasLabel, c.enabled) << c.name;
    EXPECT_EQ(object.DrawsLabel(), c.enabled) << c.name;
    EXPECT_EQ(object.label.expression != nullptr, c.enabled) << c.name;
  }
}

// The first label of a layer becomes the main label and a second one the extra label. The two have
// separate scale ranges, so the maximum of 5000 on the second label must not switch off the first.
TEST(StyleSheetLabelTest, ExtraLabelsAndTheirRanges) {
  auto style = CompileSheet(
      "<layer><label labelFormat=\"name\" color=\"red\"/>"
      "<label labelFormat=\"ref\" maxScale=\"5000\"/>"
      "<extraLabel labelFormat=\"ele\"/></layer>");
  ASSERT_TRUE(style);
  const TLabelStyle& label = ObjectStyleAt(*style).label;
  EXPECT_EQ(Variables(label.expression), "name");
  EXPECT_EQ(label.color.Value(), 0xFF0000FFu);
  // The second label became the extra label; the extraLabel element then
  // replaced it, and the second's range stays with the level's extra range.
  ASSERT_TRUE(label.extra);
  // The extraLabel element names no range of its own; "none" shows that the 5000 left by the label
  // it replaced kept its expression from being compiled.
  EXPECT_EQ(Variables(label.extra->expression), "none");
  EXPECT_FALSE(label.extra->enabled);
  EXPECT_EQ(label.extra->color.Value(), 0xFF000000u) << "a new extra label starts from the defaults";
}

// The range of an extra label passes down to conditions on its own. The condition's extraLabel
// replaces "ref" with "ele" without naming a range and is still held to the maximum of 5000, while
// the main label, which has no range, stays on.
TEST(StyleSheetLabelTest, ExtraLabelRangeIsInheritedByConditions) {
  auto style = CompileSheet(
      "<layer enableDefault=\"yes\"><label labelFormat=\"name\"/><extraLabel labelFormat=\"ref\" maxScale=\"5000\"/>"
      "<condition exp=\"@type == 1\"><extraLabel labelFormat=\"ele\"/></condition></layer>");
  ASSERT_TRUE(style);
  const TObjectStyle& conditional = ObjectStyleAt(*style, 0, 1);
  ASSERT_TRUE(conditional.label.extra);
  EXPECT_FALSE(conditional.label.extra->enabled);
  EXPECT_TRUE(conditional.label.enabled) << "the main label is inherited";
  EXPECT_EQ(Variables(conditional.label.expression), "name");
}

// Labels inside a bridge or tunnel go to that structure's own label, which starts as a copy of
// what the layer has at that point. The elements are read in order, so moving the bridge above the
// layer's label would change what there is to copy.
TEST(StyleSheetLabelTest, BridgeAndTunnelLabels) {
  auto style = CompileSheet(
      "<layer><line width=\"4\"/><label labelFormat=\"name\" color=\"red\"/>"
      "<extraLabel labelFormat=\"ref\"/>"
      "<bridge><label color=\"blue\" maxScale=\"5000\"/></bridge>"
      "<tunnel><extraLabel labelFormat=\"ele\"/></tunnel>"
      "<label labelFormat=\"ref\"/></layer>"
      "<layer><tunnel><label labelFormat=\"name\"/><extraLabel labelFormat=\"ref\"/></tunnel></layer>");
  ASSERT_TRUE(style);
  const TObjectStyle& object = ObjectStyleAt(*style);
  // The bridge label is a copy of the main label, with its own range.
  ASSERT_TRUE(object.bridge.label);
  EXPECT_EQ(object.bridge.label->color.Value(), 0xFFFF0000u);
  EXPECT_FALSE(object.bridge.label->enabled);
  EXPECT_EQ(object.label.color.Value(), 0xFF0000FFu);
  // With no tunnel label yet, the copy of the extra label becomes it.
  ASSERT_TRUE(object.tunnel.label);
  EXPECT_EQ(Variables(object.tunnel.label->expression), "ele");
  EXPECT_TRUE(object.tunnel.label->enabled);
  // The range given in the bridge left the level's range alone, and the
  // level's main label was already given, so the last label is the extra.
  EXPECT_TRUE(object.label.enabled);
  EXPECT_EQ(Variables(object.label.expression), "name");
  ASSERT_TRUE(object.label.extra);
  EXPECT_EQ(Variables(object.label.extra->expression), "ref");

  // The second layer has labels only inside its tunnel. There the first label becomes the tunnel's
  // label and the extraLabel hangs from it, just as on the level itself.
  const TObjectStyle& tunnel = ObjectStyleAt(*style, 1);
  ASSERT_TRUE(tunnel.tunnel.label);
  EXPECT_EQ(Variables(tunnel.tunnel.label->expression), "name");
  ASSERT_TRUE(tunnel.tunnel.label->extra);
  EXPECT_EQ(Variables(tunnel.tunnel.label->extra->expression), "ref");
  EXPECT_FALSE(tunnel.hasLabel && tunnel.label.enabled) << "the main label is not touched";
  EXPECT_TRUE(tunnel.DrawsLabel());
}

// A condition starts from its parent's style, bridge label included. Adding an extra label in the
// condition must therefore work on a copy; writing into a shared label would give the parent the
// extra label "ref" as well.
TEST(StyleSheetLabelTest, AConditionsBridgeExtraLabelLeavesTheParentsBridgeLabel) {
  auto style = CompileSheet(
      "<layer enableDefault=\"yes\"><bridge><label labelFormat=\"name\"/></bridge>"
      "<condition exp=\"@type == 1\"><bridge><extraLabel labelFormat=\"ref\"/></bridge></condition></layer>");
  ASSERT_TRUE(style);
  const TObjectStyle& parent = ObjectStyleAt(*style, 0, 0);
  const TObjectStyle& child = ObjectStyleAt(*style, 0, 1);
  ASSERT_TRUE(parent.bridge.label);
  EXPECT_EQ(parent.bridge.label->extra, nullptr);
  ASSERT_TRUE(child.bridge.label);
  ASSERT_TRUE(child.bridge.label->extra);
  EXPECT_EQ(Variables(child.bridge.label->extra->expression), "ref");
}

TEST(StyleSheetLabelTest, ExpressionsComeFromTheElementOrTheRoot) {
  MapStyleParam param =
      StyleParam({"<VeldspireStyleSheet labelFormat=\"name:en;name\">"
                  "<layer><label/></layer>"
                  "<layer><label labelAttrib=\"ref\" priority=\"7\"/></layer>"
                  "<layer><label labelFormat=\"{font-size:20}ref\"/></layer>"
                  "</VeldspireStyleSheet>"});
  std::shared_ptr<CMapStyle> style;
  ASSERT_EQ(CompileStyle(param, &style), KErrorNone);
  EXPECT_EQ(Variables(ObjectStyleAt(*style, 0).label.expression), "name:en,name");
  EXPECT_EQ(Variables(ObjectStyleAt(*style, 1).label.expression), "ref");
  EXPECT_EQ(ObjectStyleAt(*style, 1).priority, 7);
  // Only the font set inside a format, {font-size:20}, enters the style's font list; the fonts of
  // the three labels themselves add none. The size is asserted first because the next line reads
  // entry 0.
  ASSERT_EQ(style->fonts.size(), 1u);
  EXPECT_EQ(style->fonts[0].spec.instance.size, 20);
}

// One em is the font size of the last label read, and it starts at 16. The order of elements
// therefore decides widths: a line placed before the label would still measure 1em as 16.
TEST(StyleSheetLabelTest, TheLabelFontSetsTheEmOfLaterElements) {
  auto style = CompileSheet(
      "<layer><label font-size=\"20\"/><line width=\"1em\"/></layer>"
      "<layer><line width=\"1em\"/></layer>");
  ASSERT_TRUE(style);
  EXPECT_EQ(ObjectStyleAt(*style, 0).line.width, 20);
  EXPECT_EQ(ObjectStyleAt(*style, 1).line.width, 20) << "the em stays with the handler";
  // A new compile starts again with an em of 16, so the value lasts for one sheet and does not
  // pass into the next.
  auto fresh = CompileSheet("<layer><line width=\"1em\"/></layer>");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ObjectStyleAt(*fresh).line.width, 16);
}

TEST(StyleSheetLabelTest, Errors) {
  struct Case {
    const char* name;
    const char* content;
    uint32_t code;
  };
  const Case cases[] = {
      {"label outside a layer", "<label/>", KErrorXmlBase},
      {"extra label outside a layer", "<extraLabel/>", KErrorXmlBase},
      {"bad label expression", "<layer><label labelFormat=\"'open\"/></layer>", KErrorXmlBase},
      {"bad dimension", "<layer><label glowWidth=\"2 parsecs\"/></layer>", KErrorXmlBase},
  };
  for (const Case& c : cases) {
    const uint32_t error = CompileStyle(StyleParam({Sheet(c.content)}));
    // Only the top byte is compared, which gives the kind of error; the lower bits are left open.
    // The full code is printed in hexadecimal when the check fails.
    EXPECT_EQ(error & 0xFF000000u, c.code) << c.name << std::hex << " " << error;
  }
}

// ---------------------------------------------------------------------------
// Line symbols

TEST(StyleSheetSymbolTest, GapsFlagsAndColours) {
  struct Case {
    const char* name;
    const char* symbol;
    double gap;
    // The value 4 is set in every row; 1 is added for a one-way arrow and 2 for a symbol placed
    // like a label, so 5 is 4 + 1 and 6 is 4 + 2.
    uint32_t flags;
    uint32_t color;
  };
  // A gap is given in path units, 1024 to one symbol width by default. With width 10 a gap of 2048
  // is 2048 / 1024 * 10 = 20, and with no attributes 1024 units come to the line's 8. In the third
  // row the width is 4 and has 512 units, so the default gap is 1024 / 512 * 4 = 8 again. Where
  // two elements are given the later one decides: a repeatedSymbol resets the flag that the
  // oneWayArrow set.
  const Case cases[] = {
      {"gap in path units of the width", "<repeatedSymbol width=\"10\" gap=\"2048\"/>", 20, 4, 0xFF000000},
      {"default gap is one width", "<repeatedSymbol/>", 8, 4, 0xFF000000},
      {"width of the line", "<repeatedSymbol width=\"50%\" unitsPerLineWidth=\"512\"/>", 8, 4, 0xFF000000},
      {"one-way arrow", "<oneWayArrow/>", 8, 5, 0xFF000000},
      {"a repeated symbol clears the arrow", "<oneWayArrow/><repeatedSymbol/>", 8, 4, 0xFF000000},
      {"placed like a label", "<startSymbol isLabel=\"yes\"/>", 8, 6, 0xFF000000},
      {"colour with opacity", "<endSymbol color=\"red\" opacity=\"0.5\"/>", 8, 4, 0x800000FF},
      {"fill", "<repeatedSymbol fill=\"blue\"/>", 8, 4, 0xFFFF0000},
  };
  for (const Case& c : cases) {
    auto style = CompileSheet(std::string("<layer><line width=\"8\"/>") + c.symbol + "</layer>");
    ASSERT_TRUE(style) << c.name;
    const TLineStyle& line = ObjectStyleAt(*style).line;
    EXPECT_EQ(line.symbolGap, c.gap) << c.name;
    EXPECT_EQ(line.symbolFlags, c.flags) << c.name;
    EXPECT_EQ(line.symbolColor.Value(), c.color) << c.name;
  }
}

// Path and inline symbols are made below their maximum scale, 1:10,000 unless
// given.
constexpr double KSymbolScale = 5000;

TEST(StyleSheetSymbolTest, PathSymbols) {
  auto style = CompileSheet(
      "<def id=\"arrow\" string=\"M 0 0 L 1024 0 L 0 512 z\"/>"
      "<layer><line width=\"8\"/>"
      "<repeatedSymbol path=\"#arrow\" id=\"named\" border=\"white\" borderWidth=\"128\"/>"
      "<startSymbol path=\"M 0 0 L 512 0\"/>"
      "<endSymbol path=\"M 0 0 L 512 0\" maxScale=\"5000\"/>"
      "<highlight width=\"2\" distance=\"5\"><oneWayArrow path=\"M 0 0 L 1024 0 L 0 512 z\"/></highlight>"
      "</layer>",
      KSymbolScale);
  ASSERT_TRUE(style);
  const TLineStyle& line = ObjectStyleAt(*style).line;
  auto* arrow = dynamic_cast<CPathIcon*>(line.repeatedSymbol.get());
  ASSERT_NE(arrow, nullptr);
  Rect bounds;
  arrow->GetBounds(bounds);
  // 1024 path units are the line's 8 pixels; the border is 128 units, 1 pixel.
  EXPECT_GT(bounds.maxX - bounds.minX, 8);
  EXPECT_LT(bounds.maxX - bounds.minX, 12);
  EXPECT_TRUE(arrow->HasBorder());
  EXPECT_EQ(arrow->name, Text(u"named"));
  ASSERT_EQ(style->icons.size(), 1u) << "only named symbols are listed";
  EXPECT_EQ(style->icons[0], line.repeatedSymbol);
  EXPECT_NE(line.startSymbol, nullptr);
  EXPECT_EQ(line.endSymbol, nullptr) << "not made at its maximum scale";
  ASSERT_TRUE(line.highlights);
  EXPECT_NE(line.highlights->repeatedSymbol, nullptr) << "a symbol inside a highlight belongs to it";
  EXPECT_EQ(line.highlights->symbolFlags & SymbolFlag::OneWayArrow, SymbolFlag::OneWayArrow);
  // The default gap is one width of the line the symbol belongs to, which is the highlight's 2
  // here and not the main line's 8.
  EXPECT_EQ(line.highlights->symbolGap, 2);
  EXPECT_EQ(ObjectStyleAt(*style).line.symbolFlags & SymbolFlag::OneWayArrow, 0u);
  // The symbol reaches further than the line's half width.
  EXPECT_GT(line.maxIntersectionDistance, 4);
}

TEST(StyleSheetSymbolTest, SymbolsByNameAndInlineSvg) {
  const std::string svg = "<svg width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";
  auto style = CompileSheet("<icon id=\"dot\">" + svg +
                                "</icon>"
                                "<layer><line width=\"8\"/><repeatedSymbol ref=\"dot\"/>"
                                "<startSymbol>" +
                                svg +
                                "</startSymbol>"
                                "<endSymbol maxScale=\"5000\">" +
                                svg + "</endSymbol></layer>",
                            KSymbolScale);
  ASSERT_TRUE(style);
  const TLineStyle& line = ObjectStyleAt(*style).line;
  // The list keeps sheet order: "dot" first, then the start symbol's svg. An inline svg is listed
  // even without an id, unlike a path symbol, and the end symbol, which is not made at 5000, adds
  // no entry.
  ASSERT_EQ(style->icons.size(), 2u);
  EXPECT_EQ(line.repeatedSymbol, style->icons[0]);
  EXPECT_EQ(line.symbolFlags & SymbolFlag::PlacedLikeLabel, SymbolFlag::PlacedLikeLabel)
      << "a bitmap symbol is placed like a label";
  ASSERT_NE(line.startSymbol, nullptr);
  EXPECT_EQ(line.startSymbol, style->icons[1]);
  EXPECT_NE(line.startSymbol->BitmapIcon(), nullptr);
  // At its maximum scale an inline symbol is passed over, its SVG content
  // included.
  EXPECT_EQ(line.endSymbol, nullptr);
}

TEST(StyleSheetSymbolTest, Errors) {
  struct Case {
    const char* name;
    const char* content;
    uint32_t code;
  };
  const Case cases[] = {
      {"outside a layer", "<repeatedSymbol/>", KErrorXmlBase},
      {"units per line width below 1", "<layer><repeatedSymbol unitsPerLineWidth=\"0\"/></layer>", KErrorOverflow},
      {"inside an icon", "<layer><icon><oneWayArrow/></icon></layer>", KErrorXmlBase},
      {"inside a bridge", "<layer><bridge><startSymbol/></bridge></layer>", KErrorXmlBase},
      {"border too wide",
       "<layer><line width=\"8\"/><repeatedSymbol path=\"M 0 0 L 1 1\" borderWidth=\"9999999\"/></layer>",
       KErrorOverflow},
      {"bad width", "<layer><repeatedSymbol width=\"wide\"/></layer>", KErrorXmlBase},
  };
  for (const Case& c : cases) {
    // Compiled below the symbols' maximum scale, so that the row with the wide border gets as far
    // as making its path icon.
    const uint32_t error = CompileStyle(StyleParam({Sheet(c.content)}, KSymbolScale));
    // An XML error is matched by its top byte alone, the overflow code as a whole.
    EXPECT_EQ(c.code == KErrorXmlBase ? error & 0xFF000000u : error, c.code) << c.name << std::hex << " " << error;
  }
}

}  // namespace
