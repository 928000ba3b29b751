// Legend: adding lines, and the standard legends.
#include <cstddef>

#include "base/veldspire_string_match_method.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// One sample line of the standard legend; `ref` is null for none.
struct TLegendSample {
  const char* label;
  MapObjectType type;
  const char* layer;
  FeatureType featureType;
  const char* ref;
};

// The standard samples, top to bottom: the main road types with a
// reference number, paths, land uses and a station.
const TLegendSample KLegendSamples[] = {
    {"motorway", MapObjectType::Line, "road/major", FeatureType(0), "M1"},
    {"trunk road", MapObjectType::Line, "road/major", FeatureType(2), "A1"},
    {"primary road", MapObjectType::Line, "road/major", FeatureType(4), "A123"},
    {"secondary road", MapObjectType::Line, "road/mid", FeatureType(6), "B1234"},
    {"tertiary road", MapObjectType::Line, "road/mid", FeatureType(8), nullptr},
    {"cycleway", MapObjectType::Line, "path", FeatureType(17), nullptr},
    {"bridle path", MapObjectType::Line, "path", FeatureType(20), nullptr},
    {"footpath", MapObjectType::Line, "path", FeatureType(18), nullptr},
    {"forest", MapObjectType::Polygon, "land/major", ThreeLetterFeatureType("for"), nullptr},
    {"park", MapObjectType::Polygon, "land/minor", ThreeLetterFeatureType("par"), nullptr},
    {"grassland", MapObjectType::Polygon, "land/minor", ThreeLetterFeatureType("gra"), nullptr},
    {"orchard, vineyard", MapObjectType::Polygon, "land/minor", ThreeLetterFeatureType("orc"), nullptr},
    {"commercial, industrial", MapObjectType::Polygon, "land/minor", ThreeLetterFeatureType("cmr"), nullptr},
    {"construction, quarry", MapObjectType::Polygon, "land/minor", ThreeLetterFeatureType("cns"), nullptr},
    {"station", MapObjectType::Point, "amenity/minor", ThreeLetterFeatureType("stn"), nullptr},
};

}  // namespace

// Every Add method starts here. The line takes its own copy of the current font and alignment, so
// these must be set before the line is added; the kind only decides the minimum height.
LegendObjectParam Legend::NewLine(LegendLineKind kind) const {
  LegendObjectParam line;
  line.font = m_settings.font;
  line.alignment = m_settings.alignment;
  line.minHeight = LegendLineMinHeight(kind, m_settings.minLineHeight, m_settings.font.instance.size);
  return line;
}

void Legend::AddTextLine(const String& text) {
  LegendObjectParam line = NewLine(LegendLineKind::Text);
  line.label = text;
  // The text may hold the scale placeholder anywhere. The flag records that the legend shows a
  // scale, just as AddScaleLine does; Find gives the largest size_t when there is no match.
  if (text.Find(Text(scale_in_braces), StringMatchMethod::Exact) != static_cast<size_t>(-1)) m_settings.hasScale = true;
  m_lines.push_back(std::move(line));
}

// Only stores what describes the sample object; no legend flag changes, unlike for the scale,
// profile and turn lines.
void Legend::AddMapObjectLine(MapObjectType type, const String& layer, VeldspireCore::FeatureInfo featureInfo,
                              const String& stringAttributes, const String& label) {
  LegendObjectParam line = NewLine(LegendLineKind::MapObject);
  line.objectType = type;
  line.layer = layer;
  line.featureInfo = featureInfo;
  line.stringAttributes = stringAttributes;
  line.label = label;
  m_lines.push_back(std::move(line));
}

void Legend::AddScaleLine() {
  LegendObjectParam line = NewLine(LegendLineKind::Scale);
  line.scaleLine = true;
  // The unit system is read once, when the line is added, and kept in the line, where DrawScale
  // finds it.
  line.metric = m_framework->MetricUnits();
  m_lines.push_back(std::move(line));
  m_settings.hasScale = true;
}

