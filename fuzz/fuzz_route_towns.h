// The road towns of the routing fuzz targets, one per kind of route table,
// built once per process by the test writers: the road maps around the
// tables, the tables as written (the targets' seeds), and points to route
// between. A target builds its map from these and the tables of its input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "fuzz_support.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

namespace VeldspireCore {
class CMapDataBase;
class MapObject;
}  // namespace VeldspireCore

namespace VeldspireFuzz {

// A town whose tables sit in VDM1 files: one road map per tile (without
// its table) and the table each tile holds.
struct Vdm1RouteFuzzTown {
  uint16_t kind = 0;
  uint16_t minorVersion = 3;
  int positionWidth = 4;
  std::vector<VeldspireTest::RoadMapSpec> tiles;
  std::vector<std::vector<uint8_t>> tables;
  std::vector<VeldspireCore::Point> points;
};

// A grid town's turn-expanded graph (table 13) as its router writes it.
const Vdm1RouteFuzzTown& TurnExpandedFuzzTown(int positionWidth);
// The same graph as a compact table (18), which holds the roads itself.
const Vdm1RouteFuzzTown& CompactFuzzTown(int positionWidth);
// A grid town's turn-expanded hierarchy, flat or contracted, in one table
// (15) or split over two tiles (17).
const Vdm1RouteFuzzTown& TechFuzzTown(bool tiled, bool contracted, int positionWidth);

// A map of road databases sharing one engine, made once per process (a
// new engine per input would cost more than the routing): the main
// database given, then VDM1 files loaded from bytes, which live as long as
// the object.
class RouteFuzzMap {
 public:
  explicit RouteFuzzMap(std::unique_ptr<VeldspireCore::CMapDataBase> main);
  void Load(const std::vector<uint8_t>& file);
  std::shared_ptr<VeldspireCore::CMap> map;
  std::vector<std::unique_ptr<VeldspireTest::TempFile>> files;
};

// The map files of the town (one per tile) with the given tables in place
// of its own.
std::vector<std::vector<uint8_t>> Vdm1RouteFuzzFiles(const Vdm1RouteFuzzTown& town,
                                                     const std::vector<std::vector<uint8_t>>& tables);
// The map of the town with the given tables in place of its own: the
// first tile is the main database, the others are loaded as files.
std::unique_ptr<RouteFuzzMap> Vdm1RouteFuzzMap(const Vdm1RouteFuzzTown& town,
                                               const std::vector<std::vector<uint8_t>>& tables);

// A town of contraction-hierarchy tables (11, 14 or 16 tiled over two
// degree squares), whose databases present each tile's table bytes and the
// road objects the table refers to.
struct ChRouteFuzzTown {
  int kind = 11;
  int positionWidth = 4;
  std::vector<int64_t> tableStarts;
  std::vector<std::vector<uint8_t>> tables;
  // The objects of each tile's database.
  std::vector<std::vector<std::unique_ptr<VeldspireCore::MapObject>>> objects;
  std::vector<VeldspireCore::Point> points;
};
const ChRouteFuzzTown& ChFuzzTown(int kind, bool contracted, int positionWidth);
// The databases of the town (one per tile) over the given tables.
std::vector<std::unique_ptr<VeldspireCore::CMapDataBase>> ChFuzzDataBases(
    const ChRouteFuzzTown& town, const std::vector<std::vector<uint8_t>>& tables);

// Routes on the town's map with the tables of the input (see
// RouteThroughServer); a map that does not open is passed over.
void RouteOnVdm1Town(const Vdm1RouteFuzzTown& town, const std::vector<std::vector<uint8_t>>& tables, uint8_t flags);
// Routes on a map made of whole map files, as the rest of the input holds
// them: two route points (each x then y, 32 bits big-endian), then the
// files laid out as TakeRouteTables reads them (up to `count`). The first
// file is the main database, the others are loaded beside it (the tiles of
// a tiled table), empty ones after the first left out. Files that do not
// open are passed over.
void RouteOnMapFiles(FuzzInput& input, size_t count, uint8_t flags);
// The rest of such an input (after the flag and variant bytes) for a
// target that reads `count` files: fewer files are followed by empty ones
// (a tiled table of one square is one file), so that each file is read
// back whole; more throw std::invalid_argument. With no points given, two
// points of the map's roads that its router joins by car (see
// RoutedFuzzPoints).
std::vector<uint8_t> RouteMapFilesBytes(const std::vector<std::vector<uint8_t>>& files, size_t count,
                                        std::vector<VeldspireCore::Point> points = {});
// The same on a contraction-hierarchy town; a tiled one is also routed by
// a router over all its tiles.
void RouteOnChTown(const ChRouteFuzzTown& town, const std::vector<std::vector<uint8_t>>& tables, uint8_t flags);

}  // namespace VeldspireFuzz
