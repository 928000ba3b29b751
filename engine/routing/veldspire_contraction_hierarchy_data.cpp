// The contraction-hierarchy route tables: the profile records read by the
// router's constructor, and the node and arc records decoded on demand.
//
// Every count, list number and position in a table is file data. Counts
// are bounded by the bytes left in the table before anything is reserved,
// positions must lie inside the table, and a record that runs past the
// table's end is KErrorCorrupt, so that damaged data never make the reader
// allocate much, loop or read elsewhere.
#include <algorithm>
#include <limits>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_contraction_hierarchy_router.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_stored_profile_router_impl.h"

namespace VeldspireCore::Router {

namespace {

// In a table of this kind an arc names its road by object id and stores which run of the road's
// points it covers; in the others it stores a file position and covers the whole road.
constexpr int KCHPlainKind = 11;
constexpr int KCHTiledKind = 16;
// A record whose header is shorter than this ends the list of records.
constexpr uint32_t KCHMinRecordHeader = 10;
// From version 2 on, a record's header ends with the offset of the next record.
constexpr uint32_t KCHMaxRecordVersion = 3;
// The tile header's own fields: size, tile-set id, degree square, 2 bytes.
constexpr uint32_t KCHTileHeaderFields = 12;
// Data of this major version or older store arc words in the older layout.
constexpr int32_t KCHLastOldArcFlagVersion = 7;

// Reading inside one table: seeks only to positions in it, and counts no
// larger than the bytes left could hold.
class TCHTableReader {
 public:
  // The range is half open: `end` is the first position behind the table.
  TCHTableReader(InputStream& stream, int64_t start, int64_t end) noexcept
      : m_stream(stream), m_start(start), m_end(end) {}

  // The end itself is refused, since a record starting there would have no byte inside the table.
  void Seek(int64_t position) {
    if (position < m_start || position >= m_end) throw Result(KErrorCorrupt);
    m_stream.Seek(position);
  }
  // A count of items of at least `itemBytes` bytes each.
  uint32_t Count(uint32_t itemBytes) {
    const uint32_t count = m_stream.ReadUintMax32();
    // The product is taken in 64 bits because it can pass 32: 1,000,000,000 items of 5 bytes would
    // wrap to 705,032,704 and might slip under the limit.
    if (uint64_t(count) * itemBytes > uint64_t(Left())) throw Result(KErrorCorrupt);
    return count;
  }
  // Clamped at 0 because reads may already have passed the end; a negative value would become a
  // huge unsigned limit in Count.
  int64_t Left() const noexcept { return std::max<int64_t>(0, m_end - m_stream.Position()); }
  // KErrorCorrupt when the reads ran past the table.
  void CheckInside() const {
    // Standing exactly at the end is allowed here, unlike in Seek: the last record may fill the
    // table to its final byte.
    if (m_stream.Position() > m_end) throw Result(KErrorCorrupt);
  }
  InputStream& Stream() noexcept { return m_stream; }

