// CType1MapDataAccessor.
#include "mapdata/veldspire_type1_accessor.h"

#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_map_database.h"

namespace VeldspireCore {

// Takes the stream by value and moves it on, so the caller gives up ownership even when
// construction throws.
std::unique_ptr<CMapDataBase> CType1MapDataAccessor::NewDataBase(std::unique_ptr<InputStream> stream) {
  return std::make_unique<CType1MapDataBase>(std::move(stream));
}

}  // namespace VeldspireCore
