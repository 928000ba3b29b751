// The style-sheet handler: document state, element dispatch, the structure
// elements (root, layers, groups, conditions, conditional blocks,
// definitions, macros) and the value syntax.
#include "style/veldspire_style_sheet_handler.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "graphics/veldspire_svg_paint.h"
#include "style/veldspire_label_expression.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_macro.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

namespace {

// Macro expansion is bounded, so that a macro that refers to itself, or a
// tree of macros that multiply each other, fails instead of running for
// ever or filling the memory: references may nest this deep, one sheet may
// expand at most this many references, and at most this many times its own
// length (at least the floor) in macro text.
constexpr int KMaxMacroNesting = 32;
// The nesting test uses >=, so 32 expansions may be open at once and a reference that would open
// the 33rd is refused.
constexpr size_t KMaxMacroExpansions = 10000;
constexpr size_t KMacroExpansionFactor = 16;
// The floor decides for sheets up to 256 KiB, since 262144 * 16 is exactly 4 MiB. A 1 MiB sheet
// gets 16 MiB.
constexpr size_t KMacroExpansionFloor = 4 * 1024 * 1024;

// "yes" or "true".
bool IsYes(const MString& value) noexcept { return value == "yes" || value == "true"; }

// The elements that enter or skip a block of the sheet.
bool IsConditionalBlock(const MString& name) noexcept { return name == "if" || name == "scale" || name == "zoom"; }

double RoundHalfAway(double value) noexcept { return std::round(value); }

// The value of an attribute, or false when absent.
bool FindAttribute(const Sax::MAttributes& attributes, const char* name, Text& value) {
  // The first attribute of that name wins. When there is none, `value` is left untouched, so
  // callers can rely on what they put in it beforehand.
  Text qName;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(qName, i);
    if (qName == name) {
      attributes.GetValue(value, i);
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and dispatch

CStyleSheetHandler::CStyleSheetHandler(CMapStyle& style, const MapStyleParam& param, Sax::CXmlReader& reader,
                                       InputStream& stream, LabelCompilationData& labelData)
    : m_style(style),
      m_param(param),
      m_reader(&reader),
      m_stream(&stream),
      m_enforceConditions(!param.checkPass),
      m_conditionScale(param.exclusionScale > 0 ? param.exclusionScale : param.scale),
      m_evaluator(&param.variables),
      m_labelData(labelData),
      m_pixelsPerMetre(1 / ((param.pixelSize / KPointsPerMetre) * param.scale)) {
  // Pixels per point: a pixel size of 0.5 points gives 2 pixels to the point. ConditionNumber
  // divides by the same quantity to get back to points.
  m_dimensionParam.pointSize = 1 / param.pixelSize;
  m_dimensionParam.unitConverter = this;
  m_labelData.pixelsPerPoint = 1 / param.pixelSize;
  m_hotSpotX = Text(u"50%");
  m_hotSpotY = Text(u"50%");
  m_labelX = Text(u"0");
  m_labelY = Text(u"0");
  // A length that is zero or negative counts as 0, which leaves the floor as the budget and keeps
  // a negative number from becoming a huge size_t.
  const int64_t length = stream.StreamLength();
  m_expansionBudget =
      std::max(KMacroExpansionFloor, static_cast<size_t>(length > 0 ? length : 0) * KMacroExpansionFactor);
}

// Defined here and not in the header, because the unique_ptr members point to types the header
// only declares, and deleting them needs the complete types.
CStyleSheetHandler::~CStyleSheetHandler() = default;

// A linear search by exact name. The order of the table has no effect on the result, and null
// means that the element is unknown, which DispatchStart turns into an error.
const CStyleSheetHandler::TElementHandlers* CStyleSheetHandler::FindElement(const MString& name) noexcept {
  using H = CStyleSheetHandler;
  static const TElementHandlers KElements[] = {
      {"VeldspireStyleSheet", &H::StartRoot, nullptr},
      {"bridge", &H::StartBridge, &H::EndBridge},
      {"condition", &H::StartCondition, &H::EndCondition},
      {"def", &H::StartDef, nullptr},
      {"defs", &H::StartDefs, &H::EndDefs},
      {"endSymbol", &H::StartEndSymbol, nullptr},
      {"extraLabel", &H::StartExtraLabel, nullptr},
      {"hachure", &H::StartHachure, nullptr},
      {"highlight", &H::StartHighlight, &H::EndHighlight},
      {"icon", &H::StartIcon, &H::EndIcon},
      {"if", &H::StartIf, nullptr},
      {"label", &H::StartLabel, nullptr},
      {"labelLayer", &H::StartNothing, &H::EndLabelLayer},
      {"layer", &H::StartLayer, &H::EndLayer},
      {"layerGroup", &H::StartLayerGroup, &H::EndLayerGroup},
      {"line", &H::StartLine, nullptr},
      {"linearGradient", &H::StartLinearGradient, &H::EndGradient},
      {"macro", &H::StartMacro, nullptr},
      {"oneWayArrow", &H::StartOneWayArrow, nullptr},
      {"pattern", &H::StartPattern, nullptr},
      {"radialGradient", &H::StartRadialGradient, &H::EndGradient},
      {"rampGradient", &H::StartRampGradient, &H::EndGradient},
      {"range", &H::StartRange, nullptr},
      {"repeatedSymbol", &H::StartRepeatedSymbol, nullptr},
      {"scale", &H::StartScale, nullptr},
      {"shape", &H::StartShape, nullptr},
      {"startSymbol", &H::StartStartSymbol, nullptr},
      {"stop", &H::StartStop, nullptr},
      {"stratum", &H::StartNothing, &H::EndStratum},
      {"svg", &H::StartSvg, nullptr},
      {"tunnel", &H::StartTunnel, &H::EndTunnel},
      {"zoom", &H::StartZoom, nullptr},
  };
  for (const TElementHandlers& element : KElements)
    if (name == element.name) return &element;
  return nullptr;
}

void CStyleSheetHandler::StartElement(const MString&, const MString&, const MString& qualifiedName,
                                      const Sax::MAttributes& attributes) {
  // The exception is passed on unchanged. When one passes through nested calls, as from a macro
  // expansion, each outer element overwrites the position, so the outermost one is what remains.
  try {
    DispatchStart(qualifiedName, attributes);
  } catch (...) {
    RecordFailure();
    throw;
  }
}

void CStyleSheetHandler::EndElement(const MString&, const MString&, const MString& qualifiedName) {
  try {
    DispatchEnd(qualifiedName);
  } catch (...) {
    RecordFailure();
    throw;
  }
}

void CStyleSheetHandler::RecordFailure() noexcept {
  // The reader is the one of the text being read: while a failure passes
  // out of a macro expansion, the sheet's reader is back in place by the
  // time the referring element records its position.
  m_failure = FileLocation{m_reader->ColumnNumber(), m_reader->LineNumber(), m_reader->ByteIndex()};
}

// At most one handler runs per start tag. The three tests before the table lookup swallow content
// that is only being measured: a macro definition, an embedded svg or a skipped block.
void CStyleSheetHandler::DispatchStart(const MString& qualifiedName, const Sax::MAttributes& attributes) {
  // Inside a macro definition only nested macro elements are counted, so
  // that the definition ends at its own end tag.
  if (m_macroDepth > 0) {
    if (qualifiedName == "macro") m_macroDepth++;
    return;
  }
  if (m_svgCollector && m_svgCollector->svgDepth > 0) {
    if (qualifiedName == "svg") m_svgCollector->svgDepth++;
    return;
  }
  // Only conditional blocks are counted, because only their end tags are counted in DispatchEnd.
  // Other elements pass unchecked, so even an unknown element name raises no error inside a
  // skipped block.
  if (m_skipDepth > 0) {
    if (IsConditionalBlock(qualifiedName)) m_skipDepth++;
    return;
  }
  const TElementHandlers* element = FindElement(qualifiedName);
  if (!element) throw Result(KErrorStyleSheetElement);
  (this->*element->start)(attributes);
}

void CStyleSheetHandler::DispatchEnd(const MString& qualifiedName) {
  // The depth is above 0 only inside a definition, so the end tag of a macro reference does not
  // come this way; it reaches the table, where macro has no end handler.
  if (m_macroDepth > 0 && qualifiedName == "macro") {
    if (--m_macroDepth == 0) EndMacroDefinition();
    return;
  }
  // Undoes the counting of DispatchStart. A skipped "if" holding a "zoom" goes 1, 2, 1, 0. At 0
  // the tag falls through to the table, which has no end handler for these elements, so the end
  // tag of an entered block does nothing either.
  if (m_skipDepth > 0 && IsConditionalBlock(qualifiedName)) m_skipDepth--;
  if (m_macroDepth > 0 || m_skipDepth > 0) return;
  // Inside the svg of an embedded-SVG record only its own end tag counts;
  // a record in which no svg was begun ends with any end tag.
  if (m_svgCollector) {
    if (m_svgCollector->svgDepth > 0) {
      if (qualifiedName == "svg" && --m_svgCollector->svgDepth == 0) EndEmbeddedSvg();
      return;
    }
    m_svgCollector.reset();
  }
  const TElementHandlers* element = FindElement(qualifiedName);
  if (element && element->end) (this->*element->end)();
}

// m_current is set by StartLayer, moved by the condition handlers and cleared by EndLayer, so
// elements that need a style are refused outside a layer.
TObjectStyle& CStyleSheetHandler::CurrentStyle() const {
  if (!m_current) throw Result(KErrorStyleSheetElement);
  return *m_current;
}

// ---------------------------------------------------------------------------
// Values

void CStyleSheetHandler::Convert(const MString& unit, double& value) const {
  if (unit == "m") {
    // The factor is inversely proportional to the scale denominator: at twice the denominator the
    // same ground length takes half as many pixels.
    value *= m_pixelsPerMetre;
    return;
  }
  if (unit == "ft-height") {
    const int64_t feet = static_cast<int64_t>(RoundHalfAway(value));
    // Steps of 100 feet below 18100 and of 200 feet from there on. The two formulas meet: 18099
    // gives 180 + 15 = 195 and 18100 gives 90 + 105 = 195. The index reaches 255 at 30000 feet.
    int64_t k = feet < 18100 ? feet / 100 + 15 : feet / 200 + 105;
    // Heights far below zero stay at index 1 and heights above 30000 feet at 255, so the result
    // lies between 1/255 and 1. For example, 1000 feet gives 25/255.
    k = std::clamp<int64_t>(k, 1, 255);
    value = static_cast<double>(k) / 255;
    return;
  }
  // v1 "m@" s1 "_" v2 "m@" s2: v1 metres at scale s1 changing to v2 metres
  // at s2, interpolated in the logarithm of the scale.
  if (unit.Length() < 2 || unit[0] != 'm' || unit[1] != '@') throw Result(KErrorStyleSheetElement);
  // The number before the unit, v1, has already been read into `value`; the rest is parsed here
  // piece by piece, `used` telling how far each number reached. A number of no characters, or text
  // left over after s2, is an error.
  const uint16_t* p = unit.Data() + 2;
  const uint16_t* end = unit.Data() + unit.Length();
  size_t used = 0;
  const double s1 = Text(p, static_cast<size_t>(end - p)).ToDouble(&used);
  p += used;
  if (used == 0 || p == end || *p != '_') throw Result(KErrorStyleSheetElement);
  p++;
  const double v2 = Text(p, static_cast<size_t>(end - p)).ToDouble(&used);
  p += used;
  if (used == 0 || end - p < 2 || p[0] != 'm' || p[1] != '@') throw Result(KErrorStyleSheetElement);
  p += 2;
  const double s2 = Text(p, static_cast<size_t>(end - p)).ToDouble(&used);
  // Written as !(s > 0) so that a NaN is refused along with zero and negative scales, before the
  // logarithms are taken.
  if (used == 0 || p + used != end || !(s1 > 0) || !(s2 > 0)) throw Result(KErrorStyleSheetElement);
  const double ln1 = std::log(s1);
  const double ln2 = std::log(s2);
  if (ln2 == ln1) throw Result(KErrorDivideByZero);
  // Outside the two scales the nearer end value holds, and s1 may be larger or smaller than s2.
  // With 10m@5000_20m@20000 at scale 10000, t is ln 2 / ln 4 = 0.5, which gives 15 metres.
  const double t = std::clamp((std::log(m_param.scale) - ln1) / (ln2 - ln1), 0.0, 1.0);
  const double v1 = value;
  const double length = ((v2 - v1) * t + v1) * m_pixelsPerMetre;
  // The result is cut to whole pixels toward zero, so 7.9 becomes 7; plain "m" lengths keep their
  // fraction.
  value = std::trunc(std::clamp(length, -32767.0, 32767.0));
}

double CStyleSheetHandler::Dimension(const MString& text, double min, double max, bool unitsAllowed, double percentBase,
                                     size_t* length) const {
  // Works on a copy, so that the limits and percentage settings of one attribute do not carry over
  // to the next.
  Svg::TDimensionParam param = m_dimensionParam;
  param.unitsAllowed = unitsAllowed;
  param.rangeAllowed = unitsAllowed;
  param.minimum = min;
  param.maximum = max;
  if (percentBase != 0) {
    param.percentAllowed = true;
    param.percentBase = percentBase;
  }
  // The final clamp guarantees the range whatever the parser returns. `min` must not be greater
  // than `max`, which std::clamp requires.
  return std::clamp(Svg::Dimension(param, text, length), min, max);
}

int CStyleSheetHandler::Opacity(const MString& text) const {
  // With a percentage base of 1, "50%" and "0.5" both give 127.5, which rounds to 128.
  return static_cast<int>(RoundHalfAway(Dimension(text, 0, 1, false, 1) * 255));
}

Paint CStyleSheetHandler::Paint(const MString& text) { return Svg::Paint(text, &m_style.paintServers, nullptr); }

Color CStyleSheetHandler::Color(const MString& text) const { return Svg::Paint(text, nullptr, nullptr).color; }

bool CStyleSheetHandler::ReadDashArray(const MString& text, std::shared_ptr<DashArray>& dashes) {
  if (text == "none") return false;
  dashes = std::make_shared<DashArray>(text);
  if (dashes->IsEmpty()) dashes = nullptr;
  return true;
}

void CStyleSheetHandler::ScaleDashArray(std::shared_ptr<DashArray>& dashes, double width) {
  // A width that is zero, negative or NaN leaves the dashes unscaled.
  if (!dashes || !(width > 0)) return;
  std::vector<double> lengths = dashes->Lengths();
  for (double& length : lengths) length *= width;
  // Makes a new array instead of changing the old one, which other holders of the shared pointer
  // may still use. Lengths 2 and 1 at width 3 become 6 and 3.
  dashes = std::make_shared<DashArray>(std::move(lengths));
}

double CStyleSheetHandler::ConditionNumber(const MString& text, size_t& used) const {
  const double pixels = Dimension(text, -100000000, 100000000, true, 0, &used);
  // Reverses the conversion to pixels: pixels to points, points to metres on the display, then to
  // metres on the ground. While no exclusion scale is set, "50m" comes back as 50, apart from
  // floating-point rounding.
  return pixels / (1 / m_param.pixelSize) / KPointsPerMetre * m_conditionScale;
}

// ---------------------------------------------------------------------------
// Labels and icons

std::shared_ptr<RpnExpression> CStyleSheetHandler::CompileLabelExpression(const FontSpec& font, const String& text) {
  // Font and text together form the key, so the same text in another font is compiled separately.
  if (std::shared_ptr<RpnExpression> compiled = m_labelData.FindCompiled(font, text)) return compiled;
  auto expression = std::make_shared<RpnExpression>();
  m_labelData.baseFont = font;
  ExpressionEvaluator(nullptr).CompileLabelExpression(m_labelData, text, *expression);
  // Added only after compilation has succeeded; an expression that throws leaves no entry in the
  // cache.
  m_labelData.compiled.push_back(FontAndLabelExpression{font, text, expression});
  return expression;
}

std::shared_ptr<CIcon> CStyleSheetHandler::FindIconByName(const MString& name) const {
  if (m_param.iconList) {
    // A miss in the map's list falls through to the icons of the style, where the earliest icon of
    // that name wins.
    if (std::shared_ptr<CIcon> icon = m_param.iconList->Find(name)) return icon;
  }
  for (const std::shared_ptr<CIcon>& icon : m_style.icons)
    if (icon->name == name) return icon;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Structure elements

void CStyleSheetHandler::StartRoot(const Sax::MAttributes& attributes) {
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "border")
      m_style.border = Paint(value);
    else if (name == "background")
      m_style.background = Paint(value);
    else if (name == "labelFormat" || name == "labelAttrib")
      m_style.defaultLabelFormat = value;
  }
}

void CStyleSheetHandler::StartLayer(const Sax::MAttributes& attributes) {
  // Layers do not nest: m_layer is non-null from here until EndLayer moves it into the style.
  if (m_layer) throw Result(KErrorStyleSheetElement);
  m_layer = std::make_unique<CLayerStyle>();
  // styles[0] is the layer's unconditional style. Resetting level 0 sets its styleIndex to 0, so
  // EndCondition comes back to this style when the outermost condition closes.
  m_current = &m_layer->styles[0]->style;
  m_depth = 0;
  m_levels[0] = TConditionLevel();
  m_conditionOpened.clear();
  m_enableDefault = false;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "name") {
      m_layer->name = value;
    } else if (name == "road") {
      if (IsYes(value)) {
        m_current->label.pathSimplifyRatio = 0.5f;
        // The layer joins the list only in EndLayer, so the present size is the index it will get.
        // -1 means that no road layer has been seen yet, and later ones do not replace the first.
        if (m_style.firstRoadLayer == -1) m_style.firstRoadLayer = static_cast<int32_t>(m_style.layers.size());
      }
    } else if (name == "enableDefault") {
      if (IsYes(value)) m_enableDefault = true;
    }
  }
  m_layer->group = m_inLayerGroup ? 0 : ++m_groupCounter;
  // Done after the loop because the name attribute may stand anywhere among the attributes.
  m_labelData.blendStyle = m_param.blendStyleSet.FindStyle(m_layer->name);
}

