// Tests of the engine context's drawing scratch memory.
#include "framework/veldspire_engine.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/veldspire_outline.h"
#include "support/veldspire_test_raster.h"

namespace VeldspireCore {
namespace {

TEST(Engine, ScanConverterWorksOnTheCellPool) {
  auto engine = std::make_shared<CEngine>();
  TAntiAliasRender& render = engine->AntiAliasRender();
  // 65,536 bytes hold 4,096 stored cells: bands of 512 rows.
  EXPECT_EQ(render.BandSize(), 512);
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

}  // namespace
}  // namespace VeldspireCore
