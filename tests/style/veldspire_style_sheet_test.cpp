// Compiling style sheets: variables as entities, macros, conditional blocks,
// conditions, layers, errors with their position, and the input records.
#include "style/veldspire_style_sheet.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_graphics.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_style_compile.h"
#include "support/veldspire_style_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The XML code of a refused document at a position.
constexpr uint32_t XmlError(uint32_t kind, uint32_t line, uint32_t column) {
  // The position is packed into the code itself: the kind from bit 24 up, the low 8 bits of the
  // column in bits 16 to 23 and the low 16 bits of the line below them. XmlError(0, 3, 18) is the
  // base plus 0x00120003. A column of 256 or more wraps, so expected positions in these tests stay
  // below that.
  return KErrorXmlBase + (kind << 24) + ((column & 0xFF) << 16) + (line & 0xFFFF);
}

// Both ends of the range are included. Tests use this where the refusal matters but the exact
// position does not.
bool IsXmlError(uint32_t code) { return code >= KErrorXmlBase && code <= KErrorXmlLast; }

// The comma is added once some text has been collected, so a first layer with an empty name leaves
// no trace: the names "" and "b" give "b". Document order is kept, so a comparison checks order as
// well as names.
std::string LayerNames(const CMapStyle& style) {
  std::string names;
  for (const auto& layer : style.layers) names += (names.empty() ? "" : ",") + layer->name.CreateUtf8String();
  return names;
}

// Writes straight into the dictionary and replaces an earlier value of the same name. It must run
// before the param is compiled.
void SetVariable(MapStyleParam& param, const char* name, const char* value) {
  param.variables.entries[String(name)] = String(value);
}

// One sheet takes the whole path: entities are filled from the variables, macro parameters replace
// the ~name~ marks, and the scale of 10000 decides the blocks. 10000 is below 20000, so the water
// block is entered and the other is passed over. The comparisons are written &lt; and &gt; because
// a bare < is not allowed in an XML attribute.
TEST(StyleSheetTest, VariablesAndMacrosCompileIntoAStyle) {
  const std::string sheet = R"(<VeldspireStyleSheet background="&bg;">
  <defs>
    <macro id="road"><layer name="road/~kind~"><line width="~width~" fill="~colour~"/></layer></macro>
  </defs>
  <macro ref="road" kind="major" width="4" colour="red"/>
  <macro ref="road" kind="minor" width="2" colour="&minorColour;"/>
  <if exp="scale &lt; 20000"><layer name="&waterLayer;"><line width="1"/></layer></if>
  <if exp="scale &gt;= 20000"><layer name="never"/></if>
</VeldspireStyleSheet>)";
  MapStyleParam param = StyleParam({sheet}, 10000);
  SetVariable(param, "bg", "blue");
  SetVariable(param, "minorColour", "#00ff00");
  SetVariable(param, "waterLayer", "water");
  auto style = CompiledStyle(param);
  ASSERT_TRUE(style);
  EXPECT_EQ(LayerNames(*style), "road/major,road/minor,water");
  // Colours are held as alpha, blue, green, red from the high byte down, so blue is 0xFFFF0000 and
  // red, checked below, is 0xFF0000FF.
  EXPECT_EQ(style->background.color, Color(0xFFFF0000));
  const TLineStyle& major = style->layers[0]->styles[0]->style.line;
  EXPECT_EQ(major.width, 4);
  EXPECT_EQ(major.color.color, Color(0xFF0000FF));
  const TLineStyle& minor = style->layers[1]->styles[0]->style.line;
  EXPECT_EQ(minor.width, 2);
  EXPECT_EQ(minor.color.color, Color(0xFF00FF00));
  EXPECT_EQ(style->scale, 10000);
  // Layers outside a group are numbered from 1 in document order. The macros yield layers 1 and 2,
  // which makes water 3.
  EXPECT_EQ(style->layers[0]->group, 1);
  EXPECT_EQ(style->layers[2]->group, 3);
}

// Each value would change the document if it were pasted in as markup. It is used both in an
// attribute and as element content, since the two places end on different characters.
TEST(StyleSheetTest, VariableValuesStayPlainText) {
  const char* values[] = {
      "\"/><layer name=\"injected",
      "<layer name='injected'/>",
      "&amp; &#60; &bg;",
      "%param; 100% 'single'",
  };
  for (const char* value : values) {
    MapStyleParam param = StyleParam({Sheet("<layer name=\"&v;\"/><layer name=\"b\">&v;</layer>")});
    SetVariable(param, "v", value);
    // Defining bg makes the "&bg;" inside the third value resolvable, so the test would notice if
    // a variable's value were expanded a second time.
    SetVariable(param, "bg", "blue");
    auto style = CompiledStyle(param);
    ASSERT_TRUE(style) << value;
    // Exactly two layers means that no value added an element of its own. The name check that
    // follows shows the value also arrives unchanged, character for character.
    ASSERT_EQ(style->layers.size(), 2u) << value;
    EXPECT_EQ(style->layers[0]->name.CreateUtf8String(), value);
  }
}