 private:
  InputStream& m_stream;
  int64_t m_start;
  int64_t m_end;
};

// The profile is stored as a length-bounded string and parsed from memory, so the parser cannot
// run on into the record's other fields. `text` must live until the parse is done, as the memory
// stream is built on its bytes.
RouteProfile ParseCHProfile(InputStream& stream) {
  const std::string text = stream.ReadUtf8StringToStdString();
  MemoryInputStream profile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return RouteProfile(profile);
}

// Reads the profile records of one database from the current position.
void ReadCHProfileRecords(TCHTableReader& reader, int64_t first,
                          std::vector<CContractionHierarchyRouter::TProfileInfo>& profiles) {
  InputStream& s = reader.Stream();
  const int width = s.FilePosBytes();
  int64_t record = first;
  for (;;) {
    reader.Seek(record);
    const uint32_t headerSize = s.ReadUint32();
    // A short header is the regular end of the list, not an error, so a table may yield no profile
    // at all.
    if (headerSize < KCHMinRecordHeader) return;
    // The header size counts from the record's start and so includes the size field itself.
    const int64_t headerEnd = record + headerSize;
    // Read only to step over the field; its value is not used.
    s.ReadFilePos();
    const uint32_t version = s.ReadUintMax32();
    if (version > KCHMaxRecordVersion) throw Result(KErrorUnknownDataFormat);
    CContractionHierarchyRouter::TProfileInfo info;
    info.Profile = ParseCHProfile(s);
    info.RecordStart = record;
    const bool linked = version >= 2;
    // The profile must end before the fields at the header's end.
    if (s.Position() > headerEnd - (linked ? width : 0)) throw Result(KErrorCorrupt);
    uint64_t next = 0;
    if (linked) {
      // The link is found from the header's end, not from where the profile stopped, so bytes
      // between the two are skipped.
      reader.Seek(headerEnd - width);
      next = s.ReadFilePos();
    }
    reader.Seek(headerEnd);
    // Each list takes at least the byte of its own count, hence an item size of 1. The same lower
    // bound serves for the entries.
    const uint32_t lists = reader.Count(1);
    info.RestrictionLists.resize(lists);
    for (std::vector<uint32_t>& list : info.RestrictionLists) {
      const uint32_t entries = reader.Count(1);
      list.reserve(entries);
      for (uint32_t k = 0; k < entries; k++) list.push_back(s.ReadUintMax32());
    }
    // Checked before the record is kept, because the entry reads themselves are not bounded one by
    // one.
    reader.CheckInside();
    profiles.push_back(std::move(info));
    // A record older than version 2 has no link and leaves `next` at 0, so it is the last one
    // read.
    if (!next) return;
    // Offsets are unsigned and lead forward, so the chain ends.
    record += int64_t(next);
  }
}

}  // namespace

// Collects one input per usable database, in the order given. The first fixes the tile set and is
// the one that profiles are later read from, so it must be the main database. After a normal
// return m_inputs holds at least one entry.
CContractionHierarchyRouter::CContractionHierarchyRouter(std::shared_ptr<CMap> map,
                                                         const std::vector<CMapDataBase*>& databases, int kind)
    : TStoredProfileRouter(std::move(map)), m_kind(kind) {
  if (databases.empty()) throw Result(KErrorInvalidArgument);
  for (CMapDataBase* db : databases) {
    if (!db) throw Result(KErrorInvalidArgument);
    InputStream* stream = db->RouteInfoStream(kind);
    if (!stream || db->FileDataIsFullMeters()) throw Result(KErrorUnimplemented);
    TInputInfo input;
    input.DataBase = db;
    input.Stream = stream;
    // Must be taken before the first read, since the table is known only by where the stream
    // stands now.
    input.TableStart = stream->Position();
    const CMapDataBase::TTableInfo table = db->TableInfo(kind);
    // Where the table info gives no end behind the start, the end of the stream is the bound
    // instead.
    input.TableEnd = table.end > input.TableStart ? table.end : stream->StreamLength();
    TCHTableReader reader(*stream, input.TableStart, input.TableEnd);
    bool accepted = true;
    int64_t first = input.TableStart;
    if (kind == KCHTiledKind) {
      const uint32_t headerSize = stream->ReadUint32();
      const uint32_t tileSetId = stream->ReadUint32();
      input.DegreeSquare = stream->ReadUint16();
      input.TileBytes[0] = stream->ReadUint8();
      input.TileBytes[1] = stream->ReadUint8();
      if (headerSize < KCHTileHeaderFields) throw Result(KErrorCorrupt);
      if (m_inputs.empty())
        m_tileSetId = tileSetId;
      else
        accepted = tileSetId == m_tileSetId;
      // The header's stated size is used rather than the 12 bytes read, so a longer header is
      // stepped over.
      first = input.TableStart + headerSize;
    }
    if (first != 0) ReadCHProfileRecords(reader, first, input.Profiles);
    // A database of another tile set is left out without an error, but its records have been read
    // by then, so corrupt ones still throw.
    if (accepted) m_inputs.push_back(std::move(input));
    // With an id of 0 there is nothing to match further databases against, so only the first one
    // is used.
    if (m_tileSetId == 0) break;
  }
  SetBuiltInProfile(0);
}

template class TStoredProfileRouter<TCHInputInfo, CContractionHierarchyRouterForProfile>;

CContractionHierarchyRouter::~CContractionHierarchyRouter() = default;

// A tiled reference is a 16-bit degree square above a file position of 32 or 40 bits, which gives
// 48 or 56 bits. The first input's position size decides for all of them. The new router keeps a
// pointer to m_inputs, so this object must outlive it and the vector must stay in place.
std::unique_ptr<CContractionHierarchyRouterForProfile> CContractionHierarchyRouter::MakeRouter(uint64_t index) {
  int32_t width = 0;
  if (m_kind == KCHTiledKind) width = m_inputs.front().Stream->FilePosBytes() == 5 ? 56 : 48;
  return std::make_unique<CContractionHierarchyRouterForProfile>(m_map, m_inputs, index, m_kind, width);
}

// Splits the reference width into the parts InputAndFilePos needs: 48 gives a shift of 32 and a
// 32-bit mask, 56 a shift of 40 and a 40-bit mask. Width 0 means untiled, where neither is used.
// Profile 0 belongs to layer "_route", profile 1 to "_route1".
CContractionHierarchyRouterForProfile::CContractionHierarchyRouterForProfile(std::shared_ptr<CMap> map,
                                                                             std::vector<TInputInfo>& inputs,
                                                                             uint64_t profileIndex, int32_t kind,
                                                                             int32_t referenceWidth)
    : CRouter(std::move(map)),
      m_mainDb(inputs.front().DataBase),
      m_inputs(&inputs),
      m_layerName(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex)),
      m_kind(kind),
      m_profileIndex(profileIndex),
      m_referenceWidth(referenceWidth),
      m_degreeSquareShift(referenceWidth ? referenceWidth - 16 : 0),
      m_positionMask(referenceWidth == 48 ? 0xFFFFFFFFull : 0xFFFFFFFFFFull) {
  // Without metadata the version counts as the highest, so DecodeArc takes the arc words in the
  // newer layout.
  if (const std::unique_ptr<MapMetaData> meta = m_mainDb->MetaData())
    m_dataMajorVersion = meta->fileVersion.major;
  else
    m_dataMajorVersion = std::numeric_limits<int32_t>::max();
  // One state per input in the same order; ForgetChangedData compares them by index.
  for (const TInputInfo& input : inputs) m_dataStates.push_back(input.DataBase->CombinedHandleAndState());
  ClearStore();
  ReadProfile();
}

