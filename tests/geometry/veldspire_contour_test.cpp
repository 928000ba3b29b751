/*
 * Checks how points are stored, appended and copied between the contour classes and Outline.
 * Contour keeps the type of each point, OnCurveContour keeps positions only, and ContourView reads
 * either kind of array without copying it. Points enter one at a time, where repeats may be
 * dropped or straight runs merged, or as a whole view, where they are kept as they are. Outline
 * gathers contours and can be built from or assigned a path or a rectangle, including a path that
 * is part of itself.
 */
#include "geometry/veldspire_contour.h"

#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::FixedContour;
using VeldspireTest::PointsOf;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::On;
using VeldspireTest::Quad;

// A point is dropped only if it and the last point are both on-curve and at the same position.
// Control points at equal positions must stay, because the number and the types of the points
// between two on-curve points define the curve.
TEST(ContourTest, AppendPointDropsOnlyRepeatedOnCurvePoints) {
  struct Case {
    const char* name;
    std::vector<OutlinePoint> appended;
    std::vector<OutlinePoint> expected;
  };
  const Case cases[] = {
      {"repeat on-curve", {{1, 1}, {1, 1}}, {{1, 1}}},
      {"repeat control point", {{1, 1, Quad}, {1, 1, Quad}}, {{1, 1, Quad}, {1, 1, Quad}}},
      {"on-curve after control point", {{1, 1, Cub}, {1, 1}}, {{1, 1, Cub}, {1, 1}}},
      {"control point after on-curve", {{1, 1}, {1, 1, Quad}}, {{1, 1}, {1, 1, Quad}}},
      {"different points", {{1, 1}, {2, 1}}, {{1, 1}, {2, 1}}},
  };
  for (const auto& c : cases) {
    Contour contour;
    for (const auto& p : c.appended) contour.AppendPoint(p);
    EXPECT_EQ(PointsOf(contour), c.expected) << c.name;
  }
}

TEST(ContourTest, AppendDoubleRoundsHalvesAwayFromZero) {
  Contour c;
  c.AppendPoint(2.5, -2.5, Quad);
  c.AppendPoint(2.5, -2.5, Quad);
  // Both points round to (0, 0) on the curve and both are kept: unlike the overload taking a
  // point, the one taking doubles does not drop repeats.
  c.AppendPoint(-0.49, 0.49, On);
  c.AppendPoint(-0.49, 0.49, On);
  const std::vector<OutlinePoint> expected = {{3, -3, Quad}, {3, -3, Quad}, {0, 0}, {0, 0}};
  EXPECT_EQ(PointsOf(c), expected);
}

TEST(OnCurveContourTest, AppendRules) {
  OnCurveContour plain;
  // The type is lost on entry, so this is stored as a plain (1, 1) and the next point counts as
  // its repeat. A Contour given the same two points would keep both.
  plain.AppendPoint({1, 1, Quad});
  plain.AppendPoint({1, 1});
  plain.AppendPoint({2, 1});
  EXPECT_EQ(PointsOf(plain), (std::vector<OutlinePoint>{{1, 1}, {2, 1}}));

  struct Case {
    const char* name;
    std::vector<Point> appended;
    std::vector<Point> expected;
  };
  // The last point is replaced when it and the point before it share an x or y with the new point
  // and the run goes on in the same direction: with (0, 0), (5, 0) stored, (9, 0) replaces (5, 0)
  // and (12, 0) then replaces (9, 0). Replacing at a turn back would lose the far end of the run,
  // here (0, 5). With a single stored point there is no run yet, so the second point is added.
  const Case cases[] = {
      {"a vertical run takes its new end", {{0, 0}, {0, 5}, {0, 9}}, {{0, 0}, {0, 9}}},
      {"a horizontal run takes its new end", {{0, 0}, {5, 0}, {9, 0}, {12, 0}}, {{0, 0}, {12, 0}}},
      {"a run leftwards takes its new end", {{9, 2}, {5, 2}, {-3, 2}}, {{9, 2}, {-3, 2}}},
      {"a point turning back along the run is kept", {{0, 0}, {0, 5}, {0, 2}}, {{0, 0}, {0, 5}, {0, 2}}},
      {"repeat", {{3, 4}, {3, 4}}, {{3, 4}}},
      {"turn", {{0, 0}, {0, 5}, {5, 5}, {5, 9}}, {{0, 0}, {0, 5}, {5, 5}, {5, 9}}},
      {"two points on a vertical are both kept", {{0, 0}, {0, 5}}, {{0, 0}, {0, 5}}},
  };
  for (const auto& c : cases) {
    OnCurveContour contour;
    for (const auto& p : c.appended) contour.AppendPointMerging(p);
    EXPECT_EQ(contour.PointVector(), c.expected) << c.name;
  }
}

