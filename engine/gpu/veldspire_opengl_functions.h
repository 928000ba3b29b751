// TheOpenGLFunctions: the one table of OpenGL ES functions through which
// the GPU back end makes every GL call, and the GL limits it reads once.
// Declared without Qt: only the back end's .cpp files include Qt.
#pragma once

#include <cstdint>

class QOpenGLFunctions;

namespace VeldspireCore {

// Qt's function table, constructed empty at program start. Bound to the
// GL context current on the calling thread by InitializeOpenGLFunctions;
// with several contexts it holds the table of the one bound last.
extern QOpenGLFunctions TheOpenGLFunctions;

// Binds TheOpenGLFunctions to the current context (one must be current).
void InitializeOpenGLFunctions();

// GL_MAX_TEXTURE_SIZE of the current context, at least 64 (the least that
// OpenGL ES 2 guarantees).
int32_t CurrentMaxTextureSize();

}  // namespace VeldspireCore
