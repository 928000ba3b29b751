/*
 * Times character classification, case conversion, several kinds of comparison, query matching and
 * abbreviation. Inputs are built before the timed loops, mostly by repeating a short fragment
 * through Sample. Operations that change their text set it afresh from a constant source in each
 * pass, so that no pass works on the result of the one before. Abbreviation reports time alone;
 * the others also report items per second, an item being a character, a UTF-16 unit or a query.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "base/veldspire_char.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"

using namespace VeldspireCore;

namespace {

// A text of about n units made of repeated street-name fragments.
String Sample(const char* fragment, size_t n) {
  // Whole fragments are added until s holds at least n UTF-8 bytes, so the text can overshoot n in
  // bytes, while Cyrillic or Greek, at two bytes a letter, gives clearly fewer than n UTF-16
  // units.
  std::string s;
  while (s.size() < n) s += fragment;
  String text(s);
  return text;
}

void BM_CharCategory(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t bits = 0;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop; OR-ing the
    // categories keeps each call's result in use.
    for (int32_t c = 0; c <= 0xFFFF; c++) bits |= Char(c).Category();
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_CharCategory);

// Case conversion of a text copied into a fixed buffer, so that no
// allocation is measured: range(0) selects Latin, Cyrillic or Greek text.
void BM_SetCase(benchmark::State& state) {
  static const char* const fragments[] = {"Main Street, Café Zürich ", "Улица Ленина, дом ", "Οδός Αθηνάς "};
  const String source = Sample(fragments[state.range(0)], 500);
  const LetterCase letterCase = static_cast<LetterCase>(state.range(1));
  TextBuffer<1024> text;
  for (auto _ : state) {
    text.Set(source);
    text.SetCase(letterCase);
    benchmark::DoNotOptimize(text.Data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.Length()));
}
BENCHMARK(BM_SetCase)
    ->Args({0, int(LetterCase::Lower)})
    ->Args({0, int(LetterCase::Upper)})
    ->Args({0, int(LetterCase::Title)})
    ->Args({1, int(LetterCase::Upper)})
    ->Args({2, int(LetterCase::Title)});

// Two long texts equal under the method but for case, accents and
// punctuation, compared from their first difference on.
void BM_CompareLoose(benchmark::State& state) {
  const String a = Sample("St. John's Wood Road, Zürich ", 400);
  const String b = Sample("ST JOHNS WOOD ROAD ZURICH ", 400);
  for (auto _ : state) benchmark::DoNotOptimize(a.Compare(b, StringMatchMethod::Loose));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * a.Length()));
}
BENCHMARK(BM_CompareLoose);

void BM_CompareFoldCase(benchmark::State& state) {
  const String a = Sample("Motorway Junction ", 200);
  // The second text is held as UTF-8, so the comparison runs between UTF-16 units and UTF-8 bytes.
  const std::string b = Sample("MOTORWAY JUNCTION ", 200).CreateUtf8String();
  for (auto _ : state) benchmark::DoNotOptimize(a.CompareFoldCase(b.c_str(), b.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * a.Length()));
}
BENCHMARK(BM_CompareFoldCase);

// The edit-distance comparison over long texts with two edits.
void BM_FuzzyCompare(benchmark::State& state) {
  const String a = Sample("Kensington Gardens Square ", static_cast<size_t>(state.range(0)));
  String b(a);
  // Removes the unit at index 3, the first "s" of "Kensington". The cast selects the UTF-16
  // overload, as a bare nullptr would not tell it from the char one.
  b.Replace(3, 4, static_cast<const uint16_t*>(nullptr), 0);  // a deletion near the start
  const uint16_t x = 'x';
  b.Replace(b.Length() - 5, b.Length() - 4, &x, 1);  // a substitution near the end
  for (auto _ : state) {
    Utf16ToUtf32 ia(a), ib(b);
    benchmark::DoNotOptimize(MString::FuzzyCompare(ia, ib, 2));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * a.Length()));
}
BENCHMARK(BM_FuzzyCompare)->Arg(24)->Arg(400);

void BM_MatchType(benchmark::State& state) {
  const String text("St. John's Wood Road 10-20");
  const String queries[] = {String("johns wood"), String("st johns wood road 10-20"), String("Jhons Wood"),
                            String("14")};
  for (auto _ : state) {
    for (const String& query : queries) benchmark::DoNotOptimize(text.MatchType(query));
  }
  // The factor 4 is the number of queries matched in a pass and has to change with that array.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_MatchType);

void BM_Abbreviate(benchmark::State& state) {
  AbbreviationDictionary dictionary;
  const AbbreviationInfo* info = AbbreviationInfoForLocale("en");
  for (size_t k = 0; k < info->entryCount; k++) {
    const AbbreviationEntry& e = info->entries[k];
    dictionary.Add(String(e.longForm), String(e.shortForm), e.type);
  }
  const String source("North Lower Church Street of the Great Lake Road");
  // The source has 48 units, so it fits; a longer sample needs a larger buffer.
  TextBuffer<64> text;
  for (auto _ : state) {
    text.Set(source);
    text.Abbreviate(dictionary, false);
    benchmark::DoNotOptimize(text.Data());
  }
}
BENCHMARK(BM_Abbreviate);

}  // namespace
