// The framework's notices: installing and switching (one notice change
// each), the default legends, the count that HasNotices asks for, the
// observers a legend becomes, placement drawn into a context and into the
// notice bitmap, notices shared with copies (also on a second thread, run
// under ThreadSanitizer by the test command) and the legend framework's
// lack of notices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_positioned_bitmap.h"
#include "mapdata/veldspire_map_data.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The legends among the framework's observers.
int ObservingLegends(Framework& framework) {
  int legends = 0;
  framework.NotifyObservers([&](MFrameworkObserver& observer) {
    if (dynamic_cast<Legend*>(&observer)) legends++;
  });
  return legends;
}

bool NoticePixelsEmpty(const PositionedBitmap& notice) {
  return !notice.bitmap || notice.bitmap->Width() == 0 || notice.bitmap->Height() == 0;
}

}  // namespace

// A framework of 400 by 300 pixels at 144 dots per inch, with an observer.
class FrameworkNoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    m_framework = NewFramework(m_file, FrameworkSheet("<layer name='land'><shape fill='#e8e4d8'/></layer>"));
    ASSERT_TRUE(m_framework);
    ASSERT_EQ(m_framework->SetResolutionDpi(144), KErrorNone);
    ASSERT_EQ(m_framework->Resize(400, 300), KErrorNone);
    m_framework->AddObserver(m_observer);
  }

  std::unique_ptr<Legend> NewNoticeLegend(uint32_t style) {
    Result result(KErrorGeneral);
    std::unique_ptr<Legend> legend = Legend::New(result, *m_framework, style);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    return legend;
  }

  FrameworkMapFile m_file;
  std::unique_ptr<Framework> m_framework;
  std::shared_ptr<CountingObserver> m_observer = std::make_shared<CountingObserver>();
};

TEST_F(FrameworkNoticeTest, EachInstallingAndSwitchingCallTellsOneNoticeChange) {
  Framework& f = *m_framework;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"EnableScaleBar before any scale bar", [&] { f.EnableScaleBar(true); }},
      {"SetLegend", [&] { EXPECT_EQ(f.SetLegend(NoticeAnchor::TopLeft, 0, nullptr), KErrorNone); }},
      {"SetScaleBar", [&] { EXPECT_EQ(f.SetScaleBar(NoticeAnchor::BottomRight, 30, "mm"), KErrorNone); }},
      {"SetTurnInstructions",
       [&] { EXPECT_EQ(f.SetTurnInstructions(NoticeAnchor::TopRight, 60, "mm", 10, "pt", false), KErrorNone); }},
      {"SetCopyrightNotice(text)", [&] { EXPECT_EQ(f.SetCopyrightNotice(String("Veldhaven survey")), KErrorNone); }},
      {"SetCopyrightNotice()", [&] { EXPECT_EQ(f.SetCopyrightNotice(), KErrorNone); }},
      {"EnableLegend", [&] { f.EnableLegend(false); }},
      {"EnableScaleBar", [&] { f.EnableScaleBar(false); }},
      {"EnableTurnInstructions", [&] { f.EnableTurnInstructions(false); }},
      {"DrawNoticesAutomatically", [&] { f.DrawNoticesAutomatically(true); }},
  };
  for (const auto& [name, call] : calls) {
    const int before = m_observer->notices;
    const int total = m_observer->Total();
    call();
    EXPECT_EQ(m_observer->notices - before, 1) << name;
    EXPECT_EQ(m_observer->Total() - total, 1) << name << ": a notice change only";
  }
}

