/*
 * Checks how text is split into tokens and how its words are shortened with an abbreviation
 * dictionary. The tokenizer tests go from whole token lists to the state kept between single
 * calls, then to picking one token by index. The dictionary tests fill an AbbreviationDictionary
 * through Add, query it through Lookup, and check that copies stay independent, on one thread and
 * on two. The last tests fill dictionaries from the per-locale tables with Load, run whole phrases
 * through Abbreviated, and pin the locale lookup and the table sizes.
 */
#include "base/veldspire_string_tokenizer.h"

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

// A null set is handed on as a null pointer, not as an empty String, so the tokenizer sees that
// there is no set. The source and both sets are named locals that outlive the tokenizer, and the
// tokens are copied to std::string before those locals go, since a token may point into the
// source.
std::vector<std::string> Tokens(const char* text, const char* separators, const char* singletons, bool quoting) {
  String source(text), sep(separators ? separators : ""), single(singletons ? singletons : "");
  TStringTokenizer tokenizer(source, separators ? &sep : nullptr, singletons ? &single : nullptr, quoting);
  std::vector<std::string> tokens;
  for (const String& token : tokenizer.Tokenize()) tokens.push_back(token.CreateUtf8String());
  return tokens;
}

using Strings = std::vector<std::string>;

// Separators are dropped and runs of them give no empty tokens, while a singleton comes back as a
// token of its own. A character in both sets acts as a singleton: "a--b" gives a, -, -, b. With
// quoting on, a separator inside quotes is plain text, a backslash escapes a quote or another
// backslash, and the end of the text closes an open quote. An empty quoted token ends the list.
TEST(StringTokenizerTest, Splitting) {
  struct Case {
    const char* name;
    const char* text;
    const char* separators;
    const char* singletons;
    bool quoting;
    Strings expected;
  } cases[] = {
      {"only separators", ",,,", ",", nullptr, false, {}},
      {"simple", "a,b", ",", nullptr, false, {"a", "b"}},
      {"runs and ends", ",,a,,b,", ",", nullptr, false, {"a", "b"}},
      {"several separators", "a b;c", " ;", nullptr, false, {"a", "b", "c"}},
      {"singletons", "10-20", nullptr, "-", false, {"10", "-", "20"}},
      {"singleton also a separator", "a--b", "-", "-", false, {"a", "-", "-", "b"}},
      {"no sets", "a b", nullptr, nullptr, false, {"a b"}},
      {"quote escapes", "\"a\\\"b\"", ",", nullptr, true, {"a\"b"}},
      {"escaped backslash", "'a\\\\b',c", ",", nullptr, true, {"a\\b", "c"}},
      {"other quote inside", "\"it's\",x", ",", nullptr, true, {"it's", "x"}},
      {"unterminated quote", "x,\"abc", ",", nullptr, true, {"x", "abc"}},
      {"quotes without quoting", "\"a,b\"", ",", nullptr, false, {"\"a", "b\""}},
      {"quoted separator", "\"a,b\",c", ",", nullptr, true, {"a,b", "c"}},
      {"empty quoted token ends", "a,\"\",b", ",", nullptr, true, {"a"}},
  };
  for (const auto& k : cases) EXPECT_EQ(Tokens(k.text, k.separators, k.singletons, k.quoting), k.expected) << k.name;
}

