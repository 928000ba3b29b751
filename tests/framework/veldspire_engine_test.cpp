// Tests of the engine context's drawing scratch memory and its
// map-drawing interrupt flag.
#include "framework/veldspire_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_aa_render.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_raster.h"

namespace VeldspireCore {
namespace {

TEST(EngineTest, ScanConverterWorksOnTheCellPool) {
  auto engine = std::make_shared<CEngine>();
  TAntiAliasRender& render = engine->AntiAliasRender();
  // 1 MiB holds 65,536 stored cells: bands of 8,192 rows.
  EXPECT_EQ(render.BandSize(), 8192);
  const Outline square = VeldspireTest::MakeOutline({{{{128, 192}, {768, 192}, {768, 832}, {128, 832}}, true}});
  for (int i = 0; i < 2; i++) {
    VeldspireTest::TCoverageRaster raster(Rect(0, 0, 20, 20));
    render.Render(square, raster);
    EXPECT_EQ(raster.Errors(), "");
    EXPECT_EQ(raster.At(2, 3), 255);
    EXPECT_EQ(raster.At(11, 12), 255);
    EXPECT_EQ(raster.At(12, 12), 0);
  }
}

TEST(EngineTest, AnotherThreadInterruptsMapDrawing) {
  auto engine = std::make_shared<CEngine>();
  EXPECT_FALSE(engine->MapDrawInterrupted());
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { engine->CheckMapDrawInterrupt(); }), KErrorNone);
  // A drawing checks the flag between objects while the owner's thread
  // cancels it.
  std::atomic<bool> started{false};
  uint32_t code = KErrorNone;
  std::thread drawing([&] {
    started = true;
    code = VeldspireTest::ErrorOf([&] {
      for (;;) engine->CheckMapDrawInterrupt();
    });
  });
  while (!started) std::this_thread::yield();
  engine->SetMapDrawInterrupt(true);
  drawing.join();
  EXPECT_EQ(code, KErrorInterrupted);
  engine->SetMapDrawInterrupt(false);
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { engine->CheckMapDrawInterrupt(); }), KErrorNone);
}

}  // namespace
}  // namespace VeldspireCore
