// Serialised map data (VDMS, files ".vdms"): a header with a database's
// name, copyright and layer names, then its map objects one after another
// in the map-object wire form with coordinates in degrees, so that they can
// be read into a database of another projection. The writer is
// CMapDataBase::WriteVdms; TVdmsReader reads the form part by part for the
// in-memory map, which takes a file in only once all of it has been read.
//
// The form: "VDmS"; the version (varint, 4 when written; 2, 3 and 4 are
// read); two 16-bit header numbers (varints); the name and the copyright
// (varint byte counts and UTF-8); the layer count (a 32-bit varint) and the
// layer names; in version 2 one more varint, which is skipped; then the
// objects up to the end of the data. In versions 2 and 3 an object's
// feature field holds the older integer type code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;
class MapObject;

// The first four bytes of serialised map data.
inline constexpr char KSerializedMapDataSignature[4] = {'V', 'D', 'm', 'S'};
// The version written.
inline constexpr uint32_t KSerializedMapDataVersion = 4;

// Reads serialised map data from a stream: the header when made, then one
// object per call of Next. It changes nothing but the stream's position.
class TVdmsReader {
 public:
  // Reads the header up to the layer names. Fewer than four bytes, or four
  // other than the signature, throw KErrorCorrupt; a version other than 2,
  // 3 or 4 throws KErrorUnimplemented; a text that runs past the end of the
  // data KErrorEndOfData.
  explicit TVdmsReader(InputStream& stream);

  uint32_t Version() const noexcept { return m_version; }
  uint16_t HeaderNumber1() const noexcept { return m_headerNumber1; }
  uint16_t HeaderNumber2() const noexcept { return m_headerNumber2; }
  const String& Name() const noexcept { return m_name; }
  const String& Copyright() const noexcept { return m_copyright; }
  const std::vector<String>& Layers() const noexcept { return m_layers; }

  // The next object, made with the database's projection (which it must
  // have) and sharing the names of the database's layer list, with the
  // older type codes of versions 2 and 3 converted; null at the end of the
  // data. The first call skips the extra number of version 2. The errors
  // of the object reader pass out; data ending inside an object throw.
  std::unique_ptr<MapObject> Next(CMapDataBase& database);

 private:
  InputStream& m_stream;
  uint32_t m_version = 0;
  uint16_t m_headerNumber1 = 0;
  uint16_t m_headerNumber2 = 0;
  String m_name;
  String m_copyright;
  std::vector<String> m_layers;
  bool m_objectsStarted = false;
};

}  // namespace VeldspireCore
