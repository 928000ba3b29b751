// The engine's abbreviation dictionaries, case words and configuration
// documents.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

// The text as the engine's main dictionary abbreviates it.
std::string Abbreviated(const CEngine& engine, const char* text, bool remove = false) {
  // Abbreviate changes the string in place, so the text is copied into a String first. With
  // `remove` true, a word whose short form is empty is left out.
  String s(text);
  s.Abbreviate(engine.Abbreviations(), remove);
  return s.CreateUtf8String();
}

// Configures from the document; returns the code (0 on success) and the
// failure's line in `line`.
uint32_t ConfigureFrom(CEngine& engine, const std::string& document, int64_t* line = nullptr) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(document.data()), document.size());
  FileLocation location;
  uint32_t code = KErrorNone;
  // Configure reports a failure by throwing a Result, which is turned into its code here so that a
  // table of cases can compare it. An exception of another type passes through and fails the test.
  try {
    engine.Configure(stream, &location);
  } catch (const Result& error) {
    code = error.Code();
  }
  if (line) *line = location.lineNumber;
  return code;
}

TEST(EngineDictionariesTest, StartWithTheBuiltInTablesOfEveryLocale) {
  CEngine engine;
  EXPECT_EQ(Abbreviated(engine, "High Street"), "High St");
  EXPECT_EQ(Abbreviated(engine, "Street Farm"), "Street Farm") << "\"street\" abbreviates only as the last word";
  String notice("Data OpenStreetMap");
  notice.Abbreviate(engine.NoticeAbbreviations(), false);
  EXPECT_EQ(notice.CreateUtf8String(), "Data OSM");
  // English small words, as written and in capitals; words kept in capitals.
  EXPECT_EQ(engine.CaseWords().at(String("of")), 1);
  EXPECT_EQ(engine.CaseWords().at(String("OF")), 1);
  EXPECT_EQ(engine.CaseWords().at(String("US")), 2);
  String title("THE TOWER OF LONDON");
  title.SetCase(LetterCase::Title, &engine.CaseWords());
  EXPECT_EQ(title.CreateUtf8String(), "The Tower of London");
}

// A change to one engine's main dictionary shows in that engine, also
// through a reference taken before it (a map keeps one), and in no other
// engine: those made before and after it, and the engine it copied from.
TEST(EngineDictionariesTest, EachEngineChangesOnlyItsOwn) {
  // Clearing first leaves Ginnel as the only entry, so an engine configured from this document no
  // longer shortens "High Street". That tells a replaced dictionary from one that was merely added
  // to.
  const std::string ginnel =
      "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Ginnel' short='Gnl'/></abbreviations>"
      "</VeldspireConfig>";
  CEngine configured;
  ASSERT_EQ(ConfigureFrom(configured, ginnel), KErrorNone);
  // Each change is judged by two texts: "High Street" shows whether the built-in entries are still
  // there, "Long Ginnel" whether the new one has arrived.
  struct Case {
    const char* name;
    std::function<void(CEngine&)> change;
    const char* highStreet;  // "High Street" as the changed engine abbreviates it
    const char* ginnel;      // "Long Ginnel"
  } cases[] = {
      {"cleared", [](CEngine& e) { e.ClearAbbreviations(); }, "High Street", "Long Ginnel"},
      {"an abbreviation added",
       [](CEngine& e) { e.AddAbbreviation(String("Ginnel"), String("Gnl"), AbbreviationType::Any); }, "High St",
       "Long Gnl"},
      {"configured", [&](CEngine& e) { ASSERT_EQ(ConfigureFrom(e, ginnel), KErrorNone); }, "High Street", "Long Gnl"},
      {"copied from a configured engine", [&](CEngine& e) { e.CopyDictionaries(configured); }, "High Street",
       "Long Gnl"},
      {"copied, then an abbreviation added",
       [&](CEngine& e) {
         e.CopyDictionaries(configured);
         e.AddAbbreviation(String("Street"), String("St"), AbbreviationType::Last);
       },
       "High St", "Long Gnl"},
  };
  for (const Case& c : cases) {
    // The order matters: `before` exists while the change is made and `after` is built from the
    // standard dictionaries once it is done, so a change leaking into shared tables shows in one
    // or the other.
    CEngine before;
    CEngine changed;
    // The reference must stay valid and show the new contents after each change, so an engine may
    // not answer a change by moving its main dictionary to another object.
    const AbbreviationDictionary& held = changed.Abbreviations();
    c.change(changed);
    CEngine after;
    EXPECT_EQ(Abbreviated(changed, "High Street"), c.highStreet) << c.name;
    EXPECT_EQ(Abbreviated(changed, "Long Ginnel"), c.ginnel) << c.name;
    String text("Long Ginnel");
    text.Abbreviate(held, false);
    EXPECT_EQ(text.CreateUtf8String(), c.ginnel) << c.name << ": through the reference taken before";
    for (const CEngine* other : {&before, &after}) {
      EXPECT_EQ(Abbreviated(*other, "High Street"), "High St") << c.name;
      EXPECT_EQ(Abbreviated(*other, "Long Ginnel"), "Long Ginnel") << c.name;
    }
    // The last case adds Street to an engine that has just copied from `configured`. If the two
    // still shared their entries, "Lane Street" would come out here as "Lane St".
    EXPECT_EQ(Abbreviated(configured, "High Street"), "High Street") << c.name;
    EXPECT_EQ(Abbreviated(configured, "Lane Street"), "Lane Street") << c.name << ": the source gained nothing";
  }
  // A source changed after the copy leaves the copy as it was.
  CEngine copy;
  copy.CopyDictionaries(configured);
  configured.ClearAbbreviations();
  EXPECT_EQ(Abbreviated(copy, "Long Ginnel"), "Long Gnl");
  EXPECT_EQ(Abbreviated(configured, "Long Ginnel"), "Long Ginnel");
}

