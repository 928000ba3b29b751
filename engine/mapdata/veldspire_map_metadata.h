// MapMetaData: the summary record of a map (versions, names, projection,
// layers, extent, route table type and flags) with its serialised form,
// which the online map server also sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;

// A format or engine version.
class DataVersion {
 public:
  DataVersion() noexcept = default;
  DataVersion(uint16_t aMajor, uint16_t aMinor) noexcept : major(aMajor), minor(aMinor) {}
  // Two varints, each kept in 16 bits.
  explicit DataVersion(InputStream& stream);
  void Write(OutputStream& stream) const;
  friend bool operator==(const DataVersion&, const DataVersion&) = default;

  uint16_t major = 0;
  uint16_t minor = 0;
};

class MapMetaData {
 public:
  // The route table type of a map without route data.
  static constexpr uint16_t KNoRouteTable = 65535;

  MapMetaData() = default;
  // Reads the serialised form. A record format other than 0 throws
  // KErrorUnknownVersion; a 32-bit varint longer than 5 bytes KErrorCorrupt.
  explicit MapMetaData(InputStream& stream);
  void Write(OutputStream& stream) const;
  friend bool operator==(const MapMetaData&, const MapMetaData&) = default;

  DataVersion fileVersion;
  DataVersion engineVersion;
  uint32_t engineBuild = 0;
  std::string dataSetName;
  std::string copyright;
  std::string projectionName;
  std::string projectionParameters;
  // The map layers in table order; route layers are not listed.
  std::vector<std::string> layerNames;
  // 8: map units; 2: whole metres.
  uint32_t pointFormat = 8;
  // The extent as stored in the file, not scaled for whole-metre data.
  Point extentMin;
  Point extentMax;
  RectFP extentInDegrees;
  uint16_t routeTableType = KNoRouteTable;
  bool routeDataHasGradients = false;  // flag bit 0
  bool flag1 = false;                  // flag bit 1, carried unchanged
  bool drivingSideKnown = false;       // flag bit 2
  bool flag3 = false;                  // flag bit 3, carried unchanged
};

}  // namespace VeldspireCore
