// CMapDataBase: the state that every source of map data shares: its
// identity in the framework's set of maps, its stream, its projection and
// its layer names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class InputStream;
class Projection;

class CMapDataBase {
 public:
  virtual ~CMapDataBase();
  CMapDataBase(const CMapDataBase&) = delete;
  CMapDataBase& operator=(const CMapDataBase&) = delete;

  // Brings the layer list up to date; every reader of the list calls it
  // first. The base does nothing.
  virtual void UpdateLayers() {}

  // The number of layers, after UpdateLayers.
  size_t Layers();
  // The index of the first layer whose name equals `name` exactly, after
  // UpdateLayers; -1 when there is none.
  int LayerIndex(const String& name);
  // The shared name object of layer `index`, which must be below Layers().
  const RefCountedString& LayerName(size_t index) const noexcept { return m_layers[index]; }
  // Appends a new shared copy of the name (duplicates are not checked).
  void AppendLayer(const String& name);

  // The projection between degrees and map units; may be empty.
  const std::shared_ptr<VeldspireCore::Projection>& Projection() const noexcept { return m_projection; }
  void SetProjection(std::shared_ptr<VeldspireCore::Projection> projection) noexcept {
    m_projection = std::move(projection);
  }

  // The name of the data: the stream's name, or the file name it was opened
  // by.
  const std::string& Name() const noexcept { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }

 protected:
  // Takes the stream over, which must not be null; the name becomes the
  // stream's name.
  explicit CMapDataBase(std::unique_ptr<InputStream> stream);
  // For databases that are not read from a stream.
  CMapDataBase();

  // The framework's handle of the database; 0 until assigned.
  uint32_t m_handle = 0;
  // Change counter, advanced by the framework when it changes the data.
  uint32_t m_state = 0;
  // The latest tile-loading pass that wanted the database.
  uint32_t m_lastWantedPass = 0;
  std::string m_name;
  bool m_enabled = true;
  std::unique_ptr<InputStream> m_stream;
  std::shared_ptr<VeldspireCore::Projection> m_projection;
  // The layer names in layer order, shared with the objects of each layer.
  std::vector<RefCountedString> m_layers;
};

}  // namespace VeldspireCore
