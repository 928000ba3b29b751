// The path interfaces through which all geometry is read and written
// (MPath, MContour, MWritableContour), the non-owning ContourView and the
// owning contours Contour and OnCurveContour.
//
// Further operations on paths and contours (measures, clipping, flattening,
// offsetting, copies...) are members declared here and defined in their own
// source files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_point_transformer.h"

namespace VeldspireCore {

class AffineTransform;
class CEngine;
class ClipRegion;
class Contour;
class ContourView;
class GraphicsContext;
class InputStream;
class MPointTransformer;
class Outline;
class OutputStream;
class Projection;
struct Line;
struct PathIntersectionInfo;
enum class PathIntersectionType : int32_t;
enum class EllipseAngleType : int32_t;
enum class LineCap : int32_t;

// Which way a closed contour runs (y pointing up).
enum class PolygonOrientation : int32_t {
  None = 0,  // open, or fewer than three points
  Clockwise = 1,
  Anticlockwise = 2
};

// A path of one or more contours. Reading any path through this interface
// allocates nothing: ContourByIndex returns a view of the owner's storage.
class MPath {
 public:
  virtual ~MPath() = default;
  // The number of contours.
  virtual size_t Contours() const = 0;
  // A view of contour `index`, which must be below Contours().
  virtual ContourView ContourByIndex(size_t index) const = 0;
  // False guarantees that every point is on the curve.
  virtual bool MayHaveCurves() const = 0;

  // Writes the path binary form: the contour count as an unsigned varint,
  // then each contour in the contour binary form.
  void Write(OutputStream& stream) const;
  // Writes the path XML form (root element "VeldspirePath").
  void WriteAsXml(OutputStream& stream) const;

  // Measures and tests (veldspire_measure.cpp). Control points count as
  // ordinary vertices. Containment and area treat every contour as closed,
  // lengths every contour as open. The largest double is the distance
  // reported for an empty path.

  // Same contours, closed flags and points (a plain point equals an on-curve
  // outline point).
  bool operator==(const MPath& other) const;
  // The box of all points, control points included; (0, 0, 0, 0) without
  // contours, the inverted largest rectangle when every contour is empty.
  Rect CBox() const;
  // True as soon as the box of the points seen so far is wider or taller
  // than `size`.
  bool CBoxBiggerThan(int32_t size) const;
  // True when every point lies in the rectangle, edges included (always for
  // the largest rectangle).
  bool IsContainedIn(const Rect& rect) const;
  // Even-odd point test over all contours, each closed.
  bool Contains(double x, double y) const;
  // 0 when no clipping to the rectangle is needed, 1 when it is, 2 when it
  // is and the path holds curve control points.
  int ClipType(const Rect& rect) const;
  bool IsClippingNeeded(const Rect& rect) const { return ClipType(rect) != 0; }
  // True when some point of an outline-point contour is a control point.
  bool HasCurves() const;
  size_t PointCount() const;
  // True when no contour holds a point.
  bool IsEmpty() const;
  // Exactly one contour of exactly one point.
  bool IsPoint() const;
  // Exactly one contour, which is an axis-aligned closed rectangle.
  bool IsGridOrientedRectangle(Rect* rect = nullptr) const;
  // Quick overlap test that may answer true wrongly, never false wrongly.
  bool MayIntersect(const Rect& rect) const;
  // The same with the rectangle grown by `margin` on every side that does
  // not hold the extreme value.
  bool MayIntersect(const Rect& rect, int32_t margin) const;
  // Exact test: some contour meets the half-open rectangle.
  bool Intersects(const Rect& rect) const;
  // An upper bound of the distance of any point from the origin: the largest
  // coordinate magnitude times 1.42, rounded up. Computed in 64 bits, so
  // every 32-bit coordinate is measured correctly.
  int64_t MaxDistanceFromOrigin() const;
  // The area centroid.
  PointFP CenterOfGravity() const;
  // Total length of all contours as open polylines.
  double Length() const;
  // Signed area, positive for anticlockwise contours.
  double Area() const;
  // The point at a distance along the contours, which follow one another
  // without a bridge; the last point beyond the end, (0, 0) without points.
  PointFP PointAtLength(double distance) const;
  // The last point of the last contour that has points.
  std::optional<VeldspireCore::Point> End() const;
  // Geodesic area (square metres) and length (metres) on WGS84 of the path
  // in map units; throws Result 15 when both outputs are null.
  void GetSphericalAreaAndLength(const Projection& projection, double* area, double* length) const;

