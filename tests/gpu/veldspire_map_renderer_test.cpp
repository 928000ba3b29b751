// The Qt map renderer and the window map renderer drawing a framework's map
// into offscreen contexts that are read back: their frames, drawing only in
// the renderer's own context, several renderers whose contexts go in any
// order, failures turned into codes, the end of the framework, and closing
// while tiles are being built.
#include "gpu/veldspire_qt_map_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "gpu/veldspire_map_renderer.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_framework_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"
#include "veldspire_gl_test_context.h"

using namespace VeldspireCore;
using VeldspireTest::TGLPixels;

namespace {

// Draws until the server has built everything its frames asked for; false
// after the time-out.
bool DrawUntilSettled(CQtMapRenderer& renderer, int timeoutMs = 20000) {
  CVectorTileServer& server = *renderer.Server();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    renderer.Draw();
    if (server.TileTasks().Idle() && server.LabelTasks().Idle()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!server.TileTasks().WaitIdle(left) || !server.LabelTasks().WaitIdle(left)) return false;
  }
}

// The centre of the views: the east edge of the land, which fills the
// map's whole extent, so the left half of a view shows the land and the
// right half lies outside the map.
const PointFP KRendererCentre(320000, 160000);

const char KRendererSheet[] =
    "<layer name=\"land\"><shape fill=\"#c04080\" border=\"#208040\" borderWidth=\"2\"/></layer>";

std::string RendererTestFileLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The threads of the process that carry its name: those the engine starts
// (Qt and Mesa name most of theirs, and Mesa starts some of them lazily),
// by thread id.
std::set<std::string> RendererTestThreads() {
  const std::string name = RendererTestFileLine("/proc/self/comm");
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    if (RendererTestFileLine(entry.path() / "comm") == name) ids.insert(entry.path().filename().string());
  }
  return ids;
}

// The threads of the process's name that run now and did not run when
// `before` was taken: those started since and still running. Mesa's
// software driver keeps unnamed thread pools of its own, which can end
// while a test runs (a pool of a context gone before); a count of all
// unnamed threads would take such an end for a thread of the engine's
// that had ended, or hide a thread left behind.
size_t RendererTestThreadsSince(const std::set<std::string>& before) {
  size_t started = 0;
  for (const std::string& id : RendererTestThreads()) started += before.count(id) == 0 ? 1 : 0;
  return started;
}

// The same once none is left, or after 1 s: a thread that has been joined
// may still be listed for a moment while the system finishes its exit.
size_t RendererTestThreadsLeftSince(const std::set<std::string>& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  size_t left = RendererTestThreadsSince(before);
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    left = RendererTestThreadsSince(before);
  }
  return left;
}

