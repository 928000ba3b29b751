/*
 * Builds one road polygon on the first call and hands out the same object from then on. A
 * function-local static owns it, so callers must not delete it.
 */
#include "fuzz_objects.h"

#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireFuzz {

const CBasicMapObject& SampleRoad() {
  static const std::unique_ptr<CBasicMapObject> road =
      VeldspireTest::MakeObject(MapObjectType::Polygon, {{{0, 0}, {32000, 0}, {32000, 16000}, {0, 16000}}},
                                "High Street|ref=A1|name:de=Hauptstraße|height=12 m|maxspeed=50", FeatureInfo(), "road",
                                7, VeldspireTest::MercatorProjection());
  return *road;
}

}  // namespace VeldspireFuzz
