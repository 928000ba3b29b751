// The operations of a compiled style that the rest of the engine uses after
// compilation: tinting, the string table, the object-style lookup, the
// location icon and the layer requests.
#include "style/veldspire_map_style.h"

#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"

namespace VeldspireCore {

namespace {

// The bounds given to conditions that ask for an object's size when only
// its attributes are known.
constexpr Rect KObjectTestBounds(-320000000, -320000000, 320000000, 320000000);

// A fully transparent main colour counts as no tint and leaves the paint as it was.
void BlendPaint(Paint& paint, const BlendStyle* blend) {
  if (blend && blend->mainColor.Alpha() != 0) paint.SetBlendColor(blend->mainColor);
}

}  // namespace

CMapStyle::~CMapStyle() = default;

void CMapStyle::SetBlendStyle(const BlendStyleSet& set) {
  if (set.empty()) return;
  BlendPaint(border, set.FindStyle(Text(u"map-border")));
  BlendPaint(background, set.FindStyle(Text(u"map-extent")));
  // Each layer looks up its own name in the set; one without a match keeps its colours.
  for (const std::shared_ptr<CLayerStyle>& layer : layers) layer->SetBlendStyle(set);
}

const Paint& CMapStyle::BackgroundPaint() const noexcept {
  return border.paintServer || border.color.Alpha() != 0 ? border : background;
}

void CMapStyle::AddStringToTable(const MString& string, const MString& id) {
  // The first definition of an id wins: a later string under the same id is dropped without an
  // error.
  if (strings.find(id) == strings.end()) strings.emplace(String(id), String(string));
}

const String* CMapStyle::FindStringById(const MString& id) const {
  auto found = strings.find(id);
  return found != strings.end() ? &found->second : nullptr;
}

// Walks the layer styles in drawing order and stops at the first that accepts the object. Without
// `param` the checks for hidden objects and disabled layers are skipped.
bool CMapStyle::ObjectWouldBeDrawn(const CMapDrawParam* param, uint64_t id, MapObjectType type, const MString& layer,
                                   FeatureInfo featureInfo, const MString& stringAttributes,
                                   const TObjectStyle** style) const {
  if (style) *style = nullptr;
  if (param && !param->drawMapObjects) return false;
  for (const std::shared_ptr<CLayerStyle>& layerStyle : layers) {
    if (!layer.LayerMatch(layerStyle->name)) continue;
    if (param && !param->LayerIsEnabled(layer)) continue;
    // Stands when the layer has no condition: its only style then applies to every object.
    int32_t index = 0;
    if (layerStyle->condition) {
      index =
          layerStyle->condition->MatchedStyleIndex(id, type, layer, featureInfo, stringAttributes, KObjectTestBounds);
      // An index outside `styles` counts as no match, and the search goes on, since a later layer
      // style may have a matching name too.
      if (index < 0 || static_cast<size_t>(index) >= layerStyle->styles.size()) continue;
    }
    if (style) *style = &layerStyle->styles[static_cast<size_t>(index)]->style;
    return true;
  }
  return false;
}

void CMapStyle::SetLocationIcon(std::shared_ptr<CEngine> engine) {
  // Cleared first, so that the early returns below leave an empty icon and not the previous one.
  locationIcon = Bitmap();
  locationIconBounds = Rect(0, 0, 0, 0);
  const TObjectStyle* routeStyle = nullptr;
  // A line with no feature information (0x800) and no attributes.
  if (!ObjectWouldBeDrawn(nullptr, 0, MapObjectType::Line, Text(KRouteVectorLayer), FeatureInfo(), Text(), &routeStyle))
    return;
  const TLineStyle& line = routeStyle->line;
  // The repeated symbol is preferred, then the start symbol, then the end symbol; a line with none
  // of them gives no icon.
  const std::shared_ptr<CIcon>& icon = line.repeatedSymbol ? line.repeatedSymbol
                                       : line.startSymbol  ? line.startSymbol
                                                           : line.endSymbol;
  if (!icon) return;
  Rect bounds;
  icon->GetBounds(bounds);
  locationIconBounds = bounds;
  C32BitColorBitmapGraphicsContext context(std::move(engine), static_cast<int>(bounds.Width()),
                                           static_cast<int>(bounds.Height()));
  // Shifts the icon so that its top left corner falls on the bitmap's origin: bounds from -8 to 8
  // on both axes give a 16 by 16 bitmap and a drawing point of (8, 8).
  icon->Draw(context, Point(-bounds.minX, -bounds.minY), Color(0));
  // The context ends with this method, so its bitmap is moved out and not copied.
  locationIcon = std::move(*context.Bitmap());
}

MultiLayerDataParam CMapStyle::CreateMultiLayerDataParam(const ClipRegion& clip, TMapDataClipOperation clipOperation,
                                                         MapObjectPurpose purpose) const {
  MultiLayerDataParam requests;
  requests.items.reserve(layers.size());
  // Adds a request for every layer style, also for those with equal names, so request i belongs to
  // `layers[i]`.
  for (const std::shared_ptr<CLayerStyle>& layerStyle : layers) {
    LayerDataParam& request = requests.items.emplace_back();
    request.layer = layerStyle->name;
    request.clipRegion = clip;
    request.clipOperation = clipOperation;
    request.scaleDenominator = scale;
    request.purpose = purpose;
    // Shared with the layer style, not copied; null where the layer's only style applies to every
    // object.
    request.condition = layerStyle->condition;
  }
  return requests;
}

}  // namespace VeldspireCore
