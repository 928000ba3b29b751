// svg2png: draws an SVG document with the engine's SVG renderer into a
// bitmap of the given size and writes it with the engine's PNG writer. The
// build uses it to make the application's window icon.
//
//   svg2png INPUT.svg OUTPUT.png WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_svg.h"

namespace {

using namespace VeldspireCore;

// Gives 0 for anything but a whole decimal number from 1 to 16384, so 0 serves main as the mark of
// a bad size. "640" gives 640, while "640px" stops the parse at "p" and gives 0; a number too big
// for long is clamped by strtol and fails the range test.
int PixelSize(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *text && *end == 0 && value > 0 && value <= 16384 ? static_cast<int>(value) : 0;
}

// Returns the exit status 1, so that main can report and leave in one statement; wrong usage exits
// with 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "svg2png: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are read only when all four are there; otherwise the size stays 0 and the usage
  // text follows.
  const int width = argc == 5 ? PixelSize(argv[3]) : 0;
  const int height = argc == 5 ? PixelSize(argv[4]) : 0;
  if (width == 0 || height == 0) {
    std::fprintf(stderr, "usage: svg2png INPUT.svg OUTPUT.png WIDTH HEIGHT (1 to 16384 pixels)\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  try {
    Result error;
    std::unique_ptr<SimpleFileInputStream> in = SimpleFileInputStream::New(error, input, 65536);
    if (!in) return Fail("cannot read " + input + ": " + ResultString(error.Code()));
    CSvgXmlHandler handler(std::make_shared<CEngine>(), width, height);
    FileLocation location;
    std::unique_ptr<Bitmap> bitmap = handler.Parse(*in, AffineTransform(), &location);
    if (!bitmap) return Fail(input + " draws nothing (line " + std::to_string(location.lineNumber) + ")");
    if (bitmap->Width() != static_cast<uint32_t>(width) || bitmap->Height() != static_cast<uint32_t>(height))
      return Fail(input + " was drawn at another size");
    // Opened only once the bitmap has passed its checks, so the failures returned above leave the
    // output path untouched.
    std::unique_ptr<FileOutputStream> out = FileOutputStream::New(error, output);
    if (!out) return Fail("cannot write " + output + ": " + ResultString(error.Code()));
    const Result written = bitmap->WritePng(*out, false);
    // The stream must be gone before the remove below, as some platforms refuse to delete an open
    // file.
    out.reset();
    if (written.Code() != 0) {
      std::remove(output.c_str());
      return Fail("cannot write " + output + ": " + ResultString(written.Code()));
    }
  } catch (const Result& failure) {
    // Unwinding has already destroyed the streams here, so a partly written image can be deleted.
    std::remove(output.c_str());
    return Fail(input + ": " + ResultString(failure.Code()));
  }
  return 0;
}
