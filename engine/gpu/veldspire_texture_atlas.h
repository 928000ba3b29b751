// CTextureAtlas: packs label bitmaps into one bitmap, shelf by shelf,
// identical bitmaps sharing one place; and the atlas size of a view.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"

namespace VeldspireCore {

class GraphicsContext;
struct CPositionedLabel;

class CTextureAtlas {
 public:
  using TPlacement = std::pair<Point, const CPositionedLabel*>;

  // Packs the labels into the context's bitmap and draws them there.
  // Labels that do not fit are left out (AllPlaced is then false); those
  // placed keep the labels' order.
  CTextureAtlas(GraphicsContext& context, const std::vector<CPositionedLabel>& labels);

  // Finds room for one label: among the free rectangles tall and wide
  // enough, the one with the least height to spare (the first on a tie);
  // false when none is.
  bool Insert(TPlacement& placement);

  const std::vector<TPlacement>& Placements() const noexcept { return m_placements; }
  const std::vector<Rect>& FreeRects() const noexcept { return m_freeRects; }
  bool AllPlaced() const noexcept { return m_allPlaced; }

 private:
  std::vector<TPlacement> m_placements;
  std::vector<Rect> m_freeRects;
  bool m_allPlaced = true;
};

// The atlas side for a view side: 1.414 times it, at least 1024, at most
// the largest texture; `enlarged` gives the second try, 1.414 times the
// first, again at most the largest texture.
int32_t LabelAtlasSide(double viewSide, int32_t maxTextureSize);
int32_t EnlargedLabelAtlasSide(int32_t side, int32_t maxTextureSize);

}  // namespace VeldspireCore
