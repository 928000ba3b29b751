/*
 * Takes snapshots of a framework's view and navigation data and blends between them for animated
 * transitions. Set on the shared state stores a new target and decides whether to jump or animate;
 * Get works out the state for a given time and remembers it, so the next transition starts from
 * what was last handed out. The previous, current and target states, the start time and the
 * fraction are used under one mutex. A separate function derives scale factors of the perspective
 * view from its angles.
 */
#include "gpu/veldspire_map_state.h"

#include <cmath>
#include <numbers>

#include "base/veldspire_rect.h"
#include "draw/veldspire_perspective_transform.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

namespace {

constexpr double KMapStateDegreesToRadians = 0.017453292519943295;
// Nanoseconds of one animation step; an animation lasts 15 steps (600 ms).
constexpr double KMapStateStepNanoseconds = 4e7;

// The angle brought into (-pi, pi] by adding or subtracting 2 pi once.
double MapStateWrapAngle(double angle) noexcept {
  // One turn is enough for the difference of two angles that lie within the same full turn: 350 -
  // 10 = 340 degrees becomes -20, the shorter way round.
  if (angle > std::numbers::pi) return angle - 2 * std::numbers::pi;
  if (angle <= -std::numbers::pi) return angle + 2 * std::numbers::pi;
  return angle;
}

double MapStateRoundHalfAway(double value) noexcept { return std::round(value); }

bool MapStateSameView(const TMapState& a, const TMapState& b) noexcept {
  // The comparison is exact and leaves out the transforms and the view polygon, so a change in
  // those alone does not start a transition.
  return a.viewState == b.viewState && a.navigationPosition == b.navigationPosition &&
         a.navigationHeading == b.navigationHeading && a.flags == b.flags;
}

// Whether the bounding rectangles of the two views overlap (strictly).
bool MapStateViewsOverlap(const TMapState& a, const TMapState& b) noexcept {
  const RectFP ra = a.view.View().Bounds();
  const RectFP rb = b.view.View().Bounds();
  return ra.minX < rb.maxX && rb.minX < ra.maxX && ra.minY < rb.maxY && rb.minY < ra.maxY;
}

}  // namespace

void TMapState::Set(const Framework& framework) {
  viewState = framework.ViewState();
  viewCenter = framework.ConvertPointInternal(viewState.ViewCenterDegrees, CoordType::Degree, CoordType::Map);
  framework.GetView(view, CoordType::Map);
  mapTransform3D = framework.MapTransform3D();
  mapTransform2D = framework.MapTransform2D();
  perspectiveTransform = framework.PerspectiveTransform();
  // The last navigation fix: without a navigator (or a fix) the data stay
  // zero, so no position and no heading.
  NavigationData data;
  double heading = 0;
  static_cast<void>(framework.GetNavigationData(data, heading));
  navigationPosition = PointFP();
  navigationHeading = heading;
  // Flags are rebuilt from zero so that no bit of an earlier fix survives. The route and heading
  // bits can be set only together with a valid position.
  flags = 0;
  if (data.Validity & NavigationData::KPositionValid) {
    navigationPosition = framework.ConvertPointInternal(data.Position, CoordType::Degree, CoordType::Map);
    flags |= KNavigationPositionValid;
    if (framework.LayerIsEnabled(String("route/vector"))) flags |= KRouteVectorEnabled;
    if (data.Validity & NavigationData::KCourseValid) {
      flags |= KNavigationHeadingValid;
      navigationHeading = heading * 0.017453292519943295;
    }
  }
}

TMapState TMapState::Interpolate(const Framework& framework, const TMapState& other, double t) const {
  // Written as a negation so that NaN also returns this state.
  if (!(t > 0)) return *this;
  if (t >= 1) return other;
  const ViewState& a = viewState;
  const ViewState& b = other.viewState;
  if (a.Width != b.Width || a.Height != b.Height || a.Perspective != b.Perspective ||
      a.PerspectiveParameters != b.PerspectiveParameters) {
    // Views of different size or perspective are not blended; the state switches over half way.
    return t < 0.5 ? *this : other;
  }
  TMapState state = *this;
  state.viewState.ScaleDenominator = a.ScaleDenominator + (b.ScaleDenominator - a.ScaleDenominator) * t;
  // From 350 to 10 degrees d is -20 degrees, so half way the rotation is 350 + 10 = 360, which
  // fmod brings to 0.
  const double d = MapStateWrapAngle((a.RotationDegrees - b.RotationDegrees) * KMapStateDegreesToRadians);
  double rotation = std::fmod(a.RotationDegrees - d * t / KMapStateDegreesToRadians, 360.0);
  if (rotation < 0) rotation += 360;
  // Adding 360 to a tiny negative value can round to exactly 360, which has to become 0 again.
  if (rotation >= 360) rotation = 0;
  state.viewState.RotationDegrees = rotation;
  state.mapTransform2D = mapTransform2D.Interpolate(other.mapTransform2D, t);

  // The 3D transform is rebuilt from the blended 2D one, not blended itself, so the two describe
  // the same view.
  Transform3D transform3D(state.mapTransform2D.Forward());
  transform3D.Scale(1.0 / 64, 1.0 / 64, 1.0 / 64);
  Transform3D inversePerspective;
  if (a.Perspective) {
    transform3D.Concat(perspectiveTransform);
    transform3D.Translate(0, 0, -1);
    inversePerspective = perspectiveTransform;
    inversePerspective.Invert();
  }
  state.mapTransform3D = transform3D;

  const double w = a.Width;
  const double h = a.Height;
  auto toMap = [&](PointFP display) {
    // The steps are undone in reverse order: first the perspective, then the blended 2D transform.
    if (a.Perspective) TPerspectiveTransform::InverseTransform(inversePerspective, display);
    PointFP map;
    state.mapTransform2D.Inverse(display, map, false);
    return map;
  };
  const PointFP corners[4] = {PointFP(0, 0), PointFP(w, 0), PointFP(w, h), PointFP(0, h)};
  for (size_t i = 0; i < 4; i++) {
    const PointFP map = toMap(corners[i]);
    state.view[i] = PointFP(MapStateRoundHalfAway(map.x), MapStateRoundHalfAway(map.y));
  }
  // The centre is read back through the blended transform, not interpolated, so it agrees with the
  // corners and with what is drawn.
  state.viewCenter = toMap(PointFP(w / 2, h / 2));
  state.viewState.ViewCenterDegrees =
      framework.ConvertPointInternal(state.viewCenter, CoordType::Map, CoordType::Degree);

  // A position is blended only if both states have one. Otherwise the target's is used, so the
  // marker does not slide in from a zero position.
  const bool positions = (flags & KNavigationPositionValid) && (other.flags & KNavigationPositionValid);
  state.navigationPosition =
      positions ? PointFP(navigationPosition.x + (other.navigationPosition.x - navigationPosition.x) * t,
                          navigationPosition.y + (other.navigationPosition.y - navigationPosition.y) * t)
                : other.navigationPosition;
  const bool headings = (flags & KNavigationHeadingValid) && (other.flags & KNavigationHeadingValid);
  // Turns the shorter way: from 3.0 to -3.0 the difference -6.0 wraps to about 0.28. The result
  // may therefore pass pi a little.
  state.navigationHeading = headings
                                ? navigationHeading + MapStateWrapAngle(other.navigationHeading - navigationHeading) * t
                                : other.navigationHeading;
  state.flags = other.flags;
  return state;
}

