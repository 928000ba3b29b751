/*
 * Keeps a map database whose layer list and extent live in memory, while its objects are read from
 * an SQLite file when asked for. Each insert or deletion runs through InTransaction, which undoes
 * the changes in memory together with those in the file. A stored layer number is a position in
 * m_layers, so layers may be appended but not reordered. A search calls OnSearch first and then
 * Next repeatedly; Next and LoadObjectById both turn rows into objects with CreateObject.
 */
#include "mapdata/veldspire_sqlite_map_database.h"

#include "base/veldspire_result.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"

namespace VeldspireCore {

CSqliteDataBase::CSqliteDataBase(const char* path, const CWritableDataBaseParam* param) {
  if (param)
    ConstructNew(*param);
  else
    ConstructExisting(path ? path : "");
  m_dataFormatCode = KDataFormatCode;
}

CSqliteDataBase::~CSqliteDataBase() = default;

void CSqliteDataBase::ConstructNew(const CWritableDataBaseParam& param) {
  m_name = param.fileName.CreateUtf8String();
  m_projection = param.projection;
  m_dataSetName = param.dataSetName;
  m_copyright = param.copyright;
  // Without a projection the database stores empty PROJ text, which reads
  // back as no projection.
  const String noProjection;
  m_file = CSqliteMapFile::Create(m_name, m_projection ? m_projection->ParameterString() : noProjection, m_dataSetName,
                                  m_copyright);
  m_dataVersion = m_file->DataVersion();
}

void CSqliteDataBase::ConstructExisting(const char* path) {
  m_name = path;
  m_file = CSqliteMapFile::Open(m_name);
  // The version is read before the layers and the extent, so that a commit by another handle in
  // between leaves an older number here and the next Refresh reads them again.
  m_dataVersion = m_file->DataVersion();
  m_file->GetGlobal(CSqliteMapFile::KDataSetName, m_dataSetName);
  m_file->GetGlobal(CSqliteMapFile::KCopyright, m_copyright);
  String projectionText;
  m_file->GetGlobal(CSqliteMapFile::KProj4Param, projectionText);
  if (!projectionText.IsEmpty()) m_projection = std::make_shared<VeldspireCore::Projection>(projectionText);
  m_extent = m_file->ReadExtent();
  for (const String& name : m_file->ReadLayerNames()) AppendLayer(name);
}

void CSqliteDataBase::Refresh() {
  // Inside a transaction of this handle the file changes only through it.
  if (m_file->InTransaction()) return;
  // SQLite's data version changes when another connection commits, not for this handle's own
  // commits, whose layers and bounds the insert has already taken in.
  const int64_t version = m_file->DataVersion();
  if (version == m_dataVersion) return;
  // Both reads come before the first change, so a failure here keeps the old state and version,
  // and the next call tries again.
  const std::vector<String> names = m_file->ReadLayerNames();
  const Rect extent = m_file->ReadExtent();
  for (size_t i = m_layers.size(); i < names.size(); i++) AppendLayer(names[i]);
  m_extent.Combine(extent);
  m_dataVersion = version;
}

std::unique_ptr<CMapDataContext> CSqliteDataBase::NewContext() { return std::make_unique<CSqliteContext>(*this); }

std::unique_ptr<CMapDataBase> CSqliteDataBase::ThreadSafeCopy(bool) {
  auto copy = std::make_unique<CSqliteDataBase>(m_file->Path().c_str(), nullptr);
  copy->CopyHelper(*this);
  return copy;
}

std::unique_ptr<MapObject> CSqliteDataBase::LoadObjectById(uint64_t id) {
  TSqliteObjectRow row;
  if (!m_file->ReadObject(id, row)) throw Result(KErrorNotFound);
  return CreateObject(row);
}

std::unique_ptr<MapObject> CSqliteDataBase::CreateObject(TSqliteObjectRow& row) {
  // The layer number comes from the file, so it is checked before it indexes m_layers; a negative
  // one would turn into a huge unsigned number.
  if (row.layerIndex < 0 || static_cast<uint64_t>(row.layerIndex) >= m_layers.size()) throw Result(KErrorCorrupt);
  auto object = std::make_unique<CBasicMapObject>(m_layers[static_cast<size_t>(row.layerIndex)],
                                                  static_cast<MapObjectType>(row.objectType), m_projection, row.id);
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, row.featureInfo);
  object->SetFeatureInfo(info);
  object->SetUserData(MakeUserData(-1, 0));
  std::vector<Contour>& contours = object->ContourVector();
  contours.reserve(row.geometry.Contours());
  // The contours are moved out, which uses up the row's geometry; it must be read anew before the
  // row can make another object.
  for (Contour& contour : row.geometry) contours.push_back(std::move(contour));
  object->SetStringAttributes(row.attributes);
  return object;
}

