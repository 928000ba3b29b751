// Notices over the map: the copyright line (removed, replaced, shortened
// to fit, kept whole), legend notices (flags kept on replacement, placed by
// anchor and insets, drawn for the map they are drawn on), the notices a
// map draw paints itself, the one bitmap of all notices, and two maps
// sharing one notice manager on two threads (run under ThreadSanitizer by
// the test command).
#include "draw/veldspire_notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_label_handler.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_map_data.h"
#include "routing/veldspire_navigator_turn.h"
#include "routing/veldspire_route.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The sheet behind each framework in these tests. The frame compared with the stored "notices"
// render case is drawn with it, so a changed colour or line width here also changes what that
// image must show.
const char* const KNoticeSheet =
    "<layer name='land'><shape fill='#e8e4d8'/></layer>"
    "<layer name='road/major'><line width='6' fill='#f8d070' border='#b08020' borderWidth='1'/></layer>"
    "<layer name='route'><line width='5' fill='#3060ff'/></layer>";

// The sum of the alpha bytes of a 32-bit bitmap: how much was drawn.
uint64_t NoticeInk(const BitmapView& bitmap) {
  uint64_t ink = 0;
  for (uint32_t y = 0; y < bitmap.Height(); y++)
    for (uint32_t x = 0; x < bitmap.Width(); x++) ink += bitmap.Data()[y * uint32_t(bitmap.RowBytes()) + 4 * x];
  return ink;
}

// Keeps what a label handler is handed.
class NoticeCollector : public MLabelHandler {
 public:
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    sizes.emplace_back(int32_t(bitmap.Width()), int32_t(bitmap.Height()));
    positions.push_back(topLeft);
  }
  std::vector<Point> sizes;
  std::vector<Point> positions;
};

}  // namespace

// A framework at 144 dots per inch and the notices of its map.
class NoticeTest : public testing::Test {
 protected:
  // The order matters to the expected numbers: millimetres turn into pixels at 144 dots per inch,
  // and positions are counted from the far edges of a 400 by 300 display. A failed assertion here
  // keeps the test body from running, so Map() never dereferences a null framework.
  void SetUp() override {
    m_framework = NewFramework(m_file, FrameworkSheet(KNoticeSheet));
    ASSERT_TRUE(m_framework);
    ASSERT_EQ(m_framework->SetResolutionDpi(144), KErrorNone);
    ASSERT_EQ(m_framework->Resize(400, 300), KErrorNone);
  }

  CMap& Map() { return *m_framework->Map(); }

  std::shared_ptr<Legend> NewLegend(uint32_t style, Framework* framework = nullptr) {
    // Starting from an error means the check below also fails if New returns without setting the
    // result. That check doesn't stop the test, so callers still have to test the returned
    // pointer.
    Result result(KErrorGeneral);
    std::shared_ptr<Legend> legend = Legend::New(result, framework ? *framework : *m_framework, style);
    EXPECT_EQ(result, KErrorNone) << result.ToString();
    return legend;
  }

  // A scale bar as the framework makes one.
  std::shared_ptr<Legend> NewScaleBar(Framework* framework = nullptr) {
    std::shared_ptr<Legend> legend = NewLegend(Legend::KScaleBarLook, framework);
    // The legend may be null here, because NewLegend reports a failure without ending the test.
    if (legend) legend->AddScaleLine();
    return legend;
  }

  // Declared before the framework so that it is destroyed after it: members go in reverse order,
  // and the framework is made from this map file.
  FrameworkMapFile m_file;
  std::unique_ptr<Framework> m_framework;
};

