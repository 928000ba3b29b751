// The VDM1 writer: big-endian fields laid out as the reader expects them.
#include "vdm1/veldspire_vdm1_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/veldspire_string.h"
#include "vdm1/veldspire_chunked_input_stream.h"
#include "vdm1/veldspire_vdm1_writer_parts.h"

namespace VeldspireTest {

using Vdm1Parts::Bytes;
using Vdm1Parts::LayerDataOffsets;
using Vdm1Parts::NodeHeaderSize;
using VeldspireCore::MemoryOutputStream;

namespace {

// A count of a table's entries; more than its field holds are refused.
uint32_t CheckedCount(size_t count, uint32_t maximum, const char* what) {
  // A count equal to the maximum still passes, so a 16-bit field takes up to 65535 entries. The
  // check comes before the cast, which would otherwise silently drop high bits.
  if (count > maximum) throw std::logic_error(std::string("too many ") + what + " for the table");
  return static_cast<uint32_t>(count);
}

// Writes the node at `offset` (relative to the table) and then its
// children depth first; child offsets are relative to the table too.
void WriteTree(Bytes& out, const Vdm1TreeNode& node, uint64_t offset, int width) {
  // The count field below holds the number of children minus one, and 0 for a leaf. A single child
  // would also give 0 and could not be told from a leaf, so it is refused.
  if (node.children.size() == 1) throw std::logic_error("a node has no children or at least two");
  out.U16(node.children.empty() ? 0 : static_cast<uint32_t>(node.children.size() - 1));
  // The node's header size includes its records, so the first child's subtree starts right behind
  // them.
  uint64_t next = offset + NodeHeaderSize(node, width);
  for (size_t i = 0; i < node.children.size(); i++) {
    const auto& child = node.children[i];
    const auto replaced = node.childOffsetOverrides.find(i);
    out.I32(child.split);
    // An override changes only the number written here. The child's subtree is still laid out at
    // its computed place, so the rest of the table does not move. An entry without a node gets
    // offset 0.
    out.Position(replaced != node.childOffsetOverrides.end() ? replaced->second : child.node ? next : 0, width);
    // Advances by the whole subtree, since all of a child's descendants are written before its
    // next sibling.
    if (child.node) next += child.node->TreeSize(width);
  }
  out.U32(node.recordCount);
  out.Append(node.records);
  // Starts again from the same place and advances exactly as the loop above did. If the two loops
  // drifted apart, the offsets already written would point at the wrong bytes.
  next = offset + NodeHeaderSize(node, width);
  for (const auto& child : node.children) {
    if (!child.node) continue;
    WriteTree(out, *child.node, next, width);
    next += child.node->TreeSize(width);
  }
}

}  // namespace

// Returns the tree's bytes alone, with no padding in front. `offset` only shifts the child
// offsets, so the caller must place the result at that distance from the start of the table.
std::vector<uint8_t> Vdm1TreeBytes(const Vdm1TreeNode& root, uint64_t offset, int positionWidth) {
  Bytes out;
  WriteTree(out, root, offset, positionWidth);
  return out.Take();
}

// The count is stored as given and not compared with the bytes, and `tags` stays empty, so such a
// leaf adds nothing to a tag listing or a position map.
Vdm1TreeNode Vdm1TreeNode::Leaf(uint32_t count, std::vector<uint8_t> bytes) {
  Vdm1TreeNode node;
  node.recordCount = count;
  node.records = std::move(bytes);
  return node;
}

// Parent first, then the children in order, which is the order in which WriteTree emits their
// records.
void Vdm1TreeNode::AppendTagsInFileOrder(std::vector<int32_t>& out) const {
  out.insert(out.end(), tags.begin(), tags.end());
  for (const auto& child : children)
    if (child.node) child.node->AppendTagsInFileOrder(out);
}

// Must agree byte for byte with what WriteTree emits, because offsets of siblings and of later
// trees are computed from it before anything is written.
size_t Vdm1TreeNode::TreeSize(int width) const {
  size_t size = NodeHeaderSize(*this, width);
  for (const auto& child : children)
    if (child.node) size += child.node->TreeSize(width);
  return size;
}

// Works out where each tagged record lands without writing the tree, by walking the same layout as
// WriteTree. The positions count from wherever `offset` counts from. `recordSizes` needs an entry
// for each tag in the tree, since `at` throws std::out_of_range for a missing one.
std::map<int32_t, uint64_t> Vdm1TreeRecordPositions(const Vdm1TreeNode& root, uint64_t offset, int width,
                                                    const std::map<int32_t, size_t>& recordSizes) {
  std::map<int32_t, uint64_t> positions;
  std::vector<std::pair<const Vdm1TreeNode*, uint64_t>> stack{{&root, offset}};
  while (!stack.empty()) {
    // Children come off the stack last first, which does no harm because each entry carries its
    // own start offset.
    const auto [node, at] = stack.back();
    stack.pop_back();
    // The header size covers the records too, so taking their length off gives the position of the
    // first record.
    uint64_t next = at + NodeHeaderSize(*node, width) - node->records.size();
    for (const int32_t tag : node->tags) {
      positions[tag] = next;
      next += recordSizes.at(tag);
    }
    // After the loop over the tags, `next` has to be at the end of the node's records, where the
    // first child begins. That holds only if the tags cover the records in order and the given
    // sizes are exact.
    for (const auto& child : node->children) {
      if (!child.node) continue;
      stack.push_back({child.node.get(), next});
      next += child.node->TreeSize(width);
    }
  }
  return positions;
}

// Gives the first table of the type when there are several, and -1 when there is none.
int64_t Vdm1File::TablePosition(uint16_t type) const {
  for (const auto& table : tables)
    if (table.first == type) return table.second;
  return -1;
}

std::unique_ptr<VeldspireCore::InputStream> Vdm1File::Stream(size_t runLength) const {
  return std::make_unique<ChunkedInputStream>(bytes, runLength);
}

// Needs `global` to be set; Write calls it only then. The fields are written in sequence without
// offsets, so their order is the layout.
std::vector<uint8_t> Vdm1Writer::GlobalTable() const {
  const Vdm1Global& g = *global;
  Bytes out;
  out.U8(g.firstByte);
  out.String(g.name);
  out.String(g.copyright);
  out.U16(g.engineVersion);
  out.U16(g.engineBuild);
  out.I32(g.extent.minX);
  out.I32(g.extent.minY);
  out.I32(g.extent.maxX);
  out.I32(g.extent.maxY);
  out.U32(0xA5A5A5A5);  // ignored
  out.U8(g.pointFormat);
  out.U8(0x5A);  // ignored
  out.U8(g.xAxisRight);
  out.U8(g.yAxisUp);
  // From 8.3 on, 16 filler bytes come first and the degrees are scaled by 2^21 and rounded to the
  // nearest integer: 1.5 becomes 3145728.
  if (majorVersion == 8 && minorVersion >= 3) {
    for (int i = 0; i < 16; i++) out.U8(0xEE);  // ignored
    for (double d : g.degrees) out.I32(static_cast<int32_t>(std::lround(d * 2097152.0)));
  } else if (majorVersion > 4 || minorVersion >= 2) {
    // The older form scales by 2^16 and cuts toward zero: 2.5 becomes 163840. Versions 4.0 and 4.1
    // reach neither branch and end after the axis bytes.
    for (double d : g.degrees) out.I32(static_cast<int32_t>(d * 65536.0));
  }
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::LayerTable() const {
  const int width = Width();
  // First pass: where the data go, after the entries.
  const std::vector<uint64_t> offsets = LayerDataOffsets(layers, width);
  // Second pass: the bytes.
  Bytes out;
  out.U16(CheckedCount(layers.size(), 0xFFFF, "layers"));
  for (size_t i = 0; i < layers.size(); i++) {
    out.String(layers[i].name);
    // Counted from the start of this table, not of the file, so the table can be built before its
    // place in the file is known.
    out.Position(offsets[i], width);
    out.U8(CheckedCount(layers[i].attributes.size(), 0xFF, "attribute definitions of a layer"));
    for (const auto& a : layers[i].attributes) {
      out.String(a.name);
      out.U8(a.type);
      out.U32(a.value);
    }
  }
  // The trees follow in layer order without gaps. Each is written with the same offset that its
  // entry holds, so its inner child offsets agree with the entry.
  for (size_t i = 0; i < layers.size(); i++)
    if (layers[i].data) WriteTree(out, *layers[i].data, offsets[i], width);
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::LowResolutionTable() const {
  const int width = Width();
  const size_t count = layers.size();
  // 8 bytes per layer for threshold and flags, 1 for the level count, then per level 4 for its
  // threshold and 4 plus the width for each layer. Two layers, one level and width 4 give 16 + 1 +
  // 20 = 37, where the first tree starts.
  size_t header = count * 8 + 1 + levels.size() * (4 + count * (4 + width));
  std::vector<uint64_t> offsets;
  uint64_t next = header;
  for (const Vdm1Level& level : levels) {
    // The level entries carry no layer number and are matched by position, so a level must have
    // one entry for each layer, even for those without data.
    if (level.layers.size() != count) throw std::logic_error("a level names every layer");
    for (const auto& data : level.layers) {
      // Offset 0 marks a layer without data at this level. No tree can start there, because the
      // header takes up at least the level count.
      offsets.push_back(data.data ? next : 0);
      if (data.data) next += data.data->TreeSize(width);
    }
  }
  Bytes out;
  for (const Vdm1Layer& layer : layers) {
    out.I32(layer.scaleThreshold);
    out.U32(layer.contentFlags);
  }
  out.U8(CheckedCount(levels.size(), 0xFF, "low-resolution levels"));
  // `k` numbers the pairs of level and layer in the order in which the offsets were collected.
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
      // Advances for entries without data too, as they also have a slot in `offsets`.
      k++;
    }
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::ProjectionTable() const {
  const Vdm1Projection& p = *projection;
  Bytes out;
  out.U32(p.type);
  // Types outside 4 to 10 consist of the type word alone, without the parameter block.
  if (p.type < 4 || p.type > 10) return out.Take();
  // The parameter block, which readers skip.
  for (uint32_t word : {65536u, 0u, 0u, 65536u, 7u, 11u, 111319u, 181u}) out.U32(word);
  // Types 4, 8 and 9 add nothing after the parameter block.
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
      out.Append(p.text.data(), p.text.size());
      // The text has no length in front, so this zero byte ends it.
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
  // The texts begin after the 4-byte count and one offset per string: at 12 for two strings with
  // width 4.
  const uint64_t start = 4 + strings->size() * width;
  for (const std::string& text : *strings) {
    // The texts are collected in a buffer of their own, so its size before each append is that
    // string's distance from `start`.
    offsets.push_back(start + texts.Size());
    texts.String(text);
  }
  Bytes out;
  out.U32(static_cast<uint32_t>(strings->size()));
  for (uint64_t offset : offsets) out.Position(offset, width);
  out.Append(texts.Take());
  return out.Take();
}

std::vector<uint8_t> Vdm1Writer::PaletteTable() const {
  Bytes out;
  out.U32(static_cast<uint32_t>(palettes->size()));
  for (const auto& palette : *palettes) {
    out.U32(static_cast<uint32_t>(palette.size()));
    for (uint32_t colour : palette) out.U32(colour);
  }
  return out.Take();
}

// Builds the table bodies first, because the directory in front of them needs their sizes. Only
// the two indexes are filled in during the second pass, when the position of the layer table is
// known.
Vdm1File Vdm1Writer::Write() const {
  // First pass: the table bodies in file order.
  std::vector<Vdm1RawTable> tables;
  if (global) tables.push_back({0, GlobalTable()});
  if (layerTable) tables.push_back({1, LayerTable()});
  if (lowResolutionTable) tables.push_back({6, LowResolutionTable()});
  if (projection) tables.push_back({4, ProjectionTable()});
  if (strings) tables.push_back({5, StringTable()});
  if (palettes) tables.push_back({7, PaletteTable()});
  // Remembers where the placeholder goes. Without a text index this slot belongs to another table
  // or to none, so the loop below tests `textIndex` as well as the slot.
  const size_t indexSlot = tables.size();
  if (textIndex) tables.push_back({8, {}});
  const size_t streetSlot = tables.size();
  if (streetIndex) tables.push_back({19, {}});
  // Extra tables come last, so they do not move the slots noted above, and TablePosition still
  // finds a built table before an extra one of the same type.
  for (const Vdm1RawTable& table : extraTables) tables.push_back(table);

  // Second pass: header, directory and absolute positions. The indexes
  // refer to records by position, so they are laid out once the tables
  // before them are placed; their sizes do not depend on the positions.
  const int width = Width();
  Bytes out;
  out.Append("VDm1", 4);
  out.U16(majorVersion);
  out.U16(minorVersion);
  // A header of major version 4 has no width byte, and the flags word appears only from 7 on. Both
  // shift all that follows, which is why positions are taken from out.Size() and not from a
  // constant.
  if (majorVersion != 4) out.U8(positionWidth);
  if (majorVersion >= 7) out.U32(flags);
  Vdm1File file;
  file.directoryPosition = static_cast<int64_t>(out.Size());
  // The first body starts after the 2-byte table count and an entry of 2 bytes plus the width per
  // table. With a 13-byte header, three tables and width 4 that is 13 + 2 + 18 = 33.
  uint64_t position = out.Size() + 2 + tables.size() * (2 + width);
  for (size_t i = 0; i < tables.size(); i++) {
    // Finds only tables placed in earlier rounds. The layer table is pushed before both indexes,
    // so its position is known when their slots come up; the -1 of earlier rounds is not used.
    const int64_t layerTablePosition = layerTable ? file.TablePosition(1) : 0;
    if (textIndex && i == indexSlot)
      tables[i].bytes = TextIndexTable(static_cast<int64_t>(position), layerTablePosition, &file.indexNodes);
    if (streetIndex && i == streetSlot)
      tables[i].bytes = StreetIndexTable(static_cast<int64_t>(position), layerTablePosition);
    file.tables.emplace_back(tables[i].type, static_cast<int64_t>(position));
    // Must follow the index building above: a placeholder has size 0, and adding that would put
    // the following tables too early.
    position += tables[i].bytes.size();
  }
  out.U16(CheckedCount(tables.size(), 0xFFFF, "tables"));
  for (size_t i = 0; i < tables.size(); i++) {
    // Reversing changes only the order of the directory entries. The bodies stay in place, and
    // each entry keeps its own type and position.
    const auto& entry = file.tables[reverseDirectory ? tables.size() - 1 - i : i];
    out.U16(entry.first);
    out.Position(static_cast<uint64_t>(entry.second), width);
  }
  for (const Vdm1RawTable& table : tables) out.Append(table.bytes);
  file.bytes = out.Take();
  return file;
}

// Gives each layer a single leaf whose records are filled with one byte value: 1 for the first
// layer, 2 for the second and so on, so the data of different layers can be told apart. The value
// wraps, and the 256th layer gets 0.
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

namespace {

using VeldspireCore::Point;
using VeldspireCore::Rect;

// Record flags.
constexpr uint32_t KFlagDeltas = 0x04;
constexpr uint32_t KFlagInteger = 0x08;
constexpr uint32_t KFlagStrings = 0x10;
constexpr uint32_t KFlagMultiple = 0x20;
// With neither of the two count flags set, counts are one byte wide.
constexpr uint32_t KFlagCounts2 = 0x40;
constexpr uint32_t KFlagCounts4 = 0x80;

void Utf8(std::string& out, uint32_t c) {
  // The range 0xD800 to 0xDFFF holds surrogates, which are halves of a pair and not characters by
  // themselves.
  if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) throw std::logic_error("a reference must be one UTF-16 unit");
  Vdm1Parts::AppendUnitUtf8(out, c);
}

// Writes a count or end index in the record's width; one that the width
// cannot hold is refused instead of being cut to its low bytes.
void Count(Bytes& out, uint64_t v, int width) {
  if (v > Vdm1Parts::WidthMaximum(width)) throw std::logic_error("a count does not fit its width");
  if (width == 1)
    out.U8(static_cast<uint32_t>(v));
  else if (width == 2)
    out.U16(static_cast<uint32_t>(v));
  else
    out.U32(static_cast<uint32_t>(v));
}

// The counts and end indices that the record of the object holds.
std::vector<uint64_t> RecordCounts(const Vdm1Object& object) {
  // Arrays and single points hold no counts. The cases here must match the branches of
  // Vdm1ObjectRecord, or the width chosen from these numbers could be too small for what is
  // written.
  if (object.type == 3 || (object.type == 0 && !object.multiple)) return {};
  if (object.type == 0 || !object.multiple) {
    const size_t points = object.contours.empty() ? 0 : object.contours.front().size();
    return {object.countOverride ? *object.countOverride : points};
  }
  // The number of contours comes first, then for each contour the running total of points up to
  // its end. Contours of 4 and 3 points give 2, 4, 7.
  std::vector<uint64_t> counts{object.contours.size()};
  uint64_t end = 0;
  for (size_t i = 0; i < object.contours.size(); i++) {
    end += object.contours[i].size();
    // An override replaces the stored end index only; the running total goes on from the real
    // sizes.
    counts.push_back(i < object.endIndexOverride.size() ? object.endIndexOverride[i] : end);
  }
  return counts;
}

// The differences are taken in 64 bits, since two 32-bit coordinates can lie further apart than an
// int32_t holds.
bool StepFits(const Point& from, const Point& to) {
  const int64_t dx = int64_t(to.x) - from.x;
  const int64_t dy = int64_t(to.y) - from.y;
  return dx >= -32768 && dx <= 32767 && dy >= -32768 && dy <= 32767;
}

// Writes points absolute, or with deltas after the first point of the
// object; `first` carries the delta chain across contours.
void WritePoints(Bytes& out, const std::vector<Point>& points, bool deltas, bool& first, Point& last) {
  for (const Point& p : points) {
    if (!deltas || first) {
      out.I32(p.x);
      out.I32(p.y);
      first = false;
    } else {
      const int64_t dx = int64_t(p.x) - last.x;
      const int64_t dy = int64_t(p.y) - last.y;
      if (!StepFits(last, p)) throw std::logic_error("a delta must fit 16 bits");
      // Negative steps are stored in two's complement: -1 becomes 0xFFFF.
      out.U16(static_cast<uint32_t>(dx) & 0xFFFF);
      out.U16(static_cast<uint32_t>(dy) & 0xFFFF);
    }
    // Kept for absolute points too, because the first delta is measured from the absolute point
    // before it.
    last = p;
  }
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes) {
  // `size` goes in as the worst-case capacity and comes back as the length really used, to which
  // the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK)
    throw std::logic_error("compression failed");
  out.resize(size);
  return out;
}

void WriteArray(Bytes& out, const Vdm1ArrayData& a) {
  std::vector<uint8_t> data = a.values;
  if (a.kind == 1 && !a.storeAsGiven) {
    // Byte deltas: each byte minus the one before.
    uint8_t previous = 0;
    for (uint8_t& byte : data) {
      // The original value is kept aside because the byte is overwritten in place and the next
      // delta needs it. The difference wraps modulo 256: 10, 12, 11 become 10, 2, 255.
      const uint8_t value = byte;
      byte = static_cast<uint8_t>(value - previous);
      previous = value;
    }
  }
  // Comes after the delta step, so kind 1 compresses the deltas. With `storeAsGiven` the values go
  // out untouched, for data already in stored form.
  if ((a.kind == 1 || a.kind == 3) && !a.storeAsGiven) data = Compress(data);
  const bool paletted = a.kind == 2 || a.kind == 3;
  out.U32(a.kind);
  // Counts the stored bytes after compression, plus 4 for the palette index when there is one. The
  // value size, width and height are not included.
  out.U32(a.lengthOverride ? *a.lengthOverride : static_cast<uint32_t>(data.size() + (paletted ? 4 : 0)));
  out.I32(a.bytesPerValue);
  out.I32(a.width);
  out.I32(a.height);
  if (paletted) out.U32(a.paletteIndex);
  out.Append(data);
}

Rect StoredBounds(const Vdm1Object& object) {
  if (object.bounds) return *object.bounds;
  // Starts inside out, so that the first point sets all four sides.
  Rect box(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
  for (const auto& contour : object.contours)
    for (const Point& p : contour) {
      box.minX = std::min(box.minX, p.x);
      box.minY = std::min(box.minY, p.y);
      box.maxX = std::max(box.maxX, p.x);
      box.maxY = std::max(box.maxY, p.y);
    }
  // Still inside out means that there was no point at all, and a default Rect is used instead of
  // the extreme values.
  if (box.minX > box.maxX) return Rect();
  return box;
}

// A single point stores just its minimum corner; other objects store both corners.
bool FullBounds(const Vdm1Object& object) { return object.type != 0 || object.multiple; }

// Splits the rectangle into `entries` bands along one axis, hands each item that fits into a band
// to a child and keeps the rest in this node. An item is therefore stored once, in the deepest
// node whose band holds it whole.
Vdm1TreeNode BuildNode(std::vector<Vdm1Item> items, const Rect& rect, size_t leafSize, bool longer, int entries,
                       bool axis, int depth) {
  Vdm1TreeNode node;
  std::vector<std::vector<Vdm1Item>> bands(static_cast<size_t>(entries));
  std::vector<int32_t> splits;
  // With `longer` the longer side is split and a tie goes to y; otherwise the axis alternates from
  // one depth to the next.
  const bool byY = longer ? rect.Height() >= rect.Width() : axis;
  const int64_t lo = byY ? rect.minY : rect.minX;
  const int64_t hi = byY ? rect.maxY : rect.maxX;
  std::vector<Vdm1Item> stay;
  // The last condition leaves each band at least one unit wide. The depth limit ends the recursion
  // for items that keep landing together in one band, such as many identical ones.
  if (items.size() > leafSize && depth < 24 && hi - lo >= entries) {
    // Each split is the upper end of a band, and the last is set to `hi` itself. From 0 to 100
    // with three entries they are 33, 66 and 100.
    for (int i = 0; i < entries; i++)
      splits.push_back(static_cast<int32_t>(i + 1 == entries ? hi : lo + (hi - lo) * (i + 1) / entries));
    for (Vdm1Item& item : items) {
      const int64_t min = byY ? item.bounds.minY : item.bounds.minX;
      const int64_t max = byY ? item.bounds.maxY : item.bounds.maxX;
      bool placed = false;
      for (int i = 0; i < entries && !placed; i++) {
        const int64_t bandLo = i ? splits[static_cast<size_t>(i) - 1] : lo;
        // Both ends are inclusive, so an item that only touches a split still fits, and the lower
        // band is tried first. One that crosses a split, or reaches outside the rectangle, stays
        // in this node.
        if (min >= bandLo && max <= splits[static_cast<size_t>(i)]) {
          bands[static_cast<size_t>(i)].push_back(std::move(item));
          placed = true;
        }
      }
      if (!placed) stay.push_back(std::move(item));
    }
    // If no item fitted a band, children would bring nothing, so the node becomes a leaf. Nothing
    // is lost, as `stay` then holds all the items.
    if (stay.size() == items.size()) splits.clear();
  } else {
    stay = std::move(items);
  }
  if (!splits.empty()) {
    for (int i = 0; i < entries; i++) {
      // An empty band keeps its entry and split but gets no node, so the number of children is
      // always `entries` and WriteTree gives it offset 0.
      Vdm1TreeNode::Child child;
      child.split = splits[static_cast<size_t>(i)];
      auto& band = bands[static_cast<size_t>(i)];
      if (!band.empty()) {
        Rect bandRect = rect;
        const int32_t bandLo = i ? splits[static_cast<size_t>(i) - 1] : static_cast<int32_t>(lo);
        if (byY) {
          bandRect.minY = bandLo;
          bandRect.maxY = child.split;
        } else {
          bandRect.minX = bandLo;
          bandRect.maxX = child.split;
        }
        // The child gets the band as its rectangle, so its own splits divide just that part.
        child.node = std::make_shared<Vdm1TreeNode>(
            BuildNode(std::move(band), bandRect, leafSize, longer, entries, !axis, depth + 1));
      }
      node.children.push_back(std::move(child));
    }
  }
  // Records and tags are appended in the same order, which Vdm1TreeRecordPositions relies on to
  // match tags with positions.
  for (Vdm1Item& item : stay) {
    node.records.insert(node.records.end(), item.record.begin(), item.record.end());
    node.tags.push_back(item.tag);
  }
  node.recordCount = static_cast<uint32_t>(stay.size());
  return node;
}

}  // namespace

// A zero byte goes before each entry and none at the end: label "ab" with entries "c" and "d"
// gives 6 bytes. The result holds zero bytes, so its length must come from size().
std::string Vdm1Attributes(const std::string& label, const std::vector<std::string>& entries) {
  std::string text = label;
  for (const std::string& entry : entries) {
    text += '\0';
    text += entry;
  }
  return text;
}

// The box used to place the object in a tree, widened so that it is not flat: a single point at
// (5, 7) gives 5, 7, 6, 8. The record itself keeps the bounds before widening.
Rect Vdm1RecordBounds(const Vdm1Object& object) {
  Rect b = StoredBounds(object);
  if (!FullBounds(object)) return Rect(b.minX, b.minY, b.minX + 1, b.minY + 1);
  if (b.minX == b.maxX)
    b.maxX++;
  else if (b.minY == b.maxY)
    b.maxY++;
  return b;
}

// Takes the narrowest width that holds the largest count, since one width serves the whole record.
// Counts of 2, 4 and 300 need 2 bytes; an object without counts gets 1.
int Vdm1CountWidth(const Vdm1Object& object) {
  uint64_t largest = 0;
  for (uint64_t count : RecordCounts(object)) largest = std::max(largest, count);
  for (int width : {1, 2, 4})
    if (largest <= Vdm1Parts::WidthMaximum(width)) return width;
  throw std::logic_error("a count does not fit 4 bytes");
}

// Follows the chain from one contour into the next, as WritePoints does. The very first point is
// stored absolute and needs no check, so an object with no points passes.
bool Vdm1DeltasFit(const Vdm1Object& object) {
  const Point* last = nullptr;
  for (const auto& contour : object.contours)
    for (const Point& p : contour) {
      if (last && !StepFits(*last, p)) return false;
      last = &p;
    }
  return true;
}

std::vector<uint8_t> Vdm1ObjectRecord(const Vdm1Object& object) {
  // A count width of 0 means that the narrowest fitting one is chosen. A given width that is too
  // small is caught later by Count.
  const int countWidth = object.countWidth ? object.countWidth : Vdm1CountWidth(object);
  if (countWidth != 1 && countWidth != 2 && countWidth != 4) throw std::logic_error("counts are 1, 2 or 4 bytes wide");
  uint32_t flags = object.type & 3;
  if (object.deltas) flags |= KFlagDeltas;
  if (object.integerAttribute) flags |= KFlagInteger;
  if (object.attributes) flags |= KFlagStrings;
  if (object.multiple) flags |= KFlagMultiple;
  if (countWidth == 2) flags |= KFlagCounts2;
  if (countWidth == 4) flags |= KFlagCounts4;

  Bytes body;
  const Rect b = StoredBounds(object);
  body.I32(b.minX);
  body.I32(b.minY);
  if (FullBounds(object)) {
    body.I32(b.maxX);
    body.I32(b.maxY);
  }
  if (object.integerAttribute) body.U32(*object.integerAttribute);
  if (object.attributes) {
    std::string text = *object.attributes;
    // The references follow the text as a zero byte, '=' and one character each. The index is
    // raised by one so that index 0 becomes U+0001 and not another zero byte.
    if (!object.stringReferences.empty()) {
      text += '\0';
      text += '=';
      for (uint32_t index : object.stringReferences) Utf8(text, index + 1);
    }
    body.String(text);
  }
  // Declared outside the loop over the contours, so only the first point of the whole object is
  // absolute and later contours continue the deltas.
  bool first = true;
  Point last;
  if (object.type == 3) {
    WriteArray(body, object.array);
  } else if (object.type == 0 && !object.multiple) {
    // The point is the stored minimum corner.
  } else if (object.type == 0 || !object.multiple) {
    const std::vector<Point> none;
    const std::vector<Point>& points = object.contours.empty() ? none : object.contours.front();
    Count(body, object.countOverride ? *object.countOverride : points.size(), countWidth);
    WritePoints(body, points, object.deltas, first, last);
  } else {
    Count(body, object.contours.size(), countWidth);
    uint64_t end = 0;
    // All end indices are written before any point, and together with the contour count they must
    // be the same numbers that RecordCounts returns.
    for (size_t i = 0; i < object.contours.size(); i++) {
      end += object.contours[i].size();
      Count(body, i < object.endIndexOverride.size() ? object.endIndexOverride[i] : end, countWidth);
    }
    for (const auto& contour : object.contours) WritePoints(body, contour, object.deltas, first, last);
  }

  // The leading size counts itself and the flags byte, hence the 5: a body of 20 bytes is stored
  // as 25.
  if (5 + body.Size() > 0xFFFFFFFFu) throw std::logic_error("a record must be shorter than 4 GiB");
  Bytes out;
  out.U32(static_cast<uint32_t>(5 + body.Size()));
  out.U8(flags);
  out.Append(body.Take());
  return out.Take();
}

Vdm1Object Vdm1ShapedObject(int kind, int32_t x, int32_t y, int32_t size) {
  Vdm1Object o;
  switch (kind) {
    case 0:
      o.type = 0;
      o.contours = {{{x, y}}};
      break;
    case 1:
      o.type = 1;
      // The steps grow with `size`, and WritePoints throws for one that does not fit 16 bits.
      o.deltas = true;
      o.contours = {{{x, y}, {x + size, y + size / 2}, {x + size / 3, y + size}}};
      break;
    case 2:
      o.type = 2;
      o.multiple = true;
      o.contours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}},
                    {{x + 1, y + 1}, {x + 2, y + 1}, {x + 2, y + 2}}};
      break;
    default:
      o.type = 0;
      o.multiple = true;
      // A multipoint keeps all its points in one contour, because only the first contour is
      // written for type 0.
      o.contours = {{{x, y}, {x + size, y + 1}}};
      break;
  }
  return o;
}

