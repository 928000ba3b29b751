// MapForm: the files of a view. The picture of the map and the added data
// (the writable map) are saved, data are imported from VDMS and GPX files,
// and a further map is loaded into the view. The engine writes every file
// beside its target and renames it into place, so a failed save leaves an
// existing file as it was.
#include <QFileDialog>
#include <limits>

#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

String MapFormFilesString(const QString& text) {
  return String(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

}  // namespace

void MapForm::SaveImageAsPng() {
  if (!framework) return;
  std::string name = GetSaveFile(*this, "Save image as PNG", "PNG files", "png");
  if (name.empty()) return;
  Guarded("failed to save the image as a PNG file", [&] {
    Result result = framework->WriteMapImage(String(name.c_str()), FileType::Png, true);
    if (result != KErrorNone) throw result;
  });
}

void MapForm::SaveWritableDataAsVdms() {
  if (!framework) return;
  std::string name = GetSaveFile(*this, "Save added data as VDMS", "Veldspire serialized map files", "vdms");
  if (name.empty()) return;
  Result result = Guarded("failed to save data to a VDMS file", [&] {
    Result saved = framework->SaveMap(writableMapHandle, String(name.c_str()), FileType::SerializedMapData);
    if (saved != KErrorNone) throw saved;
  });
  // Only a save that succeeded makes the added data saved.
  if (result == KErrorNone) unsavedData = false;
}

void MapForm::LoadWritableDataFromVdms() {
  if (!framework) return;
  QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Import data from a VDMS file"), QString(),
                                              QStringLiteral("Veldspire serialized map files (*.vdms)"));
  if (name.isEmpty()) return;
  Guarded("failed to read data from a VDMS file", [&] {
    Result result = framework->ReadMap(writableMapHandle, MapFormFilesString(name), FileType::SerializedMapData);
    if (result != KErrorNone) throw result;
  });
  mainWindow.UpdateSaveAddedData();
  // Imported pushpins can be deleted like any other.
  mainWindow.UpdateDeletePushpins();
  update();
}

void MapForm::LoadWritableDataFromGpx() {
  if (!framework) return;
  QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Import data from a GPX file"), QString(),
                                              QStringLiteral("GPX files (*.gpx)"));
  if (name.isEmpty()) return;
  Guarded("failed to read data from a GPX file", [&] {
    Result result = framework->ReadGpx(writableMapHandle, MapFormFilesString(name));
    if (result != KErrorNone) throw result;
  });
  mainWindow.UpdateSaveAddedData();
  // Imported pushpins can be deleted like any other.
  mainWindow.UpdateDeletePushpins();
  update();
}

void MapForm::LoadMap(const QString& fileName) {
  if (!framework) return;
  // The name is taken whole: a comma here is part of the file's name.
  Result result = Guarded("failed to load map in current map", [&] {
    Result loaded = framework->LoadMap(MapFormFilesString(fileName), nullptr, FilePolicy{0});
    if (loaded != KErrorNone) throw loaded;
  });
  if (result != KErrorNone) return;
  mapFileNames.push_back(fileName);
  // A map with built-in route profiles routes with its first. The index is
  // cleared first: a view on Drive has index 0 already, yet its engine still
  // holds the Drive profile rather than the first built-in one.
  if (framework->BuiltInRouteProfileCount() != 0) {
    routeProfileIndex = std::numeric_limits<size_t>::max();
    SetRouteProfileIndex(0);
  }
  update();
}

bool MapForm::HasPushpins() const {
  if (!framework) return false;
  FindParam param;
  param.MaxObjectCount = 1;
  param.Layers = String("pushpin");
  param.TimeOut = 0.5;
  std::vector<std::unique_ptr<MapObject>> objects;
  try {
    if (framework->Find(objects, param) != KErrorNone) return false;
  } catch (...) {
    return false;
  }
  return !objects.empty();
}