CContractionHierarchyRouterForProfile::~CContractionHierarchyRouterForProfile() = default;

// Reads the profile again from its record in the first input; the other inputs' copies of it are
// not consulted.
void CContractionHierarchyRouterForProfile::ReadProfile() {
  const TInputInfo& input = m_inputs->front();
  if (m_profileIndex >= input.Profiles.size()) throw Result(KErrorNotFound);
  TCHTableReader reader(*input.Stream, input.TableStart, input.TableEnd);
  InputStream& s = *input.Stream;
  reader.Seek(input.Profiles[m_profileIndex].RecordStart);
  if (s.ReadUint32() <= 8) return;
  s.ReadFilePos();
  if (s.ReadUintMax32() > KCHMaxRecordVersion) throw Result(KErrorUnknownDataFormat);
  RouteProfile profile = ParseCHProfile(s);
  SetProfile(profile);
  // Compiles the profile; without a known driving side, crossing traffic
  // costs an ordinary turn.
  SetProfileInternal();
}

bool CContractionHierarchyRouterForProfile::DrivingSideKnown() { return m_mainDb->DrivingSideKnown(); }

// Turns a stored reference into a position, which counts from the start of the profile's own
// record. For a width of 48, 0x001200000100 is square 18 and offset 256; with a record start of
// 1000 the position is 1256. Null means that no open database covers the square, which callers
// treat as a missing record and not as corruption.
const CContractionHierarchyRouter::TInputInfo* CContractionHierarchyRouterForProfile::InputAndFilePos(
    int64_t reference, int64_t& position) const {
  position = 0;
  if (m_kind != KCHTiledKind) {
    const TInputInfo& input = m_inputs->front();
    position = reference + input.Profiles[m_profileIndex].RecordStart;
    return &input;
  }
  // Shifted as unsigned, so that a reference with its top bit set is not sign-extended.
  const int32_t square = int32_t(uint64_t(reference) >> m_degreeSquareShift);
  for (const TInputInfo& input : *m_inputs) {
    if (input.DegreeSquare != square) continue;
    // A tile may hold fewer profiles than the first one.
    if (m_profileIndex >= input.Profiles.size()) throw Result(KErrorCorrupt);
    position = int64_t(uint64_t(reference) & m_positionMask) + input.Profiles[m_profileIndex].RecordStart;
    return &input;
  }
  return nullptr;
}

