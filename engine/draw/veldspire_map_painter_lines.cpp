// CMapPainter: the lines of a layer group with their bridges, casings,
// symbols and highlights, and the end symbols of a contour.
#include <algorithm>
#include <cmath>

#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_object_cache.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_map_store_clip.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// Draws the line objects of a range of layers in phases, so that the parts of different lines
// stack correctly. Bridges come first and use a separate test context with priorities to find
// which sides stay free; then come all casings, all lines, and last the highlights. Each phase
// walks the same layers, styles and objects and sets paint and pen on the shared drawing context.
// Steps that change these for one object or symbol must restore them, because the line phases set
// them only when the line style changes.
constinit const Text KLineColorKey(u"_color");
constinit const Text KLineBorderColorKey(u"_border_color");

// A paint server counts as visible even when the plain colour beside it is fully transparent.
bool LinePaintShows(const Paint& paint) noexcept { return paint.paintServer || paint.color.Alpha() != 0; }

// The bridge and tunnel bits of an object's feature info.
uint32_t RouteBits(const MapObject& object) noexcept { return object.FeatureInfo().RawValue() & 3; }

// The label priority at which a bridge of the level reserves and tests its
// area: one above the level, and never below 0, which the unsigned
// priorities of the label context would read as the highest of all.
uint32_t BridgePriority(int level) noexcept { return static_cast<uint32_t>(std::max(0, level + 1)); }

bool HasTruncation(const TLineStyle& style) noexcept {
  return style.truncationAtStart != 0 || style.truncationAtEnd != 0;
}

// The path to draw for an object of the style: the object, or its copy
// with the style's truncations cut off (kept in `storage`).
const MPath& TruncatedObject(const MapObject& object, double start, double end, Outline& storage) {
  // Without truncation the object itself is returned and nothing is copied. Otherwise the result
  // refers to the storage, which must outlive it and is overwritten by the next call. Lengths are
  // given in pixels and cut in 64ths: 2.5 becomes 160.
  if (start == 0 && end == 0) return object;
  storage = object.TruncatedPath(64 * start, 64 * end);
  return storage;
}

// One placed copy of an end symbol at `at`, turned by `angle` after the
// (optional) mirror in x.
int DrawOneEndSymbol(const CIcon& icon, const TRepeatedIconInfo& info, const OutlinePoint& at,
                     const OutlinePoint& towards, bool mirror) {
  return icon.DrawRepeated(info, EndSymbolTransform(at, towards, mirror), PointFP(at.x, at.y),
                           PointFP(towards.x, towards.y), true, true);
}

}  // namespace

// Each symbol is turned by the point next to its end of the contour, and the one at the end is
// mirrored. A refusal of the start symbol is returned at once and the end symbol is not tried.
// DrawBridgeGraphics relies on this status when it calls with the test context.
int DrawEndSymbols(GraphicsContext& gc, CLabelGraphicsContext& labelGc, const ContourView& contour, CIcon* start,
                   CIcon* end, bool flag, Color colour) {
  const size_t n = contour.Points();
  if (n < 2) return 0;
  TRepeatedIconInfo info;
  info.context = &gc;
  info.labelContext = &labelGc;
  info.bounds = RepeatedIconBounds(gc);
  info.color = colour;
  info.allowOutside = flag;
  if (start) {
    const int result = DrawOneEndSymbol(*start, info, contour.Point(0), contour.Point(1), false);
    if (result) return result;
  }
  if (end) return DrawOneEndSymbol(*end, info, contour.Point(n - 1), contour.Point(n - 2), true);
  return 0;
}

