// Stroke envelopes: the outline of the area a pen covers when it follows a
// path, and the two offset side lines of a contour.
//
// Paths are in 64ths of a pixel and pen widths in pixels, so the half-width
// in path units is 32 times the pen width. Curves stay curves: a Bezier
// piece is offset by offsetting its control polygon, after halving it until
// the polygon turns by at most a right angle at each joint.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/veldspire_fast_path.h"

namespace VeldspireCore {

class Rect;
struct CircularPen;

// The envelope of a path. One object is meant to be kept and refilled by
// every Create or CreateSides: its point stores are pools, so no memory is
// allocated per stroke once they have grown. The contours stay valid until
// the next call.
class CEnvelope final : public MPath {
 public:
  // The pool sizes kept when a new envelope begins.
  static constexpr size_t KKeptPoints = 16384;
  static constexpr size_t KKeptContours = 1024;

  CEnvelope() = default;

  size_t Contours() const override { return m_path.Contours(); }
  ContourView ContourByIndex(size_t index) const override { return m_path.ContourByIndex(index); }
  bool MayHaveCurves() const override { return true; }

  // Replaces the contours by the envelope of the path for the pen: for each
  // open contour of at least 2 points one closed contour with the pen's
  // caps, for each closed contour of at least 3 points two closed rings
  // running in opposite directions. A clip rectangle (in path units; the
  // largest rectangle counts as none) clips the contours that cross it
  // before they are stroked.
  void Create(const MPath& path, const CircularPen& pen, const Rect* clip = nullptr);
  // Replaces the contours by the two side lines of one contour at half the
  // pen width, with round joins: contour 0 the side to the left of the
  // direction of travel (y pointing up) in path order, contour 1 the right
  // side in reverse order, each with the contour's closed flag.
  void CreateSides(const ContourView& contour, double penWidth, const Rect* clip = nullptr);

  // The envelope's points, for callers that transform them in place.
  CFastPath& Path() noexcept { return m_path; }
  const CFastPath& Path() const noexcept { return m_path; }

 private:
  friend class CEnvelopeTraverser;

  void Reset();
  // Appends the envelope of an open contour of one segment with butt caps;
  // false for any other contour.
  bool AppendButtSegment(const ContourView& contour, const CircularPen& pen);

  CFastPath m_path;   // the result
  CFastPath m_sides;  // work area: the second side of the contour being built
};

// An offset line of one side of a segment.
struct TEnvelopeLine {
  Point start;
  Point end;

  // The crossing of the two infinite lines: 0, or 19 (KErrorNoIntersection)
  // for parallel lines with `crossing` set to this line's start.
  uint32_t Intersection(Point& crossing, const TEnvelopeLine& other) const noexcept;
};

// Builds the envelope of one contour; a traverser of the traversal protocol
// (veldspire_traverse.h). Made on the stack for each contour.
class CEnvelopeTraverser {
 public:
  // Starts the contour's records in the envelope. `caps` says whether the
  // sides of an open contour are closed with the pen's caps into one
  // contour (as the final AppendEnvelopeSides will be asked).
  CEnvelopeTraverser(CEnvelope& envelope, bool closed, const CircularPen& pen, bool caps = true);
  CEnvelopeTraverser(const CEnvelopeTraverser&) = delete;
  CEnvelopeTraverser& operator=(const CEnvelopeTraverser&) = delete;

  // Starts a piece. A further piece of an open contour (a contour cut in
  // pieces by a clip) finishes the envelope of the piece before it, so
  // that no envelope bridges the gap between pieces.
  void MoveTo(const Point& point);
  void LineTo(const Point& point);
  void QuadraticTo(const Point& control, const Point& end);
  void CubicTo(const Point& control1, const Point& control2, const Point& end);
  // Joins the last segment of a closed contour to its first and closes
  // both sides at that corner.
  void Join();
  // Turns the two sides into the envelope contour(s): two rings for a
  // closed contour or without caps, else one closed contour of the first
  // side, the end cap, the second side reversed and the start cap.
  void AppendEnvelopeSides(bool caps);

 private:
  // Side 0 is the first side (left of the direction of travel, y up), kept
  // in the envelope path; side 1 the second, kept in the side store. Line
  // slots: 0 current, 1 previous, 2 the third leg of a cubic.
  enum : int { KCurrent = 0, KPrevious = 1, KThird = 2 };

  CFastPath& Side(int side) noexcept { return side == 0 ? m_firstSide : m_secondSide; }
  void BeginContours();
  void GetParallels(const Point& end, int slot);
  void InitializeSides();
  void AddCorners();
  // The previous and current lines of a side for the corner between them;
  // a line of no length (a curve's control point on the joint) runs along
  // its leg's direction, which is that of the next distinct control point.
  TEnvelopeLine CornerPrevious(int side) const noexcept;
  TEnvelopeLine CornerCurrent(int side) const noexcept;
  void AddInnerCorner(int side);
  void AddOuterCorner(int side);
  void AppendSidePoints();
  void AppendOrReplaceLastPoint(const Point& point, int side);
  void BezierTo(Point* points, int legs);
  void EmitBezierPiece(const Point* piece, int legs);
  bool SmallLineAngles(const Point* piece, int legs) const noexcept;
  bool IsShort(int64_t dx, int64_t dy) const noexcept { return dx >= -m_d && dx <= m_d && dy >= -m_d && dy <= m_d; }
  void CalculateSquareCapsCorners();

  size_t m_contourIndex;
  bool m_closed;
  bool m_caps;
  CFastPath& m_firstSide;
  CFastPath& m_secondSide;
  const CircularPen& m_pen;
  double m_halfWidth;
  Point m_firstPoint;
  Point m_current;
  // Segment directions (end minus start), in 64 bits so that no difference
  // of 32-bit coordinates overflows.
  int64_t m_dirX = 0, m_dirY = 0;
  int64_t m_prevDirX = 0, m_prevDirY = 0;
  bool m_curve = false;
  int m_pieces = 0;
  bool m_pieceHasSegment = false;
  Point m_firstSegmentStart;
  // The direction of the first segment, which its end point alone does not
  // give when a curve's first control point lies on its start.
  int64_t m_firstDirX = 0, m_firstDirY = 0;
  // The first segment's side lines, which the join of a closed contour
  // meets again.
  TEnvelopeLine m_firstLines[2];
  int64_t m_d;
  TEnvelopeLine m_lines[2][3];
};

}  // namespace VeldspireCore
