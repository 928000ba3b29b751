// CMapPainter: the labels of one object of the label pass: the single
// test-and-draw step of a label, labels at points and beside icons, and
// labels inside polygons.
#include <algorithm>
#include <cmath>
#include <span>

#include "draw/veldspire_label.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_placed_label.h"
#include "geometry/veldspire_line.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_glyph_log.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_textbox.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// Places the labels of one object at a time, and each attempt runs from cheap tests to a final
// reservation. PlaceObjectLabels fills one or two label records and sends them on by object type:
// points to DrawPointLabel, contours of lines to DrawLineLabel, polygons to DrawPolygonLabel. Text
// beside a point or icon is tried place by place through DrawLabel, while text in a polygon
// follows a path found inside it. A status of 0 means success and anything else a refusal, which
// lets the callers go on to the next place. The label contexts, the list of texts already placed
// and the band shape are shared by these steps, so tests must come before reservations.
constinit const Text KLabelCentreKey(u"_c");

// Reads a decimal integer (an optional sign, then digits) at `position`;
// false when there is none or it leaves the 32-bit range.
bool ReadLabelCoordinate(const MString& text, size_t& position, int64_t& value) {
  // The position moves on past the sign and the digits read, so the caller finds it at the first
  // character that is not part of the number.
  const size_t length = text.Length();
  bool negative = false;
  if (position < length && (text[position] == '-' || text[position] == '+')) negative = text[position++] == '-';
  const size_t start = position;
  int64_t result = 0;
  while (position < length && text[position] >= '0' && text[position] <= '9') {
    result = result * 10 + (text[position++] - '0');
    // The limit is one above INT32_MAX so that -2147483648 can still be read, since the sign is
    // applied only afterwards. Checking after each digit also keeps the 64-bit sum from
    // overflowing, however long the run of digits is.
    if (result > int64_t(INT32_MAX) + 1) return false;
  }
  // A sign with no digit after it is not a number.
  if (position == start) return false;
  value = negative ? -result : result;
  // This turns away +2147483648, which the check in the loop lets through.
  return value >= INT32_MIN && value <= INT32_MAX;
}

// One candidate place of a label beside a box: for a text of width W,
// ascent A and descent D beside a box of half extents (hx, hy) with gap m
// the origin relative to the box centre is (b (hx + m) + a W,
// d A + c D + e (hy + m)).
struct TLabelPlace {
  // With y growing downwards, e = -1 with c = -1 lifts the baseline by the descent, so the bottom
  // of the text meets the top of the box. In the same way e = 1 with d = 1 lowers it by the
  // ascent. The factor a slides the text sideways by a share of its own width: -0.5 centres it, -1
  // ends it at the anchor.
  double a, b, c, d, e;
};

// Right, left, above and below centred, then above and below shifted right
// and left.
constexpr TLabelPlace KIconLabelPlaces[] = {
    {0, 1, 0, 0, 0},       {-1, -1, 0, 0, 0},   {-0.5, 0, -1, 0, -1},  {-0.5, 0, 0, 1, 1},
    {-0.25, 0, -1, 0, -1}, {-0.25, 0, 0, 1, 1}, {-0.75, 0, -1, 0, -1}, {-0.75, 0, 0, 1, 1},
};
// Centred on the point.
constexpr TLabelPlace KPointLabelPlace[] = {{-0.5, 0, 0, 0, 0}};

// Clamping comes before the cast because converting a double outside the 32-bit range is
// undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t LabelRound(double value) noexcept {
  return static_cast<int32_t>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
}

bool IsUpright(const PointFP& up) noexcept { return up.x == 0 && up.y == 1; }