  // Distances and intersection types (veldspire_distance.cpp).

  // The distance from `point` to the nearest contour (0 inside a closed
  // contour unless `boundaryOnly`); the outputs, each of which may be null,
  // describe the nearest point found.
  double DistanceFromPoint(const PointFP& point, PointFP* nearest = nullptr, size_t* contourIndex = nullptr,
                           size_t* segment = nullptr, double* fractionalIndex = nullptr,
                           bool boundaryOnly = false) const;
  // How this path lies to `other`, with the distance between them and the
  // nearest point on each.
  PathIntersectionType IntersectionType(const MPath& other, double* distance = nullptr, PointFP* nearest1 = nullptr,
                                        PointFP* nearest2 = nullptr) const;
  PathIntersectionInfo IntersectionInfo(const MPath& other) const;
  double DistanceFrom(const MPath& other, PointFP* nearest1 = nullptr, PointFP* nearest2 = nullptr,
                      PathIntersectionType* type = nullptr) const;

  // Clipping to a rectangle (veldspire_clip.cpp) and the walk of a whole
  // path (veldspire_traverse.h).

  // Every contour clipped to the rectangle in order
  // (MContour::AppendClippedContour).
  Outline ClippedPath(const Rect& rect) const;
  // Walks every contour with a traverser of the traversal protocol
  // (veldspire_traverse.h, which defines this template). When `clip` is not
  // null and not the largest rectangle, a contour that crosses it is clipped
  // first and its pieces are walked.
  template <class T>
  void Traverse(T& traverser, const Rect* clip) const;

  // Flattening (veldspire_flatten.cpp): every contour replaced by straight
  // pieces within `maxDistance` of its curves.
  Outline FlatPath(double maxDistance) const;

  // Smoothing and concave hulls (veldspire_smooth.cpp, veldspire_hull.cpp).

  // True when smoothing would change at least one segment.
  bool IsSmoothingNeeded() const;
  // The path with gently turning runs of straight segments replaced by
  // quadratic curves; every contour of the result is open.
  Outline SmoothPath() const;
  // Smooths into `output` when it is not null; true when some segment was
  // smoothed (without an output it stops at the first).
  bool SmoothPathHelper(Outline* output) const;
  // The concave hull of every contour, empty hulls left out.
  Outline ConcaveHull(double detail, PolygonOrientation orientation) const;

  // Copies (veldspire_path_copy.cpp).

  // A copy of every contour's points; every contour of the copy is open.
  Outline Copy() const;
  // Every point transformed and rounded; contours without points are left
  // out.
  Outline TransformedPath(const AffineTransform& transform) const;
  // Every point passed to the transformer with `fractionalBits`; `result`
  // receives the transformer's first non-zero code, and the outline is then
  // empty.
  Outline TransformedPath(DrawResult& result, MPointTransformer& transformer, int fractionalBits) const;
  // A copy with points inserted where each segment crosses a multiple of
  // `step` along its longer axis.
  Outline Interpolate(int32_t step) const;
  // Every contour with the given lengths cut off its start and its end
  // (MContour::TruncatedContour); results of fewer than two points are left
  // out.
  Outline TruncatedPath(double startDistance, double endDistance) const;

  // Boolean operations and buffer zones through the polygon clipper
  // (veldspire_clipper.cpp). Points go to the clipper unscaled, control
  // points as ordinary vertices; contours come back with on-curve points
  // only, in the order and orientation the clipper gives them. Paths are
  // filled even-odd.

