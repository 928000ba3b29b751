// Menus that follow the current map view, and the commands of the view
// switches.
#include <cmath>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routing/veldspire_router.h"
#include "ui_mainwindow.h"

using namespace VeldspireCore;

// Brings the menus into line with currentMapForm, which must therefore be set before the call.
// Without a view the map menus and commands are taken out; with one they are put in and their
// marks and enabled states are read from it. Repeated calls are harmless, because Qt moves an
// action that is already in a menu instead of adding it twice.
void MainWindow::EnableMenuItems() {
  Ui_MainWindow& u = *ui;
  QMenuBar& bar = *u.menuBar;
  QMenu& file = *u.menuFile;
  // One list serves both removal and insertion, so a command added here is handled in both cases.
  // Its order is the order in the menu.
  const std::initializer_list<QAction*> fileMapCommands = {u.actionPrint,
                                                           u.actionPrint_Preview,
                                                           u.actionSave_Image_as_PNG,
                                                           u.actionSave_Added_Data_as_VDMS,
                                                           u.actionImport_Data_from_VDMS,
                                                           u.actionImport_Data_from_GPX_file};
  if (!currentMapForm) {
    for (QMenu* menu : {u.menuFind, u.menuView, u.menuRoute, u.menuStyle}) bar.removeAction(menu->menuAction());
    file.removeAction(u.actionOpen_in_Current_Map);
    for (QAction* action : fileMapCommands) file.removeAction(action);
    // The marks keep their last values here; they are read afresh when a view becomes current.
    return;
  }
  // Each menu goes in directly before Help, so the list's order becomes the bar's: Find, View,
  // Route, Style, Help.
  for (QMenu* menu : {u.menuFind, u.menuView, u.menuRoute, u.menuStyle})
    bar.insertAction(u.menuHelp->menuAction(), menu->menuAction());
  file.insertAction(u.actionQuit, u.actionOpen_in_Current_Map);
  // Inserting before the separator keeps the list's order. If the separator were null, Qt would
  // append the commands at the end of the menu instead.
  for (QAction* action : fileMapCommands) file.insertAction(recentFilesSeparator, action);

  MapForm& form = *currentMapForm;
  // setChecked sends the changed signal when a mark flips, and the matching slot below then hands
  // the value back to currentMapForm. As the value was just read from that same view, this sets
  // nothing new.
  u.actionScale->setChecked(form.DrawScale());
  u.actionRotator->setChecked(form.DrawRotator());
  u.actionLegend->setChecked(form.DrawLegend());
  u.actionRange->setChecked(form.RangeShown());
  u.actionPerspective_View->setChecked(form.Perspective());
  u.actionEnable_debug_layers->setChecked(form.DebugLayers());
  u.actionFixed_Labels->setChecked(form.FixedLabels());
  u.action3D_Buildings->setChecked(form.Draw3DBuildings());
  // The framework may be null; the mark is then off.
  u.actionMetric_Units->setChecked(form.GetFramework() && form.GetFramework()->MetricUnits());
  // Night mode and monochrome are handled on the triggered signal, which setChecked does not send,
  // so setting these marks does not command the view.
  u.actionNight_Mode->setChecked(form.NightMode());
  u.actionMonochrome->setChecked(form.Monochrome());
  u.actionTurn_expanded_router->setChecked(form.GetFramework() &&
                                           form.GetFramework()->PreferredRouterType() == RouterType::TurnExpanded);

  UpdateSaveAddedData();
  UpdateFindNext();
  UpdateNorthUp();
  UpdateManageRoute();
  UpdateDeletePushpins();
  UpdateGoToGridRef();
  UpdateStyleSheet();
  UpdateRouteProfileMenuItems();
  UpdateGraphicsAcceleration();
}

void MainWindow::UpdateSaveAddedData() {
  if (currentMapForm) ui->actionSave_Added_Data_as_VDMS->setEnabled(currentMapForm->HasWritableData());
}

void MainWindow::UpdateFindNext() {
  // With a single found object there is no next one to go to, so two are needed.
  if (currentMapForm) ui->actionFind_Next->setEnabled(currentMapForm->FoundObjects().size() > 1);
}

void MainWindow::UpdateNorthUp() {
  // Without a framework there is no rotation to read, and the item keeps its present state.
  if (!currentMapForm || !currentMapForm->GetFramework()) return;
  // A rotation that is not a number counts as not 0.
  double rotation = currentMapForm->GetFramework()->Rotation();
  ui->actionNorth_Up->setEnabled(!(rotation == 0));
}

