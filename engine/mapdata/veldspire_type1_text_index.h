// CType1TextIndex: the character tree of a VDM1 file (a radix tree with text
// fragments on its nodes) that lists, under each key, the file positions of
// the objects indexed by it. A key is the object's layer index, the
// attribute number (0 for the label) and the text (lower-cased in the text
// index and in street indexes of files before 8.2). The street index keys
// streets by their packed ids and lists the places they lie in. The upper
// levels are read when the index is made; deeper nodes are read while a
// search reaches them and dropped when it ends.
//
// The tree comes from outside: every count, length and child position is
// checked against the table before anything is allocated, a node reached
// twice in one walk (a cycle, or nodes shared between branches) and nodes
// that overlap make the index corrupt (KErrorCorrupt), and the walks keep
// their own stacks, so no tree can make a search recurse, loop or grow
// without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

class InputStream;

// Whether search terms are lower-cased before matching (the text index) or
// used as given.
enum class TextIndexSearchTermFormat : int { AsGiven = 0, LowerCase = 1 };

class CType1TextIndex {
 public:
  // One node: its text fragment, the object ids listed at it and its
  // children (file positions, or indices into the preloaded nodes). The
  // arrays of preloaded nodes are held; those of nodes read during a search
  // stay in the file (ids and children null) and are read as they are
  // needed, so that passing a node costs the same however much it lists.
  struct IndexNode {
    const uint16_t* text = nullptr;
    const uint64_t* ids = nullptr;
    const uint64_t* children = nullptr;
    int64_t position = 0;
    int64_t idsAt = 0;
    int64_t childrenAt = 0;
    uint32_t textLength = 0;
    uint32_t idCount = 0;
    uint32_t childCount = 0;
    // The stored value (the size of the node's subtree); absent: KNoValue.
    uint32_t value = KNoValue;
    bool childrenPreloaded = false;
  };
  static constexpr uint32_t KNoValue = 0xFFFFFFFF;

  // Reads the index at the stream's position; the table ends at tableEnd.
  // The stream is copied, so later node reads never move it. A preload
  // depth below 1 means 3.
  CType1TextIndex(InputStream& stream, int64_t tableEnd, int preloadDepth, TextIndexSearchTermFormat format);
  CType1TextIndex(const CType1TextIndex&) = delete;
  CType1TextIndex& operator=(const CType1TextIndex&) = delete;
  ~CType1TextIndex();

  // Calls back with the id of every object listed at a node that matches
  // the text under the method. Null layers: any layer; a null or empty
  // attribute list: the label and every attribute ("" names the label, a
  // name ending in '*' every indexed name beginning with the rest). One
  // search at a time: the callback may end it with Stop but must not start
  // another.
  void FindObjectIds(const std::function<void(uint64_t)>& callback, const MString& text, StringMatchMethod method,
                     const uint64_t* layers, size_t layerCount, const std::vector<String>* attributes);
  // The same, gathering the ids that the filter (when given) accepts.
  std::vector<uint64_t> FindObjectIds(const MString& text, StringMatchMethod method, const uint64_t* layers,
                                      size_t layerCount, const std::vector<String>* attributes,
                                      const std::function<bool(uint64_t)>& filter = nullptr);
  // Calls back with the ids listed under exactly this key, in any layer and
  // under the named attributes (null or empty: any): a key of binary units
  // such as a packed object id (IdToString), lower-cased first when the
  // index's terms are. Its units are compared as they are: none stands for
  // any unit or for padding, so that a key matches only itself.
  void FindKeyIds(const std::function<void(uint64_t)>& callback, const MString& key,
                  const std::vector<String>* attributes);
  // The same, gathering the ids that the filter (when given) accepts.
  std::vector<uint64_t> FindKeyIds(const MString& key, const std::vector<String>* attributes,
                                   const std::function<bool(uint64_t)>& filter = nullptr);
  // Ends the current search: no further id is passed.
  void Stop() noexcept { m_stop = true; }

  const std::vector<String>& AttributeNames() const noexcept { return m_attributeNames; }
  size_t PreloadedNodeCount() const noexcept { return m_preloaded.size(); }

 private:
  class TPool;
  class TPositionSet;
  class TSearch;
  friend class TSearch;

  // Runs the passes of one search over the layers and the attributes'
  // numbers for the prepared key.
  void Search(const std::function<void(uint64_t)>& callback, const MString& key, StringMatchMethod method, int errors,
              bool literal, const uint64_t* layers, size_t layerCount, const std::vector<String>* attributes);
  // Reads the node at the position, its text into the pool and, with
  // `arrays`, its ids and children too. The bytes it takes are taken from
  // the budget; a node outside the table, counts that do not fit in it or a
  // spent budget are KErrorCorrupt.
  IndexNode ReadNode(int64_t position, bool isRoot, bool arrays, TPool& pool, int64_t& budget);
  // Reads a node met during a search straight from the stream's current
  // run when the run holds all of it; false (nothing stored) otherwise.
  bool ParseInRun(IndexNode& node, TPool& pool);
  // Converts a node's UTF-8 text into the pool; returns its length.
  size_t StoreText(const uint8_t* bytes, size_t length, TPool& pool, const uint16_t*& text);
  // The first unit of the text of the node at the position; -1 when the
  // text is empty.
  int FirstUnit(uint64_t position);
  // The child's file position or preloaded index.
  uint64_t Child(const IndexNode& node, uint32_t child);
  // The bytes of the table from the position on; 0 at or past its end
  // (where a count that straddles the end leaves the stream).
  uint64_t BytesLeft(int64_t position) const noexcept {
    return position < m_tableEnd ? static_cast<uint64_t>(m_tableEnd - position) : 0;
  }
  // Reads a length-prefixed string of the table into m_bytes; returns its
  // length.
  size_t ReadTextBytes();
  // Reads the children of the node `depth` levels down into the preloaded
  // list; a node met twice makes the index corrupt.
  void Preload(IndexNode& parent, int depth, TPositionSet& visited, int64_t& budget);

  std::unique_ptr<InputStream> m_stream;
  int64_t m_tableStart = 0;
  int64_t m_tableEnd = 0;
  TextIndexSearchTermFormat m_format;
  bool m_hasValues = false;
  std::vector<String> m_attributeNames;
  std::vector<IndexNode> m_preloaded;
  IndexNode m_root;
  std::unique_ptr<TPool> m_constructorPool;
  std::unique_ptr<TPool> m_searchPool;
  std::unique_ptr<TSearch> m_search;
  std::vector<uint8_t> m_bytes;
  String m_text;
  bool m_stop = false;
};

}  // namespace VeldspireCore
