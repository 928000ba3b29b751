// What the parts of the test VDM1 writer share: big-endian byte output and
// the layout of spatial trees and of the layer table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireTest {
namespace Vdm1Parts {

// Big-endian byte output.
class Bytes {
 public:
  void U8(uint32_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
  void Position(uint64_t v, int width) {
    if (width == 5 ? v >> 40 : v >> 32) throw std::logic_error("position does not fit its width");
    Put(v, width);
  }
  // One length byte, or 255 and a 4-byte length for 255 bytes and more.
  void String(const std::string& text) {
    if (text.size() < 255) {
      U8(static_cast<uint32_t>(text.size()));
    } else {
      U8(255);
      U32(static_cast<uint32_t>(text.size()));
    }
    Append(text.data(), text.size());
  }
  void Append(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + length);
  }
  void Append(const std::vector<uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
  // Unsigned LEB128.
  void Varint(uint64_t v) {
    while (v >= 0x80) {
      U8(static_cast<uint32_t>(v & 0x7F) | 0x80);
      v >>= 7;
    }
    U8(static_cast<uint32_t>(v));
  }
  // Overwrites `count` bytes at `at` with v, big-endian.
  void PutAt(size_t at, uint64_t v, int count) {
    for (int i = 0; i < count; i++) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * (count - 1 - i)));
  }
  void Pad(size_t size, uint8_t fill) {
    while (m_bytes.size() < size) m_bytes.push_back(fill);
  }
  size_t Size() const { return m_bytes.size(); }
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  void Put(uint64_t v, int count) {
    for (int i = count - 1; i >= 0; i--) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> m_bytes;
};

// The largest value that `width` bytes hold.
inline uint64_t WidthMaximum(int width) { return width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1; }

// The bytes of a tree node before its children's subtrees.
inline size_t NodeHeaderSize(const Vdm1TreeNode& node, int width) {
  return 2 + node.children.size() * (4 + width) + 4 + node.records.size();
}

// Where each layer's data lie in the layer table (0 for none): after the
// entries, one after another.
inline std::vector<uint64_t> LayerDataOffsets(const std::vector<Vdm1Layer>& layers, int width) {
  size_t entries = 2;
  for (const Vdm1Layer& layer : layers) {
    entries += (layer.name.size() < 255 ? 1 : 5) + layer.name.size() + width + 1;
    for (const auto& a : layer.attributes) entries += (a.name.size() < 255 ? 1 : 5) + a.name.size() + 1 + 4;
  }
  std::vector<uint64_t> offsets;
  uint64_t next = entries;
  for (const Vdm1Layer& layer : layers) {
    offsets.push_back(layer.data ? next : 0);
    if (layer.data) next += layer.data->TreeSize(width);
  }
  return offsets;
}

// Appends one UTF-16 unit (at most 0xFFFF) as the UTF-8 form of that code
// point; surrogates are written like any other unit.
inline void AppendUnitUtf8(std::string& out, uint32_t unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

}  // namespace Vdm1Parts
}  // namespace VeldspireTest