  // This path intersected with the clip path; open contours come back as
  // the open pieces inside it. Empty when the clipper fails.
  Outline ClippedPath(const MPath& clip) const;
  // The rectangle clip for a rectangular region, else the clip by the
  // region's outline.
  Outline ClippedPath(const ClipRegion& region) const;
  // This path (the subject) combined with `other`. Empty when the clipper
  // fails.
  Outline Clip(ClipOperation operation, const MPath& other) const;
  // True when the paths meet: a point, an area or a crossing of open lines
  // in common. `bounds` may pass this path's control box when the caller
  // has it. False when the clipper fails.
  bool Intersects(const MPath& other, const Rect* bounds = nullptr) const;
  // The area within `offset` of the path (a negative offset shrinks closed
  // contours), with round joins; open contours get `cap` ends, or are
  // buffered as closed rings when `closedLine`. Throws Result 17
  // (KErrorOverflow) when the offset or a result coordinate is beyond the
  // 32-bit range.
  Outline Envelope(double offset, LineCap cap, bool closedLine) const;
  // Each contour shifted sideways by `distance` as a line: to the right of
  // the direction of travel (y up) for a positive distance, to the left for
  // a negative one (veldspire_envelope.cpp builds the sides).
  Outline OffsetPath(double distance) const;

  // Up to three horizontal lines inside the path (a polygon) along which an
  // area label of length `minLengthBase` fits, best first; unused entries
  // are zero lines (veldspire_horizontal_paths.cpp). The label box reaches
  // `extentBelow` pixels toward smaller y and `extentAbove` toward larger
  // y. `up` is the label's up direction (y pointing up); a context that
  // transforms points has its transform undone first. `bounds` may pass the
  // control box; `clip` limits the search.
  std::array<Line, 3> HorizontalPaths(GraphicsContext* context, int32_t minLengthBase, int32_t extentBelow,
                                      int32_t extentAbove, const PointFP& up, const Rect* bounds,
                                      const Rect* clip) const;

 protected:
  MPath() = default;
  MPath(const MPath&) = default;
  MPath& operator=(const MPath&) = default;
};

// A single contour: a path of exactly one contour. A closed contour joins
// its last point back to its first.
class MContour : public MPath {
 public:
  size_t Contours() const override { return 1; }
  // The number of points.
  virtual size_t Points() const = 0;
  // Point `index`, which must be below Points(); kinds that hold plain
  // points return on-curve points.
  virtual OutlinePoint Point(size_t index) const = 0;
  virtual bool Closed() const = 0;

  // Writes the contour binary form.
  void Write(OutputStream& stream) const;

  // Measures and tests (veldspire_measure.cpp).
  using MPath::DistanceFrom;
  using MPath::DistanceFromPoint;
  using MPath::IntersectionInfo;
  using MPath::IntersectionType;
  using MPath::Intersects;
  using MPath::MayIntersect;
  using MPath::PointAtLength;

  // Even-odd point test, the closing edge always included; false under
  // three points.
  bool Contains(double x, double y) const;
  bool MayIntersect(const Rect& rect) const;
  bool Intersects(const Rect& rect) const;
  // The point at a fractional point index between 0 and Points() - 1.
  OutlinePoint FractionalPoint(double index) const;
  // True when closed and an axis-aligned rectangle (4 points, or 5 with the
  // last repeating the first); `rect`, when not null, receives it.
  bool IsGridOrientedRectangle(Rect* rect = nullptr) const;
  // True when the points run anticlockwise; false under three points.
  bool Anticlockwise() const;
  PolygonOrientation Orientation() const;
  // The direction of the principal axis about `center`, each component
  // within +-2047, in integer arithmetic.
  VeldspireCore::Point Orientation(const VeldspireCore::Point& center) const;
  // The centroid and the unit direction of the principal axis.
  void GetPrincipalAxis(PointFP& center, PointFP& axis) const;
  // The point at a distance along the contour (an open polyline), moved
  // sideways to the left by `offset`; `segment`, when not null, receives
  // the index of the segment the point lies on (-1 for a single point).
  PointFP PointAtLength(double distance, double offset, int* segment = nullptr) const;
  // The directions from the first point to the point `distance` along, and
  // from the last point to the point `distance` before the end.
  void GetAngles(double distance, double& start, double& end) const;