// The ink of the glyphs logged since `start`: for each glyph the box of its
// pixels covered at least half, and the box of them all.
void LoggedGlyphInk(const CGlyphLog& log, int start, std::vector<Rect>& glyphs, Rect& bounds) {
  log.ForEachSince(start, [&](const TLoggedGlyph& entry) {
    const Bitmap& bitmap = *entry.bitmap;
    const bool bits = bitmap.Type() == BitmapType::KMono1Bit;
    const bool bytes = bitmap.Type().BitsPerPixel() == 8;
    // Bitmaps without data, or with neither 1 nor 8 bits per pixel, add no ink.
    if (!bitmap.Data() || (!bits && !bytes)) return;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (uint32_t y = 0; y < bitmap.Height(); y++) {
      const uint8_t* row = bitmap.Row(y);
      for (uint32_t x = 0; x < bitmap.Width(); x++) {
        // In a 1-bit row the leftmost pixel is the highest bit: x = 10 is read from byte 1 with
        // the mask 0x20. In an 8-bit row 128 is the first value that counts as half covered.
        const bool inked = bits ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] >= 128;
        if (!inked) continue;
        minX = std::min(minX, int32_t(x));
        // The maximum is one past the last inked pixel, so a single pixel gives a box of width 1
        // rather than an empty one.
        maxX = std::max(maxX, int32_t(x) + 1);
        minY = std::min(minY, int32_t(y));
        maxY = std::max(maxY, int32_t(y) + 1);
      }
    }
    // Without any inked pixel the limits keep their starting values, and the glyph gets no box.
    if (minX > maxX) return;
    const Rect ink(entry.position.x + minX, entry.position.y + minY, entry.position.x + maxX, entry.position.y + maxY);
    glyphs.push_back(ink);
    // The first box replaces the empty bounds instead of being merged with them, or the position
    // of the empty rectangle would stretch the result.
    bounds = bounds.IsEmpty() ? ink
                              : Rect(std::min(bounds.minX, ink.minX), std::min(bounds.minY, ink.minY),
                                     std::max(bounds.maxX, ink.maxX), std::max(bounds.maxY, ink.maxY));
  });
}

}  // namespace

// The text must match exactly, and the distance is a strict limit: a copy exactly that far away
// does not count as near. Both points must be in the same projected metres that DrawLabel passes
// to Add.
bool TPlacedLabelTexts::Near(const MString& text, const PointFP& metres, double distance) const {
  const auto found = m_places.find(String(text));
  if (found == m_places.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const PointFP& placed) {
    return std::hypot(placed.x - metres.x, placed.y - metres.y) < distance;
  });
}

void TPlacedLabelTexts::Add(const MString& text, const PointFP& metres) { m_places[String(text)].push_back(metres); }

// Lengthens the line by the extension at both ends, but to no more than maxRatio times its length.
// A line of 100 with an extension of 40 and a ratio of 1.5 would reach 180, so the extension is
// cut to (150 - 100) / 2 = 25. A ratio below 1 makes the extension negative and shortens the line
// about its middle.
double ExtendLine(OutlinePoint* out, const Line& line, double extension, double maxRatio) {
  const LineFP straight(PointFP(line.start.x, line.start.y), PointFP(line.end.x, line.end.y));
  const double length = straight.Length();
  if (2 * extension + length > maxRatio * length) extension = (maxRatio * length - length) / 2;
  const PointFP a = straight.PointAtLength(-extension);
  const PointFP b = straight.PointAtLength(length + extension);
  out[0] = OutlinePoint(Point(LabelRound(a.x), LabelRound(a.y)));
  out[1] = OutlinePoint(Point(LabelRound(b.x), LabelRound(b.y)));
  return LabelRound(b.x);
}

// Gives the display point that anchors a polygon's label, read from an attribute of the object.
// There is none when the style's once is below 1, or when the attribute is absent or does not hold
// two readable numbers.
std::optional<Point> CMapPainter::PolygonLabelPosition(const TLabelStyle& labelStyle, const MapObject& object) const {
  if (labelStyle.once < 1) return std::nullopt;
  const Text centre = object.StringAttributes().Attribute(KLabelCentreKey);
  if (centre.IsEmpty()) return std::nullopt;
  // For "-12,34" the first read stops at index 3, the separator. The step over it leads to index
  // 4, where 34 is read. A text that ends after the first number steps past its length and is
  // refused, and whatever follows the second number is ignored.
  size_t position = 0;
  int64_t x = 0, y = 0;
  if (!ReadLabelCoordinate(centre, position, x)) return std::nullopt;
  // One separating character, then the second number.
  if (++position > centre.Length() || !ReadLabelCoordinate(centre, position, y)) return std::nullopt;
  Point display;
  m_map.ViewTransform().Project(Point(int32_t(x), int32_t(y)), display, true);
  return display;
}

