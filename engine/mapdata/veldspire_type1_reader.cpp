// Type1Reader: object records of VDM1 files, from the header through the
// style tests to the finished object; TPointReader.
#include "mapdata/veldspire_type1_reader.h"

#include <algorithm>
#include <cstring>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_layer.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_map_object.h"
#include "mapdata/veldspire_type1_string_table.h"

namespace VeldspireCore {

namespace {

// Record flags.
constexpr uint8_t KTypeMask = 0x03;
// Points after the first are stored as two 16-bit differences, 4 bytes in place of 8.
constexpr uint8_t KDeltas = 0x04;
// A 32-bit integer follows the bounds.
constexpr uint8_t KIntegerAttribute = 0x08;
// A length and UTF-8 text follow the integer, or the bounds when there is no integer.
constexpr uint8_t KStringAttributes = 0x10;
// For points, several points in one contour; for the other contour types, several contours. It
// also makes a point record store both corners of its bounds.
constexpr uint8_t KMultiple = 0x20;
// Counts are one byte wide without this flag and the next; with both set, four bytes win.
constexpr uint8_t KCounts2 = 0x40;
constexpr uint8_t KCounts4 = 0x80;

// Records refer to at most this many table strings.
constexpr size_t KMaxStringReferences = 128;

// The bytes are widened to unsigned before the shift, since shifting a byte of 0x80 or more by 24
// would not fit a signed int. FF FF FF FE gives -2.
inline int32_t BigEndian32(const uint8_t* p) noexcept {
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}
// The step through int16_t keeps the sign: FF FE gives -2, not 65534.
inline int32_t BigEndian16(const uint8_t* p) noexcept {
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}
// Sums in 32-bit two's complement, as the file's deltas wrap.
inline int32_t Add(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Whole metres to units of 1/32: 3 becomes 96 and -1 becomes -32. The shift is done unsigned so
// that large values wrap.
inline int32_t Times32(int32_t v) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(v) << 5); }

}  // namespace

// Decodes a run in place when the stream's buffer holds all of it, and value by value otherwise;
// both ways must give the same points. m_lastX, m_lastY and m_first outlive the call, so the
// deltas of a later call continue from the last point of this one.
void TPointReader::ReadPoints(VeldspireCore::Point* points, size_t count) {
  if (!count) return;
  const uint64_t needed = BytesFor(count);
  size_t i = 0;
  // Kept because Read moves the stream; both paths seek relative to this position.
  const int64_t position = m_stream.Position();
  const uint8_t* p = nullptr;
  size_t length = 0;
  m_stream.Read(p, length);
  if (length >= needed) {
    // The whole run is in the buffer: decode it in place.
    if (!m_deltas) {
      for (; i < count; i++, p += 8) points[i] = VeldspireCore::Point(BigEndian32(p), BigEndian32(p + 4));
      m_lastX = points[count - 1].x;
      m_lastY = points[count - 1].y;
    } else {
      // The first point is absolute and takes 8 bytes, so the loop below starts at the second.
      // After 100, 200 the deltas -3, 5 give 97, 205.
      if (m_first) {
        m_lastX = BigEndian32(p);
        m_lastY = BigEndian32(p + 4);
        points[i++] = VeldspireCore::Point(m_lastX, m_lastY);
        p += 8;
        m_first = false;
      }
      int32_t x = m_lastX;
      int32_t y = m_lastY;
      for (; i < count; i++, p += 4) {
        x = Add(x, BigEndian16(p));
        y = Add(y, BigEndian16(p + 2));
        points[i] = VeldspireCore::Point(x, y);
      }
      m_lastX = x;
      m_lastY = y;
    }
    // Leaves the stream just behind the run, however much Read has handed out.
    m_stream.Seek(position + static_cast<int64_t>(needed));
    return;
  }
  // The buffer holds only part of the run: go back to its start and let the stream refill as the
  // values are read.
  m_stream.Seek(position);
  for (; i < count; i++) {
    if (!m_deltas || m_first) {
      m_lastX = static_cast<int32_t>(m_stream.ReadUint32());
      m_lastY = static_cast<int32_t>(m_stream.ReadUint32());
      m_first = false;
    } else {
      m_lastX = Add(m_lastX, static_cast<int16_t>(m_stream.ReadUint16()));
      m_lastY = Add(m_lastY, static_cast<int16_t>(m_stream.ReadUint16()));
    }
    points[i] = VeldspireCore::Point(m_lastX, m_lastY);
  }
}

