// CType1MapDataBase: the map database over one VDM1 file. Opening reads the
// header, the table directory and the tables that describe the map (global
// information, layers, projection, strings, palettes, route tables); object
// data stay in the file and are read on demand through the database's one
// object reader.
//
// A VDM1 file comes from outside: every count, offset and length in it is
// checked, and a file that points outside itself or outside a table fails
// with KErrorCorrupt.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "graphics/veldspire_bitmap_type.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_type1_layer.h"
#include "mapdata/veldspire_type1_reader.h"

namespace VeldspireCore {

class CType1StringTable;
class CType1TextIndex;

// The table types of the directory.
enum MapTableType : uint16_t {
  KGlobalTable = 0,
  KLayerTable = 1,
  KTable2Obsolete = 2,
  KTable3Obsolete = 3,
  KProjectionTable = 4,
  KStringTable = 5,
  KLowResolutionLayerTable = 6,
  KPaletteTable = 7,
  KTextIndexTable = 8,
  KTable9Obsolete = 9,
  KRouteTableAStar = 10,
  KRouteTableCH = 11,
  KRouteTableExtra = 12,
  KRouteTableTurnExpanded = 13,
  KRouteTableCHStandAlone = 14,
  KRouteTableTECH = 15,
  KRouteTableCHTiled = 16,
  KRouteTableTECHTiled = 17,
  KRouteTableTurnExpandedCompact = 18,
  KStreetIndexTable = 19,
  KNoTable = 65535
};

// The magic at the start of every VDM1 file.
constexpr char KType1Magic[4] = {'V', 'D', 'm', '1'};
// The major format versions read.
constexpr uint16_t KType1MinMajorVersion = 4;
constexpr uint16_t KType1MaxMajorVersion = 8;
// The value every VDM1 database gives as its data format code.
constexpr int32_t KType1DataFormatCode = 3;

class CType1MapDataBase : public CMapDataBase {
 public:
  // Opens the file. Not VDM1 (fewer than four bytes or another magic):
  // KErrorUnknownDataFormat; a major version outside 4 to 8:
  // KErrorUnknownVersion; a position width other than 4 or 5, or any
  // position, count or length that does not fit the file: KErrorCorrupt.
  explicit CType1MapDataBase(std::unique_ptr<InputStream> stream);
  // A copy over its own stream that shares the layers, strings, palettes
  // and projection of the source; with readIndexes it reads its own text
  // and street indexes, else it has none.
  CType1MapDataBase(const CType1MapDataBase& source, bool readIndexes);
  ~CType1MapDataBase() override;

