// The generic text search of map databases that have no text index of
// their own: it walks the objects of the matching layers through the
// database's own contexts.
#include <algorithm>
#include <vector>

#include "base/veldspire_char.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_match.h"
#include "find/veldspire_find_param.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Reads the units of a text from a position, for the folding reader.
class TUnitReader {
 public:
  TUnitReader(const MString& text, size_t from) noexcept : m_data(text.Data()), m_length(text.Length()), m_at(from) {}
  Result Next(int& unit) noexcept {
    if (m_at >= m_length) return KErrorEndOfData;
    unit = m_data[m_at++];
    return KErrorNone;
  }

 private:
  const uint16_t* m_data;
  size_t m_length;
  size_t m_at;
};

// The code points of a text from a position as the method compares them
// (ignored characters left out, accents and case folded), at most `limit`,
// into `folded`.
void Folded(const MString& text, size_t from, StringMatchMethod method, size_t limit, std::vector<int>& folded) {
  TUnitReader units(text, from);
  TFoldingReader<TUnitReader> reader(units, method);
  folded.clear();
  int c = 0;
  while (folded.size() < limit && reader.Next(c) == KErrorNone) folded.push_back(c);
}

bool IsWordSeparator(uint16_t unit) noexcept {
  return unit == '\'' || unit == '-' || unit == '/' || unit == ':' || Char(unit).IsWhitespace();
}

// The text of one search matched against the values of many objects: its
// folded form and the method's flags are worked out once, and the buffers
// of the fuzzy comparison are kept from one value to the next.
class TTextMatcher {
 public:
  TTextMatcher(const MString& text, StringMatchMethod method)
      : m_text(text),
        m_method(method),
        m_exact(StringMatchMethod::FromBits(method.Bits() & ~uint16_t(StringMatchMethodFlag::Fuzzy))),
        m_fuzzy(method.AnyAreSet(StringMatchMethodFlag::Fuzzy)),
        m_prefix(method.AnyAreSet(StringMatchMethodFlag::Prefix)) {
    if (!m_fuzzy) return;
    // A text of more than 3 characters as compared may differ by an error
    // or two (one up to 6 characters, else two, as in the text index of
    // map files).
    Folded(text, 0, method, 4, m_pattern);
    m_fuzzyAllowed = m_pattern.size() > 3;
    Folded(text, 0, method, text.Length() * 2, m_pattern);
    m_errors = m_pattern.size() <= 6 ? 1 : 2;
  }

  // Whether a value matches the text: with the prefix flag the value must
  // begin with the text, otherwise the text may lie anywhere in it. With
  // the fuzzy flag a text of more than 3 characters may also differ by an
  // error or two from the beginning of the value, or of any of its words.
  bool Matches(const MString& value) {
    if (ExactMatches(value)) return true;
    return m_fuzzy && m_fuzzyAllowed && FuzzyMatches(value);
  }

 private:
  bool ExactMatches(const MString& value) const {
    if (m_prefix) return value.Compare(m_text, m_exact) == 0;
    return value.Find(m_text, m_exact) != size_t(-1);
  }

  // Whether the text, with the errors allowed, begins a word of the value:
  // the value itself with the prefix flag, any word of it otherwise.
  bool FuzzyMatches(const MString& value) {
    const size_t length = value.Length();
    for (size_t start = 0; start < length; start++) {
      const bool wordStart = !IsWordSeparator(value[start]) && (start == 0 || IsWordSeparator(value[start - 1]));
      if (!wordStart) continue;
      Folded(value, start, m_method, m_pattern.size() + size_t(m_errors), m_word);
      if (PrefixWithin(m_errors)) return true;
      if (m_prefix) return false;
    }
    return false;
  }

