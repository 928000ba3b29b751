// The string tokenizer, the abbreviation dictionary and the abbreviation of
// the words of a text.
#include "base/veldspire_string_tokenizer.h"

#include <algorithm>
#include <string>

namespace VeldspireCore {

namespace {

// A null set counts as empty and the terminating 0 is not counted. The cast is there because the
// standard length function is used in its char16_t form.
size_t UnitCount(const uint16_t* units) noexcept {
  return units ? std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(units)) : 0;
}

// A linear search, run for each unit scanned, so the sets are meant to be short. A null set comes
// with a count of 0 and is never read.
inline bool Contains(const uint16_t* set, size_t count, uint16_t unit) noexcept {
  for (size_t k = 0; k < count; k++) {
    if (set[k] == unit) return true;
  }
  return false;
}

}  // namespace

// ---- TStringTokenizer ----

TStringTokenizer::TStringTokenizer(const MString& text, const MString* separators, const MString* singletons,
                                   bool quoting)
    : m_pos(text.Data()),
      m_end(text.Data() + text.Length()),
      m_separators(separators ? separators->Data() : nullptr),
      m_separatorCount(separators ? separators->Length() : 0),
      m_singletons(singletons ? singletons->Data() : nullptr),
      m_singletonCount(singletons ? singletons->Length() : 0),
      m_quoting(quoting) {
  // Leading separators go at once, because HasMoreTokens only compares positions: a text of
  // nothing but separators must already stand at its end here. NextToken skips after each token
  // for the same reason.
  SkipSeparators();
}

TStringTokenizer::TStringTokenizer(const MString& text, const uint16_t* separators, const uint16_t* singletons,
                                   bool quoting)
    : m_pos(text.Data()),
      m_end(text.Data() + text.Length()),
      m_separators(separators),
      m_separatorCount(UnitCount(separators)),
      m_singletons(singletons),
      m_singletonCount(UnitCount(singletons)),
      m_quoting(quoting) {
  SkipSeparators();
}

// Works on single UTF-16 units, so a character outside the basic plane cannot serve as one
// separator.
bool TStringTokenizer::IsSeparator(uint16_t unit) const noexcept {
  return Contains(m_separators, m_separatorCount, unit);
}

bool TStringTokenizer::IsSingleton(uint16_t unit) const noexcept {
  return Contains(m_singletons, m_singletonCount, unit);
}

// Stops at a singleton even when it is a separator too, or that token would be lost. With
// separators ",;" and singleton ";", the text "a,;b" gives "a", ";" and "b".
void TStringTokenizer::SkipSeparators() noexcept {
  while (m_pos < m_end && IsSeparator(*m_pos) && !IsSingleton(*m_pos)) m_pos++;
}

Text TStringTokenizer::NextToken() {
  // Cleared before the end test, so at the end the flag is false, while an empty pair of quotes
  // gives an empty token with the flag set. That is how a caller can tell the two apart.
  m_lastQuoted = false;
  if (m_pos >= m_end) return Text();
  const uint16_t first = *m_pos;
  if (m_quoting && (first == '"' || first == '\'')) {
    m_lastQuoted = true;
    const uint16_t* start = ++m_pos;
    bool escaped = false;
    while (m_pos < m_end && *m_pos != first) {
      // An escape is stepped over as two units, so an escaped quote does not close the token. A
      // backslash before anything else is an ordinary unit and stays in the token.
      if (*m_pos == '\\' && m_pos + 1 < m_end && (m_pos[1] == first || m_pos[1] == '\\')) {
        escaped = true;
        m_pos++;
      }
      m_pos++;
    }
    // Either the closing quote or, when the quote is never closed, the end of the text; in that
    // case the token is all that remains.
    const uint16_t* stop = m_pos;
    if (m_pos < m_end) m_pos++;  // the closing quote
    SkipSeparators();
    // Without escapes the token is a plain view into the text and nothing is copied.
    if (!escaped) return Text(start, static_cast<size_t>(stop - start));
    m_unescaped.Clear();
    const uint16_t* run = start;
    for (const uint16_t* p = start; p < stop; p++) {
      if (*p == '\\' && p + 1 < stop && (p[1] == first || p[1] == '\\')) {
        m_unescaped.Append(run, static_cast<size_t>(p - run));
        // Moving p onto the escaped unit also keeps the second of two backslashes from being read
        // as the start of another escape.
        run = ++p;  // keep the escaped unit, drop the backslash
      }
    }
    m_unescaped.Append(run, static_cast<size_t>(stop - run));
    return Text(m_unescaped);
  }
  const uint16_t* start = m_pos;
  // A singleton is taken alone; other tokens run up to the next separator or singleton, which is
  // left for the next step.
  if (IsSingleton(first)) {
    m_pos++;
  } else {
    while (m_pos < m_end && !IsSeparator(*m_pos) && !IsSingleton(*m_pos)) m_pos++;
  }
  Text token(start, static_cast<size_t>(m_pos - start));
  SkipSeparators();
  return token;
}

