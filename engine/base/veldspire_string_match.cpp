// Comparison of texts under a match method, the edit-distance comparison,
// searching, match grading and the wild-card and layer-name matchers.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/veldspire_char.h"
#include "base/veldspire_fuzzy_compare.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_match.h"
#include "base/veldspire_string_tokenizer.h"

namespace VeldspireCore {

using Flag = StringMatchMethodFlag;

namespace {

using FuzzyCompare::FuzzyWindowCompare;

// Lower than any code point, so a text that has ended compares as less than one that goes on.
constexpr int KEnd = -1;
constexpr size_t KNone = static_cast<size_t>(-1);

// Reads UTF-16 units as code points exactly as Utf16ToUtf32 does, without
// virtual calls and with its position visible.
class TUnitCursor {
 public:
  // Borrows the units without copying them. Copying a cursor is cheap and gives an independent
  // position, which Find relies on.
  TUnitCursor(const uint16_t* units, size_t count) noexcept : m_start(units), m_pos(units), m_end(units + count) {}
  explicit TUnitCursor(const MString& text) noexcept : TUnitCursor(text.Data(), text.Length()) {}

  Result Next(int& codePoint) noexcept {
    // At the end codePoint is left unset, and the flag records that this call consumed nothing.
    if (m_pos >= m_end) {
      m_atEnd = true;
      return KErrorEndOfData;
    }
    uint32_t unit = *m_pos++;
    // A high surrogate is joined only with a low one right after it: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. A lone surrogate is returned as its own value.
    if (unit - 0xD800 < 0x400 && m_pos < m_end && static_cast<uint32_t>(*m_pos) - 0xDC00 < 0x400) {
      codePoint = static_cast<int>(0x10000 + ((unit - 0xD800) << 10) + (*m_pos++ - 0xDC00));
    } else {
      codePoint = static_cast<int>(unit);
    }
    return KErrorNone;
  }
  // Undoes the last Next. If that call met the end, only the flag is cleared, so callers can step
  // back without asking whether the read succeeded.
  void Back() noexcept {
    if (m_atEnd) {
      m_atEnd = false;
      return;
    }
    if (m_pos == m_start) return;
    --m_pos;
    if (m_pos > m_start && static_cast<uint32_t>(*m_pos) - 0xDC00 < 0x400 &&
        static_cast<uint32_t>(m_pos[-1]) - 0xD800 < 0x800) {
      --m_pos;
    }
  }
  // Counted in UTF-16 units, not code points, so Find can return it directly as an offset.
  size_t Position() const noexcept { return static_cast<size_t>(m_pos - m_start); }