// Adds only the place for the diagram, not its data: DrawHeightProfile draws nothing until the
// legend holds at least two height samples and a route.
void Legend::AddHeightProfileLine() {
  LegendObjectParam line = NewLine(LegendLineKind::HeightProfile);
  line.heightProfileLine = true;
  line.metric = m_framework->MetricUnits();
  m_lines.push_back(std::move(line));
  m_settings.hasHeightProfileLine = true;
}

void Legend::AddTurnLine(bool abbreviate) {
  LegendObjectParam line = NewLine(LegendLineKind::Turn);
  line.turnLine = true;
  line.metric = m_framework->MetricUnits();
  // Kept with the line, so each turn line can have its own choice.
  line.abbreviate = abbreviate;
  m_lines.push_back(std::move(line));
  m_settings.hasTurnLine = true;
}

// Builds a legend from the style flags, appending the title, the samples, the height profile and
// the scale bar in that order. Settings and lines alternate on purpose, because NewLine copies the
// settings at the moment a line is added. KTurnLook changes only the appearance; no turn line is
// added here.
void Legend::Populate(uint32_t style, const MString& title) {
  SetTextColor(Color(0xFF5A5A5A));
  SetAlignment(Align::Center);

  String titleText;
  if (style & KTitle) titleText = String(title);
  if (style & KScaleInTitle) {
    // The space is needed only after a title. Without one the placeholder stands alone, and
    // AddTextLine still finds it and sets the scale flag.
    if (!titleText.IsEmpty()) titleText.Append(Text(u" "));
    titleText.Append(Text(scale_in_braces));
  }
  if (!titleText.IsEmpty()) {
    SetFontSize(10, "pt");
    AddTextLine(titleText);
  }

  SetFontSize(6, "pt");
  if (style & KSampleLines) {
    SetAlignment(Align::Right);
    // One attribute text, its reference changed for each road that has
    // one.
    String attributes;
    const String refKey("ref");
    for (const TLegendSample& sample : KLegendSamples) {
      // Setting the attribute again replaces the previous reference, so the text holds M1, then A1
      // and so on. Samples without a reference get an empty string instead, or the tertiary road
      // would carry B1234 from the row above.
      if (sample.ref) attributes.SetAttribute(refKey, String(sample.ref));
      AddMapObjectLine(sample.type, String(sample.layer), VeldspireCore::FeatureInfo(sample.featureType),
                       sample.ref ? attributes : String(), String(sample.label));
    }
  }

  SetBorder(Color(0xFFAAAAAA), 1, 4, "pt");
  // Alpha 0xE0 is 224 of 255, so the map shows faintly through the background.
  SetBackgroundColor(Color(0xE0FFFFFF));
  // The looks override the border and background just set. When both flags are given, the turn
  // look wins. They come before the last two lines so that those lines are made with the look's
  // settings.
  if (style & KTurnLook) {
    SetBorder(Color(0xFFAAAAAA), 1, 3, "pt");
    SetTextColor(Color(0xFF555555));
    SetBackgroundColor(Color(0xFFFFFFFF));
    SetFontSize(7, "pt");
    SetMarginWidth(3, "pt");
  } else if (style & KScaleBarLook) {
    SetBorder(Color(0), 0, 0, nullptr);
    SetTextColor(Color(0xFF555555));
    SetDiagramColor(Color(0xFF555555));
    // A fully transparent background. TintedDiagramColor treats it like a dark one and lightens
    // the tint of the bar.
    SetBackgroundColor(Color(0));
  }

  if (style & KHeightProfile) AddHeightProfileLine();
  if (style & KScaleLine) {
    // The samples may have left the alignment at the right, so it is set again for the scale bar.
    SetAlignment(Align::Center);
    AddScaleLine();
  }
}

}  // namespace VeldspireCore
