// CType1TextIndex: reading the character tree and searching it.
#include "mapdata/veldspire_type1_text_index.h"

#include <algorithm>
#include <cstring>

#include "base/veldspire_char.h"
#include "base/veldspire_fuzzy_compare.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

namespace {

using Flag = StringMatchMethodFlag;

// Appended to a key once for each error allowed; stands for the end of the
// key and is left out of fuzzy comparisons.
constexpr uint16_t KPadding = 0xFDD0;
// In a key: matches any unit of the tree.
constexpr uint16_t KAnyUnit = 0xFFFF;
// The fuzzy search reports a whole subtree at the end of the key when it
// lists at most this many ids.
constexpr uint32_t KSmallSubtree = 16;
constexpr size_t KChunkSize = 1048576;
// The layer and attribute units that begin every key.
constexpr size_t KKeyStart = 2;

[[noreturn]] void Corrupt() { throw Result(KErrorCorrupt); }

// A file position inside the table, which a cut file may not hold.
uint64_t ReadPosition(InputStream& stream) {
  try {
    return stream.ReadFilePos();
  } catch (const Result& error) {
    if (error.Code() == KErrorEndOfData) Corrupt();
    throw;
  }
}

}  // namespace

// A chunked memory pool: arrays of nodes go in and are all freed at once.
// The first chunk stays for the next use, so that a search does not take
// fresh memory from the system each time.
class CType1TextIndex::TPool {
 public:
  template <typename T>
  T* Allocate(size_t count) {
    if (count == 0) return nullptr;
    const size_t bytes = (count * sizeof(T) + 7) & ~size_t(7);
    if (bytes > static_cast<size_t>(m_end - m_next)) NewChunk(bytes);
    T* result = reinterpret_cast<T*>(m_next);
    m_next += bytes;
    return result;
  }

  void Reset() noexcept {
    if (m_chunks.size() > 1 || (m_chunks.size() == 1 && m_firstSize != KChunkSize)) {
      m_chunks.clear();
      m_next = m_end = nullptr;
      return;
    }
    if (!m_chunks.empty()) {
      m_next = reinterpret_cast<uint8_t*>(m_chunks.front().get());
      m_end = m_next + m_firstSize;
    }
  }

 private:
  void NewChunk(size_t bytes) {
    const size_t size = std::max(KChunkSize, bytes);
    m_chunks.emplace_back(new uint64_t[size / 8]);
    if (m_chunks.size() == 1) m_firstSize = size;
    m_next = reinterpret_cast<uint8_t*>(m_chunks.back().get());
    m_end = m_next + size;
  }

  std::vector<std::unique_ptr<uint64_t[]>> m_chunks;
  size_t m_firstSize = 0;
  uint8_t* m_next = nullptr;
  uint8_t* m_end = nullptr;
};

// The node positions met in one walk: an open-addressing hash set emptied
// in one step by moving to a new generation.
class CType1TextIndex::TPositionSet {
 public:
  void Clear() noexcept {
    m_count = 0;
    if (++m_generation == 0) {
      for (Slot& slot : m_slots) slot.generation = 0;
      m_generation = 1;
    }
  }

  // False when the position is in the set already.
  bool Insert(int64_t position) {
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Hash(position) & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.generation != m_generation) {
        slot = Slot{position, m_generation};
        m_count++;
        return true;
      }
      if (slot.position == position) return false;
    }
  }

 private:
  struct Slot {
    int64_t position = 0;
    uint32_t generation = 0;
  };

  static size_t Hash(int64_t position) noexcept {
    return static_cast<size_t>((static_cast<uint64_t>(position) * 0x9E3779B97F4A7C15ull) >> 20);
  }

  void Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    const uint32_t generation = m_generation;
    m_generation = 1;
    m_count = 0;
    for (const Slot& slot : old)
      if (slot.generation == generation) Insert(slot.position);
  }

  std::vector<Slot> m_slots;
  size_t m_count = 0;
  uint32_t m_generation = 1;
};

