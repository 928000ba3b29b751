// An adaptive replacement cache: a recency list and a frequency list of
// cached entries, each shadowed by a list of lately evicted ("ghost") keys
// that steer how much room recent entries get. Values are copied in and
// out. Not thread-safe: users lock around it.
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
    auto it = m_recentMap.find(key);
    if (it != m_recentMap.end()) {
      value = it->second.value;
      m_frequent.splice(m_frequent.end(), m_recent, it->second.place);
      m_frequentMap.insert(m_recentMap.extract(it));
      return true;
    }
    it = m_frequentMap.find(key);
    if (it != m_frequentMap.end()) {
      value = it->second.value;
      m_frequent.splice(m_frequent.end(), m_frequent, it->second.place);
      return true;
    }
    return false;
  }

  void Put(const Key& key, const Value& value) {
    if (m_capacity == 0) return;
    auto it = m_recentMap.find(key);
    if (it != m_recentMap.end()) {
      it->second.value = value;
      m_recent.splice(m_recent.end(), m_recent, it->second.place);
      return;
    }
    it = m_frequentMap.find(key);
    if (it != m_frequentMap.end()) {
      it->second.value = value;
      m_frequent.splice(m_frequent.end(), m_frequent, it->second.place);
      return;
    }
    if (m_recentGhostMap.count(key)) {
      // A recent entry was evicted too early: give recent entries more room.
      uint64_t b1 = std::max<uint64_t>(m_recentGhostMap.size(), 1);
      uint64_t step = m_frequentGhostMap.size() < b1 ? 1 : m_frequentGhostMap.size() / b1;
      m_target = std::min(m_capacity, m_target + step);
      Replace(key);
      RemoveFromGhostList(key, m_recentGhostMap, m_recentGhosts);
      MoveToEnd(key, m_frequentMap, m_frequent, value);
      return;
    }
    if (m_frequentGhostMap.count(key)) {
      // A frequent entry was evicted too early: give frequent entries more.
      uint64_t b2 = std::max<uint64_t>(m_frequentGhostMap.size(), 1);
      uint64_t step = m_recentGhostMap.size() < b2 ? 1 : m_recentGhostMap.size() / b2;
      m_target = m_target < step ? 0 : m_target - step;
      Replace(key);
      RemoveFromGhostList(key, m_frequentGhostMap, m_frequentGhosts);
      MoveToEnd(key, m_frequentMap, m_frequent, value);
      return;
    }
    if (m_recentMap.size() + m_frequentMap.size() >= m_capacity) Replace(key);
    MoveToEnd(key, m_recentMap, m_recent, value);
    while (m_recentGhostMap.size() > m_capacity)
      RemoveFromGhostList(Key(m_recentGhosts.front()), m_recentGhostMap, m_recentGhosts);
    while (m_frequentGhostMap.size() > m_capacity)
      RemoveFromGhostList(Key(m_frequentGhosts.front()), m_frequentGhostMap, m_frequentGhosts);
  }

  // Removes every cached entry and ghost key for which pred(key) is true.
  template <typename Pred>
  void RemoveIf(Pred pred) {
    EraseMatching(m_recent, m_recentMap, pred);
    EraseMatching(m_frequent, m_frequentMap, pred);
    EraseMatching(m_recentGhosts, m_recentGhostMap, pred);
    EraseMatching(m_frequentGhosts, m_frequentGhostMap, pred);
  }

  uint64_t Capacity() const noexcept { return m_capacity; }
  // The target size of the recent list.
  uint64_t Target() const noexcept { return m_target; }
  size_t RecentSize() const noexcept { return m_recentMap.size(); }
  size_t FrequentSize() const noexcept { return m_frequentMap.size(); }
  size_t RecentGhostSize() const noexcept { return m_recentGhostMap.size(); }
  size_t FrequentGhostSize() const noexcept { return m_frequentGhostMap.size(); }
  Place PlaceOf(const Key& key) const {
    if (m_recentMap.count(key)) return Place::Recent;
    if (m_frequentMap.count(key)) return Place::Frequent;
    if (m_recentGhostMap.count(key)) return Place::RecentGhost;
    if (m_frequentGhostMap.count(key)) return Place::FrequentGhost;
    return Place::None;
  }

 private:
  using KeyList = std::list<Key>;
  struct CacheEntry {
    Value value;
    typename KeyList::iterator place;
  };
  using EntryMap = std::unordered_map<Key, CacheEntry, Hash>;
  using GhostMap = std::unordered_map<Key, typename KeyList::iterator, Hash>;

  // Demotes one cached entry to its ghost list, releasing its value: the
  // least recent of the recent list when that list is over its target (or
  // at it while the key being put is a frequent ghost), or when the frequent
  // list is empty; otherwise the least recent of the frequent list.
  void Replace(const Key& key) {
    bool fromRecent =
        !m_recent.empty() && (m_recentMap.size() > m_target ||
                              (m_frequentGhostMap.count(key) && m_recentMap.size() == m_target) || m_frequent.empty());
    if (fromRecent)
      Demote(m_recent, m_recentMap, m_recentGhosts, m_recentGhostMap);
    else if (!m_frequent.empty())
      Demote(m_frequent, m_frequentMap, m_frequentGhosts, m_frequentGhostMap);
  }

  void Demote(KeyList& list, EntryMap& map, KeyList& ghostList, GhostMap& ghostMap) {
    map.erase(list.front());
    ghostList.splice(ghostList.end(), list, list.begin());
    auto place = std::prev(ghostList.end());
    ghostMap.emplace(*place, place);
  }

  void MoveToEnd(const Key& key, EntryMap& map, KeyList& list, const Value& value) {
    auto it = map.find(key);
    if (it != map.end()) {
      list.erase(it->second.place);
      map.erase(it);
    }
    list.push_back(key);
    map.emplace(key, CacheEntry{value, std::prev(list.end())});
  }

  void RemoveFromGhostList(const Key& key, GhostMap& map, KeyList& list) {
    auto it = map.find(key);
    if (it == map.end()) return;
    list.erase(it->second);
    map.erase(it);
  }

  template <typename Map, typename Pred>
  static void EraseMatching(KeyList& list, Map& map, Pred& pred) {
    for (auto it = list.begin(); it != list.end();) {
      if (pred(*it)) {
        map.erase(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }

  // In the usual notation of the algorithm: c, p, T1, T2, B1 and B2.
  uint64_t m_capacity;
  uint64_t m_target = 0;
  KeyList m_recent, m_frequent, m_recentGhosts, m_frequentGhosts;
  EntryMap m_recentMap, m_frequentMap;
  GhostMap m_recentGhostMap, m_frequentGhostMap;
};

}  // namespace VeldspireCore
