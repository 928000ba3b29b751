// The style-sheet elements that set the polygon ("shape"), bridge and
// tunnel parts of an object style, that define icons ("icon", with SVG
// written inside elements) and paint servers ("hachure", "pattern" and the
// gradients with their stops and ranges).
#include <cstdint>
#include <memory>
#include <numbers>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_svg_font.h"
#include "graphics/veldspire_svg_paint.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet.h"
#include "style/veldspire_style_sheet_handler.h"

namespace VeldspireCore {

namespace {

// Path units of bridge ends and tunnel mouths per line width.
constexpr double KStructureUnitsPerLineWidth = 1024;

// A paint server makes the paint visible even if its plain color is fully transparent.
bool IsVisible(const Paint& paint) noexcept { return paint.paintServer || paint.color.Alpha() != 0; }

// The border width, in path units, that draws `pixels` wide at `scale`
// pixels per path unit; nothing is drawn at a scale of 0.
double PathUnits(double pixels, double scale) noexcept { return scale > 0 ? pixels / scale : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Shapes

void CStyleSheetHandler::StartShape(const Sax::MAttributes& attributes) {
  // The attributes are stored as they come. Opacity, minimum border width, dashes and inset are
  // applied after the loop, in that order, as the later steps use the border width settled before
  // them.
  TObjectStyle& style = CurrentStyle();
  int opacity = -1;
  bool insetBorder = false;
  bool dashesGiven = false;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "fill") {
      style.fill = Paint(value);
    } else if (name == "border") {
      style.border = Paint(value);
    } else if (name == "borderWidth") {
      style.borderWidth = Dimension(value, 1, 32767, true, 0);
    } else if (name == "borderOffset") {
      style.borderOffset = Dimension(value, -32768, 32767, true, 0);
    } else if (name == "insetBorder") {
      if (value == "yes") insetBorder = true;
    } else if (name == "opacity") {
      opacity = Opacity(value);
    } else if (name == "dashArray") {
      // An array that cannot be read leaves dashesGiven false, so nothing is scaled for it.
      if (ReadDashArray(value, style.borderDashArray)) dashesGiven = true;
    } else if (name == "height") {
      if (value == "yes") style.height = true;
    }
  }
  // Combined after the loop, so that it applies to the fill and border whichever attribute comes
  // first. Paints inherited from an enclosing condition are affected too.
  if (opacity >= 0) {
    style.fill.color.CombineAlpha(opacity);
    style.border.color.CombineAlpha(opacity);
  }
  // A visible border is at least one pixel wide.
  if (IsVisible(style.border) && style.borderWidth == 0) style.borderWidth = 1;
  // Comes after the border width has been raised from 0 to 1, so that the dashes of a visible
  // border are not scaled by 0. Inherited dashes are left as they are.
  if (dashesGiven) ScaleDashArray(style.borderDashArray, style.borderWidth);
  // Half the final width: a border 4 wide gets an offset of -2. This replaces a borderOffset given
  // in the same element.
  if (insetBorder) style.borderOffset = -0.5 * style.borderWidth;
}

// ---------------------------------------------------------------------------
// Bridges and tunnels

void CStyleSheetHandler::StartBridge(const Sax::MAttributes& attributes) {
  TObjectStyle& style = CurrentStyle();
  // Bridges and tunnels cannot be nested in each other, nor start while another element is
  // collecting an SVG.
  if (m_structureMode != 0 || m_svgCollector) throw Result(KErrorStyleSheetElement);
  // From here until EndBridge, ChooseLabel directs label elements to the bridge's own label.
  m_structureMode = 1;
  TBridgeStyle& bridge = style.bridge;
  // An svg element inside supplies the bridge's end icon.
  TEmbeddedSvg& record = OpenEmbeddedSvg(&bridge.endPath);
  const double lineWidth = style.line.width;
  int32_t maxScale = INT32_MAX;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "border") {
      bridge.border = Paint(value);
    } else if (name == "shadow") {
      bridge.shadow = Paint(value);
    } else if (name == "width" || name == "endWidth") {
      // Both names set the same field, so the later one in the element wins.
      bridge.bridgeWidth = Dimension(value, 1, 32767, true, lineWidth);
    } else if (name == "borderWidth") {
      bridge.bridgeBorderWidth = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "shadowWidth") {
      bridge.shadowWidth = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "shadowOffsetX") {
      bridge.shadowOffsetX = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "shadowOffsetY") {
      bridge.shadowOffsetY = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "maxScale") {
      maxScale = value.ToInt32();
    } else if (name == "endPath") {
      // Drawn with the border and border width given so far, mirrored so
      // that the path describes the bridge's start.
      const double scale = lineWidth / KStructureUnitsPerLineWidth;
      bridge.endPath = std::make_shared<CPathIcon>(PathText(value), scale, VeldspireCore::Paint(), bridge.border,
                                                   PathUnits(bridge.bridgeBorderWidth, scale), true);
    } else if (name == "fill") {
      bridge.color = Paint(value);
    } else if (name == "lineBorder") {
      bridge.borderColor = Paint(value);
    } else if (name == "lineWidth") {
      bridge.width = Dimension(value, 1, 32767, true, 0);
    } else if (name == "lineBorderWidth") {
      bridge.borderWidth = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "endOpacity") {
      // Applied at once to the border paint read so far. An end icon already made from an earlier
      // endPath was built with the paint as it was then.
      bridge.border.color.CombineAlpha(Opacity(value));
    }
  }
  // An inline SVG for the bridge's end takes the line's width, not the bridge's.
  record.width = RoundToInt32(lineWidth);
  // Without the attribute, maxScale is the largest integer and the bridge is kept. With 12, it is
  // kept at scale 11 and dropped at 12, along with all that was inherited or read above.
  if (maxScale <= m_conditionScale) {
    // No bridge is drawn at this scale.
    bridge = TBridgeStyle();
    // The reset assigns to the same object, so the record's target address still holds. Clearing
    // this flag keeps an svg element inside from putting an icon into the emptied style. The
    // record stays open and the structure mode stays 1, so the elements inside are still handled
    // as part of a bridge.
    record.makesIcon = false;
  }
}

