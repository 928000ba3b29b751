/*
 * Shows a route profile in lists, sliders and text fields and collects the user's changes in
 * EditedProfile, a copy of the profile passed in. Set shows a whole profile, SetRoadType only the
 * values of the selected road type, and the slots carry changes back. Controls set from code fire
 * the same slots as the user does, so m_showing is raised meanwhile and the slots then leave the
 * profile alone. The four time fields have no slots: their text is read when RouteProfile is
 * called.
 */
#include "routeprofiledialog.h"

#include <QMessageBox>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "enginestring.h"
#include "mapdata/veldspire_feature_type.h"
#include "ui_routeprofiledialog.h"

using namespace VeldspireCore;

namespace {

constexpr int KRouteProfileRoadTypes = 32;
// Single bits, 26 to 30 in this order, used both in a vehicle's AccessFlags and in the
// RestrictionOverride words.
constexpr uint32_t KRouteProfileOneWay = 0x04000000;
constexpr uint32_t KRouteProfilePedestrian = 0x08000000;
constexpr uint32_t KRouteProfileBicycle = 0x10000000;
constexpr uint32_t KRouteProfileMotorVehicle = 0x20000000;
constexpr uint32_t KRouteProfileEmergency = 0x40000000;
// The vehicles whose access restrictions the restriction box overrides.
constexpr uint32_t KRouteProfileVehicleBits = KRouteProfileBicycle | KRouteProfileMotorVehicle | KRouteProfileEmergency;

// The vehicle-type row that shows a profile's access flags.
int RouteProfileVehicleRow(uint32_t flags) {
  // The first match wins, so flags with both the pedestrian and the bicycle bit show row 0, as do
  // flags with none of the four. The rows must keep the order of KVehicleTypes.
  if (flags & KRouteProfilePedestrian) return 0;
  if (flags & KRouteProfileBicycle) return 1;
  if (flags & KRouteProfileMotorVehicle) return 2;
  if (flags & KRouteProfileEmergency) return 3;
  return 0;
}

// Half away from zero.
long RouteProfileRound(double value) { return std::lround(value); }

}  // namespace

RouteProfileDialog::RouteProfileDialog(QWidget* parent, const VeldspireCore::RouteProfile& profile, bool metric)
    : QDialog(parent),
      ui(std::make_unique<Ui_RouteProfileDialog>()),
      EditedProfile(RouteProfileType::Car),
      Metric(metric) {
  ui->setupUi(this);
  // The first item added to a combo box becomes current and fires its slot, which must not take
  // that for the user's choice.
  m_showing = true;
  // The row in this list is the road type's number and also the index into Speed, Bonus and
  // RestrictionOverride, so the list must not be sorted or filtered.
  for (int type = 0; type < KRouteProfileRoadTypes; type++)
    ui->roadTypeList->addItem(QtString(FeatureTypeName(FeatureType(type))));
  for (const TVehicleType& vehicle : KVehicleTypes) ui->vehicleTypeList->addItem(QString::fromUtf8(vehicle.name));
  m_showing = false;
  // Comes after the lists are filled, since it selects a vehicle row. It also replaces the car
  // profile that EditedProfile was built with.
  Set(profile);
}

RouteProfileDialog::~RouteProfileDialog() = default;

void RouteProfileDialog::Set(const VeldspireCore::RouteProfile& profile) {
  // The old value is put back at the end instead of false, because these methods nest:
  // SetRestrictions inside SetRoadType inside Set must not lower the flag early.
  const bool wasShowing = m_showing;
  m_showing = true;
  EditedProfile = profile;
  // A penalty of 0.25 shows as 75. The slider holds whole steps only, but with m_showing raised
  // its slot does not write the cut value back.
  ui->tollSlider->setValue(int((1 - EditedProfile.TollPenalty) * 100));
  ui->vehicleTypeList->setCurrentIndex(RouteProfileVehicleRow(EditedProfile.VehicleType.AccessFlags));
  ui->turnTime->setText(QString::number(EditedProfile.TurnTime));
  ui->uTurnTime->setText(QString::number(EditedProfile.UTurnTime));
  ui->crossTrafficTurnTime->setText(QString::number(EditedProfile.CrossTrafficTurnTime));
  ui->trafficLightTime->setText(QString::number(EditedProfile.TrafficLightTime));
  // Weight is shown in tenths and height in hundredths: 7.5 becomes 75, and 3.5 becomes 350.
  ui->vehicleWeightSlider->setValue(int(EditedProfile.VehicleType.Weight * 10));
  ui->vehicleHeightSlider->setValue(int(EditedProfile.VehicleType.Height * 100));
  SetRoadType();
  // Called directly because a slider set to the value it already has sends no signal.
  SetTollLabel();
  SetWeightLabel();
  SetHeightLabel();
  m_showing = wasShowing;
}