// The range is half open: the layer at last is not drawn.
void CMapPainter::DrawLineObjects(const CMapLevelStore& level, size_t first, size_t last) {
  if (first >= last) return;
  const auto& stores = level.Layers();

  // Phase 1: bridges reserve their area at one above their level, then get
  // their shadows and sides where nothing higher lies.
  for (size_t i = first; i < last; i++) {
    const CMapLayerStore& store = *stores[i];
    const CLayerStyle& layer = *m_style->layers[store.LayerIndex()];
    // The smaller count keeps the index valid in both lists when the store and the style differ in
    // length.
    const size_t count = std::min(store.ObjectStyleCount(), layer.styles.size());
    // This is set again for each layer because DrawBridgeGraphics, called in the second pass,
    // leaves the mode switched to testing.
    m_testZGc->drawingMode = true;
    // Level 2 gives 3, level 0 gives 1, and level -1 or lower gives 0.
    m_testZGc->level = BridgePriority(store.Level());
    // All bridges of the layer reserve their area before the first side is tested, so the result
    // does not depend on their order in the list.
    for (int pass = 1; pass <= 2; pass++) {
      for (size_t s = 0; s < count; s++) {
        const TObjectStyle& style = layer.styles[s]->style;
        if (!(style.bridge.bridgeBorderWidth > 0)) continue;
        for (const std::unique_ptr<MapObject>& object : store.ObjectList(s, MapObjectType::Line)) {
          if (RouteBits(*object) != FeatureInfo::KBridge) continue;
          CheckDrawInterrupt();
          if (pass == 1) {
            CircularPen pen;
            pen.width = style.line.width;
            pen.cap = LineCap::Round;
            m_testZGc->SetPen(pen);
            m_testZGc->DrawStroke(*object, nullptr, false);
          } else {
            DrawBridgeGraphics(*object, style.bridge, store.Level());
          }
        }
      }
    }
  }

  // Phases 2 and 3: every casing of the group, then every line, so that
  // lines of several layers join without casings across their junctions.
  bool anyHighlights = false;
  DrawLinePhase(level, first, last, true, anyHighlights);
  DrawLinePhase(level, first, last, false, anyHighlights);

  // Phase 4: every highlight border before any highlight line.
  if (anyHighlights) {
    DrawLineHighlights(level, first, last, true, false, false);
    DrawLineHighlights(level, first, last, false, true, true);
  }
}

// Draws either the casings or the lines themselves, with the symbols that belong to them. Paint
// and pen are set only when an object's line style differs from the one before, compared by
// address, and the decision to skip holds just as long.
void CMapPainter::DrawLinePhase(const CMapLevelStore& level, size_t first, size_t last, bool casings,
                                bool& anyHighlights) {
  const auto& stores = level.Layers();
  m_pen = CircularPen();
  const TLineStyle* previous = nullptr;
  bool skip = false;
  Outline truncated;
  for (size_t i = first; i < last; i++) {
    const CMapLayerStore& store = *stores[i];
    const CLayerStyle& layer = *m_style->layers[store.LayerIndex()];
    const size_t count = std::min(store.ObjectStyleCount(), layer.styles.size());
    for (size_t s = 0; s < count; s++) {
      const TObjectStyle& style = layer.styles[s]->style;
      if (casings && style.line.borderWidth == 0) continue;
      for (const std::unique_ptr<MapObject>& object : store.ObjectList(s, MapObjectType::Line)) {
        CheckDrawInterrupt();
        const TLineStyle& line = ObjectLineStyle(style, *object);
        const bool truncation = HasTruncation(line);
        if (&line != previous) {
          previous = &line;
          skip = false;
          // The pen is shared by all styles of the phase, so the dashes of the one before must be
          // cleared.
          m_pen.dashArray = nullptr;
          if (casings) {
            // An invisible border gives no casing. A solid line needs a width of at least 2 and a
            // border of at least 0.5, and a dashed tunnel gets one only if the style's own line is
            // dashed too.
            if (!LinePaintShows(line.borderColor))
              skip = true;
            else if (!line.dashArray)
              skip = !(line.width >= 2 && line.borderWidth >= 0.5);
            else if (RouteBits(*object) == FeatureInfo::KTunnel)
              skip = !style.line.dashArray;
            if (!skip) {
              // Casings are always solid.
              m_gc->SetPaint(line.borderColor);
              m_pen.width = line.width;
              // A round cap would reach past the point where a truncated line was cut, so such
              // lines end flat, as do casings above level 0.
              m_pen.cap = truncation || store.Level() > 0 ? LineCap::Butt : LineCap::Round;
              m_gc->SetPen(m_pen);
            }
          } else {
            m_gc->SetPaint(line.color);
            // The casing has the full width and the line leaves the border free on both sides: a
            // width of 10 with a border of 1 gives 8.
            m_pen.width = line.borderWidth > 0 ? line.width - 2 * line.borderWidth : line.width;
            m_pen.dashArray = line.dashArray;
            // Round caps would lengthen every dash and close up the gaps.
            m_pen.cap = truncation || line.dashArray ? LineCap::Butt : LineCap::Round;
            m_gc->SetPen(m_pen);
            if (line.highlights) anyHighlights = true;
          }
        }
        if (skip) continue;

        const MPath& path = TruncatedObject(*object, line.truncationAtStart, line.truncationAtEnd, truncated);
        const Text override = object->StringAttributes().Attribute(casings ? KLineBorderColorKey : KLineColorKey);
        // An object can carry a colour of its own. The style's paint is put back right after the
        // stroke, because the next object of the same style does not set it again.
        if (!override.IsEmpty()) m_gc->SetColor(Color(override));
        m_gc->DrawStroke(path, nullptr, false);
        if (!override.IsEmpty()) m_gc->SetPaint(casings ? line.borderColor : line.color);
        if (casings || (line.symbolFlags & SymbolFlag::PlacedLikeLabel)) continue;

        const uint32_t raw = object->FeatureInfo().RawValue();
        const bool road = (raw & 3) != 0;
        bool symbols = false;
        // One-way arrows are drawn only on roads marked as one-way; other repeated symbols need no
        // such mark.
        if (line.repeatedSymbol &&
            (!(line.symbolFlags & SymbolFlag::OneWayArrow) || (road && (raw & FeatureInfo::KOneWay)))) {
          // Drawing symbols may change the paint, which the next object of this style expects to
          // find as it was.
          const Paint saved = m_gc->CurrentPaint();
          const bool reversed = road && (raw & FeatureInfo::KOneWayBackward);
          line.repeatedSymbol->DrawRepeated(*m_gc, m_labelGc, path, reversed, line.symbolFlags, line.symbolGap,
                                            line.symbolColor);
          m_gc->SetPaint(saved);
          symbols = true;
        }
        if (line.startSymbol || line.endSymbol) {
          const Paint saved = m_gc->CurrentPaint();
          // Every contour gets its own end symbols, set at the ends that remain after truncation.
          for (size_t c = 0; c < path.Contours(); c++)
            DrawEndSymbols(*m_gc, *m_labelGc, path.ContourByIndex(c), line.startSymbol.get(), line.endSymbol.get(),
                           true, line.symbolColor);
          m_gc->SetPaint(saved);
          symbols = true;
        }
        // Symbols may stroke with pens of their own.
        if (symbols) m_gc->SetPen(m_pen);
      }
    }
  }
}