// Open addressing with linear probing. The table is kept at most half full, so a probe always
// meets an empty slot and stops: 1024 slots take 512 entries and the 513th doubles them. A
// reference already present gets the new place.
void CContractionHierarchyRouterForProfile::TRecordIndex::Insert(int64_t reference, uint32_t place) {
  if ((m_size + 1) * 2 > m_entries.size()) {
    std::vector<TEntry> old(m_entries.size() * 2);
    old.swap(m_entries);
    m_mask = m_entries.size() - 1;
    // Goes down by one with each doubling, so that 64 minus the shift stays the number of index
    // bits.
    m_shift--;
    // Slots depend on the table's size, so every entry has to be placed anew.
    for (const TEntry& e : old)
      if (e.Reference != KEmpty) {
        size_t k = Slot(e.Reference);
        while (m_entries[k].Reference != KEmpty) k = (k + 1) & m_mask;
        m_entries[k] = e;
      }
  }
  size_t k = Slot(reference);
  while (m_entries[k].Reference != KEmpty && m_entries[k].Reference != reference) k = (k + 1) & m_mask;
  // Must come before the entry is written: it counts the entry only if the slot was still empty.
  m_size += m_entries[k].Reference == KEmpty;
  m_entries[k] = TEntry{reference, place};
}

// Also gives the index its first slots, so it has to run before the first Insert; the constructor
// does this through ClearStore.
void CContractionHierarchyRouterForProfile::TRecordIndex::Clear() {
  constexpr unsigned bits = 10;
  m_entries.assign(size_t(1) << bits, TEntry());
  m_mask = m_entries.size() - 1;
  m_shift = 64 - bits;
  m_size = 0;
}

// Drops the decoded records but keeps the slots of the virtual ones at the front. The indexes and
// the point store must go in the same step: the indexes hold places in the record arrays, and arcs
// hold positions in m_arcPoints, so clearing one alone would leave entries that lead to the wrong
// data.
void CContractionHierarchyRouterForProfile::ClearStore() {
  m_nodes.resize(KLastVirtualNode + 1);
  m_arcs.resize(KLastVirtualArc + 1);
  m_nodeIndex.Clear();
  m_arcIndex.Clear();
  m_edges.clear();
  m_edgeRuns.clear();
  m_nodeCore.clear();
  m_rowOfIndex.clear();
  m_arcPoints.clear();
  m_expandedArcs.clear();
  m_expandedGeometry.clear();
  // The kept areas' costs come from the records.
  m_keptAreas.clear();
  m_keptAreaArcs = 0;
  // A virtual node's place equals its reference, while stored nodes get the places behind them.
  for (int64_t k = 0; k <= KLastVirtualNode; k++) m_nodes[size_t(k)].Index = uint32_t(k);
}

// Resets the slot completely, so nothing of an earlier route remains, and makes it the one Node
// returns. The reference must lie in 0 to KLastVirtualNode; it is not checked here.
CContractionHierarchyRouterForProfile::TNode& CContractionHierarchyRouterForProfile::VirtualNode(int64_t reference) {
  TNode& node = m_nodes[size_t(reference)];
  node = TNode();
  node.Ref = reference;
  node.Index = uint32_t(reference);
  m_virtualNodes[size_t(reference)] = &node;
  return node;
}

