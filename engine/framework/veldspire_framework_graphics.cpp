#include "framework/veldspire_framework_graphics.h"

#include <cmath>

#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"

namespace VeldspireCore {

namespace {

// The cotangents of half the smallest and the largest field of view used.
constexpr double KCotHalfOneDegree = 114.58865012930961;
constexpr double KCotHalf179Degrees = 0.008726867790758751;
constexpr double KCameraRadiansPerDegree = 0.017453292519943295;
// Points in 10 cm: the viewport is a square of 10 cm about the centre.
constexpr double KPointsIn10Cm = 283.46456692913387;

}  // namespace

FrameworkGraphics::FrameworkGraphics(Framework& framework, int32_t width, int32_t height)
    : m_framework(framework), m_width(width), m_height(height) {
  m_transform = TPerspectiveTransform(CreateCameraParam());
}

FrameworkGraphics::~FrameworkGraphics() {
  // The perspective context draws onto the map context: it goes first.
  m_perspectiveGc.reset();
}

const std::shared_ptr<C32BitColorBitmapGraphicsContext>& FrameworkGraphics::MapGc() {
  if (!m_mapGc) {
    // A perspective context over an earlier map context goes with it.
    m_perspectiveGc.reset();
    m_mapGc = std::make_shared<C32BitColorBitmapGraphicsContext>(m_framework.Map()->Engine(), m_width, m_height);
  }
  return m_mapGc;
}

CPerspectiveGraphicsContext* FrameworkGraphics::PerspectiveGc() {
  if (!m_perspective) return nullptr;
  MapGc();
  if (!m_perspectiveGc) m_perspectiveGc = std::make_unique<CPerspectiveGraphicsContext>(*m_mapGc, m_transform);
  return m_perspectiveGc.get();
}

void FrameworkGraphics::SetPerspective(bool on) {
  m_perspective = on;
  if (!on) m_perspectiveGc.reset();
}

bool FrameworkGraphics::SetPerspectiveParam(const VeldspireCore::PerspectiveParam& param) {
  m_param = param;
  bool moved = false;
  // Whatever CreateCameraParam throws, no context of the old camera stays.
  try {
    m_transform = TPerspectiveTransform(CreateCameraParam(&moved));
  } catch (...) {
    m_perspectiveGc.reset();
    throw;
  }
  m_perspectiveGc.reset();
  return moved;
}

void FrameworkGraphics::Resize(int32_t width, int32_t height) {
  if (width == m_width && height == m_height) return;
  // The map keeps its centre: it is read through the old camera and shown
  // through the new one. The old context's target stays alive until then.
  PerspectiveGc();
  std::unique_ptr<CPerspectiveGraphicsContext> oldGc = std::move(m_perspectiveGc);
  const std::shared_ptr<C32BitColorBitmapGraphicsContext> oldMapGc = std::move(m_mapGc);
  const int32_t oldWidth = m_width;
  const int32_t oldHeight = m_height;
  const TPerspectiveTransform oldTransform = m_transform;
  try {
    m_width = width;
    m_height = height;
    m_transform = TPerspectiveTransform(CreateCameraParam());
    m_framework.Map()->Resize(width, height, oldGc.get(), PerspectiveGc());
  } catch (...) {
    // Out of memory for the new context: the old size stays in force.
    m_perspectiveGc.reset();
    m_mapGc.reset();
    m_width = oldWidth;
    m_height = oldHeight;
    m_transform = oldTransform;
    throw;
  }
}

CameraParam FrameworkGraphics::CreateCameraParam(bool* moved) {
  CMap& map = *m_framework.Map();
  if (!m_param.AutoAzimuth) {
    m_param.AutoAzimuth = true;
    map.SetRotationDegrees(m_param.AzimuthDegrees);
    if (moved) *moved = true;
  }
  if (!m_param.AutoPosition) {
    m_param.AutoPosition = true;
    map.Pan(m_param.PositionDegrees.x, m_param.PositionDegrees.y, CoordType::Degree, 0.5 * m_width, 0.5 * m_height,
            CoordType::Display, PerspectiveGc());
    if (moved) *moved = true;
  }

  CameraParam camera;
  camera.rotation = std::isfinite(m_param.RotationDegrees) ? m_param.RotationDegrees : 0;
  // The field of view within 1 to 179 degrees (NaN as 1), and the
  // cotangent of its half.
  const double fieldOfView = m_param.FieldOfViewDegrees;
  double cotangent;
  if (!(fieldOfView >= 1)) {
    camera.fieldOfView = 1;
    cotangent = KCotHalfOneDegree;
  } else if (fieldOfView > 179) {
    camera.fieldOfView = 179;
    cotangent = KCotHalf179Degrees;
  } else {
    camera.fieldOfView = fieldOfView;
    cotangent = 1 / std::tan(fieldOfView / 2 * KCameraRadiansPerDegree);
  }
  const double declination = m_param.DeclinationDegrees;
  camera.tilt = !(declination >= 25) ? 25 : std::min(declination, 90.0);
  const double tilt = camera.tilt * KCameraRadiansPerDegree;

  // Half the viewport: the pixels in 5 cm.
  const double halfViewport = KPointsIn10Cm / map.PixelSize() * 0.5;
  double distance = cotangent * halfViewport;
  if (m_param.HeightMeters > 0) {
    const double fromHeight = m_framework.MetersToPixels(m_param.HeightMeters);
    if (std::isfinite(fromHeight) && fromHeight > 0) distance = fromHeight;
  }
  const double centreX = m_width / 2.0;
  const double centreY = m_height / 2.0;
  camera.x = centreX;
  camera.y = centreY + distance * std::cos(tilt);
  camera.z = distance * std::sin(tilt);
  camera.viewportX0 = centreX - halfViewport;
  camera.viewportY0 = centreY - halfViewport;
  camera.viewportX1 = centreX + halfViewport;
  camera.viewportY1 = centreY + halfViewport;
  camera.heading = 0;
  camera.flip = false;
  return camera;
}

}  // namespace VeldspireCore