Vdm1Item Vdm1MakeItem(int32_t tag, const Vdm1Object& object) {
  return Vdm1Item{tag, Vdm1RecordBounds(object), Vdm1ObjectRecord(object)};
}

Vdm1TreeNode Vdm1BuildTree(std::vector<Vdm1Item> items, const Rect& rect, size_t leafSize, bool splitLongerSide,
                           int entries) {
  // Checked here as WriteTree would refuse a node with one child. Without `splitLongerSide` the
  // root splits by y.
  if (entries < 2) throw std::logic_error("a node has no children or at least two");
  return BuildNode(std::move(items), rect, leafSize, splitLongerSide, entries, true, 0);
}

namespace {

// Appends the sub-table's route data for the router, then its route
// objects, if any, whose offset goes at `at`.
void WriteSubTableObjects(Bytes& sub, const Vdm1RouteSubTable& t, size_t at, int width) {
  sub.U32(0xDDDDDDDD);  // route data for the router
  if (!t.objects) return;
  const size_t objects = sub.Size();
  // The field at `at` was reserved as zero and is filled in only now, when the length of the route
  // data is known. Without objects it stays 0. The offset counts from the start of the sub-table.
  sub.PutAt(at, objects, width);
  WriteTree(sub, *t.objects, objects, width);
}

// The link of sub-table `i` of `count`, `size` bytes long: its own when
// given, else the next sub-table's offset, and 0 after the last.
uint64_t SubTableLink(const Vdm1RouteSubTable& t, size_t i, size_t count, size_t size) {
  // Sub-tables stand back to back and links count from the start of their own, so the size of one
  // is the offset of the next.
  return t.link ? *t.link : i + 1 < count ? size : 0;
}

}  // namespace

