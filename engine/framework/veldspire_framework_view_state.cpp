// Framework: the saved view and the perspective view.
#include <cmath>

#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_graphics.h"
#include "geometry/veldspire_geometry.h"

namespace VeldspireCore {

// A snapshot that SetView takes back: RotateAndZoom and SetPerspectiveParam keep one to return to
// when a change fails. A centre that cannot be converted, or is not finite, leaves
// ViewCenterDegrees at its default while the other fields are still filled.
VeldspireCore::ViewState Framework::ViewState() const {
  VeldspireCore::ViewState state;
  state.Width = m_map->DisplayWidth();
  state.Height = m_map->DisplayHeight();
  try {
    const PointFP centre =
        ConvertPointInternal(PointFP(0.5 * state.Width, 0.5 * state.Height), CoordType::Display, CoordType::Degree);
    if (std::isfinite(centre.x) && std::isfinite(centre.y)) state.ViewCenterDegrees = centre;
  } catch (const Result&) {
  }
  state.ScaleDenominator = m_map->ScaleDenominator();
  state.RotationDegrees = m_map->RotationDegrees();
  state.Perspective = m_graphics->Perspective();
  state.PerspectiveParameters = m_graphics->PerspectiveParam();
  return state;
}

Result Framework::SetView(const VeldspireCore::ViewState& state) {
  return AtBoundary([&]() -> Result {
    // A size out of range is refused before anything is changed.
    if (state.Width < 1 || state.Width > KMaxViewSize || state.Height < 1 || state.Height > KMaxViewSize)
      return KErrorInvalidArgument;
    m_graphics->Resize(state.Width, state.Height);
    m_map->SetRotationDegrees(state.RotationDegrees);
    m_graphics->SetPerspective(state.Perspective);
    m_graphics->SetPerspectiveParam(state.PerspectiveParameters);
    // The centre is set through PerspectiveGc() only once size, rotation and perspective are those
    // of `state`.
    m_map->SetViewCenter(state.ViewCenterDegrees, CoordType::Degree, PointFP(0, 0), true, PerspectiveGc());
    m_map->SetScale(state.ScaleDenominator);
    // Comes last because it enforces the pan limits on the finished view, so the view may end up
    // shifted from the one asked for.
    HandleChangedView();
    return KErrorNone;
  });
}

bool Framework::Perspective() const { return m_graphics->Perspective(); }

Result Framework::SetPerspective(bool on) {
  return AtBoundary([&] {
    // Setting the value already in force tells nobody of a changed view.
    if (on == m_graphics->Perspective()) return;
    m_graphics->SetPerspective(on);
    HandleChangedView();
  });
}

VeldspireCore::PerspectiveParam Framework::PerspectiveParam() const { return m_graphics->PerspectiveParam(); }

Result Framework::SetPerspectiveParam(const VeldspireCore::PerspectiveParam& param) {
  return AtBoundary([&] {
    const VeldspireCore::ViewState kept = ViewState();
    try {
      const bool moved = m_graphics->SetPerspectiveParam(param);
      if (moved || m_graphics->Perspective()) HandleChangedView();
    } catch (...) {
      // The previous view and parameters come back; the failure is still
      // the answer.
      SetView(kept);
      // The Result of SetView is dropped, so the caller gets the first failure and not one from
      // restoring.
      throw;
    }
  });
}

CPerspectiveGraphicsContext* Framework::PerspectiveGc() const { return m_graphics->PerspectiveGc(); }

MapTransform Framework::MapTransform2D() const { return m_map->ViewTransform(); }

// The scaling follows the view transform, so its output 640 becomes 10, and the perspective
// transform is applied to these scaled values.
Transform3D Framework::MapTransform3D() const {
  Transform3D transform(m_map->ViewTransform().Forward());
  transform.Scale(1.0 / 64, 1.0 / 64, 1.0 / 64);
  if (m_graphics->Perspective()) {
    transform.Concat(m_graphics->PerspectiveTransform().Forward());
    transform.Translate(0, 0, -1);
  }
  return transform;
}

Transform3D Framework::PerspectiveTransform() const { return m_graphics->PerspectiveTransform().Forward(); }

}  // namespace VeldspireCore
