// The VDM1 writer: big-endian fields laid out as the reader expects them.
#include "support/veldspire_vdm1_writer.h"

#include <cmath>
#include <stdexcept>

#include "support/veldspire_stream_fixtures.h"

namespace VeldspireTest {

namespace {

// Big-endian byte output.
class Bytes {
 public:
  void U8(uint32_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
  void Position(uint64_t v, int width) {
    // A value too large for the field is refused rather than cut: 0x100000000 throws at width 4
    // but fits width 5, which holds values below 2^40.
    if (width == 5 ? v >> 40 : v >> 32) throw std::logic_error("position does not fit its width");
    Put(v, width);
  }
  // One length byte, or 255 and a 4-byte length for 255 bytes and more.
  void String(const std::string& text) {
    // A text of 254 bytes takes 255 in all, one of 255 bytes takes 260. LayerTable repeats this
    // rule when it works out sizes, so the two must change together.
    if (text.size() < 255) {
      U8(static_cast<uint32_t>(text.size()));
    } else {
      U8(255);
      U32(static_cast<uint32_t>(text.size()));
    }
    Append(text.data(), text.size());
  }
  void Append(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + length);
  }
  void Append(const std::vector<uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
  size_t Size() const { return m_bytes.size(); }
  // Moves the buffer out, so this is the last call on the object.
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  void Put(uint64_t v, int count) {
    // The most significant byte goes first: 0x0102 with a count of 2 gives 01, then 02. Bits above
    // the count are dropped without an error.
    for (int i = count - 1; i >= 0; i--) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> m_bytes;
};

// Counts the child field, a split and a position for each child, the record count and the records.
// Two children at width 4 without records give 2 + 16 + 4 = 22 bytes. It must match what WriteTree
// puts out, since child positions are computed from it.
size_t NodeHeaderSize(const Vdm1TreeNode& node, int width) {
  return 2 + node.children.size() * (4 + width) + 4 + node.records.size();
}

// Writes the node at `offset` (relative to the table) and then its
// children depth first; child offsets are relative to the table too.
void WriteTree(Bytes& out, const Vdm1TreeNode& node, uint64_t offset, int width) {
  // The field holds the number of children less one and 0 for a leaf, so a single child would read
  // as a leaf.
  if (node.children.size() == 1) throw std::logic_error("a node has no children or at least two");
  out.U16(node.children.empty() ? 0 : static_cast<uint32_t>(node.children.size() - 1));
  uint64_t next = offset + NodeHeaderSize(node, width);
  for (const auto& child : node.children) {
    out.I32(child.split);
    // A child without a node is stored as position 0 and takes no room. For a 22-byte header at
    // offset 100 and a first subtree of 30 bytes, the children are at 122 and 152.
    out.Position(child.node ? next : 0, width);
    if (child.node) next += child.node->TreeSize(width);
  }
  out.U32(node.recordCount);
  out.Append(node.records);
  // Starts again from the same place and advances by the same sizes as the loop above; otherwise
  // the stored positions would miss the nodes.
  next = offset + NodeHeaderSize(node, width);
  for (const auto& child : node.children) {
    if (!child.node) continue;
    WriteTree(out, *child.node, next, width);
    next += child.node->TreeSize(width);
  }
}

}  // namespace

Vdm1TreeNode Vdm1TreeNode::Leaf(uint32_t count, std::vector<uint8_t> bytes) {
  Vdm1TreeNode node;
  node.recordCount = count;
  node.records = std::move(bytes);
  return node;
}

// Covers the node and everything below it, which is the distance from one sibling to the next in
// WriteTree.
size_t Vdm1TreeNode::TreeSize(int width) const {
  size_t size = NodeHeaderSize(*this, width);
  for (const auto& child : children)
    if (child.node) size += child.node->TreeSize(width);
  return size;
}

// Gives the absolute position of the first table of the type in file order, or -1 if there is
// none.
int64_t Vdm1File::TablePosition(uint16_t type) const {
  for (const auto& table : tables)
    if (table.first == type) return table.second;
  return -1;
}

std::unique_ptr<VeldspireCore::InputStream> Vdm1File::Stream(size_t runLength) const {
  return std::make_unique<ChunkedInputStream>(bytes, runLength);
}

std::vector<uint8_t> Vdm1Writer::GlobalTable() const {
  const Vdm1Global& g = *global;
  Bytes out;
  out.U8(g.firstByte);
  out.String(g.name);
  out.String(g.copyright);
  out.U16(g.engineVersion);
  out.U16(g.engineBuild);
  out.I32(g.extent.min_x);
  out.I32(g.extent.min_y);
  out.I32(g.extent.max_x);
  out.I32(g.extent.max_y);
  out.U32(0xA5A5A5A5);  // ignored
  out.U8(g.pointFormat);
  out.U8(0x5A);  // ignored
  out.U8(g.xAxisRight);
  out.U8(g.yAxisUp);
  // Version 8.3 and later 8.x store degrees in units of 1/2097152, rounded; others from 4.2 on use
  // 1/65536, cut towards zero; 4.0 and 4.1 store none. So 0.3 degrees becomes 629146 in the first
  // form and 19660 in the second.
  if (majorVersion == 8 && minorVersion >= 3) {
    for (int i = 0; i < 16; i++) out.U8(0xEE);  // ignored
    for (double d : g.degrees) out.I32(static_cast<int32_t>(std::lround(d * 2097152.0)));
  } else if (majorVersion > 4 || minorVersion >= 2) {
    for (double d : g.degrees) out.I32(static_cast<int32_t>(d * 65536.0));
  }
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::LayerTable() const {
  const int width = Width();
  // First pass: the size of the entries, which the data follow.
  size_t entries = 2;
  for (const Vdm1Layer& layer : layers) {
    // Name with its length prefix, position, and one byte for the attribute count. A lone layer
    // "roads" without attributes at width 4 takes 1 + 5 + 4 + 1 = 11 bytes, so its tree starts at
    // 2 + 11 = 13.
    entries += (layer.name.size() < 255 ? 1 : 5) + layer.name.size() + width + 1;
    for (const auto& a : layer.attributes) entries += (a.name.size() < 255 ? 1 : 5) + a.name.size() + 1 + 4;
  }
  std::vector<uint64_t> offsets;
  uint64_t next = entries;
  for (const Vdm1Layer& layer : layers) {
    offsets.push_back(layer.data ? next : 0);
    if (layer.data) next += layer.data->TreeSize(width);
  }
  // Second pass: the bytes.
  Bytes out;
  out.U16(static_cast<uint32_t>(layers.size()));
  for (size_t i = 0; i < layers.size(); i++) {
    out.String(layers[i].name);
    out.Position(offsets[i], width);
    out.U8(static_cast<uint32_t>(layers[i].attributes.size()));
    for (const auto& a : layers[i].attributes) {
      out.String(a.name);
      out.U8(a.type);
      out.U32(a.value);
    }
  }
  // WriteTree only computes with the offset and does not seek, so the trees must be appended in
  // the order in which the offsets were given out.
  for (size_t i = 0; i < layers.size(); i++)
    if (layers[i].data) WriteTree(out, *layers[i].data, offsets[i], width);
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::LowResolutionTable() const {
  const int width = Width();
  const size_t count = layers.size();
  // Eight bytes per layer, the level count, then for each level its threshold and one entry per
  // layer. Two layers and one level at width 4 give 16 + 1 + 20 = 37, where the first tree starts.
  size_t header = count * 8 + 1 + levels.size() * (4 + count * (4 + width));
  std::vector<uint64_t> offsets;
  uint64_t next = header;
  for (const Vdm1Level& level : levels) {
    // Entries carry no layer name and are matched to layers by their place, and the header size
    // above counts on a full set.
    if (level.layers.size() != count) throw std::logic_error("a level names every layer");
    for (const auto& data : level.layers) {
      offsets.push_back(data.data ? next : 0);
      if (data.data) next += data.data->TreeSize(width);
    }
  }
  Bytes out;
  for (const Vdm1Layer& layer : layers) {
    out.I32(layer.scaleThreshold);
    out.U32(layer.contentFlags);
  }
  out.U8(static_cast<uint32_t>(levels.size()));
  size_t k = 0;
  for (const Vdm1Level& level : levels) {
    out.I32(level.scaleThreshold);
    for (const auto& data : level.layers) {
      out.U32(data.contentFlags);
      out.Position(offsets[k++], width);
    }
  }
  k = 0;
  for (const Vdm1Level& level : levels)
    for (const auto& data : level.layers) {
      if (data.data) WriteTree(out, *data.data, offsets[k], width);
      // Counted for missing data too, because the offsets hold a 0 for it; skipping it would pair
      // later trees with the wrong offsets.
      k++;
    }
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::ProjectionTable() const {
  const Vdm1Projection& p = *projection;
  Bytes out;
  out.U32(p.type);
  // Types outside 4 to 10 consist of the type alone. Types 4, 8 and 9 have the parameter block and
  // nothing after it.
  if (p.type < 4 || p.type > 10) return out.Take();
  // The parameter block, which readers skip.
  for (uint32_t word : {65536u, 0u, 0u, 65536u, 7u, 11u, 111319u, 181u}) out.U32(word);
  switch (p.type) {
    case 5:
      out.U8(p.zone);
      out.U8(p.hemisphere);
      out.U8(p.ellipsoid);
      break;
    case 6:
    case 7:
      out.I32(p.centralMeridian);
      break;
    case 10:
      // Ended by a NUL instead of preceded by its length, unlike the texts of the other tables.
      out.Append(p.text.data(), p.text.size());
      out.U8(0);
      break;
    default:
      break;
  }
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::StringTable() const {
  const int width = Width();
  Bytes texts;
  std::vector<uint64_t> offsets;
  // The texts follow the count and the positions, and are gathered in a buffer of their own to
  // learn where each begins. For "ab" and "c" at width 4 they start at 12 and 15.
  const uint64_t start = 4 + strings->size() * width;
  for (const std::string& text : *strings) {
    offsets.push_back(start + texts.Size());
    texts.String(text);
  }
  Bytes out;
  out.U32(static_cast<uint32_t>(strings->size()));
  for (uint64_t offset : offsets) out.Position(offset, width);
  out.Append(texts.Take());
  return out.Take();
}

// Each palette is preceded by its own length and no positions are stored, so finding one means
// walking past those before it.
std::vector<uint8_t> Vdm1Writer::PaletteTable() const {
  Bytes out;
  out.U32(static_cast<uint32_t>(palettes->size()));
  for (const auto& palette : *palettes) {
    out.U32(static_cast<uint32_t>(palette.size()));
    for (uint32_t colour : palette) out.U32(colour);
  }
  return out.Take();
}

Vdm1File Vdm1Writer::Write() const {
  // First pass: the table bodies in file order.
  std::vector<Vdm1RawTable> tables;
  if (global) tables.push_back({0, GlobalTable()});
  if (layerTable) tables.push_back({1, LayerTable()});
  if (lowResolutionTable) tables.push_back({6, LowResolutionTable()});
  if (projection) tables.push_back({4, ProjectionTable()});
  if (strings) tables.push_back({5, StringTable()});
  if (palettes) tables.push_back({7, PaletteTable()});
  for (const Vdm1RawTable& table : extraTables) tables.push_back(table);

  // Second pass: header, directory and absolute positions.
  const int width = Width();
  Bytes out;
  out.Append("VDm1", 4);
  out.U16(majorVersion);
  out.U16(minorVersion);
  // The width byte and the flags depend on the version, so the directory's position is taken from
  // the bytes written so far.
  if (majorVersion != 4) out.U8(positionWidth);
  if (majorVersion >= 7) out.U32(flags);
  Vdm1File file;
  file.directoryPosition = static_cast<int64_t>(out.Size());
  // Positions here count from the start of the file, unlike those inside the tables. Version 8.3
  // has a 13-byte header; with two tables at width 4 the first body is at 13 + 2 + 12 = 27.
  uint64_t position = out.Size() + 2 + tables.size() * (2 + width);
  for (const Vdm1RawTable& table : tables) {
    file.tables.emplace_back(table.type, static_cast<int64_t>(position));
    position += table.bytes.size();
  }
  out.U16(static_cast<uint32_t>(tables.size()));
  for (size_t i = 0; i < tables.size(); i++) {
    // Reversing affects just the order of the directory entries. The bodies and file.tables stay
    // in file order, and each entry keeps its own position.
    const auto& entry = file.tables[reverseDirectory ? tables.size() - 1 - i : i];
    out.U16(entry.first);
    out.Position(static_cast<uint64_t>(entry.second), width);
  }
  for (const Vdm1RawTable& table : tables) out.Append(table.bytes);
  file.bytes = out.Take();
  return file;
}

// The records are filler, not real objects: the first layer's bytes are all 1, the second's all 2,
// which tells layers apart by content. Three records of 10 bytes give a leaf of count 3 with 30
// bytes.
Vdm1Writer SimpleVdm1Writer(const std::vector<std::string>& layerNames, uint32_t records, size_t bytesPerRecord) {
  Vdm1Writer writer;
  uint8_t fill = 1;
  for (const std::string& name : layerNames) {
    Vdm1Layer layer;
    layer.name = name;
    layer.data = Vdm1TreeNode::Leaf(records, std::vector<uint8_t>(records * bytesPerRecord, fill++));
    writer.layers.push_back(std::move(layer));
  }
  return writer;
}

}  // namespace VeldspireTest
