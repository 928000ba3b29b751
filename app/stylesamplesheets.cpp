#include "stylesamplesheets.h"

#include <algorithm>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "stylexml.h"

using namespace VeldspireCore;

namespace {

const char KSampleSheetLayer[] = "_temp";

const std::string* SampleSheetAttribute(const TStyleXmlElement& element, const char* name) {
  for (const auto& [key, value] : element.attributes)
    if (key == name) return &value;
  return nullptr;
}

// Elements that only decide whether the layers inside them are read.
bool SampleSheetWrapper(const std::string& name) {
  return name == "if" || name == "scale" || name == "zoom" || name == "layerGroup";
}

// Whether the element adds to the whole style, or may (through a macro
// whose content defines something or is made by its parameters).
bool SampleSheetReachesStyle(const TStyleXmlElement& element, bool macrosDefine) {
  if (SampleSheetAttribute(element, "id")) return true;
  const std::string& name = element.name;
  return name == "defs" || name == "labelLayer" || name == "stratum" || name == "layerGroup" || name == "layer" ||
         (name == "macro" && macrosDefine);
}

// Whether an object of the sample layer could be read or matched by a
// layer of this name: the name itself in any case, a pattern ("*", "?", a
// closing "/"), or a name made of references.
bool SampleSheetNameMayMatch(const std::string& name) {
  if (name.empty()) return false;
  if (name.find_first_of("&*?") != std::string::npos || name.back() == '/') return true;
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return lower == KSampleSheetLayer;
}

}  // namespace

CStyleSampleSheets::CStyleSampleSheets(const std::string& aText) : text(aText) {
  const std::vector<TStyleXmlElement> elements = StyleXmlElements(text);
  if (elements.empty() || elements[0].name != "VeldspireStyleSheet") return;
  // A macro's content may define something for the whole style (an id, or
  // an element or attribute named by a parameter); an empty reference
  // names the icons defined without one.
  bool macrosDefine = false;
  std::vector<bool> inMacro(elements.size(), false);
  for (size_t i = 0; i < elements.size(); i++) {
    const TStyleXmlElement& element = elements[i];
    if (element.parent < 0 && i > 0) return;
    const std::string* ref = SampleSheetAttribute(element, "ref");
    if (ref && ref->empty()) return;
    if (element.parent < 0) continue;
    const auto parent = size_t(element.parent);
    inMacro[i] = inMacro[parent] || elements[parent].name == "macro";
    if (!inMacro[i]) continue;
    bool named = element.name.find('~') != std::string::npos || SampleSheetAttribute(element, "id");
    for (const auto& attribute : element.attributes) named = named || attribute.first.find('~') != std::string::npos;
    macrosDefine = macrosDefine || named;
  }
  // What reaches the whole style from inside each element.
  std::vector<bool> reaches(elements.size(), false);
  for (size_t i = elements.size(); i-- > 1;) {
    if (reaches[i] || SampleSheetReachesStyle(elements[i], macrosDefine)) reaches[size_t(elements[i].parent)] = true;
  }
  for (size_t i = 1; i < elements.size(); i++) {
    const TStyleXmlElement& layer = elements[i];
    if (layer.name != "layer") continue;
    bool top = true;
    for (int up = layer.parent; up > 0; up = elements[size_t(up)].parent)
      top = top && SampleSheetWrapper(elements[size_t(up)].name);
    const std::string* name = SampleSheetAttribute(layer, "name");
    if (!top || reaches[i] || !name) continue;
    std::string kept = StyleXmlDecode(name->data(), name->size());
    if (SampleSheetNameMayMatch(kept)) continue;
    layers.push_back(TLayer{layer.start, layer.end, std::move(kept)});
  }
}

CStyleSampleSheets::TInputs CStyleSampleSheets::Inputs(Legend& legend) {
  const std::shared_ptr<CMap>& map = legend.LegendFramework().Map();
  TInputs inputs;
  inputs.scale = map->ScaleDenominator();
  inputs.scaleInView = map->ScaleDenominatorInView();
  inputs.pixelSize = map->PixelSize();
  inputs.exclusionScale = map->ExclusionScale();
  inputs.variables = map->StyleSheetVariables();
  return inputs;
}

void CStyleSampleSheets::MakeReference(Legend& legend) {
  TReference made;
  made.mainScale = legend.MainMap()->ScaleDenominatorInView();
  legend.Clear();
  try {
    if (legend.SetMainStyleSheet(text.data(), text.size()) == KErrorNone) {
      // A line of the sample layer, which the text does not draw: the
      // legend compiles the text for the sample's scale and blend set.
      legend.AddMapObjectLine(MapObjectType::Line, String(KSampleSheetLayer), FeatureInfo(), String(), String());
      Result result;
      legend.CreateBitmap(result, 2, "cm", Point(0, 0), 0);
      const std::shared_ptr<CMapStyle> style = result == KErrorNone ? legend.LegendFramework().Map()->Style() : nullptr;
      if (style) {
        made.compiles = true;
        made.inputs = Inputs(legend);
        for (const std::shared_ptr<CLayerStyle>& layer : style->layers)
          made.margin = std::max(made.margin, layer->margin);
        for (const std::shared_ptr<CLayerStyle>& layer : style->layers)
          if (layer->margin == made.margin) made.widestLayers.insert(layer->name.CreateUtf8String());
      }
    }
  } catch (...) {
    made.compiles = false;
  }
  legend.Clear();
  reference = std::move(made);
}

std::string CStyleSampleSheets::SampleSheet(Legend& legend, size_t insertAt, const std::string& layer) {
  if (layers.empty()) return {};
  const std::shared_ptr<CMap> main = legend.MainMap();
  if (!main || !main->CurrentBlendStyleSet().empty()) return {};
  if (!reference || reference->mainScale != main->ScaleDenominatorInView()) MakeReference(legend);
  if (!reference->compiles) return {};
  std::string sheet;
  sheet.reserve(text.size() + layer.size());
  size_t at = 0;
  bool inserted = false;
  const auto insert = [&]() {
    sheet.append(text, at, insertAt - at);
    sheet += layer;
    at = insertAt;
    inserted = true;
  };
  for (const TLayer& left : layers) {
    if (reference->widestLayers.count(left.name) > 0) continue;
    if (insertAt > left.start && insertAt < left.end) return {};
    if (!inserted && insertAt <= left.start) insert();
    sheet.append(text, at, left.start - at);
    at = left.end;
  }
  if (!inserted) {
    if (insertAt < at) return {};
    insert();
  }
  sheet.append(text, at);
  return sheet;
}

bool CStyleSampleSheets::Confirms(Legend& legend) const {
  if (!reference || !reference->compiles) return false;
  try {
    if (!(Inputs(legend) == reference->inputs)) return false;
    const std::shared_ptr<CMap>& map = legend.LegendFramework().Map();
    if (!map->CurrentBlendStyleSet().empty()) return false;
    const std::shared_ptr<CMapStyle> style = map->Style();
    if (!style || style->layers.empty() || style->layers.back()->name.CreateUtf8String() != KSampleSheetLayer)
      return false;
    double margin = 0;
    for (size_t i = 0; i + 1 < style->layers.size(); i++) margin = std::max(margin, style->layers[i]->margin);
    return margin == reference->margin;
  } catch (...) {
    return false;
  }
}