TEST_F(FrameworkNoticeTest, DefaultLegendsAreInstalledAndReplacedAndHasNoticesNeedsMoreThanOne) {
  Framework& f = *m_framework;
  EXPECT_FALSE(f.HasNotices());
  EXPECT_EQ(f.SetCopyrightNotice(String("Veldhaven survey")), KErrorNone);
  EXPECT_FALSE(f.HasNotices()) << "the copyright line alone";

  // A scale bar switched on before there is one stays missing.
  f.EnableScaleBar(true);
  EXPECT_FALSE(f.ScaleBarEnabled());
  EXPECT_EQ(f.Map()->NoticeCount(), 1u);

  // The default legend at the default width and insets: 3 mm at 144 dots
  // per inch are 17 pixels from the top-left corner.
  ASSERT_EQ(f.SetLegend(NoticeAnchor::TopLeft, 0, nullptr), KErrorNone);
  EXPECT_TRUE(f.LegendEnabled());
  EXPECT_TRUE(f.HasNotices());
  // The legend alone in the bitmap.
  f.Map()->EnableNotices(false);
  f.EnableLegend(true);
  const PositionedBitmap first = f.NoticeBitmap();
  ASSERT_FALSE(NoticePixelsEmpty(first));
  EXPECT_EQ(first.position, Point(17, 17));

  // A second legend replaces the first, keeping its flags.
  std::unique_ptr<Legend> second = NewNoticeLegend(Legend::KTitle);
  ASSERT_TRUE(second);
  const int32_t width = second->Pixels(40, "mm");
  ASSERT_EQ(f.SetLegend(NoticePosition(NoticeAnchor::TopLeft, 40, "mm"), std::move(second)), KErrorNone);
  EXPECT_EQ(f.Map()->NoticeCount(), 2u);
  EXPECT_TRUE(f.LegendEnabled());
  const PositionedBitmap replaced = f.NoticeBitmap();
  ASSERT_FALSE(NoticePixelsEmpty(replaced));
  EXPECT_EQ(int32_t(replaced.bitmap->Width()), width);
  EXPECT_EQ(replaced.position, Point(17, 17));

  // The copyright line takes the main map's text, or the text given.
  EXPECT_EQ(f.Copyright(), f.MapDataSet()->MainDb()->Copyright());
  EXPECT_EQ(f.SetCopyrightNotice(), KErrorNone);
  EXPECT_EQ(f.Map()->NoticeCount(), f.Copyright().IsEmpty() ? 1u : 2u) << "an empty text removes the line";
}

// The copyright line set with a text is drawn with that text: the notice
// picture, written as PNG, laid on black and enlarged by PIL, is read back
// by tesseract.
TEST_F(FrameworkNoticeTest, TheCopyrightLineReadsBack) {
  VELDSPIRE_REQUIRE_TOOL("tesseract");
  VELDSPIRE_REQUIRE_TOOL("python3");
  Framework& f = *m_framework;
  ASSERT_EQ(f.SetCopyrightNotice(String("Veldhaven Survey 2026")), KErrorNone);
  const PositionedBitmap notice = f.NoticeBitmap();
  ASSERT_FALSE(NoticePixelsEmpty(notice));
  MemoryOutputStream png;
  ASSERT_EQ(notice.bitmap->WritePng(png, false), KErrorNone);
  TempFile drawn(png.Bytes());
  TempFile enlarged(std::string{});
  const std::string text = CommandOutput(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; n = Image.open(sys.argv[1]).convert('RGBA'); "
      "b = Image.new('RGBA', (n.width + 20, n.height + 20), 'black'); b.alpha_composite(n, (10, 10)); "
      "b = b.convert('L'); b.resize((b.width * 4, b.height * 4), Image.LANCZOS).save(sys.argv[2], 'PNG')\" '" +
      drawn.Path() + "' '" + enlarged.Path() + "' && tesseract '" + enlarged.Path() + "' - --psm 7 2>/dev/null");
  EXPECT_NE(text.find("Veldhaven Survey 2026"), std::string::npos) << "tesseract read: " << text;
}

TEST_F(FrameworkNoticeTest, LegendsUsingTheRouteAndTurnInstructionsHearTheFramework) {
  Framework& f = *m_framework;
  ASSERT_EQ(f.SetLegend(NoticeAnchor::TopLeft, 0, nullptr), KErrorNone);
  ASSERT_EQ(f.SetScaleBar(NoticeAnchor::BottomRight, 0, nullptr), KErrorNone);
  EXPECT_EQ(ObservingLegends(f), 0) << "no turn or height-profile lines";
  EXPECT_EQ(f.TurnInstructionLegend(), nullptr);

  ASSERT_EQ(f.SetLegend(NoticePosition(NoticeAnchor::TopLeft), NewNoticeLegend(Legend::KHeightProfile)), KErrorNone);
  EXPECT_EQ(ObservingLegends(f), 1) << "a height profile";

  ASSERT_EQ(f.SetTurnInstructions(NoticeAnchor::TopRight, 60, "mm", 10, "pt", false), KErrorNone);
  EXPECT_EQ(ObservingLegends(f), 2);
  const std::shared_ptr<Legend> turns = f.TurnInstructionLegend();
  ASSERT_TRUE(turns);
  EXPECT_TRUE(f.TurnInstructionsEnabled());
  EXPECT_EQ(turns->Settings().labelWrapWidth, turns->Pixels(60, "mm"));
  EXPECT_EQ(turns->Settings().font.instance.size, turns->Pixels(10, "pt"));
  ASSERT_FALSE(turns->Lines().empty());
  EXPECT_TRUE(turns->Lines().back().turnLine);

  // Replaced turn instructions: the framework points at the new legend and
  // the old one no longer hears it.
  std::unique_ptr<Legend> mine = NewNoticeLegend(Legend::KTurnLook);
  ASSERT_TRUE(mine);
  const Legend* const minePointer = mine.get();
  ASSERT_EQ(f.SetTurnInstructions(NoticePosition(NoticeAnchor::TopRight, 50, "mm"), std::move(mine), true), KErrorNone);
  EXPECT_EQ(f.TurnInstructionLegend().get(), minePointer);
  EXPECT_EQ(minePointer->Settings().labelWrapWidth, minePointer->Pixels(50, "mm"));
  EXPECT_TRUE(minePointer->Lines().back().abbreviate);
  EXPECT_EQ(ObservingLegends(f), 3) << "the old legend is still held here";
}

