// Routes in a map view of the sample town, driven as a user drives them: the
// start, the end and waypoints set in the place dialog of a right click, the
// route calculated on the engine's routing thread and summed up in the
// status bar, reversed and deleted through the Route menu; the route
// profiles and the router of that menu; the range areas round the start;
// views closed while routes are being calculated.
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "routedialog.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_tech_writer.h"
#include "town/veldspire_sample_town.h"
#include "ui_mainwindow.h"
#include "ui_routedialog.h"
#include "veldspire_mapform_routing_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

TEST_F(MapFormRoutingTest, StartAndEndGiveARouteSummedUpAndDrawn) {
  TModalAnswerer answerer;
  // Before a route, its commands are off.
  EXPECT_FALSE(Ui().actionReverse_Route->isEnabled());
  EXPECT_FALSE(Ui().actionSave_Route_as_GPX->isEnabled());

  // The start alone asks for nothing.
  SetStart(answerer, -500, 0);
  EXPECT_FALSE(m_form->LastRouteRequest().made);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  // The start set, the dialog offers the end next.
  bool endOffered = false;
  RightClick(answerer, TownPoint(1500, 0), [&](RouteDialog& dialog) {
    endOffered = dialog.ui->setEndOfRoute->isChecked();
    dialog.accept();
  });
  EXPECT_TRUE(endOffered);
  ASSERT_TRUE(WaitForRoute());
  ASSERT_GE(m_messages.size(), 2) << m_messages.join('|').toStdString();
  EXPECT_EQ(m_messages[0], "calculating route...");
  // The distance, then the time in parentheses.
  EXPECT_TRUE(m_messages.back().contains(QRegularExpression(R"(^\S.* \(.+\)$)"))) << m_messages.back().toStdString();
  EXPECT_TRUE(answerer.Boxes().empty());

  const std::shared_ptr<Route> route = Engine().Route();
  ASSERT_TRUE(route);
  // About 2 km along the High Street.
  EXPECT_NEAR(route->Distance, 2000, 200);
  for (QAction* action :
       {Ui().actionReverse_Route, Ui().actionDelete_Route, Ui().actionSave_Route, Ui().actionSave_Route_Instructions,
        Ui().actionSave_Route_as_GPX, Ui().actionView_Route_Instructions})
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

  // The route layer's blue lies along the path.
  const QImage picture = Picture();
  SaveShot("route.png");
  // Points every twentieth of the path's length, where the view shows them.
  const auto& path = route->Path;
  std::vector<PointFP> points;
  for (size_t i = 0; i < path.Points(); i++) points.emplace_back(path.Point(i).x, path.Point(i).y);
  double length = 0;
  for (size_t i = 1; i < points.size(); i++)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  size_t onPath = 0, samples = 0;
  for (double along = 0.025 * length; along < length; along += 0.05 * length) {
    double left = along;
    size_t i = 1;
    double piece = 0;
    for (; i < points.size(); i++) {
      piece = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
      if (left <= piece) break;
      left -= piece;
    }
    if (i == points.size()) break;
    const double t = piece > 0 ? left / piece : 0;
    const PointFP display = DisplayPointOf(PointFP(points[i - 1].x + t * (points[i].x - points[i - 1].x),
                                                   points[i - 1].y + t * (points[i].y - points[i - 1].y)));
    if (!picture.rect().adjusted(3, 3, -3, -3).contains(QPoint(int(display.x), int(display.y)))) continue;
    samples++;
    if (RouteBlueNear(picture, display, 2)) onPath++;
  }
  // Labels written along the road (its name, the town's) may cover it.
  EXPECT_GE(samples, 16u);
  EXPECT_GE(onPath * 5, samples * 4) << onPath << " of " << samples;

  // Deleted: no route, no points, commands off, no blue.
  Ui().actionDelete_Route->trigger();
  Settle();
  EXPECT_FALSE(Engine().Route());
  EXPECT_EQ(m_form->RoutePoints().size(), 2u);
  EXPECT_EQ(m_form->RoutePoints()[0].Point.x, 0);
  EXPECT_EQ(m_form->RoutePoints()[1].Point.x, 0);
  EXPECT_FALSE(Ui().actionReverse_Route->isEnabled());
  const QImage after = Picture();
  const PointFP middle = DisplayPointOf(TownPoint(500, 0));
  EXPECT_FALSE(RouteBlueNear(after, middle, 2));
}

