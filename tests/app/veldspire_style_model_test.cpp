// The style-sheet editor's tree: parsing, the element descriptions, the
// text written back (references, text between elements and the document
// type kept), refused texts, and the samples drawn beside the elements.
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstring>

#include "base/veldspire_rect.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "stylexml.h"
#include "util.h"
#include "veldspire_style_editor_fixture.h"

namespace {

const char KStyleModelRoot[] = "<VeldspireStyleSheet>";
const char KStyleModelEnd[] = "</VeldspireStyleSheet>";

std::string StyleModelSheet(const std::string& body) { return KStyleModelRoot + body + KStyleModelEnd; }

bool StyleModelInMacro(const CStyleItem& item) {
  for (const CStyleItem* up = item.Parent(); up; up = up->Parent())
    if (up->ElementName() == "macro") return true;
  return false;
}

// The sample of a line or shape item as it is meant to be: the item's
// layer with its context inside the whole text given to the editor (and
// alone when that draws nothing), drawn by the legend; null when nothing
// is drawn.
QImage StyleModelWholeSheetSample(VeldspireCore::Legend& legend, const std::string& text, const CStyleItem& item) {
  using namespace VeldspireCore;
  const size_t insertAt = text.rfind(KStyleModelEnd);
  if (insertAt == std::string::npos) return {};
  std::vector<const CStyleItem*> chain{&item};
  for (const CStyleItem* up = item.Parent(); up && chain.back()->ElementName() != "layer"; up = up->Parent())
    chain.push_back(up);
  if (chain.back()->ElementName() != "layer") chain.assign(1, &item);
  std::string before;
  std::string after;
  for (size_t i = chain.size() - 1; i > 0; i--) chain[i]->AppendXmlContext(before, after, chain[i - 1], i == 1);
  const MapObjectType type = item.ElementName() == "line" ? MapObjectType::Line : MapObjectType::Polygon;
  auto draw = [&](const std::string& layer) -> QImage {
    std::string sheet = text;
    sheet.insert(insertAt, "<layer name='_temp'>" + layer + "</layer>");
    legend.Clear();
    if (legend.SetMainStyleSheet(sheet.data(), sheet.size()) != KErrorNone) return {};
    legend.SetMinLineHeight(1, "cm");
    legend.SetBackgroundColor(Color(0u));
    legend.SetBorder(Color(0u), 0, 0, "px");
    String attributes("Sample");
    attributes.SetAttribute(String("ref"), String("123"));
    legend.AddMapObjectLine(type, String("_temp"), FeatureInfo(), attributes, String());
    Result result;
    std::unique_ptr<Bitmap> bitmap = legend.CreateBitmap(result, 2, "cm", Point(0, 0), 0);
    if (result != KErrorNone || !bitmap) return {};
    Rect kept;
    const Bitmap trimmed = bitmap->Trim(kept, true, true, true, true);
    if (trimmed.Width() == 0 || trimmed.Height() == 0) return {};
    QImage image(int(trimmed.Width()), int(trimmed.Height()), QImage::Format_ARGB32_Premultiplied);
    CopyBitmapToImage(trimmed, image);
    return image;
  };
  QImage image = draw(before + item.Xml(false) + after);
  if (image.isNull() && (!before.empty() || !after.empty())) image = draw(item.Xml(false));
  return image;
}

// The number of line and shape samples of the model that differ from
// those drawn in the whole text; each difference is reported.
size_t StyleModelSamplesDifferingFromTheWholeSheet(VeldspireCore::Legend& legend, const std::string& text,
                                                   const std::vector<CStyleItem*>& items) {
  size_t differing = 0;
  for (const CStyleItem* item : items) {
    if (StyleModelInMacro(*item)) continue;
    const QImage expected = StyleModelWholeSheetSample(legend, text, *item);
    const QImage drawn =
        item->Sample() ? item->Sample()->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
    if (drawn == expected) continue;
    differing++;
    ADD_FAILURE() << "the sample differs from the whole sheet's: " << item->Xml(false);
  }
  return differing;
}

}  // namespace

