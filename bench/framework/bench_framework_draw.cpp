// The framework's map picture: MapBitmap when nothing changed since the last
// drawing (which must return the drawn bitmap without drawing), and after a
// one-pixel pan (a whole drawing), on a 1024 x 768 view of the town for
// drawing at 1:10,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Sizes the town file and is used again to work out the view's centre, so both follow one value.
constexpr int KDrawBenchTowns = 4;

// The park, water and building layers have shapes only, the two road layers have lines with
// labels, and poi has labels alone, so a drawing covers areas, lines and text.
const char KDrawBenchStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\">"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\" border=\"#6a9a40\" borderWidth=\"2\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\" border=\"#806858\" borderWidth=\"1\"/></layer>"
    "<layer name=\"road/minor\"><line width=\"6\" fill=\"#ffffff\" border=\"#a09080\" borderWidth=\"1\"/>"
    "<label labelFormat=\"name\" font-size=\"10\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\" border=\"#b08020\" borderWidth=\"1\"/>"
    "<label labelFormat=\"name\" font-size=\"11\"/></layer>"
    "<layer name=\"poi\"><label font-size=\"10\"/></layer>"
    "</VeldspireStyleSheet>";

// Returns null after marking the benchmark as skipped, so a caller only has to return.
std::unique_ptr<Framework> DrawBenchFramework(benchmark::State& state) {
  // Static, so the file is made on the first call and then shared by both benchmarks, outside
  // their timed loops.
  static TownFile town(KDrawBenchTowns, true);
  Framework::Param param;
  param.MapFileName = String(town.Path());
  param.StyleSheetText = KDrawBenchStyle;
  param.ViewWidth = 1024;
  param.ViewHeight = 768;
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  // Used for both x and y: with 4 towns it is 2 * KTownSize + 3000 map units.
  const double middle = KTownSize * KDrawBenchTowns / 2.0 + 3000;
  // The null test must come first, since the setters are called through the pointer; a setter
  // result that converts to true counts as failure.
  if (!framework || framework->SetScaleDenominator(10000) || framework->SetViewCenter(middle, middle, CoordType::Map)) {
    state.SkipWithError("the framework could not be made");
    return nullptr;
  }
  return framework;
}

void BM_MapBitmapUnchanged(benchmark::State& state) {
  std::unique_ptr<Framework> framework = DrawBenchFramework(state);
  if (!framework) return;
  Result result;
  // Makes the first drawing before timing starts, so the loop meets a view that is already drawn.
  if (!framework->MapBitmap(result, nullptr)) {
    state.SkipWithError("the map could not be drawn");
    return;
  }
  bool redrawn = false;
  for (auto _ : state) {
    const BitmapView* bitmap = framework->MapBitmap(result, &redrawn);
    benchmark::DoNotOptimize(bitmap);
  }
  // Tested after the loop to keep the check out of the timed part.
  if (redrawn) state.SkipWithError("the map was drawn again");
}
BENCHMARK(BM_MapBitmapUnchanged);

void BM_MapBitmapAfterPan(benchmark::State& state) {
  std::unique_ptr<Framework> framework = DrawBenchFramework(state);
  if (!framework) return;
  Result result;
  int32_t step = 1;
  for (auto _ : state) {
    framework->Pan(step, 0);
    // Pans go +1, -1, +1 and so on: the view changes before every call, yet stays within one pixel
    // of its start however many iterations run.
    step = -step;
    const BitmapView* bitmap = framework->MapBitmap(result, nullptr);
    benchmark::DoNotOptimize(bitmap);
  }
  state.SetLabel("one 1024 x 768 drawing with labels");
}
BENCHMARK(BM_MapBitmapAfterPan)->Unit(benchmark::kMillisecond);

}  // namespace
