// CMap: the style sheets and their compilation, the style-sheet variables,
// and the display modes (day, night, monochrome and sets given by the
// caller), each a blend style set made current.
#include <cmath>
#include <string>

#include "draw/veldspire_map.h"
#include "graphics/veldspire_blend_style.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

namespace {

// Takes the layer selector and five colours in the order main, border, text, glow, icon; the other
// fields of BlendStyle keep their defaults. All five colours have one type, so swapped arguments
// compile without complaint.
BlendStyle MakeBlendStyle(const char16_t* layers, Color main, Color border, Color text, Color glow, Color icon) {
  BlendStyle style;
  style.layers = String(layers);
  style.mainColor = main;
  style.borderColor = border;
  style.textColor = text;
  style.textGlowColor = glow;
  style.iconColor = icon;
  return style;
}

// The monochrome set: greys, with roads, routes and places drawn in black
// and white.
std::shared_ptr<BlendStyleSet> MonochromeSet() {
  const Color lightGrey(Text(u"lightgrey+white"));
  auto set = std::make_shared<BlendStyleSet>();
  set->push_back(MakeBlendStyle(u"road/major", 0xFFAAAAAA, 0xFF000000, 0xFF000000, 0xFFFFFFFF, lightGrey));
  set->push_back(MakeBlendStyle(u"road/ path/ railway/ place/ [legend]", 0xFFAAAAAA, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
                                lightGrey));
  set->push_back(MakeBlendStyle(u"place", 0xFFAAAAAA, 0xFF555555, 0xFF000000, 0xFFFFFFFF, 0xFF000000));
  set->push_back(MakeBlendStyle(u"route/", 0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF000000));
  set->push_back(MakeBlendStyle(u"waterway/", 0xFFAAAAAA, 0xFFAAAAAA, 0xFF000000, 0xFFFFFFFF, 0xFFAAAAAA));
  set->push_back(MakeBlendStyle(u"urban-area", lightGrey, 0, 0, 0, 0));
  set->push_back(MakeBlendStyle(u"outline/ land/minor", 0xFFFFFFFF, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA));
  set->push_back(MakeBlendStyle(u"*", 0xFFAAAAAA, 0xFF555555, 0xFF555555, 0xFFFFFFFF, 0xFF555555));
  return set;
}

}  // namespace

// Gives up only the map's own hold: a caller that got the pointer from Style() keeps its compiled
// style alive, while the next call that needs one here compiles afresh.
void CMap::DropStyle() noexcept { m_style.reset(); }

// ---------------------------------------------------------------------------
// Compilation

MapStyleParam CMap::StyleParam() const {
  // Gathers the inputs of compilation from the map's state. A setter that changes one of them has
  // to end in DropStyle, or the map goes on drawing with a style made from the old value. The
  // current blend style set is dereferenced unchecked, so some set must be current at this point.
  MapStyleParam param;
  param.engine = m_engine;
  param.styleSheets = m_styleSheets;
  param.iconList = m_iconList;
  param.variables = m_variables;
  param.blendStyleSet = *m_blendStyleSet;
  param.exclusionScale = m_exclusionScale;
  param.pixelSize = m_pixelSize;
  param.SetNightMode(NightMode());
  param.SetScale(m_scaleInView);
  return param;
}

// With a compiled style at hand this returns at once, and `location` and `check` have no effect; a
// caller that wants them used drops the style first, as SetStyleSheetData does.
Result CMap::CompileStyleSheet(FileLocation* location, bool check) {
  if (m_style) return KErrorNone;
  std::shared_ptr<CMapStyle> style = CMapStyle::New(StyleParam(), nullptr, 0, 0, 0, 0, location, check);

  // Each flag records that the first layer of that name has been met, not that it gave a colour.
  // Later layers of the same name are passed over, and a first layer without styles leaves the
  // colour member as it was.
  bool outline = false;
  bool mapBorder = false;
  for (const std::shared_ptr<CLayerStyle>& layer : style->layers) {
    const bool isOutline = !outline && layer->name == "outline";
    const bool isMapBorder = !mapBorder && layer->name == "map-border";
    if (!isOutline && !isMapBorder) continue;
    if (!layer->styles.empty()) {
      const Color color = layer->styles.front()->style.fill.color;
      (isOutline ? m_outlineColor : m_mapBorderColor) = color;
    }
    (isOutline ? outline : mapBorder) = true;
    if (outline && mapBorder) break;
  }
  // Stored last, so an exception thrown while compiling leaves no style cached and the next call
  // tries again.
  m_style = std::move(style);
  return KErrorNone;
}

std::shared_ptr<CMapStyle> CMap::Style() {
  CompileStyleSheet(nullptr, false);
  return m_style;
}

// The colour is a by-product of compilation, so the style has to be compiled before the member is
// read; the same holds for MapBorderColor.
Color CMap::OutlineColor() {
  CompileStyleSheet(nullptr, false);
  return m_outlineColor;
}

Color CMap::MapBorderColor() {
  CompileStyleSheet(nullptr, false);
  return m_mapBorderColor;
}

bool CMap::ObjectWouldBeDrawn(const CMapDrawParam& param, uint64_t id, MapObjectType type, const MString& layer,
                              FeatureInfo info, const MString& stringAttributes, const TObjectStyle** styleOut) {
  // Cleared before the early return, so the caller never reads a stale pointer when map objects
  // are switched off.
  if (styleOut) *styleOut = nullptr;
  if (!param.drawMapObjects) return false;
  CompileStyleSheet(nullptr, false);
  return m_style->ObjectWouldBeDrawn(&param, id, type, layer, info, stringAttributes, styleOut);
}

