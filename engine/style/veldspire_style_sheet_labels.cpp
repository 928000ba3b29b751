// The style-sheet elements that label objects ("label", "extraLabel") and
// that place symbols along lines ("oneWayArrow", "repeatedSymbol",
// "startSymbol", "endSymbol").
#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_svg_font.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet_handler.h"

namespace VeldspireCore {

namespace {

// One keyword of an enumerated attribute and its value.
struct TKeyword {
  // A keyword table pairs the text of an attribute value with the number stored in the style. The
  // template takes the table's length from the array, so an entry can be added without changing a
  // count.
  const char* name;
  int32_t value;
};

// The value of a keyword of the table; false for any other text.
template <size_t N>
bool FindKeyword(const MString& text, const TKeyword (&table)[N], int32_t& value) noexcept {
  // The output is written only on a match, so a caller can pass a style field directly: an unknown
  // word then leaves the field with the value it had or inherited.
  for (const TKeyword& keyword : table) {
    if (text == keyword.name) {
      value = keyword.value;
      return true;
    }
  }
  return false;
}

// The number for "abovepath" has to stay equal to KAbovePath, which the baseline rule at the end
// of StartLabelElement compares with.
constexpr TKeyword KPositions[] = {{"normal", 0}, {"centralpath", 1}, {"centralpath-h", 2}, {"horizontal", 3},
                                   {"icon", 4},   {"abovepath", 5},   {"point", 6}};
// KUpperCase has to match the number of "upper" here and of "assume-upper" below; both lead to the
// baseline for capitals.
constexpr TKeyword KCases[] = {{"none", 0}, {"lower", 1}, {"upper", 2}, {"title", 3}};
// The case a text already has, which only the baseline rule reads.
constexpr TKeyword KAssumedCases[] = {{"assume-lower", 1}, {"assume-upper", 2}, {"assume-title", 3}};
// "none" is not in this table, because it switches shaping off instead of choosing a direction.
constexpr TKeyword KShapingDirections[] = {{"left", 0}, {"right", 1}, {"force-left", 2}, {"force-right", 3}};
// A label's baseline is stored as its TextBaseline value.
constexpr int32_t Baseline(TextBaseline baseline) noexcept { return static_cast<int32_t>(baseline); }
constexpr TKeyword KBaselines[] = {{"alphabetic", Baseline(TextBaseline::Alphabetic)},
                                   {"ideographic", Baseline(TextBaseline::Ideographic)},
                                   {"hanging", Baseline(TextBaseline::Hanging)},
                                   {"mathematical", Baseline(TextBaseline::Mathematical)},
                                   {"central", Baseline(TextBaseline::Central)},
                                   {"middle", Baseline(TextBaseline::Middle)},
                                   {"text-before-edge", Baseline(TextBaseline::TextBeforeEdge)},
                                   {"text-after-edge", Baseline(TextBaseline::TextAfterEdge)},
                                   {"central-caps", Baseline(TextBaseline::CentralCaps)}};
constexpr TKeyword KAlignments[] = {{"center", 0}, {"standard", 1}, {"reverse", 2}, {"left", 3}, {"right", 4}};

constexpr int32_t KUpperCase = 2;
constexpr int32_t KAbovePath = 5;

// Label flags.
constexpr uint32_t KAbbreviate = 1;
// Flags are combined in one word, so each one needs a bit of its own.
constexpr uint32_t KWrap = 2;

// A label is not drawn with a font smaller than this, in pixels.
constexpr double KSmallestLabelFont = 6;

// Sets or clears bits for "yes" and "no"; other values leave them.
void Switch(const MString& value, uint32_t& flags, uint32_t bits) noexcept {
  if (value == "yes")
    flags |= bits;
  else if (value == "no")
    flags &= ~bits;
}

// The same rule for a plain bool: any text but "yes" and "no" keeps the inherited setting.
void Switch(const MString& value, bool& setting) noexcept {
  if (value == "yes")
    setting = true;
  else if (value == "no")
    setting = false;
}

}  // namespace

// Works on a copy of the handler's parameters, so the font size limits of 5 to 512 do not reach
// other dimensions. Labels ask for percentages, with the line width as their base; text icons pass
// false and keep the permissions already in m_dimensionParam.
Svg::TDimensionParam CStyleSheetHandler::FontDimensions(bool percent, double percentBase) const {
  Svg::TDimensionParam param = m_dimensionParam;
  param.minimum = 5;
  param.maximum = 512;
  if (percent) {
    param.unitsAllowed = true;
    param.rangeAllowed = true;
    param.percentAllowed = true;
    param.percentBase = percentBase;
  }
  return param;
}

// Returns the label that the element's attributes edit, and points minScale and maxScale at the
// range they may overwrite. Outside a structure these are fields of the condition level, so a new
// range stays with the level. Inside one they point into the caller's array, which has to live as
// long as the pointers are used.
TLabelStyle& CStyleSheetHandler::ChooseLabel(bool extra, int32_t*& minScale, int32_t*& maxScale, int32_t (&range)[2]) {
  TObjectStyle& style = *m_current;
  TConditionLevel& level = m_levels[m_depth];
  if (m_structureMode == 0) {
    // Only the first "label" of a level reaches the main label. Once labelDefined is set, a
    // further "label" element is handled just like "extraLabel".
    if (!extra && !level.labelDefined) {
      // The main label is edited in place, keeping what it inherited.
      level.labelDefined = true;
      minScale = &level.labelMinScale;
      maxScale = &level.labelMaxScale;
      return style.label;
    }
    // A fresh object replaces the pointer, so a style that shares the former extra label does not
    // change. It starts from defaults, and another extra label in the same style takes its place.
    style.label.extra = std::make_shared<TLabelStyle>();
    minScale = &level.extraLabelMinScale;
    maxScale = &level.extraLabelMaxScale;
    return *style.label.extra;
  }

  // Inside a bridge or tunnel the label belongs to the structure, and its
  // scale range is a copy, so that the level's ranges stay as they are.
  std::shared_ptr<TLabelStyle>& slot = m_structureMode == 1 ? style.bridge.label : style.tunnel.label;
  range[0] = extra ? level.extraLabelMinScale : level.labelMinScale;
  range[1] = extra ? level.extraLabelMaxScale : level.labelMaxScale;
  minScale = &range[0];
  maxScale = &range[1];
  if (!extra) {
    // The structure's label starts as a copy of the object's label as it is now; edits made inside
    // the bridge or tunnel do not reach style.label.
    slot = std::make_shared<TLabelStyle>(style.label);
    return *slot;
  }
  // The extra label starts from the object's extra label if there is one, otherwise from defaults.
  auto copy = style.label.extra ? std::make_shared<TLabelStyle>(*style.label.extra) : std::make_shared<TLabelStyle>();
  if (slot) {
    // The slot's label may be shared with the enclosing condition's style:
    // the extra label goes to a copy of it.
    slot = std::make_shared<TLabelStyle>(*slot);
    slot->extra = copy;
  } else {
    // Without a main label for the structure, the extra label becomes its label. In both branches
    // the slot keeps the copy alive, so the reference returned below stays valid.
    slot = copy;
  }
  return *copy;
}

// The order of steps matters: the label is chosen first, then its font is read, since lengths in
// the other attributes depend on the font size. Only when all attributes are known are the
// opacity, the scale test, the text expression and the default baseline worked out.
void CStyleSheetHandler::StartLabelElement(const Sax::MAttributes& attributes, bool extra) {
  TObjectStyle& style = CurrentStyle();
  int32_t* minScale = nullptr;
  int32_t* maxScale = nullptr;
  int32_t range[2] = {0, 0};
  TLabelStyle& label = ChooseLabel(extra, minScale, maxScale, range);

  label.enabled = true;
  const double lineWidth = style.line.width;
  // The font attributes are read before the loop so that em lengths such as glowWidth use the
  // final size, wherever the font size stands among the attributes.
  Svg::Font(label.font, attributes, FontDimensions(true, lineWidth));
  // This changes the handler's own parameters, which keep the new sizes after the method returns.
  // A font size of 12 gives an em of 12 and an ex of 3.
  m_dimensionParam.emSize = label.font.instance.size;
  m_dimensionParam.exSize = label.font.instance.size / 4;
  const double em = m_dimensionParam.emSize;

  // -1 means that no opacity was given. It is combined with the color after the loop, so the two
  // attributes can come in either order.
  int opacity = -1;
  // Tracks the case the text will have, for the baseline rule alone. It starts from the inherited
  // case and can differ from label.letterCase when the style sheet only assumes a case.
  int32_t textCase = label.letterCase;
  bool baselineGiven = false;
  bool sourceGiven = false;
  Text source;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    int32_t keyword = 0;
    if (name == "color") {
      label.color = Color(value);
    } else if (name == "opacity") {
      opacity = Opacity(value);
    } else if (name == "glow") {
      label.glowColor = Color(value);
    } else if (name == "glowWidth") {
      label.glowWidth = Dimension(value, 0, 32767, true, em);
    } else if (name == "glowOffsetX") {
      label.glowOffsetX = Dimension(value, -32767, 32767, true, em);
    } else if (name == "glowOffsetY") {
      label.glowOffsetY = Dimension(value, -32767, 32767, true, em);
    } else if (name == "triangleColor") {
      label.triangleColor = Color(value);
    } else if (name == "triangleSize") {
      label.triangleSize = RoundToInt32(Dimension(value, 0, 32767, true, em));
    } else if (name == "minScale") {
      *minScale = value.ToInt32();
    } else if (name == "maxScale") {
      *maxScale = value.ToInt32();
    } else if (name == "minPolygonSize") {
      label.minPolygonSize = RoundToInt32(Dimension(value, 0, 32767, true, 0));
    } else if (name == "maxPolygonLabelLength") {
      label.maxPolygonLabelLength = Dimension(value, 0, 32767, false, 0);
    } else if (name == "maxPolygonLabelExtra") {
      label.maxPolygonLabelExtra = Dimension(value, 0, 32767, false, 0);
    } else if (name == "position") {
      FindKeyword(value, KPositions, label.position);
    } else if (name == "iconLabelOffsetX") {
      label.iconLabelOffsetX = RoundToInt32(Dimension(value, -32767, 32767, true, 0));
    } else if (name == "iconLabelOffsetY") {
      label.iconLabelOffsetY = RoundToInt32(Dimension(value, -32767, 32767, true, 0));
    } else if (name == "case") {
      // The plain words ask for a conversion, which is stored in the label. The "assume-" words
      // store 0, no conversion, and only inform the baseline rule: "assume-upper" gives letterCase
      // 0 but textCase 2.
      if (FindKeyword(value, KCases, keyword)) {
        label.letterCase = keyword;
        textCase = keyword;
      } else if (FindKeyword(value, KAssumedCases, keyword)) {
        label.letterCase = 0;
        textCase = keyword;
      }
    } else if (name == "shaping") {
      // Any value other than "none" turns shaping on, even one that names no direction. The
      // direction changes only if the word is in the table, so "none" leaves it alone.
      label.shaping = value != "none";
      FindKeyword(value, KShapingDirections, label.shapingDirection);
    } else if (name == "baselineOffset") {
      label.baselineOffset = Dimension(value, -32767, 32767, true, lineWidth);
    } else if (name == "baseline") {
      // An unknown word does not count as given, so the default rule after the loop still chooses
      // the baseline.
      if (FindKeyword(value, KBaselines, label.baseline)) baselineGiven = true;
    } else if (name == "labelFormat" || name == "labelAttrib") {
      // Both attribute names feed the same source, and the later one in the element wins.
      // Compiling waits until the label is known to be drawn.
      source = value;
      sourceGiven = true;
    } else if (name == "priority") {
      // The priority belongs to the whole object style, not to this label; StartIcon writes the
      // same field.
      style.priority = value.ToInt32();
    } else if (name == "letter-spacing") {
      label.letterSpacing = Dimension(value, -32767, 32767, true, em);
    } else if (name == "word-spacing") {
      label.wordSpacing = Dimension(value, -32767, 32767, true, em);
    } else if (name == "copy-fit") {
      // "yes" is short for 4; other text is read as a number from 0 to 32767.
      label.copyFit = value == "yes" ? 4 : Dimension(value, 0, 32767, false, 0);
    } else if (name == "duplicate") {
      // A distance on the ground, in metres.
      label.duplicate = RoundToInt32(Dimension(value, 0, 32767, true, 0) / m_pixelsPerMetre);
    } else if (name == "abbreviate") {
      Switch(value, label.flags, KAbbreviate);
    } else if (name == "wrap") {
      Switch(value, label.flags, KWrap);
    } else if (name == "wrapWidth") {
      label.wrapWidth = Dimension(value, 0, 32767, true, em);
    } else if (name == "wrapLines") {
      label.wrapLines = value.ToInt32();
    } else if (name == "align") {
      FindKeyword(value, KAlignments, label.align);
    } else if (name == "leading") {
      label.leading = RoundToInt32(Dimension(value, -32767, 32767, true, em));
    } else if (name == "allowOtherLabels") {
      Switch(value, label.allowOtherLabels);
    } else if (name == "once") {
      // "yes" is stored as the largest integer and "no" as 0, so the field holds a length in the
      // other cases and needs no separate flag.
      if (value == "yes")
        label.once = INT32_MAX;
      else if (value == "no")
        label.once = 0;
      else
        label.once = RoundToInt32(Dimension(value, 0, 32767, true, 0));
    } else if (name == "colorAttrib") {
      label.colorAttrib = value;
    } else if (name == "enable") {
      // Changes only the flag set at the top of this method. A label switched off here still goes
      // through the steps below if its scale range and font size allow it.
      Switch(value, label.enabled);
    }
  }
  if (opacity >= 0) label.color.CombineAlpha(opacity);

