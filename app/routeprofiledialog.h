// RouteProfileDialog: the modal "Route Profile Editor" for the custom route
// profile. It edits a copy of a profile: per road type the expected speed,
// the bonus and whether access restrictions and one-way rules are obeyed;
// the turn, u-turn, cross-traffic-turn and traffic-light times; the toll
// road preference; the vehicle type, weight and height; or a copy of a
// built-in profile. Speeds are kept in km/h and shown in km/h or mph.
//
// Only what the user changes reaches the profile: showing a profile or a
// road type moves sliders and boxes without writing their (rounded or
// clamped) positions back, and the vehicle's access flags are replaced only
// when the user picks a vehicle type.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

#include "routing/veldspire_route_profile.h"

class Ui_RouteProfileDialog;

class RouteProfileDialog : public QDialog {
  Q_OBJECT

 public:
  // The vehicle types offered, with the access flags a profile receives.
  struct TVehicleType {
    const char* name;
    uint32_t accessFlags;
  };
  static constexpr TVehicleType KVehicleTypes[] = {
      {"walk", 0x08000000}, {"bicycle", 0x14000000}, {"motor vehicle", 0x24000000}, {"emergency vehicle", 0x44000000}};

  RouteProfileDialog(QWidget* parent, const VeldspireCore::RouteProfile& profile, bool metric);
  ~RouteProfileDialog() override;

  // Shows a profile: it becomes the edited profile.
  void Set(const VeldspireCore::RouteProfile& profile);
  // Finishes the edit (reads the time fields) and returns the edited
  // profile.
  VeldspireCore::RouteProfile& RouteProfile();
  // Replaces the profile by a built-in one when the user agrees.
  void Copy(VeldspireCore::RouteProfileType type);

  std::unique_ptr<Ui_RouteProfileDialog> ui;
  VeldspireCore::RouteProfile EditedProfile;
  bool Metric = true;

 private slots:
  void on_roadTypeList_currentTextChanged(const QString& text);
  void on_vehicleTypeList_currentIndexChanged(int index);
  void on_speedSlider_valueChanged(int value);
  void on_bonusSlider_valueChanged(int value);
  void on_restrictionCheckBox_toggled(bool checked);
  void on_onewayCheckBox_toggled(bool checked);
  void on_vehicleWeightSlider_valueChanged(int value);
  void on_vehicleHeightSlider_valueChanged(int value);
  void on_tollSlider_valueChanged(int value);
  void on_copyDrive_clicked();
  void on_copyCycle_clicked();
  void on_copyWalk_clicked();
  void on_copyHike_clicked();

 private:
  // The current road type's row, or -1.
  int RoadType() const;
  void SetRoadType();
  void SetRestrictions();
  void SetRoadTypeLabel();
  void SetSpeedLabel();
  void SetBonusLabel();
  void SetWeightLabel();
  void SetHeightLabel();
  void SetTollLabel();
  // A speed in km/h as shown: itself, or in mph.
  double Shown(double kph) const;
  QString Unit() const;

  // Set while the dialog moves its own controls: their slots then refresh
  // labels but change nothing in the profile.
  bool m_showing = false;
};
