// The map view's software drawing: the view shows the engine's map bitmap
// pixel for pixel, shifted during a drag, and the main window with the
// sample town matches its reviewed image.
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "support/veldspire_render_compare.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;
using VeldspireCore::BitmapView;

namespace {

// The engine's 32-bit pixel (bytes alpha, blue, green, red) as Qt's 0xAARRGGBB.
uint32_t DrawTestArgb(const BitmapView& bitmap, int x, int y) {
  const uint8_t* p = bitmap.Row(uint32_t(y)) + size_t(x) * 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[2]) << 8 | p[1];
}

}  // namespace

class MapFormDrawTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    m_window = ShownMainWindow();
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    m_window.reset();
    AppTest::TearDown();
  }
  MapForm* OpenTown() {
    m_window->LoadMap({SampleTownName()}, nullptr, nullptr, nullptr);
    Settle(200);
    QList<QMdiSubWindow*> windows = m_window->Ui().mdiArea->subWindowList();
    if (windows.isEmpty()) return nullptr;
    DrawInSoftware(*m_window);
    return qobject_cast<MapChildWindow*>(windows[0])->Form();
  }
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(MapFormDrawTest, ViewShowsTheEngineBitmapAndShiftsItWhileDragging) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown();
  ASSERT_NE(form, nullptr);
  form->repaint();
  VeldspireCore::Result result;
  const BitmapView* engine = form->GetFramework()->MapBitmap(result);
  ASSERT_EQ(result, VeldspireCore::KErrorNone);
  ASSERT_NE(engine, nullptr);
  const QImage& image = *form->MapImage();
  ASSERT_EQ(image.width(), int(engine->Width()));
  ASSERT_EQ(image.height(), int(engine->Height()));

  int differing = 0;
  QSet<uint32_t> colors;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++) {
      const uint32_t expected = DrawTestArgb(*engine, x, y);
      colors.insert(expected);
      if (image.pixel(x, y) != expected && differing++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.pixel(x, y) << " != " << expected;
    }
  EXPECT_EQ(differing, 0);
  // A blank map would match too: the town has land, water, streets and
  // labels in many colours.
  EXPECT_GT(colors.size(), 20);

  // During a drag the last picture moves by the offset over white.
  const int dx = 17, dy = -9;
  form->SetDragOffset(dx, dy);
  form->repaint();
  // The paint may come from the event loop rather than the repaint call.
  for (int wait = 0; wait < 40 && form->MapImage()->pixel(5, form->MapImage()->height() - 3) != 0xFFFFFFFFu; wait++)
    Settle(50);
  engine = form->GetFramework()->MapBitmap(result);
  ASSERT_NE(engine, nullptr);
  // The view makes its image anew when its size changes (a late layout of
  // its window): look at the one it holds now.
  const QImage& dragged = *form->MapImage();
  ASSERT_EQ(dragged.width(), int(engine->Width()));
  ASSERT_EQ(dragged.height(), int(engine->Height()));
  EXPECT_EQ(dragged.pixel(5, dragged.height() - 3), 0xFFFFFFFFu);
  differing = 0;
  for (int y = 20; y < dragged.height() - 20; y += 7)
    for (int x = 0; x < dragged.width() - dx; x += 5)
      if (dragged.pixel(x + dx, y + dy) != DrawTestArgb(*engine, x, y)) differing++;
  EXPECT_EQ(differing, 0);
  form->SetDragOffset(0, 0);
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(MapFormDrawTest, FixedLabelsSetTheEnginesLabelRate) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown();
  ASSERT_NE(form, nullptr);
  VeldspireCore::Framework& framework = *form->GetFramework();
  EXPECT_TRUE(framework.AnimateTransitions());
  for (bool fixed : {true, false, true}) {
    form->EnableFixedLabels(fixed);
    EXPECT_EQ(form->FixedLabels(), fixed);
    EXPECT_EQ(framework.FixedLabels(), fixed);
    EXPECT_EQ(framework.LabelFPS(), fixed ? 10.0 : 2.0);
  }
}

TEST_F(MapFormDrawTest, MainWindowWithTheTownMatchesItsReviewedImage) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown();
  ASSERT_NE(form, nullptr);
  // The X server's picture, as the run command captures it: a grab of the
  // widget alone can miss the view's painting.
  m_window->repaint();
  Settle(200);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(m_window->winId()).toImage();
  ASSERT_EQ(shot.size(), QSize(800, 600));
  EXPECT_TRUE(VeldspireTest::MatchesReviewedImage(BitmapOfImage(shot), "tests/app/render/main_window"));
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}
