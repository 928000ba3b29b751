#include "online/veldspire_mvt_tile_data.h"

#include <algorithm>
#include <bit>

#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_transform.h"
#include "online/veldspire_protobuf.h"

namespace VeldspireCore::Mvt {

namespace {

using ProtoBuf::Tag;

// Fields of the tile, layer, value and feature messages.
constexpr uint32_t KTileLayers = 3;
enum : uint32_t { KLayerName = 1, KLayerFeatures = 2, KLayerKeys = 3, KLayerValues = 4, KLayerExtent = 5 };
constexpr uint32_t KLayerVersion = 15;
enum : uint32_t { KFeatureId = 1, KFeatureTags = 2, KFeatureType = 3, KFeatureGeometry = 4 };
enum : uint32_t { KCommandMoveTo = 1, KCommandLineTo = 2, KCommandClosePath = 7 };

// Reads the fields of one message from bytes in memory. Every length is
// checked against the end of the message before it is used, so that a
// field can never reach past its message or allocate what is not there.
class TReader {
 public:
  TReader(const uint8_t* begin, const uint8_t* end) noexcept : m_p(begin), m_end(end) {}

  bool More() const noexcept { return m_p < m_end; }
  size_t Left() const noexcept { return static_cast<size_t>(m_end - m_p); }

  uint64_t Varint64() {
    if (m_p < m_end && *m_p < 0x80) return *m_p++;
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 70; shift += 7) {
      if (m_p == m_end) throw Result(KErrorCorrupt);
      const uint8_t b = *m_p++;
      value |= uint64_t(b & 0x7F) << (shift & 63);
      if (b < 0x80) return value;
    }
    throw Result(KErrorCorrupt);
  }

  // At most 5 bytes; bits beyond 32 are dropped.
  uint32_t Varint32() {
    if (m_p < m_end && *m_p < 0x80) return *m_p++;
    uint32_t value = 0;
    for (unsigned shift = 0; shift < 35; shift += 7) {
      if (m_p == m_end) throw Result(KErrorCorrupt);
      const uint8_t b = *m_p++;
      value |= uint32_t(b & 0x7F) << (shift & 31);
      if (b < 0x80) return value;
    }
    throw Result(KErrorCorrupt);
  }

  Tag ReadTag() {
    const uint32_t key = Varint32();
    Tag tag;
    tag.field = key >> 3;
    tag.wireType = key & 7;
    switch (tag.wireType) {
      case ProtoBuf::KVarint:
      case ProtoBuf::KStartGroup:
      case ProtoBuf::KEndGroup:
        return tag;
      case ProtoBuf::KLengthDelimited:
        tag.length = Varint64();
        break;
      case ProtoBuf::KFixed64:
        tag.length = 8;
        break;
      case ProtoBuf::KFixed32:
        tag.length = 4;
        break;
      default:
        // No message has wire types 6 and 7.
        throw Result(KErrorCorrupt);
    }
    if (tag.length > static_cast<uint64_t>(m_end - m_p)) throw Result(KErrorCorrupt);
    return tag;
  }

  void Require(const Tag& tag, uint32_t wireType) const {
    if (tag.wireType != wireType) throw Result(KErrorCorrupt);
  }

  // The payload of a length-delimited, fixed-32 or fixed-64 field, whose
  // length ReadTag checked.
  const uint8_t* Take(const Tag& tag) noexcept {
    const uint8_t* data = m_p;
    m_p += tag.length;
    return data;
  }

  TReader Message(const Tag& tag) {
    Require(tag, ProtoBuf::KLengthDelimited);
    const uint8_t* data = Take(tag);
    return TReader(data, m_p);
  }

  String Text(const Tag& tag) {
    Require(tag, ProtoBuf::KLengthDelimited);
    return String(reinterpret_cast<const char*>(Take(tag)), static_cast<size_t>(tag.length));
  }

