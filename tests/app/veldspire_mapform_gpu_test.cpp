// The map view drawing on the GPU in the real main window: its frame
// against the software picture, the Graphics Acceleration command, a
// renderer that cannot be made, several views and their closing, dragging
// and zooming, 3D buildings in perspective and the location icon of the
// simulated navigation.
#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "support/veldspire_font_fixtures.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"
#include "veldspire_mapform_routing_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

namespace {

// The threads of the process.
size_t GpuTestThreads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count++;
  return count;
}

// Whether the view's renderer has built every tile and label set its
// frames asked for.
bool RendererIdle(const MapForm& form) {
  const CQtMapRenderer* renderer = form.MapRenderer();
  if (!renderer || !renderer->Server()) return false;
  CVectorTileServer& server = *renderer->Server();
  return server.TileTasks().Idle() && server.LabelTasks().Idle();
}

// Draws frames of the view until its renderer is idle after a frame, then
// lets the labels fade in; false after the time-out, which only guards
// against a view that never settles: a first view of the process under the
// sanitizers on a loaded machine takes more than half a minute.
bool DrawUntilSettled(MapForm& form, int timeoutMs = 180000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int idleFrames = 0;
  while (std::chrono::steady_clock::now() < end) {
    form.grabFramebuffer();
    AppTest::Settle(40);
    idleFrames = RendererIdle(form) ? idleFrames + 1 : 0;
    if (idleFrames >= 12) return true;
  }
  return false;
}

// The rectangles of the labels the software path places in the view, in
// device pixels.
class TLabelRects : public MLabelHandler {
 public:
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    rects.push_back(QRect(int(topLeft.x), int(topLeft.y), int(bitmap.Width()), int(bitmap.Height())));
  }
  std::vector<QRect> rects;
};

bool ChannelsApart(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
         std::abs(qBlue(a) - qBlue(b)) > tolerance;
}