// One search: the key, the method and the walk over the tree, with the
// nodes of the current path on an explicit stack.
class CType1TextIndex::TSearch {
 public:
  explicit TSearch(CType1TextIndex& index) : m_index(index) {}

  // Sets the key (the first two units are set for each pass) and the method.
  // A literal key is compared unit by unit as it is: beyond its layer and
  // attribute units no unit stands for any unit or for padding.
  void Prepare(const MString& normalized, StringMatchMethod method, int errors, bool literal) {
    m_literal = literal;
    m_key.assign(KKeyStart, KAnyUnit);
    m_key.insert(m_key.end(), normalized.Data(), normalized.Data() + normalized.Length());
    m_realEnd = m_key.size();
    m_key.insert(m_key.end(), static_cast<size_t>(errors), KPadding);
    m_method = method;
    m_errors = errors;
    m_fuzzy = method.AnyAreSet(Flag::Fuzzy);
    m_prefix = method.AnyAreSet(Flag::Prefix);
    m_foldAccents = method.AnyAreSet(Flag::FoldAccents);
    m_ignoring = method.AnyAreSet(Flag::IgnoreSymbols, Flag::IgnoreWhitespace);
    m_exactOrPrefix = method.Bits() <= 1;
  }

  void SetLayerAndAttribute(uint16_t layer, uint16_t attribute) {
    m_key[0] = layer;
    m_key[1] = attribute;
  }

  // Walks the tree from the root for the current key.
  void RunPass(const std::function<void(uint64_t)>& callback) {
    m_callback = &callback;
    m_frames.clear();
    m_visited.Clear();
    m_budget = m_index.m_tableEnd - m_index.m_tableStart;
    m_visited.Insert(m_index.m_root.position);
    m_frames.emplace_back();
    m_frames.back().node = m_index.m_root;
    Visit(0);
    while (!m_frames.empty() && !m_index.m_stop) {
      const size_t parent = m_frames.size() - 1;
      Frame& top = m_frames[parent];
      const bool chosen = top.hasChosen;
      if (!chosen && top.nextChild >= top.childEnd) {
        m_frames.pop_back();
        continue;
      }
      top.hasChosen = false;
      const uint32_t child = chosen ? 0 : top.nextChild++;
      // The child goes straight into its frame; the parent is reached by
      // index, as the stack may move.
      m_frames.emplace_back();
      Frame& frame = m_frames.back();
      frame.node = chosen ? m_chosen : Load(m_frames[parent].node, child);
      frame.pathStart = m_frames[parent].pathStart + m_frames[parent].node.textLength;
      Visit(m_frames[parent].keyPosition);
    }
  }

  // Drops the nodes of the walk, which live in the search pool.
  void Clear() noexcept {
    m_frames.clear();
    m_walk.clear();
  }

 private:
  struct Frame {
    IndexNode node;
    // Where the node's text starts in the path from the root.
    size_t pathStart = 0;
    // The key position after the node's text, for its children.
    size_t keyPosition = 0;
    // The children still to visit, or the one chosen by binary search
    // (held in m_chosen until it is pushed).
    uint32_t nextChild = 0;
    uint32_t childEnd = 0;
    bool hasChosen = false;
  };

  // Reads the path from the current point back towards the root, leaving
  // out the layer and attribute units, padding and the units the method
  // ignores.
  class TPathReader final : public MIter<int> {
   public:
    TPathReader(const std::vector<Frame>& frames, size_t textUsed, const TSearch& search)
        : m_frames(frames), m_search(search), m_frame(frames.size() - 1), m_unit(textUsed) {}
    Result Next(int& value) override {
      m_savedFrame = m_frame;
      m_savedUnit = m_unit;
      for (;;) {
        while (m_unit == 0) {
          if (m_frame == 0) return Result(KErrorEndOfData);
          m_frame--;
          m_unit = m_frames[m_frame].node.textLength;
        }
        m_unit--;
        const Frame& frame = m_frames[m_frame];
        if (frame.pathStart + m_unit < KKeyStart) {
          m_unit = 0;
          m_frame = 0;
          return Result(KErrorEndOfData);
        }
        const int unit = frame.node.text[m_unit];
        if (unit == KPadding || m_search.Ignored(unit)) continue;
        value = m_search.m_foldAccents ? Char(unit).AccentStripped() : unit;
        return Result(KErrorNone);
      }
    }
    void Back() override {
      m_frame = m_savedFrame;
      m_unit = m_savedUnit;
    }

