// The map's custom icons and the choice of an object's icon, colour and
// icon text, also with the icon list shared by maps on two threads.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "graphics/veldspire_paint.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;
using VeldspireTest::StyleSheets;
using VeldspireTest::WebMercatorMapDataSet;

namespace {

// Checks how a map picks the icon, its colour and its text for an object, and how custom icons are
// loaded, unloaded and shared. The tests give GetIconInfo a style and a point object: the style
// names the attributes to read, the object carries their values, and the colour comes back through
// the reference argument. Icons come from the style sheet, the style itself or the custom icon
// list, and are often compared by pointer, which tells a shared icon from a copy. The last test
// has two maps use one list at the same time.
const char KSquareSvg[] = "<svg width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";

// The id is stored as the icon's name, which is what the custom list's Find and UnloadIcon go by.
std::unique_ptr<CIcon> PathIcon(const char* id) {
  auto icon = std::make_unique<CPathIcon>(String("M 0 0 L 1 0 L 1 1 Z"), 8, Paint(0xFF000000), Paint(), 0, false);
  icon->name = String(id);
  return icon;
}

// Unlike a path icon, a text icon needs a font and therefore an engine. The text given here is
// what it shows until an object supplies its own.
std::unique_ptr<CTextIcon> TextIcon(const char* id, const char* text, std::shared_ptr<CEngine> engine) {
  FontSpec spec;
  spec.instance.size = 12;
  spec.color = 0xFF000000;
  auto icon = std::make_unique<CTextIcon>(String(text), Font(std::move(engine), spec));
  icon->name = String(id);
  return icon;
}

// A point whose attributes are written with '|' for the separators.
std::unique_ptr<MapObject> Object(const char* attributes) {
  // With nothing before the first '|' the object has no label, so "|sym=dot" carries just the
  // attribute "sym".
  return MakeObject(MapObjectType::Point, {{OutlinePoint(0, 0)}}, attributes, FeatureInfo(), "poi");
}

// A map whose style sheet defines a named SVG icon "dot", an unnamed one
// and a text icon "sign".
std::unique_ptr<CMap> MapWithStyleIcons() {
  // The order in the sheet matters: the icons end up as "dot" at index 0, the unnamed one at index
  // 1 and then "sign", which counts among the style's icons although it is defined inside a layer.
  auto map = std::make_unique<CMap>(WebMercatorMapDataSet(), 100, 100);
  const auto sheets = StyleSheets({"<VeldspireStyleSheet><icon id=\"dot\">" + std::string(KSquareSvg) +
                                   "</icon><icon>" + std::string(KSquareSvg) +
                                   "</icon><layer name=\"poi\"><icon id=\"sign\" text=\"S\"/></layer>"
                                   "</VeldspireStyleSheet>"});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), KErrorNone);
  return map;
}

// Returns the style's own icon object, not a copy, so callers can compare by pointer; null when no
// icon has the name.
std::shared_ptr<CIcon> StyleIcon(CMap& map, const char* id) {
  for (const std::shared_ptr<CIcon>& icon : map.Style()->icons)
    if (icon->name == String(id)) return icon;
  return nullptr;
}

