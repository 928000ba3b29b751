// CVectorTileCache: the finished tiles the frames draw from, found by
// their place (column, row, zoom and data kind) through an open-addressed
// table over a flat array of entries that keep each tile's key beside it,
// so that a frame's look-ups cost the same however many tiles are kept and
// touch no tile that is not asked for. The least recently used tiles go
// first. GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/veldspire_vector_tile_helper.h"

namespace VeldspireCore {

class CVectorTileCache {
 public:
  // A kept tile with its key, its last use and the data-set generation
  // its databases' states were last found to match.
  struct TEntry {
    std::shared_ptr<CVectorTile> tile;
    VectorTileSpec spec;
    uint64_t lastUse = 0;
    uint32_t checkedGeneration = 0;
    bool checked = false;
  };

  size_t Size() const noexcept { return m_entries.size(); }
  bool Empty() const noexcept { return m_entries.empty(); }
  // The tiles, most recently used first.
  std::vector<std::shared_ptr<CVectorTile>> Tiles() const;
  // Every entry, in no particular order.
  std::vector<TEntry>& Entries() noexcept { return m_entries; }
  // Marks an entry's tile stale (CVectorTile::Invalidate): never an exact
  // hit again, still a stand-in for its place. Tiles in the cache are
  // invalidated only through here, so that the entry's key stays the
  // tile's.
  void Invalidate(TEntry& entry) noexcept;

  // Adds a tile as the most recently used one.
  void Insert(std::shared_ptr<CVectorTile> tile);
  // The tile of the key's place and generation, made the most recently
  // used; null when there is none, with `fallback` (when given) set to the
  // most recently used tile of the place with another generation, or null.
  std::shared_ptr<CVectorTile> Find(const VectorTileSpec& key, std::shared_ptr<CVectorTile>* fallback = nullptr);
  // Drops the tiles of the key's place whose generation is older (compared
  // unsigned, so invalidated ones too).
  void EraseOlder(const VectorTileSpec& key);
  // Drops the least recently used tiles beyond `limit`.
  void Trim(size_t limit);
  void Clear();

 private:
  static bool SamePlace(const VectorTileSpec& a, const VectorTileSpec& b) noexcept {
    return a.x == b.x && a.y == b.y && a.zoom == b.zoom && a.dataKind == b.dataKind;
  }
  static size_t PlaceHash(const VectorTileSpec& spec) noexcept;
  // Makes the table again for the entries (after removals).
  void Rebuild();
  void AddToTable(size_t index);
  // Removes the entries at these indices (each once, any order).
  void Remove(std::vector<size_t>& indices);

  std::vector<TEntry> m_entries;
  // Entry index + 1 per slot, 0 for an empty slot; a power of two at
  // least twice the entries.
  std::vector<uint32_t> m_table;
  bool m_tableStale = false;
  uint64_t m_clock = 0;
};

}  // namespace VeldspireCore