// Draws with the window renderer until the frame read back passes the
// check; false after the time-out.
bool DrawUntil(MapRenderer& renderer, VeldspireTest::CGLTestContext& gl,
               const std::function<bool(const TGLPixels&)>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    renderer.Draw();
    if (done(gl.ReadBack())) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

struct QtMapRendererTest : GLTest {
  void SetUp() override {
    width = 96;
    height = 64;
    GLTest::SetUp();
    framework = OpenFramework();
  }
  // A framework of the land at 1:20,000 round the centre, of the view's
  // size.
  std::unique_ptr<Framework> OpenFramework() {
    std::unique_ptr<Framework> made = VeldspireTest::NewFramework(map, VeldspireTest::FrameworkSheet(KRendererSheet));
    if (!made) return made;
    made->SetAnimateTransitions(false);
    EXPECT_EQ(made->Resize(width, height), KErrorNone);
    EXPECT_EQ(made->SetViewCenter(KRendererCentre.x, KRendererCentre.y, CoordType::Map), KErrorNone);
    EXPECT_EQ(made->SetScaleDenominator(20000), KErrorNone);
    return made;
  }
  // The land's fill on the left, the map's border colour on the right.
  void ExpectMapFrame(const TGLPixels& pixels, const std::string& what) {
    const uint32_t border = uint32_t(framework->MapBorderColor());
    const std::array<std::array<int, 4>, 2> expected = {
        std::array<int, 4>{0xC0, 0x40, 0x80, 255},
        std::array<int, 4>{int(border & 0xFF), int((border >> 8) & 0xFF), int((border >> 16) & 0xFF), 255}};
    for (int y : {4, height / 2, height - 5}) {
      for (int side = 0; side < 2; side++) {
        const int x = side == 0 ? 8 : width - 9;
        const std::array<int, 4> p = pixels.At(x, y);
        for (int i = 0; i < 4; i++)
          EXPECT_NEAR(p[i], expected[side][i], 1) << what << " at " << x << "," << y << " channel " << i;
      }
    }
  }
  // Clears the current context's framebuffer.
  static void ClearTo(float r, float g, float b) {
    InitializeOpenGLFunctions();
    TheOpenGLFunctions.glClearColor(r, g, b, 1.0f);
    TheOpenGLFunctions.glClear(GL_COLOR_BUFFER_BIT);
  }
  static void ExpectCleared(const TGLPixels& pixels, std::array<int, 4> colour, const std::string& what) {
    for (int y = 0; y < pixels.height; y += 7) {
      for (int x = 0; x < pixels.width; x += 7) ASSERT_EQ(pixels.At(x, y), colour) << what << " at " << x << "," << y;
    }
  }

  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
};

TEST_F(QtMapRendererTest, DrawsTheMapInItsOwnContextOnly) {
  Result error = KErrorGeneral;
  std::unique_ptr<CQtMapRenderer> renderer = CQtMapRenderer::New(error, *framework);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->Server()->TileCacheLimit(), 128u);
  EXPECT_EQ(renderer->Server()->ThreadCount(),
            CVectorTileServer::AutomaticThreadCount(std::thread::hardware_concurrency()));
  ASSERT_TRUE(DrawUntilSettled(*renderer));
  ExpectMapFrame(gl->ReadBack(), "settled frame");

  // In another context (not sharing) the renderer draws nothing.
  VeldspireTest::CGLTestContext other(width, height);
  ASSERT_TRUE(other.Valid());
  ClearTo(0.0f, 1.0f, 0.0f);
  renderer->Draw();
  ExpectCleared(other.ReadBack(), {0, 255, 0, 255}, "another context");
  other.MakeCurrent();
  EXPECT_TRUE(other.TakeErrors().empty());
  // Nor without a context.
  QOpenGLContext::currentContext()->doneCurrent();
  renderer->Draw();

  gl->MakeCurrent();
  ClearTo(0.0f, 0.0f, 1.0f);
  renderer->Draw();
  ExpectMapFrame(gl->ReadBack(), "its own context again");
}

// Each renderer binds the function table to the context current at each
// frame and releases its GL objects in its own context: when that context
// goes first (the table it was bound to goes with it), and when the
// renderer goes while another context is current.
TEST_F(QtMapRendererTest, RenderersOutliveEachOthersContexts) {
  Result error = KErrorGeneral;
  std::unique_ptr<CQtMapRenderer> first = CQtMapRenderer::New(error, *framework);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(DrawUntilSettled(*first));

  // A later view: its own framework, context and renderer, drawn last.
  auto later = std::make_unique<VeldspireTest::CGLTestContext>(width, height);
  ASSERT_TRUE(later->Valid());
  std::unique_ptr<Framework> laterFramework = OpenFramework();
  std::unique_ptr<CQtMapRenderer> laterRenderer = CQtMapRenderer::New(error, *laterFramework);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(DrawUntilSettled(*laterRenderer));
  ExpectMapFrame(later->ReadBack(), "later view");
  EXPECT_TRUE(later->TakeErrors().empty());

  // The later context is destroyed before its renderer, which lets go of
  // its server (joining its threads) as the context goes.
  const std::weak_ptr<CVectorTileServer> laterServer = laterRenderer->Server();
  later.reset();
  EXPECT_EQ(laterRenderer->Server(), nullptr);
  EXPECT_TRUE(laterServer.expired());
  laterRenderer->Draw();
  laterRenderer.reset();

  // The first view keeps drawing, a moved view too.
  gl->MakeCurrent();
  ASSERT_EQ(framework->SetViewCenter(KRendererCentre.x, KRendererCentre.y + 2000, CoordType::Map), KErrorNone);
  ASSERT_TRUE(DrawUntilSettled(*first));
  ExpectMapFrame(gl->ReadBack(), "first view after the later context went");

  // A third renderer destroyed while the first view's context is current:
  // its objects go in its own context, the first view's stay.
  auto third = std::make_unique<VeldspireTest::CGLTestContext>(width, height);
  ASSERT_TRUE(third->Valid());
  std::unique_ptr<CQtMapRenderer> thirdRenderer = CQtMapRenderer::New(error, *laterFramework);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(DrawUntilSettled(*thirdRenderer));
  gl->MakeCurrent();
  QOpenGLContext* const current = QOpenGLContext::currentContext();
  thirdRenderer.reset();
  EXPECT_EQ(QOpenGLContext::currentContext(), current) << "the earlier context is current again";
  ClearTo(0.0f, 0.0f, 1.0f);
  first->Draw();
  ExpectMapFrame(gl->ReadBack(), "first view after the third renderer went");
  third->MakeCurrent();
  EXPECT_TRUE(third->TakeErrors().empty());
  third.reset();
  gl->MakeCurrent();
}

