/*
 * Writes a compiled style as indented text lines through a single Dumper, which walks the style
 * once and appends to one string. The style's own settings and shared lists come first, then the
 * layers with their conditional styles. Object styles refer back to the shared icons and paint
 * servers by list index, and the line and label writers call themselves for nested highlights and
 * extra labels. The indent is shared state: a writer that raises it lowers it again before it
 * returns, and the callers rely on that to place their own lines.
 */
#include "support/veldspire_style_dump.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_gradient.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_icon.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_rpn_expression.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// Six digits hide small rounding differences: 0.1 gives "0.1", while 1234567 gives "1.23457e+06".
// Two values that differ only beyond the sixth digit look the same in the dump.
std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Padded to eight digits, so 255 gives "0x000000FF"; with the terminator that takes 11 of the 16
// bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

// A quoted text; characters outside printable ASCII as \uXXXX.
std::string Quoted(const MString& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.Length(); i++) {
    const uint16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // Holds the backslash, the u, four digits and the terminator, 7 bytes; a 16-bit value never
      // needs a fifth digit.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string Transform(const AffineTransform& t) {
  return "[" + Num(t.a) + " " + Num(t.b) + " " + Num(t.c) + " " + Num(t.d) + " " + Num(t.tx) + " " + Num(t.ty) + "]";
}

std::string Bounds(const Rect& r) {
  return "(" + std::to_string(r.minX) + "," + std::to_string(r.minY) + "," + std::to_string(r.maxX) + "," +
         std::to_string(r.maxY) + ")";
}

// Each operation is its type number, its value and, if it has one, its string. An operation of
// type 3 with value 2.5 and no string gives "3:2.5". The type is the enumerator's number, so
// renumbering the enumeration changes the dump.
std::string Expression(const RpnExpression& expression) {
  std::string out = "[";
  for (size_t i = 0; i < expression.ops.size(); i++) {
    const ExpressionOp& op = expression.ops[i];
    if (i) out += " ";
    out += std::to_string(static_cast<uint32_t>(op.type)) + ":" + Num(op.value);
    if (op.string) out += ":" + Quoted(op.StringText());
  }
  return out + "]";
}

// Compares addresses, not contents: an equal but separate object is not found and gives -1. If an
// object is listed twice, the first index is returned.
template <typename T>
long IndexOf(const std::vector<std::shared_ptr<T>>& list, const T* item) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i].get() == item) return static_cast<long>(i);
  return -1;
}

// Good for one Run: the text gathers in m_out, which is not cleared, so a second Run would repeat
// the dump after the first.
class Dumper {
 public:
  explicit Dumper(const CMapStyle& style) : m_style(style) {}

  std::string Run();

 private:
  void Line(const std::string& text) { m_out += std::string(m_indent * 2, ' ') + text + "\n"; }
  std::string PaintText(const Paint& paint) const;
  std::string IconText(const CIcon* icon) const;
  std::string DescribeIcon(const CIcon& icon) const;
  std::string DescribeServer(const PaintServer& server) const;
  std::string DashText(const std::shared_ptr<DashArray>& dashes) const;
  std::string FontText(const FontSpec& font) const;
  void LineStyle(const char* title, const TLineStyle& line);
  void Label(const char* title, const TLabelStyle& label);
  void ObjectStyle(const TObjectStyle& style);

  // Held by reference, so the style has to outlive the dumper.
  const CMapStyle& m_style;
  std::string m_out;
  // Nesting depth in steps of two spaces; every increment needs its decrement in the same method,
  // or all later lines shift.
  size_t m_indent = 0;
};

// The colour is written even when a paint server is set, so a change to either one shows.
std::string Dumper::PaintText(const Paint& paint) const {
  std::string text = Hex(paint.color.Value());
  if (paint.paintServer) {
    // A listed server is described once under "paintServers:" and referred to here by number; one
    // outside the list has no number and is described in place.
    const long index = IndexOf(m_style.paintServers, paint.paintServer.get());
    text += index >= 0 ? " server#" + std::to_string(index) : " server(" + DescribeServer(*paint.paintServer) + ")";
  }
  return text;
}