TEST_F(FrameworkNoticeTest, AScaleBarDrawnAndInTheNoticeBitmapStandsThreeMillimetresFromTheEdges) {
  Framework& f = *m_framework;
  ASSERT_EQ(f.SetScaleBar(NoticePosition(NoticeAnchor::BottomRight, 30, "mm", 3, "mm", 3, "mm"), nullptr), KErrorNone);
  const PositionedBitmap notice = f.NoticeBitmap();
  ASSERT_FALSE(NoticePixelsEmpty(notice));
  const int32_t w = int32_t(notice.bitmap->Width());
  const int32_t h = int32_t(notice.bitmap->Height());
  EXPECT_EQ(notice.position, Point(400 - 17 - w, 300 - 17 - h));

  C32BitColorBitmapGraphicsContext gc(f.Map()->Engine(), 400, 300);
  f.DrawNotices(gc);
  const Bitmap& drawn = *gc.Bitmap();
  // The context holds the notice bitmap at its position and nothing else.
  uint64_t differences = 0;
  uint64_t outside = 0;
  for (int32_t y = 0; y < 300; y++) {
    for (int32_t x = 0; x < 400; x++) {
      const uint8_t* pixel = drawn.Data() + y * drawn.RowBytes() + 4 * x;
      const int32_t nx = x - notice.position.x;
      const int32_t ny = y - notice.position.y;
      if (nx >= 0 && ny >= 0 && nx < w && ny < h) {
        const uint8_t* expected = notice.bitmap->Data() + ny * notice.bitmap->RowBytes() + 4 * nx;
        for (int i = 0; i < 4; i++) differences += pixel[i] != expected[i];
      } else {
        for (int i = 0; i < 4; i++) outside += pixel[i] != 0;
      }
    }
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_EQ(outside, 0u);

  // A notice drawn with the map is left to the map draw.
  f.DrawNoticesAutomatically(true);
  EXPECT_TRUE(NoticePixelsEmpty(f.NoticeBitmap()));
}

TEST_F(FrameworkNoticeTest, ACopySharesTheNoticesAndTheLegendFrameworkHasNone) {
  Framework& f = *m_framework;
  Result result(KErrorGeneral);
  const std::unique_ptr<Framework> copy = f.Copy(result, false, false);
  ASSERT_EQ(result, KErrorNone) << result.ToString();
  ASSERT_TRUE(copy);
  ASSERT_EQ(f.SetCopyrightNotice(String("Veldhaven survey")), KErrorNone);
  ASSERT_EQ(f.SetScaleBar(NoticeAnchor::BottomLeft, 30, "mm"), KErrorNone);
  EXPECT_TRUE(copy->HasNotices());
  EXPECT_TRUE(copy->ScaleBarEnabled());

  // The copy has no fonts of its own: it cannot write the copyright line,
  // and shows the scale bar alone instead of failing.
  PositionedBitmap fromCopy;
  EXPECT_NO_THROW(fromCopy = copy->NoticeBitmap());
  ASSERT_FALSE(NoticePixelsEmpty(fromCopy));
  EXPECT_EQ(fromCopy.position.x, 17) << "the scale bar at the bottom left alone";
  const PositionedBitmap fromOwner = f.NoticeBitmap();
  ASSERT_FALSE(NoticePixelsEmpty(fromOwner));
  EXPECT_GT(fromOwner.position.x + int32_t(fromOwner.bitmap->Width()),
            fromCopy.position.x + int32_t(fromCopy.bitmap->Width()))
      << "with the copyright line at the right";

  copy->EnableScaleBar(false);
  EXPECT_FALSE(f.ScaleBarEnabled()) << "switched through the copy";

  const std::unique_ptr<Framework> legend = f.CreateLegendFramework(result);
  ASSERT_EQ(result, KErrorNone) << result.ToString();
  ASSERT_TRUE(legend);
  EXPECT_EQ(legend->Map()->NoticeCount(), 0u);
  EXPECT_FALSE(legend->HasNotices());
  EXPECT_TRUE(NoticePixelsEmpty(legend->NoticeBitmap()));
}

TEST_F(FrameworkNoticeTest, ACopyReadsTheNoticeBitmapWhileTheOwnerChangesAndDrawsTheNotices) {
  Framework& f = *m_framework;
  Result result(KErrorGeneral);
  // With its own copies of the fonts, as the GPU label thread's copy.
  const std::unique_ptr<Framework> copy = f.Copy(result, false, true);
  ASSERT_EQ(result, KErrorNone) << result.ToString();
  ASSERT_TRUE(copy);
  ASSERT_EQ(f.SetCopyrightNotice(String("Veldhaven survey")), KErrorNone);
  ASSERT_EQ(f.SetScaleBar(NoticeAnchor::BottomRight, 30, "mm"), KErrorNone);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The GPU label thread's part: bounded, and at least a few reads.
    for (int i = 0; i < 400 && (!done || i < 5); i++) {
      const PositionedBitmap notices = copy->NoticeBitmap();
      if (!NoticePixelsEmpty(notices)) reads++;
    }
  });
  C32BitColorBitmapGraphicsContext gc(f.Map()->Engine(), 400, 300);
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(f.SetLegend(NoticePosition(NoticeAnchor::TopLeft, 20 + i, "mm"), NewNoticeLegend(Legend::KTitle)),
              KErrorNone);
    f.EnableScaleBar(i % 2 == 0);
    f.DrawNotices(gc);
  }
  done = true;
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(copy->Map()->NoticeCount(), 3u);
}