void CStyleSheetHandler::StartTunnel(const Sax::MAttributes& attributes) {
  TObjectStyle& style = CurrentStyle();
  // The same nesting rule as for bridges: one structure at a time, and none inside an element that
  // collects an SVG.
  if (m_structureMode != 0 || m_svgCollector) throw Result(KErrorStyleSheetElement);
  // Mode 2 makes ChooseLabel use the tunnel's label until EndTunnel.
  m_structureMode = 2;
  TTunnelStyle& tunnel = style.tunnel;
  // An svg element inside supplies the tunnel's mouths.
  TEmbeddedSvg& record = OpenEmbeddedSvg(&tunnel.startSymbol);
  const double lineWidth = style.line.width;
  VeldspireCore::Paint mouth(VeldspireCore::Color(0xFF000000));
  int mouthOpacity = 255;
  // Without a mouthWidth, the mouths are drawn with a stroke as wide as the line.
  double mouthWidth = lineWidth;
  int32_t maxScale = INT32_MAX;
  bool dashesGiven = false;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "fade") {
      tunnel.fade = static_cast<uint8_t>(Opacity(value));
    } else if (name == "fill") {
      tunnel.color = Paint(value);
    } else if (name == "border") {
      tunnel.borderColor = Paint(value);
    } else if (name == "mouth") {
      mouth = Paint(value);
    } else if (name == "mouthOpacity") {
      mouthOpacity = Opacity(value);
    } else if (name == "mouthWidth") {
      mouthWidth = Dimension(value, 1, 32767, true, lineWidth);
    } else if (name == "mouthPath") {
      // Drawn with the mouth paint, opacity and width given so far.
      const double scale = lineWidth / KStructureUnitsPerLineWidth;
      // The opacity goes to a copy, so the mouth paint itself is not changed and a second
      // mouthPath would not combine it twice.
      VeldspireCore::Paint border = mouth;
      border.color.CombineAlpha(mouthOpacity);
      auto icon = std::make_shared<CPathIcon>(PathText(value), scale, VeldspireCore::Paint(), border,
                                              PathUnits(mouthWidth, scale), false);
      // Both ends share one icon object, so the path is built only once.
      tunnel.startSymbol = icon;
      tunnel.endSymbol = icon;
    } else if (name == "dashArray") {
      if (ReadDashArray(value, tunnel.dashArray)) dashesGiven = true;
    } else if (name == "maxScale") {
      maxScale = value.ToInt32();
    }
  }
  // Tunnel dashes are scaled by the line's width, as the tunnel has no width of its own here.
  if (dashesGiven) ScaleDashArray(tunnel.dashArray, lineWidth);
  record.width = RoundToInt32(mouthWidth);
  // As for bridges, the tunnel is dropped from maxScale upwards. The tunnel object stays in place,
  // so the record's pointer to startSymbol remains valid, and makesIcon stops an inline SVG from
  // filling it again.
  if (maxScale <= m_conditionScale) {
    // No tunnel is drawn at this scale.
    tunnel = TTunnelStyle();
    record.makesIcon = false;
  }
}