// Tells the icon's class by casts, tried in turn. Bounds are written only in the branches that
// fill them in; the name follows in every case, also for a class not known here.
std::string Dumper::DescribeIcon(const CIcon& icon) const {
  Rect bounds;
  std::string text;
  if (auto* path = dynamic_cast<const CPathIcon*>(&icon)) {
    path->GetBounds(bounds);
    text = "path contours=" + std::to_string(path->IconOutline().Contours()) + " bounds=" + Bounds(bounds) +
           " border=" + (path->HasBorder() ? std::to_string(path->BorderHalfWidth()) : std::string("none"));
  } else if (auto* bitmap = dynamic_cast<const CBitmapIcon*>(&icon)) {
    // The SVG text, not its rendering, so that the renderer's changes do
    // not show here.
    const std::vector<uint8_t>& svg = bitmap->SvgText();
    // The size counts all the bytes, while the quoted text is passed on as a C string and so would
    // end at the first zero byte.
    text = "bitmap svgBytes=" + std::to_string(svg.size()) +
           " svg=" + Quoted(String(std::string(svg.begin(), svg.end()).c_str()));
  } else if (auto* textIcon = dynamic_cast<const CTextIcon*>(&icon)) {
    textIcon->GetBounds(bounds);
    text = "text " + Quoted(textIcon->IconText()) + " bounds=" + Bounds(bounds);
  } else {
    text = "other";
  }
  return text + " name=" + Quoted(icon.name);
}

// Null gives "none", a listed icon its index, such as "icon#2", and an unlisted one its full
// description in parentheses.
std::string Dumper::IconText(const CIcon* icon) const {
  if (!icon) return "none";
  const long index = IndexOf(m_style.icons, icon);
  return index >= 0 ? "icon#" + std::to_string(index) : "(" + DescribeIcon(*icon) + ")";
}

// Tries hachure, gradient and texture in this order, and the first that fits decides what is
// written. The name is added in every case.
std::string Dumper::DescribeServer(const PaintServer& server) const {
  std::string text;
  if (const THachureParam* hachure = server.HachureParam()) {
    text = "hachure color=" + Hex(hachure->color.Value()) + " width=" + Num(hachure->width) +
           " interval=" + Num(hachure->interval) + " angle=" + Num(hachure->angle);
  } else if (auto* gradient = dynamic_cast<const CLinearOrRadialGradient*>(&server)) {
    // The two derived classes are tested by cast; a gradient that is neither is written as "ramp".
    text = dynamic_cast<const CLinearGradient*>(&server)   ? "linear"
           : dynamic_cast<const CRadialGradient*>(&server) ? "radial"
                                                           : "ramp";
    text += " spread=" + std::to_string(gradient->Spread()) + " ramp=[";
    // Six entries stand for the whole ramp, which must hold at least 256; a change that misses all
    // six does not show. The list starts with 0, so testing i for zero leaves out just the leading
    // space.
    for (int i : {0, 15, 64, 128, 195, 255}) text += (i ? " " : "") + Hex(gradient->Ramp()[i].Value());
    text += "] samples=[";
    // Sampled on the diagonal, where x and y both change, so the gradient's placement affects the
    // colours as well as its ramp.
    for (int i : {0, 128, 255}) text += (i ? " " : "") + Hex(server.Color(i, i).Value());
    text += "]";
  } else if (const Bitmap* texture = server.Texture()) {
    // Just the size is written, so a texture whose pixels change at the same size gives the same
    // text.
    text = "pattern " + std::to_string(texture->Width()) + "x" + std::to_string(texture->Height());
  } else {
    text = "other";
  }
  return text + " name=" + Quoted(server.Name());
}

// No dash array gives "none", which keeps it apart from an empty one, "[]".
std::string Dumper::DashText(const std::shared_ptr<DashArray>& dashes) const {
  if (!dashes) return "none";
  std::string text = "[";
  for (size_t i = 0; i < dashes->Size(); i++) text += (i ? " " : "") + Num((*dashes)[i]);
  return text + "]";
}

std::string Dumper::FontText(const FontSpec& font) const {
  return "name=" + Quoted(font.name) + " style=" + std::to_string(font.style) +
         " scripts=" + std::to_string(font.scripts) + " size=" + Num(font.instance.size) +
         " transform=" + Transform(font.instance.transform) + " color=" + Hex(font.color.Value());
}

// Writes the title line at the current depth and the details one level deeper, then restores the
// depth. Bridges, tunnels and highlights come through here too, and their callers add the fields
// that a plain line lacks.
void Dumper::LineStyle(const char* title, const TLineStyle& line) {
  Line(std::string(title) + ": color=" + PaintText(line.color) + " borderColor=" + PaintText(line.borderColor) +
       " width=" + Num(line.width) + " borderWidth=" + Num(line.borderWidth) + " dashes=" + DashText(line.dashArray));
  m_indent++;
  Line("symbols: repeated=" + IconText(line.repeatedSymbol.get()) + " start=" + IconText(line.startSymbol.get()) +
       " end=" + IconText(line.endSymbol.get()) + " flags=" + std::to_string(line.symbolFlags) +
       " gap=" + Num(line.symbolGap) + " color=" + Hex(line.symbolColor.Value()));
  Line("maxIntersectionDistance=" + Num(line.maxIntersectionDistance) + " truncation=" + Num(line.truncationAtStart) +
       "," + Num(line.truncationAtEnd));
  // Highlights form a chain linked by next. Each is itself a line style, so the call recurses and
  // also writes highlights that hang on a highlight.
  for (const THighlightStyle* h = line.highlights.get(); h; h = h->next.get()) {
    LineStyle(h->centreLine ? "centreLine" : "highlight", *h);
    // The recursive call has put the depth back, so it is raised again to set the distance among
    // the highlight's own details: with the line at depth 1, the highlight's title is at 2 and its
    // distance at 3.
    m_indent++;
    Line("distance=" + Num(h->distance));
    m_indent--;
  }
  m_indent--;
}

