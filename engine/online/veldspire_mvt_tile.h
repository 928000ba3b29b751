// The converted contents of one vector tile: map objects grouped by map
// layer (Mvt::Tile, Mvt::Layer), the tile's address (Mvt::TileKey), and the
// cache of converted tiles that every copy of a vector-tile database shares
// (Mvt::TileCache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_arc_cache.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class CBasicMapObject;

namespace Mvt {

struct TileKey {
  int32_t zoom = 0;
  int32_t x = 0;
  int32_t y = 0;

  friend bool operator==(const TileKey& a, const TileKey& b) noexcept {
    return a.zoom == b.zoom && a.x == b.x && a.y == b.y;
  }
};

struct TileKeyHash {
  size_t operator()(const TileKey& key) const noexcept {
    return static_cast<size_t>(int64_t(key.zoom) ^ (int64_t(key.x) * 2) ^ (int64_t(key.y) * 4));
  }
};

// Ends an object made in its tile's storage (Tile::ObjectStorage); the
// tile frees the storage itself.
struct TileObjectDelete {
  void operator()(CBasicMapObject* object) const noexcept;
};
using TileObjectPtr = std::unique_ptr<CBasicMapObject, TileObjectDelete>;

// One map layer of a tile and its objects.
class Layer {
 public:
  Layer();
  explicit Layer(const MString& name);
  Layer(Layer&&) noexcept;
  Layer& operator=(Layer&&) noexcept;
  ~Layer();

  String name;
  std::vector<TileObjectPtr> objects;
};

// The layers in the order in which they first received an object; the
// first is "outline", holding the tile's rectangle. Read-only once made.
class Tile {
 public:
  Tile();
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;
  ~Tile();

  // The layer of that name, or null.
  const Layer* FindLayer(const MString& name) const noexcept;

  // Room for one CBasicMapObject, to be made there in place and held by a
  // TileObjectPtr in one of the layers: the objects of a tile share a few
  // blocks instead of one allocation each.
  void* ObjectStorage();

 private:
  // Declared before the layers, so that it goes after their objects.
  std::vector<std::unique_ptr<std::byte[]>> m_blocks;
  size_t m_blockCapacity = 0;
  size_t m_blockUsed = 0;

 public:
  std::vector<Layer> layers;
};

// The converted tiles most used lately, at most 1,024, behind a mutex: the
// one state that copies of a database on several threads share.
class TileCache {
 public:
  static constexpr uint64_t KCapacity = 1024;

  TileCache() : m_cache(KCapacity) {}

  // The cached tile, or null.
  std::shared_ptr<Tile> Find(const TileKey& key);
  // Keeps the tile unless one is cached for the key already; returns the
  // tile now cached for the key.
  std::shared_ptr<Tile> Add(const TileKey& key, std::shared_ptr<Tile> tile);

 private:
  std::mutex m_mutex;
  ARCCache<TileKey, std::shared_ptr<Tile>, TileKeyHash> m_cache;
};

}  // namespace Mvt
}  // namespace VeldspireCore
