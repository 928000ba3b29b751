// MapForm: the simulated navigation. With simulated routing on, a
// shift-click without movement is a position fix on the current route, 20
// seconds after the last one; the engine follows the route with it and the
// turn panel shows the next instruction. The status bar tells the
// navigation state.
#include <QStatusBar>
#include <iterator>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "navigation/veldspire_navigation_data.h"

using namespace VeldspireCore;

namespace {

// Seconds between two simulated fixes.
constexpr double KSimulatedFixInterval = 20;

const char* const KNavigationStateTexts[] = {
    "None (no route has been created, or navigation is disabled)",
    "NoPosition (there is a route, and navigation is enabled, but no position has been supplied)",
    "Turn (the position is on the route and turn information is available)",
    "OffRoute (the position is off the route)",
    "Routing (a route is being calculated)",
    "NewRoute (a new route has been calculated)",
    "TurnRound (the position is on the route but a U-turn is needed)",
    "Arrival (the position is on the route and very close to the destination)",
    "Departure (navigation on a route has started)"};

}  // namespace

QString MapForm::NavigationStateText(int state) {
  QString text = QStringLiteral("navigation state: ");
  if (state >= 0 && state < int(std::size(KNavigationStateTexts))) text += KNavigationStateTexts[state];
  return text;
}

void MapForm::SimulatedFix(int x, int y) {
  if (!framework || !framework->Route()) return;
  simulatedTime += KSimulatedFixInterval;
  NavigationData fix;
  fix.Validity = NavigationData::KTimeValid | NavigationData::KPositionValid;
  fix.Time = simulatedTime;
  Result result;
  fix.Position = framework->ConvertPoint(result, PointFP(x, y), CoordType::Display, CoordType::Degree);
  if (result == KErrorNone) result = framework->Navigate(fix);
  if (result != KErrorNone) mainWindow.ShowError("Routing error", int(result.Code()));
  mainWindow.statusBar()->showMessage(NavigationStateText(int(framework->NavigationState())));
  update();
}