TEST(MapIconsTest, ChoosesTheIcon) {
  auto map = MapWithStyleIcons();
  const std::shared_ptr<CIcon> dot = StyleIcon(*map, "dot");
  ASSERT_NE(dot, nullptr);
  ASSERT_EQ(map->Style()->icons.size(), 3u);
  const std::shared_ptr<CIcon> unnamed = map->Style()->icons[1];
  ASSERT_TRUE(unnamed->name.IsEmpty());
  const std::shared_ptr<CIcon> own = std::shared_ptr<CIcon>(PathIcon("own"));

  // The object's "sym" attribute names the icon; this style has no icon to fall back on, while the
  // next one has.
  TObjectStyle withRef;
  withRef.iconRefAttrib = String("sym");
  withRef.iconColor = 0xFF123456;
  TObjectStyle withRefAndOwn = withRef;
  withRefAndOwn.icon = own;

  // A null `want` means that no icon is to be found.
  struct Case {
    const char* name;
    const TObjectStyle* style;
    const char* attributes;
    std::shared_ptr<CIcon> want;
  };
  // The unnamed icon has an empty name, so looking up the empty value of a missing "sym" would
  // wrongly match it. The last two cases rule that out.
  const Case cases[] = {
      {"an icon of the style sheet named by the attribute", &withRef, "|sym=dot", dot},
      {"a name that nothing has gives the style's own icon", &withRefAndOwn, "|sym=missing", own},
      {"or nothing without one", &withRef, "|sym=missing", nullptr},
      {"no attribute is no name, not the unnamed icon", &withRef, "label", nullptr},
      {"an empty attribute is no name", &withRefAndOwn, "|sym=", own},
  };
  for (const Case& c : cases) {
    // A start value that no icon here uses: when no icon is found the colour must stay 0x01020304,
    // otherwise it must become the style's 0xFF123456.
    Color colour = 0x01020304;
    const auto object = Object(c.attributes);
    EXPECT_EQ(map->GetIconInfo(colour, *c.style, *object), c.want) << c.name;
    EXPECT_EQ(colour.Value(), c.want ? 0xFF123456u : 0x01020304u) << c.name;
  }

  // A custom icon beats the style sheet's of the same id, until unloaded.
  map->LoadIcon(PathIcon("dot"));
  // Loading null must be harmless: the lookup below still finds the custom "dot".
  map->LoadIcon(nullptr);
  Color colour;
  const auto object = Object("|sym=dot");
  const std::shared_ptr<CIcon> custom = map->GetIconInfo(colour, withRef, *object);
  ASSERT_NE(custom, nullptr);
  EXPECT_NE(custom, dot);
  // A custom path icon is returned as the list's own object, whereas custom text icons are copied.
  EXPECT_EQ(custom, map->CustomIconList()->Find(Text(u"dot")));
  // Unloading touches only the custom list, so the style sheet's "dot" shows up again, and a name
  // that is not in the list is no error.
  map->UnloadIcon(String("dot"));
  map->UnloadIcon(String("never loaded"));
  EXPECT_EQ(map->GetIconInfo(colour, withRef, *object), dot);
}

TEST(MapIconsTest, IconColours) {
  auto map = MapWithStyleIcons();
  TObjectStyle style;
  style.icon = StyleIcon(*map, "dot");
  style.iconColor = 0xFF00FF00;
  // Differs from the first style only in naming its own colour attribute, which then replaces
  // "_color" altogether, even on objects that lack it.
  TObjectStyle withColourAttribute = style;
  withColourAttribute.iconColorAttrib = String("colour");
  struct Case {
    const char* name;
    const TObjectStyle* style;
    const char* attributes;
    uint32_t want;
  };
  // Colour values hold red in the lowest byte and blue in the third: "red" gives 0xFF0000FF and
  // "#0000ff" gives 0xFFFF0000.
  const Case cases[] = {
      {"the style's colour", &style, "", 0xFF00FF00},
      {"\"_color\" by name", &style, "|_color=red", 0xFF0000FF},
      {"\"_color\" in hex", &style, "|_color=#0000ff", 0xFFFF0000},
      {"\"_color\" mixed", &style, "|_color=white+0.5black", Color(Text(u"white+0.5black")).Value()},
      {"an empty \"_color\"", &style, "|_color=", 0xFF00FF00},
      {"the style's colour attribute", &withColourAttribute, "|colour=blue|_color=red", 0xFFFF0000},
      {"which hides \"_color\"", &withColourAttribute, "|_color=red", 0xFF00FF00},
  };
  for (const Case& c : cases) {
    Color colour;
    const auto object = Object(c.attributes);
    ASSERT_NE(map->GetIconInfo(colour, *c.style, *object), nullptr) << c.name;
    EXPECT_EQ(colour.Value(), c.want) << c.name;
  }
}

