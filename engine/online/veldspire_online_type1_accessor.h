// OnlineType1MapDataAccessor: the factory that opens maps of the online
// VDM1 map server by URL.
#pragma once

#include <memory>
#include <string>

#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

class OnlineType1MapDataAccessor final : public CMapDataAccessor {
 public:
  using CMapDataAccessor::NewDataBase;
  // An online database for the URL (the key is not used); a URL not ending
  // in ".vdm1" throws KErrorUnknownDataFormat, so that the engine offers it
  // to the next accessor.
  std::unique_ptr<CMapDataBase> NewOnlineDataBase(const String& url, const std::string& key) override;
  // KErrorUnimplemented: an online map is never read from a stream.
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) override;
};

}  // namespace VeldspireCore
