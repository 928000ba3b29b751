// Reads a map object in one of its wire forms (in degrees, or in map units
// with its style and request indexes) against a database with a projection
// and a few layers, then queries what was read: attributes, descriptions,
// measures and its feature information. The map-unit form written back
// must read again to the same bytes.
//
// Input: form (even: degrees, odd: map units), then the object.
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

void Query(const MapObject& object) {
  size_t position = 0;
  Text key;
  Text value;
  while (object.NextStringAttribute(position, key, value)) {
  }
  object.StringAttributeMap();
  object.StringAttributeForLocale(String("name"), "de");
  object.DimensionAttribute(String("height"));
  object.SpeedLimit();
  object.Label();
  object.Description();
  object.VerboseDescription();
  object.GenericName("en");
  object.GeoCodeType();
  object.Center();

  const FeatureInfo info = object.FeatureInfo();
  info.Type();
  info.Level();
  FeatureInfo older(*object.LayerName(), object.StringAttributes(), info.RawValue());
  older.RawValue();

  CMapObjectDictionary dictionary(object, nullptr, object.Projection().get());
  try {
    dictionary.Size();
    dictionary.Area();
    dictionary.Length();
  } catch (const Result&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VeldspireTest::FixtureMapDataBase database(VeldspireTest::MercatorProjection(),
                                                    {"road", "building", "water", "route/start"});
  FuzzInput input(data, size);
  const bool inMapUnits = input.TakeByte() & 1;
  MemoryInputStream stream(input.Data(), input.Size());
  std::unique_ptr<MapObject> object;
  try {
    object =
        inMapUnits ? CBasicMapObject::NewObjectInMapCoords(stream, database) : CBasicMapObject::New(stream, database);
  } catch (const Result&) {
    return 0;
  }
  Query(*object);

  MemoryOutputStream written;
  object->WriteInMapCoords(written);
  MemoryInputStream again(written.Bytes().data(), written.Bytes().size());
  std::unique_ptr<MapObject> second = CBasicMapObject::NewObjectInMapCoords(again, database);
  MemoryOutputStream rewritten;
  second->WriteInMapCoords(rewritten);
  VELDSPIRE_FUZZ_CHECK(rewritten.Bytes() == written.Bytes());

  MemoryOutputStream inDegrees;
  object->Write(inDegrees, nullptr);
  return 0;
}
