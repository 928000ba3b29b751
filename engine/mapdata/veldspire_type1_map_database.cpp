// CType1MapDataBase: the file header, the table directory, the global
// information, the string and palette tables and the database's own
// operations.
#include "mapdata/veldspire_type1_map_database.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_data_context.h"
#include "mapdata/veldspire_type1_string_table.h"
#include "mapdata/veldspire_type1_text_index.h"

namespace VeldspireCore {

namespace {

// The route table types in the order in which one is chosen as the map's
// route table type; the extra route table (12) is never chosen.
constexpr int KRouteTableOrder[] = {
    KRouteTableAStar, KRouteTableCH,      KRouteTableTurnExpanded, KRouteTableCHStandAlone,
    KRouteTableTECH,  KRouteTableCHTiled, KRouteTableTECHTiled,    KRouteTableTurnExpandedCompact};

// A degree value of the 16.16 form, rounded half up to `places` decimals
// while the intermediate value is small enough to round exactly.
double RoundedDegrees(int32_t value, int places) {
  // Scaling, adding a half and taking the floor does the rounding: 100000 is 1.52587890625
  // degrees, which at 3 places becomes 1525.879, then 1526, and so 1.526. Because of the floor, a
  // negative tie goes towards zero.
  const double scale = std::pow(10.0, places);
  const double v = value / 65536.0 * scale;
  // The limit is 2 to the 52nd; from there on a double has no fraction left to round, and adding a
  // half could change the value.
  if (std::fabs(v) < 4503599627370496.0) return std::floor(v + 0.5) / scale;
  return v / scale;
}

}  // namespace

// Opening happens inside the constructor, so a file that fails leaves no database behind, and the
// destructor body does not run for it. The reader is made after Open because it takes the whole
// database by reference.
CType1MapDataBase::CType1MapDataBase(std::unique_ptr<InputStream> stream) : CMapDataBase(std::move(stream)) {
  m_dataFormatCode = KType1DataFormatCode;
  try {
    Open();
  } catch (const Result& error) {
    // Data that end inside a table are a damaged file.
    if (error.Code() == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
  m_reader = std::make_unique<Type1Reader>(*this);
}

// The copy gets its own stream and its own reader, so its reads do not move the source's position.
// The position width and the table directory are taken over before the indexes are read, since the
// indexes are found through the directory and the new stream must know how wide a file position
// is.
CType1MapDataBase::CType1MapDataBase(const CType1MapDataBase& source, bool readIndexes)
    : CMapDataBase(source.m_stream->Copy()) {
  CopyHelper(source);
  m_stream->SetFilePosBytes(source.m_positionWidth);
  m_positionWidth = source.m_positionWidth;
  m_headerFlags = source.m_headerFlags;
  m_drivingSideKnown = source.m_drivingSideKnown;
  m_routeDataHasGradients = source.m_routeDataHasGradients;
  m_stringTable = source.m_stringTable;
  m_palettes = source.m_palettes;
  m_tableDirectory = source.m_tableDirectory;
  if (readIndexes) {
    try {
      ReadTextIndex();
      ReadStreetIndex();
    } catch (const Result& error) {
      // The same translation as when a file is opened: callers see damaged data as KErrorCorrupt,
      // whichever constructor met it.
      if (error.Code() == KErrorEndOfData) throw Result(KErrorCorrupt);
      throw;
    }
  }
  m_type1Layers = source.m_type1Layers;
  m_metaData = source.m_metaData;
  m_wholeMetreData = source.m_wholeMetreData;
  m_reader = std::make_unique<Type1Reader>(*this);
}

CType1MapDataBase::~CType1MapDataBase() {
  // Copies share the string table, so it may outlive this database. It has to drop this stream
  // while the pointer is still valid; the base class destroys the stream only after this body has
  // run.
  if (m_stringTable) m_stringTable->ForgetStream(m_stream.get());
}

// The order matters. The header gives the position width that the directory is read with, and the
// directory gives the start and end that the table readers look up. The header must also come
// first because ReadGlobalInfo chooses its layout by the format version.
void CType1MapDataBase::Open() {
  ReadHeader();
  ReadTableDirectory();
  ReadGlobalInfo();
  ReadLayers();
  ReadLowResLayers();
  ReadTextIndex();
  ReadStreetIndex();
  ReadProjection();
  ReadStringTable();
  ReadPaletteTable();
  ReadRouteTableCH();
  ReadRouteTableTECH();
  ReadRouteTableTurnExpandedCompact();
  if (m_formatVersionMajor >= 7) {
    // From major version 7 the header flags replace whatever these fields held before; older files
    // keep the fields as they are. Flags of 5, for example, mean driving side known and flag3 set,
    // but no gradients.
    m_drivingSideKnown = m_headerFlags & 1;
    m_routeDataHasGradients = m_headerFlags & 2;
    m_metaData.flag3 = m_headerFlags & 4;
  }
  m_metaData.drivingSideKnown = m_drivingSideKnown;
  m_metaData.routeDataHasGradients = m_routeDataHasGradients;
}

void CType1MapDataBase::ReadHeader() {
  InputStream& stream = *m_stream;
  stream.Seek(0);
  uint8_t magic[4];
  size_t got = 0;
  stream.ReadBytes(magic, 4, got);
  // The byte count is tested here so that a file of three bytes counts as an unknown format. Data
  // that end later in the header raise the end-of-data error, which the constructor turns into
  // KErrorCorrupt.
  if (got < 4 || std::memcmp(magic, KType1Magic, 4) != 0) throw Result(KErrorUnknownDataFormat);
  const uint16_t major = stream.ReadUint16();
  const uint16_t minor = stream.ReadUint16();
  if (major < KType1MinMajorVersion || major > KType1MaxMajorVersion) throw Result(KErrorUnknownVersion);
  // Version 4 has no width byte, so its positions keep the default width of 4 bytes.
  if (major != 4) {
    m_positionWidth = ReadByte(stream);
    if (m_positionWidth != 4 && m_positionWidth != 5) throw Result(KErrorCorrupt);
  }
  if (major >= 7) m_headerFlags = stream.ReadUint32();
  m_formatVersionMajor = major;
  m_formatVersionMinor = minor;
  m_metaData.fileVersion = DataVersion(major, minor);
  m_dataFormatCode = KType1DataFormatCode;
  // ReadFilePos depends on this width, and the directory, which follows the header directly, is
  // read next without another seek.
  stream.SetFilePosBytes(m_positionWidth);
}

void CType1MapDataBase::ReadTableDirectory() {
  InputStream& stream = *m_stream;
  int64_t fileLength = stream.StreamLength();
  // A stream that cannot tell its length gives a negative value. The largest position then stands
  // in, so the check below refuses nothing for lack of a length and the last table is left
  // open-ended.
  if (fileLength < 0) fileLength = std::numeric_limits<int64_t>::max();
  const uint16_t count = stream.ReadUint16();
  for (uint16_t i = 0; i < count; i++) {
    const uint16_t type = stream.ReadUint16();
    const uint64_t position = stream.ReadFilePos();
    // A position equal to the file length passes and gives an empty table at the end of the file.
    if (position > static_cast<uint64_t>(fileLength)) throw Result(KErrorCorrupt);
    // A type listed twice keeps its last position. The end stays 0 until all starts are known.
    m_tableDirectory[type] = TTableInfo{static_cast<int64_t>(position), 0};
  }
  for (int type : KRouteTableOrder) {
    // The first type in the order that has a non-zero position wins; without one, the route table
    // type keeps its default.
    if (PresentTable(type).start) {
      m_metaData.routeTableType = static_cast<uint16_t>(type);
      break;
    }
  }
  // A table ends where the next one in the file begins.
  std::vector<TTableInfo*> byStart;
  byStart.reserve(m_tableDirectory.size());
  for (auto& entry : m_tableDirectory) byStart.push_back(&entry.second);
  // Sorting pointers lets the ends be written straight into the directory. Starts of 100, 40 and
  // 300 in a file of 500 bytes get the ends 300, 100 and 500. Of two tables with the same start,
  // the first in the sorted order becomes empty.
  std::stable_sort(byStart.begin(), byStart.end(),
                   [](const TTableInfo* a, const TTableInfo* b) { return a->start < b->start; });
  for (size_t i = 0; i < byStart.size(); i++)
    byStart[i]->end = i + 1 < byStart.size() ? byStart[i + 1]->start : fileLength;
}

CMapDataBase::TTableInfo CType1MapDataBase::TableInfo(int tableType) const {
  const auto found = m_tableDirectory.find(tableType);
  return found == m_tableDirectory.end() ? TTableInfo{} : found->second;
}

CMapDataBase::TTableInfo CType1MapDataBase::PresentTable(int tableType) const {
  const TTableInfo table = TableInfo(tableType);
  // Position 0 holds the file header, so a directory entry pointing there is treated like a
  // missing one.
  return table.start ? table : TTableInfo{};
}

void CType1MapDataBase::CheckInside(const TTableInfo& table) const {
  // This test comes after the reading, so it reports an overrun rather than preventing it.
  // Stopping exactly at the end is allowed.
  if (m_stream->Position() > table.end) throw Result(KErrorCorrupt);
}

uint8_t CType1MapDataBase::ReadByte(InputStream& stream) {
  uint8_t byte = 0;
  size_t got = 0;
  stream.ReadBytes(&byte, 1, got);
  if (!got) throw Result(KErrorEndOfData);
  return byte;
}

void CType1MapDataBase::ReadGlobalInfo() {
  const TTableInfo table = PresentTable(KGlobalTable);
  if (!table.start) throw Result(KErrorCorrupt);
  InputStream& stream = *m_stream;
  stream.Seek(table.start);
  if (ReadByte(stream) == 0) throw Result(KErrorUnimplemented);
  m_dataSetName = stream.ReadString();
  m_copyright = stream.ReadString();
  // The lengths of the two strings come from the data, so the position is checked before anything
  // is built from them.
  CheckInside(table);
  m_metaData.dataSetName = m_dataSetName.CreateUtf8String();
  m_metaData.copyright = m_copyright.CreateUtf8String();
  const uint16_t engineVersion = stream.ReadUint16();
  // The version is packed as major times 100 plus minor: 612 becomes 6 and 12.
  m_metaData.engineVersion = DataVersion(engineVersion / 100, engineVersion % 100);
  m_metaData.engineBuild = stream.ReadUint16();
  Rect extent;
  extent.minX = static_cast<int32_t>(stream.ReadUint32());
  extent.minY = static_cast<int32_t>(stream.ReadUint32());
  extent.maxX = static_cast<int32_t>(stream.ReadUint32());
  extent.maxY = static_cast<int32_t>(stream.ReadUint32());
  // The metadata keep the extent in the file's own units, while m_extent below may be scaled to
  // map units.
  m_metaData.extentMin = Point(extent.minX, extent.minY);
  m_metaData.extentMax = Point(extent.maxX, extent.maxY);
  stream.Skip(4);
  const uint8_t pointFormat = ReadByte(stream);
  if (pointFormat != 2 && pointFormat != 8) throw Result(KErrorUnknownVersion);
  m_metaData.pointFormat = pointFormat;
  m_pointFormat = pointFormat;
  m_extent = extent;
  if (pointFormat == 2) {
    // Whole metres: the database works in map units of 1/32 metre.
    m_wholeMetreData = true;
    // The shift is done unsigned, so a coordinate too large for 32 bits wraps instead of being
    // undefined behaviour. A value of 1000 metres becomes 32000.
    auto times32 = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 5); };
    m_extent = Rect(times32(extent.minX), times32(extent.minY), times32(extent.maxX), times32(extent.maxY));
  }
  stream.Skip(1);
  const uint8_t xAxisRight = ReadByte(stream);
  const uint8_t yAxisUp = ReadByte(stream);
  if (!xAxisRight || !yAxisUp) throw Result(KErrorUnimplemented);

  const uint16_t major = m_formatVersionMajor;
  const uint16_t minor = m_formatVersionMinor;
  RectFP degrees;
  if (major == 8 && minor >= 3) {
    stream.Skip(16);
    // The scale is 2 to the 21st, so 105906176 reads as 50.5 degrees. These values are not
    // rounded, unlike the 16.16 ones below.
    constexpr double scale = 2097152.0;
    degrees.minX = static_cast<int32_t>(stream.ReadUint32()) / scale;
    degrees.minY = static_cast<int32_t>(stream.ReadUint32()) / scale;
    degrees.maxX = static_cast<int32_t>(stream.ReadUint32()) / scale;
    degrees.maxY = static_cast<int32_t>(stream.ReadUint32()) / scale;
  } else if (major > 4 || minor >= 2) {
    // The shorter side of the unscaled extent decides: above 65535 units the degrees get 3
    // decimals, otherwise 4. Files of version 4.0 and 4.1 reach neither branch and keep the
    // default rectangle.
    const int places = std::min(extent.Width(), extent.Height()) > 65535 ? 3 : 4;
    degrees.minX = RoundedDegrees(static_cast<int32_t>(stream.ReadUint32()), places);
    degrees.minY = RoundedDegrees(static_cast<int32_t>(stream.ReadUint32()), places);
    degrees.maxX = RoundedDegrees(static_cast<int32_t>(stream.ReadUint32()), places);
    degrees.maxY = RoundedDegrees(static_cast<int32_t>(stream.ReadUint32()), places);
  }
  CheckInside(table);
  m_metaData.extentInDegrees = degrees;
  m_extentInDegrees = degrees;
}

void CType1MapDataBase::ReadStringTable() {
  const TTableInfo table = PresentTable(KStringTable);
  if (!table.start) return;
  m_stringTable = std::make_shared<CType1StringTable>(table.start, table.end, m_positionWidth, *m_stream);
}

void CType1MapDataBase::ReadPaletteTable() {
  const TTableInfo table = PresentTable(KPaletteTable);
  if (!table.start) return;
  InputStream& stream = *m_stream;
  stream.Seek(table.start);
  // The count is read as signed; a negative one passes the check and gives an empty list.
  const int32_t count = static_cast<int32_t>(stream.ReadUint32());
  auto palettes = std::make_shared<PaletteList>();
  // Every palette takes at least its 4-byte colour count.
  if (count > 0 && static_cast<int64_t>(count) * 4 > table.end - stream.Position()) throw Result(KErrorCorrupt);
  palettes->reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; i++) {
    const uint32_t colours = stream.ReadUint32();
    // This check comes before the reserve, so a damaged count cannot ask for more memory than the
    // table could fill. 256 colours need 1024 bytes up to the table's end.
    if (static_cast<int64_t>(colours) * 4 > table.end - stream.Position()) throw Result(KErrorCorrupt);
    auto palette = std::make_shared<Palette>();
    palette->reserve(colours);
    for (uint32_t c = 0; c < colours; c++) palette->push_back(Color(stream.ReadUint32()));
    palettes->push_back(std::move(palette));
  }
  // The list is published only when complete, and copies of the database then share it.
  m_palettes = std::move(palettes);
}