// The location icon at a navigation fix, on land at the equator and at 52
// degrees north. There the projection's distortion puts every tile's style
// into the slot of the next zoom level, so the frame's own zoom has no
// style; the icon comes from the style the tiles were built with.
TEST_F(QtMapRendererTest, TheLocationIconShowsAtTheFixWhereTilesTakeTheNextZoomsStyle) {
  const std::string sheet = VeldspireTest::FrameworkSheet(
      std::string(KRendererSheet) +
      "<layer name=\"route/vector\"><line width=\"3pt\" fill=\"#00000000\"/>"
      "<repeatedSymbol path=\"M -500 -500 L 500 -500 L 500 500 L -500 500 z\" width=\"12pt\" fill=\"#ff0000\" "
      "gap=\"100000\"/></layer>");
  // 10 km of land round 1 degree east, 52 degrees north, in Web Mercator
  // map units (1/32 m).
  const Rect north(3402224, 217444015, 3722224, 217764015);
  const VeldspireTest::FrameworkMapFile northMap(VeldspireTest::Vdm1Projection(), north);
  const struct {
    const char* name;
    const VeldspireTest::FrameworkMapFile* map;
    PointFP centre;
    bool otherSlot;
  } cases[] = {{"equator", &map, PointFP(160000, 160000), false},
               {"52 north", &northMap, PointFP((north.minX + north.maxX) / 2, (north.minY + north.maxY) / 2), true}};
  for (const auto& c : cases) {
    std::unique_ptr<Framework> view = VeldspireTest::NewFramework(*c.map, sheet);
    ASSERT_TRUE(view) << c.name;
    view->SetAnimateTransitions(false);
    ASSERT_EQ(view->Resize(width, height), KErrorNone);
    ASSERT_EQ(view->SetViewCenter(c.centre.x, c.centre.y, CoordType::Map), KErrorNone);
    Result error = KErrorGeneral;
    std::unique_ptr<CQtMapRenderer> renderer = CQtMapRenderer::New(error, *view);
    ASSERT_EQ(error, KErrorNone) << c.name;
    CVectorTileServer& server = *renderer->Server();
    const int32_t zoom = 14;
    ASSERT_EQ(view->SetScaleDenominator(server.ScaleDenominatorFromZoomLevel(zoom)), KErrorNone);
    const VectorTileXYZ tile(c.centre, zoom);
    EXPECT_EQ(server.StyleSlot(VectorTileSpec{tile.x, tile.y, zoom, 0, 1}, *view->MapDataSet()) != zoom, c.otherSlot)
        << c.name;

    NavigationData fix;
    fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid;
    fix.Time = 10;
    fix.Position = view->ConvertPointInternal(c.centre, CoordType::Map, CoordType::Degree);
    ASSERT_EQ(view->Navigate(fix), KErrorNone);
    ASSERT_TRUE(DrawUntilSettled(*renderer)) << c.name;
    renderer->Draw();
    // The red square of the icon round the centre, on the land.
    const TGLPixels pixels = gl->ReadBack();
    int red = 0;
    for (int y = height / 2 - 12; y < height / 2 + 12; y++)
      for (int x = width / 2 - 12; x < width / 2 + 12; x++) {
        const std::array<int, 4> p = pixels.At(x, y);
        red += p[0] > 240 && p[1] < 16 && p[2] < 16 ? 1 : 0;
      }
    EXPECT_GT(red, 50) << c.name << ": the icon is drawn";
    EXPECT_EQ(pixels.At(4, 4), (std::array<int, 4>{0xC0, 0x40, 0x80, 255})) << c.name << ": the land";
  }
}

