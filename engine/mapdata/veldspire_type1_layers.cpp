// The layer table and the low-resolution layer table of a VDM1 file, and
// the choice of a layer's data set for a scale.
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_layer.h"
#include "mapdata/veldspire_type1_map_database.h"

namespace VeldspireCore {

namespace {

// Gives each data set with data its length: up to the next data set with
// data in reading order, the last one up to the end of its table. Offsets
// outside the table, or falling back, mean a damaged table.
void ChainLengths(std::vector<TDataSet*>& sets, const CMapDataBase::TTableInfo& table) {
  const int64_t tableLength = table.end - table.start;
  TDataSet* previous = nullptr;
  for (TDataSet* set : sets) {
    if (!set->offset) continue;
    if (set->offset < 0 || set->offset > tableLength) throw Result(KErrorCorrupt);
    if (previous) {
      previous->length = set->offset - previous->offset;
      if (previous->length < 0) throw Result(KErrorCorrupt);
    }
    previous = set;
  }
  if (previous) previous->length = tableLength - previous->offset;
}

}  // namespace

TDataSet CType1Layer::DataSetForScale(int scale) const noexcept {
  if (dataSets.empty()) return {};
  const TDataSet* candidate = &dataSets.front();
  if ((candidate->contentFlags & 1) || dataSets.size() == 1) return *candidate;
  for (size_t i = 1; i < dataSets.size() && dataSets[i].scaleThreshold <= scale; i++)
    if (dataSets[i].offset) candidate = &dataSets[i];
  return *candidate;
}

void CType1MapDataBase::ReadLayers() {
  const TTableInfo table = PresentTable(KLayerTable);
  if (!table.start) return;
  InputStream& stream = *m_stream;
  stream.Seek(table.start);
  const uint16_t count = stream.ReadUint16();
  // An entry takes at least a length byte, a position and a count byte.
  if (static_cast<int64_t>(count) * (2 + m_positionWidth) > table.end - stream.Position()) throw Result(KErrorCorrupt);
  std::vector<String> names;
  std::vector<TDataSet> sets(count);
  names.reserve(count);
  for (uint16_t i = 0; i < count; i++) {
    names.push_back(stream.ReadString());
    TDataSet& set = sets[i];
    set.scaleThreshold = 0;
    set.contentFlags = 0xFFFFFFFF;
    set.base = table.start;
    set.end = table.end;
    set.offset = static_cast<int64_t>(stream.ReadFilePos());
    const uint8_t definitions = ReadByte(stream);
    for (uint8_t d = 0; d < definitions; d++) {
      stream.SkipUtf8String();
      if (ReadByte(stream) != 1) throw Result(KErrorCorrupt);
      stream.Skip(4);
    }
    CheckInside(table);
  }
  std::vector<TDataSet*> order;
  order.reserve(count);
  for (TDataSet& set : sets) order.push_back(&set);
  ChainLengths(order, table);

  m_type1Layers.reserve(count);
  for (uint16_t i = 0; i < count; i++) {
    AppendLayer(names[i]);
    auto layer = std::make_shared<CType1Layer>(names[i], true);
    // Every layer shares one name object with the base's layer list.
    layer->name = m_layers.back();
    if (sets[i].offset) layer->dataSets.push_back(sets[i]);
    m_type1Layers.push_back(std::move(layer));
    m_metaData.layerNames.push_back(names[i].CreateUtf8String());
  }
}

void CType1MapDataBase::ReadLowResLayers() {
  const TTableInfo table = PresentTable(KLowResolutionLayerTable);
  if (!table.start) return;
  InputStream& stream = *m_stream;
  stream.Seek(table.start);
  const size_t layers = m_type1Layers.size();
  for (size_t i = 0; i < layers; i++) {
    const int32_t threshold = static_cast<int32_t>(stream.ReadUint32());
    const uint32_t flags = stream.ReadUint32();
    // A layer without full-detail data has no first data set to take them.
    std::vector<TDataSet>& sets = m_type1Layers[i]->dataSets;
    if (!sets.empty()) {
      sets.front().scaleThreshold = threshold;
      sets.front().contentFlags = flags;
    }
  }
  const uint8_t levels = ReadByte(stream);
  CheckInside(table);
  // Each level takes 4 bytes plus one flags word and one position per layer.
  const int64_t levelBytes = 4 + static_cast<int64_t>(layers) * (4 + m_positionWidth);
  if (levels * levelBytes > table.end - stream.Position()) throw Result(KErrorCorrupt);
  std::vector<TDataSet> sets(levels * layers);
  for (size_t level = 0; level < levels; level++) {
    const int32_t threshold = static_cast<int32_t>(stream.ReadUint32());
    for (size_t i = 0; i < layers; i++) {
      TDataSet& set = sets[level * layers + i];
      set.scaleThreshold = threshold;
      set.contentFlags = stream.ReadUint32();
      set.base = table.start;
      set.end = table.end;
      set.offset = static_cast<int64_t>(stream.ReadFilePos());
    }
  }
  std::vector<TDataSet*> order;
  order.reserve(sets.size());
  for (TDataSet& set : sets) order.push_back(&set);
  ChainLengths(order, table);
  for (size_t level = 0; level < levels; level++)
    for (size_t i = 0; i < layers; i++)
      if (sets[level * layers + i].offset) m_type1Layers[i]->dataSets.push_back(sets[level * layers + i]);
}

}  // namespace VeldspireCore
