#include "support/veldspire_tile_mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/veldspire_rect.h"
#include "draw/veldspire_tile_server.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"

using namespace VeldspireCore;

namespace VeldspireTest {
namespace {

TRgbaImage EmptyMosaicOf(const TTileMosaic& layout) {
  TRgbaImage mosaic;
  mosaic.width = mosaic.height = uint32_t(layout.Side());
  mosaic.pixels.resize(size_t(layout.Side()) * size_t(layout.Side()) * 4);
  return mosaic;
}

// Lays every label it receives over the mosaic, whole, at the place of the
// drawing it came from. A label that two drawings hand over alike (a label
// crossing the edge between their blocks, placed by both) is laid once.
class TLabelMosaicRecorder final : public MLabelHandler {
 public:
  TLabelMosaicRecorder(TRgbaImage& mosaic, int side) : m_mosaic(mosaic), m_side(side) {}
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    TPlacedLabel placed{RgbaOf(bitmap), int64_t{origin.x} + topLeft.x, int64_t{origin.y} + topLeft.y};
    if (std::find(m_laid.begin(), m_laid.end(), placed) != m_laid.end()) return;
    const TRgbaImage& label = placed.image;
    for (uint32_t y = 0; y < label.height; y++)
      for (uint32_t x = 0; x < label.width; x++) {
        const uint8_t* s = &label.pixels[(size_t(y) * label.width + x) * 4];
        const int64_t mx = placed.x + x, my = placed.y + y;
        if (s[3] == 0 || mx < 0 || my < 0 || mx >= m_side || my >= m_side) continue;
        // Source over, in straight RGBA.
        uint8_t* d = &m_mosaic.pixels[(size_t(my) * size_t(m_side) + size_t(mx)) * 4];
        const double sa = s[3] / 255.0, da = d[3] / 255.0, a = sa + da * (1 - sa);
        for (int c = 0; c < 3; c++) d[c] = uint8_t(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / a));
        d[3] = uint8_t(std::lround(a * 255));
      }
    m_laid.push_back(std::move(placed));
  }
  // Where the top-left corner of the drawing lies in the mosaic.
  Point origin;

 private:
  struct TPlacedLabel {
    TRgbaImage image;
    int64_t x = 0, y = 0;
    bool operator==(const TPlacedLabel& other) const {
      return x == other.x && y == other.y && image.width == other.image.width && image.height == other.image.height &&
             image.pixels == other.image.pixels;
    }
  };
  TRgbaImage& m_mosaic;
  int m_side;
  std::vector<TPlacedLabel> m_laid;
};

// The tiles' square of the mosaic, without its margin.
TRgbaImage TilesOf(const TRgbaImage& mosaic, const TTileMosaic& layout) {
  const int inner = layout.tiles * layout.tileSize;
  TRgbaImage tiles;
  tiles.width = tiles.height = uint32_t(inner);
  tiles.pixels.resize(size_t(inner) * size_t(inner) * 4);
  for (int y = 0; y < inner; y++)
    std::copy_n(mosaic.pixels.begin() +
                    ptrdiff_t((size_t(layout.margin + y) * size_t(layout.Side()) + size_t(layout.margin)) * 4),
                inner * 4, tiles.pixels.begin() + ptrdiff_t(size_t(y) * size_t(inner) * 4));
  return tiles;
}

}  // namespace

TLabelSeams CheckLabelSeams(CTileServer& server, const TTileMosaic& layout, int zoom, int x0, int y0, int metaLevel,
                            const std::string& outPrefix) {
  const int side = layout.Side(), size = layout.tileSize;
  TileBitmapParam labelsOnly;
  labelsOnly.drawMapObjects = false;
  labelsOnly.drawBackground = false;

  TRgbaImage tiles = EmptyMosaicOf(layout);
  for (int ty = 0; ty < layout.tiles; ty++)
    for (int tx = 0; tx < layout.tiles; tx++) {
      const TRgbaImage tile = RgbaOf(server.DrawTile(zoom, x0 + tx, y0 + ty, &labelsOnly));
      for (int y = 0; y < size; y++)
        std::copy_n(tile.pixels.begin() + ptrdiff_t(y) * size * 4, size * 4,
                    tiles.pixels.begin() + ptrdiff_t((size_t(layout.margin + ty * size + y) * size_t(side) +
                                                      size_t(layout.margin + tx * size)) *
                                                     4));
    }
  TLabelSeams seams;
  for (size_t i = 3; i < tiles.pixels.size(); i += 4) seams.labelPixels += tiles.pixels[i] != 0;

  // The same drawings, each block once, their labels sent to the handler.
  TRgbaImage whole = EmptyMosaicOf(layout);
  TLabelMosaicRecorder recorder(whole, side);
  TileBitmapParam toRecorder = labelsOnly;
  toRecorder.labelHandler = &recorder;
  const int block = 1 << metaLevel;
  for (int ty = 0; ty < layout.tiles; ty += block)
    for (int tx = 0; tx < layout.tiles; tx += block) {
      recorder.origin = Point(layout.margin + tx * size, layout.margin + ty * size);
      server.DrawTile(zoom, x0 + tx, y0 + ty, &toRecorder);
    }
  // Labels of the outer blocks reach into the margin, where no tile is.
  const TImageDifference difference = CompareRgba(TilesOf(tiles, layout), TilesOf(whole, layout));
  seams.differingPixels = difference.differingPixels;
  if (difference.differingPixels != 0) {
    WriteRgbaPng(outPrefix + "_tiles.png", tiles);
    WriteRgbaPng(outPrefix + "_labels.png", whole);
    WriteRgbaPng(outPrefix + "_difference.png", difference.image);
  }
  return seams;
}

}  // namespace VeldspireTest
