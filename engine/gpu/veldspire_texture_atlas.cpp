/*
 * Packs label bitmaps into one target bitmap and records where each went. The constructor sorts
 * the labels so that equal bitmaps are adjacent, has Insert find room for the first of each run,
 * draws it once and gives its position to the rest. Insert keeps a list of free rectangles: the
 * remainders of shelves, and the open space below them. The two side functions choose an atlas
 * size within the texture limit.
 */
#include "gpu/veldspire_texture_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

int AtlasCompareBytes(const Bitmap& a, const Bitmap& b) {
  const size_t size = a.ByteCount();
  if (size != b.ByteCount()) return size < b.ByteCount() ? -1 : 1;
  if (size == 0) return 0;
  return std::memcmp(a.Data(), b.Data(), size);
}

bool AtlasSameBitmap(const Bitmap& a, const Bitmap& b) {
  // The byte count alone does not fix the shape: 2x8 and 4x4 can hold the same number of bytes.
  return a.Width() == b.Width() && a.Height() == b.Height() && AtlasCompareBytes(a, b) == 0;
}

int32_t AtlasCap(double side, int32_t maxTextureSize) {
  // Negated so that a NaN side also ends at the maximum.
  if (!(side < double(maxTextureSize))) return maxTextureSize;
  return std::max<int32_t>(int32_t(side), 1);
}

}  // namespace

CTextureAtlas::CTextureAtlas(GraphicsContext& context, const std::vector<CPositionedLabel>& labels) {
  // Placements point into the labels vector, which must not move or die while they are in use.
  m_placements.reserve(labels.size());
  for (const CPositionedLabel& label : labels) m_placements.emplace_back(Point(0, 0), &label);
  // Identical bitmaps become neighbours.
  std::sort(m_placements.begin(), m_placements.end(), [](const TPlacement& a, const TPlacement& b) {
    const Bitmap& x = a.second->bitmap;
    const Bitmap& y = b.second->bitmap;
    if (x.Width() != y.Width()) return x.Width() < y.Width();
    if (x.Height() != y.Height()) return x.Height() < y.Height();
    return AtlasCompareBytes(x, y) < 0;
  });
  const Bitmap* target = context.Bitmap();
  m_freeRects.push_back(Rect(0, 0, target ? int32_t(target->Width()) : 0, target ? int32_t(target->Height()) : 0));

  std::vector<TPlacement> kept;
  kept.reserve(m_placements.size());
  size_t i = 0;
  while (i < m_placements.size()) {
    TPlacement placement = m_placements[i];
    if (!Insert(placement)) {
      // The label is left out, but later ones are still tried, as a lower one may fit a shelf.
      m_allPlaced = false;
      i++;
      continue;
    }
    context.DrawBitmap(placement.second->bitmap, placement.first);
    kept.push_back(placement);
    size_t j = i + 1;
    while (j < m_placements.size() && AtlasSameBitmap(m_placements[j].second->bitmap, placement.second->bitmap)) {
      kept.emplace_back(placement.first, m_placements[j].second);
      j++;
    }
    i = j;
  }
  // Back to the labels' order: they lie in one array.
  std::sort(kept.begin(), kept.end(), [](const TPlacement& a, const TPlacement& b) { return a.second < b.second; });
  m_placements = std::move(kept);
}

bool CTextureAtlas::Insert(TPlacement& placement) {
  const int64_t w = placement.second->bitmap.Width();
  const int64_t h = placement.second->bitmap.Height();
  size_t best = m_freeRects.size();
  int64_t bestSlack = 0;
  for (size_t k = 0; k < m_freeRects.size(); k++) {
    const Rect& r = m_freeRects[k];
    const int64_t heightSlack = int64_t(r.maxY) - r.minY - h;
    const int64_t widthSlack = int64_t(r.maxX) - r.minX - w;
    if (heightSlack < 0 || widthSlack < 0) continue;
    // The tightest height wins; on a tie the earlier rectangle stays.
    if (best == m_freeRects.size() || heightSlack < bestSlack) {
      best = k;
      bestSlack = heightSlack;
    }
  }
  if (best == m_freeRects.size()) return false;
  Rect& chosen = m_freeRects[best];
  placement.first = Point(chosen.minX, chosen.minY);
  // Past x 0 it is the rest of a shelf, which only loses width. In a 256x256 target a 40x10 label
  // leaves the shelf (40,0)-(256,10) and open space from y 10; a 30x10 label then lands at x 40.
  if (chosen.minX != 0) {
    chosen.minX += int32_t(w);
    return true;
  }
  // Free space: a new shelf of the label's height, the rest below it.
  const Rect below(0, chosen.minY + int32_t(h), chosen.maxX, chosen.maxY);
  chosen.minX = int32_t(w);
  chosen.maxY = chosen.minY + int32_t(h);
  // This may reallocate and leave chosen dangling, so it comes after the last use of chosen.
  m_freeRects.push_back(below);
  return true;
}

// A view side of 800 gives 1131, one of 500 gives 707 and is raised to 1024; the texture limit is
// applied last and can go below 1024.
int32_t LabelAtlasSide(double viewSide, int32_t maxTextureSize) {
  double side = std::trunc(viewSide * 1.414);
  if (!(side >= 1024)) side = 1024;
  return AtlasCap(side, maxTextureSize);
}

// Roughly doubles the area: 1024 becomes 1447. A side already at the limit comes back unchanged.
int32_t EnlargedLabelAtlasSide(int32_t side, int32_t maxTextureSize) {
  return AtlasCap(std::trunc(double(side) * 1.414), maxTextureSize);
}

}  // namespace VeldspireCore
