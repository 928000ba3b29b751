// The serialised bitmap form, which arrives from map files and servers and
// is read as untrusted data, and the recognition of PNG and JPEG data.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// A failed write is recorded with EXPECT_EQ, which lets the function go on, so the caller then
// works on whatever bytes reached the stream.
std::vector<uint8_t> Serialise(const BitmapView& view) {
  MemoryOutputStream stream;
  EXPECT_EQ(view.Write(stream).Code(), KErrorNone);
  return stream.Bytes();
}

// Bitmap::Read reports through result instead of throwing, so a caller has to look at the code
// before it trusts the bitmap returned.
Bitmap Deserialise(const std::vector<uint8_t>& bytes, Result& result) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  return Bitmap::Read(result, stream);
}

TEST(SerialisedBitmapTest, SmallBitmapHasExactBytes) {
  Bitmap bitmap(BitmapType::KMono8Bit, 2, 1, 2);
  bitmap.Data()[0] = 0x11;
  bitmap.Data()[1] = 0xEE;
  // In order these are the type, width 2, height 1, row bytes 2, the two pixels, and a palette
  // size of 0, which is written even for a bitmap without a palette.
  EXPECT_EQ(Serialise(bitmap), (std::vector<uint8_t>{0x08, 0x02, 0x01, 0x02, 0x11, 0xEE, 0x00}));

  // Row bytes of 200 take two varint bytes; the palette is big-endian.
  auto palette = std::make_shared<Palette>(Palette{0x11223344, 0xFF0000FF});
  Bitmap wide(BitmapType::KPalette8Bit, 1, 1, 200, palette);
  wide.Data()[0] = 1;
  std::vector<uint8_t> bytes = Serialise(wide);
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 5);
  // Varints carry seven bits a byte, lowest first, with the top bit set while more follow. 200 is
  // 128 + 72, so its first byte is 0x48 with the top bit, 0xC8, and 0x01 follows. The type takes
  // two bytes in the same way, 0x88 0x01.
  EXPECT_EQ(head, (std::vector<uint8_t>{0x88, 0x01, 0x01, 0x01, 0xC8}));
  // Six header bytes, one row of 200 bytes including the 199 of padding, one byte of palette size,
  // and two colours of four bytes each.
  ASSERT_EQ(bytes.size(), 6u + 200u + 1u + 8u);
  std::vector<uint8_t> tail(bytes.end() - 9, bytes.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x02, 0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x00, 0xFF}));
}

TEST(SerialisedBitmapTest, RoundTripOfEveryType) {
  auto palette = std::make_shared<Palette>(Palette{0, 0xFF102030, 0x80402010});
  const BitmapType types[] = {BitmapType::KMono1Bit,   BitmapType::KMono8Bit,   BitmapType::KMono16Bit,
                              BitmapType::KColor16Bit, BitmapType::KColor24Bit, BitmapType::KColor32Bit,
                              BitmapType::KPalette8Bit};
  for (BitmapType type : types) {
    bool indexed = type == BitmapType::KPalette8Bit;
    Bitmap bitmap(type, 5, 3, 0, indexed ? palette : nullptr);
    // Palette pixels cycle through 0, 1 and 2 because the palette has three entries and Read
    // refuses an index beyond it. Other types take any byte, so i * 37 is simply cut to eight
    // bits: i = 7 gives 259, stored as 3.
    for (size_t i = 0; i < bitmap.ByteCount(); i++) bitmap.Data()[i] = static_cast<uint8_t>(indexed ? i % 3 : i * 37);
    // The odd starting code shows whether Read sets the result on success too, and does not just
    // leave it alone.
    Result result(99);
    Bitmap back = Deserialise(Serialise(bitmap), result);
    EXPECT_EQ(result.Code(), KErrorNone) << type.Value();
    EXPECT_EQ(back.Type(), type);
    EXPECT_EQ(back.Width(), 5u);
    EXPECT_EQ(back.Height(), 3u);
    EXPECT_EQ(back.RowBytes(), bitmap.RowBytes());
    // This must stop the test on a mismatch, since the memcmp below reads bitmap.ByteCount() bytes
    // from both blocks.
    ASSERT_EQ(back.ByteCount(), bitmap.ByteCount());
    EXPECT_EQ(std::memcmp(back.Data(), bitmap.Data(), bitmap.ByteCount()), 0) << type.Value();
    if (indexed) {
      ASSERT_NE(back.PalettePtr(), nullptr);
      EXPECT_EQ(*back.PalettePtr(), *palette);
    } else {
      EXPECT_EQ(back.PalettePtr(), nullptr);
    }
  }

  // A default-constructed bitmap also has a serialised form, and reading it back is a success, not
  // a corrupt stream.
  Result result(99);
  Bitmap empty = Deserialise(Serialise(Bitmap()), result);
  EXPECT_EQ(result.Code(), KErrorNone);
  EXPECT_EQ(empty.Width(), 0u);
}

