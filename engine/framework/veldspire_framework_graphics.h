// FrameworkGraphics: the part of a framework that owns the drawing
// surfaces of its view; one per framework, made by its construction with
// the view size.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class Framework;

class FrameworkGraphics {
 public:
  // The size must lie within 1 to Framework::KMaxViewSize each way; the
  // framework checks it before.
  FrameworkGraphics(Framework& framework, int32_t width, int32_t height);
  FrameworkGraphics(const FrameworkGraphics&) = delete;
  FrameworkGraphics& operator=(const FrameworkGraphics&) = delete;

  int32_t Width() const noexcept { return m_width; }
  int32_t Height() const noexcept { return m_height; }

 private:
  // The owner, whose view the surfaces show.
  [[maybe_unused]] Framework& m_framework;
  int32_t m_width;
  int32_t m_height;
};

}  // namespace VeldspireCore