TEST_F(MapFormRoutingTest, StartNearARoadTakesItsHeadingAndOneFarOffNone) {
  TModalAnswerer answerer;
  SetStart(answerer, -500, 0);
  EXPECT_TRUE(m_form->RoutePoints()[0].HeadingKnown);
  // In the fields 200 m south of the High Street and west of the trunk
  // road, no road is within reach.
  SetStart(answerer, -1500, -200);
  EXPECT_FALSE(m_form->RoutePoints()[0].HeadingKnown);
}

TEST_F(MapFormRoutingTest, ReverseSwapsTheEndsAndRoutesAgain) {
  TModalAnswerer answerer;
  // Without a route, reversing changes nothing.
  m_form->ReverseRoute();
  EXPECT_FALSE(m_form->LastRouteRequest().made);

  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  const PointFP start = m_form->RoutePoints().front().Point;
  const PointFP end = m_form->RoutePoints().back().Point;
  m_messages.clear();
  Ui().actionReverse_Route->trigger();
  ASSERT_TRUE(WaitForRoute());
  EXPECT_EQ(m_messages.front(), "calculating route...");
  EXPECT_EQ(m_form->RoutePoints().front().Point.x, end.x);
  EXPECT_EQ(m_form->RoutePoints().back().Point.x, start.x);
  const std::shared_ptr<Route> route = Engine().Route();
  ASSERT_TRUE(route);
  const std::vector<Point> points = route->RoutePoints();
  ASSERT_GE(points.size(), 2u);
  // Now from the east end to the west end.
  EXPECT_GT(points.front().x, points.back().x);
}

