// Boolean operations, intersection tests and buffer zones of paths through
// the Clipper polygon library, and one-sided offsets of contours.
//
// Paths go to Clipper as they are, without scaling, every point (control
// points included) a vertex; results come back one contour per node of the
// result tree, in the tree's order, with on-curve points only.
#include <cmath>
#include <cstdint>
#include <limits>

#include <polyclipping/clipper.hpp>

#include "base/veldspire_result.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"

namespace VeldspireCore {

// Adds the contours of a path to a clipper as subject or clip paths. An
// open contour of fewer than 2 points and a closed one of 2 points or fewer
// are left out; open contours of 2 or more points are counted in
// `openCount` (when given) and, as the clipper takes open paths only as
// subjects, left out of clip paths.
void AddClipperPaths(ClipperLib::Clipper& clipper, const MPath& path, bool clip, size_t* openCount);

namespace {

constexpr ClipperLib::PolyFillType KFill = ClipperLib::pftEvenOdd;

// Copies a contour's points into `buffer`.
void CopyPoints(ClipperLib::Path& buffer, const ContourView& contour) {
  const size_t n = contour.Points();
  buffer.resize(n);
  if (const OutlinePoint* p = contour.OutlinePoints()) {
    for (size_t i = 0; i < n; i++) buffer[i] = ClipperLib::IntPoint(p[i].x, p[i].y);
  } else {
    const Point* q = contour.PlainPoints();
    for (size_t i = 0; i < n; i++) buffer[i] = ClipperLib::IntPoint(q[i].x, q[i].y);
  }
}

int32_t ToCoordinate(ClipperLib::cInt v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) throw Result(KErrorOverflow);
  return static_cast<int32_t>(v);
}

// One contour per node of the tree, closed unless the node is open.
Outline ToOutline(const ClipperLib::PolyTree& tree) {
  Outline outline;
  for (const ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
    Contour& contour = outline.AppendContour();
    contour.SetClosed(!node->IsOpen());
    const ClipperLib::Path& points = node->Contour;
    contour.SetSize(points.size());
    OutlinePoint* out = contour.OutlinePointData();
    for (size_t i = 0; i < points.size(); i++)
      out[i] = OutlinePoint(ToCoordinate(points[i].X), ToCoordinate(points[i].Y));
  }
  return outline;
}

// Executes a clip of `subject` by `clip` into an outline.
Outline Execute(ClipOperation operation, const MPath& subject, const MPath& clip) {
  ClipperLib::Clipper clipper(0);
  AddClipperPaths(clipper, subject, false, nullptr);
  AddClipperPaths(clipper, clip, true, nullptr);
  ClipperLib::PolyTree tree;
  clipper.Execute(static_cast<ClipperLib::ClipType>(operation), tree, KFill, KFill);
  return ToOutline(tree);
}

// A copy of a contour's points, types and closed flag.
void AppendCopy(Outline& outline, const ContourView& source) {
  Contour& contour = outline.AppendContour();
  contour.SetClosed(source.Closed());
  const size_t n = source.Points();
  contour.SetSize(n);
  OutlinePoint* out = contour.OutlinePointData();
  for (size_t i = 0; i < n; i++) out[i] = source.Point(i);
}

bool IsOpenLine(const ContourView& contour) noexcept { return !contour.Closed() && contour.Points() >= 2; }

// True when a segment of one open contour crosses a segment of the other,
// the crossing lying within both.
bool OpenContoursCross(const ContourView& a, const ContourView& b) {
  for (size_t i = 1; i < a.Points(); i++) {
    const Point a0 = a.Point(i - 1).ToPoint(), a1 = a.Point(i).ToPoint();
    for (size_t j = 1; j < b.Points(); j++) {
      Point crossing;
      IntersectionType type;
      if (LineIntersection(crossing, a0, a1, b.Point(j - 1).ToPoint(), b.Point(j).ToPoint(), &type) == KErrorNone &&
          type.first == IntersectionType::KOn && type.second == IntersectionType::KOn)
        return true;
    }
  }
  return false;
}

// True when some one-point contour of `points` lies inside `area`.
bool SinglePointInside(const MPath& points, const MPath& area) {
  const size_t contours = points.Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView c = points.ContourByIndex(i);
    if (c.Points() == 1) {
      const OutlinePoint p = c.Point(0);
      if (area.Contains(p.x, p.y)) return true;
    }
  }
  return false;
}

}  // namespace

void AddClipperPaths(ClipperLib::Clipper& clipper, const MPath& path, bool clip, size_t* openCount) {
  if (openCount) *openCount = 0;
  ClipperLib::Path buffer;
  const size_t contours = path.Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView contour = path.ContourByIndex(i);
    const size_t n = contour.Points();
    const bool closed = contour.Closed();
    if (closed ? n <= 2 : n < 2) continue;
    if (!closed) {
      if (openCount) ++*openCount;
      if (clip) continue;
    }
    CopyPoints(buffer, contour);
    clipper.AddPath(buffer, clip ? ClipperLib::ptClip : ClipperLib::ptSubject, closed);
  }
}

