// MapChildWindow: the sub-window of the main window's multi-document area
// that holds one map view.
#pragma once

#include <QMdiSubWindow>
#include <vector>

#include "mapsettings.h"

class MainWindow;
class MapForm;

namespace VeldspireCore {
class ViewState;
}  // namespace VeldspireCore

class MapChildWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  MapChildWindow(QWidget* parent, MainWindow& mainWindow, const std::vector<QString>& fileNames,
                 const MapSettings& settings);
  ~MapChildWindow() override;
  MapForm* Form() const noexcept { return mapForm; }
  void SetView(const VeldspireCore::ViewState& view);

 private:
  MapForm* mapForm = nullptr;
};
