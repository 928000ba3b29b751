// The OpenGL ES test harness itself and the function table.
#include "gpu/veldspire_opengl_functions.h"

#include <QOpenGLFunctions>

#include "veldspire_gl_test_context.h"

using VeldspireCore::TheOpenGLFunctions;

// Clears the test framebuffer through the function table and checks the pixels read back and the
// buffer sizes, then raises an OpenGL error on purpose to see that the harness collects it and
// hands it over once.
TEST_F(GLTest, ClearsReadsBackAndHasDepthAndStencil) {
  TheOpenGLFunctions.glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  TheOpenGLFunctions.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const VeldspireTest::TGLPixels pixels = gl->ReadBack();
  ASSERT_EQ(pixels.width, 64);
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 63}, {10, 50}}) {
    const std::array<int, 4> p = pixels.At(x, y);
    EXPECT_EQ(p[0], 255);
    // 0.5 of 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 255);
  }
  GLint depth = 0;
  GLint stencil = 0;
  TheOpenGLFunctions.glGetIntegerv(GL_DEPTH_BITS, &depth);
  TheOpenGLFunctions.glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GE(depth, 16);
  EXPECT_EQ(stencil, 8);
  EXPECT_GE(VeldspireCore::CurrentMaxTextureSize(), 2048);
}

TEST_F(GLTest, AnErrorIsReported) {
  // The error is wanted here, so the fixture is told before the call that raises it.
  expectGLErrors = true;
  TheOpenGLFunctions.glEnable(0x1234);
  const std::vector<std::string> errors = gl->TakeErrors();
  EXPECT_FALSE(errors.empty());
  EXPECT_TRUE(gl->TakeErrors().empty()) << "reported once";
}
