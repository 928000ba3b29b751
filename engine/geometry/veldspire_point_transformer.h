// The point transformer through which the drawing layer maps paths, and
// its result code.
#pragma once

#include <cstdint>

#include "base/veldspire_point.h"

namespace VeldspireCore {

// The drawing layer's integer result code: 0 for success.
using DrawResult = int32_t;

// Converts points in place, for instance from the flat drawing plane to a
// perspective display.
class MPointTransformer {
 public:
  virtual ~MPointTransformer() = default;
  // Converts `point`, whose coordinates carry `fractionalBits` fractional
  // bits; returns 0 on success or a non-zero code.
  virtual int32_t Transform(Point& point, int fractionalBits) = 0;

 protected:
  MPointTransformer() = default;
  MPointTransformer(const MPointTransformer&) = default;
  MPointTransformer& operator=(const MPointTransformer&) = default;
};

}  // namespace VeldspireCore
