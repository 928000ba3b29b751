// The OpenGL ES test harness: an OpenGL ES 2 debug context on an offscreen
// surface (under Xvfb, Mesa's llvmpipe), drawing into a framebuffer object
// with depth and stencil that tests read back. Every GL error the driver
// reports (KHR_debug) or glGetError returns fails the test, unless the test
// says that it expects errors.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/veldspire_render_compare.h"

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLDebugLogger;
class QOpenGLFramebufferObject;

namespace VeldspireTest {

// Read-back pixels, rows top first, four bytes red, green, blue, alpha.
struct TGLPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  std::array<int, 4> At(int x, int y) const {
    const uint8_t* p = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // Writes a PNG (for looking at failures); false on failure.
  bool WritePng(const std::string& path) const;
  // The pixels as an image of the render tests (premultiplied, as read).
  TRgbaImage Rgba() const { return TRgbaImage{uint32_t(width), uint32_t(height), rgba}; }
};

class CGLTestContext {
 public:
  // Makes the context current with a framebuffer of the size bound, and
  // binds TheOpenGLFunctions to it.
  CGLTestContext(int width, int height);
  ~CGLTestContext();
  CGLTestContext(const CGLTestContext&) = delete;
  CGLTestContext& operator=(const CGLTestContext&) = delete;

  bool Valid() const noexcept { return m_valid; }
  // A new framebuffer of another size, bound.
  void Resize(int width, int height);
  int Width() const noexcept { return m_width; }
  int Height() const noexcept { return m_height; }
  // Makes the context current with its framebuffer bound; leaves
  // TheOpenGLFunctions as it is (tests of code that binds it).
  void MakeCurrent();
  // The framebuffer's pixels (the context current; binds TheOpenGLFunctions
  // to it, as TakeErrors does).
  TGLPixels ReadBack();
  // The errors reported since the last call: driver messages of type error
  // and the codes glGetError still holds.
  std::vector<std::string> TakeErrors();

 private:
  std::unique_ptr<QOpenGLContext> m_context;
  std::unique_ptr<QOffscreenSurface> m_surface;
  std::unique_ptr<QOpenGLDebugLogger> m_logger;
  std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
  std::vector<std::string> m_errors;
  int m_width = 0;
  int m_height = 0;
  bool m_valid = false;
};

}  // namespace VeldspireTest

// A test with a current context whose GL errors fail it. Tests that make
// errors on purpose set expectGLErrors and check TakeErrors themselves.
struct GLTest : testing::Test {
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<VeldspireTest::CGLTestContext> gl;
  bool expectGLErrors = false;
  int width = 64;
  int height = 64;
};
