/*
 * Keeps tiles in a flat array and finds them by linear probing in a table of indices. Insert
 * extends the table while it has room; removals and growth only mark it stale, and the next Find
 * or EraseOlder rebuilds it. A clock raised by Insert and Find gives the order of use that Tiles
 * and Trim go by.
 */
#include "gpu/veldspire_vector_tile_cache.h"

#include <algorithm>
#include <utility>

namespace VeldspireCore {

// Leaves the generation out, so the tiles of one place share a probe run and an invalidated entry
// keeps its slot.
size_t CVectorTileCache::PlaceHash(const VectorTileSpec& spec) noexcept {
  uint64_t h = uint64_t(uint32_t(spec.x)) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 32)) + uint64_t(uint32_t(spec.y)) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ (h >> 29)) + uint64_t(uint32_t(spec.zoom) * 2u + uint32_t(spec.dataKind & 1)) * 0x165667B19E3779F9ull;
  return size_t(h ^ (h >> 32));
}

std::vector<std::shared_ptr<CVectorTile>> CVectorTileCache::Tiles() const {
  std::vector<const TEntry*> order;
  order.reserve(m_entries.size());
  for (const TEntry& entry : m_entries) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](const TEntry* a, const TEntry* b) { return a->lastUse > b->lastUse; });
  std::vector<std::shared_ptr<CVectorTile>> tiles;
  tiles.reserve(order.size());
  for (const TEntry* entry : order) tiles.push_back(entry->tile);
  return tiles;
}

void CVectorTileCache::Invalidate(TEntry& entry) noexcept {
  entry.tile->Invalidate();
  entry.spec = entry.tile->Spec();
}

void CVectorTileCache::AddToTable(size_t index) {
  // The power-of-two size makes the mask a modulo; the probe ends because at least half the slots
  // stay empty.
  const size_t mask = m_table.size() - 1;
  size_t slot = PlaceHash(m_entries[index].spec) & mask;
  while (m_table[slot] != 0) slot = (slot + 1) & mask;
  m_table[slot] = uint32_t(index + 1);
}

void CVectorTileCache::Rebuild() {
  // 100 entries get 256 slots, as 128 is below 200.
  size_t size = 64;
  while (size < 2 * m_entries.size()) size *= 2;
  m_table.assign(size, 0);
  for (size_t i = 0; i < m_entries.size(); i++) AddToTable(i);
  m_tableStale = false;
}

void CVectorTileCache::Insert(std::shared_ptr<CVectorTile> tile) {
  if (!tile) return;
  const VectorTileSpec spec = tile->Spec();
  m_entries.push_back(TEntry{std::move(tile), spec, ++m_clock});
  // The first tile meets a table without slots, and the 33rd outgrows 64; both leave the work to
  // Rebuild.
  if (m_tableStale || 2 * m_entries.size() > m_table.size()) {
    m_tableStale = true;
  } else {
    AddToTable(m_entries.size() - 1);
  }
}

std::shared_ptr<CVectorTile> CVectorTileCache::Find(const VectorTileSpec& key, std::shared_ptr<CVectorTile>* fallback) {
  if (fallback) fallback->reset();
  if (m_entries.empty()) return nullptr;
  if (m_tableStale) Rebuild();
  const size_t mask = m_table.size() - 1;
  // The most recently used of the key's tiles (there is rarely more than
  // one), or of the place's others.
  TEntry* hit = nullptr;
  const TEntry* stale = nullptr;
  for (size_t slot = PlaceHash(key) & mask; m_table[slot] != 0; slot = (slot + 1) & mask) {
    TEntry& entry = m_entries[m_table[slot] - 1];
    if (!SamePlace(entry.spec, key)) continue;
    if (entry.spec.generation == key.generation) {
      if (!hit || entry.lastUse > hit->lastUse) hit = &entry;
    } else if (!stale || entry.lastUse > stale->lastUse) {
      stale = &entry;
    }
  }
  if (hit) {
    hit->lastUse = ++m_clock;
    return hit->tile;
  }
  if (fallback && stale) *fallback = stale->tile;
  return nullptr;
}

void CVectorTileCache::Remove(std::vector<size_t>& indices) {
  if (indices.empty()) return;
  // From the highest index down, each moving the last entry into its place.
  std::sort(indices.begin(), indices.end(), std::greater<size_t>());
  // Descending order keeps the moved entry from being one still to remove: of five entries,
  // dropping 1 and 4 pops 4, then moves 3 into 1.
  for (const size_t index : indices) {
    if (index + 1 != m_entries.size()) m_entries[index] = std::move(m_entries.back());
    m_entries.pop_back();
  }
  m_tableStale = true;
}

void CVectorTileCache::EraseOlder(const VectorTileSpec& key) {
  if (m_entries.empty()) return;
  if (m_tableStale) Rebuild();
  std::vector<size_t> older;
  const size_t mask = m_table.size() - 1;
  for (size_t slot = PlaceHash(key) & mask; m_table[slot] != 0; slot = (slot + 1) & mask) {
    const size_t index = m_table[slot] - 1;
    const VectorTileSpec& spec = m_entries[index].spec;
    if (SamePlace(spec, key) && uint32_t(spec.generation) < uint32_t(key.generation)) older.push_back(index);
  }
  // Removed only after the probe, since Remove moves entries the table still points at.
  Remove(older);
}

void CVectorTileCache::Trim(size_t limit) {
  if (m_entries.size() <= limit) return;
  std::vector<std::pair<uint64_t, size_t>> uses;
  uses.reserve(m_entries.size());
  for (size_t i = 0; i < m_entries.size(); i++) uses.emplace_back(m_entries[i].lastUse, i);
  const size_t excess = m_entries.size() - limit;
  // Splits off the oldest without a full sort: for 10 entries and limit 7 the first three pairs
  // are the ones to drop. The early return keeps excess at 1 or more.
  std::nth_element(uses.begin(), uses.begin() + ptrdiff_t(excess - 1), uses.end());
  std::vector<size_t> oldest;
  oldest.reserve(excess);
  for (size_t i = 0; i < excess; i++) oldest.push_back(uses[i].second);
  Remove(oldest);
}

void CVectorTileCache::Clear() {
  m_entries.clear();
  m_table.clear();
  m_tableStale = false;
}

}  // namespace VeldspireCore
