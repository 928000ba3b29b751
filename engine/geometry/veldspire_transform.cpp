/*
 * Composes, inverts, decomposes and interpolates 2D affine transforms, and does the matching work
 * for 4 x 4 matrices. Both kinds treat points as column vectors, and Concat appends a step that
 * acts after the existing ones, while Prefix inserts one that acts before them. Scale, Rotate,
 * Translate and Frustum build a small matrix and pass it to Concat, so the order of calls is the
 * order in which points are changed. Inversion throws KErrorNoInverse on a zero determinant, which
 * also reaches callers of Interpolate.
 */
#include "geometry/veldspire_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_line.h"

namespace VeldspireCore {

// ---------------------------------------------------------------------------
// AffineTransform

void AffineTransform::Transform(RectFP& r) const noexcept {
  r = BoundsOfConvertedCorners(r, [this](PointFP p) {
    Transform(p);
    return p;
  });
}

void AffineTransform::Transform(Rect& r) const noexcept {
  // Working in doubles delays rounding until the final bounds are known.
  RectFP f(r);
  Transform(f);
  r = f.Rounded();
}

void AffineTransform::Concat(const AffineTransform& o) noexcept {
  // The old values are copied first, since each new field needs fields that earlier lines have
  // already replaced. The mapping is x' = a * x + c * y + tx and y' = b * x + d * y + ty, with
  // this transform applied before `o`.
  const AffineTransform t = *this;
  a = o.a * t.a + o.c * t.b;
  b = o.b * t.a + o.d * t.b;
  c = o.a * t.c + o.c * t.d;
  d = o.b * t.c + o.d * t.d;
  tx = o.a * t.tx + o.c * t.ty + o.tx;
  ty = o.b * t.tx + o.d * t.ty + o.ty;
}

void AffineTransform::Prefix(const AffineTransform& other) noexcept {
  AffineTransform t = other;
  t.Concat(*this);
  *this = t;
}

void AffineTransform::Scale(double sx, double sy) noexcept {
  // A zero factor is ignored as a whole, so Scale(0, 2) changes nothing; applying it would leave a
  // transform without an inverse.
  if (sx == 0 || sy == 0) return;
  Concat(AffineTransform(sx, 0, 0, sy, 0, 0));
}

// A positive angle, in radians, turns the x axis toward the y axis, about the origin and after the
// existing steps.
void AffineTransform::Rotate(double angle) noexcept {
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  Concat(AffineTransform(cosA, sinA, -sinA, cosA, 0, 0));
}

void AffineTransform::Invert() {
  const double det = a * d - c * b;
  // Thrown before any field changes, so a failed call leaves the transform intact. For a = d = 2,
  // b = c = 0 and tx = 10 the determinant is 4 and the inverse has a = 0.5 and tx = -20 / 4 = -5.
  if (det == 0) throw Result(KErrorNoInverse);
  *this = AffineTransform(d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det);
}

// Splits off a scale that acts before what remains, so scaling by (sx, sy) and then applying the
// remainder gives the former transform. The translation is unaffected.
void AffineTransform::ExtractScale(double& sx, double& sy) {
  // Without rotation or skew the scales are magnitudes and any mirroring stays in the transform as
  // -1. A zero scale is returned as 0 here, without throwing.
  if (b == 0 && c == 0) {
    sx = std::fabs(a);
    sy = std::fabs(d);
    a = a < 0 ? -1 : 1;
    d = d < 0 ? -1 : 1;
    return;
  }
  AffineTransform copy = *this;
  // Turning the image of the x axis back onto the positive x axis makes copy.a its length and
  // copy.d the determinant divided by that length, so sy is negative for a mirrored transform.
  // With a = 0, b = 2, c = -3, d = 0 the turn is -90 degrees, giving sx = 2 and sy = 3.
  if (b != 0 || a < 0) copy.Rotate(std::atan2(-b, a));
  sx = copy.a;
  sy = copy.d;
  AffineTransform unscale(sx, 0, 0, sy, 0, 0);
  if (sx == 0 || sy == 0) {
    // The rotation is kept as the transform when the scale cannot be
    // taken out.
    *this = copy;
    throw Result(KErrorNoInverse);
  }
  unscale.Invert();
  unscale.Concat(*this);
  *this = unscale;
}

// Finds the point a rotation leaves in place. A point and its image are equally far from the
// centre, so the centre lies on their perpendicular bisector, and two such lines fix it. A probe
// point that does not move is itself the answer; the identity therefore gives (0, 0).
PointFP AffineTransform::CenterOfRotation() const noexcept {
  auto image = [this](PointFP p) {
    Transform(p);
    return p;
  };
  const PointFP p0(0, 0);
  const PointFP p1(1000, 1000);
  const PointFP p2(0, 1000);
  const PointFP i0 = image(p0);
  if (i0 == p0) return p0;
  const PointFP i1 = image(p1);
  if (i1 == p1) return p1;
  const PointFP i2 = image(p2);
  if (i2 == p2) return p2;

  // The perpendicular bisector of a point and its image: through their
  // midpoint, along half the perpendicular of the displacement.
  struct Bisector {
    PointFP mid;
    PointFP dir;
  };
  auto bisector = [](const PointFP& p, const PointFP& q) {
    return Bisector{PointFP((p.x + q.x) / 2, (p.y + q.y) / 2), PointFP(-(q.y - p.y) / 2, (q.x - p.x) / 2)};
  };
  const Bisector first = bisector(p0, i0);
  Bisector second = bisector(p1, i1);
  const double cross = first.dir.x * second.dir.y - first.dir.y * second.dir.x;
  // Bisectors for p0 and p1 are parallel when the centre lies on the line through them. A half
  // turn about (500, 500) swaps the two points, for example, so p2, which is off that line,
  // supplies the second bisector.
  if (std::fabs(cross) < 1e-4) second = bisector(p2, i2);
  PointFP result;
  if (LineIntersection(result.x, result.y, first.mid.x, first.mid.y, first.mid.x + first.dir.x,
                       first.mid.y + first.dir.y, second.mid.x, second.mid.y, second.mid.x + second.dir.x,
                       second.mid.y + second.dir.y) != KErrorNone)
    return PointFP(0, 0);
  return result;
}

AffineTransformComponents AffineTransform::Components() const noexcept {
  AffineTransformComponents r;
  const double det = a * d - b * c;
  // The dot product of the images of the two axes; it is zero when they are perpendicular, which
  // makes the skew angle zero.
  const double k = a * c + b * d;
  if (a != 0 || b != 0) {
    r.scaleX = std::sqrt(a * a + b * b);
    r.rotation = std::acos(a / r.scaleX);
    // acos yields only 0 to pi, so the sign of b supplies the direction: a = 0, b = -2 gives
    // scaleX 2 and a rotation of -90 degrees.
    if (b < 0) r.rotation = -r.rotation;
    // Dividing the determinant by scaleX puts any mirroring into the sign of scaleY.
    r.scaleY = det / r.scaleX;
    r.skew = (k == 0 && r.scaleX == 0) ? 0 : std::atan2(k, r.scaleX * r.scaleX);
  } else if (c != 0 || d != 0) {
    r.scaleY = std::sqrt(c * c + d * d);
    const double phi = d >= 0 ? std::acos(-c / r.scaleY) : -std::acos(c / r.scaleY);
    r.rotation = std::numbers::pi / 2 - phi;
    r.scaleX = det / r.scaleY;
    r.skew2 = (k == 0 && r.scaleY == 0) ? 0 : std::atan2(k, r.scaleY * r.scaleY);
  } else {
    r.center = CenterOfRotation();
    r.translation = PointFP(tx, ty);
    return r;
  }
  r.center = CenterOfRotation();
  AffineTransform copy = *this;
  // The translation reported is what is left once the rotation about the centre and then the scale
  // are undone. Shifting the centre to the origin first makes Rotate, which turns about the
  // origin, act about the centre.
  if (r.rotation != 0) {
    copy.tx -= r.center.x;
    copy.ty -= r.center.y;
    copy.Rotate(-r.rotation);
    copy.tx += r.center.x;
    copy.ty += r.center.y;
  }
  copy.Scale(1 / r.scaleX, 1 / r.scaleY);
  r.translation = PointFP(copy.tx, copy.ty);
  return r;
}

AffineTransform AffineTransform::Interpolate(const AffineTransform& other, double f) const {
  if (f <= 0) return *this;
  if (f >= 1) return other;
  // The change that takes this to other.
  AffineTransform change = *this;
  // Inverse first, then `other`: a point goes back through this transform and on to its place
  // under `other`. The partial change is later appended to this transform, so the order matters.
  change.Invert();
  change.Concat(other);
  const AffineTransform& D = change;
  double r = std::sqrt(D.a * D.a + D.b * D.b);
  double u = std::sqrt(D.c * D.c + D.d * D.d);
  // A change that mirrors or flattens has no gradual rotation and scale, so this transform is
  // returned for every f below 1.
  if (D.a * D.d - D.c * D.b <= 0 || r == 0 || u == 0) return *this;
  const double theta = std::atan2(D.b, D.a);
  // The reciprocal of each scale is interpolated linearly.
  if (r != 1) r = 1 / ((1 / r - 1) * f + 1);
  if (u != 1) u = 1 / ((1 / u - 1) * f + 1);

  AffineTransform partial;
  // The determinant of the equations for a point that the change maps to itself. When it is not
  // near zero, (px, py) is that single point, and rotating and scaling about it yields the
  // translation too.
  const double g = (1 - D.a) * (1 - D.d) - D.b * D.c;
  if (std::fabs(g) > 1e-12) {
    const double px = ((1 - D.d) * D.tx + D.c * D.ty) / g;
    const double py = ((1 - D.a) * D.ty + D.b * D.tx) / g;
    partial = AffineTransform(1, 0, 0, 1, -px, -py);
    partial.Rotate(theta * f);
    partial.Scale(r, u);
    partial.Concat(AffineTransform(1, 0, 0, 1, px, py));
  } else {
    // Without a single fixed point, as in a pure translation, share f of the offset is applied:
    // (10, 4) at f = 0.25 gives (2.5, 1).
    partial = AffineTransform(1, 0, 0, 1, D.tx * f, D.ty * f);
  }
  AffineTransform result = *this;
  result.Concat(partial);
  return result;
}

// The comparisons are exact, so a linear part a rounding error away from the identity counts as
// KGeneral. The identity without translation gives 0, and KTranslate can join either of the other
// flags.
uint32_t AffineTransform::Type() const noexcept {
  uint32_t type = 0;
  const bool reflection = a == 1 && b == 0 && c == 0 && d == -1;
  const bool identity = a == 1 && b == 0 && c == 0 && d == 1;
  if (reflection) type |= KReflectY;
  if (tx != 0 || ty != 0) type |= KTranslate;
  if (!reflection && !identity) type |= KGeneral;
  return type;
}

// ---------------------------------------------------------------------------
// Transform3D

namespace {

Transform3D Matrix(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7, double m8,
                   double m9, double m10, double m11, double m12, double m13, double m14, double m15) noexcept {
  Transform3D t;
  const double v[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
  for (int i = 0; i < 16; i++) t.m[i] = v[i];
  return t;
}

// p x q as 4 x 4 row-major matrices.
void Multiply(const double* p, const double* q, double* out) noexcept {
  // `out` must not overlap `p` or `q`, whose entries are read again for later cells; callers pass
  // a temporary array.
  for (int row = 0; row < 4; row++) {
    for (int col = 0; col < 4; col++) {
      out[row * 4 + col] = p[row * 4] * q[col] + p[row * 4 + 1] * q[4 + col] + p[row * 4 + 2] * q[8 + col] +
                           p[row * 4 + 3] * q[12 + col];
    }
  }
}

}  // namespace

Transform3D::Transform3D(const AffineTransform& t) noexcept : Transform3D(t.a, t.b, t.c, t.d, t.tx, t.ty) {
  // The z scale follows the length of the first matrix row: a uniform scale by 2 also doubles z,
  // and a pure rotation leaves it at 1.
  m[10] = std::sqrt(t.a * t.a + t.c * t.c);
}

Transform3D::Transform3D(double a, double b, double c, double d, double tx, double ty) noexcept {
  *this = Matrix(a, c, 0, tx, b, d, 0, ty, 0, 0, 1, 0, 0, 0, 0, 1);
}

// The quaternion is ordered x, y, z, w and must have unit length for the matrix to be a pure
// rotation. With z = w = sqrt(0.5) the x axis maps to the y axis, a quarter turn.
Transform3D::Transform3D(const std::array<double, 4>& q, const Point3<double>& t) noexcept {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  *this = Matrix(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), t.x,  //
                 2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), t.y,  //
                 2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), t.z,  //
                 0, 0, 0, 1);
}

