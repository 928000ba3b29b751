// Mvt::Accessor: the factory that opens vector-tile services by URL.
#pragma once

#include <memory>
#include <string>

#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore::Mvt {

class Accessor final : public CMapDataAccessor {
 public:
  using CMapDataAccessor::NewDataBase;
  // A vector-tile database for the URL template and access token.
  std::unique_ptr<CMapDataBase> NewOnlineDataBase(const String& url, const std::string& key) override;
  // KErrorUnimplemented: tiles are never read from a stream.
  std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) override;
};

}  // namespace VeldspireCore::Mvt
