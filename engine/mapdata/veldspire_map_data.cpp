// CMapDataBase: shared state, layers and projection.
#include "mapdata/veldspire_map_data.h"

#include <cassert>

#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"

namespace VeldspireCore {

CMapDataBase::CMapDataBase(std::unique_ptr<InputStream> stream) : m_stream(std::move(stream)) {
  assert(m_stream);
  m_name = m_stream->StreamName();
}

CMapDataBase::CMapDataBase() = default;

CMapDataBase::~CMapDataBase() = default;

size_t CMapDataBase::Layers() {
  UpdateLayers();
  return m_layers.size();
}

int CMapDataBase::LayerIndex(const String& name) {
  UpdateLayers();
  for (size_t i = 0; i < m_layers.size(); i++)
    if (*m_layers[i] == name) return static_cast<int>(i);
  return -1;
}

void CMapDataBase::AppendLayer(const String& name) {
  RefCountedString layer;
  *layer = name;
  m_layers.push_back(std::move(layer));
}

}  // namespace VeldspireCore
