// Texture and buffer uploads shared by the OpenGL ES back end's draw data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VeldspireCore {

class Bitmap;
class BitmapView;

// A copy of an 8- or 32-bit bitmap reduced by a whole factor, each pixel
// the mean of a square of the original's (premultiplied colours average
// correctly), so that neither side exceeds `maxSize`; a bitmap that fits
// is copied as it is. No GL call.
Bitmap ReduceBitmapToFit(const BitmapView& bitmap, int32_t maxSize);

// Sets linear filtering and edge clamping on the bound GL_TEXTURE_2D.
void SetTextureParameters();
// Loads the bitmap into the bound GL_TEXTURE_2D, level 0, bytes as they
// are: 8 bits a pixel as GL_ALPHA (unpack alignment 1), 32 as GL_RGBA
// (alignment 4). Rows with padding go from a packed copy, since OpenGL ES
// 2 has no row length. False, loading nothing, for another depth or a
// side of 0 or beyond `maxSize`.
bool LoadTexture(const BitmapView& bitmap, int32_t maxSize);
// Loads bytes into the bound GL_ARRAY_BUFFER (GL_STATIC_DRAW); false when
// the size does not fit GL's size type.
bool LoadArrayBuffer(const void* data, size_t bytes);

// An array buffer refilled every frame (the background and the fallback
// masks): one buffer of a size that grows to the next power of two when a
// frame needs more, loaded whole each frame, so that the driver keeps its
// storage, instead of a buffer made and deleted with every draw. GUI
// thread, context current; the destructor deletes the buffer.
class CStreamArrayBuffer {
 public:
  CStreamArrayBuffer() = default;
  ~CStreamArrayBuffer();
  CStreamArrayBuffer(const CStreamArrayBuffer&) = delete;
  CStreamArrayBuffer& operator=(const CStreamArrayBuffer&) = delete;
  // Binds the buffer to GL_ARRAY_BUFFER and writes the bytes at its start;
  // false when they do not fit GL's size type.
  bool Load(const void* data, size_t bytes);
  uint32_t Name() const noexcept { return m_name; }
  size_t Capacity() const noexcept { return m_capacity; }

 private:
  uint32_t m_name = 0;
  size_t m_capacity = 0;
  // The bytes loaded, padded to the capacity.
  std::vector<uint8_t> m_staging;
};

}  // namespace VeldspireCore