 private:
  const uint16_t* m_start;
  const uint16_t* m_pos;
  const uint16_t* m_end;
  bool m_atEnd = false;
};

// Whatever result other than KErrorNone an iterator gives is treated as the end of its text.
template <typename Iter>
inline int NextOrEnd(Iter& iter) {
  int c;
  return iter.Next(c) == KErrorNone ? c : KEnd;
}

size_t NulLength(const char* text) noexcept { return text ? std::strlen(text) : 0; }

// The result for the pair of code points that decided a comparison.
inline int Decide(int x, int y, StringMatchMethod method) noexcept {
  // The sign gives the order and the size the reason: 1 means one text ended first, 2 that two
  // code points differ. "Main Street" against "Main" gives 1, or 0 with Prefix; the reverse gives
  // -1 even with Prefix, since only the second text may be the prefix.
  if (x == y) return 0;
  if (x < y) return x == KEnd ? -1 : -2;
  if (y == KEnd) return method.AnyAreSet(Flag::Prefix) ? 0 : 1;
  return 2;
}

// The general comparison: a plain code-point loop up to the first
// difference, then folding from the differing code point on.
template <typename A, typename B>
int CompareImpl(A& a, B& b, StringMatchMethod method) {
  // Equal texts finish in this loop and never pay for folding.
  int x, y;
  for (;;) {
    x = NextOrEnd(a);
    y = NextOrEnd(b);
    if (x != y) break;
    if (x == KEnd) return 0;
  }
  if (!method.AnyAreSet(Flag::IgnoreSymbols, Flag::IgnoreWhitespace, Flag::FoldAccents, Flag::Fuzzy, Flag::FoldCase)) {
    return Decide(x, y, method);
  }
  // Both sides step back so that the folding readers see the differing code points again. This
  // also holds for a side that had ended.
  a.Back();
  b.Back();
  TFoldingReader<A> fa(a, method);
  TFoldingReader<B> fb(b, method);
  if (method.AnyAreSet(Flag::Fuzzy)) {
    int result = FuzzyWindowCompare(fa, fb, 2);
    // Here 1 is taken as the second text having ended first, which Prefix turns into a match as
    // Decide does.
    return result == 1 && method.AnyAreSet(Flag::Prefix) ? 0 : result;
  }
  // With FoldCase, "ABC" and "abd" part at the first letter, agree here on two folded letters and
  // give -2 at the third.
  for (;;) {
    x = NextOrEnd(fa);
    y = NextOrEnd(fb);
    if (x != y) break;
    if (x == KEnd) return 0;
  }
  return Decide(x, y, method);
}

template <typename A, typename B>
int FuzzyCompareImpl(A& a, B& b, int maxDistance) {
  // With no distance allowed the comparison is exact. Otherwise the code points are compared as
  // they come, with no folding reader in between.
  if (maxDistance < 1) return CompareImpl(a, b, StringMatchMethod::Exact);
  return FuzzyWindowCompare(a, b, maxDistance);
}

// Adds a decimal digit to a number, sticking at the largest value.
inline uint64_t AddDigit(uint64_t number, uint32_t digit) noexcept {
  // Up to this limit, number * 10 + 9 still fits. The largest value lies above the limit, so once
  // reached it stays whatever digits follow.
  constexpr uint64_t KLimit = (UINT64_MAX - 9) / 10;
  return number > KLimit ? UINT64_MAX : number * 10 + digit;
}

// Whether the units from p match the segment, '?' matching any unit.
inline bool SegmentMatches(const uint16_t* text, const uint16_t* segment, size_t length) noexcept {
  // The caller must make sure that length units remain in the text. As '?' stands for one UTF-16
  // unit, a character stored as a pair needs two.
  for (size_t k = 0; k < length; k++) {
    if (segment[k] != '?' && segment[k] != text[k]) return false;
  }
  return true;
}

// Wild-card match of the whole text; with extraStar the pattern counts as
// followed by one more '*'.
bool WildMatchUnits(const uint16_t* text, size_t n, const uint16_t* pattern, size_t m, bool extraStar) noexcept {
  if (m == 0 && !extraStar) return n == 0;
  const uint16_t* star = std::find(pattern, pattern + m, uint16_t('*'));
  if (star == pattern + m && !extraStar) return n == m && SegmentMatches(text, pattern, m);
  // Testing extraStar first keeps pattern[m - 1] from being read when the pattern is empty.
  const bool endsWithStar = extraStar || pattern[m - 1] == '*';
  size_t p = 0;  // position in the pattern
  size_t t = 0;  // position in the text
  // The first segment must stand at the start.
  size_t first = static_cast<size_t>(star - pattern);
  // If the pattern has no star of its own but extraStar is set, the whole pattern is this segment,
  // and the call becomes a test for a prefix.
  if (first > 0) {
    if (first > n || !SegmentMatches(text, pattern, first)) return false;
    t = first;
    p = first;
  }
  for (;;) {
    while (p < m && pattern[p] == '*') p++;
    if (p == m) return true;  // the pattern ends with '*'
    size_t end = p;
    while (end < m && pattern[end] != '*') end++;
    size_t length = end - p;
    // t never exceeds n, so the difference cannot wrap. The test also stops the last segment from
    // overlapping matched text: "ab*ba" fails on "aba", where one unit is left for two.
    if (length > n - t) return false;
    if (end == m && !endsWithStar) {
      // The last segment must stand at the end.
      return SegmentMatches(text + n - length, pattern + p, length);
    }
    // The leftmost place is enough: it leaves the most text for later segments, so no backtracking
    // is needed.
    size_t at = t;
    while (at + length <= n && !SegmentMatches(text + at, pattern + p, length)) at++;
    if (at + length > n) return false;
    t = at + length;
    p = end;
  }
}

}  // namespace

bool StringMatchMethod::Ignore(int codePoint) const noexcept {
  const bool symbols = AnyAreSet(Flag::IgnoreSymbols);
  const bool whitespace = AnyAreSet(Flag::IgnoreWhitespace);
  if (!symbols && !whitespace) return false;
  Char c(codePoint);
  // With both flags everything but letters and digits is skipped. With one flag the classes stay
  // apart: a hyphen is skipped for symbols, a space only for whitespace.
  if (symbols && whitespace) return !c.IsAlphanumeric();
  if (whitespace) return c.IsWhitespace();
  return !c.IsWhitespace() && !c.IsAlphanumeric();
}

int MString::Compare(MIter<int>& a, MIter<int>& b, StringMatchMethod method) { return CompareImpl(a, b, method); }

int MString::Compare(const MString& other, StringMatchMethod method) const {
  TUnitCursor a(*this), b(other);
  return CompareImpl(a, b, method);
}

int MString::Compare(MIter<int>& other, StringMatchMethod method) const {
  TUnitCursor a(*this);
  return CompareImpl(a, other, method);
}

int MString::Compare(const uint16_t* units, size_t count, StringMatchMethod method) const {
  if (count == KNulTerminated)
    count = units ? std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(units)) : 0;
  TUnitCursor a(*this), b(units, count);
  return CompareImpl(a, b, method);
}