// Rebuilds a matrix by appending scale, shears, rotation, translation and perspective in that
// order; reordering them gives a different matrix. If one scale factor is zero, scaling is skipped
// altogether.
Transform3D::Transform3D(const TransformComponents& k) noexcept {
  if (k.scale[0] != 0 && k.scale[1] != 0 && k.scale[2] != 0) Scale(k.scale[0], k.scale[1], k.scale[2]);
  const double xy = k.shear[0], xz = k.shear[1], yz = k.shear[2];
  Transform3D shear;
  if (yz != 0) {
    shear.m[6] = yz;
    Concat(shear);
  }
  if (xz != 0) {
    shear.m[2] = xz;
    // The shear matrix is reused, so the entry set by the previous step is cleared to avoid
    // applying it twice.
    shear.m[6] = 0;
    Concat(shear);
  }
  if (xy != 0) {
    shear.m[1] = xy;
    shear.m[2] = 0;
    Concat(shear);
  }
  Concat(Transform3D({k.quaternion[0], k.quaternion[1], k.quaternion[2], k.quaternion[3]}, Point3<double>(0, 0, 0)));
  Translate(k.translation[0], k.translation[1], k.translation[2]);
  Transform3D perspective;
  // The perspective values replace the whole bottom row; (0, 0, 0, 1) adds no perspective.
  for (int i = 0; i < 4; i++) perspective.m[12 + i] = k.perspective[i];
  Concat(perspective);
}