   private:
    const std::vector<Frame>& m_frames;
    const TSearch& m_search;
    size_t m_frame;
    size_t m_unit;
    size_t m_savedFrame = 0;
    size_t m_savedUnit = 0;
  };

  // Reads the key backwards from a position to its first text unit,
  // leaving out padding.
  class TKeyReader final : public MIter<int> {
   public:
    TKeyReader(const std::vector<uint16_t>& key, size_t end) : m_key(key), m_position(end) {}
    Result Next(int& value) override {
      m_saved = m_position;
      while (m_position > KKeyStart) {
        const uint16_t unit = m_key[--m_position];
        if (unit == KPadding) continue;
        value = unit;
        return Result(KErrorNone);
      }
      return Result(KErrorEndOfData);
    }
    void Back() override { m_position = m_saved; }

   private:
    const std::vector<uint16_t>& m_key;
    size_t m_position;
    size_t m_saved = 0;
  };

  size_t KeyLength() const noexcept { return m_key.size(); }
  // Whether the key unit at p stands for any unit of the tree.
  bool IsAnyUnit(size_t p) const noexcept { return m_key[p] == KAnyUnit && (p < KKeyStart || !m_literal); }
  // Whether the key unit at p is padding, which ends the key.
  bool IsPadding(size_t p) const noexcept { return m_key[p] == KPadding && !m_literal; }
  // Letters and digits of ASCII are never ignored.
  bool Ignored(int unit) const noexcept {
    if (!m_ignoring) return false;
    if ((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9')) return false;
    return m_method.Ignore(unit);
  }

  // The child's node, loaded when it is not preloaded. A node met before
  // in this walk makes the tree corrupt.
  IndexNode Load(const IndexNode& parent, uint32_t child) {
    const uint64_t value = m_index.Child(parent, child);
    if (parent.childrenPreloaded) {
      const IndexNode& node = m_index.m_preloaded[value];
      if (!m_visited.Insert(node.position)) Corrupt();
      return node;
    }
    if (value > static_cast<uint64_t>(m_index.m_tableEnd) || !m_visited.Insert(static_cast<int64_t>(value))) Corrupt();
    return m_index.ReadNode(static_cast<int64_t>(value), false, false, *m_index.m_searchPool, m_budget);
  }

  // Below 0 or above 0 when the node's first unit orders it before or after
  // the key unit at p, as the binary search among children needs; 0 when
  // the node must be visited.
  int Order(const IndexNode& node, size_t p) const noexcept {
    return node.textLength ? OrderOfFirstUnit(node.text[0], p) : 0;
  }
  int OrderOfFirstUnit(uint16_t first, size_t p) const noexcept {
    if ((m_exactOrPrefix || p < KKeyStart) && p < KeyLength() && !IsAnyUnit(p)) {
      if (first < m_key[p]) return -1;
      if (first > m_key[p]) return 1;
    }
    return 0;
  }

  // Whether the path up to the current point matches the key up to keyEnd
  // within the errors allowed.
  bool PathMatches(size_t textUsed, size_t keyEnd) const {
    TPathReader path(m_frames, textUsed, *this);
    TKeyReader key(m_key, keyEnd);
    // The readers' own types: their calls are direct, as this runs for
    // nearly every node of a fuzzy walk.
    if (m_errors >= 1) return FuzzyCompare::FuzzyWindowCompare(path, key, m_errors) == 0;
    return MString::FuzzyMatch(path, key, m_errors);
  }

  // Matches the top frame's node against the key from position p, reports
  // its ids and sets up its children.
  void Visit(size_t p) {
    Frame& frame = m_frames.back();
    const IndexNode& node = frame.node;
    if (Order(node, p) != 0) return;
    const size_t length = KeyLength();
    size_t i = 0;
    size_t q = p;
    // The layer and attribute units match exactly.
    for (; q < KKeyStart && i < node.textLength; i++, q++)
      if (m_key[q] != KAnyUnit && m_key[q] != node.text[i]) return;
    while (i < node.textLength && q < length) {
      int unit = node.text[i];
      if (Ignored(unit)) {
        i++;
        continue;
      }
      if (m_fuzzy) {
        i++;
        q++;
        continue;
      }
      if (m_foldAccents) unit = Char(unit).AccentStripped();
      const uint16_t k = m_key[q];
      if (unit == k || IsAnyUnit(q)) {
        i++;
        q++;
      } else if (!m_literal && unit == 0xDF && k == 's' && q + 1 < length && m_key[q + 1] == 's') {
        i++;
        q += 2;
      } else {
        return;
      }
    }
    while (i < node.textLength && Ignored(node.text[i])) i++;
    const bool textLeft = i < node.textLength;

    if (m_fuzzy) {
      if (q > KKeyStart && !PathMatches(i, q)) return;
      if (textLeft && !m_prefix) {
        // A small subtree below the end of the key is reported whole.
        if (node.value <= KSmallSubtree) AddObjects(node, true);
        return;
      }
    } else if (textLeft && !m_prefix) {
      return;
    }

    if (q >= length || IsPadding(q)) {
      AddObjects(node, m_prefix);
      if (!m_prefix && m_ignoring) Descend(frame, q);
      return;
    }
    if (!textLeft && q < m_realEnd && m_realEnd - q <= static_cast<size_t>(m_errors) && PathMatches(i, m_realEnd)) {
      AddObjects(node, m_prefix);
      if (!m_prefix) Descend(frame, q);
      return;
    }
    Descend(frame, q);
  }

  // Sets up the children of the frame's node for key position q: the one
  // found by binary search, or all of them in order.
  void Descend(Frame& frame, size_t q) {
    frame.keyPosition = q;
    const IndexNode& node = frame.node;
    // Where the first unit alone orders the children (the layer and
    // attribute units, and exact and prefix matching, under which a child
    // that starts with another unit finds nothing), one child can match and
    // is found by bisection.
    if ((q < KKeyStart || m_exactOrPrefix) && (q >= KeyLength() || !IsAnyUnit(q))) {
      uint32_t low = 0;
      uint32_t high = node.childCount;
      while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        // Only the child's first unit decides where the search goes on;
        // the child is read whole once it is the one.
        int order = 0;
        if (node.childrenPreloaded) {
          order = Order(m_index.m_preloaded[node.children[middle]], q);
        } else {
          const int first = m_index.FirstUnit(m_index.Child(node, middle));
          order = first < 0 ? 0 : OrderOfFirstUnit(static_cast<uint16_t>(first), q);
        }
        if (order == 0) {
          m_chosen = Load(node, middle);
          frame.hasChosen = true;
          return;
        }
        if (order < 0)
          low = middle + 1;
        else
          high = middle;
      }
      return;
    }
    frame.nextChild = 0;
    frame.childEnd = node.childCount;
  }

  void PassIds(const IndexNode& node) {
    if (node.ids) {
      for (uint32_t i = 0; i < node.idCount && !m_index.m_stop; i++) (*m_callback)(node.ids[i]);
      return;
    }
    // The callback reads objects through the database's own stream, so
    // the index's stream stays where the ids are.
    InputStream& stream = *m_index.m_stream;
    stream.Seek(node.idsAt);
    for (uint32_t i = 0; i < node.idCount && !m_index.m_stop; i++) (*m_callback)(ReadPosition(stream));
  }

  // Passes the node's ids, and with descendants those of its whole
  // subtree, depth first in child order.
  void AddObjects(const IndexNode& node, bool withDescendants) {
    PassIds(node);
    if (!withDescendants) return;
    m_walk.clear();
    m_walk.push_back(node);
    bool first = true;
    while (!m_walk.empty() && !m_index.m_stop) {
      const IndexNode current = m_walk.back();
      m_walk.pop_back();
      if (!first) PassIds(current);
      first = false;
      for (uint32_t j = current.childCount; j-- > 0 && !m_index.m_stop;) m_pending.push_back(Load(current, j));
      // Children go on the stack in reverse, so the first is visited first.
      m_walk.insert(m_walk.end(), m_pending.begin(), m_pending.end());
      m_pending.clear();
    }
    m_walk.clear();
  }

  CType1TextIndex& m_index;
  std::vector<uint16_t> m_key;
  bool m_literal = false;
  size_t m_realEnd = 0;
  int m_errors = 0;
  StringMatchMethod m_method;
  bool m_fuzzy = false;
  bool m_prefix = false;
  bool m_foldAccents = false;
  bool m_ignoring = false;
  bool m_exactOrPrefix = false;
  const std::function<void(uint64_t)>* m_callback = nullptr;
  std::vector<Frame> m_frames;
  IndexNode m_chosen;
  std::vector<IndexNode> m_walk;
  std::vector<IndexNode> m_pending;
  TPositionSet m_visited;
  int64_t m_budget = 0;
};

CType1TextIndex::CType1TextIndex(InputStream& stream, int64_t tableEnd, int preloadDepth,
                                 TextIndexSearchTermFormat format)
    : m_stream(stream.Copy()),
      m_tableStart(stream.Position()),
      m_tableEnd(tableEnd),
      m_format(format),
      m_constructorPool(std::make_unique<TPool>()),
      m_searchPool(std::make_unique<TPool>()),
      m_search(std::make_unique<TSearch>(*this)) {
  if (m_tableEnd <= m_tableStart) Corrupt();
  InputStream& s = *m_stream;
  s.SetFilePosBytes(stream.FilePosBytes());
  s.Seek(m_tableStart);
  try {
    // Every name takes at least its length byte.
    const uint32_t count = s.ReadUint32();
    if (count > BytesLeft(s.Position())) Corrupt();
    m_attributeNames.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
      const size_t length = ReadTextBytes();
      m_attributeNames.emplace_back(reinterpret_cast<const char*>(m_bytes.data()), length);
    }
  } catch (const Result& error) {
    if (error.Code() == KErrorEndOfData) Corrupt();
    throw;
  }
  int64_t budget = m_tableEnd - m_tableStart;
  m_root = ReadNode(s.Position(), true, true, *m_constructorPool, budget);
  TPositionSet visited;
  visited.Insert(m_root.position);
  Preload(m_root, preloadDepth < 1 ? 3 : preloadDepth, visited, budget);
}