TEST(StyleXmlTest, DepthIsCountedAsTheParserNestsElements) {
  auto nested = [](int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; i++) text += "<a x='1'>";
    text += inner;
    for (int i = 0; i < depth; i++) text += "</a>";
    return text;
  };
  struct Case {
    std::string text;
    size_t expected;
  } cases[] = {
      {nested(256, ""), std::string::npos},
      {nested(256, "<b/>"), std::string::npos},
      {nested(256, "<b x='/'  />"), std::string::npos},
      {nested(257, ""), 256 * 9},
      // Markup that holds "<" or ">" without opening elements.
      {nested(256, "<!-- <b> --><![CDATA[<b>]]><?pi <b>?><b x='>'/>"), std::string::npos},
      {"<!DOCTYPE a [<!ENTITY e '<b>'>]>" + nested(256, ""), std::string::npos},
      // A quoted ">" does not end the tag: the element is not empty.
      {nested(256, "<b x='/>'>"), 256 * 9},
      // Siblings do not add up.
      {nested(255, "<b></b><b></b><b/>"), std::string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(StyleXmlTooDeepAt(c.text, 256), c.expected) << c.text.substr(0, 80);
}

TEST(StyleXmlTest, ElementsAreFoundWithTheirRangesParentsAndAttributes) {
  const std::string text =
      "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e '<b>'>]><a x='>/' y=\"2\">"
      "<!-- <c> --><![CDATA[<c>]]><b/> <b  z = '1' ></b ></a>";
  const std::vector<TStyleXmlElement> elements = StyleXmlElements(text);
  ASSERT_EQ(elements.size(), 3u);
  struct Expected {
    const char* name;
    int parent;
    const char* from;
    const char* to;
    std::vector<std::pair<std::string, std::string>> attributes;
  } expected[] = {{"a", -1, "<a x", "</a>", {{"x", ">/"}, {"y", "2"}}},
                  {"b", 0, "<b/>", "<b/>", {}},
                  {"b", 0, "<b  z", "</b >", {{"z", "1"}}}};
  for (size_t i = 0; i < 3; i++) {
    const Expected& e = expected[i];
    EXPECT_EQ(elements[i].name, e.name);
    EXPECT_EQ(elements[i].parent, e.parent);
    EXPECT_EQ(elements[i].start, text.find(e.from));
    EXPECT_EQ(elements[i].end, text.find(e.to) + std::strlen(e.to));
    EXPECT_EQ(elements[i].attributes, e.attributes);
  }
  // Texts that are not one well-nested document give nothing.
  for (const char* bad : {"<a><b></a>", "<a>", "<a></a></b>", "<a x></a>", "<a x=1></a>", "<a x='1></a>"})
    EXPECT_TRUE(StyleXmlElements(bad).empty()) << bad;
}

TEST(StyleXmlTest, KeptValuesWriteBackWhatWasRead) {
  struct Case {
    const char* raw;
    const char* kept;
    const char* written;
  } cases[] = {
      {"a &amp; b", "a & b", "a &amp; b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'", "&lt;&gt;&quot;&apos;"},
      // Style-sheet variables and other references stay references.
      {"&road;", "&road;", "&road;"},
      {"&amp;road;", "&amp;road;", "&amp;road;"},
      {"&#38;#65;", "&#38;#65;", "&#38;#65;"},
      {"&#65;&#x42;&#xE003;", "AB\xEE\x80\x83", "AB\xEE\x80\x83"},
      // Not references: a lone ampersand, a reference to nothing valid.
      {"a & b", "a & b", "a &amp; b"},
      {"&#0;&#xD800;", "&#0;&#xD800;", "&#0;&#xD800;"},
  };
  for (const Case& c : cases) {
    const std::string kept = StyleXmlDecode(c.raw, std::strlen(c.raw));
    EXPECT_EQ(kept, c.kept) << c.raw;
    std::string written;
    StyleXmlAppendEscaped(written, kept);
    EXPECT_EQ(written, c.written) << c.raw;
  }
  // Literal text: an ampersand that would read as a reference is escaped.
  std::string literal;
  StyleXmlAppendEscaped(literal, StyleXmlFromLiteral("a<b &x; & c"));
  EXPECT_EQ(literal, "a&lt;b &amp;x; &amp; c");
}

TEST_F(StyleEditorTest, EditedTextIsSortedSingleQuotedAndKeepsReferencesTextAndDoctype) {
  struct Case {
    std::string text;
    std::string edited;
  } cases[] = {
      {StyleModelSheet("<line width='2' fill=\"red\"/>"),
       "<VeldspireStyleSheet>\n    <line fill='red' width='2'/>\n</VeldspireStyleSheet>\n"},
      // Byte-order mark, declaration and comments go; "'" is escaped.
      {"\xEF\xBB\xBF<?xml version='1.0'?><!-- note --><VeldspireStyleSheet a=\"it's\"><!-- x --></VeldspireStyleSheet>",
       "<VeldspireStyleSheet a='it&apos;s'/>\n"},
      {StyleModelSheet("<layer name='a'><scale max='5'><line/></scale></layer>"),
       "<VeldspireStyleSheet>\n    <layer name='a'>\n        <scale max='5'>\n            <line/>\n"
       "        </scale>\n    </layer>\n</VeldspireStyleSheet>\n"},
      {StyleModelSheet("<line fill='&road;' label='a &amp; b' x='&amp;c;' y='&#65;&lt;'/>"),
       "<VeldspireStyleSheet>\n    <line fill='&road;' label='a &amp; b' x='&amp;c;' y='A&lt;'/>\n"
       "</VeldspireStyleSheet>\n"},
      // Text between elements stays text.
      {StyleModelSheet("note &amp; <layer name='a'/> more"),
       "<VeldspireStyleSheet>\n    note &amp;\n    <layer name='a'/>\n    more\n</VeldspireStyleSheet>\n"},
      {StyleModelSheet("<![CDATA[a<b &x;]]>"), "<VeldspireStyleSheet>\n    a&lt;b &amp;x;\n</VeldspireStyleSheet>\n"},
      {"<!DOCTYPE VeldspireStyleSheet [<!ENTITY c \"#ff0000\">]>\n" + StyleModelSheet("<line fill='&c;'/>"),
       "<!DOCTYPE VeldspireStyleSheet [<!ENTITY c \"#ff0000\">]>\n<VeldspireStyleSheet>\n    <line fill='&c;'/>\n"
       "</VeldspireStyleSheet>\n"},
      // An svg element is written as printed, from the start of a line.
      {StyleModelSheet("<icon id='a'><svg width='2'><circle r='1' fill='&c;'/><text>a&amp;b</text></svg></icon>"),
       "<VeldspireStyleSheet>\n    <icon id='a'>\n<svg width=\"2\">\n\t<circle r=\"1\" fill=\"&c;\"/>\n"
       "\t<text>a&amp;b</text>\n</svg>\n    </icon>\n</VeldspireStyleSheet>\n"},
  };
  for (const Case& c : cases) {
    auto model = Model(c.text);
    ASSERT_TRUE(model->ErrorMessage().empty()) << c.text << ": " << model->ErrorMessage();
    const std::string edited = model->EditedStyleSheetText();
    EXPECT_EQ(edited, c.edited) << c.text;
    EXPECT_TRUE(XmlValid(edited)) << edited;
    EXPECT_EQ(model->OriginalStyleSheetText(), c.text);
    // Written again, the text comes back the same.
    EXPECT_EQ(Model(edited)->EditedStyleSheetText(), edited);
  }
  // The form the samples use: no indentation or line ends, except after a
  // start tag with children.
  auto model = Model(StyleModelSheet("<layer name='a'><line/></layer>"));
  EXPECT_EQ(model->Root()->Xml(false),
            "<VeldspireStyleSheet>\n<layer name='a'>\n<line/></layer></VeldspireStyleSheet>");
}

TEST_F(StyleEditorTest, RowsDescribeTheirElements) {
  struct Case {
    const char* element;
    const char* display;
  } cases[] = {
      {"<layer name='roads'><layer name='major'/><layer name='minor'/></layer>", "layer: roads (major, minor)"},
      {"<layer name='x'><scale><if exp='1'><layer name='deep'/></if></scale><condition exp='2'><layer name='no'/>"
       "</condition><layer/></layer>",
       "layer: x (deep)"},
      {"<scale max='100000'/>", "scale: 0...100000"},
      {"<scale min='5'/>", "scale: 5..."},
      {"<zoom/>", "zoom"},
      {"<icon id='bus'/>", "icon definition: bus"},
      {"<icon ref='bus'/>", "icon reference: bus"},
      {"<macro id='' ref='m'/>", "macro reference: m"},
      {"<condition exp='a'/>", "condition:  a"},
      {"<label font-size='8pt'/>", "label"},
  };
  for (const Case& c : cases) {
    auto model = Model(StyleModelSheet(c.element));
    ASSERT_TRUE(model->ErrorMessage().empty()) << c.element;
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString().toStdString(), c.display);
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::DisplayRole).isValid());
  }
  // The root is no row; its text is column 0's header.
  auto model = Model("<VeldspireStyleSheet name='std'><layer name='a'/></VeldspireStyleSheet>");
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "VeldspireStyleSheet: std");
  EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).isValid());
  EXPECT_FALSE(model->index(1, 0).isValid());
  // An svg element's children are no rows.
  model = Model(StyleModelSheet("<icon id='a'><svg><rect/><rect/></svg></icon>"));
  EXPECT_EQ(model->rowCount(model->index(0, 0)), 1);
  EXPECT_EQ(model->rowCount(model->index(0, 0, model->index(0, 0))), 0);
}