// The declarations come out ordered by name, although b is inserted before a. Names that are not
// valid XML names, here those with spaces or quotes, are left out, while a non-ASCII letter is
// accepted.
TEST(StyleSheetTest, EntityDeclarations) {
  VariableDictionary variables;
  // An ampersand needs two levels of escaping because an entity value is read twice. "&#38;#38;"
  // becomes "&#38;" when the entity is declared and "&" when it is referenced; "<" goes the same
  // way through "&#38;#60;". The quote and the percent sign matter just while the declaration is
  // read, so one level is enough for them.
  variables.entries[String("b")] = String("1 & 2 < 3 \"4\" %5");
  variables.entries[String("a")] = String("x");
  variables.entries[String("not a name")] = String("y");
  variables.entries[String("\"><!ENTITY x SYSTEM \"file:///etc/passwd")] = String("z");
  variables.entries[String("\xc3\xa9t\xc3\xa9")] = String("w");
  EXPECT_EQ(StyleSheetEntityDeclarations(variables),
            "<!ENTITY a \"x\">"
            "<!ENTITY b \"1 &#38;#38; 2 &#38;#60; 3 &#34;4&#34; &#37;5\">"
            "<!ENTITY \xc3\xa9t\xc3\xa9 \"w\">");
}

// Two shapes of runaway expansion must be refused: a cycle, where a and b refer to each other, and
// a finite tower. In the tower l0 is two characters and each level repeats the one below ten
// times, so l10 would be 10^10 copies, or 2 * 10^10 characters.
TEST(StyleSheetTest, EntityExpansionIsBounded) {
  const std::string recursive = R"(<!DOCTYPE VeldspireStyleSheet [<!ENTITY a "&b;"><!ENTITY b "&a;">]>
<VeldspireStyleSheet><layer name="&a;"/></VeldspireStyleSheet>)";
  std::string laughs = "<!DOCTYPE VeldspireStyleSheet [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 10; i++) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><VeldspireStyleSheet><layer name=\"&l10;\"/></VeldspireStyleSheet>";
  for (const std::string& sheet : {recursive, laughs}) {
    // The test accepts any code in the XML range, so it does not depend on where in the expansion
    // the limit is reached.
    const uint32_t error = CompileStyle(StyleParam({sheet}));
    EXPECT_TRUE(IsXmlError(error)) << std::hex << error;
  }
}

// Covers a macro that refers to itself, two that refer to each other, and macros that end but grow
// tenfold per level. The limit has to hold both for the number of expansions and for the amount of
// text they produce.
TEST(StyleSheetTest, MacroExpansionIsBounded) {
  const std::string self = R"(<VeldspireStyleSheet>
<defs><macro id="m"><macro ref="m"/></macro></defs>
<macro ref="m"/>
</VeldspireStyleSheet>)";
  const std::string mutual = Sheet(
      "<defs><macro id=\"a\"><macro ref=\"b\"/></macro><macro id=\"b\"><macro ref=\"a\"/></macro></defs>"
      "<macro ref=\"a\"/>");
  // Each macro refers ten times to the one before: 10^12 expansions, or
  // 10^10 of a large body, if unbounded.
  auto bomb = [](const std::string& body, int levels) {
    // The innermost macro holds an empty group, so every expansion yields at least one element
    // even when body is empty. The body then sets how much text each expansion carries.
    std::string defs = "<defs><macro id=\"m0\"><layerGroup/>" + body + "</macro>";
    for (int i = 1; i <= levels; i++) {
      defs += "<macro id=\"m" + std::to_string(i) + "\">";
      for (int k = 0; k < 10; k++) defs += "<macro ref=\"m" + std::to_string(i - 1) + "\"/>";
      defs += "</macro>";
    }
    return Sheet(defs + "</defs><macro ref=\"m" + std::to_string(levels) + "\"/>");
  };
  FileLocation location;
  EXPECT_EQ(CompileStyle(StyleParam({self}), nullptr, &location), XmlError(0, 3, 0));
  EXPECT_EQ(location.lineNumber, 3);
  EXPECT_TRUE(IsXmlError(CompileStyle(StyleParam({mutual}))));
  EXPECT_TRUE(IsXmlError(CompileStyle(StyleParam({bomb("", 12)}))));
  // Fewer levels but a heavy body: 10^10 expansions of 100000 spaces each would make 10^15
  // characters.
  EXPECT_TRUE(IsXmlError(CompileStyle(StyleParam({bomb(std::string(100000, ' '), 10)}))));
  // Below the bounds the same macros expand.
  EXPECT_EQ(CompileStyle(StyleParam({bomb("", 2)})), KErrorNone);
}

