// The perspective camera and the context that draws through it: the
// camera's limits on its angles, checked against the same camera built
// with GLM; the visible area, the clipping at the near plane, the point
// transforms and the drawing calls of the context; extruded buildings and
// images of a map drawn through it; a tilted frame of the synthetic town
// as a render test, and finding its roads at their drawn pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "draw/veldspire_perspective_transform.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_texture.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A camera as the framework makes one for a display of the size: the
// viewport a square of `halfViewport` pixels about the display centre,
// looking at the centre from the distance at which the ground there is
// shown at its own size, tilted down by `tilt` degrees.
CameraParam DisplayCamera(int width, int height, double tilt, double fieldOfView = 30, double halfViewport = 283) {
  CameraParam camera;
  const double distance = halfViewport / std::tan(fieldOfView / 2 * std::numbers::pi / 180);
  const double radians = tilt * std::numbers::pi / 180;
  camera.x = width / 2.0;
  camera.y = height / 2.0 + distance * std::cos(radians);
  camera.z = distance * std::sin(radians);
  camera.tilt = tilt;
  camera.fieldOfView = fieldOfView;
  camera.viewportX0 = width / 2.0 - halfViewport;
  camera.viewportY0 = height / 2.0 - halfViewport;
  camera.viewportX1 = width / 2.0 + halfViewport;
  camera.viewportY1 = height / 2.0 + halfViewport;
  return camera;
}

bool SameTransform(const CameraParam& a, const CameraParam& b) {
  return TPerspectiveTransform(a).Forward().VirtuallyEqual(TPerspectiveTransform(b).Forward());
}

PointFP Shown(const TPerspectiveTransform& transform, PointFP p) {
  transform.Transform(p);
  return p;
}

TEST(PerspectiveTransformTest, HeadingsAreDirectionsAndTiltsAreHeldToAQuarterTurn) {
  const CameraParam base = DisplayCamera(200, 100, 40);
  struct TCase {
    double heading1;
    double heading2;
  } headings[] = {{350, -10}, {10, 370}, {0, 360}, {0, -720}, {90, 450}};
  for (const TCase& c : headings) {
    CameraParam a = base;
    CameraParam b = base;
    a.heading = c.heading1;
    b.heading = c.heading2;
    EXPECT_TRUE(SameTransform(a, b)) << c.heading1 << " and " << c.heading2;
  }
  CameraParam north = base;
  CameraParam west = base;
  west.heading = -10;
  EXPECT_FALSE(SameTransform(north, west)) << "-10 degrees is not north";

  struct TTilts {
    double tilt1;
    double tilt2;
  } tilts[] = {{100, 90}, {-100, -90}, {1000, 90}};
  for (const TTilts& c : tilts) {
    CameraParam a = base;
    CameraParam b = base;
    a.tilt = c.tilt1;
    b.tilt = c.tilt2;
    EXPECT_TRUE(SameTransform(a, b)) << c.tilt1 << " and " << c.tilt2;
  }
}

