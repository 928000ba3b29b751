// PNG decoding against PngSuite and its independently decoded RGBA bytes,
// and PNG encoding round trips.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

// The numbers of a JSON array of integers.
std::vector<int> ReadJsonNumbers(const std::string& path) {
  std::string text = VeldspireTest::ReadFileBytes(path);
  std::vector<int> numbers;
  int value = 0;
  bool inNumber = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      inNumber = true;
    } else if (inNumber) {
      numbers.push_back(value);
      value = 0;
      inNumber = false;
    }
  }
  if (inNumber) numbers.push_back(value);
  return numbers;
}

Bitmap DecodePng(const std::string& bytes) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Bitmap(stream);
}

// The colour of a decoded pixel as the engine sees it (premultiplied); a
// grey coverage byte counts as an opaque grey.
Color DecodedColor(const BitmapView& bitmap, uint32_t x, uint32_t y) {
  if (bitmap.Type() == BitmapType::KMono8Bit) {
    uint8_t v = bitmap.Row(y)[x];
    return Color::FromRgba(v, v, v, 255);
  }
  return bitmap.ColorFunction()(bitmap, x, y);
}

// The PNG's colour type and whether it has a tRNS chunk, read from the
// chunk list.
struct PngHeader {
  int bitDepth = 0;
  int colorType = -1;
  bool hasTransparency = false;
};

PngHeader ReadPngHeader(const std::string& bytes) {
  PngHeader header;
  if (bytes.size() > 25) {
    header.bitDepth = static_cast<uint8_t>(bytes[24]);
    header.colorType = static_cast<uint8_t>(bytes[25]);
  }
  size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    uint32_t length = static_cast<uint8_t>(bytes[pos]) << 24 | static_cast<uint8_t>(bytes[pos + 1]) << 16 |
                      static_cast<uint8_t>(bytes[pos + 2]) << 8 | static_cast<uint8_t>(bytes[pos + 3]);
    if (bytes.compare(pos + 4, 4, "tRNS") == 0) header.hasTransparency = true;
    pos += 12 + static_cast<size_t>(length);
  }
  return header;
}

std::vector<std::string> SuiteFiles(const std::string& folder, bool corrupt) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every valid PngSuite file decodes to the colours of its RGBA twin, after
// the engine's rules:
// - 16-bit samples keep their high byte (libpng's strip), so they are
//   compared with the high bytes of the 16-bit twin. The "_to8" twins scale
//   by 255 / 65535 instead and differ by one in some samples (basn0g16,
//   oi1n0g16 and others), so they are not used.
// - Colours are premultiplied; grey becomes an 8-bit coverage bitmap, read
//   here as opaque grey.
// - A tRNS chunk of a grey or RGB image is ignored, so those images stay
//   opaque where the twin is transparent (tbbn0g04, tbbn2c16, tbgn2c16,
//   tbrn2c08, tbwn0g16).
TEST(PngSuiteTest, ValidFilesDecodeToTheirRgbaBytes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "png/png");
  VELDSPIRE_REQUIRE_SHARED_DATA(jsonFolder, "png/json");
  std::vector<std::string> names = SuiteFiles(folder, false);
  ASSERT_GT(names.size(), 150u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string stem = name.substr(0, name.size() - 4);
    std::string jsonPath = jsonFolder + "/" + stem + ".json";
    std::string bytes = VeldspireTest::ReadFileBytes(folder + "/" + name);
    PngHeader header = ReadPngHeader(bytes);
    bool ignoresTransparency = header.hasTransparency && (header.colorType == 0 || header.colorType == 2);

    Bitmap bitmap;
    try {
      bitmap = DecodePng(bytes);
    } catch (const Result& error) {
      ADD_FAILURE() << "decoding failed with " << error.Code();
      continue;
    }
    std::vector<int> expected = ReadJsonNumbers(jsonPath);
    if (header.bitDepth == 16) {
      for (int& v : expected) v >>= 8;
    }
    ASSERT_EQ(expected.size(), size_t(bitmap.Width()) * bitmap.Height() * 4);
    int mismatches = 0;
    for (uint32_t y = 0; y < bitmap.Height() && mismatches < 3; y++) {
      for (uint32_t x = 0; x < bitmap.Width() && mismatches < 3; x++) {
        const int* e = &expected[(size_t(y) * bitmap.Width() + x) * 4];
        int alpha = ignoresTransparency ? 255 : e[3];
        Color want = Color::FromRgba(e[0], e[1], e[2], alpha);
        want.PremultiplyAlpha();
        Color got = DecodedColor(bitmap, x, y);
        if (got != want) {
          ADD_FAILURE() << std::hex << "pixel (" << std::dec << x << ", " << y << "): got 0x" << std::hex << got.Value()
                        << ", expected 0x" << want.Value();
          mismatches++;
        }
      }
    }
  }
}