void CStyleSheetHandler::EndLayer() {
  if (!m_layer) throw Result(KErrorStyleSheetElement);
  m_layer->Normalise();
  // The move leaves m_layer null, which is what lets the next layer element start.
  m_style.layers.push_back(std::shared_ptr<CLayerStyle>(std::move(m_layer)));
  m_current = nullptr;
}

void CStyleSheetHandler::StartLayerGroup(const Sax::MAttributes&) {
  if (m_inLayerGroup) throw Result(KErrorStyleSheetElement);
  m_groupCounter++;
  m_inLayerGroup = true;
}

void CStyleSheetHandler::EndLayerGroup() {
  if (!m_inLayerGroup) throw Result(KErrorStyleSheetElement);
  m_inLayerGroup = false;
}

void CStyleSheetHandler::StartCondition(const Sax::MAttributes& attributes) {
  if (!m_layer) throw Result(KErrorStyleSheetElement);
  Text expression;
  // A "test" attribute is refused even when "exp" is given too.
  if (FindAttribute(attributes, "test", expression)) throw Result(KErrorStyleSheetElement);
  if (!FindAttribute(attributes, "exp", expression)) {
    // A condition without an expression opens no level; its end tag then
    // closes none.
    m_conditionOpened.push_back(false);
    return;
  }
  // Tested before anything is changed. The greatest depth allowed here is 14, which becomes 15
  // below, the last index of m_levels.
  if (m_depth > KConditionLevels - 2) throw Result(KErrorConditionsTooDeeplyNested);
  // Objects that match no condition are not drawn unless the layer keeps its
  // unconditional style; the layer's normalisation removes it.
  if (m_layer->styles.size() == 1 && !m_enableDefault) m_layer->styles[0]->test.SetKind(MapObjectTest::Kind::Never);
  const size_t index = m_layer->styles.size();
  // A kept unconditional style encloses the conditions, so that it applies
  // only to objects that match none of them: the matching of a condition
  // tree prefers the first matching test of a level, and a deeper match to
  // its ancestors.
  const int32_t level = m_depth + (m_enableDefault ? 1 : 0);
  MapObjectTest test(expression, static_cast<int32_t>(index), level,
                     [this](const MString& text, size_t& used) { return ConditionNumber(text, used); });
  // The new style starts as a copy of the enclosing one, so it inherits what was set before this
  // condition but not what the enclosing level sets after it. Styles are held by pointer, so
  // growth of the vector does not move the one m_current refers to.
  m_layer->styles.push_back(std::make_unique<CConditionalLayerStyle>(std::move(test), *m_current));
  m_current = &m_layer->styles.back()->style;
  m_depth++;
  // The label scale ranges are inherited from the enclosing level, while labelDefined starts
  // afresh, because no label element has been given at the new level.
  m_levels[m_depth] = m_levels[m_depth - 1];
  m_levels[m_depth].styleIndex = static_cast<int64_t>(index);
  m_levels[m_depth].labelDefined = false;
  m_conditionOpened.push_back(true);
}

