// The style of one kind of map object: how it is filled and bordered
// (TObjectStyle), stroked (TLineStyle with its chain of THighlightStyle),
// labelled (TLabelStyle) and drawn where it is a bridge (TBridgeStyle) or a
// tunnel (TTunnelStyle). These are plain records written while a style
// sheet is compiled and read for every object drawn afterwards.
//
// Lengths are display pixels at the scale the style was compiled for.
// Icons, highlights, dash arrays, extra labels, bridge and tunnel labels and
// label expressions are immutable once built and shared by shared pointer,
// so copying a record shares them.
#pragma once

#include <cstdint>
#include <memory>

#include "base/veldspire_string.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class BlendStyle;
class CIcon;
class DashArray;
class RpnExpression;
struct THighlightStyle;

// Bits of TLineStyle::symbolFlags, as CIcon::DrawRepeated reads them.
namespace SymbolFlag {
constexpr uint32_t OneWayArrow = 1;      // the repeated symbol is a one-way arrow
constexpr uint32_t PlacedLikeLabel = 2;  // copies are tested against and drawn into the label context
constexpr uint32_t MayLieOutside = 4;    // copies may lie partly outside the drawing bounds
}  // namespace SymbolFlag

// How a line is stroked, with its symbols and highlights.
class TLineStyle {
 public:
  // Drops a border too thin to draw (moving the colour a third of the way
  // towards the border's, so that a thin bordered line keeps some of its
  // tone) and computes maxIntersectionDistance.
  void Normalise();
  // How far from the line's centre the line, its symbols and its highlights
  // reach; the border width is not added.
  double MaxIntersectionDistance() const;
  // Fills what this line (a bridge or tunnel line) left unset from the
  // object's line.
  void Inherit(const TLineStyle& parent);
  // Tints the line and border colours.
  void SetBlendStyle(const BlendStyle& blend);

  Paint color;
  Paint borderColor;
  double width = 0;
  double borderWidth = 0;
  std::shared_ptr<CIcon> repeatedSymbol;  // one-way arrow or repeated symbol
  uint32_t symbolFlags = SymbolFlag::MayLieOutside;
  double symbolGap = 0;  // spacing of repeated copies
  Color symbolColor;     // colour given to repeated copies
  std::shared_ptr<CIcon> startSymbol;
  std::shared_ptr<CIcon> endSymbol;
  std::shared_ptr<DashArray> dashArray;  // pixels
  // Head of the chain of highlights and centre lines, the most recently
  // defined first.
  std::shared_ptr<THighlightStyle> highlights;
  double maxIntersectionDistance = 0;  // computed by Normalise
  double truncationAtStart = 0;
  double truncationAtEnd = 0;
};

// A highlight drawn beside a line (or the line's centre line): its own
// stroke, offset from the line's centre by `distance`.
struct THighlightStyle : TLineStyle {
  THighlightStyle() = default;
  THighlightStyle(const THighlightStyle&) = default;
  THighlightStyle& operator=(const THighlightStyle&) = default;
  // Unlinks the rest of the chain one entry at a time, so that a style
  // sheet with a very long chain cannot exhaust the stack when it is freed.
  ~THighlightStyle();

  std::shared_ptr<THighlightStyle> next;
  double distance = 0;      // signed offset from the line's centre
  bool centreLine = false;  // this entry is the line's centre line
};

// How an object is labelled.
class TLabelStyle {
 public:
  TLabelStyle() { font.instance.size = 12; }

  // Tints the text, glow and pointer-triangle colours of this label and of
  // each label along its extra chain.
  void SetBlendStyle(const BlendStyle& blend);

