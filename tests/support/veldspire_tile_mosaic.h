// Label seams of tiles: square blocks of labels-only tiles from a tile
// server put side by side, against the picture their labels make when each
// drawing (tile or meta tile) hands them, whole, to a label handler. The two
// agree when every label that shows on a tile is drawn whole by every
// drawing it reaches into: a label cut at a seam differs.
#pragma once

#include <cstddef>
#include <string>

#include "support/veldspire_render_compare.h"

namespace VeldspireCore {
class CTileServer;
}

namespace VeldspireTest {

// tiles x tiles tiles of tileSize pixels, with an empty margin around them
// for what labels would show past the outer edges.
struct TTileMosaic {
  int tiles = 4;
  int tileSize = 256;
  int margin = 64;
  int Side() const { return tiles * tileSize + 2 * margin; }
};

struct TLabelSeams {
  // Pixels with any label drawn in the tiles.
  size_t labelPixels = 0;
  // Pixels where the tiles and the whole labels differ.
  size_t differingPixels = 0;
};

// Draws the tiles from (x0, y0) at the zoom, labels only, once as tiles and
// once block by block (blocks of 2^metaLevel tiles, as the server was made)
// to a label handler, and compares the two pictures within the tiles (labels
// handed over alike by two blocks counted once). When they differ it
// writes <outPrefix>_tiles.png, _labels.png and _difference.png.
TLabelSeams CheckLabelSeams(VeldspireCore::CTileServer& server, const TTileMosaic& layout, int zoom, int x0, int y0,
                            int metaLevel, const std::string& outPrefix);

}  // namespace VeldspireTest
