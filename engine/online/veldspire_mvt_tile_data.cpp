#include "online/veldspire_mvt_tile_data.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_transform.h"
#include "online/veldspire_protobuf.h"

namespace VeldspireCore::Mvt {

namespace {

using ProtoBuf::Tag;

// Fields of the layer, value and feature messages.
enum : uint32_t { KLayerName = 1, KLayerFeatures = 2, KLayerKeys = 3, KLayerValues = 4, KLayerExtent = 5 };
constexpr uint32_t KLayerVersion = 15;
constexpr uint32_t KTileLayers = 3;
enum : uint32_t { KFeatureId = 1, KFeatureTags = 2, KFeatureType = 3, KFeatureGeometry = 4 };
enum : uint32_t { KCommandMoveTo = 1, KCommandLineTo = 2, KCommandClosePath = 7 };

void RequireWireType(const Tag& tag, uint32_t wireType) {
  if (tag.wireType != wireType) throw Result(KErrorCorrupt);
}

// A field must end inside its message.
void RequireWithin(const InputStream& stream, int64_t end) {
  if (stream.Position() > end) throw Result(KErrorCorrupt);
}

// The UTF-8 payload of a length-delimited field as text.
String ReadText(InputStream& stream, const Tag& tag) {
  RequireWireType(tag, ProtoBuf::KLengthDelimited);
  ProtoBuf::TPayload payload;
  ProtoBuf::TakePayload(stream, tag.length, payload);
  return String(reinterpret_cast<const char*>(payload.data), payload.length);
}

template <class T>
String FormatNumber(T value) {
  char buffer[40];
  const auto result = fmt::format_to_n(buffer, sizeof(buffer), "{}", value);
  return String(buffer, std::min(result.size, sizeof(buffer)));
}

// One value message: each field appends one text.
void ReadValue(InputStream& stream, uint64_t length, std::vector<String>& values) {
  const int64_t end = stream.Position() + static_cast<int64_t>(length);
  while (stream.Position() < end) {
    const Tag tag = ProtoBuf::ReadTag(stream, end);
    switch (tag.field) {
      case 1:  // string
        values.push_back(ReadText(stream, tag));
        break;
      case 2:  // float
        RequireWireType(tag, ProtoBuf::KFixed32);
        values.push_back(FormatNumber(stream.ReadFloatLE()));
        break;
      case 3:  // double
        RequireWireType(tag, ProtoBuf::KFixed64);
        values.push_back(FormatNumber(stream.ReadDoubleLE()));
        break;
      case 4:  // int
        RequireWireType(tag, ProtoBuf::KVarint);
        values.push_back(FormatNumber(static_cast<int64_t>(stream.ReadUint())));
        break;
      case 5:  // uint
        RequireWireType(tag, ProtoBuf::KVarint);
        values.push_back(FormatNumber(stream.ReadUint()));
        break;
      case 6:  // sint
        RequireWireType(tag, ProtoBuf::KVarint);
        values.push_back(FormatNumber(stream.ReadInt()));
        break;
      case 7:  // bool
        RequireWireType(tag, ProtoBuf::KVarint);
        values.push_back(String(stream.ReadUint() ? "1" : "0", 1));
        break;
      default:
        // Version 2 has no other kind of value.
        throw Result(KErrorCorrupt);
    }
    RequireWithin(stream, end);
  }
}

void ReplaceHyphens(String& key) {
  uint16_t* units = key.WritableText();
  std::replace(units, units + key.Length(), uint16_t('-'), uint16_t('_'));
}

int32_t ZigZag(uint32_t n) noexcept { return static_cast<int32_t>((n >> 1) ^ (0u - (n & 1))); }

}  // namespace

TileData::TileData(InputStream& stream) {
  const int64_t end = stream.StreamLength();
  while (stream.Position() < end) {
    const Tag tag = ProtoBuf::ReadTag(stream, end);
    if (tag.field == KTileLayers) {
      RequireWireType(tag, ProtoBuf::KLengthDelimited);
      layers.emplace_back(stream, tag.length);
    } else {
      ProtoBuf::SkipField(stream, tag);
    }
    RequireWithin(stream, end);
  }
}

TileData::Layer::Layer(InputStream& stream, uint64_t length) {
  const int64_t end = stream.Position() + static_cast<int64_t>(length);
  while (stream.Position() < end) {
    const Tag tag = ProtoBuf::ReadTag(stream, end);
    switch (tag.field) {
      case KLayerName:
        name = ReadText(stream, tag);
        break;
      case KLayerFeatures:
        RequireWireType(tag, ProtoBuf::KLengthDelimited);
        features.emplace_back(stream, tag.length);
        break;
      case KLayerKeys:
        keys.push_back(ReadText(stream, tag));
        break;
      case KLayerValues:
        RequireWireType(tag, ProtoBuf::KLengthDelimited);
        ReadValue(stream, tag.length, values);
        break;
      case KLayerExtent:
        RequireWireType(tag, ProtoBuf::KVarint);
        extent = stream.ReadUintMax32();
        break;
      case KLayerVersion: {
        RequireWireType(tag, ProtoBuf::KVarint);
        // Version 1 tiles share the encoding of version 2, which only made
        // its rules clearer.
        const uint32_t version = stream.ReadUintMax32();
        if (version != 1 && version != 2) throw Result(KErrorCorrupt);
        break;
      }
      default:
        ProtoBuf::SkipField(stream, tag);
        break;
    }
    RequireWithin(stream, end);
  }
  // Tags are checked once the layer is whole, since keys and values may
  // follow the features. A last index without a partner is not used.
  for (const Feature& feature : features) {
    const size_t pairs = feature.tags.size() / 2;
    for (size_t i = 0; i < pairs; i++) {
      if (feature.tags[2 * i] >= keys.size() || feature.tags[2 * i + 1] >= values.size()) throw Result(KErrorCorrupt);
    }
  }
  for (String& key : keys) ReplaceHyphens(key);
}

TileData::Feature::Feature(InputStream& stream, uint64_t length) {
  const int64_t end = stream.Position() + static_cast<int64_t>(length);
  while (stream.Position() < end) {
    const Tag tag = ProtoBuf::ReadTag(stream, end);
    switch (tag.field) {
      case KFeatureId:
        RequireWireType(tag, ProtoBuf::KVarint);
        id = stream.ReadUint();
        break;
      case KFeatureTags:
        ProtoBuf::ReadPayloadToIntArray(stream, tag, tags);
        break;
      case KFeatureType: {
        RequireWireType(tag, ProtoBuf::KVarint);
        const uint64_t value = stream.ReadUint();
        if (value >= 1 && value <= 3) type = static_cast<int32_t>(value) - 1;
        break;
      }
      case KFeatureGeometry:
        ProtoBuf::ReadPayloadToIntArray(stream, tag, geometry);
        break;
      default:
        ProtoBuf::SkipField(stream, tag);
        break;
    }
    RequireWithin(stream, end);
  }
}

void TileData::Feature::DecodeGeometry(const AffineTransform& transform, std::vector<Contour>& contours) const {
  // The cursor wraps round in 32 bits, as the format's integers do.
  uint32_t x = 0;
  uint32_t y = 0;
  Contour current;
  const size_t size = geometry.size();
  size_t i = 0;
  while (i < size) {
    const uint32_t command = geometry[i++];
    const uint32_t id = command & 7;
    const uint32_t count = command >> 3;
    if (id == KCommandClosePath) {
      // Only a ring of two or more different points has a length.
      if (current.Points() > 1) {
        current.SetClosed(true);
        OutlinePoint* points = current.OutlinePointData();
        std::reverse(points, points + current.Points());
        contours.push_back(std::move(current));
      }
      current = Contour();
      continue;
    }
    if (count == 0) continue;
    if (id != KCommandMoveTo && id != KCommandLineTo) throw Result(KErrorCorrupt);
    // Checked before the first point, so that a huge count costs nothing.
    if (uint64_t(count) * 2 > size - i) throw Result(KErrorCorrupt);
    for (uint32_t k = 0; k < count; k++) {
      if (id == KCommandMoveTo && current.Points()) {
        contours.push_back(std::move(current));
        current = Contour();
      }
      x += static_cast<uint32_t>(ZigZag(geometry[i]));
      y += static_cast<uint32_t>(ZigZag(geometry[i + 1]));
      i += 2;
      Point point(static_cast<int32_t>(x), static_cast<int32_t>(y));
      transform.Transform(point);
      current.AppendPoint(OutlinePoint(point));
    }
  }
  if (current.Points()) contours.push_back(std::move(current));
}

}  // namespace VeldspireCore::Mvt