// The commit is inside the try block, so a failed commit is undone like a failed write. Begin is
// outside it: if that fails, nothing has changed yet.
template <class Writes>
void CSqliteDataBase::InTransaction(Writes&& writes) {
  const size_t layerCount = m_layers.size();
  const Rect extent = m_extent;
  m_file->Begin();
  try {
    writes();
    m_file->Commit();
  } catch (...) {
    // Writes only append layers, so cutting the list back to its old length restores it.
    m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(layerCount), m_layers.end());
    m_extent = extent;
    const int code = m_file->RollBack();
    // A failed rollback is reported in place of the error that led to it.
    if (code != KSqliteOk) throw Result(SqliteErrorCode(code));
    throw;
  }
}

void CSqliteDataBase::InsertMapObjectHelper(MapObjectType type, const MString& layer, const MPath& geometry,
                                            const MString& stringAttributes, uint32_t info, uint64_t& id,
                                            bool replace) {
  if (type != MapObjectType::Point && type != MapObjectType::Line && type != MapObjectType::Polygon)
    throw Result(KErrorUnimplemented);
  // The file form needs bounds, which an object without points has not.
  if (geometry.IsEmpty()) throw Result(KErrorInvalidArgument);
  int layerIndex = LayerIndex(layer);
  if (layerIndex < 0) {
    // A new layer gets the next position as its number: with layers 0 to 2 present it becomes 3,
    // the place where AppendLayer then puts it.
    layerIndex = static_cast<int>(m_layers.size());
    m_file->InsertLayer(layerIndex, layer);
    AppendLayer(layer);
  }
  const Rect bounds =
      m_file->InsertObject(static_cast<int32_t>(type), layerIndex, geometry, stringAttributes, info, id, replace);
  m_extent.Combine(bounds);
}

void CSqliteDataBase::InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry,
                                      const MString& stringAttributes, FeatureInfo info, uint64_t& id, bool replace) {
  // The insert works on a copy, because the helper sets the id before the commit; the caller's id
  // stays as it was if the transaction fails.
  uint64_t newId = id;
  InTransaction(
      [&] { InsertMapObjectHelper(type, layer, geometry, stringAttributes, info.RawValue(), newId, replace); });
  id = newId;
}

void CSqliteDataBase::InsertMapObjects(const std::vector<std::unique_ptr<MapObject>>& objects, bool replace) {
  InTransaction([&] {
    for (const std::unique_ptr<MapObject>& object : objects) {
      // Starts at 0 for each object: the insert writes the new id back, and a value carried over
      // would ask for that same id again.
      uint64_t id = 0;
      InsertMapObjectHelper(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                            object->FeatureInfo().RawValue(), id, replace);
    }
  });
}

void CSqliteDataBase::DeleteMapObjectRange(uint64_t startId, uint64_t endId, uint64_t& deletedCount,
                                           const MString& condition) {
  deletedCount = 0;
  if (!condition.IsEmpty()) throw Result(KErrorUnimplemented);
  uint64_t count = 0;
  InTransaction([&] { count = m_file->DeleteObjectRange(startId, endId); });
  deletedCount = count;
}

bool CSqliteContext::OnSearch() {
  // Dropping the old search first means that each early return below leaves no statement, and Next
  // then gives null.
  m_statement.Finalize();
  const LayerDataParam& request = Request();
  if (request.layer.IsEmpty()) return false;
  Rect area = m_database.Extent();
  const Rect& clip = request.clipRegion.Rect();
  // An empty clip rectangle sets no limit, so the whole extent is searched.
  if (!clip.IsEmpty()) area.Intersection(clip);
  if (area.IsEmpty()) return false;
  const int layer = m_database.LayerIndex(request.layer);
  if (layer < 0) return false;
  m_database.m_file->PrepareSearch(m_statement, area, layer);
  return true;
}

std::unique_ptr<MapObject> CSqliteContext::Next() {
  if (!m_statement.IsPrepared()) return nullptr;
  const MapDataCondition* condition = Request().condition.get();
  if (condition && condition->Tests().empty()) condition = nullptr;
  while (m_database.m_file->NextRow(m_statement, m_row)) {
    std::unique_ptr<MapObject> object = m_database.CreateObject(m_row);
    int32_t styleIndex = 0;
    if (condition) {
      styleIndex = condition->MatchedStyleIndex(*object, nullptr, nullptr);
      if (styleIndex < 0) continue;
    }
    object->SetUserData(MakeUserData(styleIndex, 0));
    return object;
  }
  // Finished: the statement goes, so that it holds no lock on the file.
  m_statement.Finalize();
  return nullptr;
}

}  // namespace VeldspireCore
