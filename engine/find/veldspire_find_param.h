// The parameters of searches: FindParam, the parameters of a general find
// that the framework hands to the find driver; FindTextParam, the text
// search that map databases serve, with its wire form for the online map
// server. The street search's parameters are in
// veldspire_find_streets_param.h.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_type.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;

// A find of places near a location: of a feature type (KInvalidFeatureType,
// 0x7FFF, for any) and with a text, ranked by nearness to the location.
class FindNearbyParam {
 public:
  FeatureType Type = KInvalidFeatureType;
  String Text;
  VeldspireCore::Geometry Location;
};

// A general find. The two geometries are turned into clip regions by the
// caller; an empty one (its first contour without points) places no limit.
// Copied member by member.
class FindParam {
 public:
  FindParam() = default;
  // At most 64 objects with the nearby text, ranked by nearness to its
  // location, under the condition "@feature_type='name'" for a type given.
  explicit FindParam(const FindNearbyParam& param);

  // The most objects returned; all bits set: no limit.
  uint64_t MaxObjectCount = std::numeric_limits<uint64_t>::max();
  // When not empty, only objects inside or crossing it are found.
  VeldspireCore::Geometry Clip;
  // When not empty, objects near it rank first and are searched first.
  VeldspireCore::Geometry Location;
  // Layer names separated by spaces or commas; a name ending in '/' takes
  // the layers below it too.
  String Layers;
  // Names of the attributes the text is sought in, separated by spaces or
  // commas; "$" names the label. Empty: every attribute.
  String Attributes;
  // The text to find; empty: every object of the layers or the area.
  String Text;
  VeldspireCore::StringMatchMethod StringMatchMethod = VeldspireCore::StringMatchMethod::Exact;
  // An expression every found object must satisfy; empty: none.
  String Condition;
  // Touching pieces of one street come back as one object.
  bool Merge = false;
  // Seconds; a positive value sets a deadline (at least 0.01 s), 0 or less
  // (or not a number) none.
  double TimeOut = 0.5;
};

// A text search: the text, the layer patterns (none: every layer), the
// attribute names (none: the label and every attribute; the empty name
// stands for the label), the area searched (empty: no limit) and the match
// method.
class FindTextParam {
 public:
  // The wire form: format number 0, the text, the layer count and layers,
  // the attribute count and attributes (texts as byte counts and UTF-8),
  // the clip region's outline in the path binary form and the method, all
  // integers as unsigned varints. The clip's rectangle and rectangle flag
  // are not sent: Read rebuilds the region from the outline.
  void Write(OutputStream& stream) const;
  // Reads the wire form, appending the texts read to the lists already
  // held; counts are taken item by item, so a count the data cannot hold
  // fails at the end of the data instead of reserving room for it. Throws
  // KErrorUnknownVersion for a format number other than 0, KErrorCorrupt for
  // an overlong varint, KErrorEndOfData when the data end early. Only the
  // low 6 bits of the method are kept.
  void Read(InputStream& stream);

  String text;
  std::vector<String> layers;
  std::vector<String> attributes;
  ClipRegion clip;
  StringMatchMethod method = StringMatchMethod::Exact;
};

}  // namespace VeldspireCore