  // Distances and intersection types (veldspire_distance.cpp).

  // The distance from `point` to the contour (0 inside a closed contour of
  // three or more points unless `boundaryOnly`). The outputs, each of which
  // may be null: the nearest point, the distance along the contour to it,
  // whether the point lies left of the nearest segment, that segment's index
  // (all ones when there is none) and the fractional point index.
  double DistanceFromPoint(const PointFP& point, PointFP* nearest, double* distanceAlong, bool* leftSide,
                           size_t* segment, double* fractionalIndex, bool boundaryOnly) const;
  PathIntersectionType IntersectionType(const MContour& other, double* distance = nullptr, PointFP* nearest1 = nullptr,
                                        PointFP* nearest2 = nullptr) const;
  PathIntersectionInfo IntersectionInfo(const MContour& other) const;
  double DistanceFrom(const MContour& other, PointFP* nearest1 = nullptr, PointFP* nearest2 = nullptr,
                      PathIntersectionType* type = nullptr) const;

  // Clipping (veldspire_clip.cpp).

  // Appends this contour clipped to the rectangle: a closed contour gives at
  // most one closed contour that follows the rectangle's edges where it runs
  // outside; an open one gives one open piece per stretch inside. Curves
  // stay curves.
  void AppendClippedContour(Outline& output, const Rect& rect) const;
  Outline ClippedContour(const Rect& rect) const;
  // The longest stretch of the infinite line through `lineStart` and
  // `lineEnd` inside the contour (clipped to `clip`), in `start` and `end`;
  // both are the line start when the contour crosses the line less than
  // twice.
  void GetLongestLineIntersection(const VeldspireCore::Point& lineStart, const VeldspireCore::Point& lineEnd,
                                  VeldspireCore::Point& start, VeldspireCore::Point& end, const Rect& clip) const;

  // Simplification and concave hulls (veldspire_simplify.cpp,
  // veldspire_hull.cpp).

  // A copy simplified with the area threshold distance squared.
  Contour Smooth(double distance) const;
  // This contour with notches narrower than `detail` filled in; a copy for
  // an open contour, one of fewer than 4 points or a detail of 0 or less;
  // an empty contour when 3 points or fewer remain.
  Contour ConcaveHull(double detail, PolygonOrientation orientation) const;
  // One pass of the hull.
  Contour ConcaveHullHelper(double detail, bool anticlockwise) const;

  // Sub-contours and splitting (veldspire_path_copy.cpp).

  // An open contour with the given lengths cut off its start and its end; a
  // negative length extends it.
  Contour TruncatedContour(double startDistance, double endDistance) const;
  // The part between two fractional point indices (MContour::FractionalPoint).
  Contour SubContourBetweenFractionalPoints(double start, double end) const;
  // The part between the contour points nearest to `start` and to `end`,
  // each standing for the contour's own end when null.
  Contour SubContourBetweenNearestPoints(const PointFP* start, const PointFP* end) const;
  // Appends the pieces of this contour on either side of the line through
  // `point` along `direction`, first those on its left, and returns their
  // number.
  size_t AppendSplitContour(Outline& output, const PointFP& point, const PointFP& direction) const;

  // Central paths (veldspire_central_path.cpp).

  // The open path along which a label is written inside this closed
  // contour, clipped first to `clip`: a straight chord through the centre
  // of gravity when it is long enough for the contour's size, otherwise the
  // medial axis of the contour drawn into a small bitmap (made on
  // `engine`, which may be null). With `in64ths` the contour and the clip
  // are in 64ths of a pixel and the work is done in whole pixels. `chord`
  // receives the straight chord tried, or two zero points; with
  // `horizontalOnly` only a horizontal chord is tried. The result and the
  // chord are in the contour's units; the result is empty when there is no
  // central path.
  Contour CentralPath(const std::shared_ptr<CEngine>& engine, const Rect& clip, bool in64ths, Line& chord,
                      bool horizontalOnly) const;

