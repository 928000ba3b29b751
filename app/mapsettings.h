// The display switches of a map window, one window's saved state, and the
// File menu's recent-file action that carries such a state.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QString>
#include <vector>

// The twelve display switches of one map window, each stored in the
// settings under the key of its own name.
struct MapSettings {
  bool metricUnits = true;
  bool nightMode = false;
  bool monochrome = false;
  bool debugLayers = false;
  bool fixedLabels = false;
  bool draw3DBuildings = false;
  bool drawLegend = false;
  bool drawScale = false;
  bool drawRotator = true;
  bool drawRange = false;
  bool simulateRouting = false;
  bool showHeightProfile = false;
};

// One map window or recent-file entry. The file names never carry a map's
// key: keys live in the key store (keystore.h), not in the settings.
struct FileDetails {
  std::vector<QString> fileNames;
  QByteArray geometry;
  QString viewState;
  MapSettings settings;
};

class QSettings;

// Reads the entry at `settings`' current array index (mainwindow_settings.cpp).
FileDetails ReadStoredFileDetails(QSettings& settings);
// Writes the display switches of one entry there.
void WriteSwitches(QSettings& settings, const MapSettings& s);

class RecentFileAction : public QAction {
  Q_OBJECT
 public:
  explicit RecentFileAction(QObject* parent) : QAction(parent) {}
  FileDetails details;
};
