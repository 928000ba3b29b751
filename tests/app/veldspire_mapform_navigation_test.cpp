// The simulated navigation of a map view of the sample town: with
// simulated routing on, shift-clicks on the route are position fixes 20
// seconds apart; the status bar tells the navigation state and the turn
// panel shows the coming turn.
#include <QAction>
#include <QStatusBar>
#include <QTest>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routing/veldspire_navigator_turn.h"
#include "ui_mainwindow.h"
#include "veldspire_mapform_routing_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

class MapFormNavigationTest : public MapFormRoutingTest {
 protected:
  // A shift-click at a point of the town, without movement.
  void ShiftClick(double east, double north) {
    const PointFP display = DisplayPointOf(TownPoint(east, north));
    QTest::mouseClick(m_form, Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(int(display.x / Ratio()), int(display.y / Ratio())));
    Settle();
  }
};

TEST_F(MapFormNavigationTest, ShiftClicksOnTheRouteAreFixesTwentySecondsApart) {
  TModalAnswerer answerer;
  Ui().actionSimulate_Routing->trigger();
  ASSERT_TRUE(m_form->SimulateRouting());
  // Without a route a shift-click does nothing.
  ShiftClick(400, 900);
  EXPECT_EQ(m_form->SimulatedTime(), 0);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();

  // Down Church Road, then left into King Street.
  SetStart(answerer, 400, 1000);
  SetEnd(answerer, 1000, 500);
  ASSERT_TRUE(WaitForRoute());
  const QImage before = Picture();
  m_messages.clear();
  ShiftClick(400, 950);
  EXPECT_EQ(m_form->SimulatedTime(), 20);
  ShiftClick(400, 850);
  EXPECT_EQ(m_form->SimulatedTime(), 40);
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages.back().startsWith("navigation state: ")) << m_messages.back().toStdString();
  EXPECT_EQ(m_messages.back(), MapForm::NavigationStateText(int(Engine().NavigationState())));
  EXPECT_EQ(Engine().NavigationState(), NavigationState::Turn) << m_messages.back().toStdString();
  EXPECT_TRUE(answerer.Boxes().empty());
  // The coming turn is into King Street, and the turn panel shows it in
  // the top left corner.
  EXPECT_EQ(Engine().FirstTurn().ToName.CreateUtf8String(), "King Street");
  EXPECT_FALSE(Engine().FirstTurn().Instructions.IsEmpty());
  const QImage after = Picture();
  SaveShot("navigation.png");
  int changed = 0;
  const int panelRight = std::min(after.width(), int(Engine().ResolutionDpi() * 70 / 25.4));
  const int panelBottom = std::min(after.height(), int(Engine().ResolutionDpi() * 30 / 25.4));
  for (int y = 0; y < panelBottom; y++)
    for (int x = int(Engine().ResolutionDpi() * 15 / 25.4); x < panelRight; x++)
      if (before.pixel(x, y) != after.pixel(x, y)) changed++;
  EXPECT_GT(changed, 200);

  // A drag with shift held is no fix.
  const PointFP from = DisplayPointOf(TownPoint(400, 800));
  QTest::mousePress(m_form, Qt::LeftButton, Qt::ShiftModifier, QPoint(int(from.x / Ratio()), int(from.y / Ratio())));
  QTest::mouseMove(m_form, QPoint(int(from.x / Ratio()) + 30, int(from.y / Ratio())));
  QTest::mouseRelease(m_form, Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(int(from.x / Ratio()) + 30, int(from.y / Ratio())));
  Settle();
  EXPECT_EQ(m_form->SimulatedTime(), 40);
}

TEST(MapFormNavigationTextTest, StatesAndValuesOutsideThem) {
  EXPECT_EQ(MapForm::NavigationStateText(2),
            "navigation state: Turn (the position is on the route and turn information is available)");
  EXPECT_EQ(MapForm::NavigationStateText(8), "navigation state: Departure (navigation on a route has started)");
  EXPECT_EQ(MapForm::NavigationStateText(9), "navigation state: ");
  EXPECT_EQ(MapForm::NavigationStateText(-1), "navigation state: ");
}
