// MapForm: the display switches, rotation and perspective.
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "ui_mapform.h"

using namespace VeldspireCore;

// Does nothing when the framework already has these units, so the legend and the turn instructions
// are not rebuilt for no change.
void MapForm::SetMetricUnits(bool on) {
  if (!framework || framework->MetricUnits() == on) return;
  Guarded("cannot set the units", [&] { framework->SetMetricUnits(on); });
  // The scale bar and the turn instructions speak the new units.
  CreateLegend();
  CreateTurnInstructions();
  update();
}

// There is no test for an unchanged value as in SetMetricUnits: a repeated call rebuilds the
// legend and redraws again.
void MapForm::SetNightMode(bool on) {
  if (!framework) return;
  Guarded("cannot set night mode", [&] { framework->SetNightMode(on); });
  CreateLegend();
  update();
}

// A view without a framework reads as off.
bool MapForm::NightMode() const { return framework && framework->NightMode(); }

void MapForm::SetMonochrome(bool on) {
  if (!framework) return;
  Guarded("cannot set monochrome", [&] { framework->SetMonochrome(on); });
  CreateLegend();
  update();
}

bool MapForm::Monochrome() const { return framework && framework->Monochrome(); }

void MapForm::EnableDebugLayers(bool on) {
  if (!framework) return;
  // Kept only once a framework exists, unlike fixedLabels below, which is stored first.
  debugLayers = on;
  Guarded("cannot set the debug layers",
          [&] { framework->SetStyleSheetVariable(String("DEBUG"), String(on ? "1" : "")); });
}

void MapForm::EnableFixedLabels(bool on) {
  // Stored before the framework is tested, so the choice is remembered even when there is no
  // engine to take it.
  fixedLabels = on;
  if (!framework) return;
  framework->SetFixedLabels(on);
  // Fixed labels are placed again more often, so that they keep up with the
  // moving map.
  framework->SetLabelFPS(on ? 10 : 2);
}

void MapForm::SetDraw3DBuildings(bool on) {
  if (!framework || framework->Draw3DBuildings() == on) return;
  Guarded("cannot set 3D buildings", [&] { framework->SetDraw3DBuildings(on); });
  update();
}

bool MapForm::Draw3DBuildings() const { return framework && framework->Draw3DBuildings(); }

void MapForm::EnableDrawLegend(bool on) {
  if (on == drawLegend) return;
  drawLegend = on;
  CreateLegend();
  // The engine has one legend switch for two display switches. Turning the legend off while the
  // scale is on still passes true, so the scale stays.
  if (framework) framework->EnableLegend(drawLegend || drawScale);
  update();
}

void MapForm::EnableDrawScale(bool on) {
  if (on == drawScale) return;
  drawScale = on;
  CreateLegend();
  if (framework) framework->EnableLegend(drawLegend || drawScale);
  update();
}

void MapForm::EnableDrawRotator(bool on) {
  if (on == drawRotator) return;
  drawRotator = on;
  ui->dial->setVisible(on);
  update();
}

void MapForm::EnableDrawRange(bool on) {
  drawRange = on;
  DrawRange();
}

void MapForm::SetSimulateRouting(bool on) {
  if (on == simulateRouting) return;
  simulateRouting = on;
  // Simulated routing and the height profile share the engine's turn instructions: they go off
  // only when both switches are off.
  if (framework) framework->EnableTurnInstructions(simulateRouting || showHeightProfile);
  update();
}

void MapForm::SetShowHeightProfile(bool on) {
  if (on == showHeightProfile) return;
  showHeightProfile = on;
  CreateTurnInstructions();
  if (framework) framework->EnableTurnInstructions(simulateRouting || showHeightProfile);
  update();
}

void MapForm::on_dial_valueChanged(int value) {
  if (!framework) return;
  // The dial counts hundredths of a degree: 4550 turns the map to 45.5 degrees.
  Guarded("cannot rotate the map", [&] { framework->SetRotation(value / 100.0); });
  mainWindow.UpdateNorthUp();
  update();
}

void MapForm::SetRotation(double degrees) {
  if (!framework) return;
  Guarded("cannot rotate the map", [&] { framework->SetRotation(degrees); });
  // The inverse of the dial's slot, cut to whole hundredths: 12.349 degrees gives 1234. The dial
  // follows the engine here, so that a later turn by hand starts from the shown rotation.
  ui->dial->setValue(int(degrees * 100));
  update();
}

void MapForm::on_perspective_slider_valueChanged(int value) {
  if (!framework) return;
  // The camera stands over the view's centre, looking the way the map is
  // turned, tilted by the slider.
  PerspectiveParam param;
  // The zero position and azimuth are only fillers, as the two Auto flags below leave both to the
  // engine.
  param.PositionDegrees = PointFP(0, 0);
  param.AutoPosition = true;
  param.HeightMeters = 0;
  param.AzimuthDegrees = 0;
  param.AutoAzimuth = true;
  // The slider's value is used unscaled, as whole degrees.
  param.DeclinationDegrees = value;
  param.RotationDegrees = 0;
  param.FieldOfViewDegrees = 22.5;
  Guarded("cannot set the perspective", [&] { framework->SetPerspectiveParam(param); });
  update();
}

void MapForm::SetPerspective(bool on) {
  // The mode is read from the engine; the view keeps no copy of it here.
  if (!framework || on == framework->Perspective()) return;
  Guarded("cannot set the perspective", [&] { framework->SetPerspective(on); });
  // The slider only serves the tilted view, so it comes and goes with the mode.
  ui->perspective_slider->setVisible(on);
  update();
}

bool MapForm::Perspective() const { return framework && framework->Perspective(); }
