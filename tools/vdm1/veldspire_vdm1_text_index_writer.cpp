// The text and street indexes of the test VDM1 writer: character trees
// over the word starts of the indexed texts and over the streets' packed
// ids, laid out once the records' positions are known.
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "base/veldspire_char.h"
#include "base/veldspire_string.h"
#include "find/veldspire_object_id_text.h"
#include "vdm1/veldspire_vdm1_writer.h"
#include "vdm1/veldspire_vdm1_writer_parts.h"

namespace VeldspireTest {

using Vdm1Parts::Bytes;
using Vdm1Parts::LayerDataOffsets;
using Vdm1Parts::NodeHeaderSize;

namespace {

// The position of every tagged record of a tree whose node lies at
// `offset`, laid out as WriteTree lays it out.
void TaggedRecordPositions(const Vdm1TreeNode& node, uint64_t offset, int width,
                           std::unordered_map<int32_t, uint64_t>& positions) {
  // NodeHeaderSize includes the node's own records, which come last in it, so taking their size
  // off gives the position of the first record.
  const uint64_t start = offset + NodeHeaderSize(node, width) - node.records.size();
  // A node whose records are not all tagged adds no positions; an index entry naming one of them
  // makes ObjectId throw.
  if (node.tags.size() == node.recordCount) {
    size_t at = 0;
    for (int32_t tag : node.tags) {
      if (at + 4 > node.records.size()) throw std::logic_error("tagged records must be whole");
      positions[tag] = start + at;
      // Each record opens with its size, high byte first, counted from the record's own start: 00
      // 00 00 20 puts the next record 32 bytes on.
      at += (size_t(node.records[at]) << 24) | (size_t(node.records[at + 1]) << 16) |
            (size_t(node.records[at + 2]) << 8) | node.records[at + 3];
    }
  }
  // The children follow the records one after another, each taking the size of its whole subtree.
  // An empty child slot takes no space.
  uint64_t next = offset + NodeHeaderSize(node, width);
  for (const auto& child : node.children) {
    if (!child.node) continue;
    TaggedRecordPositions(*child.node, next, width, positions);
    next += child.node->TreeSize(width);
  }
}

// The UTF-8 bytes of UTF-16 units, each unit taken as a code point.
std::string UnitsToUtf8(const char16_t* units, size_t count) {
  // The tree splits keys between any two units, even inside a surrogate pair, so a node's text may
  // hold half a pair and has to be encoded unit by unit.
  std::string out;
  for (size_t i = 0; i < count; i++) Vdm1Parts::AppendUnitUtf8(out, units[i]);
  return out;
}

bool IsWordSeparator(uint16_t unit) {
  return unit == '\'' || unit == '-' || unit == '/' || unit == ':' || VeldspireCore::Char(unit).IsWhitespace();
}

// The character tree: the keys sorted, and the nodes made from them depth
// first, so that node numbers are the written order.
class TIndexTree {
 public:
  // A node does not own its text: key, textStart and textLength name a slice of an entry's key.
  // The entries listed at it are likewise a range of the sorted entries, so both hold only while
  // m_entries is unchanged after Build.
  struct Node {
    size_t key = 0;  // an entry whose key holds the node's text
    size_t textStart = 0;
    size_t textLength = 0;
    size_t idBegin = 0;  // the entries listed at the node
    size_t idEnd = 0;
    size_t childBegin = 0;  // into m_children
    size_t childEnd = 0;
    // Counts the entries listed here and at every node below, so an object reached by several keys
    // counts once for each.
    uint64_t subtreeIds = 0;
    size_t parent = 0;
    size_t depth = 0;
  };

  void Add(const std::u16string& key, uint64_t id) { m_entries.push_back({key, id}); }

  // Sorting brings keys with a common beginning together, so each subtree covers one unbroken
  // range of entries. Removing duplicates keeps an id from being listed twice under the same key.
  // The keys "elm", "elms" and "oak" give a root with the children "elm" and "oak", and "s" below
  // "elm".
  void Build() {
    std::sort(m_entries.begin(), m_entries.end());
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end()), m_entries.end());
    m_nodes.clear();
    m_children.clear();
    BuildNode(0, m_entries.size(), 0, 0, 0, 0);
  }

  const std::vector<Node>& Nodes() const { return m_nodes; }
  const char16_t* Text(const Node& node) const {
    // The root of an empty tree has no entry to point into, so an empty text must not touch
    // m_entries.
    return node.textLength ? m_entries[node.key].key.data() + node.textStart : u"";
  }
  uint64_t Id(size_t entry) const { return m_entries[entry].id; }
  size_t Child(size_t i) const { return m_children[i]; }

