// The commands of the Find menu and the View menu's go-to, scale and layer
// commands: each reaches the current map view.
#include "mainwindow.h"
#include "mapform.h"

void MainWindow::on_actionFind_triggered() {
  if (currentMapForm) currentMapForm->Find();
}
void MainWindow::on_actionFind_Address_triggered() {
  if (currentMapForm) currentMapForm->FindAddress();
}
void MainWindow::on_actionFind_Next_triggered() {
  if (currentMapForm) currentMapForm->FindNext();
}
void MainWindow::on_actionSet_Scale_triggered() {
  if (currentMapForm) currentMapForm->SetScale();
}
void MainWindow::on_actionGo_to_Location_triggered() {
  if (currentMapForm) currentMapForm->GoToLocation();
}
void MainWindow::on_actionGo_to_Ordnance_Survey_grid_reference_triggered() {
  if (currentMapForm) currentMapForm->GoToOrdnanceSurveyGridRef();
}
void MainWindow::on_actionLayers_triggered() {
  if (currentMapForm) currentMapForm->ChooseLayers();
}