void CStyleSheetHandler::EndCondition() {
  // An empty stack counts as opened, so that a surplus end reaches the depth test below and is
  // refused there.
  const bool opened = m_conditionOpened.empty() || m_conditionOpened.back();
  if (!m_conditionOpened.empty()) m_conditionOpened.pop_back();
  if (!opened) return;
  if (m_depth < 1 || !m_layer) throw Result(KErrorStyleSheetElement);
  m_depth--;
  // Goes back to the style of the enclosing level through its index. At depth 0 that is styles[0].
  m_current = &m_layer->styles[static_cast<size_t>(m_levels[m_depth].styleIndex)]->style;
}

void CStyleSheetHandler::ConditionalBlock(bool enter) {
  // Handlers run only while nothing is skipped, so the depth is 0 here, and 1 stands for this
  // block itself. In the checking pass conditions are not enforced and the block is entered
  // whatever its test gave.
  if (!enter && m_enforceConditions) m_skipDepth = 1;
}

bool CStyleSheetHandler::InScaleRange(double min, double max) const noexcept {
  // The range is half open, so blocks that share a limit do not overlap: at 5000 a block 0 .. 5000
  // is skipped and one from 5000 is entered.
  return min <= m_conditionScale && m_conditionScale < max;
}

void CStyleSheetHandler::StartIf(const Sax::MAttributes& attributes) {
  Text expression;
  // A block without an expression is entered.
  const bool enter = !FindAttribute(attributes, "exp", expression) || m_evaluator.EvaluateLogical(expression);
  ConditionalBlock(enter);
}

