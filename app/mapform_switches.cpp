// MapForm: the display switches, rotation and perspective.
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "ui_mapform.h"

using namespace VeldspireCore;

void MapForm::SetMetricUnits(bool on) {
  if (!framework || framework->MetricUnits() == on) return;
  framework->SetMetricUnits(on);
  update();
}

void MapForm::SetNightMode(bool on) {
  if (!framework) return;
  framework->SetNightMode(on);
  update();
}

bool MapForm::NightMode() const { return framework && framework->NightMode(); }

void MapForm::SetMonochrome(bool on) {
  if (!framework) return;
  framework->SetMonochrome(on);
  update();
}

bool MapForm::Monochrome() const { return framework && framework->Monochrome(); }

void MapForm::EnableDebugLayers(bool on) {
  if (!framework) return;
  debugLayers = on;
  framework->SetStyleSheetVariable(String("DEBUG"), String(on ? "1" : ""));
}

void MapForm::EnableFixedLabels(bool on) { fixedLabels = on; }

void MapForm::SetDraw3DBuildings(bool on) {
  if (!framework || framework->Draw3DBuildings() == on) return;
  framework->SetDraw3DBuildings(on);
  update();
}

bool MapForm::Draw3DBuildings() const { return framework && framework->Draw3DBuildings(); }

void MapForm::EnableDrawLegend(bool on) {
  if (on == drawLegend) return;
  drawLegend = on;
  update();
}

void MapForm::EnableDrawScale(bool on) {
  if (on == drawScale) return;
  drawScale = on;
  update();
}

void MapForm::EnableDrawRotator(bool on) {
  if (on == drawRotator) return;
  drawRotator = on;
  ui->dial->setVisible(on);
  update();
}

void MapForm::EnableDrawRange(bool on) { drawRange = on; }

void MapForm::SetSimulateRouting(bool on) {
  if (on == simulateRouting) return;
  simulateRouting = on;
  update();
}

void MapForm::SetShowHeightProfile(bool on) {
  if (on == showHeightProfile) return;
  showHeightProfile = on;
  update();
}

void MapForm::on_dial_valueChanged(int value) {
  if (!framework) return;
  framework->SetRotation(value / 100.0);
  mainWindow.UpdateNorthUp();
  update();
}

void MapForm::SetRotation(double degrees) {
  if (!framework) return;
  framework->SetRotation(degrees);
  ui->dial->setValue(int(degrees * 100));
  update();
}

void MapForm::on_perspective_slider_valueChanged(int value) {
  if (!framework) return;
  PerspectiveParam param;
  param.DeclinationDegrees = value;
  framework->SetPerspectiveParam(param);
  update();
}

void MapForm::SetPerspective(bool on) {
  if (!framework || on == framework->Perspective()) return;
  framework->SetPerspective(on);
  ui->perspective_slider->setVisible(on);
  update();
}

bool MapForm::Perspective() const { return framework && framework->Perspective(); }