TEST(MapIconsTest, IconTexts) {
  auto map = MapWithStyleIcons();
  TObjectStyle style;
  style.iconRefAttrib = String("sym");
  style.iconTextAttrib = String("ref");
  map->LoadIcon(TextIcon("shield", "?", map->Engine()));
  // Kept to show later that the lookups left the icon in the list untouched.
  const std::shared_ptr<CIcon> loaded = map->CustomIconList()->Find(Text(u"shield"));

  // A custom text icon comes back as the caller's own copy, so that one
  // object's text never shows on another's.
  Color colour;
  const auto a = Object("|sym=shield|ref=A1");
  const auto b = Object("|sym=shield|ref=B22");
  const auto none = Object("|sym=shield");
  const std::shared_ptr<CIcon> iconA = map->GetIconInfo(colour, style, *a);
  const std::shared_ptr<CIcon> iconB = map->GetIconInfo(colour, style, *b);
  const std::shared_ptr<CIcon> iconNone = map->GetIconInfo(colour, style, *none);
  ASSERT_NE(iconA, nullptr);
  ASSERT_NE(iconB, nullptr);
  EXPECT_NE(iconA, loaded);
  EXPECT_EQ(iconA->name, Text(u"shield"));
  EXPECT_EQ(static_cast<CTextIcon&>(*iconA).IconText(), Text(u"A1"));
  EXPECT_EQ(static_cast<CTextIcon&>(*iconB).IconText(), Text(u"B22"));
  EXPECT_EQ(static_cast<CTextIcon&>(*iconNone).IconText(), Text(u"?")) << "no text: the icon's own";
  EXPECT_EQ(static_cast<CTextIcon&>(*loaded).IconText(), Text(u"?")) << "the shared icon is not changed";
  // Bounds kept from the icon's original "?" would be equal for both copies; "A1" must come out
  // narrower than "B22".
  Rect boundsA;
  Rect boundsB;
  iconA->GetBounds(boundsA);
  iconB->GetBounds(boundsB);
  EXPECT_LT(boundsA.Width(), boundsB.Width()) << "each copy is measured for its text";

  // The style sheet's own text icon belongs to the map's thread: it gets
  // the text in place.
  const auto sign = Object("|sym=sign|ref=X");
  const std::shared_ptr<CIcon> styleSign = map->GetIconInfo(colour, style, *sign);
  EXPECT_EQ(styleSign, StyleIcon(*map, "sign"));
  EXPECT_EQ(static_cast<CTextIcon&>(*styleSign).IconText(), Text(u"X"));
}

// Sharing means one list object, not a copy of its contents: what one map loads or unloads, the
// other sees at once, in both directions.
TEST(MapIconsTest, CopiesShareTheList) {
  auto dataSet = WebMercatorMapDataSet();
  CMap a(dataSet, 0, 0);
  CMap b(dataSet, 0, 0);
  EXPECT_NE(a.CustomIconList(), b.CustomIconList());
  b.CopyCustomIconList(a);
  EXPECT_EQ(a.CustomIconList(), b.CustomIconList());
  TObjectStyle style;
  style.iconRefAttrib = String("sym");
  const auto object = Object("|sym=pin");
  Color colour;
  a.LoadIcon(PathIcon("pin"));
  EXPECT_NE(b.GetIconInfo(colour, style, *object), nullptr);
  // Unloaded through the map that did not load it, and gone for the one that did.
  b.UnloadIcon(String("pin"));
  EXPECT_EQ(a.GetIconInfo(colour, style, *object), nullptr);
}

