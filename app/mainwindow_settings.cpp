// The recent-file list, the persisted settings of map windows, and the
// opening of map windows.
#include <QFileInfo>
#include <QMdiArea>
#include <QSettings>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_view_state.h"
#include "keystore.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"

using namespace VeldspireCore;

namespace {

// Two entries count as the same when their first names match exactly; further files are ignored,
// and an entry without names matches nothing. Both sides must already be without keys.
bool SameFirstFile(const FileDetails& a, const std::vector<QString>& names) {
  return !a.fileNames.empty() && !names.empty() && a.fileNames.front() == names.front();
}

// What the settings keep of map names: never a key.
std::vector<QString> StoredNames(const std::vector<QString>& arguments) {
  std::vector<QString> names;
  for (const QString& argument : arguments) names.push_back(MapNameWithoutKey(argument));
  return names;
}

}  // namespace

// The display switches of a saved map window or recent-file entry, at the
// settings' current array index.
void WriteSwitches(QSettings& settings, const MapSettings& s) {
  settings.setValue("metricUnits", s.metricUnits);
  settings.setValue("nightMode", s.nightMode);
  settings.setValue("monochrome", s.monochrome);
  settings.setValue("debugLayers", s.debugLayers);
  settings.setValue("fixedLabels", s.fixedLabels);
  settings.setValue("draw3DBuildings", s.draw3DBuildings);
  settings.setValue("drawLegend", s.drawLegend);
  settings.setValue("drawScale", s.drawScale);
  settings.setValue("drawRotator", s.drawRotator);
  settings.setValue("drawRange", s.drawRange);
  settings.setValue("simulateRouting", s.simulateRouting);
  settings.setValue("showHeightProfile", s.showHeightProfile);
}

// One saved map window or recent-file entry at the settings' current array
// index: its geometry, view state, switches and file names (the names only
// from the "files" array; callers decide what an entry without one means).
FileDetails ReadStoredFileDetails(QSettings& settings) {
  FileDetails details;
  details.geometry = settings.value("geometry").toByteArray();
  details.viewState = settings.value("viewState").toString();
  MapSettings& s = details.settings;
  // Each fallback is the field's own default from MapSettings, so a switch absent from the
  // settings keeps that default. The key strings must match those in WriteSwitches.
  s.metricUnits = settings.value("metricUnits", s.metricUnits).toBool();
  s.nightMode = settings.value("nightMode", s.nightMode).toBool();
  s.monochrome = settings.value("monochrome", s.monochrome).toBool();
  s.debugLayers = settings.value("debugLayers", s.debugLayers).toBool();
  s.fixedLabels = settings.value("fixedLabels", s.fixedLabels).toBool();
  s.draw3DBuildings = settings.value("draw3DBuildings", s.draw3DBuildings).toBool();
  s.drawLegend = settings.value("drawLegend", s.drawLegend).toBool();
  s.drawScale = settings.value("drawScale", s.drawScale).toBool();
  s.drawRotator = settings.value("drawRotator", s.drawRotator).toBool();
  s.drawRange = settings.value("drawRange", s.drawRange).toBool();
  s.simulateRouting = settings.value("simulateRouting", s.simulateRouting).toBool();
  s.showHeightProfile = settings.value("showHeightProfile", s.showHeightProfile).toBool();
  int files = settings.beginReadArray("files");
  for (int j = 0; j < files; j++) {
    settings.setArrayIndex(j);
    details.fileNames.push_back(settings.value("name").toString());
  }
  // Ending the nested array puts the settings back at the caller's array index, which lets
  // ReadRecentFileDetails still read "fileName" of the same entry.
  settings.endArray();
  return details;
}

std::vector<FileDetails> MainWindow::ReadRecentFileDetails(QSettings& settings) {
  std::vector<FileDetails> list;
  // QSettings keeps an array's length under "size", so this tells a saved array from none; only
  // without one is the plain name list used.
  if (settings.contains("recentFileDetails/size")) {
    int count = settings.beginReadArray("recentFileDetails");
    for (int i = 0; i < count; i++) {
      settings.setArrayIndex(i);
      FileDetails details = ReadStoredFileDetails(settings);
      if (details.fileNames.empty()) {
        QString name = settings.value("fileName").toString();
        if (!name.isEmpty()) details.fileNames.push_back(name);
      }
      if (!details.fileNames.empty()) list.push_back(std::move(details));
    }
    settings.endArray();
  } else {
    for (const QString& name : settings.value("recentFileList").toStringList()) {
      FileDetails details;
      details.fileNames.push_back(name);
      list.push_back(std::move(details));
    }
  }
  return list;
}