std::vector<uint8_t> Vdm1RouteTableCH(const std::vector<Vdm1RouteSubTable>& subTables, int width, bool tiled) {
  Bytes out;
  if (tiled) {
    // The first sub-table starts a few bytes past the value.
    out.U32(7);
    out.Pad(7, 0xCC);
  }
  for (size_t i = 0; i < subTables.size(); i++) {
    const Vdm1RouteSubTable& t = subTables[i];
    Bytes sub;
    // The short form is only its size and a zero object offset: 8 bytes with width 4.
    if (t.shortForm) {
      sub.U32(static_cast<uint32_t>(4 + width));
      sub.Position(0, width);
    } else {
      // Size and object offset are zero for now. The offset, at byte 4, is patched by
      // WriteSubTableObjects and the size, at byte 0, once the sub-table is complete.
      sub.U32(0);
      sub.Position(0, width);
      sub.Varint(t.linkKind);
      sub.String(t.profile);
      WriteSubTableObjects(sub, t, 4, width);
      // The link is the last field and counts toward the size, so its room is reserved before the
      // size is taken and its value is filled in afterwards.
      if (t.linkKind >= 2) sub.Position(0, width);
      const size_t size = sub.Size();
      sub.PutAt(0, size, 4);
      if (t.linkKind >= 2)
        sub.PutAt(size - static_cast<size_t>(width), SubTableLink(t, i, subTables.size(), size), width);
    }
    out.Append(sub.Take());
  }
  return out.Take();
}

