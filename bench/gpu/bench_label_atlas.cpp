// A label set of a 1,920 x 1,080 view of the sample towns on the GPU path:
// packing the labels into the atlas, building the label draw data on the
// label thread (no GL), uploading it and drawing it (OpenGL ES under Xvfb,
// Mesa's llvmpipe), with the memory the set holds.
#include <benchmark/benchmark.h>

#include <QOpenGLFunctions>
#include <memory>
#include <vector>

#include "bench_gl_context.h"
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

// Count of towns along one side of the sample map. LabelBenchSet derives the view centre from it,
// so a changed count moves the centre along with the map.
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
  // Null when Framework::New fails. LabelBenchReady checks for that before a benchmark uses the
  // set.
  std::unique_ptr<Framework> framework;
  std::vector<CPositionedLabel> labels;
};

// The first call builds the set and later calls return the same one. The benchmarks reach it
// through LabelBenchReady before their loops, so the setup is not timed.
TLabelBenchSet& LabelBenchSet() {
  static TLabelBenchSet set = [] {
    // Static, so the town file outlives this lambda. It is constructed before `set` is complete
    // and is therefore destroyed after the framework that was opened from its path.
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
    // Half the side of the town grid: with 4 towns this is two town sizes along both axes.
    const double middle = KTownSize * KLabelBenchTowns / 2.0;
    s.framework->SetScaleDenominator(8000);
    s.framework->SetViewCenter(middle, middle, CoordType::Map);
    CLabelHandler handler(*s.framework);
    // The labels are taken over only on success. Any other result leaves the vector empty, which
    // LabelBenchReady reports as a skipped benchmark.
    if (s.framework->DrawLabelsToLabelHandler(handler) == KErrorNone) s.labels = std::move(handler.Labels());
    return s;
  }();
  return set;
}

// On false the error is already set on the state, and the caller must return without entering its
// loop.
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
  // Created once and reused by every iteration, so its allocation stays out of the packing time.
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
  // Four bytes per pixel and decimal megabytes: a 2048 x 2048 atlas would count as 16.8 MB.
  state.counters["atlas_MB"] = double(size_t(w) * size_t(h) * 4) / 1e6;
}
BENCHMARK(BM_LabelAtlasPacking)->Unit(benchmark::kMillisecond);

void BM_LabelDrawDataBuild(benchmark::State& state) {
  if (!LabelBenchReady(state)) return;
  TLabelBenchSet& set = LabelBenchSet();
  size_t bytes = 0;
  for (auto _ : state) {
    // Built and destroyed within the iteration, so the time includes releasing the data. Init is
    // not called here; its cost belongs to BM_LabelSetUploadAndDraw.
    COpenGLESLabelDrawData data(*set.framework, set.labels, PositionedBitmap(), set.framework->ViewState(), nullptr,
                                16384);
    const COpenGLESLabelDrawData::TTempData& temp = *data.TempData();
    // The atlas pixels plus two float lists: 1000 floats add 4000 bytes.
    bytes = temp.atlas->ByteCount() + (temp.positions.size() + temp.textureCoords.size()) * sizeof(float);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["held_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LabelDrawDataBuild)->Unit(benchmark::kMillisecond);

// Argument 0 redraws one set uploaded beforehand. Argument 1 uploads a new set in each iteration,
// so the gap between the two runs shows what the upload adds.
void BM_LabelSetUploadAndDraw(benchmark::State& state) {
  if (!LabelBenchReady(state)) return;
  if (!VeldspireBench::BenchGLContext()) {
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
  // Uploads the kept set before the loop, so the plain draw run times no upload.
  kept->Init();
  for (auto _ : state) {
    std::unique_ptr<CLabelDrawData> fresh;
    if (upload) {
      // Building on the CPU is measured by BM_LabelDrawDataBuild, so the timer stops for it and
      // restarts just before Init.
      state.PauseTiming();
      fresh = helper.CreateLabelDrawData(*set.framework, set.labels, PositionedBitmap(), set.framework->ViewState());
      state.ResumeTiming();
      fresh->Init();
    }
    helper.OnStartDrawing(mapState, {}, Color(0), Color(0), Color(0xFFFFFFFFu));
    helper.DrawFrame({}, {upload ? fresh.get() : kept.get()}, {}, false);
    // Waits until GL has finished the commands. Without it the time could end while drawing is
    // still pending.
    TheOpenGLFunctions.glFinish();
  }
  state.SetLabel(upload ? "upload, draw" : "draw");
}
BENCHMARK(BM_LabelSetUploadAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