TEST(PerspectiveTransformTest, FlipLineOfSightInverseAndFieldOfView) {
  for (double tilt : {30.0, 60.0, 90.0}) {
    for (double rotation : {0.0, 40.0}) {
      CameraParam camera = DisplayCamera(200, 100, tilt);
      camera.rotation = rotation;
      const TPerspectiveTransform transform(camera);
      // The ground point the camera looks at lands at the viewport centre.
      const PointFP centre = Shown(transform, PointFP(100, 50));
      EXPECT_NEAR(centre.x, 100, 1e-9) << tilt << " " << rotation;
      EXPECT_NEAR(centre.y, 50, 1e-9) << tilt << " " << rotation;
      // The inverse finds the ground point under its image.
      for (const PointFP ground : {PointFP(-40, 20), PointFP(150, 75), PointFP(99.25, -300)}) {
        PointFP back = Shown(transform, ground);
        transform.InverseTransform(back);
        EXPECT_NEAR(back.x, ground.x, 1e-6) << tilt << " " << rotation;
        EXPECT_NEAR(back.y, ground.y, 1e-6) << tilt << " " << rotation;
      }
    }
  }

  CameraParam camera = DisplayCamera(200, 100, 50);
  CameraParam flipped = camera;
  flipped.flip = true;
  const TPerspectiveTransform plain(camera);
  const TPerspectiveTransform flip(flipped);
  for (const PointFP p : {PointFP(30, -20), PointFP(120, -90), PointFP(-10, -60)}) {
    const PointFP expected = Shown(plain, PointFP(p.x, -p.y));
    const PointFP actual = Shown(flip, p);
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
  }

  // Without the perspective step the transform is affine: no row makes a
  // divisor.
  for (double fieldOfView : {0.0, 200.0, -5.0}) {
    camera.fieldOfView = fieldOfView;
    const Transform3D forward = TPerspectiveTransform(camera).Forward();
    EXPECT_EQ(forward.m[12], 0) << fieldOfView;
    EXPECT_EQ(forward.m[13], 0) << fieldOfView;
    EXPECT_EQ(forward.m[14], 0) << fieldOfView;
    EXPECT_EQ(forward.m[15], 1) << fieldOfView;
  }
  camera.fieldOfView = 30;
  EXPECT_NE(TPerspectiveTransform(camera).Forward().m[14], 0);
}

// The camera built independently with GLM: the same steps as rotations,
// translations and scalings of its own, its perspective matrix and its
// viewport mapping.
glm::dvec3 GlmShown(const CameraParam& p, const glm::dvec3& ground) {
  const glm::dmat4 identity(1.0);
  double heading = std::fmod(p.heading, 360.0);
  if (heading < 0) heading += 360;
  glm::dmat4 model = identity;
  if (p.rotation != 0) model = glm::rotate(model, glm::radians(p.rotation), glm::dvec3(0, 0, 1));
  model = glm::rotate(model, -glm::radians(p.tilt), glm::dvec3(1, 0, 0));
  model = glm::rotate(model, glm::radians(heading), glm::dvec3(0, 1, 0));
  model = glm::rotate(model, -glm::half_pi<double>(), glm::dvec3(1, 0, 0));
  model = glm::translate(model, glm::dvec3(-p.x, -p.y, -p.z));
  if (p.flip) model = glm::scale(model, glm::dvec3(1, -1, 1));
  const double width = p.viewportX1 - p.viewportX0;
  const double height = p.viewportY1 - p.viewportY0;
  // The camera looks along +z; GLM's projection looks along -z. The
  // display's y grows downwards.
  const glm::dmat4 projection = glm::scale(identity, glm::dvec3(1, -1, 1)) *
                                glm::perspective(glm::radians(p.fieldOfView), 1.0, 1.0, 10 * std::max(width, height)) *
                                glm::scale(identity, glm::dvec3(1, 1, -1));
  return glm::project(ground, model, projection, glm::dvec4(p.viewportX0, p.viewportY0, width, height));
}

TEST(PerspectiveTransformTest, AgreesWithTheSameCameraBuiltWithGlm) {
  std::mt19937 random(39);
  const auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  int compared = 0;
  for (int c = 0; c < 50; c++) {
    CameraParam camera = DisplayCamera(int(uniform(100, 2000)), int(uniform(100, 2000)), uniform(15, 90),
                                       uniform(10, 120), uniform(100, 800));
    camera.heading = uniform(-720, 720);
    camera.rotation = c % 3 == 0 ? 0 : uniform(-180, 180);
    camera.flip = c % 2 == 1;
    const TPerspectiveTransform transform(camera);
    for (int i = 0; i < 40; i++) {
      // Ground points under random points of the viewport's lower half,
      // and random points around them; only those in front of the camera.
      PointFP ground(uniform(camera.viewportX0, camera.viewportX1),
                     uniform((camera.viewportY0 + camera.viewportY1) / 2, camera.viewportY1));
      transform.InverseTransform(ground);
      ground = ground + PointFP(uniform(-50, 50), uniform(-50, 50));
      const double z = i % 4 == 0 ? uniform(0, 100) : 0;
      Point3<double> inCamera(ground.x, ground.y, z);
      transform.TransformToCamera(inCamera);
      if (!(inCamera.z >= 1)) continue;
      Point3<double> ours(ground.x, ground.y, z);
      transform.Transform(ours);
      const glm::dvec3 theirs = GlmShown(camera, glm::dvec3(ground.x, ground.y, z));
      const double tolerance = 1e-9 * std::max({1.0, std::fabs(theirs.x), std::fabs(theirs.y)});
      EXPECT_NEAR(ours.x, theirs.x, tolerance) << "camera " << c << " point " << i;
      EXPECT_NEAR(ours.y, theirs.y, tolerance) << "camera " << c << " point " << i;
      EXPECT_NEAR(ours.z, theirs.z, 1e-9) << "camera " << c << " point " << i;
      compared++;
    }
  }
  EXPECT_GT(compared, 1500);
}