// Writes all the fields even when the label is not enabled, so a change in a disabled label still
// shows.
void Dumper::Label(const char* title, const TLabelStyle& label) {
  Line(std::string(title) + ": enabled=" + std::to_string(label.enabled) + " font: " + FontText(label.font));
  m_indent++;
  Line("color=" + Hex(label.color.Value()) + " colorAttrib=" + Quoted(label.colorAttrib) +
       " glow=" + Hex(label.glowColor.Value()) + " glowWidth=" + Num(label.glowWidth) +
       " glowOffset=" + Num(label.glowOffsetX) + "," + Num(label.glowOffsetY));
  Line("position=" + std::to_string(label.position) + " iconLabelOffset=" + std::to_string(label.iconLabelOffsetX) +
       "," + std::to_string(label.iconLabelOffsetY) + " triangle=" + Hex(label.triangleColor.Value()) + "/" +
       std::to_string(label.triangleSize) + " baseline=" + std::to_string(label.baseline) +
       " baselineOffset=" + Num(label.baselineOffset) + " case=" + std::to_string(label.letterCase));
  Line("polygon: minSize=" + std::to_string(label.minPolygonSize) + " maxLength=" + Num(label.maxPolygonLabelLength) +
       " maxExtra=" + Num(label.maxPolygonLabelExtra) + " flags=" + std::to_string(label.flags) +
       " spacing=" + Num(label.letterSpacing) + "," + Num(label.wordSpacing) + " copyFit=" + Num(label.copyFit));
  Line("shaping=" + std::to_string(label.shaping) + "/" + std::to_string(label.shapingDirection) +
       " duplicate=" + std::to_string(label.duplicate) + " wrap=" + Num(label.wrapWidth) + "/" +
       std::to_string(label.wrapLines) + " align=" + std::to_string(label.align) +
       " leading=" + std::to_string(label.leading) + " allowOtherLabels=" + std::to_string(label.allowOtherLabels) +
       " once=" + std::to_string(label.once) + " pathSimplifyRatio=" + Num(label.pathSimplifyRatio));
  Line("expression=" + (label.expression ? Expression(*label.expression) : std::string("none")));
  // An extra label can carry one of its own; each is nested one level deeper, until the pointer is
  // null.
  if (label.extra) Label("extra", *label.extra);
  m_indent--;
}

// Writes its sections in a fixed order, whether they are in use or not, so two dumps can be
// compared line by line. Optional bridge and tunnel labels are the exception: they appear when
// they are set.
void Dumper::ObjectStyle(const TObjectStyle& style) {
  Line("shape: fill=" + PaintText(style.fill) + " border=" + PaintText(style.border) +
       " borderWidth=" + Num(style.borderWidth) + " borderOffset=" + Num(style.borderOffset) +
       " height=" + std::to_string(style.height) + " dashes=" + DashText(style.borderDashArray));
  LineStyle("line", style.line);
  Line("hasLabel=" + std::to_string(style.hasLabel) + " priority=" + std::to_string(style.priority) +
       " extent=" + Num(style.extent));
  Label("label", style.label);
  LineStyle("bridge", style.bridge);
  // LineStyle has returned to the outer depth; raising it again lines these fields up with the
  // line details just written under "bridge".
  m_indent++;
  const TBridgeStyle& bridge = style.bridge;
  Line("bridgeWidth=" + Num(bridge.bridgeWidth) + " border=" + PaintText(bridge.border) + "/" +
       Num(bridge.bridgeBorderWidth) + " shadow=" + PaintText(bridge.shadow) + "/" + Num(bridge.shadowWidth) +
       " offset=" + Num(bridge.shadowOffsetX) + "," + Num(bridge.shadowOffsetY) +
       " endPath=" + IconText(bridge.endPath.get()) + " extent=" + Num(bridge.extent));
  if (bridge.label) Label("bridgeLabel", *bridge.label);
  m_indent--;
  LineStyle("tunnel", style.tunnel);
  m_indent++;
  Line("fade=" + std::to_string(style.tunnel.fade) + " extent=" + Num(style.tunnel.extent));
  if (style.tunnel.label) Label("tunnelLabel", *style.tunnel.label);
  m_indent--;
  Line("icon=" + IconText(style.icon.get()) + " canOverlap=" + std::to_string(style.canOverlap) +
       " canCombine=" + std::to_string(style.canCombine) + " needsLabel=" + std::to_string(style.needsLabel) +
       " color=" + Hex(style.iconColor.Value()) + " angle=" + Num(style.iconAngle));
  Line("iconAttribs: ref=" + Quoted(style.iconRefAttrib) + " color=" + Quoted(style.iconColorAttrib) +
       " text=" + Quoted(style.iconTextAttrib) + " iconText=" + Quoted(style.iconText));
}

