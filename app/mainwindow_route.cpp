// MainWindow: the Route menu's commands on the current map view, its
// route-profile items built from the view's router, and the router choice.
#include <QAction>
#include <QMenu>
#include <algorithm>
#include <iterator>

#include "base/veldspire_char.h"
#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routing/veldspire_router.h"
#include "ui_mainwindow.h"

using namespace VeldspireCore;

// Enables the commands that need an existing route. Without a view or framework they are disabled,
// and the two marks below are left alone because there is nothing to read them from.
void MainWindow::UpdateManageRoute() {
  const bool route = currentMapForm && currentMapForm->GetFramework() && currentMapForm->GetFramework()->Route();
  for (QAction* action :
       {ui->actionReverse_Route, ui->actionDelete_Route, ui->actionSave_Route, ui->actionSave_Route_Instructions,
        ui->actionSave_Route_as_GPX, ui->actionView_Route_Instructions})
    action->setEnabled(route);
  if (!currentMapForm) return;
  ui->actionSimulate_Routing->setChecked(currentMapForm->SimulateRouting());
  ui->actionHeight_Profile->setChecked(currentMapForm->ShowHeightProfile());
}

// Rebuilds the profile items from scratch, as the number and names of profiles depend on the
// current view. An item's position in routeProfileActions is the profile index that
// SetRouteProfileTriggered gives to the view, so the two orders must stay the same.
void MainWindow::UpdateRouteProfileMenuItems() {
  if (!currentMapForm) return;
  QMenu& menu = *ui->menuRoute;
  // This runs from signals sent while Qt walks the window's children (a
  // view activated as the window is shown): the old actions go later, as
  // deleting them now would leave that walk with freed children.
  for (QAction* action : routeProfileActions) {
    menu.removeAction(action);
    action->deleteLater();
  }
  routeProfileActions.clear();
  if (routeProfileSeparator) {
    menu.removeAction(routeProfileSeparator);
    routeProfileSeparator->deleteLater();
    // Cleared so that a later rebuild does not touch a separator already due for deletion.
    routeProfileSeparator = nullptr;
  }

  const size_t builtIn = currentMapForm->BuiltInProfileCount();
  static const char* const standardNames[] = {"Drive", "Cycle", "Walk", "Hike", "Ski", "Custom Route Profile"};
  // Built-in profiles replace the standard names entirely. With none, six items are made, and
  // "Walk" for instance stands for index 2.
  const size_t count = builtIn != 0 ? builtIn : std::size(standardNames);
  for (size_t i = 0; i < count; i++) {
    QString text;
    if (builtIn != 0) {
      const RouteProfile* profile = currentMapForm->BuiltInProfile(i);
      // A missing profile still gets an item, with an empty name, so that the items after it keep
      // their indexes.
      String name(profile ? profile->Name.c_str() : "");
      name.SetCase(LetterCase::Title);
      text = QtString(name) + QStringLiteral(" (built-in)");
    } else {
      text = QString::fromLatin1(standardNames[i]);
    }
    auto* action = new QAction(text, this);
    action->setCheckable(true);
    // The triggered signal comes from the user's choice and not from setChecked, so
    // UpdateRouteProfile can set the marks without entering the slot.
    connect(action, &QAction::triggered, this, &MainWindow::SetRouteProfileTriggered);
    routeProfileActions.push_back(action);
  }
  // The separator goes in first because it is the anchor: inserting each item before it keeps
  // their order and leaves the separator below them.
  routeProfileSeparator = menu.insertSeparator(ui->actionView_Route_Instructions);
  for (QAction* action : routeProfileActions) menu.insertAction(routeProfileSeparator, action);
  UpdateRouteProfile();
}

// Marks the one item whose position equals the view's profile index; an index beyond the list
// leaves all items unmarked.
void MainWindow::UpdateRouteProfile() {
  if (!currentMapForm) return;
  for (size_t i = 0; i < routeProfileActions.size(); i++)
    routeProfileActions[i]->setChecked(i == currentMapForm->RouteProfileIndex());
}

// One slot serves all profile items and tells them apart by sender(). Called directly rather than
// by a signal, it finds no match and returns.
void MainWindow::SetRouteProfileTriggered() {
  if (!currentMapForm) return;
  const auto found = std::find(routeProfileActions.begin(), routeProfileActions.end(), sender());
  if (found == routeProfileActions.end()) return;
  currentMapForm->SetRouteProfileIndex(size_t(found - routeProfileActions.begin()));
  // A choice equal to the current one changes nothing, but the check mark
  // the click toggled is put back.
  UpdateRouteProfile();
}

// Clearing the mark passes RouterType::None. EnableMenuItems does the reverse, setting the mark
// when the framework's preferred type is TurnExpanded.
void MainWindow::on_actionTurn_expanded_router_triggered() {
  if (!currentMapForm) return;
  currentMapForm->SetPreferredRouterType(ui->actionTurn_expanded_router->isChecked() ? RouterType::TurnExpanded
                                                                                     : RouterType::None);
}

void MainWindow::on_actionReverse_Route_triggered() {
  if (currentMapForm) currentMapForm->ReverseRoute();
}
void MainWindow::on_actionDelete_Route_triggered() {
  if (currentMapForm) currentMapForm->DeleteRoute();
}
void MainWindow::on_actionView_Route_Instructions_triggered() {
  if (currentMapForm) currentMapForm->ViewRouteInstructions();
}
void MainWindow::on_actionSave_Route_Instructions_triggered() {
  if (currentMapForm) currentMapForm->SaveRouteInstructions();
}
void MainWindow::on_actionSave_Route_triggered() {
  if (currentMapForm) currentMapForm->SaveRouteAsXml();
}
void MainWindow::on_actionLoad_Route_triggered() {
  if (!currentMapForm) return;
  currentMapForm->LoadRouteFromXml();
  // A view that had no route may have one now, so the route commands are enabled or disabled by
  // what the framework holds after the load.
  UpdateManageRoute();
}
void MainWindow::on_actionSave_Route_as_GPX_triggered() {
  if (currentMapForm) currentMapForm->SaveRouteAsGpx();
}
