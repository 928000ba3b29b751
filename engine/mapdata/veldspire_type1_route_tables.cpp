// The route tables of a VDM1 file, as far as the database reads them: each
// sub-table becomes a route layer ("_route", then "_route1", "_route2" and
// so on) over its route objects, and the contraction-hierarchy kinds store
// one route profile per sub-table. The route graphs themselves are left to
// the routers.
//
// Links between sub-tables are unsigned offsets forward from the sub-table
// that holds them, so every chain moves on through the file and ends at its
// end at the latest.
#include <cstddef>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore {

namespace {

// The first sub-table of a table is at least this long when it carries a
// link kind and a profile.
constexpr uint32_t KMinFullSubTable = 10;
constexpr uint32_t KMaxLinkKind = 3;
constexpr uint32_t KLinkedKinds = 2;
constexpr uint32_t KMaxTechFormat = 4;
constexpr uint32_t KMinCompactVersion = 8;

// Seeks to the position; true when no data follow it.
bool SeekAtEnd(InputStream& stream, int64_t position) {
  const int64_t length = stream.StreamLength();
  if (length >= 0 && position >= length) return true;
  stream.Seek(position);
  return stream.AtEnd();
}

// Reads the length-prefixed profile text at the stream's position.
RouteProfile ReadProfile(InputStream& stream) {
  const std::string text = stream.ReadUtf8StringToStdString();
  MemoryInputStream profile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return RouteProfile(profile);
}

}  // namespace

void CType1MapDataBase::AppendRouteLayers(const std::vector<TRouteLayerEntry>& entries, int64_t tableEnd) {
  for (size_t i = 0; i < entries.size(); i++) {
    const TRouteLayerEntry& entry = entries[i];
    const String name(i == 0 ? std::string("_route") : "_route" + std::to_string(i));
    AppendLayer(name);
    auto layer = std::make_shared<CType1Layer>(name, false);
    if (entry.objectOffset) {
      // The route objects run to the next sub-table of the chain, the last
      // ones to the end of the table.
      const int64_t next = i + 1 < entries.size() ? entries[i + 1].base : tableEnd;
      TDataSet set;
      set.scaleThreshold = 0;
      set.contentFlags = 0xFFFFFFFF;
      set.base = entry.base;
      set.end = tableEnd;
      set.offset = entry.objectOffset;
      set.length = next - (entry.base + entry.objectOffset);
      if (set.length < 0) throw Result(KErrorCorrupt);
      layer->dataSets.push_back(set);
    }
    m_type1Layers.push_back(std::move(layer));
  }
}

void CType1MapDataBase::ReadRouteTableCH() {
  int chosen = 0;
  TTableInfo table;
  for (int type : {KRouteTableCH, KRouteTableCHStandAlone, KRouteTableCHTiled}) {
    table = PresentTable(type);
    if (table.start) {
      chosen = type;
      break;
    }
  }
  if (!chosen) return;
  InputStream& s = *m_stream;
  int64_t position = table.start;
  if (chosen == KRouteTableCHTiled) {
    s.Seek(table.start);
    position = table.start + s.ReadUint32();
  }
  // A table that leads off the data makes no route layer; the profiles
  // read from it go too, so that profiles and route layers stay paired.
  const size_t profilesBefore = m_routeProfiles.size();
  std::vector<TRouteLayerEntry> entries;
  for (;;) {
    if (SeekAtEnd(s, position)) {
      m_routeProfiles.erase(m_routeProfiles.begin() + static_cast<std::ptrdiff_t>(profilesBefore),
                            m_routeProfiles.end());
      return;
    }
    const uint32_t size = s.ReadUint32();
    const int64_t objects = static_cast<int64_t>(s.ReadFilePos());
    entries.push_back({position, objects});
    if (size < KMinFullSubTable) break;
    const uint32_t kind = s.ReadUintMax32();
    if (kind > KMaxLinkKind) throw Result(KErrorUnknownDataFormat);
    m_routeProfiles.push_back(ReadProfile(s));
    if (kind < KLinkedKinds) break;
    s.Seek(position + size - m_positionWidth);
    const int64_t link = static_cast<int64_t>(s.ReadFilePos());
    if (!link) break;
    position += link;
  }
  AppendRouteLayers(entries, table.end);
}

void CType1MapDataBase::ReadRouteTableTECH() {
  bool tiled = false;
  TTableInfo table = PresentTable(KRouteTableTECH);
  if (!table.start) {
    table = PresentTable(KRouteTableTECHTiled);
    tiled = true;
  }
  if (!table.start) return;
  InputStream& s = *m_stream;
  s.Seek(table.start);
  const uint32_t format = s.ReadUintMax32();
  if (format > KMaxTechFormat) return;
  uint32_t count = 0;
  if (format <= 2) {
    count = static_cast<uint32_t>(s.ReadUint());
  } else {
    const int64_t start = s.Position();
    const uint32_t headerLength = s.ReadUint32();
    count = s.ReadUint16();
    s.Skip(2);
    s.Seek(start + headerLength);
  }
  if (tiled) {
    const int64_t start = s.Position();
    s.Seek(start + s.ReadUint32());
  }
  int64_t position = s.Position();
  if (!count) return;
  const size_t profilesBefore = m_routeProfiles.size();
  std::vector<TRouteLayerEntry> entries;
  for (uint32_t i = 0; i < count; i++) {
    if (SeekAtEnd(s, position)) {
      m_routeProfiles.erase(m_routeProfiles.begin() + static_cast<std::ptrdiff_t>(profilesBefore),
                            m_routeProfiles.end());
      return;
    }
    const int64_t objects = static_cast<int64_t>(s.ReadFilePos());
    const int64_t link = static_cast<int64_t>(s.ReadFilePos());
    m_routeProfiles.push_back(ReadProfile(s));
    entries.push_back({position, objects});
    if (!link) break;
    position += link;
  }
  AppendRouteLayers(entries, table.end);
}

void CType1MapDataBase::ReadRouteTableTurnExpandedCompact() {
  const TTableInfo table = PresentTable(KRouteTableTurnExpandedCompact);
  if (!table.start) return;
  InputStream& s = *m_stream;
  s.Seek(table.start);
  if (s.ReadUint32() < KMinCompactVersion) return;
  if (s.ReadUint32() != 0) return;
  const int64_t objects = s.ReadUint32();
  if (SeekAtEnd(s, table.start + objects)) return;
  AppendRouteLayers({TRouteLayerEntry{table.start, objects}}, table.end);
}

}  // namespace VeldspireCore
