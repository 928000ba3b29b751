/*
 * Prepares the style records for drawing: works out how far each object's drawing reaches, fills
 * gaps in bridge and tunnel lines, and tints colours. TObjectStyle::Normalise drives the first
 * part, settling the main line, then letting the bridge and tunnel lines inherit from it, then
 * normalising those, so each step relies on the one before. The reaches found on the way end up in
 * the object's extent. SetBlendStyle passes one blend style down through the nested records,
 * copying extra labels first because other styles may share them.
 */
#include "style/veldspire_object_style.h"

#include <algorithm>
#include <cmath>

#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_icon.h"

namespace VeldspireCore {

namespace {

// How far an icon reaches from its drawing point; 0 for none.
double IconReach(const std::shared_ptr<CIcon>& icon) { return icon ? icon->MaxDistanceFromOrigin() : 0; }

// Blends a paint with a blend colour unless the colour is transparent.
void BlendPaint(Paint& paint, Color blend) {
  if (blend.Alpha() != 0) paint.SetBlendColor(blend);
}

// Whether a label is enabled, or the first label of its extra chain is.
bool LabelOrExtraEnabled(const TLabelStyle& label) { return label.enabled || (label.extra && label.extra->enabled); }

}  // namespace

// ---------------------------------------------------------------------------
// Lines

void TLineStyle::Normalise() {
  // A border stays only if it is at least half a pixel and at most a third of the width: width 6
  // keeps a border of 2, width 5 loses it.
  const bool keepBorder = width >= 2 && borderWidth >= 0.5 && 3 * borderWidth <= width;
  if (!keepBorder) {
    if (borderWidth > 0 && !color.paintServer && !borderColor.paintServer) color.color.Blend(borderColor.color, 85);
    borderWidth = 0;
  }
  maxIntersectionDistance = MaxIntersectionDistance();
}

double TLineStyle::MaxIntersectionDistance() const {
  double d = width * 0.5;
  d = std::max({d, IconReach(repeatedSymbol), IconReach(startSymbol), IconReach(endSymbol)});
  // Offsets are signed, so their size counts: a width of 4 reaches 2, but a highlight 2 wide at -5
  // raises that to 6.
  for (const THighlightStyle* h = highlights.get(); h; h = h->next.get())
    d = std::max(d, std::fabs(h->distance) + h->MaxIntersectionDistance());
  return d;
}

void TLineStyle::Inherit(const TLineStyle& parent) {
  // Zero, null or fully transparent means unset here, so a line cannot ask for such a value
  // against its parent's.
  if (!color.paintServer && color.color.Alpha() == 0) color = parent.color;
  if (!borderColor.paintServer && borderColor.color.Alpha() == 0) borderColor = parent.borderColor;
  if (width == 0) width = parent.width;
  if (borderWidth == 0) borderWidth = parent.borderWidth;
  // Flags and gap describe the symbol, so they come over only together with it.
  if (!repeatedSymbol) {
    repeatedSymbol = parent.repeatedSymbol;
    symbolFlags = parent.symbolFlags;
    symbolGap = parent.symbolGap;
  }
  if (!startSymbol) startSymbol = parent.startSymbol;
  if (!endSymbol) endSymbol = parent.endSymbol;
  if (!dashArray) dashArray = parent.dashArray;
  if (!highlights) highlights = parent.highlights;
  if (maxIntersectionDistance == 0) maxIntersectionDistance = parent.maxIntersectionDistance;
  if (truncationAtStart == 0) truncationAtStart = parent.truncationAtStart;
  if (truncationAtEnd == 0) truncationAtEnd = parent.truncationAtEnd;
}

void TLineStyle::SetBlendStyle(const BlendStyle& blend) {
  BlendPaint(color, blend.mainColor);
  BlendPaint(borderColor, blend.borderColor);
}

// Each entry's next is emptied before the entry is freed, so its own destructor finds nothing to
// unlink. The walk stops at the first entry still held elsewhere.
THighlightStyle::~THighlightStyle() {
  // Take over each following entry that nobody else holds, so that freeing
  // it does not recurse into the rest of the chain.
  std::shared_ptr<THighlightStyle> rest = std::move(next);
  while (rest && rest.use_count() == 1) rest = std::move(rest->next);
}

// ---------------------------------------------------------------------------
// Labels

void TLabelStyle::SetBlendStyle(const BlendStyle& blend) {
  TLabelStyle* label = this;
  for (;;) {
    label->color.Blend(blend.textColor);
    label->glowColor.Blend(blend.textGlowColor);
    label->triangleColor.Blend(blend.borderColor);
    // The copy still points at the shared next label, which the following round copies in turn.
    if (!label->extra) break;
    // Extra labels may be shared with other object styles: tint a copy, so
    // that no label is tinted twice.
    label->extra = std::make_shared<TLabelStyle>(*label->extra);
    label = label->extra.get();
  }
}

// ---------------------------------------------------------------------------
// Bridges and tunnels

void TBridgeStyle::SetBlendStyle(const BlendStyle& blend) {
  TLineStyle::SetBlendStyle(blend);
  BlendPaint(shadow, blend.mainColor);
  BlendPaint(border, blend.borderColor);
}

void TTunnelStyle::Inherit(const TLineStyle& parent) {
  TLineStyle::Inherit(parent);
  // Each call with a nonzero fade whitens the colours again, so inherit once per style.
  if (fade == 0) return;
  const Color white = 0xFFFFFFFF;
  color.color.Blend(white, fade);
  borderColor.color.Blend(white, fade);
}

void TTunnelStyle::SetBlendStyle(const BlendStyle& blend) { TLineStyle::SetBlendStyle(blend); }

// ---------------------------------------------------------------------------
// Objects

void TObjectStyle::Normalise() {
  // Lifts the text off the line's centre by half its width, -4 for a width of 8. The shift adds
  // up, so Normalise must run only once per style.
  if (label.position == 5) label.baselineOffset -= line.width * 0.5;
  line.Normalise();

  bridge.TLineStyle::Inherit(line);
  if (bridge.bridgeBorderWidth >= 0.5) {
    // With a bridge width of 10, a border of 2 and no end path this gives 5 + 0 + 1 = 6.
    bridge.extent = bridge.bridgeWidth * 0.5 + IconReach(bridge.endPath) + bridge.bridgeBorderWidth * 0.5;
  } else {
    bridge.bridgeBorderWidth = 0;
    bridge.extent = 0;
  }
  bridge.Normalise();
  // The line on the bridge may reach further than the bridge itself.
  bridge.extent = std::max(bridge.extent, bridge.maxIntersectionDistance);

  tunnel.Inherit(line);
  tunnel.Normalise();
  tunnel.extent = tunnel.maxIntersectionDistance;

  extent = std::max({borderWidth * 0.5, IconReach(icon), line.maxIntersectionDistance, bridge.extent, tunnel.extent});
}

bool TObjectStyle::DrawsLabel() const {
  if (!hasLabel) return false;
  if (LabelOrExtraEnabled(label)) return true;
  if (bridge.label && LabelOrExtraEnabled(*bridge.label)) return true;
  return tunnel.label && LabelOrExtraEnabled(*tunnel.label);
}

bool TObjectStyle::DrawsIcon() const {
  // An attribute can name the icon per object, so it counts even with no icon set.
  if (icon || !iconRefAttrib.IsEmpty()) return true;
  if (line.repeatedSymbol || line.startSymbol || line.endSymbol)
    return (line.symbolFlags & SymbolFlag::PlacedLikeLabel) != 0;
  return false;
}

void TObjectStyle::SetBlendStyle(const BlendStyle& blend) {
  BlendPaint(fill, blend.mainColor);
  BlendPaint(border, blend.borderColor);
  line.SetBlendStyle(blend);
  label.SetBlendStyle(blend);
  bridge.SetBlendStyle(blend);
  tunnel.SetBlendStyle(blend);
  // Replaced rather than mixed, so a blend icon colour of 0 brings back the icon's own colours.
  iconColor = blend.iconColor;
}

}  // namespace VeldspireCore