// Resets the record only; its geometry lives apart in m_virtualGeometry under the same reference.
CContractionHierarchyRouterForProfile::TArc& CContractionHierarchyRouterForProfile::VirtualArc(int64_t reference) {
  TArc& arc = m_arcs[size_t(reference)];
  arc = TArc();
  arc.Ref = reference;
  m_virtualArcs[size_t(reference)] = &arc;
  return arc;
}

// Decodes a node on first use and finds it by its place afterwards. A reference that no database
// covers is not remembered, so it is looked up again on the next call.
uint32_t CContractionHierarchyRouterForProfile::StoredNode(int64_t reference) {
  uint32_t place = m_nodeIndex.Find(reference);
  if (place != KNoRecord) {
    m_nodeHits++;
    return place;
  }
  TNode node;
  if (!DecodeNode(reference, node)) return KNoRecord;
  m_nodeLoads++;
  // Taken before the append, when the size is the place the node is about to get.
  place = uint32_t(m_nodes.size());
  node.Index = place;
  m_nodes.push_back(std::move(node));
  m_nodeIndex.Insert(reference, place);
  return place;
}

// Works as StoredNode does. The cost kept with a road arc is the one computed at decoding, under
// the profile compiled then.
uint32_t CContractionHierarchyRouterForProfile::StoredArc(int64_t reference) {
  uint32_t place = m_arcIndex.Find(reference);
  if (place != KNoRecord) {
    m_arcHits++;
    return place;
  }
  TArc arc;
  if (!DecodeArc(reference, arc)) return KNoRecord;
  m_arcLoads++;
  place = uint32_t(m_arcs.size());
  m_arcs.push_back(arc);
  m_arcIndex.Insert(reference, place);
  return place;
}

// Small references are virtual nodes and never reach the table. `allowMissing` covers only an
// uncovered square: damaged records still throw KErrorCorrupt.
CContractionHierarchyRouterForProfile::TNodeRef CContractionHierarchyRouterForProfile::Node(int64_t reference,
                                                                                            bool allowMissing) {
  if (reference >= 0 && reference <= KLastVirtualNode) return m_virtualNodes[size_t(reference)];
  const uint32_t place = StoredNode(reference);
  if (place != KNoRecord) return &m_nodes[place];
  if (allowMissing) return nullptr;
  throw Result(KErrorRouteStartAndEndNotConnected);
}

// Same rules as Node, with the virtual range ending at KLastVirtualArc.
CContractionHierarchyRouterForProfile::TArcRef CContractionHierarchyRouterForProfile::Arc(int64_t reference,
                                                                                          bool allowMissing) {
  if (reference >= 0 && reference <= KLastVirtualArc) return m_virtualArcs[size_t(reference)];
  const uint32_t place = StoredArc(reference);
  if (place != KNoRecord) return &m_arcs[place];
  if (allowMissing) return nullptr;
  throw Result(KErrorRouteStartAndEndNotConnected);
}

// Empties the caches when a database's state has changed or when they have outgrown their
// capacity. It invalidates places, runs and views handed out before, so it belongs between routes
// and not inside one.
void CContractionHierarchyRouterForProfile::ForgetChangedData() {
  bool changed = false;
  for (size_t k = 0; k < m_inputs->size(); k++) {
    const uint64_t state = (*m_inputs)[k].DataBase->CombinedHandleAndState();
    // The loop goes on after a change so that all states are brought up to date; stopping early
    // would cause a second clearing next time.
    changed |= m_dataStates[k] != state;
    m_dataStates[k] = state;
  }
  if (changed) {
    m_landmarksMade = false;
    m_coreLegs = 0;
    m_coreRows.clear();
    m_rowOfIndex.clear();
  }
  // The runs are positions in m_roadPoints, so both go together. Arcs are not affected, as they
  // hold copies in m_arcPoints.
  if (changed || m_roadPoints.size() > m_geometryCapacity) {
    m_roadPoints.clear();
    m_roadRuns.Clear();
  }
  if (changed || StoredNodes() > m_storeCapacity || StoredArcs() > m_storeCapacity ||
      m_arcPoints.size() > m_geometryCapacity || m_expandedArcs.size() > m_geometryCapacity)
    ClearStore();
}

