// Map-object ids as short UTF-16 texts, 16 bits of the id to a unit. The
// VDM1 street index stores place and post-code references in this form, so
// it must not change.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class MString;
class String;

// One unit per 16-bit group of the id, most significant first, from the
// highest group that is not zero (the id 0 gives one zero unit); lower
// groups are always written, zeros included.
String IdToString(uint64_t id);
// The inverse: each unit shifts the value 16 bits left and is added, so a
// text of more than four units gives what its last four make.
uint64_t StringToId(const MString& text);

}  // namespace VeldspireCore
