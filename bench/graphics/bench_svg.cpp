// The SVG reader and map icons: parsing a typical icon document into a
// bitmap, drawing a bitmap icon, and repeating bitmap and path icons along
// a path (one angle, so the bitmap icon renders once per repetition).
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_svg.h"

using namespace VeldspireCore;

namespace {

// A map symbol of the usual kind: a group with a circle, a path with a
// gradient fill and a stroked outline.
const std::string KIconSvg =
    R"x(<svg width="24" height="24" viewBox="0 0 24 24">)x"
    R"x(<radialGradient id="g"><stop offset="0" stop-color="#ffd"/><stop offset="1" stop-color="#c90"/>)x"
    R"x(</radialGradient>)x"
    R"x(<g stroke="#420" stroke-width="1.5" stroke-linejoin="round">)x"
    R"x(<circle cx="12" cy="12" r="10" fill="url(#g)"/>)x"
    R"x(<path d="M 7 13 L 12 6 L 17 13 L 14 13 L 14 18 L 10 18 L 10 13 z" fill="#fff" opacity="0.8"/>)x"
    R"x(</g></svg>)x";

void BM_ParseSvgIcon(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  CSvgXmlHandler handler(engine, 0, 0);
  for (auto _ : state) {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(KIconSvg.data()), KIconSvg.size());
    std::unique_ptr<Bitmap> bitmap = handler.Parse(stream, AffineTransform(), nullptr);
    benchmark::DoNotOptimize(bitmap.get());
  }
}
BENCHMARK(BM_ParseSvgIcon);

CBitmapIcon MakeBitmapIcon(const std::shared_ptr<CEngine>& engine) {
  // The element without its closing tag, as a style sheet holds it.
  const std::string text = KIconSvg.substr(0, KIconSvg.size() - 6);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  CBitmapIcon::TDimensionText dimensions;
  dimensions.hotSpotX = String("50%");
  dimensions.hotSpotY = String("50%");
  return CBitmapIcon(engine, stream, 0, text.size(), 0, 0, dimensions);
}

void BM_DrawBitmapIcon(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  const CBitmapIcon icon = MakeBitmapIcon(engine);
  C32BitColorBitmapGraphicsContext context(engine, 256, 256);
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(icon.Draw(context, Point(16 + (x++ & 127), 128), Color(0)));
  }
}
BENCHMARK(BM_DrawBitmapIcon);

Outline ZigZag() {
  Outline path;
  Contour& contour = path.AppendContour();
  for (int i = 0; i <= 16; i++) contour.AppendPoint(OutlinePoint(i * 60 * 64, (i % 2 ? 200 : 50) * 64));
  return path;
}

void BM_RepeatBitmapIcon(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  const CBitmapIcon icon = MakeBitmapIcon(engine);
  C32BitColorBitmapGraphicsContext context(engine, 1024, 256);
  const Outline path = ZigZag();
  for (auto _ : state) icon.DrawRepeated(context, &context, path, false, 0, 30, Color(0));
}
BENCHMARK(BM_RepeatBitmapIcon);

void BM_RepeatPathIcon(benchmark::State& state) {
  auto engine = std::make_shared<CEngine>();
  const CPathIcon icon(String("M -1 -0.5 L 0.5 -0.5 L 0.5 -1 L 1.5 0 L 0.5 1 L 0.5 0.5 L -1 0.5 z"), 6,
                       Paint(0xFF2060C0), Paint(0xFFFFFFFF), 0.2, false);
  C32BitColorBitmapGraphicsContext context(engine, 1024, 256);
  const Outline path = ZigZag();
  for (auto _ : state) icon.DrawRepeated(context, &context, path, false, 0, 20, Color(0));
}
BENCHMARK(BM_RepeatPathIcon);

}  // namespace