void MainWindow::UpdatePerspective() {
  if (currentMapForm) ui->actionPerspective_View->setChecked(currentMapForm->Perspective());
}

// Also right without a view: the item is then disabled rather than left as it was.
void MainWindow::UpdateDeletePushpins() {
  ui->actionDelete_Pushpins->setEnabled(currentMapForm && currentMapForm->HasPushpins());
}

void MainWindow::UpdateGoToGridRef() {
  if (currentMapForm)
    ui->actionGo_to_Ordnance_Survey_grid_reference->setEnabled(currentMapForm->MapIncludesGreatBritain());
}

// Choosing and reloading a style sheet are disabled while the view uses the custom one. Editing
// depends on styleSheetEditing, which belongs to the window, so an edit begun for one view blocks
// the command for the others too.
void MainWindow::UpdateStyleSheet() {
  if (!currentMapForm) return;
  const bool custom = currentMapForm->UseCustomStyleSheet();
  ui->actionUse_Custom_Style_Sheet->setChecked(custom);
  ui->actionChoose_Style_Sheet->setEnabled(!custom);
  ui->actionReload_Style_Sheet->setEnabled(!custom);
  ui->actionEdit_Custom_Style_Sheet->setEnabled(!styleSheetEditing);
}

void MainWindow::UpdateGraphicsAcceleration() {
  if (currentMapForm) ui->actionGraphics_Acceleration->setChecked(currentMapForm->GraphicsAcceleration());
}

void MainWindow::on_actionScale_changed() {
  if (currentMapForm) currentMapForm->EnableDrawScale(ui->actionScale->isChecked());
}
void MainWindow::on_actionLegend_changed() {
  if (currentMapForm) currentMapForm->EnableDrawLegend(ui->actionLegend->isChecked());
}
void MainWindow::on_actionRotator_changed() {
  if (currentMapForm) currentMapForm->EnableDrawRotator(ui->actionRotator->isChecked());
}
void MainWindow::on_actionRange_changed() {
  if (currentMapForm) currentMapForm->EnableDrawRange(ui->actionRange->isChecked());
}
void MainWindow::on_actionEnable_debug_layers_changed() {
  if (currentMapForm) currentMapForm->EnableDebugLayers(ui->actionEnable_debug_layers->isChecked());
}
void MainWindow::on_actionFixed_Labels_changed() {
  if (currentMapForm) currentMapForm->EnableFixedLabels(ui->actionFixed_Labels->isChecked());
}
void MainWindow::on_actionPerspective_View_changed() {
  if (currentMapForm) currentMapForm->SetPerspective(ui->actionPerspective_View->isChecked());
}
void MainWindow::on_actionMetric_Units_changed() {
  if (currentMapForm) currentMapForm->SetMetricUnits(ui->actionMetric_Units->isChecked());
}
// If the view does not do what was asked, resetting the mark sends changed again and this slot
// runs a second time. For example, a tick is refused, the mark is cleared, and the inner call
// passes false; the mark then agrees with the view, no further signal is sent and the calls end.
void MainWindow::on_actionGraphics_Acceleration_changed() {
  if (!currentMapForm) return;
  currentMapForm->SetGraphicsAcceleration(ui->actionGraphics_Acceleration->isChecked());
  // The mark shows what the view does, which may differ from what was
  // asked (no GPU renderer: the view stays in software).
  UpdateGraphicsAcceleration();
}
void MainWindow::on_action3D_Buildings_changed() {
  if (currentMapForm) currentMapForm->SetDraw3DBuildings(ui->action3D_Buildings->isChecked());
}
// Setting night mode may alter the view's monochrome state, so the other mark is read back from
// the view. That setChecked sends no triggered signal, so this slot and the monochrome one do not
// call each other.
void MainWindow::on_actionNight_Mode_triggered(bool checked) {
  if (!currentMapForm) return;
  currentMapForm->SetNightMode(checked);
  ui->actionMonochrome->setChecked(currentMapForm->Monochrome());
}
void MainWindow::on_actionMonochrome_triggered(bool checked) {
  if (!currentMapForm) return;
  currentMapForm->SetMonochrome(checked);
  ui->actionNight_Mode->setChecked(currentMapForm->NightMode());
}
void MainWindow::on_actionSimulate_Routing_triggered(bool checked) {
  if (currentMapForm) currentMapForm->SetSimulateRouting(checked);
}
void MainWindow::on_actionHeight_Profile_triggered(bool checked) {
  if (currentMapForm) currentMapForm->SetShowHeightProfile(checked);
}
void MainWindow::on_actionNorth_Up_triggered() {
  if (currentMapForm) currentMapForm->SetRotation(0);
}
