// Reads the JSON answers of the online services: by the first byte (mod 4)
// the rest is a directions answer rebuilt into a route (its steps'
// encoded polylines decoded), a GeoJSON feature collection of a search
// answer delivered as point objects, a reverse-geocoding answer read into
// an address, or an encoded polyline alone. Each is read, or refused with
// the code its reader names.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "fuzz_support.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"
#include "online/veldspire_mapbox_json.h"
#include "online/veldspire_mapbox_router.h"
#include "online/veldspire_mvt_database.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_mvt_test_server.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;

namespace {

// The tile database of a test service on the loopback address (made once:
// it asks the service for a tile), and a map for the router's projection.
class TMapboxJsonFixture {
 public:
  TMapboxJsonFixture()
      : database(server.Url("t"), "k"), router(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap({})), "k") {}
  VeldspireTest::MvtTestServer server;
  Mvt::DataBase database;
  MapboxRouter router;
};

void MapboxJsonExpected(const Result& result) {
  const uint32_t code = result.Code();
  VELDSPIRE_FUZZ_CHECK(code == KErrorCorrupt || code == KErrorNotFound || code == KErrorUnimplemented ||
                       code == KErrorGeneral || code == KErrorRouteStartAndEndNotConnected ||
                       code == KErrorNoRoadForRoutePoint);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the service's thread outlives the run.
  static TMapboxJsonFixture* const fixture = new TMapboxJsonFixture();
  VeldspireFuzz::FuzzInput input(data, size);
  const uint8_t form = input.TakeByte() % 4;
  const std::string text(reinterpret_cast<const char*>(input.Data()), input.Size());
  try {
    switch (form) {
      case 0: {
        fixture->router.ClearRoute();
        uint64_t cost = 0;
        fixture->router.ParseRoute(text, &cost);
        VELDSPIRE_FUZZ_CHECK(cost <= 0x7FFFFFFF);
        const Route& route = fixture->router.CurrentRoute();
        VELDSPIRE_FUZZ_CHECK(std::isfinite(route.Distance) && std::isfinite(route.Time));
        break;
      }
      case 1:
        fixture->database.ParseGeoJSONFeatureCollection(text, [](std::unique_ptr<MapObject> object) {
          VELDSPIRE_FUZZ_CHECK(object != nullptr);
          return true;
        });
        break;
      case 2:
        Mapbox::ReadReverseGeocodeAnswer(text);
        break;
      default: {
        const OnCurveContour contour = fixture->router.DecodePolyline(text.c_str());
        // Each point takes at least two characters.
        VELDSPIRE_FUZZ_CHECK(contour.Points() <= text.size() / 2);
        break;
      }
    }
  } catch (const Result& result) {
    MapboxJsonExpected(result);
  }
  return 0;
}