// Keys are stripped here once more, so a list that still holds them may be passed.
void MainWindow::SaveRecentFileDetails(QSettings& settings, const std::vector<FileDetails>& list) {
  settings.beginWriteArray("recentFileDetails");
  QStringList firstNames;
  for (size_t i = 0; i < list.size(); i++) {
    settings.setArrayIndex(int(i));
    const FileDetails& details = list[i];
    settings.setValue("geometry", details.geometry);
    settings.setValue("viewState", details.viewState);
    WriteSwitches(settings, details.settings);
    settings.beginWriteArray("files");
    for (size_t j = 0; j < details.fileNames.size(); j++) {
      settings.setArrayIndex(int(j));
      settings.setValue("name", MapNameWithoutKey(details.fileNames[j]));
    }
    settings.endArray();
    if (!details.fileNames.empty()) firstNames.append(MapNameWithoutKey(details.fileNames.front()));
  }
  settings.endArray();
  settings.setValue("recentFileList", firstNames);
  settings.sync();
}

// Rebuilds the menu entries from the stored list. With checkExistence, entries whose first file is
// gone are removed and the shortened list is saved; without it the stored list stays as it is.
void MainWindow::UpdateRecentFiles(bool checkExistence) {
  QSettings settings;
  std::vector<FileDetails> list = ReadRecentFileDetails(settings);
  size_t n = 0;
  for (size_t i = 0; i < list.size();) {
    if (list[i].fileNames.empty() || (checkExistence && !QFileInfo::exists(list[i].fileNames.front()))) {
      // No step forward here: with A, B, C and B missing, erasing index 1 moves C to index 1,
      // which the next round tests.
      list.erase(list.begin() + qsizetype(i));
      continue;
    }
    // The first eight entries fill actions 0 to 7, labelled 1 to 8, so recentFileActions must hold
    // at least eight. Later entries are still tested for existence.
    if (n <= 7) {
      QString text = QString::number(n + 1) + u' ' + QFileInfo(list[i].fileNames.front()).fileName();
      // The label ends before the last comma: "1 city.map,x" shows as "1 city.map". The action's
      // details keep the whole name.
      qsizetype comma = text.lastIndexOf(u',');
      if (comma > 0) text.truncate(comma);
      recentFileActions[n]->setText(text);
      recentFileActions[n]->details = list[i];
      recentFileActions[n]->setVisible(true);
      n++;
    }
    i++;
  }
  for (; n < recentFileActions.size(); n++) recentFileActions[n]->setVisible(false);
  if (checkExistence) SaveRecentFileDetails(settings, list);
}

void MainWindow::OpenRecentFileTriggered() {
  auto* action = qobject_cast<RecentFileAction*>(sender());
  if (!action) return;
  // A copy, because the arguments made below must not stay in the menu action, and because LoadMap
  // can end in UpdateRecentFiles, which assigns new details to the actions.
  FileDetails details = action->details;
  for (QString& name : details.fileNames) name = KeyStore::ArgumentFor(name);
  LoadMap(details.fileNames, &details.geometry, &details.viewState, &details.settings);
}

// A known map is replaced where it stands, so closing it does not change the order; an unknown one
// goes to the front. LoadMap instead moves a newly opened map to the front.
void MainWindow::MergeRecentEntry(std::vector<FileDetails>& list, FileDetails entry) {
  for (FileDetails& existing : list) {
    if (SameFirstFile(existing, entry.fileNames)) {
      existing = std::move(entry);
      return;
    }
  }
  list.insert(list.begin(), std::move(entry));
}

FileDetails MainWindow::DetailsOf(MapForm& form, const QByteArray& geometry) {
  FileDetails details;
  details.fileNames = StoredNames(form.MapFileNames());
  details.geometry = geometry;
  details.viewState = form.ViewState();
  MapSettings& s = details.settings;
  // The unit switch is asked of the engine, so a form without one is recorded as metric.
  s.metricUnits = form.GetFramework() ? form.GetFramework()->MetricUnits() : true;
  s.nightMode = form.NightMode();
  s.monochrome = form.Monochrome();
  s.debugLayers = form.DebugLayers();
  s.fixedLabels = form.FixedLabels();
  s.draw3DBuildings = form.Draw3DBuildings();
  s.drawLegend = form.DrawLegend();
  s.drawScale = form.DrawScale();
  s.drawRotator = form.DrawRotator();
  s.drawRange = form.RangeShown();
  s.simulateRouting = form.SimulateRouting();
  s.showHeightProfile = form.ShowHeightProfile();
  return details;
}

