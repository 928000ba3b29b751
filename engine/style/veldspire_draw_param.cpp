/*
 * Keeps the names of switched-off layers in a set, so repeating a call changes nothing and an
 * empty set skips the lookup.
 */
#include "style/veldspire_draw_param.h"

namespace VeldspireCore {

void CMapDrawParam::DisableLayer(const String& layer) { disabledLayers.insert(layer); }

void CMapDrawParam::EnableLayer(const String& layer) { disabledLayers.erase(layer); }

bool CMapDrawParam::LayerIsEnabled(const MString& layer) const {
  return disabledLayers.empty() || disabledLayers.find(layer) == disabledLayers.end();
}

}  // namespace VeldspireCore