// Label elements that follow go to the object's own label again, and another bridge or tunnel may
// start.
void CStyleSheetHandler::EndBridge() { m_structureMode = 0; }

void CStyleSheetHandler::EndTunnel() {
  // An icon made from an inline SVG serves both ends.
  if (m_current) m_current->tunnel.endSymbol = m_current->tunnel.startSymbol;
  // Has to be reset even without a current style, or the next bridge or tunnel would be rejected
  // as nested.
  m_structureMode = 0;
}

// ---------------------------------------------------------------------------
// Icons and embedded SVG

CStyleSheetHandler::TEmbeddedSvg& CStyleSheetHandler::OpenEmbeddedSvg(std::shared_ptr<CIcon>* target) {
  // Replaces a record that is still open, so callers check m_svgCollector first. The target is not
  // owned and may be null, in which case the finished icon goes to the current style. The returned
  // reference is valid until the record is replaced or closed by EndEmbeddedSvg.
  m_svgCollector = std::make_unique<TEmbeddedSvg>();
  m_svgCollector->target = target;
  return *m_svgCollector;
}

void CStyleSheetHandler::StartIcon(const Sax::MAttributes& attributes) {
  // Inside an element that has already opened a record, such as a bridge, that record is kept, so
  // the SVG still reaches the target chosen there.
  if (!m_svgCollector) OpenEmbeddedSvg(nullptr);
  int32_t width = 0;
  int32_t height = 0;
  // These members carry the icon's attributes over to EndIcon and EndEmbeddedSvg. They are all
  // reset here, since they would otherwise keep the values of the icon before. The hot spot
  // defaults to the middle of the icon.
  m_hotSpotX = Text(u"50%");
  m_hotSpotY = Text(u"50%");
  m_labelX = Text(u"0");
  m_labelY = Text(u"0");
  m_iconId = String();
  m_textIconText = String();
  m_textIconFont = FontSpec();
  // Read into a member because the text icon is made only when the element ends. False means that
  // no percentage base is set up for the font size.
  Svg::Font(m_textIconFont, attributes, FontDimensions(false, 0));

  TObjectStyle* style = m_current;  // null outside a layer: the icon is only defined
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    const bool yes = value == "yes" || value == "true";
    if (name == "width") {
      width = RoundToInt32(Dimension(value, 0, 32767, true, 0));
    } else if (name == "height") {
      height = RoundToInt32(Dimension(value, 0, 32767, true, 0));
    } else if (name == "hotSpotX") {
      m_hotSpotX = value;
    } else if (name == "hotSpotY") {
      m_hotSpotY = value;
    } else if (name == "labelX") {
      m_labelX = value;
    } else if (name == "labelY") {
      m_labelY = value;
    } else if (name == "id") {
      m_iconId = value;
    } else if (name == "text") {
      // Kept twice: for the text icon that EndIcon makes, and in the style if there is one.
      m_textIconText = value;
      if (style) style->iconText = value;
    } else if (!style) {
      // The attributes above describe the icon itself and work without a style. Those below change
      // the current style, so they are skipped when the icon is only being defined.
      continue;
    } else if (name == "canOverlap") {
      // This and the next two flags can only be switched on here; "no" does not clear an inherited
      // one.
      if (yes) style->canOverlap = true;
    } else if (name == "canCombine") {
      if (yes) style->canCombine = true;
    } else if (name == "needsLabel") {
      if (yes) style->needsLabel = true;
    } else if (name == "ref") {
      // Takes effect at once; a text icon made by EndIcon replaces it.
      style->icon = FindIconByName(value);
    } else if (name == "refAttrib") {
      style->iconRefAttrib = value;
    } else if (name == "color") {
      style->iconColor = Color(value);
    } else if (name == "colorAttrib") {
      style->iconColorAttrib = value;
    } else if (name == "angle") {
      // 0 means "not given": a given 0 is kept as a full turn.
      const double angle = value.ToDouble();
      style->iconAngle = angle == 0 ? 360 : angle;
    } else if (name == "textAttrib") {
      style->iconTextAttrib = value;
    } else if (name == "priority") {
      style->priority = value.ToInt32();
    }
  }
  // If both are 0, StartSvg may take a size from the svg element instead.
  m_svgCollector->width = width;
  m_svgCollector->height = height;
}

