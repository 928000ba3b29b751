// CType1MapDataAccessor: the factory through which the engine opens VDM1
// map files.
#pragma once

#include <memory>

#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class CType1MapDataAccessor final : public CMapDataAccessor {
 public:
  using CMapDataAccessor::NewDataBase;
  // A CType1MapDataBase on the stream; its errors pass to the caller and
  // the stream is destroyed.
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) override;
};

}  // namespace VeldspireCore
