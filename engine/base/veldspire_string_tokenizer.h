// Splitting texts into tokens, and the dictionary of word abbreviations
// used to shorten street and place names and to normalise them for search.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

// Splits a text into tokens at separator characters. Runs of separators
// never make empty tokens; each singleton character is a token of its own
// (a character in both sets counts as a singleton). With quoting, a token
// starting with ' or " runs to the next unescaped same quote, a backslash
// escaping that quote or a backslash. An empty token marks the end.
class TStringTokenizer {
 public:
  // Null sets are empty. The text must outlive the tokenizer.
  TStringTokenizer(const MString& text, const MString* separators, const MString* singletons, bool quoting);
  // NUL-terminated sets.
  TStringTokenizer(const MString& text, const uint16_t* separators, const uint16_t* singletons, bool quoting);
  TStringTokenizer(const MString& text, const char16_t* separators, const char16_t* singletons, bool quoting)
      : TStringTokenizer(text, reinterpret_cast<const uint16_t*>(separators),
                         reinterpret_cast<const uint16_t*>(singletons), quoting) {}
  // No separators and no singletons.
  TStringTokenizer(const MString& text, std::nullptr_t, std::nullptr_t, bool quoting)
      : TStringTokenizer(text, static_cast<const uint16_t*>(nullptr), nullptr, quoting) {}

  bool HasMoreTokens() const noexcept { return m_pos < m_end; }
  // The next token (empty at the end): a view into the text, or, for a
  // quoted token whose escapes were removed, into this tokenizer, valid
  // until the next call.
  Text NextToken();
  // NextToken; an empty token throws KErrorCorrupt.
  Text MustGetToken();
  // The number of tokens before the first empty one; the state is unchanged.
  size_t TokensLeft() const;
  // The remaining tokens up to the first empty one.
  std::vector<String> Tokenize();
  // Whether the last token was quoted.
  bool LastTokenQuoted() const noexcept { return m_lastQuoted; }

 private:
  bool IsSeparator(uint16_t unit) const noexcept;
  bool IsSingleton(uint16_t unit) const noexcept;
  void SkipSeparators() noexcept;

  const uint16_t* m_pos;
  const uint16_t* m_end;
  const uint16_t* m_separators;
  size_t m_separatorCount;
  const uint16_t* m_singletons;
  size_t m_singletonCount;
  bool m_quoting;
  bool m_lastQuoted = false;
  String m_unescaped;
};

// Where in a text an abbreviation applies.
enum class AbbreviationType : int {
  Any = 0,    // any word
  First = 1,  // only the first word of a text
  Last = 2,   // only the last word of a text
  Ending = 3  // the ending of a word (suffix rule)
};

// The key of the dictionary: ordered by type, then by the word's units.
struct WordToAbbreviate {
  String word;
  AbbreviationType type;
};

// The abbreviations of one language. Copies share their entries until one
// of them changes (the one that changes takes a copy of its own first), so
// a ready dictionary is copied at the cost of a counter. Dictionaries that
// share entries may be read, copied, changed and destroyed on different
// threads; one dictionary is changed by one thread at a time, while no
// other thread uses it.
class AbbreviationDictionary {
 public:
  AbbreviationDictionary() noexcept = default;
  AbbreviationDictionary(const AbbreviationDictionary& other) noexcept;
  AbbreviationDictionary(AbbreviationDictionary&& other) noexcept;
  AbbreviationDictionary& operator=(const AbbreviationDictionary& other) noexcept;
  AbbreviationDictionary& operator=(AbbreviationDictionary&& other) noexcept;
  ~AbbreviationDictionary();

  // Adds an abbreviation, with its title-case and upper-case forms, and
  // makes the short forms map to nothing so that abbreviated words stay.
  // Throws KErrorInvalidArgument for a form longer than 65,535 units.
  void Add(const MString& longForm, const MString& shortForm, AbbreviationType type);
  // The replacement of the word, or null, and the length of the ending it
  // replaces (0 for the whole word): an entry of the type, else the first
  // ending rule that fits. The replacement stays valid until this
  // dictionary is changed, assigned or destroyed.
  std::pair<const String*, size_t> Abbreviate(const MString& word, AbbreviationType type) const;
  // Whether the word is one of the long or short forms added.
  bool IsStopWord(const MString& word) const;
  // Whether there is neither an entry nor an ending rule.
  bool IsEmpty() const noexcept { return !m_entries || (m_entries->map.empty() && m_entries->endings.empty()); }

 private:
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      if (a.type != b.type) return a.type < b.type;
      return Word(a).Compare(Word(b)) < 0;
    }
    static const MString& Word(const WordToAbbreviate& key) noexcept { return key.word; }
    template <typename K>
    static const MString& Word(const K& key) noexcept {
      return *key.word;
    }
  };
  struct WordLess {
    using is_transparent = void;
    bool operator()(const MString& a, const MString& b) const noexcept { return a.Compare(b) < 0; }
  };
  // The entries, with the number of dictionaries that hold them.
  struct TEntries {
    TEntries() = default;
    // A copy held by one dictionary.
    TEntries(const TEntries& other) : map(other.map), endings(other.endings), words(other.words) {}

    std::atomic<size_t> holders{1};
    std::map<WordToAbbreviate, String, KeyLess> map;
    std::vector<std::pair<String, String>> endings;
    std::set<String, WordLess> words;
  };
  // Entries that this dictionary alone holds, made or copied when needed.
  TEntries& WritableEntries();
  // Lets go of the entries, freeing them when no other dictionary holds
  // them.
  void Release() noexcept;
  void Store(TEntries& entries, const MString& longForm, const MString& shortForm, AbbreviationType type,
             bool shortGiven);

  // Null while empty.
  TEntries* m_entries = nullptr;
};

// One built-in abbreviation: forms as UTF-8.
struct AbbreviationEntry {
  const char* longForm;
  const char* shortForm;
  AbbreviationType type;
};

// The built-in abbreviations of one locale, and the words that title case
// keeps in lower or in upper case.
struct AbbreviationInfo {
  const char* locale;
  const AbbreviationEntry* entries;
  size_t entryCount;
  const char* const* lowerTitleCaseWords;
  size_t lowerTitleCaseWordCount;
  const char* const* upperTitleCaseWords;
  size_t upperTitleCaseWordCount;
};

extern const AbbreviationEntry TheAbbrevEn[61];
extern const AbbreviationEntry TheAbbrevCa[9];
extern const AbbreviationEntry TheAbbrevDa[5];
extern const AbbreviationEntry TheAbbrevDe[39];
extern const AbbreviationEntry TheAbbrevEs[26];
extern const AbbreviationEntry TheAbbrevFr[31];
extern const AbbreviationEntry TheAbbrevSe[23];
extern const char* const TheLowerTitleCaseEn[25];
extern const char* const TheUpperTitleCaseEn[14];
// "en", "ca", "da", "de", "es", "fr", "se", in that order.
extern const AbbreviationInfo TheAbbrevInfo[7];

// The built-in table whose name is exactly the locale; null for any other
// name, a null locale and names shorter than two characters.
const AbbreviationInfo* AbbreviationInfoForLocale(const char* locale);

}  // namespace VeldspireCore