TEST(MapIconsTest, IconsLoadedOnOneThreadAreDrawnOnAnother) {
  // One map loads and unloads custom icons, text icons among them, and
  // draws its text icons; a map of a copied data set (with its own
  // engine) that shares the icon list picks and draws them on another
  // thread. Each must see its own objects' texts; ThreadSanitizer must see
  // no race.
  auto dataSet = WebMercatorMapDataSet();
  CMap loaderMap(dataSet, 64, 64);
  Result error;
  std::shared_ptr<FrameworkMapDataSet> copiedSet = dataSet->Copy(error, false, true, true);
  ASSERT_EQ(error, KErrorNone);
  CMap drawMap(copiedSet, 64, 64);
  drawMap.CopyCustomIconList(loaderMap);
  ASSERT_NE(drawMap.Engine(), loaderMap.Engine());

  TObjectStyle style;
  style.iconRefAttrib = String("sym");
  style.iconTextAttrib = String("ref");
  constexpr int KRounds = 400;
  constexpr int KNames = 4;
  // Round 5 on the loader gives "|sym=icon1|ref=L5". The letter tells the threads apart, so a text
  // that leaked from the other map is a mismatch even in the same round.
  auto objectFor = [](int i, const char* who) {
    const std::string attributes = "|sym=icon" + std::to_string(i % KNames) + "|ref=" + who + std::to_string(i);
    return Object(attributes.c_str());
  };
  for (int n = 0; n < KNames; n++)
    loaderMap.LoadIcon(TextIcon(("icon" + std::to_string(n)).c_str(), "T", loaderMap.Engine()));

  // Every eighth round the loader replaces or removes one icon, so that
  // both threads mostly use the same icons at the same time.
  std::latch start(2);
  int loaderMismatches = 0;
  std::thread loader([&] {
    C32BitColorBitmapGraphicsContext gc(loaderMap.Engine(), 64, 64);
    // Both threads wait here until the other is ready, so that their rounds overlap instead of one
    // finishing during the other's setup.
    start.arrive_and_wait();
    for (int i = 0; i < KRounds; i++) {
      // With k = i / 8, the icon is k % 4 and the action k % 3. Round 40 has k = 5 and unloads
      // icon1. As 3 and 4 share no factor, 12 changes put each name through each action, and 400
      // rounds make 50 changes.
      if (i % 8 == 0) {
        const std::string name = "icon" + std::to_string(i / 8 % KNames);
        switch (i / 8 % 3) {
          case 0:
            loaderMap.LoadIcon(TextIcon(name.c_str(), "T", loaderMap.Engine()));
            break;
          case 1:
            loaderMap.LoadIcon(PathIcon(name.c_str()));
            break;
          default:
            loaderMap.UnloadIcon(String(name));
        }
      }
      Color colour;
      const auto object = objectFor(i, "L");
      const std::shared_ptr<CIcon> icon = loaderMap.GetIconInfo(colour, style, *object);
      // Path icons are drawn by one map only: their drawing reuses storage
      // of the icon.
      if (auto* text = dynamic_cast<CTextIcon*>(icon.get())) {
        if (!(text->IconText() == String("L" + std::to_string(i)))) loaderMismatches++;
        text->Draw(gc, Point(32, 32), colour);
      }
    }
  });

  C32BitColorBitmapGraphicsContext gc(drawMap.Engine(), 64, 64);
  drawMap.Style();
  int mismatches = 0;
  int textIcons = 0;
  start.arrive_and_wait();
  for (int i = 0; i < KRounds; i++) {
    Color colour;
    const auto object = objectFor(i, "D");
    // The shared pointer keeps the icon alive through the draw, even if the loader replaces or
    // unloads it meanwhile.
    const std::shared_ptr<CIcon> icon = drawMap.GetIconInfo(colour, style, *object);
    // Expected now and then: the loader may have just unloaded this name.
    if (!icon) continue;
    if (auto* text = dynamic_cast<CTextIcon*>(icon.get())) {
      textIcons++;
      if (!(text->IconText() == String("D" + std::to_string(i)))) mismatches++;
    }
    icon->Draw(gc, Point(32, 32), colour);
  }
  // The loader's mismatch count is a plain int, so it may be read only after the join.
  loader.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(loaderMismatches, 0);
  // Recorded rather than checked, since how many rounds meet a text icon depends on how the
  // threads interleave.
  RecordProperty("textIcons", textIcons);
}

}  // namespace