// A PNG made here, not by the engine: the header, a palette when given, and
// one image chunk of the rows, each with filter byte 0 (none) put before it.
std::string MakePng(uint32_t width, int bitDepth, int colorType, const std::vector<std::vector<uint8_t>>& rows,
                    const std::vector<uint8_t>& palette) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  auto word = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  auto chunk = [&](const char* type, const std::string& data) {
    word(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    word(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string header;
  word(header, width);
  word(header, static_cast<uint32_t>(rows.size()));
  header += {static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0, 0};
  chunk("IHDR", header);
  if (!palette.empty()) chunk("PLTE", std::string(palette.begin(), palette.end()));
  std::string raw;
  for (const std::vector<uint8_t>& row : rows) {
    raw += '\0';
    raw.append(row.begin(), row.end());
  }
  std::vector<Bytef> packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  EXPECT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size()), Z_OK);
  chunk("IDAT", std::string(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packedSize)));
  chunk("IEND", "");
  return png;
}

TEST(PngDecodeTest, SamplesOfFewBitsComeMostSignificantFirst) {
  // The packed bytes are written out as PNG stores them: the first sample
  // of a byte in its highest bits. Bits past the last sample of a row are
  // set, and must be ignored.
  const std::vector<uint8_t> palette16 = [] {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; i++)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(i * 16), 0, static_cast<uint8_t>(255 - i)});
    return rgb;
  }();
  struct TCase {
    const char* name;
    int bitDepth;
    int colorType;  // 3 palette, 0 grey
    uint32_t width;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::vector<int>> samples;  // the palette indices, or grey levels
  };
  const TCase cases[] = {
      {"1-bit palette",
       1,
       3,
       10,
       {{0b10110010, 0b01111111}, {0b01001101, 0b10111111}},
       {{1, 0, 1, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 0, 0, 1, 1, 0, 1, 1, 0}}},
      {"2-bit palette",
       2,
       3,
       5,
       {{0b00011011, 0b10111111}, {0b11100100, 0b01111111}},
       {{0, 1, 2, 3, 2}, {3, 2, 1, 0, 1}}},
      {"4-bit palette", 4, 3, 3, {{0x5A, 0xCF}, {0xF1, 0x0F}}, {{5, 10, 12}, {15, 1, 0}}},
      {"1-bit grey", 1, 0, 3, {{0b10111111}, {0b01011111}}, {{255, 0, 255}, {0, 255, 0}}},
      {"2-bit grey", 2, 0, 3, {{0b00011011}, {0b11100111}}, {{0, 85, 170}, {255, 170, 85}}},
      {"4-bit grey", 4, 0, 3, {{0x3C, 0x9F}, {0xF0, 0x7F}}, {{51, 204, 153}, {255, 0, 119}}},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> palette =
        c.colorType == 3 ? std::vector<uint8_t>(palette16.begin(), palette16.begin() + 3 * (1 << c.bitDepth))
                         : std::vector<uint8_t>();
    const std::string png = MakePng(c.width, c.bitDepth, c.colorType, c.rows, palette);
    const Bitmap bitmap = DecodePng(png);
    ASSERT_EQ(bitmap.Type(), c.colorType == 3 ? BitmapType::KPalette8Bit : BitmapType::KMono8Bit) << c.name;
    ASSERT_EQ(bitmap.Width(), c.width) << c.name;
    ASSERT_EQ(bitmap.Height(), c.rows.size()) << c.name;
    for (uint32_t y = 0; y < bitmap.Height(); y++) {
      EXPECT_EQ(std::vector<int>(bitmap.Row(y), bitmap.Row(y) + c.width), c.samples[y]) << c.name << ", row " << y;
    }
    if (c.colorType == 3) {
      // Every entry of the palette, red rising and blue falling.
      ASSERT_EQ(bitmap.PalettePtr()->size(), palette.size() / 3) << c.name;
      for (size_t i = 0; i < palette.size() / 3; i++) {
        EXPECT_EQ((*bitmap.PalettePtr())[i], Color::FromRgba(palette[3 * i], 0, palette[3 * i + 2], 255))
            << c.name << ", entry " << i;
      }
    }
  }
}

