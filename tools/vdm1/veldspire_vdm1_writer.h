// A writer of VDM1 map files for tests and benchmarks: the header of every
// major version, the table directory and the global, layer,
// low-resolution layer, projection, string and palette tables, with each
// layer's data as a spatial tree whose nodes carry object records; object
// records of every kind, spatial trees of several levels built over them,
// and the route tables that carry route layers and profiles.
//
// Everything is laid out in two passes: the table bodies first (their
// internal offsets are relative to the table), then the header, the
// directory and the absolute table positions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"

namespace VeldspireTest {

// A node of a spatial tree: no children, or two or more child entries each
// with its split value (a child may be absent), then the node's object
// records as raw bytes.
struct Vdm1TreeNode {
  struct Child {
    int32_t split = 0;
    std::shared_ptr<const Vdm1TreeNode> node;  // null: offset 0
  };
  std::vector<Child> children;
  // Offsets written for children by entry index instead of the real ones
  // (for damaged trees).
  std::map<size_t, uint64_t> childOffsetOverrides;
  uint32_t recordCount = 0;
  std::vector<uint8_t> records;
  // A tag for each record, in record order, when the builder knows them.
  std::vector<int32_t> tags;

  // A node without children holding `count` records in `bytes`.
  static Vdm1TreeNode Leaf(uint32_t count, std::vector<uint8_t> bytes);
  // The bytes of the node and its subtree.
  size_t TreeSize(int positionWidth) const;
  // The tags of the subtree in the order the records lie in the file: the
  // node's own, then each child's subtree in entry order.
  void AppendTagsInFileOrder(std::vector<int32_t>& tags) const;
};

// The values of an array object, written in the form of its kind: 0 raw, 1
// zlib over byte deltas, 2 raw with a palette, 3 zlib with a palette.
struct Vdm1ArrayData {
  uint32_t kind = 0;
  int32_t bytesPerValue = 1;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t paletteIndex = 0;
  // Uncompressed values, row by row.
  std::vector<uint8_t> values;
  // When set, written as the data length instead of the real one.
  std::optional<uint32_t> lengthOverride;
  // Writes the values as they are, whatever the kind.
  bool storeAsGiven = false;
};

// One object record. Coordinates are in the file's units (whole metres in a
// whole-metre file).
struct Vdm1Object {
  uint32_t type = 1;  // 0 point, 1 line, 2 polygon, 3 array
  // Points: one contour of one point, or with `multiple` one contour of
  // several. Lines and polygons: several contours need `multiple`.
  std::vector<std::vector<VeldspireCore::Point>> contours;
  bool multiple = false;
  // Points after the first as 16-bit steps; every step must fit (see
  // Vdm1DeltasFit).
  bool deltas = false;
  // 1, 2 or 4; 0 takes the narrowest that holds every count and end index.
  // A count that its width cannot hold is refused.
  int countWidth = 0;
  std::optional<uint32_t> integerAttribute;
  // The UTF-8 attribute text (label, then NUL key=value entries); none
  // writes no string attributes.
  std::optional<std::string> attributes;
  // String-table indexes (from 0) appended to the text as references.
  std::vector<uint32_t> stringReferences;
  // The stored bounds; the box of the points when not set.
  std::optional<VeldspireCore::Rect> bounds;
  Vdm1ArrayData array;
  // When set, written as the contour end indices instead of the real ones.
  std::vector<uint32_t> endIndexOverride;
  // When set, written as the point count of a single contour.
  std::optional<uint32_t> countOverride;
};

// The attribute text of a label and key=value entries.
std::string Vdm1Attributes(const std::string& label, const std::vector<std::string>& entries = {});
// The bytes of the record; throws std::logic_error for what the record
// cannot hold (a count too wide for its width, a step too long for a delta).
std::vector<uint8_t> Vdm1ObjectRecord(const Vdm1Object& object);
// The narrowest count width (1, 2 or 4) that holds every count and end
// index of the record.
int Vdm1CountWidth(const Vdm1Object& object);
// True when every step from one point to the next, across contours, fits
// 16 bits, so that the object can be written with deltas.
bool Vdm1DeltasFit(const Vdm1Object& object);
// The bounds as the reader takes them from the record: the stored corners,
// a missing maximum the minimum plus 1, an empty width (else height) grown
// by 1. In the file's units.
VeldspireCore::Rect Vdm1RecordBounds(const Vdm1Object& object);

// An object record with its bounds (as the reader takes them) and a tag.
struct Vdm1Item {
  int32_t tag = 0;
  VeldspireCore::Rect bounds;
  std::vector<uint8_t> record;
};
Vdm1Item Vdm1MakeItem(int32_t tag, const Vdm1Object& object);
// An object of one of four shapes at (x, y) of about `size` units: kind 0 a
// point, 1 a delta-coded line, 2 a polygon with a hole, any other kind a
// multiple-point object of two points.
Vdm1Object Vdm1ShapedObject(int kind, int32_t x, int32_t y, int32_t size);

// A spatial tree over `rect` (the map's extent, in the file's units):
// a node holding more than `leafSize` items cuts its rectangle into
// `entries` equal bands across its longer side (`splitLongerSide`) or
// across y and x in turn from the root; items that a band holds whole go
// down into it, the others stay in the node. Bands without items get no
// child.
Vdm1TreeNode Vdm1BuildTree(std::vector<Vdm1Item> items, const VeldspireCore::Rect& rect, size_t leafSize,
                           bool splitLongerSide, int entries = 2);

// The bytes of a spatial tree whose root lies at `offset` of the table
// (or sub-table) that child positions count from.
std::vector<uint8_t> Vdm1TreeBytes(const Vdm1TreeNode& root, uint64_t offset, int positionWidth);

// Where the records of that tree lie, by tag (`recordSizes` holds the size
// of each tagged record): a node's records follow its header, its
// children's subtrees follow them in entry order.
std::map<int32_t, uint64_t> Vdm1TreeRecordPositions(const Vdm1TreeNode& root, uint64_t offset, int positionWidth,
                                                    const std::map<int32_t, size_t>& recordSizes);

// One sub-table of a route table.
struct Vdm1RouteSubTable {
  // Contraction hierarchies: the link kind (2 and 3 carry a link).
  uint32_t linkKind = 1;
  // Contraction hierarchies: write only the length and the object offset,
  // a sub-table of fewer than 10 bytes.
  bool shortForm = false;
  // The serialised route profile.
  std::string profile;
  std::optional<Vdm1TreeNode> objects;
  // The link to the next sub-table, relative to this one; the real one
  // (or 0 for the last) when not set.
  std::optional<uint64_t> link;
};
// A contraction-hierarchy table (types 11, 14, 16; tiled: 16).
std::vector<uint8_t> Vdm1RouteTableCH(const std::vector<Vdm1RouteSubTable>& subTables, int positionWidth, bool tiled);
// The profile records of a contraction-hierarchy table that holds a graph
// (types 11, 14 and 16), piece by piece, appended to `out` in the order
// the record holds them. Positions are big-endian at the table's position
// width; node and arc references take the width of a reference (a tiled
// table's two bytes more, the degree square above the position). Every
// field has a fixed width, so that a first pass with zero positions lays a
// record out as the second writes it.
//
// Where a record header's two positions lie in `out`: the objects' and the
// link to the next record (0 before version 2, which has no link).
struct Vdm1CHHeaderFields {
  size_t objects = 0;
  size_t next = 0;
};
// The header: its size, the objects' position, the table version, the
// profile's XML text and, from version 2, the link; both positions 0.
Vdm1CHHeaderFields Vdm1CHRecordHeader(VeldspireCore::MemoryOutputStream& out, uint32_t version,
                                      const std::string& profileXml, int positionWidth);
// The restriction lists: their number, then each list's length and entries.
void Vdm1CHRestrictionLists(VeldspireCore::MemoryOutputStream& out, const std::vector<std::vector<uint32_t>>& lists);
// A node: its position and the number of its arcs, whose references
// follow (Vdm1CHPosition).
void Vdm1CHNode(VeldspireCore::MemoryOutputStream& out, const VeldspireCore::Point& position, size_t arcCount);
// An arc as the record holds it.
struct Vdm1CHArc {
  // The references of its nodes.
  uint64_t from = 0;
  uint64_t to = 0;
  uint32_t length = 0;
  // 1-based restriction list; 0 none.
  uint32_t restrictionList = 0;
  uint32_t word = 0;
  bool shortcut = false;
  // A road arc of table 11: its road object and the points it covers.
  uint64_t objectId = 0;
  uint32_t firstPoint = 0;
  uint32_t pointCount = 0;
  // A road arc of tables 14 and 16: its object's position in the record.
  uint64_t objectPosition = 0;
  // A road arc: the byte that ends it.
  uint8_t last = 0;
  // A shortcut: the references of the two arcs it stands for, and its cost.
  uint64_t firstPart = 0;
  uint64_t secondPart = 0;
  uint32_t cost = 0;
};
// An arc of a table of type 11 (`plain`), 14 or 16.
void Vdm1CHWriteArc(VeldspireCore::MemoryOutputStream& out, const Vdm1CHArc& arc, bool plain, int positionWidth,
                    int referenceWidth);
// A position or reference at `width` bytes, appended or written over the
// bytes at `at`.
void Vdm1CHPosition(VeldspireCore::MemoryOutputStream& out, uint64_t value, int width);
void Vdm1CHPutPosition(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width);

// A turn-expanded contraction-hierarchy table (types 15, 17) of format
// 0 to 4 announcing `count` sub-tables.
std::vector<uint8_t> Vdm1RouteTableTECH(const std::vector<Vdm1RouteSubTable>& subTables, int positionWidth,
                                        uint32_t format, uint32_t count, bool tiled);
// A compact turn-expanded table (type 18): the header's three words
// (`version`, `secondWord`, the objects' offset), the route data (four
// filler bytes when empty), then the objects of the route layer.
std::vector<uint8_t> Vdm1RouteTableCompact(uint32_t version, uint32_t secondWord,
                                           const std::optional<Vdm1TreeNode>& objects, int positionWidth,
                                           const std::vector<uint8_t>& routeData = {});
// A route profile in its XML form with the name and one road speed.
std::string Vdm1ProfileXml(const std::string& name, const std::string& road = "motorway", int speed = 100);

// An attribute definition of a layer entry; the reader accepts type 1 only.
struct Vdm1AttributeDefinition {
  std::string name;
  uint8_t type = 1;
  uint32_t value = 0;
};

// Content flags of a layer's data in the low-resolution table. Bit 0: the
// layer is read only from its full-detail copy. Bits 1 to 3 name the kinds
// of content it holds, and map tiles read only layers with one of them: a
// layer marked with none is left out of every tile (a file without the
// table counts every layer as holding every kind).
constexpr uint32_t KVdm1FullDetailOnly = 0x1;
// Routable objects (roads, paths, ferries), drawn as well.
constexpr uint32_t KVdm1RoutableContent = 0x2;
// Everything else a map draws: areas, lines and points.
constexpr uint32_t KVdm1DrawnContent = 0x4;

struct Vdm1Layer {
  std::string name;
  // The full-detail data; none gives offset 0.
  std::optional<Vdm1TreeNode> data;
  std::vector<Vdm1AttributeDefinition> attributes;
  // The threshold and content flags of the full-detail data, written to
  // the low-resolution table.
  int32_t scaleThreshold = 0;
  uint32_t contentFlags = 0;
};

// One low-resolution level: its threshold and, for each layer in order, the
// content flags and data at this level (none gives offset 0).
struct Vdm1Level {
  struct LayerData {
    uint32_t contentFlags = 0;
    std::optional<Vdm1TreeNode> data;
  };
  int32_t scaleThreshold = 0;
  std::vector<LayerData> layers;
};

struct Vdm1Global {
  uint8_t firstByte = 1;
  std::string name = "Test map";
  std::string copyright = "Test copyright";
  uint16_t engineVersion = 905;
  uint16_t engineBuild = 17;
  VeldspireCore::Rect extent{0, 0, 320000, 320000};
  uint8_t pointFormat = 8;
  uint8_t xAxisRight = 1;
  uint8_t yAxisUp = 1;
  // Degrees, written in the file version's form: nothing before 4.2,
  // 16.16 cut to an integer up to 8.2, and 2^21 units from 8.3 on.
  double degrees[4] = {-1.5, 50.25, 0.75, 51.125};
};

struct Vdm1Projection {
  uint32_t type = 6;
  // Types 6 and 7: the central meridian in 10^-7 degrees.
  int32_t centralMeridian = 0;
  // Type 5.
  uint8_t zone = 30;
  uint8_t hemisphere = 1;
  uint8_t ellipsoid = 0;
  // Type 10: the PROJ text, written with its terminating NUL.
  std::string text;
};

// One text of an object for the text index: the object by its layer index
// and its record's tag (as Vdm1BuildTree and Vdm1MakeItem keep them), the
// attribute number (0 for the label, j for the j-th indexed name) and the
// UTF-8 text.
struct Vdm1IndexedText {
  size_t layer = 0;
  int32_t tag = 0;
  uint16_t attribute = 0;
  std::string text;
  // When set, written as the object id instead of the record's position.
  std::optional<uint64_t> rawId;
};

// The texts of an object's label and of those of its attributes whose
// names are indexed (attribute j + 1 for indexedNames[j]).
std::vector<Vdm1IndexedText> Vdm1IndexTexts(size_t layer, int32_t tag, const std::string& attributes,
                                            const std::vector<std::string>& indexedNames);

// Damaged text indexes for tests. Nodes are numbered in the order they are
// written: the root 0, then the children of each node side by side, before
// their own children (Vdm1File::indexNodes lists them).
struct Vdm1TextIndexDamage {
  // The node's children are written as these nodes.
  std::map<size_t, std::vector<size_t>> children;
  // The node's children are written as these file positions.
  std::map<size_t, std::vector<uint64_t>> childPositions;
  // Written instead of the node's id count or child count.
  std::map<size_t, uint32_t> idCounts;
  std::map<size_t, uint32_t> childCounts;
};

// A text index (table 8): a character tree over one key per word start of
// each text (at the start, and after white space or one of ' - / :): the
// layer index, the attribute number, then the lower-cased text from there.
// Children are in ascending order of their first unit; with `values` every
// node carries the number of ids in its subtree.
struct Vdm1TextIndex {
  std::vector<std::string> attributeNames;
  std::vector<Vdm1IndexedText> texts;
  bool values = true;
  Vdm1TextIndexDamage damage;
};

// One entry of a street index: the street (by its layer and record tag, or
// its raw id), the attribute (1 "sc": a place that contains the street; 2
// "sp": a post-code area that does) and the place (by its layer and tag,
// or its raw id).
struct Vdm1StreetIndexEntry {
  size_t streetLayer = 0;
  int32_t streetTag = 0;
  std::optional<uint64_t> streetId;
  uint16_t attribute = 1;
  size_t placeLayer = 0;
  int32_t placeTag = 0;
  std::optional<uint64_t> placeId;
};

// A street index (table 19): a character tree over one key per entry, the
// street's layer index, the attribute number and the street's packed id
// (IdToString; lower-cased in files before 8.2), listing the place's id.
struct Vdm1StreetIndex {
  std::vector<std::string> attributeNames = {"sc", "sp"};
  std::vector<Vdm1StreetIndexEntry> entries;
  bool values = true;
};

// A node of the written text index.
struct Vdm1IndexNodeInfo {
  int64_t position = 0;
  // The parent's number (the root's own for the root) and the depth.
  size_t parent = 0;
  size_t depth = 0;
  // The node's text and the ids listed at it.
  std::u16string text;
  std::vector<uint64_t> ids;
};

// A table written as given, for the tables this writer does not build.
struct Vdm1RawTable {
  uint16_t type = 0;
  std::vector<uint8_t> bytes;
};

// The written file and where its parts went.
struct Vdm1File {
  std::vector<uint8_t> bytes;
  // The byte where the directory starts.
  int64_t directoryPosition = 0;
  // The text index's nodes in written order.
  std::vector<Vdm1IndexNodeInfo> indexNodes;
  // Each written table's type and absolute position, in file order.
  std::vector<std::pair<uint16_t, int64_t>> tables;
  // The position of the first table of the type; -1 when none was written.
  int64_t TablePosition(uint16_t type) const;
  // An owning stream over the bytes, handed out in runs of runLength.
  std::unique_ptr<VeldspireCore::InputStream> Stream(size_t runLength = 4096) const;
};

class Vdm1Writer {
 public:
  uint16_t majorVersion = 8;
  uint16_t minorVersion = 3;
  // Written from major version 5 on; version 4 files always use 4.
  uint8_t positionWidth = 4;
  // Written from major version 7 on.
  uint32_t flags = 0;

