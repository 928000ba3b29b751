// Helpers shared by the icon classes' source files.
#pragma once

#include <cstdint>

#include "base/veldspire_rect.h"

namespace VeldspireCore::IconDetail {

// The status of a repeated copy not drawn because it would leave the
// drawing area.
constexpr int KOutsideStatus = 2;

// A rectangle in pixels as 64ths, kept within 32 bits.
Rect Times64(const Rect& rect) noexcept;
// The rectangle moved inwards by `margin` on every side.
Rect Shrunk(const Rect& rect, int32_t margin) noexcept;
// Whether `inner` lies wholly inside `outer`.
bool IsWithin(const Rect& inner, const Rect& outer) noexcept;
// The largest integer not above the value, kept within 32 bits.
int32_t Floor64ths(double value) noexcept;
// A position in 64ths as the nearest whole pixel, halves upwards.
int32_t WholePixel(double value64ths) noexcept;

}  // namespace VeldspireCore::IconDetail
