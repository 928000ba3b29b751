// CMapDrawParam: the options of one drawing of a map, with the set of layers
// that are not to be drawn.
#pragma once

#include <cstdint>
#include <set>

#include "base/veldspire_string.h"

namespace VeldspireCore {

// Held by the framework by shared pointer and changed by its setters
// between drawings; not locked (threads read TThreadSafeDrawParam).
class CMapDrawParam {
 public:
  // Names a layer not to draw (whole names, not patterns).
  void DisableLayer(const String& layer);
  void EnableLayer(const String& layer);
  // True while no layer is disabled or this exact name is not.
  bool LayerIsEnabled(const MString& layer) const;

  // Names compared by UTF-16 code units, exactly.
  std::set<String, std::less<>> disabledLayers;
  bool drawBackground = true;
  bool clearSurface = true;  // the surface is cleared before the background is drawn
  bool clipBackgroundToMapBounds = false;
  bool drawMapObjects = true;  // when false no object would be drawn
  bool drawLabels = true;
  bool fixedLabels = false;  // labels are not moved once placed
  bool draw3DBuildings = false;
  bool animateTransitions = false;  // the GPU renderer animates view changes
  // When false an icon label is drawn only when it lies wholly inside the
  // drawing bounds.
  bool allowPartlyOutside = true;
  // A block of tiles drawn with a label buffer: the context's clip is the
  // block and the drawing reaches this many pixels past it on every side.
  // Labels are placed over the whole drawing, and one that crosses the
  // block's edge must lie within this distance of it on both sides, so
  // that the neighbouring block, drawn alike, draws it too. 0: no buffer.
  int32_t labelBuffer = 0;
  double labelFPS = 2.0;  // label redraws per second
};

}  // namespace VeldspireCore