using TPoints3 = std::vector<Point3<double>>;

TEST(PerspectiveGraphicsContextTest, ClipToZKeepsWhatLiesInFront) {
  const TPoints3 triangle = {{0, 0, 5}, {10, 0, 5}, {0, 10, 8}};
  const TPoints3 inFront = CPerspectiveGraphicsContext::ClipToZ(triangle, 1);
  ASSERT_EQ(inFront.size(), 4u);
  EXPECT_EQ(inFront.front(), inFront.back()) << "the first point repeated at the end";
  EXPECT_TRUE(CPerspectiveGraphicsContext::ClipToZ({{0, 0, -1}, {10, 0, 0}, {0, 10, 0.5}}, 1).empty());
  EXPECT_TRUE(CPerspectiveGraphicsContext::ClipToZ({}, 1).empty());
  // A square half behind: cut where its edges cross depth 1.
  const TPoints3 cut = CPerspectiveGraphicsContext::ClipToZ({{0, 0, 0}, {4, 0, 0}, {4, 4, 2}, {0, 4, 2}}, 1);
  EXPECT_EQ(cut, (TPoints3{{4, 2, 1}, {4, 4, 2}, {0, 4, 2}, {0, 2, 1}}));
}

TEST(PerspectiveGraphicsContextTest, VisibleAreaIsTheDisplayTakenBackToTheGround) {
  // Looking straight down from above, the whole ground square lies in
  // front of the near plane: what is visible is the display's footprint.
  TRecordingContext target(Rect(0, 0, 200, 100));
  const TPerspectiveTransform transform(DisplayCamera(200, 100, 90));
  const CPerspectiveGraphicsContext gc(target, transform);
  RectFP footprint(INFINITY, INFINITY, -INFINITY, -INFINITY);
  for (PointFP corner : {PointFP(0, 0), PointFP(200, 0), PointFP(200, 100), PointFP(0, 100)}) {
    transform.InverseTransform(corner);
    footprint.minX = std::min(footprint.minX, corner.x);
    footprint.minY = std::min(footprint.minY, corner.y);
    footprint.maxX = std::max(footprint.maxX, corner.x);
    footprint.maxY = std::max(footprint.maxY, corner.y);
  }
  EXPECT_EQ(gc.UntransformedBounds(), Rect(int32_t(std::floor(footprint.minX)), int32_t(std::floor(footprint.minY)),
                                           int32_t(std::ceil(footprint.maxX)), int32_t(std::ceil(footprint.maxY))));
  EXPECT_EQ(gc.VisibleArea64ths(),
            Rect(int32_t(std::floor(footprint.minX * 64)), int32_t(std::floor(footprint.minY * 64)),
                 int32_t(std::ceil(footprint.maxX * 64)), int32_t(std::ceil(footprint.maxY * 64))));

  // Tilted, the far edge of the display shows ground far beyond the plan
  // view, the near edge ground closer than it.
  const CPerspectiveGraphicsContext tilted(target, TPerspectiveTransform(DisplayCamera(200, 100, 30)));
  const Rect visible = tilted.UntransformedBounds();
  EXPECT_LT(visible.minY, -50);
  EXPECT_GT(visible.maxY, 80);
  EXPECT_GT(-visible.minY, visible.maxY - 100) << "farther beyond the far edge than the near one";
  EXPECT_GT(visible.Width(), 200) << "the far edge shows more than the plan view's width";
}