CType1TextIndex::~CType1TextIndex() = default;

size_t CType1TextIndex::ReadTextBytes() {
  InputStream& s = *m_stream;
  uint64_t length = s.ReadUint8();
  if (length == 255) {
    length = s.ReadUint32();
    if (length < 255) Corrupt();
  }
  if (length > BytesLeft(s.Position())) Corrupt();
  if (m_bytes.size() < length) m_bytes.resize(length);
  size_t got = 0;
  s.ReadBytes(m_bytes.data(), static_cast<size_t>(length), got);
  if (got != length) Corrupt();
  return static_cast<size_t>(length);
}

CType1TextIndex::IndexNode CType1TextIndex::ReadNode(int64_t position, bool isRoot, bool arrays, TPool& pool,
                                                     int64_t& budget) {
  if (position < m_tableStart || position >= m_tableEnd) Corrupt();
  InputStream& s = *m_stream;
  IndexNode node;
  node.position = position;
  try {
    s.Seek(position);
    if (arrays || isRoot || !ParseInRun(node, pool)) {
      s.Seek(position);
      const size_t length = ReadTextBytes();
      node.textLength = static_cast<uint32_t>(StoreText(m_bytes.data(), length, pool, node.text));
      // The ids and the children must fit in what is left of the table.
      const int width = s.FilePosBytes();
      const auto positions = [&](uint32_t& count, int64_t& at) -> const uint64_t* {
        count = s.ReadUint32();
        at = s.Position();
        const uint64_t bytes = uint64_t(count) * width;
        if (bytes > BytesLeft(at)) Corrupt();
        if (!arrays) {
          s.Seek(at + static_cast<int64_t>(bytes));
          return nullptr;
        }
        uint64_t* values = pool.Allocate<uint64_t>(count);
        for (uint32_t i = 0; i < count; i++) values[i] = s.ReadFilePos();
        return values;
      };
      node.ids = positions(node.idCount, node.idsAt);
      node.children = positions(node.childCount, node.childrenAt);
      if (isRoot) m_hasValues = s.ReadUint32() == 0xFFFFFFFF;
      if (m_hasValues) node.value = s.ReadUintMax32();
      if (s.Position() > m_tableEnd) Corrupt();
    }
  } catch (const Result& error) {
    if (error.Code() == KErrorEndOfData) Corrupt();
    throw;
  }
  // The nodes of one walk lie apart, so together they take no more bytes
  // than the table holds.
  budget -= s.Position() - position;
  if (budget < 0) Corrupt();
  return node;
}

