/*
 * Drives the main window as a user would and records what comes back. SetUp hooks the status bar
 * and the first view, so messages and route events gather in members while a test clicks. A test
 * turns metres into map units with TownPoint, and RightClick turns those into a mouse position and
 * answers the place dialog; WaitForRoute then polls the status bar. These helpers work on whatever
 * view m_form names at the time, while route events are counted for the first view alone.
 */
#include "veldspire_mapform_routing_fixture.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <cmath>

#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "routedialog.h"
#include "town/veldspire_sample_town.h"
#include "ui_mainwindow.h"
#include "ui_routedialog.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

#if defined(VELDSPIRE_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
#endif

namespace {

// Counts the route events an object receives. The route event is made on the
// routing thread and handed over through Qt's event queue, which
// ThreadSanitizer cannot see; the view marks the hand-off, and so does this
// filter, which reads the event before the view does.
class TRouteEventCounter : public QObject {
 public:
  // Keeps a reference, so the counter passed in must outlive the filter.
  explicit TRouteEventCounter(int& count) : m_count(count) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
#if defined(VELDSPIRE_THREAD_SANITIZER)
    // Must come before the event's type is read below, or that read would itself be reported as a
    // race.
    __tsan_acquire(event);
#endif
    if (event->type() == QEvent::Type(MapForm::KRouteResultEvent)) m_count++;
    // The base filter returns false, so the counted event still reaches the view.
    return QObject::eventFilter(watched, event);
  }

 private:
  int& m_count;
};

}  // namespace

void MapFormRoutingTest::SetUp() {
  TownViewTest::SetUp();
  if (!m_form) return;
  // Tests may point m_form at another view; this keeps the way back to the first.
  m_first = m_form;
  CentreView();
  // Clearing the status bar also emits messageChanged, with an empty text, which is left out of
  // the list.
  QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged, m_window.get(), [this](const QString& text) {
    if (!text.isEmpty()) m_messages << text;
  });
  m_eventCounter = std::make_unique<TRouteEventCounter>(m_routeEvents);
  m_form->installEventFilter(m_eventCounter.get());
}

void MapFormRoutingTest::TearDown() {
  // The window goes first, while the filter and the message list its signals write to still exist.
  m_window.reset();
  m_eventCounter.reset();
  TownViewTest::TearDown();
}

void MapFormRoutingTest::CentreView() {
  const PointFP centre = TownPoint(500, 0);
  Engine().SetScaleDenominator(40000);
  Engine().SetViewCenter(centre.x, centre.y, CoordType::Map);
  Settle();
}

Ui_MainWindow& MapFormRoutingTest::Ui() const { return m_window->Ui(); }

Framework& MapFormRoutingTest::Engine() const { return *m_form->GetFramework(); }

double MapFormRoutingTest::Ratio() const { return m_form->DevicePixelRatio(); }

PointFP MapFormRoutingTest::TownPoint(double east, double north) const {
  // A degree of longitude shrinks with the cosine of the latitude, a degree of latitude hardly
  // changes: 1105.74 m north is 0.01 degrees anywhere.
  const double eastScale = 1 / (111320.0 * std::cos(VeldspireTest::KSampleTownLatitude * M_PI / 180));
  Result result;
  return Engine().ConvertPoint(result,
                               PointFP(VeldspireTest::KSampleTownLongitude + east * eastScale,
                                       VeldspireTest::KSampleTownLatitude + north / 110574.0),
                               CoordType::Degree, CoordType::Map);
}

PointFP MapFormRoutingTest::DisplayPointOf(const PointFP& map) const {
  Result result;
  return Engine().ConvertPoint(result, map, CoordType::Map, CoordType::Display);
}

void MapFormRoutingTest::RightClick(TModalAnswerer& answerer, const PointFP& map,
                                    std::function<void(RouteDialog&)> handler) {
  int shown = 0;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto* place = dynamic_cast<RouteDialog*>(&dialog);
    if (!place) {
      dialog.reject();
      return;
    }
    shown++;
    handler(*place);
  });
  const PointFP display = DisplayPointOf(map);
  // Display points are in device pixels but Qt's mouse positions are not: at a ratio of 2, display
  // x 301 is clicked at 150.
  QTest::mouseClick(m_form, Qt::RightButton, {}, QPoint(int(display.x / Ratio()), int(display.y / Ratio())));
  // The handler refers to locals of this call, so it must be removed before they go out of scope.
  answerer.SetDialogHandler(nullptr);
  EXPECT_EQ(shown, 1);
}

void MapFormRoutingTest::SetStart(TModalAnswerer& answerer, double east, double north, bool settle) {
  RightClick(answerer, TownPoint(east, north), [](RouteDialog& dialog) {
    dialog.ui->setStartOfRoute->click();
    dialog.accept();
  });
  if (settle) Settle();
}

void MapFormRoutingTest::SetEnd(TModalAnswerer& answerer, double east, double north, bool settle) {
  RightClick(answerer, TownPoint(east, north), [](RouteDialog& dialog) {
    dialog.ui->setEndOfRoute->click();
    dialog.accept();
  });
  if (settle) Settle();
}

// True means only that the message is gone: a failed route ends the wait too, and so does a call
// made before any calculation has been announced.
bool MapFormRoutingTest::WaitForRoute(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (m_window->statusBar()->currentMessage() == "calculating route...") {
    if (timer.elapsed() > milliseconds) return false;
    Settle(10);
  }
  Settle(20);
  return true;
}

std::vector<std::unique_ptr<MapObject>> MapFormRoutingTest::InLayer(const char* layer) const {
  std::vector<std::unique_ptr<MapObject>> objects;
  FindParam param;
  param.Layers = String(layer);
  param.TimeOut = 0;
  Engine().Find(objects, param);
  return objects;
}

QStringList MapFormRoutingTest::ProfileItems() const {
  QStringList texts;
  for (QAction* action : m_window->RouteProfileActions()) texts << action->text();
  return texts;
}

void MapFormRoutingTest::ActivateWindowOf(MapForm* form) {
  for (QMdiSubWindow* sub : Ui().mdiArea->subWindowList())
    if (auto* child = qobject_cast<MapChildWindow*>(sub); child && child->Form() == form)
      Ui().mdiArea->setActiveSubWindow(sub);
  Settle(20);
}

QImage MapFormRoutingTest::Picture() const {
  Settle(30);
  m_form->repaint();
  return m_form->MapImage()->convertToFormat(QImage::Format_RGB32);
}

bool MapFormRoutingTest::RouteBlueNear(const QImage& picture, const PointFP& point, int reach) {
  const int cx = int(std::lround(point.x));
  const int cy = int(std::lround(point.y));
  for (int y = cy - reach; y <= cy + reach; y++)
    for (int x = cx - reach; x <= cx + reach; x++) {
      if (!picture.valid(x, y)) continue;
      const QColor c = picture.pixelColor(x, y);
      // The route's #4050d0 at 0.8 over the light map.
      if (c.blue() > 170 && c.blue() - c.red() > 70 && c.blue() - c.green() > 50) return true;
    }
  return false;
}

// Does nothing unless the variable is set; the folder must already exist, as saving does not
// create it.
void MapFormRoutingTest::SaveShot(const char* name) const {
  const QString folder = qEnvironmentVariable("VELDSPIRE_APP_SHOTS");
  if (folder.isEmpty()) return;
  m_window->repaint();
  Settle(100);
  m_window->grab().save(folder + "/" + name);
}
