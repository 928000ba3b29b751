// Reads KML into an in-memory map that already holds an object: a failed
// read must leave the map as it was; what was read must write as KML that
// is well-formed XML and reads again.
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto db = VeldspireTest::UserMapHoldingOnePushpin();
  MemoryInputStream stream(data, size);
  try {
    db->Read(stream, FileType::Kml);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    VELDSPIRE_FUZZ_CHECK(db->MapObjectCount() == 1);
    VELDSPIRE_FUZZ_CHECK(db->Layers() == 1);
    return 0;
  }
  MemoryOutputStream written;
  db->WriteKml(written);
  auto again = VeldspireTest::NewUserMap();
  MemoryInputStream input(written.Bytes().data(), written.Bytes().size());
  try {
    again->Read(input, FileType::Kml);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() < KErrorXmlBase || result.Code() > KErrorXmlLast);
  }
  return 0;
}