// A closed contour through the points, in 64ths of a pixel.
Outline Shape64ths(std::initializer_list<PointFP> pixels) {
  Outline outline;
  Contour& contour = outline.AppendContour();
  for (const PointFP& p : pixels) contour.AppendPoint(p.x * 64, p.y * 64, PointType::OnCurve);
  contour.SetClosed(true);
  return outline;
}

TEST(PerspectiveGraphicsContextTest, PointTransformsAndShapesThatCannotBeShown) {
  TRecordingContext target(Rect(0, 0, 200, 100));
  CPerspectiveGraphicsContext gc(target, TPerspectiveTransform(DisplayCamera(200, 100, 20)));
  EXPECT_TRUE(gc.TransformsPoints());
  EXPECT_EQ(gc.Bitmap(), nullptr);

  // 64ths give 64 times what whole pixels give.
  for (const PointFP p : {PointFP(10, 20), PointFP(150.5, 90.25), PointFP(100, -200)}) {
    PointFP whole = p;
    PointFP fine = p * 64;
    ASSERT_EQ(gc.Transform2D(whole, 0), KErrorNone);
    ASSERT_EQ(gc.Transform2D(fine, 6), KErrorNone);
    EXPECT_NEAR(fine.x, whole.x * 64, 1e-6);
    EXPECT_NEAR(fine.y, whole.y * 64, 1e-6);
    PointFP back = fine;
    gc.InverseTransform2D(back, 6);
    EXPECT_NEAR(back.x, p.x * 64, 1e-4);
    EXPECT_NEAR(back.y, p.y * 64, 1e-4);
  }
  // Behind the camera: Result 6 with the point unchanged.
  PointFP behind(100, 5000);
  EXPECT_EQ(gc.Transform2D(behind, 0), KErrorNotFound);
  EXPECT_EQ(behind, PointFP(100, 5000));
  Point3<double> high(100, 50, 1e9);
  EXPECT_EQ(gc.Transform3D(high), KErrorNotFound);

  // A field reaching from under the camera to far beyond what is seen is
  // drawn cut to the visible area; one wholly behind the camera is dropped
  // without an error.
  gc.SetColor(Color(0xFF00FF00));
  EXPECT_EQ(gc.DrawShape(Shape64ths({{-5000, -20000}, {5000, -20000}, {5000, 5000}, {-5000, 5000}})), KErrorNone);
  ASSERT_EQ(target.shapes.size(), 1u);
  EXPECT_EQ(target.shapes[0].paint.color, Color(0xFF00FF00)) << "the paint reaches the target";
  const Rect drawn = target.shapes[0].path.CBox();
  EXPECT_LE(drawn.minX, 0);
  EXPECT_GE(drawn.maxX, 200 * 64);
  EXPECT_GE(drawn.maxY, 100 * 64);
  EXPECT_EQ(gc.DrawShape(Shape64ths({{0, 4000}, {200, 4000}, {200, 5000}, {0, 5000}})), KErrorNone);
  EXPECT_EQ(target.shapes.size(), 1u);
  EXPECT_EQ(gc.DrawRect(Rect(0, 4000, 200, 5000)), KErrorNotFound);
  EXPECT_EQ(target.shapes.size(), 1u);

  // Textures cannot be mapped through the camera, and say so.
  const Bitmap bitmap(BitmapType::KColor32Bit, 4, 4);
  EXPECT_EQ(gc.DrawTexture(BitmapTexture(bitmap), PointFP(0, 0), AffineTransform()), KErrorUnimplemented);
  EXPECT_EQ(target.shapes.size(), 1u);
}

