/*
 * Puts a framework's stack of style sheets, and the settings that affect how the sheets are drawn,
 * through success and failure. Results are checked through returned codes, the layers of the style
 * compiled for the map, and the notifications sent. Each test starts from a fresh framework whose
 * main sheet, at index 0, declares the layer "land", so a list such as land, road shows how sheets
 * are stacked. The observer's counts run on through a test, so an expected 4 means four changes
 * since it began. Failing calls are followed by checks that the former sheets are still in force.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "graphics/veldspire_blend_style.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::FrameworkSheet;
using VeldspireTest::NewFramework;
using VeldspireTest::TempFile;
using VeldspireTest::TempPath;

namespace {

// The observer is attached after the framework is made, so the counts start at zero whatever
// happens during construction. A failed ASSERT in SetUp keeps the test body from running with a
// null framework.
struct FrameworkStyleTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map, FrameworkSheet("<layer name='land'/>"));
    ASSERT_TRUE(framework);
    observer = std::make_shared<CountingObserver>();
    framework->AddObserver(observer);
  }
  Result Append(const std::string& sheet) { return framework->AppendStyleSheet(sheet.data(), sheet.size()); }
  Result Set(const std::string& sheet, size_t index) {
    return framework->SetStyleSheet(sheet.data(), sheet.size(), index);
  }
  // The names of the compiled style's layers.
  std::vector<std::string> CompiledLayers() {
    // The map is asked for its style on each call, so the names belong to the sheets in force at
    // that moment.
    std::vector<std::string> names;
    for (const auto& layer : framework->Map()->Style()->layers) names.push_back(layer->name.CreateUtf8String());
    return names;
  }
  // Members are destroyed in reverse order, so the framework goes before the map file it was
  // opened from.
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  std::shared_ptr<CountingObserver> observer;
};

// The line on which xmllint, reading the text, reports its first error; -1
// when it reports none.
int XmllintErrorLine(const std::string& text) {
  const TempFile file(text);
  // xmllint writes its messages to standard error, hence the redirection; --noout keeps the
  // document itself out of the output, and the quotes keep the path one shell word.
  const std::string output = VeldspireTest::CommandOutput("xmllint --noout '" + file.Path() + "' 2>&1");
  // "<file>:<line>: parser error : <message>"
  const size_t end = output.find(": parser error");
  if (end == std::string::npos) return -1;
  // Walks back from the marker over the digits before it. In "/tmp/a:12: parser error" end is the
  // colon after 12, and start stops at the 1 because a colon precedes it. Searching from the left
  // could stop at digits or colons in the path.
  size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) start--;
  // Start equals end when no digit precedes the marker; that counts as no line and gives -1.
  return start < end ? std::atoi(output.substr(start, end - start).c_str()) : -1;
}

TEST_F(FrameworkStyleTest, TheStackChangesByIndex) {
  // The refusals come first, while the stack holds one sheet. Index 1 is then one past the end,
  // where setting, deleting and reloading are all refused; a sheet gets there by being appended.
  EXPECT_EQ(framework->DeleteStyleSheet(0), KErrorInvalidArgument) << "the main sheet cannot go";
  EXPECT_EQ(Set(FrameworkSheet("<layer name='road'/>"), 1), KErrorInvalidArgument) << "append first";
  EXPECT_EQ(framework->DeleteStyleSheet(1), KErrorInvalidArgument);
  EXPECT_EQ(framework->SetStyleSheet(std::shared_ptr<StyleSheetData>(), 0), KErrorInvalidArgument);
  EXPECT_EQ(framework->ReloadStyleSheet(1), KErrorInvalidArgument);
  EXPECT_EQ(framework->ReloadStyleSheet(0), KErrorUnimplemented) << "a sheet given as text has no file";
  EXPECT_EQ(framework->AppendStyleSheet(nullptr, 0), KErrorInvalidArgument);
  EXPECT_EQ(observer->Total(), 0);
  // Reading past the end is not an error: the text comes back empty and the record null.
  EXPECT_EQ(framework->StyleSheetText(1), "");
  EXPECT_EQ(framework->StyleSheetData(7), nullptr);

  EXPECT_EQ(Append(FrameworkSheet("<layer name='road'/>")), KErrorNone);
  EXPECT_EQ(Append(FrameworkSheet("<layer name='rail'/>")), KErrorNone);
  // Layers follow the order of the sheets in the stack, so these lists also prove at which index a
  // change took place.
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "road", "rail"}));
  EXPECT_EQ(Set(FrameworkSheet("<layer name='river'/>"), 1), KErrorNone);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "river", "rail"}));
  EXPECT_EQ(framework->DeleteStyleSheet(1), KErrorNone);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "rail"}));
  // Deleting index 1 moves the next sheet down: "rail", appended at index 2, is now found at 1.
  EXPECT_EQ(framework->StyleSheetText(1), FrameworkSheet("<layer name='rail'/>"));
  // Two appends, one replacement and one deletion make four. The equal total shows that no other
  // kind of notification was sent.
  EXPECT_EQ(observer->styles, 4);
  EXPECT_EQ(observer->Total(), 4);

  // A record already made can be shared by several frameworks.
  const std::shared_ptr<StyleSheetData> record = framework->StyleSheetData(1);
  const std::unique_ptr<Framework> other = NewFramework(map);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->SetStyleSheet(record, 0), KErrorNone);
  // Shared pointers compare by address, so this holds only if the framework keeps the very record
  // and not a copy of its text.
  EXPECT_EQ(other->StyleSheetData(0), record);
}

TEST_F(FrameworkStyleTest, SheetsFromFilesAreReadAgainOnReload) {
  TempPath path;
  // The stream closes when the lambda returns, so the text is in the file before the framework
  // reads it; trunc drops the former contents.
  const auto write = [&](const std::string& text) {
    std::ofstream out(path.Path(), std::ios::trunc);
    out << text;
  };
  write(FrameworkSheet("<layer name='road'/>"));
  EXPECT_EQ(framework->AppendStyleSheet(String(path.Path())), KErrorNone);
  // ReloadStyleSheet is given an index alone, so the path has to come from the record.
  EXPECT_EQ(framework->StyleSheetData(1)->fileName, path.Path());
  write(FrameworkSheet("<layer name='track'/>"));
  EXPECT_EQ(framework->ReloadStyleSheet(1), KErrorNone);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "track"}));

  // A file that has gone gives its error and leaves the sheets.
  std::remove(path.Path().c_str());
  EXPECT_EQ(framework->ReloadStyleSheet(1), KErrorNotFound);
  // Index 0 is tried as well, because a failed replacement must leave the main sheet "land" in
  // place too.
  EXPECT_EQ(framework->SetStyleSheet(String(path.Path()), 0), KErrorNotFound);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "track"}));
  // These are the append and the first reload; the failed calls add nothing.
  EXPECT_EQ(observer->styles, 2);
}

TEST_F(FrameworkStyleTest, AFaultySheetLeavesThePreviousSheetsInForce) {
  // Each text's error is placed where xmllint places it.
  const std::string faulty[] = {
      "<VeldspireStyleSheet>\n<layer name='a'>\n</lay>\n</VeldspireStyleSheet>",
      "<VeldspireStyleSheet>\n\n\n<layer name='a' name='b'/>\n</VeldspireStyleSheet>",
      "<VeldspireStyleSheet>\n<layer name='a'/>\n</VeldspireStyleSheet>\n<extra/>",
      "<VeldspireStyleSheet>\n<layer name='a &amp b'/>\n</VeldspireStyleSheet>",
  };
  VELDSPIRE_REQUIRE_TOOL("xmllint");
  // Comparing with this list compares pointers, so a sheet replaced by a new record with equal
  // text would be noticed.
  const Framework::StyleSheetList before = framework->StyleSheetDataArray();
  for (const std::string& text : faulty) {
    const Result result = Append(text);
    EXPECT_GE(result.Code(), KErrorXmlBase) << text;
    EXPECT_LE(result.Code(), KErrorXmlLast) << text;
    const FileLocation location = framework->StyleSheetErrorLocation();
    // A parse error's code lies in the XML range and carries the line in its low 16 bits. For the
    // first text the code & 0xFFFF is 3, the same number that the location reports.
    EXPECT_EQ(location.lineNumber, static_cast<int64_t>(result.Code() & 0xFFFF)) << text;
    EXPECT_EQ(location.lineNumber, XmllintErrorLine(text)) << text;
    EXPECT_GE(location.columnNumber, 0) << text;
    EXPECT_EQ(framework->StyleSheetDataArray(), before) << text;
    EXPECT_EQ(CompiledLayers(), std::vector<std::string>{"land"}) << text;
  }
  EXPECT_EQ(observer->Total(), 0) << "failures notify nobody";

  // The next good change resets the location.
  EXPECT_EQ(Append(FrameworkSheet("<layer name='road'/>")), KErrorNone);
  // The value -1 marks a position that is not set. Without the reset a caller could take the old
  // position for a current error.
  EXPECT_EQ(framework->StyleSheetErrorLocation().lineNumber, -1);
  EXPECT_EQ(framework->StyleSheetErrorLocation().columnNumber, -1);
  EXPECT_EQ(framework->StyleSheetErrorLocation().byteIndex, -1);
  EXPECT_EQ(observer->styles, 1);
}

TEST_F(FrameworkStyleTest, AnyFailureWhileCompilingRestoresThePreviousSheets) {
  // A typeface that fails while a text icon is measured, as memory running
  // out would.
  std::vector<std::unique_ptr<VeldspireTest::FakeTypeface>> typefaces;
  typefaces.push_back(std::make_unique<VeldspireTest::FakeTypeface>("Failing", 0, "P"));
  // Taken before the vector is moved away. The move hands over ownership but the object stays at
  // its address, so the pointer is usable as long as the engine keeps the typeface.
  VeldspireTest::FakeTypeface* failing = typefaces.back().get();
  VeldspireTest::LoadFakeTypefaces(*framework->Engine()->Engine(), std::move(typefaces));
  // The font-family names the fake typeface, so that compiling the icon's text asks it for a
  // glyph.
  const std::string sheet =
      FrameworkSheet("<layer name='parking'><icon text='P' font-family='Failing' font-size='20'/></layer>");

  struct Case {
    const char* name;
    std::function<void()> fail;
    uint32_t code;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, KErrorNoMemory},
      {"another exception", [] { throw std::runtime_error("typeface"); }, KErrorGeneral},
  };
  const Framework::StyleSheetList before = framework->StyleSheetDataArray();
  for (const Case& c : cases) {
    int calls = 0;
    // The hook refers to calls and c of this round, so it must be replaced or cleared before a
    // glyph is requested after the round has ended.
    failing->beforeGlyph = [&](int) {
      calls++;
      c.fail();
    };
    // The exception thrown inside the typeface does not leave the append: it arrives as a code,
    // which differs for lack of memory and for other exceptions.
    EXPECT_EQ(Append(sheet), c.code) << c.name;
    EXPECT_GT(calls, 0) << c.name << ": the test's sheet must reach the typeface";
    EXPECT_EQ(framework->StyleSheetDataArray(), before) << c.name;
    EXPECT_EQ(CompiledLayers(), std::vector<std::string>{"land"}) << c.name;
    EXPECT_EQ(observer->Total(), 0) << c.name;
  }
  // Clears the hook, whose captured references ended with the loop. The same sheet then succeeds,
  // which shows that the failures left nothing behind that blocks another try.
  failing->beforeGlyph = nullptr;
  EXPECT_EQ(Append(sheet), KErrorNone);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land", "parking"}));
}

TEST_F(FrameworkStyleTest, TheWholeStackWithVariablesAndBlendSet) {
  // Malformed text can be made into a record too, as for the faulty list further down; its error
  // appears when the sheets are set.
  const auto record = [](const std::string& text) {
    return std::make_shared<StyleSheetData>(text.data(), text.size());
  };
  const Framework::StyleSheetList sheets{record(FrameworkSheet("<layer name='&main;'/>")),
                                         record(FrameworkSheet("<layer name='rail'/>"))};
  // The first sheet takes its layer's name from the entity "main", so finding "forest" shows that
  // the new variables were used in compiling.
  const Framework::VariableMap variables{{String("main"), String("forest")}};
  BlendStyleSet blend(1);
  blend[0].layers = String("*");
  blend[0].mainColor = 0xFF102030;

  EXPECT_EQ(framework->SetStyleSheet(Framework::StyleSheetList{}, &variables, &blend), KErrorInvalidArgument);
  // One null entry refuses the whole list, although the entry before it is usable.
  EXPECT_EQ(framework->SetStyleSheet(Framework::StyleSheetList{sheets[0], nullptr}, &variables, &blend),
            KErrorInvalidArgument);
  EXPECT_EQ(observer->Total(), 0);

  EXPECT_EQ(framework->SetStyleSheet(sheets, &variables, &blend), KErrorNone);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"forest", "rail"}));
  EXPECT_EQ(framework->StyleSheetVariables(), variables);
  EXPECT_EQ(framework->BlendStyleSet(), blend);
  // Sheets, variables and blend set change in one call and are announced once, not three times.
  EXPECT_EQ(observer->styles, 1);

  // A faulty sheet: the previous sheets and variables come back, the new
  // blend set stays.
  const Framework::VariableMap none;
  // Differs from the first set in one colour, enough for the comparisons below to tell which of
  // them is in force.
  BlendStyleSet other = blend;
  other[0].mainColor = 0xFF405060;
  const Framework::StyleSheetList faulty{record("<VeldspireStyleSheet><layer>")};
  // An empty map, unlike null, asks for the variables to be replaced by none. Finding "main" again
  // afterwards therefore proves that they were restored.
  EXPECT_NE(framework->SetStyleSheet(faulty, &none, &other), KErrorNone);
  EXPECT_EQ(framework->StyleSheetVariables(), variables);
  EXPECT_EQ(framework->StyleSheetDataArray(), sheets);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"forest", "rail"}));
  EXPECT_EQ(framework->BlendStyleSet(), other);
  EXPECT_EQ(observer->styles, 2) << "the blend set changed the picture";

  // Null returns to the normal set.
  EXPECT_EQ(framework->SetStyleSheet(sheets, nullptr, nullptr), KErrorNone);
  // Null means two different things in this call: for the blend set it clears, for the variables
  // it leaves what is there.
  EXPECT_TRUE(framework->BlendStyleSet().empty());
  EXPECT_EQ(framework->StyleSheetVariables(), variables) << "variables are replaced only when given";
}

// A copy drawing on another thread takes sheets its source has compiled:
// they replace its style at once and are compiled when it next needs one,
// with the variables and blend set given; the same refusals as the setter.
TEST_F(FrameworkStyleTest, SheetsCompiledElsewhereReplaceTheStyleWhenNextNeeded) {
  const auto record = [](const std::string& text) {
    return std::make_shared<StyleSheetData>(text.data(), text.size());
  };
  const Framework::StyleSheetList sheets{record(FrameworkSheet("<layer name='&main;'/>")),
                                         record(FrameworkSheet("<layer name='rail'/>"))};
  Framework::VariableMap variables{{String("main"), String("forest")}};
  BlendStyleSet blend(1);
  blend[0].layers = String("*");
  blend[0].mainColor = 0xFF102030;
  // Compiles the style before the exchange, so that there is an old one which could wrongly be
  // handed out afterwards.
  ASSERT_EQ(CompiledLayers(), (std::vector<std::string>{"land"}));

  EXPECT_EQ(framework->SetCompiledStyleSheetInternal(Framework::StyleSheetList{}, &variables, &blend),
            KErrorInvalidArgument);
  EXPECT_EQ(framework->SetCompiledStyleSheetInternal(Framework::StyleSheetList{sheets[0], nullptr}, &variables, &blend),
            KErrorInvalidArgument);
  EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{"land"})) << "a refused list changes nothing";

  // From the first round to the second both the variable and the blend set change; the third
  // brings back the blend set alone.
  const struct {
    const char* main;
    bool blendSet;
  } cases[] = {{"forest", true}, {"heath", false}, {"heath", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main);
    // The rounds use the same two records, so the layer's name can differ only through this
    // variable.
    variables[String("main")] = String(c.main);
    ASSERT_EQ(framework->SetCompiledStyleSheetInternal(sheets, &variables, c.blendSet ? &blend : nullptr), KErrorNone);
    EXPECT_EQ(framework->StyleSheetDataArray(), sheets);
    EXPECT_EQ(framework->StyleSheetVariables(), variables);
    // A null blend set must read back as an empty one, also when the round before had set one.
    EXPECT_EQ(framework->BlendStyleSet(), c.blendSet ? blend : BlendStyleSet());
    EXPECT_EQ(CompiledLayers(), (std::vector<std::string>{c.main, "rail"})) << "never the style compiled before";
  }
}

TEST_F(FrameworkStyleTest, DisplayModesAndVariablesNotifyOnlyChanges) {
  // The setter returns the former state: false on the first call, true on the second.
  EXPECT_FALSE(framework->SetNightMode(true));
  EXPECT_TRUE(framework->SetNightMode(true));
  EXPECT_TRUE(framework->NightMode());
  EXPECT_EQ(observer->styles, 1) << "night mode twice notifies once";
  EXPECT_TRUE(framework->SetNightMode(false));
  EXPECT_EQ(observer->styles, 2);

  // The night colour while night mode is off is kept for later.
  const Color previous = framework->NightModeColor();
  EXPECT_EQ(framework->SetNightModeColor(Color(0xFF200000)), previous);
  EXPECT_EQ(framework->NightModeColor(), Color(0xFF200000));
  EXPECT_EQ(observer->styles, 2);
  // Switching night mode on makes the third notification and the new colour the fourth. Giving the
  // same colour again returns it and adds none.
  framework->SetNightMode(true);
  EXPECT_EQ(framework->SetNightModeColor(Color(0xFF000020)), Color(0xFF200000));
  EXPECT_EQ(framework->SetNightModeColor(Color(0xFF000020)), Color(0xFF000020));
  EXPECT_EQ(observer->styles, 4);

  // Turning monochrome on also turns night mode off, and the double change counts as one
  // notification.
  EXPECT_FALSE(framework->SetMonochrome(true));
  EXPECT_TRUE(framework->Monochrome());
  EXPECT_FALSE(framework->NightMode());
  EXPECT_TRUE(framework->SetMonochrome(true));
  EXPECT_EQ(observer->styles, 5);

  BlendStyleSet set(1);
  set[0].layers = String("*");
  // Monochrome works through the blend set, so the set read here is what SetBlendStyle must return
  // as the former one.
  const BlendStyleSet monochrome = framework->BlendStyleSet();
  EXPECT_EQ(framework->SetBlendStyle(&set), monochrome);
  EXPECT_EQ(framework->SetBlendStyle(&set), set);
  EXPECT_EQ(observer->styles, 6);
  EXPECT_EQ(framework->SetBlendStyle(nullptr), set);
  EXPECT_TRUE(framework->BlendStyleSet().empty());
  EXPECT_EQ(observer->styles, 7);

  // This setter returns whether the value changed, not the former value. The number 3 is stored as
  // the text "3", so giving that text next changes nothing.
  EXPECT_TRUE(framework->SetStyleSheetVariable(String("zoomed"), 3));
  EXPECT_FALSE(framework->SetStyleSheetVariable(String("zoomed"), String("3"))) << "the same value";
  EXPECT_EQ(framework->StyleSheetVariables().at(String("zoomed")), String("3"));
  // A default String removes the variable instead of storing an empty value.
  EXPECT_TRUE(framework->SetStyleSheetVariable(String("zoomed"), String()));
  EXPECT_EQ(framework->StyleSheetVariables().count(String("zoomed")), 0u);
  // Seven so far, one for adding the variable and one for removing it.
  EXPECT_EQ(observer->styles, 9);
  EXPECT_EQ(observer->Total(), 9);

  // The route profile's name becomes a variable.
  EXPECT_EQ(framework->SetRouteProfile(RouteProfile(RouteProfileType::Hike)), KErrorNone);
  EXPECT_EQ(framework->StyleSheetVariables().at(String("ROUTE_PROFILE")), String("hike"));
  EXPECT_EQ(framework->RouteProfile()->Name, "hike");
}

TEST_F(FrameworkStyleTest, LayersAreSwitchedByName) {
  EXPECT_TRUE(framework->LayerIsEnabled(String("land")));
  EXPECT_EQ(framework->EnableLayer(String("land"), true), KErrorNone);
  EXPECT_EQ(observer->Total(), 0) << "enabling an enabled layer does nothing";
  // The name needs no match in the sheets: the switch is stored by name and counts as a change.
  // Looking the name up in the style first would break this.
  EXPECT_EQ(framework->EnableLayer(String("no such layer"), false), KErrorNone);
  EXPECT_FALSE(framework->LayerIsEnabled(String("no such layer")));
  EXPECT_EQ(framework->EnableLayer(String("no such layer"), false), KErrorNone);
  EXPECT_EQ(observer->layers, 1);
  EXPECT_EQ(framework->EnableLayer(String("no such layer"), true), KErrorNone);
  EXPECT_TRUE(framework->LayerIsEnabled(String("no such layer")));
  EXPECT_EQ(observer->layers, 2);

  // Returns the former state, as the display modes do, but is announced as a change of layers and
  // not of styles.
  EXPECT_FALSE(framework->SetDraw3DBuildings(true));
  EXPECT_TRUE(framework->SetDraw3DBuildings(true));
  EXPECT_TRUE(framework->Draw3DBuildings());
  EXPECT_EQ(observer->layers, 3);

  framework->SetDisabledLayersInternal({String("a"), String("b")});
  EXPECT_FALSE(framework->LayerIsEnabled(String("a")));
  EXPECT_EQ(observer->Total(), 3) << "the worker's form notifies nobody";
  // The names come from the style sheets, so the disabled "a" and "b" do not appear.
  EXPECT_EQ(framework->LayerNames(), std::vector<String>{String("land")});
}

TEST_F(FrameworkStyleTest, CreateStyleSheetLeavesTheMapAlone) {
  const std::string sheet = FrameworkSheet("<layer name='road'/><layer name='&name;'/>");
  // Set before the append, because the append compiles the sheet and needs a value for its entity.
  framework->SetStyleSheetVariable(String("name"), String("park"));
  ASSERT_EQ(Append(sheet), KErrorNone);
  framework->SetLocale("fy");
  // Taken after the last change of sheets, variables and locale, so that a different pointer on
  // the map could come from CreateStyleSheet alone.
  const std::shared_ptr<CMapStyle> mapStyle = framework->Map()->Style();
  const std::shared_ptr<CMapStyle> style = framework->CreateStyleSheet(25000);
  ASSERT_NE(style, nullptr);
  EXPECT_NE(style, mapStyle);
  EXPECT_EQ(framework->Map()->Style(), mapStyle);
  EXPECT_EQ(style->scale, 25000);
  // CompiledLayers would read the map's own style, so the names are gathered from the returned
  // one. Finding "park" shows that the variables apply to it as well.
  std::vector<std::string> names;
  for (const auto& layer : style->layers) names.push_back(layer->name.CreateUtf8String());
  EXPECT_EQ(names, (std::vector<std::string>{"land", "road", "park"}));
}

}  // namespace
