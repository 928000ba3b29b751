// The render cases of map drawing: every folder under tests/draw/render
// that holds a map.txt is a case, drawn through a framework and compared
// with its reviewed image (support/veldspire_render_case.h). Beside the map
// and the style sheet (style.vdstyle) a case has view.txt (described there).
// Probes are checked on the drawing itself, whatever the reviewed image
// holds, with the channel tolerance of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The case's drawing; the framework and the map file are kept for the
// lifetime of the bitmap.
struct TRenderCaseDrawing {
  TRenderCaseFramework opened;
  const BitmapView* bitmap = nullptr;
};

TRenderCaseDrawing DrawRenderCase(const std::string& name, const TRenderCaseView& view) {
  TRenderCaseDrawing drawing;
  drawing.opened = OpenRenderCase(name, view);
  Result result;
  drawing.bitmap = drawing.opened.framework->MapBitmap(result);
  if (result != KErrorNone) throw std::runtime_error("the drawing: " + result.ToString());
  return drawing;
}

}  // namespace

TEST(RenderCaseTest, EveryCaseMatchesItsReviewedImageAndItsProbes) {
  const std::vector<std::string> names = RenderCaseNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE("render case " + name);
    const auto start = std::chrono::steady_clock::now();
    TRenderCaseView view;
    TRenderCaseDrawing drawing;
    try {
      view = ParseRenderCaseView(ReadFileBytes(RenderCaseFolder(name) + "/view.txt"));
      drawing = DrawRenderCase(name, view);
    } catch (const TRenderCaseSkipped& skipped) {
      RecordSkippedTest("RenderCaseTest render case " + name, skipped.what());
      continue;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    EXPECT_FALSE(view.probes.empty()) << "every case checks a few pixels";
    const BitmapView& bitmap = *drawing.bitmap;
    EXPECT_TRUE(MatchesRenderCase(bitmap, name));
    for (const TRenderCaseProbe& probe : view.probes) {
      if (probe.x < 0 || probe.y < 0 || uint32_t(probe.x) >= bitmap.Width() || uint32_t(probe.y) >= bitmap.Height()) {
        ADD_FAILURE() << "view line " << probe.line << ": the probe lies outside the view";
        continue;
      }
      const Color drawn = bitmap.ColorFunction()(bitmap, uint32_t(probe.x), uint32_t(probe.y));
      const Color expected{String(probe.colour.c_str())};
      const int largest = std::max({std::abs(drawn.Red() - expected.Red()), std::abs(drawn.Green() - expected.Green()),
                                    std::abs(drawn.Blue() - expected.Blue())});
      EXPECT_LE(largest, KRenderCaseChannelTolerance)
          << "view line " << probe.line << ": the pixel (" << probe.x << ", " << probe.y << ") is " << std::hex
          << drawn.Value() << ", the style gives " << probe.colour;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("case_" + name + "_seconds", std::to_string(seconds));
  }
}

TEST(RenderCaseTest, AMapTextBecomesLayersOfObjectsInMetresFromTheMiddle) {
  const PainterLayers layers = ParseRenderCaseMap(
      "# a comment\n"
      "road line info=0x300+road+oneway name=\"Main Street\" : -10 0, 10 0.5\n"
      "park polygon _color=#ff0000 : 0 0, 4 0, 4 4 | 1 1, 2 1, 2 2\n"
      "road point label=Cafe : 1 -1\n");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].first, "road");
  ASSERT_EQ(layers[0].second.size(), 2u);
  const Vdm1Object& road = layers[0].second[0];
  EXPECT_EQ(road.type, 1u);
  EXPECT_EQ(road.integerAttribute, 0x300u | 3u | 0x800u);
  EXPECT_EQ(road.attributes, Vdm1Attributes("", {"name=Main Street"}));
  ASSERT_EQ(road.contours.size(), 1u);
  EXPECT_EQ(road.contours[0][0], Point(KRenderCaseMiddle - 320, KRenderCaseMiddle));
  EXPECT_EQ(road.contours[0][1], Point(KRenderCaseMiddle + 320, KRenderCaseMiddle + 16));
  const Vdm1Object& park = layers[1].second[0];
  EXPECT_EQ(park.type, 2u);
  EXPECT_TRUE(park.multiple);
  EXPECT_EQ(park.contours.size(), 2u);
  EXPECT_EQ(layers[0].second[1].attributes, Vdm1Attributes("Cafe"));

  for (const char* bad : {"road line : 0 0, 1", "road curve : 0 0", "road line info=0x3+bridgework : 0 0, 1 1",
                          "road line name=\"open : 0 0", "road line 0 0, 1 1", "road point : 0 0 | 1 1"}) {
    EXPECT_THROW(ParseRenderCaseMap(std::string("\n") + bad), std::runtime_error) << bad;
  }
}

TEST(RenderCaseTest, ACaseToleratesSmallDifferencesAndLeavesItsImagesInTheBuildFolder) {
  // Changed drawings must never become the reviewed image.
  if (const char* update = std::getenv("VELDSPIRE_UPDATE_RENDER"); update && std::string(update) == "1")
    GTEST_SKIP() << "the reviewed images are being updated";
  // The polygon case's drawing, copied so that pixels can be changed: its
  // rows from 224 down are plain background.
  const std::string name = "polygon_paints";
  const TRenderCaseDrawing drawing =
      DrawRenderCase(name, ParseRenderCaseView(ReadFileBytes(RenderCaseFolder(name) + "/view.txt")));
  const auto changed = [&](Color colour, const Rect& area) {
    auto copy = std::make_unique<C32BitColorBitmapGraphicsContext>(drawing.opened.framework->Map()->Engine(), 256, 256);
    EXPECT_EQ(copy->DrawBitmap(*drawing.bitmap, Point(0, 0)), KErrorNone);
    copy->SetColor(colour);
    EXPECT_EQ(copy->DrawRect(area), KErrorNone);
    return copy;
  };
  const std::filesystem::path output = RenderCaseOutputFolder(name);
  const std::filesystem::path source = RenderCaseFolder(name);
  // 24 darker in every channel over a large area, and 64 pixels (0.1%)
  // changed completely: both match.
  EXPECT_TRUE(MatchesRenderCase(*changed(Color(String("#dedbd5")), Rect(0, 224, 256, 256))->Bitmap(), name));
  EXPECT_TRUE(MatchesRenderCase(*changed(Color(String("#000000")), Rect(100, 230, 108, 238))->Bitmap(), name));
  // 72 pixels changed: the drawing and its differences are left in the
  // build folder and named; nothing is written beside the case.
  const ::testing::AssertionResult result =
      MatchesRenderCase(*changed(Color(String("#000000")), Rect(100, 230, 109, 238))->Bitmap(), name);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("in 72 pixels"), std::string::npos) << message;
  for (const char* file : {"actual.png", "diff.png"}) {
    EXPECT_TRUE(std::filesystem::exists(output / file)) << file;
    EXPECT_NE(message.find((output / file).string()), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(source / file)) << file;
  }
  TRgbaImage difference;
  ASSERT_TRUE(DecodePngToRgba(ReadFileBytes((output / "diff.png").string()), difference));
  const uint8_t* red = &difference.pixels[(234 * 256 + 104) * 4];
  EXPECT_TRUE(red[0] > 200 && red[1] == 0 && red[2] == 0) << "a differing pixel is red";
  // A match removes what an earlier failure left.
  EXPECT_TRUE(MatchesRenderCase(*drawing.bitmap, name));
  EXPECT_FALSE(std::filesystem::exists(output / "actual.png"));
  EXPECT_FALSE(std::filesystem::exists(output / "diff.png"));
}
