// MapForm: the place dialog of a right click (what lies at the point, and
// its pushpin choices), deleting every pushpin, and editing the custom
// route profile in its dialog.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_uk_grid.h"
#include "mainwindow.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "routedialog.h"
#include "routeprofiledialog.h"
#include "ui_routedialog.h"

using namespace VeldspireCore;

namespace {

// Turns a click on the map into a dialog, and the accepted dialog into a change of the route or of
// the pushpins. ShowRouteDialog has PlaceText gather the description, the address and a pushpin
// near the point, fills the form from them, then sets a route end, calls AddPushpin or deletes the
// pushpin. The pushpin fields of the view carry the dialog's choices to AddPushpin, so they must
// be set before that call. Editing the custom route profile is a separate path that shares only
// the route calculation.
const char KPushpinLayer[] = "pushpin";

// Geocode types up to this one are listed as nearby objects.
constexpr int64_t KPushpinLastListedGeoCodeType = 37;

}  // namespace

// Uses framework without a test, so the caller checks it first. The address is filled at the start
// but clickedPushpin only at the end: an exception in between leaves the caller without a pushpin.
QString MapForm::PlaceText(int x, int y, std::unique_ptr<MapObject>& clickedPushpin, Address& address) const {
  framework->GetAddress(address, x, y, CoordType::Display, true);
  Result result;
  const PointFP point = framework->ConvertPoint(result, PointFP(x, y), CoordType::Display, CoordType::Degree);
  QString text = QtString(address.ToString(false, &point)) + QStringLiteral("\r\n\r\n[") +
                 QtString(address.ToStringWithLabels()) + QStringLiteral("]");

  Result heightResult;
  const std::vector<double> heights =
      framework->Heights(heightResult, CoordSet(&point.x, &point.y, sizeof(PointFP), 1), CoordType::Degree);
  if (heightResult == KErrorNone && heights.size() == 1) {
    const bool metric = framework->MetricUnits();
    // Heights come in metres and are divided by 0.3048 for feet: 100 m gives 328.08, shown as
    // 328ft.
    const long height = std::lround(metric ? heights[0] : heights[0] / 0.3048);
    text += QString::asprintf(metric ? " (altitude = %ldm)" : " (altitude = %ldft)", height);
  }

  const String grid = UKGridReferenceFromDegrees(point, 3);
  if (grid.Length() != 0)
    text += QStringLiteral("\r\n\r\nOrdnance Survey of Great Britain grid reference: ") + QtString(grid);

  // What is drawn within 2 mm of the point.
  const double radius = std::ceil(framework->ResolutionDpi() / 25.4 * 2);
  // At 96 dpi the radius is 96 / 25.4 * 2 = 7.56, rounded up to 8.
  std::vector<std::unique_ptr<MapObject>> objects;
  framework->FindInDisplay(objects, 100, x, y, radius);
  const MapObject* pushpin = nullptr;
  for (std::unique_ptr<MapObject>& object : objects) {
    // If several pushpins match, the last one wins. The plain pointer outlives the sort below,
    // which moves the owning pointers and not the objects.
    if (*object->LayerName() == KPushpinLayer && object->Type() == MapObjectType::Point) pushpin = object.get();
    object->SetUserData(static_cast<UserData>(object->GeoCodeType()));
  }
  // Sorts by the geocode type just stored as user data; objects of equal type keep the order in
  // which they were found.
  std::stable_sort(objects.begin(), objects.end(), MapObjectUserDataLessThan);
  bool first = true;
  for (const std::unique_ptr<MapObject>& object : objects) {
    if (static_cast<int64_t>(object->GeoCodeType()) > KPushpinLastListedGeoCodeType) continue;
    // Unnamed outlines and map extents say nothing about the place.
    if (object->Label().Length() == 0 && (*object->LayerName() == "outline" || *object->LayerName() == "map-extent"))
      continue;
    if (first) text += QStringLiteral("\r\n\r\nNearby objects:\r\n");
    first = false;
    text += QString::fromStdString(object->VerboseDescription()) + QStringLiteral("\r\n");
  }
  // Ownership moves out only after the listing, which dereferences each element and would meet a
  // null pointer otherwise.
  for (std::unique_ptr<MapObject>& object : objects)
    if (object.get() == pushpin) clickedPushpin = std::move(object);
  return text;
}

