// Framework fixtures: an observer that counts what it is told, and
// frameworks over a small VDM1 map file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "framework/veldspire_framework.h"
#include "support/veldspire_stream_fixtures.h"

namespace VeldspireTest {

struct Vdm1Projection;

// Counts each notification; safe to notify from any thread. `action`, when
// set, runs inside every notification after counting (on the notifying
// thread).
class CountingObserver : public VeldspireCore::MFrameworkObserver {
 public:
  void OnRoute(std::shared_ptr<VeldspireCore::Route> route) override;
  void OnState(VeldspireCore::NavigationState state) override;
  void OnViewChange() override;
  void OnMapChange() override;
  void OnStyleChange() override;
  void OnLayerChange() override;
  void OnNoticeChange() override;
  void OnFrameworkDestroyed() override;

  // The sum of all counts.
  int Total() const;

  std::atomic<int> routes{0};
  std::atomic<int> states{0};
  std::atomic<int> views{0};
  std::atomic<int> maps{0};
  std::atomic<int> styles{0};
  std::atomic<int> layers{0};
  std::atomic<int> notices{0};
  std::atomic<int> destroyed{0};
  std::shared_ptr<VeldspireCore::Route> lastRoute;
  VeldspireCore::NavigationState lastState = VeldspireCore::NavigationState::None;
  std::function<void()> action;

 private:
  void Act();
};

// A map file for frameworks: one layer "land" with one polygon of 10 km
// each way, in the data set "Veldhaven".
class FrameworkMapFile {
 public:
  FrameworkMapFile();
  // The same polygon filling `extent` in map units, in the projection.
  FrameworkMapFile(const Vdm1Projection& projection, const VeldspireCore::Rect& extent);
  // The parameters of a framework of this map with the built-in font and
  // no style sheet.
  VeldspireCore::Framework::Param Param() const;
  const std::string& Path() const { return m_file->Path(); }

 private:
  std::unique_ptr<TempFile> m_file;
};

// A framework of the map with the style sheet text; fails the test (and
// gives null) when it cannot be made.
std::unique_ptr<VeldspireCore::Framework> NewFramework(const FrameworkMapFile& map, const std::string& styleSheet = "");

// A style sheet: the root element around the content.
std::string FrameworkSheet(const std::string& content);

}  // namespace VeldspireTest
