/*
 * Checks the affine transform of the plane and the 4 by 4 transform of space built along the same
 * lines. Points are mapped in place, and operations such as Rotate, Scale and Concat append a step
 * that acts after those already present, while Prefix puts one in front. Many expected values
 * follow from tracing a single point through such a chain. Further tests take a transform apart
 * again into scale, rotation, centre and translation, or blend two of them. Several failure cases
 * also check that the object is left as it was.
 */
#include "geometry/veldspire_transform.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"

using namespace VeldspireCore;

namespace {

// Compares the six fields with an absolute tolerance, for results that went through sines, cosines
// or divisions and cannot be expected to match exactly.
void ExpectNear(const AffineTransform& t, const AffineTransform& expected, const char* name, double eps = 1e-9) {
  EXPECT_NEAR(t.a, expected.a, eps) << name;
  EXPECT_NEAR(t.b, expected.b, eps) << name;
  EXPECT_NEAR(t.c, expected.c, eps) << name;
  EXPECT_NEAR(t.d, expected.d, eps) << name;
  EXPECT_NEAR(t.tx, expected.tx, eps) << name;
  EXPECT_NEAR(t.ty, expected.ty, eps) << name;
}

// Transform overwrites its argument; taking the point by value gives callers a mapped copy.
PointFP Mapped(const AffineTransform& t, PointFP p) {
  t.Transform(p);
  return p;
}

// The rotation by `angle` about (cx, cy).
AffineTransform RotationAbout(double angle, double cx, double cy) {
  // Moves the centre to the origin, rotates there and moves it back. The order matters, because
  // each call acts on the result of the previous one.
  AffineTransform t(1, 0, 0, 1, -cx, -cy);
  t.Rotate(angle);
  t.Concat(AffineTransform(1, 0, 0, 1, cx, cy));
  return t;
}

TEST(AffineTransformTest, MapsPointsRoundingHalvesAwayFromZero) {
  const AffineTransform half(0.5, 0, 0, 0.5, 0, 0);
  struct Case {
    Point in, out;
  };
  // Halving 1 gives 0.5, which becomes 1, and -0.5 becomes -1; plain truncation would give 0 for
  // both.
  const Case cases[] = {{{1, 1}, {1, 1}}, {{-1, -1}, {-1, -1}}, {{3, -3}, {2, -2}}, {{4, 2}, {2, 1}}};
  for (const auto& c : cases) {
    Point p = c.in;
    half.Transform(p);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
  // Six distinct values show which field goes where: x' = a*x + c*y + tx and y' = b*x + d*y + ty.
  const AffineTransform t(1, 2, 3, 4, 5, 6);
  const PointFP p = Mapped(t, {1, 1});
  EXPECT_DOUBLE_EQ(p.x, 1 + 3 + 5);
  EXPECT_DOUBLE_EQ(p.y, 2 + 4 + 6);
}

TEST(AffineTransformTest, BinaryForm) {
  MemoryOutputStream out;
  AffineTransform().Write(out);
  // Six doubles of 8 bytes make 48, with the most significant byte first. For the identity only a,
  // at byte 0, and d, at byte 24, are 1.0, whose encoding starts with 3F F0.
  std::vector<uint8_t> expected(48, 0);
  expected[0] = 0x3F;
  expected[1] = 0xF0;
  expected[24] = 0x3F;
  expected[25] = 0xF0;
  EXPECT_EQ(out.Bytes(), expected);

  const AffineTransform t(1.5, -2, 1e-300, -0.0, 123456.789, -7);
  MemoryOutputStream out2;
  t.Write(out2);
  ASSERT_EQ(out2.Bytes().size(), 48u);
  MemoryInputStream in(out2.Bytes().data(), 48);
  const AffineTransform back(in);
  EXPECT_EQ(back, t);
  // -0.0 compares equal to 0.0, so the equality above would not notice a lost sign.
  EXPECT_TRUE(std::signbit(back.d));

  // One byte short cuts into the last of the six doubles, and the constructor has to throw rather
  // than produce a partly read transform.
  MemoryInputStream shortStream(out2.Bytes().data(), 47);
  try {
    AffineTransform truncated(shortStream);
    FAIL() << "no exception";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorEndOfData);
  }
}

TEST(AffineTransformTest, MapsRectanglesToTheBoundsOfTheirCorners) {
  AffineTransform t;
  t.Rotate(std::numbers::pi / 4);
  // Turned by 45 degrees, the corners land at (0, 0), (h, h), (0, 2h) and (-h, h) with h about
  // 7.07, so the bounding box is larger than the square.
  RectFP r(0, 0, 10, 10);
  t.Transform(r);
  const double h = 10 * std::sqrt(0.5);
  EXPECT_NEAR(r.minX, -h, 1e-12);
  EXPECT_NEAR(r.maxX, h, 1e-12);
  EXPECT_NEAR(r.minY, 0, 1e-12);
  EXPECT_NEAR(r.maxY, 2 * h, 1e-12);

  Rect i(-1, -1, 1, 3);
  // The negative factor swaps the x limits, which must be put back in order: -1 and 1 become 2.5
  // and -2.5, giving -3 to 3 after rounding. In y, -0.5 and 1.5 become -1 and 2.
  AffineTransform(-2.5, 0, 0, 0.5, 0, 0).Transform(i);
  EXPECT_EQ(i, Rect(-3, -1, 3, 2));
}

TEST(AffineTransformTest, ConcatAppliesThisThenOther) {
  AffineTransform t(1, 0, 0, 1, 10, 0);  // translate by (10, 0)
  t.Rotate(std::numbers::pi / 2);        // then rotate
  // The origin moves to (10, 0) and is then turned to (0, 10). In the reverse order it would end
  // at (10, 0).
  const PointFP p = Mapped(t, {0, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 10, 1e-12);

  AffineTransform u(1, 0, 0, 1, 10, 0);
  AffineTransform r;
  r.Rotate(std::numbers::pi / 2);
  u.Prefix(r);  // rotate first, then translate
  // (1, 0) is turned to (0, 1) first and then moved to (10, 1).
  const PointFP q = Mapped(u, {1, 0});
  EXPECT_NEAR(q.x, 10, 1e-12);
  EXPECT_NEAR(q.y, 1, 1e-12);

  AffineTransform rot;
  rot.Rotate(std::numbers::pi / 2);
  const PointFP x = Mapped(rot, {1, 0});
  EXPECT_NEAR(x.x, 0, 1e-15);
  EXPECT_NEAR(x.y, 1, 1e-15);
}

TEST(AffineTransformTest, ScaleWithZeroFactorChangesNothing) {
  AffineTransform t(1, 2, 3, 4, 5, 6);
  // One zero factor cancels the whole call, including the valid factor for y.
  t.Scale(0, 2);
  EXPECT_EQ(t, AffineTransform(1, 2, 3, 4, 5, 6));
  t.Scale(2, 3);
  // Scaling comes after the existing mapping, so the translation is scaled too: a, c and tx
  // double, while b, d and ty triple.
  EXPECT_EQ(t, AffineTransform(2, 6, 6, 12, 10, 18));
}

TEST(AffineTransformTest, Invert) {
  AffineTransform t(2, 1, -1, 3, 5, 7);
  const AffineTransform original = t;
  t.Invert();
  AffineTransform both = original;
  both.Concat(t);
  ExpectNear(both, AffineTransform(), "original then inverse");

  // The determinant is 2 * 0 - 0 * 0 = 0. The check after the exception makes sure that no field
  // was overwritten before the failure was found.
  AffineTransform singular(2, 0, 0, 0, 5, 5);
  try {
    singular.Invert();
    FAIL() << "no exception";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorNoInverse);
  }
  EXPECT_EQ(singular, AffineTransform(2, 0, 0, 0, 5, 5));
}

TEST(AffineTransformTest, TypeFlags) {
  struct Case {
    AffineTransform t;
    uint32_t type;
  };
  AffineTransform rotation;
  rotation.Rotate(0.3);
  // The values are bits that add up. A translation contributes 2, so the mirrored case goes from 1
  // to 3 when it is also moved, and the last case is 4 for its scaling plus 2.
  const Case cases[] = {
      {AffineTransform(), 0},
      {AffineTransform(1, 0, 0, -1, 0, 0), 1},
      {AffineTransform(1, 0, 0, -1, 3, 0), 3},
      {AffineTransform(1, 0, 0, 1, 0, 2), 2},
      {rotation, 4},
      {AffineTransform(2, 0, 0, 2, 1, 1), 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.Type(), c.type) << c.t.a << " " << c.t.d << " " << c.t.tx;
}

TEST(AffineTransformTest, ExtractScale) {
  double sx = 0, sy = 0;
  // The extracted scale is positive; the sign of -2 stays behind in the matrix as -1. The
  // translation is not divided.
  AffineTransform axis(-2, 0, 0, 3, 7, 8);
  axis.ExtractScale(sx, sy);
  EXPECT_EQ(sx, 2);
  EXPECT_EQ(sy, 3);
  EXPECT_EQ(axis, AffineTransform(-1, 0, 0, 1, 7, 8));

  // A scaling followed by a rotation and a translation: the scale comes out
  // and the rotation and translation stay.
  AffineTransform t(4, 0, 0, 2, 0, 0);
  t.Rotate(0.5);
  t.Concat(AffineTransform(1, 0, 0, 1, 10, 20));
  t.ExtractScale(sx, sy);
  EXPECT_NEAR(sx, 4, 1e-12);
  EXPECT_NEAR(sy, 2, 1e-12);
  AffineTransform expected;
  expected.Rotate(0.5);
  expected.Concat(AffineTransform(1, 0, 0, 1, 10, 20));
  ExpectNear(t, expected, "rotation and translation remain");

  // Both fields of the second column, c and d, are zero, so the matrix has no scale that could be
  // divided out for it.
  AffineTransform flat(0, 1, 0, 0, 0, 0);
  EXPECT_THROW(flat.ExtractScale(sx, sy), Result);
}

TEST(AffineTransformTest, CenterOfRotation) {
  struct Case {
    const char* name;
    AffineTransform t;
    PointFP center;
  };
  // The centre is the point that the transform leaves in place. A translation has no such point
  // and the identity has no single one, so both report (0, 0).
  const Case cases[] = {
      {"identity", AffineTransform(), {0, 0}},
      {"pure translation", AffineTransform(1, 0, 0, 1, 5, 7), {0, 0}},
      {"rotation about (10, 10)", RotationAbout(std::numbers::pi / 2, 10, 10), {10, 10}},
      {"rotation about (1000, 1000)", RotationAbout(0.3, 1000, 1000), {1000, 1000}},
      {"rotation about (-30, 45)", RotationAbout(2.0, -30, 45), {-30, 45}},
  };
  for (const auto& c : cases) {
    const PointFP p = c.t.CenterOfRotation();
    EXPECT_NEAR(p.x, c.center.x, 1e-6) << c.name;
    EXPECT_NEAR(p.y, c.center.y, 1e-6) << c.name;
  }
}

TEST(AffineTransformTest, Components) {
  // The steps are a scaling, then a rotation, then a translation, and the decomposition has to
  // give back the factors of that order.
  AffineTransform t(2, 0, 0, 3, 0, 0);
  t.Rotate(0.4);
  t.Concat(AffineTransform(1, 0, 0, 1, 5, -6));
  const AffineTransformComponents c = t.Components();
  EXPECT_NEAR(c.rotation, 0.4, 1e-12);
  EXPECT_NEAR(c.scaleX, 2, 1e-12);
  EXPECT_NEAR(c.scaleY, 3, 1e-12);

  // A rotation about a point: that point is the centre and no translation
  // remains once the rotation about it is taken out.
  const AffineTransformComponents r = RotationAbout(0.4, 10, -5).Components();
  EXPECT_NEAR(r.rotation, 0.4, 1e-12);
  EXPECT_NEAR(r.center.x, 10, 1e-9);
  EXPECT_NEAR(r.center.y, -5, 1e-9);
  EXPECT_NEAR(r.translation.x, 0, 1e-9);
  EXPECT_NEAR(r.translation.y, 0, 1e-9);
  EXPECT_NEAR(r.scaleX, 1, 1e-12);
  EXPECT_NEAR(r.skew, 0, 1e-12);

  // Without any linear part there is no angle or scale to find, so the neutral values 0 and 1 are
  // expected while the translation is still reported.
  const AffineTransformComponents zero = AffineTransform(0, 0, 0, 0, 4, 5).Components();
  EXPECT_EQ(zero.translation, PointFP(4, 5));
  EXPECT_EQ(zero.scaleX, 1);
  EXPECT_EQ(zero.rotation, 0);

  // First column zero: the rotation is found from the second.
  const AffineTransformComponents col = AffineTransform(0, 0, -1, 0, 0, 0).Components();
  EXPECT_NEAR(col.rotation, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(col.scaleY, 1, 1e-12);
}

TEST(AffineTransformTest, Interpolate) {
  const AffineTransform identity;
  const AffineTransform quarter = RotationAbout(std::numbers::pi / 2, 10, 10);
  // The blend turns about the same centre, so (10, 10) stays fixed on the way. Averaging the
  // matrix fields would shrink the shape in between.
  ExpectNear(identity.Interpolate(quarter, 0.5), RotationAbout(std::numbers::pi / 4, 10, 10), "half a quarter turn");
  // At fraction 0 and below the start comes back, and at 1 the target, both exactly and not merely
  // within a tolerance.
  EXPECT_EQ(identity.Interpolate(quarter, 0), identity);
  EXPECT_EQ(identity.Interpolate(quarter, -1), identity);
  EXPECT_EQ(identity.Interpolate(quarter, 1), quarter);

  // Translations interpolate linearly.
  const AffineTransform moved(1, 0, 0, 1, 10, -20);
  ExpectNear(identity.Interpolate(moved, 0.25), AffineTransform(1, 0, 0, 1, 2.5, -5), "translation");

  // Zooming by 4 about the origin is, half way, the zoom whose reciprocal
  // is half way: 1 / ((1/4 - 1) * 0.5 + 1) = 1.6.
  ExpectNear(identity.Interpolate(AffineTransform(4, 0, 0, 4, 0, 0), 0.5), AffineTransform(1.6, 0, 0, 1.6, 0, 0),
             "zoom");

  // A reflection cannot be interpolated: the start is kept.
  EXPECT_EQ(identity.Interpolate(AffineTransform(1, 0, 0, -1, 0, 0), 0.5), identity);
}

// ---------------------------------------------------------------------------

void ExpectMatrixNear(const Transform3D& t, std::initializer_list<double> expected, const char* name) {
  // Entries run row by row, so the translation sits at indexes 3, 7 and 11. The list is expected
  // to hold no more than the 16 entries of the matrix.
  int i = 0;
  for (double v : expected) {
    EXPECT_NEAR(t.m[i], v, 1e-12) << name << " entry " << i;
    i++;
  }
}

TEST(Transform3DTest, FromPlaneTransformAndQuaternion) {
  // The two ways to build from plane values differ in the z entry, m[10]: it is 5 when starting
  // from the AffineTransform and 1 when starting from the six doubles.
  const Transform3D plane(AffineTransform(3, 0, 4, 1, 5, 6));
  ExpectMatrixNear(plane, {3, 4, 0, 5, 0, 1, 0, 6, 0, 0, 5, 0, 0, 0, 0, 1}, "affine");
  ExpectMatrixNear(Transform3D(3, 0, 4, 1, 5, 6), {3, 4, 0, 5, 0, 1, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1}, "six doubles");
  EXPECT_EQ(plane.Affine2DTransform(), AffineTransform(3, 0, 4, 1, 5, 6));

  // A quarter turn about z: (x, y, z, w) = (0, 0, sin 45°, cos 45°).
  const double s = std::sqrt(0.5);
  Transform3D q({0, 0, s, s}, Point3<double>(1, 2, 3));
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3).
  Point3<double> p(1, 0, 0);
  q.Transform(p);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 3, 1e-12);
  EXPECT_NEAR(p.z, 3, 1e-12);
}

TEST(Transform3DTest, ComposeAndInvert) {
  Transform3D t;
  t.Translate(0, 0, 0);
  EXPECT_TRUE(t.VirtuallyEqual(Transform3D()));
  // As in the plane, a zero factor makes the call do nothing, so the factor 2 for x is dropped as
  // well.
  t.Scale(2, 0, 1);
  EXPECT_TRUE(t.VirtuallyEqual(Transform3D()));

  t.Scale(2, 3, 4);
  t.RotateZ(std::numbers::pi / 2);
  t.Translate(1, 2, 3);
  Point3<double> p(1, 1, 1);
  t.Transform(p);
  // Scale to (2, 3, 4), rotate to (-3, 2, 4), translate to (-2, 4, 7).
  EXPECT_NEAR(p.x, -2, 1e-12);
  EXPECT_NEAR(p.y, 4, 1e-12);
  EXPECT_NEAR(p.z, 7, 1e-12);

  Transform3D inverse = t;
  inverse.Invert();
  inverse.Transform(p);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  EXPECT_NEAR(p.z, 1, 1e-12);
  // Rotation and translation leave the determinant alone, so it is the product of the factors, 2 *
  // 3 * 4.
  EXPECT_NEAR(t.Determinant(), 24, 1e-12);

  // An inverse must cancel the transform from either side, hence once appended and once prefixed.
  Transform3D both = t;
  both.Concat(inverse);
  EXPECT_TRUE(both.VirtuallyEqual(Transform3D()));
  Transform3D prefixed = t;
  prefixed.Prefix(inverse);
  EXPECT_TRUE(prefixed.VirtuallyEqual(Transform3D()));

  // Positive angles follow the right-hand rule: about x, the y axis turns towards z; about y, the
  // z axis turns towards x.
  Transform3D rx;
  rx.RotateX(std::numbers::pi / 2);
  Point3<double> y(0, 1, 0);
  rx.Transform(y);
  EXPECT_NEAR(y.z, 1, 1e-12);
  Transform3D ry;
  ry.RotateY(std::numbers::pi / 2);
  Point3<double> z(0, 0, 1);
  ry.Transform(z);
  EXPECT_NEAR(z.x, 1, 1e-12);

  Transform3D reflect;
  // The mirror is the plane y = 10, so 4 goes to 2 * 10 - 4 = 16.
  reflect.ReflectY(10);
  Point3<double> r(5, 4, 0);
  reflect.Transform(r);
  EXPECT_NEAR(r.y, 16, 1e-12);

  Transform3D flat;
  flat.Scale(1, 1, 1);
  // Clearing the z entry makes the matrix singular. After the exception the entry must still be 0.
  flat.m[10] = 0;
  EXPECT_THROW(flat.Invert(), Result);
  EXPECT_EQ(flat.m[10], 0);

  Transform3D tr;
  tr.m[1] = 5;
  tr.Transpose();
  EXPECT_EQ(tr.m[4], 5);
  EXPECT_EQ(tr.m[1], 0);
  // Normalize divides the entries by m[15], so 5 becomes 2.5. With m[15] at 0 there is nothing to
  // divide by, and it returns false.
  tr.m[15] = 2;
  EXPECT_TRUE(tr.Normalize());
  EXPECT_EQ(tr.m[4], 2.5);
  tr.m[15] = 0;
  EXPECT_FALSE(tr.Normalize());
}

TEST(Transform3DTest, PerspectiveDividesByW) {
  struct Case {
    const char* name;
    double fov, aspect, near, far;
    uint32_t code;
  };
  // The field of view is in degrees; 180 is still accepted, while 0 and 181 are not. NaN fails
  // every ordered comparison, so a check that looks only for values outside the range would let it
  // through.
  const Case cases[] = {
      {"ordinary", 60, 1.5, 1, 10, 0},       {"field of view 180", 180, 1, 1, 10, 0},
      {"field of view 0", 0, 1, 1, 10, 15},  {"field of view above 180", 181, 1, 1, 10, 15},
      {"near beyond far", 60, 1, 10, 1, 15}, {"near 0", 60, 1, 0, 10, 15},
      {"aspect 0", 60, 0, 1, 10, 15},        {"not a number", std::nan(""), 1, 1, 10, 15},
  };
  for (const auto& c : cases) {
    Transform3D t;
    EXPECT_EQ(t.Perspective(c.fov, c.aspect, c.near, c.far).Code(), c.code) << c.name;
    if (c.code) {
      // A refused call must leave the transform at the identity it started with.
      EXPECT_TRUE(t.VirtuallyEqual(Transform3D())) << c.name;
    }
  }

  Transform3D t;
  // With a field of view of 90 degrees the view is one unit wide to each side at distance 1. The
  // camera looks along -z, and depth runs from -1 at the near plane to 1 at the far plane.
  ASSERT_EQ(t.Perspective(90, 1, 1, 10).Code(), 0u);
  // A point on the near plane at the edge of the view maps to the edge of
  // the unit cube, after division by w.
  Point3<double> p(1, 1, -1);
  t.Transform(p);
  EXPECT_NEAR(std::fabs(p.x), 1, 1e-12);
  EXPECT_NEAR(std::fabs(p.y), 1, 1e-12);
  EXPECT_NEAR(p.z, -1, 1e-12);
  Point3<double> far(0, 0, -10);
  t.Transform(far);
  EXPECT_NEAR(far.z, 1, 1e-12);

  // An affine matrix leaves w at 1 and nothing is divided.
  Transform3D affine(2, 0, 0, 2, 0, 0);
  double x = 1, y = 1, z = 1, w = 1;
  affine.Transform(x, y, z, w);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(x, 2);

  Transform3D bad;
  // The first call has equal left and right limits, which would mean dividing by a zero width; the
  // second has a negative near distance.
  EXPECT_EQ(bad.Frustum(1, 1, 0, 1, 1, 2).Code(), KErrorInvalidArgument);
  EXPECT_EQ(bad.Frustum(0, 1, 0, 1, -1, 2).Code(), KErrorInvalidArgument);
}

TEST(Transform3DTest, FromComponents) {
  TransformComponents k;
  // Fields that are not set keep neutral values, so z passes through unchanged. Scaling comes
  // before translation: x is 1 * 2 + 1 = 3, where the other order would give 4.
  k.translation[0] = 1;
  k.scale[0] = 2;
  k.scale[1] = 3;
  const Transform3D t(k);
  Point3<double> p(1, 1, 1);
  t.Transform(p);
  EXPECT_NEAR(p.x, 3, 1e-12);
  EXPECT_NEAR(p.y, 3, 1e-12);
  EXPECT_NEAR(p.z, 1, 1e-12);

  TransformComponents shear;
  shear.shear[0] = 0.5;  // xy: x gains half of y
  const Transform3D s(shear);
  Point3<double> q(0, 2, 0);
  s.Transform(q);
  EXPECT_NEAR(q.x, 1, 1e-12);
  EXPECT_NEAR(q.y, 2, 1e-12);
}

}  // namespace