// Makes an icon only if there is text to draw; icons from inline SVG are made in EndEmbeddedSvg.
void CStyleSheetHandler::EndIcon() {
  // When an object attribute supplies the text, the icon is made even with an empty text of its
  // own, to hold the font.
  const bool textFromAttribute = m_current && !m_current->iconTextAttrib.IsEmpty();
  if (m_textIconText.IsEmpty() && !textFromAttribute) return;
  FontSpec spec = m_textIconFont;
  // A transparent color counts as not given: the style's icon color is used, or black if that is
  // transparent too. The change is made to a copy, so m_textIconFont stays as read.
  if (spec.color.Alpha() == 0) {
    if (m_current && m_current->iconColor.Alpha() != 0)
      spec.color = m_current->iconColor;
    else
      spec.color = VeldspireCore::Color(0xFF000000);
  }
  auto icon = std::make_shared<CTextIcon>(m_textIconText, Font(m_param.engine, spec));
  icon->name = m_iconId;
  // The style and the list share the icon. Outside a layer, the list alone keeps it.
  if (m_current) m_current->icon = icon;
  m_style.icons.push_back(icon);
}

void CStyleSheetHandler::StartSvg(const Sax::MAttributes& attributes) {
  // Outside an embedded-SVG record the element itself is ignored.
  if (!m_svgCollector) return;
  TEmbeddedSvg& record = *m_svgCollector;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    // The size given by the enclosing element, or by the first size
    // attribute here, wins.
    if (record.width != 0 || record.height != 0) break;
    const bool width = name == "width";
    // One size attribute is enough to end the loop: width="20" height="30" gives width 20 and
    // leaves the height at 0.
    if (!width && name != "height") continue;
    attributes.GetValue(value, i);
    (width ? record.width : record.height) = RoundToInt32(Dimension(value, 0, 32767, true, 0));
  }
  record.svgDepth++;
  // Only the position is noted. EndEmbeddedSvg takes it as the start of the byte range that it
  // hands to the icon together with the stream.
  record.start = m_reader->ByteIndex();
}

void CStyleSheetHandler::EndEmbeddedSvg() {
  // The record has to be open, as it is used without a test. Moving it out first clears
  // m_svgCollector on every way out, so the next element can open one of its own.
  const std::unique_ptr<TEmbeddedSvg> record = std::move(m_svgCollector);
  if (!record->makesIcon) return;
  // The end tag's position: the icon is made from the bytes of the whole
  // svg element, its end tag being supplied by the icon.
  const int64_t end = m_reader->ByteIndex();
  // An empty or reversed range makes no icon and leaves the target as it was; this also keeps the
  // length positive for the unsigned positions below.
  if (end <= record->start) return;
  CBitmapIcon::TDimensionText dimensions;
  dimensions.hotSpotX = m_hotSpotX;
  dimensions.hotSpotY = m_hotSpotY;
  dimensions.labelPositionX = m_labelX;
  dimensions.labelPositionY = m_labelY;
  auto icon = std::make_shared<CBitmapIcon>(m_param.engine, *m_stream, static_cast<size_t>(record->start),
                                            static_cast<size_t>(end), record->width, record->height, dimensions);
  icon->name = m_iconId;
  // The element that opened the record decides where the icon goes: into its slot, or into the
  // current style if it gave none. Outside a layer the icon is only added to the list below.
  if (record->target)
    *record->target = icon;
  else if (m_current)
    m_current->icon = icon;
  m_style.icons.push_back(icon);
}

