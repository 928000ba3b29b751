// Framework: the view, and what follows a change of the view or of the
// loaded maps.
#include <cmath>
#include <mutex>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"

namespace VeldspireCore {

double Framework::ResolutionDpi() const { return 72 / m_map->PixelSize(); }

Result Framework::SetResolutionDpi(double dpi) {
  return AtBoundary([&]() -> Result {
    // Zero, a negative number or not a number would reach the map as a
    // pixel size that it clamps to some unrelated extreme.
    if (!(dpi > 0) || !std::isfinite(dpi)) return KErrorInvalidArgument;
    m_map->SetPixelSize(72 / dpi);
    HandleChangedView();
    return KErrorNone;
  });
}

void Framework::HandleChangedView() {
  InvalidateMap();
  ViewChanged();
}

void Framework::HandleMapChange(const MapChange& /*change*/) {
  const std::lock_guard lock(m_mapChangeMutex);
  InvalidateMap();
  MapChanged();
}

}  // namespace VeldspireCore
