#include "gpu/veldspire_opengles_textures.h"

#include <QOpenGLFunctions>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/veldspire_opengl_functions.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

void SetTextureParameters() {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool LoadTexture(const BitmapView& bitmap, int32_t maxSize) {
  const uint32_t bits = bitmap.Type().BitsPerPixel();
  if (bits != 8 && bits != 32) return false;
  if (bitmap.IsEmpty() || !bitmap.Data() || bitmap.Width() > uint32_t(maxSize) || bitmap.Height() > uint32_t(maxSize))
    return false;
  const size_t bytesPerPixel = bits / 8;
  const size_t packedRow = size_t(bitmap.Width()) * bytesPerPixel;
  if (bitmap.RowBytes() < 0 || size_t(bitmap.RowBytes()) < packedRow) return false;
  const uint8_t* pixels = bitmap.Data();
  std::vector<uint8_t> packed;
  // GL reads rows aligned to 1 (8-bit) or 4 bytes (32-bit): other padding
  // needs a packed copy.
  if (size_t(bitmap.RowBytes()) != packedRow) {
    packed.resize(packedRow * bitmap.Height());
    for (uint32_t y = 0; y < bitmap.Height(); y++) std::memcpy(&packed[y * packedRow], bitmap.Row(y), packedRow);
    pixels = packed.data();
  }
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  const GLenum format = bits == 8 ? GL_ALPHA : GL_RGBA;
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, bits == 8 ? 1 : 4);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(bitmap.Width()), GLsizei(bitmap.Height()), 0, format,
                  GL_UNSIGNED_BYTE, pixels);
  return true;
}

bool LoadArrayBuffer(const void* data, size_t bytes) {
  if (bytes > size_t(std::numeric_limits<GLsizeiptr>::max())) return false;
  TheOpenGLFunctions.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), bytes ? data : nullptr, GL_STATIC_DRAW);
  return true;
}

}  // namespace VeldspireCore
