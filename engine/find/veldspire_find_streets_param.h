// FindStreetsParam: the parameters of a street search, with the wire form
// in which the online map server receives them.
#pragma once

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"
#include "geometry/veldspire_clip.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;

// A street search: the building, street, city and post-code texts, the
// area searched and the match method.
class FindStreetsParam {
 public:
  // The wire form: format number 0, the building, street, city and
  // post-code texts (each a varint byte count and UTF-8), the clip
  // region's outline in the path binary form and the method as a varint.
  // The clip's rectangle and rectangle flag are not sent: Read rebuilds the
  // region from the outline.
  void Write(OutputStream& stream) const;
  // Replaces every member with what the stream holds in the wire form.
  // Throws KErrorUnknownVersion for a format number other than 0,
  // KErrorCorrupt for an overlong varint, KErrorEndOfData when the data end
  // early. Only the low 6 bits of the method are kept.
  void Read(InputStream& stream);

  String building;
  String street;
  String city;
  String postCode;
  ClipRegion clip;
  StringMatchMethod method = StringMatchMethod::Exact;
};

}  // namespace VeldspireCore