 protected:
  MContour() = default;
  MContour(const MContour&) = default;
  MContour& operator=(const MContour&) = default;
};

// A contour that can be changed.
class MWritableContour : public MContour {
 public:
  virtual void SetPoint(size_t index, const OutlinePoint& point) = 0;
  // Makes the contour hold exactly `count` points (see SetSize).
  virtual void ReduceSizeTo(size_t count) = 0;
  // Makes the contour hold exactly `count` points: points beyond are
  // dropped, missing ones are added as on-curve (0, 0). A contour of fixed
  // size may change its size less or not at all.
  virtual void SetSize(size_t count) = 0;
  virtual void SetClosed(bool closed) = 0;
  virtual void AppendPoint(const OutlinePoint& point) = 0;
  // Contiguous outline-point storage, or null when the contour holds
  // another kind.
  virtual OutlinePoint* OutlinePointData() = 0;
  // Contiguous plain-point storage, or null when the contour holds another
  // kind.
  virtual VeldspireCore::Point* PointData() = 0;

  // Appends all points of `source` in order, as many as the contour can take.
  // Curve types are kept where both sides hold outline points, dropped when
  // this contour holds plain points, and plain source points become on-curve.
  void AppendContour(const ContourView& source);

  // Arcs of cubic Bezier pieces (veldspire_shape.cpp). Each resizes the
  // contour once and writes through OutlinePointData; a contour of plain
  // points is resized and left with on-curve (0, 0) points. Without
  // `appendStart` the arc begins with its first control point, the start
  // being the contour's last point already.

  // A circular arc from `start` round `center` toward the direction of
  // `end`, at the start's distance from the centre.
  void AppendCircularArc(const VeldspireCore::Point& center, const VeldspireCore::Point& start,
                         const VeldspireCore::Point& end, EllipseAngleType type, bool appendStart);
  // A half circle from `start` to the opposite point `end`, in integer
  // arithmetic; type 3 (EllipseAngleType::Negative) turns clockwise, any
  // other anticlockwise.
  void AppendHalfCircle(const VeldspireCore::Point& center, const VeldspireCore::Point& start,
                        const VeldspireCore::Point& end, EllipseAngleType type, bool appendStart);
  // An arc of at most two quarter pieces from centre + start offset to
  // centre + end offset; coordinates in pixels, written in 64ths.
  void AppendHalfCircle(double centerX, double centerY, double startX, double startY, double endX, double endY,
                        double radius, bool appendStart, bool exactHalf, bool negativeSweep);
  // One cubic piece from centre + start offset to centre + end offset;
  // coordinates in pixels, written in 64ths.
  void AppendQuadrant(double centerX, double centerY, double startX, double startY, double endX, double endY,
                      double radius, bool appendStart, bool exactQuarter, bool negativeSweep);

  // Drops the points that add little area (SimplifyContour in
  // veldspire_simplify.h), keeping the first and last of an open contour.
  void Simplify(double areaThreshold);

 protected:
  MWritableContour() = default;
  MWritableContour(const MWritableContour&) = default;
  MWritableContour& operator=(const MWritableContour&) = default;
};

// A non-owning view of one contour whose points, plain or outline points,
// are held elsewhere. The storage must outlive the view and must not be
// reallocated while the view is in use.
class ContourView final : public MContour {
 public:
  ContourView() noexcept = default;
  ContourView(const OutlinePoint* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed), m_outline(true) {}
  ContourView(const VeldspireCore::Point* points, size_t count, bool closed) noexcept
      : m_points(points), m_count(count), m_closed(closed), m_outline(false) {}
  ContourView(const ContourView&) noexcept = default;
  ContourView& operator=(const ContourView&) noexcept = default;

  ContourView ContourByIndex(size_t /*index*/) const override { return *this; }
  bool MayHaveCurves() const override { return m_outline; }
  size_t Points() const override { return m_count; }
  OutlinePoint Point(size_t index) const override {
    return m_outline ? OutlinePoints()[index] : OutlinePoint(PlainPoints()[index]);
  }
  bool Closed() const override { return m_closed; }