// Pixel bytes beyond a megabyte are read in pieces into a growing block:
// every byte lands in its place, and a stream that ends in a later piece is
// corrupt.
TEST(SerialisedBitmapTest, LargeBitmapsReadWholeOrNotAtAll) {
  // One piece is 1,024 rows of 1,024 bytes, or 1,048,576 bytes, so 2,560 rows make two and a half.
  // Cutting 4,096 bytes takes the palette size and 4,095 pixels, which ends the stream inside the
  // third piece.
  struct Case {
    const char* name;
    int height;  // rows of 1,024 bytes
    size_t cut;  // bytes taken off the end of the serialised form
    uint32_t want;
  } cases[] = {
      {"exactly one piece", 1024, 0, KErrorNone},     {"one piece and a row", 1025, 0, KErrorNone},
      {"two and a half pieces", 2560, 0, KErrorNone}, {"ends in the third piece", 2560, 4096, KErrorCorrupt},
      {"ends a byte short", 2560, 2, KErrorCorrupt},  // the palette size and a pixel
  };
  for (const Case& c : cases) {
    Bitmap bitmap(BitmapType::KMono8Bit, 1024, c.height);
    // Not a multiple of the row or piece size, so a byte out of place shows.
    for (size_t i = 0; i < bitmap.ByteCount(); i++) bitmap.Data()[i] = static_cast<uint8_t>(i % 251);
    std::vector<uint8_t> bytes = Serialise(bitmap);
    bytes.resize(bytes.size() - c.cut);
    Result result(99);
    Bitmap back = Deserialise(bytes, result);
    EXPECT_EQ(result.Code(), c.want) << c.name;
    if (c.want != KErrorNone) {
      // A failed read must not hand out the pieces it had already filled, and there is nothing to
      // compare after it.
      EXPECT_EQ(back.Data(), nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(back.ByteCount(), bitmap.ByteCount()) << c.name;
    EXPECT_EQ(std::memcmp(back.Data(), bitmap.Data(), bitmap.ByteCount()), 0) << c.name;
  }
}

TEST(SerialisedBitmapTest, BadFormsAreCorrupt) {
  // Bad values and missing pixels give KErrorCorrupt, while a header or palette that stops short
  // gives KErrorEndOfData. Some limits in numbers: nine 1-bit pixels need two row bytes, two
  // 32-bit pixels need eight, and the palette size 0x81 0x02 is 257, one more than a byte can
  // index. In the overflow case the product is 2 to the power 32, which would wrap to 0 and make
  // the form look complete without any pixels.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t want;
  } cases[] = {
      {"pixels end early", {0x08, 0x02, 0x02, 0x02, 1, 2, 3}, KErrorCorrupt},
      {"no pixels at all", {0x60, 0x02, 0x02, 0x08}, KErrorCorrupt},
      {"row bytes below width", {0x08, 0x04, 0x01, 0x03, 1, 2, 3, 0x00}, KErrorCorrupt},
      {"32-bit row bytes below width", {0x60, 0x02, 0x01, 0x07, 1, 2, 3, 4, 5, 6, 7, 0x00}, KErrorCorrupt},
      {"1-bit row bytes below width", {0x01, 0x09, 0x01, 0x01, 0xFF, 0x00}, KErrorCorrupt},
      // row bytes 0x10000 x height 0x10000 does not fit 32 bits
      {"size product overflows", {0x08, 0x01, 0x80, 0x80, 0x04, 0x80, 0x80, 0x04, 0x00}, KErrorCorrupt},
      {"width beyond 32 bits", {0x08, 0x80, 0x80, 0x80, 0x80, 0x10, 0x01, 0x01, 0x00, 0x00}, KErrorCorrupt},
      {"unknown type", {0x18, 0x01, 0x01, 0x03, 1, 2, 3, 0x00}, KErrorCorrupt},
      {"palette index beyond palette",
       {0x88, 0x01, 0x02, 0x01, 0x02, 0x00, 0x02, 0x02, 0, 0, 0, 0, 1, 2, 3, 4},
       KErrorCorrupt},
      {"palette bitmap without palette", {0x88, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00}, KErrorCorrupt},
      {"palette larger than indices reach", {0x08, 0x00, 0x00, 0x00, 0x81, 0x02}, KErrorCorrupt},
      {"header ends early", {0x08, 0x02}, KErrorEndOfData},
      {"palette ends early", {0x08, 0x01, 0x01, 0x01, 0x05, 0x01, 0xFF, 0x00}, KErrorEndOfData},
  };
  for (const Case& c : cases) {
    Result result;
    Bitmap bitmap = Deserialise(c.bytes, result);
    EXPECT_EQ(result.Code(), c.want) << c.name;
    // Whatever the reason for refusal, the caller gets an empty bitmap, never one with a size but
    // no pixels.
    EXPECT_EQ(bitmap.Width(), 0u) << c.name;
    EXPECT_EQ(bitmap.Height(), 0u) << c.name;
    EXPECT_EQ(bitmap.Data(), nullptr) << c.name;
  }
}

TEST(SerialisedBitmapTest, PaddingBytesAreNotPaletteIndices) {
  // Row bytes 4 for 2 pixels; the padding holds 9, beyond the palette.
  std::vector<uint8_t> bytes = {0x88, 0x01, 0x02, 0x01, 0x04, 0x01, 0x00, 0x09, 0x09,
                                0x02, 0,    0,    0,    0,    0xFF, 0,    0,    0xFF};
  Result result;
  // The pixels 1 and 0 are valid for two colours, so the index check has to stop at the width of 2
  // and not run on to the row bytes of 4.
  Bitmap bitmap = Deserialise(bytes, result);
  EXPECT_EQ(result.Code(), KErrorNone);
  EXPECT_EQ(bitmap.Width(), 2u);
}

// An output stream that fails on every write.
class FailingOutputStream : public OutputStream {
 public:
  // The failure is thrown as a Result, which the bitmap's write methods have to catch and turn
  // into a returned code.
  void Write(const uint8_t*, size_t) override { throw Result(KErrorIo); }
};

TEST(SerialisedBitmapTest, WriteReportsStreamFailure) {
  FailingOutputStream stream;
  Bitmap bitmap(BitmapType::KMono8Bit, 1, 1);
  EXPECT_EQ(bitmap.Write(stream).Code(), KErrorIo);
  // An 8-bit mono bitmap gets KErrorUnimplemented here, not a stream error. The 32-bit bitmap
  // below does get as far as a write failure, which comes back as KErrorPngWrite in place of the
  // stream's KErrorIo.
  EXPECT_EQ(bitmap.WritePng(stream, false).Code(), KErrorUnimplemented);
  Bitmap colour(BitmapType::KColor32Bit, 1, 1);
  EXPECT_EQ(colour.WritePng(stream, false).Code(), KErrorPngWrite);
}

TEST(ImageRecognitionTest, FirstBytesChooseTheDecoder) {
  // The error code tells which way the data went. All eight signature bytes lead to the PNG
  // decoder and FF D8 FF to the JPEG decoder, which then fail with their own codes; one byte fewer
  // of either leaves the format unknown.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t want;
  } cases[] = {
      {"empty", {}, KErrorUnknownDataFormat},
      {"seven bytes of PNG signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, KErrorUnknownDataFormat},
      {"PNG signature then nothing", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, KErrorPngRead},
      {"PNG signature then junk", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4, 5}, KErrorPngRead},
      {"JPEG start alone", {0xFF, 0xD8, 0xFF}, KErrorJpegRead},
      {"JPEG start then junk", {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34}, KErrorJpegRead},
      {"two JPEG bytes", {0xFF, 0xD8}, KErrorUnknownDataFormat},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, KErrorUnknownDataFormat},
  };
  for (const Case& c : cases) {
    MemoryInputStream stream(c.bytes.data(), c.bytes.size());
    try {
      // This constructor has no result parameter and reports failure by throwing, so reaching the
      // next line means that bad data was accepted.
      Bitmap bitmap(stream);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const Result& error) {
      EXPECT_EQ(error.Code(), c.want) << c.name;
    }
  }
}

}  // namespace
