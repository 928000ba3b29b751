// FrameworkMapDataSet: reading objects into writable maps and saving maps.
//
// Reading is an edit: it advances the set's generation and the map's change
// counter, so that copies (Sync) and caches keyed on them see the new
// objects, and it is reported as a change of the maps.
#include <memory>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework_map_dataset.h"

namespace VeldspireCore {

namespace {

constexpr size_t KReadBufferSize = 65536;

}  // namespace

void FrameworkMapDataSet::ReadMap(uint32_t handle, InputStream& stream, FileType type) {
  MapChange change;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<CMapDataBase> map;
    MWritableMapDataBase& writable = WritableMap(handle, map);
    change = ChangeDynamicData(*map, [&] { writable.Read(stream, type); });
  }
  change.MapsChanged = true;
  HandleMapChange(change);
}

void FrameworkMapDataSet::ReadMap(uint32_t handle, const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  ReadMap(handle, stream, FileType::SerializedMapData);
}

void FrameworkMapDataSet::ReadMap(uint32_t handle, const String& fileName, FileType type) {
  SimpleFileInputStream stream(fileName.CreateUtf8String(), KReadBufferSize);
  ReadMap(handle, stream, type);
}

void FrameworkMapDataSet::ReadGpx(uint32_t handle, const String& fileName) {
  SimpleFileInputStream stream(fileName.CreateUtf8String(), KReadBufferSize);
  MapChange change;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<CMapDataBase> map;
    // The database checks that it can be written before it reads.
    map = MapDbLocked(handle, false);
    FileLocation location;
    change = ChangeDynamicData(*map, [&] { map->ReadGpx(stream, location); });
  }
  change.MapsChanged = true;
  HandleMapChange(change);
}

void FrameworkMapDataSet::SaveMap(uint32_t handle, const String& fileName, FileType type) {
  std::shared_ptr<CMapDataBase> map;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    map = MapDbLocked(handle, false);
  }
  // Writing a large map may take a while: the database guards its own
  // data, and the set's list is not needed for it.
  map->Write(fileName, type);
}

}  // namespace VeldspireCore
