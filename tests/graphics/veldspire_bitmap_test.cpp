// Bitmap construction, copying and moving, the pixel readers and the
// operations that make new bitmaps from a view.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_bitmap.h"

using namespace VeldspireCore;

namespace {

// A bitmap of the given type whose rows are filled from `bytes`, row after
// row (each row's first RowBytes() bytes).
Bitmap MakeBitmap(BitmapType type, int width, int height, const std::vector<uint8_t>& bytes, int rowBytes = 0,
                  std::shared_ptr<Palette> palette = nullptr) {
  Bitmap bitmap(type, width, height, rowBytes, std::move(palette));
  EXPECT_EQ(bytes.size(), bitmap.ByteCount());
  if (!bytes.empty()) std::memcpy(bitmap.Data(), bytes.data(), bytes.size());
  return bitmap;
}

std::vector<uint8_t> Bytes(const BitmapView& view) {
  if (!view.Data()) return {};
  return std::vector<uint8_t>(view.Data(), view.Data() + view.ByteCount());
}

TEST(BitmapTest, ConstructionSizesRowsAndZeroFills) {
  struct Case {
    const char* name;
    BitmapType type;
    int width, height, rowBytes;
    uint32_t wantWidth, wantHeight;
    int32_t wantRowBytes;
  } cases[] = {
      {"32-bit minimum rows", BitmapType::KColor32Bit, 10, 5, 0, 10, 5, 40},
      {"1-bit rounds up to bytes", BitmapType::KMono1Bit, 10, 1, 0, 10, 1, 2},
      {"wider rows kept", BitmapType::KMono8Bit, 3, 2, 8, 3, 2, 8},
      {"narrow rows raised", BitmapType::KColor24Bit, 3, 2, 4, 3, 2, 9},
      {"16-bit colour", BitmapType::KColor16Bit, 5, 1, 0, 5, 1, 10},
      {"negative width is empty", BitmapType::KMono8Bit, -4, 3, 0, 0, 3, 0},
      {"negative height is empty", BitmapType::KMono8Bit, 4, -3, 0, 4, 0, 4},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(c.type, c.width, c.height, c.rowBytes);
    EXPECT_EQ(bitmap.Width(), c.wantWidth) << c.name;
    EXPECT_EQ(bitmap.Height(), c.wantHeight) << c.name;
    EXPECT_EQ(bitmap.RowBytes(), c.wantRowBytes) << c.name;
    std::vector<uint8_t> bytes = Bytes(bitmap);
    EXPECT_EQ(bytes, std::vector<uint8_t>(size_t(c.wantRowBytes) * c.wantHeight, 0)) << c.name;
  }
  Bitmap empty;
  EXPECT_EQ(empty.Type(), BitmapType::KMono8Bit);
  EXPECT_EQ(empty.Width(), 0u);
  EXPECT_EQ(empty.Height(), 0u);
  EXPECT_EQ(empty.Data(), nullptr);
}

// A new bitmap is all zeros also where the allocator hands back the memory
// of a freed one: small blocks come from the allocator's lists, large ones
// (several megabytes) from fresh mappings or, once blocks of that size have
// been freed, from reused memory.
TEST(BitmapTest, NewBitmapsAreZeroWhereFreedOnesWere) {
  const struct { int width, height; } sizes[] = {{7, 3}, {256, 256}, {1024, 768}, {1920, 1080}};
  for (const auto& size : sizes) {
    for (int round = 0; round < 4; round++) {
      {
        Bitmap used(BitmapType::KColor32Bit, size.width, size.height);
        std::memset(used.Data(), 0xA5, used.ByteCount());
      }
      Bitmap fresh(BitmapType::KColor32Bit, size.width, size.height);
      const uint8_t* bytes = fresh.Data();
      ASSERT_NE(bytes, nullptr);
      size_t nonZero = 0;
      for (size_t i = 0; i < fresh.ByteCount(); i++) nonZero += bytes[i] != 0;
      EXPECT_EQ(nonZero, 0u) << size.width << " x " << size.height << ", round " << round;
    }
  }
}

TEST(BitmapTest, CopySharesPaletteAndMoveEmptiesSource) {
  auto palette = std::make_shared<Palette>(Palette{0, 0xFF0000FF});
  Bitmap source = MakeBitmap(BitmapType::KPalette8Bit, 2, 1, {1, 0}, 0, palette);

  Bitmap copy(source);
  EXPECT_NE(copy.Data(), source.Data());
  EXPECT_EQ(Bytes(copy), Bytes(source));
  EXPECT_EQ(copy.SharedPalette(), palette);

  Bitmap moved(std::move(source));
  EXPECT_EQ(Bytes(moved), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(source.Width(), 0u);
  EXPECT_EQ(source.Height(), 0u);
  EXPECT_EQ(source.RowBytes(), 0);
  EXPECT_EQ(source.Data(), nullptr);
  EXPECT_EQ(source.Type(), BitmapType::KPalette8Bit);
  EXPECT_EQ(source.SharedPalette(), palette);

  Bitmap assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.Type(), BitmapType::KPalette8Bit);
  EXPECT_EQ(Bytes(assigned), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(moved.Data(), nullptr);

  // Assigning a view of a bitmap's own bytes to it keeps them.
  BitmapView view = assigned;
  assigned = view;
  EXPECT_EQ(Bytes(assigned), (std::vector<uint8_t>{1, 0}));
}

TEST(BitmapTest, PixelReadersOfEveryType) {
  auto palette = std::make_shared<Palette>(Palette{0x11223344, 0xFF0000FF});
  struct Case {
    const char* name;
    Bitmap bitmap;
    uint32_t x, y;
    uint32_t want;
  } cases[] = {
      {"1-bit set", MakeBitmap(BitmapType::KMono1Bit, 10, 1, {0x20, 0x40}), 2, 0, 0xFF000000},
      {"1-bit clear", MakeBitmap(BitmapType::KMono1Bit, 10, 1, {0x20, 0x40}), 3, 0, 0},
      {"1-bit second byte", MakeBitmap(BitmapType::KMono1Bit, 10, 1, {0x20, 0x40}), 9, 0, 0xFF000000},
      {"8-bit coverage", MakeBitmap(BitmapType::KMono8Bit, 2, 1, {7, 200}), 1, 0, 0xC8000000},
      {"16-bit mono full", MakeBitmap(BitmapType::KMono16Bit, 1, 1, {0xFF, 0xFF}), 0, 0, 0xFF000000},
      {"16-bit mono 0x0101", MakeBitmap(BitmapType::KMono16Bit, 1, 1, {0x01, 0x01}), 0, 0, 0x01000000},
      {"16-bit colour red", MakeBitmap(BitmapType::KColor16Bit, 1, 1, {0x00, 0xF8}), 0, 0, 0xFF0000FF},
      {"16-bit colour green", MakeBitmap(BitmapType::KColor16Bit, 1, 1, {0xE0, 0x07}), 0, 0, 0xFF00FF00},
      {"24-bit", MakeBitmap(BitmapType::KColor24Bit, 1, 1, {0x10, 0x20, 0x30}), 0, 0, 0xFF102030},
      {"32-bit", MakeBitmap(BitmapType::KColor32Bit, 1, 1, {0x80, 0x10, 0x20, 0x30}), 0, 0, 0x80102030},
      {"palette", MakeBitmap(BitmapType::KPalette8Bit, 2, 1, {0, 1}, 0, palette), 1, 0, 0xFF0000FF},
      {"palette index beyond", MakeBitmap(BitmapType::KPalette8Bit, 1, 1, {5}, 0, palette), 0, 0, 0},
      {"palette missing", MakeBitmap(BitmapType::KPalette8Bit, 1, 1, {1}), 0, 0, 0},
      {"unknown type", MakeBitmap(BitmapType(24), 1, 1, {1, 2, 3}), 0, 0, 0},
      {"empty view", Bitmap(BitmapType::KColor32Bit, 0, 3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bitmap.ColorFunction()(c.bitmap, c.x, c.y).Value(), c.want) << c.name;
  }
}

TEST(BitmapTest, PixelReadersWrapThePosition) {
  Bitmap bitmap = MakeBitmap(BitmapType::KColor32Bit, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  auto read = bitmap.ColorFunction();
  EXPECT_EQ(read(bitmap, 0, 0), read(bitmap, 2, 2));
  EXPECT_EQ(read(bitmap, 1, 0), read(bitmap, 5, 4));
  EXPECT_EQ(read(bitmap, 1, 1).Value(), 0x0D0E0F10u);
}

TEST(BitmapTest, CopyAddsEmptyMargin) {
  Bitmap source = MakeBitmap(BitmapType::KColor24Bit, 1, 2, {1, 2, 3, 0, 4, 5, 6, 0}, 4);
  Bitmap copy = source.Copy(1);
  EXPECT_EQ(copy.Width(), 3u);
  EXPECT_EQ(copy.Height(), 4u);
  EXPECT_EQ(copy.RowBytes(), 9);
  std::vector<uint8_t> want(36, 0);
  std::memcpy(&want[9 + 3], "\1\2\3", 3);
  std::memcpy(&want[18 + 3], "\4\5\6", 3);
  EXPECT_EQ(Bytes(copy), want);
  EXPECT_EQ(Bytes(source.Copy(-2)), Bytes(source));

  // Row padding wider than the margin is not copied past the row's end.
  Bitmap padded = MakeBitmap(BitmapType::KMono8Bit, 1, 2, {9, 0xEE, 0xEE, 0xEE, 8, 0xEE, 0xEE, 0xEE}, 4);
  Bitmap grown = padded.Copy(1);
  EXPECT_EQ(grown.RowBytes(), 4);
  EXPECT_EQ(Bytes(grown), (std::vector<uint8_t>{0, 0, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}));

  // Formats below a byte per pixel get the enlarged bitmap without pixels.
  Bitmap mono = MakeBitmap(BitmapType::KMono1Bit, 8, 1, {0xFF});
  Bitmap monoCopy = mono.Copy(1);
  EXPECT_EQ(monoCopy.Width(), 10u);
  EXPECT_EQ(Bytes(monoCopy), std::vector<uint8_t>(6, 0));
}

TEST(BitmapTest, BlurKernelsAndStrengthening) {
  Bitmap dot = MakeBitmap(BitmapType::KMono8Bit, 1, 1, {255});
  Bitmap box = dot.Blur(false, 1);
  EXPECT_EQ(box.Width(), 3u);
  EXPECT_EQ(box.Height(), 3u);
  EXPECT_EQ(Bytes(box), std::vector<uint8_t>(9, 162));

  // Gaussian radius 1, weights 3, 249, 3: the passes give the centre 241,
  // the edges 2 above and below and 1 beside, then strengthened.
  Bitmap gauss = dot.Blur(true, 0.3);
  EXPECT_EQ(Bytes(gauss), (std::vector<uint8_t>{0, 12, 0, 6, 255, 6, 0, 12, 0}));

  struct Case {
    const char* name;
    bool gaussian;
    double width;
    uint32_t grownSide;
  } sizes[] = {
      {"gaussian radius limited to 4", true, 9, 9},
      {"gaussian radius at least 1", true, -2, 3},
      {"small box", false, 0.2, 3},
      {"not a number", false, std::nan(""), 3},
      {"whole box width", false, 3, 7},
      {"fractional box width", false, 2.5, 7},
      {"box radius limited to 32", false, 100, 65},
  };
  for (const Case& c : sizes) {
    Bitmap blurred = dot.Blur(c.gaussian, c.width);
    EXPECT_EQ(blurred.Width(), c.grownSide) << c.name;
    EXPECT_EQ(blurred.Height(), c.grownSide) << c.name;
  }

  // Box of width 2.5: radius 3, u = floor(255 / 6) = 42 and end weights
  // (255 - 5 * 42) / 2 = 22. Centre of a row of five 255s: (42 * 5 * 255)
  // >> 8 = 209, vertically (42 * 209) >> 8 = 34, strengthened to 204; its
  // first pixel: ((42 * 3 + 22) * 255) >> 8 = 147, then 24, then 144.
  Bitmap line = MakeBitmap(BitmapType::KMono8Bit, 5, 1, {255, 255, 255, 255, 255});
  Bitmap blurredLine = line.Blur(false, 2.5);
  EXPECT_EQ(blurredLine.Width(), 11u);
  EXPECT_EQ(blurredLine.Row(3)[5], 204);
  EXPECT_EQ(blurredLine.Row(3)[3], 144);

  // Other bitmaps come back as a copy.
  Bitmap colour = MakeBitmap(BitmapType::KColor32Bit, 1, 1, {1, 2, 3, 4});
  EXPECT_EQ(Bytes(colour.Blur(true, 2)), Bytes(colour));
}

TEST(BitmapTest, BlurOfLargeBitmapUsesSameArithmetic) {
  // Wider than the stack buffer: the middle of a uniform area stays uniform.
  Bitmap big(BitmapType::KMono8Bit, 300, 2);
  std::memset(big.Data(), 100, big.ByteCount());
  Bitmap blurred = big.Blur(false, 1);
  EXPECT_EQ(blurred.Width(), 302u);
  // Rows 1 and 2 hold the image: horizontally (85 * 3 * 100) >> 8 = 99;
  // vertically row 1 gets (85 * 198) >> 8 = 65 and row 0 (85 * 99) >> 8 =
  // 32, then strengthened six times.
  EXPECT_EQ(blurred.Row(1)[150], 255);
  EXPECT_EQ(blurred.Row(0)[150], std::min(6 * ((85 * 99) >> 8), 255));
}

// Digests (FNV-1a over the pixel bytes of every row, with the size) of the
// blurs of seeded glyph-like bitmaps: coverage 0 and 255 with soft edges
// and random bytes, rows padded beyond their pixels. They were taken from
// the blur that ran each pass along columns pixel by pixel; the passes along
// rows must give the same bytes for every kernel, size and radius.
TEST(BitmapTest, BlurMatchesTakenDigests) {
  struct Case {
    int width, height, rowBytes;
    bool gaussian;
    double blurWidth;
    uint64_t digest;
  } cases[] = {
      {1, 1, 4, true, 0.3, 8369159619781029488ull},       {9, 13, 12, true, 1.5, 7047708089444939298ull},
      {17, 11, 20, true, 2.4, 16174847336304887971ull},   {12, 20, 12, true, 9, 8944501021687592701ull},
      {5, 40, 8, false, 0.2, 9266546815094496718ull},     {23, 17, 24, false, 1, 13280819908846236158ull},
      {31, 7, 32, false, 2.5, 8149042246705904610ull},    {8, 8, 8, false, 3, 1708260690872780465ull},
      {300, 3, 300, false, 1.7, 16140073556305461190ull}, {3, 280, 4, true, 3, 15432865436917849091ull},
      {40, 30, 44, false, 100, 15361986665427234857ull},  {64, 48, 64, false, 7.25, 16315974238920904694ull},
  };
  uint32_t seed = 20261217u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (const Case& c : cases) {
    Bitmap source(BitmapType::KMono8Bit, c.width, c.height, c.rowBytes);
    for (int y = 0; y < c.height; y++) {
      uint8_t* row = source.Row(static_cast<uint32_t>(y));
      for (int x = 0; x < c.rowBytes; x++) {
        const uint32_t r = next();
        row[x] = r < 96 ? 0 : r < 192 ? 255 : static_cast<uint8_t>(next());
      }
    }
    const Bitmap blurred = source.Blur(c.gaussian, c.blurWidth);
    uint64_t digest = 14695981039346656037ull;
    const auto add = [&digest](uint64_t byte) { digest = (digest ^ byte) * 1099511628211ull; };
    add(blurred.Width());
    add(blurred.Height());
    for (uint32_t y = 0; y < blurred.Height(); y++)
      for (uint32_t x = 0; x < blurred.Width(); x++) add(blurred.Row(y)[x]);
    EXPECT_EQ(digest, c.digest) << c.width << " x " << c.height << (c.gaussian ? " gaussian " : " box ") << c.blurWidth;
  }
}

TEST(BitmapTest, UnPalettizeWritesPaletteColours) {
  auto palette = std::make_shared<Palette>(Palette{0x00000000, 0x80102030});
  Bitmap indexed = MakeBitmap(BitmapType::KPalette8Bit, 3, 1, {1, 0, 7, 0}, 4, palette);
  Bitmap colour = indexed.UnPalettize();
  EXPECT_EQ(colour.Type(), BitmapType::KColor32Bit);
  EXPECT_EQ(colour.RowBytes(), 12);
  EXPECT_EQ(colour.PalettePtr(), nullptr);
  // An index beyond the palette reads as transparent black.
  EXPECT_EQ(Bytes(colour), (std::vector<uint8_t>{0x80, 0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0, 0, 0}));

  Bitmap grey = MakeBitmap(BitmapType::KMono8Bit, 1, 1, {5});
  EXPECT_EQ(grey.UnPalettize().Type(), BitmapType::KMono8Bit);
}

TEST(BitmapTest, TrimKeepsUsedArea) {
  std::vector<uint8_t> bytes(16, 0);
  bytes[1 * 4 + 2] = 9;
  Bitmap bitmap = MakeBitmap(BitmapType::KMono8Bit, 4, 4, bytes);
  struct Case {
    const char* name;
    bool left, right, top, bottom;
    Rect wantRect;
  } cases[] = {
      {"all sides", true, true, true, true, Rect(2, 1, 3, 2)},
      {"left and top", true, false, true, false, Rect(2, 1, 4, 4)},
      {"none", false, false, false, false, Rect(0, 0, 4, 4)},
  };
  for (const Case& c : cases) {
    Rect rect;
    Bitmap trimmed = bitmap.Trim(rect, c.left, c.right, c.top, c.bottom);
    EXPECT_EQ(rect, c.wantRect) << c.name;
    EXPECT_EQ(trimmed.Width(), uint32_t(c.wantRect.Width())) << c.name;
    EXPECT_EQ(trimmed.Height(), uint32_t(c.wantRect.Height())) << c.name;
    EXPECT_EQ(trimmed.Row(1 - c.wantRect.minY)[2 - c.wantRect.minX], 9) << c.name;
  }

  Rect rect(1, 1, 1, 1);
  Bitmap blank(BitmapType::KMono8Bit, 4, 4);
  Bitmap trimmed = blank.Trim(rect, true, true, true, true);
  EXPECT_EQ(rect, Rect(0, 0, 0, 0));
  EXPECT_EQ(trimmed.Data(), nullptr);
  EXPECT_EQ(trimmed.Width(), 0u);
}

TEST(BitmapTest, TrimWidensToWholePixels) {
  // 32-bit pixel 1 of 3 has only its green byte set.
  std::vector<uint8_t> bytes(12, 0);
  bytes[4 + 2] = 0x40;
  Bitmap bitmap = MakeBitmap(BitmapType::KColor32Bit, 3, 1, bytes);
  Rect rect;
  Bitmap trimmed = bitmap.Trim(rect, true, true, true, true);
  EXPECT_EQ(rect, Rect(1, 0, 2, 1));
  EXPECT_EQ(trimmed.RowBytes(), 4);
  EXPECT_EQ(Bytes(trimmed), (std::vector<uint8_t>{0, 0, 0x40, 0}));

  // Padding bytes beyond a row's pixels never become pixels.
  Bitmap padded = MakeBitmap(BitmapType::KMono8Bit, 2, 1, {1, 0, 0, 7}, 4);
  Bitmap kept = padded.Trim(rect, true, true, true, true);
  EXPECT_EQ(rect, Rect(0, 0, 2, 1));
  EXPECT_EQ(kept.Width(), 2u);
}

TEST(BitmapTest, ClipToRectangle) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i);
  Bitmap bitmap = MakeBitmap(BitmapType::KMono8Bit, 10, 10, bytes);

  Bitmap full = bitmap.Clip(Rect(-5, -5, 100, 100));
  EXPECT_EQ(Bytes(full), bytes);
  EXPECT_EQ(bitmap.Clip(Rect(20, 20, 30, 30)).Data(), nullptr);
  EXPECT_EQ(bitmap.Clip(Rect(3, 3, 3, 9)).Width(), 0u);

  Bitmap part = bitmap.Clip(Rect(8, 1, 12, 3));
  EXPECT_EQ(part.Width(), 2u);
  EXPECT_EQ(part.Height(), 2u);
  EXPECT_EQ(Bytes(part), (std::vector<uint8_t>{18, 19, 28, 29}));
}

TEST(BitmapTest, ClipOfOneBitBitmapIsBitExact) {
  // Pixels 3 to 12 of a 16-pixel row: bits 0001 1111 0000 1110.
  Bitmap bitmap = MakeBitmap(BitmapType::KMono1Bit, 16, 2, {0x1F, 0x0E, 0xFF, 0x00});
  Bitmap part = bitmap.Clip(Rect(3, 0, 13, 2));
  EXPECT_EQ(part.Width(), 10u);
  EXPECT_EQ(part.RowBytes(), 2);
  auto read = part.ColorFunction();
  std::string row0, row1;
  for (unsigned x = 0; x < 10; x++) {
    row0 += read(part, x, 0) ? '1' : '0';
    row1 += read(part, x, 1) ? '1' : '0';
  }
  EXPECT_EQ(row0, "1111100001");
  EXPECT_EQ(row1, "1111100000");
}

// A closed path of on-curve points given in pixels x 64.
Outline PolygonOutline(std::initializer_list<Point> points) {
  Outline path;
  Contour& contour = path.AppendContour();
  for (const Point& p : points) contour.AppendPoint(OutlinePoint(p.x, p.y));
  contour.SetClosed(true);
  return path;
}

TEST(BitmapTest, ClipToPathMasksCoverageBitmaps) {
  Bitmap bitmap(BitmapType::KMono8Bit, 10, 10);
  std::memset(bitmap.Data(), 200, bitmap.ByteCount());
  // The triangle x >= 1, y >= 1, x + y <= 11.5 (pixels): a pixel is kept
  // when the triangle covers at least half of it, so when x + y <= 10.
  Outline triangle = PolygonOutline({{64, 64}, {672, 64}, {64, 672}});
  Rect rect;
  Bitmap clipped = bitmap.Clip(triangle, rect);
  // The box (64, 64, 672, 672) rounds outwards to (0, 0, 11, 11), limited
  // to the bitmap.
  EXPECT_EQ(rect, Rect(0, 0, 10, 10));
  ASSERT_EQ(clipped.Width(), 10u);
  ASSERT_EQ(clipped.Height(), 10u);
  for (uint32_t y = 0; y < 10; y++) {
    for (uint32_t x = 0; x < 10; x++) {
      int want = x >= 1 && y >= 1 && x + y <= 10 ? 200 : 0;
      EXPECT_EQ(clipped.Row(y)[x], want) << x << ", " << y;
    }
  }

  // A smaller triangle gives the crop of its box.
  Outline small = PolygonOutline({{200, 130}, {400, 130}, {200, 330}});
  Bitmap part = bitmap.Clip(small, rect);
  EXPECT_EQ(rect, Rect(2, 1, 7, 6));
  EXPECT_EQ(part.Width(), 5u);
  EXPECT_EQ(part.RowBytes(), 5);
  EXPECT_EQ(part.Row(0)[0], 0);    // pixel (2, 1): outside
  EXPECT_EQ(part.Row(2)[2], 200);  // pixel (4, 3): inside
  EXPECT_EQ(part.Row(4)[4], 0);    // pixel (6, 5): outside
}

TEST(BitmapTest, ClipToPathOutsideOrOfOtherTypes) {
  Bitmap grey(BitmapType::KMono8Bit, 10, 10);
  Rect rect(1, 2, 3, 4);
  Outline outside = PolygonOutline({{-640, -640}, {-64, -640}, {-64, -64}});
  Bitmap none = grey.Clip(outside, rect);
  EXPECT_EQ(rect, Rect(0, 0, 0, 0));
  EXPECT_EQ(none.Data(), nullptr);
  rect = Rect(1, 2, 3, 4);
  EXPECT_EQ(grey.Clip(Outline(), rect).Data(), nullptr);
  EXPECT_EQ(rect, Rect(0, 0, 0, 0));

  // Other types are cropped to the box without masking.
  Bitmap colour(BitmapType::KColor32Bit, 10, 10);
  std::memset(colour.Data(), 0x55, colour.ByteCount());
  Outline triangle = PolygonOutline({{64, 64}, {640, 64}, {64, 640}});
  Bitmap part = colour.Clip(triangle, rect);
  EXPECT_EQ(rect, Rect(0, 0, 10, 10));
  EXPECT_EQ(Bytes(part), std::vector<uint8_t>(400, 0x55));
  EXPECT_EQ(colour.Clip(outside, rect).Data(), nullptr);
  EXPECT_EQ(rect, Rect(0, 0, 0, 0));
}

}  // namespace
