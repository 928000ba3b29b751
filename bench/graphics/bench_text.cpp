/*
 * Measures glyph lookup, text measuring and text drawing on DejaVu Sans through the Google
 * Benchmark library. Each benchmark builds its own engine with FontEngine and skips itself with an
 * error when that returns null. The lookup benchmark asks the engine for glyphs directly, while
 * the other two pass one fixed line to Font::DrawText, with no context to measure and with a
 * CountingContext to draw. Engine, font and text are built before the timed loop, so loading the
 * font is not part of the result.
 */
#include <memory>

#include <benchmark/benchmark.h>

#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"

using namespace VeldspireCore;

namespace {

const char* const KFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An engine with the DejaVu Sans font, or null when it cannot be loaded.
std::shared_ptr<CEngine> FontEngine() {
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  try {
    engine->LoadTypefaceResource(String(KFontFile));
  } catch (const Result&) {
    return nullptr;
  }
  return engine;
}

// A context that counts the glyph bitmaps it is given and draws nothing.
class CountingContext final : public GraphicsContext {
 public:
  explicit CountingContext(std::shared_ptr<CEngine> engine)
      : GraphicsContext(std::move(engine), Rect(0, 0, 1000, 100), nullptr) {}
  Result DrawBitmap(const BitmapView& bitmap, const Point&) override {
    // Sums areas, so a bitmap 10 wide and 12 high adds 120. The total gives the drawing an
    // observable effect.
    pixels += bitmap.Width() * bitmap.Height();
    return Result();
  }
  Result DrawShape(const MPath&) override { return Result(); }
  Result DrawTexture(const Texture&, const PointFP&, const AffineTransform&) override {
    return Result(KErrorUnimplemented);
  }
  void Clear() override {}
  uint64_t pixels = 0;
};

const char16_t* const KLine = u"Hauptstra\u00DFe 12, Fernwood Lane and Market Square";

void BM_GlyphCacheHit(benchmark::State& state) {
  auto engine = FontEngine();
  if (!engine) {
    state.SkipWithError("DejaVu Sans is absent");
    return;
  }
  TGlyphKey key{0, engine->TypefaceResources()[0]->typefaces[0]};
  // Requests every code once before timing, so the loop below finds its glyphs already made. 'A'
  // to 'z' is 65 to 122, 58 codes, including the six signs between 'Z' and 'a'.
  for (int c = 'A'; c <= 'z'; c++) {
    key.code = c;
    engine->Glyph(key);
  }
  int code = 'A';
  for (auto _ : state) {
    key.code = code;
    benchmark::DoNotOptimize(engine->Glyph(key).get());
    // Wraps within the range filled above; a code outside it would time a first request instead.
    code = code == 'z' ? 'A' : code + 1;
  }
}
BENCHMARK(BM_GlyphCacheHit);

void BM_MeasureText(benchmark::State& state) {
  auto engine = FontEngine();
  if (!engine) {
    state.SkipWithError("DejaVu Sans is absent");
    return;
  }
  FontSpec spec;
  spec.instance.SetToSize(14);
  Font font(engine, spec);
  const Text text(KLine);
  TextParam param;
  TextMetrics metrics;
  for (auto _ : state) {
    font.DrawText(nullptr, text, Point2<double>(0, 0), param, metrics);
    benchmark::DoNotOptimize(metrics.advanceLength);
  }
  // An item is one character of the line, so the rate reads as characters per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.Length()));
}
BENCHMARK(BM_MeasureText);

// Drawing the same line at one position: every glyph's rendering is cached.
// With the sub-pixel offset changing each time, glyphs are rendered anew.
void BM_DrawTextLine(benchmark::State& state) {
  auto engine = FontEngine();
  if (!engine) {
    state.SkipWithError("DejaVu Sans is absent");
    return;
  }
  FontSpec spec;
  spec.instance.SetToSize(14);
  Font font(engine, spec);
  CountingContext context(engine);
  const Text text(KLine);
  TextParam param;
  TextMetrics metrics;
  const bool moving = state.range(0) != 0;
  double x = 10;
  for (auto _ : state) {
    font.DrawText(&context, text, Point2<double>(x, 50), param, metrics);
    // With argument 1, x runs 10, 10.25, 10.5, 10.75, 11 and then returns to 10. Quarters are
    // exact in a double, so the comparison with 11 is met without rounding drift.
    if (moving) x = x >= 11 ? 10 : x + 0.25;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.Length()));
  benchmark::DoNotOptimize(context.pixels);
}
BENCHMARK(BM_DrawTextLine)->Arg(0)->Arg(1);

}  // namespace
