/*
 * Moves pixels and vertex bytes from memory into OpenGL ES textures and buffers. The texture and
 * array buffer functions act on whatever object is bound at the time, so the caller binds first,
 * while the stream buffer makes and binds its own. Sizes are checked before the first GL call, so
 * a false result leaves GL as it was. An image too large for a texture can be shrunk in memory
 * first and the result loaded.
 */
#include "gpu/veldspire_opengles_textures.h"

#include <QOpenGLFunctions>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/veldspire_opengl_functions.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

Bitmap ReduceBitmapToFit(const BitmapView& bitmap, int32_t maxSize) {
  const uint32_t limit = uint32_t(std::max<int32_t>(maxSize, 1));
  const uint32_t longest = std::max(bitmap.Width(), bitmap.Height());
  const int bits = bitmap.Type().BitsPerPixel();
  if (longest <= limit || (bits != 8 && bits != 32) || !bitmap.Data()) return Bitmap(bitmap);
  // The divisions round up. Sides of 1000 and 600 with a limit of 256 give the factor 1255 / 256 =
  // 4 and a result of 250 by 150; a factor rounded down to 3 would give a side of 334, over the
  // limit.
  const uint32_t factor = (longest + limit - 1) / limit;
  const uint32_t width = (bitmap.Width() + factor - 1) / factor;
  const uint32_t height = (bitmap.Height() + factor - 1) / factor;
  const uint32_t channels = uint32_t(bits / 8);
  Bitmap reduced(bitmap.Type(), int(width), int(height), 0, bitmap.SharedPalette());
  std::vector<uint32_t> sums(size_t(width) * channels);
  std::vector<uint32_t> counts(width);
  for (uint32_t y = 0; y < height; y++) {
    std::fill(sums.begin(), sums.end(), 0u);
    std::fill(counts.begin(), counts.end(), 0u);
    const uint32_t endRow = std::min(bitmap.Height(), (y + 1) * factor);
    for (uint32_t sy = y * factor; sy < endRow; sy++) {
      const uint8_t* row = bitmap.Row(sy);
      for (uint32_t sx = 0; sx < bitmap.Width(); sx++) {
        const uint32_t x = sx / factor;
        for (uint32_t c = 0; c < channels; c++) sums[x * channels + c] += row[sx * channels + c];
        // Blocks at the right and bottom edges can be cut short, so the pixels are counted instead
        // of taken as factor squared. With 1001 columns and factor 4, the last of the 251 blocks
        // is one column wide.
        counts[x]++;
      }
    }
    uint8_t* out = reduced.Row(y);
    for (uint32_t x = 0; x < width; x++) {
      for (uint32_t c = 0; c < channels; c++) {
        // Half the count is added so that the mean rounds to the nearest value: a sum of 7 over 4
        // pixels gives (7 + 2) / 4 = 2.
        out[x * channels + c] = uint8_t((sums[x * channels + c] + counts[x] / 2) / counts[x]);
      }
    }
  }
  return reduced;
}

void SetTextureParameters() {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  // GL's default minifying filter reads mipmaps, but LoadTexture fills level 0 alone, so the
  // texture would be incomplete without this. ES 2 also needs edge clamping for sides that are not
  // powers of two.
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

CStreamArrayBuffer::~CStreamArrayBuffer() {
  if (m_name != 0) TheOpenGLFunctions.glDeleteBuffers(1, &m_name);
}

bool CStreamArrayBuffer::Load(const void* data, size_t bytes) {
  constexpr size_t KLargest = size_t(std::numeric_limits<GLsizeiptr>::max());
  if (bytes > KLargest) return false;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  // The name is made at the first load, so constructing the object needs no GL context.
  if (m_name == 0) gl.glGenBuffers(1, &m_name);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_name);
  if (bytes > m_capacity) {
    // Doubling starts at 4096, so 5000 bytes give a capacity of 8192. Near the largest GL size the
    // doubling stops before it can overflow, and the exact byte count is taken instead.
    size_t capacity = std::max<size_t>(m_capacity, 4096);
    while (capacity < bytes && capacity <= KLargest / 2) capacity *= 2;
    m_capacity = std::max(capacity, bytes);
    m_staging.resize(m_capacity);
  }
  // The whole storage at the size it had, so that the driver writes into
  // the storage it has instead of making new (Mesa's no-op driver crashed
  // on glBufferSubData into a buffer given storage without data).
  if (bytes) std::memcpy(m_staging.data(), data, bytes);
  // Bytes beyond the new data are left from earlier loads, so a draw must keep to the vertices
  // just written.
  gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_capacity), m_staging.data(), GL_DYNAMIC_DRAW);
  return true;
}

}  // namespace VeldspireCore