Outline MPath::ClippedPath(const MPath& clip) const {
  try {
    return Execute(ClipOperation::Intersection, *this, clip);
  } catch (const ClipperLib::clipperException&) {
    return Outline();
  }
}

Outline MPath::ClippedPath(const ClipRegion& region) const {
  if (region.IsRectangular()) return ClippedPath(region.Rect());
  return ClippedPath(static_cast<const MPath&>(region.Outline()));
}

Outline MPath::Clip(ClipOperation operation, const MPath& other) const {
  const int32_t op = static_cast<int32_t>(operation);
  if (op < 0 || op > 3) throw Result(KErrorInvalidArgument);
  if (IsEmpty()) {
    if (operation == ClipOperation::Union || operation == ClipOperation::ExclusiveOr) return Outline(other);
    return Outline();
  }
  if (other.IsEmpty()) {
    if (operation == ClipOperation::Intersection) return Outline();
    return Outline(*this);
  }
  try {
    return Execute(operation, *this, other);
  } catch (const ClipperLib::clipperException&) {
    return Outline();
  }
}

bool MPath::Intersects(const MPath& other, const Rect* bounds) const {
  const Rect box = bounds ? *bounds : CBox();
  const Rect otherBox = other.CBox();
  if (!box.Intersects(otherBox)) return false;
  if (IsGridOrientedRectangle()) return other.Intersects(box);
  if (other.IsGridOrientedRectangle()) return Intersects(otherBox);
  if (SinglePointInside(*this, other) || SinglePointInside(other, *this)) return true;

  try {
    ClipperLib::Clipper clipper(0);
    size_t openThis = 0, openOther = 0;
    AddClipperPaths(clipper, other, false, &openOther);
    AddClipperPaths(clipper, *this, true, &openThis);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctIntersection, tree, KFill, KFill);
    if (tree.GetFirst()) return true;

    if (openThis) {
      // Open contours of this path can take part only as subjects.
      clipper.Clear();
      AddClipperPaths(clipper, *this, false, nullptr);
      AddClipperPaths(clipper, other, true, nullptr);
      clipper.Execute(ClipperLib::ctIntersection, tree, KFill, KFill);
      if (tree.GetFirst()) return true;
    }

    if (openThis && openOther) {
      const size_t contours = Contours();
      const size_t otherContours = other.Contours();
      for (size_t i = 0; i < contours; i++) {
        const ContourView a = ContourByIndex(i);
        if (!IsOpenLine(a)) continue;
        for (size_t j = 0; j < otherContours; j++) {
          const ContourView b = other.ContourByIndex(j);
          if (IsOpenLine(b) && OpenContoursCross(a, b)) return true;
        }
      }
    }
  } catch (const ClipperLib::clipperException&) {
    return false;
  }
  return false;
}

Outline MPath::Envelope(double offset, LineCap cap, bool closedLine) const {
  // Beyond the 32-bit range no result could be stored; the check also
  // keeps NaN and infinities away from the clipper's integer arithmetic.
  if (!(std::abs(offset) <= 2147483647.0)) throw Result(KErrorOverflow);
  ClipperLib::ClipperOffset offsetter(2.0, 0.25);
  ClipperLib::Path buffer;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView contour = ContourByIndex(i);
    ClipperLib::EndType end = ClipperLib::etClosedPolygon;
    if (!contour.Closed()) {
      if (closedLine) {
        end = ClipperLib::etClosedLine;
      } else {
        switch (cap) {
          case LineCap::Butt:
            end = ClipperLib::etOpenButt;
            break;
          case LineCap::Round:
            end = ClipperLib::etOpenRound;
            break;
          case LineCap::Square:
            end = ClipperLib::etOpenSquare;
            break;
          default:
            end = ClipperLib::etClosedPolygon;
            break;
        }
      }
    }
    CopyPoints(buffer, contour);
    offsetter.AddPath(buffer, ClipperLib::jtRound, end);
  }
  ClipperLib::PolyTree tree;
  try {
    offsetter.Execute(tree, offset);
  } catch (const ClipperLib::clipperException&) {
    throw Result(KErrorOverflow);
  }
  return ToOutline(tree);
}

Outline MPath::OffsetPath(double distance) const {
  if (distance == 0) return Copy();
  // The envelope takes a pen width in pixels and works in 64ths, so its
  // sides lie |distance| path units from the contour.
  const double width = std::abs(distance) * 0.03125;
  const size_t side = distance > 0 ? 1 : 0;
  CEnvelope envelope;
  Outline result;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    envelope.CreateSides(ContourByIndex(i), width, nullptr);
    if (envelope.Contours() > side && envelope.ContourByIndex(side).Points() > 0)
      AppendCopy(result, envelope.ContourByIndex(side));
  }
  return result;
}

}  // namespace VeldspireCore