 private:
  struct Entry {
    std::u16string key;
    uint64_t id;
    bool operator<(const Entry& other) const { return key != other.key ? key < other.key : id < other.id; }
    bool operator==(const Entry& other) const { return key == other.key && id == other.id; }
  };

  // The node for the entries [low, high), which share their first `depth`
  // units, its own text being the last `length` of them.
  size_t BuildNode(size_t low, size_t high, size_t depth, size_t length, size_t parent, size_t level) {
    // The node takes its number before its children do, but is filled in a local and stored at the
    // end: the recursion grows m_nodes, and a reference into it could dangle.
    const size_t index = m_nodes.size();
    m_nodes.emplace_back();
    Node node;
    node.key = low < m_entries.size() ? low : 0;
    node.textStart = depth - length;
    node.textLength = length;
    node.parent = parent;
    node.depth = level;
    node.idBegin = low;
    // A key that ends at this depth sorts before its longer continuations, so the entries listed
    // here are the first of the range.
    size_t i = low;
    while (i < high && m_entries[i].key.size() == depth) i++;
    node.idEnd = i;
    node.subtreeIds = i - low;
    std::vector<size_t> children;
    while (i < high) {
      const char16_t first = m_entries[i].key[depth];
      size_t j = i;
      while (j < high && m_entries[j].key[depth] == first) j++;
      const std::u16string& a = m_entries[i].key;
      const std::u16string& b = m_entries[j - 1].key;
      // In sorted order, what the first and last keys of a group share is shared by all between
      // them, so comparing these two is enough. It starts at 1 because the group already agrees on
      // one unit, which also makes each level deeper and ends the recursion.
      size_t common = 1;
      while (depth + common < a.size() && depth + common < b.size() && a[depth + common] == b[depth + common]) common++;
      const size_t child = BuildNode(i, j, depth + common, common, index, level + 1);
      node.subtreeIds += m_nodes[child].subtreeIds;
      children.push_back(child);
      i = j;
    }
    // Added after the recursion, because the deeper calls append their own children to the same
    // list. Adding them one by one inside the loop would break up this node's range.
    node.childBegin = m_children.size();
    m_children.insert(m_children.end(), children.begin(), children.end());
    node.childEnd = m_children.size();
    m_nodes[index] = node;
    return index;
  }

  std::vector<Entry> m_entries;
  std::vector<Node> m_nodes;
  std::vector<size_t> m_children;
};

// Seven bits go into each byte, so 127 takes one byte and 128 two; zero still takes one. It has to
// agree with what Bytes::Varint writes, or IndexTable's final check throws.
size_t VarintSize(uint64_t v) {
  size_t size = 1;
  while (v >= 0x80) {
    v >>= 7;
    size++;
  }
  return size;
}

}  // namespace

// The label is attribute 0 and the names count from 1 in the order of indexedNames. With the names
// "name" and "ref", a label "Elm" followed by "ref=A1" gives "Elm" under 0 and "A1" under 2.
std::vector<Vdm1IndexedText> Vdm1IndexTexts(size_t layer, int32_t tag, const std::string& attributes,
                                            const std::vector<std::string>& indexedNames) {
  std::vector<Vdm1IndexedText> texts;
  size_t start = 0;
  for (bool label = true;; label = false) {
    const size_t end = std::min(attributes.find('\0', start), attributes.size());
    const std::string entry = attributes.substr(start, end - start);
    if (label) {
      if (!entry.empty()) texts.push_back({layer, tag, 0, entry, std::nullopt});
    } else {
      const size_t equals = entry.find('=');
      const std::string key = entry.substr(0, equals);
      const auto found = std::find(indexedNames.begin(), indexedNames.end(), key);
      // An entry without '=' or with an empty value gives no text. The first '=' ends the key, so
      // a value may contain more of them.
      if (equals != std::string::npos && found != indexedNames.end() && equals + 1 < entry.size())
        texts.push_back({layer, tag, static_cast<uint16_t>(found - indexedNames.begin() + 1), entry.substr(equals + 1),
                         std::nullopt});
    }
    if (end >= attributes.size()) break;
    start = end + 1;
  }
  return texts;
}

