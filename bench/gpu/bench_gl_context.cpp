/*
 * Builds one OpenGL ES 2.0 context with a bound colour-only framebuffer on first request and keeps
 * it until the program exits. The outcome of that first attempt is cached, so later calls neither
 * retry after a failure nor make the context current again.
 */
#include "bench_gl_context.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <memory>

#include "gpu/veldspire_opengl_functions.h"

namespace VeldspireBench {

namespace {

// Members are destroyed in reverse order, so the application outlives the context and surface that
// depend on it.
struct TBenchGL {
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<QOffscreenSurface> surface;
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
};

std::unique_ptr<TBenchGL> BenchGLMake() {
  // QGuiApplication keeps references to argc and argv, so they must outlive this call.
  static int argc = 1;
  static char name[] = "bench_gpu_gl";
  static char* argv[] = {name, nullptr};
  auto g = std::make_unique<TBenchGL>();
  g->application = std::make_unique<QGuiApplication>(argc, argv);
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGLES);
  format.setVersion(2, 0);
  g->context = std::make_unique<QOpenGLContext>();
  g->context->setFormat(format);
  if (!g->context->create()) return nullptr;
  g->surface = std::make_unique<QOffscreenSurface>();
  // Takes the format the context actually got, which may differ from the one requested, so that
  // the two stay compatible.
  g->surface->setFormat(g->context->format());
  g->surface->create();
  if (!g->context->makeCurrent(g->surface.get())) return nullptr;
  // Needs the current context set just above.
  VeldspireCore::InitializeOpenGLFunctions();
  QOpenGLFunctions& f = VeldspireCore::TheOpenGLFunctions;
  f.glGenFramebuffers(1, &g->framebuffer);
  f.glGenRenderbuffers(1, &g->renderbuffer);
  f.glBindRenderbuffer(GL_RENDERBUFFER, g->renderbuffer);
  f.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, KBenchGLWidth, KBenchGLHeight);
  f.glBindFramebuffer(GL_FRAMEBUFFER, g->framebuffer);
  f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g->renderbuffer);
  if (f.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  return g;
}

}  // namespace

bool BenchGLContext() {
  static const std::unique_ptr<TBenchGL> gl = BenchGLMake();
  return gl != nullptr;
}

}  // namespace VeldspireBench
