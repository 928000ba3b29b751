// FrameworkGraphics: the part of a framework that owns the drawing
// surfaces of its view and the perspective camera: the 32-bit colour
// context the map is drawn into, the perspective context wrapped around
// it, the perspective flag and parameters, and the camera transform made
// from them. One per framework, made by its construction with the view
// size. The contexts are made on first use and thrown away whenever the
// size, the parameters or the perspective flag change.
#pragma once

#include <cstdint>
#include <memory>

#include "draw/veldspire_perspective_transform.h"
#include "framework/veldspire_view_state.h"

namespace VeldspireCore {

class C32BitColorBitmapGraphicsContext;
class CPerspectiveGraphicsContext;
class Framework;

class FrameworkGraphics {
 public:
  // The size must lie within 1 to Framework::KMaxViewSize each way; the
  // framework checks it before. The camera is made at once (the framework's
  // map must exist).
  FrameworkGraphics(Framework& framework, int32_t width, int32_t height);
  ~FrameworkGraphics();
  FrameworkGraphics(const FrameworkGraphics&) = delete;
  FrameworkGraphics& operator=(const FrameworkGraphics&) = delete;

  int32_t Width() const noexcept { return m_width; }
  int32_t Height() const noexcept { return m_height; }

  // The context the map is drawn into, made on first use with the view
  // size.
  const std::shared_ptr<C32BitColorBitmapGraphicsContext>& MapGc();
  // Null in plan view; otherwise the perspective context over the map
  // context, made on first use.
  CPerspectiveGraphicsContext* PerspectiveGc();

  bool Perspective() const noexcept { return m_perspective; }
  // Switching perspective off deletes the perspective context.
  void SetPerspective(bool on);
  const VeldspireCore::PerspectiveParam& PerspectiveParam() const noexcept { return m_param; }
  // Stores the parameters, makes the camera again and deletes the
  // perspective context. Parameters with auto position or auto azimuth
  // false move the view once (through the map, without notifying); true
  // when they did. Throws when the view cannot be moved there, with the
  // parameters stored.
  bool SetPerspectiveParam(const VeldspireCore::PerspectiveParam& param);
  const TPerspectiveTransform& PerspectiveTransform() const noexcept { return m_transform; }

  // Nothing when the size is unchanged. Otherwise makes the camera for the
  // new size and resizes the map, keeping its centre (in perspective too).
  void Resize(int32_t width, int32_t height);

  // The camera for the view size and the stored parameters; consumes the
  // one-shot auto flags, moving the view as they ask (`moved` is set then).
  CameraParam CreateCameraParam(bool* moved = nullptr);

 private:
  Framework& m_framework;
  int32_t m_width;
  int32_t m_height;
  std::shared_ptr<C32BitColorBitmapGraphicsContext> m_mapGc;
  std::unique_ptr<CPerspectiveGraphicsContext> m_perspectiveGc;
  TPerspectiveTransform m_transform;
  VeldspireCore::PerspectiveParam m_param;
  bool m_perspective = false;
};

}  // namespace VeldspireCore
