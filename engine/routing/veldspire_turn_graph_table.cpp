// Route table 13: the turn-expanded graph stored in a map file. Version 0,
// the node count and the node records with their turns, the road types
// without reverse indices, and trailing strings that are skipped. Tables
// come inside map files from anywhere: every count is bounded by the bytes
// left before the table's end, every index is checked, and a graph that
// breaks the invariants the searches rely on (pairs of nodes, ascending
// object ids, positions in order) is refused as corrupt.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "routing/veldspire_route_table_stream.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireCore::TurnExpanded {

namespace {

// The fewest bytes of a node record (eight varints), of a turn record (two
// varints and a byte), of a road type without reverse index (a varint,
// seven floats and a byte) and of a string (its length).
constexpr int64_t KTurnTableMinNodeBytes = 8;
constexpr int64_t KTurnTableMinTurnBytes = 3;
constexpr int64_t KTurnTableMinRoadTypeBytes = 30;
constexpr int64_t KTurnTableMinStringBytes = 1;

}  // namespace

void CRoadNode::ReadSerialized(InputStream& stream, uint32_t index, std::vector<CTurnArc>& turnArcs, CMapDataBase& db) {
  ArcId = index + 1;
  Start.x = stream.ReadIntMax32();
  Start.y = stream.ReadIntMax32();
  Db = &db;
  const PointFP degrees = db.MapCoordinatesToDegrees(PointFP(Start.x, Start.y));
  StartLongitude = float(degrees.x);
  StartLatitude = float(degrees.y);
  Length = stream.ReadUintMax32();
  RoadTypeIndex = stream.ReadUintMax32();
  ObjectId = stream.ReadUint();
  const uint32_t start = stream.ReadUintMax32();
  const uint32_t end = stream.ReadUintMax32();
  if (start > end) throw Result(KErrorCorrupt);
  StartPos = float(start);
  EndPos = float(end);
  const uint64_t m = Router::BoundedCount(stream, stream.ReadUint(), KTurnTableMinTurnBytes);
  if (m > uint64_t(KNoIndex) - 1 - turnArcs.size()) throw Result(KErrorCorrupt);
  for (uint64_t i = 0; i < m; i++) {
    CTurnArc turn;
    turn.Flags = stream.ReadUintMax32();
    turn.From = index;
    turn.To = stream.ReadUintMax32();
    turn.TurnFlags = Router::ReadByteOrCorrupt(stream);
    Arcs.Append(uint32_t(turnArcs.size()));
    turnArcs.push_back(turn);
  }
}

void CRoadNode::WriteSerialized(OutputStream& stream, const std::vector<CTurnArc>& turnArcs, uint16_t tableType,
                                bool firstOfPair, const std::vector<uint32_t>* newIndex) const {
  if (tableType != KTurnExpandedTable) {
    // The compact record: the point, the pair's length, road type and
    // object id on its first node only, no positions, and the turns with
    // their targets renumbered when asked.
    stream.WriteInt(Start.x);
    stream.WriteInt(Start.y);
    if (firstOfPair) {
      stream.WriteUint(uint64_t(Length));
      stream.WriteUint(uint64_t(RoadTypeIndex));
      stream.WriteUint(ObjectId);
    }
    stream.WriteUint(uint64_t(Arcs.Size()));
    for (uint32_t t : Arcs) {
      const CTurnArc& turn = turnArcs[t];
      stream.WriteUint(uint64_t(turn.Flags));
      stream.WriteUint(uint64_t(newIndex ? (*newIndex)[turn.To] : turn.To));
      stream.WriteUint8(turn.TurnFlags);
    }
    return;
  }
  stream.WriteInt(Start.x);
  stream.WriteInt(Start.y);
  stream.WriteUint(uint64_t(Length));
  stream.WriteUint(uint64_t(RoadTypeIndex));
  stream.WriteUint(ObjectId);
  stream.WriteUint(uint64_t(StartPos));
  stream.WriteUint(uint64_t(EndPos));
  stream.WriteUint(uint64_t(Arcs.Size()));
  for (uint32_t t : Arcs) {
    const CTurnArc& turn = turnArcs[t];
    stream.WriteUint(uint64_t(turn.Flags));
    stream.WriteUint(uint64_t(turn.To));
    stream.WriteUint8(turn.TurnFlags);
  }
}