// Lets a path be written as a reference: "#arrow" looks up the string with the id "arrow". A lone
// "#" or an unknown id gives back the text itself. The result refers to the style's string or to
// the argument, so it must not outlive either.
const MString& CStyleSheetHandler::PathText(const MString& text) const {
  if (text.Length() > 1 && text[0] == '#') {
    if (const String* found = m_style.FindStringById(Text(text.Data() + 1, text.Length() - 1))) return *found;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Paint servers

void CStyleSheetHandler::AddPaintServer(std::shared_ptr<PaintServer> server, const MString& name) {
  server->SetName(name);
  // The list takes its own share first, because the local pointer is moved from at the end.
  m_style.paintServers.push_back(server);
  // Outside definitions, inside a layer, the server also fills the style.
  if (m_defsDepth == 0 && m_current) m_current->fill.paintServer = std::move(server);
}

// Each attribute only replaces a default, so an element with no attributes still makes a hachure:
// opaque black, 1 wide, at 45 degrees.
void CStyleSheetHandler::StartHachure(const Sax::MAttributes& attributes) {
  VeldspireCore::Color color(0xFF000000);
  int opacity = -1;
  double width = 1;
  double interval = CHachure::KDefaultInterval;
  double angle = 45;  // degrees
  Text id;
  Text name;
  Text value;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "color")
      color = Color(value);
    else if (name == "opacity")
      opacity = Opacity(value);
    else if (name == "width")
      width = Dimension(value, 0, 32767, true, 0);
    else if (name == "interval")
      interval = Dimension(value, 0, 32767, true, 0);
    else if (name == "angle")
      angle = Dimension(value, 0, 360, true, 0);
    else if (name == "id")
      id = value;
  }
  // Runs after the loop, so a color that follows the opacity does not undo it.
  if (opacity >= 0) color.CombineAlpha(opacity);
  // The attribute is in degrees and the hachure takes radians: 45 becomes about 0.785.
  AddPaintServer(std::make_shared<CHachure>(color, width, interval, angle * std::numbers::pi / 180), id);
}

void CStyleSheetHandler::StartPattern(const Sax::MAttributes& attributes) {
  Text iconName;
  Text id;
  Text name;
  Text value;
  bool iconGiven = false;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "icon") {
      iconName = value;
      iconGiven = true;
    } else if (name == "id") {
      id = value;
    }
  }
  // A pattern needs an icon that can be found and that yields a bitmap. If one of these steps
  // fails, no paint server is added and the current fill stays as it is.
  if (!iconGiven) return;
  const std::shared_ptr<CIcon> icon = FindIconByName(iconName);
  if (!icon) return;
  std::shared_ptr<Bitmap> bitmap = icon->Bitmap();
  if (!bitmap) return;
  // The bitmap is shared, so the pattern does not depend on the icon staying alive.
  AddPaintServer(std::make_shared<Pattern>(std::move(bitmap), 0, 0), id);
}

void CStyleSheetHandler::StartGradient(const Sax::MAttributes& attributes, int32_t type) {
  // Gradients do not nest: m_gradient is set from here until EndGradient, and stops and ranges in
  // between are added to it.
  if (m_gradient) throw Result(KErrorStyleSheetElement);
  // The cast relies on callers passing one of the CGradientParam types, as the three methods below
  // do.
  m_gradient = std::make_unique<CGradientParam>(attributes, static_cast<CGradientParam::TGradientType>(type));
}

void CStyleSheetHandler::StartLinearGradient(const Sax::MAttributes& attributes) {
  StartGradient(attributes, CGradientParam::Linear);
}

void CStyleSheetHandler::StartRadialGradient(const Sax::MAttributes& attributes) {
  StartGradient(attributes, CGradientParam::Radial);
}

void CStyleSheetHandler::StartRampGradient(const Sax::MAttributes& attributes) {
  StartGradient(attributes, CGradientParam::Ramp);
}

void CStyleSheetHandler::StartStop(const Sax::MAttributes& attributes) {
  // A stop outside a gradient is ignored, not treated as an error.
  if (m_gradient) m_gradient->StartStopElement(attributes, m_dimensionParam);
}

void CStyleSheetHandler::StartRange(const Sax::MAttributes& attributes) {
  // Ranges follow the same rule as stops. Both have to arrive before EndGradient, which builds the
  // paint server from what was collected.
  if (m_gradient) m_gradient->StartRangeElement(attributes);
}

void CStyleSheetHandler::EndGradient() {
  if (!m_gradient) return;
  // Moving the parameters out clears the member, so another gradient can start. The local owner
  // keeps them, and the id passed below, alive until the server is added.
  const std::unique_ptr<CGradientParam> gradient = std::move(m_gradient);
  // Gradients of style sheets span a box of 256 pixels.
  AddPaintServer(gradient->NewGradient(m_dimensionParam, 128, 128, 256, 256, nullptr, nullptr), gradient->id);
}

}  // namespace VeldspireCore