  // The range includes minScale and excludes maxScale: with 10 and 15, the label is on at scale 10
  // and off at 15. A font smaller than 6 pixels has the same effect. The early return leaves
  // hasLabel and the expression untouched, so a label that is already there still counts.
  if (m_conditionScale < *minScale || m_conditionScale >= *maxScale || label.font.instance.size < KSmallestLabelFont) {
    label.enabled = false;
    return;
  }
  style.hasLabel = true;
  // Without a labelFormat or labelAttrib here, the map style's default format is compiled, not the
  // source of an inherited label.
  label.expression = CompileLabelExpression(label.font, sourceGiven ? String(source) : m_style.defaultLabelFormat);

  // An inherited baseline is replaced here unless this element names one. Capitals get a rule of
  // their own because they mostly do not reach below the alphabetic baseline. For example,
  // "abovepath" with "assume-upper" gives Alphabetic, and with lower case TextAfterEdge; on other
  // positions the two cases give CentralCaps and Central.
  if (!baselineGiven) {
    const bool upper = textCase == KUpperCase;
    if (label.position == KAbovePath)
      label.baseline = Baseline(upper ? TextBaseline::Alphabetic : TextBaseline::TextAfterEdge);
    else
      label.baseline = Baseline(upper ? TextBaseline::CentralCaps : TextBaseline::Central);
  }
}