namespace {

// The positions of the tagged records of every layer, by layer and tag.
std::vector<std::unordered_map<int32_t, uint64_t>> RecordPositions(const std::vector<Vdm1Layer>& layers,
                                                                   int64_t layerTablePosition, int width) {
  // A layer without data keeps an empty map, so the result can be indexed by layer number. The
  // offsets count from the layer table, whose position is added to make them absolute.
  std::vector<std::unordered_map<int32_t, uint64_t>> records(layers.size());
  const std::vector<uint64_t> offsets = LayerDataOffsets(layers, width);
  for (size_t i = 0; i < layers.size(); i++)
    if (layers[i].data)
      TaggedRecordPositions(*layers[i].data, static_cast<uint64_t>(layerTablePosition) + offsets[i], width, records[i]);
  return records;
}

// The id of an object named by its layer and tag, or its raw id.
uint64_t ObjectId(const std::vector<std::unordered_map<int32_t, uint64_t>>& records, size_t layer, int32_t tag,
                  const std::optional<uint64_t>& rawId) {
  // A raw id is used as it stands, without looking at the layer or tag. Otherwise the id is the
  // record's position in the file.
  if (rawId) return *rawId;
  if (layer >= records.size()) throw std::logic_error("an index entry names no layer");
  const auto found = records[layer].find(tag);
  if (found == records[layer].end()) throw std::logic_error("an index entry names no tagged record");
  return found->second;
}

// The index table at `position`: the attribute names, then the tree's
// nodes, the root first and each node's children side by side before
// their own children, so that the children a search bisects lie together.
std::vector<uint8_t> IndexTable(const TIndexTree& tree, int64_t position, int width,
                                const std::vector<std::string>& attributeNames, bool values,
                                const Vdm1TextIndexDamage& damage, std::vector<Vdm1IndexNodeInfo>* nodeInfos) {
  const auto& nodes = tree.Nodes();
  // The number of children written for node n of the written order.
  std::vector<size_t> order;
  // Takes a number of the written order, as the damage tables do, while value below takes a number
  // of the tree. Raw child positions win over replaced children, and the writing pass must choose
  // in the same order for the sizes to agree.
  const auto childCount = [&](size_t n) {
    const auto raw = damage.childPositions.find(n);
    if (raw != damage.childPositions.end()) return raw->second.size();
    const auto replaced = damage.children.find(n);
    const auto& node = nodes[order[n]];
    return replaced != damage.children.end() ? replaced->second.size() : node.childEnd - node.childBegin;
  };
  const auto value = [&](size_t n) { return std::min<uint64_t>(nodes[n].subtreeIds, 0xFFFFFFFE); };

  order.push_back(0);
  std::vector<size_t> number(nodes.size(), 0);
  // A stack of nodes whose children are still to be placed. Children are pushed last first, so the
  // first is taken next: a root R with children A and B, where A has A1 and A2 and B has B1, is
  // written R, A, B, A1, A2, B1.
  std::vector<size_t> groups{0};
  while (!groups.empty()) {
    const size_t parent = groups.back();
    groups.pop_back();
    const size_t firstChild = order.size();
    for (size_t c = nodes[parent].childBegin; c < nodes[parent].childEnd; c++) order.push_back(tree.Child(c));
    // Children's groups follow in child order.
    for (size_t k = order.size(); k-- > firstChild;) groups.push_back(order[k]);
  }
  // The inverse of order: from a node's number in the tree to its number in the file.
  for (size_t n = 0; n < order.size(); n++) number[order[n]] = n;

  // First pass: the names and every node's size, then their positions.
  Bytes out;
  out.U32(static_cast<uint32_t>(attributeNames.size()));
  for (const std::string& name : attributeNames) out.String(name);
  std::vector<std::string> texts(nodes.size());
  std::vector<uint64_t> positions(nodes.size());
  // Parents are written before their children but hold their positions, so every size must be
  // known first. With 4-byte positions and no values, a leaf below the root with a 3-byte text and
  // one id takes 1 + 3 + 4 + 4 + 4 = 16 bytes.
  uint64_t next = static_cast<uint64_t>(position) + out.Size();
  for (size_t n = 0; n < order.size(); n++) {
    const auto& node = nodes[order[n]];
    texts[n] = UnitsToUtf8(tree.Text(node), node.textLength);
    positions[n] = next;
    next += (texts[n].size() < 255 ? 1 : 5) + texts[n].size() + 4 + (node.idEnd - node.idBegin) * width + 4 +
            childCount(n) * width + (n == 0 ? 4 : 0) + (values ? VarintSize(value(order[n])) : 0);
  }
  // Second pass: the nodes.
  for (size_t n = 0; n < order.size(); n++) {
    const auto& node = nodes[order[n]];
    out.String(texts[n]);
    const auto idCount = damage.idCounts.find(n);
    // A damaged count changes only the number stated. The ids that follow, and so the layout, stay
    // the same; the child count below works likewise.
    out.U32(idCount != damage.idCounts.end() ? idCount->second : static_cast<uint32_t>(node.idEnd - node.idBegin));
    for (size_t e = node.idBegin; e < node.idEnd; e++) out.Position(tree.Id(e), width);
    const auto children = damage.children.find(n);
    const auto count = damage.childCounts.find(n);
    out.U32(count != damage.childCounts.end() ? count->second : static_cast<uint32_t>(childCount(n)));
    const auto raw = damage.childPositions.find(n);
    // Raw positions are written unchecked, while replaced children are node numbers of the written
    // order, and at() throws for a number that does not exist.
    if (raw != damage.childPositions.end()) {
      for (uint64_t child : raw->second) out.Position(child, width);
    } else if (children != damage.children.end()) {
      for (size_t child : children->second) out.Position(positions.at(child), width);
    } else {
      for (size_t c = node.childBegin; c < node.childEnd; c++) out.Position(positions[number[tree.Child(c)]], width);
    }
    // The root alone carries this word, which tells whether each node ends with a value. The first
    // pass counts its 4 bytes for node 0.
    if (n == 0) out.U32(values ? 0xFFFFFFFF : 0);
    if (values) out.Varint(value(order[n]));
    // The infos are appended in written order, with parents given as written numbers; the root
    // names itself, 0, as its parent.
    if (nodeInfos) {
      Vdm1IndexNodeInfo info;
      info.position = static_cast<int64_t>(positions[n]);
      info.parent = number[node.parent];
      info.depth = node.depth;
      info.text.assign(tree.Text(node), node.textLength);
      for (size_t e = node.idBegin; e < node.idEnd; e++) info.ids.push_back(tree.Id(e));
      nodeInfos->push_back(std::move(info));
    }
  }
  // Ties the two passes together: a change to what a node holds must be made in the size sum as
  // well as here, or this throws.
  if (static_cast<uint64_t>(position) + out.Size() != next) throw std::logic_error("index laid out wrongly");
  return out.Take();
}

}  // namespace