TEST_F(FrameworkNoticeTest, NoticeChangesRedrawTheMapOnlyWhileNoticesAreDrawnWithIt) {
  Framework& f = *m_framework;
  ASSERT_EQ(f.SetCopyrightNotice(String("Veldhaven survey")), KErrorNone);
  ASSERT_EQ(f.SetScaleBar(NoticeAnchor::BottomLeft, 30, "mm"), KErrorNone);
  Result result(KErrorGeneral);
  bool redrawn = false;
  // The map's picture, drawn again or not.
  const auto picture = [&] {
    const BitmapView* bitmap = f.MapBitmap(result, &redrawn);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    if (!bitmap) return std::vector<uint8_t>();
    return std::vector<uint8_t>(bitmap->Data(), bitmap->Data() + size_t(bitmap->RowBytes()) * bitmap->Height());
  };
  const std::vector<uint8_t> plain = picture();
  ASSERT_FALSE(plain.empty());

  // Each change differs from the state before it, round after round.
  int round = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"EnableScaleBar", [&] { f.EnableScaleBar(false); }},
      {"EnableScaleBar again", [&] { f.EnableScaleBar(true); }},
      {"SetScaleBar", [&] { EXPECT_EQ(f.SetScaleBar(NoticeAnchor::BottomLeft, 40 + 10 * round, "mm"), KErrorNone); }},
      {"SetCopyrightNotice",
       [&] { EXPECT_EQ(f.SetCopyrightNotice(String(round ? "Veldhaven survey 2026" : "Veldhaven")), KErrorNone); }},
  };
  // Notices drawn over the drawn map leave it current.
  for (const auto& [name, change] : changes) {
    change();
    EXPECT_EQ(picture(), plain) << name;
    EXPECT_FALSE(redrawn) << name;
  }

  // Drawn with the map, they are part of its picture.
  round++;
  f.DrawNoticesAutomatically(true);
  EXPECT_NE(picture(), plain);
  EXPECT_TRUE(redrawn);
  for (const auto& [name, change] : changes) {
    const std::vector<uint8_t> before = picture();
    EXPECT_FALSE(redrawn) << name << ": nothing changed yet";
    change();
    const std::vector<uint8_t> after = picture();
    EXPECT_TRUE(redrawn) << name;
    EXPECT_NE(after, before) << name;
  }
  // Switching the automatic drawing off is a change of the picture too.
  f.DrawNoticesAutomatically(false);
  EXPECT_EQ(picture(), plain);
  EXPECT_TRUE(redrawn);
}