Text TStringTokenizer::MustGetToken() {
  Text token = NextToken();
  // An empty quoted token is empty as well, so it throws just as the end of the text does.
  if (token.IsEmpty()) throw Result(KErrorCorrupt);
  return token;
}

size_t TStringTokenizer::TokensLeft() const {
  // Counting reads through a copy, which moves its own position and leaves this one's alone.
  TStringTokenizer copy(*this);
  size_t count = 0;
  while (!copy.NextToken().IsEmpty()) count++;
  return count;
}

std::vector<String> TStringTokenizer::Tokenize() {
  std::vector<String> tokens;
  for (;;) {
    Text token = NextToken();
    if (token.IsEmpty()) break;
    // Stored as a String before the next call, since the token may be a view into m_unescaped,
    // which that call can overwrite.
    tokens.emplace_back(token);
  }
  return tokens;
}

Text MString::Token(size_t index, const MString* separators, const MString* singletons) const {
  // Each token takes at least one unit, so a text of n units has no token with index n or above.
  if (index >= Length()) return Text();
  static const uint16_t KComma[] = {',', 0};
  const Text comma(KComma, 1);
  // A null or empty separator set means a comma. Runs make no empty tokens, so in "a,,b" index 1
  // is "b".
  if (!separators || separators->IsEmpty()) separators = &comma;
  // Quoting stays off because the tokenizer is local: a token held in its own buffer would not
  // outlive this call, while a view into the text does.
  TStringTokenizer tokenizer(*this, separators, singletons, false);
  for (size_t k = 0;; k++) {
    Text token = tokenizer.NextToken();
    if (token.IsEmpty()) return Text();
    if (k == index) return token.Trimmed();
  }
}

// ---- AbbreviationDictionary ----

namespace {

constexpr size_t KMaxAbbreviationForm = 65535;

// A dictionary key over a text held elsewhere, for lookups without a copy.
struct TWordKey {
  // Only pointed to, so the word must live until the lookup is over. KeyLess accepts this key
  // beside WordToAbbreviate, which spares building a String for each find.
  const MString* word;
  AbbreviationType type;
};

// Title-case letters count as capitals along with upper-case ones.
bool HasCapital(const MString& text) {
  for (size_t k = 0; k < text.Length(); k++) {
    if (Char(text[k]).Category() & (KCategoryLu | KCategoryLt)) return true;
  }
  return false;
}

String InCase(const MString& text, LetterCase letterCase) {
  String copy(text);
  copy.SetCase(letterCase);
  return copy;
}

}  // namespace

AbbreviationDictionary::AbbreviationDictionary(const AbbreviationDictionary& other) noexcept
    : m_entries(other.m_entries) {
  // Relaxed is enough: the other dictionary holds the entries during the copy, so the count cannot
  // fall to zero meanwhile.
  if (m_entries) m_entries->holders.fetch_add(1, std::memory_order_relaxed);
}

// The hold passes over with the pointer, so the count stays as it is and the source becomes an
// empty dictionary.
AbbreviationDictionary::AbbreviationDictionary(AbbreviationDictionary&& other) noexcept
    : m_entries(std::exchange(other.m_entries, nullptr)) {}

AbbreviationDictionary& AbbreviationDictionary::operator=(const AbbreviationDictionary& other) noexcept {
  TEntries* entries = other.m_entries;
  // Covers self-assignment and two dictionaries that already share their entries; neither changes
  // the count.
  if (entries == m_entries) return *this;
  if (entries) entries->holders.fetch_add(1, std::memory_order_relaxed);
  Release();
  m_entries = entries;
  return *this;
}