// Both label records are members that are filled anew for each object, so nothing may hold on to
// them after this call. The main label goes before the extra one, and the extra one can stand
// alone when the main label has nothing to draw.
void CMapPainter::PlaceObjectLabels(const TObjectStyle& style, const TLabelStyle& labelStyle,
                                    const TLineStyle& lineStyle, const MapObject& object, bool everyObject) {
  CLabelInfo& first = *m_label;
  CLabelInfo& extra = *m_extraLabel;
  first.Set(m_map, &style, &labelStyle, lineStyle, object);
  extra.Set(m_map, &style, labelStyle.extra.get(), lineStyle, object);
  CLabelInfo* labels[2] = {nullptr, nullptr};
  size_t count = 0;
  // With everyObject set the main label is kept even when it has nothing to draw. It still needs a
  // label style, because the drawing methods dereference it without a check.
  if ((!first.NothingToDraw() || everyObject) && first.LabelStyle()) {
    labels[count++] = &first;
    if (!extra.NothingToDraw()) {
      labels[count++] = &extra;
      // A pair must not block itself: the first lets others on, the second
      // takes over its reservation.
      first.labelIndex = 1;
      extra.labelIndex = 2;
      if (!first.allowOtherLabels) {
        first.allowOtherLabels = true;
        extra.allowOtherLabels = false;
      }
    }
  } else if (!extra.NothingToDraw()) {
    labels[count++] = &extra;
  }

  for (size_t i = 0; i < count; i++) {
    CLabelInfo& label = *labels[i];
    switch (object.Type()) {
      case MapObjectType::Point: {
        if (object.Contours() == 0) break;
        const ContourView contour = object.ContourByIndex(0);
        if (contour.Points() == 0) break;
        const Point p = contour.Point(0).ToPoint();
        // A second point gives the direction the icon is turned to. Without one both points are
        // equal, which the icon methods take to mean upright.
        const Point q = contour.Points() >= 2 ? contour.Point(1).ToPoint() : p;
        DrawPointLabel(label, p, q, m_drawParam ? m_drawParam->allowPartlyOutside : true);
        break;
      }
      case MapObjectType::Line:
        for (size_t c = 0; c < object.Contours(); c++)
          DrawLineLabel(label, object.ContourByIndex(c), object.FeatureInfo());
        break;
      case MapObjectType::Polygon: {
        // This is worked out for each label anew, since the main and the extra label have styles,
        // and so values of once, of their own.
        const std::optional<Point> position = PolygonLabelPosition(*label.LabelStyle(), object);
        DrawPolygonLabel(label, object, position ? &*position : nullptr);
        break;
      }
      default:
        break;
    }
  }
}