TEST(PerspectiveGraphicsContextTest, WithTheTransformOffPointsAndRectanglesStayAsTheyAre) {
  TRecordingContext target(Rect(0, 0, 200, 100));
  CPerspectiveGraphicsContext gc(target, TPerspectiveTransform(DisplayCamera(200, 100, 45)));
  ASSERT_EQ(gc.DrawRect(Rect(10, 20, 30, 40)), KErrorNone);
  ASSERT_EQ(target.shapes.size(), 1u);
  EXPECT_NE(target.shapes[0].path.CBox(), Rect(640, 1280, 1920, 2560)) << "moved by the camera";

  EXPECT_TRUE(gc.EnableTransform(false));
  PointFP p(12.5, 40);
  EXPECT_EQ(gc.Transform2D(p, 0), KErrorNone);
  EXPECT_EQ(p, PointFP(12.5, 40));
  gc.InverseTransform2D(p, 6);
  EXPECT_EQ(p, PointFP(12.5, 40));
  ASSERT_EQ(gc.DrawRect(Rect(10, 20, 30, 40)), KErrorNone);
  ASSERT_EQ(target.shapes.size(), 2u);
  EXPECT_EQ(target.shapes[1].path.CBox(), Rect(640, 1280, 1920, 2560)) << "the rectangle itself";
  EXPECT_FALSE(gc.EnableTransform(true));
}

// Maps of an image and two buildings, one behind the other, drawn through
// the camera into a recording target.
constexpr int KTiltedWidth = 200;
constexpr int KTiltedHeight = 100;

const char KTiltedStyle[] =
    "<VeldspireStyleSheet border=\"#00000000\" background=\"#00000000\">"
    "<layer name=\"image/photo\"><shape fill=\"#ffffff\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#808080\" height=\"yes\"/></layer></VeldspireStyleSheet>";

std::unique_ptr<PainterMap> TiltedMap() {
  PainterMap placing({}, KTiltedStyle, KTiltedWidth, KTiltedHeight, 2);
  Vdm1Object photo;
  photo.type = 3;
  photo.bounds = Rect(placing.At(10, 90).x, placing.At(10, 90).y, placing.At(40, 60).x, placing.At(40, 60).y);
  photo.array.bytesPerValue = 1;
  photo.array.width = 2;
  photo.array.height = 2;
  photo.array.values = {10, 20, 30, 40};
  // 12 m at 2 pixels a metre: 24 pixels high; the far one left of the
  // display's centre, the near one on it.
  const auto building = [&placing](double x0, double y0) {
    return PainterPolygon(
        {placing.At(x0, y0 + 20), placing.At(x0 + 20, y0 + 20), placing.At(x0 + 20, y0), placing.At(x0, y0)},
        {"_t=12"});
  };
  const PainterLayers layers = {{"image/photo", {photo}}, {"building", {building(60, 10), building(90, 60)}}};
  return std::make_unique<PainterMap>(layers, KTiltedStyle, KTiltedWidth, KTiltedHeight, 2);
}

// The shapes drawn, each as its colour and its box in whole pixels.
struct TDrawnFace {
  std::string colour;
  Rect box;
};

std::vector<TDrawnFace> DrawnThrough(PainterMap& map, const CameraParam& camera) {
  TEventContext target(Rect(0, 0, KTiltedWidth, KTiltedHeight), map.Map().Engine());
  CPerspectiveGraphicsContext gc(target, TPerspectiveTransform(camera));
  auto param = std::make_shared<CMapDrawParam>();
  param->draw3DBuildings = true;
  param->drawLabels = false;
  map.Map().Draw(gc, param);
  std::vector<TDrawnFace> faces;
  for (const TRecordingContext::TShape& shape : target.shapes) {
    const Rect box = shape.path.CBox();
    faces.push_back({ColorText(shape.paint.color), Rect(box.minX >> 6, box.minY >> 6, box.maxX >> 6, box.maxY >> 6)});
  }
  return faces;
}