int MString::Compare(const char* utf8, size_t byteCount, StringMatchMethod method) const {
  // The two commonest plain methods are compared without setting up a decoder; other methods
  // decode the bytes as UTF-8.
  if (method == StringMatchMethod::Exact) return CompareExact(utf8, byteCount);
  if (method == StringMatchMethod::FoldCase) return CompareFoldCase(utf8, byteCount);
  if (byteCount == KNulTerminated) byteCount = NulLength(utf8);
  TUnitCursor a(*this);
  Utf8ToUtf32 b(utf8 ? utf8 : "", byteCount);
  return CompareImpl(a, b, method);
}

int MString::CompareExact(const char* text, size_t byteCount) const {
  if (byteCount == KNulTerminated) byteCount = NulLength(text);
  const uint16_t* units = Data();
  // Unsigned bytes keep values from 0x80 up from turning negative in the comparison.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  const size_t n = Length();
  for (size_t i = 0;; i++) {
    if (i == n) return i == byteCount ? 0 : -1;
    if (i == byteCount) return 1;
    if (units[i] != bytes[i]) return units[i] < bytes[i] ? -2 : 2;
  }
}

int MString::CompareFoldCase(const char* utf8, size_t byteCount) const {
  if (byteCount == KNulTerminated) byteCount = NulLength(utf8);
  const uint16_t* units = Data();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8);
  const size_t n = Length();
  auto upper = [](uint32_t c) { return c - 'a' < 26u ? c - 32 : c; };
  size_t i = 0;
  // Handles the ASCII beginning unit by byte and stops at the first unit above 126, which needs
  // real folding.
  for (; i < n && units[i] <= 126; i++) {
    if (i == byteCount) return 1;
    uint32_t x = upper(units[i]), y = upper(bytes[i]);
    if (x != y) return x < y ? -2 : 2;
  }
  if (i == n) return i == byteCount ? 0 : -1;
  // The i units matched so far were ASCII and took one byte each, so the same index is a character
  // boundary in both texts.
  TUnitCursor a(units + i, n - i);
  Utf8ToUtf32 b(utf8 ? utf8 + i : "", byteCount - i);
  return CompareImpl(a, b, StringMatchMethod::FoldCase);
}

int MString::FuzzyCompare(MIter<int>& a, MIter<int>& b, int maxDistance) { return FuzzyCompareImpl(a, b, maxDistance); }

bool MString::FuzzyMatch(MIter<int>& a, MIter<int>& b, int maxDistance) {
  return FuzzyCompareImpl(a, b, maxDistance) == 0;
}

bool MString::FuzzyMatch(const char* a, const char* b, int maxDistance) {
  Utf8ToUtf32 ia(a ? a : "", KNulTerminated), ib(b ? b : "", KNulTerminated);
  return FuzzyCompareImpl(ia, ib, maxDistance) == 0;
}