TEST_F(NoticeTest, TheCopyrightNoticeIsRemovedByAnEmptyTextAndKeepsItsFlagsWhenReplaced) {
  EXPECT_FALSE(Map().HasNotices());
  Map().SetCopyrightNotice(String("Veldhaven survey"));
  EXPECT_TRUE(Map().HasNotices());
  EXPECT_TRUE(Map().NoticeBitmap().bitmap) << "enabled and not drawn automatically";

  // The flag is changed away from its default before the text is replaced. Otherwise a replacement
  // that reset the flags would pass unnoticed.
  Map().EnableNotices(false);
  Map().SetCopyrightNotice(String("Veldhaven survey 2026"));
  EXPECT_FALSE(Map().NoticeBitmap().bitmap) << "the replacement keeps the disabled flag";

  // Removing the notice also drops its disabled flag, which is why the one set next shows up in
  // the bitmap without a call to EnableNotices.
  Map().SetCopyrightNotice(String());
  EXPECT_FALSE(Map().HasNotices());
  Map().SetCopyrightNotice(String("Veldhaven survey"));
  EXPECT_TRUE(Map().NoticeBitmap().bitmap) << "a new notice is enabled and not automatic";

  // The main map's own copyright text, when it has one, else none.
  Map().SetCopyrightNotice();
  EXPECT_EQ(Map().HasNotices(), !Map().Db()->Copyright().IsEmpty());
}

TEST_F(NoticeTest, LegendNoticesKeepTheirFlagsAndNavigationWhenReplaced) {
  EXPECT_FALSE(Map().LegendEnabled());
  // With no notices set yet, these three calls have nothing to act on, and they aren't remembered
  // for notices added later.
  Map().EnableLegend(true);
  Map().EnableScaleBar(true);
  Map().EnableTurnInstructions(true);
  EXPECT_FALSE(Map().LegendEnabled()) << "enabling creates no notice";
  EXPECT_FALSE(Map().ScaleBarEnabled());
  EXPECT_FALSE(Map().TurnInstructionsEnabled());

  const NoticePosition position(NoticeAnchor::TopLeft, 40, "mm");
  std::shared_ptr<Legend> first = NewLegend(Legend::KTurnLook);
  ASSERT_TRUE(first);
  first->AddTurnLine(false);
  // The route marks the first legend's navigation state. The second legend is never given one, so
  // finding a route there later proves that the state came over with the replacement.
  first->OnRoute(std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr));
  Map().SetLegend(first, position, CMap::TLegendType::TurnInstructions);
  EXPECT_TRUE(Map().TurnInstructionsEnabled());
  Map().EnableTurnInstructions(false);

  std::shared_ptr<Legend> second = NewLegend(Legend::KTurnLook);
  ASSERT_TRUE(second);
  second->AddTurnLine(false);
  Map().SetLegend(second, position, CMap::TLegendType::TurnInstructions);
  EXPECT_FALSE(Map().TurnInstructionsEnabled()) << "the replacement keeps the enabled flag";
  // This compares pointers: the new legend shares the very state object of the old one, so a
  // navigator that still writes through the old legend reaches the new one too.
  EXPECT_EQ(second->NavigationState(), first->NavigationState()) << "and the navigation it was showing";
  EXPECT_TRUE(second->NavigationState()->Get().route);

  // The drawn-automatically flag goes over too.
  Map().SetLegend(NewScaleBar(), position, CMap::TLegendType::ScaleBar);
  Map().DrawNoticesAutomatically(true);
  Map().SetLegend(NewScaleBar(), position, CMap::TLegendType::ScaleBar);
  EXPECT_TRUE(Map().ScaleBarEnabled());
  // Only the automatic flag can explain the missing bitmap: the scale bar was just seen to be
  // enabled, and the turn notice is still disabled from above.
  EXPECT_FALSE(Map().NoticeBitmap().bitmap);

  // A null legend removes the notice of that type, and a removed notice reports itself as not
  // enabled.
  Map().SetLegend(nullptr, position, CMap::TLegendType::ScaleBar);
  EXPECT_FALSE(Map().ScaleBarEnabled());
}

