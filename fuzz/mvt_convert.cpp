// Converts a vector tile end to end, as a tile of the online tile map is:
// decoded, then made into map objects through the built-in rules (the
// tile's rectangle, then every source layer in tile units of its own
// extent, lines clipped, polygons kept whole). A tile is converted or
// refused as corrupt; every object made lies in a layer of the map.
//
// Input: the tile's bytes.
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "online/veldspire_mvt_database.h"
#include "online/veldspire_mvt_tile.h"
#include "online/veldspire_mvt_tile_data.h"
#include "support/veldspire_mvt_test_server.h"

using namespace VeldspireCore;

namespace {

class TMvtConvertFixture {
 public:
  TMvtConvertFixture() : database(server.Url("t"), "k") {}
  VeldspireTest::MvtTestServer server;
  Mvt::DataBase database;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the service's thread outlives the run.
  static TMvtConvertFixture* const fixture = new TMvtConvertFixture();
  MemoryInputStream stream(data, size);
  Mvt::TileData tile;
  try {
    tile = Mvt::TileData(stream);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt || result.Code() == KErrorEndOfData);
    return 0;
  }
  std::shared_ptr<Mvt::Tile> converted;
  try {
    converted = fixture->database.CreateTile(tile, 14, 8580, 5610);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt);
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(converted != nullptr);
  for (const Mvt::Layer& layer : converted->layers)
    for (const auto& object : layer.objects) VELDSPIRE_FUZZ_CHECK(object != nullptr);
  return 0;
}