// Tests the glyphs, the repeat distance, the band, the icon and the triangle in turn, and only
// then reserves and draws. The origin and the icon point are in whole pixels, while shapes and
// icon positions are in 64ths.
int CMapPainter::DrawLabel(CLabelInfo& label, const Point& origin, const Point* iconPoint) {
  // An empty text with no icon point counts as success, so a caller that tries several places
  // stops at the first.
  if (!iconPoint && label.LabelText().IsEmpty()) return 0;
  const TLabelStyle& style = *label.LabelStyle();
  const bool atIcon = style.position == KLabelPositionIcon;
  Point position = origin;
  if (atIcon) position = Point(position.x + style.iconLabelOffsetX, position.y + style.iconLabelOffsetY);

  // The glyphs, tested and logged.
  const CGlyphLog& glyphLog = *m_map.EngineServices().glyphLog;
  // The index is taken before the text is drawn, so that the glyphs of this label can be told from
  // those logged by earlier ones.
  const int logStart = glyphLog.Index();
  Rect textBounds;
  int r = label.DrawText(*m_testLabelGc, position, textBounds);
  const bool mayOverhang = m_drawParam ? m_drawParam->allowPartlyOutside : true;
  // Glyphs wholly outside the test context are passed over without a test
  // (nothing of them can show), so text reaching past the display is found
  // by its bounds. Where nothing may overhang, the text's glow must stay
  // inside too, or it would be cut at the edge.
  if ((r == 0 || r == KTextStatusNoGlyph) && !textBounds.IsEmpty()) {
    const int64_t reach =
        mayOverhang ? 0 : GlowReach(style.glowColor, style.glowWidth, PointFP(style.glowOffsetX, style.glowOffsetY));
    const Rect& display = m_testLabelGc->Bounds();
    // The sums are made in 64 bits so that a box near the 32-bit limits cannot wrap round and seem
    // to lie inside. With a display from 0 to 256, text starting at 3 and a glow reach of 5 gives
    // -2 and is refused.
    const int64_t minX = int64_t{textBounds.minX} - reach, minY = int64_t{textBounds.minY} - reach;
    const int64_t maxX = int64_t{textBounds.maxX} + reach, maxY = int64_t{textBounds.maxY} + reach;
    if (minX < display.minX || minY < display.minY || maxX > display.maxX || maxY > display.maxY)
      r = KLabelTestOutside;
    else if (!mayOverhang && CrossesBlockSeam(minX, minY, maxX, maxY))
      r = KLabelTestOutside;
  }
  // A label at its icon may reach partly outside the drawing bounds, unless
  // the drawing allows nothing to overhang them (tiles and meta tiles,
  // whose neighbours would not draw the rest of it).
  if (!(r == 0 || r == KTextStatusNoGlyph || (r == KLabelTestOutside && atIcon && mayOverhang))) return r;

  // Repeats: a text already placed nearer than the style's repeat
  // distance, measured between the middles of the two texts on the ground,
  // is not placed again.
  PointFP middle;
  // A repeat distance of zero or less switches the check off.
  const bool repeats = style.duplicate > 0;
  // The repeat distance is one on the ground: in projected metres it is
  // longer by the projection's scale at the view's centre.
  if (repeats && !(m_projectedMetresPerMetre > 0)) m_projectedMetresPerMetre = m_map.DistortionFactor();
  // A repeat distance of 500 metres at a factor of 1.5 becomes 750 projected metres. The factor is
  // kept in a member and computed only while it is not yet positive.
  const double repeat = repeats ? style.duplicate * m_projectedMetresPerMetre : 0;
  MPlacedLabelLog* const log = m_map.PlacedLabelLog();
  if (repeats || log) {
    // Text without bounds is measured from its origin instead of its middle.
    const PointFP centre = textBounds.IsEmpty() ? PointFP(position.x, position.y)
                                                : PointFP((double(textBounds.minX) + textBounds.maxX) / 2,
                                                          (double(textBounds.minY) + textBounds.maxY) / 2);
    middle = m_map.ConvertPoint(centre, CoordType::Display, CoordType::MapMeter, m_gc);
    if (repeats && m_placedLabelTexts.Near(label.LabelText(), middle, repeat)) return KLabelTestOverlap;
  }

  // The band of spread-out text, in 64ths of a pixel.
  const TTextBoxParam& param = label.TextParams();
  const double width = label.Width();
  bool hasBand = false;
  std::unique_ptr<Contour> band;
  const bool spread = param.flags & KTextFlagFitToPath;
  // The glyph test sees only the letters themselves. Spread text therefore also claims a band
  // along its whole width, or another label could settle in the gaps.
  if (spread || param.letterSpacing > 0 || param.wordSpacing > 0) {
    if (param.path) {
      // Fitted text is centred on the path: a path of 300 and a width of 100 start the band at
      // 100. Other text starts at pathStart, counted from the far end on a reversed path: with
      // pathStart 20 that is 300 - 20 - 100 = 180.
      double start = (param.path->Length() - width) / 2;
      if (!spread)
        start = (param.flags & KTextFlagReversePath) ? param.path->Length() - param.pathStart - width : param.pathStart;
      band = param.path->SubPath(start, width);
      if (band) {
        for (size_t i = 0; i < band->Points(); i++) {
          OutlinePoint& point = band->OutlinePointData()[i];
          // The path is in pixels and the shape in 64ths. The point type is carried over so that
          // curves stay curves.
          point = OutlinePoint(Point(LabelRound(point.x * 64.0), LabelRound(point.y * 64.0)), point.type);
        }
      }
    } else {
      band = std::make_unique<Contour>();
      band->AppendPoint(OutlinePoint(Point(position.x * 64, position.y * 64)));
      band->AppendPoint(OutlinePoint(Point(LabelRound((position.x + width) * 64.0), position.y * 64)));
    }
    // A band with fewer than two points has no length to stroke, and the label goes on without
    // one.
    if (band && band->Points() >= 2) {
      CircularPen pen;
      pen.cap = LineCap::Butt;
      pen.join = LineJoin::Round;
      pen.miterLimit = 2;
      pen.width = label.LabelFont().Size() + 2;
      // A text box needs room for all its lines: font size 12 and two lines give (12 + 2) * 2 =
      // 28.
      if (const CTextBox* box = label.TextBox()) pen.width *= double(box->LineCount());
      m_band.Create(*band, pen, &m_drawingRect);
      // The band is only tried in the test context here. The same shape, kept in the member, is
      // reserved in the label context once the other tests have passed.
      r = m_testLabelGc->DrawShape(m_band);
      if (r != 0) return r;
      hasBand = true;
    }
  }

  // The icon placed with the label and the pointer triangle are tested
  // before anything is reserved, so that a label refused here leaves no
  // trace behind.
  Point iconAt;
  bool drawIcon = false;
  if (atIcon && label.Icon() && iconPoint) {
    iconAt = Point(iconPoint->x * 64, iconPoint->y * 64);
    r = TestIcon(label, iconAt, iconAt);
    // An icon that falls outside is left out and the text goes on alone, but any other refusal
    // drops the whole label.
    if (r != 0 && r != KLabelTestOutside) return r;
    drawIcon = r == 0;
  }
  if (label.hasTriangle) {
    r = m_labelGc->TestShapeZ(label.triangle, 1);
    if (r != 0) return r;
  }

  if (hasBand) {
    // The band goes first because this step can still refuse the label, and by then neither the
    // icon is drawn nor the text remembered.
    r = m_labelGc->DrawShapeZ(m_band, 1);
    if (r != 0) return r;
  }
  if (drawIcon) DrawIcon(label, iconAt, iconAt);
  // The text is remembered only after these tests, so a refused label does not keep a later copy
  // of the same text away.
  if (repeats) m_placedLabelTexts.Add(label.LabelText(), middle);

  // The glyphs tested are those logged so far: finishing may log more (a
  // text box drawn again into the label's own bitmap).
  TPlacedLabel placed;
  if (log) {
    placed.text = String(label.LabelText());
    placed.middle = middle;
    placed.repeatMetres = std::max(style.duplicate, 0);
    placed.onPath = param.path != nullptr && style.position != KLabelPositionHorizontal;
    LoggedGlyphInk(glyphLog, logStart, placed.glyphs, placed.bounds);
  }
  const bool transformed = m_gc ? m_gc->EnableTransform(true) : false;
  r = label.FinishDrawingLabel(*m_labelGc, position, textBounds, logStart);
  if (m_gc) m_gc->EnableTransform(transformed);
  // The record is filled before finishing but handed over only on success, so the log does not
  // hear of a label that was refused at the end.
  if (r == 0 && log) log->OnPlaced(placed);
  return r;
}