TEST_F(StyleEditorTest, TextsThatAreNoStyleSheetsGiveErrorsAndNoRoot) {
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<layer>";
  struct Case {
    std::string text;
    std::string message;
    std::string context;
  } cases[] = {
      {"<other/>", "not a Veldspire style sheet", ""},
      {"", "not a Veldspire style sheet", ""},
      {"<!-- only -->", "not a Veldspire style sheet", ""},
      {"<VeldspireStyleSheet><layer name='a'>", "unexpected end of data", ""},
      {"<VeldspireStyleSheet><layer name='a' x></VeldspireStyleSheet>", "expected =", "></VeldspireStyleSheet>"},
      // Nested far too deep: refused before the parser recurses.
      {StyleModelSheet(deep), "elements nested more than 256 deep", "<layer><layer><layer><layer><lay"},
  };
  for (const Case& c : cases) {
    auto model = Model(c.text);
    EXPECT_EQ(model->ErrorMessage(), c.message) << c.text.substr(0, 60);
    EXPECT_EQ(model->ErrorContext(), c.context) << c.text.substr(0, 60);
    EXPECT_EQ(model->Root(), nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->EditedStyleSheetText(), "");
  }
}

TEST_F(StyleEditorTest, EveryLineShapeAndSvgOfTheStandardSheetGetsASample) {
  auto model = Model(Engine().StyleSheetText(0));
  ASSERT_TRUE(model->ErrorMessage().empty()) << model->ErrorMessage();
  // What draws nothing: a line made transparent (the sheet hides a kind of
  // road so beyond its scales), and the lines of a macro's definition,
  // whose values are the macro's parameters. Every other line and shape
  // draws, also where its neighbours are conditions that the sample object
  // does not meet.
  auto inMacro = [](const CStyleItem& item) {
    for (const CStyleItem* up = item.Parent(); up; up = up->Parent())
      if (up->ElementName() == "macro") return true;
    return false;
  };
  size_t drawn = 0;
  for (const char* name : {"line", "shape", "svg"}) {
    for (CStyleItem* item : Items(model->Root(), name)) {
      if (inMacro(*item)) continue;
      if (!item->Sample()) {
        EXPECT_EQ(std::string(item->Attribute("fill")), "#00000000") << item->Xml(false);
        continue;
      }
      EXPECT_FALSE(item->Sample()->isNull());
      const QModelIndex index = IndexOf(*model, item, 1);
      EXPECT_EQ(model->data(index, Qt::SizeHintRole).toSize(), item->Sample()->size() + QSize(4, 4));
      EXPECT_TRUE(model->data(index, Qt::DecorationRole).isValid());
      drawn++;
    }
  }
  EXPECT_EQ(Items(model->Root(), "svg").size(), 6u);
  for (CStyleItem* svg : Items(model->Root(), "svg")) EXPECT_NE(svg->Sample(), nullptr);
  EXPECT_GE(drawn, 100u);
  for (const char* name : {"label", "highlight", "layer"})
    for (CStyleItem* item : Items(model->Root(), name)) EXPECT_EQ(item->Sample(), nullptr) << name;
}