  // True when the viewed points are OutlinePoint records.
  bool HasOutlinePoints() const noexcept { return m_outline; }
  // The viewed outline points, or null when the points are plain.
  const OutlinePoint* OutlinePoints() const noexcept {
    return m_outline ? static_cast<const OutlinePoint*>(m_points) : nullptr;
  }
  // The viewed plain points, or null when they are outline points.
  const VeldspireCore::Point* PlainPoints() const noexcept {
    return m_outline ? nullptr : static_cast<const VeldspireCore::Point*>(m_points);
  }

 private:
  const void* m_points = nullptr;
  size_t m_count = 0;
  uint8_t m_closed = false;
  uint8_t m_outline = true;
};

// A contour of exactly N plain points held inline, closed or open, so
// that a small shape (a label's pointer triangle) needs no allocation.
template <size_t N>
class FixedSizeContour final : public MContour {
 public:
  explicit FixedSizeContour(bool closed = true) noexcept : m_closed(closed) {}

  ContourView ContourByIndex(size_t /*index*/) const override { return ContourView(m_points.data(), N, m_closed); }
  bool MayHaveCurves() const override { return false; }
  size_t Points() const override { return N; }
  OutlinePoint Point(size_t index) const override { return OutlinePoint(m_points[index]); }
  bool Closed() const override { return m_closed; }

  VeldspireCore::Point& operator[](size_t index) noexcept { return m_points[index]; }
  const VeldspireCore::Point& operator[](size_t index) const noexcept { return m_points[index]; }

 private:
  std::array<VeldspireCore::Point, N> m_points{};
  bool m_closed;
};

// An owning contour over a vector of points of kind P (Point or
// OutlinePoint) with a closed flag, open when made.
template <class P>
class ContourBase : public MWritableContour {
 public:
  ContourView ContourByIndex(size_t /*index*/) const override {
    return ContourView(m_points.data(), m_points.size(), m_closed);
  }
  size_t Points() const override { return m_points.size(); }
  OutlinePoint Point(size_t index) const override { return OutlinePoint(m_points[index]); }
  bool Closed() const override { return m_closed; }
  void SetPoint(size_t index, const OutlinePoint& point) override { Assign(m_points[index], point); }
  void ReduceSizeTo(size_t count) override { m_points.resize(count); }
  void SetSize(size_t count) override { m_points.resize(count); }
  void SetClosed(bool closed) override { m_closed = closed; }

  // The stored points.
  const std::vector<P>& PointVector() const noexcept { return m_points; }
  void Clear() noexcept { m_points.clear(); }
  // Makes room for `count` points in all.
  void Reserve(size_t count) { m_points.reserve(count); }
  // Appends all points of `source` as MWritableContour::AppendContour does,
  // each point written once: the new room is not cleared first.
  void AppendContour(const ContourView& source) {
    const size_t n = source.Points();
    if (n == 0) return;
    if (const P* same = SameKind(source)) {
      m_points.insert(m_points.end(), same, same + n);
      return;
    }
    const size_t size = m_points.size() + n;
    if (size > m_points.capacity()) m_points.reserve(std::max(size, m_points.size() * 2));
    if (const OutlinePoint* outline = source.OutlinePoints())
      for (size_t i = 0; i < n; i++) m_points.push_back(Converted(outline[i]));
    else
      for (const VeldspireCore::Point* p = source.PlainPoints(); p != source.PlainPoints() + n; p++)
        m_points.push_back(Converted(*p));
  }

 protected:
  ContourBase() = default;
  ContourBase(const ContourBase&) = default;
  ContourBase(ContourBase&&) noexcept = default;
  ContourBase& operator=(const ContourBase&) = default;
  ContourBase& operator=(ContourBase&&) noexcept = default;

  static void Assign(OutlinePoint& target, const OutlinePoint& source) noexcept { target = source; }
  static void Assign(VeldspireCore::Point& target, const OutlinePoint& source) noexcept { target = source.ToPoint(); }
  // A point as this contour holds it: outline points keep their type,
  // plain points become on-curve points, and the reverse.
  static P Converted(const OutlinePoint& point) noexcept {
    if constexpr (std::is_same_v<P, OutlinePoint>)
      return point;
    else
      return point.ToPoint();
  }
  static P Converted(const VeldspireCore::Point& point) noexcept {
    if constexpr (std::is_same_v<P, OutlinePoint>)
      return OutlinePoint(point);
    else
      return point;
  }
  // The source's points when they are of this contour's kind, else null.
  static const P* SameKind(const ContourView& source) noexcept {
    if constexpr (std::is_same_v<P, OutlinePoint>)
      return source.OutlinePoints();
    else
      return source.PlainPoints();
  }