void TThreadSafeMapState::Set(const Framework& framework, TClock::time_point now) {
  TMapState state;
  // The framework is read before the lock is taken, so a concurrent Get does not wait for it.
  state.Set(framework);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (MapStateSameView(state, m_target)) {
    // The target is refreshed while start time and fraction stay, so a running animation goes on
    // undisturbed.
    m_target = state;
    return;
  }
  // Starts from the state Get last produced, so a new target in the middle of an animation causes
  // no jump back.
  m_previous = m_current;
  m_target = state;
  const double oldScale = m_previous.viewState.ScaleDenominator;
  const double ratio = oldScale / state.viewState.ScaleDenominator;
  // A view of another size is shown at once: a frame is drawn into the
  // framebuffer of the new size, and a state of the old one would put its
  // centre elsewhere.
  const bool resized =
      m_previous.viewState.Width != state.viewState.Width || m_previous.viewState.Height != state.viewState.Height;
  // Large changes are shown at once: a scale going from 8000 to 500 has ratio 16 and jumps, while
  // 8000 to 1000 has ratio 8 and may animate. The negated range test also catches NaN.
  if (oldScale == 0 || resized || !framework.AnimateTransitions() || !(ratio <= 8 && ratio >= 0.125) ||
      !MapStateViewsOverlap(m_previous, state)) {
    m_startTime = now;
    m_fraction = 1;
    return;
  }
  const double steps = std::chrono::duration<double, std::nano>(now - m_startTime).count() / KMapStateStepNanoseconds;
  m_startTime = now;
  // A change less than two steps (80 ms) after the last one is shown at once, so rapid updates do
  // not lag behind. After 50 ms the count is 1.25 and the view jumps; after 200 ms it is 5 and the
  // view animates.
  m_fraction = steps < 2 ? 1 : 0;
}

void TThreadSafeMapState::Get(const Framework& framework, TMapState& state, TClock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fraction < 1) {
    // After 150 ms this is 3.75 / 15 = 0.25. From 600 ms on it is at least 1, and the target
    // itself is used.
    m_fraction = std::chrono::duration<double, std::nano>(now - m_startTime).count() / KMapStateStepNanoseconds / 15;
    m_current = m_fraction < 1 ? m_previous.Interpolate(framework, m_target, m_fraction) : m_target;
  } else {
    m_current = m_target;
  }
  state = m_current;
}

bool TThreadSafeMapState::Animating() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Turns false only when a Get call has reached the end or Set has jumped; the passing of time
  // alone does not change it.
  return m_fraction < 1;
}

std::array<double, 5> PerspectiveFrustumScale(const PerspectiveParam& param) {
  double declination = param.DeclinationDegrees;
  // The negated test sends NaN to 25 as well.
  if (!(declination >= 25)) declination = 25;
  if (declination > 90) declination = 90;
  const double s = std::sin(declination * KMapStateDegreesToRadians);
  const double c = std::cos(declination * KMapStateDegreesToRadians);
  const double k = std::tan(param.FieldOfViewDegrees * KMapStateDegreesToRadians / 2) * c;
  // The divisor is positive only while the tangent of half the field of view is below that of the
  // declination. With declination 45 and half-angle tangent 0.5, a is about 0.354 and b 1.061, so
  // the results are about 1.89, 1.41, 0.47, 2 and 0.67.
  const double a = s - k;
  const double b = s + k;
  return {0.5 / a + 0.5 / b, 0.5 / a, 0.5 / b, s / a, s / b};
}

}  // namespace VeldspireCore