TEST(ContourTest, SetSizeAndSetPoint) {
  Contour c;
  // Points made by growing are on-curve points at the origin, and a new contour is open until it
  // is set closed.
  c.SetSize(2);
  EXPECT_EQ(PointsOf(c), (std::vector<OutlinePoint>{{0, 0}, {0, 0}}));
  c.SetPoint(1, {7, 8, Cub});
  // Despite its name the method also grows: the contour has two points, and asking for three adds
  // one at the origin.
  c.ReduceSizeTo(3);
  EXPECT_EQ(PointsOf(c), (std::vector<OutlinePoint>{{0, 0}, {7, 8, Cub}, {0, 0}}));
  c.ReduceSizeTo(1);
  EXPECT_EQ(c.Points(), 1u);
  EXPECT_FALSE(c.Closed());

  OnCurveContour p;
  p.SetSize(1);
  // The control point type has no place in this class, so the point reads back as on-curve.
  p.SetPoint(0, {4, 5, Quad});
  EXPECT_EQ(p.Point(0), OutlinePoint(4, 5));
}

TEST(ContourTest, AppendContourAcrossPointKinds) {
  const std::vector<OutlinePoint> outline = {{1, 2, Quad}, {3, 4}};
  const std::vector<Point> plain = {{5, 6}, {7, 8}};
  // The views point into the two vectors above, which therefore have to outlive them and stay
  // unchanged while they are in use.
  const ContourView outlineView(outline.data(), outline.size(), false);
  const ContourView plainView(plain.data(), plain.size(), true);

  Contour c;
  c.AppendPoint({0, 0});
  c.AppendContour(outlineView);
  c.AppendContour(plainView);
  EXPECT_EQ(PointsOf(c), (std::vector<OutlinePoint>{{0, 0}, {1, 2, Quad}, {3, 4}, {5, 6}, {7, 8}}));

  OnCurveContour p;
  p.AppendContour(outlineView);
  p.AppendContour(plainView);
  EXPECT_EQ(p.PointVector(), (std::vector<Point>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));

  // A target that cannot grow takes only as many points as it has room for.
  FixedContour fixed(/*contiguous=*/false);
  // This point takes one place and the plain view the next two. That leaves no room, so the points
  // of the outline view are left out without an error.
  fixed.AppendPoint({9, 9});
  fixed.AppendContour(plainView);
  fixed.AppendContour(outlineView);
  EXPECT_EQ(PointsOf(fixed), (std::vector<OutlinePoint>{{9, 9}, {5, 6}, {7, 8}}));
}

