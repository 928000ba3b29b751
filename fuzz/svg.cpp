// Reads an SVG document and draws it into a new bitmap of a small size
// (the size is fixed so that a document cannot ask for a huge bitmap),
// turned and scaled by a transform chosen by the document's length, with a
// typeface loaded for its text when one is installed.
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "fuzz_support.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_svg.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<CEngine> engine = VeldspireFuzz::FreeTypeEngine();
  const size_t choice = size % 4;
  AffineTransform transform;
  if (choice & 1) transform.Rotate(0.5);
  if (choice & 2) transform.Scale(1.5, 0.75);
  MemoryInputStream stream(data, size);
  CSvgXmlHandler handler(engine, 48, 40);
  FileLocation location;
  std::unique_ptr<Bitmap> bitmap = handler.Parse(stream, transform, &location);
  if (bitmap) VELDSPIRE_FUZZ_CHECK(bitmap->Width() == 48 && bitmap->Height() == 40);
  return 0;
}