// A mark whose parameter is not given stays as written, and so does ~ref~, because ref selects the
// macro and is not a parameter. "~~" and a lone "~" are plain text. An empty value does replace
// its mark, so name="" leaves nothing before the first bar.
TEST(StyleSheetTest, MacroParameters) {
  // The id m is defined twice with n in between. A reference expands both definitions in document
  // order, which is why "again" follows in each case for m, while a reference to n yields "second"
  // alone.
  const std::string defs =
      "<defs><macro id=\"m\"><layer name=\"~name~|~ref~|~other~|~~|~\"/></macro>"
      "<macro id=\"n\"><layer name=\"second\"/></macro><macro id=\"m\"><layer name=\"again\"/></macro></defs>";
  struct Case {
    const char* reference;
    const char* layers;
  };
  const Case cases[] = {
      {"<macro ref=\"m\"/>", "~name~|~ref~|~other~|~~|~,again"},
      {"<macro ref=\"m\" name=\"x\"/>", "x|~ref~|~other~|~~|~,again"},
      {"<macro name=\"\" ref=\"m\" other=\"a&amp;&quot;b\"/>", "|~ref~|a&\"b|~~|~,again"},
      {"<macro ref=\"n\"/>", "second"},
  };
  for (const Case& c : cases) {
    auto style = CompiledStyle(StyleParam({Sheet(defs + c.reference)}));
    ASSERT_TRUE(style) << c.reference;
    EXPECT_EQ(LayerNames(*style), c.layers) << c.reference;
  }
}

// Columns count from 0 and point at the start of the offending tag. Sheet puts its content right
// after the 21 characters of "<VeldspireStyleSheet>", so the first element is at column 21, one
// inside "<layer>" at 28 and one inside "<layerGroup>" at 33. The malformed document differs in
// kind, and its position is that of the closing name, after "</". Changing what Sheet writes in
// front of the content shifts these columns.
TEST(StyleSheetTest, DocumentErrorsCarryTheirPosition) {
  struct Case {
    const char* name;
    std::string sheet;
    uint32_t code;
  };
  const Case cases[] = {
      {"unknown element", "<VeldspireStyleSheet>\n  <unknown/>\n</VeldspireStyleSheet>", XmlError(0, 2, 2)},
      {"layer in a layer", Sheet("<layer>\n<layer/></layer>"), XmlError(0, 2, 0)},
      {"group in a group", Sheet("<layerGroup><layerGroup/></layerGroup>"), XmlError(0, 1, 33)},
      {"condition outside a layer", Sheet("<condition exp=\"1\"/>"), XmlError(0, 1, 21)},
      {"condition with test", Sheet("<layer><condition test=\"1\"/></layer>"), XmlError(0, 1, 28)},
      {"expression syntax", Sheet("<layer><condition exp=\"1 +\"/></layer>"), XmlError(0, 1, 28)},
      {"unknown reserved variable", Sheet("<layer><condition exp=\"@nothing == 1\"/></layer>"), XmlError(0, 1, 28)},
      {"macro before its definition", Sheet("<macro ref=\"m\"/><defs><macro id=\"m\"/></defs>"), XmlError(0, 1, 21)},
      {"macro definition without id", Sheet("<defs><macro/></defs>"), XmlError(0, 1, 27)},
      {"line outside a layer", Sheet("<line width=\"1\"/>"), XmlError(0, 1, 21)},
      {"malformed XML", "<VeldspireStyleSheet>\n<layer>\n</VeldspireStyleSheet>", XmlError(7, 3, 2)},
      {"value with an unknown unit", Sheet("<layer><line width=\"2 furlongs\"/></layer>"), XmlError(0, 1, 28)},
      {"divide by zero in a dimension", Sheet("<layer><line width=\"5m@1000_5m@1000\"/></layer>"), KErrorDivideByZero},
  };
  for (const Case& c : cases) {
    FileLocation location;
    EXPECT_EQ(CompileStyle(StyleParam({c.sheet}), nullptr, &location), c.code) << c.name << std::hex;
    // The low 16 bits of an XML code are its line. The divide by zero code carries no position, so
    // its line, 1 for a one-line sheet, is spelled out.
    EXPECT_EQ(location.lineNumber, c.code == KErrorDivideByZero ? 1 : (c.code & 0xFFFF)) << c.name;
  }
}

// The last argument of New selects whether blocks that are passed over are checked too. The same
// sheet compiles to an empty style without the check and is refused with it.
TEST(StyleSheetTest, CheckingTheWholeSheetFindsErrorsInSkippedBlocks) {
  const std::string sheet =
      "<VeldspireStyleSheet>\n"
      "<if exp=\"night\">\n"
      "  <layer name=\"a\"><bogus/></layer>\n"
      "</if>\n"
      "<scale min=\"1\" max=\"2\"><layer name=\"b\"/></scale>\n"
      "</VeldspireStyleSheet>";
  MapStyleParam param = StyleParam({sheet});
  FileLocation location;
  auto style = CMapStyle::New(param, nullptr, 0, 0, 0, 0, &location, false);
  EXPECT_EQ(style->layers.size(), 0u);
  // A location that receives no error keeps -1, so callers can tell "no position" from a real
  // line.
  EXPECT_EQ(location.lineNumber, -1);

  // The unknown element follows two spaces and the 16 characters of <layer name="a">, hence column
  // 18. The refusal comes although the block around it is not entered.
  EXPECT_EQ(ErrorOf([&] { CMapStyle::New(param, nullptr, 0, 0, 0, 0, &location, true); }), XmlError(0, 3, 18));
  EXPECT_EQ(location.lineNumber, 3);
  EXPECT_EQ(location.columnNumber, 18);
}