TEST(PerspectiveGraphicsContextTest, BuildingsStandInDepthUnlessTheirTopLiesBehindTheirBottom) {
  const std::vector<TDrawnFace> tilted = DrawnThrough(*TiltedMap(), DisplayCamera(KTiltedWidth, KTiltedHeight, 45));
  // The image cannot be mapped through the camera and is left out; the
  // frame goes on. Each building shows its front wall, lit like its roof
  // (shade 147 of grey towards white), the far one also its right-hand
  // wall in shadow, and a roof over them: the far building's faces come
  // first, each roof after its walls (the walls of one building at one
  // depth in either order).
  std::vector<std::string> colours;
  for (const TDrawnFace& face : tilted) colours.push_back(face.colour);
  ASSERT_EQ(colours.size(), 5u);
  std::sort(colours.begin(), colours.begin() + 2);
  EXPECT_EQ(colours, (std::vector<std::string>{"#ff808080", "#ffc9c9c9", "#ffc9c9c9", "#ffc9c9c9", "#ffc9c9c9"}))
      << "walls and roofs";
  EXPECT_LT(tilted[2].box.maxY, tilted[3].box.minY + 10) << "the far roof lies above the near wall";
  EXPECT_LT(tilted[2].box.maxX, 100) << "the far building stands left of the centre";
  EXPECT_LT(tilted[4].box.minY, tilted[3].box.minY) << "the near roof rises above its wall";

  // Drawn without the camera into the same kind of target, which draws no
  // textures and throws, the image does reach the texture call.
  {
    auto map = TiltedMap();
    TEventContext target(Rect(0, 0, KTiltedWidth, KTiltedHeight), map->Map().Engine());
    EXPECT_THROW(map->Map().Draw(target, nullptr), Result);
  }

  // A camera that looks up from below the roofs sees every top behind its
  // bottom: the buildings are drawn flat.
  CameraParam upwards = DisplayCamera(KTiltedWidth, KTiltedHeight, 45, 120);
  upwards.tilt = -10;
  upwards.z = 5;
  const std::vector<TDrawnFace> flat = DrawnThrough(*TiltedMap(), upwards);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0].colour, "#ff808080");
  EXPECT_EQ(flat[1].colour, "#ff808080");
}

TEST(PerspectiveFindTest, RoadsAreFoundByTheirDrawnWidthNearTheCamera) {
  // A road 8 pixels wide through the plan view's centre, seen from half the
  // distance at which the centre keeps its size: it is drawn about twice
  // as wide there, and found wherever it is drawn.
  const std::string style = "<layer name=\"road\"><line width=\"8\" fill=\"#ff0000\"/></layer>";
  PainterMap placing({}, style, KTiltedWidth, KTiltedHeight, 2);
  PainterMap map({{"road", {PainterLine({placing.At(100, -100), placing.At(100, 200)})}}}, style, KTiltedWidth,
                 KTiltedHeight, 2);
  CameraParam camera = DisplayCamera(KTiltedWidth, KTiltedHeight, 60);
  camera.y = 50 + (camera.y - 50) / 2;
  camera.z /= 2;
  C32BitColorBitmapGraphicsContext target(map.Map().Engine(), KTiltedWidth, KTiltedHeight);
  CPerspectiveGraphicsContext gc(target, TPerspectiveTransform(camera));
  auto param = std::make_shared<CMapDrawParam>();
  param->drawLabels = false;
  map.Map().Draw(gc, param);
  int first = -1;
  int last = -1;
  for (int x = 0; x < KTiltedWidth; x++) {
    if (target.Bitmap()->ColorFunction()(*target.Bitmap(), x, 50) == Color(String("#ff0000"))) {
      if (first < 0) first = x;
      last = x;
    }
  }
  ASSERT_GE(last - first + 1, 14) << "drawn wider than it is";
  for (int x : {first, last}) {
    EXPECT_EQ(map.Map().FindInDisplay(Point(x, 50), 1, 10, param, &gc).size(), 1u) << "column " << x;
  }
  for (int x : {first - 4, last + 5}) {
    EXPECT_TRUE(map.Map().FindInDisplay(Point(x, 50), 1, 10, param, &gc).empty()) << "column " << x;
  }
}

// The synthetic town for drawing, two towns a side, seen from a tilted
// camera with its buildings standing.
constexpr char KTiltedTownCase[] = "tests/draw/render/tilted_town";
constexpr int KTownFrameWidth = 256;
constexpr int KTownFrameHeight = 192;