  std::unique_ptr<CMapDataContext> NewContext() override;
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override;
  std::unique_ptr<MapMetaData> MetaData() override;
  // The object whose record starts at file position `id`; KErrorNotFound
  // when no layer's data hold the position or no object is read there.
  std::unique_ptr<MapObject> LoadObjectById(uint64_t id) override;
  // With a text index, the objects of each matching layer whose label or
  // indexed attributes match, each object once per layer; without one, the
  // generic search. An id in the index that lies outside the layer's data
  // is KErrorCorrupt.
  void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) override;
  // With a text index and a street index, streets found by name in the
  // layers that may hold roads, in the places and post codes named as the
  // street index lists them (no street when a place or post code is named
  // but none is found), rated, joined and reported as the base search
  // reports them (veldspire_type1_street_search.cpp); without either
  // index, the base search.
  void FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                   const AbbreviationDictionary& dictionary) override;
  // For a route table type 10 to 18 that is present, the database's own
  // stream positioned at the table; otherwise null.
  InputStream* RouteInfoStream(int tableType) override;
  bool DrivingSideKnown() override { return m_drivingSideKnown; }
  bool RouteDataHasGradients() override { return m_routeDataHasGradients; }
  // A map layer with a data set whose first content flags have bit 1.
  bool LayerMayContainRoutableObjects(size_t layerIndex) override;
  // The content flags of the layer's first data set; 0 when it has none.
  uint32_t LayerContentTypeFlags(size_t layerIndex) override;
  bool FileDataIsFullMeters() const override { return m_wholeMetreData; }
  // Start and end of the table; both 0 when the directory lacks the type.
  TTableInfo TableInfo(int tableType) const override;

  // The data set of the layer to read at the scale value; empty for a layer
  // without data or an index beyond the layers.
  TDataSet GetLayerData(size_t layerIndex, int scale) const;

  const std::vector<std::shared_ptr<CType1Layer>>& Type1Layers() const noexcept { return m_type1Layers; }
  // Null when the file has none.
  const std::shared_ptr<CType1StringTable>& StringTable() const noexcept { return m_stringTable; }
  const std::shared_ptr<PaletteList>& Palettes() const noexcept { return m_palettes; }
  const std::map<int, TTableInfo>& TableDirectory() const noexcept { return m_tableDirectory; }
  const MapMetaData& MetaDataRecord() const noexcept { return m_metaData; }
  // The reader through which every object read of this database goes.
  Type1Reader& Reader() noexcept { return *m_reader; }
  // Opens the reader for a layer request: the request's condition and
  // purpose, the database's current stack allocator.
  Type1Reader::Handle OpenReader(const LayerDataParam& request, std::shared_ptr<CType1Layer> layer,
                                 const ClipRegion& clip, TMapDataClipOperation clipOperation);
  // Opens the reader on a layer with no condition, purpose 0 and clip
  // operation 0; a null clip reads the whole plane.
  Type1Reader::Handle OpenReader(size_t layerIndex, const ClipRegion* clip);
  int PositionWidth() const noexcept { return m_positionWidth; }
  // Null when the file has none (or a copy was made without indexes).
  CType1TextIndex* TextIndex() const noexcept { return m_textIndex.get(); }
  CType1TextIndex* StreetIndex() const noexcept { return m_streetIndex.get(); }

 private:
  void Open();
  void ReadHeader();
  void ReadTableDirectory();
  void ReadGlobalInfo();
  void ReadLayers();
  void ReadLowResLayers();
  // The text index of table 8, when present (veldspire_type1_text_search.cpp).
  void ReadTextIndex();
  // The street index of table 19, when present, its terms lower-cased in
  // files before 8.2 (veldspire_type1_street_search.cpp).
  void ReadStreetIndex();
  // The object whose record starts at the id (a file position from an
  // index) in the layer's data, through the open reader; null when the
  // reader passes it over (outside its clip region). An id outside the
  // layer's data is KErrorCorrupt, so that a damaged index never sends the
  // reader elsewhere.
  std::unique_ptr<MapObject> ReadIndexedObject(size_t layer, uint64_t id, Type1Reader& reader);
  void ReadProjection();
  void ReadStringTable();
  void ReadPaletteTable();
  // The route tables (veldspire_type1_route_tables.cpp): each sub-table
  // becomes a route layer, and the contraction-hierarchy kinds add the
  // route profile stored with each sub-table.
  void ReadRouteTableCH();
  void ReadRouteTableTECH();
  void ReadRouteTableTurnExpandedCompact();
  // Makes one route layer for each noted sub-table, in order.
  struct TRouteLayerEntry {
    int64_t base = 0;
    int64_t objectOffset = 0;
  };
  void AppendRouteLayers(const std::vector<TRouteLayerEntry>& entries, int64_t tableEnd);
  // The table of the type when it is present with a non-zero position;
  // start 0 otherwise.
  TTableInfo PresentTable(int tableType) const;
  // KErrorCorrupt when the stream has read past the table's end.
  void CheckInside(const TTableInfo& table) const;
  // One byte; KErrorEndOfData at the end of the data.
  static uint8_t ReadByte(InputStream& stream);

  bool m_drivingSideKnown = false;
  bool m_routeDataHasGradients = false;
  uint32_t m_headerFlags = 0;
  int m_positionWidth = 4;
  std::shared_ptr<CType1StringTable> m_stringTable;
  std::shared_ptr<PaletteList> m_palettes;
  std::map<int, TTableInfo> m_tableDirectory;
  std::unique_ptr<CType1TextIndex> m_textIndex;
  std::unique_ptr<CType1TextIndex> m_streetIndex;
  // In the order of the base's layer names.
  std::vector<std::shared_ptr<CType1Layer>> m_type1Layers;
  MapMetaData m_metaData;
  bool m_wholeMetreData = false;
  // Made last, over the finished database.
  std::unique_ptr<Type1Reader> m_reader;
};

}  // namespace VeldspireCore
