// CMapPainter: labels along paths: positions chosen along a flattened path
// under successively shorter formattings, and the labels of lines with
// their reservation and their symbols drawn as labels.
#include <algorithm>
#include <cmath>

#include "draw/veldspire_label.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_painter.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// At most this many positions are tried for one label along one path.
constexpr int KMaxPathAttempts = 10;
int32_t PathLabelRound(double value) noexcept {
  return static_cast<int32_t>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
}

// Where the text of a label at its icon starts (its origin on the
// baseline), relative to the icon's point, in the label's own upright
// frame: at the icon's label position, unless a text of the label's width,
// ascent and descent would cover the icon there; it then starts one pixel
// past the icon's far edge, so that the icon stands beside its label and
// never inside it. A turned label (up-vector other than (0, 1)) treats the
// icon as the circle of its reach.
PointFP IconLabelStart(const CLabelInfo& label, bool upright) {
  const CIcon& icon = *label.Icon();
  Point anchor;
  icon.GetLabelPos(anchor);
  Rect bounds;
  icon.GetBounds(bounds);
  double minX = bounds.minX, minY = bounds.minY, maxX = bounds.maxX, maxY = bounds.maxY;
  if (!upright) {
    const double reach = icon.MaxDistanceFromOrigin();
    minX = minY = -reach;
    maxX = maxY = reach;
  }
  PointFP start(anchor.x, anchor.y);
  const bool across = start.y - label.Ascent() < maxY + 1 && start.y + label.Descent() > minY - 1;
  const bool along = start.x < maxX + 1 && start.x + label.Width() > minX - 1;
  if (across && along) start.x = maxX + 1;
  return start;
}

}  // namespace

void CMapPainter::DrawLabelOnPath(CLabelInfo& label, const CFlatPath& path, bool spreadAllowed, bool* drawn) {
  if (drawn) *drawn = false;
  const double length = path.Length();
  if (length > 0 && label.Width() > 3 * length) return;
  TTextBoxParam& param = label.TextParams();
  if (!spreadAllowed) param.flags &= uint8_t(~KTextFlagFitToPath);
  const TLabelStyle& style = *label.LabelStyle();
  const int32_t position = style.position;
  const bool abbreviateAllowed = style.flags & 1;
  bool wrapAllowed = false;
  if (position != KLabelPositionIcon) {
    wrapAllowed = style.flags & 2;
    if (position != KLabelPositionHorizontal) param.path = &path;
  }
  if (!(label.FormatFlags() & KLabelInTextBox) && style.wrapWidth > 0 && label.Width() > style.wrapWidth &&
      wrapAllowed) {
    label.Reformat(m_engine, KLabelInTextBox);
    wrapAllowed = false;
  }
  const uint32_t flags = label.FormatFlags();
  const PointFP& up = m_map.LabelUpVector();
  const double angle = std::atan2(up.x, up.y);
  int attempts = 0;

  for (int stage = 0; stage < 4; stage++) {
    if ((stage == 1 || stage == 3) && !abbreviateAllowed) continue;
    if (stage >= 2 && !wrapAllowed) continue;
    if (stage > 0) label.Reformat(m_engine, flags | (stage == 1 ? 1u : stage == 2 ? 4u : 5u));
    const double width = label.Width();
    if (length > 0 && width > length) continue;

    // The backward and forward candidates start together.
    double start = (length - width) / 2;
    if (label.labelIndex == 1)
      start = 0;
    else if (label.labelIndex == 2)
      start = length - width;
    double backward = start, forward = start;
    bool preferBackward = label.labelIndex != 1;
    bool single = length == 0;
    while (true) {
      double t = 0;
      bool wasBackward = false, wasForward = false;
      if (single) {
        t = 0;
      } else {
        const bool backwardOut = backward <= 0;
        const bool forwardOut = forward + width >= length;
        if (backwardOut && forwardOut) break;
        const bool useBackward = forwardOut || (!backwardOut && preferBackward);
        t = useBackward ? backward : forward;
        wasBackward = backward == t;
        wasForward = forward == t;
      }

      int r = 0;
      if (position == KLabelPositionHorizontal || position == KLabelPositionIcon) {
        const double h = width / 2;
        if (label.Icon()) {
          const PointFP at = path.Point(t);
          Point iconPoint(PathLabelRound(at.x), PathLabelRound(at.y));
          if (m_gc && m_gc->TransformsPoints()) r = m_gc->Transform(iconPoint, 0);
          if (r == 0) {
            const PointFP start = IconLabelStart(label, up.x == 0 && up.y == 1);
            const double c = std::cos(angle), s = std::sin(angle);
            const double lx = start.x * c - start.y * s, ly = start.x * s + start.y * c;
            const Point origin(PathLabelRound(iconPoint.x + lx), PathLabelRound(iconPoint.y + ly));
            r = DrawLabel(label, origin, &iconPoint);
          }
        } else {
          const PointFP q = path.Point(t + h);
          r = DrawLabel(label, Point(PathLabelRound(q.x - h * up.y), PathLabelRound(q.y - h * up.x)), nullptr);
        }
      } else {
        const PointFP p0 = path.Point(t), p1 = path.Point(t + width);
        const PointFP d(p1.x - p0.x, p1.y - p0.y);
        if (PathLabelReadsBackward(d, up)) {
          param.pathStart = length - t - width;
          param.flags |= KTextFlagReversePath;
        } else {
          param.pathStart = t;
          param.flags &= uint8_t(~KTextFlagReversePath);
        }
        r = DrawLabel(label, Point(0, 0), nullptr);
      }
      if (r == 0) {
        if (drawn) *drawn = true;
        return;
      }
      if (++attempts >= KMaxPathAttempts) return;
      if (single) break;
      if (wasBackward) backward = t - width - 1;
      if (wasForward) forward = t + width + 1;
      if (label.labelIndex == 0) preferBackward = !preferBackward;
    }
  }
}

