// Reads GPX text, and the same text into an in-memory map: both succeed or
// fail together, a failure inserts nothing, and a success inserts one
// object for every waypoint and every track and route with points.
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "import/veldspire_gpx.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CGpxData gpx;
  FileLocation location;
  uint32_t code = KErrorNone;
  try {
    ReadGpx(gpx, *VeldspireTest::WebMercatorProjection(), text, location);
  } catch (const Result& result) {
    code = result.Code();
    VELDSPIRE_FUZZ_CHECK(code != KErrorNone);
  }

  auto db = VeldspireTest::NewUserMap();
  MemoryInputStream stream(data, size);
  try {
    db->ReadGpx(stream, location);
    VELDSPIRE_FUZZ_CHECK(code == KErrorNone);
    size_t items = gpx.waypoints.size();
    for (const CTrack& track : gpx.tracks) items += !track.points.empty();
    for (const CTrack& route : gpx.routes) items += !route.points.empty();
    VELDSPIRE_FUZZ_CHECK(db->MapObjectCount() == items);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() == code);
    VELDSPIRE_FUZZ_CHECK(db->IsEmpty());
  }
  return 0;
}