// With the check the error reported is the first one of the sheet read with
// every block entered; when that reading finds none, the compilation's own.
TEST(StyleSheetTest, CheckedCompilationReportsTheFirstErrorOfTheWholeSheet) {
  struct Case {
    const char* name;
    std::string sheet;
    uint32_t code;  // 0: compiles
    size_t layers;
  };
  const Case cases[] = {
      {"no conditional block", Sheet("<layer name=\"a\"/>\n<layer name=\"b\"/>"), 0, 2},
      {"every block entered",
       Sheet("<if exp=\"1\"><layer name=\"a\"/></if>\n<scale max=\"1000000000\"><layer name=\"b\"/></scale>"), 0, 2},
      {"blocks passed over", Sheet("<if exp=\"night\"><layer name=\"a\"/></if>\n<layer name=\"b\"/>"), 0, 1},
      {"error in an entered block, no block passed over",
       Sheet("<if exp=\"1\">\n<layer><bogus/></layer></if>\n<scale max=\"1000000000\"><layer name=\"b\"/></scale>"),
       XmlError(0, 2, 7), 0},
      {"error after a block passed over, none in it",
       Sheet("<if exp=\"night\"><layer name=\"a\"/></if>\n<layer>\n<bogus/></layer>"), XmlError(0, 3, 0), 0},
      {"error in a block passed over before one in an entered block",
       Sheet("<if exp=\"night\">\n<layer><bogus/></layer></if>\n<layer>\n<bogus/></layer>"), XmlError(0, 2, 7), 0},
      {"error in an entered block before one in a block passed over",
       Sheet("<layer>\n<bogus/></layer>\n<if exp=\"night\">\n<layer><bogus/></layer></if>"), XmlError(0, 2, 0), 0},
      // The whole reading defines the macro in the block the compilation
      // passes over, so only the compilation fails, at the reference.
      {"error only without the block passed over",
       Sheet("<if exp=\"night\"><defs><macro id=\"m\"><layer/></macro></defs></if>\n<macro ref=\"m\"/>"),
       XmlError(0, 2, 0), 0},
  };
  for (const Case& c : cases) {
    const MapStyleParam param = StyleParam({c.sheet});
    FileLocation location;
    std::shared_ptr<CMapStyle> style;
    EXPECT_EQ(ErrorOf([&] { style = CMapStyle::New(param, nullptr, 0, 0, 0, 0, &location, true); }), c.code)
        << c.name << std::hex;
    // Takes the position back out of the expected code, the reverse of XmlError, and expects the
    // untouched -1 for a sheet that compiles.
    EXPECT_EQ(location.lineNumber, c.code ? int64_t(c.code & 0xFFFF) : -1) << c.name;
    EXPECT_EQ(location.columnNumber, c.code ? int64_t(c.code >> 16 & 0xFF) : -1) << c.name;
    // The style stays null if New threw, so the pointer is tested first and an unexpected error is
    // reported by the check above instead of crashing the test.
    if (c.code == 0 && style) EXPECT_EQ(style->layers.size(), c.layers) << c.name;
  }
}

// The fifth and sixth arguments of New are the scale and the exclusion scale, and 0 leaves the
// param's own value in force. At 5000 the block from 20000 to 30000 is closed; either argument
// opens it.
TEST(StyleSheetTest, NewAppliesScaleAndExclusionScale) {
  const std::string sheet = Sheet("<scale min=\"20000\" max=\"30000\"><layer name=\"a\"/></scale>");
  MapStyleParam param = StyleParam({sheet}, 5000);
  EXPECT_EQ(CMapStyle::New(param, nullptr, 0, 0, 0, 0, nullptr, false)->layers.size(), 0u);
  auto scaled = CMapStyle::New(param, nullptr, 0, 0, 25000, 0, nullptr, false);
  EXPECT_EQ(scaled->layers.size(), 1u);
  EXPECT_EQ(scaled->scale, 25000);
  auto excluded = CMapStyle::New(param, nullptr, 0, 0, 0, 20000, nullptr, false);
  EXPECT_EQ(excluded->layers.size(), 1u);
  // The exclusion scale decides which blocks are entered but does not become the style's scale.
  // The 5000 also shows that the 25000 passed to the earlier call was not written into param.
  EXPECT_EQ(excluded->scale, 5000);
}

// A context that maps the drawing plane to the display itself, stretching
// x by a factor, or failing.
class TiltedContext final : public GraphicsContext {
 public:
  TiltedContext(double factor, bool fail)
      : GraphicsContext(nullptr, Rect(0, 0, 100, 100), nullptr), m_factor(factor), m_fail(fail) {}
  Result DrawBitmap(const BitmapView&, const Point&) override { return KErrorNone; }
  Result DrawShape(const MPath&) override { return KErrorNone; }
  Result DrawTexture(const Texture&, const PointFP&, const AffineTransform&) override { return KErrorNone; }
  void Clear() override {}
  // Announces that points need converting, so that New asks Transform2D where the view's points
  // fall on the display.
  bool TransformsPoints() const override { return true; }
  // Just x is scaled, which changes lengths along a horizontal line and leaves y alone. On failure
  // the point is untouched and the code differs from the one New reports, so the test can tell the
  // two apart.
  Result Transform2D(PointFP& point, int) override {
    if (m_fail) return KErrorNotFound;
    point.x *= m_factor;
    return KErrorNone;
  }

