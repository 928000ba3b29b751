/*
 * Checks in-place letter case changes and transliteration of text to Latin letters, giving input
 * as UTF-8 and comparing the result as UTF-8. The case tests cover growth of the text, title case
 * exceptions, buffers of fixed size and views that cannot be changed. The transliteration tests
 * pair a text with a locale, and their failures must leave the text as it was.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/veldspire_char.h"
#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

// The change happens inside the local string, whose new text is returned. A null exceptions map
// means that plain title case applies to each word.
std::string InCase(const char* text, LetterCase letterCase, const std::map<String, int>* exceptions = nullptr) {
  String s(text);
  s.SetCase(letterCase, exceptions);
  return s.CreateUtf8String();
}

TEST(SetCaseTest, LowerUpperTitle) {
  // Expected results follow simple per-letter rules. A capital sigma becomes σ even at the end of
  // a word, and ß becomes SS in upper case and at the start of a title word. An apostrophe after a
  // single letter lets the next one be a capital, as in O'Neill, but not in Ab'c. Digits do not
  // count as the start of a word, hence 12Th. The digraph ǆ has a title form, ǅ, distinct from its
  // upper case Ǆ.
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
    const char* title;
  } cases[] = {
      {"straße", "straße", "STRASSE", "Straße"},
      {"Maß und Zeit", "maß und zeit", "MASS UND ZEIT", "Maß Und Zeit"},
      {"ÀÉÎ×àéî÷", "àéî×àéî÷", "ÀÉÎ×ÀÉÎ÷", "Àéî×àéî÷"},  // × and ÷ are no letters
      {"o'neill street", "o'neill street", "O'NEILL STREET", "O'Neill Street"},
      {"d’arcy", "d’arcy", "D’ARCY", "D’Arcy"},
      {"ab'c", "ab'c", "AB'C", "Ab'c"},
      {"ΟΔΟΣ Αθηνάς", "οδοσ αθηνάς", "ΟΔΟΣ ΑΘΗΝΆΣ", "Οδοσ Αθηνάς"},
      {"ǆungla", "ǆungla", "ǄUNGLA", "ǅungla"},
      {"ÿes", "ÿes", "ŸES", "Ÿes"},
      {"abc中文def", "abc中文def", "ABC中文DEF", "Abc中文def"},
      {"12th AVENUE-north", "12th avenue-north", "12TH AVENUE-NORTH", "12Th Avenue-North"},
      {"ßa", "ßa", "SSA", "SSa"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(InCase(k.text, LetterCase::Lower), k.lower) << k.text;
    EXPECT_EQ(InCase(k.text, LetterCase::Upper), k.upper) << k.text;
    EXPECT_EQ(InCase(k.text, LetterCase::Title), k.title) << k.text;
    EXPECT_EQ(InCase(k.text, LetterCase::None), k.text) << k.text;
  }
}

TEST(SetCaseTest, SharpSGrowsTheText) {
  String s("Fußgängerstraße");  // 15 units
  ASSERT_EQ(s.Length(), 15u);
  s.SetCase(LetterCase::Upper);
  EXPECT_EQ(s.CreateUtf8String(), "FUSSGÄNGERSTRASSE");
  // Two ß each add one unit: 15 + 2 = 17.
  EXPECT_EQ(s.Length(), 17u);
  // Growing past the inline buffer moves the text to the heap mid-pass.
  std::string sharp;
  // 29 ß and an x are 30 units and grow to 58 + 1 = 59.
  for (int k = 0; k < 29; k++) sharp += "ß";
  String many(sharp + "x");
  ASSERT_EQ(many.Length(), 30u);
  many.SetCase(LetterCase::Upper);
  EXPECT_EQ(many.CreateUtf8String(), std::string(58, 'S') + "X");
}

TEST(SetCaseTest, TitleCaseExceptions) {
  // Keys are matched as written, so "US" does not cover "us".
  const std::map<String, int> exceptions = {{String("of"), 1}, {String("the"), 1}, {String("US"), 2}};
  struct Case {
    const char* text;
    const char* title;
  } cases[] = {
      {"the lord of the rings", "The Lord of the Rings"},  // value 1 except as the first word
      {"US highway", "US Highway"},                        // value 2 keeps the word as written
      {"us highway", "Us Highway"},                        // looked up exactly
      {"OF MICE", "Of Mice"},
  };
  for (const auto& k : cases) EXPECT_EQ(InCase(k.text, LetterCase::Title, &exceptions), k.title) << k.text;
  // Exceptions apply to title case only.
  EXPECT_EQ(InCase("US highway", LetterCase::Lower, &exceptions), "us highway");
}

TEST(SetCaseTest, FixedBuffersAndViews) {
  // "maßen" already fills the five units, and SS would need a sixth. The ß therefore becomes a
  // single S, so that the final N is not pushed out.
  TextBuffer<5> full;
  full.Set("maßen");
  full.SetCase(LetterCase::Upper);  // SS does not fit: the tail stays whole
  EXPECT_EQ(full.CreateUtf8String(), "MASEN");
  TextBuffer<6> roomy;
  roomy.Set("maßen");
  roomy.SetCase(LetterCase::Upper);
  EXPECT_EQ(roomy.CreateUtf8String(), "MASSEN");

  const char16_t units[] = u"abc";
  // A view does not own its units, so case changes leave it alone without reporting anything,
  // unlike Transliterate, which returns a code.
  Text view(units);
  view.SetCase(LetterCase::Upper);
  view.SetSentenceCase();
  EXPECT_EQ(view.CreateUtf8String(), "abc");
  String empty;
  empty.SetCase(LetterCase::Title);
  EXPECT_TRUE(empty.IsEmpty());
}

// Only the first unit may change, and only one for one: ß stays as it is, although title case
// would turn it into SS, and ǆ takes its title form.
TEST(SetSentenceCaseTest, FirstUnitOnly) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"hello world", "Hello world"},
      {"1st street", "1st street"},
      {"élan vital", "Élan vital"},
      {"ǆungla", "ǅungla"},
      {"ßa", "ßa"},
      {"Already", "Already"},
      {"", ""},
  };
  for (const auto& k : cases) {
    String s(k.text);
    s.SetSentenceCase();
    EXPECT_EQ(s.CreateUtf8String(), k.expected) << k.text;
  }
}

TEST(TransliterateTest, Languages) {
  // Cyrillic rules depend on the locale, and null gives the Russian result; Greek is converted
  // under the other locales too. Some letters are read in context: a word-initial Е gives Ye, зг
  // gives zgh and μπ gives b. Where one letter becomes several, its neighbours decide their case:
  // ЩУКА gives SHCHUKA but Щука gives Shchuka.
  struct Case {
    const char* text;
    const char* locale;
    const char* expected;
  } cases[] = {
      {"Москва", "ru", "Moskva"},
      {"Елена", nullptr, "Yelena"},
      {"ЩУКА", "ru_RU", "SHCHUKA"},
      {"Щука", "ru", "Shchuka"},
      {"Ёлка и ель", "ru", "Yolka i yel'"},
      {"улица Ленина, 5", "ru", "ulitsa Lenina, 5"},
      {"Café Москва", "ru", "Café Moskva"},
      {"Київ", "uk", "Kyiv"},
      {"Згурівка", "uk", "Zghurivka"},
      {"Ющенко", "uk", "Yushchenko"},
      {"Львів", "uk", "Lviv"},
      {"Мар'яна", "uk", "Mariana"},
      {"Єва Ґалаґан", "uk", "Yeva Galagan"},
      {"Αθήνα", "el", "Athīna"},
      {"ΑΘΗΝΑ", "el", "ATHĪNA"},
      {"Θεσσαλονίκη", "ru", "Thessaloníkī"},
      {"Ντίνος", "el", "Dínos"},
      {"μπαρ", "el", "bar"},
      {"άγγελος", "el", "ángelos"},
      {"Ευρώπη", "el", "Eurōpī"},
      {"Ύδρα", "el", "Ýdra"},
      {"Κέρκυρα Москва 5", "de", "Kérkyra  5"},  // Cyrillic disappears under other locales
  };
  for (const auto& k : cases) {
    String s(k.text);
    EXPECT_EQ(s.Transliterate(nullptr, k.locale), KErrorNone) << k.text;
    EXPECT_EQ(s.CreateUtf8String(), k.expected) << k.text << " (" << (k.locale ? k.locale : "null") << ")";
  }
}

TEST(TransliterateTest, FailuresLeaveTheTextUnchanged) {
  // The first text begins with letters that could be converted, so a conversion that stopped at
  // the Arabic part would show up as a half-changed string.
  struct Case {
    const char* text;
    const char* locale;
  } cases[] = {
      {"Москва القاهرة", "ru"},  // Arabic
      {"Київ", "ru"},            // a Ukrainian letter under Russian rules
      {"Тбилиси თბილისი", "uk"},
  };
  for (const auto& k : cases) {
    String s(k.text);
    EXPECT_EQ(s.Transliterate(nullptr, k.locale), KErrorNotTransliterable) << k.text;
    EXPECT_EQ(s.CreateUtf8String(), k.text);
  }
  const char16_t units[] = u"Москва";
  // The text could be converted under this locale, but a view cannot be written to, and it has an
  // error code of its own.
  Text view(units);
  EXPECT_EQ(view.Transliterate(nullptr, "ru"), KErrorTextUnmodifiable);
  EXPECT_EQ(view.CreateUtf8String(), "Москва");
}

}  // namespace