// Takes both points in 64ths of a pixel; the second is the one the icon is turned towards. The
// icon is tested first, then the text is placed beside it, and the icon is drawn last, because a
// style with needsLabel shows the icon only together with its text.
void CMapPainter::DrawPointLabel(CLabelInfo& label, const Point& point, const Point& labelPoint,
                                 bool allowIconOverhang) {
  const TObjectStyle& style = *label.ObjectStyle();
  const TLabelStyle& labelStyle = *label.LabelStyle();
  const bool drawsLabels = style.DrawsLabel();
  Rect iconBounds;
  bool hasIconBounds = false;
  Point iconPoint = point;
  Point anchor = labelPoint;
  int h = 0;
  if (label.Icon()) {
    if (labelStyle.position == KLabelPositionIcon && drawsLabels) {
      // Two equal points make a path of no length, so a label at its icon can share the code for
      // labels on paths.
      const Point ends[2] = {point, point};
      const ContourView path(ends, 2, false);
      DrawLabelOnPath(label, path, true, nullptr);
      return;
    }
    if (m_gc && (m_gc->Transform(iconPoint, 6) != 0 || m_gc->Transform(anchor, 6) != 0)) return;
    label.Icon()->GetBounds(iconBounds);
    const Point pixel(iconPoint.x >> 6, iconPoint.y >> 6);
    iconBounds = Rect(iconBounds.minX + pixel.x, iconBounds.minY + pixel.y, iconBounds.maxX + pixel.x,
                      iconBounds.maxY + pixel.y);
    if (!allowIconOverhang && m_gc && m_gc->Bounds().Contains(pixel)) {
      // The icon moves into the drawing, or in a block of tiles into the
      // block of its point, which every drawing of the grid finds alike.
      const Rect area = BlockAt(pixel);
      int32_t dx = 0, dy = 0;
      // An icon from 250 to 270 in a block from 0 to 256 gets dx = -14 and ends at 236 to 256.
      // Only one side is corrected on each axis, and the left or top edge takes precedence.
      if (iconBounds.minX < area.minX)
        dx = area.minX - iconBounds.minX;
      else if (iconBounds.maxX > area.maxX)
        dx = area.maxX - iconBounds.maxX;
      if (iconBounds.minY < area.minY)
        dy = area.minY - iconBounds.minY;
      else if (iconBounds.maxY > area.maxY)
        dy = area.maxY - iconBounds.maxY;
      iconBounds = Rect(iconBounds.minX + dx, iconBounds.minY + dy, iconBounds.maxX + dx, iconBounds.maxY + dy);
      iconPoint = Point(iconPoint.x + dx * 64, iconPoint.y + dy * 64);
      // The turning point moves with the icon, which keeps its direction, and keeps the two points
      // equal for an upright icon.
      anchor = Point(anchor.x + dx * 64, anchor.y + dy * 64);
    }
    h = TestIcon(label, iconPoint, anchor);
    // When the text is not wanted, or the point lies outside the drawing, the icon may still be
    // drawn alone, unless the style needs the label.
    if (!(drawsLabels && m_drawingRect.Contains(point))) {
      if (h == 0 && !style.needsLabel) DrawIcon(label, iconPoint, anchor);
      return;
    }
    hasIconBounds = true;
  } else {
    if (!drawsLabels || !m_drawingRect.Contains(point)) return;
  }

  if (label.LabelText().IsEmpty()) {
    if (h == 0 && label.Icon() && !style.needsLabel) DrawIcon(label, iconPoint, anchor);
    return;
  }
  // An icon that was refused takes its text with it.
  if (h != 0) return;
  if (!hasIconBounds) {
    // Adding 32 before the shift rounds to the nearest pixel: 100 is 1.56 pixels and becomes 2.
    // The resulting box has no size, so the text is placed around the bare point.
    Point pixel((point.x + 32) >> 6, (point.y + 32) >> 6);
    if (m_gc && m_gc->Transform(pixel, 0) != 0) return;
    iconBounds = Rect(pixel.x, pixel.y, pixel.x, pixel.y);
  }
  const int m = DrawLabelBesideIcon(label, iconBounds, point);
  if (label.Icon() && (m == 0 || !style.needsLabel)) DrawIcon(label, iconPoint, anchor);
}

