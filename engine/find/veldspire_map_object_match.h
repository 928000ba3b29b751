// Matching a text against the attributes of a map object: the result of
// MapObject::Match, and the word-boundary test it uses. MapObject::Match
// and MapObject::MatchType are defined in veldspire_map_object_match.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/veldspire_string.h"

namespace VeldspireCore {

// Where a text was found in a map object. When nothing matched, found is
// false, the texts are empty and the positions 0.
struct MapObjectMatch {
  bool found = false;
  // The key of the matching attribute; empty for the label.
  String key;
  // The whole value of that attribute.
  String value;
  // The match in the value, in UTF-16 units, without leading and trailing
  // spaces: [start, end).
  uint64_t start = 0;
  uint64_t end = 0;
};

class AbbreviationDictionary;
class MapObject;

// A text graded against many map objects (MapObject::MatchType), with its
// dictionary forms made once rather than for each object.
class MatchTypeQuery {
 public:
  MatchTypeQuery(const MString& text, const AbbreviationDictionary* dictionary);
  // How well the text names the object, as MapObject::MatchType grades it.
  int32_t Grade(const MapObject& object) const;

 private:
  String m_text;
  const AbbreviationDictionary* m_dictionary;
  // With a dictionary: the text with its dictionary words abbreviated, and
  // with them left out.
  String m_abbreviated;
  String m_reduced;
};

// Whether a word starts or ends at the position: at either end of the
// text, or next to white space or one of the separators ' - / :. With
// `ignoreSymbols` other symbols between the position and the separator (or
// the text's end) are passed over; without it any other character next to
// the position decides against a boundary.
bool OnWordBoundary(const MString& text, size_t position, bool ignoreSymbols);

}  // namespace VeldspireCore
