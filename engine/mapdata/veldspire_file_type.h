// FileType: the kinds of files the engine reads and writes, by their data
// format codes.
#pragma once

#include <cstdint>

namespace VeldspireCore {

// Kinds of files: the data format code of a database, the format of data
// read into a writable database, and PNG for images of the map.
enum class FileType : int32_t {
  Png = 0,
  Vdm1 = 3,
  SerializedMapData = 4,
  Kml = 5,
  Sqlite = 6,
  OnlineVdm1 = 10,
  VectorTiles = 11
};

}  // namespace VeldspireCore