Vdm1CHHeaderFields Vdm1CHRecordHeader(MemoryOutputStream& out, uint32_t version, const std::string& profileXml,
                                      int positionWidth) {
  // The rest of the header first, for the size that leads it.
  MemoryOutputStream rest;
  Vdm1CHPosition(rest, 0, positionWidth);
  rest.WriteUint(uint64_t(version));
  rest.WriteVdm1String(VeldspireCore::String(profileXml));
  if (version >= 2) Vdm1CHPosition(rest, 0, positionWidth);
  Vdm1CHHeaderFields fields;
  const size_t start = out.Bytes().size();
  fields.objects = start + 4;
  // The link is the last field of the header, so it lies one width before the end. With start 0,
  // width 4 and 20 bytes in `rest`, the header is 24 bytes long and the link is at 20.
  if (version >= 2) fields.next = start + 4 + rest.Bytes().size() - size_t(positionWidth);
  out.WriteUint32(uint32_t(4 + rest.Bytes().size()));
  out.Write(rest.Bytes().data(), rest.Bytes().size());
  return fields;
}

// Each list is led by its own length, so an empty list is a lone zero count and still keeps its
// place in the order.
void Vdm1CHRestrictionLists(MemoryOutputStream& out, const std::vector<std::vector<uint32_t>>& lists) {
  out.WriteUint(uint64_t(lists.size()));
  for (const std::vector<uint32_t>& list : lists) {
    out.WriteUint(uint64_t(list.size()));
    for (const uint32_t entry : list) out.WriteUint(uint64_t(entry));
  }
}