std::unique_ptr<CMapDataContext> CType1MapDataBase::NewContext() {
  return std::make_unique<CType1MapDataContext>(*this);
}

Type1Reader::Handle CType1MapDataBase::OpenReader(const LayerDataParam& request, std::shared_ptr<CType1Layer> layer,
                                                  const ClipRegion& clip, TMapDataClipOperation clipOperation) {
  Type1Reader::Handle handle =
      m_reader->Open(request.condition, request.purpose, std::move(layer), m_stackAllocator, clip, clipOperation);
  if (request.headerTest) m_reader->SetHeaderTest(request.headerTest);
  m_reader->SetDrawnArea(request.drawnArea, request.labelsBeyond);
  return handle;
}

Type1Reader::Handle CType1MapDataBase::OpenReader(size_t layerIndex, const ClipRegion* clip) {
  // A layer index beyond the layers throws std::out_of_range here, not a Result.
  return m_reader->Open(nullptr, MapObjectPurpose{}, m_type1Layers.at(layerIndex), m_stackAllocator,
                        clip ? *clip : ClipRegion(), TMapDataClipOperation{});
}

// The id is a file position, so the layer is found by asking whose data set holds it, using the
// data set for scale 0. With base 1000, offset 200 and length 300, ids 1200 to 1499 belong to the
// layer.
std::unique_ptr<MapObject> CType1MapDataBase::LoadObjectById(uint64_t id) {
  const int64_t position = static_cast<int64_t>(id);
  for (size_t i = 0; i < m_type1Layers.size(); i++) {
    const TDataSet set = GetLayerData(i, 0);
    if (set.IsEmpty()) continue;
    const int64_t begin = set.base + set.offset;
    if (position < begin || position >= begin + set.length) continue;
    Type1Reader::Handle reader = OpenReader(i, nullptr);
    // The end keeps a record that starts inside the data set from being read past it.
    reader->SetDataEnd(begin + set.length);
    m_stream->Seek(position);
    std::unique_ptr<MapObject> object = reader->ReadMapObject();
    // The first layer that holds the position settles the search; later layers are not tried.
    if (!object) throw Result(KErrorNotFound);
    return object;
  }
  throw Result(KErrorNotFound);
}