// Engines made, changed and destroyed on several threads at once, all
// starting from the same standard dictionaries.
TEST(EngineDictionariesTest, EnginesOnSeveralThreads) {
  constexpr int KThreads = 4;
  const char* const longForms[KThreads] = {"Ginnel", "Wynd", "Vennel", "Loke"};
  const char* const shortForms[KThreads] = {"Gnl", "Wd", "Vnl", "Lk"};
  // Sized before the threads start, so the elements do not move and each thread writes only its
  // own string without a lock.
  std::vector<std::string> results(KThreads);
  // Each thread counts the latch down and waits for the others, so that the first engines are
  // built at about the same time.
  std::latch start(KThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; t++) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those variables go out of
    // scope.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::string& result = results[t];
      for (int round = 0; round < 3; round++) {
        CEngine engine;
        CEngine copy;
        result += Abbreviated(engine, "High Street") + "|";
        // Odd threads drop the built-in entries, so their second "High Street" stays long while
        // even threads still get "High St". The clear has to come before the thread's own entry is
        // added, or it would remove that too.
        if (t % 2) engine.ClearAbbreviations();
        engine.AddAbbreviation(String(longForms[t]), String(shortForms[t]), AbbreviationType::Any);
        copy.CopyDictionaries(engine);
        // The copy is asked for the words of all the threads. Only this thread's own word may be
        // shortened; another one would mean that an entry crossed between threads.
        for (const char* word : longForms) result += Abbreviated(copy, word) + " ";
        result += Abbreviated(engine, "High Street") + "|";
        result += engine.CaseWords().count(String("of")) ? "of" : "no of";
        result += "\n";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < KThreads; t++) {
    std::string words;
    for (int k = 0; k < KThreads; k++) words += std::string(k == t ? shortForms[k] : longForms[k]) + " ";
    // Thread 1, for example, expects "High St|Ginnel Wd Vennel Loke High Street|of" in each of its
    // three rounds, since engines are made anew every round.
    std::string round = std::string("High St|") + words + (t % 2 ? "High Street" : "High St") + "|of\n";
    EXPECT_EQ(results[t], round + round + round) << "thread " << t;
  }
  // An engine made after all the threads have ended must still start from unchanged standard
  // dictionaries.
  CEngine engine;
  EXPECT_EQ(Abbreviated(engine, "Long Ginnel"), "Long Ginnel");
  EXPECT_EQ(Abbreviated(engine, "High Street"), "High St");
}

TEST(EngineConfigurationTest, DocumentsChangeTheMainDictionary) {
  struct Case {
    const char* name;
    const char* document;
    const char* text;
    const char* expected;
    // Set only by the case with an empty short form, where the word is to disappear from the text.
    bool remove = false;
  } cases[] = {
      {"clear without abbreviations empties the dictionary",
       "<VeldspireConfig><abbreviations clear='yes'/></VeldspireConfig>", "High Street", "High Street"},
      {"another clear value keeps it", "<VeldspireConfig><abbreviations clear='no'/></VeldspireConfig>", "High Street",
       "High St"},
      {"an added abbreviation",
       "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Crescent' short='Cres'/>"
       "</abbreviations></VeldspireConfig>",
       "Moon Crescent Park", "Moon Cres Park"},
      {"a short form as long as the long form is ignored",
       "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Wynd' short='Wyyd'/></abbreviations>"
       "</VeldspireConfig>",
       "Old Wynd", "Old Wynd"},
      {"an empty short form is added (a word to leave out)",
       "<VeldspireConfig><abbreviations><abbrev long='Farm' short=''/></abbreviations></VeldspireConfig>",
       "Old Mill Farm", "Old Mill", true},
      {"an end abbreviation applies to a last word",
       "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Lane' short='Ln' type='end'/></abbreviations>"
       "</VeldspireConfig>",
       "Green Lane", "Green Ln"},
      {"an end abbreviation does not apply to a first word",
       "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Lane' short='Ln' type='end'/></abbreviations>"
       "</VeldspireConfig>",
       "Lane Cottage", "Lane Cottage"},
      {"a start abbreviation applies to a first word only",
       "<VeldspireConfig><abbreviations clear='yes'><abbrev long='Saint' short='St' type='start'/></abbreviations>"
       "</VeldspireConfig>",
       "Saint Saint", "St Saint"},
      {"abbrev is read under another root", "<Other><abbrev long='Ginnel' short='Gnl'/></Other>", "Long Ginnel",
       "Long Gnl"},
      {"abbreviations under another element of the root, twice",
       "<VeldspireConfig><group><abbreviations clear='yes'/></group>"
       "<abbreviations><abbrev long='Close' short='Cl'/></abbreviations></VeldspireConfig>",
       "High Street Close", "High Street Cl"},
      {"other elements, attributes and text are ignored",
       "<VeldspireConfig version='2'>text<fonts/><abbreviations clear='yes' extra='1'><abbrev long='Drive' short='Dr' "
       "note='x'/>more</abbreviations></VeldspireConfig>",
       "Park Drive", "Park Dr"},
  };
  for (const Case& c : cases) {
    // A new engine for each case, as a configured change stays in the engine and would spill into
    // the next case. Cases without clear='yes' rely on the built-in entries still being there.
    CEngine engine;
    EXPECT_EQ(ConfigureFrom(engine, c.document), KErrorNone) << c.name;
    EXPECT_EQ(Abbreviated(engine, c.text, c.remove), c.expected) << c.name;
  }
}