// Tries every place with the text as it stands before changing its form, then again abbreviated,
// wrapped, and both, as far as the style allows. The first place that succeeds ends the search;
// otherwise the status of the last attempt is returned.
int CMapPainter::DrawLabelBesideIcon(CLabelInfo& label, const Rect& bounds, const Point& point) {
  const TLabelStyle& style = *label.LabelStyle();
  bool wrapAllowed = (style.flags & 2) && style.position != KLabelPositionIcon;
  const bool abbreviateAllowed = style.flags & 1;
  uint32_t flags = label.FormatFlags();
  // Text wider than wrapWidth is wrapped at once. The wrapping passes are then switched off, and
  // the flags are read again so that a later abbreviation keeps the text box.
  if (!(flags & KLabelInTextBox) && style.wrapWidth > 0 && label.Width() > style.wrapWidth && wrapAllowed) {
    label.Reformat(m_engine, KLabelInTextBox);
    wrapAllowed = false;
    flags = label.FormatFlags();
  }
  const bool emptyBox = bounds.IsEmpty();
  const bool triangle = style.triangleColor.Alpha() != 0 && style.triangleSize >= 1;
  const double gap = triangle ? style.triangleSize : 0;

  const PointFP& up = m_map.LabelUpVector();
  const bool upright = IsUpright(up);
  double hx = bounds.Width() / 2.0, hy = bounds.Height() / 2.0;
  double cosA = 1, sinA = 0;
  if (!upright) {
    // Turned labels use the circle around the box, so the text clears it at any angle: a box of 30
    // by 40 gives 25 in both directions.
    hx = hy = std::hypot(double(bounds.Width()), double(bounds.Height())) / 2;
    // An up vector of zero has no angle and is treated as not turned.
    const double angle = (up.x == 0 && up.y == 0) ? 0 : std::atan2(up.x, up.y);
    cosA = std::cos(angle);
    sinA = std::sin(angle);
  }
  auto rotate = [&](double x, double y) { return PointFP(x * cosA - y * sinA, x * sinA + y * cosA); };
  // A triangle has to point from a side of the box, so it rules out the centred place, which has
  // no side.
  const std::span<const TLabelPlace> places = style.position == KLabelPositionPoint && !triangle
                                                  ? std::span<const TLabelPlace>(KPointLabelPlace)
                                                  : std::span<const TLabelPlace>(KIconLabelPlaces);
  const PointFP centre((bounds.minX + double(bounds.maxX)) / 2, (bounds.minY + double(bounds.maxY)) / 2);

  int result = 0;
  for (int pass = 0; pass < 4; pass++) {
    if (pass == 1 || pass == 3) {
      if (!abbreviateAllowed) continue;
    }
    if (pass >= 2 && !wrapAllowed) continue;
    if (pass > 0) label.Reformat(m_engine, flags | (pass == 1 ? 1u : pass == 2 ? 4u : 5u));
    for (const TLabelPlace& place : places) {
      // The width is read anew here because Reformat changes it between passes. For a box 20 wide
      // and text 50 wide without a gap, the right place starts at 10 and the left one at -60. The
      // extra pixel below makes that 11 and -61, so the text keeps clear of the icon.
      double x = place.b * (hx + gap) + place.a * label.Width();
      double y = place.d * label.Ascent() + place.c * label.Descent() + place.e * (hy + gap);
      if (!emptyBox) {
        x += place.b > 0 ? 1 : place.b < 0 ? -1 : 0;
        y += place.e > 0 ? 1 : place.e < 0 ? -1 : 0;
      }
      const PointFP offset = rotate(x, y);
      if (triangle) {
        const int32_t m = style.triangleSize;
        // The tip is at the origin and the base lies towards the text. A size of 8 gives a depth
        // of 544, or 8.5 pixels, and a base 4 pixels to either side. The loop turns this shape to
        // the left, up or down to suit the place.
        Point corners[3] = {Point(0, 0), Point(64 * m + 32, 32 * m), Point(64 * m + 32, -32 * m)};
        for (Point& c : corners) {
          if (place.b < 0)
            c = Point(-c.x, c.y);
          else if (place.e < 0)
            c = Point(c.y, -c.x);
          else if (place.e > 0)
            c = Point(c.y, c.x);
        }
        // The tip sits on the edge of the box itself, so the shift leaves out the gap, which is
        // the room the triangle fills.
        const PointFP shift = rotate(place.b * hx, place.e * hy);
        for (size_t i = 0; i < 3; i++)
          label.triangle[i] = Point(LabelRound(point.x + corners[i].x + 64 * shift.x),
                                    LabelRound(point.y + corners[i].y + 64 * shift.y));
        label.hasTriangle = true;
      }
      const Point origin(LabelRound(centre.x + offset.x), LabelRound(centre.y + offset.y));
      result = DrawLabel(label, origin, nullptr);
      // The triangle belongs to this one place. Clearing the mark keeps a later use of the label
      // from testing it again.
      label.hasTriangle = false;
      if (result == 0) return 0;
    }
  }
  return result;
}

