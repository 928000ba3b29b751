// The camera of the perspective view: the plan view's display plane seen
// as a ground plane from a camera above it. TPerspectiveTransform maps
// ground points (plan-view display pixels at height 0, or with a height)
// to the perspective display and back.
#pragma once

#include "base/veldspire_point.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

// Where the camera is and how it looks.
struct CameraParam {
  // The camera's position over the ground plane and its height, in
  // plan-view pixels.
  double x = 0;
  double y = 0;
  double z = 0;
  double heading = 0;         // degrees
  double tilt = 30;           // degrees
  double rotation = 0;        // degrees
  double fieldOfView = 22.5;  // degrees, vertical
  // The display area the visible volume maps to, in pixels.
  double viewportX0 = 0;
  double viewportY0 = 0;
  double viewportX1 = 1;
  double viewportY1 = 1;
  // Reverses the ground plane's y axis before anything else.
  bool flip = false;
};

class TPerspectiveTransform {
 public:
  // The identity in all four transforms.
  TPerspectiveTransform() = default;
  // The camera of the parameters. The heading is taken modulo 360 (-10
  // looks the same way as 350), the tilt is held within -90 to 90 degrees;
  // a field of view outside (0, 180] leaves out the perspective step.
  explicit TPerspectiveTransform(const CameraParam& param);

  // Ground to display, with the perspective divide.
  const Transform3D& Forward() const noexcept { return m_forward; }
  // Display to ground: the inverse of Forward.
  const Transform3D& Inverse() const noexcept { return m_inverse; }
  // Ground to camera space, where the camera sits at the origin looking
  // along +z (depth), and back.
  const Transform3D& ToCamera() const noexcept { return m_toCamera; }
  const Transform3D& FromCamera() const noexcept { return m_fromCamera; }

  // The ground point (x, y, 0) to the display.
  void Transform(PointFP& point) const noexcept;
  void Transform(Point3<double>& point) const noexcept { m_forward.Transform(point); }
  void TransformToCamera(Point3<double>& point) const noexcept { m_toCamera.Transform(point); }
  void TransformFromCamera(Point3<double>& point) const noexcept { m_fromCamera.Transform(point); }
  // The ground point under the display point.
  void InverseTransform(PointFP& point) const noexcept { InverseTransform(m_inverse, point); }
  // The ground point under a display point for any inverse transform:
  // where the line of sight through it meets the plane z = 0. A line of
  // sight parallel to the ground gives (x on the near plane, 0).
  static void InverseTransform(const Transform3D& inverse, PointFP& point) noexcept;

 private:
  Transform3D m_forward;
  Transform3D m_inverse;
  Transform3D m_toCamera;
  Transform3D m_fromCamera;
};

}  // namespace VeldspireCore
