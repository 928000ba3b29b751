// Matching a text against a map object: where it lies in the object's
// attributes (MapObject::Match) and how well it names the object
// (MapObject::MatchType).
#include "find/veldspire_map_object_match.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/veldspire_char.h"
#include "base/veldspire_string_tokenizer.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// The most value grades a query keeps, and the slots of its table at
// first; the table doubles to stay at most half full.
constexpr size_t KMostKeptGrades = 4096;
constexpr size_t KFirstKeptGradeSlots = 64;

bool IsSeparator(uint16_t unit) noexcept { return unit == u'\'' || unit == u'-' || unit == u'/' || unit == u':'; }

bool IsBreak(uint16_t unit) noexcept { return IsSeparator(unit) || Char(unit).IsWhitespace(); }

// The attribute-name patterns of a spaced or comma-separated list, "$"
// standing for the label.
std::vector<String> AttributePatterns(const MString* attributes) {
  std::vector<String> patterns;
  if (!attributes) return patterns;
  TStringTokenizer tokenizer(*attributes, u" ,", nullptr, false);
  for (;;) {
    const Text token = tokenizer.NextToken();
    if (token.IsEmpty()) break;
    patterns.push_back(token == "$" ? String() : String(token));
  }
  return patterns;
}

bool KeyWanted(const MString& key, const std::vector<String>& patterns) {
  if (patterns.empty()) return true;
  return std::any_of(patterns.begin(), patterns.end(), [&key](const String& p) { return key.WildMatch(p); });
}

// Where the text lies in the value: the whole value (or, with the prefix
// flag, its start), or with `inText` the first occurrence that begins (and
// without the prefix flag also ends) on a word boundary.
bool FindInValue(const MString& value, const MString& text, StringMatchMethod method, bool inText, size_t& start,
                 size_t& end) {
  const bool prefix = method.AnyAreSet(StringMatchMethodFlag::Prefix);
  if (!inText) {
    start = value.Find(text, method, &end);
    return start == 0 && (prefix || end == value.Length());
  }
  const bool ignoreSymbols = method.AnyAreSet(StringMatchMethodFlag::IgnoreSymbols);
  const size_t length = value.Length();
  for (size_t index = 0; index < length;) {
    size_t candidateEnd = 0;
    const size_t found = value.Substring(index, length - index).Find(text, method, &candidateEnd);
    if (found == size_t(-1)) return false;
    start = index + found;
    end = index + candidateEnd;
    if (OnWordBoundary(value, start, ignoreSymbols) && (prefix || OnWordBoundary(value, end, ignoreSymbols)))
      return true;
    index = start + 1;
  }
  return false;
}

// Whether an attribute takes part in grading: the label and every name
// always, house names and numbers for addresses, buildings, points of
// interest and farms (types 0 to 4), references for roads, paths and
// routes (5 to 22), post codes for post-code objects (25).
bool GradedAttribute(const MString& key, int32_t geoCodeType) {
  if (key.IsEmpty() || key.First(5) == "name:" || key == "int_name" || key == "alt_name") return true;
  if (key == "addr:housename" || key == "addr:housenumber") return geoCodeType >= 0 && geoCodeType <= 4;
  if (key == "ref") return geoCodeType >= 5 && geoCodeType <= 22;
  if (key == "pco") return geoCodeType == 25;
  return false;
}

}  // namespace

bool OnWordBoundary(const MString& text, size_t position, bool ignoreSymbols) {
  const size_t length = text.Length();
  if (position == 0 || position >= length) return true;
  for (size_t i = position; i < length; i++) {
    if (IsBreak(text[i])) return true;
    if (!ignoreSymbols || Char(text[i]).IsAlphanumeric()) break;
    if (i + 1 == length) return true;
  }
  for (size_t i = position; i > 0; i--) {
    if (IsBreak(text[i - 1])) return true;
    if (!ignoreSymbols || Char(text[i - 1]).IsAlphanumeric()) return false;
  }
  return true;
}

MapObjectMatch MapObject::Match(const MString& text, StringMatchMethod method, const MString* attributes,
                                bool inText) const {
  const std::vector<String> patterns = AttributePatterns(attributes);
  MapObjectMatch match;
  size_t position = 0;
  Text key;
  Text value;
  while (NextStringAttribute(position, key, value)) {
    if (value.IsEmpty() || !KeyWanted(key, patterns)) continue;
    size_t start = 0;
    size_t end = 0;
    if (!FindInValue(value, text, method, inText, start, end)) continue;
    while (start < end && value[start] == u' ') start++;
    while (end > start && value[end - 1] == u' ') end--;
    match.found = true;
    match.key = key;
    match.value = value;
    match.start = start;
    match.end = end;
    break;
  }
  return match;
}