void CStyleSheetHandler::StartSymbolElement(const Sax::MAttributes& attributes, TSymbolType type) {
  TObjectStyle& style = CurrentStyle();
  // An open embedded-SVG record means that the parser is still inside another element that
  // collects an icon. Opening a second record would discard the first.
  if (m_svgCollector) throw Result(KErrorStyleSheetElement);
  // Inside a highlight the symbols belong to it.
  TLineStyle& target = m_highlightDepth > 0 && style.line.highlights ? *style.line.highlights : style.line;
  // One-way arrows and repeated symbols share a slot, so the later of the two in a style replaces
  // the earlier.
  std::shared_ptr<CIcon>& slot = type == TSymbolType::StartSymbol ? target.startSymbol
                                 : type == TSymbolType::EndSymbol ? target.endSymbol
                                                                  : target.repeatedSymbol;
  // The record keeps the address of the slot, and an svg element inside stores its icon there when
  // it closes. The line style or highlight that holds the slot has to stay in place until then.
  TEmbeddedSvg& record = OpenEmbeddedSvg(&slot);
  // Clears the id of an earlier icon, so that it is not given to the one made here.
  m_iconId = String();

  const double lineWidth = style.line.width;
  // The default is the width of the target, which may be a highlight, while percentages refer to
  // the main line's width.
  double width = target.width;
  VeldspireCore::Paint fill(VeldspireCore::Color(0xFF000000));
  VeldspireCore::Paint border(VeldspireCore::Color(0xFF000000));
  int32_t borderWidth = 0;
  int opacity = 255;
  // With the default units per line width, a gap of 1024 is as long as the symbol's width.
  int32_t gap = 1024;
  int32_t maxScale = 10000;
  int32_t unitsPerLineWidth = 1024;
  bool pathGiven = false;
  Text path;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "fill" || name == "color") {
      fill = Paint(value);
    } else if (name == "border") {
      border = Paint(value);
    } else if (name == "borderWidth") {
      borderWidth = value.ToInt32();
    } else if (name == "opacity") {
      opacity = Opacity(value);
    } else if (name == "path") {
      // The path is only remembered here. Its icon needs the scale, paints and border width, which
      // may come later in the element.
      path = value;
      pathGiven = true;
    } else if (name == "ref") {
      // Takes effect at once, but a path that is drawn at this scale replaces the icon found here.
      slot = FindIconByName(value);
    } else if (name == "gap") {
      gap = value.ToInt32();
    } else if (name == "maxScale") {
      maxScale = value.ToInt32();
    } else if (name == "unitsPerLineWidth") {
      unitsPerLineWidth = value.ToInt32();
    } else if (name == "isLabel") {
      Switch(value, target.symbolFlags, SymbolFlag::PlacedLikeLabel);
    } else if (name == "width") {
      width = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "height") {
      record.height = RoundToInt32(Dimension(value, 0, 32767, true, lineWidth));
    } else if (name == "id") {
      m_iconId = value;
    }
  }

  // As the slot is shared, this flag tells the two kinds apart. A repeated symbol has to clear it,
  // since the style may have inherited it from an arrow.
  if (type == TSymbolType::OneWayArrow)
    target.symbolFlags |= SymbolFlag::OneWayArrow;
  else if (type == TSymbolType::RepeatedSymbol)
    target.symbolFlags &= ~SymbolFlag::OneWayArrow;
  if (slot && slot->BitmapIcon()) target.symbolFlags |= SymbolFlag::PlacedLikeLabel;

  fill.color.CombineAlpha(opacity);
  border.color.CombineAlpha(opacity);
  record.width = RoundToInt32(width);

  // The value is a divisor below, so zero and negative numbers are rejected first.
  if (unitsPerLineWidth < 1) throw Result(KErrorOverflow);
  // A width of 8 pixels with 1024 units gives 1/128 pixel per unit; a gap of 512 units then
  // becomes 4 pixels.
  const double scale = width / unitsPerLineWidth;  // pixels per path unit
  record.gap = scale * gap;
  target.symbolGap = record.gap;
  target.symbolColor = fill.color;

  // The path is drawn only below maxScale: with 14, it is used at scale 13 and not at 14.
  if (pathGiven && maxScale > m_conditionScale) {
    auto icon = std::make_shared<CPathIcon>(PathText(path), scale, fill, border, borderWidth, false);
    slot = icon;
    // Only an icon with an id joins the style's list; one without is owned by the slot alone.
    if (!m_iconId.IsEmpty()) {
      icon->name = m_iconId;
      m_style.icons.push_back(icon);
    }
  }
  // An inline SVG symbol is not made at this scale.
  if (m_conditionScale >= maxScale) record.makesIcon = false;
}

void CStyleSheetHandler::StartLabel(const Sax::MAttributes& attributes) { StartLabelElement(attributes, false); }

void CStyleSheetHandler::StartExtraLabel(const Sax::MAttributes& attributes) { StartLabelElement(attributes, true); }

void CStyleSheetHandler::StartOneWayArrow(const Sax::MAttributes& attributes) {
  StartSymbolElement(attributes, TSymbolType::OneWayArrow);
}

void CStyleSheetHandler::StartRepeatedSymbol(const Sax::MAttributes& attributes) {
  StartSymbolElement(attributes, TSymbolType::RepeatedSymbol);
}

void CStyleSheetHandler::StartStartSymbol(const Sax::MAttributes& attributes) {
  StartSymbolElement(attributes, TSymbolType::StartSymbol);
}

void CStyleSheetHandler::StartEndSymbol(const Sax::MAttributes& attributes) {
  StartSymbolElement(attributes, TSymbolType::EndSymbol);
}

}  // namespace VeldspireCore