TEST(StringTokenizerTest, StateAndErrors) {
  String text("a,'',b");
  const uint16_t comma[] = {',', 0};
  // A set can also be a bare UTF-16 array, which then needs the terminating zero.
  TStringTokenizer tokenizer(text, comma, nullptr, true);
  EXPECT_TRUE(tokenizer.HasMoreTokens());
  EXPECT_EQ(tokenizer.TokensLeft(), 1u);  // stops at the empty quoted token
  // Counting the tokens has not moved the position, so the first one is still to come.
  EXPECT_EQ(tokenizer.MustGetToken().CreateUtf8String(), "a");
  EXPECT_FALSE(tokenizer.LastTokenQuoted());
  // The empty quoted token makes MustGetToken throw, yet it is consumed: the quoted flag now
  // describes it, and the next call returns b. The order of these calls matters.
  EXPECT_THROW(tokenizer.MustGetToken(), Result);
  EXPECT_TRUE(tokenizer.LastTokenQuoted());
  EXPECT_EQ(tokenizer.NextToken().CreateUtf8String(), "b");
  EXPECT_FALSE(tokenizer.HasMoreTokens());
  // EXPECT_THROW checks just the type, which is the same for an empty token, so the error code at
  // the end of the text is checked through a catch.
  try {
    tokenizer.MustGetToken();
    FAIL() << "no exception at the end";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorCorrupt);
  }

  // Sets as UTF-16 literals, and no sets at all.
  String dates("1.2-3 4");
  // Dot and space separate and the dash is a singleton, so the text counts as 1, 2, -, 3 and 4.
  TStringTokenizer literal(dates, u". ", u"-", false);
  EXPECT_EQ(literal.TokensLeft(), 5u);
  TStringTokenizer whole(dates, nullptr, nullptr, false);
  EXPECT_EQ(whole.NextToken().CreateUtf8String(), "1.2-3 4");

  // Tokens without escapes are views into the text.
  String quoted("'abc'");
  TStringTokenizer q(quoted, comma, nullptr, true);
  Text token = q.NextToken();
  // Equal addresses show that nothing was copied; the offset of 1 skips the opening quote. The
  // token is therefore valid only as long as the quoted string.
  EXPECT_EQ(token.Data(), quoted.Data() + 1);
}

// Null separators select a default under which commas split and white space around a token is not
// part of it. A given set replaces that default, so a semicolon leaves "b,c" whole. Indexes start
// at 0, singletons take an index of their own, and an index past the last token gives an empty
// text instead of an exception.
TEST(StringTokenTest, ByIndex) {
  String dash("-");
  String semicolon(";");
  struct Case {
    const char* text;
    size_t index;
    const MString* separators;
    const MString* singletons;
    const char* expected;
  } cases[] = {
      {"a,  b  ,c", 1, nullptr, nullptr, "b"},   {"a,,b", 1, nullptr, nullptr, "b"},
      {"a,b", 2, nullptr, nullptr, ""},          {"a", 5, nullptr, nullptr, ""},
      {"a;b,c", 1, &semicolon, nullptr, "b,c"},  {"10-20", 1, nullptr, &dash, "-"},
      {"x,\t y \r\n", 1, nullptr, nullptr, "y"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(String(k.text).Token(k.index, k.separators, k.singletons).CreateUtf8String(), k.expected)
        << k.text << " #" << k.index;
  }
}

void Load(AbbreviationDictionary& dictionary, const char* locale) {
  const AbbreviationInfo* info = AbbreviationInfoForLocale(locale);
  // A failed ASSERT returns from Load alone; the calling test goes on with nothing added to its
  // dictionary.
  ASSERT_NE(info, nullptr) << locale;
  for (size_t k = 0; k < info->entryCount; k++) {
    const AbbreviationEntry& e = info->entries[k];
    dictionary.Add(String(e.longForm), String(e.shortForm), e.type);
  }
}

// The "=" prefix keeps two outcomes apart: "none" means no entry was found, while a bare "=" means
// an entry whose replacement is empty.
std::string Lookup(const AbbreviationDictionary& dictionary, const char* word, AbbreviationType type,
                   size_t* endingLength = nullptr) {
  auto [replacement, length] = dictionary.Abbreviate(String(word), type);
  if (endingLength) *endingLength = length;
  return replacement ? "=" + replacement->CreateUtf8String() : "none";
}

TEST(AbbreviationDictionaryTest, AddBuildsCaseForms) {
  AbbreviationDictionary d;
  EXPECT_TRUE(d.IsEmpty());
  // A short form in lower case follows the case of the word: street, Street and STREET give st, St
  // and ST. Other mixtures such as sTreet find nothing.
  d.Add(String("street"), String("st"), AbbreviationType::Last);
  // A short form with a capital of its own is kept as written, so SAINT gives St and not ST.
  d.Add(String("saint"), String("St"), AbbreviationType::First);
  struct Case {
    const char* word;
    // The type takes part in the lookup: street, added as Last, is not found under Any.
    AbbreviationType type;
    // The short forms expect a bare "=": they are known words that are already abbreviated.
    const char* expected;
  } cases[] = {
      {"street", AbbreviationType::Last, "=st"}, {"Street", AbbreviationType::Last, "=St"},
      {"STREET", AbbreviationType::Last, "=ST"}, {"st", AbbreviationType::Last, "="},
      {"St", AbbreviationType::Last, "="},       {"ST", AbbreviationType::Last, "="},
      {"street", AbbreviationType::Any, "none"}, {"sTreet", AbbreviationType::Last, "none"},
      {"saint", AbbreviationType::First, "=St"}, {"Saint", AbbreviationType::First, "=St"},
      {"SAINT", AbbreviationType::First, "=St"},
  };
  for (const auto& k : cases) EXPECT_EQ(Lookup(d, k.word, k.type), k.expected) << k.word;
  // Long and short forms both become stop words, whichever type they were added with.
  for (const char* word : {"street", "st", "Street", "ST", "saint", "St"})
    EXPECT_TRUE(d.IsStopWord(String(word))) << word;
  EXPECT_FALSE(d.IsStopWord(String("road")));
  EXPECT_FALSE(d.IsEmpty());
}

TEST(AbbreviationDictionaryTest, EndingsAndLimits) {
  AbbreviationDictionary d;
  d.Add(String("straße"), String("str."), AbbreviationType::Ending);
  // Starts at a value that no check expects, so a length left unwritten would show.
  size_t length = 99;
  EXPECT_EQ(Lookup(d, "Hauptstraße", AbbreviationType::Any, &length), "=str.");
  EXPECT_EQ(length, 6u);
  // The upper case of ß is SS, so the ending matched here is STRASSE with 7 units instead of 6.
  EXPECT_EQ(Lookup(d, "HAUPTSTRASSE", AbbreviationType::Any, &length), "=STR.");
  EXPECT_EQ(length, 7u);
  // An ending that is already short is found as well, with an empty replacement and its own
  // length.
  EXPECT_EQ(Lookup(d, "Hauptstr.", AbbreviationType::Any, &length), "=");
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Lookup(d, "straße", AbbreviationType::Any), "none");  // an ending must be shorter than the word

  // One unit more than the longest form Add accepts; the 65535 units passed further down lie
  // exactly on the limit.
  const std::u16string units(65536, u'x');
  String huge(units.c_str(), units.size());
  try {
    d.Add(huge, String("x"), AbbreviationType::Any);
    FAIL() << "no exception for a long form";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorInvalidArgument);
  }
  EXPECT_NO_THROW(d.Add(huge.First(65535), String("x"), AbbreviationType::Any));
}