size_t CType1TextIndex::StoreText(const uint8_t* bytes, size_t length, TPool& pool, const uint16_t*& text) {
  if (std::all_of(bytes, bytes + length, [](uint8_t b) { return b < 0x80; })) {
    uint16_t* units = pool.Allocate<uint16_t>(length);
    std::copy(bytes, bytes + length, units);
    text = units;
    return length;
  }
  m_text.Set(reinterpret_cast<const char*>(bytes), length);
  uint16_t* units = pool.Allocate<uint16_t>(m_text.Length());
  std::copy(m_text.Data(), m_text.Data() + m_text.Length(), units);
  text = units;
  return m_text.Length();
}

bool CType1TextIndex::ParseInRun(IndexNode& node, TPool& pool) {
  InputStream& s = *m_stream;
  const int64_t position = node.position;
  const uint8_t* p = nullptr;
  size_t available = 0;
  s.Read(p, available);
  // Only what lies inside the table counts; anything that does not fit
  // goes to the checked reading.
  const uint64_t limit = std::min<uint64_t>(available, BytesLeft(position));
  uint64_t at = 0;
  const auto has = [&](uint64_t n) { return n <= limit - at; };
  const auto take32 = [&]() {
    const uint32_t v = (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3];
    at += 4;
    return v;
  };
  if (!has(1)) return false;
  uint64_t length = p[at++];
  if (length == 255) {
    if (!has(4)) return false;
    length = take32();
  }
  if (length < 255 && p[0] == 255) return false;
  if (!has(length)) return false;
  const uint8_t* textBytes = p + at;
  at += length;
  const uint64_t width = static_cast<uint64_t>(s.FilePosBytes());
  if (!has(4)) return false;
  const uint32_t ids = take32();
  if (!has(uint64_t(ids) * width)) return false;
  node.idsAt = position + static_cast<int64_t>(at);
  at += uint64_t(ids) * width;
  if (!has(4)) return false;
  const uint32_t children = take32();
  if (!has(uint64_t(children) * width)) return false;
  node.childrenAt = position + static_cast<int64_t>(at);
  at += uint64_t(children) * width;
  uint32_t value = KNoValue;
  if (m_hasValues) {
    value = 0;
    for (unsigned i = 0;; i++) {
      if (i == 5 || !has(1)) return false;
      const uint8_t b = p[at++];
      value |= uint32_t(b & 0x7F) << ((7 * i) & 31);
      if (!(b & 0x80)) break;
    }
  }
  node.textLength = static_cast<uint32_t>(StoreText(textBytes, static_cast<size_t>(length), pool, node.text));
  node.idCount = ids;
  node.childCount = children;
  node.value = value;
  s.Seek(position + static_cast<int64_t>(at));
  return true;
}

