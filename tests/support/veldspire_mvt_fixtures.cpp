/*
 * Encodes vector tiles by hand, from the inside out: features become messages in a layer, and
 * layers become messages in a tile. Each writer call appends to one byte string and returns the
 * writer, so fields come out in call order. A nested message is finished first, because its length
 * goes before its bytes.
 */
#include "support/veldspire_mvt_fixtures.h"

#include <algorithm>

namespace VeldspireTest {

// Seven bits go out at a time, lowest first, with the top bit set on all but the last byte: 300
// becomes 0xAC 0x02. Zero still takes one byte.
ProtoWriter& ProtoWriter::RawVarint(uint64_t value) {
  while (value >= 0x80) {
    m_data.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  m_data.push_back(static_cast<char>(value));
  return *this;
}

// The wire type fills the low three bits, so field 3 of type 2 gives 26.
ProtoWriter& ProtoWriter::Key(uint32_t field, uint32_t wireType) {
  return RawVarint((uint64_t(field) << 3) | wireType);
}

ProtoWriter& ProtoWriter::Varint(uint32_t field, uint64_t value) { return Key(field, 0).RawVarint(value); }

ProtoWriter& ProtoWriter::Fixed32(uint32_t field, uint32_t value) {
  Key(field, 5);
  // Least significant byte first, whatever the host's byte order.
  for (int i = 0; i < 4; i++) m_data.push_back(static_cast<char>(value >> (8 * i)));
  return *this;
}

ProtoWriter& ProtoWriter::Fixed64(uint32_t field, uint64_t value) {
  Key(field, 1);
  for (int i = 0; i < 8; i++) m_data.push_back(static_cast<char>(value >> (8 * i)));
  return *this;
}

ProtoWriter& ProtoWriter::Bytes(uint32_t field, const std::string& bytes) {
  Key(field, 2).RawVarint(bytes.size());
  m_data += bytes;
  return *this;
}

ProtoWriter& ProtoWriter::Packed(uint32_t field, const std::vector<uint32_t>& values) {
  ProtoWriter run;
  for (uint32_t v : values) run.RawVarint(v);
  return Bytes(field, run.m_data);
}

ProtoWriter& ProtoWriter::Raw(const std::string& bytes) {
  m_data += bytes;
  return *this;
}

ProtoWriter MvtLayer(const std::string& name, const std::vector<MvtFeature>& features, uint32_t extent) {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  // Gives equal strings one index, so two features tagged "class=road" both get the pair 0, 0 when
  // it is the first tag seen.
  auto indexOf = [](std::vector<std::string>& list, const std::string& text) {
    auto it = std::find(list.begin(), list.end(), text);
    if (it != list.end()) return static_cast<uint32_t>(it - list.begin());
    list.push_back(text);
    return static_cast<uint32_t>(list.size() - 1);
  };
  ProtoWriter layer;
  layer.Varint(15, 2).Bytes(1, name);
  for (const MvtFeature& feature : features) {
    std::vector<uint32_t> tags;
    for (const auto& [key, value] : feature.tags) {
      tags.push_back(indexOf(keys, key));
      tags.push_back(indexOf(values, value));
    }
    ProtoWriter message;
    // An id of 0 stands for no id, and the field is left out.
    if (feature.id) message.Varint(1, feature.id);
    if (!tags.empty()) message.Packed(2, tags);
    message.Varint(3, feature.geometryType).Packed(4, feature.geometry);
    layer.Message(2, message);
  }
  // Written after the features because the lists are complete only then; their order must stay as
  // gathered, since tags refer to positions.
  for (const std::string& key : keys) layer.Bytes(3, key);
  for (const std::string& value : values) layer.Message(4, ProtoWriter().Bytes(1, value));
  layer.Varint(5, extent);
  return layer;
}

std::string MvtTile(const std::vector<ProtoWriter>& layers) {
  ProtoWriter tile;
  for (const ProtoWriter& layer : layers) tile.Message(3, layer);
  return tile.Data();
}

}  // namespace VeldspireTest