namespace {

int64_t ReadCHReference(InputStream& s, bool tiled) {
  return int64_t(tiled ? s.ReadFilePosWithDegreeSquare() : s.ReadFilePos());
}

}  // namespace

// Returns false if no database covers the reference and throws if the record is damaged; the
// caller stores the node only on true.
bool CContractionHierarchyRouterForProfile::DecodeNode(int64_t reference, TNode& node) {
  int64_t position = 0;
  const TInputInfo* input = InputAndFilePos(reference, position);
  if (!input) return false;
  TCHTableReader reader(*input->Stream, input->TableStart, input->TableEnd);
  InputStream& s = *input->Stream;
  const bool tiled = m_kind == KCHTiledKind;
  reader.Seek(position);
  node.Ref = reference;
  node.Position.x = s.ReadIntMax32();
  node.Position.y = s.ReadIntMax32();
  // A reference takes the position's bytes, plus 2 for the degree square when tiled. With 4-byte
  // positions and 600 bytes left, a tiled node can therefore have at most 100 arcs.
  const uint32_t count = reader.Count(uint32_t(s.FilePosBytes() + (tiled ? 2 : 0)));
  node.Arcs.reserve(count);
  for (uint32_t k = 0; k < count; k++) node.Arcs.push_back(ReadCHReference(s, tiled));
  reader.CheckInside();
  return true;
}

// The field order is the file's, and which fields follow depends on the table's kind and on
// whether Road is 0, so no read may be moved or left out.
bool CContractionHierarchyRouterForProfile::DecodeArc(int64_t reference, TArc& record) {
  int64_t position = 0;
  const TInputInfo* input = InputAndFilePos(reference, position);
  if (!input) return false;
  TCHTableReader reader(*input->Stream, input->TableStart, input->TableEnd);
  InputStream& s = *input->Stream;
  const bool tiled = m_kind == KCHTiledKind;
  reader.Seek(position);
  TArc* arc = &record;
  arc->Ref = reference;
  arc->From = ReadCHReference(s, tiled);
  arc->To = ReadCHReference(s, tiled);
  arc->Length = s.ReadUintMax32();
  const uint32_t list = s.ReadUintMax32();
  // List numbers start at 1, and 0 means no restrictions.
  if (list) {
    const auto& lists = input->Profiles[m_profileIndex].RestrictionLists;
    if (list > lists.size()) throw Result(KErrorCorrupt);
    // Points into the input's profile data, which must not be moved or changed while decoded arcs
    // exist.
    arc->Restrictions = &lists[list - 1];
  }
  uint32_t word = s.ReadUintMax32();
  if (m_dataMajorVersion <= KCHLastOldArcFlagVersion) word = FeatureInfo::FromKArcFlags(word).RawValue();
  arc->RouteInfo = word;
  if (m_kind == KCHPlainKind) {
    arc->Road = int64_t(s.ReadUint());
  } else {
    arc->Road = int64_t(s.ReadFilePos());
    // The stored position lacks the degree square, so the arc's own is added for LoadRoad to find
    // the database. A 0 must stay 0, because it marks a shortcut.
    if (tiled && arc->Road) arc->Road |= int64_t(uint64_t(reference) & ~m_positionMask);
  }
  // A shortcut stands for two other arcs and brings its cost from the file; an arc with a road has
  // its cost worked out from the profile.
  if (arc->Road == 0) {
    arc->FirstPart = ReadCHReference(s, tiled);
    arc->SecondPart = ReadCHReference(s, tiled);
    arc->Cost = s.ReadUintMax32();
  } else {
    if (m_kind == KCHPlainKind) {
      arc->FirstPoint = s.ReadUintMax32();
      arc->PointCount = s.ReadUintMax32();
    }
    arc->Byte = s.ReadUint8();
    // Needs RouteInfo, From, To and Length, so it comes after they are filled in.
    arc->Cost = RoadArcCost(*arc, false);
  }
  reader.CheckInside();
  return true;
}