void Vdm1CHNode(MemoryOutputStream& out, const VeldspireCore::Point& position, size_t arcCount) {
  out.WriteInt(position.x);
  out.WriteInt(position.y);
  out.WriteUint(uint64_t(arcCount));
}

// The ends of the arc and the parts of a shortcut use `referenceWidth`, the position of an object
// `positionWidth`. The plain form names the object by id and point range instead of by position.
void Vdm1CHWriteArc(MemoryOutputStream& out, const Vdm1CHArc& arc, bool plain, int positionWidth, int referenceWidth) {
  Vdm1CHPosition(out, arc.from, referenceWidth);
  Vdm1CHPosition(out, arc.to, referenceWidth);
  out.WriteUint(uint64_t(arc.length));
  out.WriteUint(uint64_t(arc.restrictionList));
  out.WriteUint(uint64_t(arc.word));
  if (!arc.shortcut) {
    if (plain) {
      out.WriteUint(arc.objectId);
      out.WriteUint(uint64_t(arc.firstPoint));
      out.WriteUint(uint64_t(arc.pointCount));
    } else {
      Vdm1CHPosition(out, arc.objectPosition, positionWidth);
    }
    out.WriteUint8(arc.last);
    return;
  }
  // The zero stands where an ordinary arc has its object id or position. A shortcut then gives its
  // two parts and its cost, and has neither a point range nor the `last` byte.
  if (plain)
    out.WriteUint(uint64_t(0));
  else
    Vdm1CHPosition(out, 0, positionWidth);
  Vdm1CHPosition(out, arc.firstPart, referenceWidth);
  Vdm1CHPosition(out, arc.secondPart, referenceWidth);
  out.WriteUint(uint64_t(arc.cost));
}