// New reports every failure by its code and leaves no thread behind.
TEST_F(QtMapRendererTest, NewTurnsFailuresIntoCodes) {
  const std::set<std::string> threads = RendererTestThreads();
  Result error;
  // No context current.
  QOpenGLContext::currentContext()->doneCurrent();
  EXPECT_EQ(CQtMapRenderer::New(error, *framework), nullptr);
  EXPECT_EQ(error, KErrorGeneral);
  gl->MakeCurrent();

  // A framework whose engine cannot be copied: a font of a source the
  // copy cannot load.
  std::vector<std::unique_ptr<VeldspireTest::FakeTypeface>> typefaces;
  typefaces.push_back(std::make_unique<VeldspireTest::FakeTypeface>("Fake", 0, "abc"));
  VeldspireTest::LoadFakeTypefaces(*framework->Engine()->Engine(), std::move(typefaces));
  Result copyError;
  EXPECT_EQ(framework->Engine()->Copy(copyError, true), nullptr);
  ASSERT_NE(copyError, KErrorNone);
  EXPECT_EQ(CQtMapRenderer::New(error, *framework), nullptr);
  EXPECT_EQ(error, copyError);
  EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u);
}

// A program that the driver does not build: the back end's OpenGL ES 2
// sources in a desktop context without OpenGL ES 2 compatibility. Mesa has
// that compatibility unless told otherwise: the test runs on its own, as
// the ctest gpu_gl_program_failure, with it switched off.
TEST_F(QtMapRendererTest, AProgramThatDoesNotBuildGivesTheGeneralCode) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  QOpenGLContext desktop;
  desktop.setFormat(format);
  ASSERT_TRUE(desktop.create());
  QOffscreenSurface surface;
  surface.setFormat(desktop.format());
  surface.create();
  ASSERT_TRUE(desktop.makeCurrent(&surface));
  const std::set<std::string> threads = RendererTestThreads();
  Result error;
  std::unique_ptr<CQtMapRenderer> renderer = CQtMapRenderer::New(error, *framework);
  const bool built = renderer != nullptr;
  renderer.reset();
  EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u);
  desktop.doneCurrent();
  gl->MakeCurrent();
  EXPECT_FALSE(built) << "the driver built OpenGL ES 2 programs in a desktop context";
  EXPECT_EQ(error, KErrorGeneral);
}

// Closing a view while its tiles are being built returns once the builds
// in flight have ended, and leaves no thread behind.
TEST_F(QtMapRendererTest, ClosingWhileTilesAreBeingBuiltReturnsWhenTheyEnd) {
  // A large view at a near scale: many tiles to build.
  ASSERT_EQ(framework->Resize(4096, 4096), KErrorNone);
  ASSERT_EQ(framework->SetScaleDenominator(2000), KErrorNone);
  for (int round = 0; round < 3; round++) {
    const std::set<std::string> threads = RendererTestThreads();
    Result error;
    std::unique_ptr<CQtMapRenderer> renderer = CQtMapRenderer::New(error, *framework);
    ASSERT_EQ(error, KErrorNone);
    CVectorTileServer& server = *renderer->Server();
    EXPECT_EQ(RendererTestThreadsSince(threads), server.ThreadCount() + 1) << "tile threads and the label thread";
    // The tile threads hold the keys they take, so that the view is closed
    // while a build is under way however the machine schedules them: the
    // close releases them.
    server.TileTasks().HoldStartedTasks(true);
    ASSERT_EQ(framework->SetViewCenter(20000 + round * 37000, 40000 + round * 53000, CoordType::Map), KErrorNone);
    renderer->Draw();
    const bool building = server.TileTasks().WaitInProgress(std::chrono::seconds(60));
    EXPECT_TRUE(building);
    const std::weak_ptr<CVectorTileServer> closed = renderer->Server();
    renderer.reset();
    EXPECT_TRUE(closed.expired());
    EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u) << round;
  }
}