  bool enabled = true;
  std::shared_ptr<TLabelStyle> extra;  // a second label for the same object
  FontSpec font;
  String colorAttrib;  // map-object attribute that gives the text colour
  Color color = 0xFF000000;
  double glowWidth = 1;
  Color glowColor;  // 0: no glow
  double glowOffsetX = 0;
  double glowOffsetY = 0;
  // 0 normal, 1 central path, 2 central path horizontal, 3 horizontal,
  // 4 icon, 5 above path, 6 point.
  int32_t position = 0;
  int32_t iconLabelOffsetX = 0;
  int32_t iconLabelOffsetY = 0;
  Color triangleColor;
  int32_t triangleSize = 0;
  int32_t baseline = 8;  // a TextBaseline value
  double baselineOffset = 0;
  int32_t letterCase = 0;  // 0 none, 1 lower, 2 upper, 3 title
  int32_t minPolygonSize = 20;
  double maxPolygonLabelLength = 2.0;
  double maxPolygonLabelExtra = 0.5;
  uint32_t flags = 3;  // 1 abbreviate, 2 wrap
  double letterSpacing = 0;
  double wordSpacing = 0;
  double copyFit = 0;  // 0: none
  bool shaping = true;
  int32_t shapingDirection = 0;               // 0 left, 1 right, 2 force left, 3 force right
  std::shared_ptr<RpnExpression> expression;  // the compiled label text
  int32_t duplicate = 0;                      // metres on the ground
  double wrapWidth = 0;
  int32_t wrapLines = 2;
  int32_t align = 0;            // 0 center, 1 standard, 2 reverse, 3 left, 4 right
  int32_t leading = INT32_MIN;  // INT32_MIN: not set
  bool allowOtherLabels = true;
  int32_t once = 0;  // 0 no, INT32_MAX yes, else a distance in pixels
  // A line label's path is simplified when the line is narrower than this
  // times the font size.
  float pathSimplifyRatio = 1.0f;
};

// How an object is drawn where it is a bridge; the base is the line drawn
// on the bridge.
class TBridgeStyle : public TLineStyle {
 public:
  // Tints the bridge line, the shadow and the bridge border.
  void SetBlendStyle(const BlendStyle& blend);

  std::shared_ptr<TLabelStyle> label;
  double bridgeWidth = 0;
  double shadowWidth = 0;
  Paint shadow;
  double shadowOffsetX = 0;
  double shadowOffsetY = 0;
  double bridgeBorderWidth = 0;
  Paint border;
  std::shared_ptr<CIcon> endPath;  // drawn at the bridge's ends
  double extent = 0;               // computed by TObjectStyle::Normalise
};

// How an object is drawn where it is a tunnel; the base is the tunnel line.
class TTunnelStyle : public TLineStyle {
 public:
  // TLineStyle::Inherit, then the colours fade towards white.
  void Inherit(const TLineStyle& parent);
  void SetBlendStyle(const BlendStyle& blend);

  std::shared_ptr<TLabelStyle> label;
  double extent = 0;   // computed by TObjectStyle::Normalise
  uint8_t fade = 128;  // how far the colours move towards white, in 256ths
};

// Everything about how one object is drawn.
class TObjectStyle {
 public:
  TObjectStyle() { label.enabled = false; }

  // Lets the bridge and tunnel lines inherit from the line, removes borders
  // too thin to draw and computes the extents.
  void Normalise();
  // Whether a label of this style is enabled: the main label, its extra
  // label, or a bridge or tunnel label (only the first extra of a chain is
  // looked at).
  bool DrawsLabel() const;
  // Whether the style draws an icon, counting line symbols placed like
  // labels.
  bool DrawsIcon() const;
  // Tints every colour of the style by the blend style.
  void SetBlendStyle(const BlendStyle& blend);

  Paint fill;
  Paint border;
  double borderWidth = 0;
  double borderOffset = 0;  // negative: inside
  bool height = false;      // polygons are drawn with height
  TLineStyle line;
  bool hasLabel = false;  // a label element enabled a label for this style
  TLabelStyle label;
  int32_t priority = 0;
  TBridgeStyle bridge;
  TTunnelStyle tunnel;
  std::shared_ptr<CIcon> icon;
  bool canOverlap = false;
  bool canCombine = false;
  bool needsLabel = false;
  String iconRefAttrib;    // attribute that names the icon to draw
  String iconColorAttrib;  // attribute that gives the icon colour
  Color iconColor;         // 0: the icon's own colours
  String iconTextAttrib;   // attribute whose value a text icon shows
  String iconText;         // fixed text of a text icon
  double iconAngle = 0;    // 0: not given; a given 0 is stored as 360
  std::shared_ptr<DashArray> borderDashArray;
  double extent = 0;  // computed by Normalise: how far drawing reaches beyond the outline
};

}  // namespace VeldspireCore
