// CMapDataBase::WriteVdsql: a map database copied into a new SQLite map
// database, which takes its file's place only once it is complete.
#include "import/veldspire_sqlite_export.h"

#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_sqlite_accessor.h"

namespace VeldspireCore {

void CopyMapObjectsInBatches(CMapDataBase& source, MWritableMapDataBase& target) {
  const size_t layerCount = source.Layers();
  std::vector<RefCountedString> layers;
  for (size_t i = 0; i < layerCount; i++) layers.push_back(source.LayerName(i));
  std::vector<std::unique_ptr<MapObject>> batch;
  batch.reserve(KVdsqlBatchSize);
  for (const RefCountedString& layer : layers) {
    std::unique_ptr<CMapDataContext> context = source.NewContext();
    LayerDataParam request;
    request.layer = *layer;
    if (!context->Search(request)) continue;
    while (std::unique_ptr<MapObject> object = context->Next()) {
      if (object->Type() == MapObjectType::Array) continue;
      batch.push_back(std::move(object));
      if (batch.size() == KVdsqlBatchSize) {
        target.InsertMapObjects(batch, false);
        batch.clear();
      }
    }
  }
  target.InsertMapObjects(batch, false);
}

void CMapDataBase::WriteVdsql(const MString& fileName) {
  if (m_pointFormat != 8) throw Result(KErrorUnimplemented);
  const std::string target = fileName.CreateUtf8String();
  if (target.empty()) throw Result(KErrorInvalidArgument);

  // The database is filled under another name beside its target, with
  // SQLite's journals, and replaces the target only when complete.
  TNewFile file(target, {"-journal", "-wal", "-shm"});
  try {
    CSqliteAccessor accessor;
    CWritableDataBaseParam param;
    param.projection = m_projection;
    param.dataSetName = m_dataSetName;
    param.copyright = m_copyright;
    param.fileName = String(file.Path());
    std::unique_ptr<CMapDataBase> database = accessor.NewWritableDataBase(param);
    MWritableMapDataBase* writable = database->GetWritableDataBaseInterface();
    if (!writable) throw Result(KErrorReadOnlyMapDataBase);
    // The objects read for copying come from a stack allocator.
    m_stackAllocator = std::make_shared<MapDataStackAllocator>();
    OnSetStackAllocator();
    CopyMapObjectsInBatches(*this, *writable);
    // Closes the file.
    database.reset();
  } catch (...) {
    m_stackAllocator.reset();
    OnSetStackAllocator();
    throw;
  }
  m_stackAllocator.reset();
  OnSetStackAllocator();
  file.MoveToTarget();
}

}  // namespace VeldspireCore