void CStyleSheetHandler::StartScale(const Sax::MAttributes& attributes) {
  double min = 0;
  double max = INT32_MAX;
  Text value;
  if (FindAttribute(attributes, "min", value)) min = value.ToInt32();
  if (FindAttribute(attributes, "max", value)) max = value.ToInt32();
  ConditionalBlock(InScaleRange(min, max));
}

// The attributes swap roles: "min" sets the upper scale limit and "max" the lower. For min 10 and
// max 12 the limits are the denominators of zoom 12 and zoom 10, the latter four times as large. A
// missing attribute leaves its side at the default.
void CStyleSheetHandler::StartZoom(const Sax::MAttributes& attributes) {
  // The smaller zoom level gives the larger scale denominator.
  double min = 0;
  double max = INT32_MAX;
  Text value;
  if (FindAttribute(attributes, "min", value))
    max = RoundHalfAway(OsmScaleDenominatorFromZoomLevel(value.ToDouble(), 256, m_param.pixelSize));
  if (FindAttribute(attributes, "max", value))
    min = RoundHalfAway(OsmScaleDenominatorFromZoomLevel(value.ToDouble(), 256, m_param.pixelSize));
  ConditionalBlock(InScaleRange(min, max));
}

// While this count is above 0 a macro element defines a macro; outside definitions it refers to
// one.
void CStyleSheetHandler::StartDefs(const Sax::MAttributes&) { m_defsDepth++; }