TEST_F(NoticeTest, ALegendIsPlacedByItsAnchorAndInsetsAtItsResolution) {
  // 3 mm at 144 dots per inch are 17 pixels.
  std::shared_ptr<Legend> legend = NewScaleBar();
  ASSERT_TRUE(legend);
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::BottomRight, 30, "mm", 3, "mm", 3, "mm"),
                  CMap::TLegendType::ScaleBar);
  const PositionedBitmap notice = Map().NoticeBitmap();
  ASSERT_TRUE(notice.bitmap);
  const int32_t w = int32_t(notice.bitmap->Width());
  const int32_t h = int32_t(notice.bitmap->Height());
  EXPECT_EQ(w, legend->Pixels(30, "mm"));
  // The position is the bitmap's top-left corner, so size and inset both come off the far edge. 30
  // mm are 170 pixels, which gives x = 400 - 170 - 17 = 213.
  EXPECT_EQ(notice.position, Point(400 - w - 17, 300 - h - 17));

  // A new context is fully transparent, so all the ink counted below comes from the notice.
  C32BitColorBitmapGraphicsContext gc(Map().Engine(), 400, 300);
  Map().DrawNotices(gc, Point(0, 0));
  EXPECT_EQ(NoticeInk(*gc.Bitmap()), NoticeInk(*notice.bitmap)) << "drawn at its place, whole";

  // Centred anchors: halves of the free room.
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::Centre, 30, "mm"), CMap::TLegendType::ScaleBar);
  const PositionedBitmap centred = Map().NoticeBitmap();
  ASSERT_TRUE(centred.bitmap);
  // The default insets play no part in a centred position: for a width of 170, x is (400 - 170) /
  // 2 = 115.
  EXPECT_EQ(centred.position, Point((400 - w) / 2, (300 - h) / 2));
}

TEST_F(NoticeTest, TheNoticeBitmapIsClippedToTheDisplay) {
  std::shared_ptr<Legend> legend = NewScaleBar();
  ASSERT_TRUE(legend);
  legend->SetBackgroundColor(Color(0xFFFFFFFF));
  // 10 pixels off the top-left corner.
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::TopLeft, 100, "px", -10, "px", -10, "px"),
                  CMap::TLegendType::ScaleBar);
  const PositionedBitmap notice = Map().NoticeBitmap();
  ASSERT_TRUE(notice.bitmap);
  // The bitmap covers only the visible part. Of 100 pixels starting at x = -10, 90 remain, and the
  // position moves from -10 to 0 to match.
  EXPECT_EQ(notice.position, Point(0, 0));
  EXPECT_EQ(notice.bitmap->Width(), 90u);

  Map().EnableNotices(false);
  EXPECT_FALSE(Map().NoticeBitmap().bitmap);
}

