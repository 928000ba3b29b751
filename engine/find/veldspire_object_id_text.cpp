// Map-object ids as short UTF-16 texts.
#include "find/veldspire_object_id_text.h"

#include "base/veldspire_string.h"

namespace VeldspireCore {

String IdToString(uint64_t id) {
  uint16_t units[4];
  size_t count = 0;
  bool started = false;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const uint16_t group = static_cast<uint16_t>(id >> shift);
    // Shift 0 always starts the output, so at least one unit is written. 0x10000 has its first
    // nonzero group at shift 16 and gives the units 1 and 0, the last zero kept.
    started = started || group != 0 || shift == 0;
    if (started) units[count++] = group;
  }
  String text;
  text.Set(units, count);
  return text;
}

uint64_t StringToId(const MString& text) {
  uint64_t id = 0;
  for (size_t i = 0; i < text.Length(); i++) id = (id << 16) + text[i];
  return id;
}

}  // namespace VeldspireCore
