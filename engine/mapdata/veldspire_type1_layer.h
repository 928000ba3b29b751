// The layers of a VDM1 file: each layer's stored copies of its objects (the
// full-detail copy and the low-resolution copies), and the choice of copy
// for a scale.
#pragma once

#include <cstdint>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

// One stored copy of a layer's objects: the root node of its spatial tree
// and the bytes that follow it, inside the table that holds them.
struct TDataSet {
  // The copy is usable at scale values at or above this threshold.
  int32_t scaleThreshold = 0;
  // Bit 0 (first copy): read the layer only from its full-detail copy; bit
  // 1 (first copy): the layer may contain routable objects.
  uint32_t contentFlags = 0;
  // Absolute positions of the holding table's first byte and end.
  int64_t base = 0;
  int64_t end = 0;
  // Where the data begin, relative to base; 0 means no data.
  int64_t offset = 0;
  int64_t length = 0;

  bool IsEmpty() const noexcept { return offset == 0 || length == 0; }
};

class CType1Layer {
 public:
  CType1Layer(const MString& layerName, bool isMapLayer) : mapLayer(isMapLayer) { *name = layerName; }

  // The data set to read at the scale value: the first one, unless it is
  // not restricted to full detail (content flag bit 0) and later copies
  // have thresholds at or below the scale value, in which case the last
  // such copy that holds data. Empty when the layer has no data set.
  TDataSet DataSetForScale(int scale) const noexcept;

  // Shared with every object read from the layer.
  RefCountedString name;
  // The full-detail copy first (when there is one), then the low-resolution
  // copies in level order.
  std::vector<TDataSet> dataSets;
  // False for route layers.
  bool mapLayer = true;
};

}  // namespace VeldspireCore