bool CMapPainter::PathLabelReadsBackward(const PointFP& along, const PointFP& up) noexcept {
  // The stretch's part to the left of the up vector.
  const double leftward = -along.y * up.x - along.x * up.y;
  // A stretch whose ends lie less than half a pixel apart across the up
  // vector runs along it: a line drawn upright may lean by a fraction of
  // a pixel after projection and rounding.
  if (std::abs(leftward) >= 0.5) return leftward > 0;
  // Along it the label reads left to right on the screen, or downwards
  // where the stretch is upright on the screen too.
  if (std::abs(along.x) >= 0.5) return along.x < 0;
  return along.y < 0;
}

void CMapPainter::DrawLabelOnPath(CLabelInfo& label, const MPath& path, bool spreadAllowed, bool* drawn) {
  if (path.Contours() == 0) {
    if (drawn) *drawn = false;
    return;
  }
  const ContourView contour = path.ContourByIndex(0);
  if (contour.Points() < 2) return;
  m_flatPath.Set(contour, 6, 1.0, nullptr);
  DrawLabelOnPath(label, m_flatPath, spreadAllowed, drawn);
}

void CMapPainter::DrawLineLabel(CLabelInfo& label, const MPath& contour, FeatureInfo featureInfo) {
  const TLineStyle& line = *label.LineStyle();
  const int size = label.LabelFont().Size();
  const bool perspective = m_gc && m_gc->TransformsPoints();
  auto simplified = [&](double area) {
    Outline copy(contour);
    for (size_t c = 0; c < copy.Contours(); c++) copy.ContourAt(c).Simplify(area);
    return copy;
  };
  const double threshold = double(64 * size) * double(64 * size);
  const bool simplify = size >= 1 && line.width < size;
  Outline path = simplify ? simplified(threshold) : Outline(contour);
  if (line.truncationAtStart != 0 || line.truncationAtEnd != 0)
    path = path.TruncatedPath(64 * line.truncationAtStart, 64 * line.truncationAtEnd);

  DrawResult r = 0;
  const TObjectStyle* objectStyle = label.ObjectStyle();
  if (objectStyle && objectStyle->DrawsLabel() && !label.LabelText().IsEmpty()) {
    TGraphicsContextTransformer transformer(m_gc);
    if (perspective) path = path.TransformedPath(r, transformer, 6);
    bool drawn = false;
    DrawLabelOnPath(label, path, true, &drawn);
    if (!drawn && simplify) {
      path = simplified(1.5 * threshold);
      if (perspective) path = path.TransformedPath(r, transformer, 6);
      DrawLabelOnPath(label, path, true, &drawn);
    }
    if (drawn && !label.allowOtherLabels) {
      m_testZGc->drawingMode = true;
      m_testZGc->level = 1;
      CircularPen pen;
      pen.width = line.width;
      pen.cap = LineCap::Round;
      pen.join = LineJoin::Round;
      pen.miterLimit = 2;
      m_testZGc->SetPen(pen);
      r = m_testZGc->DrawStroke(path, nullptr, false);
      m_testZGc->drawingMode = false;
      m_testZGc->level = 0;
    }
    if (perspective && r == KLabelPointNotShown) r = 0;
  }
  if (r != 0 || !(line.symbolFlags & SymbolFlag::PlacedLikeLabel) || !m_gc) return;

  if (line.repeatedSymbol) {
    const bool arrow = line.symbolFlags & SymbolFlag::OneWayArrow;
    const uint32_t bits = featureInfo.RawValue();
    const bool road = (bits & 3) != 0;
    const bool oneWay = bits & FeatureInfo::KOneWay;
    bool draw = !arrow, reversed = false;
    if (road) {
      draw = oneWay || !arrow;
      reversed = oneWay && (bits & FeatureInfo::KOneWayBackward);
    }
    if (draw)
      line.repeatedSymbol->DrawRepeated(*m_gc, m_labelGc, path, reversed, line.symbolFlags, line.symbolGap,
                                        line.symbolColor);
  }
  if (line.startSymbol || line.endSymbol) {
    const Paint paint = m_gc->CurrentPaint();
    for (size_t c = 0; c < path.Contours(); c++)
      DrawEndSymbols(*m_gc, *m_labelGc, path.ContourByIndex(c), line.startSymbol.get(), line.endSymbol.get(), true,
                     line.symbolColor);
    m_gc->SetPaint(paint);
  }
}

}  // namespace VeldspireCore
