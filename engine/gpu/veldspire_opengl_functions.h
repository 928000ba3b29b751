// TheOpenGLFunctions: the one table of OpenGL ES functions through which
// the GPU back end makes every GL call, and the GL limits it reads once.
// CGLContextLink ties GL objects to the context they were made in.
// Declared without Qt: only the back end's .cpp files include Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QOpenGLFunctions;

namespace VeldspireCore {

// Qt's function table, constructed empty at program start. Bound to the
// GL context current on the calling thread by InitializeOpenGLFunctions.
// The table belongs to that context (and those sharing with it) and goes
// with it: whoever calls through it binds it to the current context first.
extern QOpenGLFunctions TheOpenGLFunctions;

// Binds TheOpenGLFunctions to the current context; false, leaving it as it
// was, when no context is current on the calling thread.
bool InitializeOpenGLFunctions();

// GL_MAX_TEXTURE_SIZE of the current context, at least 64 (the least that
// OpenGL ES 2 guarantees).
int32_t CurrentMaxTextureSize();

// The GL context current on the calling (GUI) thread when the link was
// made. GL names are only valid in the context that made them (and those
// sharing with it): the link lets its owner draw only in that context and
// release its GL objects there, with the context current, either when the
// context is about to be destroyed or when the owner asks.
class CGLContextLink {
 public:
  // Links to the current context; throws KErrorGeneral when none is
  // current. `release` frees the owner's GL objects; it is called at most
  // once, with the linked context current and TheOpenGLFunctions bound to
  // it, and must not throw.
  explicit CGLContextLink(std::function<void()> release);
  // Does not call `release`.
  ~CGLContextLink();
  CGLContextLink(const CGLContextLink&) = delete;
  CGLContextLink& operator=(const CGLContextLink&) = delete;

  // Binds TheOpenGLFunctions to the current context; true when that is the
  // linked context or one sharing its objects, false when another or none
  // is current.
  bool BindCurrent() const;
  // Calls `release` unless it was called before: at once when the linked
  // context is current, otherwise with the context made current for the
  // call on a surface of its own and the earlier context (with its
  // surface) current again after it. When the linked context is gone or
  // cannot be made current, `release` runs in a scratch context (failing
  // that, with none current), so that its GL calls reach no other
  // context's objects.
  void Release();
  // Whether `release` has been called.
  bool Released() const noexcept;

 private:
  struct TState;
  std::unique_ptr<TState> m_state;
};

}  // namespace VeldspireCore