int CType1TextIndex::FirstUnit(uint64_t position) {
  if (position < static_cast<uint64_t>(m_tableStart) || position >= static_cast<uint64_t>(m_tableEnd)) Corrupt();
  InputStream& s = *m_stream;
  try {
    s.Seek(static_cast<int64_t>(position));
    // Mostly a short text beginning with an ASCII letter.
    const uint8_t* p = nullptr;
    size_t available = 0;
    s.Read(p, available);
    if (available >= 2 && static_cast<uint64_t>(m_tableEnd) - position >= 2 && p[0] != 0 && p[0] != 255 && p[1] < 0x80)
      return p[1];
    s.Seek(static_cast<int64_t>(position));
    uint64_t length = s.ReadUint8();
    if (length == 255) {
      length = s.ReadUint32();
      if (length < 255) Corrupt();
    }
    if (length == 0) return -1;
    // The longest sequence the decoder takes for one code point.
    uint8_t bytes[6];
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length, sizeof bytes));
    size_t got = 0;
    s.ReadBytes(bytes, count, got);
    if (got != count) Corrupt();
    if (bytes[0] < 0x80) return bytes[0];
    m_text.Set(reinterpret_cast<const char*>(bytes), count);
    return m_text.IsEmpty() ? -1 : m_text[0];
  } catch (const Result& error) {
    if (error.Code() == KErrorEndOfData) Corrupt();
    throw;
  }
}