// Prices an arc with a road under the compiled profile.
uint32_t CContractionHierarchyRouterForProfile::RoadArcCost(const TArc& arc, bool allowRestricted) const {
  FeatureInfo travelled;
  travelled.SetField(FeatureInfo::Field::RawValue, arc.RouteInfo);
  // Both bits must be set for the flip; the one-way bit alone leaves the word as stored. The flip
  // is made on a copy, so the arc keeps its stored flags.
  const uint32_t against = FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
  // A one-way road stored against its geometry is travelled from its from
  // node, the end at the geometry's first point, the other way.
  if (travelled.IsRoute() && (arc.RouteInfo & against) == against && arc.From != arc.To)
    travelled = travelled.ArcRouteInfo(false);
  return m_profileInternal.ArcCost(nullptr, TExtendedRoadType(travelled), arc.Length, allowRestricted, true);
}

// Plain tables hold an object id of the main database. Otherwise the reference is resolved like a
// record's, and the resulting position is what the object is loaded by.
std::unique_ptr<MapObject> CContractionHierarchyRouterForProfile::LoadRoad(int64_t reference) {
  if (m_kind == KCHPlainKind) return m_mainDb->LoadObjectById(uint64_t(reference));
  int64_t position = 0;
  const TInputInfo* input = InputAndFilePos(reference, position);
  if (!input) throw Result(KErrorRouteStartAndEndNotConnected);
  return input->DataBase->LoadObjectById(uint64_t(position));
}

// Tells whether going from `previous` into this arc is barred. The low 3 bits of an entry are
// flags and the rest identifies the restriction; the turn is barred when an entry of each list
// shares those upper bits. 41 (5 * 8 + 1) on the previous arc and 42 (5 * 8 + 2) here match, as 41
// ^ 42 is 3; 41 and 50 do not, as the result is 27. The roles are not symmetric: 42 on the
// previous arc is skipped.
bool CContractionHierarchyRouterForProfile::TArc::Restricted(const TArc& previous) const noexcept {
  if (!Restrictions || !previous.Restrictions) return false;
  for (uint32_t e : *previous.Restrictions) {
    if ((e & 4) || (e & 3) == 2) continue;
    for (uint32_t f : *Restrictions) {
      if ((f & 3) == 0) continue;
      if ((e ^ f) <= 7) return true;
    }
  }
  return false;
}

