#include "gpu/veldspire_opengl_functions.h"

#include <QOpenGLFunctions>
#include <algorithm>

namespace VeldspireCore {

QOpenGLFunctions TheOpenGLFunctions;

void InitializeOpenGLFunctions() { TheOpenGLFunctions.initializeOpenGLFunctions(); }

int32_t CurrentMaxTextureSize() {
  GLint size = 0;
  TheOpenGLFunctions.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return std::max<int32_t>(size, 64);
}

}  // namespace VeldspireCore
