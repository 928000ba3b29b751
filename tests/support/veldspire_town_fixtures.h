// A synthetic town for benchmarks and tests: 100 objects on one square
// kilometre (40 buildings, 30 roads, 20 points of interest and 10 parks
// with a pond), repeated over a square of towns and written as a VDM1 file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "support/veldspire_stream_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {

// One town covers 1 km square: 32,000 map units.
constexpr int32_t KTownSize = 32000;
// The objects of one town.
constexpr int KTownObjects = 100;
// The layers of a town file, in order.
extern const char* const KTownLayers[4];
// The layers of a town for drawing: those of a town, then the major roads
// and the water.
extern const char* const KDrawingTownLayers[6];

// Appends the objects of the town at (ox, oy) to the layers' items, each
// with the next tag. A town for drawing (whose items have a list for each
// of KDrawingTownLayers) also has roads of two types with bridges and
// tunnels, buildings with heights ("_t") and a lake.
void AddTown(std::vector<std::vector<Vdm1Item>>& layers, int32_t ox, int32_t oy, int32_t& tag, bool forDrawing = false);

// A VDM1 file of townsPerSide x townsPerSide towns from (0, 0), written
// to a temporary folder and removed with the object.
class TownFile {
 public:
  explicit TownFile(int townsPerSide, bool forDrawing = false);
  TownFile(const TownFile&) = delete;
  TownFile& operator=(const TownFile&) = delete;

  const std::string& Path() const { return m_path.Path(); }
  int64_t Objects() const { return m_objects; }
  const VeldspireCore::Rect& Extent() const { return m_extent; }

 private:
  TempPath m_path;
  int64_t m_objects = 0;
  VeldspireCore::Rect m_extent;
};

}  // namespace VeldspireTest
