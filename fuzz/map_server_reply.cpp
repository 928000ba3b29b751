// Unpacks a reply of the online map server (the unpacked length as a
// varint, then a zlib stream) as the map-server client does, then reads the
// unpacked bytes as the map objects of an object reply or as the metadata
// record. A reply's length field must never make the client allocate more
// than the compressed bytes can hold.
//
// Input: form (even: objects, odd: metadata), then the packed reply.
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_metadata.h"
#include "online/veldspire_map_client.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VeldspireTest::FixtureMapDataBase database(VeldspireTest::MercatorProjection(), {"road", "building", "place"});
  FuzzInput input(data, size);
  const bool metadata = input.TakeByte() & 1;
  const std::string packed(reinterpret_cast<const char*>(input.Data()), input.Size());
  try {
    const std::string reply = UnpackMapServerReply(packed);
    VELDSPIRE_FUZZ_CHECK(reply.size() <= (packed.size() + 1) * 1032);
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    if (metadata) {
      const MapMetaData record(stream);
      VeldspireFuzz::CheckWrittenReadsBack(record);
    } else {
      while (!stream.AtEnd()) CBasicMapObject::NewObjectInMapCoords(stream, database);
    }
  } catch (const Result&) {
  }
  return 0;
}
