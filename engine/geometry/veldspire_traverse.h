// The traversal protocol, the walk of one contour and the walk of a whole
// path (MPath::Traverse).
//
// A traverser is any object offering
//   MoveTo(const Point& p)
//   LineTo(const Point& p)
//   QuadraticTo(const Point& control, const Point& end)
//   CubicTo(const Point& control1, const Point& control2, const Point& end)
// The walks are templates instantiated per traverser type, so following a
// contour costs no virtual call and no allocation per point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

namespace TraverseDetail {

// The midpoint of two coordinates, halved toward zero; the sum is taken in
// 64 bits so that it cannot overflow.
constexpr int32_t Mid(int32_t a, int32_t b) noexcept { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); }

constexpr Point MidPoint(const OutlinePoint& a, const OutlinePoint& b) noexcept {
  return Point(Mid(a.x, b.x), Mid(a.y, b.y));
}

}  // namespace TraverseDetail

// Walks a contour of plain points: a move to the first point, a line to each
// further one and, when closed, a line back to the first point unless the
// last point is already there. Contours of fewer than two points give no
// step.
template <class T>
void Traverse(T& traverser, const Point* points, size_t count, bool closed) {
  if (count < 2) return;
  traverser.MoveTo(points[0]);
  for (size_t i = 1; i < count; i++) traverser.LineTo(points[i]);
  if (closed && !(points[count - 1] == points[0])) traverser.LineTo(points[0]);
}

// Walks a contour of outline points, turning it into move, line, quadratic
// and cubic steps.
//
// The start point S is the first point, unless that is a quadratic control
// point: then it is the last point when that is on the curve, else the
// midpoint of the first and last points (the last point then belongs to the
// walk). Consecutive quadratic control points imply on-curve points midway
// between them. Cubic control points come in pairs; a pair that ends the walk
// curves on to S. A quadratic control point that ends the walk curves on to S
// when S is the stored last point or the contour is closed, and is dropped
// otherwise. Control points the
// walk cannot use (a lone cubic control point, a run of quadratic control
// points ended by a cubic one, unknown types) end the walk of the contour
// quietly. A closed contour whose walk ends away from S gets a line to S.
template <class T>
void Traverse(T& traverser, const OutlinePoint* points, size_t count, bool closed) {
  if (count < 2) return;
  using TraverseDetail::MidPoint;
  const OutlinePoint& first = points[0];
  const OutlinePoint& last = points[count - 1];
  Point start;
  size_t i = 0;
  size_t end = count;  // the walk covers points i to end - 1
  if (first.type != PointType::Quadratic) {
    start = first.ToPoint();
    i = 1;
  } else if (last.type == PointType::OnCurve) {
    start = last.ToPoint();
    end = count - 1;
  } else {
    start = MidPoint(first, last);
  }
  traverser.MoveTo(start);
  Point current = start;

  while (i < end) {
    const OutlinePoint& q = points[i];
    switch (q.type) {
      case PointType::OnCurve:
        current = q.ToPoint();
        traverser.LineTo(current);
        i++;
        break;

      case PointType::Quadratic:
        for (;;) {
          const OutlinePoint& c = points[i];
          if (i + 1 >= end) {
            // A control point ending the walk: the curve runs on to S, which
            // is the stored last point when the walk stops short of it, and
            // otherwise only closes a closed contour.
            if (!closed && end == count) return;
            traverser.QuadraticTo(c.ToPoint(), start);
            return;
          }
          const OutlinePoint& next = points[i + 1];
          if (next.type == PointType::Quadratic) {
            current = MidPoint(c, next);
            traverser.QuadraticTo(c.ToPoint(), current);
            i++;
            continue;
          }
          if (next.type != PointType::OnCurve) return;
          current = next.ToPoint();
          traverser.QuadraticTo(c.ToPoint(), current);
          i += 2;
          break;
        }
        break;

      case PointType::Cubic: {
        if (i + 1 >= end) return;
        const Point c1 = q.ToPoint();
        const Point c2 = points[i + 1].ToPoint();
        if (i + 2 >= end) {
          traverser.CubicTo(c1, c2, start);
          return;
        }
        current = points[i + 2].ToPoint();
        traverser.CubicTo(c1, c2, current);
        i += 3;
        break;
      }

      default:
        return;
    }
  }
  if (closed && !(current == start)) traverser.LineTo(start);
}

// Walks one contour of either point kind.
template <class T>
void Traverse(T& traverser, const ContourView& contour) {
  if (const OutlinePoint* p = contour.OutlinePoints())
    Traverse(traverser, p, contour.Points(), contour.Closed());
  else
    Traverse(traverser, contour.PlainPoints(), contour.Points(), contour.Closed());
}

// Walks every contour of the path in order. With a clip rectangle (other
// than the largest one, which stands for no clip), a contour with points
// outside it (MPath::ClipType) is clipped first (MContour::ClippedContour)
// and its pieces are walked; one of fewer than two points then gives
// nothing. Other contours are walked directly.
template <class T>
void MPath::Traverse(T& traverser, const Rect* clip) const {
  if (clip && *clip == Rect::Largest()) clip = nullptr;
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    const ContourView view = ContourByIndex(i);
    if (!clip || view.ClipType(*clip) == 0) {
      VeldspireCore::Traverse(traverser, view);
    } else if (view.Points() >= 2) {
      const Outline pieces = view.ClippedContour(*clip);
      for (const Contour& piece : pieces) VeldspireCore::Traverse(traverser, piece.ContourByIndex(0));
    }
  }
}

}  // namespace VeldspireCore
