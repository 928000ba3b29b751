#include "online/veldspire_mvt_tile.h"

#include "mapdata/veldspire_basic_map_object.h"

namespace VeldspireCore::Mvt {

Layer::Layer() = default;
Layer::Layer(const MString& layerName) : name(layerName) {}
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;

const Layer* Tile::FindLayer(const MString& name) const noexcept {
  for (const Layer& layer : layers)
    if (layer.name == name) return &layer;
  return nullptr;
}

std::shared_ptr<Tile> TileCache::Find(const TileKey& key) {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<Tile> tile;
  m_cache.Get(key, tile);
  return tile;
}

std::shared_ptr<Tile> TileCache::Add(const TileKey& key, std::shared_ptr<Tile> tile) {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<Tile> cached;
  if (m_cache.Get(key, cached)) return cached;
  m_cache.Put(key, tile);
  return tile;
}

}  // namespace VeldspireCore::Mvt
