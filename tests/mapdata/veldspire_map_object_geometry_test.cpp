/*
 * Checks what map objects compute from their contours: measures on the ground, conversion to
 * degrees, changes made in place, and copies that are flattened, interpolated or clipped. Expected
 * values are worked out by hand or taken from the path-level call that an object method should
 * agree with. Measures report through a Result argument, and give zeros when the object has no
 * projection. Clipping returns false when the object can be used unchanged; on true the result is
 * in the output pointer, where null means that nothing is left. Copies are also compared with
 * their source in layer, type, attributes and projection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;
using VeldspireTest::MercatorProjection;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::Quad;

// One projected metre at the equator is 32 map units; a degree of
// longitude is 6378137 * pi / 180 metres on the spherical Mercator.
constexpr double KMetre = 32;
// About 3,562,224 map units, the projected length of one degree of longitude.
const double KDegree = 6378137 * std::numbers::pi / 180 * KMetre;
// 1 - e^2 of the WGS 84 ellipsoid.
constexpr double KMeridianFactor = 1 - 0.00669437999014;

// Copies the points out of the view, so that they can be compared with == and kept while the
// object itself is changed.
std::vector<OutlinePoint> Points(const ContourView& contour) {
  std::vector<OutlinePoint> points;
  for (size_t i = 0; i < contour.Points(); i++) points.push_back(contour.Point(i));
  return points;
}

// A snapshot of the whole path. Tests of in-place changes take it before the call, as the old
// points are gone afterwards.
std::vector<std::vector<OutlinePoint>> AllPoints(const MPath& path) {
  std::vector<std::vector<OutlinePoint>> contours;
  for (size_t i = 0; i < path.Contours(); i++) contours.push_back(Points(path.ContourByIndex(i)));
  return contours;
}

// Layer, type, user data, feature info and attributes of `copy` are those
// of `source`.
void ExpectSameDescription(const MapObject& copy, const MapObject& source, const std::string& name) {
  // Compares the pointers, not the text, so a copy with an equal name in its own storage would
  // fail. The id is left to the callers, because interpolation gives 0 while flattening and
  // clipping keep it.
  EXPECT_EQ(copy.LayerName().get(), source.LayerName().get()) << name << ": the layer name is shared";
  EXPECT_EQ(copy.Type(), source.Type()) << name;
  EXPECT_EQ(copy.UserData(), source.UserData()) << name;
  EXPECT_EQ(copy.FeatureInfo().RawValue(), source.FeatureInfo().RawValue()) << name;
  EXPECT_EQ(copy.StringAttributes().CreateUtf8String(), source.StringAttributes().CreateUtf8String()) << name;
  EXPECT_EQ(copy.Projection(), source.Projection()) << name;
}

// Fills in user data, feature info and attributes with values unlike the defaults, so that a copy
// which forgets one of them is noticed. Takes the object over and hands it back.
std::unique_ptr<CBasicMapObject> Described(std::unique_ptr<CBasicMapObject> object) {
  object->SetUserData(-12);
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, 0x1234);
  object->SetFeatureInfo(info);
  object->SetStringAttributes(VeldspireTest::Attributes("Main Street|ref=B7"));
  return object;
}

// A square of `side` metres with its lower left corner at the origin.
std::vector<OutlinePoint> Square(double side, bool anticlockwise) {
  // 1000 metres become 32000 map units. Both orders below use the same four corners, so just the
  // direction round the square differs.
  const int32_t s = static_cast<int32_t>(side * KMetre);
  if (anticlockwise) return {{0, 0}, {s, 0}, {s, s}, {0, s}};
  return {{0, 0}, {0, s}, {s, s}, {s, 0}};
}

TEST(MapObjectMeasureTest, AreaAndLengthOnTheSphere) {
  // The signed area of a path changes sign with its direction, while the measured area must not.
  for (const bool anticlockwise : {true, false}) {
    const std::string name = anticlockwise ? "anticlockwise" : "clockwise";
    auto square = MakeObject(MapObjectType::Polygon, {Square(1000, anticlockwise)}, "", FeatureInfo(), "area", 1,
                             MercatorProjection());
    // Measured on the ellipsoid: at the equator a metre northwards on the
    // spherical Mercator is 1 - e^2 metres of meridian.
    Result result = KErrorGeneral;
    // 1000 by 1000 metres on the Mercator comes to about 993,306 square metres, as only the
    // north-south side shrinks.
    EXPECT_NEAR(square->Area(result), 1e6 * KMeridianFactor, 10) << name << ": positive either way round";
    EXPECT_EQ(result, KErrorNone) << name;
    // Starts as an error, so that KErrorNone afterwards shows that the call has set it.
    result = KErrorGeneral;
    // Two sides of 1000 metres and two of about 993.3 give some 3986.6; without the closing edge
    // one of the shorter sides would be missing.
    EXPECT_NEAR(square->LengthOrPerimeter(result), 2000 + 2000 * KMeridianFactor, 0.1)
        << name << ": the perimeter includes the closing edge";
    EXPECT_EQ(result, KErrorNone) << name;
  }

  auto line = MakeObject(MapObjectType::Line, {{{0, 0}, {static_cast<int32_t>(1000 * KMetre), 0}}}, "", FeatureInfo(),
                         "road", 1, MercatorProjection());
  Result result;
  EXPECT_NEAR(line->LengthOrPerimeter(result), 1000, 1);
  EXPECT_EQ(line->Area(result), 0) << "a line encloses no area";
}

// The object is made without a projection, so map units cannot be turned into metres or degrees.
// The methods must not throw here: they return a neutral value and pass the code back.
TEST(MapObjectMeasureTest, MeasuresWithoutProjectionGiveZeroAndTheCode) {
  auto square = MakeObject(MapObjectType::Polygon, {Square(1000, true)});
  Result result;
  EXPECT_EQ(square->Area(result), 0);
  EXPECT_EQ(result, KErrorNoProjection);
  // Reset before each measure; otherwise the code left by the previous call would satisfy the next
  // check.
  result = KErrorNone;
  EXPECT_EQ(square->LengthOrPerimeter(result), 0);
  EXPECT_EQ(result, KErrorNoProjection);
  result = KErrorNone;
  EXPECT_EQ(square->CenterInDegrees(result), PointFP(0, 0));
  EXPECT_EQ(result, KErrorNoProjection);
  result = KErrorNone;
  const RectFP bounds = square->BoundsInDegrees(result);
  EXPECT_EQ(result, KErrorNoProjection);
  EXPECT_EQ(bounds.minX, 0);
  EXPECT_EQ(bounds.maxX, 0);
  EXPECT_EQ(bounds.maxY, 0);

  result = KErrorNone;
  // Unlike the measures above, this returns the real points, with coordType telling the caller
  // that they are still map units.
  const Geometry geometry = square->GeometryInDegrees(result);
  EXPECT_EQ(result, KErrorNoProjection);
  EXPECT_EQ(geometry.coordType, CoordType::Map) << "the geometry is handed back unconverted";
  ASSERT_EQ(geometry.contours.size(), 1u);
  ASSERT_EQ(geometry.contours[0].size(), 4u);
  // The third corner of the square is still at 1000 * 32 map units.
  EXPECT_EQ(geometry.contours[0][2].x, 32000);
  EXPECT_TRUE(geometry.closed);
}

TEST(MapObjectMeasureTest, CentreBoundsAndGeometryInDegrees) {
  // Rounding to a whole map unit shifts the point by at most half a unit, about 1.4e-7 degrees,
  // which the tolerance of 1e-6 covers.
  const int32_t degree = static_cast<int32_t>(std::lround(KDegree));
  CBasicMapObject point(Point(degree, 0), RefCountedString("pins"), MercatorProjection(), 0, 1);
  Result result = KErrorGeneral;
  const PointFP center = point.CenterInDegrees(result);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_NEAR(center.x, 1, 1e-6);
  EXPECT_NEAR(center.y, 0, 1e-9);

  // The control point reaches further east and north than the ends.
  auto curve = MakeObject(MapObjectType::Line, {{{-degree, 0}, {2 * degree, degree, Quad}, {degree, 0}}}, "",
                          FeatureInfo(), "road", 1, MercatorProjection());
  result = KErrorGeneral;
  // The bounds take in control points as well as points on the curve: the ends lie at -1 and 1
  // degrees, yet maxX is 2.
  const RectFP bounds = curve->BoundsInDegrees(result);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_NEAR(bounds.minX, -1, 1e-6);
  EXPECT_NEAR(bounds.maxX, 2, 1e-6);
  EXPECT_NEAR(bounds.minY, 0, 1e-9);
  EXPECT_NEAR(bounds.maxY, 1, 1e-3) << "the latitude of a degree northwards on the Mercator";

  result = KErrorGeneral;
  const Geometry geometry = curve->GeometryInDegrees(result);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_EQ(geometry.coordType, CoordType::Degree);
  EXPECT_FALSE(geometry.closed);
  ASSERT_EQ(geometry.contours.size(), 1u);
  // The control point is converted along with the two ends, so the curve is handed over as a curve
  // and not flattened.
  ASSERT_EQ(geometry.contours[0].size(), 3u);
  EXPECT_NEAR(geometry.contours[0][0].x, -1, 1e-6);
  EXPECT_NEAR(geometry.contours[0][1].x, 2, 1e-6);
  // The control point is the northernmost one, so its latitude and the top of the bounds must
  // agree almost exactly.
  EXPECT_NEAR(geometry.contours[0][1].y, bounds.maxY, 1e-12);
}

TEST(MapObjectGeometryTest, OffsetMovesEveryPointAndKeepsTypes) {
  // Mixes on-curve, quadratic and cubic points, so that a method which loses the point types would
  // be found out, and has a second contour to show that the work does not stop after the first.
  auto polygon = MakeObject(
      MapObjectType::Polygon,
      {{{0, 0}, {50, 80, Quad}, {100, 0}, {120, 10, Cub}, {130, 20, Cub}, {0, 40}}, {{-7, 3}, {8, 9}, {1, 1}}});
  // Has to be taken before Offset, which changes the contours in place.
  const auto before = AllPoints(*polygon);
  polygon->Offset(10, -5);
  const auto after = AllPoints(*polygon);
  ASSERT_EQ(after.size(), before.size());
  for (size_t c = 0; c < before.size(); c++) {
    ASSERT_EQ(after[c].size(), before[c].size()) << "contour " << c;
    for (size_t i = 0; i < before[c].size(); i++)
      EXPECT_EQ(after[c][i], OutlinePoint(before[c][i].x + 10, before[c][i].y - 5, before[c][i].type))
          << "contour " << c << " point " << i;
  }
  EXPECT_TRUE(polygon->ContourByIndex(0).Closed());

  // Plain-point contours move the same way.
  COnCurveMapObject line(RefCountedString("road"), MapObjectType::Line, nullptr, 1);
  // This contour class stores points without a type, so it is checked apart from the ordinary one.
  OnCurveContour& contour = line.AppendContour();
  contour.AppendPoint(OutlinePoint(1, 2));
  contour.AppendPoint(OutlinePoint(3, 4));
  line.Offset(-1, 1);
  // (1, 2) becomes (0, 3) and (3, 4) becomes (2, 5).
  EXPECT_EQ(Points(line.ContourByIndex(0)), (std::vector<OutlinePoint>{{0, 3}, {2, 5}}));
}

TEST(MapObjectGeometryTest, ProjectConvertsEveryContourInPlace) {
  // In the unprojected form one degree is 2^21 = 2,097,152 units; the projection turns that into
  // KDegree map units.
  const int32_t scaledDegree = 1 << 21;
  // The repeated point of the second contour is dropped by the projection.
  auto object =
      MakeObject(MapObjectType::Line,
                 {{{0, 0}, {scaledDegree, 0}}, {{0, scaledDegree}, {0, scaledDegree}, {-scaledDegree, scaledDegree}}});
  // The expected path is built from copies, one contour at a time, while the object still has its
  // old coordinates; Project then overwrites them.
  Outline expected;
  for (size_t i = 0; i < object->Contours(); i++) {
    Contour& copy = expected.AppendContour();
    copy.AppendContour(object->ContourByIndex(i));
    MercatorProjection()->ProjectContour(copy);
  }
  object->Project(*MercatorProjection());
  EXPECT_EQ(AllPoints(*object), AllPoints(expected));
  EXPECT_NEAR(object->ContourByIndex(0).Point(1).x, KDegree, 1);
  // Three points went in, two of them equal, and two come out. Point counts may therefore change
  // during projection.
  EXPECT_EQ(object->ContourByIndex(1).Points(), 2u);

  // To 64ths of a pixel at half a pixel per map unit.
  const MapTransform transform(AffineTransform(0.5, 0, 0, 0.5, 10, 20));
  auto polygon = MakeObject(MapObjectType::Polygon, {Square(10, true), {{100, 100}, {200, 100}, {200, 300}}});
  // The same comparison for the map transform, again prepared before the object is changed.
  Outline projected;
  for (size_t i = 0; i < polygon->Contours(); i++) {
    Contour& copy = projected.AppendContour();
    copy.AppendContour(polygon->ContourByIndex(i));
    transform.ProjectContour(copy);
  }
  polygon->Project(transform);
  EXPECT_EQ(AllPoints(*polygon), AllPoints(projected));
  // The transform takes (100, 100) to pixel (60, 70), since 100 * 0.5 + 10 = 60 and 100 * 0.5 + 20
  // = 70, before the scaling to 64ths.
  EXPECT_NE(polygon->ContourByIndex(1).Point(0), OutlinePoint(100, 100)) << "the second contour moved too";
}

// Simplifying can leave a contour with too few points to draw, and such a contour is removed from
// the object altogether.
TEST(MapObjectGeometryTest, SimplifyRemovesContoursLeftTooShort) {
  // A large square survives a tolerance of 20 x 20; the small triangle and
  // the three-point run of the line do not.
  auto polygon = MakeObject(MapObjectType::Polygon,
                            {{{0, 0}, {5, 0}, {0, 5}}, Square(1000, true), {{10, 10}, {12, 10}, {10, 12}}});
  polygon->Simplify(20);
  // The short contours stood on both sides of the square, so removal must work at the front and at
  // the end, and the square has moved to index 0.
  ASSERT_EQ(polygon->Contours(), 1u);
  EXPECT_EQ(polygon->ContourByIndex(0).Points(), 4u);
  EXPECT_TRUE(polygon->ContourByIndex(0).Closed());

  auto line = MakeObject(MapObjectType::Line, {{{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {5000, 0}}});
  line->Simplify(20);
  ASSERT_EQ(line->Contours(), 2u) << "an open contour keeps its ends";
  // (1, 1) is within the tolerance and goes, but the two ends stay, and two points are enough for
  // an open contour.
  EXPECT_EQ(Points(line->ContourByIndex(0)), (std::vector<OutlinePoint>{{0, 0}, {2, 0}}));
  EXPECT_EQ(line->ContourByIndex(1).Points(), 2u);

  CBasicMapObject point(Point(4, 5), RefCountedString("pins"), nullptr, 0, 1);
  point.Simplify(1);
  EXPECT_EQ(point.Contours(), 0u) << "a point's contour has fewer than 2 points";

  COnCurveMapObject plain(RefCountedString("area"), MapObjectType::Polygon, nullptr, 1);
  for (const std::vector<OutlinePoint>& points :
       {Square(1000, true), std::vector<OutlinePoint>{{0, 0}, {5, 0}, {0, 5}}}) {
    OnCurveContour& contour = plain.AppendContour();
    // Closed before simplifying, because a closed contour needs more points to survive than an
    // open one: the triangle must vanish here, where an open run would keep its ends.
    contour.SetClosed(true);
    for (const OutlinePoint& p : points) contour.AppendPoint(p);
  }
  plain.Simplify(20);
  ASSERT_EQ(plain.Contours(), 1u);
  EXPECT_EQ(plain.ContourByIndex(0).Points(), 4u);
}

// Smooth must leave the object with the same path that SmoothPath returns as a separate outline.
TEST(MapObjectGeometryTest, SmoothWritesTheSmoothedPathIntoTheContours) {
  const std::vector<OutlinePoint> zigzag{{0, 0}, {1000, 0}, {2000, 300}, {3000, 900}, {4000, 1900}};
  auto line = MakeObject(MapObjectType::Line, {zigzag});
  // Makes sure the points really call for smoothing; otherwise the comparison would only set the
  // unchanged line against itself.
  ASSERT_TRUE(line->IsSmoothingNeeded());
  // Taken before Smooth, which replaces the points it is computed from.
  const Outline smoothed = line->SmoothPath();
  line->Smooth();
  EXPECT_EQ(AllPoints(*line), AllPoints(smoothed));
  EXPECT_TRUE(line->HasCurves());

  // Plain-point contours take the points without their types.
  COnCurveMapObject plain(RefCountedString("road"), MapObjectType::Line, nullptr, 1);
  OnCurveContour& contour = plain.AppendContour();
  for (const OutlinePoint& p : zigzag) contour.AppendPoint(p);
  plain.Smooth();
  const auto points = Points(plain.ContourByIndex(0));
  const auto expected = Points(smoothed.ContourByIndex(0));
  ASSERT_EQ(points.size(), expected.size());
  // Builds the expected point from x and y alone, which leaves it with the default type: former
  // control points come back as ordinary ones.
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_EQ(points[i], OutlinePoint(expected[i].x, expected[i].y)) << "point " << i;

  // A single point has nothing to smooth and must come through unchanged.
  CBasicMapObject point(Point(4, 5), RefCountedString("pins"), nullptr, 0, 1);
  point.Smooth();
  EXPECT_EQ(Points(point.ContourByIndex(0)), (std::vector<OutlinePoint>{{4, 5}}));
}

// Flatten returns null when the object has no curves, which tells the caller to go on using the
// original and saves a copy.
TEST(MapObjectGeometryTest, FlattenOnlyObjectsWithCurves) {
  auto straight = MakeObject(MapObjectType::Polygon, {Square(10, true)});
  EXPECT_EQ(straight->Flatten(1), nullptr) << "only on-curve points";
  CBasicMapObject point(Point(4, 5), RefCountedString("pins"), nullptr, 0, 1);
  EXPECT_EQ(point.Flatten(1), nullptr);

  auto curve = Described(MakeObject(MapObjectType::Polygon, {{{0, 0}, {500, 1000, Quad}, {1000, 0}}}, "", FeatureInfo(),
                                    "area", 41, MercatorProjection()));
  // The source is left as it is, so the copy can be compared with its FlatPath at the same
  // tolerance.
  const std::unique_ptr<MapObject> flat = curve->Flatten(2);
  ASSERT_NE(flat, nullptr);
  ExpectSameDescription(*flat, *curve, "flattened");
  EXPECT_EQ(flat->Id(), 41u);
  EXPECT_FALSE(flat->HasCurves());
  EXPECT_EQ(AllPoints(*flat), AllPoints(curve->FlatPath(2)));
  // The source has three points, one of them a control point; more than four shows that the curve
  // was really divided.
  EXPECT_GT(flat->ContourByIndex(0).Points(), 4u);
  EXPECT_TRUE(flat->ContourByIndex(0).Closed());
}

TEST(MapObjectGeometryTest, InterpolateGivesAnOnCurveObjectWithIdZero) {
  // Both types use the same contours, so the closing segment is what sets the polygon's expected
  // points apart from the line's.
  for (const MapObjectType type : {MapObjectType::Line, MapObjectType::Polygon}) {
    const std::string name = type == MapObjectType::Line ? "line" : "polygon";
    auto source = Described(MakeObject(type, {{{0, 0}, {100, 0}, {100, 100}}, {{-50, -50}, {-50, 50}}}, "",
                                       FeatureInfo(), "area", 77, MercatorProjection()));
    const std::unique_ptr<COnCurveMapObject> result = source->Interpolate(32);
    ASSERT_NE(result, nullptr) << name;
    EXPECT_EQ(result->Id(), 0u) << name;
    ExpectSameDescription(*result, *source, name);
    // The qualified call selects the path version, which returns a bare outline; the object's own
    // method of the same name hides it.
    const Outline expected = source->MPath::Interpolate(32);
    ASSERT_EQ(result->Contours(), expected.Contours()) << name;
    for (size_t i = 0; i < result->Contours(); i++) {
      // The new object's contours have to be closed according to its type, or a polygon would lose
      // its last edge.
      EXPECT_EQ(result->ContourByIndex(i).Closed(), type == MapObjectType::Polygon) << name << " contour " << i;
      EXPECT_EQ(Points(result->ContourByIndex(i)), Points(expected.ContourByIndex(i))) << name << " contour " << i;
    }
    EXPECT_GT(result->ContourByIndex(0).Points(), 3u) << name << ": points were inserted";
  }
}

// Clipping.

std::unique_ptr<MapObject> Filler() { return MakeObject(MapObjectType::Line, {{{0, 0}, {1, 1}}}); }

// The lower edges belong to the rectangle and the upper ones do not: x = 0 is inside and x = 100
// is outside. Rectangles side by side thus share no point.
TEST(MapObjectClipTest, PointsAgainstTheHalfOpenRectangle) {
  const Rect rect(0, 0, 100, 100);
  struct Case {
    const char* name;
    Point point;
    bool outside;
  } cases[] = {
      {"inside", {50, 50}, false},     {"left edge", {0, 50}, false},    {"top edge", {50, 0}, false},
      {"right edge", {100, 50}, true}, {"bottom edge", {50, 100}, true}, {"far away", {-1, 500}, true},
  };
  for (const Case& c : cases) {
    CBasicMapObject point(c.point, RefCountedString("pins"), nullptr, 0, 1);
    // Starts with an unrelated object, so that the null check below proves that Clip cleared the
    // pointer itself.
    std::unique_ptr<MapObject> clipped = Filler();
    // For a point, true means that nothing remains, since a point cannot be cut; false means that
    // it is used as it is.
    EXPECT_EQ(point.Clip(rect, clipped, nullptr, false), c.outside) << c.name;
    EXPECT_EQ(clipped, nullptr) << c.name << ": the reference is emptied first";
  }
}

// Goes through the outcomes for a line: kept, gone, cut into separate objects, kept whole on
// request, and cut into one object with several contours.
TEST(MapObjectClipTest, LinesAgainstARectangle) {
  const Rect rect(0, 0, 100, 100);
  auto inside = MakeObject(MapObjectType::Line, {{{10, 10}, {90, 90}}});
  std::unique_ptr<MapObject> clipped = Filler();
  EXPECT_FALSE(inside->Clip(rect, clipped, nullptr, false));
  EXPECT_EQ(clipped, nullptr);

  auto outside = MakeObject(MapObjectType::Line, {{{200, 10}, {290, 90}}});
  EXPECT_TRUE(outside->Clip(rect, clipped, nullptr, false));
  EXPECT_EQ(clipped, nullptr) << "nothing remains";

  // In, out and in again: two pieces.
  auto crossing = Described(MakeObject(MapObjectType::Line, {{{10, 10}, {150, 10}, {150, 90}, {10, 90}}}, "",
                                       FeatureInfo(), "road", 5, MercatorProjection()));
  // Receives the pieces after the first, which itself goes to `clipped`. The line leaves at x =
  // 100 on y = 10 and comes back at x = 100 on y = 90, so one entry is expected here.
  std::vector<std::unique_ptr<MapObject>> pieces;
  ASSERT_TRUE(crossing->Clip(rect, clipped, &pieces, true));
  ASSERT_NE(clipped, nullptr);
  ASSERT_EQ(pieces.size(), 1u);
  // Each piece is a full object with the source's description and id, so an id does not tell the
  // pieces apart.
  for (const MapObject* piece : {clipped.get(), pieces[0].get()}) {
    ExpectSameDescription(*piece, *crossing, "piece");
    EXPECT_EQ(piece->Id(), 5u);
    EXPECT_EQ(piece->Contours(), 1u);
  }
  EXPECT_EQ(clipped->ContourByIndex(0).Point(0), OutlinePoint(10, 10)) << "the first piece comes first";
  EXPECT_EQ(pieces[0]->ContourByIndex(0).Point(1), OutlinePoint(10, 90));

  clipped = Filler();
  // The flag asks for separate pieces, but there is no list to take them, so the line is not cut
  // at all.
  EXPECT_FALSE(crossing->Clip(rect, clipped, nullptr, true)) << "the whole line is kept";
  EXPECT_EQ(clipped, nullptr);

  // With the flag off the cut goes ahead without a list, and both pieces become contours of a
  // single object.
  ASSERT_TRUE(crossing->Clip(rect, clipped, nullptr, false));
  ASSERT_NE(clipped, nullptr);
  EXPECT_EQ(clipped->Contours(), 2u) << "one object holding both pieces";
  EXPECT_EQ(clipped->Id(), 5u);
}

TEST(MapObjectClipTest, PolygonsAgainstARectangle) {
  auto polygon = Described(MakeObject(MapObjectType::Polygon, {{{50, 50}, {150, 50}, {150, 150}, {50, 150}}}, "",
                                      FeatureInfo(), "area", 9, nullptr));
  std::unique_ptr<MapObject> clipped;
  std::vector<std::unique_ptr<MapObject>> pieces;
  ASSERT_TRUE(polygon->Clip(Rect(0, 0, 100, 100), clipped, &pieces, false));
  ASSERT_NE(clipped, nullptr);
  // The list stays empty even though it was passed: the clipped polygon is returned as one object.
  EXPECT_TRUE(pieces.empty());
  ExpectSameDescription(*clipped, *polygon, "clipped polygon");
  // The square from 50 to 150 and the rectangle from 0 to 100 overlap between 50 and 100 on both
  // axes.
  EXPECT_EQ(clipped->CBox(), Rect(50, 50, 100, 100));
  EXPECT_TRUE(clipped->ContourByIndex(0).Closed());
}

// A triangle region whose bounding rectangle is (0, 0, 1000, 1000): the
// upper left half of that square lies outside it.
ClipRegion Triangle() {
  Outline path;
  Contour& contour = path.AppendContour();
  // The slanted side runs along y = x, so a point of the square belongs to the region where x is
  // greater than y, as (900, 100) does and (100, 900) does not.
  for (const OutlinePoint& p : {OutlinePoint(0, 0), OutlinePoint(1000, 0), OutlinePoint(1000, 1000)})
    contour.AppendPoint(p);
  contour.SetClosed(true);
  return ClipRegion(path);
}

TEST(MapObjectClipTest, ObjectsAgainstARegion) {
  const ClipRegion region = Triangle();
  // A rectangular region would not show that points and polygons are tested against the actual
  // outline.
  ASSERT_FALSE(region.IsRectangular());
  std::unique_ptr<MapObject> clipped = Filler();

  // The second point tells the two tests apart: it is inside the bounding rectangle but outside
  // the triangle.
  struct PointCase {
    const char* name;
    Point point;
    bool outside;
  } points[] = {
      {"in the triangle", {900, 100}, false}, {"in the box only", {100, 900}, true}, {"far", {5000, 5}, true}};
  for (const PointCase& c : points) {
    CBasicMapObject point(c.point, RefCountedString("pins"), nullptr, 0, 1);
    clipped = Filler();
    EXPECT_EQ(point.Clip(region, clipped, nullptr, false), c.outside) << c.name;
    EXPECT_EQ(clipped, nullptr) << c.name;
  }

  auto away = MakeObject(MapObjectType::Polygon, {{{2000, 0}, {3000, 0}, {3000, 500}}});
  clipped = Filler();
  // False does not mean visible here: a polygon beyond the bounds comes back as unchanged, where
  // the line outside the rectangle above gave true with a null result.
  EXPECT_FALSE(away->Clip(region, clipped, nullptr, false)) << "outside the region's bounds: used as it is";
  EXPECT_EQ(clipped, nullptr);

  // The rectangle (0, -500)-(1000, 500) keeps the part of the triangle
  // below y = 500: a quadrilateral of area 500 * 500 / 2 + 500 * 500.
  auto square = MakeObject(MapObjectType::Polygon, {{{0, -500}, {1000, -500}, {1000, 500}, {0, 500}}});
  ASSERT_TRUE(square->Clip(region, clipped, nullptr, false));
  ASSERT_NE(clipped, nullptr);
  // 125,000 + 250,000 = 375,000 square map units. The path's own Area is called by its qualified
  // name because the object's version needs a projection, and fabs removes the sign that depends
  // on direction.
  EXPECT_NEAR(std::fabs(clipped->MPath::Area()), 500.0 * 500 / 2 + 500.0 * 500, 1);
  EXPECT_EQ(clipped->CBox(), Rect(0, 0, 1000, 500));

  // A line inside the bounding rectangle is kept whole, even where it
  // leaves the triangle: lines are clipped to the region's rectangle.
  auto line = MakeObject(MapObjectType::Line, {{{100, 900}, {900, 100}}});
  clipped = Filler();
  EXPECT_FALSE(line->Clip(region, clipped, nullptr, false));
  EXPECT_EQ(clipped, nullptr);
}

// The 8-bit value of the array's pixel under a map point.
int PixelUnder(const MapObject& array, PointFP point) {
  // The bitmap transform leads from pixels to map units, so a copy is inverted to go the other
  // way. On the upright array (1150, 2250) gives (1.5, 2.5), that is column 1 of row 2, whose
  // value is 10.
  AffineTransform inverse = *array.BitmapTransform();
  inverse.Invert();
  inverse.Transform(point);
  const BitmapView& bitmap = *array.Bitmap();
  // Rounded down and not towards zero: -0.5 has to become -1 and be rejected, not count as pixel
  // 0.
  const int x = static_cast<int>(std::floor(point.x));
  const int y = static_cast<int>(std::floor(point.y));
  // -1 cannot be mistaken for a pixel, since the values are 8-bit and unsigned.
  if (x < 0 || y < 0 || x >= static_cast<int>(bitmap.Width()) || y >= static_cast<int>(bitmap.Height())) return -1;
  // Steps by RowBytes, because a row in memory may be longer than the width.
  return bitmap.Data()[static_cast<size_t>(y) * bitmap.RowBytes() + static_cast<size_t>(x)];
}

// A 4 x 4 array of 8-bit values 1 to 16, row after row, whose pixels are
// 100 map units square with the bitmap's corner at (1000, 2000); with
// `southwards` its rows run down the map from y = 2400.
std::unique_ptr<CBasicArrayMapObject> MakeArray(bool southwards) {
  auto array = std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain"), MercatorProjection(), 33, 8);
  std::vector<uint8_t> bytes(16);
  // The values are all different, so a pixel taken from a wrong row or column is noticed.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i + 1);
  array->SetBitmap(VeldspireTest::MakeBitmap(BitmapType::KMono8Bit, 4, 4, bytes));
  // With rows southwards the scale in y is -100 and the origin 2400, so row 0 covers 2400 down to
  // 2300. Either way the bitmap fills the same square on the map.
  array->SetBitmapTransform(southwards ? AffineTransform(100, 0, 0, -100, 1000, 2400)
                                       : AffineTransform(100, 0, 0, 100, 1000, 2000));
  Contour& contour = array->AppendContour();
  for (const OutlinePoint& p :
       {OutlinePoint(1000, 2000), OutlinePoint(1000, 2400), OutlinePoint(1400, 2400), OutlinePoint(1400, 2000)})
    contour.AppendPoint(p);
  contour.SetClosed(true);
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, 0x4321);
  array->SetFeatureInfo(info);
  array->SetStringAttributes(VeldspireTest::Attributes("tile 7"));
  return array;
}

TEST(MapObjectClipTest, ArraysAreCutToTheRegion) {
  // The same rectangle takes rows 2 and 3 of the upright array but rows 0 and 1 of the other, so a
  // cut that ignores the direction of the rows would fail one of the two.
  for (const bool southwards : {false, true}) {
    const std::string name = southwards ? "rows southwards" : "rows northwards";
    const std::unique_ptr<CBasicArrayMapObject> array = MakeArray(southwards);

    std::unique_ptr<MapObject> clipped = Filler();
    // True with a null result: the region does not touch the array, so there is nothing to draw.
    EXPECT_TRUE(ClipArrayMapObject(array.get(), ClipRegion(Rect(0, 0, 500, 500)), clipped)) << name;
    EXPECT_EQ(clipped, nullptr) << name << ": wholly outside, nothing remains";

    // The two middle columns of the top or bottom half.
    const Rect rect(1100, 2200, 1300, 2400);
    ASSERT_TRUE(array->Clip(rect, clipped, nullptr, false)) << name;
    ASSERT_NE(clipped, nullptr) << name;
    ExpectSameDescription(*clipped, *array, name);
    EXPECT_EQ(clipped->Id(), 33u) << name;
    ASSERT_NE(clipped->Bitmap(), nullptr) << name;
    // Just an upper limit, as the cut may keep some pixels around the rectangle; the box checks
    // further down allow for that too.
    EXPECT_LT(clipped->Bitmap()->Width() * clipped->Bitmap()->Height(), 16) << name << ": a smaller bitmap";

    // Every pixel of the region shows the value it had.
    for (int y = 2210; y < 2400; y += 40)
      for (int x = 1110; x < 1300; x += 40)
        EXPECT_EQ(PixelUnder(*clipped, PointFP(x, y)), PixelUnder(*array, PointFP(x, y)))
            << name << " at (" << x << ", " << y << ")";

    // The geometry is the box of the kept pixels, inside the array's own.
    const Rect box = clipped->CBox();
    // The kept box may reach beyond the rectangle, but not beyond the array, which spans 1000 to
    // 1400 in x.
    EXPECT_LE(box.minX, rect.minX) << name;
    EXPECT_GE(box.minX, 1000) << name;
    EXPECT_EQ(box.maxY, 2400) << name;
    EXPECT_LE(box.maxX, 1400) << name;
    ASSERT_EQ(clipped->Contours(), 1u) << name;
    EXPECT_TRUE(clipped->ContourByIndex(0).Closed()) << name;
    // Points 0 and 2 are opposite corners, the lowest and the highest, in the order that MakeArray
    // uses for its own contour.
    EXPECT_EQ(clipped->ContourByIndex(0).Point(0), OutlinePoint(box.minX, box.minY)) << name;
    EXPECT_EQ(clipped->ContourByIndex(0).Point(2), OutlinePoint(box.maxX, box.maxY)) << name;
    const BitmapView& bitmap = *clipped->Bitmap();
    // Whole pixels are kept, so the box must measure 100 map units for each pixel of the new
    // bitmap. Otherwise the picture would be stretched on the map.
    EXPECT_EQ(box.Width(), 100 * bitmap.Width()) << name;
    EXPECT_EQ(box.Height(), 100 * bitmap.Height()) << name;
  }

  // An upright raster's new transform is the scale of the kept box over the
  // new size, moved to its corner.
  const std::unique_ptr<CBasicArrayMapObject> upright = MakeArray(false);
  std::unique_ptr<MapObject> clipped;
  // This rectangle starts in the middle of a pixel: 1250 lies in the column from 1200 to 1300, so
  // the cut has to be widened to pixel edges.
  ASSERT_TRUE(ClipArrayMapObject(upright.get(), ClipRegion(Rect(1250, 2250, 1400, 2400)), clipped));
  ASSERT_NE(clipped, nullptr);
  const Rect box = clipped->CBox();
  const AffineTransform& t = *clipped->BitmapTransform();
  // The size of a pixel on the map must be the same as before the cut; only the origin moves, to
  // the corner of the kept box.
  EXPECT_EQ(t.a, 100);
  EXPECT_EQ(t.d, 100);
  EXPECT_EQ(t.b, 0);
  EXPECT_EQ(t.c, 0);
  EXPECT_EQ(t.tx, box.minX);
  EXPECT_EQ(t.ty, box.minY);
}

TEST(MapObjectClipTest, ArraysWithoutABitmapTransformAreKept) {
  // An object that reports itself an array but has no bitmap.
  auto array = MakeObject(MapObjectType::Array, {Square(10, true)});
  std::unique_ptr<MapObject> clipped = Filler();
  // Without a bitmap there is nothing to cut, so the answer is false and the object is used as it
  // is, though the pointer is still cleared.
  EXPECT_FALSE(ClipArrayMapObject(array.get(), ClipRegion(Rect(0, 0, 100, 100)), clipped));
  EXPECT_EQ(clipped, nullptr);
  clipped = Filler();
  EXPECT_FALSE(array->Clip(Triangle(), clipped, nullptr, false)) << "regions reach the array clip too";
  EXPECT_EQ(clipped, nullptr);
}

}  // namespace
