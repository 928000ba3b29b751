#include "draw/veldspire_perspective_transform.h"

#include <algorithm>
#include <cmath>

namespace VeldspireCore {

namespace {

constexpr double KTiltRadiansPerDegree = 0.017453292519943295;
constexpr double KHalfPi = 1.5707963267948966;

}  // namespace

TPerspectiveTransform::TPerspectiveTransform(const CameraParam& p) {
  // A heading is a direction: reduced into [0, 360) rather than clamped,
  // which would turn every negative heading into north. One that is not
  // finite counts as 0.
  double heading = std::isfinite(p.heading) ? std::fmod(p.heading, 360.0) : 0;
  if (heading < 0) heading += 360;
  const double headingRadians = heading * KTiltRadiansPerDegree;
  const double tilt = -std::clamp(p.tilt, -90.0, 90.0) * KTiltRadiansPerDegree;
  const double rotation = p.rotation * KTiltRadiansPerDegree;

  // The camera: ground to camera space.
  if (p.flip) m_forward.Scale(1, -1, 1);
  m_forward.Translate(-p.x, -p.y, -p.z);
  m_forward.RotateX(-KHalfPi);
  m_forward.RotateY(headingRadians);
  m_forward.RotateX(tilt);
  if (rotation != 0) m_forward.RotateZ(rotation);
  m_toCamera = m_forward;
  m_fromCamera = m_forward;
  m_fromCamera.Invert();

  // The projection onto the viewport: depth 0 at the near plane, 1 at the
  // far plane, y growing downwards.
  const double width = p.viewportX1 - p.viewportX0;
  const double height = p.viewportY1 - p.viewportY0;
  m_forward.Scale(1, 1, -1);
  m_forward.Perspective(p.fieldOfView, 1, 1, 10 * std::max(width, height));
  m_forward.ReflectY(0);
  m_forward.Translate(1, 1, 1);
  m_forward.Scale(width * 0.5, height * 0.5, 0.5);
  m_forward.Translate(p.viewportX0, p.viewportY0, 0);
  m_inverse = m_forward;
  m_inverse.Invert();
}

void TPerspectiveTransform::Transform(PointFP& point) const noexcept {
  Point3<double> p(point.x, point.y, 0);
  m_forward.Transform(p);
  point = PointFP(p.x, p.y);
}

void TPerspectiveTransform::InverseTransform(const Transform3D& inverse, PointFP& point) noexcept {
  Point3<double> a(point.x, point.y, 0);
  Point3<double> b(point.x, point.y, 1);
  inverse.Transform(a);
  inverse.Transform(b);
  const double dz = b.z - a.z;
  if (dz == 0) {
    point = PointFP(a.x, 0);
    return;
  }
  point = PointFP(a.x - (b.x - a.x) / dz * a.z, a.y - (b.y - a.y) / dz * a.z);
}

}  // namespace VeldspireCore