void CStyleSheetHandler::EndDefs() {
  if (m_defsDepth > 0 && --m_defsDepth == 0) m_macroDepth = 0;
}

void CStyleSheetHandler::StartDef(const Sax::MAttributes& attributes) {
  Text id;
  // A definition without an id is ignored, not refused. A missing "string" attribute leaves the
  // text empty, and it is still added under its id.
  if (!FindAttribute(attributes, "id", id)) return;
  Text string;
  FindAttribute(attributes, "string", string);
  m_style.AddStringToTable(string, id);
}

void CStyleSheetHandler::StartMacro(const Sax::MAttributes& attributes) {
  if (m_defsDepth > 0) {
    Text id;
    if (!FindAttribute(attributes, "id", id)) throw Result(KErrorStyleSheetElement);
    auto macro = std::make_unique<CMacro>();
    // Only the position is noted here. The body is read once the end tag is reached, and until
    // then DispatchStart and DispatchEnd pass over its elements without running them.
    macro->start = m_reader->ByteIndex();
    macro->name = id;
    m_macros.push_back(std::move(macro));
    m_macroDepth++;
    return;
  }
  Text ref;
  FindAttribute(attributes, "ref", ref);
  bool found = false;
  // Expanding may define further macros; only those defined before the
  // reference are candidates.
  const size_t count = m_macros.size();
  // There is no break, so if several macros share the name, all of them are expanded in order of
  // definition. The loop goes by index, and macros are held by pointer, because Parse may add to
  // m_macros while it runs.
  for (size_t i = 0; i < count; i++) {
    if (m_macros[i]->name == ref) {
      found = true;
      CMacroInterpreter::Parse(*this, *m_macros[i], attributes);
    }
  }
  if (!found) throw Result(KErrorStyleSheetElement);
}