TEST(PngSuiteTest, CorruptFilesGivePngReadError) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "png/png");
  std::vector<std::string> names = SuiteFiles(folder, true);
  ASSERT_EQ(names.size(), 14u);
  for (const std::string& name : names) {
    std::string bytes = VeldspireTest::ReadFileBytes(folder + "/" + name);
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    try {
      CreateBitmapFromPng(stream);
      ADD_FAILURE() << name << " decoded";
    } catch (const Result& error) {
      EXPECT_EQ(error.Code(), KErrorPngRead) << name;
    }
  }
}

}  // namespace

namespace {

std::vector<uint8_t> EncodePng(const BitmapView& bitmap, bool palettize) {
  MemoryOutputStream stream;
  EXPECT_EQ(bitmap.WritePng(stream, palettize).Code(), KErrorNone);
  return stream.Bytes();
}

Bitmap DecodePngBytes(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  return Bitmap(stream);
}

// The chunk types of a PNG, in order, with their lengths.
std::vector<std::pair<std::string, uint32_t>> Chunks(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<std::string, uint32_t>> chunks;
  size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    uint32_t length = uint32_t(bytes[pos]) << 24 | bytes[pos + 1] << 16 | bytes[pos + 2] << 8 | bytes[pos + 3];
    chunks.emplace_back(std::string(bytes.begin() + pos + 4, bytes.begin() + pos + 8), length);
    pos += 12 + size_t(length);
  }
  return chunks;
}

uint32_t ChunkLength(const std::vector<uint8_t>& bytes, const std::string& type) {
  for (const auto& chunk : Chunks(bytes)) {
    if (chunk.first == type) return chunk.second;
  }
  return 0;
}

// Runs pngcheck on the bytes; false, with a failure, when it is not
// installed. The file lives in a private folder, so parallel test runs never
// share it.
bool PassesPngCheck(const std::vector<uint8_t>& bytes) {
  if (!VeldspireTest::ExpectToolInstalled("pngcheck")) return false;
  VeldspireTest::TempFile file(bytes);
  return std::system(("pngcheck -q '" + file.Path() + "' > /dev/null").c_str()) == 0;
}

// Every premultiplied pixel: x is the colour byte, y the alpha; colours
// above the alpha are not premultiplied colours and are left at the alpha.
Bitmap AllPremultipliedPixels() {
  Bitmap bitmap(BitmapType::KColor32Bit, 256, 256);
  for (uint32_t a = 0; a < 256; a++) {
    uint8_t* p = bitmap.Row(a);
    for (uint32_t c = 0; c < 256; c++, p += 4) {
      uint8_t v = static_cast<uint8_t>(std::min(c, a));
      p[0] = static_cast<uint8_t>(a);
      p[1] = v;
      p[2] = static_cast<uint8_t>(v / 2);
      p[3] = static_cast<uint8_t>(a - v);
    }
  }
  return bitmap;
}

TEST(PngWriteTest, RgbaRoundTripKeepsEveryPremultipliedPixel) {
  Bitmap bitmap = AllPremultipliedPixels();
  std::vector<uint8_t> png = EncodePng(bitmap, false);
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  EXPECT_EQ(ChunkLength(png, "PLTE"), 0u);
  EXPECT_TRUE(PassesPngCheck(png));
  Bitmap back = DecodePngBytes(png);
  ASSERT_EQ(back.Type(), BitmapType::KColor32Bit);
  ASSERT_EQ(back.Width(), 256u);
  ASSERT_EQ(back.Height(), 256u);
  for (uint32_t y = 0; y < 256; y++) {
    // Fully transparent pixels come back as transparent black.
    if (y == 0) {
      EXPECT_EQ(std::vector<uint8_t>(back.Row(0), back.Row(0) + 1024), std::vector<uint8_t>(1024, 0));
      continue;
    }
    ASSERT_EQ(std::memcmp(back.Row(y), bitmap.Row(y), 1024), 0) << "alpha " << y;
  }
}