Type1Reader::Type1Reader(const CType1MapDataBase& database)
    : m_stream(*database.Stream()),
      m_stringTable(database.StringTable()),
      m_palettes(database.Palettes()),
      m_projection(database.Projection()),
      m_wholeMetres(database.FileDataIsFullMeters()),
      m_majorVersion(database.FormatVersionMajor()),
      m_header(std::make_unique<CType1RecordHeader>()) {}

// Defined where CType1RecordHeader is a complete type, which deleting m_header requires.
Type1Reader::~Type1Reader() = default;

// Sets the reader up for one request on one layer. The header test, drawn area and data end are
// reset here, so they have to be set after this call to have an effect.
Type1Reader::Handle Type1Reader::Open(std::shared_ptr<MapDataCondition> condition, MapObjectPurpose purpose,
                                      std::shared_ptr<CType1Layer> layer,
                                      std::shared_ptr<MapDataStackAllocator> allocator, const ClipRegion& clip,
                                      TMapDataClipOperation clipOperation) {
  // A condition without tests counts as none, and its records get style index 0.
  if (condition && condition->Tests().empty()) condition.reset();
  m_condition = std::move(condition);
  m_headerTest = nullptr;
  m_drawnArea = VeldspireCore::Rect();
  m_purpose = purpose;
  m_layer = std::move(layer);
  m_allocator = std::move(allocator);
  m_clipRect = clip.IsEmpty() ? VeldspireCore::Rect::Largest() : clip.Rect();
  // Clipping to no region (everything) changes nothing.
  m_clipOperation = clip.IsEmpty() ? TMapDataClipOperation{} : clipOperation;
  if (m_clipOperation != TMapDataClipOperation{}) m_clipRegion = clip;
  const MString& name = *m_layer->name;
  const bool routeLayer = name.Length() >= 6 && name.First(6) == "_route";
  // In files up to version 7 the integer is read together with a road type mask derived from the
  // layer name. Layers whose name starts with "_route", and later versions, keep it as a raw
  // value.
  if (m_majorVersion <= 7 && !routeLayer) {
    m_attributeMode = 1;
    m_roadTypeMask = RoadTypeMask(name);
  } else {
    m_attributeMode = 0;
    m_roadTypeMask = 0;
  }
  m_header->SetLayer(m_layer->name);
  m_dataEnd = std::numeric_limits<int64_t>::max();
  return Handle(this);
}

void Type1Reader::Close() noexcept {
  m_condition.reset();
  m_headerTest = nullptr;
  m_layer.reset();
  m_allocator.reset();
}

int64_t Type1Reader::BytesLeft() const noexcept { return m_recordEnd - m_stream.Position(); }

// The sign is tested before the cast: a position past the record's end gives a negative rest,
// which as an unsigned number would pass for a huge one.
void Type1Reader::RequireBytes(uint64_t bytes) const {
  const int64_t left = BytesLeft();
  if (left < 0 || bytes > static_cast<uint64_t>(left)) throw Result(KErrorCorrupt);
}

// m_countWidth must have been set from the record's flags, which ReadMapObject does before
// ReadData.
uint32_t Type1Reader::ReadCount() {
  RequireBytes(static_cast<uint64_t>(m_countWidth));
  return m_stream.ReadUintOfSize(m_countWidth);
}

void Type1Reader::SkipRecord() { m_stream.Skip(m_recordEnd - m_stream.Position()); }