MatchTypeQuery::MatchTypeQuery(const MString& text, const AbbreviationDictionary* dictionary)
    : m_text(text), m_dictionary(dictionary) {
  if (dictionary && !text.IsEmpty()) {
    m_abbreviated = text;
    m_abbreviated.Abbreviate(*dictionary, false);
    m_reduced = text;
    m_reduced.Abbreviate(*dictionary, true);
  }
}

int32_t MatchTypeQuery::ValueGrade(const MString& value) const {
  int32_t grade = value.MatchType(m_text);
  if (!m_dictionary || grade == 4) return grade;
  m_abbreviatedValue = value;
  m_abbreviatedValue.Abbreviate(*m_dictionary, false);
  if (m_abbreviatedValue.Length() < value.Length() || m_abbreviated.Length() < m_text.Length())
    grade = std::max(grade, m_abbreviatedValue.MatchType(m_abbreviated));
  if (grade == 0) {
    // A match of what is left without the dictionary's words is weak
    // whatever its grade. (Once another value has matched, this one can
    // add nothing by it.)
    m_reducedValue = value;
    m_reducedValue.Abbreviate(*m_dictionary, true);
    if ((m_reducedValue.Length() < m_abbreviatedValue.Length() || m_reduced.Length() < m_abbreviated.Length()) &&
        m_reducedValue.MatchType(m_reduced) > 0)
      grade = 1;
  }
  return grade;
}

int32_t MatchTypeQuery::KeptValueGrade(const MString& value) const {
  const uint16_t* units = value.Data();
  const size_t length = value.Length();
  // FNV-1a over the units.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; i++) hash = (hash ^ units[i]) * 0x100000001B3ull;
  if (m_keptGrades.empty()) m_keptGrades.resize(KFirstKeptGradeSlots);
  size_t slot = FreeOrKeptSlot(hash, units, length);
  if (m_keptGrades[slot].grade >= 0) return m_keptGrades[slot].grade;
  const int32_t grade = ValueGrade(value);
  if (m_keptCount >= KMostKeptGrades || m_keptUnits.size() + length > UINT32_MAX) return grade;
  if (2 * (m_keptCount + 1) > m_keptGrades.size()) {
    // Twice the slots, the grades kept placed again.
    std::vector<TKeptGrade> old(2 * m_keptGrades.size());
    old.swap(m_keptGrades);
    for (const TKeptGrade& kept : old)
      if (kept.grade >= 0) m_keptGrades[FreeOrKeptSlot(kept.hash, nullptr, 0)] = kept;
    slot = FreeOrKeptSlot(hash, units, length);
  }
  m_keptGrades[slot] =
      TKeptGrade{hash, static_cast<uint32_t>(m_keptUnits.size()), static_cast<uint32_t>(length), grade};
  m_keptUnits.insert(m_keptUnits.end(), units, units + length);
  m_keptCount++;
  return grade;
}

size_t MatchTypeQuery::FreeOrKeptSlot(uint64_t hash, const uint16_t* units, size_t length) const {
  const size_t mask = m_keptGrades.size() - 1;
  for (size_t slot = static_cast<size_t>(hash ^ (hash >> 29)) & mask;; slot = (slot + 1) & mask) {
    const TKeptGrade& kept = m_keptGrades[slot];
    if (kept.grade < 0) return slot;
    if (units && kept.hash == hash && kept.length == length &&
        std::equal(units, units + length, m_keptUnits.begin() + kept.start))
      return slot;
  }
}

int32_t MatchTypeQuery::Grade(const MapObject& object) const { return GradeObject(object, true); }

int32_t MatchTypeQuery::GradeObject(const MapObject& object, bool keep) const {
  if (m_text.IsEmpty()) return 0;
  const int32_t geoCodeType = static_cast<int32_t>(object.GeoCodeType());
  int32_t best = 0;
  size_t position = 0;
  Text key;
  Text value;
  while (object.NextStringAttribute(position, key, value)) {
    if (!GradedAttribute(key, geoCodeType)) continue;
    best = std::max(best, keep ? KeptValueGrade(value) : ValueGrade(value));
    if (best == 4) return best;
  }
  return best;
}

int32_t MapObject::MatchType(const MString& text, const AbbreviationDictionary* dictionary) const {
  if (text.IsEmpty()) return 0;
  return MatchTypeQuery(text, dictionary).GradeObject(*this, false);
}

}  // namespace VeldspireCore