  // Whether at most `most` edits (insertions, deletions, substitutions and
  // swaps of neighbours) turn the pattern into a beginning of the word. The
  // table of distances is kept three rows at a time: no cell of a row is
  // below the smaller least cell of the two rows before it, so once two
  // rows running are all above `most`, so is the last.
  bool PrefixWithin(int most) {
    const std::vector<int>& pattern = m_pattern;
    const std::vector<int>& text = m_word;
    const size_t m = pattern.size();
    const size_t n = text.size();
    const size_t row = n + 1;
    m_distances.resize(3 * row);
    int* twoBack = m_distances.data();
    int* back = twoBack + row;
    int* current = back + row;
    for (size_t j = 0; j <= n; j++) back[j] = int(j);
    int backLeast = 0;
    for (size_t i = 1; i <= m; i++) {
      current[0] = int(i);
      int least = current[0];
      for (size_t j = 1; j <= n; j++) {
        const int cost = pattern[i - 1] != text[j - 1];
        int v = std::min({back[j - 1] + cost, back[j] + 1, current[j - 1] + 1});
        if (i > 1 && j > 1 && pattern[i - 1] == text[j - 2] && pattern[i - 2] == text[j - 1])
          v = std::min(v, twoBack[j - 2] + cost);
        current[j] = v;
        least = std::min(least, v);
      }
      if (least > most && backLeast > most) return false;
      backLeast = least;
      int* const spare = twoBack;
      twoBack = back;
      back = current;
      current = spare;
    }
    return backLeast <= most;
  }

  const MString& m_text;
  StringMatchMethod m_method;
  StringMatchMethod m_exact;
  bool m_fuzzy;
  bool m_prefix;
  bool m_fuzzyAllowed = false;
  int m_errors = 0;
  std::vector<int> m_pattern;
  std::vector<int> m_word;
  std::vector<int> m_distances;
};

// The first matching value decides: every attribute and the label when no
// names are given, else the named ones in order (the empty name is the
// label).
bool ObjectMatches(const MapObject& object, const FindTextParam& param, TTextMatcher& matcher) {
  const Text attributes = object.StringAttributes();
  if (param.attributes.empty()) {
    if (attributes.IsEmpty()) return false;
    size_t position = 0;
    Text key;
    Text value;
    while (object.NextStringAttribute(position, key, value))
      if (matcher.Matches(value)) return true;
    return false;
  }
  for (const String& name : param.attributes)
    if (matcher.Matches(attributes.Attribute(name))) return true;
  return false;
}

}  // namespace

void CMapDataBase::FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline) {
  const size_t layerCount = Layers();
  std::vector<bool> searched(layerCount, false);

  const Rect& clip = param.clip.Rect();
  if (!clip.IsEmpty() && !clip.Intersects(MapBorderExtent())) return;

  std::vector<String> patterns = param.layers;
  if (patterns.empty()) patterns.emplace_back(u"*");

  TTextMatcher matcher(param.text, param.method);
  for (const String& pattern : patterns) {
    // A layer that several patterns match is searched once, for the first.
    for (size_t layer = 0; layer < layerCount; layer++) {
      if (searched[layer] || !LayerName(layer)->LayerMatch(pattern)) continue;
      searched[layer] = true;

      LayerDataParam request;
      request.layer = *LayerName(layer);
      request.clipRegion = param.clip;
      request.purpose = KPurposeFind;
      // Databases that can test a record before reading its geometry read
      // only the objects that match. Once the time is up the next record
      // passes, so that the loop below sees the deadline as soon as before.
      request.headerTest = [&param, &matcher, deadline](const MapObject& object) {
        return ObjectMatches(object, param, matcher) || std::chrono::system_clock::now() > deadline;
      };
      std::unique_ptr<CMapDataContext> context = NewContext();
      if (!context->Search(request)) continue;
      for (;;) {
        if (std::chrono::system_clock::now() > deadline) return;
        std::unique_ptr<MapObject> object = context->Next();
        if (!object) break;
        if (ObjectMatches(*object, param, matcher) && !callback(std::move(object))) return;
      }
    }
  }
}

}  // namespace VeldspireCore