void CStyleSheetHandler::EndMacroDefinition() {
  // The last macro is the one being defined, since no handler that could add another runs inside a
  // definition.
  CMacro& macro = *m_macros.back();
  macro.end = m_reader->ByteIndex();
  macro.ReadBody(*m_stream);
}

void CStyleSheetHandler::BeginMacroExpansion(size_t bytes) {
  // The expanded bytes never exceed the budget, so the subtraction cannot wrap, whereas adding
  // `bytes` to the total could overflow. Nothing is counted before the test passes, so a refused
  // expansion needs no matching EndMacroExpansion. That call lowers only the nesting; the byte and
  // expansion totals keep growing for the whole sheet.
  if (m_macroNesting >= KMaxMacroNesting || m_expansions >= KMaxMacroExpansions ||
      bytes > m_expansionBudget - m_expandedBytes)
    throw Result(KErrorStyleSheetElement);
  m_expandedBytes += bytes;
  m_expansions++;
  m_macroNesting++;
}

void CStyleSheetHandler::StartNothing(const Sax::MAttributes&) {}

// The kind is set at the end tag because a layer inside the element joins the style's list only at
// its own end. Only the layer added last is changed.
void CStyleSheetHandler::EndLabelLayer() {
  if (!m_style.layers.empty()) m_style.layers.back()->kind = KLabelLayer;
}

// Works as EndLabelLayer does: it changes the last layer of the list, and nothing when the list is
// empty.
void CStyleSheetHandler::EndStratum() {
  if (!m_style.layers.empty()) m_style.layers.back()->kind = KStratumLayer;
}

void CStyleSheetHandler::StartLine(const Sax::MAttributes& attributes) { StartLineElement(attributes, false); }

void CStyleSheetHandler::StartHighlight(const Sax::MAttributes& attributes) {
  StartLineElement(attributes, true);
  // Counted only after the element has been accepted, so one that throws leaves the depth as it
  // was.
  m_highlightDepth++;
}

void CStyleSheetHandler::EndHighlight() {
  if (m_highlightDepth > 0) m_highlightDepth--;
}

}  // namespace VeldspireCore