// A sample is compiled without the layers of the sheet that cannot change
// it; what another layer gives the whole style must still reach it: a
// margin that cuts the sample line elsewhere (where its dashes and arrows
// begin), an icon or a paint server defined in another layer, the
// document type's entities, macros and path strings, a pattern layer that
// also matches the sample's layer.
TEST_F(StyleEditorTest, SamplesMatchThoseDrawnInTheWholeSheet) {
  const std::string text =
      "<!DOCTYPE VeldspireStyleSheet [<!ENTITY ink \"#203040\">]>"
      "<VeldspireStyleSheet labelFormat='$'>"
      "<defs><def id='arrow' string='M 0 -300 L 700 0 L 0 300 z'/>"
      "<hachure id='hatch' color='#a00000' width='1' interval='4' angle='45'/>"
      "<macro id='casing'><line width='~w~' border='#000000' borderWidth='2'/></macro></defs>"
      "<layer name='plain'><line width='2' fill='#0000ff'/><shape fill='#00ff00'/></layer>"
      "<scale max='1000000000'><layer name='wide'><line width='40' fill='#00ff00'/></layer></scale>"
      "<layer name='dots'><icon id='dot'><svg width='6' height='6'><rect width='6' height='6' fill='#ff00ff'/>"
      "</svg></icon></layer>"
      "<layer name='hatched'><hachure id='wave' color='#0000a0' width='2' interval='5' angle='0'/></layer>"
      "<layer name='_t*'><shape fill='#ffff00'/></layer>"
      "<layer name='a'>"
      "<line fill='&ink;' width='3' dashArray='7 5'/>"
      "<line fill='#ff0000' width='6'><oneWayArrow path='#arrow' fill='#0000ff' gap='3000' width='8'/></line>"
      "<line width='4' fill='#808080'><repeatedSymbol ref='dot' gap='4000' width='6'/></line>"
      "<macro ref='casing' w='5'/>"
      "<shape fill='url(#hatch)'/><shape fill='url(#wave)' border='&ink;' borderWidth='2'/>"
      "<label color='#000000' font-size='10pt'/>"
      "</layer></VeldspireStyleSheet>";
  auto model = Model(text);
  ASSERT_TRUE(model->ErrorMessage().empty()) << model->ErrorMessage();
  std::vector<CStyleItem*> items = Items(model->Root(), "line");
  for (CStyleItem* shape : Items(model->Root(), "shape")) items.push_back(shape);
  size_t drawn = 0;
  for (const CStyleItem* item : items) drawn += item->Sample() ? 1 : 0;
  EXPECT_GE(drawn, 8u);
  // The last sample was compiled without the layers that cannot change it
  // (the one it comes from among them: its layer brings what it needs), and
  // with those that can.
  const std::string last = m_legend->LegendFramework().StyleSheetText(0);
  for (const char* name : {"plain", "a"})
    EXPECT_EQ(last.find("name='" + std::string(name) + "'"), std::string::npos) << name;
  for (const char* name : {"wide", "dots", "hatched", "_t*", "_temp"})
    EXPECT_NE(last.find("name='" + std::string(name) + "'"), std::string::npos) << name;
  EXPECT_EQ(StyleModelSamplesDifferingFromTheWholeSheet(*m_legend, text, items), 0u);

  // The widest layer's margin does cut the dashed line: without that
  // layer its sample comes out otherwise.
  std::string narrow = text;
  const std::string wide = "<layer name='wide'><line width='40' fill='#00ff00'/></layer>";
  narrow.erase(narrow.find(wide), wide.size());
  std::vector<CStyleItem*> lines = Items(model->Root(), "line");
  const auto dashed = std::find_if(lines.begin(), lines.end(),
                                   [](CStyleItem* line) { return std::string(line->Attribute("dashArray")) == "7 5"; });
  ASSERT_NE(dashed, lines.end());
  ASSERT_NE((*dashed)->Sample(), nullptr);
  EXPECT_NE(StyleModelWholeSheetSample(*m_legend, narrow, **dashed),
            (*dashed)->Sample()->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Every line and shape sample of the standard sheet against the one drawn
// in the whole sheet (it compiles the whole sheet for every sample, as the
// editor once did: the slow way is the reference).
TEST_F(StyleEditorTest, StandardSheetSamplesMatchThoseDrawnInTheWholeSheet) {
  const std::string text = Engine().StyleSheetText(0);
  auto model = Model(text);
  ASSERT_TRUE(model->ErrorMessage().empty()) << model->ErrorMessage();
  std::vector<CStyleItem*> items = Items(model->Root(), "line");
  for (CStyleItem* shape : Items(model->Root(), "shape")) items.push_back(shape);
  EXPECT_EQ(StyleModelSamplesDifferingFromTheWholeSheet(*m_legend, text, items), 0u);
}

TEST_F(StyleEditorTest, SvgSamplesFitTheirHeightAndUndrawableOnesKeepNone) {
  struct Case {
    const char* svg;
    int width;
    int height;
  } cases[] = {
      {"<svg width='64' height='64'><rect width='64' height='64' fill='red'/></svg>", 64, 64},
      // 200 pixels high at width 64: drawn again at width 4096 / 200.
      {"<svg width='64' height='200'><rect width='64' height='200' fill='red'/></svg>", 20, 62},
      // Beyond the largest bitmap at width 64.
      {"<svg width='1' height='1000'><rect width='1' height='1000' fill='red'/></svg>", 0, 0},
  };
  for (const Case& c : cases) {
    auto model = Model(StyleModelSheet(std::string("<icon id='a'>") + c.svg + "</icon>"));
    ASSERT_TRUE(model->ErrorMessage().empty()) << c.svg << model->ErrorMessage();
    std::vector<CStyleItem*> svgs = Items(model->Root(), "svg");
    ASSERT_EQ(svgs.size(), 1u);
    if (c.width == 0) {
      EXPECT_EQ(svgs[0]->Sample(), nullptr) << c.svg;
      continue;
    }
    ASSERT_NE(svgs[0]->Sample(), nullptr) << c.svg;
    EXPECT_EQ(svgs[0]->Sample()->width(), c.width) << c.svg;
    EXPECT_NEAR(svgs[0]->Sample()->height(), c.height, 1) << c.svg;
  }
}

TEST_F(StyleEditorTest, LineSamplesNeedTheExactClosingTagAndDrawInTheirContext) {
  const std::string body = "<layer name='a'><line fill='#ff0000' width='6'/></layer>";
  auto model = Model(StyleModelSheet(body));
  std::vector<CStyleItem*> lines = Items(model->Root(), "line");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(lines[0]->Sample(), nullptr);
  const QImage red = lines[0]->Sample()->toImage();
  EXPECT_EQ(red.pixelColor(red.width() / 2, red.height() / 2), QColor(255, 0, 0));

  // Without the exact closing tag there is no place for the sample layer.
  model = Model(KStyleModelRoot + body + "</VeldspireStyleSheet >");
  ASSERT_TRUE(model->ErrorMessage().empty());
  lines = Items(model->Root(), "line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Sample(), nullptr);

  // The context: a border given beside the chain is drawn with the element.
  model =
      Model(StyleModelSheet("<layer name='a'><line border='#0000ff' borderWidth='4pt'/><scale max='1000000000'>"
                            "<condition exp='1'><line fill='#ff0000' width='6'/></condition></scale></layer>"));
  lines = Items(model->Root(), "line");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(lines[1]->Sample(), nullptr);
  const QImage bordered = lines[1]->Sample()->toImage();
  EXPECT_NE(bordered, red);
  EXPECT_GT(bordered.pixelColor(bordered.width() / 2, 0).blue(), 0);
  EXPECT_EQ(red.pixelColor(red.width() / 2, 0).blue(), 0);

  // A line beside a condition that the sample object fails: with the
  // condition in its layer the object would match no style and draw
  // nothing, so the line is drawn alone.
  model =
      Model(StyleModelSheet("<layer name='a'><line fill='#ff0000' width='6'/>"
                            "<condition exp='@feature_type == 11'><line fill='#0000ff'/></condition></layer>"));
  lines = Items(model->Root(), "line");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(lines[0]->Sample(), nullptr);
  EXPECT_EQ(lines[0]->Sample()->toImage(), red);
  // The line inside the condition keeps its context: the width of the
  // line beside the condition.
  ASSERT_NE(lines[1]->Sample(), nullptr);
  const QImage blue = lines[1]->Sample()->toImage();
  EXPECT_EQ(blue.size(), red.size());
  EXPECT_EQ(blue.pixelColor(blue.width() / 2, blue.height() / 2), QColor(0, 0, 255));
}

TEST_F(StyleEditorTest, DoctypeEntitiesResolveInSamplesAndTheDrawnMap) {
  // The view's own sheet with its water drawn in a colour named by an
  // entity of the document type.
  std::string own = Engine().StyleSheetText(0);
  const std::string water = "<layer name=\"water\">\n    <shape fill=\"#aad3df\"/>";
  const size_t at = own.find(water);
  ASSERT_NE(at, std::string::npos);
  own.replace(at, water.size(), "<layer name=\"water\">\n    <shape fill=\"&waterColor;\"/>");
  const size_t root = own.find("<VeldspireStyleSheet ");
  ASSERT_NE(root, std::string::npos);
  own.insert(root, "<!DOCTYPE VeldspireStyleSheet [<!ENTITY waterColor \"#aad3df\">]>\n");
  const QImage before = Picture();

  auto model = Model(own);
  ASSERT_TRUE(model->ErrorMessage().empty()) << model->ErrorMessage();
  const std::string edited = model->EditedStyleSheetText();
  EXPECT_NE(edited.find("<!DOCTYPE VeldspireStyleSheet [<!ENTITY waterColor \"#aad3df\">]>"), std::string::npos);
  EXPECT_NE(edited.find("fill='&waterColor;'"), std::string::npos);
  bool found = false;
  for (CStyleItem* shape : Items(model->Root(), "shape")) {
    if (std::string(shape->Attribute("fill")) != "&waterColor;") continue;
    found = true;
    ASSERT_NE(shape->Sample(), nullptr);
    const QImage sample = shape->Sample()->toImage();
    // Beside the sample's label.
    EXPECT_EQ(sample.pixelColor(3, 3), QColor(0xaa, 0xd3, 0xdf));
  }
  EXPECT_TRUE(found);

  m_form->ApplyStyleSheet(edited);
  EXPECT_TRUE(m_form->UseCustomStyleSheet());
  EXPECT_TRUE(Picture() == before);
}
