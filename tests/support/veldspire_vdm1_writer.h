// A writer of VDM1 map files for tests and benchmarks: the header of every
// major version, the table directory and the global, layer,
// low-resolution layer, projection, string and palette tables, with each
// layer's data as a spatial tree whose nodes carry raw object records.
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
  uint32_t recordCount = 0;
  std::vector<uint8_t> records;

  // A node without children holding `count` records in `bytes`.
  static Vdm1TreeNode Leaf(uint32_t count, std::vector<uint8_t> bytes);
  // The bytes of the node and its subtree.
  size_t TreeSize(int positionWidth) const;
};

// An attribute definition of a layer entry; the reader accepts type 1 only.
struct Vdm1AttributeDefinition {
  std::string name;
  uint8_t type = 1;
  uint32_t value = 0;
};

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

  int Width() const { return majorVersion == 4 ? 4 : positionWidth; }
};

// A writer with the given layers, each holding one leaf of `records`
// records of `bytesPerRecord` bytes.
Vdm1Writer SimpleVdm1Writer(const std::vector<std::string>& layerNames, uint32_t records = 2,
                            size_t bytesPerRecord = 8);

}  // namespace VeldspireTest
