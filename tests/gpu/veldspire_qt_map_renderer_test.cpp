// The Qt map renderer drawing a framework's map into offscreen contexts
// that are read back: its frame, drawing only in its own context, several
// renderers whose contexts go in any order, failures turned into codes,
// and closing while tiles are being built.
#include "gpu/veldspire_qt_map_renderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_framework_fixtures.h"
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

// The threads of the process.
size_t RendererTestThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count++;
  return count;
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

// New reports every failure by its code and leaves no thread behind.
TEST_F(QtMapRendererTest, NewTurnsFailuresIntoCodes) {
  const size_t threads = RendererTestThreads();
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
  EXPECT_EQ(RendererTestThreads(), threads);
}