  // One varint, or a packed run of them.
  void Integers(const Tag& tag, std::vector<uint32_t>& values) {
    if (tag.wireType == ProtoBuf::KVarint) {
      values.push_back(Varint32());
    } else {
      Require(tag, ProtoBuf::KLengthDelimited);
      ProtoBuf::AppendPackedVarints(Take(tag), static_cast<size_t>(tag.length), values);
    }
  }

  void Skip(const Tag& tag) {
    if (tag.wireType == ProtoBuf::KVarint)
      Varint64();
    else
      Take(tag);
  }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
};

uint64_t LittleEndian(const uint8_t* p, int bytes) noexcept {
  uint64_t value = 0;
  for (int i = bytes; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

template <class T>
String FormatNumber(T value) {
  char buffer[40];
  const auto result = fmt::format_to_n(buffer, sizeof(buffer), "{}", value);
  return String(buffer, std::min(result.size, sizeof(buffer)));
}

// One value message: each field appends one text.
void ReadValue(TReader reader, std::vector<String>& values) {
  while (reader.More()) {
    const Tag tag = reader.ReadTag();
    switch (tag.field) {
      case 1:  // string
        values.push_back(reader.Text(tag));
        break;
      case 2:  // float
        reader.Require(tag, ProtoBuf::KFixed32);
        values.push_back(FormatNumber(std::bit_cast<float>(uint32_t(LittleEndian(reader.Take(tag), 4)))));
        break;
      case 3:  // double
        reader.Require(tag, ProtoBuf::KFixed64);
        values.push_back(FormatNumber(std::bit_cast<double>(LittleEndian(reader.Take(tag), 8))));
        break;
      case 4:  // int
        reader.Require(tag, ProtoBuf::KVarint);
        values.push_back(FormatNumber(static_cast<int64_t>(reader.Varint64())));
        break;
      case 5:  // uint
        reader.Require(tag, ProtoBuf::KVarint);
        values.push_back(FormatNumber(reader.Varint64()));
        break;
      case 6: {  // sint
        reader.Require(tag, ProtoBuf::KVarint);
        const uint64_t n = reader.Varint64();
        values.push_back(FormatNumber(static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1)));
        break;
      }
      case 7:  // bool
        reader.Require(tag, ProtoBuf::KVarint);
        values.push_back(String(reader.Varint64() ? "1" : "0", 1));
        break;
      default:
        // Version 2 has no other kind of value.
        throw Result(KErrorCorrupt);
    }
  }
}

// Reads one feature; its tags and geometry go to the scratch vectors.
void ReadFeature(TReader reader, TileData::Feature& feature, std::vector<uint32_t>& tags,
                 std::vector<uint32_t>& geometry) {
  while (reader.More()) {
    const Tag tag = reader.ReadTag();
    switch (tag.field) {
      case KFeatureId:
        reader.Require(tag, ProtoBuf::KVarint);
        feature.id = reader.Varint64();
        break;
      case KFeatureTags:
        reader.Integers(tag, tags);
        break;
      case KFeatureType: {
        reader.Require(tag, ProtoBuf::KVarint);
        const uint64_t value = reader.Varint64();
        if (value >= 1 && value <= 3) feature.type = static_cast<int32_t>(value) - 1;
        break;
      }
      case KFeatureGeometry:
        reader.Integers(tag, geometry);
        break;
      default:
        reader.Skip(tag);
        break;
    }
  }
}

// Integer arrays of ended layers that a thread keeps for its next layers,
// at most KMaxSpareIntegers integers in all, so that decoding tile after
// tile does not hand the memory back to the system and fault it in again.
constexpr size_t KMaxSpareArrays = 8;
constexpr size_t KMaxSpareIntegers = size_t(2) << 20;

// Set once the thread's spare arrays are gone (a layer may end later, while
// the thread's or the process's objects are destroyed).
thread_local bool t_spareArraysEnded = false;

struct TSpareArrays {
  ~TSpareArrays() { t_spareArraysEnded = true; }
  std::vector<std::vector<uint32_t>> arrays;
  size_t integers = 0;
};

TSpareArrays* SpareArrays() {
  if (t_spareArraysEnded) return nullptr;
  thread_local TSpareArrays spare;
  return &spare;
}

// Gives `integers`, when it has no storage, the largest spare array.
void TakeSpareArray(std::vector<uint32_t>& integers) {
  TSpareArrays* spare = SpareArrays();
  if (!spare || spare->arrays.empty() || integers.capacity() != 0) return;
  auto largest = std::max_element(spare->arrays.begin(), spare->arrays.end(),
                                  [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
  spare->integers -= largest->capacity();
  integers.swap(*largest);
  integers.clear();
  spare->arrays.erase(largest);
}

void ReadLayer(TReader reader, TileData::Layer& layer) {
  // Where each feature's tags and geometry lie in the layer's integers,
  // which may move while they grow: the views are made at the end.
  struct TRange {
    size_t tags;
    size_t tagCount;
    size_t geometryCount;
  };
  std::vector<TRange> ranges;
  std::vector<uint32_t> tags;
  std::vector<uint32_t> geometry;
  // Each integer takes at least one byte of the message: room for them all
  // at once, so that the integers are never moved while they grow. Room
  // that is never written costs address space only.
  TakeSpareArray(layer.integers);
  layer.integers.reserve(reader.Left());
  while (reader.More()) {
    const Tag tag = reader.ReadTag();
    switch (tag.field) {
      case KLayerName:
        layer.name = reader.Text(tag);
        break;
      case KLayerFeatures: {
        TReader message = reader.Message(tag);
        tags.clear();
        geometry.clear();
        ReadFeature(message, layer.features.emplace_back(), tags, geometry);
        ranges.push_back({layer.integers.size(), tags.size(), geometry.size()});
        layer.integers.insert(layer.integers.end(), tags.begin(), tags.end());
        layer.integers.insert(layer.integers.end(), geometry.begin(), geometry.end());
        break;
      }
      case KLayerKeys:
        layer.keys.push_back(reader.Text(tag));
        break;
      case KLayerValues:
        ReadValue(reader.Message(tag), layer.values);
        break;
      case KLayerExtent:
        reader.Require(tag, ProtoBuf::KVarint);
        layer.extent = reader.Varint32();
        break;
      case KLayerVersion: {
        reader.Require(tag, ProtoBuf::KVarint);
        // Version 1 tiles share the encoding of version 2, which only made
        // its rules clearer.
        const uint32_t version = reader.Varint32();
        if (version != 1 && version != 2) throw Result(KErrorCorrupt);
        break;
      }
      default:
        reader.Skip(tag);
        break;
    }
  }
  const uint32_t* integers = layer.integers.data();
  for (size_t i = 0; i < ranges.size(); i++) {
    TileData::Feature& feature = layer.features[i];
    feature.tags = std::span<const uint32_t>(integers + ranges[i].tags, ranges[i].tagCount);
    feature.geometry =
        std::span<const uint32_t>(integers + ranges[i].tags + ranges[i].tagCount, ranges[i].geometryCount);
    // Tags are checked once the layer is whole, since keys and values may
    // follow the features. A last index without a partner is not used.
    const size_t pairs = feature.tags.size() / 2;
    for (size_t p = 0; p < pairs; p++) {
      if (feature.tags[2 * p] >= layer.keys.size() || feature.tags[2 * p + 1] >= layer.values.size())
        throw Result(KErrorCorrupt);
    }
  }
  for (String& key : layer.keys) {
    uint16_t* units = key.WritableText();
    std::replace(units, units + key.Length(), uint16_t('-'), uint16_t('_'));
  }
}

int32_t ZigZag(uint32_t n) noexcept { return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1))); }

}  // namespace

