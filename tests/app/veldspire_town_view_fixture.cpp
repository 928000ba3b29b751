/*
 * Builds a main window and opens the sample town in it before each test, then offers helpers that
 * open further maps, collect search results and work out a view's centre. m_form is a plain
 * pointer into that window, so it must not be used once TearDown has reset m_window.
 */
#include "veldspire_town_view_fixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "ui_mainwindow.h"

using namespace VeldspireCore;

namespace VeldspireAppTest {

void TownViewTest::SetUp() {
  AppTest::SetUp();
  TModalAnswerer welcome;
  m_window = std::make_unique<MainWindow>(QStringList({"zure", "-x"}), nullptr);
  m_window->resize(900, 700);
  m_window->show();
  Settle();
  m_form = Open(SampleTownName());
  ASSERT_NE(m_form, nullptr);
}

void TownViewTest::TearDown() {
  // The window goes first, while what the base fixture set up still exists.
  m_window.reset();
  AppTest::TearDown();
}

MapForm* TownViewTest::Open(const QString& fileName) {
  m_window->LoadMap({fileName}, nullptr, nullptr, nullptr);
  Settle();
  DrawInSoftware(*m_window);
  // A view matches by the first of its map files; if several match, the first in the list is
  // returned.
  for (QMdiSubWindow* sub : m_window->Ui().mdiArea->subWindowList())
    if (auto* child = qobject_cast<MapChildWindow*>(sub); child && child->Form()->MapFileNames()[0] == fileName)
      return child->Form();
  return nullptr;
}

std::vector<std::unique_ptr<MapObject>> TownViewTest::Found(MapForm& form) {
  std::vector<std::unique_ptr<MapObject>> objects;
  FindParam param;
  param.Layers = String("found");
  param.TimeOut = 0;
  form.GetFramework()->Find(objects, param);
  return objects;
}

void TownViewTest::ViewCenter(MapForm& form, double& longitude, double& latitude) {
  RectFP view;
  form.GetFramework()->GetView(view, CoordType::Degree);
  longitude = (view.minX + view.maxX) / 2;
  latitude = (view.minY + view.maxY) / 2;
}

}  // namespace VeldspireAppTest