  std::vector<P> m_points;
  bool m_closed = false;
};

// The owning contour of outline points, which may hold curves.
class Contour final : public ContourBase<OutlinePoint> {
 public:
  Contour() = default;
  Contour(const Contour&) = default;
  Contour(Contour&&) noexcept = default;
  Contour& operator=(const Contour&) = default;
  Contour& operator=(Contour&&) noexcept = default;

  bool MayHaveCurves() const override { return true; }
  // Appends the point, except that an on-curve point equal to an on-curve
  // last point is dropped. Repeated control points are kept.
  void AppendPoint(const OutlinePoint& point) override;
  // Appends (x, y), each rounded half away from zero, with the given type
  // and without merging repeats.
  void AppendPoint(double x, double y, PointType type);
  OutlinePoint* OutlinePointData() override { return m_points.data(); }
  VeldspireCore::Point* PointData() override { return nullptr; }

  // Reads a contour in the contour binary form.
  static Contour Read(InputStream& stream);

  // Shapes (veldspire_shape.cpp). The graphics shapes take a corner in 64ths
  // of a pixel and sizes in pixels; the Make members take every coordinate
  // in the contour's own units, replace the points and close the contour.

  // The closed rectangle from the corner along +x, then +y; repeated points
  // of a zero width or height are left out.
  static Contour Rectangle(const VeldspireCore::Point& corner, double width, double height);
  // The closed rectangle with elliptical corners of the given radii (16
  // points); the plain rectangle when either radius is 0.
  static Contour RoundedRectangle(const VeldspireCore::Point& corner, double width, double height, double radiusX,
                                  double radiusY);
  // A closed ellipse of 13 points; a positive rotation in degrees turns the
  // +y axis toward the +x axis.
  void MakeEllipse(double centerX, double centerY, double radiusX, double radiusY, double rotationDegrees);
  void MakeCircle(double centerX, double centerY, double radius);
  // A closed regular polygon starting on the +x side; nothing for fewer
  // than 3 sides.
  void MakePolygon(double centerX, double centerY, double radius, int sides);
  // A closed bar of the given width along the line from start to end, its
  // corners rounded by `radius` (5 points, or 17 with rounded corners).
  void MakeRoundedRectangle(double startX, double startY, double endX, double endY, double width, double radius);
  // Appends the transformed point, in 64ths, rounded, with the given type.
  void AppendTransformedPoint64ths(const AffineTransform& transform, const PointFP& point, PointType type);
};

// The owning contour of plain, on-curve points.
class OnCurveContour final : public ContourBase<VeldspireCore::Point> {
 public:
  OnCurveContour() = default;
  OnCurveContour(const OnCurveContour&) = default;
  OnCurveContour(OnCurveContour&&) noexcept = default;
  OnCurveContour& operator=(const OnCurveContour&) = default;
  OnCurveContour& operator=(OnCurveContour&&) noexcept = default;

  bool MayHaveCurves() const override { return false; }
  // Appends (x, y) unless it equals the last point.
  void AppendPoint(const OutlinePoint& point) override;
  // Appends (x, y) unless it equals the last point. A point that carries a
  // vertical or horizontal run of the last two points on in the same
  // direction becomes the run's new end instead of a point of its own; one
  // that turns back along the run is appended.
  void AppendPointMerging(const OutlinePoint& point);
  // Appends the transformed point, in 64ths, rounded (veldspire_shape.cpp).
  void AppendTransformedPoint64ths(const AffineTransform& transform, const PointFP& point);
  OutlinePoint* OutlinePointData() override { return nullptr; }
  VeldspireCore::Point* PointData() override { return m_points.data(); }
};

}  // namespace VeldspireCore
