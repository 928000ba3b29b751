// The parameters of the text and street searches that map databases serve.
#pragma once

#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"
#include "geometry/veldspire_clip.h"

namespace VeldspireCore {

// A text search: the text, the layer patterns (none: every layer), the
// attribute names (none: the label and every attribute; the empty name
// stands for the label), the area searched (empty: no limit) and the match
// method.
class FindTextParam {
 public:
  String text;
  std::vector<String> layers;
  std::vector<String> attributes;
  ClipRegion clip;
  StringMatchMethod method = StringMatchMethod::Exact;
};

// A street search: the building, street, city and post-code texts, the
// area searched and the match method.
class FindStreetsParam {
 public:
  String building;
  String street;
  String city;
  String postCode;
  ClipRegion clip;
  StringMatchMethod method = StringMatchMethod::Exact;
};

}  // namespace VeldspireCore