// The pixels of `region` where two pictures are more than 24/255 apart in
// a channel, with every pixel left out whose eight neighbours are not all
// apart too (erosion by one pixel): what remains are differences larger
// than an edge.
std::vector<QPoint> ErodedDifferences(const QImage& a, const QImage& b, const QRect& region) {
  const int w = region.width();
  const int h = region.height();
  std::vector<uint8_t> apart(size_t(w) * size_t(h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      apart[size_t(y) * size_t(w) + size_t(x)] =
          ChannelsApart(a.pixel(region.x() + x, region.y() + y), b.pixel(region.x() + x, region.y() + y), 24);
  std::vector<QPoint> kept;
  for (int y = 1; y + 1 < h; y++)
    for (int x = 1; x + 1 < w; x++) {
      bool all = true;
      for (int dy = -1; dy <= 1 && all; dy++)
        for (int dx = -1; dx <= 1 && all; dx++) all = apart[size_t(y + dy) * size_t(w) + size_t(x + dx)] != 0;
      if (all) kept.push_back(QPoint(region.x() + x, region.y() + y));
    }
  return kept;
}

// A frame drawn by the view's renderer.
QImage Frame(MapForm& form) { return form.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

// With VELDSPIRE_APP_SHOTS set, a picture into that folder.
void SaveGpuShot(const QImage& image, const char* name) {
  const QByteArray folder = qgetenv("VELDSPIRE_APP_SHOTS");
  if (!folder.isEmpty()) image.save(QString::fromUtf8(folder) + "/" + name);
}

// The engine's colour (0xAABBGGRR) as Qt's.
QRgb EngineColorToQt(uint32_t color) {
  return qRgb(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

}  // namespace

class MapFormGpuTest : public AppTest {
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
  // Opens a map in a window of its own and waits until its view draws on
  // the GPU; null when it does not.
  MapForm* OpenOnGpu(const QString& map) {
    m_window->LoadMap({map}, nullptr, nullptr, nullptr);
    auto* child = qobject_cast<MapChildWindow*>(m_window->Ui().mdiArea->activeSubWindow());
    if (!child) return nullptr;
    for (int i = 0; i < 200 && !child->Form()->GraphicsAcceleration(); i++) Settle(10);
    return child->Form()->GraphicsAcceleration() ? child->Form() : nullptr;
  }
  // Opens a map on the GPU (transitions off unless `animate`) and draws
  // until its renderer settles; null, with the failure noted, when it does
  // not draw on the GPU or does not settle.
  MapForm* OpenSettled(const QString& map, bool animate = true) {
    MapForm* form = OpenOnGpu(map);
    if (!form) {
      ADD_FAILURE() << "the view does not draw on the GPU";
      return nullptr;
    }
    if (!animate) form->GetFramework()->SetAnimateTransitions(false);
    if (!DrawUntilSettled(*form)) {
      ADD_FAILURE() << "the view's renderer does not settle";
      return nullptr;
    }
    return form;
  }
  // No message box was shown.
  static void ExpectNoBoxes(const TModalAnswerer& answerer) {
    for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
  }
  // The X server's picture of the main window, as the run command's
  // capture takes it.
  QImage Screenshot() {
    m_window->repaint();
    Settle(300);
    return QGuiApplication::primaryScreen()
        ->grabWindow(m_window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  QAction& AccelerationAction() const { return *m_window->Ui().actionGraphics_Acceleration; }
  std::unique_ptr<MainWindow> m_window;
};

// On the sample town at a whole-zoom scale with flat buildings, the GPU
// frame and the software picture of the main window differ only at edges
// and where labels stand; both show land, water, a street and a label.
// The command switches between them, its mark showing the state.
TEST_F(MapFormGpuTest, GpuFrameMatchesTheSoftwarePictureAndTheCommandSwitchesBetweenThem) {
  TModalAnswerer answerer;
  MapForm* form = OpenOnGpu(SampleTownName());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(AccelerationAction().isChecked());
  ASSERT_NE(form->MapRenderer(), nullptr);
  Framework& engine = *form->GetFramework();
  ASSERT_FALSE(form->Draw3DBuildings());
  CVectorTileServer& server = *form->MapRenderer()->Server();
  const double zoom = std::round(server.ZoomLevelFromScaleDenominator(engine.ViewState().ScaleDenominator));
  ASSERT_EQ(engine.SetScaleDenominator(server.ScaleDenominatorFromZoomLevel(zoom)), KErrorNone);
  ASSERT_TRUE(DrawUntilSettled(*form));
  const QImage gpu = Screenshot();
  SaveGpuShot(gpu, "gpu_main_window.png");

  // Off: the software picture, drawn by the paint event into the image.
  AccelerationAction().trigger();
  EXPECT_FALSE(form->GraphicsAcceleration());
  EXPECT_FALSE(AccelerationAction().isChecked());
  const QImage software = Screenshot();
  SaveGpuShot(software, "software_main_window.png");
  ASSERT_EQ(gpu.size(), software.size());

  // Differences beyond edges lie in label rectangles (grown by two pixels
  // for their halos), but for what the GPU draws otherwise: it runs a dash
  // pattern from a line's first point, where the software painter starts it
  // again where the line enters the area it loads around the view (the
  // railway and the paths that reach out of the view to the west), and it
  // draws every bridge side that the software painter leaves out under
  // labels and higher bridges (132 pixels outside labels at this view, most
  // of them the railway's dashes west of the halt's name, which starts
  // beside its icon).
  const QPoint origin = form->mapTo(m_window.get(), QPoint(0, 0));
  const QRect view(origin, form->size());
  TLabelRects labels;
  ASSERT_EQ(engine.DrawLabelsToLabelHandler(labels), KErrorNone);
  EXPECT_GT(labels.rects.size(), 5u);
  int outside = 0;
  for (const QPoint& p : ErodedDifferences(gpu, software, view)) {
    const QPoint local = p - origin;
    const bool inLabel = std::any_of(labels.rects.begin(), labels.rects.end(),
                                     [&](const QRect& r) { return r.adjusted(-2, -2, 2, 2).contains(local); });
    // The rotation dial floats over both in the same place.
    if (!inLabel && outside++ < 5) std::printf("differs beyond an edge at %d,%d\n", local.x(), local.y());
  }
  std::printf("%d pixels differ beyond edges outside labels\n", outside);
  EXPECT_LE(outside, 170) << "see gpu_main_window.png and software_main_window.png in VELDSPIRE_APP_SHOTS";

  // The probes of the run command's picture hold in both: land, water, a
  // street and a label's dark text, each as a colour the view shows.
  for (const QImage* shot : {&gpu, &software}) {
    const char* what = shot == &gpu ? "GPU" : "software";
    QSet<QRgb> colours;
    for (int y = view.top(); y <= view.bottom(); y++)
      for (int x = view.left(); x <= view.right(); x++) colours.insert(shot->pixel(x, y));
    EXPECT_GT(colours.size(), 50) << what;
    // Land #f2efe9, water #aad3df, a residential street (white), label
    // text (near black).
    for (const QRgb probe : {qRgb(0xf2, 0xef, 0xe9), qRgb(0xaa, 0xd3, 0xdf), qRgb(0xff, 0xff, 0xff)}) {
      const bool found =
          std::any_of(colours.begin(), colours.end(), [&](QRgb c) { return !ChannelsApart(c, probe, 3); });
      EXPECT_TRUE(found) << what << ": no pixel of " << std::hex << probe;
    }
    const bool text = std::any_of(colours.begin(), colours.end(),
                                  [](QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; });
    EXPECT_TRUE(text) << what << ": no label text";
  }

  // On again: the GPU draws, frame after frame from the timer (15 frames
  // in half a second; a loaded machine may take longer for the first few).
  AccelerationAction().trigger();
  EXPECT_TRUE(form->GraphicsAcceleration());
  EXPECT_TRUE(AccelerationAction().isChecked());
  int frames = 0;
  const QMetaObject::Connection counting =
      QObject::connect(form, &QOpenGLWidget::frameSwapped, form, [&] { frames++; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 5000)) << frames << " frames";
  QObject::disconnect(counting);
  ASSERT_TRUE(DrawUntilSettled(*form));
  const QImage again = Screenshot();
  EXPECT_TRUE(ErodedDifferences(again, gpu, view).empty());
  ExpectNoBoxes(answerer);
}

// A framework whose engine cannot be copied: the renderer cannot be made,
// the view says so with the code and draws in software.
TEST_F(MapFormGpuTest, ARendererThatCannotBeMadeLeavesTheViewInSoftware) {
  TModalAnswerer answerer;
  MapSettings settings;
  auto* child = new MapChildWindow(m_window->Ui().mdiArea, *m_window, {SampleTownName()}, settings);
  MapForm* form = child->Form();
  ASSERT_NE(form->GetFramework(), nullptr);
  std::vector<std::unique_ptr<VeldspireTest::FakeTypeface>> typefaces;
  typefaces.push_back(std::make_unique<VeldspireTest::FakeTypeface>("Fake", 0, "abc"));
  VeldspireTest::LoadFakeTypefaces(*form->GetFramework()->Engine()->Engine(), std::move(typefaces));
  Result copyError;
  ASSERT_EQ(form->GetFramework()->Engine()->Copy(copyError, true), nullptr);
  ASSERT_NE(copyError, KErrorNone);

  m_window->Ui().mdiArea->addSubWindow(child);
  child->show();
  Settle(300);
  EXPECT_EQ(form->MapRenderer(), nullptr);
  EXPECT_FALSE(form->GraphicsAcceleration());
  ASSERT_EQ(answerer.CountContaining("cannot create map renderer: graphics acceleration not available"), 1u);
  const QString text = answerer.Boxes()[0].text;
  EXPECT_TRUE(text.contains(QString("(error code %1)").arg(int(copyError.Code())))) << text.toStdString();
  // Switching on does nothing without a renderer.
  form->SetGraphicsAcceleration(true);
  EXPECT_FALSE(form->GraphicsAcceleration());
  // The software picture is painted.
  form->repaint();
  Result result;
  const BitmapView* engine = form->GetFramework()->MapBitmap(result);
  ASSERT_NE(engine, nullptr);
  const QImage& image = *form->MapImage();
  int differing = 0;
  for (int y = 0; y < image.height(); y += 5)
    for (int x = 0; x < image.width(); x += 5) {
      const uint8_t* p = engine->Row(uint32_t(y)) + size_t(x) * 4;
      differing += image.pixel(x, y) != qRgba(p[3], p[2], p[1], p[0]) ? 1 : 0;
    }
  EXPECT_EQ(differing, 0);
}

// Two views on the GPU, each with its own context: closing the later one
// leaves the first drawing as before.
TEST_F(MapFormGpuTest, ClosingTheLaterOfTwoViewsLeavesTheFirstDrawing) {
  TModalAnswerer answerer;
  MapForm* first = OpenSettled(SampleTownName());
  ASSERT_NE(first, nullptr);
  QMdiSubWindow* firstWindow = m_window->Ui().mdiArea->activeSubWindow();
  const QImage before = Frame(*first);
  MapForm* second = OpenSettled(TownCopy(m_folder, "second.vdm1"));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  m_window->Ui().mdiArea->activeSubWindow()->close();
  Settle(200);
  ASSERT_EQ(m_window->Ui().mdiArea->subWindowList().size(), 1);

  m_window->Ui().mdiArea->setActiveSubWindow(firstWindow);
  ASSERT_TRUE(first->GraphicsAcceleration());
  ASSERT_TRUE(DrawUntilSettled(*first));
  const QImage after = Frame(*first);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(ErodedDifferences(after, before, after.rect()).empty());
  // And it follows its view: moved by 40 pixels, its frame moves.
  first->GetFramework()->Pan(40, 0);
  ASSERT_TRUE(DrawUntilSettled(*first));
  const QImage moved = Frame(*first);
  int same = 0, total = 0;
  for (int y = 10; y < moved.height() - 10; y += 4)
    for (int x = 10; x + 40 < moved.width() - 10; x += 4, total++)
      same += !ChannelsApart(moved.pixel(x, y), after.pixel(x + 40, y), 24) ? 1 : 0;
  EXPECT_GT(same, total * 9 / 10);
  ExpectNoBoxes(answerer);
}

// Closing a view whose tiles are being built returns once they are done,
// and none of its threads is left.
TEST_F(MapFormGpuTest, ClosingAViewWhileItsTilesAreBuiltLeavesNoThread) {
  TModalAnswerer answerer;
  // A first view made and closed: what the GL driver keeps for the process
  // is made before the count.
  ASSERT_NE(OpenSettled(SampleTownName()), nullptr);
  m_window->Ui().mdiArea->closeAllSubWindows();
  Settle(200);
  const size_t threads = GpuTestThreads();

  MapForm* form = OpenOnGpu(SampleTownName());
  ASSERT_NE(form, nullptr);
  form->grabFramebuffer();
  // On a slow machine the town's few tiles may all be built by the time of
  // the first frame: a level nearer asks for tiles not built yet.
  for (int nearer = 0; nearer < 5 && RendererIdle(*form); nearer++) {
    Framework& engine = *form->GetFramework();
    ASSERT_EQ(engine.SetScaleDenominator(engine.ViewState().ScaleDenominator / 2), KErrorNone);
    form->grabFramebuffer();
  }
  EXPECT_FALSE(RendererIdle(*form)) << "tiles are being built";
  m_window->Ui().mdiArea->closeAllSubWindows();
  Settle(200);
  EXPECT_TRUE(m_window->Ui().mdiArea->subWindowList().isEmpty());
  // None of the view's threads is left; a thread of the driver or of Qt
  // that was still there at the first count may have ended since.
  EXPECT_LE(GpuTestThreads(), threads);
  ExpectNoBoxes(answerer);
}

// A drag on the GPU moves the map with the pointer as it goes.
TEST_F(MapFormGpuTest, ADragMovesTheMapWithThePointer) {
  TModalAnswerer answerer;
  MapForm* form = OpenSettled(SampleTownName());
  ASSERT_NE(form, nullptr);
  Framework& engine = *form->GetFramework();
  const QImage still = Frame(*form);
  const QPoint from(300, 200);
  const QPoint to(345, 232);
  Result result;
  const PointFP grabbed = engine.ConvertPoint(result, PointFP(from.x(), from.y()), CoordType::Display, CoordType::Map);
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(form, QPoint(320, 210));
  QTest::mouseMove(form, to);
  // The engine's view follows at once.
  PointFP shown = engine.ConvertPoint(result, grabbed, CoordType::Map, CoordType::Display);
  EXPECT_NEAR(shown.x, to.x(), 1.0);
  EXPECT_NEAR(shown.y, to.y(), 1.0);
  ASSERT_TRUE(DrawUntilSettled(*form));
  const QImage dragged = Frame(*form);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, to);
  shown = engine.ConvertPoint(result, grabbed, CoordType::Map, CoordType::Display);
  EXPECT_NEAR(shown.x, to.x(), 1.0);
  EXPECT_NEAR(shown.y, to.y(), 1.0);
  const QPoint offset = to - from;
  int same = 0, total = 0;
  for (int y = 20; y + offset.y() < still.height() - 20; y += 4)
    for (int x = 20; x + offset.x() < still.width() - 20; x += 4, total++)
      same += !ChannelsApart(dragged.pixel(x + offset.x(), y + offset.y()), still.pixel(x, y), 24) ? 1 : 0;
  EXPECT_GT(same, total * 9 / 10);
  ExpectNoBoxes(answerer);
}

// Zooming in one level at a time from a settled view, ancestors stand in
// for the tiles not yet built: no frame shows the outline colour's
// background inside the map's extent.
TEST_F(MapFormGpuTest, ZoomingInShowsNoBackgroundInsideTheMap) {
  TModalAnswerer answerer;
  MapForm* form = OpenSettled(SampleTownName(), false);
  ASSERT_NE(form, nullptr);
  Framework& engine = *form->GetFramework();
  const QRgb outline = EngineColorToQt(uint32_t(engine.OutlineColor()));
  // The view lies inside the town's extent: every pixel of it is map.
  auto backgroundPixels = [&](const QImage& frame) {
    int count = 0;
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2) count += frame.pixel(x, y) == outline ? 1 : 0;
    return count;
  };
  const int settled = backgroundPixels(Frame(*form));
  const QPoint centre(form->width() / 2, form->height() / 2);
  int frames = 0;
  for (int level = 0; level < 3; level++) {
    // Two notches of the wheel: one zoom level.
    for (int notch = 0; notch < 2; notch++) {
      QWheelEvent wheel(centre, form->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(form, &wheel);
    }
    do {
      const QImage frame = Frame(*form);
      frames++;
      EXPECT_LE(backgroundPixels(frame), settled + 16) << "level " << level << ", frame " << frames;
      Settle(15);
    } while (!RendererIdle(*form) && frames < 2000);
  }
  EXPECT_GT(frames, 3);
  ExpectNoBoxes(answerer);
}

// 3D buildings in perspective stand up from the map: their walls show,
// shaded darker than their roofs, where the flat view shows none.
TEST_F(MapFormGpuTest, BuildingsInPerspectiveShowTheirWalls) {
  TModalAnswerer answerer;
  MapForm* form = OpenOnGpu(SampleTownName());
  ASSERT_NE(form, nullptr);
  Framework& engine = *form->GetFramework();
  engine.SetAnimateTransitions(false);
  ASSERT_EQ(engine.SetScaleDenominator(4000), KErrorNone);
  m_window->Ui().actionPerspective_View->trigger();
  ASSERT_TRUE(form->Perspective());
  ASSERT_TRUE(DrawUntilSettled(*form));
  const QImage flat = Frame(*form);
  m_window->Ui().action3D_Buildings->trigger();
  ASSERT_TRUE(form->Draw3DBuildings());
  ASSERT_TRUE(DrawUntilSettled(*form));
  const QImage raised = Frame(*form);
  SaveGpuShot(flat, "gpu_flat_buildings.png");
  SaveGpuShot(raised, "gpu_3d_buildings.png");
  // Walls: colours of the raised view that the flat one does not have.
  QSet<QRgb> flatColours;
  for (int y = 0; y < flat.height(); y++)
    for (int x = 0; x < flat.width(); x++) flatColours.insert(flat.pixel(x, y));
  int wallPixels = 0;
  for (int y = 0; y < raised.height(); y++)
    for (int x = 0; x < raised.width(); x++) wallPixels += flatColours.contains(raised.pixel(x, y)) ? 0 : 1;
  EXPECT_GT(wallPixels, 500);
  ExpectNoBoxes(answerer);
}

class MapFormGpuNavigationTest : public MapFormRoutingTest {
 protected:
  void ShiftClick(double east, double north) {
    const PointFP display = DisplayPointOf(TownPoint(east, north));
    QTest::mouseClick(m_form, Qt::LeftButton, Qt::ShiftModifier, QPoint(int(display.x), int(display.y)));
    Settle();
  }
  // The pixels near a point that differ from the frame without the icon.
  static std::vector<QPoint> Icon(const QImage& frame, const QImage& without, const QPoint& at) {
    std::vector<QPoint> pixels;
    for (int dy = -40; dy <= 40; dy++)
      for (int dx = -40; dx <= 40; dx++) {
        const QPoint p = at + QPoint(dx, dy);
        if (frame.rect().contains(p) && ChannelsApart(frame.pixel(p), without.pixel(p), 24))
          pixels.push_back(QPoint(dx, dy));
      }
    return pixels;
  }
};

// A simulated fix shows the location icon at its place, turned by the
// heading of the movement: the same place reached from the north and from
// the south shows the icon turned by half a turn.
TEST_F(MapFormGpuNavigationTest, ASimulatedFixShowsTheLocationIconTurnedByTheHeading) {
  TModalAnswerer answerer;
  m_window->Ui().actionGraphics_Acceleration->trigger();
  ASSERT_TRUE(m_form->GraphicsAcceleration());
  Engine().SetAnimateTransitions(false);
  m_window->Ui().actionSimulate_Routing->trigger();
  SetStart(answerer, 400, 1000);
  SetEnd(answerer, 400, 500);
  ASSERT_TRUE(WaitForRoute());
  ASSERT_TRUE(DrawUntilSettled(*m_form));
  const QImage without = Frame(*m_form);
  const PointFP fix = DisplayPointOf(TownPoint(400, 800));
  const QPoint at(int(fix.x), int(fix.y));

  std::vector<std::vector<QPoint>> icons;
  for (double from : {900.0, 700.0}) {
    ShiftClick(400, from);
    ShiftClick(400, 800);
    ASSERT_TRUE(DrawUntilSettled(*m_form));
    icons.push_back(Icon(Frame(*m_form), without, at));
  }
  ASSERT_GT(icons[0].size(), 30u) << "the icon shows at the fix";
  ASSERT_GT(icons[1].size(), 30u);
  // The style's arrow has its notch at the fix and points the way of the
  // movement: down (south) arriving from the north, up arriving from the
  // south.
  for (size_t i = 0; i < icons.size(); i++) {
    double cx = 0, cy = 0;
    for (const QPoint& p : icons[i]) cx += p.x(), cy += p.y();
    cx /= double(icons[i].size());
    cy /= double(icons[i].size());
    EXPECT_NEAR(cx, 0, 6) << i;
    EXPECT_NEAR(i == 0 ? cy : -cy, 12, 8) << i;
  }
  // Turned half a turn: each pixel of one is, turned about the fix, a pixel
  // of the other; the icon itself is not so symmetric.
  const QSet<QPoint> second(icons[1].begin(), icons[1].end());
  int turned = 0, unturned = 0;
  for (const QPoint& p : icons[0]) {
    turned += second.contains(-p) || second.contains(-p + QPoint(1, 0)) || second.contains(-p + QPoint(0, 1)) ||
                      second.contains(-p + QPoint(1, 1))
                  ? 1
                  : 0;
    unturned += second.contains(p) ? 1 : 0;
  }
  EXPECT_GT(turned, int(icons[0].size()) * 8 / 10);
  EXPECT_LT(unturned, turned);
  SaveGpuShot(Frame(*m_form), "gpu_location_icon.png");
}
