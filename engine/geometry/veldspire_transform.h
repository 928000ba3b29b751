// Plane and 3D transforms: AffineTransform (six doubles) and Transform3D
// (a 4 x 4 homogeneous matrix). Both are plain values; no operation
// allocates. The y axis points up, so positive angles turn anticlockwise.
#pragma once

#include <array>
#include <cstdint>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;
class Rect;
class RectFP;

// The parts of an affine transform (see AffineTransform::Components).
struct AffineTransformComponents {
  PointFP translation{0, 0};
  PointFP center{0, 0};  // centre of rotation
  double rotation = 0;
  double scaleX = 1;
  double scaleY = 1;
  double skew = 0;
  double skew2 = 0;  // second skew angle
};

// A plane transformation: (x, y) maps to (a x + c y + tx, b x + d y + ty).
class AffineTransform {
 public:
  double a = 1;   // x' coefficient of x
  double b = 0;   // y' coefficient of x
  double c = 0;   // x' coefficient of y
  double d = 1;   // y' coefficient of y
  double tx = 0;  // x' translation
  double ty = 0;  // y' translation

  // Flags of Type().
  enum : uint32_t { KReflectY = 1, KTranslate = 2, KGeneral = 4 };

  constexpr AffineTransform() noexcept = default;
  constexpr AffineTransform(double aA, double aB, double aC, double aD, double aTx, double aTy) noexcept
      : a(aA), b(aB), c(aC), d(aD), tx(aTx), ty(aTy) {}
  // Reads the binary form: the six fields as big-endian doubles.
  explicit AffineTransform(InputStream& stream);
  // Writes the binary form (48 bytes).
  void Write(OutputStream& stream) const;

  // Maps an integer point, rounding each coordinate half away from zero.
  void Transform(Point& p) const noexcept {
    const double x = p.x;
    const double y = p.y;
    p = Point(RoundToInt32(a * x + c * y + tx), RoundToInt32(b * x + d * y + ty));
  }
  void Transform(PointFP& p) const noexcept {
    const double x = p.x;
    p.x = a * x + c * p.y + tx;
    p.y = b * x + d * p.y + ty;
  }
  // Replaces the rectangle by the bounding rectangle of its mapped corners.
  void Transform(RectFP& r) const noexcept;
  // The same, each resulting coordinate rounded half away from zero.
  void Transform(Rect& r) const noexcept;

  // This transform followed by `other`.
  void Concat(const AffineTransform& other) noexcept;
  // `other` followed by this transform.
  void Prefix(const AffineTransform& other) noexcept;
  // Follows the transform by a scaling; nothing when either factor is 0.
  void Scale(double sx, double sy) noexcept;
  // Follows the transform by a rotation about the origin.
  void Rotate(double angle) noexcept;
  // Inverts in place; throws Result 12 (KErrorNoInverse), changing nothing,
  // when the determinant is exactly 0.
  void Invert();
  // Takes the scale out of the transform, leaving its rotation and
  // translation, and returns the scale factors.
  void ExtractScale(double& sx, double& sy);
  // A point that the transform leaves in place; (0, 0) when there is none.
  PointFP CenterOfRotation() const noexcept;
  AffineTransformComponents Components() const noexcept;
  // A transform between this (fraction 0) and `other` (fraction 1).
  AffineTransform Interpolate(const AffineTransform& other, double fraction) const;
  // 0 for the identity, else KReflectY, KTranslate and KGeneral combined.
  uint32_t Type() const noexcept;

  friend constexpr bool operator==(const AffineTransform& p, const AffineTransform& q) noexcept {
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.tx == q.tx && p.ty == q.ty;
  }
};

// The parts from which a Transform3D is composed.
struct TransformComponents {
  double translation[3] = {0, 0, 0};  // x, y, z
  double scale[3] = {1, 1, 1};        // x, y, z
  double shear[3] = {0, 0, 0};        // xy, xz, yz
  double perspective[4] = {0, 0, 0, 1};
  double quaternion[4] = {0, 0, 0, 1};  // x, y, z, w
};

// A 4 x 4 homogeneous transform in row-major order: row i holds
// m[4i] to m[4i + 3]; translation lies in m[3], m[7] and m[11].
class Transform3D {
 public:
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  constexpr Transform3D() noexcept = default;
  // The plane transform with z scaled like x.
  explicit Transform3D(const AffineTransform& t) noexcept;
  // The plane transform (a, b, c, d, tx, ty) with z unscaled.
  Transform3D(double a, double b, double c, double d, double tx, double ty) noexcept;
  // Rotation by the unit quaternion q = (x, y, z, w), then translation by t.
  Transform3D(const std::array<double, 4>& q, const Point3<double>& t) noexcept;
  // Scale, shear, rotation, translation and perspective, in that order.
  explicit Transform3D(const TransformComponents& components) noexcept;

  // True when every entry differs from the other's by at most 1e-10.
  bool VirtuallyEqual(const Transform3D& other) const noexcept;
  // Maps p, dividing by the resulting w when it is neither 0 nor 1.
  void Transform(Point3<double>& p) const noexcept;
  // Maps the homogeneous point without division.
  void Transform(double& x, double& y, double& z, double& w) const noexcept;

  // This transform followed by `other` (the matrix becomes other x this).
  void Concat(const Transform3D& other) noexcept;
  // `other` followed by this transform (the matrix becomes this x other).
  void Prefix(const Transform3D& other) noexcept;
  // Follows by a translation; nothing when all three are 0.
  void Translate(double x, double y, double z) noexcept;
  // Follows by a scaling; nothing when any factor is 0.
  void Scale(double x, double y, double z) noexcept;
  void RotateX(double angle) noexcept;
  void RotateY(double angle) noexcept;
  void RotateZ(double angle) noexcept;
  // Follows by the reflection in the line at height y.
  void ReflectY(double y) noexcept;
  // Divides every entry by m[15]; false, changing nothing, when it is 0.
  bool Normalize() noexcept;
  void Transpose() noexcept;
  double Determinant() const noexcept;
  // Inverts in place; throws Result 12 (KErrorNoInverse), changing nothing,
  // when the determinant is exactly 0.
  void Invert();
  // Follows by a perspective projection onto the given frustum; Result 15
  // (KErrorInvalidArgument), changing nothing, for an empty frustum or a
  // near or far plane not in front of the eye.
  Result Frustum(double left, double right, double bottom, double top, double near, double far) noexcept;
  // Follows by a symmetric perspective projection; Result 15, changing
  // nothing, unless 0 < field of view <= 180, aspect > 0 and 0 < near < far.
  Result Perspective(double fieldOfViewDegrees, double aspect, double near, double far) noexcept;
  // The plane part: (m0, m4, m1, m5, m3, m7).
  AffineTransform Affine2DTransform() const noexcept;
};

}  // namespace VeldspireCore
