/*
 * Keeps one shared function table pointed at whichever GL context is current, and runs an owner's
 * clean-up callback in the context its objects came from. The callback fires once, from the
 * context's aboutToBeDestroyed signal or from an explicit Release, whichever comes first. Since
 * the table is global, each path binds it again after switching contexts and before making GL
 * calls through it.
 */
#include "gpu/veldspire_opengl_functions.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <algorithm>

#include "base/veldspire_result.h"

namespace VeldspireCore {

QOpenGLFunctions TheOpenGLFunctions;

bool InitializeOpenGLFunctions() {
  if (!QOpenGLContext::currentContext()) return false;
  TheOpenGLFunctions.initializeOpenGLFunctions();
  return true;
}

int32_t CurrentMaxTextureSize() {
  GLint size = 0;
  // Does not bind the table itself, so the caller must have done so. The size starts at 0, so a
  // query that writes nothing yields 64.
  TheOpenGLFunctions.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return std::max<int32_t>(size, 64);
}

struct CGLContextLink::TState {
  // Becomes null by itself once the context is destroyed, which is how BindCurrent and Release
  // notice that it has gone.
  QPointer<QOpenGLContext> context;
  QMetaObject::Connection connection;
  std::function<void()> release;
  bool released = false;
};

CGLContextLink::CGLContextLink(std::function<void()> release) : m_state(std::make_unique<TState>()) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) throw Result(KErrorGeneral);
  m_state->context = context;
  m_state->release = std::move(release);
  // Direct: the context may still be made current while the signal runs.
  m_state->connection = QObject::connect(
      context, &QOpenGLContext::aboutToBeDestroyed, context, [this] { Release(); }, Qt::DirectConnection);
}

// The connected lambda holds this link's address, so the signal must not reach it after
// destruction.
CGLContextLink::~CGLContextLink() { QObject::disconnect(m_state->connection); }

bool CGLContextLink::BindCurrent() const {
  QOpenGLContext* current = QOpenGLContext::currentContext();
  if (!current) return false;
  TheOpenGLFunctions.initializeOpenGLFunctions();
  QOpenGLContext* linked = m_state->context;
  return !m_state->released && linked && (current == linked || QOpenGLContext::areSharing(current, linked));
}

bool CGLContextLink::Released() const noexcept { return m_state->released; }

void CGLContextLink::Release() {
  if (m_state->released) return;
  // Set before the callback runs, so a nested call returns at once.
  m_state->released = true;
  QObject::disconnect(m_state->connection);
  const std::function<void()> release = std::move(m_state->release);
  if (!release) return;
  QOpenGLContext* linked = m_state->context;
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  if (linked && previous == linked) {
    TheOpenGLFunctions.initializeOpenGLFunctions();
    release();
    return;
  }
  // Read before any makeCurrent below, because the earlier context is restored on this same
  // surface.
  QSurface* previousSurface = previous ? previous->surface() : nullptr;
  // The linked context on a surface of its own; failing that, a scratch
  // context, where the names released belong to nobody.
  QOffscreenSurface surface;
  surface.setFormat(linked ? linked->format() : QSurfaceFormat::defaultFormat());
  surface.create();
  QOpenGLContext scratch;
  QOpenGLContext* releasing = linked;
  if (!linked || !surface.isValid() || !linked->makeCurrent(&surface)) {
    scratch.setFormat(surface.format());
    releasing = scratch.create() && surface.isValid() && scratch.makeCurrent(&surface) ? &scratch : nullptr;
  }
  if (releasing) {
    TheOpenGLFunctions.initializeOpenGLFunctions();
  } else if (previous) {
    // No context at all: the calls reach none (the table stays that of
    // the earlier context, which lives on).
    TheOpenGLFunctions.initializeOpenGLFunctions();
    // The table is bound first because binding needs a current context; only then is that context
    // let go.
    previous->doneCurrent();
  }
  release();
  if (releasing) releasing->doneCurrent();
  if (previous && previousSurface && previous != linked) previous->makeCurrent(previousSurface);
  // Points the table back at the restored context; with none current it stays as it was.
  InitializeOpenGLFunctions();
}

}  // namespace VeldspireCore
