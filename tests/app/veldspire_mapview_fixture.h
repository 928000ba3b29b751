// The fixture of the map view's tests: a shown main window of 800 x 600
// with the sample town open in one map window, and helpers that read the
// view's picture and its engine's view.
#pragma once

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <memory>

#include "base/veldspire_point.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"

class MapViewTest : public VeldspireAppTest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    m_window = ShownMainWindow();
    ASSERT_NE(m_window, nullptr);
    m_form = Open(VeldspireAppTest::SampleTownName());
    ASSERT_NE(m_form, nullptr);
  }
  void TearDown() override {
    m_window.reset();
    AppTest::TearDown();
  }
  // Opens a map window and returns its view (null when none opened).
  MapForm* Open(const QString& map) {
    m_window->LoadMap({map}, nullptr, nullptr, nullptr);
    Settle(200);
    auto* child = qobject_cast<MapChildWindow*>(m_window->Ui().mdiArea->activeSubWindow());
    if (child) DrawInSoftware(*m_window);
    return child ? child->Form() : nullptr;
  }
  VeldspireCore::Framework& Engine() const { return *m_form->GetFramework(); }
  // The picture the view shows after a repaint, in device pixels. The
  // update the view asked for runs first: a repaint right after it may
  // paint nothing.
  QImage Picture() const {
    Settle(30);
    m_form->repaint();
    return m_form->MapImage()->convertToFormat(QImage::Format_RGB32);
  }
  // A point of the map in map units and where the view shows it, in
  // device pixels.
  VeldspireCore::PointFP MapPointAt(double x, double y) const {
    VeldspireCore::Result result;
    return Engine().ConvertPoint(result, VeldspireCore::PointFP(x, y), VeldspireCore::CoordType::Display,
                                 VeldspireCore::CoordType::Map);
  }
  VeldspireCore::PointFP DisplayPointOf(const VeldspireCore::PointFP& map) const {
    VeldspireCore::Result result;
    return Engine().ConvertPoint(result, map, VeldspireCore::CoordType::Map, VeldspireCore::CoordType::Display);
  }
  double Ratio() const { return m_form->DevicePixelRatio(); }

  std::unique_ptr<MainWindow> m_window;
  MapForm* m_form = nullptr;
};
