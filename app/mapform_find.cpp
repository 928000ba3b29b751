// MapForm: finding places by text (the find dialog) or by address, and
// showing the objects found one at a time, each highlighted in layer
// "found" of the engine's in-memory map.
#include <QStatusBar>

#include "enginestring.h"
#include "findaddressdialog.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_pen.h"
#include "mainwindow.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "ui_findaddressdialog.h"
#include "ui_finddialog.h"

using namespace VeldspireCore;

namespace {

// The highlight of a line reaches 5 projected metres beyond it. The
// highlight's feature info is that of the unknown non-route, 2048.
constexpr double KFoundLineMargin = 160;

}  // namespace

// Runs the dialog until a search finds something or the user cancels. The matches go to
// foundObjects, the list that ShowNextFoundObject steps through, so a search without matches also
// drops the results of an earlier one.
void MapForm::Find() {
  if (!framework) return;
  findDialog.Set(*framework);
  findDialog.ui->findText->setText(QtString(lastFindText));
  findDialog.ui->findText->setFocus();
  foundObjectIndex = 0;
  while (findDialog.exec() == QDialog::Accepted) {
    const QString text = findDialog.ui->findText->text();
    // The text is stored before it is tested, so accepting an empty field also clears what the
    // dialog offers next time.
    lastFindText = EngineString(text);
    if (text.isEmpty()) continue;
    foundObjects = findDialog.FoundObjectArray();
    if (!foundObjects.empty()) {
      uint64_t count = 0;
      // The highlight of the earlier result is deleted by its id, and the id is then set to 0, so
      // that ShowNextFoundObject does not pass on the id of a deleted object.
      framework->DeleteMapObjects(0, foundObjectId, foundObjectId, count, String());
      foundObjectId = 0;
      ShowNextFoundObject();
      break;
    }
    mainWindow.ShowError(("Text " + text.toStdString() + " not found").c_str(), 0);
  }
  // Reached after a cancel too, because a search without matches may have emptied foundObjects
  // before it.
  mainWindow.UpdateFindNext();
}

void MapForm::FindAddress() {
  if (!framework) return;
  FindAddressDialog dialog(nullptr);
  Ui_FindAddressDialog& u = *dialog.ui;
  // Each edit field is paired with the part of lastFindAddress it shows. The same table fills the
  // dialog and reads it back, so a new address part needs one entry here.
  const std::pair<QLineEdit*, String*> fields[] = {{u.building, &lastFindAddress.Building},
                                                   {u.feature, &lastFindAddress.Feature},
                                                   {u.street, &lastFindAddress.Street},
                                                   {u.subLocality, &lastFindAddress.SubLocality},
                                                   {u.locality, &lastFindAddress.Locality},
                                                   {u.island, &lastFindAddress.Island},
                                                   {u.subAdminArea, &lastFindAddress.SubAdminArea},
                                                   {u.adminArea, &lastFindAddress.AdminArea},
                                                   {u.country, &lastFindAddress.Country},
                                                   {u.postCode, &lastFindAddress.PostCode}};
  for (const auto& [edit, part] : fields) edit->setText(QtString(*part));
  foundObjectIndex = 0;
  while (dialog.exec() == QDialog::Accepted) {
    // Cleared before each search, so that neither an error nor a miss leaves old matches for
    // FindNext.
    foundObjects.clear();
    for (const auto& [edit, part] : fields) *part = EngineString(edit->text());
    const Result result = framework->FindAddress(foundObjects, 100, lastFindAddress, true);
    // An engine error ends the loop, while a search that merely finds nothing reports that and
    // opens the dialog again with the typed text still in it.
    if (result != KErrorNone) {
      mainWindow.ShowError("address not found", int(result.Code()));
      break;
    }
    if (!foundObjects.empty()) {
      ShowNextFoundObject();
      break;
    }
    mainWindow.ShowError("address not found", 0);
  }
  mainWindow.UpdateFindNext();
}

// Highlights the object at foundObjectIndex, moves the view to it, describes it in the status bar
// and advances the index. Find, FindAddress and FindNext all end up here.
void MapForm::ShowNextFoundObject() {
  if (!framework || foundObjects.empty()) return;
  if (size_t(foundObjectIndex) >= foundObjects.size()) foundObjectIndex = 0;
  const MapObject& object = *foundObjects[size_t(foundObjectIndex)];
  Result result;
  if (object.Type() == MapObjectType::Line) {
    // Building the envelope may throw. The exception becomes a Result, so both branches meet the
    // same check below.
    try {
      // A line is highlighted by a closed shape around it, where other objects are highlighted by
      // a copy of themselves.
      const Outline envelope = object.Envelope(KFoundLineMargin, LineCap::Round, false);
      const Geometry geometry(envelope, CoordType::Map, true);
      result = framework->InsertMapObject(0, String("found"), geometry, String(),
                                          FeatureInfo(KUnknownNonRouteFeatureType), foundObjectId, true);
    } catch (...) {
      result = CurrentExceptionResult();
    }
  } else {
    const String noAttributes;
    const FeatureInfo info = FeatureInfo(KUnknownNonRouteFeatureType);
    result = framework->InsertCopyOfMapObject(0, String("found"), object, 0.0, CoordType::MapMeter, foundObjectId, true,
                                              &noAttributes, &info);
  }
  // Leaving here keeps the index where it is, so the next call tries the same object again.
  if (result != KErrorNone) return;

  // The move is animated whatever the user's setting, which is put back straight afterwards.
  const bool animate = framework->SetAnimateTransitions(true);
  framework->SetView(object, 64, 1000);
  framework->SetAnimateTransitions(animate);

  String text;
  framework->GetGeoCodeSummary(text, object);
  Result measured;
  const double length = object.LengthOrPerimeter(measured);
  if (measured == KErrorNone) {
    const double area = object.Area(measured);
    // Points measure zero both ways and get no size text. For the rest, AreaOrLengthString prefers
    // the area and uses the length only when the area is zero.
    if (measured == KErrorNone && (area != 0 || length != 0)) {
      text.Append(String("; "));
      text.Append(AreaOrLengthString(area, length, framework->MetricUnits()));
    }
  }
  mainWindow.statusBar()->showMessage(QtString(text));
  // Wraps at the end of the list: with three objects the index runs 0, 1, 2, 0.
  foundObjectIndex = int32_t((size_t(foundObjectIndex) + 1) % foundObjects.size());
  update();
}

void MapForm::FindNext() { ShowNextFoundObject(); }