bool Transform3D::VirtuallyEqual(const Transform3D& other) const noexcept {
  for (int i = 0; i < 16; i++) {
    // Negated so that an entry that is not a number compares as unequal.
    if (!(std::fabs(m[i] - other.m[i]) <= 1e-10)) return false;
  }
  return true;
}

void Transform3D::Transform(Point3<double>& p) const noexcept {
  double x = p.x, y = p.y, z = p.z, w = 1;
  Transform(x, y, z, w);
  // Divides by w to return to ordinary coordinates; with w = 0 there is no finite point, and the
  // undivided values are stored.
  if (w != 0 && w != 1) {
    x /= w;
    y /= w;
    z /= w;
  }
  p = Point3<double>(x, y, z);
}

void Transform3D::Transform(double& x, double& y, double& z, double& w) const noexcept {
  // The inputs are also the outputs, so all four are saved before the products are formed.
  const double v[4] = {x, y, z, w};
  double r[4];
  for (int i = 0; i < 4; i++) r[i] = m[i * 4] * v[0] + m[i * 4 + 1] * v[1] + m[i * 4 + 2] * v[2] + m[i * 4 + 3] * v[3];
  x = r[0];
  y = r[1];
  z = r[2];
  w = r[3];
}

void Transform3D::Concat(const Transform3D& other) noexcept {
  double out[16];
  // The later step stands on the left, because points are column vectors.
  Multiply(other.m, m, out);
  for (int i = 0; i < 16; i++) m[i] = out[i];
}

