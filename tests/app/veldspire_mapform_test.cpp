// The map view: its engine, size in device pixels, changes of screen and
// the saved view.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QWindow>
#include <cmath>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_view_state.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;

class MapFormTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TModalAnswerer welcome;
    m_window = std::make_unique<MainWindow>(QStringList({"zure", "-x"}), nullptr);
    m_window->resize(800, 600);
    m_window->show();
  }
  void TearDown() override {
    m_window.reset();
    AppTest::TearDown();
  }
  MapForm* OpenTown(const std::vector<QString>& names) {
    m_window->LoadMap(names, nullptr, nullptr, nullptr);
    Settle();
    QList<QMdiSubWindow*> windows = m_window->Ui().mdiArea->subWindowList();
    return windows.isEmpty() ? nullptr : qobject_cast<MapChildWindow*>(windows[0])->Form();
  }
  static QSize EngineSize(MapForm& form) {
    VeldspireCore::ViewState state = form.GetFramework()->ViewState();
    return {state.Width, state.Height};
  }
  std::unique_ptr<MainWindow> m_window;
};

TEST_F(MapFormTest, EngineAndImageHaveTheViewsSizeInDevicePixels) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown({SampleTownName()});
  ASSERT_NE(form, nullptr);
  const double ratio = form->devicePixelRatioF();
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(ratio, 2.0);
  }
  const QSize device(int(std::lround(form->width() * ratio)), int(std::lround(form->height() * ratio)));
  EXPECT_EQ(EngineSize(*form), device);
  EXPECT_EQ(form->MapImage()->size(), device);
  EXPECT_EQ(form->windowTitle().isEmpty(), false);

  // A resize to nothing leaves both alone.
  QResizeEvent empty(QSize(0, 0), form->size());
  QCoreApplication::sendEvent(form, &empty);
  EXPECT_EQ(EngineSize(*form), device);
  EXPECT_EQ(form->MapImage()->size(), device);

  // A change of screen to the ratio already held changes nothing; calling
  // it directly keeps the image the engine's size, so a paint copies in
  // bounds.
  form->ScreenChanged();
  EXPECT_EQ(EngineSize(*form), form->MapImage()->size());
  form->repaint();
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(MapFormTest, SecondMapThatFailsLeavesTheFirst) {
  TModalAnswerer answerer;
  QString missing = m_folder.filePath("missing.vdm1");
  MapForm* form = OpenTown({SampleTownName(), missing + ",key"});
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->MapFileNames(), std::vector<QString>{SampleTownName()});
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("cannot open map " + missing + ": "));
  EXPECT_FALSE(answerer.Boxes()[0].text.contains(",key"));
}

TEST_F(MapFormTest, SetViewBringsTheControlsInLine) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown({SampleTownName()});
  ASSERT_NE(form, nullptr);
  auto* slider = form->findChild<QSlider*>("perspective_slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(slider->isHidden());
  VeldspireCore::ViewState state = form->GetFramework()->ViewState();
  state.Perspective = true;
  state.PerspectiveParameters.DeclinationDegrees = 50;
  form->SetView(state);
  EXPECT_FALSE(slider->isHidden());
  EXPECT_EQ(slider->value(), 50);
  EXPECT_TRUE(m_window->Ui().actionPerspective_View->isChecked());
  state.Perspective = false;
  form->SetView(state);
  EXPECT_TRUE(slider->isHidden());
  EXPECT_FALSE(m_window->Ui().actionPerspective_View->isChecked());

  // Switched off the view draws in software; it switches on again while it
  // has its renderer.
  DrawInSoftware(*m_window);
  EXPECT_FALSE(form->GraphicsAcceleration());
  form->SetGraphicsAcceleration(true);
  EXPECT_TRUE(form->GraphicsAcceleration());
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapFormTest, MenuSwitchesReachTheCurrentView) {
  TModalAnswerer answerer;
  MapForm* form = OpenTown({SampleTownName()});
  ASSERT_NE(form, nullptr);
  Ui_MainWindow& ui = m_window->Ui();
  ui.actionScale->setChecked(true);
  EXPECT_TRUE(form->DrawScale());
  ui.actionNight_Mode->trigger();
  EXPECT_TRUE(form->NightMode());
  EXPECT_EQ(ui.actionMonochrome->isChecked(), form->Monochrome());
  ui.actionMonochrome->trigger();
  EXPECT_EQ(ui.actionNight_Mode->isChecked(), form->NightMode());
  ui.actionMetric_Units->setChecked(false);
  EXPECT_FALSE(form->GetFramework()->MetricUnits());
  ui.actionEnable_debug_layers->setChecked(true);
  EXPECT_TRUE(form->DebugLayers());
  form->SetRotation(45);
  EXPECT_TRUE(ui.actionNorth_Up->isEnabled());
  ui.actionNorth_Up->trigger();
  EXPECT_EQ(form->GetFramework()->Rotation(), 0);
  EXPECT_FALSE(ui.actionNorth_Up->isEnabled());
}

// Reads how many receivers a window's screenChanged signal has (QObject
// keeps the count to its subclasses): through a pointer to the member,
// which a subclass may take, so that the window is not treated as an
// object of a type it is not.
class ScreenSignalProbe : public QWindow {
 public:
  static int Receivers(QWindow& window) {
    int (QObject::*const receiversOf)(const char*) const = &ScreenSignalProbe::receivers;
    return (window.*receiversOf)(SIGNAL(screenChanged(QScreen*)));
  }
};

// Changes of screen reach one view of the process. Once that view is
// closed, the next view resized takes its place: it follows a change of
// screen, and the window still has one such connection.
TEST_F(MapFormTest, ClosingTheWatchingViewLeavesChangesOfScreenToTheNext) {
  TModalAnswerer answerer;
  m_window->LoadMap({SampleTownName()}, nullptr, nullptr, nullptr);
  Settle();
  m_window->LoadMap({TownCopy(m_folder, "second.vdm1")}, nullptr, nullptr, nullptr);
  Settle();
  QList<QMdiSubWindow*> windows = m_window->Ui().mdiArea->subWindowList();
  ASSERT_EQ(windows.size(), 2);
  QPointer<MapForm> first = qobject_cast<MapChildWindow*>(windows[0])->Form();
  MapForm* second = qobject_cast<MapChildWindow*>(windows[1])->Form();
  ASSERT_TRUE(first && second);
  QWindow* handle = m_window->windowHandle();
  ASSERT_NE(handle, nullptr);
  // Qt's own receivers and the first view.
  const int before = ScreenSignalProbe::Receivers(*handle);

  windows[0]->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(first.isNull());
  EXPECT_EQ(ScreenSignalProbe::Receivers(*handle), before - 1);
  for (int step = 0; step < 3; step++) {
    windows[1]->resize(windows[1]->size() + QSize(20, 10));
    Settle();
    EXPECT_EQ(ScreenSignalProbe::Receivers(*handle), before) << step;
  }

  // Across screens: the view has the ratio of its screen, and the engine and
  // image its size in device pixels there.
  for (QScreen* screen : QGuiApplication::screens()) {
    handle->setScreen(screen);
    Q_EMIT handle->screenChanged(screen);
    Settle();
    const double ratio = second->devicePixelRatioF();
    EXPECT_EQ(second->DevicePixelRatio(), ratio);
    const QSize device(int(std::lround(second->width() * ratio)), int(std::lround(second->height() * ratio)));
    EXPECT_EQ(EngineSize(*second), device);
    EXPECT_EQ(second->MapImage()->size(), device);
  }
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}
