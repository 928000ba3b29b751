// MapTransform: the transform of a map view from map units (1/32 of a
// projected metre) to display units (64ths of a pixel), with its inverse and
// the thinning distance used to draw contours at small scales.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

class MWritableContour;
class Rect;
class RectFP;

// Operations with a flag `in64ths` take or give display coordinates in 64ths
// of a pixel when it is true and in whole pixels when it is false; the
// transforms themselves always work in 64ths.
class MapTransform {
 public:
  // Identity transforms: 32 map units become 32 display units.
  MapTransform() { Sync(); }
  // A view with the given forward transform.
  explicit MapTransform(const AffineTransform& forward) : m_forward(forward) { Sync(); }

  // Recomputes the inverse, the scale and the thinning distance from the
  // forward transform; throws Result 12 when it has no inverse.
  void Sync();

  const AffineTransform& Forward() const noexcept { return m_forward; }
  const AffineTransform& InverseTransform() const noexcept { return m_inverse; }
  // Replaces the forward transform, then Sync.
  void SetForward(const AffineTransform& forward) {
    m_forward = forward;
    Sync();
  }
  // Pixels per projected metre along map x.
  double Scale() const noexcept { return m_scale; }
  // The distance in map units within which ProjectContour drops runs of
  // on-curve points; at least 1.
  int32_t ThinningDistance() const noexcept { return m_thinning; }

  void Project(const PointFP& map, PointFP& display, bool in64ths) const noexcept;
  void Project(const Point& map, Point& display, bool in64ths) const noexcept;
  void ProjectRect(const Rect& map, Rect& display, bool in64ths) const noexcept;
  void ProjectRect(const RectFP& map, RectFP& display, bool in64ths) const noexcept;
  void Inverse(const PointFP& display, PointFP& map, bool in64ths) const noexcept;
  void Inverse(const Point& display, Point& map, bool in64ths) const noexcept;
  void InverseRect(Rect display, Rect& map, bool in64ths) const noexcept;
  void InverseRect(RectFP display, RectFP& map, bool in64ths) const noexcept;

  // Converts the contour from map units to 64ths of a pixel in place. At a
  // thinning distance above 1, runs of on-curve points closer than that
  // distance to the last kept point are dropped and kept points are
  // truncated toward zero; otherwise every point is rounded.
  void ProjectContour(MWritableContour& contour) const;

  // A transform between this (t = 0) and `other` (t = 1).
  MapTransform Interpolate(const MapTransform& other, double t) const;
  // Follows the forward transform by a reflection in the x axis.
  void ReflectY();
  // Moves the display by (dx, dy).
  void Translate(double dx, double dy, bool in64ths);
  // Moves the map by (dx, dy) map units before the forward transform.
  void TranslateMapCoords(double dx, double dy);
  // Rotates by `angle` and zooms by `scale` about the display point
  // (centreX, centreY) in pixels; nothing when the angle is 0 and the scale 1.
  void RotateAndZoom(double angle, double scale, double centreX, double centreY);
  // The rotation of the forward transform, in radians.
  double Rotation() const noexcept;
  // Rotates about (centreX, centreY) in pixels so that Rotation() becomes
  // `angle`.
  void SetRotation(double angle, double centreX, double centreY);

 private:
  AffineTransform m_forward;
  AffineTransform m_inverse;
  int32_t m_thinning = 1;
  double m_scale = 1;
};

}  // namespace VeldspireCore