size_t MString::Find(const MString& pattern, StringMatchMethod method, size_t* end) const {
  // Set at once so that each failing return leaves KNone in it.
  if (end) *end = KNone;
  const size_t m = pattern.Length(), n = Length();
  if (m == 0) return KNone;
  if (!method.AnyAreSet(Flag::IgnoreSymbols, Flag::IgnoreWhitespace, Flag::FoldAccents, Flag::Fuzzy, Flag::FoldCase)) {
    if (m > n) return KNone;
    const uint16_t* text = Data();
    const uint16_t* units = pattern.Data();
    for (size_t at = 0; at + m <= n; at++) {
      // Comparing the first unit spares most memcmp calls.
      if (text[at] == units[0] && std::memcmp(text + at, units, m * sizeof(uint16_t)) == 0) {
        if (end) *end = at + m;
        return at;
      }
    }
    return KNone;
  }
  TUnitCursor patternCursor(pattern);
  TFoldingReader<TUnitCursor> patternReader(patternCursor, method);
  int first;
  // A pattern that holds nothing but ignored code points is not found, just like an empty one.
  if (patternReader.Next(first) != KErrorNone) return KNone;
  TUnitCursor textCursor(*this);
  TFoldingReader<TUnitCursor> textReader(textCursor, method);
  for (;;) {
    // Noted before the read, which moves the cursor past the candidate.
    const size_t start = textCursor.Position();
    int c;
    if (textReader.Next(c) != KErrorNone) return KNone;
    if (c != first) continue;
    // The attempt runs on copies, with the readers' state carried over, so after a mismatch the
    // search goes on from the next code point and the pattern from its second.
    TUnitCursor textCopy = textCursor, patternCopy = patternCursor;
    TFoldingReader<TUnitCursor> textCopyReader(textCopy, textReader), patternCopyReader(patternCopy, patternReader);
    for (;;) {
      int x = NextOrEnd(textCopyReader);
      int y;
      if (patternCopyReader.Next(y) != KErrorNone) {
        // The text was read one step further than the pattern, so that read is undone before the
        // end offset is taken.
        textCopy.Back();
        if (end) *end = textCopy.Position();
        return start;
      }
      if (x != y) break;
    }
  }
}