uint64_t CType1TextIndex::Child(const IndexNode& node, uint32_t child) {
  if (node.children) return node.children[child];
  InputStream& s = *m_stream;
  s.Seek(node.childrenAt + static_cast<int64_t>(child) * s.FilePosBytes());
  return ReadPosition(s);
}

void CType1TextIndex::Preload(IndexNode& parent, int depth, TPositionSet& visited, int64_t& budget) {
  if (depth <= 0 || parent.childCount == 0) return;
  const size_t first = m_preloaded.size();
  const uint32_t count = parent.childCount;
  m_preloaded.resize(first + count);
  uint64_t* children = const_cast<uint64_t*>(parent.children);
  for (uint32_t j = 0; j < count; j++) {
    const int64_t position = static_cast<int64_t>(std::min<uint64_t>(children[j], uint64_t(INT64_MAX)));
    if (!visited.Insert(position)) Corrupt();
    m_preloaded[first + j] = ReadNode(position, false, true, *m_constructorPool, budget);
    children[j] = first + j;
  }
  parent.childrenPreloaded = true;
  // The list grows while the children read theirs, so they are reached by
  // index.
  for (uint32_t j = 0; j < count; j++) {
    IndexNode child = m_preloaded[first + j];
    Preload(child, depth - 1, visited, budget);
    m_preloaded[first + j] = child;
  }
}

void CType1TextIndex::FindObjectIds(const std::function<void(uint64_t)>& callback, const MString& text,
                                    StringMatchMethod method, const uint64_t* layers, size_t layerCount,
                                    const std::vector<String>* attributes) {
  m_stop = false;
  // The text without padding, "any unit" marks and what the method
  // ignores, and with accents stripped when it folds them.
  std::vector<uint16_t> units;
  units.reserve(text.Length());
  const bool foldAccents = method.AnyAreSet(Flag::FoldAccents);
  for (size_t i = 0; i < text.Length(); i++) {
    const uint16_t unit = text[i];
    if (unit == KPadding || unit == KAnyUnit || method.Ignore(unit)) continue;
    units.push_back(foldAccents ? static_cast<uint16_t>(Char(unit).AccentStripped()) : unit);
  }
  const size_t length = units.size();
  if (length == 0) return;

  int errors = 0;
  if (method.AnyAreSet(Flag::Fuzzy)) {
    if (length <= 3)
      method = StringMatchMethod::FromBits(method.Bits() & ~uint16_t(Flag::Fuzzy));
    else
      errors = length <= 6 ? 1 : 2;
  }
  String normalized;
  normalized.Set(units.data(), length);
  if (m_format == TextIndexSearchTermFormat::LowerCase) normalized.SetCase(LetterCase::Lower);
  Search(callback, normalized, method, errors, false, layers, layerCount, attributes);
}

