// TThreadSafeDrawParam: the copy of the disabled layers that the vector-tile
// worker threads read instead of the framework's CMapDrawParam.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class CMapDrawParam;
class CMapStyle;
class Framework;

// Every operation holds the mutex for its whole run.
class TThreadSafeDrawParam {
 public:
  // Copies the disabled layers of the drawing parameters; true when they
  // differ from the copy held.
  bool Set(const CMapDrawParam& param);
  // The same for the framework's drawing parameters.
  bool Set(const Framework& framework);
  // A copy of the disabled layers.
  std::set<String, std::less<>> DisabledLayers() const;
  // One flag per layer style of the style, in its order: false when some
  // disabled name matches the layer style's name as a layer pattern.
  std::unique_ptr<std::vector<bool>> CreateEnabledLayerArray(const CMapStyle& style) const;
  // Changes whenever Set changes the disabled layers: arrays made from an
  // older version are out of date.
  uint64_t Version() const;

 private:
  mutable std::mutex m_mutex;
  std::set<String, std::less<>> m_disabledLayers;
  uint64_t m_version = 0;
};

}  // namespace VeldspireCore
