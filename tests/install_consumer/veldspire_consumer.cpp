// Uses a few areas of the installed engine, so that linking needs the
// archive's own dependencies (libpng and zlib for the image, SQLite for the
// map file): decodes a PNG held in memory and opens a map file that does
// not exist, which must fail with a result code.
#include <cstdint>
#include <cstdio>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_sqlite_map_database.h"

using namespace VeldspireCore;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veldspire_consumer <missing map file>\n");
    return 2;
  }
  // A 2 x 1 grey PNG.
  static const uint8_t png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                                0x00, 0xd1, 0x49, 0x20, 0x56, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
                                0x9c, 0x63, 0x70, 0x38, 0x00, 0x00, 0x01, 0x43, 0x01, 0x01, 0x05, 0x11, 0x77, 0x7c,
                                0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  MemoryInputStream stream(png, sizeof png);
  const Bitmap bitmap(stream);
  if (bitmap.Width() != 2 || bitmap.Height() != 1) {
    std::fprintf(stderr, "decoded a %u x %u bitmap, not 2 x 1\n", bitmap.Width(), bitmap.Height());
    return 1;
  }
  try {
    CSqliteDataBase database(argv[1], nullptr);
    std::fprintf(stderr, "opened a map file that does not exist\n");
    return 1;
  } catch (const Result& result) {
    std::printf("opening a missing map file: %s\n", result.ToString().c_str());
  }
  std::printf("VeldspireCore consumer: ok\n");
  return 0;
}
