// The choice of a blend style for a layer.
#include <gtest/gtest.h>

#include "base/veldspire_string.h"
#include "graphics/veldspire_blend_style.h"

using namespace VeldspireCore;

namespace {

// An item ending in a slash also covers the bare layer name: `road/` matches road/major and road,
// but not roads.
TEST(BlendStyleTest, FirstMatchingStyleWins) {
  BlendStyle route{String(u"route/"), 1, 0, 0, 0, 0};
  BlendStyle roads{String(u"road/ path/"), 2, 0, 0, 0, 0};
  // The empty item between the two commas matches nothing, so roads and landuse/farm still find no
  // style.
  BlendStyle commas{String(u"water,,landuse/forest"), 3, 0, 0, 0, 0};
  BlendStyle all{String(u"*"), 4, 0, 0, 0, 0};
  BlendStyleSet set{route, roads, commas};
  struct Case {
    const char16_t* layer;
    int want;  // main colour of the style found, 0 for none
  } cases[] = {
      {u"road/major", 2}, {u"road", 2},  {u"roads", 0},          {u"route", 1},
      {u"path/foot", 2},  {u"water", 3}, {u"landuse/forest", 3}, {u"landuse/farm", 0},
  };
  for (const Case& c : cases) {
    String layer(c.layer);
    const BlendStyle* style = set.FindStyle(layer);
    // Zero can stand for a null result because the main colours in this set run from 1 to 3.
    EXPECT_EQ(style ? int(style->mainColor.Value()) : 0, c.want) << layer.CreateUtf8String();
  }
  // Both styles match route, so the 4 shows that position in the set decides, not how specific the
  // filter is.
  BlendStyleSet starFirst{all, route};
  EXPECT_EQ(starFirst.FindStyle(String(u"route"))->mainColor.Value(), 4u);
  EXPECT_EQ(BlendStyleSet().FindStyle(String(u"road")), nullptr);
  EXPECT_TRUE(route == route);
  EXPECT_FALSE(route == roads);
}

}  // namespace
