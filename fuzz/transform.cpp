// Reads an affine transform in its binary form, checks that writing it
// gives the same bytes, and runs the transform's operations on the values
// read, which may be any doubles (infinities and NaNs included).
#include <cstdint>
#include <cstring>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "geometry/veldspire_transform.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  try {
    AffineTransform transform(stream);
    MemoryOutputStream written;
    transform.Write(written);
    VELDSPIRE_FUZZ_CHECK(written.Bytes().size() == 48 && std::memcmp(written.Bytes().data(), data, 48) == 0);

    AffineTransform other = stream.AtEnd() ? AffineTransform() : AffineTransform(stream);
    Point point(1000, -2000);
    transform.Transform(point);
    Rect rect(-100, -100, 100, 100);
    transform.Transform(rect);
    RectFP rectFP(-1.5, -1.5, 2.5, 2.5);
    transform.Transform(rectFP);
    transform.Type();
    transform.CenterOfRotation();
    transform.Components();
    transform.Interpolate(other, 0.5);
    const Transform3D threeD(transform);
    threeD.VirtuallyEqual(Transform3D());
    AffineTransform copy = transform;
    copy.Concat(other);
    copy.Prefix(other);
    copy.Scale(2, 0.5);
    copy.Rotate(1);
    double sx = 0;
    double sy = 0;
    copy.ExtractScale(sx, sy);
    copy = transform;
    copy.Invert();
  } catch (const Result&) {
  }
  return 0;
}