// When the context transforms points, the polygon and the label point are transformed once here,
// and the transform is switched off while the label is placed, or it would be applied twice. A
// label that lets no others on reserves the whole polygon, even if its own text found no place.
void CMapPainter::DrawPolygonLabel(CLabelInfo& label, const MPath& polygon, const Point* labelPoint) {
  if (!m_gc || !m_gc->TransformsPoints()) {
    DrawLabelInPolygon(label, polygon, polygon.CBox(), labelPoint);
    if (!label.allowOtherLabels) m_labelGc->DrawShapeZ(polygon, 1);
    return;
  }
  TGraphicsContextTransformer transformer(m_gc);
  DrawResult r = 0;
  const Outline transformed = polygon.TransformedPath(r, transformer, 6);
  if (r == KLabelPointNotShown) return;
  if (r == 0) {
    Point point = labelPoint ? *labelPoint : Point();
    if (!labelPoint || m_gc->Transform(point, 6) == 0) {
      const bool previous = m_gc->EnableTransform(false);
      DrawLabelInPolygon(label, transformed, transformed.CBox(), labelPoint ? &point : nullptr);
      m_gc->EnableTransform(previous);
    }
  }
  if (!label.allowOtherLabels) m_labelGc->DrawShapeZ(transformed, 1);
}