TEST_F(NoticeTest, ACopyrightTooWideIsAbbreviatedThenDrawnAtFourPoints) {
  const String full("Map data (c) OpenStreetMap contributors");
  const String shortened("Map data (c) OSM contributors");
  // The same texts made directly, for their sizes.
  CCopyrightNotice reference(full);
  reference.CreateBitmap(Map(), full, 5, Color(0xFFAAAAAA), Color(0));
  const uint32_t fullWidth = reference.positionedBitmap.bitmap->Width();
  reference.CreateBitmap(Map(), shortened, 5, Color(0xFFAAAAAA), Color(0));
  const uint32_t shortWidth = reference.positionedBitmap.bitmap->Width();
  reference.CreateBitmap(Map(), full, 4, Color(0xFFAAAAAA), Color(0));
  const uint32_t smallWidth = reference.positionedBitmap.bitmap->Width();
  const uint32_t smallHeight = reference.positionedBitmap.bitmap->Height();
  // The abbreviation is tested on a display of shortWidth + 4 pixels. This makes sure that the
  // full text is wider than that display; otherwise it might fit and never be shortened.
  ASSERT_LT(shortWidth + 6, fullWidth);

  Map().SetCopyrightNotice(full);
  // The 4 extra pixels are a margin of 2 on either side of the text, the same 2 that the expected
  // position at the end subtracts.
  ASSERT_EQ(m_framework->Resize(int32_t(fullWidth + 4), 100), KErrorNone);
  EXPECT_EQ(Map().NoticeBitmap().bitmap->Width(), fullWidth) << "it fits";
  ASSERT_EQ(m_framework->Resize(int32_t(shortWidth + 4), 100), KErrorNone);
  EXPECT_EQ(Map().NoticeBitmap().bitmap->Width(), shortWidth) << "abbreviated";

  // Nothing fits 20 pixels: the whole text at 4 points, placed as usual.
  ASSERT_EQ(m_framework->Resize(20, 100), KErrorNone);
  C32BitColorBitmapGraphicsContext gc(Map().Engine(), 20, 100);
  Map().DrawNotices(gc, Point(0, 0));
  EXPECT_GT(NoticeInk(*gc.Bitmap()), 0u);
  // DrawNotices shows only that something was painted. Once the notice is automatic, a map draw
  // hands it to the collector, which gives its exact size and place.
  Map().DrawNoticesAutomatically(true);
  NoticeCollector collector;
  C32BitColorBitmapGraphicsContext frame(Map().Engine(), 20, 100);
  Map().LabelGc()->SetLabelHandler(&collector);
  Map().Draw(frame, m_framework->DrawParam());
  // The collector is a local object, so it is detached before the next assertion, which would
  // leave the function on failure with the map still pointing at it.
  Map().LabelGc()->SetLabelHandler(nullptr);
  ASSERT_EQ(collector.sizes.size(), 1u);
  EXPECT_EQ(collector.sizes[0], Point(int32_t(smallWidth), int32_t(smallHeight)));
  // The right edge stays 2 pixels inside the display even when the text is wider than it. A text
  // 100 pixels wide would start at 20 - 100 - 2 = -82 and lose its beginning, not its end.
  EXPECT_EQ(collector.positions[0], Point(20 - int32_t(smallWidth) - 2, 100 - int32_t(smallHeight) - 2));
}

TEST_F(NoticeTest, TheCopyrightKeepsTheLastColumnAndRowOfItsShadowedText) {
  // The text in grey lies one pixel right of and below a white copy; all
  // of both copies is in the bitmap.
  const String text("Veldhaven survey");
  CCopyrightNotice notice(text);
  notice.CreateBitmap(Map(), text, 5, Color(0xFFAAAAAA), Color(0));
  const Bitmap& bitmap = *notice.positionedBitmap.bitmap;

  Font font(Map().Engine(), FontSpec());
  // The same 5 that CreateBitmap was given, divided by the map's pixel size and rounded, so that
  // both renderings use glyphs of one size.
  font.spec.instance.SetToSize(std::round(5 / Map().PixelSize()));
  TextParam param;
  TextMetrics metrics;
  C32BitColorBitmapGraphicsContext gc(Map().Engine(), 400, 100);
  // White goes first and grey over it, one pixel further right and down. In the other order the
  // overlap would be white. The start at 50, 50 leaves room around the text so the context clips
  // nothing.
  gc.SetColor(Color(0xFFFFFFFF));
  font.DrawText(&gc, text, PointFP(50, 50), param, metrics);
  gc.SetColor(Color(0xFFAAAAAA));
  font.DrawText(&gc, text, PointFP(51, 51), param, metrics);
  EXPECT_EQ(NoticeInk(bitmap), NoticeInk(*gc.Bitmap()));
  // The metrics measure a single copy of the text. The second copy's offset adds one column and
  // one row.
  EXPECT_EQ(bitmap.Width(), uint32_t(metrics.bounds.Width()) + 1);
  EXPECT_EQ(bitmap.Height(), uint32_t(metrics.bounds.Height()) + 1);
}