// Get the result through this method, not from EditedProfile, or typed times are missed. The
// reference is to the dialog's own profile and ends with the dialog.
VeldspireCore::RouteProfile& RouteProfileDialog::RouteProfile() {
  // The vehicle's flags are already the chosen type's when the user chose
  // one; otherwise the profile keeps its own.
  for (auto [edit, field] :
       {std::pair{ui->turnTime, &EditedProfile.TurnTime}, std::pair{ui->uTurnTime, &EditedProfile.UTurnTime},
        std::pair{ui->crossTrafficTurnTime, &EditedProfile.CrossTrafficTurnTime},
        std::pair{ui->trafficLightTime, &EditedProfile.TrafficLightTime}}) {
    bool ok = false;
    // Text that is no whole number, such as "12.5" or an empty field, counts as 0.
    const int value = edit->text().toInt(&ok, 10);
    *field = ok ? value : 0;
  }
  return EditedProfile;
}

void RouteProfileDialog::Copy(RouteProfileType type) {
  static const char* const KTitles[] = {"Copy driving route profile", "Copy walking route profile",
                                        "Copy cycling route profile", "Copy hiking route profile"};
  // The type's number picks the title, so KTitles must follow the order of the enum; other numbers
  // get the first title.
  const int index = int(type);
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(index >= 0 && index < 4 ? KTitles[index] : KTitles[0]),
                  QStringLiteral("Overwrite the current profile?"), QMessageBox::Yes | QMessageBox::Cancel);
  if (box.exec() != QMessageBox::Yes) return;
  // Replaces the whole profile, including times typed but not yet read.
  Set(VeldspireCore::RouteProfile(type));
}

int RouteProfileDialog::RoadType() const { return ui->roadTypeList->currentRow(); }

void RouteProfileDialog::SetRoadType() {
  const int r = RoadType();
  // The row is -1 while nothing is selected, which must not reach the arrays as an index.
  if (r < 0) return;
  const bool wasShowing = m_showing;
  m_showing = true;
  ui->speedSlider->setValue(int(EditedProfile.Speed[size_t(r)]));
  ui->bonusSlider->setValue(int(EditedProfile.Bonus[size_t(r)]));
  SetRestrictions();
  SetRoadTypeLabel();
  SetSpeedLabel();
  SetBonusLabel();
  m_showing = wasShowing;
}

void RouteProfileDialog::SetRestrictions() {
  const bool wasShowing = m_showing;
  m_showing = true;
  const int r = RoadType();
  const uint32_t f = EditedProfile.VehicleType.AccessFlags;
  // Without a road type, or with one past the end of the overrides, there is nothing to edit, so
  // both boxes are cleared and disabled.
  if (r < 0 || size_t(r) >= EditedProfile.RestrictionOverride.size()) {
    for (QCheckBox* box : {ui->restrictionCheckBox, ui->onewayCheckBox}) {
      box->setEnabled(false);
      box->setChecked(false);
    }
  } else {
    const uint32_t w = EditedProfile.RestrictionOverride[size_t(r)];
    ui->restrictionCheckBox->setEnabled(true);
    // Ticked means that no restriction is overridden for this vehicle. With bicycle and one-way
    // flags (0x14000000), an override of 0x10000000 clears the tick, while 0x20000000 keeps it, as
    // that bit is not the vehicle's.
    ui->restrictionCheckBox->setChecked((w & f & ~KRouteProfileOneWay) == 0);
    // A vehicle without the one-way flag gets a disabled, empty box.
    const bool oneWay = (f & KRouteProfileOneWay) != 0;
    ui->onewayCheckBox->setEnabled(oneWay);
    ui->onewayCheckBox->setChecked(oneWay && (w & KRouteProfileOneWay) == 0);
  }
  m_showing = wasShowing;
}

// Profile and sliders stay in kph; only label text is converted, so 100 kph reads as 62 mph after
// rounding.
double RouteProfileDialog::Shown(double kph) const { return Metric ? kph : kph / 1.609344; }

QString RouteProfileDialog::Unit() const { return Metric ? QStringLiteral(" kph") : QStringLiteral(" mph"); }

void RouteProfileDialog::SetRoadTypeLabel() {
  const int r = RoadType();
  if (r < 0) return;
  QString text = ui->roadTypeList->currentItem()->text();
  // Speed and bonus count together: 50 with a bonus of -50 gives 0 and reads as avoid, and a bonus
  // of -60 reads as forbid.
  const double t = EditedProfile.Speed[size_t(r)] + EditedProfile.Bonus[size_t(r)];
  if (t < 0)
    text += QStringLiteral(": forbid (negative weighting)");
  else if (t == 0)
    text += QStringLiteral(": avoid (zero weighting)");
  else
    text += QStringLiteral(": total weighting = ") + QString::number(int(Shown(t) + 0.5)) + Unit();
  ui->roadTypeLabel->setText(text);
}

void RouteProfileDialog::SetSpeedLabel() {
  ui->speedLabel->setText(QStringLiteral("expected speed: ") +
                          QString::number(RouteProfileRound(Shown(ui->speedSlider->value()))) + Unit());
}

void RouteProfileDialog::SetBonusLabel() {
  ui->bonusLabel->setText(QStringLiteral("bonus: ") +
                          QString::number(RouteProfileRound(Shown(ui->bonusSlider->value()))) + Unit());
}