 private:
  double m_factor;
  bool m_fail;
};

TEST(StyleSheetTest, NewUsesTheScaleAlongATiltedViewsCentreLine) {
  const MapStyleParam param = StyleParam({Sheet("<layer/>")}, 10000);
  TiltedContext stretched(2, false);
  // The centre line comes out twice as long on the display, and the scale denominator doubles with
  // it, from 10000 to 20000.
  EXPECT_EQ(CMapStyle::New(param, &stretched, 200, 100, 0, 0, nullptr, false)->scale, 20000);
  TiltedContext mirrored(-1, false);
  // A factor of -1 reverses the line but keeps its length, so the scale depends on distance and
  // not on direction.
  EXPECT_EQ(CMapStyle::New(param, &mirrored, 200, 100, 0, 0, nullptr, false)->scale, 10000);
  // With a width of 0 there is no centre line to measure, and the param's scale is used even
  // though the context would stretch it.
  EXPECT_EQ(CMapStyle::New(param, &stretched, 0, 100, 0, 0, nullptr, false)->scale, 10000);
  TiltedContext failing(1, true);
  // New replaces the context's own KErrorNotFound with KErrorTransformFailed.
  EXPECT_EQ(ErrorOf([&] { CMapStyle::New(param, &failing, 200, 100, 0, 0, nullptr, false); }), KErrorTransformFailed);
}

// A scale block includes its min and excludes its max. Zoom runs the other way, as a larger zoom
// has a smaller denominator: for zoom 10 to 12 the block is open from the denominator of zoom 12,
// included, up to that of zoom 10, excluded.
TEST(StyleSheetTest, ConditionalBlocks) {
  // The denominators are rounded to whole numbers because the cases sit exactly on the boundary or
  // 1 beside it, where a fraction would decide the outcome.
  const double zoom10 = std::round(OsmScaleDenominatorFromZoomLevel(10, 256, 1));
  const double zoom12 = std::round(OsmScaleDenominatorFromZoomLevel(12, 256, 1));
  struct Case {
    const char* name;
    const char* block;
    double scale;
    double exclusionScale;
    bool entered;
  };
  const Case cases[] = {
      {"scale at min", "<scale min=\"10000\" max=\"50000\">", 10000, 0, true},
      {"scale at max", "<scale min=\"10000\" max=\"50000\">", 50000, 0, false},
      {"exclusion scale replaces scale", "<scale min=\"10000\" max=\"50000\">", 50000, 20000, true},
      {"zoom at the larger zoom's scale", "<zoom min=\"10\" max=\"12\">", zoom12, 0, true},
      {"zoom below it", "<zoom min=\"10\" max=\"12\">", zoom12 - 1, 0, false},
      {"zoom at the smaller zoom's scale", "<zoom min=\"10\" max=\"12\">", zoom10, 0, false},
      {"if true", "<if exp=\"scale == 1000\">", 1000, 0, true},
      {"if false", "<if exp=\"scale == 1000\">", 1001, 0, false},
      {"if without expression", "<if>", 1, 0, true},
      {"if on a missing variable", "<if exp=\"night\">", 1000, 0, false},
  };
  for (const Case& c : cases) {
    std::string block(c.block);
    // Cuts the element name out of the opening tag so that the matching closing tag can be
    // written. In "<scale min=..." the first space is at 6, giving 5 characters from position 1,
    // and "<if>" ends at its ">".
    const std::string element = block.substr(1, block.find_first_of(" >") - 1);
    // Nested blocks inside a skipped one are skipped with it.
    const std::string sheet =
        Sheet(block + "<if exp=\"0\"></if><scale min=\"0\"><layer name=\"x\"/></scale></" + element + ">");
    MapStyleParam param = StyleParam({sheet}, c.scale);
    param.exclusionScale = c.exclusionScale;
    auto style = CompiledStyle(param);
    ASSERT_TRUE(style) << c.name;
    // The inner block closes before the layer does. If passing over an outer block ended at the
    // first closing tag it met, layer x would slip through and the count would be 1 where 0 is
    // expected.
    EXPECT_EQ(style->layers.size(), c.entered ? 1u : 0u) << c.name;
  }
}

