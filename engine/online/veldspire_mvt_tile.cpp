#include "online/veldspire_mvt_tile.h"

#include <algorithm>
#include <new>

#include "mapdata/veldspire_basic_map_object.h"

namespace VeldspireCore::Mvt {

namespace {

// One object's room in a block, kept aligned for the next.
constexpr size_t KObjectRoom =
    (sizeof(CBasicMapObject) + alignof(CBasicMapObject) - 1) / alignof(CBasicMapObject) * alignof(CBasicMapObject);
static_assert(alignof(CBasicMapObject) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
// Blocks double from the first to the largest, so that a tile of few
// objects keeps little room unused.
constexpr size_t KFirstBlockObjects = 8;
constexpr size_t KLargestBlockObjects = 64;

}  // namespace

void TileObjectDelete::operator()(CBasicMapObject* object) const noexcept { object->~CBasicMapObject(); }

Layer::Layer() = default;
Layer::Layer(const MString& layerName) : name(layerName) {}
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;

Tile::Tile() = default;
Tile::~Tile() = default;

void* Tile::ObjectStorage() {
  if (m_blockUsed == m_blockCapacity) {
    m_blockCapacity = m_blocks.empty() ? KFirstBlockObjects : std::min(2 * m_blockCapacity, KLargestBlockObjects);
    m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(m_blockCapacity * KObjectRoom));
    m_blockUsed = 0;
  }
  return m_blocks.back().get() + KObjectRoom * m_blockUsed++;
}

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
