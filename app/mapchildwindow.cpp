/*
 * Builds one map view inside a sub-window, forwards saved views to it, and deletes it before the
 * base class goes.
 */
#include "mapchildwindow.h"

#include "mapform.h"

using namespace VeldspireCore;

MapChildWindow::MapChildWindow(QWidget* parent, MainWindow& mainWindow, const std::vector<QString>& fileNames,
                               const MapSettings& settings)
    : QMdiSubWindow(parent) {
  setMinimumSize(250, 150);
  mapForm = new MapForm(this, mainWindow, fileNames, settings);
  setWidget(mapForm);
  setWindowIcon(QIcon(QStringLiteral(":/VD_Arrow-RGB-256x256.png")));
}

MapChildWindow::~MapChildWindow() {
  // The view goes first, while the sub-window still exists.
  MapForm* form = mapForm;
  // Cleared before the delete, so Form() returns null while the view is being destroyed.
  mapForm = nullptr;
  delete form;
}

void MapChildWindow::SetView(const ViewState& view) {
  if (mapForm) mapForm->SetView(view);
}