// Each condition adds a style that starts as a copy of the enclosing one and then applies its own
// elements. The layer's unconditional style is dropped when conditions exist, unless enableDefault
// keeps it.
TEST(StyleSheetTest, ConditionsMakeConditionalStyles) {
  const std::string sheet = Sheet(
      "<layer name=\"road/\"><line width=\"2\"/>"
      "<condition exp=\"@type == 1\"><line width=\"4\"/>"
      "<condition exp=\"highway == 'primary'\"><line width=\"6\"/></condition></condition>"
      "<condition exp=\"@type == 2\"/>"
      "</layer>"
      "<layer name=\"water\" enableDefault=\"yes\"><condition exp=\"@type == 2\"><line "
      "width=\"3\"/></condition></layer>"
      "<layer name=\"land\"><condition><line width=\"3\"/></condition></layer>");
  auto style = CompiledStyle(StyleParam({sheet}));
  ASSERT_TRUE(style);
  ASSERT_EQ(style->layers.size(), 3u);
  const CLayerStyle& road = *style->layers[0];
  ASSERT_EQ(road.styles.size(), 3u) << "the unconditional style is removed";
  EXPECT_EQ(road.styles[0]->style.line.width, 4);
  EXPECT_EQ(road.styles[1]->style.line.width, 6);
  EXPECT_EQ(road.styles[1]->test.NestingLevel(), 1);
  EXPECT_EQ(road.styles[2]->style.line.width, 2) << "a condition copies the enclosing style";
  // The index stored in each test must match the position in the styles list after the
  // unconditional one is removed, because a match is turned into a style through it.
  for (int i = 0; i < 3; i++) EXPECT_EQ(road.styles[i]->test.StyleIndex(), i);
  ASSERT_NE(road.condition, nullptr);
  EXPECT_EQ(style->layers[1]->styles.size(), 2u) << "enableDefault keeps the unconditional style";
  EXPECT_EQ(style->layers[2]->styles.size(), 1u);
  EXPECT_EQ(style->layers[2]->condition, nullptr);
  EXPECT_EQ(style->layers[2]->styles[0]->style.line.width, 3) << "a condition without exp opens no level";

  // Points into the compiled style, so comparing addresses shows exactly which style was chosen,
  // even where two have equal contents. The style must stay alive while it is used.
  const TObjectStyle* found = nullptr;
  // The length is given because the text starts with a zero byte, at which an ordinary C string
  // would end. The 16 counts that byte, 7 for the key, 1 for "=" and 7 for the value.
  const String primary("\0highway=primary", 16);
  EXPECT_TRUE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Line, Text(u"road/a"), FeatureInfo(), primary, &found));
  // Both the outer and the nested condition hold here, and the nested one wins. Without the
  // highway attribute, in the next check, the outer style is chosen.
  EXPECT_EQ(found, &road.styles[1]->style);
  EXPECT_TRUE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Line, Text(u"road/a"), FeatureInfo(), Text(), &found));
  EXPECT_EQ(found, &road.styles[0]->style);
  // No condition matches a point and the road layer has no unconditional style left, so the object
  // is not drawn at all.
  EXPECT_FALSE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Point, Text(u"road/a"), FeatureInfo(), Text(), &found));
  // The kept unconditional style is the fallback: a matching condition wins.
  EXPECT_TRUE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Point, Text(u"water"), FeatureInfo(), Text(), &found));
  EXPECT_EQ(found, &style->layers[1]->styles[0]->style);
  EXPECT_TRUE(
      style->ObjectWouldBeDrawn(nullptr, 1, MapObjectType::Polygon, Text(u"water"), FeatureInfo(), Text(), &found));
  EXPECT_EQ(found, &style->layers[1]->styles[1]->style);
  EXPECT_EQ(found->line.width, 3);
}

// Tries both sides of the limit with empty conditions, so depth alone decides. The sixteenth level
// fails with a code of its own, not with an XML position.
TEST(StyleSheetTest, ConditionsNestFifteenDeep) {
  for (int depth : {15, 16}) {
    std::string layer = "<layer>";
    for (int i = 0; i < depth; i++) layer += "<condition exp=\"@type == 1\">";
    for (int i = 0; i < depth; i++) layer += "</condition>";
    const uint32_t error = CompileStyle(StyleParam({Sheet(layer + "</layer>")}));
    EXPECT_EQ(error, depth == 15 ? KErrorNone : KErrorConditionsTooDeeplyNested) << depth;
  }
}

TEST(StyleSheetTest, LayersGroupsAndKinds) {
  const std::string sheet = Sheet(
      "<def id=\"arrow\" string=\"first\"/><def id=\"arrow\" string=\"second\"/>"
      "<layer name=\"a\"/><layerGroup><layer name=\"b\"/><layer name=\"c\" road=\"yes\"/></layerGroup>"
      "<labelLayer><layer name=\"d\" road=\"true\"/></labelLayer><stratum><layer name=\"e\"/></stratum>");
  auto style = CompiledStyle(StyleParam({sheet}));
  ASSERT_TRUE(style);
  // Layers inside layerGroup get 0, and the group as a whole uses up number 2, so the label layer
  // that follows is 3 and the stratum layer 4.
  const int32_t groups[] = {1, 0, 0, 3, 4};
  const int32_t kinds[] = {KOrdinaryLayer, KOrdinaryLayer, KOrdinaryLayer, KLabelLayer, KStratumLayer};
  ASSERT_EQ(style->layers.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(style->layers[i]->group, groups[i]) << i;
    EXPECT_EQ(style->layers[i]->kind, kinds[i]) << i;
  }
  // This is the index of the first layer marked as a road, here c; d is marked too but comes
  // later. Both "yes" and "true" are used as the mark.
  EXPECT_EQ(style->firstRoadLayer, 2);
  EXPECT_EQ(style->layers[2]->styles[0]->style.label.pathSimplifyRatio, 0.5f);
  EXPECT_EQ(style->layers[0]->styles[0]->style.label.pathSimplifyRatio, 1.0f);
  ASSERT_NE(style->FindStringById(Text(u"arrow")), nullptr);
  // Where an id is defined twice, the first definition is the one found.
  EXPECT_EQ(*style->FindStringById(Text(u"arrow")), Text(u"first"));
}