// Copies share their entries until one changes: a change to any of them
// shows in that one only, whichever of them changes first.
TEST(AbbreviationDictionaryTest, CopiesChangeOnTheirOwn) {
  auto add = [](AbbreviationDictionary& d, const char* longForm, const char* shortForm) {
    d.Add(String(longForm), String(shortForm), AbbreviationType::Any);
  };
  // All the copies of this dictionary are made before it changes, so the additions further down
  // meet entries that are still shared.
  AbbreviationDictionary original;
  add(original, "street", "st");
  AbbreviationDictionary copy(original);
  AbbreviationDictionary assigned;
  // The assignment must drop this entry: no expected row lists road.
  add(assigned, "road", "rd");
  assigned = original;
  AbbreviationDictionary chained(copy);
  AbbreviationDictionary moveSource(original);
  AbbreviationDictionary moved(std::move(moveSource));
  AbbreviationDictionary assignSource(original);
  AbbreviationDictionary moveAssigned;
  add(moveAssigned, "road", "rd");
  moveAssigned = std::move(assignSource);
  AbbreviationDictionary emptied(original);
  emptied = AbbreviationDictionary();
  AbbreviationDictionary fromEmpty;
  AbbreviationDictionary emptyCopy(fromEmpty);

  // The copy changes first and the original second, so both have to part from the shared entries.
  // The chained and moved dictionaries are never changed and would reveal an addition that leaked.
  add(copy, "lane", "ln");
  add(original, "close", "cl");
  add(assigned, "drive", "dr");
  add(emptyCopy, "way", "wy");
  // Assigning a dictionary to itself must keep its entries: street and close are still expected.
  const AbbreviationDictionary& self = original;
  original = self;

  struct Case {
    const char* name;
    const AbbreviationDictionary& dictionary;
    const char* words;  // the long forms it abbreviates, of street lane close drive road way
  } cases[] = {
      {"original", original, "street close"},
      {"copy", copy, "street lane"},
      {"assigned over entries of its own", assigned, "street drive"},
      {"copy of a copy", chained, "street"},
      {"copy moved", moved, "street"},
      {"copy moved over entries of its own", moveAssigned, "street"},
      {"copy emptied", emptied, ""},
      {"empty", fromEmpty, ""},
      {"copy of an empty one", emptyCopy, "way"},
  };
  for (const Case& c : cases) {
    // Words are collected in the order of the loop, so the expected lists have to follow that
    // order too.
    std::string found;
    for (const char* word : {"street", "lane", "close", "drive", "road", "way"}) {
      if (c.dictionary.Abbreviate(String(word), AbbreviationType::Any).first)
        found += found.empty() ? word : std::string(" ") + word;
    }
    EXPECT_EQ(found, c.words) << c.name;
    EXPECT_EQ(c.dictionary.IsEmpty(), found.empty()) << c.name;
    // The stop word st came in with street, so it must be known exactly where street is.
    EXPECT_EQ(c.dictionary.IsStopWord(String("st")), found.find("street") != std::string::npos) << c.name;
  }
}