struct MapRendererTest : QtMapRendererTest {};

TEST_F(MapRendererTest, WithoutAWindowDrawsTheQtRenderersFrame) {
  Result error = KErrorGeneral;
  TGLPixels reference;
  {
    std::unique_ptr<CQtMapRenderer> qt = CQtMapRenderer::New(error, *framework);
    ASSERT_TRUE(qt);
    ASSERT_TRUE(DrawUntilSettled(*qt));
    reference = gl->ReadBack();
  }
  ExpectMapFrame(reference, "the Qt renderer's frame");
  ClearTo(0.0f, 0.0f, 1.0f);
  std::unique_ptr<MapRenderer> renderer = MapRenderer::New(error, *framework, nullptr);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(renderer);
  // Renderers start enabled; without a window a disabled one draws when
  // asked as well.
  EXPECT_TRUE(renderer->Enable(false));
  EXPECT_FALSE(renderer->Enable(false));
  EXPECT_TRUE(DrawUntil(*renderer, *gl, [&](const TGLPixels& pixels) { return pixels.rgba == reference.rgba; }));
}

TEST_F(MapRendererTest, NewGivesCodesAndStartsNothing) {
  const std::set<std::string> threads = RendererTestThreads();
  Result error;
  // A window handle: no window object can be made for it.
  const int window = 1;
  EXPECT_EQ(MapRenderer::New(error, *framework, &window), nullptr);
  EXPECT_EQ(error, KErrorUnimplemented);
  // No context current.
  QOpenGLContext::currentContext()->doneCurrent();
  EXPECT_EQ(MapRenderer::New(error, *framework, nullptr), nullptr);
  EXPECT_EQ(error, KErrorGeneral);
  gl->MakeCurrent();
  // A framework whose engine cannot be copied.
  std::vector<std::unique_ptr<VeldspireTest::FakeTypeface>> typefaces;
  typefaces.push_back(std::make_unique<VeldspireTest::FakeTypeface>("Fake", 0, "abc"));
  VeldspireTest::LoadFakeTypefaces(*framework->Engine()->Engine(), std::move(typefaces));
  EXPECT_EQ(MapRenderer::New(error, *framework, nullptr), nullptr);
  EXPECT_EQ(error, KErrorUnknownDataFormat);
  EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u);
}

TEST_F(MapRendererTest, AfterItsFrameworkIsGoneDrawsNothingAndItsThreadsHaveEnded) {
  const std::set<std::string> threads = RendererTestThreads();
  Result error;
  std::unique_ptr<MapRenderer> renderer = MapRenderer::New(error, *framework, nullptr);
  ASSERT_EQ(error, KErrorNone);
  EXPECT_GT(RendererTestThreadsSince(threads), 0u);
  const std::array<int, 4> land = {0xC0, 0x40, 0x80, 255};
  ASSERT_TRUE(DrawUntil(*renderer, *gl, [&](const TGLPixels& pixels) { return pixels.At(8, height / 2) == land; }));
  framework.reset();
  EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u);
  ClearTo(0.0f, 1.0f, 0.0f);
  renderer->Draw();
  ExpectCleared(gl->ReadBack(), {0, 255, 0, 255}, "after the framework went");
  // Its GL objects still go in its context.
  renderer.reset();
}

// Closing a window renderer while its tiles are being built, with its
// framework first or itself first.
TEST_F(MapRendererTest, ClosingWhileTilesAreBeingBuiltReturnsWhenTheyEnd) {
  for (const bool frameworkFirst : {false, true}) {
    std::unique_ptr<Framework> closing = OpenFramework();
    ASSERT_EQ(closing->Resize(4096, 4096), KErrorNone);
    ASSERT_EQ(closing->SetScaleDenominator(2000), KErrorNone);
    const std::set<std::string> threads = RendererTestThreads();
    Result error;
    std::unique_ptr<MapRenderer> renderer = MapRenderer::New(error, *closing, nullptr);
    ASSERT_EQ(error, KErrorNone);
    renderer->Draw();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (frameworkFirst) closing.reset();
    renderer.reset();
    closing.reset();
    EXPECT_EQ(RendererTestThreadsLeftSince(threads), 0u) << frameworkFirst;
  }
}