std::unique_ptr<CMapDataBase> CType1MapDataBase::ThreadSafeCopy(bool withSearchIndexes) {
  return std::make_unique<CType1MapDataBase>(*this, withSearchIndexes);
}

std::unique_ptr<MapMetaData> CType1MapDataBase::MetaData() { return std::make_unique<MapMetaData>(m_metaData); }

InputStream* CType1MapDataBase::RouteInfoStream(int tableType) {
  if (tableType < KRouteTableAStar || tableType > KRouteTableTurnExpandedCompact) return nullptr;
  const TTableInfo table = PresentTable(tableType);
  if (!table.start) return nullptr;
  // The caller gets the database's own stream, not a copy, so any later read by the database moves
  // this position.
  m_stream->Seek(table.start);
  return m_stream.get();
}

bool CType1MapDataBase::LayerMayContainRoutableObjects(size_t layerIndex) {
  if (layerIndex >= m_type1Layers.size()) return false;
  const CType1Layer& layer = *m_type1Layers[layerIndex];
  return layer.mapLayer && !layer.dataSets.empty() && (layer.dataSets.front().contentFlags & 2);
}

uint32_t CType1MapDataBase::LayerContentTypeFlags(size_t layerIndex) {
  if (layerIndex >= m_type1Layers.size() || m_type1Layers[layerIndex]->dataSets.empty()) return 0;
  return m_type1Layers[layerIndex]->dataSets.front().contentFlags;
}

TDataSet CType1MapDataBase::GetLayerData(size_t layerIndex, int scale) const {
  // An index out of range gives an empty set instead of an error, so callers test IsEmpty before
  // using the offsets.
  if (layerIndex >= m_type1Layers.size()) return {};
  return m_type1Layers[layerIndex]->DataSetForScale(scale);
}

}  // namespace VeldspireCore