TEST_F(NoticeTest, AMapDrawPaintsTheAutomaticNoticesLastOrHandsThemToTheLabelHandler) {
  std::shared_ptr<Legend> legend = NewScaleBar();
  ASSERT_TRUE(legend);
  legend->SetBackgroundColor(Color(0xFFFFFFFF));
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::BottomLeft, 30, "mm"), CMap::TLegendType::ScaleBar);
  Map().SetCopyrightNotice(String("Veldhaven survey"));

  // Drawn while the notices aren't automatic yet, so the map draw leaves them out. This frame is
  // later expected to differ from the stored image, which shows that the comparison does notice
  // the notices.
  C32BitColorBitmapGraphicsContext plain(Map().Engine(), 400, 300);
  Map().Draw(plain, m_framework->DrawParam());
  Map().DrawNoticesAutomatically(true);
  EXPECT_FALSE(Map().NoticeBitmap().bitmap) << "only automatic notices: nothing for NoticeBitmap";
  C32BitColorBitmapGraphicsContext none(Map().Engine(), 400, 300);
  Map().DrawNotices(none, Point(0, 0));
  EXPECT_EQ(NoticeInk(*none.Bitmap()), 0u);

  C32BitColorBitmapGraphicsContext frame(Map().Engine(), 400, 300);
  Map().Draw(frame, m_framework->DrawParam());
  EXPECT_TRUE(MatchesRenderCase(*frame.Bitmap(), "notices"));
  EXPECT_FALSE(MatchesImageFile(*plain.Bitmap(), SourceDir() + "/tests/draw/render/notices/expected.png",
                                BuildDir() + "/tests/draw/render/notices_plain"))
      << "the frame without notices differs";

  NoticeCollector collector;
  Map().LabelGc()->SetLabelHandler(&collector);
  C32BitColorBitmapGraphicsContext labels(Map().Engine(), 400, 300);
  Map().Draw(labels, m_framework->DrawParam());
  Map().LabelGc()->SetLabelHandler(nullptr);
  ASSERT_EQ(collector.positions.size(), 2u) << "in key order: copyright, scale bar";
  // No insets were given for this legend, so its x shows the default of 3 mm, 17 pixels at this
  // resolution.
  EXPECT_EQ(collector.positions[1].x, legend->Pixels(3, "mm"));
}

TEST_F(NoticeTest, ANoticeDrawsItsLegendForTheMapItIsDrawnOn) {
  std::unique_ptr<Framework> other = NewFramework(m_file, FrameworkSheet(KNoticeSheet));
  ASSERT_TRUE(other);
  ASSERT_EQ(other->SetResolutionDpi(144), KErrorNone);
  ASSERT_EQ(other->Resize(400, 300), KErrorNone);
  // From here on both maps use one notice manager. A legend set later on the first map therefore
  // also appears on the other.
  other->Map()->CopyNoticeManager(Map());
  ASSERT_EQ(m_framework->SetScaleDenominator(10000), KErrorNone);
  ASSERT_EQ(other->SetScaleDenominator(250000), KErrorNone);

  // Made from the fixture's framework, so the legend's own map is the one at 1:10000, while the
  // notice below is drawn on the map at 1:250000.
  std::shared_ptr<Legend> legend = NewLegend(0);
  ASSERT_TRUE(legend);
  legend->AddTextLine(String("{scale}"));
  legend->AddScaleLine();
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::TopLeft, 40, "mm", 0, "px", 0, "px"), CMap::TLegendType::Legend);
  EXPECT_TRUE(other->Map()->LegendEnabled()) << "the manager is shared";

  const PositionedBitmap drawn = other->Map()->NoticeBitmap();
  ASSERT_TRUE(drawn.bitmap);
  Result result;
  // The overload that takes a map renders for that map, the one without it for the legend's own
  // map. The notice has to match the first.
  const std::unique_ptr<Bitmap> forOther = legend->CreateBitmap(result, *other->Map(), 40, "mm", Point(0, 0), 0);
  const std::unique_ptr<Bitmap> forOwn = legend->CreateBitmap(result, 40, "mm", Point(0, 0), 0);
  const TRgbaImage image = RgbaOf(*drawn.bitmap);
  const TRgbaImage expected = RgbaOf(*forOther);
  ASSERT_EQ(image.width, expected.width);
  ASSERT_EQ(image.height, expected.height);
  EXPECT_EQ(CompareRgba(image, expected).differingPixels, 0u);
  // The legend's own map is at another scale: its text and bar differ.
  EXPECT_GT(CompareRgba(image, RgbaOf(*forOwn)).differingPixels, 100u);
}