void CMapPainter::DrawBridgeGraphics(const MPath& path, const TBridgeStyle& bridge, int level) {
  if (!(bridge.bridgeBorderWidth > 0) && !(bridge.shadowWidth > 0)) return;
  // From here the test context only answers whether something higher is in the way. The areas must
  // already have been reserved by the first pass of DrawLineObjects.
  m_testZGc->drawingMode = false;
  m_testZGc->level = BridgePriority(level);
  CircularPen pen;
  CIcon* endPath = bridge.endPath.get();
  for (size_t c = 0; c < path.Contours(); c++) {
    const ContourView contour = path.ContourByIndex(c);
    if (contour.Points() < 2) continue;
    if (bridge.shadowWidth > 0 && LinePaintShows(bridge.shadow)) {
      pen.width = bridge.shadowWidth;
      pen.cap = LineCap::Butt;
      m_gc->SetPen(pen);
      m_gc->SetPaint(bridge.shadow);
      // The matrix only moves the shadow and leaves its shape as it is.
      const AffineTransform offset(1, 0, 0, 1, bridge.shadowOffsetX, bridge.shadowOffsetY);
      m_gc->DrawStroke(contour, &offset, false);
    }
    if (!(bridge.bridgeBorderWidth > 0)) continue;
    m_sides.CreateSides(contour, bridge.bridgeWidth, nullptr);
    // Both sides are needed, and a contour that does not yield them gets no border.
    if (m_sides.Contours() < 2) continue;
    for (size_t s = 0; s < 2; s++) {
      const ContourView side = m_sides.ContourByIndex(s);
      pen.width = bridge.bridgeBorderWidth;
      pen.cap = LineCap::Round;
      // Paint and pen are set for each side anew, since the end symbols of the first side may have
      // changed them. Both contexts share one pen, so the area tested is the area drawn.
      m_gc->SetPaint(bridge.border);
      m_gc->SetPen(pen);
      m_testZGc->SetPen(pen);
      // A side that would cross something higher (another bridge over this
      // one) is left out.
      if (m_testZGc->DrawStroke(side, nullptr, false) != KErrorNone) continue;
      // The end symbols are tested before anything is drawn, so a side whose ends are refused is
      // left out as a whole. Without an end symbol this gives 0.
      if (DrawEndSymbols(*m_testZGc, *m_labelGc, side, endPath, endPath, true, Color(0)) != 0) continue;
      m_gc->DrawStroke(side, nullptr, false);
      if (endPath) DrawEndSymbols(*m_gc, *m_labelGc, side, endPath, endPath, true, Color(0));
    }
  }
}

