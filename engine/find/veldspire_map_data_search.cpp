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
// (ignored characters left out, accents and case folded), at most `limit`.
std::vector<int> Folded(const MString& text, size_t from, StringMatchMethod method, size_t limit) {
  TUnitReader units(text, from);
  TFoldingReader<TUnitReader> reader(units, method);
  std::vector<int> folded;
  int c = 0;
  while (folded.size() < limit && reader.Next(c) == KErrorNone) folded.push_back(c);
  return folded;
}

// The fewest edits (insertions, deletions, substitutions and swaps of
// neighbours) that turn the pattern into a beginning of the text.
int PrefixDistance(const std::vector<int>& pattern, const std::vector<int>& text) {
  const size_t m = pattern.size();
  const size_t n = text.size();
  std::vector<std::vector<int>> d(m + 1, std::vector<int>(n + 1, 0));
  for (size_t i = 0; i <= m; i++) d[i][0] = int(i);
  for (size_t j = 0; j <= n; j++) d[0][j] = int(j);
  for (size_t i = 1; i <= m; i++)
    for (size_t j = 1; j <= n; j++) {
      const int cost = pattern[i - 1] != text[j - 1];
      int v = std::min({d[i - 1][j - 1] + cost, d[i - 1][j] + 1, d[i][j - 1] + 1});
      if (i > 1 && j > 1 && pattern[i - 1] == text[j - 2] && pattern[i - 2] == text[j - 1])
        v = std::min(v, d[i - 2][j - 2] + cost);
      d[i][j] = v;
    }
  return *std::min_element(d[m].begin(), d[m].end());
}

bool IsWordSeparator(uint16_t unit) noexcept {
  return unit == '\'' || unit == '-' || unit == '/' || unit == ':' || Char(unit).IsWhitespace();
}

// Whether the text, with the errors that fuzzy matching allows for its
// length (one up to 6 characters, else two, as in the text index of map
// files), begins a word of the value: the value itself with the prefix
// flag, any word of it otherwise.
bool FuzzyValueMatches(const MString& value, const MString& text, StringMatchMethod method) {
  const std::vector<int> pattern = Folded(text, 0, method, text.Length() * 2);
  const size_t m = pattern.size();
  const int errors = m <= 6 ? 1 : 2;
  const bool prefix = method.AnyAreSet(StringMatchMethodFlag::Prefix);
  const size_t length = value.Length();
  for (size_t start = 0; start < length; start++) {
    const bool wordStart = !IsWordSeparator(value[start]) && (start == 0 || IsWordSeparator(value[start - 1]));
    if (!wordStart) continue;
    if (PrefixDistance(pattern, Folded(value, start, method, m + size_t(errors))) <= errors) return true;
    if (prefix) return false;
  }
  return false;
}

// Whether a value matches the text: with the prefix flag the value must
// begin with the text, otherwise the text may lie anywhere in it. With the
// fuzzy flag a text of more than 3 characters may also differ by an error
// or two from the beginning of the value, or of any of its words.
bool ValueMatches(const MString& value, const MString& text, StringMatchMethod method) {
  if (method.AnyAreSet(StringMatchMethodFlag::Fuzzy)) {
    const StringMatchMethod exact =
        StringMatchMethod::FromBits(method.Bits() & ~uint16_t(StringMatchMethodFlag::Fuzzy));
    if (ValueMatches(value, text, exact)) return true;
    return Folded(text, 0, method, 4).size() > 3 && FuzzyValueMatches(value, text, method);
  }
  if (method.AnyAreSet(StringMatchMethodFlag::Prefix)) return value.Compare(text, method) == 0;
  return value.Find(text, method) != size_t(-1);
}

// The first matching value decides: every attribute and the label when no
// names are given, else the named ones in order (the empty name is the
// label).
bool ObjectMatches(const MapObject& object, const FindTextParam& param) {
  const Text attributes = object.StringAttributes();
  if (param.attributes.empty()) {
    if (attributes.IsEmpty()) return false;
    size_t position = 0;
    Text key;
    Text value;
    while (object.NextStringAttribute(position, key, value))
      if (ValueMatches(value, param.text, param.method)) return true;
    return false;
  }
  for (const String& name : param.attributes)
    if (ValueMatches(attributes.Attribute(name), param.text, param.method)) return true;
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

  for (const String& pattern : patterns) {
    // A layer that several patterns match is searched once, for the first.
    for (size_t layer = 0; layer < layerCount; layer++) {
      if (searched[layer] || !LayerName(layer)->LayerMatch(pattern)) continue;
      searched[layer] = true;

      LayerDataParam request;
      request.layer = *LayerName(layer);
      request.clipRegion = param.clip;
      request.purpose = KPurposeFind;
      std::unique_ptr<CMapDataContext> context = NewContext();
      if (!context->Search(request)) continue;
      for (;;) {
        if (std::chrono::system_clock::now() > deadline) return;
        std::unique_ptr<MapObject> object = context->Next();
        if (!object) break;
        if (ObjectMatches(*object, param) && !callback(std::move(object))) return;
      }
    }
  }
}

}  // namespace VeldspireCore
