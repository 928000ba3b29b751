// The File menu's commands: opening maps in the current view and online,
// saving the view's picture and added data, and importing data into it.
#include <QFileDialog>
#include <QLineEdit>

#include "mainwindow.h"
#include "mapform.h"
#include "onlinemapdialog.h"
#include "ui_mainwindow.h"
#include "ui_onlinemapdialog.h"

void MainWindow::on_actionOpen_in_Current_Map_triggered() {
  if (!currentMapForm) return;
  QString name =
      QFileDialog::getOpenFileName(this, QStringLiteral("Open a map in the current map (side by side or overlaid)"),
                                   QString(), QStringLiteral("Veldspire maps (*.vdm1)"));
  if (name.isEmpty()) return;
  currentMapForm->LoadMap(name);
  // The added map may bring a router with built-in profiles.
  UpdateRouteProfileMenuItems();
}

void MainWindow::on_actionOpen_Online_Map_triggered() {
  OnlineMapDialog dialog(nullptr);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString url = dialog.ui->url->text();
  if (url.isEmpty()) return;
  // The key travels with the name as "URL,key"; LoadMap keeps it out of
  // the settings and of every text it shows.
  LoadMap({url + u',' + dialog.ui->api_key->text()}, nullptr, nullptr, nullptr);
}

void MainWindow::on_actionSave_Image_as_PNG_triggered() {
  if (currentMapForm) currentMapForm->SaveImageAsPng();
}

void MainWindow::on_actionSave_Added_Data_as_VDMS_triggered() {
  if (currentMapForm) currentMapForm->SaveWritableDataAsVdms();
}

void MainWindow::on_actionImport_Data_from_VDMS_triggered() {
  if (currentMapForm) currentMapForm->LoadWritableDataFromVdms();
}

void MainWindow::on_actionImport_Data_from_GPX_file_triggered() {
  if (currentMapForm) currentMapForm->LoadWritableDataFromGpx();
}
