// A main window showing the sample town in one map view, for the tests of
// going to places and finding them; helpers that drive the view's modal
// dialogs and read what lies in the highlight layer "found".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "veldspire_app_fixtures.h"

class MainWindow;
class MapForm;

namespace VeldspireCore {
class MapObject;
}

namespace VeldspireAppTest {

class TownViewTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the map in a window of its own and returns its view (null when
  // none opened).
  MapForm* Open(const QString& fileName);
  // The objects of layer "found" of the view's in-memory map.
  static std::vector<std::unique_ptr<VeldspireCore::MapObject>> Found(MapForm& form);
  // The view's centre in degrees.
  static void ViewCenter(MapForm& form, double& longitude, double& latitude);
  std::unique_ptr<MainWindow> m_window;
  MapForm* m_form = nullptr;
};

}  // namespace VeldspireAppTest
