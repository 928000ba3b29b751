/*
 * Lays out one line of text glyph by glyph, on a straight baseline or along a flattened path, and
 * draws it or, without a context, only measures it. Font::DrawText prepares the typeface instance,
 * the spacing and the baseline shift, then runs the lambda walkGlyphs, which changes those locals
 * by reference. On a path, TPathWalk picks the segment under the middle of each glyph and turns
 * the instance to it. Drawing on a path takes two walks, the first without output, and the state
 * is put back between them. Fitting to a path first calls DrawText again to measure the natural
 * length.
 */
#include "graphics/veldspire_text.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_char.h"
#include "base/veldspire_label_codes.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_flat_path.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

// The state of text walking along a flattened path, kept from glyph to
// glyph.
struct TPathWalk {
  const CFlatPath* path = nullptr;
  bool reverse = false;
  // Starts one step outside the path, at -1 or, in reverse, at the line count, so that the first
  // Next lands on the first segment.
  ptrdiff_t index = -1;  // of the current segment
  bool haveSegment = false;
  LineFP segment;  // the current segment, in walking direction
  double startDistance = 0;
  double endDistance = 0;
  bool haveDirection = false;
  PointFP direction;  // of the current segment
  // Extents of the glyph placed last, above and below the baseline; Place needs them to judge the
  // room at a corner.
  double previousAbove = 0;
  double previousBelow = 0;
  AffineTransform scale;  // the instance's scale alone
  PointFP shift;          // baseline shift before rotation
  PointFP rotatedShift;   // after rotation to the current segment

  // Takes the next segment in walking direction; false when there is none.
  bool Next(double& length) {
    const ptrdiff_t count = static_cast<ptrdiff_t>(path->LineCount());
    if (reverse) {
      if (index <= 0) return false;
      index--;
    } else {
      if (index + 1 >= count) return false;
      index++;
    }
    const LineFP& line = path->Line(static_cast<size_t>(index));
    length = line.Length();
    // In reverse the ends are swapped, so distances within the segment still grow in walking
    // direction.
    segment = reverse ? LineFP(line.end, line.start) : LineFP(line.start, line.end);
    segment.length = length;
    // Segments join without gaps: after lengths 10 and 4 the second one covers 10 to 14.
    startDistance = endDistance;
    endDistance += length;
    return true;
  }

  // Places a glyph of advance length a whose middle would lie at distance
  // middle; on success a has grown by the turn allowance and origin holds
  // the glyph's origin relative to the drawing position. Returns 0, or 3 or
  // 4 when the path refuses the text.
  int Place(double distance, double& a, double above, double below, double maxTurn, TypefaceInstance& instance,
            PointFP& origin) {
    double middle = distance + a / 2;
    double turn = 0;
    // The segment is kept while the middle lies on it, its far end included; then the rotation
    // stays and no turn is added.
    if (!haveSegment || middle > endDistance) {
      for (;;) {
        double length = 0;
        if (!Next(length)) return KTextStatusPathTooShort;
        // Segments too short to reach the middle are passed over. The direction is not updated for
        // them, so the turn is measured from the last segment that carried a glyph.
        if (endDistance < middle) continue;
        const PointFP difference = segment.end - segment.start;
        // A segment of length 0 would divide by zero; its zero difference gives a turn of 0 below.
        const PointFP r = length > 0 ? difference / length : difference;
        turn = 0;
        if (haveDirection) {
          const PointFP& q = direction;
          // A negative dot product means a turn of more than 90 degrees, which the sine alone
          // would not show.
          if (r.x * q.x + r.y * q.y < 0) return KTextStatusTurnTooSharp;
          // For unit vectors this is the sine of the turn. From (1, 0) to (0.8, -0.6) it is 0.6,
          // which a maxTurn of 0.5 refuses.
          const double s = q.y * r.x - q.x * r.y;
          if ((s > 0 && s > maxTurn) || (s < 0 && -s > maxTurn)) return KTextStatusTurnTooSharp;
          if (s > 0) {
            // The tops lean together on this side, so the smaller of both heights counts: min(10,
            // 8) * 0.28 adds 2.24.
            turn = std::min(above, previousAbove) * s;
          } else if (s < 0) {
            turn = std::min(below, previousBelow) * -s;
          }
        }
        // The allowance can push the middle off this segment; then the next one is tried and the
        // turn worked out anew.
        if (endDistance < middle + turn) continue;
        haveSegment = true;
        haveDirection = true;
        direction = r;
        middle += turn;
        // Rebuilt from the bare scale each time, so rotations do not add up from segment to
        // segment.
        instance.transform = scale;
        instance.transform.Concat(AffineTransform(1, 0, 0, 1, shift.x, shift.y));
        instance.transform.Rotate(difference.x == 0 && difference.y == 0 ? 0 : std::atan2(r.y, r.x));
        // The rotated translation moves into the origin returned below and is cleared in the
        // instance, or it would count twice.
        rotatedShift = PointFP(instance.transform.tx, instance.transform.ty);
        instance.transform.tx = 0;
        instance.transform.ty = 0;
        break;
      }
    }
    const double before = a;
    a += turn;
    // With distance 10, advance 4 and turn 1, the middle is 13 and the glyph starts at 11. The
    // advance grows to 5, so the next glyph starts at 15, where this one ends.
    origin = segment.PointAtLength(middle - startDistance - before / 2) + rotatedShift;
    previousAbove = above;
    previousBelow = below;
    return 0;
  }

