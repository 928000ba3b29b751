// Normalisation and inheritance of object styles, and what they draw.
#include "style/veldspire_object_style.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_icon.h"
#include "style/veldspire_layer_style.h"

using namespace VeldspireCore;

namespace {

constexpr Color KOpaqueRed = 0xFF0000FF;
constexpr Color KBlue = 0xFFFF0000;
constexpr Color KOpaqueBlackColor = 0xFF000000;

// The tests need just some paint server that is not null; how it paints plays no part.
std::shared_ptr<PaintServer> Hachure() { return std::make_shared<CHachure>(KOpaqueBlackColor, 1, 4, 0.5); }

std::shared_ptr<THighlightStyle> Highlight(double distance, double width) {
  auto h = std::make_shared<THighlightStyle>();
  h->distance = distance;
  h->width = width;
  return h;
}

TEST(LineStyleTest, NormaliseKeepsOnlyBordersWideEnoughToDraw) {
  struct Case {
    const char* name;
    double width;
    double borderWidth;
    bool hachure;
    double expectedBorder;
    bool colourMoves;
  };
  // A border survives from half a pixel up to a third of the line's width. For width 6 the limit
  // is 2, so 2 stays and 2.1 goes; for width 10 the 0.4 fails the lower limit. The colour of a
  // dropped border is not lost: a plain line colour moves towards it, unless a paint server does
  // the painting.
  const Case cases[] = {
      {"thin line loses its border", 1.5, 1, false, 0, true},
      {"a paint server keeps the colour", 1.5, 1, true, 0, false},
      {"border a third of the width is kept", 6, 2, false, 2, false},
      {"border over a third is dropped", 6, 2.1, false, 0, true},
      {"border below half a pixel is dropped", 10, 0.4, false, 0, true},
      {"no border, no colour change", 1, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    TLineStyle line;
    line.width = c.width;
    line.borderWidth = c.borderWidth;
    line.color = Paint(KOpaqueRed, c.hachure ? Hachure() : nullptr);
    // The border colour is set in all cases, so the last one shows that a border width of 0 alone
    // prevents the colour change.
    line.borderColor = Paint(KBlue);
    line.Normalise();
    EXPECT_EQ(line.borderWidth, c.expectedBorder) << c.name;
    Color expected = KOpaqueRed;
    // 85 of 255 is a third.
    if (c.colourMoves) expected.Blend(KBlue, 85);
    EXPECT_EQ(line.color.color, expected) << c.name;
    // The reach is half the width alone: a kept border of 2 on a line of 6 still gives 3.
    EXPECT_EQ(line.maxIntersectionDistance, c.width / 2) << c.name;
  }
  // The blend itself: a third of the way from red towards blue.
  Color moved = KOpaqueRed;
  moved.Blend(KBlue, 85);
  // Blue rises from 0 to 0x55, which is 85, and red falls to 0xAB, which is 171, one more than the
  // exact 170. The rounding is part of what is checked.
  EXPECT_EQ(moved, Color(0xFF5500AB));
}

TEST(LineStyleTest, HighlightsWidenTheReach) {
  TLineStyle line;
  line.width = 10;
  line.highlights = Highlight(-8, 4);
  // The sign of the distance tells the side, so its absolute value counts, plus half the
  // highlight's width.
  EXPECT_EQ(line.MaxIntersectionDistance(), 10);  // 8 + 2, not 5

  // Every entry of the chain counts, and a highlight's own highlights too.
  auto inner = Highlight(3, 2);
  auto outer = Highlight(1, 2);
  outer->highlights = inner;
  line.highlights->next = outer;
  // The new entry reaches 1 + 3 + 1 = 5 with its inner highlight, less than the 10 of the first
  // entry, and the largest value wins.
  EXPECT_EQ(line.MaxIntersectionDistance(), 10);
  outer->distance = 12;
  // A nested highlight is measured from its holder, so the distances add up: 12 + 3, plus half the
  // inner width of 2. The change shows at once because the reach is computed anew on each call.
  EXPECT_EQ(line.MaxIntersectionDistance(), 12 + 3 + 1);
}

TEST(LineStyleTest, SymbolsWidenTheReach) {
  // A square of 20 pixels around the drawing point.
  auto square = std::make_shared<CPathIcon>(String("M -1 -1 L 1 -1 L 1 1 L -1 1 Z"), 10, Paint(KOpaqueBlackColor),
                                            Paint(), 0, false);
  TLineStyle line;
  line.width = 4;
  line.startSymbol = square;
  // Half the line's width is 2, so the symbol decides the reach.
  EXPECT_EQ(line.MaxIntersectionDistance(), square->MaxDistanceFromOrigin());
  EXPECT_GE(line.MaxIntersectionDistance(), 10);

  TObjectStyle style;
  style.line.repeatedSymbol = square;
  EXPECT_FALSE(style.DrawsIcon()) << "a one-way arrow not placed like a label";
  style.line.symbolFlags |= SymbolFlag::PlacedLikeLabel;
  EXPECT_TRUE(style.DrawsIcon());
  style.bridge.endPath = square;
  // Half of this border, 2 / 2 = 1, is added to the reach of the symbol at the bridge's end.
  style.bridge.bridgeBorderWidth = 2;
  style.Normalise();
  EXPECT_EQ(style.bridge.extent, square->MaxDistanceFromOrigin() + 1);
}

TEST(LineStyleTest, AVeryLongHighlightChainIsFreed) {
  TLineStyle line;
  std::weak_ptr<THighlightStyle> deepest;
  std::weak_ptr<THighlightStyle> middle;
  for (int i = 0; i < 100000; i++) {
    auto h = std::make_shared<THighlightStyle>();
    // Each new entry goes in front and takes over the old chain, so the entry made first ends up
    // deepest. Moving the pointers leaves each entry with a single owner.
    h->next = std::move(line.highlights);
    line.highlights = std::move(h);
    if (i == 0) deepest = line.highlights;
    if (i == 50000) middle = line.highlights;
  }
  // Weak pointers watch the entries without keeping them alive. Plain nested destruction would go
  // one call deeper for each of the 100,000 entries.
  std::weak_ptr<THighlightStyle> first = line.highlights;
  line.highlights.reset();  // must not exhaust the stack
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(middle.expired());
  EXPECT_TRUE(deepest.expired());

  // A chain still shared past its head keeps the shared part.
  for (int i = 0; i < 3; i++) {
    auto h = std::make_shared<THighlightStyle>();
    h->next = std::move(line.highlights);
    line.highlights = std::move(h);
  }
  // The second entry now has two owners. Freeing the chain must stop there, or kept would lose the
  // entry behind it.
  std::shared_ptr<THighlightStyle> kept = line.highlights->next;
  line.highlights.reset();
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->next);
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(kept->next->next, nullptr);
}

TEST(LineStyleTest, InheritFillsOnlyWhatIsUnset) {
  TLineStyle parent;
  parent.color = Paint(KOpaqueRed);
  parent.borderColor = Paint(KBlue);
  parent.width = 6;
  parent.borderWidth = 1;
  parent.symbolFlags = 7;
  parent.symbolGap = 30;
  parent.symbolColor = KOpaqueRed;
  parent.dashArray = std::make_shared<DashArray>(std::vector<double>{2, 2});
  parent.highlights = Highlight(2, 1);
  parent.truncationAtStart = 3;

  TLineStyle child;
  child.width = 4;
  child.borderColor = Paint(0, Hachure());  // a server counts as set
  child.Inherit(parent);
  EXPECT_EQ(child.color.color, KOpaqueRed);
  EXPECT_NE(child.borderColor.paintServer, nullptr);
  EXPECT_EQ(child.width, 4);
  EXPECT_EQ(child.borderWidth, 1);
  // Symbol flags and gap come with the repeated symbol, which is null on
  // both: they are taken, the colour is not.
  EXPECT_EQ(child.symbolFlags, 7u);
  EXPECT_EQ(child.symbolGap, 30);
  EXPECT_EQ(child.symbolColor, Color(0));
  // The dashes and highlights are shared with the parent, not copied, so a change made through one
  // style shows in the other.
  EXPECT_EQ(child.dashArray, parent.dashArray);
  EXPECT_EQ(child.highlights, parent.highlights);
  EXPECT_EQ(child.truncationAtStart, 3);
}

TEST(TunnelStyleTest, InheritFadesTowardsWhite) {
  struct Case {
    const char* name;
    uint8_t fade;
    Color expected;
  };
  const Case cases[] = {
      {"fade 128 of black", 128, 0xFF808080},
      {"fade 0 keeps the colour", 0, KOpaqueBlackColor},
      {"fade 255 gives white", 255, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    TLineStyle line;
    line.color = Paint(KOpaqueBlackColor);
    line.borderColor = Paint(KOpaqueBlackColor);
    // The tunnel's own colours are unset, so it takes those of the line and fades them. Black
    // moves by fade / 255 of the way to white, so each channel ends at the fade value itself: 128
    // gives 0x80.
    TTunnelStyle tunnel;
    tunnel.fade = c.fade;
    tunnel.Inherit(line);
    EXPECT_EQ(tunnel.color.color, c.expected) << c.name;
    EXPECT_EQ(tunnel.borderColor.color, c.expected) << c.name;
  }
}

TEST(ObjectStyleTest, BridgeExtents) {
  struct Case {
    const char* name;
    double lineWidth;
    double bridgeWidth;
    double bridgeBorderWidth;
    double expectedBorder;
    double expectedExtent;
  };
  // With its border the bridge reaches 20 / 2 + 2 / 2 = 11, and a line of width 30 reaches further
  // with 15. Once the 0.4 border is dropped, the bridge's width no longer counts and the line's 8
  // / 2 = 4 remains.
  const Case cases[] = {
      {"thin bridge border dropped: the line's reach", 8, 20, 0.4, 0, 4},
      {"border kept: half the bridge plus half the border", 8, 20, 2, 2, 11},
      {"a line wider than the bridge reaches further", 30, 20, 2, 2, 15},
  };
  for (const Case& c : cases) {
    TObjectStyle style;
    style.line.width = c.lineWidth;
    style.bridge.bridgeWidth = c.bridgeWidth;
    style.bridge.bridgeBorderWidth = c.bridgeBorderWidth;
    style.Normalise();
    EXPECT_EQ(style.bridge.bridgeBorderWidth, c.expectedBorder) << c.name;
    EXPECT_EQ(style.bridge.extent, c.expectedExtent) << c.name;
    EXPECT_EQ(style.bridge.width, c.lineWidth) << c.name;  // inherited
    // The extent of the whole style covers its other parts too, so it may exceed that of the
    // bridge.
    EXPECT_GE(style.extent, c.expectedExtent) << c.name;
  }
}

TEST(ObjectStyleTest, NormaliseInheritsAndMeasures) {
  TObjectStyle style;
  style.line.width = 6;
  style.line.color = Paint(KOpaqueBlackColor);
  style.borderWidth = 20;
  style.label.position = 5;  // above the path
  style.label.baselineOffset = 1;
  style.Normalise();
  // Half the line's width, 6 / 2 = 3, is subtracted, which moves a label above the path clear of
  // the line.
  EXPECT_EQ(style.label.baselineOffset, 1 - 3);
  // No fade is set here: the default one takes black to 0x80.
  EXPECT_EQ(style.tunnel.color.color, Color(0xFF808080));
  EXPECT_EQ(style.tunnel.extent, 3);
  // The polygon border reaches 20 / 2 = 10, more than the 3 of line and tunnel.
  EXPECT_EQ(style.extent, 10);  // half the polygon border
}

TEST(ObjectStyleTest, DrawsLabelAndIcon) {
  TObjectStyle style;
  // The label inside an object style starts disabled, while a label style created by itself starts
  // enabled. The extra and tunnel labels made below therefore count at once.
  EXPECT_FALSE(style.label.enabled);
  EXPECT_TRUE(TLabelStyle().enabled);
  EXPECT_FALSE(style.DrawsLabel());

  // This flag is necessary but not enough: one of the labels must be enabled as well.
  style.hasLabel = true;
  EXPECT_FALSE(style.DrawsLabel());
  style.label.extra = std::make_shared<TLabelStyle>();
  EXPECT_TRUE(style.DrawsLabel());
  // With the extra label off, the tunnel's label alone keeps the answer true.
  style.label.extra->enabled = false;
  style.tunnel.label = std::make_shared<TLabelStyle>();
  EXPECT_TRUE(style.DrawsLabel());
  style.hasLabel = false;
  EXPECT_FALSE(style.DrawsLabel());

  EXPECT_FALSE(style.DrawsIcon());
  style.iconRefAttrib = String("icon");
  EXPECT_TRUE(style.DrawsIcon());
}

TEST(LayerStyleTest, NormaliseDropsNeverTestsAndRenumbers) {
  CLayerStyle layer;
  ASSERT_EQ(layer.styles.size(), 1u);
  EXPECT_EQ(layer.styles[0]->test.TestKind(), MapObjectTest::Kind::Always);
  EXPECT_FALSE(layer.NeedsCondition());

  // The added styles carry the indices 1 and 2. Dropping this one moves them to 0 and 1, so that
  // an index again equals the position in the list, while the nesting levels stay as given.
  layer.styles[0]->test.SetKind(MapObjectTest::Kind::Never);
  TObjectStyle wide;
  wide.line.width = 8;
  layer.styles.push_back(std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(u"@type == 1"), 1, 0), wide));
  layer.styles.push_back(
      std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(u"@type == 2"), 2, 1), TObjectStyle()));
  layer.Normalise();
  ASSERT_EQ(layer.styles.size(), 2u);
  EXPECT_EQ(layer.styles[0]->test.StyleIndex(), 0);
  EXPECT_EQ(layer.styles[1]->test.StyleIndex(), 1);
  EXPECT_EQ(layer.styles[1]->test.NestingLevel(), 1);
  // The margin is the largest reach among the remaining styles, here half the line width of 8.
  EXPECT_EQ(layer.margin, 4);
  EXPECT_TRUE(layer.NeedsCondition());
}

}  // namespace
