// CType1StringTable: the shared strings of a VDM1 file. The first 65,536
// strings are held in memory in one UTF-16 buffer; the others are read from
// the file when asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class InputStream;

class CType1StringTable {
 public:
  // The number of strings held in memory.
  static constexpr uint64_t KHeldStrings = 65536;

  // Reads the count and the held strings of the table that starts at
  // `position` and ends at `end`; positions in the table are
  // `positionWidth` (4 or 5) bytes wide. A count whose offsets do not fit
  // in the table, or a string that runs past its end, throws KErrorCorrupt.
  CType1StringTable(int64_t position, int64_t end, int positionWidth, InputStream& stream);
  CType1StringTable(const CType1StringTable&) = delete;
  CType1StringTable& operator=(const CType1StringTable&) = delete;
  ~CType1StringTable();

  // String number `index` (from 0), or null when there is none. Strings
  // beyond the held ones are read through `stream`, whose position is the
  // same after the call as before. A held string stays valid as long as the
  // table; a string read on demand until the next on-demand read through
  // the same stream. Throws KErrorCorrupt when the string's offset lies
  // outside the table or the string runs past its end.
  const Text* Find(InputStream& stream, uint64_t index);

  // Drops the on-demand string kept for a stream that is going away.
  void ForgetStream(const InputStream* stream);

  uint64_t Count() const noexcept { return m_count; }
  size_t HeldCount() const noexcept { return m_held.size(); }

 private:
  // The last string read on demand through one stream. Each database copy
  // reads through its own stream on its own thread, so copies never share
  // a slot.
  struct OnDemandSlot {
    const InputStream* stream = nullptr;
    int64_t index = -1;
    String text;
    Text view;
    std::string bytes;
  };

  // Reads the UTF-8 bytes of the length-prefixed string at the stream's
  // position, checking that it ends inside the table.
  void ReadStringBytes(InputStream& stream, std::string& bytes) const;
  OnDemandSlot& SlotFor(const InputStream& stream);

  int64_t m_position;
  int64_t m_end;
  int m_positionWidth;
  uint64_t m_count = 0;
  std::vector<Text> m_held;
  std::vector<uint16_t> m_heldText;
  std::mutex m_slotMutex;
  std::vector<std::unique_ptr<OnDemandSlot>> m_slots;
};

}  // namespace VeldspireCore