// Grades how well the query fits: 4 for the whole text, 3 for whole words or a house number, 2 for
// a fuzzy match, 1 for a part of a word and 0 for none.
int MString::MatchType(const MString& query) const {
  const size_t queryLength = query.Length();
  if (queryLength == 0) return 0;
  const uint16_t* q = query.Data();
  uint64_t number = 0;
  {
    // Only the first run of digits counts: "Main St 12 b 4" gives 12. Without digits the number
    // stays 0, which selects the fuzzy test further down.
    size_t k = 0;
    while (k < queryLength && !IsAsciiDigit(q[k])) k++;
    for (; k < queryLength && IsAsciiDigit(q[k]); k++) number = AddDigit(number, q[k] - '0');
  }

  const uint16_t* text = Data();
  const size_t n = Length();
  auto isBoundary = [&](size_t k) {
    if (k == 0 || k >= n) return true;
    if (IsAsciiDigit(text[k - 1]) && IsAsciiDigit(text[k])) return false;
    return !(IsWordUnit(text[k - 1]) && IsWordUnit(text[k]));
  };
  auto splitsNumber = [&](size_t k) { return k > 0 && k < n && IsAsciiDigit(text[k - 1]) && IsAsciiDigit(text[k]); };

  int result = 0;
  size_t end;
  const size_t start = Find(query, StringMatchMethod::Loose, &end);
  if (start != KNone) {
    if (start == 0 && end == n) {
      result = 4;
    } else if (isBoundary(start) && isBoundary(end)) {
      result = 3;
    } else {
      // A hit that cuts a number in two is worthless: "12" inside "123" gets 0, while "mai" inside
      // "main" gets 1.
      result = splitsNumber(start) || splitsNumber(end) ? 0 : 1;
    }
  }

  if (result <= 1 && number != 0) {
    // The text as a list of house numbers: "12", "10-20", "12, 14",
    // "5к2" (building 2 of number 5), "5с1" (structure 1 of number 5).
    static const uint16_t KSeparators[] = {' ', '\'', ':', 0};
    static const uint16_t KSingletons[] = {'-', ',', ';', 0x43A, 0x441, 0};
    TStringTokenizer tokenizer(*this, KSeparators, KSingletons, false);
    uint64_t numbers[4] = {0, 0, 0, 0};  // main, range end, after U+043A, after U+0441
    int current = 0;
    for (;;) {
      Text token = tokenizer.NextToken();
      const bool atEnd = token.IsEmpty();
      const uint16_t unit = atEnd ? 0 : token[0];
      const bool single = token.Length() == 1;
      // Tokens fill the slots until a comma, a semicolon or the end closes the item, which is then
      // tested below.
      if (!atEnd && !(single && (unit == ',' || unit == ';'))) {
        if (result == 1) return result;
        if (single && unit == '-' && numbers[0] != 0) {
          current = 1;
        } else if (single && unit == 0x43A) {
          current = 2;
        } else if (single && unit == 0x441) {
          current = 3;
        } else {
          size_t k = 0;
          while (k < token.Length() && token[k] == ' ') k++;
          for (; k < token.Length() && IsAsciiDigit(token[k]); k++) {
            numbers[current] = AddDigit(numbers[current], token[k] - '0');
          }
        }
        continue;
      }
      // For "10-20" the slots are 10 and 20, so 15 matches. A single "12" leaves the range end 0
      // and matches 12 alone. The building or structure number counts only without a main number,
      // so 2 does not match in "5к2". Empty slots cannot match since number is not 0 here.
      if (number == numbers[0] || (numbers[0] <= number && number <= numbers[1]) ||
          (numbers[0] == 0 && numbers[1] == 0 && number == (numbers[2] != 0 ? numbers[2] : numbers[3]))) {
        return 3;
      }
      // Slots are cleared so that digits of the next item do not append to this one.
      numbers[0] = numbers[1] = numbers[2] = numbers[3] = 0;
      current = 0;
      if (atEnd || result == 1) return result;
    }
  }

  if (result < 2 && number == 0) {
    TUnitCursor queryCursor(query), textCursor(*this);
    TFoldingReader<TUnitCursor> queryReader(queryCursor, StringMatchMethod::Loose);
    TFoldingReader<TUnitCursor> textReader(textCursor, StringMatchMethod::Loose);
    // Queries under 12 units may differ by one edit, longer ones by two. Success also lifts a
    // grade of 1 to 2.
    if (FuzzyWindowCompare(queryReader, textReader, queryLength < 12 ? 1 : 2) == 0) result = 2;
  }
  return result;
}

bool MString::WildMatch(const MString& pattern) const {
  return WildMatchUnits(Data(), Length(), pattern.Data(), pattern.Length(), false);
}

bool MString::WildMatch(const char* pattern) const {
  // Converted first so that both overloads share one matcher on UTF-16 units.
  TUtf16Buffer units(pattern ? pattern : "", KNulTerminated);
  return WildMatchUnits(Data(), Length(), units.Data(), units.Length(), false);
}

namespace {
// A pattern ending in '/' takes in the layer itself and all below it: "roads/" matches "roads"
// through the shortened pattern and "roads/main" through the extra star, but not "roadside".
bool LayerMatchUnits(const uint16_t* layer, size_t n, const uint16_t* pattern, size_t m) noexcept {
  if (m == 0 || pattern[m - 1] != '/') return WildMatchUnits(layer, n, pattern, m, false);
  return WildMatchUnits(layer, n, pattern, m - 1, false) || WildMatchUnits(layer, n, pattern, m, true);
}
}  // namespace

bool MString::LayerMatch(const MString& pattern) const {
  return LayerMatchUnits(Data(), Length(), pattern.Data(), pattern.Length());
}

bool MString::LayerMatch(const char* pattern) const {
  TUtf16Buffer units(pattern ? pattern : "", KNulTerminated);
  return LayerMatchUnits(Data(), Length(), units.Data(), units.Length());
}

}  // namespace VeldspireCore
