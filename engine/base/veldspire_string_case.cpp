// Case conversion of whole texts and transliteration of Greek and Cyrillic
// text into Latin letters.
#include <initializer_list>

#include "base/veldspire_char.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

// Russian and Ukrainian letters U+0410 to U+044F in Latin letters.
const char16_t* const TheRussianTransliterationTable[64] = {
    u"A", u"B", u"V", u"G", u"D", u"E",  u"ZH", u"Z",  u"I",  u"Y",    u"K",  u"L", u"M", u"N", u"O",  u"P",
    u"R", u"S", u"T", u"U", u"F", u"KH", u"TS", u"CH", u"SH", u"SHCH", u"\"", u"Y", u"'", u"E", u"YU", u"YA",
    u"a", u"b", u"v", u"g", u"d", u"e",  u"zh", u"z",  u"i",  u"y",    u"k",  u"l", u"m", u"n", u"o",  u"p",
    u"r", u"s", u"t", u"u", u"f", u"kh", u"ts", u"ch", u"sh", u"shch", u"\"", u"y", u"'", u"e", u"yu", u"ya",
};

// Indexed by u - 0x410 like the Russian table, from which it differs at Г, И and Ы and their small
// forms. TransliterateWord settles the soft sign, Ю, Я and a Г after З before it looks here.
const char16_t* const TheUkrainianTransliterationTable[64] = {
    u"A", u"B", u"V", u"H", u"D", u"E",  u"ZH", u"Z",  u"Y",  u"Y",    u"K",  u"L", u"M", u"N", u"O",  u"P",
    u"R", u"S", u"T", u"U", u"F", u"KH", u"TS", u"CH", u"SH", u"SHCH", u"\"", u"'", u"'", u"E", u"YU", u"YA",
    u"a", u"b", u"v", u"h", u"d", u"e",  u"zh", u"z",  u"y",  u"y",    u"k",  u"l", u"m", u"n", u"o",  u"p",
    u"r", u"s", u"t", u"u", u"f", u"kh", u"ts", u"ch", u"sh", u"shch", u"\"", u"'", u"'", u"e", u"yu", u"ya",
};

// Greek U+0386 to U+03CE in Latin letters; unassigned code points are empty.
const char16_t* const TheGreekTransliterationTable[73] = {
    u"\u00C1", u":",      u"\u00C9", u"\u012A", u"\u00CD", u"",       u"\u00D3", u"",       u"\u00DD", u"\u014C",
    u"\u00EF", u"A",      u"V",      u"G",      u"D",      u"E",      u"Z",      u"\u012A", u"TH",     u"I",
    u"K",      u"L",      u"M",      u"N",      u"X",      u"O",      u"P",      u"R",      u"",       u"S",
    u"T",      u"Y",      u"F",      u"CH",     u"PS",     u"\u014C", u"\u00CF", u"\u0178", u"\u00E1", u"\u00E9",
    u"\u012B", u"\u00ED", u"\u00FF", u"a",      u"v",      u"g",      u"d",      u"e",      u"z",      u"\u012B",
    u"th",     u"i",      u"k",      u"l",      u"m",      u"n",      u"x",      u"o",      u"p",      u"r",
    u"s",      u"s",      u"t",      u"y",      u"f",      u"ch",     u"ps",     u"\u014D", u"\u00EF", u"\u00FF",
    u"\u00F3", u"\u00FD", u"\u014D",
};

