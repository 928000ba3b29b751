// TMapState: the snapshot of a framework's view from which one frame is
// drawn, TThreadSafeMapState, which keeps the snapshots and blends from an
// old view to a new one, and PerspectiveFrustumScale.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "base/veldspire_point.h"
#include "framework/veldspire_view_state.h"
#include "geometry/veldspire_contour_fp.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_transform.h"

namespace VeldspireCore {

class Framework;

class TMapState {
 public:
  // Flag bits.
  static constexpr uint32_t KNavigationPositionValid = 1;
  static constexpr uint32_t KNavigationHeadingValid = 2;
  static constexpr uint32_t KRouteVectorEnabled = 4;

  // Fills the state from the framework's view.
  void Set(const Framework& framework);
  // The state at fraction `t` of the way from this one to `other`.
  TMapState Interpolate(const Framework& framework, const TMapState& other, double t) const;

  VeldspireCore::ViewState viewState;
  // Map units.
  PointFP viewCenter;
  // The corners of the view (in perspective the visible ground), map units.
  FixedSizeContourFP<4, true> view;
  // Map units to display, with perspective.
  Transform3D mapTransform3D;
  // Map units to display (64ths of a pixel).
  MapTransform mapTransform2D;
  Transform3D perspectiveTransform;
  // Map units.
  PointFP navigationPosition;
  // Radians.
  double navigationHeading = 0;
  uint32_t flags = 0;
};

// The view as last reported by the framework. A change is shown at once
// or animated over 600 ms from what was shown when it arrived. Every
// operation holds the mutex for its whole run.
class TThreadSafeMapState {
 public:
  using TClock = std::chrono::steady_clock;

  // Records the framework's current view as the new target.
  void Set(const Framework& framework) { Set(framework, TClock::now()); }
  // The state to draw now.
  void Get(const Framework& framework, TMapState& state) { Get(framework, state, TClock::now()); }

  // The same at a given time (tests drive the clock).
  void Set(const Framework& framework, TClock::time_point now);
  void Get(const Framework& framework, TMapState& state, TClock::time_point now);
  // Whether an animation is running.
  bool Animating() const;

 private:
  mutable std::mutex m_mutex;
  TMapState m_previous;
  TMapState m_target;
  TMapState m_current;
  TClock::time_point m_startTime{};
  double m_fraction = 1;
};

// Five values describing the perspective view's frustum: 0.5 / a + 0.5 / b,
// 0.5 / a, 0.5 / b, s / a and s / b, where s and c are the sine and cosine
// of the declination held within 25 to 90 degrees, k = tan(field of view /
// 2) x c, a = s - k and b = s + k.
std::array<double, 5> PerspectiveFrustumScale(const PerspectiveParam& param);

}  // namespace VeldspireCore
