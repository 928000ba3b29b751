// An adaptive replacement cache: a recency list and a frequency list of
// cached entries, each shadowed by a list of lately evicted ("ghost") keys
// that steer how much room recent entries get. Values are copied in and
// out (or read in place through Find). The cached entries of both lists
// share one hash map, so that a look-up costs one search. Not thread-safe:
// users lock around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace VeldspireCore {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class ARCCache {
 public:
  // Where a key stands: in one of the two cached lists, one of the two ghost
  // lists, or nowhere.
  enum class Place { None, Recent, Frequent, RecentGhost, FrequentGhost };

  explicit ARCCache(uint64_t capacity) : m_capacity(capacity) {}

  // A cached key gives its value and moves to the most recent end of the
  // frequent list. Ghost and unknown keys give false and change nothing.
  bool Get(const Key& key, Value& value) {
    Value* cached = Find(key);
    if (!cached) return false;
    value = *cached;
    return true;
  }

  // Get without the copy: the cached value itself, valid until the next
  // Put or RemoveIf; null for ghost and unknown keys.
  Value* Find(const Key& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    CacheEntry& entry = it->second;
    if (entry.frequent) {
      m_frequent.splice(m_frequent.end(), m_frequent, entry.place);
    } else {
      m_frequent.splice(m_frequent.end(), m_recent, entry.place);
      entry.frequent = true;
      m_recentCount--;
      m_frequentCount++;
    }
    return &entry.value;
  }

  void Put(const Key& key, const Value& value) {
    if (m_capacity == 0) return;
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
      CacheEntry& entry = it->second;
      entry.value = value;
      KeyList& list = entry.frequent ? m_frequent : m_recent;
      list.splice(list.end(), list, entry.place);
      return;
    }
    if (m_recentGhostMap.count(key)) {
      // A recent entry was evicted too early: give recent entries more room.
      uint64_t b1 = std::max<uint64_t>(m_recentGhostMap.size(), 1);
      uint64_t step = m_frequentGhostMap.size() < b1 ? 1 : m_frequentGhostMap.size() / b1;
      m_target = std::min(m_capacity, m_target + step);
      Replace(key);
      RemoveFromGhostList(key, m_recentGhostMap, m_recentGhosts);
      Insert(key, value, true);
      return;
    }
    if (m_frequentGhostMap.count(key)) {
      // A frequent entry was evicted too early: give frequent entries more.
      uint64_t b2 = std::max<uint64_t>(m_frequentGhostMap.size(), 1);
      uint64_t step = m_recentGhostMap.size() < b2 ? 1 : m_recentGhostMap.size() / b2;
      m_target = m_target < step ? 0 : m_target - step;
      Replace(key);
      RemoveFromGhostList(key, m_frequentGhostMap, m_frequentGhosts);
      Insert(key, value, true);
      return;
    }
    if (m_recentCount + m_frequentCount >= m_capacity) Replace(key);
    Insert(key, value, false);
    while (m_recentGhostMap.size() > m_capacity)
      RemoveFromGhostList(Key(m_recentGhosts.front()), m_recentGhostMap, m_recentGhosts);
    while (m_frequentGhostMap.size() > m_capacity)
      RemoveFromGhostList(Key(m_frequentGhosts.front()), m_frequentGhostMap, m_frequentGhosts);
  }

  // Removes every cached entry and ghost key for which pred(key) is true.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    EraseCached(m_recent, m_recentCount, pred);
    EraseCached(m_frequent, m_frequentCount, pred);
    EraseGhosts(m_recentGhosts, m_recentGhostMap, pred);
    EraseGhosts(m_frequentGhosts, m_frequentGhostMap, pred);
  }

  uint64_t Capacity() const noexcept { return m_capacity; }
  // The target size of the recent list.
  uint64_t Target() const noexcept { return m_target; }
  size_t RecentSize() const noexcept { return m_recentCount; }
  size_t FrequentSize() const noexcept { return m_frequentCount; }
  size_t RecentGhostSize() const noexcept { return m_recentGhostMap.size(); }
  size_t FrequentGhostSize() const noexcept { return m_frequentGhostMap.size(); }
  Place PlaceOf(const Key& key) const {
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) return it->second.frequent ? Place::Frequent : Place::Recent;
    if (m_recentGhostMap.count(key)) return Place::RecentGhost;
    if (m_frequentGhostMap.count(key)) return Place::FrequentGhost;
    return Place::None;
  }

 private:
  using KeyList = std::list<Key>;
  struct CacheEntry {
    Value value;
    typename KeyList::iterator place;
    // In the frequent list, else in the recent one.
    bool frequent = false;
  };
  using EntryMap = std::unordered_map<Key, CacheEntry, Hash>;
  using GhostMap = std::unordered_map<Key, typename KeyList::iterator, Hash>;

  // Demotes one cached entry to its ghost list, releasing its value: the
  // least recent of the recent list when that list is over its target (or
  // at it while the key being put is a frequent ghost), or when the frequent
  // list is empty; otherwise the least recent of the frequent list.
  void Replace(const Key& key) {
    bool fromRecent =
        !m_recent.empty() && (m_recentCount > m_target ||
                              (m_frequentGhostMap.count(key) && m_recentCount == m_target) || m_frequent.empty());
    if (fromRecent)
      Demote(m_recent, m_recentCount, m_recentGhosts, m_recentGhostMap);
    else if (!m_frequent.empty())
      Demote(m_frequent, m_frequentCount, m_frequentGhosts, m_frequentGhostMap);
  }

  void Demote(KeyList& list, size_t& count, KeyList& ghostList, GhostMap& ghostMap) {
    m_entries.erase(list.front());
    count--;
    ghostList.splice(ghostList.end(), list, list.begin());
    auto place = std::prev(ghostList.end());
    ghostMap.emplace(*place, place);
  }

  // Adds a key that is not cached at the most recent end of its list.
  void Insert(const Key& key, const Value& value, bool frequent) {
    KeyList& list = frequent ? m_frequent : m_recent;
    list.push_back(key);
    m_entries.emplace(key, CacheEntry{value, std::prev(list.end()), frequent});
    (frequent ? m_frequentCount : m_recentCount)++;
  }

  void RemoveFromGhostList(const Key& key, GhostMap& map, KeyList& list) {
    auto it = map.find(key);
    if (it == map.end()) return;
    list.erase(it->second);
    map.erase(it);
  }

  template <typename Pred>
  void EraseCached(KeyList& list, size_t& count, Pred& pred) {
    for (auto it = list.begin(); it != list.end();) {
      if (pred(*it)) {
        m_entries.erase(*it);
        count--;
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }

  template <typename Pred>
  static void EraseGhosts(KeyList& list, GhostMap& map, Pred& pred) {
    for (auto it = list.begin(); it != list.end();) {
      if (pred(*it)) {
        map.erase(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }

  // In the usual notation of the algorithm: c, p, T1, T2, B1 and B2; the
  // entries of T1 and T2 and their counts.
  uint64_t m_capacity;
  uint64_t m_target = 0;
  KeyList m_recent, m_frequent, m_recentGhosts, m_frequentGhosts;
  EntryMap m_entries;
  size_t m_recentCount = 0;
  size_t m_frequentCount = 0;
  GhostMap m_recentGhostMap, m_frequentGhostMap;
};

}  // namespace VeldspireCore
