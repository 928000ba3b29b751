// Tag: one named value of an import input, such as an OpenStreetMap tag or
// one field of a DBF record.
#pragma once

#include "base/veldspire_string.h"

namespace VeldspireCore {

struct Tag {
  String key;
  String value;
};

}  // namespace VeldspireCore