// Writes the highest byte first: 0x0123 in width 2 gives 01 23. Bits above the width are dropped,
// so the caller picks a width that holds the value.
void Vdm1CHPosition(MemoryOutputStream& out, uint64_t value, int width) {
  for (int k = width - 1; k >= 0; k--) out.WriteUint8(uint8_t(value >> (8 * k)));
}

// Overwrites a field already written, in the same byte order as Vdm1CHPosition. The vector is not
// grown, so `at + width` must lie within it.
void Vdm1CHPutPosition(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  for (int k = 0; k < width; k++) bytes[at + size_t(k)] = uint8_t(value >> (8 * (width - 1 - k)));
}

std::vector<uint8_t> Vdm1RouteTableTECH(const std::vector<Vdm1RouteSubTable>& subTables, int width, uint32_t format,
                                        uint32_t count, bool tiled) {
  Bytes out;
  out.Varint(format);
  if (format <= 2) {
    out.Varint(count);
  } else {
    // From format 3 on the count sits in a block that leads with its own length, measured from
    // `start`: 8 bytes of fields, then filler up to 11.
    const size_t start = out.Size();
    out.U32(11);
    out.U16(count);
    out.U16(0xABCD);
    out.Pad(start + 11, 0xEE);
  }
  if (tiled) {
    const size_t start = out.Size();
    out.U32(9);
    out.Pad(start + 9, 0xCC);
  }
  for (size_t i = 0; i < subTables.size(); i++) {
    const Vdm1RouteSubTable& t = subTables[i];
    Bytes sub;
    // The first field is the object offset, patched at 0, and the second the link, patched at
    // `width`. Both stay 0 when there is nothing to point to.
    sub.Position(0, width);
    sub.Position(0, width);
    sub.String(t.profile);
    WriteSubTableObjects(sub, t, 0, width);
    // Done last, because the default link is the finished size of the sub-table, objects included.
    sub.PutAt(static_cast<size_t>(width), SubTableLink(t, i, subTables.size(), sub.Size()), width);
    out.Append(sub.Take());
  }
  return out.Take();
}