// Expected values are those after the line has been normalised. Dashes are multiples of the line
// width, so "2 2" on a width of 3 gives 6 and 6, and a border of 20% on a width of 10 gives 2. A
// centre line of 2 fits a line of 8, but one of 3 is dropped.
TEST(StyleSheetTest, LineElements) {
  struct Case {
    const char* name;
    const char* line;
    double width;
    double borderWidth;
    std::vector<double> dashes;
    bool centreLine;
  };
  const Case cases[] = {
      {"thin border normalised away", "width=\"1\" borderWidth=\"1\"", 1, 0, {}, false},
      {"dashes in line widths", "width=\"3\" dashArray=\"2 2\"", 3, 0, {6, 6}, false},
      {"empty dash array is none", "width=\"3\" dashArray=\"\"", 3, 0, {}, false},
      {"centre line", "width=\"8\" centerLine=\"white\" centerLineWidth=\"2\"", 8, 0, {}, true},
      {"centre line too wide", "width=\"8\" centerLine=\"white\" centerLineWidth=\"3\"", 8, 0, {}, false},
      {"line too thin for a centre line",
       "width=\"1.5\" centerLine=\"white\" centerLineWidth=\"0.25\"",
       1.5,
       0,
       {},
       false},
      {"border in percent of the width", "width=\"10\" borderWidth=\"20%\"", 10, 2, {}, false},
      {"width kept to 1 at least", "width=\"0.5\"", 1, 0, {}, false},
  };
  for (const Case& c : cases) {
    auto style = CompiledStyle(StyleParam({Sheet(std::string("<layer><line ") + c.line + "/></layer>")}));
    ASSERT_TRUE(style) << c.name;
    const TLineStyle& line = style->layers[0]->styles[0]->style.line;
    EXPECT_EQ(line.width, c.width) << c.name;
    EXPECT_EQ(line.borderWidth, c.borderWidth) << c.name;
    // A line without dashes has a null array, which is read as an empty list so that one
    // comparison serves all cases.
    EXPECT_EQ(line.dashArray ? line.dashArray->Lengths() : std::vector<double>(), c.dashes) << c.name;
    EXPECT_EQ(line.highlights && line.highlights->centreLine, c.centreLine) << c.name;
  }
}

TEST(StyleSheetTest, HighlightsAndOpacity) {
  auto style =
      CompiledStyle(StyleParam({Sheet("<layer><line width=\"10\" fill=\"black\" opacity=\"50%\"/>"
                                      "<highlight width=\"40%\" distance=\"-8\" fill=\"red\"/></layer>")}));
  ASSERT_TRUE(style);
  const TObjectStyle& object = style->layers[0]->styles[0]->style;
  // Half opacity becomes the alpha byte: 0.5 * 255 is 127.5, rounded up to 0x80. The black itself
  // is unchanged.
  EXPECT_EQ(object.line.color.color, Color(0x80000000));
  ASSERT_TRUE(object.line.highlights);
  // The percentage is taken of the line's width: 40% of 10 is 4. The distance keeps its sign.
  EXPECT_EQ(object.line.highlights->width, 4);
  EXPECT_EQ(object.line.highlights->distance, -8);
  EXPECT_EQ(object.line.maxIntersectionDistance, 10);
  EXPECT_EQ(object.extent, 10);
  EXPECT_EQ(style->marginPixels, 10);
  // 10 pixels of 1 point at 1:10,000 in 32nds of a metre.
  EXPECT_EQ(style->marginMapUnits, static_cast<int32_t>(std::ceil(10 / KPointsPerMetre * 10000 * 32)));
}

TEST(StyleSheetTest, BlendStylesTintTheCompiledStyle) {
  MapStyleParam param =
      StyleParam({Sheet("<layer name=\"road/a\"><line width=\"2\" fill=\"white\"/></layer>"
                        "<layer name=\"water\"><line width=\"2\" fill=\"white\"/></layer>")});
  BlendStyle night;
  // The list is separated by spaces. "road/" covers layers whose names start with it, and
  // "map-border" reaches the border colour of the style itself, which has no layer.
  night.layers = String("road/ map-border");
  night.mainColor = 0xFF000000;
  param.blendStyleSet = {night};
  auto style = CompiledStyle(param);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->layers[0]->styles[0]->style.line.color.color, Color(0xFF000000));
  // The water layer is not named in the blend style, so it stays white.
  EXPECT_EQ(style->layers[1]->styles[0]->style.line.color.color, Color(0xFFFFFFFF));
  EXPECT_EQ(style->border.color, Color(0xFF000000));
}

