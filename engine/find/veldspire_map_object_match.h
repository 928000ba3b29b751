// Matching a text against the attributes of a map object: the result of
// MapObject::Match, and the word-boundary test it uses. MapObject::Match
// and MapObject::MatchType are defined in veldspire_map_object_match.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// dictionary forms made once rather than for each object. The objects of
// one search share many values (the pieces of a street its name, the
// buildings of a street their numbers), so the grade of each value seen is
// kept: a query is used on one thread at a time.
class MatchTypeQuery {
 public:
  MatchTypeQuery(const MString& text, const AbbreviationDictionary* dictionary);
  // How well the text names the object, as MapObject::MatchType grades it.
  int32_t Grade(const MapObject& object) const;

 private:
  friend class MapObject;

  // The grade of the object, with the grades of its values kept or not.
  int32_t GradeObject(const MapObject& object, bool keep) const;
  // The grade of one attribute value: as the value, then (with a
  // dictionary) abbreviated, then with the dictionary's words left out.
  int32_t ValueGrade(const MString& value) const;
  // The same, kept for the values seen before.
  int32_t KeptValueGrade(const MString& value) const;
  // The slot that keeps the value's grade, or the free slot where it goes;
  // without units the first free slot of the hash.
  size_t FreeOrKeptSlot(uint64_t hash, const uint16_t* units, size_t length) const;

  String m_text;
  const AbbreviationDictionary* m_dictionary;
  // With a dictionary: the text with its dictionary words abbreviated, and
  // with them left out.
  String m_abbreviated;
  String m_reduced;
  // The grades of the values seen, up to a bound: an open-addressing table
  // of slots naming each value's units in one pool, made on the first
  // grade kept. The values' dictionary forms are worked in buffers kept
  // between calls.
  struct TKeptGrade {
    uint64_t hash = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t grade = -1;  // -1: a free slot
  };
  mutable std::vector<TKeptGrade> m_keptGrades;
  mutable std::vector<uint16_t> m_keptUnits;
  mutable size_t m_keptCount = 0;
  mutable String m_abbreviatedValue;
  mutable String m_reducedValue;
};

// Whether a word starts or ends at the position: at either end of the
// text, or next to white space or one of the separators ' - / :. With
// `ignoreSymbols` other symbols between the position and the separator (or
// the text's end) are passed over; without it any other character next to
// the position decides against a boundary.
bool OnWordBoundary(const MString& text, size_t position, bool ignoreSymbols);

}  // namespace VeldspireCore