// Pairs of copies sharing their entries, one of each pair read and let go
// on one thread while the other is changed on another (the entry read
// replaced): the change goes to a copy of the entries while they are shared
// and into them once the other copy has let go of them. For every other
// pair the changing thread waits until the other copy is gone, through a
// relaxed counter that orders nothing else: only the dictionary's own count
// may then put the reads before the change (ThreadSanitizer reports a
// uniqueness check that does not acquire).
TEST(AbbreviationDictionaryTest, CopiesOnTwoThreads) {
  constexpr size_t KPairs = 64;
  // Holding these through pointers lets the reading thread destroy its half of a pair at a chosen
  // moment.
  std::vector<std::unique_ptr<AbbreviationDictionary>> let(KPairs);
  std::vector<AbbreviationDictionary> changed(KPairs);
  for (size_t i = 0; i < KPairs; i++) {
    changed[i].Add(String("street"), String("st"), AbbreviationType::Any);
    let[i] = std::make_unique<AbbreviationDictionary>(changed[i]);
  }
  // A plain counter is enough, because the reader alone changes it and the main thread looks at it
  // after the join.
  size_t read = 0;
  std::atomic<size_t> gone{0};
  std::latch start(2);
  std::thread reader([&] {
    start.arrive_and_wait();
    for (size_t i = 0; i < KPairs; i++) {
      const String* replacement = let[i]->Abbreviate(String("street"), AbbreviationType::Any).first;
      if (replacement && *replacement == String("st")) read++;
      // The other thread adds str, so finding it here would mean that its change reached the
      // shared entries. With the check above this makes two counts per pair.
      if (!let[i]->IsStopWord(String("str"))) read++;
      let[i].reset();
      // Stored after the reset and as i + 1, so that 0 means no copy is gone yet.
      gone.store(i + 1, std::memory_order_relaxed);
    }
  });
  start.arrive_and_wait();
  for (size_t i = 0; i < KPairs; i++) {
    // For i = 2 the wait ends once the counter is at least 3. Odd pairs do not wait, so their
    // change can fall before, during or after the reads.
    if (i % 2 == 0) {
      while (gone.load(std::memory_order_relaxed) <= i) std::this_thread::yield();
    }
    changed[i].Add(String("street"), String("str"), AbbreviationType::Any);
  }
  reader.join();
  EXPECT_EQ(read, 2 * KPairs);
  for (size_t i = 0; i < KPairs; i++) {
    EXPECT_EQ(Lookup(changed[i], "street", AbbreviationType::Any), "=str") << i;
    // Replacing the entry for street does not remove the earlier short form, which still counts as
    // abbreviated.
    EXPECT_EQ(Lookup(changed[i], "st", AbbreviationType::Any), "=") << i;
  }
}

std::string Abbreviated(const AbbreviationDictionary& d, const char* text, bool remove) {
  String s(text);
  s.Abbreviate(d, remove);
  return s.CreateUtf8String();
}

