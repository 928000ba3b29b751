// The projection record types of VDM1 files and the descriptive names of
// PROJ projections.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace VeldspireCore {

// Projection record types; 0, 1 and types above 10 name no projection, 2
// and 3 are refused.
enum : uint32_t {
  KProjectionRecordCylindricalEquidistant = 4,
  KProjectionRecordUtm = 5,
  KProjectionRecordMercator = 6,
  KProjectionRecordMillerCylindrical = 7,
  KProjectionRecordBritishNationalGrid = 8,
  KProjectionRecordPlateCarree = 9,
  KProjectionRecordDefinition = 10
};

// The PROJ text of the Miller cylindrical projection centred on 0.
inline constexpr const char* KMillerCylindricalDefinition =
    "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

// Descriptive names of PROJ projection identifiers (the word after
// "+proj="), ordered by byte-wise comparison of the identifiers.
const std::map<std::string, std::string>& TheProjectionNameMap();

// The name of the projection that a PROJ text identifies after "+proj=", up
// to the first white space; empty when the text has no "+proj=" or the
// identifier is not in the map.
std::string ProjectionNameFromParameters(const std::string& parameters);

}  // namespace VeldspireCore