// The flags choose the parts to draw, so that the caller can put the borders of all lines beneath
// the first fill.
void CMapPainter::DrawLineHighlights(const CMapLevelStore& level, size_t first, size_t last, bool borders, bool fills,
                                     bool symbols) {
  const auto& stores = level.Layers();
  for (size_t i = first; i < last; i++) {
    const CMapLayerStore& store = *stores[i];
    const CLayerStyle& layer = *m_style->layers[store.LayerIndex()];
    const size_t count = std::min(store.ObjectStyleCount(), layer.styles.size());
    for (size_t s = 0; s < count; s++) {
      const TObjectStyle& style = layer.styles[s]->style;
      const MapObjectList& list = store.ObjectList(s, MapObjectType::Line);
      if (list.empty() || !style.line.highlights) continue;
      // In a pass for borders alone, a style whose chain of highlights has no border is passed
      // over without visiting its objects.
      if (borders && !fills && !symbols) {
        bool anyBorder = false;
        for (const THighlightStyle* h = style.line.highlights.get(); h && !anyBorder; h = h->next.get())
          anyBorder = h->borderWidth != 0;
        if (!anyBorder) continue;
      }
      for (const std::unique_ptr<MapObject>& object : list) {
        CheckDrawInterrupt();
        DrawLineHighlightsForOneObject(style, *object, borders, fills, symbols);
      }
    }
  }
}

void CMapPainter::DrawLineHighlightsForOneObject(const TObjectStyle& style, const MapObject& object, bool borders,
                                                 bool fills, bool symbols) {
  const TLineStyle& line = ObjectLineStyle(style, object);
  const uint32_t raw = object.FeatureInfo().RawValue();
  const bool road = (raw & 3) != 0;
  const bool tunnel = (raw & 3) == FeatureInfo::KTunnel;
  Outline truncated;
  for (const THighlightStyle* h = line.highlights.get(); h; h = h->next.get()) {
    // The cuts of the line and of the highlight add up: 2 and 3 pixels cut 5 pixels, or 320.
    const MPath& path = TruncatedObject(object, line.truncationAtStart + h->truncationAtStart,
                                        line.truncationAtEnd + h->truncationAtEnd, truncated);
    // CreateSides takes the width between both sides, so the distance is doubled: 3 pixels to one
    // side means sides 6 apart. The sign only chooses the side.
    double distance = 2 * h->distance;
    size_t side = distance < 0 ? 1 : 0;
    distance = std::fabs(distance);
    bool reversed = false;
    if (OffsetLineSidesSwapped(object.FeatureInfo())) {
      // Swapping turns the choice round, so a negative distance on a swapped line ends up at side
      // 0 again. The repeated symbols are reversed to match.
      side ^= 1;
      reversed = true;
    }
    CircularPen pen;
    pen.width = h->width;
    pen.cap = LineCap::Round;
    pen.dashArray = h->dashArray;
    m_gc->SetPen(pen);
    const bool fade = h->centreLine && tunnel;
    // A centre line in a tunnel is blended towards white by the style's fade. This uses the plain
    // colour of the paint, not its paint server.
    auto setPaint = [&](const Paint& paint) {
      if (!fade) return m_gc->SetPaint(paint);
      Color color = paint.color;
      color.Blend(Color(0xFFFFFFFF), style.tunnel.fade);
      m_gc->SetColor(color);
    };
    for (size_t c = 0; c < path.Contours(); c++) {
      ContourView drawn = path.ContourByIndex(c);
      // It is declared outside the condition because the view that is drawn may refer to it until
      // the end of the loop body.
      Contour smoothed;
      if (distance != 0) {
        // The distance is already doubled here, so a factor of 32 gives 64 units for each pixel of
        // the original offset: 3 pixels smooth by 192.
        smoothed = drawn.Smooth(32 * distance);
        m_sides.CreateSides(smoothed.ContourByIndex(0), distance, nullptr);
        // If the wanted side could not be made, the highlight follows the smoothed middle line
        // instead.
        drawn = side < m_sides.Contours() ? m_sides.ContourByIndex(side) : smoothed.ContourByIndex(0);
      }
      if (borders && h->borderWidth > 0) {
        setPaint(h->borderColor);
        pen.width = h->width;
        m_gc->SetPen(pen);
        m_gc->DrawStroke(drawn, nullptr, false);
      }
      if (fills && h->width > 0) {
        setPaint(h->color);
        // The fill leaves the border visible on both sides: a width of 10 with a border of 2 gives
        // 6.
        pen.width = h->borderWidth > 0 ? h->width - 2 * h->borderWidth : h->width;
        m_gc->SetPen(pen);
        m_gc->DrawStroke(drawn, nullptr, false);
      }
      if (symbols && h->repeatedSymbol && !(h->symbolFlags & SymbolFlag::PlacedLikeLabel) &&
          ((road && (raw & FeatureInfo::KOneWay)) || !(h->symbolFlags & SymbolFlag::OneWayArrow)))
        h->repeatedSymbol->DrawRepeated(*m_gc, m_labelGc, drawn, reversed, h->symbolFlags, h->symbolGap,
                                        h->symbolColor);
    }
  }
}

}  // namespace VeldspireCore
