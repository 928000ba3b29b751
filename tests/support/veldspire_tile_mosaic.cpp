#include "support/veldspire_tile_mosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
// drawing it came from.
class TLabelMosaicRecorder final : public MLabelHandler {
 public:
  TLabelMosaicRecorder(TRgbaImage& mosaic, int side) : m_mosaic(mosaic), m_side(side) {}
  void operator()(const BitmapView& bitmap, const Point& topLeft) override {
    const TRgbaImage label = RgbaOf(bitmap);
    for (uint32_t y = 0; y < label.height; y++)
      for (uint32_t x = 0; x < label.width; x++) {
        const uint8_t* s = &label.pixels[(size_t(y) * label.width + x) * 4];
        const int64_t mx = int64_t{origin.x} + topLeft.x + x, my = int64_t{origin.y} + topLeft.y + y;
        if (s[3] == 0 || mx < 0 || my < 0 || mx >= m_side || my >= m_side) continue;
        // Source over, in straight RGBA.
        uint8_t* d = &m_mosaic.pixels[(size_t(my) * size_t(m_side) + size_t(mx)) * 4];
        const double sa = s[3] / 255.0, da = d[3] / 255.0, a = sa + da * (1 - sa);
        for (int c = 0; c < 3; c++) d[c] = uint8_t(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / a));
        d[3] = uint8_t(std::lround(a * 255));
      }
  }
  // Where the top-left corner of the drawing lies in the mosaic.
  Point origin;

 private:
  TRgbaImage& m_mosaic;
  int m_side;
};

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
  const TImageDifference difference = CompareRgba(tiles, whole);
  seams.differingPixels = difference.differingPixels;
  if (difference.differingPixels != 0) {
    WriteRgbaPng(outPrefix + "_tiles.png", tiles);
    WriteRgbaPng(outPrefix + "_labels.png", whole);
    WriteRgbaPng(outPrefix + "_difference.png", difference.image);
  }
  return seams;
}

}  // namespace VeldspireTest