void CMapPainter::DrawLabelInPolygon(CLabelInfo& label, const MPath& polygon, const Rect& box,
                                     const Point* labelPoint) {
  if ((!label.Icon() && label.LabelText().IsEmpty()) || polygon.Contours() == 0) return;
  const TLabelStyle& style = *label.LabelStyle();
  // A polygon is too small only when both sides are: with a limit of 20, one of 100 by 5 stays and
  // one of 15 by 15 is passed over.
  if (box.Width() / 64 < style.minPolygonSize && box.Height() / 64 < style.minPolygonSize) return;
  Rect visible = box;
  visible.Intersection(m_labelRect);
  if (visible.IsEmpty()) return;

  if (labelPoint && style.once > 0) {
    const Point& p = *labelPoint;
    if (style.once <= 33554430) {
      // Distances from the label point are counted in steps of once pixels, and the polygon is
      // passed over when both ends of its visible part give the same count on either axis. With
      // once = 256 a step is 16384: ends at 1000 and 9000 both give 0, while 1000 and 20000 give 0
      // and 1.
      const int64_t k = 64 * int64_t(style.once);
      if ((int64_t(visible.minX) - p.x) / k == (int64_t(visible.maxX) - p.x) / k ||
          (int64_t(visible.minY) - p.y) / k == (int64_t(visible.maxY) - p.y) / k)
        return;
    } else if (!(visible.minX <= p.x && p.x < visible.maxX && visible.minY <= p.y && p.y < visible.maxY)) {
      return;
    }
  }

  const PointFP& up = m_map.LabelUpVector();
  if (polygon.Contours() == 1 && !label.Icon() &&
      (style.position == KLabelPositionCentralPath || style.position == KLabelPositionCentralPathH)) {
    const ContourView contour = polygon.ContourByIndex(0);
    if (contour.Points() < 2) return;
    Line longest;
    const Contour central =
        contour.CentralPath(m_engine, m_labelRect, true, longest, style.position == KLabelPositionCentralPathH);
    if (central.Points() == 0) return;
    bool drawn = false;
    m_flatPath.Set(central, 6, 1.0, nullptr);
    DrawLabelOnPath(label, m_flatPath, true, &drawn);
    // If the text does not fit on the central path, the longest straight line found along with it
    // is tried, lengthened within the style's limits.
    if (!drawn && !(longest.start == longest.end)) {
      OutlinePoint ends[2];
      ExtendLine(ends, longest, 64 * label.Width() * style.maxPolygonLabelExtra, style.maxPolygonLabelLength);
      DrawLabelOnPath(label, ContourView(ends, 2, false), true, &drawn);
    }
    // The horizontal lines below are not tried for these styles, whether or not the label was
    // drawn.
    return;
  }

  Rect clip = m_labelRect;
  if (m_drawParam && m_drawParam->fixedLabels) {
    // Fixed labels look for lines well beyond the label area: a clip of 0 to 100 by 0 to 60 grows
    // by 100 on every side, to -100 to 200 by -100 to 160. The results are held within 32 bits.
    const int64_t grow = std::max(clip.Width(), clip.Height());
    auto saturate = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    clip = Rect(saturate(clip.minX - grow), saturate(clip.minY - grow), saturate(clip.maxX + grow),
                saturate(clip.maxY + grow));
  }
  // ExtendLine may later lengthen a line by up to this ratio, so a shorter one is asked for here:
  // text 120 pixels wide at a ratio of 1.5 asks for 80 pixels, or 5120. A ratio below 1 is raised
  // to 1.
  const double ratio = std::max(1.0, style.maxPolygonLabelLength);
  const std::array<Line, 3> lines =
      polygon.HorizontalPaths(m_gc, LabelRound(64 * label.Width() / ratio), int32_t(std::ceil(label.Ascent())),
                              int32_t(std::ceil(label.Descent())), up, &box, &clip);
  for (const Line& line : lines) {
    // A line without length marks the end of the usable ones.
    if (line.start == line.end) break;
    if (label.Icon()) {
      // Only the first line serves an icon, which is set at its middle with no second attempt. The
      // sum is made in 64 bits because two 32-bit coordinates can overflow.
      const Point middle(int32_t((int64_t(line.start.x) + line.end.x) / 2),
                         int32_t((int64_t(line.start.y) + line.end.y) / 2));
      DrawPointLabel(label, middle, middle, false);
      return;
    }
    OutlinePoint ends[2];
    ExtendLine(ends, line, 64 * label.Width() * style.maxPolygonLabelExtra, style.maxPolygonLabelLength);
    bool drawn = false;
    DrawLabelOnPath(label, ContourView(ends, 2, false), true, &drawn);
    // The next line is tried only while the text has not been drawn.
    if (drawn) return;
  }
}

}  // namespace VeldspireCore
