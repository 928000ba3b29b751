/*
 * Supplies tests with an observer that tallies what a framework reports, and with frameworks
 * opened over a map file made for the test. A notification stores its argument, if it has one,
 * raises its counter and then runs the optional action, so the action already sees the new count.
 * The map file object turns its path into framework parameters, to which the style sheet text is
 * added before the framework is created.
 */
#include "support/veldspire_framework_fixtures.h"

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

void CountingObserver::OnRoute(std::shared_ptr<Route> route) {
  lastRoute = std::move(route);
  routes++;
  Act();
}

void CountingObserver::OnState(NavigationState state) {
  lastState = state;
  states++;
  Act();
}

void CountingObserver::OnViewChange() {
  views++;
  Act();
}

void CountingObserver::OnMapChange() {
  maps++;
  Act();
}

void CountingObserver::OnStyleChange() {
  styles++;
  Act();
}

void CountingObserver::OnLayerChange() {
  layers++;
  Act();
}

void CountingObserver::OnNoticeChange() {
  notices++;
  Act();
}

void CountingObserver::OnFrameworkDestroyed() {
  destroyed++;
  Act();
}

// Adds eight separate atomic loads, so the sum is no single snapshot while other threads still
// notify.
int CountingObserver::Total() const { return routes + states + views + maps + styles + layers + notices + destroyed; }

void CountingObserver::Act() {
  // Calling an empty std::function throws, hence the test.
  if (action) action();
}

FrameworkMapFile::FrameworkMapFile() : m_file(Vdm1MapFile("land", Rect(0, 0, 320000, 320000), "Veldhaven")) {}

FrameworkMapFile::FrameworkMapFile(const Vdm1Projection& projection, const Rect& extent)
    : m_file(Vdm1MapFile("land", extent, "Veldhaven", &projection)) {}

Framework::Param FrameworkMapFile::Param() const {
  Framework::Param param;
  param.MapFileName = String(m_file->Path());
  return param;
}

std::unique_ptr<Framework> NewFramework(const FrameworkMapFile& map, const std::string& styleSheet) {
  Framework::Param param = map.Param();
  param.StyleSheetText = styleSheet;
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  // EXPECT records a failure and carries on, so the caller still gets the pointer.
  EXPECT_EQ(result, KErrorNone);
  EXPECT_NE(framework, nullptr);
  return framework;
}

std::string FrameworkSheet(const std::string& content) {
  return "<VeldspireStyleSheet>" + content + "</VeldspireStyleSheet>";
}

}  // namespace VeldspireTest