std::vector<uint8_t> Vdm1Writer::TextIndexTable(int64_t position, int64_t layerTablePosition,
                                                std::vector<Vdm1IndexNodeInfo>* nodeInfos) const {
  const Vdm1TextIndex& index = *textIndex;
  const auto records = RecordPositions(layers, layerTablePosition, Width());
  TIndexTree tree;
  for (const Vdm1IndexedText& text : index.texts) {
    const uint64_t id = ObjectId(records, text.layer, text.tag, text.rawId);
    // Lower-casing comes before the split into units, so the word starts are found in the very
    // text that is stored.
    VeldspireCore::String lower(text.text);
    lower.SetCase(VeldspireCore::LetterCase::Lower);
    const std::u16string units = lower.CreateUtf16String();
    // Each key opens with the layer and attribute numbers as two units, which keeps the texts of
    // each pair in a branch of their own.
    const std::u16string head{static_cast<char16_t>(text.layer), static_cast<char16_t>(text.attribute)};
    // Each key runs from a word start to the end of the text, not just to the end of the word, so
    // a search can go on into the next words: "Saint-Denis Road" gives "saint-denis road", "denis
    // road" and "road". A text of separators alone gives no key.
    for (size_t start = 0; start < units.size(); start++) {
      const bool wordStart = !IsWordSeparator(units[start]) && (start == 0 || IsWordSeparator(units[start - 1]));
      if (wordStart) tree.Add(head + units.substr(start), id);
    }
  }
  tree.Build();
  return IndexTable(tree, position, Width(), index.attributeNames, index.values, index.damage, nodeInfos);
}

std::vector<uint8_t> Vdm1Writer::StreetIndexTable(int64_t position, int64_t layerTablePosition) const {
  const Vdm1StreetIndex& index = *streetIndex;
  const auto records = RecordPositions(layers, layerTablePosition, Width());
  // Files before 8.2 keep their terms lower-cased, the packed ids too.
  const bool lowerCase = majorVersion < 8 || (majorVersion == 8 && minorVersion < 2);
  TIndexTree tree;
  // The key is the street's id as text and the entry listed under it is the place's id, so looking
  // up a street leads to its places. Several places of one street gather at the same node.
  for (const Vdm1StreetIndexEntry& entry : index.entries) {
    VeldspireCore::String key =
        VeldspireCore::IdToString(ObjectId(records, entry.streetLayer, entry.streetTag, entry.streetId));
    if (lowerCase) key.SetCase(VeldspireCore::LetterCase::Lower);
    const std::u16string head{static_cast<char16_t>(entry.streetLayer), static_cast<char16_t>(entry.attribute)};
    tree.Add(head + key.CreateUtf16String(), ObjectId(records, entry.placeLayer, entry.placeTag, entry.placeId));
  }
  tree.Build();
  return IndexTable(tree, position, Width(), index.attributeNames, index.values, Vdm1TextIndexDamage(), nullptr);
}

}  // namespace VeldspireTest
