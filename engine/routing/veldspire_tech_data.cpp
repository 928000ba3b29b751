// The stored side of the hierarchy router: the table and tile headers, the
// chain of profile records, and the node, arc and road records a search
// asks for. References count from the record of the selected profile; in a
// tiled table their top 16 bits choose the database by its degree square.
#include <string>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_route_table_stream.h"
#include "routing/veldspire_tech_router.h"

namespace VeldspireCore::Router {

namespace {

// Constructing the router reads each table header and walks its profile records into m_inputs,
// then selects profile 0. After that a search hands references to Node or Arc, which look in a
// hash-indexed store first and otherwise locate the record, decode it and keep it. LoadRoad
// locates its record the same way but returns a newly loaded object. Decoding seeks in the input's
// one stream, so two decodes on the same input must not overlap. TrimStores empties both stores,
// which ends the life of the records handed out from them.
constexpr uint32_t KTechMaxVersion = 4;
// From this version on the header gives its own size, so a longer one can be skipped over.
constexpr uint32_t KTechFirstLongHeader = 3;
constexpr int32_t KTechPlainTable = 15;
constexpr int32_t KTechTiledTable = 17;
constexpr uint8_t KTechLongString = 255;
// The stores' indexes start with this many slots (a power of two).
constexpr size_t KTechFirstSlots = 4096;

// A short string whose length must fit in the bytes left.
std::string TechReadProfileText(InputStream& stream) {
  // One byte holds lengths 0 to 254; the value 255 announces a 32-bit length instead.
  uint32_t length = ReadByteOrCorrupt(stream);
  if (length == KTechLongString) {
    length = stream.ReadUint32();
    // A long length below 255 would have fitted in the byte, so 255 followed by 200 counts as
    // damage.
    if (length < KTechLongString) throw Result(KErrorCorrupt);
  }
  // Checked before the string is allocated, so a damaged length cannot ask for a huge buffer.
  BoundedCount(stream, length, 1);
  std::string text(length, '\0');
  size_t got = 0;
  if (length) stream.ReadBytes(reinterpret_cast<uint8_t*>(text.data()), length, got);
  if (got != length) throw Result(KErrorCorrupt);
  return text;
}

// Reads a header field; a table that ends inside its header is damaged.
template <class F>
auto TechCorruptAtEnd(F&& read) {
  // Only KErrorEndOfData is translated; other results and exceptions pass through unchanged.
  try {
    return read();
  } catch (const Result& result) {
    if (result == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
}

}  // namespace

TTechInputInfo::TTechInputInfo() = default;
TTechInputInfo::~TTechInputInfo() = default;
TTechInputInfo::TTechInputInfo(TTechInputInfo&&) noexcept = default;
TTechInputInfo& TTechInputInfo::operator=(TTechInputInfo&&) noexcept = default;

// Builds one input per database, in the order given. A null database, a missing table or a damaged
// record throws instead of being passed over.
void CTECHRouter::ReadTables(const std::vector<CMapDataBase*>& databases) {
  if (databases.empty()) throw Result(KErrorInvalidArgument);
  const bool tiled = m_tableKind == KTechTiledTable;
  for (size_t d = 0; d < databases.size(); d++) {
    CMapDataBase* db = databases[d];
    if (!db) throw Result(KErrorInvalidArgument);
    InputStream* parent = db->RouteInfoStream(m_tableKind);
    if (!parent || db->FileDataIsFullMeters()) throw Result(KErrorUnimplemented);
    TInputInfo input;
    input.Database = db;
    // LoadRoad adds this to a position inside the table to form the object id it asks the database
    // for.
    input.TableStart = parent->Position();
    input.Stream = std::make_unique<TRouteTableStream>(*parent, db->TableInfo(m_tableKind).end);
    TRouteTableStream& s = *input.Stream;
    s.SetFilePosBytes(parent->FilePosBytes());
    uint32_t count = 0;
    const bool accepted = TechCorruptAtEnd([&] {
      m_version = uint32_t(s.ReadUint());
      if (m_version > KTechMaxVersion) throw Result(KErrorUnknownVersion);
      if (m_version < KTechFirstLongHeader) {
        count = uint32_t(s.ReadUint());
      } else {
        // The size counts from its own first byte: with p = 5 and a size of 12 reading resumes at
        // 17, however many fields were read in between.
        const int64_t p = s.Position();
        const uint32_t size = s.ReadUint32();
        count = s.ReadUint16();
        input.HasLabels = s.ReadUint16() == 1;
        s.Seek(p + int64_t(size));
      }
      if (tiled) {
        const int64_t q = s.Position();
        const uint32_t size = s.ReadUint32();
        const uint32_t tileSet = s.ReadUint32();
        input.DegreeSquare = s.ReadUint16();
        input.TileBytes[0] = ReadByteOrCorrupt(s);
        input.TileBytes[1] = ReadByteOrCorrupt(s);
        s.Seek(q + int64_t(size));
        // The first database sets the tile set that later ones must match, so it is itself always
        // accepted.
        if (d == 0) m_tileSetId = tileSet;
        return tileSet == m_tileSetId;
      }
      return true;
    });
    // Every record holds two positions and a string length at least.
    BoundedCount(s, count, 2 * int64_t(s.FilePosBytes()) + 1);
    int64_t start = s.Position();
    if (count && start == 0) throw Result(KErrorCorrupt);
    for (uint32_t i = 0; i < count; i++) {
      // Start comes from stored distances, so it is checked again before each record is read.
      if (start < 0 || start >= s.StreamLength()) throw Result(KErrorCorrupt);
      s.Seek(start);
      TProfileInfo info;
      info.Start = start;
      TechCorruptAtEnd([&] {
        // Read only to move past it; the second position is the distance to the next record.
        s.ReadFilePos();
        const int64_t next = int64_t(s.ReadFilePos());
        const std::string text = TechReadProfileText(s);
        MemoryInputStream profile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        info.Profile = RouteProfile(profile);
        // Without a known driving side, a turn across traffic cannot be told apart, so it gets the
        // plain turn time.
        if (!db->DrivingSideKnown()) info.Profile.CrossTrafficTurnTime = info.Profile.TurnTime;
        // A zero distance would read the same record again. The last record's distance is not
        // checked, as nothing follows it.
        if (i + 1 < count && next == 0) throw Result(KErrorCorrupt);
        // A record at 40 with a distance of 100 puts the next at 140. info.Start was taken before
        // this step and keeps 40.
        start += next;
        return 0;
      });
      input.Profiles.push_back(std::move(info));
    }
    // A tile of another tile set is read (its failures count) and dropped.
    if (accepted) m_inputs.push_back(std::move(input));
    // With an id of 0 the first database is the only one read.
    if (m_tileSetId == 0) break;
  }
}

// The tables must be read before the selection, because SetBuiltInProfile checks the index against
// the profiles of the first input.
CTECHRouter::CTECHRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, int32_t tableKind)
    : TStoredProfileRouter(std::move(map)), m_tableKind(tableKind) {
  if (tableKind != KTechPlainTable && tableKind != KTechTiledTable) throw Result(KErrorInvalidArgument);
  ReadTables(databases);
  SetBuiltInProfile(0);
}

// Turns a reference into an input and a position in its stream: a profile starting at 1000 and a
// relative part of 250 give 1250. A null input means that no input has the reference's degree
// square, and the caller decides whether that is an error.
std::pair<const CTECHRouter::TInputInfo*, int64_t> CTECHRouterForProfile::InputAndFilePos(int64_t reference) const {
  const std::vector<CTECHRouter::TInputInfo>& inputs = *m_inputs;
  const CTECHRouter::TInputInfo* input = nullptr;
  uint64_t relative = uint64_t(reference);
  if (m_referenceWidth == 0) {
    input = &inputs.front();
  } else {
    const int32_t square = int32_t(uint64_t(reference) >> m_degreeSquareShift);
    for (const CTECHRouter::TInputInfo& candidate : inputs) {
      if (candidate.DegreeSquare == square) {
        input = &candidate;
        break;
      }
    }
    if (!input) return {nullptr, 0};
    relative &= m_positionMask;
  }
  // A tile may store fewer profiles than the first one.
  if (m_profileIndex >= input->Profiles.size()) throw Result(KErrorCorrupt);
  const uint64_t start = uint64_t(input->Profiles[m_profileIndex].Start);
  const uint64_t length = uint64_t(input->Stream->StreamLength());
  // Testing the relative part alone first keeps the unsigned sum from wrapping, since both terms
  // are then below the stream length.
  if (relative >= length || start + relative >= length) throw Result(KErrorCorrupt);
  return {input, int64_t(start + relative)};
}

int64_t CTECHRouterForProfile::ReadReference(InputStream& stream) const {
  return int64_t(m_referenceWidth ? stream.ReadFilePosWithDegreeSquare() : stream.ReadFilePos());
}

void CTECHRouterForProfile::DecodeNode(int64_t reference, const CTECHRouter::TInputInfo& input, int64_t position,
                                       TNode& node) const {
  TRouteTableStream& s = *input.Stream;
  node.Ref = reference;
  TechCorruptAtEnd([&] {
    s.Seek(position);
    node.Road = int64_t(s.ReadFilePos());
    // The record stores the road without a degree square, so the node's own is added for LoadRoad
    // to find the database again.
    if (m_referenceWidth) node.Road |= int64_t(uint64_t(uint16_t(input.DegreeSquare)) << m_degreeSquareShift);
    node.Cost = s.ReadUintMax32();
    node.Flags = ReadByteOrCorrupt(s) & (KRestricted | KReversed);
    // The bytes one reference takes: with 4-byte positions, 4 in a plain table and 6 in a tiled
    // one. The count is checked against this before memory is reserved.
    const int64_t width = s.FilePosBytes() + (m_referenceWidth ? 2 : 0);
    for (std::vector<int64_t>* arcs : {&node.OutArcs, &node.InArcs}) {
      const uint64_t count = BoundedCount(s, s.ReadUint(), width);
      arcs->reserve(size_t(count));
      for (uint64_t i = 0; i < count; i++) arcs->push_back(ReadReference(s));
    }
    return 0;
  });
  // Both overrides are applied only while decoding, so a node already in the store does not follow
  // later changes to these sets.
  if (m_authorised.count(reference)) node.Flags &= uint8_t(~KRestricted);
  if (m_standing.count(reference)) node.Cost = 0;
}

void CTECHRouterForProfile::DecodeArc(int64_t reference, const CTECHRouter::TInputInfo& input, int64_t position,
                                      TArc& arc) const {
  TRouteTableStream& s = *input.Stream;
  arc.Ref = reference;
  TechCorruptAtEnd([&] {
    s.Seek(position);
    arc.From = ReadReference(s);
    arc.To = ReadReference(s);
    arc.Cost = s.ReadUintMax32();
    // A nonzero byte marks a shortcut, followed by the two arcs it replaces; for other arcs the
    // parts are left as they were.
    if (ReadByteOrCorrupt(s) != 0) {
      arc.FirstPart = ReadReference(s);
      arc.SecondPart = ReadReference(s);
      // A shortcut stands for two arcs; one without them is damaged.
      if (arc.FirstPart == 0 || arc.SecondPart == 0) throw Result(KErrorCorrupt);
    }
    return 0;
  });
}

// Brings the feature word of an older table to the current form. Up to version 2 it is derived
// from the layer name and attributes as well as the raw word, in version 3 from the raw word
// alone; version 4 words stay as loaded.
void CTECHRouterForProfile::ConvertFeatureWord(MapObject& object) const {
  if (m_version <= 2)
    object.SetFeatureInfo(FeatureInfo(m_layerName, object.StringAttributes(), object.FeatureInfo().RawValue()));
  else if (m_version == 3)
    object.SetFeatureInfo(FeatureInfo::FromKArcFlags(object.FeatureInfo().RawValue()));
}

std::unique_ptr<MapObject> CTECHRouterForProfile::LoadRoad(int64_t road) const {
  const auto [input, position] = InputAndFilePos(road);
  if (!input) throw Result(KErrorRouteStartAndEndNotConnected);
  std::unique_ptr<MapObject> object = input->Database->LoadObjectById(uint64_t(input->TableStart + position));
  if (!object) throw Result(KErrorNotFound);
  ConvertFeatureWord(*object);
  return object;
}

namespace {

// The index of a kept record in `slots`, or the free slot where it goes.
template <class Slot>
size_t TechFindSlot(const std::vector<Slot>& slots, int64_t reference) {
  // The mask needs a power of two: with 4096 slots a probe at 4095 goes on to 0. Reference 0 marks
  // a free slot, and since at most half the slots are taken, the probe always ends.
  const size_t mask = slots.size() - 1;
  size_t slot = TechSlotOf(reference, mask);
  while (slots[slot].Reference != 0 && slots[slot].Reference != reference) slot = (slot + 1) & mask;
  return slot;
}

// Records a new record `index` of `reference` in the free slot `slot`,
// first doubling the slots (every kept record placed again) when the
// store fills more than half of them.
template <class Slot>
void TechAddSlot(std::vector<Slot>& slots, size_t slot, int64_t reference, uint32_t index) {
  // The index equals the number of records kept before this one. With 4096 slots, index 2047 still
  // fits (2 * 2048 = 4096), while index 2048 doubles them to 8192.
  if (2 * (size_t(index) + 1) > slots.size()) {
    std::vector<Slot> grown(2 * slots.size());
    for (const Slot& kept : slots)
      if (kept.Reference != 0) grown[TechFindSlot(grown, kept.Reference)] = kept;
    slots = std::move(grown);
    // The slot found earlier belongs to the old size, so it is looked up again.
    slot = TechFindSlot(slots, reference);
  }
  slots[slot] = {reference, index};
}

}  // namespace

// Looks in the store only: it neither loads nor counts a request, and gives null for a node not
// kept. The empty test comes first because the probe needs at least one slot.
CTECHRouterForProfile::TNode* CTECHRouterForProfile::KeptNode(int64_t reference) {
  if (m_nodeSlots.empty() || reference == 0) return nullptr;
  const TStoreSlot& slot = m_nodeSlots[TechFindSlot(m_nodeSlots, reference)];
  return slot.Reference ? &m_nodeStore[slot.Index] : nullptr;
}

// With mayFail, a zero reference or a degree square without an input gives null; a damaged record
// throws either way.
CTECHRouterForProfile::TNodeRef CTECHRouterForProfile::Node(int64_t reference, bool mayFail) {
  m_nodeRequests++;
  if (reference == 0) {
    if (mayFail) return nullptr;
    throw Result(KErrorCorrupt);
  }
  if (m_nodeSlots.empty()) m_nodeSlots.resize(KTechFirstSlots);
  const size_t slot = TechFindSlot(m_nodeSlots, reference);
  if (m_nodeSlots[slot].Reference) return &m_nodeStore[m_nodeSlots[slot].Index];
  m_nodesLoaded++;
  const auto [input, position] = InputAndFilePos(reference);
  if (!input) {
    if (mayFail) return nullptr;
    throw Result(KErrorRouteStartAndEndNotConnected);
  }
  TNode node;
  // Decoded into a local first, so a throw adds no record to the store and leaves the slot free.
  DecodeNode(reference, *input, position, node);
  const uint32_t index = uint32_t(m_nodeStore.size());
  m_nodeStore.push_back(std::move(node));
  TechAddSlot(m_nodeSlots, slot, reference, index);
  return &m_nodeStore.back();
}

// Works as Node does, with a store, slots and counters of its own.
CTECHRouterForProfile::TArcRef CTECHRouterForProfile::Arc(int64_t reference, bool mayFail) {
  m_arcRequests++;
  if (reference == 0) {
    if (mayFail) return nullptr;
    throw Result(KErrorCorrupt);
  }
  if (m_arcSlots.empty()) m_arcSlots.resize(KTechFirstSlots);
  const size_t slot = TechFindSlot(m_arcSlots, reference);
  if (m_arcSlots[slot].Reference) return &m_arcStore[m_arcSlots[slot].Index];
  m_arcsLoaded++;
  const auto [input, position] = InputAndFilePos(reference);
  if (!input) {
    if (mayFail) return nullptr;
    throw Result(KErrorRouteStartAndEndNotConnected);
  }
  TArc arc;
  DecodeArc(reference, *input, position, arc);
  const uint32_t index = uint32_t(m_arcStore.size());
  m_arcStore.push_back(arc);
  TechAddSlot(m_arcSlots, slot, reference, index);
  return &m_arcStore.back();
}

// Once either store exceeds KStoreSize both are emptied, and the slots with them, since their
// indexes point into the stores. Call it only when no record obtained earlier is still in use.
void CTECHRouterForProfile::TrimStores() {
  if (m_nodeStore.size() <= KStoreSize && m_arcStore.size() <= KStoreSize) return;
  m_nodeStore.clear();
  m_nodeSlots.assign(KTechFirstSlots, TStoreSlot());
  m_arcStore.clear();
  m_arcSlots.assign(KTechFirstSlots, TStoreSlot());
}

}  // namespace VeldspireCore::Router