// Appends the road's first contour and returns it as an index and a count, which stay valid when
// the vector grows, as a pointer would not.
CContractionHierarchyRouterForProfile::TGeometryRun CContractionHierarchyRouterForProfile::AppendRoadPoints(
    int64_t reference, std::vector<OutlinePoint>& points) {
  const std::unique_ptr<MapObject> road = LoadRoad(reference);
  if (!road || road->Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView view = road->ContourByIndex(0);
  TGeometryRun run;
  run.First = uint32_t(points.size());
  run.Count = uint32_t(view.Points());
  run.Closed = view.Closed();
  // Grown before `out` is taken, since growing may move the points.
  points.resize(points.size() + view.Points());
  OutlinePoint* out = points.data() + run.First;
  // Copies in bulk where the view offers its points as an array, and one by one where it does not.
  if (const OutlinePoint* in = view.OutlinePoints())
    std::copy(in, in + view.Points(), out);
  else
    for (size_t k = 0; k < view.Points(); k++) out[k] = view.Point(k);
  return run;
}

// Each arc remembers where its points start in m_arcPoints, once per direction, so they are built
// at most once until ClearStore.
CContractionHierarchyRouterForProfile::TGeometryRun CContractionHierarchyRouterForProfile::StoredArcGeometry(
    const TArc& arc, bool reversed) {
  uint32_t& start = arc.GeometryStart[reversed ? 1 : 0];
  if (start != KNoRecord) return TGeometryRun{start, arc.GeometryPoints, arc.GeometryClosed};
  if (reversed) {
    // The forward run is made first if needed; this also sets the point count and closed flag that
    // both directions share.
    const TGeometryRun forward = StoredArcGeometry(arc, false);
    const size_t first = m_arcPoints.size();
    // The resize comes before the iterators are taken, because it may move the points.
    m_arcPoints.resize(first + forward.Count);
    std::reverse_copy(m_arcPoints.begin() + forward.First, m_arcPoints.begin() + forward.First + forward.Count,
                      m_arcPoints.begin() + ptrdiff_t(first));
    start = uint32_t(first);
    return TGeometryRun{start, forward.Count, forward.Closed};
  }
  // A shortcut has no geometry of its own; callers have to expand it into its parts first.
  if (arc.Road == 0) throw Result(KErrorInvalidArgument);
  TGeometryRun run;
  if (m_kind != KCHPlainKind) {
    run = AppendRoadPoints(arc.Road, m_arcPoints);
  } else {
    // Many arcs can cover parts of one road, so its points are kept whole and the road is loaded
    // once.
    const TGeometryRun* known = m_roadRuns.Find(arc.Road);
    TGeometryRun road;
    if (known) {
      road = *known;
    } else {
      road = AppendRoadPoints(arc.Road, m_roadPoints);
      m_roadRuns.Put(arc.Road, road);
    }
    // Summed in 64 bits so that large file values cannot wrap. On a road of 10 points, first point
    // 7 with 3 points is accepted and with 4 is refused.
    if (uint64_t(arc.FirstPoint) + arc.PointCount > road.Count) throw Result(KErrorCorrupt);
    run.First = uint32_t(m_arcPoints.size());
    run.Count = arc.PointCount;
    run.Closed = road.Closed;
    const auto from = m_roadPoints.begin() + ptrdiff_t(road.First + arc.FirstPoint);
    m_arcPoints.insert(m_arcPoints.end(), from, from + arc.PointCount);
  }
  arc.GeometryPoints = run.Count;
  arc.GeometryClosed = run.Closed;
  // Set last, so that a failure above leaves the arc marked as not yet built.
  start = run.First;
  return run;
}

// Returns a view, not a copy: a later call that adds points may move the storage under it, so use
// it before asking for more geometry.
ContourView CContractionHierarchyRouterForProfile::ArcGeometry(const TArc& arc, bool reversed) {
  if (arc.Ref >= 0 && arc.Ref <= KLastVirtualArc) {
    const Contour& virtualGeometry = m_virtualGeometry[size_t(arc.Ref)];
    if (!reversed) return virtualGeometry.ContourByIndex(0);
    const size_t first = m_legPoints.size();
    // The reversed points are appended and not cleared here, so m_legPoints grows with each such
    // call.
    m_legPoints.insert(m_legPoints.end(), virtualGeometry.PointVector().rbegin(), virtualGeometry.PointVector().rend());
    return ContourView(m_legPoints.data() + first, virtualGeometry.Points(), virtualGeometry.Closed());
  }
  const TGeometryRun run = StoredArcGeometry(arc, reversed);
  return ContourView(m_arcPoints.data() + run.First, run.Count, run.Closed);
}

// Copies the points into a contour of its own, which stays usable after the store has grown or
// been cleared.
Contour CContractionHierarchyRouterForProfile::TArc::GetContour(CContractionHierarchyRouterForProfile& router) const {
  if (Ref >= 0 && Ref <= KLastVirtualArc) return router.m_virtualGeometry[size_t(Ref)];
  const ContourView view = router.ArcGeometry(*this, false);
  Contour contour;
  contour.Reserve(view.Points());
  for (size_t k = 0; k < view.Points(); k++) {
    const OutlinePoint p = view.Point(k);
    contour.AppendPoint(p.x, p.y, p.type);
  }
  contour.SetClosed(view.Closed());
  return contour;
}

}  // namespace VeldspireCore::Router
