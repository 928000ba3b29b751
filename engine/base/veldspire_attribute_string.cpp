// Attribute strings: a map object's label and its named attributes kept in
// one text, the label first and then NUL-separated key=value entries.
#include <functional>

#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

constexpr uint16_t KNul = 0;
constexpr uint16_t KEquals = '=';

// Where an entry lies: key [keyStart, keyEnd), value [valueStart, end);
// `hasEquals` tells whether the entry holds a '='.
struct TEntry {
  bool found = false;
  bool hasEquals = false;
  size_t keyStart = 0;
  size_t keyEnd = 0;
  size_t valueStart = 0;
  size_t end = 0;
};

size_t FindUnit(const uint16_t* text, size_t from, size_t length, uint16_t unit) noexcept {
  while (from < length && text[from] != unit) ++from;
  return from;
}

// Splits the entry that starts at `start` (after its NUL).
TEntry EntryAt(const uint16_t* text, size_t start, size_t length) noexcept {
  TEntry entry;
  entry.keyStart = start;
  size_t p = start;
  while (p < length && text[p] != KEquals && text[p] != KNul) ++p;
  entry.keyEnd = p;
  entry.hasEquals = p < length && text[p] == KEquals;
  entry.valueStart = entry.hasEquals ? p + 1 : p;
  entry.end = FindUnit(text, entry.valueStart, length, KNul);
  return entry;
}

bool SameUnits(const uint16_t* a, const uint16_t* b, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Finds the entry of a key; for the empty key, the label. An entry not found
// gives the text's length in every position, or 0 for a text of at least 3
// units that is too short to hold the key.
TEntry FindEntry(const MString& text, const MString& key) noexcept {
  const uint16_t* units = text.Data();
  const size_t length = text.Length();
  TEntry entry;
  if (key.IsEmpty()) {
    entry.found = true;
    entry.end = FindUnit(units, 0, length, KNul);
    return entry;
  }
  if (length >= 3 && length < key.Length() + 3) return entry;
  size_t nul = FindUnit(units, 0, length, KNul);
  while (nul < length) {
    const TEntry candidate = EntryAt(units, nul + 1, length);
    if (candidate.keyEnd - candidate.keyStart == key.Length() &&
        SameUnits(units + candidate.keyStart, key.Data(), key.Length())) {
      entry = candidate;
      entry.found = true;
      return entry;
    }
    nul = candidate.end;
  }
  entry.keyStart = entry.keyEnd = entry.valueStart = entry.end = length;
  return entry;
}

// Whether `text` views units of `owner`'s buffer.
bool ViewsInto(const MString& text, const MString& owner) noexcept {
  const uint16_t* units = text.Data();
  const uint16_t* begin = owner.Data();
  const std::less_equal<const uint16_t*> notAfter;
  return units && begin && notAfter(begin, units) && notAfter(units, begin + owner.MaxWritableLength());
}

}  // namespace

void MString::FindStringAttrib(const MString& key, size_t& keyStart, size_t& valueStart, size_t& end) const {
  const TEntry entry = FindEntry(*this, key);
  keyStart = entry.keyStart;
  valueStart = entry.valueStart;
  end = entry.end;
}

Text MString::Attribute(const MString& key) const {
  const TEntry entry = FindEntry(*this, key);
  if (!entry.found) return Text();
  return Substring(entry.valueStart, entry.end - entry.valueStart);
}

Text MString::Attribute(const String& key) const { return Attribute(static_cast<const MString&>(key)); }

bool MString::NextAttribute(size_t& position, Text& key, Text& value) const {
  const uint16_t* units = Data();
  const size_t length = Length();
  if (position >= length) return false;
  if (position == 0) {
    const size_t end = FindUnit(units, 0, length, KNul);
    key = Text();
    value = Substring(0, end);
    position = end < length ? end + 1 : length;
    return true;
  }
  const TEntry entry = EntryAt(units, position, length);
  key = Substring(entry.keyStart, entry.keyEnd - entry.keyStart);
  value = Substring(entry.valueStart, entry.end - entry.valueStart);
  position = entry.end < length ? entry.end + 1 : length;
  return true;
}

void MString::SetAttribute(const MString& key, const MString& value) {
  if (!Writable()) return;
  const TEntry entry = FindEntry(*this, key);
  if (value.IsEmpty()) {
    if (!entry.found) return;
    if (key.IsEmpty()) {
      Replace(0, entry.end, KNoUnits, 0);
    } else {
      Replace(entry.keyStart - 1, entry.end, KNoUnits, 0);
    }
    return;
  }
  if (key.IsEmpty()) {
    Replace(0, entry.end, value.Data(), value.Length());
  } else if (entry.found && entry.hasEquals) {
    Replace(entry.valueStart, entry.end, value.Data(), value.Length());
  } else if (!entry.found && !ViewsInto(key, *this) && !ViewsInto(value, *this)) {
    // A new entry at the end, from texts kept elsewhere: appended in place.
    const uint16_t nul = KNul;
    const uint16_t equals = KEquals;
    Append(&nul, 1);
    Append(key);
    Append(&equals, 1);
    Append(value);
  } else {
    // The key and the value may be views of this text, which the edit can
    // move: build the inserted units first. An entry made of a key alone
    // gains '=' and the value, so that the key keeps a single entry.
    const uint16_t nul = KNul;
    const uint16_t equals = KEquals;
    String insertion;
    if (!entry.found) {
      insertion.Append(&nul, 1);
      insertion.Append(key);
    }
    insertion.Append(&equals, 1);
    insertion.Append(value);
    const size_t at = entry.found ? entry.end : Length();
    Replace(at, at, insertion.Data(), insertion.Length());
  }
}

void MString::SetAttribute(const String& key, const String& value) {
  SetAttribute(static_cast<const MString&>(key), static_cast<const MString&>(value));
}

}  // namespace VeldspireCore