void RouteProfileDialog::SetWeightLabel() {
  // Zero stands for no limit given. Otherwise 75 reads as 7.5t and 70 as 7t, since the format
  // drops trailing zeros.
  const int value = ui->vehicleWeightSlider->value();
  ui->weightLabel->setText(value == 0 ? QStringLiteral("vehicle weight not specified")
                                      : QStringLiteral("vehicle weight: ") + QString::number(value / 10.0, 'g', 6) +
                                            QStringLiteral("t"));
}

void RouteProfileDialog::SetHeightLabel() {
  const int value = ui->vehicleHeightSlider->value();
  ui->heightLabel->setText(value == 0 ? QStringLiteral("vehicle height not specified")
                                      : QStringLiteral("vehicle height: ") + QString::number(value / 100.0, 'g', 6) +
                                            QStringLiteral("m"));
}

void RouteProfileDialog::SetTollLabel() {
  const int value = ui->tollSlider->value();
  QString text = QStringLiteral("toll road preference: ");
  // The ends of the scale get words: 100 is a penalty of 0, and 0 is a penalty of 1.
  if (value == 100)
    text += QStringLiteral("equal to other roads");
  else if (value == 0)
    text += QStringLiteral("forbid");
  else
    text += QString::number(value) + QStringLiteral("%");
  ui->tollLabel->setText(text);
}

void RouteProfileDialog::on_roadTypeList_currentTextChanged(const QString& /*text*/) { SetRoadType(); }

void RouteProfileDialog::on_vehicleTypeList_currentIndexChanged(int index) {
  // The user's choice replaces every access flag; the dialog's own
  // setting (showing a profile) keeps the profile's flags.
  if (!m_showing && index >= 0 && index < int(std::size(KVehicleTypes)))
    EditedProfile.VehicleType.AccessFlags = KVehicleTypes[index].accessFlags;
  // Runs while showing too, since the flags decide which boxes are enabled and ticked.
  SetRestrictions();
}

void RouteProfileDialog::on_speedSlider_valueChanged(int value) {
  const int r = RoadType();
  if (r < 0) return;
  // Stored before the labels are set, because the road type label adds up the profile's values,
  // not the sliders'.
  if (!m_showing) EditedProfile.Speed[size_t(r)] = value;
  SetRoadTypeLabel();
  SetSpeedLabel();
}

void RouteProfileDialog::on_bonusSlider_valueChanged(int value) {
  const int r = RoadType();
  if (r < 0) return;
  if (!m_showing) EditedProfile.Bonus[size_t(r)] = value;
  SetRoadTypeLabel();
  SetBonusLabel();
}

void RouteProfileDialog::on_restrictionCheckBox_toggled(bool checked) {
  const int r = RoadType();
  if (m_showing || r < 0) return;
  // The box overrides the restrictions of the vehicles it shows: the
  // bicycle, motor-vehicle and emergency bits, and the pedestrian bit for a
  // pedestrian profile (whose box shows that bit).
  const uint32_t bits = KRouteProfileVehicleBits | (EditedProfile.VehicleType.AccessFlags & KRouteProfilePedestrian);
  // Clearing the tick sets the override bits: 0x70000000, or 0x78000000 for a pedestrian profile.
  // Ticking removes the same bits, and the one-way bit stays as it was in both cases.
  uint32_t& w = EditedProfile.RestrictionOverride[size_t(r)];
  w = checked ? (w & ~bits) : (w | bits);
}

void RouteProfileDialog::on_onewayCheckBox_toggled(bool checked) {
  const int r = RoadType();
  // The vehicle must have the one-way flag, so that an override is not changed for a vehicle whose
  // box is disabled.
  if (m_showing || r < 0 || !(EditedProfile.VehicleType.AccessFlags & KRouteProfileOneWay)) return;
  uint32_t& w = EditedProfile.RestrictionOverride[size_t(r)];
  w = checked ? (w & ~KRouteProfileOneWay) : (w | KRouteProfileOneWay);
}

void RouteProfileDialog::on_vehicleWeightSlider_valueChanged(int value) {
  if (!m_showing) EditedProfile.VehicleType.Weight = value / 10.0;
  SetWeightLabel();
}

void RouteProfileDialog::on_vehicleHeightSlider_valueChanged(int value) {
  if (!m_showing) EditedProfile.VehicleType.Height = value / 100.0;
  SetHeightLabel();
}

void RouteProfileDialog::on_tollSlider_valueChanged(int value) {
  // The inverse of the step in Set: 75 on the slider is stored as a penalty of 0.25.
  if (!m_showing) EditedProfile.TollPenalty = 1 - value / 100.0;
  SetTollLabel();
}

void RouteProfileDialog::on_copyDrive_clicked() { Copy(RouteProfileType::Car); }
void RouteProfileDialog::on_copyCycle_clicked() { Copy(RouteProfileType::Cycle); }
void RouteProfileDialog::on_copyWalk_clicked() { Copy(RouteProfileType::Walk); }
void RouteProfileDialog::on_copyHike_clicked() { Copy(RouteProfileType::Hike); }