void Transform3D::Prefix(const Transform3D& other) noexcept {
  double out[16];
  Multiply(m, other.m, out);
  for (int i = 0; i < 16; i++) m[i] = out[i];
}

void Transform3D::Translate(double x, double y, double z) noexcept {
  if (x == 0 && y == 0 && z == 0) return;
  Concat(Matrix(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1));
}

void Transform3D::Scale(double x, double y, double z) noexcept {
  if (x == 0 || y == 0 || z == 0) return;
  Concat(Matrix(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1));
}

void Transform3D::RotateX(double angle) noexcept {
  const double cosA = std::cos(angle), sinA = std::sin(angle);
  Concat(Matrix(1, 0, 0, 0, 0, cosA, -sinA, 0, 0, sinA, cosA, 0, 0, 0, 0, 1));
}

// A positive angle turns z toward x, while RotateX turns y toward z and RotateZ turns x toward y.
void Transform3D::RotateY(double angle) noexcept {
  const double cosA = std::cos(angle), sinA = std::sin(angle);
  Concat(Matrix(cosA, 0, sinA, 0, 0, 1, 0, 0, -sinA, 0, cosA, 0, 0, 0, 0, 1));
}

void Transform3D::RotateZ(double angle) noexcept {
  const double cosA = std::cos(angle), sinA = std::sin(angle);
  Concat(Matrix(cosA, -sinA, 0, 0, sinA, cosA, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

// Moves the line to zero, flips and moves back, so a coordinate v becomes 2 * y - v: about y = 5,
// 3 becomes 7.
void Transform3D::ReflectY(double y) noexcept {
  Translate(0, -y, 0);
  Scale(1, -1, 1);
  Translate(0, y, 0);
}

bool Transform3D::Normalize() noexcept {
  // Held by value, since the loop also overwrites m[15].
  const double w = m[15];
  if (w == 0) return false;
  for (double& v : m) v /= w;
  return true;
}

void Transform3D::Transpose() noexcept {
  for (int row = 0; row < 4; row++) {
    // Starting past the diagonal swaps each pair once; visiting both halves would undo the swaps.
    for (int col = row + 1; col < 4; col++) std::swap(m[row * 4 + col], m[col * 4 + row]);
  }
}

namespace {

// The adjugate (transposed cofactor matrix) of a 4 x 4 row-major matrix, and
// its determinant.
double Adjugate(const double* m, double* inv) noexcept {
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first row, using the cofactors just stored in the first column of `inv`.
  return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

}  // namespace

double Transform3D::Determinant() const noexcept {
  double inv[16];
  return Adjugate(m, inv);
}

void Transform3D::Invert() {
  double inv[16];
  const double det = Adjugate(m, inv);
  // The adjugate is in a separate array, so the matrix is unchanged when this throws.
  if (det == 0) throw Result(KErrorNoInverse);
  for (int i = 0; i < 16; i++) m[i] = inv[i] / det;
}

Result Transform3D::Frustum(double l, double r, double b, double t, double n, double f) noexcept {
  // Written so that a parameter that is not a number is refused too.
  if (!(l < r && b < t && n < f && n > 0 && f > 0)) return KErrorInvalidArgument;
  // The last row sets w to -z, so dividing by w shrinks distant points. Depth -n maps to -1 and -f
  // to 1: with n = 1 and f = 3, z = -3 gives 6 - 3 = 3 over w = 3.
  Concat(Matrix(2 * n / (r - l), 0, (r + l) / (r - l), 0,        //
                0, 2 * n / (t - b), (t + b) / (t - b), 0,        //
                0, 0, -(f + n) / (f - n), -2 * f * n / (f - n),  //
                0, 0, -1, 0));
  return KErrorNone;
}

Result Transform3D::Perspective(double fieldOfViewDegrees, double aspect, double near, double far) noexcept {
  if (!(fieldOfViewDegrees > 0 && fieldOfViewDegrees <= 180 && near > 0 && far > 0 && aspect > 0 && near < far))
    return KErrorInvalidArgument;
  // The height is negative, so it serves as the bottom edge and its negation as the top. For 90
  // degrees, near 1 and aspect 2 the edges are -2, 2, -1 and 1.
  const double h = -near * std::tan(fieldOfViewDegrees * std::numbers::pi / 180 / 2);
  return Frustum(aspect * h, -aspect * h, h, -h, near, far);
}

AffineTransform Transform3D::Affine2DTransform() const noexcept {
  // Picks the x and y rows without their z column, reversing the six-value constructor; depth and
  // perspective are dropped.
  return AffineTransform(m[0], m[4], m[1], m[5], m[3], m[7]);
}

}  // namespace VeldspireCore