  // The point at a distance along the walk, with the rotated shift.
  PointFP EndPoint(double distance) const {
    if (!haveSegment) return path->Point(distance) + rotatedShift;
    return segment.PointAtLength(distance - startDistance) + rotatedShift;
  }
};

}  // namespace

int Font::DrawText(GraphicsContext* context, const MString& text, const Point2<double>& position,
                   const TextParam& param, TextMetrics& metrics) {
  if (!engine) throw Result(KErrorNullFont);
  // Cleared before the early return, so an empty text gives zero metrics and status 0.
  metrics = TextMetrics();
  const size_t length = text.Length();
  if (length == 0) return 0;
  if (!ResolveTypeface()) throw Result(KErrorNullFont);

  // A local copy, because the baseline shift and the path walk change its transform.
  TypefaceInstance instance = spec.instance;
  typeface->SetInstance(instance);
  double distance = std::max(param.pathStart, 0.0);
  double letterSpacing = param.letterSpacing;
  double wordSpacing = param.wordSpacing;
  const uint16_t* units = text.Data();

  TPathWalk walk;
  double scaledSize = 0;
  if (param.path) {
    walk.path = param.path;
    walk.reverse = (param.flags & KTextFlagReversePath) != 0;
    walk.index = walk.reverse ? static_cast<ptrdiff_t>(param.path->LineCount()) : -1;
    AffineTransform copy = instance.transform;
    double sx = 1;
    double sy = 1;
    copy.ExtractScale(sx, sy);
    // On a path the rotation comes from the segments, so only the scale of the transform is kept.
    walk.scale = AffineTransform(sx, 0, 0, sy, 0, 0);
    scaledSize = instance.size * sy;
    if ((param.flags & KTextFlagFitToPath) && length > 1) {
      TextParam measure = param;
      // Without clearing the flag this call would repeat itself endlessly. The path stays set, so
      // the natural length includes the turn allowances.
      measure.flags &= static_cast<uint8_t>(~KTextFlagFitToPath);
      const int status = DrawText(nullptr, text, Point2<double>(0, 0), measure, metrics);
      if (status) return status;
      const double natural = metrics.advanceLength;
      const double pathLength = param.path->Length();
      const double available = pathLength - 2.0 * Size();
      // With a natural length of 100, a path of 180, a size of 10 and a maxStretch of 4, the text
      // may fill min(400, 160), so 60 is added.
      const double extra = std::min(param.maxStretch * natural, available) - natural;
      if (extra > 0) {
        size_t spaces = 0;
        for (size_t i = 0; i + 1 < length; i++) spaces += units[i] == 0x20;
        // A start above 0 is replaced by the one that centres the stretched text; a start of 0
        // stays.
        if (distance > 0) distance = (pathLength - natural - extra) * 0.5;
        // A space before the last unit takes both spacings and so counts twice. For "a b" and an
        // extra of 6 the increment is 6 / 3 = 2: 2 after the "a" and 4 at the space.
        const double increment = extra / static_cast<double>(spaces + length - 1);
        letterSpacing += increment;
        wordSpacing += increment;
      }
      metrics = TextMetrics();
    }
  }

  // Baseline shift.
  AffineTransform& transform = instance.transform;
  PointFP shift(transform.tx, transform.ty);
  double offset = 0;
  if (!(param.baseline == TextBaseline::Alphabetic && param.baselineOffset == 0)) {
    const FontMetrics& fontMetrics = typeface->metrics;
    const double o = fontMetrics.BaselineOffset(param.baseline) + param.baselineOffset;
    if (o != 0 && fontMetrics.pixelSize != 0) {
      offset = o;
      if (transform.b == 0 && transform.c == 0) {
        shift.y += o;
      } else {
        // Move o pixels in the direction that the transform turns "down"
        // into.
        const double norm = std::hypot(transform.c, transform.d);
        if (norm > 0) shift = shift + PointFP(transform.c, transform.d) * (o / norm);
      }
    }
  }
  // The shift already holds this translation and goes into x and y, so leaving it here would apply
  // it twice.
  transform.tx = 0;
  transform.ty = 0;
  walk.shift = shift;

  double x = position.x + shift.x;
  double y = position.y + shift.y;
  TGlyphKey key{0, typeface};
  Color color = spec.color;
  int status = 0;

  // Lays the glyphs out, and draws (or measures) each where `draw` is set.
  auto walkGlyphs = [&](bool draw) {
    for (size_t i = 0; i < length; i++) {
      const uint16_t u = units[i];
      if (param.fontCount && IsLabelFontCode(u)) {
        const size_t k = u - KLabelFontCode;
        if (k < param.fontCount) {
          Font& selected = param.fonts[k];
          // The typeface is stored in the caller's font array, so later codes and calls find it
          // there.
          if (!selected.typeface) selected.typeface = engine->Typeface(selected.spec, 0);
          key.typeface = selected.typeface;
          color = selected.spec.color;
          if (color.Alpha() && context && draw) context->SetColor(color);
        } else {
          key.typeface = typeface;
          color = Color(0);
        }
        if (key.typeface) key.typeface->SetInstance(instance);
        // A font code counts although it draws nothing, because callers such as MeasureFit take
        // the count as a number of text units.
        metrics.count++;
        continue;
      }
      if (IsSkippedTextUnit(u)) continue;

      key.code = u;
      std::shared_ptr<CGlyph> glyph = key.typeface ? Glyph(key) : nullptr;
      if (!glyph) {
        // Characters of the optional categories are passed over without a glyph; any other missing
        // glyph ends the text.
        if (Char(u).Category() & KGlyphOptionalCategories) continue;
        status = KTextStatusNoGlyph;
        break;
      }

      double extra = 0;
      if (i + 1 < length) {
        if (!IsUnspacedTextUnit(u)) extra = letterSpacing;
        if (u == 0x20) extra += wordSpacing;
      }
      const double along = glyph->advance * instance.size + extra;
      const PointFP advance(transform.a * along, transform.b * along);
      double a = std::hypot(advance.x, advance.y);

      if (walk.path) {
        double above = glyph->ascent * instance.size - shift.y;
        double below = glyph->descent * instance.size + shift.y;
        // A space takes its extents from the font size and baseline offset instead of its glyph.
        if (u == 0x20) {
          above = scaledSize - offset;
          below = offset;
        }
        PointFP origin;
        status = walk.Place(distance, a, above, below, param.maxTurn, instance, origin);
        if (status) break;
        x = position.x + origin.x;
        y = position.y + origin.y;
      }

      // Text that is too long is no error: status stays 0 and the count tells how much fitted.
      if (a + metrics.advanceLength > param.maxLength) break;

      if (draw) {
        Rect bounds;
        if (context)
          status = glyph->Draw(context, instance, x, y, &bounds);
        else
          bounds = glyph->Measure(instance, x, y);
        if (status) break;
        if (context) engine->LogGlyph(*glyph, Point(bounds.minX, bounds.minY), color);
        metrics.bounds.Combine(bounds);
      }
      metrics.count++;
      x += advance.x;
      y += advance.y;
      metrics.advanceLength += a;
      if (walk.path) distance += a;
    }
  };
  if (walk.path && context) {
    // The walk along the path alone first: a path that turns too sharply
    // under the text, or ends before it, refuses the text before any of
    // its glyphs is rendered, tested or drawn.
    const TypefaceInstance startInstance = instance;
    const TPathWalk startWalk = walk;
    const double startDistance = distance, startX = x, startY = y;
    walkGlyphs(false);
    if (status == KTextStatusTurnTooSharp || status == KTextStatusPathTooShort) return status;
    // Whatever walkGlyphs changes must be put back here. The first walk has rotated the instance,
    // and a font code may have given it to another typeface.
    instance = startInstance;
    typeface->SetInstance(instance);
    walk = startWalk;
    distance = startDistance;
    x = startX;
    y = startY;
    key = TGlyphKey{0, typeface};
    color = spec.color;
    // A missing glyph does not refuse the text: the second walk draws the glyphs before it and
    // reports the status again.
    status = 0;
    metrics = TextMetrics();
  }
  walkGlyphs(true);

  if (!walk.path) {
    // The end point includes the baseline shift, since x and y started from it.
    metrics.endPoint = Point2<double>(x - position.x, y - position.y);
  } else if (status != KTextStatusTurnTooSharp && status != KTextStatusPathTooShort) {
    metrics.endPoint = walk.EndPoint(distance);
  }
  return status;
}

}  // namespace VeldspireCore