TileData::TileData(InputStream& stream) {
  const int64_t left = stream.StreamLength() - stream.Position();
  if (left <= 0) return;
  // The whole tile in one piece: in place for a stream in memory.
  ProtoBuf::TPayload payload;
  ProtoBuf::TakePayload(stream, static_cast<uint64_t>(left), payload);
  TReader reader(payload.data, payload.data + payload.length);
  while (reader.More()) {
    const Tag tag = reader.ReadTag();
    if (tag.field == KTileLayers)
      ReadLayer(reader.Message(tag), layers.emplace_back());
    else
      reader.Skip(tag);
  }
}

TileData::Layer::Layer(InputStream& stream, uint64_t length) {
  const int64_t left = stream.StreamLength() - stream.Position();
  if (left < 0 || length > static_cast<uint64_t>(left)) throw Result(KErrorCorrupt);
  ProtoBuf::TPayload payload;
  ProtoBuf::TakePayload(stream, length, payload);
  ReadLayer(TReader(payload.data, payload.data + payload.length), *this);
}

TileData::Layer::~Layer() {
  const size_t capacity = integers.capacity();
  if (capacity == 0) return;
  TSpareArrays* spare = SpareArrays();
  if (!spare || spare->arrays.size() >= KMaxSpareArrays || spare->integers + capacity > KMaxSpareIntegers) return;
  spare->integers += capacity;
  spare->arrays.push_back(std::move(integers));
}