// The shared lists are written before the layers, so the numbers that layers refer to are already
// explained further up.
std::string Dumper::Run() {
  const CMapStyle& s = m_style;
  Line("style scale=" + std::to_string(s.scale) + " margin=" + std::to_string(s.marginPixels) + "/" +
       std::to_string(s.marginMapUnits) + " pixelSize=" + Num(s.pixelSize) +
       " firstRoadLayer=" + std::to_string(s.firstRoadLayer));
  Line("border=" + PaintText(s.border) + " background=" + PaintText(s.background) +
       " defaultLabelFormat=" + Quoted(s.defaultLabelFormat));
  // As with patterns, the icon's size is recorded but not its pixels.
  Line("locationIcon=" + std::to_string(s.locationIcon.Width()) + "x" + std::to_string(s.locationIcon.Height()) +
       " bounds=" + Bounds(s.locationIconBounds));
  Line("fonts:");
  m_indent++;
  for (size_t i = 0; i < s.fonts.size(); i++) Line(std::to_string(i) + ": " + FontText(s.fonts[i].spec));
  m_indent--;
  Line("textBoxStyles:");
  m_indent++;
  for (size_t i = 0; i < s.textBoxStyles.size(); i++) {
    const TextBoxStyle& b = s.textBoxStyles[i];
    Line(std::to_string(i) + ": width=" + Num(b.width) + " padding=" + Num(b.padding) + " margin=" + Num(b.margin) +
         " background=" + Hex(b.backgroundColor.Value()) + " border=" + Hex(b.borderColor.Value()) + "/" +
         Num(b.borderWidth) + " radius=" + Num(b.borderRadius));
  }
  m_indent--;
  Line("strings:");
  m_indent++;
  for (const auto& [id, text] : s.strings) Line(Quoted(id) + " = " + Quoted(text));
  m_indent--;
  Line("icons:");
  m_indent++;
  // Calls DescribeIcon directly, since IconText would find the icon in this very list and write
  // just its number. The printed index is the one that "icon#" refers to. Entries must not be
  // null, as they are dereferenced unchecked.
  for (size_t i = 0; i < s.icons.size(); i++) Line(std::to_string(i) + ": " + DescribeIcon(*s.icons[i]));
  m_indent--;
  Line("paintServers:");
  m_indent++;
  // Described in full for the same reason as the icons; "server#" refers to these numbers.
  for (size_t i = 0; i < s.paintServers.size(); i++)
    Line(std::to_string(i) + ": " + DescribeServer(*s.paintServers[i]));
  m_indent--;
  for (size_t i = 0; i < s.layers.size(); i++) {
    const CLayerStyle& layer = *s.layers[i];
    // For the condition just its presence is written, so a changed condition on a layer does not
    // show in the dump.
    Line("layer " + std::to_string(i) + " " + Quoted(layer.name) + " kind=" + std::to_string(layer.kind) +
         " group=" + std::to_string(layer.group) + " margin=" + Num(layer.margin) +
         " condition=" + (layer.condition ? "yes" : "no"));
    m_indent++;
    for (size_t k = 0; k < layer.styles.size(); k++) {
      const MapObjectTest& test = layer.styles[k]->test;
      std::string numbers;
      // Joined by commas without a leading one: 3 and 7 give "3,7", and no numbers give "[]".
      for (uint32_t n : test.Numbers()) numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
      // The kind and selector are written as enumerator numbers, so reordering those enumerations
      // changes the expected files too.
      Line("style " + std::to_string(k) + ": test kind=" + std::to_string(static_cast<int>(test.TestKind())) +
           " selector=" + std::to_string(static_cast<int>(test.TestSelector())) + " value=" +
           std::to_string(test.Value()) + " numbers=[" + numbers + "] index=" + std::to_string(test.StyleIndex()) +
           " level=" + std::to_string(test.NestingLevel()) + " expression=" + Expression(test.Expression()));
      m_indent++;
      ObjectStyle(layer.styles[k]->style);
      m_indent--;
    }
    m_indent--;
  }
  return m_out;
}

}  // namespace

std::string DumpStyle(const CMapStyle& style) { return Dumper(style).Run(); }

}  // namespace VeldspireTest