std::vector<uint8_t> Vdm1RouteTableCompact(uint32_t version, uint32_t secondWord,
                                           const std::optional<Vdm1TreeNode>& objects, int width,
                                           const std::vector<uint8_t>& routeData) {
  Bytes out;
  out.U32(version);
  out.U32(secondWord);
  // Room for the offset of the objects, at byte 8 behind the two words. It is 4 bytes wide
  // whatever `width` is, and stays 0 without objects.
  out.U32(0);
  if (routeData.empty())
    out.U32(0xDDDDDDDD);  // route data for the router
  else
    out.Append(routeData);
  if (objects) {
    const size_t start = out.Size();
    out.PutAt(8, start, 4);
    // The tree gets the same start that was just stored, so its child offsets count from the start
    // of this table as well.
    WriteTree(out, *objects, start, width);
  }
  return out.Take();
}

// Name and road go in without escaping, so they must not contain an apostrophe, '<' or '&', or the
// result is not well-formed XML.
std::string Vdm1ProfileXml(const std::string& name, const std::string& road, int speed) {
  return "<VeldspireRouteProfile name='" + name + "' obey_one_way='true'>\n<vehicle type='motor_vehicle'/>\n" +
         "<road type='" + road + "' speed='" + std::to_string(speed) + "' bonus='0'/>\n</VeldspireRouteProfile>\n";
}

}  // namespace VeldspireTest