  std::optional<Vdm1Global> global = Vdm1Global();
  bool layerTable = true;
  std::vector<Vdm1Layer> layers;
  bool lowResolutionTable = false;
  std::vector<Vdm1Level> levels;
  std::optional<Vdm1Projection> projection = Vdm1Projection();
  std::optional<std::vector<std::string>> strings;
  std::optional<std::vector<std::vector<uint32_t>>> palettes;
  // Written after the palettes, with object ids resolved once the layers
  // are placed.
  std::optional<Vdm1TextIndex> textIndex;
  // Written after the text index, resolved the same way.
  std::optional<Vdm1StreetIndex> streetIndex;
  // Written after the standard tables, in this order.
  std::vector<Vdm1RawTable> extraTables;
  // Lists the directory in the reverse of file order.
  bool reverseDirectory = false;

  Vdm1File Write() const;

  // The table bodies, each laid out as if it started at byte 0.
  std::vector<uint8_t> GlobalTable() const;
  std::vector<uint8_t> LayerTable() const;
  std::vector<uint8_t> LowResolutionTable() const;
  std::vector<uint8_t> ProjectionTable() const;
  std::vector<uint8_t> StringTable() const;
  std::vector<uint8_t> PaletteTable() const;
  // The text index starting at `position`, the layer table at
  // `layerTablePosition`; the nodes' places go to `nodes`.
  std::vector<uint8_t> TextIndexTable(int64_t position, int64_t layerTablePosition,
                                      std::vector<Vdm1IndexNodeInfo>* nodes = nullptr) const;
  // The street index starting at `position`.
  std::vector<uint8_t> StreetIndexTable(int64_t position, int64_t layerTablePosition) const;

  int Width() const { return majorVersion == 4 ? 4 : positionWidth; }
};

// A writer with the given layers, each holding one leaf of `records`
// records of `bytesPerRecord` bytes.
Vdm1Writer SimpleVdm1Writer(const std::vector<std::string>& layerNames, uint32_t records = 2,
                            size_t bytesPerRecord = 8);

}  // namespace VeldspireTest