TEST(PngWriteTest, StraightColoursAreWritten) {
  // A premultiplied half-transparent red (128, 0, 0, 128) is written as
  // straight red and read back unchanged.
  Bitmap bitmap(BitmapType::KColor32Bit, 1, 1);
  const uint8_t pixel[4] = {128, 0, 0, 128};
  std::memcpy(bitmap.Data(), pixel, 4);
  Bitmap back = DecodePngBytes(EncodePng(bitmap, false));
  EXPECT_EQ(std::vector<uint8_t>(back.Data(), back.Data() + 4), (std::vector<uint8_t>{128, 0, 0, 128}));
}

TEST(PngWriteTest, PaletteRoundTrip) {
  // Entry 1 is transparent white: written as black with tRNS 0, and read
  // back as transparent black.
  auto palette = std::make_shared<Palette>(Palette{0xFF0000FF, 0x00FFFFFF, 0x80400020, 0xFF00FF00});
  Bitmap bitmap(BitmapType::KPalette8Bit, 7, 3, 0, palette);
  for (size_t i = 0; i < bitmap.ByteCount(); i++) bitmap.Data()[i] = static_cast<uint8_t>(i % 4);
  for (bool flag : {false, true}) {
    std::vector<uint8_t> png = EncodePng(bitmap, flag);
    EXPECT_EQ(png[25], 3) << "palette bitmaps are written indexed";
    EXPECT_EQ(ChunkLength(png, "PLTE"), 12u);
    EXPECT_EQ(ChunkLength(png, "tRNS"), 4u);
    EXPECT_TRUE(PassesPngCheck(png));
    Bitmap back = DecodePngBytes(png);
    ASSERT_EQ(back.Type(), BitmapType::KPalette8Bit);
    EXPECT_EQ(std::memcmp(back.Data(), bitmap.Data(), bitmap.ByteCount()), 0);
    EXPECT_EQ(*back.PalettePtr(), (Palette{0xFF0000FF, 0x00000000, 0x80400020, 0xFF00FF00}));
  }
}

TEST(PngWriteTest, PalettizedColourBitmapRoundTrip) {
  Bitmap bitmap(BitmapType::KColor32Bit, 16, 16);
  for (uint32_t y = 0; y < 16; y++) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < 16; x++, p += 4) {
      if ((x + y) % 5 == 0) continue;  // transparent
      p[0] = (x % 3) ? 255 : 128;
      p[1] = static_cast<uint8_t>(std::min<uint32_t>(y * 16, p[0]));
      p[2] = static_cast<uint8_t>(x % 2 ? p[0] : 0);
      p[3] = 0;
    }
  }
  std::vector<uint8_t> png = EncodePng(bitmap, true);
  EXPECT_EQ(png[25], 3);
  EXPECT_GT(ChunkLength(png, "PLTE"), 0u);
  EXPECT_EQ(ChunkLength(png, "PLTE"), ChunkLength(png, "tRNS") * 3);
  EXPECT_TRUE(PassesPngCheck(png));
  Bitmap back = DecodePngBytes(png).UnPalettize();
  ASSERT_EQ(back.Type(), BitmapType::KColor32Bit);
  EXPECT_EQ(std::memcmp(back.Data(), bitmap.Data(), bitmap.ByteCount()), 0);
}

TEST(PngWriteTest, UnwritableBitmaps) {
  MemoryOutputStream stream;
  EXPECT_EQ(Bitmap(BitmapType::KColor24Bit, 2, 2).WritePng(stream, false).Code(), KErrorUnimplemented);
  EXPECT_EQ(Bitmap(BitmapType::KMono8Bit, 2, 2).WritePng(stream, true).Code(), KErrorUnimplemented);
  EXPECT_EQ(Bitmap(BitmapType::KPalette8Bit, 2, 2).WritePng(stream, true).Code(), KErrorNoPalette);
  EXPECT_EQ(Bitmap(BitmapType::KColor32Bit, 0, 0).WritePng(stream, false).Code(), KErrorPngWrite);
}

}  // namespace