// Cancelling changes neither route nor map, but pushpinName and pushpinDescription have already
// taken the values offered in the form.
void MapForm::ShowRouteDialog(int x, int y) {
  if (!framework) return;
  std::unique_ptr<MapObject> pushpin;
  Address address;
  QString text;
  try {
    text = PlaceText(x, y, pushpin, address);
  } catch (...) {
    // What could be found is shown; the dialog opens all the same.
  }

  String color = pushpinColor;
  uint16_t glyph = pushpinGlyph;
  uint64_t pushpinId = 0;
  if (pushpin) {
    const Text attributes = pushpin->StringAttributes();
    const Text colorAttribute = attributes.Attribute(String("_color"));
    if (colorAttribute.Length() != 0) color = String(colorAttribute);
    const Text icon = attributes.Attribute(String("_iconText"));
    // An icon text of another length keeps the view's current glyph.
    if (icon.Length() == 1) glyph = uint16_t(icon[0]);
    pushpinId = pushpin->Id();
  }

  RouteDialog dialog(this, *framework, color.CreateUtf8String(), glyph);
  Ui_RouteDialog& form = *dialog.ui;
  if (pushpin) {
    form.addPushPin->setText(QStringLiteral("Edit pushpin"));
    form.addPushPin->setChecked(true);
    dialog.EnablePushPinEditing();
    pushpinName = QtString(pushpin->Label());
    pushpinDescription = QtString(pushpin->StringAttributes().Attribute(String("desc")));
  } else {
    form.cutPushPin->hide();
    // Once the route has a start, the end is offered.
    const PointFP start = routePoints.front().Point;
    // A start at 0, 0 counts as not set, the same test CalculateAndDisplayRoute makes before
    // routing.
    if (start.x != 0 || start.y != 0)
      form.setEndOfRoute->setChecked(true);
    else
      form.setStartOfRoute->setChecked(true);
    pushpinName = QtString(address.ToString(false, nullptr));
    pushpinDescription = QtString(address.ToString(true, nullptr));
  }
  form.visitWayPointsInAnyOrder->setChecked(visitWaypointsInAnyOrder);
  form.address->setPlainText(text);
  form.pushPinName->setText(pushpinName);
  form.pushPinDesc->setPlainText(pushpinDescription);
  if (dialog.exec() != QDialog::Accepted) return;

  // Stored before the branches, because a route calculated in them reads this setting.
  visitWaypointsInAnyOrder = form.visitWayPointsInAnyOrder->isChecked();
  if (form.setStartOfRoute->isChecked() || form.setEndOfRoute->isChecked()) {
    Result result;
    const PointFP p = framework->ConvertPoint(result, PointFP(x, y), CoordType::Display, CoordType::Map);
    const RoutePoint point = RoutePointAt(p);
    RoutePoint& target = form.setStartOfRoute->isChecked() ? routePoints.front() : routePoints.back();
    // The engine part only: a waypoint's pushpin stays its own.
    static_cast<VeldspireCore::RoutePoint&>(target) = point;
    // The range areas spread from the start, so a new end leaves them as they are.
    if (form.setStartOfRoute->isChecked()) DrawRange();
    CalculateAndDisplayRoute();
  } else if (form.addPushPin->isChecked()) {
    pushpinName = form.pushPinName->text();
    pushpinDescription = form.pushPinDesc->toPlainText();
    pushpinColor = String(dialog.ColorText);
    pushpinGlyph = dialog.GlyphCode;
    AddPushpin(x, y, pushpin.get(), form.useAsWayPoint->isChecked());
  } else if (form.cutPushPin->isChecked() && pushpin) {
    uint64_t count = 0;
    // The same id as both limits confines the deletion to this one pushpin.
    framework->DeleteMapObjects(writableMapHandle, pushpinId, pushpinId, count, String());
    unsavedData = true;
    mainWindow.UpdateSaveAddedData();
    mainWindow.UpdateDeletePushpins();
    RemovePushpinWaypoint(pushpinId);
  }
  update();
}

// With a pushpin given, x and y are ignored and the object is written again under its own id.
void MapForm::AddPushpin(int x, int y, const MapObject* pushpin, bool asWaypoint) {
  String attributes = EngineString(pushpinName);
  if (!pushpinDescription.isEmpty()) attributes.SetAttribute(String("desc"), EngineString(pushpinDescription));
  attributes.SetAttribute(String("_color"), pushpinColor);
  if (pushpinGlyph != 0) {
    const char16_t glyph = char16_t(pushpinGlyph);
    // The length is passed because no terminator follows the single character.
    attributes.SetAttribute(String("_iconText"), String(&glyph, 1));
  }
  PointFP position;
  uint64_t id = 0;
  if (pushpin) {
    // An edited pushpin stays where it is, under its id.
    const Rect box = pushpin->CBox();
    // A pushpin is a point object, so the minimum corner of its box is its position.
    position = PointFP(box.minX, box.minY);
    id = pushpin->Id();
  } else {
    Result result;
    position = framework->ConvertPoint(result, PointFP(x, y), CoordType::Display, CoordType::Map);
  }
  framework->InsertPointMapObject(writableMapHandle, String(KPushpinLayer), position.x, position.y, CoordType::Map,
                                  attributes, FeatureInfo(), id, true);
  unsavedData = true;
  mainWindow.UpdateSaveAddedData();
  mainWindow.UpdateDeletePushpins();
  // The waypoint is looked up by id, so an edited pushpin that is already one does not become a
  // second.
  if (asWaypoint) UsePushpinAsWaypoint(id, position);
}

void MapForm::DeletePushpins() {
  if (!framework) return;
  uint64_t count = 0;
  // The id range spans all values, so the layer filter alone spares other objects in the writable
  // map. Its text must match KPushpinLayer.
  framework->DeleteMapObjects(writableMapHandle, 0, std::numeric_limits<uint64_t>::max(), count,
                              String("@layer=='pushpin'"));
  mainWindow.UpdateDeletePushpins();
  // The writable map may be empty now.
  mainWindow.UpdateSaveAddedData();
  update();
}

// The caller's profile is overwritten only on acceptance; false means it is unchanged.
bool MapForm::EditCustomRouteProfile(RouteProfile& profile) {
  RouteProfileDialog dialog(this, profile, framework && framework->MetricUnits());
  if (dialog.exec() != QDialog::Accepted) return false;
  profile = dialog.RouteProfile();
  // The edit takes effect at once where the custom profile is in use.
  if (framework && framework->BuiltInRouteProfileCount() == 0 && routeProfileIndex == 5) {
    // Must precede the calculation, which reads the profile back from the framework.
    framework->SetRouteProfile(profile);
    CalculateAndDisplayRoute();
  }
  return true;
}