void TileData::Feature::DecodeGeometry(const AffineTransform& transform, std::vector<Contour>& contours) const {
  std::vector<OutlinePoint> points;
  std::vector<TRun> runs;
  DecodeGeometry(transform, points, runs);
  for (const TRun& run : runs) {
    Contour& contour = contours.emplace_back();
    contour.Reserve(run.count);
    for (uint32_t k = 0; k < run.count; k++) contour.AppendPoint(points[run.first + k]);
    contour.SetClosed(run.closed);
  }
}

void TileData::Feature::DecodeGeometry(const AffineTransform& transform, std::vector<OutlinePoint>& points,
                                       std::vector<TRun>& runs) const {
  // The cursor wraps round in 32 bits, as the format's integers do.
  uint32_t x = 0;
  uint32_t y = 0;
  // The current contour: the points from `start` on.
  size_t start = points.size();
  auto end = [&](bool closed) {
    runs.push_back(TRun{static_cast<uint32_t>(start), static_cast<uint32_t>(points.size() - start), closed});
    start = points.size();
  };
  const size_t size = geometry.size();
  size_t i = 0;
  while (i < size) {
    const uint32_t command = geometry[i++];
    const uint32_t id = command & 7;
    const uint32_t count = command >> 3;
    if (id == KCommandClosePath) {
      // Only a ring of two or more different points has a length.
      if (points.size() - start > 1) {
        std::reverse(points.begin() + static_cast<std::ptrdiff_t>(start), points.end());
        end(true);
      } else {
        points.resize(start);
      }
      continue;
    }
    if (count == 0) continue;
    if (id != KCommandMoveTo && id != KCommandLineTo) throw Result(KErrorCorrupt);
    // Checked before the first point, so that a huge count costs nothing.
    if (uint64_t(count) * 2 > size - i) throw Result(KErrorCorrupt);
    // Grown by doubling: a feature of many commands must not copy its
    // points again at each.
    if (points.capacity() - points.size() < count)
      points.reserve(std::max(points.size() + count, 2 * points.capacity()));
    for (uint32_t k = 0; k < count; k++) {
      if (id == KCommandMoveTo && points.size() > start) end(false);
      x += static_cast<uint32_t>(ZigZag(geometry[i]));
      y += static_cast<uint32_t>(ZigZag(geometry[i + 1]));
      i += 2;
      Point point(static_cast<int32_t>(x), static_cast<int32_t>(y));
      transform.Transform(point);
      // A point equal to the one before it is left out.
      if (points.size() > start && points.back().x == point.x && points.back().y == point.y) continue;
      points.push_back(OutlinePoint(point));
    }
  }
  if (points.size() > start) end(false);
}

}  // namespace VeldspireCore::Mvt
