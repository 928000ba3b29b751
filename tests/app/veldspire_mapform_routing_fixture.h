// A main window showing the sample town, for the routing tests: points of
// the town by their metres east and north of its centre, right clicks
// whose place dialog sets the route's start and end, the status bar's
// messages and the route events the view receives, and a wait for the
// route to arrive.
#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "veldspire_town_view_fixture.h"

class QObject;
class RouteDialog;
class Ui_MainWindow;

namespace VeldspireCore {
class Framework;
class MapObject;
}  // namespace VeldspireCore

class MapFormRoutingTest : public VeldspireAppTest::TownViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shows the town's middle, from the trunk road in the west to the
  // cliffs in the east, in the current view.
  void CentreView();
  Ui_MainWindow& Ui() const;
  VeldspireCore::Framework& Engine() const;
  double Ratio() const;
  // A point of the town (metres east and north of its centre) in map
  // units, and a point in map units where the current view shows it.
  VeldspireCore::PointFP TownPoint(double east, double north) const;
  VeldspireCore::PointFP DisplayPointOf(const VeldspireCore::PointFP& map) const;
  // A right click at a point of the map whose place dialog is handled by
  // `handler`.
  void RightClick(VeldspireAppTest::TModalAnswerer& answerer, const VeldspireCore::PointFP& map,
                  std::function<void(RouteDialog&)> handler);
  // The start or end set at a point of the town through the place dialog;
  // with `settle` the events that follow are let run.
  void SetStart(VeldspireAppTest::TModalAnswerer& answerer, double east, double north, bool settle = true);
  void SetEnd(VeldspireAppTest::TModalAnswerer& answerer, double east, double north, bool settle = true);
  // Waits until the status bar no longer says that a route is being
  // calculated; false when that takes longer than the time-out.
  bool WaitForRoute(int milliseconds = 10000);
  // The objects of a layer of the view's in-memory map.
  std::vector<std::unique_ptr<VeldspireCore::MapObject>> InLayer(const char* layer) const;
  // The texts of the Route menu's profile items.
  QStringList ProfileItems() const;
  void ActivateWindowOf(MapForm* form);
  // The picture the view shows after a repaint, in device pixels.
  QImage Picture() const;
  // Whether the route's blue is within `reach` pixels of the point.
  static bool RouteBlueNear(const QImage& picture, const VeldspireCore::PointFP& point, int reach);
  // With VELDSPIRE_APP_SHOTS set, a picture of the view into that folder.
  void SaveShot(const char* name) const;

  // The first view, which the fixture watches.
  MapForm* m_first = nullptr;
  // The status bar's messages (none empty), in order.
  QStringList m_messages;
  // The route events the first view received.
  int m_routeEvents = 0;
  std::unique_ptr<QObject> m_eventCounter;
};