void CType1TextIndex::FindKeyIds(const std::function<void(uint64_t)>& callback, const MString& key,
                                 const std::vector<String>* attributes) {
  m_stop = false;
  if (key.IsEmpty()) return;
  String stored(key);
  if (m_format == TextIndexSearchTermFormat::LowerCase) stored.SetCase(LetterCase::Lower);
  Search(callback, stored, StringMatchMethod::Exact, 0, true, nullptr, 0, attributes);
}

std::vector<uint64_t> CType1TextIndex::FindKeyIds(const MString& key, const std::vector<String>* attributes,
                                                  const std::function<bool(uint64_t)>& filter) {
  std::vector<uint64_t> ids;
  FindKeyIds(
      [&](uint64_t id) {
        if (!filter || filter(id)) ids.push_back(id);
      },
      key, attributes);
  return ids;
}

void CType1TextIndex::Search(const std::function<void(uint64_t)>& callback, const MString& key,
                             StringMatchMethod method, int errors, bool literal, const uint64_t* layers,
                             size_t layerCount, const std::vector<String>* attributes) {
  std::vector<uint16_t> attributeNumbers;
  const bool anyAttribute = !attributes || attributes->empty();
  if (!anyAttribute) {
    const auto add = [&attributeNumbers](size_t number) {
      if (number < KAnyUnit &&
          std::find(attributeNumbers.begin(), attributeNumbers.end(), number) == attributeNumbers.end())
        attributeNumbers.push_back(static_cast<uint16_t>(number));
    };
    for (const String& name : *attributes) {
      if (name.IsEmpty()) {
        add(0);
      } else if (name[name.Length() - 1] == '*') {
        const Text start = name.First(name.Length() - 1);
        for (size_t j = 0; j < m_attributeNames.size(); j++)
          if (m_attributeNames[j].First(start.Length()) == start && m_attributeNames[j].Length() >= start.Length())
            add(j + 1);
      } else {
        const auto found = std::find(m_attributeNames.begin(), m_attributeNames.end(), name);
        if (found != m_attributeNames.end()) add(static_cast<size_t>(found - m_attributeNames.begin()) + 1);
      }
    }
    if (attributeNumbers.empty()) return;
  }

  // Whatever way the search ends, its nodes go with the search pool.
  struct TCleanUp {
    CType1TextIndex& index;
    ~TCleanUp() {
      index.m_search->Clear();
      index.m_searchPool->Reset();
    }
  } cleanUp{*this};
  m_searchPool->Reset();
  m_search->Prepare(key, method, errors, literal);
  const size_t layerPasses = layers ? layerCount : 1;
  const size_t attributePasses = anyAttribute ? 1 : attributeNumbers.size();
  for (size_t l = 0; l < layerPasses; l++) {
    if (layers && layers[l] >= KAnyUnit) continue;
    const uint16_t layer = layers ? static_cast<uint16_t>(layers[l]) : KAnyUnit;
    for (size_t a = 0; a < attributePasses; a++) {
      m_search->SetLayerAndAttribute(layer, anyAttribute ? KAnyUnit : attributeNumbers[a]);
      // Nothing of one pass is used by the next, so each starts with an
      // empty pool: what a search holds is bounded by one walk.
      m_search->Clear();
      m_searchPool->Reset();
      m_search->RunPass(callback);
      if (m_stop) return;
    }
  }
}

std::vector<uint64_t> CType1TextIndex::FindObjectIds(const MString& text, StringMatchMethod method,
                                                     const uint64_t* layers, size_t layerCount,
                                                     const std::vector<String>* attributes,
                                                     const std::function<bool(uint64_t)>& filter) {
  std::vector<uint64_t> ids;
  FindObjectIds(
      [&](uint64_t id) {
        if (!filter || filter(id)) ids.push_back(id);
      },
      text, method, layers, layerCount, attributes);
  return ids;
}

}  // namespace VeldspireCore
