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

  explicit ARCCache(uint64_t capacity) : c(capacity) {}

  // A cached key gives its value and moves to the most recent end of the
  // frequent list. Ghost and unknown keys give false and change nothing.
  bool get(const Key& key, Value& value) {
    auto it = t1_map.find(key);
    if (it != t1_map.end()) {
      value = it->second.value;
      t2.splice(t2.end(), t1, it->second.place);
      t2_map.insert(t1_map.extract(it));
      return true;
    }
    it = t2_map.find(key);
    if (it != t2_map.end()) {
      value = it->second.value;
      t2.splice(t2.end(), t2, it->second.place);
      return true;
    }
    return false;
  }

  void put(const Key& key, const Value& value) {
    if (c == 0) return;
    auto it = t1_map.find(key);
    if (it != t1_map.end()) {
      it->second.value = value;
      t1.splice(t1.end(), t1, it->second.place);
      return;
    }
    it = t2_map.find(key);
    if (it != t2_map.end()) {
      it->second.value = value;
      t2.splice(t2.end(), t2, it->second.place);
      return;
    }
    if (b1_map.count(key)) {
      // A recent entry was evicted too early: give recent entries more room.
      uint64_t b1 = std::max<uint64_t>(b1_map.size(), 1);
      uint64_t step = b2_map.size() < b1 ? 1 : b2_map.size() / b1;
      p = std::min(c, p + step);
      replace(key);
      remove_from_ghost_list(key, b1_map, b1_list);
      move_to_end_cache(key, t2_map, t2, value);
      return;
    }
    if (b2_map.count(key)) {
      // A frequent entry was evicted too early: give frequent entries more.
      uint64_t b2 = std::max<uint64_t>(b2_map.size(), 1);
      uint64_t step = b1_map.size() < b2 ? 1 : b1_map.size() / b2;
      p = p < step ? 0 : p - step;
      replace(key);
      remove_from_ghost_list(key, b2_map, b2_list);
      move_to_end_cache(key, t2_map, t2, value);
      return;
    }
    if (t1_map.size() + t2_map.size() >= c) replace(key);
    move_to_end_cache(key, t1_map, t1, value);
    while (b1_map.size() > c) remove_from_ghost_list(Key(b1_list.front()), b1_map, b1_list);
    while (b2_map.size() > c) remove_from_ghost_list(Key(b2_list.front()), b2_map, b2_list);
  }

  // Removes every cached entry and ghost key for which pred(key) is true.
  template <typename Pred>
  void remove_if(Pred pred) {
    erase_matching(t1, t1_map, pred);
    erase_matching(t2, t2_map, pred);
    erase_matching(b1_list, b1_map, pred);
    erase_matching(b2_list, b2_map, pred);
  }

  uint64_t capacity() const noexcept { return c; }
  // The target size of the recent list.
  uint64_t target() const noexcept { return p; }
  size_t recent_size() const noexcept { return t1_map.size(); }
  size_t frequent_size() const noexcept { return t2_map.size(); }
  size_t recent_ghost_size() const noexcept { return b1_map.size(); }
  size_t frequent_ghost_size() const noexcept { return b2_map.size(); }
  Place place(const Key& key) const {
    if (t1_map.count(key)) return Place::Recent;
    if (t2_map.count(key)) return Place::Frequent;
    if (b1_map.count(key)) return Place::RecentGhost;
    if (b2_map.count(key)) return Place::FrequentGhost;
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
  void replace(const Key& key) {
    bool from_recent = !t1.empty() && (t1_map.size() > p || (b2_map.count(key) && t1_map.size() == p) || t2.empty());
    if (from_recent)
      demote(t1, t1_map, b1_list, b1_map);
    else if (!t2.empty())
      demote(t2, t2_map, b2_list, b2_map);
  }

  void demote(KeyList& list, EntryMap& map, KeyList& ghost_list, GhostMap& ghost_map) {
    map.erase(list.front());
    ghost_list.splice(ghost_list.end(), list, list.begin());
    auto place = std::prev(ghost_list.end());
    ghost_map.emplace(*place, place);
  }

  void move_to_end_cache(const Key& key, EntryMap& map, KeyList& list, const Value& value) {
    auto it = map.find(key);
    if (it != map.end()) {
      list.erase(it->second.place);
      map.erase(it);
    }
    list.push_back(key);
    map.emplace(key, CacheEntry{value, std::prev(list.end())});
  }

  void remove_from_ghost_list(const Key& key, GhostMap& map, KeyList& list) {
    auto it = map.find(key);
    if (it == map.end()) return;
    list.erase(it->second);
    map.erase(it);
  }

  template <typename Map, typename Pred>
  static void erase_matching(KeyList& list, Map& map, Pred& pred) {
    for (auto it = list.begin(); it != list.end();) {
      if (pred(*it)) {
        map.erase(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }

  uint64_t c;
  uint64_t p = 0;
  KeyList t1, t2, b1_list, b2_list;
  EntryMap t1_map, t2_map;
  GhostMap b1_map, b2_map;
};

}  // namespace VeldspireCore