std::string ReadCaseStyle(const std::string& caseFolder) {
  std::ifstream file(SourceDir() + "/" + caseFolder + "/style.vdstyle");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class TiltedTownTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_town = new TownFile(2, true); }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }

  void SetUp() override {
    auto dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()),
                                                         FilePolicy::Default, String(s_town->Path().c_str()), "");
    m_map = std::make_unique<CMap>(dataSet, KTownFrameWidth, KTownFrameHeight);
    const std::string style = ReadCaseStyle(KTiltedTownCase);
    const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
        std::make_shared<StyleSheetData>(style.data(), style.size())};
    ASSERT_EQ(m_map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), KErrorNone);
    m_map->SetScale(3000);
    m_map->SetViewCenter(PointFP(3000, 25800), CoordType::Map, PointFP(), false);
    m_param = std::make_shared<CMapDrawParam>();
    m_param->draw3DBuildings = true;
    m_param->drawLabels = false;
    m_target = std::make_unique<C32BitColorBitmapGraphicsContext>(m_map->Engine(), KTownFrameWidth, KTownFrameHeight);
    CameraParam camera = DisplayCamera(KTownFrameWidth, KTownFrameHeight, 40, 30, 200);
    camera.rotation = 15;
    m_gc = std::make_unique<CPerspectiveGraphicsContext>(*m_target, TPerspectiveTransform(camera));
    m_map->Draw(*m_gc, m_param);
  }

  Color At(int x, int y) const { return m_target->Bitmap()->ColorFunction()(*m_target->Bitmap(), x, y); }

  static TownFile* s_town;
  std::unique_ptr<CMap> m_map;
  std::shared_ptr<CMapDrawParam> m_param;
  std::unique_ptr<C32BitColorBitmapGraphicsContext> m_target;
  std::unique_ptr<CPerspectiveGraphicsContext> m_gc;
};

TownFile* TiltedTownTest::s_town = nullptr;

TEST_F(TiltedTownTest, ATiltedFrameWithBuildings) {
  EXPECT_TRUE(MatchesRenderCase(*m_target->Bitmap(), "tilted_town"));
}

bool NearColour(Color a, const char* expected) {
  const Color b{String(expected)};
  return std::abs(a.Red() - b.Red()) <= 4 && std::abs(a.Green() - b.Green()) <= 4 && std::abs(a.Blue() - b.Blue()) <= 4;
}

TEST_F(TiltedTownTest, RoadPixelsAreFoundThroughTheCamera) {
  // Pixels of the roads' own colours, far and near, find a road there;
  // pixels inside the lawns find none.
  int roads = 0;
  int lawns = 0;
  for (int y = 1; y < KTownFrameHeight; y += 3) {
    for (int x = 1; x < KTownFrameWidth; x += 3) {
      const Color colour = At(x, y);
      const bool road = NearColour(colour, "#ffffff") || NearColour(colour, "#f8d070");
      // A lawn pixel at least 3 pixels from anything else.
      bool lawn = x >= 3 && y >= 3 && x + 3 < KTownFrameWidth && y + 3 < KTownFrameHeight;
      for (int dy = -3; lawn && dy <= 3; dy++)
        for (int dx = -3; lawn && dx <= 3; dx++) lawn = NearColour(At(x + dx, y + dy), "#c8e6a0");
      if (!road && !(lawn && lawns < 60)) continue;
      const auto found = m_map->FindInDisplay(Point(x, y), 1, 100, m_param, m_gc.get());
      bool foundRoad = false;
      for (const auto& object : found) foundRoad |= object->LayerName()->CreateUtf8String().starts_with("road/");
      if (road) {
        EXPECT_TRUE(foundRoad) << "road pixel " << x << ", " << y;
        roads++;
      } else {
        EXPECT_FALSE(foundRoad) << "lawn pixel " << x << ", " << y;
        lawns++;
      }
    }
  }
  EXPECT_GT(roads, 100);
  EXPECT_GT(lawns, 10);
}

}  // namespace
