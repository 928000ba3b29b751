// Packing label bitmaps into the texture atlas.
#include "gpu/veldspire_texture_atlas.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_32_bit_color_graphics.h"

using namespace VeldspireCore;

namespace {

// A label of one opaque colour (bytes alpha, blue, green, red).
CPositionedLabel AtlasTestLabel(int w, int h, uint8_t shade, Point position = Point(0, 0)) {
  CPositionedLabel label;
  label.bitmap = Bitmap(BitmapType(BitmapType::KColor32Bit), w, h);
  for (int y = 0; y < h; y++) {
    uint8_t* row = label.bitmap.Row(uint32_t(y));
    for (int x = 0; x < w; x++) {
      row[4 * x] = 255;
      row[4 * x + 1] = shade;
      row[4 * x + 2] = uint8_t(shade / 2);
      row[4 * x + 3] = uint8_t(255 - shade);
    }
  }
  label.position = position;
  return label;
}

C32BitColorBitmapGraphicsContext AtlasTestContext(int w, int h) {
  return C32BitColorBitmapGraphicsContext(nullptr, w, h);
}

}  // namespace

// The atlas starts with no labels, so Insert is called one label at a time and the free rectangles
// are counted after each call. A label that opens a shelf splits the free space into the rest of
// that shelf and the space below it, which is why the count goes up only then.
TEST(TextureAtlasTest, ShelvesTakeTheLeastHeightSlack) {
  std::vector<CPositionedLabel> none;
  auto context = AtlasTestContext(100, 100);
  CTextureAtlas atlas(context, none);
  const std::vector<CPositionedLabel> labels = {AtlasTestLabel(10, 5, 1), AtlasTestLabel(10, 5, 2),
                                                AtlasTestLabel(10, 8, 3), AtlasTestLabel(10, 4, 4),
                                                AtlasTestLabel(95, 3, 5), AtlasTestLabel(10, 90, 6)};
  const struct {
    Point position;
    size_t freeRects;
  } expected[] = {
      {{0, 0}, 2},   // free space: a shelf of height 5 at y 0
      {{10, 0}, 2},  // on that shelf
      {{0, 5}, 3},   // too tall for it: a new shelf below
      {{20, 0}, 3},  // slack 1 on the first shelf beats 4 on the second
      {{0, 13}, 4},  // too wide for both shelves: free space again
      {{0, 0}, 4},   // 87 rows are left: does not fit
  };
  for (size_t i = 0; i < labels.size(); i++) {
    // The position starts at (-1, -1), so a call that leaves it unset cannot pass for the valid
    // place (0, 0).
    CTextureAtlas::TPlacement placement(Point(-1, -1), &labels[i]);
    // Only the last label is refused: it needs 90 rows, and the shelves already take more than 10
    // of the 100. Its position is not compared, but the free rectangles must stay as they were.
    const bool fits = i + 1 < labels.size();
    EXPECT_EQ(atlas.Insert(placement), fits) << i;
    if (fits) {
      EXPECT_EQ(placement.first, expected[i].position) << i;
    }
    EXPECT_EQ(atlas.FreeRects().size(), expected[i].freeRects) << i;
  }
}

TEST(TextureAtlasTest, IdenticalBitmapsShareOnePlaceAndOrderIsKept) {
  // The first and third labels have equal pixels but different positions, so sharing has to depend
  // on the bitmap alone. The placements point into this vector, which must therefore outlive the
  // atlas.
  const std::vector<CPositionedLabel> labels = {AtlasTestLabel(20, 10, 7, Point(5, 5)),
                                                AtlasTestLabel(30, 10, 9, Point(50, 5)),
                                                AtlasTestLabel(20, 10, 7, Point(200, 300))};
  auto context = AtlasTestContext(1024, 1024);
  CTextureAtlas atlas(context, labels);
  ASSERT_TRUE(atlas.AllPlaced());
  ASSERT_EQ(atlas.Placements().size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(atlas.Placements()[i].second, &labels[i]) << "input order";
  EXPECT_EQ(atlas.Placements()[0].first, atlas.Placements()[2].first) << "the same atlas area";
  EXPECT_NE(atlas.Placements()[0].first, atlas.Placements()[1].first);
  // The bitmaps were drawn where they were placed.
  const Bitmap& pixels = *context.Bitmap();
  for (size_t i = 0; i < 2; i++) {
    const Point at = atlas.Placements()[i].first;
    // One pixel, (3, 3) of each label, is enough because a label has a single colour; its byte
    // offset in the row is 3 * 4 = 12. Shades 7 and 9 give different bytes, so swapped labels
    // would show.
    EXPECT_EQ(std::memcmp(pixels.Row(uint32_t(at.y + 3)) + 4 * (at.x + 3), labels[i].bitmap.Row(3) + 12, 4), 0) << i;
  }
}

TEST(TextureAtlasTest, LabelsThatDoNotFitAreLeftOut) {
  std::vector<CPositionedLabel> labels;
  // Each label gets its own shade. Equal bitmaps would share one place, and all twelve would then
  // fit.
  for (int i = 0; i < 12; i++) labels.push_back(AtlasTestLabel(40, 40, uint8_t(i)));
  auto context = AtlasTestContext(100, 100);
  CTextureAtlas atlas(context, labels);
  EXPECT_FALSE(atlas.AllPlaced());
  ASSERT_EQ(atlas.Placements().size(), 4u) << "two rows of two";
  // The placements point into one contiguous vector, so rising addresses mean input order.
  for (size_t i = 1; i < atlas.Placements().size(); i++) {
    EXPECT_LT(atlas.Placements()[i - 1].second, atlas.Placements()[i].second) << "the others keep their order";
  }
}

TEST(TextureAtlasTest, AtlasSidesAreCappedAtTheLargestTexture) {
  const struct {
    double view;
    int32_t max;
    int32_t side;
    int32_t enlarged;
  } cases[] = {
      {2560, 2048, 2048, 2048},  {1440, 2048, 2036, 2048}, {100, 16384, 1024, 1447},
      {1920, 16384, 2714, 3837}, {2560, 4096, 3619, 4096}, {0, 16384, 1024, 1447},
  };
  // The expected sides fit a factor of 1.414 cut to whole pixels, at least 1024 and at most the
  // cap: 1920 gives 2714.88, so 2714, and enlarging that gives 3837.6, so 3837.
  for (const auto& c : cases) {
    EXPECT_EQ(LabelAtlasSide(c.view, c.max), c.side) << c.view;
    EXPECT_EQ(EnlargedLabelAtlasSide(c.side, c.max), c.enlarged) << c.view;
  }
}
