// A label set of a 1,920 x 1,080 view of the sample towns on the GPU path:
// packing the labels into the atlas, building the label draw data on the
// label thread (no GL), uploading it and drawing it (OpenGL ES under Xvfb,
// Mesa's llvmpipe), with the memory the set holds.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <memory>
#include <vector>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_texture_atlas.h"
#include "gpu/veldspire_vector_tile_workers.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KLabelBenchTowns = 4;
constexpr int KLabelBenchWidth = 1920;
constexpr int KLabelBenchHeight = 1080;

const char KLabelBenchStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\">"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\"/><label font-size=\"11\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\"/><label font-size=\"11\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\"/><label font-size=\"9\"/></layer>"
    "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\"/><label labelFormat=\"name\" "
    "font-size=\"10\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\"/><label labelFormat=\"name\" font-size=\"11\"/>"
    "</layer>"
    "<layer name=\"poi\"><label font-size=\"10\"/></layer>"
    "</VeldspireStyleSheet>";

// The framework of the view and the labels the label thread would hand
// over for it.
struct TLabelBenchSet {
  std::unique_ptr<Framework> framework;
  std::vector<CPositionedLabel> labels;
};

TLabelBenchSet& LabelBenchSet() {
  static TLabelBenchSet set = [] {
    static TownFile town(KLabelBenchTowns, true);
    TLabelBenchSet s;
    Framework::Param param;
    param.MapFileName = String(town.Path());
    param.StyleSheetText = KLabelBenchStyle;
    param.ViewWidth = KLabelBenchWidth;
    param.ViewHeight = KLabelBenchHeight;
    Result result;
    s.framework = Framework::New(result, param);
    if (!s.framework) return s;
    const double middle = KTownSize * KLabelBenchTowns / 2.0;
    s.framework->SetScaleDenominator(8000);
    s.framework->SetViewCenter(middle, middle, CoordType::Map);
    CLabelHandler handler(*s.framework);
    if (s.framework->DrawLabelsToLabelHandler(handler) == KErrorNone) s.labels = std::move(handler.Labels());
    return s;
  }();
  return set;
}

bool LabelBenchReady(benchmark::State& state) {
  if (!LabelBenchSet().framework || LabelBenchSet().labels.empty()) {
    state.SkipWithError("no labels could be drawn");
    return false;
  }
  return true;
}

size_t LabelBenchBitmapBytes(const std::vector<CPositionedLabel>& labels) {
  size_t bytes = 0;
  for (const CPositionedLabel& label : labels) bytes += label.bitmap.ByteCount();
  return bytes;
}

void BM_LabelAtlasPacking(benchmark::State& state) {
  if (!LabelBenchReady(state)) return;
  const std::vector<CPositionedLabel>& labels = LabelBenchSet().labels;
  const int32_t w = LabelAtlasSide(KLabelBenchWidth, 16384);
  const int32_t h = LabelAtlasSide(KLabelBenchHeight, 16384);
  C32BitColorBitmapGraphicsContext context(nullptr, w, h);
  size_t placed = 0;
  for (auto _ : state) {
    CTextureAtlas atlas(context, labels);
    placed = atlas.Placements().size();
    benchmark::DoNotOptimize(placed);
  }
  state.counters["labels"] = double(labels.size());
  state.counters["placed"] = double(placed);
  state.counters["label_MB"] = double(LabelBenchBitmapBytes(labels)) / 1e6;
  state.counters["atlas_MB"] = double(size_t(w) * size_t(h) * 4) / 1e6;
}
BENCHMARK(BM_LabelAtlasPacking)->Unit(benchmark::kMillisecond);

void BM_LabelDrawDataBuild(benchmark::State& state) {
  if (!LabelBenchReady(state)) return;
  TLabelBenchSet& set = LabelBenchSet();
  size_t bytes = 0;
  for (auto _ : state) {
    COpenGLESLabelDrawData data(*set.framework, set.labels, PositionedBitmap(), set.framework->ViewState(), nullptr,
                                16384);
    const COpenGLESLabelDrawData::TTempData& temp = *data.TempData();
    bytes = temp.atlas->ByteCount() + (temp.positions.size() + temp.textureCoords.size()) * sizeof(float);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["held_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LabelDrawDataBuild)->Unit(benchmark::kMillisecond);

// An OpenGL ES context on an offscreen surface, drawing into a
// framebuffer of the view's size; null without a display.
struct TLabelBenchGL {
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<QOffscreenSurface> surface;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};
};

TLabelBenchGL* LabelBenchGL() {
  static std::unique_ptr<TLabelBenchGL> gl = []() -> std::unique_ptr<TLabelBenchGL> {
    static int argc = 1;
    static char name[] = "bench_gpu_gl";
    static char* argv[] = {name, nullptr};
    auto g = std::make_unique<TLabelBenchGL>();
    g->application = std::make_unique<QGuiApplication>(argc, argv);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(2, 0);
    g->context = std::make_unique<QOpenGLContext>();
    g->context->setFormat(format);
    if (!g->context->create()) return nullptr;
    g->surface = std::make_unique<QOffscreenSurface>();
    g->surface->setFormat(g->context->format());
    g->surface->create();
    if (!g->context->makeCurrent(g->surface.get())) return nullptr;
    InitializeOpenGLFunctions();
    QOpenGLFunctions& f = TheOpenGLFunctions;
    f.glGenFramebuffers(1, &g->framebuffer);
    f.glGenRenderbuffers(2, g->renderbuffers);
    f.glBindRenderbuffer(GL_RENDERBUFFER, g->renderbuffers[0]);
    f.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, KLabelBenchWidth, KLabelBenchHeight);
    f.glBindFramebuffer(GL_FRAMEBUFFER, g->framebuffer);
    f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g->renderbuffers[0]);
    if (f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
    return g;
  }();
  return gl.get();
}

void BM_LabelSetUploadAndDraw(benchmark::State& state) {
  if (!LabelBenchReady(state)) return;
  TLabelBenchGL* gl = LabelBenchGL();
  if (!gl) {
    state.SkipWithError("no OpenGL ES context (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    return;
  }
  TLabelBenchSet& set = LabelBenchSet();
  COpenGLESVectorTileHelper helper;
  TMapState mapState;
  mapState.Set(*set.framework);
  const bool upload = state.range(0) != 0;
  std::unique_ptr<CLabelDrawData> kept =
      helper.CreateLabelDrawData(*set.framework, set.labels, PositionedBitmap(), set.framework->ViewState());
  kept->Init();
  for (auto _ : state) {
    std::unique_ptr<CLabelDrawData> fresh;
    if (upload) {
      state.PauseTiming();
      fresh = helper.CreateLabelDrawData(*set.framework, set.labels, PositionedBitmap(), set.framework->ViewState());
      state.ResumeTiming();
      fresh->Init();
    }
    helper.OnStartDrawing(mapState, {}, Color(0), Color(0), Color(0xFFFFFFFFu));
    helper.DrawFrame({}, {upload ? fresh.get() : kept.get()}, {}, false);
    TheOpenGLFunctions.glFinish();
  }
  state.SetLabel(upload ? "upload, draw" : "draw");
}
BENCHMARK(BM_LabelSetUploadAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