bool Type1Reader::ReadBounds(uint8_t flags) {
  InputStream& s = m_stream;
  int32_t minX = static_cast<int32_t>(s.ReadUint32());
  int32_t minY = static_cast<int32_t>(s.ReadUint32());
  int32_t maxX;
  int32_t maxY;
  // Only a record of type 0 without KMultiple stores a single corner; its maximum is one unit
  // further on both axes.
  if (flags & (KTypeMask | KMultiple)) {
    maxX = static_cast<int32_t>(s.ReadUint32());
    maxY = static_cast<int32_t>(s.ReadUint32());
    // Bounds of no width or height get one unit, in x when both are empty.
    if (minX == maxX)
      maxX = Add(maxX, 1);
    else if (minY == maxY)
      maxY = Add(maxY, 1);
  } else {
    maxX = Add(minX, 1);
    maxY = Add(minY, 1);
  }
  // Scaling comes after the widening, so a point at 5 metres covers 160 to 192.
  if (m_wholeMetres) {
    minX = Times32(minX);
    minY = Times32(minY);
    maxX = Times32(maxX);
    maxY = Times32(maxY);
  }
  m_bounds = VeldspireCore::Rect(minX, minY, maxX, maxY);
  return m_bounds.Intersects(m_clipRect);
}

// Tells whether a style can be chosen before attributes and geometry are read. Area and length
// need the geometry. A condition on string attributes can still be tested when the record has
// none, as the empty text is then the true one.
bool Type1Reader::HeaderStyleTestPossible(bool hasStringAttributes) const noexcept {
  return m_condition && !m_condition->UsesAreaOrLength() &&
         (!hasStringAttributes || !m_condition->UsesStringAttributes());
}

