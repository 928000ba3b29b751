// CType1StringTable: the held strings and strings read on demand.
#include "mapdata/veldspire_type1_string_table.h"

#include <algorithm>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

namespace {

uint64_t ReadPosition(InputStream& stream, int width) { return width == 5 ? stream.ReadUint40() : stream.ReadUint32(); }

}  // namespace

CType1StringTable::CType1StringTable(int64_t position, int64_t end, int positionWidth, InputStream& stream)
    : m_position(position), m_end(end), m_positionWidth(positionWidth) {
  stream.Seek(m_position);
  m_count = stream.ReadUint32();
  // The offsets must fit in the table.
  const int64_t stringsStart = m_position + 4 + static_cast<int64_t>(m_count) * m_positionWidth;
  if (stringsStart > m_end) throw Result(KErrorCorrupt);
  const uint64_t held = std::min(m_count, KHeldStrings);

  // One pass: the units of every held string go back to back into the held
  // text; the views are made once the buffer no longer moves.
  stream.Seek(stringsStart);
  std::vector<size_t> starts;
  starts.reserve(held + 1);
  std::string bytes;
  String text;
  for (uint64_t i = 0; i < held; i++) {
    ReadStringBytes(stream, bytes);
    text.Set(bytes.data(), bytes.size());
    starts.push_back(m_heldText.size());
    m_heldText.insert(m_heldText.end(), text.Data(), text.Data() + text.Length());
  }
  starts.push_back(m_heldText.size());
  m_heldText.shrink_to_fit();
  m_held.reserve(held);
  for (uint64_t i = 0; i < held; i++) m_held.emplace_back(m_heldText.data() + starts[i], starts[i + 1] - starts[i]);
}

CType1StringTable::~CType1StringTable() = default;

void CType1StringTable::ReadStringBytes(InputStream& stream, std::string& bytes) const {
  // Every string takes at least its length byte.
  if (stream.Position() >= m_end) throw Result(KErrorCorrupt);
  int64_t length = stream.ReadUint8();
  if (length == 255) {
    length = stream.ReadUint32();
    if (length < 255) throw Result(KErrorCorrupt);
  }
  if (stream.Position() + length > m_end) throw Result(KErrorCorrupt);
  bytes.resize(static_cast<size_t>(length));
  size_t got = 0;
  stream.ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), got);
  if (got != bytes.size()) throw Result(KErrorCorrupt);
}

CType1StringTable::OnDemandSlot& CType1StringTable::SlotFor(const InputStream& stream) {
  std::lock_guard<std::mutex> lock(m_slotMutex);
  for (const auto& slot : m_slots)
    if (slot->stream == &stream) return *slot;
  m_slots.push_back(std::make_unique<OnDemandSlot>());
  m_slots.back()->stream = &stream;
  return *m_slots.back();
}

void CType1StringTable::ForgetStream(const InputStream* stream) {
  std::lock_guard<std::mutex> lock(m_slotMutex);
  m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                               [stream](const std::unique_ptr<OnDemandSlot>& slot) { return slot->stream == stream; }),
                m_slots.end());
}

const Text* CType1StringTable::Find(InputStream& stream, uint64_t index) {
  if (index >= m_count) return nullptr;
  if (index < m_held.size()) return &m_held[index];
  OnDemandSlot& slot = SlotFor(stream);
  if (slot.index == static_cast<int64_t>(index)) return &slot.view;

  const int64_t saved = stream.Position();
  try {
    stream.Seek(m_position + 4 + static_cast<int64_t>(index) * m_positionWidth);
    const uint64_t offset = ReadPosition(stream, m_positionWidth);
    if (offset >= static_cast<uint64_t>(m_end - m_position)) throw Result(KErrorCorrupt);
    stream.Seek(m_position + static_cast<int64_t>(offset));
    // The slot is marked empty while it is refilled, so that a failure
    // leaves no stale view behind.
    slot.index = -1;
    ReadStringBytes(stream, slot.bytes);
    slot.text.Set(slot.bytes.data(), slot.bytes.size());
    stream.Seek(saved);
  } catch (...) {
    stream.Seek(saved);
    throw;
  }
  slot.view = Text(slot.text);
  slot.index = static_cast<int64_t>(index);
  return &slot.view;
}

}  // namespace VeldspireCore
