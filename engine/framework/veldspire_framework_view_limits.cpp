// Framework: what follows every change of the view or of the loaded maps,
// the pan and zoom limits, and rotating and zooming.
#include <cmath>
#include <mutex>
#include <numbers>

#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_loader.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"

namespace VeldspireCore {

namespace {

constexpr double KLimitRadiansPerDegree = std::numbers::pi / 180;

// The shift that closes a gap on one side without opening one on the
// other: `low` and `high` are the empty display beyond the area's edges
// (negative: area beyond the display's edge). When both sides show a gap,
// or neither, nothing moves.
int64_t LimitShift(int64_t low, int64_t high) {
  if (low > 0 && high < 0) return std::min(low, -high);
  if (low < 0 && high > 0) return -std::min(-low, high);
  return 0;
}

bool HasPanLimit(const Geometry* area) { return area && !area->contours.empty() && !area->contours[0].empty(); }

// The box of every point; false without points.
bool Bounds(const Geometry& geometry, RectFP& box) {
  bool any = false;
  for (const std::vector<OutlinePointFP>& contour : geometry.contours)
    for (const OutlinePointFP& p : contour) {
      if (!any) box = RectFP(p.x, p.y, p.x, p.y);
      box = RectFP(std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x), std::max(box.maxY, p.y));
      any = true;
    }
  return any;
}

}  // namespace

void Framework::HandleChangedView() {
  // A map change the loader made meanwhile moves the limits first, so that
  // the view is told once.
  bool mapsChanged = false;
  bool extentChanged = false;
  if (TakePendingMapChange(mapsChanged, extentChanged)) ApplyMapChange(mapsChanged, extentChanged);
  InvalidateMap();
  EnforcePanAndZoomLimits();
  ViewChanged();
}

Geometry Framework::WholeMapLimitArea() const {
  const RectFP extent = m_map->MapExtent();
  // An empty extent has nothing to keep the view in.
  if (!(extent.minX < extent.maxX) && !(extent.minY < extent.maxY)) return Geometry();
  return Geometry(extent, CoordType::Map);
}

bool Framework::EnforcePanAndZoomLimits() {
  if (!HasPanLimit(m_viewLimitArea.get())) return false;
  GraphicsContext* gc = PerspectiveGc();
  Geometry area = *m_viewLimitArea;
  RectFP box;
  try {
    m_map->ConvertCoords(area, CoordType::Display, gc);
  } catch (const Result&) {
    return false;
  }
  if (!Bounds(area, box) || !std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
      !std::isfinite(box.maxY))
    return false;

  const int32_t width = m_map->DisplayWidth();
  const int32_t height = m_map->DisplayHeight();
  if (width - 1 > box.maxX - box.minX && height - 1 > box.maxY - box.minY) {
    m_map->SetViewArea(*m_viewLimitArea, 0, 0, true, gc);
    return true;
  }
  // Whole pixels, held within the 32-bit range: at small scales the area
  // reaches far beyond it.
  const int64_t left = TruncateToInt32(box.minX);
  const int64_t right = TruncateToInt32(width - box.maxX);
  const int64_t top = TruncateToInt32(box.minY);
  const int64_t bottom = TruncateToInt32(height - box.maxY);
  const int64_t dx = LimitShift(left, right);
  const int64_t dy = LimitShift(top, bottom);
  if (dx == 0 && dy == 0) return false;
  const int32_t x = width / 2;
  const int32_t y = height / 2;
  m_map->Pan(x, y, CoordType::Display, double(x - dx), double(y - dy), CoordType::Display, gc);
  return true;
}