bool CTurnExpandedRouter::ReadSerialized() {
  CMapDataBase& db = *m_databases.front();
  std::unique_ptr<Router::TRouteTableStream> table = Router::OpenRouteTable(db, KTurnExpandedTable);
  if (!table) return false;
  try {
    ReadTable(*table, db);
  } catch (const Result& result) {
    // A table that ends early is damaged, whatever the stream calls it.
    if (result == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
  SetProfileInternal();
  return true;
}

void CTurnExpandedRouter::ReadTable(InputStream& stream, CMapDataBase& db) {
  if (stream.ReadUintMax32() != 0) throw Result(KErrorUnknownVersion);
  const uint64_t n = Router::BoundedCount(stream, stream.ReadUint(), KTurnTableMinNodeBytes);
  // Nodes come in pairs, and their indices (with room for temporary
  // nodes) are 32-bit.
  if (n % 2 != 0 || n > uint64_t(KNoIndex) - KTemporaryRoom) throw Result(KErrorCorrupt);
  std::vector<CRoadNode>& nodes = *m_nodes;
  nodes.clear();
  m_labels.clear();
  m_turnArcs.clear();
  nodes.reserve(size_t(n) + KTemporaryRoom);
  m_labels.reserve(size_t(n) + KTemporaryRoom);
  nodes.resize(size_t(n));
  m_labels.resize(size_t(n));
  for (uint32_t i = 0; i < n; i++) nodes[i].ReadSerialized(stream, i, m_turnArcs, db);

  const uint64_t r = Router::BoundedCount(stream, stream.ReadUint(), KTurnTableMinRoadTypeBytes);
  auto roadTypes = std::make_shared<Router::TRoadTypeArray>();
  roadTypes->reserve(size_t(r));
  const DataVersion version(db.FormatVersionMajor(), db.FormatVersionMinor());
  for (uint64_t i = 0; i < r; i++) roadTypes->emplace_back(stream, false, version);
  m_roadTypes = std::move(roadTypes);

  const uint64_t s = Router::BoundedCount(stream, stream.ReadUintMax32(), KTurnTableMinStringBytes);
  for (uint64_t i = 0; i < s; i++) {
    const uint64_t length = Router::BoundedCount(stream, stream.ReadUint(), 1);
    stream.Seek(stream.Position() + int64_t(length));
  }
  CheckGraph();
}

void CTurnExpandedRouter::CheckGraph() const {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t n = nodes.size();
  const size_t r = m_roadTypes ? m_roadTypes->size() : 0;
  for (const CTurnArc& turn : m_turnArcs)
    if (turn.To >= n) throw Result(KErrorCorrupt);
  for (size_t i = 0; i < n; i++) {
    const CRoadNode& node = nodes[i];
    if (node.RoadTypeIndex >= r) throw Result(KErrorCorrupt);
    if (i % 2 == 0) {
      // The nearest-road search finds a road's nodes by binary search on
      // the object ids.
      if (i >= 2 && node.ObjectId < nodes[i - 2].ObjectId) throw Result(KErrorCorrupt);
      continue;
    }
    const CRoadNode& pair = nodes[i - 1];
    if (node.Length != pair.Length || node.ObjectId != pair.ObjectId || node.Db != pair.Db ||
        node.StartPos != pair.StartPos || node.EndPos != pair.EndPos)
      throw Result(KErrorCorrupt);
  }
}

void CTurnExpandedRouter::WriteSerialized(OutputStream& stream, uint16_t tableType, uint32_t value) const {
  if (tableType != KTurnExpandedTable) {
    WriteCompact(stream, tableType, value);
    return;
  }
  const std::vector<CRoadNode>& nodes = *m_nodes;
  stream.WriteUint(uint64_t(0));
  stream.WriteUint(uint64_t(nodes.size()));
  for (size_t i = 0; i < nodes.size(); i++)
    nodes[i].WriteSerialized(stream, m_turnArcs, tableType, i % 2 == 0, nullptr);
  const size_t r = m_roadTypes ? m_roadTypes->size() : 0;
  stream.WriteUint(uint64_t(r));
  for (size_t i = 0; i < r; i++) (*m_roadTypes)[i].WriteSerialized(stream, false);
  stream.WriteUint(uint64_t(0));
}

void CTurnExpandedRouter::WriteCompact(OutputStream& stream, uint16_t tableType, uint32_t value) const {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t n = nodes.size();
  if (n % 2 != 0) throw Result(KErrorCorrupt);
  stream.WriteUint32(8);
  stream.WriteUint32(0);
  stream.WriteUint32(value);
  stream.WriteUint(uint64_t(n));
  // Route table 18 keeps its pairs in ascending order of object id, which
  // the nearest-road search relies on; the other forms keep the index
  // order.
  const bool compact = tableType == KCompactTurnExpandedTable;
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; i++) order[i] = i;
  if (compact) {
    std::vector<uint32_t> pairs(n / 2);
    for (uint32_t k = 0; k < n / 2; k++) pairs[k] = k;
    std::stable_sort(pairs.begin(), pairs.end(), [&nodes](uint32_t a, uint32_t b) {
      return nodes[2 * size_t(a)].ObjectId < nodes[2 * size_t(b)].ObjectId;
    });
    for (size_t j = 0; j < pairs.size(); j++) {
      order[2 * j] = 2 * pairs[j];
      order[2 * j + 1] = 2 * pairs[j] + 1;
    }
  }
  std::vector<uint32_t> newIndex(n);
  for (uint32_t i = 0; i < n; i++) newIndex[order[i]] = i;
  for (size_t i = 0; i < n; i++) {
    // A compact node holds the point where travel along it ends: where its
    // partner, the other direction of its road piece, starts.
    CRoadNode record = nodes[order[i]];
    record.Start = nodes[order[i] ^ 1].Start;
    record.WriteSerialized(stream, m_turnArcs, tableType, i % 2 == 0, compact ? &newIndex : nullptr);
  }
  const size_t r = m_roadTypes ? m_roadTypes->size() : 0;
  stream.WriteUint(uint64_t(r));
  for (size_t i = 0; i < r; i++) (*m_roadTypes)[i].WriteSerialized(stream, compact);
  stream.WriteUint(uint64_t(0));
}

}  // namespace VeldspireCore::TurnExpanded