namespace {

// Writes a code point as UTF-16; returns the number of units.
inline size_t EncodeUtf16(int codePoint, uint16_t* out) noexcept {
  // The unsigned cast turns a negative code point into a huge value, so the range test below
  // catches it too.
  uint32_t c = static_cast<uint32_t>(codePoint);
  if (c <= 0xFFFF) {
    out[0] = static_cast<uint16_t>(c);
    return 1;
  }
  // Values above the Unicode range yield the single noncharacter 0xFFFF instead of a malformed
  // pair.
  if (c > 0x10FFFF) {
    out[0] = 0xFFFF;
    return 1;
  }
  // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
  // 0x200 give 0xDE00.
  c -= 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// Title is kept apart from Upper because some letters have a third form: U+01C6 has the capital
// U+01C4 but the title form U+01C5.
enum class CaseForm { Lower, Upper, Title };

bool IsApostrophe(uint16_t unit) noexcept { return unit == 0x27 || unit == 0x2019; }

// Maps the units of words to case forms in place, growing the text where a
// form is longer than its unit (ß to SS). Keeps the text's storage pointer
// and length, refreshing them only after the text grew.
class TCaseMapper {
 public:
  // The text must be writable, which SetCase checks before it builds a mapper. The mapper only
  // borrows the text, so the text must outlive it.
  explicit TCaseMapper(MString& text) noexcept : m_text(text), m_units(text.WritableText()), m_length(text.Length()) {}

  // The pointer holds only until the next Map call, which may move the storage, so SetCase fetches
  // it anew for each word.
  const uint16_t* Units() const noexcept { return m_units; }
  size_t Length() const noexcept { return m_length; }

  // Maps [start, end): the first `leading` units to `lead`, the rest to
  // `rest`; returns the end of the mapped run.
  size_t Map(size_t start, size_t end, size_t leading, CaseForm lead, CaseForm rest) {
    // k counts source units, not written ones, so a first letter that grows still uses up just one
    // leading place. The end moves with the text's length: when straße is upper-cased, ß at 4
    // becomes SS, start goes to 6 and end from 6 to 7. Should the text shrink, the unsigned
    // difference wraps and the sum still comes out right.
    for (size_t k = 0; start < end; k++) {
      const size_t before = m_length;
      start = MapUnit(start, k < leading ? lead : rest);
      end += m_length - before;
    }
    return end;
  }

 private:
  // Maps the unit at pos; returns the position after what replaced it.
  size_t MapUnit(size_t pos, CaseForm form) {
    const uint16_t unit = m_units[pos];
    if (unit < 0x80) {  // ASCII needs no table
      if (form == CaseForm::Lower) {
        // For units below 'A' the subtraction gives a large unsigned number, so one comparison
        // tests both ends of the range.
        if (static_cast<uint32_t>(unit - 'A') < 26u) m_units[pos] = unit + 32;
      } else if (static_cast<uint32_t>(unit - 'a') < 26u) {
        m_units[pos] = unit - 32;
      }
      return pos + 1;
    }
    Char c(unit);
    // Room for two code points; the units array below is sized to match, at two UTF-16 units for
    // each.
    int codes[2];
    int count = 0;
    switch (form) {
      case CaseForm::Lower:
        c.GetLowerCase(codes, count);
        break;
      case CaseForm::Upper:
        c.GetUpperCase(codes, count);
        break;
      case CaseForm::Title:
        c.GetTitleCase(codes, count);
        break;
    }
    // One code point that fits one unit overwrites the old one, so storage and length stay valid.
    // Other results go through Replace.
    if (count == 1 && static_cast<uint32_t>(codes[0]) <= 0xFFFF) {
      m_units[pos] = static_cast<uint16_t>(codes[0]);
      return pos + 1;
    }
    uint16_t units[4];
    size_t unitCount = 0;
    for (int k = 0; k < count; k++) unitCount += EncodeUtf16(codes[k], units + unitCount);
    m_text.Replace(pos, pos + 1, units, unitCount);
    // The old length is saved before the refresh because the difference tells how far the position
    // moves. The pointer must be fetched again since Replace may have reallocated the storage.
    const size_t before = m_length;
    m_units = m_text.WritableText();
    m_length = m_text.Length();
    // A fixed buffer may have taken fewer units than offered.
    return pos + 1 + (m_length - before);
  }

  MString& m_text;
  uint16_t* m_units;
  size_t m_length;
};

}  // namespace

// Exceptions matter only for title case: a word mapped to 2 stays as written, one mapped to 1 goes
// to lower case unless it is the first word, and other values change nothing.
void MString::SetCase(LetterCase letterCase, const std::map<String, int>* exceptions) {
  if (letterCase == LetterCase::None || !Writable() || IsEmpty()) return;
  // Shared by both stages: the word pass resumes at the unit where a fast pass gave up, even in
  // mid-word, which is fine because upper and lower case treat each unit alone.
  size_t pos = 0;
  // Fast passes over ASCII and Latin-1 without table lookups.
  if (letterCase == LetterCase::Lower) {
    uint16_t* t = WritableText();
    const size_t n = Length();
    for (; pos < n; pos++) {
      const uint16_t u = t[pos];
      if (u > 0xFE) break;
      // In Latin-1 a small letter lies 32 above its capital, as with À 0xC0 and à 0xE0. 0xD7 is
      // the multiplication sign and must stay.
      if (static_cast<uint32_t>(u - 'A') < 26u || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) t[pos] = u + 32;
    }
    if (pos == n) return;
  } else if (letterCase == LetterCase::Upper) {
    uint16_t* t = WritableText();
    const size_t n = Length();
    for (; pos < n; pos++) {
      const uint16_t u = t[pos];
      // This range, which holds the CJK ideographs, is stepped over so that such text does not
      // force the slower word pass.
      if (u >= 0x2E00 && u <= 0xA63F) continue;
      // ß has to leave the fast pass because its capital form is two units long, and ÿ (0xFF)
      // because its capital is U+0178, not 32 below.
      if (u > 0xFE || u == 0xDF) break;
      if (static_cast<uint32_t>(u - 'a') < 26u || (u >= 0xE0 && u != 0xF7)) t[pos] = u - 32;
    }
    if (pos == n) return;
  }
  // The word pass.
  TCaseMapper mapper(*this);
  // Tells the first word from later ones for the exceptions mapped to 1. Title case has no fast
  // pass, so there the count begins at the start of the text.
  size_t wordIndex = 0;
  while (pos < mapper.Length()) {
    const uint16_t* t = mapper.Units();
    if (!IsWordUnit(t[pos])) {
      pos++;
      continue;
    }
    size_t end = pos;
    while (end < mapper.Length() && IsWordUnit(t[end])) end++;
    switch (letterCase) {
      case LetterCase::Lower:
        end = mapper.Map(pos, end, 0, CaseForm::Lower, CaseForm::Lower);
        break;
      case LetterCase::Upper:
        end = mapper.Map(pos, end, 0, CaseForm::Upper, CaseForm::Upper);
        break;
      default: {
        int keep = 0;
        if (exceptions) {
          // The lookup has to come before any mapping, as the key is the word in its present
          // spelling.
          auto found = exceptions->find(String(Text(t + pos, end - pos)));
          if (found != exceptions->end()) keep = found->second;
        }
        if (keep == 2) break;  // kept as written
        // With "of" and "and" mapped to 1, "of mice and men" becomes "Of Mice and Men": the
        // opening word falls through to title case.
        if (keep == 1 && wordIndex != 0) {
          end = mapper.Map(pos, end, 0, CaseForm::Lower, CaseForm::Lower);
        } else {
          // The first unit in title case, the first three when the second
          // is an apostrophe (O'Neill), the rest in lower case.
          const size_t leading = end - pos > 2 && IsApostrophe(t[pos + 1]) ? 3 : 1;
          end = mapper.Map(pos, end, leading, CaseForm::Title, CaseForm::Lower);
        }
        break;
      }
    }
    wordIndex++;
    // Map's returned end is used because the word may have changed its length.
    pos = end;
  }
}

// Touches the first unit only and leaves the rest of the text as it is, capitals included.
void MString::SetSentenceCase() {
  if (!Writable() || IsEmpty()) return;
  Char first(Data()[0]);
  if (first.Category() != KCategoryLl) return;
  int codes[2];
  int count = 0;
  first.GetTitleCase(codes, count);
  // The unit is overwritten without moving the text, so a letter whose title form needs more than
  // one unit stays small.
  if (count == 1 && static_cast<uint32_t>(codes[0]) <= 0xFFFF) WritableText()[0] = static_cast<uint16_t>(codes[0]);
}

namespace {

// Chosen from the locale by Transliterate. Under None, Latin and Greek are still handled, but
// other letters vanish instead of causing a failure.
enum class TransliterationRules { Russian, Ukrainian, None };

inline bool IsOneOf(uint16_t unit, std::initializer_list<uint16_t> set) noexcept {
  for (uint16_t u : set) {
    if (u == unit) return true;
  }
  return false;
}

// The case pattern of a source word, restored on its Latin form.
LetterCase CaseStyle(const uint16_t* word, size_t length) noexcept {
  // The word must not be empty, since its first unit is read unconditionally.
  const uint32_t first = Char(word[0]).Category();
  // A lone capital counts as upper case, so Я gives YA and not Ya.
  if (length == 1 || first != KCategoryLu) {
    if (first == KCategoryLu) return LetterCase::Upper;
    if (first == KCategoryLl) return LetterCase::Lower;
    if (first == KCategoryLt) return LetterCase::Title;
    return LetterCase::None;
  }
  // The next letter after an initial capital decides, with digits and signs skipped. Щука first
  // becomes SHCHuka; its small у selects Title, and SetCase then makes it Shchuka.
  for (size_t k = 1; k < length; k++) {
    const uint32_t category = Char(word[k]).Category();
    if (category & KCategoryLetter) {
      if (category == KCategoryLu) return LetterCase::Upper;
      if (category == KCategoryLl) return LetterCase::Title;
      return LetterCase::None;
    }
  }
  return LetterCase::None;
}

// Units that transliteration leaves as they are: Latin letters and
// accents, and whatever is neither a letter nor a mark.
bool PassesThrough(uint16_t u) noexcept {
  // The ranges are tested first to spare the category lookup for common text.
  if (u < 0x250 || (u >= 0x300 && u <= 0x36F) || (u >= 0x1E00 && u <= 0x1EFF) || (u >= 0x2C60 && u <= 0x2C7F) ||
      (u >= 0xA720 && u <= 0xA7FF) || (u >= 0xFF00 && u <= 0xFF5E)) {
    return true;
  }
  return (Char(u).Category() & KCategoryLetterOrMark) == 0;
}

inline void Put(String& out, const char16_t* text) {
  out.Append(reinterpret_cast<const uint16_t*>(text), KNulTerminated);
}
inline void Put(String& out, uint16_t unit) { out.Append(&unit, 1); }

constexpr uint16_t KGreekAlpha = 0x3B1, KGreekEpsilon = 0x3B5, KGreekOmicron = 0x3BF;
constexpr uint16_t KGreekCapitalAlpha = 0x391, KGreekCapitalEpsilon = 0x395, KGreekCapitalOmicron = 0x39F;
constexpr uint16_t KGreekCapitalUpsilon = 0x3A5;

// One Greek letter at word[k]; returns the number of units consumed.
size_t TransliterateGreek(const uint16_t* word, size_t length, size_t k, String& out) {
  // A neighbour outside the word reads as 0, which equals no Greek letter, so the pair tests below
  // need no further bounds checks.
  const uint16_t u = word[k];
  const uint16_t next = k + 1 < length ? word[k + 1] : 0;
  const uint16_t previous = k > 0 ? word[k - 1] : 0;
  // Only at the start of a word does the pair stand for b: μπαρ gives bar, while λάμπα keeps both
  // letters and gives lámpa.
  if (k == 0 && (u == 0x39C || u == 0x3BC) && next == 0x3C0) {  // μπ
    Put(out, u == 0x39C ? u"B" : u"b");
    return 2;
  }
  if (k == 0 && (u == 0x39D || u == 0x3BD) && next == 0x3C4) {  // ντ
    Put(out, u == 0x39D ? u"D" : u"d");
    return 2;
  }
  // Both letters are consumed at once, so the second γ of άγγελος cannot open another pair; the
  // result is ángelos.
  if ((u == 0x393 || u == 0x3B3) && IsOneOf(next, {0x393, 0x39A, 0x39E, 0x3A7, 0x3B3, 0x3BA, 0x3BE, 0x3C7})) {
    // γ before γ, κ, ξ or χ sounds as n.
    Put(out, u == 0x393 ? u"N" : u"n");
    Put(out, TheGreekTransliterationTable[next - 0x386]);
    return 2;
  }
  // After a plain α, ε or ο, upsilon is written u, so του becomes tou.
  const bool afterVowel = IsOneOf(previous, {KGreekAlpha, KGreekEpsilon, KGreekOmicron, KGreekCapitalAlpha,
                                             KGreekCapitalEpsilon, KGreekCapitalOmicron});
  if (u == KGreekCapitalUpsilon || u == 0x3C5) {
    Put(out, afterVowel ? u"u" : previous == KGreekCapitalUpsilon ? u"Y" : u"y");
    return 1;
  }
  if (u == 0x38E || u == 0x3CD) {  // upsilon with tonos
    Put(out, afterVowel ? u"\u00FA" : previous == KGreekCapitalUpsilon ? u"\u00DD" : u"\u00FD");
    return 1;
  }
  // The index is valid because the caller admits only U+0386 to U+03CE, which are the table's 73
  // entries.
  Put(out, TheGreekTransliterationTable[u - 0x386]);
  return 1;
}

inline bool IsCyrillicLetter(uint16_t u) noexcept {
  return u >= 0x400 && u <= 0x4FF && (Char(u).Category() & KCategoryLetter);
}

// Transliterates one word into out; false when a letter cannot be.
bool TransliterateWord(const uint16_t* word, size_t length, TransliterationRules rules, String& out) {
  for (size_t k = 0; k < length;) {
    const uint16_t u = word[k];
    const bool atStart = k == 0;
    const uint16_t previous = atStart ? 0 : word[k - 1];
    // Must precede PassesThrough, which would copy the apostrophe. In м'яч it is dropped and я, no
    // longer at the start, becomes ia: miach.
    if (rules == TransliterationRules::Ukrainian && IsApostrophe(u) && IsCyrillicLetter(previous)) {
      k++;
      continue;
    }
    if (PassesThrough(u)) {
      Put(out, u);
      k++;
      continue;
    }
    if (u >= 0x386 && u <= 0x3CE) {
      k += TransliterateGreek(word, length, k, out);
      continue;
    }
    // From here on exactly one unit is consumed; atStart and previous were taken before the step
    // and still describe u.
    k++;
    switch (rules) {
      case TransliterationRules::None:
        break;  // the letter is dropped
      case TransliterationRules::Russian:
        if (u >= 0x410 && u <= 0x44F) {
          // An initial Е gets a small y whatever its case, and SetCase repairs the mix later:
          // Енисей gives yEnisey, then Yenisey.
          if (atStart && (u == 0x415 || u == 0x435)) Put(out, u"y");
          Put(out, TheRussianTransliterationTable[u - 0x410]);
        } else if (u == 0x401 || u == 0x451) {
          Put(out, u == 0x401 ? u"YO" : u"yo");
        } else {
          // A letter unknown to the rules fails the whole text, as Ї does under the Russian rules.
          return false;
        }
        break;
      case TransliterationRules::Ukrainian:
        // After З the letter Г is written GH, as ZH would read like Ж: згода gives zghoda.
        if ((u == 0x413 || u == 0x433) && (previous == 0x417 || previous == 0x437)) {
          Put(out, u == 0x413 ? u"GH" : u"gh");
        } else if (u == 0x42C || u == 0x44C) {
          // the soft sign is not written
        } else if (IsOneOf(u, {0x404, 0x454, 0x407, 0x457, 0x42E, 0x44E, 0x42F, 0x44F})) {
          // The three arrays run in parallel, and the search has no bound because IsOneOf has just
          // found u among the same letters. Keep both lists equal when changing either. Ї inside
          // Україна takes the second form: Ukraina.
          static const uint16_t KIotated[] = {0x404, 0x454, 0x407, 0x457, 0x42E, 0x44E, 0x42F, 0x44F};
          static const char16_t* const KAtStart[] = {u"YE", u"ye", u"YI", u"yi", u"YU", u"yu", u"YA", u"ya"};
          static const char16_t* const KElsewhere[] = {u"IE", u"ie", u"I", u"i", u"IU", u"iu", u"IA", u"ia"};
          size_t index = 0;
          while (KIotated[index] != u) index++;
          Put(out, atStart ? KAtStart[index] : KElsewhere[index]);
        } else if (u == 0x406 || u == 0x456) {
          Put(out, u == 0x406 ? u"I" : u"i");
        } else if (u == 0x490 || u == 0x491) {
          Put(out, u == 0x490 ? u"G" : u"g");
        } else if (u == 0x401 || u == 0x451) {
          Put(out, u == 0x401 ? u"YO" : u"yo");
        } else if (u >= 0x410 && u <= 0x44F) {
          Put(out, TheUkrainianTransliterationTable[u - 0x410]);
        } else {
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace

Result MString::Transliterate(const std::map<String, int>* exceptions, const char* locale) {
  if (!Writable()) return KErrorTextUnmodifiable;
  TransliterationRules rules = TransliterationRules::None;
  // A null locale means Russian. Only the first two characters count, so longer names beginning
  // with ru or uk select the same rules.
  if (!locale || (locale[0] == 'r' && locale[1] == 'u')) {
    rules = TransliterationRules::Russian;
  } else if (locale[0] == 'u' && locale[1] == 'k') {
    rules = TransliterationRules::Ukrainian;
  }
  // The result is gathered apart and set only after the last word succeeded, so on failure this
  // text is unchanged and the source pointer stays valid throughout the loop.
  String out;
  String word;
  const uint16_t* text = Data();
  const size_t n = Length();
  size_t pos = 0;
  while (pos < n) {
    const size_t start = pos;
    if (!IsWordUnit(text[pos])) {
      while (pos < n && !IsWordUnit(text[pos])) pos++;
      out.Append(text + start, pos - start);
      continue;
    }
    while (pos < n && IsWordUnit(text[pos])) pos++;
    word.Clear();
    if (!TransliterateWord(text + start, pos - start, rules, word)) return KErrorNotTransliterable;
    // The case pattern comes from the source word, but exceptions are looked up by the Latin
    // spelling. Each word is a text of its own here, so SetCase counts words afresh.
    word.SetCase(CaseStyle(text + start, pos - start), exceptions);
    out.Append(word);
  }
  Set(out);
  return KErrorNone;
}

}  // namespace VeldspireCore