Result Framework::RotateAndZoom(double degrees, double factor, double x, double y, CoordType type) {
  return AtBoundary([&] {
    const VeldspireCore::ViewState kept = ViewState();
    const PointFP at = PlanDisplayPoint(x, y, type);
    m_map->RotateAndZoom(degrees * KLimitRadiansPerDegree, factor, at.x, at.y);

    // A view whose centre has no position in degrees (beyond the
    // projection's range) cannot be kept, saved or restored.
    bool defined = true;
    try {
      const PointFP centre = ConvertPointInternal(PointFP(0.5 * m_map->DisplayWidth(), 0.5 * m_map->DisplayHeight()),
                                                  CoordType::Display, CoordType::Degree);
      defined = std::isfinite(centre.x) && std::isfinite(centre.y);
    } catch (const Result&) {
      defined = false;
    }
    if (!defined) {
      SetView(kept);
      throw Result(KErrorProjectionOverflow);
    }

    // A limit area shown smaller than the display both ways is zoomed back
    // until it fills the display at least one way.
    if (HasPanLimit(m_viewLimitArea.get())) {
      Geometry area = *m_viewLimitArea;
      RectFP box;
      bool converted = true;
      try {
        m_map->ConvertCoords(area, CoordType::Display, PerspectiveGc());
      } catch (const Result&) {
        converted = false;
      }
      if (converted && Bounds(area, box)) {
        const double w = box.maxX - box.minX;
        const double h = box.maxY - box.minY;
        const double width = m_map->DisplayWidth();
        const double height = m_map->DisplayHeight();
        if (w > 0 && w < width && h > 0 && h < height)
          m_map->RotateAndZoom(0, std::min(width / w, height / h), at.x, at.y);
      }
    }
    HandleChangedView();
  });
}

Result Framework::SetViewLimits(double minScale, double maxScale) {
  return AtBoundary([&] {
    auto area = std::make_unique<Geometry>(WholeMapLimitArea());
    m_viewLimitArea = std::move(area);
    m_viewLimitsFollowMap = true;
    m_map->SetScaleLimits(minScale, maxScale);
  });
}

Result Framework::SetViewLimits(double minScale, double maxScale, const Geometry& area) {
  return AtBoundary([&] {
    m_map->SetScaleLimits(minScale, maxScale);
    auto limit = std::make_unique<Geometry>(area);
    if (HasPanLimit(limit.get())) {
      if (limit->coordType != CoordType::Map) m_map->ConvertCoords(*limit, CoordType::Map, PerspectiveGc());
      limit->closed = true;
    } else {
      limit = std::make_unique<Geometry>();
    }
    m_viewLimitArea = std::move(limit);
    m_viewLimitsFollowMap = false;
  });
}

void Framework::HandleMapChange(const MapChange& change) {
  const std::unique_lock lock(m_mapChangeMutex);
  if (AsyncMapLoader::OnLoaderThread()) {
    // The owner may be drawing or moving the view right now: the change is
    // recorded for its next view, drawing or routing call, and only the
    // picture is marked stale here.
    m_pendingMapsChanged = m_pendingMapsChanged || change.MapsChanged;
    m_pendingExtentChanged = m_pendingExtentChanged || change.ExtentChanged;
    m_mapChangePending.store(true, std::memory_order_release);
    InvalidateMap();
    MapChanged();
    return;
  }
  bool mapsChanged = change.MapsChanged;
  bool extentChanged = change.ExtentChanged;
  TakePendingMapChange(mapsChanged, extentChanged);
  if (ApplyMapChange(mapsChanged, extentChanged)) ViewChanged();
  InvalidateMap();
  MapChanged();
}

bool Framework::TakePendingMapChange(bool& mapsChanged, bool& extentChanged) {
  if (!m_mapChangePending.load(std::memory_order_acquire)) return false;
  const std::lock_guard lock(m_mapChangeMutex);
  mapsChanged = mapsChanged || m_pendingMapsChanged;
  extentChanged = extentChanged || m_pendingExtentChanged;
  m_pendingMapsChanged = false;
  m_pendingExtentChanged = false;
  m_mapChangePending.store(false, std::memory_order_relaxed);
  return true;
}

bool Framework::ApplyMapChange(bool mapsChanged, bool extentChanged) {
  // Routing data and built-in profiles follow the new set of maps: the
  // navigator that holds them is discarded with its route.
  if (mapsChanged) DiscardNavigator();
  InvalidateMap();
  if (!extentChanged) return false;
  // A failure to follow the new extent leaves the view as it was; the
  // change itself is still told.
  try {
    if (m_viewLimitsFollowMap) m_viewLimitArea = std::make_unique<Geometry>(WholeMapLimitArea());
    return EnforcePanAndZoomLimits();
  } catch (const Result&) {
    return false;
  }
}

void Framework::ApplyPendingMapChange() {
  bool mapsChanged = false;
  bool extentChanged = false;
  if (TakePendingMapChange(mapsChanged, extentChanged) && ApplyMapChange(mapsChanged, extentChanged)) ViewChanged();
}

}  // namespace VeldspireCore
