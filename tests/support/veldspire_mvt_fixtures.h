// Hand-made vector tiles: a protocol-buffer field writer and a builder of
// tile layers whose keys and values are strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VeldspireTest {

// Appends protocol-buffer fields to a byte string.
class ProtoWriter {
 public:
  ProtoWriter& Varint(uint32_t field, uint64_t value);
  ProtoWriter& Fixed32(uint32_t field, uint32_t value);
  ProtoWriter& Fixed64(uint32_t field, uint64_t value);
  ProtoWriter& Bytes(uint32_t field, const std::string& bytes);
  ProtoWriter& Message(uint32_t field, const ProtoWriter& message) { return Bytes(field, message.m_data); }
  ProtoWriter& Packed(uint32_t field, const std::vector<uint32_t>& values);
  // A key of any wire type, without a payload.
  ProtoWriter& Key(uint32_t field, uint32_t wireType);
  // Bytes as they are.
  ProtoWriter& Raw(const std::string& bytes);
  ProtoWriter& RawVarint(uint64_t value);

  const std::string& Data() const noexcept { return m_data; }

 private:
  std::string m_data;
};

struct MvtFeature {
  uint64_t id = 0;
  // The tile's geometry type: 1 point, 2 line, 3 polygon.
  uint32_t geometryType = 1;
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<uint32_t> geometry;
};

// A layer message (version 2) with string values; the keys and values are
// gathered from the features' tags.
ProtoWriter MvtLayer(const std::string& name, const std::vector<MvtFeature>& features, uint32_t extent = 4096);

// A whole tile of the layers.
std::string MvtTile(const std::vector<ProtoWriter>& layers);

// Geometry commands: the command integer and a zig-zag parameter.
constexpr uint32_t MvtCommand(uint32_t id, uint32_t count) { return (count << 3) | id; }
constexpr uint32_t MvtParameter(int32_t value) {
  return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

}  // namespace VeldspireTest
