/*
 * Keeps a locked copy of the disabled layer names and a version that rises only when they change,
 * so a reader can tell whether the flag array it built for a style still holds.
 */
#include "gpu/veldspire_thread_safe_draw_param.h"

#include "framework/veldspire_framework.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

bool TThreadSafeDrawParam::Set(const CMapDrawParam& param) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Equal names leave the version alone, so arrays already built stay valid.
  if (param.disabledLayers == m_disabledLayers) return false;
  m_disabledLayers = param.disabledLayers;
  m_version++;
  return true;
}

bool TThreadSafeDrawParam::Set(const Framework& framework) {
  const std::shared_ptr<CMapDrawParam>& param = framework.DrawParam();
  // Takes no lock here: the called Set locks the mutex, which is not recursive. Null parameters
  // count as a default CMapDrawParam.
  return param ? Set(*param) : Set(CMapDrawParam());
}

std::set<String, std::less<>> TThreadSafeDrawParam::DisabledLayers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_disabledLayers;
}

uint64_t TThreadSafeDrawParam::Version() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_version;
}

std::unique_ptr<std::vector<bool>> TThreadSafeDrawParam::CreateEnabledLayerArray(const CMapStyle& style) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto enabled = std::make_unique<std::vector<bool>>(style.layers.size(), true);
  for (size_t i = 0; i < style.layers.size(); i++) {
    for (const String& name : m_disabledLayers) {
      if (name.LayerMatch(style.layers[i]->name)) {
        (*enabled)[i] = false;
        break;
      }
    }
  }
  return enabled;
}

}  // namespace VeldspireCore