// The owning contours append a view of points in one pass of their own;
// through the writable interface the same points arrive by room made first.
// Both keep repeated points (appending point by point would drop them),
// keep or drop curve types by the target's kind, and leave the closed flag.
TEST(ContourTest, AppendContourDirectlyAsThroughTheInterface) {
  std::vector<OutlinePoint> many;
  // Every seventh point, starting with the first, is a control point, so the long case also shows
  // that types survive while the storage grows.
  for (int32_t i = 0; i < 700; i++) many.push_back({i, -i, i % 7 == 0 ? Cub : On});
  struct Case {
    const char* name;
    std::vector<OutlinePoint> start;
    std::vector<OutlinePoint> outline;  // appended as outline points
    std::vector<Point> plain;           // then as plain points
    std::vector<OutlinePoint> expected;
  };
  const Case cases[] = {
      {"repeats kept", {{1, 1}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {"control points", {}, {{2, 3, Quad}, {2, 3, Cub}, {4, 4}}, {}, {{2, 3, Quad}, {2, 3, Cub}, {4, 4}}},
      {"plain only", {{9, 9, Quad}}, {}, {{5, 6}, {7, 8}}, {{9, 9, Quad}, {5, 6}, {7, 8}}},
      {"nothing", {{1, 2}}, {}, {}, {{1, 2}}},
      {"growing far beyond the first room", {{0, 1}}, many, {{3, 3}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<OutlinePoint> expected = c.expected;
    // Only the long case leaves its expectation empty; it is put together here as the start, the
    // outline points and the plain points, 1 + 700 + 1 = 702 in all. The test for outline points
    // keeps a case that really expects nothing from being filled in.
    if (expected.empty() && !c.outline.empty()) {
      expected = c.start;
      expected.insert(expected.end(), c.outline.begin(), c.outline.end());
      for (const Point& p : c.plain) expected.push_back(OutlinePoint(p));
    }
    std::vector<OutlinePoint> expectedPlain;
    for (const OutlinePoint& p : expected) expectedPlain.push_back({p.x, p.y});
    // Both views are closed while the targets start open, so the Closed checks at the end would
    // notice a flag taken over from a view.
    const ContourView outlineView(c.outline.data(), c.outline.size(), true);
    const ContourView plainView(c.plain.data(), c.plain.size(), true);

    Contour direct;
    OnCurveContour directPlain;
    Contour viaInterface;
    OnCurveContour viaInterfacePlain;
    // The start is written with SetSize and SetPoint so that no rule for dropping repeats affects
    // it, and all four targets begin with the same positions.
    for (const OutlinePoint& p : c.start) {
      direct.SetSize(direct.Points() + 1);
      direct.SetPoint(direct.Points() - 1, p);
      viaInterface.SetSize(viaInterface.Points() + 1);
      viaInterface.SetPoint(viaInterface.Points() - 1, p);
      directPlain.SetSize(directPlain.Points() + 1);
      directPlain.SetPoint(directPlain.Points() - 1, p);
      viaInterfacePlain.SetSize(viaInterfacePlain.Points() + 1);
      viaInterfacePlain.SetPoint(viaInterfacePlain.Points() - 1, p);
    }
    direct.AppendContour(outlineView);
    direct.AppendContour(plainView);
    directPlain.AppendContour(outlineView);
    directPlain.AppendContour(plainView);
    // Calling through the base class pointer selects the interface's AppendContour, whereas the
    // calls above are resolved on the concrete classes. Both ways must give equal points for both
    // kinds of target.
    for (MWritableContour* target :
         {static_cast<MWritableContour*>(&viaInterface), static_cast<MWritableContour*>(&viaInterfacePlain)}) {
      target->AppendContour(outlineView);
      target->AppendContour(plainView);
    }
    EXPECT_EQ(PointsOf(direct), expected) << c.name;
    EXPECT_EQ(PointsOf(viaInterface), expected) << c.name;
    EXPECT_EQ(PointsOf(directPlain), expectedPlain) << c.name;
    EXPECT_EQ(PointsOf(viaInterfacePlain), expectedPlain) << c.name;
    EXPECT_FALSE(direct.Closed()) << c.name;
    EXPECT_FALSE(directPlain.Closed()) << c.name;
  }
}

TEST(ContourViewTest, ReadsEitherPointKind) {
  const std::vector<Point> plain = {{5, 6}};
  const ContourView view(plain.data(), plain.size(), true);
  EXPECT_FALSE(view.MayHaveCurves());
  EXPECT_EQ(view.Point(0), OutlinePoint(5, 6));
  EXPECT_EQ(view.Contours(), 1u);
  // The contour taken from a view refers to the same array, so the pointers are equal. A view has
  // one kind of array, and the accessor for the other kind returns null, as the last check shows.
  EXPECT_EQ(view.ContourByIndex(0).PlainPoints(), plain.data());
  EXPECT_TRUE(view.Closed());

  Contour c;
  c.AppendPoint({1, 1, Quad});
  const ContourView cv = c.ContourByIndex(0);
  EXPECT_TRUE(cv.MayHaveCurves());
  EXPECT_EQ(cv.OutlinePoints(), c.PointVector().data());
  EXPECT_EQ(cv.PlainPoints(), nullptr);
}

TEST(OutlineTest, CopiesAnyPath) {
  Outline source;
  Contour& a = source.AppendContour();
  a.SetClosed(true);
  a.AppendPoint({0, 0});
  a.AppendPoint({5, 5, Quad});
  source.AppendContour();  // an empty open contour is kept

  OnCurveContour plain;
  plain.SetClosed(true);
  plain.AppendPoint({1, 2});

  const Outline copy(source);
  ASSERT_EQ(copy.Contours(), 2u);
  EXPECT_TRUE(copy.ContourByIndex(0).Closed());
  EXPECT_EQ(PointsOf(copy.ContourByIndex(0)), (std::vector<OutlinePoint>{{0, 0}, {5, 5, Quad}}));
  EXPECT_EQ(copy.ContourByIndex(1).Points(), 0u);

  // A single contour is itself a path with one contour, so it can be passed here; its plain points
  // become on-curve points and its closed flag is carried over.
  Outline fromPlain(plain);
  ASSERT_EQ(fromPlain.Contours(), 1u);
  EXPECT_TRUE(fromPlain.ContourAt(0).Closed());
  EXPECT_EQ(PointsOf(fromPlain.ContourAt(0)), (std::vector<OutlinePoint>{{1, 2}}));

  // Assigning an outline from one of its own contours is safe.
  fromPlain = source;
  // The cast selects assignment from a general path. The source lives inside the target, so its
  // points must be copied before the old contours are released, or the result would be read from
  // freed storage.
  fromPlain = static_cast<const MPath&>(fromPlain.ContourAt(0));
  ASSERT_EQ(fromPlain.Contours(), 1u);
  EXPECT_EQ(PointsOf(fromPlain.ContourAt(0)), (std::vector<OutlinePoint>{{0, 0}, {5, 5, Quad}}));

  // The reference to the base type again leads to assignment from a general path, this time with
  // source and target being the same object, which must keep its contour.
  const MPath& self = fromPlain;
  fromPlain = self;
  EXPECT_EQ(fromPlain.Contours(), 1u);
}

TEST(OutlineTest, FromRectangle) {
  struct Case {
    const char* name;
    Rect rect;
    std::vector<OutlinePoint> expected;
  };
  // Corners that coincide are stored once. Rect(0, 4, 5, 4) has the corners (0, 4), (5, 4), (5,
  // 4), (0, 4) and keeps two points; a rectangle without any extent keeps one.
  const Case cases[] = {
      {"ordinary", Rect(1, 2, 5, 7), {{1, 2}, {5, 2}, {5, 7}, {1, 7}}},
      {"zero size", Rect(0, 0, 0, 0), {{0, 0}}},
      {"zero width", Rect(3, 0, 3, 5), {{3, 0}, {3, 5}}},
      {"zero height", Rect(0, 4, 5, 4), {{0, 4}, {5, 4}}},
  };
  for (const auto& c : cases) {
    Outline outline(c.rect);
    ASSERT_EQ(outline.Contours(), 1u) << c.name;
    EXPECT_TRUE(outline.ContourAt(0).Closed()) << c.name;
    EXPECT_EQ(PointsOf(outline.ContourAt(0)), c.expected) << c.name;
    // Assigning a rectangle replaces the contour instead of adding to it, so four points are found
    // even after a case that left only one or two.
    outline = Rect(0, 0, 1, 1);
    EXPECT_EQ(outline.ContourAt(0).Points(), 4u) << c.name;
  }
}

}  // namespace