// Without sheets the style consists of its default values. The scale is rounded to a whole number,
// so 12345.5 becomes 12346, and -1 stands for having no road layer.
TEST(StyleSheetTest, NoSheetsGiveTheDefaults) {
  MapStyleParam param;
  param.pixelSize = 2;
  param.SetScale(12345.5);
  auto style = CompiledStyle(param);
  ASSERT_TRUE(style);
  EXPECT_TRUE(style->layers.empty());
  EXPECT_EQ(style->scale, 12346);
  EXPECT_EQ(style->marginPixels, 0);
  EXPECT_EQ(style->marginMapUnits, 0);
  EXPECT_EQ(style->border.color, Color(0xFFD3D3D3));
  EXPECT_EQ(style->background.color, Color(0xFFE6D8AD));
  EXPECT_EQ(style->firstRoadLayer, -1);
  EXPECT_EQ(style->pixelSize, 2);
}

TEST(StyleSheetTest, SheetsAccumulateInOneStyle) {
  auto style = CompiledStyle(StyleParam({Sheet("<layer name=\"a\"/>"), Sheet("<layer name=\"b\"/>")}));
  ASSERT_TRUE(style);
  EXPECT_EQ(LayerNames(*style), "a,b");
}

// The scale variable holds the rounded scale as text, 25001 for 25000.5, whereas the zoom is
// worked out from the unrounded value and rounded afterwards.
TEST(MapStyleParamTest, ScaleZoomAndNightVariables) {
  MapStyleParam param;
  param.pixelSize = 1;
  param.SetScale(25000.5);
  EXPECT_EQ(param.variables.entries.at(String("scale")), Text(u"25001"));
  const double zoom = std::round(OsmZoomLevelFromScaleDenominator(25000.5, 256, 1));
  EXPECT_EQ(param.variables.entries.at(String("zoom")).CreateUtf8String(), std::to_string(static_cast<int>(zoom)));
  EXPECT_EQ(param.variables.entries.count(String("night")), 0u);
  param.SetNightMode(true);
  EXPECT_EQ(param.variables.entries.at(String("night")), Text(u"1"));
  param.SetNightMode(false);
  // Leaving night mode removes the variable instead of storing "0", which matches sheets that test
  // for it with exp="night", where a missing variable counts as false.
  EXPECT_EQ(param.variables.entries.count(String("night")), 0u);
}

TEST(StyleSheetDataTest, ReadingAndRefusing) {
  // Constructors report failure by throwing a Result. This turns that into a code, with KErrorNone
  // for no exception, so that refusals can be compared directly.
  auto codeOf = [](auto make) -> uint32_t {
    try {
      make();
    } catch (const Result& r) {
      return r.Code();
    }
    return KErrorNone;
  };
  EXPECT_EQ(codeOf([] { StyleSheetData(nullptr); }), KErrorInvalidArgument);
  EXPECT_EQ(codeOf([] { StyleSheetData(""); }), KErrorInvalidArgument);
  EXPECT_EQ(codeOf([] { StyleSheetData(nullptr, 3); }), KErrorInvalidArgument);
  EXPECT_EQ(codeOf([] { StyleSheetData("x", 0); }), KErrorInvalidArgument);
  // The exact code for a file that cannot be opened is left open; the test asks just that reading
  // fails.
  EXPECT_NE(codeOf([] { StyleSheetData("/nonexistent/sheet.vdstyle"); }), KErrorNone);

  // Each file below is written by a temporary stream that is destroyed at the end of its
  // statement. That flushes and closes it, so the contents are complete before they are read.
  const std::string path = ::testing::TempDir() + "veldspire_style_sheet_test.vdstyle";
  { std::ofstream(path, std::ios::binary) << ""; }
  // An empty file gets a different code from empty text in memory: the argument was valid, but
  // there was nothing to read.
  EXPECT_EQ(codeOf([&] { StyleSheetData(path.c_str()); }), KErrorGeneral);
  { std::ofstream(path, std::ios::binary) << Sheet("<layer/>"); }
  StyleSheetData data(path.c_str());
  EXPECT_EQ(data.text, Sheet("<layer/>"));
  EXPECT_EQ(data.fileName, path);
  std::remove(path.c_str());

  // ":" and a number name an open file descriptor, not a file: the sheet is
  // read from it (which takes it over) and keeps no file name.
  { std::ofstream(path, std::ios::binary) << Sheet(""); }
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  // Stops here if the open failed, since the name built from -1 would otherwise test something
  // else. The test does not close the descriptor afterwards, because StyleSheetData has taken it
  // over and the number may already be in use again.
  ASSERT_GE(descriptor, 0);
  StyleSheetData fromDescriptor((":" + std::to_string(descriptor)).c_str());
  EXPECT_TRUE(fromDescriptor.fileName.empty());
  EXPECT_EQ(fromDescriptor.text, Sheet(""));
  std::remove(path.c_str());

  // The length decides how much is taken, not the terminating zero, so 2 of the 3 characters are
  // kept.
  StyleSheetData text("abc", 2);
  EXPECT_EQ(text.text, "ab");
  EXPECT_TRUE(text.fileName.empty());
}

}  // namespace