TEST_F(NoticeTest, TwoMapsSharingNoticesDrawOnTwoThreadsWhileTheNavigationChanges) {
  std::unique_ptr<Framework> other = NewFramework(m_file, FrameworkSheet(KNoticeSheet));
  ASSERT_TRUE(other);
  ASSERT_EQ(other->SetResolutionDpi(144), KErrorNone);
  ASSERT_EQ(other->Resize(300, 200), KErrorNone);
  other->Map()->CopyNoticeManager(Map());

  std::shared_ptr<Legend> legend = NewLegend(Legend::KTitle | Legend::KScaleInTitle | Legend::KScaleLine);
  std::shared_ptr<Legend> scaleBar = NewScaleBar();
  std::shared_ptr<Legend> turns = NewLegend(Legend::KTurnLook);
  ASSERT_TRUE(legend && scaleBar && turns);
  turns->AddTurnLine(false);
  Map().SetLegend(legend, NoticePosition(NoticeAnchor::TopLeft, 40, "mm"), CMap::TLegendType::Legend);
  Map().SetLegend(scaleBar, NoticePosition(NoticeAnchor::BottomLeft, 30, "mm"), CMap::TLegendType::ScaleBar);
  Map().SetLegend(turns, NoticePosition(NoticeAnchor::TopRight, 40, "mm"), CMap::TLegendType::TurnInstructions);
  Map().SetCopyrightNotice(String("Veldhaven survey"));

  constexpr int KFrames = 6;
  std::atomic<bool> done{false};
  std::thread navigator([&] {
    auto route = std::make_shared<Route>(RouteProfile(RouteProfileType::Car), nullptr);
    route->Distance = 2000;
    NavigatorTurn turn;
    turn.Turn.Type = TurnType::Right;
    turn.Turn.Continue = false;
    turn.Turn.TurnAngle = 90;
    turn.ToName = String("Mill Lane");
    turns->OnRoute(route);
    // Writes until the main thread sets the flag, however long the drawing takes. The distance
    // runs from 400 down to 101 and starts over, so the turn legend's contents keep changing
    // between draws.
    for (int i = 0; !done.load(); i++) {
      turn.Distance = 400 - i % 300;
      turns->OnTurn(turn, nullptr, nullptr, 1500, 120);
      turns->OnState(i % 2 ? NavigationState::Turn : NavigationState::OffRoute);
      std::this_thread::yield();
    }
  });
  std::thread second([&] {
    // Each map is drawn by one thread only. What the threads share is the notice manager, its
    // legends and the navigation state behind the turn legend.
    CMap& map = *other->Map();
    for (int i = 0; i < KFrames; i++) {
      C32BitColorBitmapGraphicsContext gc(map.Engine(), 300, 200);
      map.Draw(gc, other->DrawParam());
      const PositionedBitmap notices = map.NoticeBitmap();
      EXPECT_TRUE(notices.bitmap);
      EXPECT_TRUE(map.HasNotices());
    }
  });
  for (int i = 0; i < KFrames; i++) {
    // The copyright line comes and goes while the other map reads the
    // notices.
    Map().SetCopyrightNotice(i % 2 ? String() : String("Veldhaven survey"));
    // Moves only this map, so the two threads draw the shared legends for different views.
    ASSERT_EQ(m_framework->Pan(int32_t(7), int32_t(-5)), KErrorNone);
    C32BitColorBitmapGraphicsContext gc(Map().Engine(), 400, 300);
    Map().Draw(gc, m_framework->DrawParam());
    Map().DrawNotices(gc, Point(0, 0));
    EXPECT_TRUE(Map().NoticeBitmap().bitmap);
  }
  // The drawing thread is joined first so that the navigator keeps writing until the last frame.
  // The flag must be set before the second join, which would otherwise wait forever.
  second.join();
  done = true;
  navigator.join();
}
