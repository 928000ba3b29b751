// Decodes a vector tile and the geometry of each of its features, checking
// that every tag index that is used lies within its layer's keys and values
// and that decoded contours hold points.
//
// Input: the tile's bytes.
#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_transform.h"
#include "online/veldspire_mvt_tile_data.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  Mvt::TileData tile;
  try {
    tile = Mvt::TileData(stream);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt || result.Code() == KErrorEndOfData);
    return 0;
  }
  // Tile units to map units of a tile of zoom 14, y pointing up.
  const AffineTransform transform(19.5, 0, 0, -19.5, 1e8, 2e8);
  std::vector<Contour> contours;
  for (const Mvt::TileData::Layer& layer : tile.layers) {
    for (const Mvt::TileData::Feature& feature : layer.features) {
      for (size_t i = 0; i + 1 < feature.tags.size(); i += 2) {
        VELDSPIRE_FUZZ_CHECK(feature.tags[i] < layer.keys.size());
        VELDSPIRE_FUZZ_CHECK(feature.tags[i + 1] < layer.values.size());
      }
      VELDSPIRE_FUZZ_CHECK(feature.type >= -1 && feature.type <= 2);
      contours.clear();
      try {
        feature.DecodeGeometry(transform, contours);
      } catch (const Result& result) {
        VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt);
        continue;
      }
      for (const Contour& contour : contours) {
        VELDSPIRE_FUZZ_CHECK(contour.Points() > 0);
        VELDSPIRE_FUZZ_CHECK(!contour.Closed() || contour.Points() > 1);
      }
    }
  }
  return 0;
}