// Street is shortened as the last of several words. Spaces at both ends go while runs between
// words stay, and a text of spaces alone comes out empty. With remove set, words such as The and
// of are dropped instead of kept.
TEST(AbbreviateTest, English) {
  AbbreviationDictionary en;
  Load(en, "en");
  struct Case {
    const char* text;
    bool remove;
    const char* expected;
  } cases[] = {
      {"High Street", false, "High St"},
      {"North Road", false, "N Rd"},
      {"Street", false, "Street"},  // a single word tries any-word entries only
      {"The Mall", true, "Mall"},
      {"High Street ", false, "High Street"},  // Street is not the last word
      {"  High   Street", false, "High   St"},
      {"12 High Street", false, "12 High St"},
      {"Saint John's Street", false, "St John's St"},
      {"The Lord of the Rings", true, "Lord Rings"},
      {"The Lord of the Rings", false, "The Lord of the Rings"},
      {"NORTH ROAD", false, "N RD"},
      {"   ", false, ""},
      {"", false, ""},
  };
  for (const auto& k : cases) EXPECT_EQ(Abbreviated(en, k.text, k.remove), k.expected) << k.text;
  EXPECT_TRUE(en.IsStopWord(String("street")));
  EXPECT_TRUE(en.IsStopWord(String("st")));
}

// Endings match inside compound words, so Hauptstraße becomes Hauptstr., while Straße alone has an
// entry of its own. With remove set the ending is cut off and Die is dropped, which leaves Haupt.
TEST(AbbreviateTest, GermanEndings) {
  AbbreviationDictionary de;
  Load(de, "de");
  struct Case {
    const char* text;
    bool remove;
    const char* expected;
  } cases[] = {
      {"Hauptstraße", false, "Hauptstr."}, {"Hauptstr.", false, "Hauptstr."},    {"Straße", false, "Str."},
      {"Große Straße", false, "Gr. Str."}, {"Am Hauptbahnhof", false, "Am Hbf"}, {"Die Hauptstraße", true, "Haupt"},
  };
  for (const auto& k : cases) EXPECT_EQ(Abbreviated(de, k.text, k.remove), k.expected) << k.text;
}

TEST(AbbreviateTest, EdgeCases) {
  AbbreviationDictionary empty;
  EXPECT_EQ(Abbreviated(empty, "  High Street ", false), "  High Street ");  // an empty dictionary changes nothing

  AbbreviationDictionary longer;  // replacements longer than their words
  longer.Add(String("rd"), String("road of some considerable length"), AbbreviationType::Any);
  EXPECT_EQ(Abbreviated(longer, "Main rd rd", false),
            "Main road of some considerable length road of some considerable length");
  // The buffer holds 8 units: "Main " takes five, and the replacement is cut after the three that
  // still fit.
  TextBuffer<8> small;
  small.Set("Main rd");
  small.Abbreviate(longer, false);
  EXPECT_EQ(small.CreateUtf8String(), "Main roa");

  AbbreviationDictionary en;
  Load(en, "en");
  const char16_t units[] = u"High Street";
  // A plain Text views characters it cannot change, so the call leaves it alone, although the same
  // phrase in a String becomes High St.
  Text view(units);
  view.Abbreviate(en, false);
  EXPECT_EQ(view.CreateUtf8String(), "High Street");
}

// The code has to match as a whole: de-DE does not fall back to de, and null or empty input gives
// null. Comparing addresses also pins the position of a locale in the table.
TEST(AbbreviationInfoTest, Locales) {
  struct Case {
    const char* locale;
    const AbbreviationInfo* expected;
  } cases[] = {
      {"en", &TheAbbrevInfo[0]},
      {"de", &TheAbbrevInfo[3]},
      {"se", &TheAbbrevInfo[6]},
      {"de-DE", nullptr},
      {"e", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
      {"nl", nullptr},
  };
  for (const auto& k : cases)
    EXPECT_EQ(AbbreviationInfoForLocale(k.locale), k.expected) << (k.locale ? k.locale : "null");
  // Listed in table order; adding or removing an entry of a locale means changing its count here.
  const size_t counts[] = {61, 9, 5, 39, 26, 31, 23};
  for (size_t k = 0; k < 7; k++) EXPECT_EQ(TheAbbrevInfo[k].entryCount, counts[k]) << TheAbbrevInfo[k].locale;
  EXPECT_EQ(TheAbbrevInfo[0].lowerTitleCaseWordCount, 25u);
  EXPECT_EQ(TheAbbrevInfo[0].upperTitleCaseWordCount, 14u);
}

}  // namespace