TEST_F(MapFormRoutingTest, TwoResultsBeforeTheGuiThreadRunsGiveOneMessageAndTheLaterRoute) {
  TModalAnswerer answerer;
  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  const double longRoute = Engine().Route()->Distance;

  // Two requests whose results both arrive while this thread sleeps.
  m_messages.clear();
  m_routeEvents = 0;
  m_form->CalculateAndDisplayRoute();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The second through a profile change, which runs no event loop.
  m_form->SetRouteProfileIndex(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Settle(200);
  EXPECT_EQ(m_routeEvents, 2);
  // "calculating route..." twice, then one summary.
  // "calculating route..." (shown twice, one message), then one summary.
  ASSERT_EQ(m_messages.size(), 2) << m_messages.join('|').toStdString();
  EXPECT_EQ(m_messages[0], "calculating route...");
  EXPECT_TRUE(m_messages[1].endsWith(")")) << m_messages[1].toStdString();
  // The later route is the walking one.
  ASSERT_TRUE(Engine().Route());
  EXPECT_EQ(Engine().Route()->Profile.Name, RouteProfile(RouteProfileType::Walk).Name);
  EXPECT_GT(longRoute, 0);
}

TEST_F(MapFormRoutingTest, VisitingInAnyOrderAsksForTheBestOrderFromFourPoints) {
  TModalAnswerer answerer;
  SetStart(answerer, -700, 0);
  SetEnd(answerer, 1700, 0);
  ASSERT_TRUE(WaitForRoute());
  // Waypoints along the High Street, from pushpins, in any order.
  const auto addWaypoint = [&](double east) {
    RightClick(answerer, TownPoint(east, 0), [&](RouteDialog& dialog) {
      dialog.ui->addPushPin->click();
      dialog.ui->pushPinName->setText(QString("pin %1").arg(east));
      dialog.ui->useAsWayPoint->setChecked(true);
      dialog.ui->visitWayPointsInAnyOrder->setChecked(true);
      dialog.accept();
    });
    EXPECT_TRUE(WaitForRoute());
  };
  addWaypoint(1550);
  ASSERT_EQ(m_form->RoutePoints().size(), 3u);
  EXPECT_TRUE(m_form->LastRouteRequest().made);
  EXPECT_FALSE(m_form->LastRouteRequest().bestOrder);
  addWaypoint(1430);
  ASSERT_EQ(m_form->RoutePoints().size(), 4u);
  EXPECT_TRUE(m_form->LastRouteRequest().bestOrder);
  EXPECT_EQ(m_form->LastRouteRequest().iterations, 16u);
  // Far enough apart that no click finds an earlier pushpin.
  for (int i = 0; i < 16; i++) addWaypoint(-680 + 130 * i);
  ASSERT_EQ(m_form->RoutePoints().size(), 20u);
  EXPECT_TRUE(m_form->LastRouteRequest().bestOrder);
  EXPECT_EQ(m_form->LastRouteRequest().iterations, 256u);
  EXPECT_TRUE(answerer.Boxes().empty()) << answerer.Boxes().front().text.toStdString();
  EXPECT_TRUE(Engine().Route());
}

TEST_F(MapFormRoutingTest, APushpinAddedTwiceMovesItsWaypointAndCuttingItRemovesIt) {
  TModalAnswerer answerer;
  SetStart(answerer, -700, 0);
  SetEnd(answerer, 1700, 0);
  ASSERT_TRUE(WaitForRoute());
  RightClick(answerer, TownPoint(500, 0), [&](RouteDialog& dialog) {
    dialog.ui->addPushPin->click();
    dialog.ui->pushPinName->setText("via");
    dialog.ui->useAsWayPoint->setChecked(true);
    dialog.accept();
  });
  ASSERT_TRUE(WaitForRoute());
  ASSERT_EQ(m_form->RoutePoints().size(), 3u);
  const uint64_t id = m_form->RoutePoints()[1].pushpinId;
  EXPECT_NE(id, 0u);
  EXPECT_FALSE(m_form->RoutePoints()[1].HeadingKnown);

  // The same pushpin again as a waypoint (edited in its dialog): still one
  // waypoint.
  RightClick(answerer, TownPoint(500, 0), [&](RouteDialog& dialog) {
    EXPECT_TRUE(dialog.ui->addPushPin->isChecked());
    dialog.ui->pushPinName->setText("via again");
    dialog.ui->useAsWayPoint->setChecked(true);
    dialog.accept();
  });
  ASSERT_TRUE(WaitForRoute());
  ASSERT_EQ(m_form->RoutePoints().size(), 3u);
  EXPECT_EQ(m_form->RoutePoints()[1].pushpinId, id);

  // Cut: the waypoint goes and the route follows.
  m_messages.clear();
  RightClick(answerer, TownPoint(500, 0), [&](RouteDialog& dialog) {
    dialog.ui->cutPushPin->click();
    dialog.accept();
  });
  ASSERT_TRUE(WaitForRoute());
  EXPECT_EQ(m_form->RoutePoints().size(), 2u);
  EXPECT_EQ(m_messages.front(), "calculating route...");
  EXPECT_TRUE(m_form->UnsavedData());

  // A pushpin that is no waypoint is cut without a new route.
  RightClick(answerer, TownPoint(900, 250), [&](RouteDialog& dialog) {
    dialog.ui->addPushPin->click();
    dialog.ui->pushPinName->setText("plain");
    dialog.accept();
  });
  EXPECT_EQ(m_form->RoutePoints().size(), 2u);
  m_messages.clear();
  RightClick(answerer, TownPoint(900, 250), [&](RouteDialog& dialog) {
    dialog.ui->cutPushPin->click();
    dialog.accept();
  });
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

TEST_F(MapFormRoutingTest, RangeAreasFollowTheSwitchAndTheStart) {
  TModalAnswerer answerer;
  // On foot, so that the 20-minute area reaches farther than the 10-minute
  // one inside the town.
  m_window->RouteProfileActions()[2]->trigger();
  // On without a start: nothing drawn.
  Ui().actionRange->setChecked(true);
  Settle();
  EXPECT_TRUE(InLayer("range").empty());
  // The start set: both areas.
  SetStart(answerer, 0, 250);
  std::vector<std::unique_ptr<MapObject>> areas = InLayer("range");
  ASSERT_EQ(areas.size(), 2u);
  const uint64_t shortId = m_form->ShortRangeObjectId();
  const uint64_t longId = m_form->LongRangeObjectId();
  EXPECT_NE(shortId, 0u);
  EXPECT_NE(longId, 0u);
  double shortArea = 0, longArea = 0;
  for (const auto& area : areas) {
    const Rect box = area->CBox();
    const double size = double(box.maxX - box.minX) * double(box.maxY - box.minY);
    (area->Id() == shortId ? shortArea : longArea) = size;
    EXPECT_EQ(area->FeatureInfo().RawValue(), FeatureInfo(KUnknownNonRouteFeatureType).RawValue());
  }
  EXPECT_GT(shortArea, 0);
  EXPECT_GT(longArea, shortArea * 1.5);
  SaveShot("range.png");

  // A new start replaces the areas rather than adding to them.
  SetStart(answerer, 300, 500);
  EXPECT_EQ(InLayer("range").size(), 2u);
  // Off removes both; on draws them again.
  Ui().actionRange->setChecked(false);
  Settle();
  EXPECT_TRUE(InLayer("range").empty());
  Ui().actionRange->setChecked(true);
  Settle();
  EXPECT_EQ(InLayer("range").size(), 2u);
}

TEST_F(MapFormRoutingTest, RouteMenuProfilesOfTheTownAndTheirChoice) {
  TModalAnswerer answerer;
  QStringList expected = {"Drive", "Cycle", "Walk", "Hike", "Ski", "Custom Route Profile"};
  EXPECT_EQ(ProfileItems(), expected);
  // The items stand in front of a separator before View Route Instructions.
  const QList<QAction*> actions = Ui().menuRoute->actions();
  const qsizetype view = actions.indexOf(Ui().actionView_Route_Instructions);
  ASSERT_GE(view, 7);
  EXPECT_TRUE(actions[view - 1]->isSeparator());
  EXPECT_EQ(actions[view - 2]->text(), "Custom Route Profile");
  EXPECT_TRUE(m_window->RouteProfileActions()[0]->isChecked());
  const qsizetype menuSize = actions.size();

  // Switching between two windows rebuilds the items without growing the
  // menu.
  MapForm* second = Open(TownCopy(m_folder, "second.vdm1"));
  ASSERT_NE(second, nullptr);
  for (int i = 0; i < 3; i++) {
    for (QMdiSubWindow* sub : Ui().mdiArea->subWindowList()) {
      Ui().mdiArea->setActiveSubWindow(sub);
      Settle(20);
      EXPECT_EQ(Ui().menuRoute->actions().size(), menuSize);
      EXPECT_EQ(ProfileItems(), expected);
    }
  }
  ActivateWindowOf(m_form);

  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  // Cycle recalculates, and is checked alone.
  m_messages.clear();
  m_window->RouteProfileActions()[1]->trigger();
  ASSERT_TRUE(WaitForRoute());
  EXPECT_EQ(m_messages.front(), "calculating route...");
  EXPECT_EQ(m_form->RouteProfileIndex(), 1u);
  EXPECT_EQ(Engine().RouteProfile()->Name, RouteProfile(RouteProfileType::Cycle).Name);
  for (size_t i = 0; i < m_window->RouteProfileActions().size(); i++)
    EXPECT_EQ(m_window->RouteProfileActions()[i]->isChecked(), i == 1) << i;
  // Cycle again: nothing, and the mark stays.
  m_messages.clear();
  m_window->RouteProfileActions()[1]->trigger();
  Settle(200);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  EXPECT_TRUE(m_window->RouteProfileActions()[1]->isChecked());
  // The custom profile is the main window's.
  m_window->RouteProfileActions()[5]->trigger();
  ASSERT_TRUE(WaitForRoute());
  EXPECT_EQ(Engine().RouteProfile()->Name, m_window->CustomRouteProfile().Name);
}

namespace {

// A map whose turn-expanded hierarchy stores two profiles, "first car" and
// "second car".
QString RoutingTestBuiltInProfileMap(const QTemporaryDir& folder) {
  const auto carNamed = [](const char* name) {
    RouteProfile profile(RouteProfileType::Car);
    profile.Name = name;
    MemoryOutputStream out;
    EXPECT_EQ(profile.WriteAsXml(out), KErrorNone);
    return std::string(out.Bytes().begin(), out.Bytes().end());
  };
  const VeldspireTest::TechGraph graph = VeldspireTest::TechGridGraph(4, 4, 3200, Point(16000, 16000), 7);
  VeldspireTest::TechTableSpec spec;
  spec.profiles = {carNamed("first car"), carNamed("second car")};
  const VeldspireTest::TechTables tables =
      VeldspireTest::TechWriteTables(graph, VeldspireTest::TechContract(graph), spec);
  const std::vector<uint8_t> bytes =
      VeldspireTest::Vdm1RoadMapWriter(VeldspireTest::TechRoadMap(tables, 0, false, spec.extent)).Write().bytes;
  const QString path = folder.filePath("builtin.vdm1");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  return path;
}

}  // namespace

TEST_F(MapFormRoutingTest, RouteMenuOfAMapWithBuiltInProfilesNamesThem) {
  TModalAnswerer answerer;
  MapForm* builtIn = Open(RoutingTestBuiltInProfileMap(m_folder));
  ASSERT_NE(builtIn, nullptr);
  EXPECT_EQ(builtIn->BuiltInProfileCount(), 2u);
  const QStringList named = {"First Car (built-in)", "Second Car (built-in)"};
  EXPECT_EQ(ProfileItems(), named);
  // Back to the town and again: the items follow the view.
  ActivateWindowOf(m_form);
  EXPECT_EQ(ProfileItems().size(), 6);
  ActivateWindowOf(builtIn);
  EXPECT_EQ(ProfileItems(), named);
  EXPECT_EQ(builtIn->BuiltInProfile(2), nullptr);
  // The second is chosen on the engine.
  m_window->RouteProfileActions()[1]->trigger();
  EXPECT_EQ(builtIn->RouteProfileIndex(), 1u);
  EXPECT_EQ(builtIn->GetFramework()->RouteProfile()->Name, "second car");
  EXPECT_TRUE(m_window->RouteProfileActions()[1]->isChecked());
  EXPECT_FALSE(m_window->RouteProfileActions()[0]->isChecked());
  // A custom profile loaded is refused there, quietly.
  builtIn->OnCustomRouteProfileLoaded();
  EXPECT_EQ(builtIn->GetFramework()->RouteProfile()->Name, "second car");
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapFormRoutingTest, AMapWithBuiltInProfilesAddedToAViewRoutesWithTheFirst) {
  TModalAnswerer answerer;
  const QString builtInMap = RoutingTestBuiltInProfileMap(m_folder);
  // From a view on Cycle and from one on Drive, whose index is already the
  // first item's.
  for (const size_t before : {size_t(1), size_t(0)}) {
    SCOPED_TRACE(before);
    MapForm* form = Open(TownCopy(m_folder, QString("added%1.vdm1").arg(before)));
    ASSERT_NE(form, nullptr);
    m_form = form;
    CentreView();
    m_window->RouteProfileActions()[before]->trigger();
    ASSERT_EQ(form->RouteProfileIndex(), before);
    SetStart(answerer, -500, 0);
    SetEnd(answerer, 1500, 0);
    ASSERT_TRUE(WaitForRoute());
    m_messages.clear();
    form->LoadMap(builtInMap);
    EXPECT_EQ(form->BuiltInProfileCount(), 2u);
    EXPECT_EQ(form->RouteProfileIndex(), 0u);
    EXPECT_EQ(Engine().RouteProfile()->Name, "first car");
    // The route is asked for again with it.
    ASSERT_TRUE(WaitForRoute(30000));
    ASSERT_FALSE(m_messages.isEmpty());
    EXPECT_EQ(m_messages.front(), "calculating route...");
  }
}

TEST_F(MapFormRoutingTest, TheRouterChoiceSetsThePreferredRouter) {
  TModalAnswerer answerer;
  EXPECT_FALSE(Ui().actionTurn_expanded_router->isChecked());
  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  const double distance = Engine().Route()->Distance;
  m_messages.clear();
  Ui().actionTurn_expanded_router->trigger();
  EXPECT_EQ(Engine().PreferredRouterType(), RouterType::TurnExpanded);
  ASSERT_TRUE(WaitForRoute(30000));
  EXPECT_EQ(m_messages.front(), "calculating route...");
  ASSERT_TRUE(Engine().Route()) << m_messages.join('|').toStdString();
  EXPECT_NEAR(Engine().Route()->Distance, distance, 1);
  // The mark follows the view's engine.
  MapForm* second = Open(TownCopy(m_folder, "second.vdm1"));
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(Ui().actionTurn_expanded_router->isChecked());
  ActivateWindowOf(m_form);
  EXPECT_TRUE(Ui().actionTurn_expanded_router->isChecked());
  Ui().actionTurn_expanded_router->trigger();
  EXPECT_EQ(Engine().PreferredRouterType(), RouterType::None);
}

TEST_F(MapFormRoutingTest, ARoutingErrorIsReportedAndClearsTheStatus) {
  TModalAnswerer answerer;
  // Two points in the fields, far from every road.
  SetStart(answerer, -1500, -200);
  SetEnd(answerer, -1400, -1400);
  ASSERT_TRUE(WaitForRoute());
  ASSERT_EQ(answerer.CountContaining("Routing error"), 1u);
  EXPECT_TRUE(m_window->statusBar()->currentMessage().isEmpty());
  EXPECT_FALSE(Ui().actionReverse_Route->isEnabled());
}

TEST_F(MapFormRoutingTest, AResultArrivingWhileTheErrorBoxIsOpenIsTakenThere) {
  TModalAnswerer answerer;
  SetStart(answerer, -1500, -200);
  // The first failure clears the status bar just before its box opens; a
  // second request made then has its result handed over by the box's own
  // event loop, on this thread, while the first is still being shown.
  bool asked = false;
  QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged, m_window.get(), [&](const QString& text) {
    if (!text.isEmpty() || asked) return;
    asked = true;
    m_form->CalculateAndDisplayRoute();
  });
  SetEnd(answerer, -1400, -1400);
  ASSERT_TRUE(WaitForRoute());
  EXPECT_TRUE(asked);
  EXPECT_EQ(answerer.CountContaining("Routing error"), 2u);
  EXPECT_EQ(m_routeEvents, 2);
}

TEST_F(MapFormRoutingTest, ClosingViewsWithRoutesQueuedAndRunning) {
  TModalAnswerer answerer;
  // Each view gets its points through the place dialog, asks for many
  // routes (the first runs, the later ones wait) and is closed at once or
  // a moment later; no callback may reach a view that has gone (the
  // sanitizers see any such access).
  const QString copy = TownCopy(m_folder, "closing.vdm1");
  for (int i = 0; i < 100; i++) {
    MapForm* form = Open(copy);
    ASSERT_NE(form, nullptr) << i;
    QPointer<MapForm> alive(form);
    m_form = form;
    CentreView();
    // The clicks reach the view wherever they land, so only this tells
    // that both places lie inside it.
    if (i == 0) {
      for (const double east : {-700.0, 1700.0}) {
        const PointFP display = DisplayPointOf(TownPoint(east, 0));
        EXPECT_TRUE(form->rect().contains(QPoint(int(display.x / Ratio()), int(display.y / Ratio())))) << east;
      }
    }
    SetStart(answerer, -700 + i, 0, false);
    SetEnd(answerer, 1700 - i, 0, false);
    for (int k = 0; k < 8; k++) form->CalculateAndDisplayRoute();
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    if (i % 3 == 2) QCoreApplication::processEvents();
    ActivateWindowOf(form);
    Ui().mdiArea->activeSubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive.isNull()) << i;
  }
  Settle(200);
  // The first view is untouched and still routes.
  m_form = m_first;
  ActivateWindowOf(m_form);
  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  EXPECT_TRUE(Engine().Route());
  EXPECT_TRUE(answerer.Boxes().empty());
}