// Reads one record and returns its object, or null when the record is dropped. Null does not mean
// the end of the data: the stream then stands at the next record, so the caller can go on. Tests
// run from cheap to costly, each as soon as its input is known.
std::unique_ptr<MapObject> Type1Reader::ReadMapObject() {
  InputStream& s = m_stream;
  // The record's position in the stream serves as the object's id.
  const int64_t id = s.Position();
  const uint32_t length = s.ReadUint32();
  const uint8_t flags = s.ReadUint8();
  m_recordEnd = id + length;
  const uint32_t typeValue = flags & KTypeMask;
  // The length counts its own 4 bytes. With 1 byte of flags and 8 or 16 of bounds, the least is 13
  // or 21.
  const bool fullBounds = (flags & (KTypeMask | KMultiple)) != 0;
  // A record holds at least its length, flags and bounds, and lies in the
  // request's data.
  if (length < (fullBounds ? 21u : 13u) || m_recordEnd > m_dataEnd) throw Result(KErrorCorrupt);

  if ((m_purpose == KPurposeVectorTiles && typeValue == 0) ||
      (m_purpose == KPurposeLabels && (flags & (KStringAttributes | KTypeMask)) == 3)) {
    SkipRecord();
    return nullptr;
  }
  // Outside the drawn area a record survives only if m_labelsBeyond is set and it has string
  // attributes; the clip rectangle allows no such exception.
  if (!ReadBounds(flags) || (!m_drawnArea.IsEmpty() && !m_bounds.Intersects(m_drawnArea) &&
                             (!m_labelsBeyond || !(flags & KStringAttributes)))) {
    SkipRecord();
    return nullptr;
  }

  const MapObjectType type = static_cast<MapObjectType>(typeValue);
  const bool hasStrings = flags & KStringAttributes;
  const bool multiple = flags & KMultiple;
  const RefCountedString& layerName = m_layer->name;
  FeatureInfo info;
  uint32_t integer = 0;
  if (flags & KIntegerAttribute) {
    RequireBytes(4);
    integer = s.ReadUint32();
    if (m_attributeMode == 0)
      info.SetField(FeatureInfo::Field::RawValue, integer);
    else
      info = FeatureInfo(m_roadTypeMask, Text(), integer);
  }

  // The style is chosen at one of three points: here, once the attributes are known, or after the
  // geometry. `decided` keeps a later point from testing again.
  int32_t styleIndex = -1;
  bool decided = false;
  if (HeaderStyleTestPossible(hasStrings)) {
    styleIndex = m_condition->MatchedStyleIndex(static_cast<uint64_t>(id), type, *layerName, info, Text(), m_bounds);
    if (styleIndex < 0) {
      SkipRecord();
      return nullptr;
    }
    decided = true;
  }

  // With a header test the attributes are read into the reader's buffer
  // and tested there; an object is made only for a record that passes.
  Text attributes;
  // In mode 1 the feature info depends on the text as well, so it is built anew once the
  // attributes are read.
  if (hasStrings) {
    size_t bytes = 0;
    attributes = ReadStringAttributes(bytes);
    if (m_attributeMode == 1) info = FeatureInfo(m_roadTypeMask, attributes, integer);
  }
  if (m_headerTest) {
    m_header->Set(static_cast<uint64_t>(id), type, info, attributes);
    if (!m_headerTest(*m_header)) {
      SkipRecord();
      return nullptr;
    }
  }

  std::unique_ptr<CType1MapObjectBase> object;
  if (type == MapObjectType::Array)
    object = std::make_unique<CType1Array>(layerName, m_projection);
  else
    object = NewMapObject(type, layerName, multiple);
  object->SetId(static_cast<uint64_t>(id));
  // The object needs its own copy, as the next record overwrites the reader's buffer.
  if (hasStrings) object->SetStringAttributes(*this, attributes);
  object->SetFeatureInfo(info);

  if (!decided && m_condition && !m_condition->UsesAreaOrLength()) {
    styleIndex = m_condition->MatchedStyleIndex(*object, &m_bounds, nullptr);
    if (styleIndex < 0) {
      SkipRecord();
      return nullptr;
    }
    decided = true;
  }

  // ReadData takes the count width and delta flag from the reader, so both are set first.
  m_countWidth = (flags & KCounts4) ? 4 : (flags & KCounts2) ? 2 : 1;
  m_deltas = flags & KDeltas;
  object->ReadData(*this);
  // The geometry fills the record exactly.
  if (s.Position() != m_recordEnd) throw Result(KErrorCorrupt);

  // Whole metres become map units before the last test, so that areas and
  // lengths are measured in the units of the projection. Single points and
  // arrays took the scaled bounds already.
  if (m_wholeMetres && type != MapObjectType::Array && (type != MapObjectType::Point || multiple))
    ConvertTo32nds(*object);

  if (!decided) {
    if (!m_condition) {
      styleIndex = 0;
    } else {
      styleIndex = m_condition->MatchedStyleIndex(*object, &m_bounds, m_projection.get());
      // No skip is needed, since the geometry was read up to the record's end.
      if (styleIndex < 0) return nullptr;
    }
  }
  object->SetStyleIndex(styleIndex);
  // A clipping request gets the part inside the region (with the object's
  // style index), or nothing when none is inside.
  std::unique_ptr<MapObject> clipped;
  // When Clip returns false, the object is returned whole.
  if (m_clipOperation != TMapDataClipOperation{} &&
      object->Clip(m_clipRegion, clipped, nullptr, m_clipOperation == TMapDataClipOperation(2)))
    return clipped;
  return object;
}

std::unique_ptr<CType1MapObjectBase> Type1Reader::NewMapObject(MapObjectType type, const RefCountedString& layerName,
                                                               bool multiple) {
  if (MapDataStackAllocator* allocator = m_allocator.get()) {
    if (type == MapObjectType::Point && !multiple)
      return std::unique_ptr<CType1MapObjectBase>(new (*allocator) CType1StackSinglePoint(layerName));
    // Several points still form one contour, so only other types with KMultiple get the
    // multi-contour object.
    if (type == MapObjectType::Point || !multiple)
      return std::unique_ptr<CType1MapObjectBase>(new (*allocator) CType1StackSingleContourObject(layerName, type));
    return std::unique_ptr<CType1MapObjectBase>(new (*allocator) CType1StackMultiContourObject(layerName, type));
  }
  if (type == MapObjectType::Point && !multiple) return std::make_unique<CType1SinglePoint>(layerName, m_projection);
  if (type == MapObjectType::Point || !multiple)
    return std::make_unique<CType1SingleContourObject>(layerName, type, m_projection);
  return std::make_unique<CType1MultiContourObject>(layerName, type, m_projection);
}

