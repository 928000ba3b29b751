#include "online/veldspire_mvt_tile.h"

#include <algorithm>
#include <new>

#include "base/veldspire_result.h"

namespace VeldspireCore::Mvt {

namespace {

// The tile's storage grows in blocks of this size; a larger request has a
// block of its own.
constexpr size_t KBlockBytes = 32 * 1024;
// Blocks of ended tiles that a thread keeps for its next tiles (up to 2
// MB), so that converting tile after tile does not hand memory back to the
// system and fault it in again each time.
constexpr size_t KMaxSpareBlocks = 64;

// Set once the thread's spare blocks are gone (a tile may end later, while
// the thread's or the process's objects are destroyed).
thread_local bool t_spareEnded = false;

struct TSpareBlocks {
  ~TSpareBlocks() { t_spareEnded = true; }
  std::vector<std::unique_ptr<std::byte[]>> blocks;
};

// The thread's spare blocks, or null once they are gone.
std::vector<std::unique_ptr<std::byte[]>>* SpareBlocks() {
  if (t_spareEnded) return nullptr;
  thread_local TSpareBlocks spare;
  return &spare.blocks;
}

}  // namespace

void TileContour::SetSize(size_t count) {
  if (count > m_count) throw Result(KErrorUnimplemented);
  m_count = count;
}

void TileContour::AppendPoint(const OutlinePoint&) { throw Result(KErrorUnimplemented); }

TileObject::TileObject(const Tile& tile, RefCountedString layer, MapObjectType type, VeldspireCore::FeatureInfo info,
                       uint64_t id) noexcept
    : MapObject(std::move(layer), id, type, info, MakeUserData(-1, 0)), m_tile(tile) {}

Text TileObject::Label() const {
  const uint16_t* units = m_attributes.Data();
  const size_t length = m_attributes.Length();
  size_t end = 0;
  while (end < length && units[end] != 0) end++;
  return Text(units, end);
}

std::shared_ptr<VeldspireCore::Projection> TileObject::Projection() const { return m_tile.Projection(); }

Layer::Layer() = default;
Layer::Layer(const MString& layerName) : name(layerName) {}
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;

Tile::Tile(std::shared_ptr<VeldspireCore::Projection> projection) : m_projection(std::move(projection)) {}
Tile::~Tile() {
  // The objects go first; then their storage is kept for the thread's next
  // tiles.
  layers.clear();
  std::vector<std::unique_ptr<std::byte[]>>* spare = SpareBlocks();
  if (!spare) return;
  for (std::unique_ptr<std::byte[]>& block : m_blocks) {
    if (spare->size() >= KMaxSpareBlocks) break;
    spare->push_back(std::move(block));
  }
}

void* Tile::AllocateBytes(size_t bytes, size_t alignment) {
  const size_t skip = (alignment - reinterpret_cast<uintptr_t>(m_free) % alignment) % alignment;
  if (m_free && skip + bytes <= m_left) {
    std::byte* p = m_free + skip;
    m_free = p + bytes;
    m_left -= skip + bytes;
    return p;
  }
  if (bytes > KBlockBytes / 4) {
    // Kept apart, so that the current block goes on being filled.
    m_largeBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    return m_largeBlocks.back().get();
  }
  std::vector<std::unique_ptr<std::byte[]>>* spare = SpareBlocks();
  if (spare && !spare->empty()) {
    m_blocks.push_back(std::move(spare->back()));
    spare->pop_back();
  } else {
    m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(KBlockBytes));
  }
  m_free = m_blocks.back().get() + bytes;
  m_left = KBlockBytes - bytes;
  return m_blocks.back().get();
}

Text Tile::Keep(const MString& text) {
  if (text.IsEmpty()) return Text();
  uint16_t* units = Allocate<uint16_t>(text.Length());
  std::copy(text.Data(), text.Data() + text.Length(), units);
  return Text(units, text.Length());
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