// ---------------------------------------------------------------------------
// Inputs of compilation

Result CMap::SetStyleSheetData(const std::vector<std::shared_ptr<StyleSheetData>>* sheets, const VariableMap* variables,
                               const BlendStyleSet* blendSet, FileLocation* location, bool compileNow) {
  // With no input given the compiled style stays, and `compileNow` is not looked at.
  if (!sheets && !variables && !blendSet) return KErrorNone;
  // A caller may pass the map's own sheets or variables back to force a recompilation; the address
  // test spares copying a container onto itself.
  if (sheets && sheets != &m_styleSheets) m_styleSheets = *sheets;
  if (variables && variables != &m_variables.entries) m_variables.entries = *variables;
  // A set with equal contents keeps the current pointer. That matters because Monochrome compares
  // pointers, not contents: replacing the set by an equal copy would end the monochrome mode.
  if (blendSet && !(*blendSet == *m_blendStyleSet)) m_blendStyleSet = std::make_shared<BlendStyleSet>(*blendSet);
  DropStyle();
  if (!compileNow) return KErrorNone;
  return CompileStyleSheet(location, true);
}

bool CMap::SetStyleSheetVariable(const String& name, const String& value) {
  // An empty value removes the variable. The result is false, and the compiled style survives,
  // when the variable already holds this very value.
  auto found = m_variables.entries.find(name);
  if (found != m_variables.entries.end() && found->second == value) return false;
  if (!value.IsEmpty())
    m_variables.entries[name] = value;
  else if (found != m_variables.entries.end())
    m_variables.entries.erase(found);
  DropStyle();
  return true;
}

bool CMap::SetStyleSheetVariable(const String& name, int value) {
  // Numbers are stored as decimal text, so setting 12 after the text "12" counts as no change.
  return SetStyleSheetVariable(name, String(std::to_string(value)));
}

void CMap::SetExclusionScale(double scale) {
  // Not a number is no exclusion scale (and would never equal itself).
  if (std::isnan(scale)) scale = 0;
  if (scale == m_exclusionScale) return;
  m_exclusionScale = scale;
  DropStyle();
}

// ---------------------------------------------------------------------------
// Display modes

bool CMap::SetBlendStyleSet(const BlendStyleSet* set) {
  // A given set is compared by contents and copied, so the caller keeps ownership of its own; null
  // returns to the day set, recognised by its pointer. The result tells whether the current set
  // changed.
  if (set) {
    if (*set == *m_blendStyleSet) return false;
    m_blendStyleSet = std::make_shared<BlendStyleSet>(*set);
  } else {
    if (m_blendStyleSet == m_dayBlendStyleSet) return false;
    m_blendStyleSet = m_dayBlendStyleSet;
  }
  DropStyle();
  return true;
}

bool CMap::SetNightMode(bool on) {
  // The result is the mode before the call, not a sign of success. Asking for the mode already in
  // force changes nothing, so switching night off outside night mode leaves another current set in
  // place.
  const bool previous = NightMode();
  if (on != previous) {
    m_blendStyleSet = on ? m_nightBlendStyleSet : m_dayBlendStyleSet;
    DropStyle();
  }
  return previous;
}

void CMap::SetNightModeColor(Color color) {
  if (m_nightBlendStyleSet && m_nightColor == color) return;
  const int alpha = color.Alpha();
  // An opaque colour is blended at three quarters.
  const Color stored = alpha == 255 ? Color((color & 0x00FFFFFF) | 0xBF000000) : color;
  Color washed = color;
  washed.Blend(Color(0xFFFFFFFF), 128);
  // An opaque colour is stored with alpha 0xBF (191), so its washed form gets about half of that,
  // 0x5F (95). A translucent colour keeps its alpha and is halved directly: 128 gives 64.
  const uint32_t washedAlpha = alpha == 255 ? 0x5F : static_cast<uint32_t>(alpha / 2);
  const Color halfWashed((washed & 0x00FFFFFF) | washedAlpha << 24);

  auto set = std::make_shared<BlendStyleSet>();
  // Route layers keep their colours.
  set->push_back(MakeBlendStyle(u"route/", 0, 0, 0, 0, 0));
  set->push_back(MakeBlendStyle(u"road/ path/ [legend]", halfWashed, halfWashed, stored, halfWashed, washed));
  set->push_back(MakeBlendStyle(u"*", stored, stored, stored, halfWashed, washed));

  // Has to be worked out before the night set is replaced, since afterwards the current pointer
  // would no longer match it. Only when night is the current mode does the new set have to be made
  // current and the style dropped.
  const bool current = m_blendStyleSet && m_blendStyleSet == m_nightBlendStyleSet;
  m_nightBlendStyleSet = std::move(set);
  m_nightColor = color;
  if (current) {
    m_blendStyleSet = m_nightBlendStyleSet;
    DropStyle();
  }
}

bool CMap::Monochrome() const noexcept {
  // The first test keeps a missing monochrome set from counting as the current one.
  return m_monochromeBlendStyleSet && m_blendStyleSet == m_monochromeBlendStyleSet;
}

bool CMap::SetMonochrome(bool on) {
  const bool previous = Monochrome();
  if (on == previous) return previous;
  // Built on first use and then kept, so that later calls find the same pointer and Monochrome can
  // recognise it.
  if (!m_monochromeBlendStyleSet) m_monochromeBlendStyleSet = MonochromeSet();
  // Switching off goes to the day set, whatever set was current before monochrome was switched on.
  m_blendStyleSet = on ? m_monochromeBlendStyleSet : m_dayBlendStyleSet;
  DropStyle();
  return previous;
}

}  // namespace VeldspireCore
