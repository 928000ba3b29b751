// The OpenGL ES context of the GPU benchmarks: one Qt application and one
// context on an offscreen surface for the whole binary (run it under
// xvfb-run with QT_QPA_PLATFORM=xcb: Mesa's llvmpipe), current on the
// benchmark thread, with a framebuffer of 1,920 x 1,080 bound.
#pragma once

namespace VeldspireBench {

constexpr int KBenchGLWidth = 1920;
constexpr int KBenchGLHeight = 1080;

// Makes the context current the first time; false without a display or
// an OpenGL ES context.
bool BenchGLContext();

}  // namespace VeldspireBench