AbbreviationDictionary& AbbreviationDictionary::operator=(AbbreviationDictionary&& other) noexcept {
  // Without this test a self-move would release the entries and then take over the null left
  // behind.
  if (this != &other) {
    Release();
    m_entries = std::exchange(other.m_entries, nullptr);
  }
  return *this;
}

AbbreviationDictionary::~AbbreviationDictionary() { Release(); }

void AbbreviationDictionary::Release() noexcept {
  // The last holder frees the entries after every other holder's reads.
  if (m_entries && m_entries->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_entries;
  m_entries = nullptr;
}

AbbreviationDictionary::TEntries& AbbreviationDictionary::WritableEntries() {
  if (!m_entries) {
    m_entries = new TEntries();
  } else if (m_entries->holders.load(std::memory_order_acquire) != 1) {
    // Shared: the change goes to a copy of this dictionary's own. A count
    // of one read with acquire follows every other holder's letting go,
    // and with it their reads, so the entries can be changed in place.
    auto* own = new TEntries(*m_entries);
    // Let go only once the copy is complete: if copying throws, this dictionary still holds its
    // old entries. The copy starts with a count of one.
    Release();
    m_entries = own;
  }
  return *m_entries;
}

void AbbreviationDictionary::Add(const MString& longForm, const MString& shortForm, AbbreviationType type) {
  // Tested before the entries are touched, so a refused call changes nothing.
  if (longForm.Length() > KMaxAbbreviationForm || shortForm.Length() > KMaxAbbreviationForm) {
    throw Result(KErrorInvalidArgument);
  }
  TEntries& entries = WritableEntries();
  // A short form without capitals takes the case of the long form: "street" to "st" also gives
  // "Street" to "St" and "STREET" to "ST". One with a capital, such as "NE", is kept as given for
  // each case.
  const bool followsCase = !HasCapital(shortForm);
  const bool shortGiven = !shortForm.IsEmpty();
  Store(entries, longForm, shortForm, type, shortGiven);
  String titleLong = InCase(longForm, LetterCase::Title);
  const bool titleDiffers = !(titleLong == longForm);
  if (titleDiffers) {
    Store(entries, titleLong, followsCase ? InCase(shortForm, LetterCase::Title) : String(shortForm), type, shortGiven);
  }
  String upperLong = InCase(longForm, LetterCase::Upper);
  // A single letter has the same title and upper form; it is then stored once.
  if (!(upperLong == longForm) && !(upperLong == titleLong)) {
    Store(entries, upperLong, followsCase ? InCase(shortForm, LetterCase::Upper) : String(shortForm), type, shortGiven);
  }
}

void AbbreviationDictionary::Store(TEntries& entries, const MString& longForm, const MString& shortForm,
                                   AbbreviationType type, bool shortGiven) {
  if (type == AbbreviationType::Ending) {
    entries.endings.emplace_back(String(longForm), String(shortForm));
    // An empty short form must not become a rule, since an ending of length 0 would fit every
    // non-empty word.
    if (shortGiven) entries.endings.emplace_back(String(shortForm), String());
  } else {
    // A later entry for the same word and type replaces the earlier one, whereas ending rules pile
    // up and the earliest that fits wins.
    entries.map.insert_or_assign(WordToAbbreviate{String(longForm), type}, String(shortForm));
    if (shortGiven) entries.map.insert_or_assign(WordToAbbreviate{String(shortForm), type}, String());
  }
  entries.words.emplace(longForm);
  entries.words.emplace(shortForm);
}

std::pair<const String*, size_t> AbbreviationDictionary::Abbreviate(const MString& word, AbbreviationType type) const {
  if (!m_entries) return {nullptr, 0};
  auto found = m_entries->map.find(TWordKey{&word, type});
  // Whole-word entries go before ending rules. Only the asked type is looked up, so a caller
  // wanting Any as a fallback asks again.
  if (found != m_entries->map.end()) return {&found->second, 0};
  const size_t n = word.Length();
  for (const auto& [ending, replacement] : m_entries->endings) {
    const size_t length = ending.Length();
    // The ending must be shorter than the word, so some stem is left. For "hauptstrasse" (12
    // units) and "strasse" (7), units 5 to 11 are compared and 7 is returned.
    if (length < n && std::equal(ending.Data(), ending.Data() + length, word.Data() + n - length)) {
      return {&replacement, length};
    }
  }
  return {nullptr, 0};
}

bool AbbreviationDictionary::IsStopWord(const MString& word) const {
  return m_entries && m_entries->words.find(word) != m_entries->words.end();
}

// ---- MString::Abbreviate ----

namespace {

// Where MString::Abbreviate writes its result: over the text itself, behind
// the reading position, as long as the output does not overtake what is
// still to be read (no built-in replacement is longer than its word), and
// otherwise into a separate text.
class TAbbreviationOutput {
 public:
  explicit TAbbreviationOutput(MString& text) : m_text(text), m_units(text.WritableText()) {}

  size_t Length() const noexcept { return m_inPlace ? m_length : m_apart.Length(); }
  // Appends units; readEnd is the end of what has been read of the text.
  void Append(const uint16_t* units, size_t count, size_t readEnd) {
    // Keeps the output from passing readEnd, beyond which the text is unread. With 3 units
    // written, 4 to add and readEnd 6, the end would be 7, so the 3 units move to m_apart and
    // later ones follow there.
    if (m_inPlace && m_length + count > readEnd) {
      m_apart.Set(m_units, m_length);
      m_inPlace = false;
    }
    if (m_inPlace) {
      std::copy(units, units + count, m_units + m_length);  // the source never lies behind the output
      m_length += count;
    } else {
      m_apart.Append(units, count);
    }
  }
  void Finish() {
    if (m_inPlace) {
      // The result already stands at the front of the text; only the length is cut.
      m_text.ResizeBuffer(m_length);
    } else {
      m_text.Set(m_apart);
    }
  }

 private:
  MString& m_text;
  uint16_t* m_units;
  size_t m_length = 0;
  bool m_inPlace = true;
  String m_apart;
};

}  // namespace

// Works piece by piece, a piece being a word or a run of other units, together with the white
// space before it. Matched words and endings are replaced, or dropped when remove is set.
void MString::Abbreviate(const AbbreviationDictionary& dictionary, bool remove) {
  if (!Writable() || dictionary.IsEmpty()) return;
  TAbbreviationOutput out(*this);
  // Read after the output has asked for the writable units, so that a change of buffer there could
  // not leave this pointer on the old one.
  const uint16_t* text = Data();
  const size_t n = Length();
  size_t pos = 0;
  bool seenWord = false;
  while (pos < n) {
    const size_t spaceStart = pos;
    while (pos < n && Char(text[pos]).IsWhitespace()) pos++;
    if (pos == n) break;  // white space after the last piece is dropped
    const size_t pieceStart = pos;
    const bool isWord = IsWordUnit(text[pos]);
    if (isWord) {
      while (pos < n && IsWordUnit(text[pos])) pos++;
      // One full stop after a word belongs to the piece, and so to the key looked up.
      if (pos < n && text[pos] == '.') pos++;
    } else {
      while (pos < n && !IsWordUnit(text[pos])) pos++;
    }
    const size_t spaceLength = pieceStart - spaceStart;
    const size_t pieceLength = pos - pieceStart;
    std::pair<const String*, size_t> match{nullptr, 0};
    if (isWord) {
      const Text piece(text + pieceStart, pieceLength);
      const bool first = !seenWord;
      const bool last = pos == n;
      seenWord = true;
      // A word that is the whole text is both first and last; neither special type is asked for
      // it, only Any.
      if (first && !last) match = dictionary.Abbreviate(piece, AbbreviationType::First);
      if (last && !first) match = dictionary.Abbreviate(piece, AbbreviationType::Last);
      if (!match.first) match = dictionary.Abbreviate(piece, AbbreviationType::Any);
      // Removing a whole word takes the white space before it too.
      if (remove && match.first && match.second == 0) continue;
      // An empty replacement marks a form that is already short, so the word is kept whole.
      if (!remove && match.first && match.first->IsEmpty()) match = {nullptr, 0};
    }
    // Nothing written yet means no white space either: if the first word was removed, the result
    // still starts with a word.
    if (out.Length() > 0) out.Append(text + spaceStart, spaceLength, pos);
    if (!match.first) {
      out.Append(text + pieceStart, pieceLength, pos);
    } else if (match.second == 0) {
      out.Append(match.first->Data(), match.first->Length(), pos);
    } else {
      // The stem is kept and the replacement follows it; when removing, the stem stands alone.
      out.Append(text + pieceStart, pieceLength - match.second, pos);
      if (!remove) out.Append(match.first->Data(), match.first->Length(), pos);
    }
  }
  out.Finish();
}

}  // namespace VeldspireCore