TEST(EngineConfigurationTest, AFailingDocumentChangesNothing) {
  struct Case {
    const char* name;
    // A std::string rather than a literal, because one case builds a long form of 65,536 units,
    // one more than the limit.
    std::string document;
    uint32_t code;
    int64_t line;
  } cases[] = {
      {"clear, then a nested root",
       "<VeldspireConfig>\n<abbreviations clear='yes'/>\n\n<VeldspireConfig/>\n"
       "</VeldspireConfig>",
       KErrorCorrupt, 4},
      {"abbreviations outside the root", "<Other>\n<abbrev long='Ginnel' short='Gnl'/>\n<abbreviations/></Other>",
       KErrorCorrupt, 3},
      {"nested abbreviations",
       "<VeldspireConfig><abbreviations clear='yes'>\n<abbreviations/>"
       "</abbreviations></VeldspireConfig>",
       KErrorCorrupt, 2},
      {"a form longer than 65,535 units",
       "<VeldspireConfig><abbreviations clear='yes'>\n\n<abbrev long='" + std::string(65536, 'a') +
           "' short='a'/></abbreviations></VeldspireConfig>",
       KErrorInvalidArgument, 3},
      {"malformed after a clear", "<VeldspireConfig><abbreviations clear='yes'>\n</VeldspireConfig>",
       XmlErrorCode(7, 2, 2), 2},
  };
  for (const Case& c : cases) {
    CEngine engine;
    int64_t line = 0;
    // Several documents fail only after a valid clear or abbreviation has been read, so what is
    // read may not show in the engine until the whole document has been accepted.
    EXPECT_EQ(ConfigureFrom(engine, c.document, &line), c.code) << c.name;
    // The line is that of the offending element: in the first case the nested root follows the
    // root, the clear and an empty line, so it is 4.
    EXPECT_EQ(line, c.line) << c.name;
    // "High Street" would reveal a clear that took effect, and "Long Ginnel" the entry that was
    // read before the failure under the other root.
    EXPECT_EQ(Abbreviated(engine, "High Street"), "High St") << c.name << ": the dictionary is unchanged";
    EXPECT_EQ(Abbreviated(engine, "Long Ginnel"), "Long Ginnel") << c.name;
  }
}

TEST(EngineConfigurationTest, ReadsFilesAndReportsAMissingOne) {
  CEngine engine;
  VeldspireTest::TempFile file(
      std::string("<?xml version='1.0'?>\n<VeldspireConfig>\n  <abbreviations clear='yes'>\n"
                  "    <abbrev long='Boulevard' short='Bd'/>\n  </abbreviations>\n</VeldspireConfig>\n"));
  // Starts with values other than -1, so that the check after the call proves that Configure
  // itself reset the location.
  FileLocation location{1, 1, 1};
  engine.Configure(String(file.Path()), &location);
  EXPECT_EQ(location.lineNumber, -1) << "success resets the location";
  // Boulevard is shortened in the middle of the text, while Street stays long because the file
  // cleared the built-in entries.
  EXPECT_EQ(Abbreviated(engine, "Grand Boulevard Street"), "Grand Bd Street");

  CEngine other;
  uint32_t code = KErrorNone;
  // The location is left out in this call. The test asks only for some non-zero code, not a
  // particular one, and for a dictionary that still has its built-in entries.
  try {
    other.Configure(String(file.Path() + ".missing"));
  } catch (const Result& error) {
    code = error.Code();
  }
  EXPECT_NE(code, KErrorNone);
  EXPECT_EQ(Abbreviated(other, "High Street"), "High St");
}

}  // namespace