// Raises the window already showing the first file, or opens a new one and puts it at the front of
// the recent list. The pointers may be null: geometry and view are then left alone and the
// switches take their defaults.
void MainWindow::LoadMap(const std::vector<QString>& fileNames, const QByteArray* geometry, const QString* viewState,
                         const MapSettings* settings) {
  if (fileNames.empty()) return;
  auto applyView = [&](MapChildWindow& window) {
    if (geometry && !geometry->isEmpty()) window.restoreGeometry(*geometry);
    if (viewState && !viewState->isEmpty()) {
      VeldspireCore::ViewState state;
      if (state.ReadFromXml(viewState->toUtf8().constData()) == KErrorNone) window.SetView(state);
    }
    if (window.isMaximized()) {
      window.showNormal();
      window.showMaximized();
    }
  };

  // A map already shown is raised. Names are compared without their keys.
  const QString firstName = MapNameWithoutKey(fileNames.front());
  for (QMdiSubWindow* sub : ui->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
    auto* window = qobject_cast<MapChildWindow*>(sub);
    if (!window || !window->Form() || window->Form()->MapFileNames().empty()) continue;
    if (MapNameWithoutKey(window->Form()->MapFileNames().front()) != firstName) continue;
    window->raise();
    window->showMaximized();
    applyView(*window);
    return;
  }

  MapSettings mapSettings = settings ? *settings : MapSettings();
  auto* window = new MapChildWindow(nullptr, *this, fileNames, mapSettings);
  window->setAttribute(Qt::WA_DeleteOnClose);
  ui->mdiArea->addSubWindow(window);
  if (!window->Form() || !window->Form()->GetFramework()) {
    // The view has reported the failure; the window goes at once.
    window->close();
    // With WA_DeleteOnClose, close() only posts the deletion for later; deleting the window now
    // discards that posted event with it.
    delete window;
    return;
  }
  // Done only after the first map has opened. The recent list stores names without keys, so
  // OpenRecentFileTriggered relies on KeyStore to give back the arguments.
  for (const QString& name : fileNames) KeyStore::Remember(name);
  window->showMaximized();
  applyView(*window);

  QSettings store;
  std::vector<FileDetails> list = ReadRecentFileDetails(store);
  FileDetails entry;
  entry.fileNames = StoredNames(fileNames);
  if (geometry) entry.geometry = *geometry;
  if (viewState) entry.viewState = *viewState;
  entry.settings = mapSettings;
  // Removing the old entry before the insertion keeps the map from being listed twice. The erase
  // invalidates the iterator, hence the break.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (SameFirstFile(*it, entry.fileNames)) {
      list.erase(it);
      break;
    }
  }
  list.insert(list.begin(), std::move(entry));
  // Eight stored entries and a new one make nine; the last is dropped, which matches the eight
  // menu places.
  if (list.size() > 8) list.resize(8);
  SaveRecentFileDetails(store, list);
  UpdateRecentFiles(false);
}

void MainWindow::OnMapFormDestroyed(MapForm* form) {
  // The style edit ends first, even when the check below returns early, because its dialog uses
  // this form's engine. MapForm::closeEvent calls this while the form is still whole.
  OnStyleSheetViewClosing(form);
  if (!form || !form->GetFramework() || form->MapFileNames().empty()) return;
  QByteArray geometry;
  // The nearest enclosing MapChildWindow supplies the geometry; without one it stays empty, and
  // LoadMap skips it when the map is reopened.
  for (QObject* parent = form->parent(); parent; parent = parent->parent()) {
    if (auto* window = qobject_cast<MapChildWindow*>(parent)) {
      geometry = window->saveGeometry();
      break;
    }
  }
  QSettings settings;
  std::vector<FileDetails> list = ReadRecentFileDetails(settings);
  MergeRecentEntry(list, DetailsOf(*form, geometry));
  if (list.size() > 8) list.resize(8);
  SaveRecentFileDetails(settings, list);
  UpdateRecentFiles(false);
}