Text Type1Reader::ReadStringAttributes(size_t& bytesRead) {
  InputStream& s = m_stream;
  RequireBytes(1);
  uint64_t length = s.ReadUint8();
  size_t used = 1;
  // Lengths up to 254 take one byte; 255 announces a 32-bit length. A text of 300 bytes thus takes
  // 305 in the record. A long form below 255 is refused.
  if (length == 255) {
    RequireBytes(4);
    length = s.ReadUint32();
    used += 4;
    if (length < 255) throw Result(KErrorCorrupt);
  }
  // Checked before the buffer grows, so a false length causes no large allocation.
  RequireBytes(length);
  m_utf8.resize(static_cast<size_t>(length));
  size_t got = 0;
  if (length) s.ReadBytes(m_utf8.data(), m_utf8.size(), got);
  if (got < length) throw Result(KErrorEndOfData);
  bytesRead = used + static_cast<size_t>(length);

  const TUtf16Buffer units(reinterpret_cast<const char*>(m_utf8.data()), m_utf8.size());
  m_attributes.assign(units.Data(), units.Data() + units.Length());
  // References are expanded before the filter below, so that it sees the table's strings too. The
  // search looks two units back and needs at least three.
  if (m_stringTable && m_attributes.size() > 2) ExpandStringReferences();
  if (m_purpose == KPurposeVectorTiles && (!m_condition || !m_condition->UsesStringAttributes()))
    KeepUnderscoreAttributes();
  return Text(m_attributes.data(), m_attributes.size());
}

// Replaces a trailing attribute that starts with '=' by the table strings it refers to, one per
// unit. With "A", NUL, '=', 5, 9 the search stops at start 3, the text is cut to "A", and strings
// 4 and 8 are appended, each after a NUL.
void Type1Reader::ExpandStringReferences() {
  const uint16_t* text = m_attributes.data();
  const size_t n = m_attributes.size();
  size_t start = 0;
  for (size_t i = n - 1; i >= 2; i--) {
    // References count from 1, so a NUL met before the '=' means that the last attribute is no
    // reference list.
    if (text[i] == 0) return;
    if (text[i - 1] == '=' && text[i - 2] == 0) {
      start = i;
      break;
    }
  }
  if (!start) return;
  // Copied out first, because the appends below overwrite or reallocate the buffer that `text`
  // points into.
  uint16_t references[KMaxStringReferences];
  const size_t count = std::min(n - start, KMaxStringReferences);
  std::copy(text + start, text + start + count, references);
  m_attributes.resize(start - 2);
  for (size_t i = 0; i < count; i++) {
    const Text* found = m_stringTable->Find(m_stream, static_cast<uint64_t>(references[i]) - 1);
    if (!found) throw Result(KErrorCorrupt);
    m_attributes.push_back(0);
    m_attributes.insert(m_attributes.end(), found->Data(), found->Data() + found->Length());
  }
}

// Leaves only the attributes that start with '_', each after its NUL, and drops the label: "Main",
// NUL, "_a=1", NUL, "b=2" becomes NUL, "_a=1". As the result starts with a NUL, the label reads as
// empty.
void Type1Reader::KeepUnderscoreAttributes() {
  m_scratch.clear();
  const uint16_t* text = m_attributes.data();
  const size_t n = m_attributes.size();
  // The label is everything before the first NUL; then one attribute per
  // NUL.
  size_t i = 0;
  while (i < n && text[i]) i++;
  while (i < n) {
    const size_t start = ++i;
    while (i < n && text[i]) i++;
    // The first test skips empty attributes and keeps text[start] from being read past the end
    // after a final NUL.
    if (i > start && text[start] == '_') {
      m_scratch.push_back(0);
      m_scratch.insert(m_scratch.end(), text + start, text + i);
    }
  }
  m_attributes.swap(m_scratch);
}

}  // namespace VeldspireCore
