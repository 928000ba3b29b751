// Texture and buffer uploads shared by the OpenGL ES back end's draw data.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace VeldspireCore
