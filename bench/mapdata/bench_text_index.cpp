// The VDM1 text index over a file of 1,000,000 objects with generated
// names: opening the index, id lookups (exact words, prefixes, fuzzy words
// of 5 and 9 units) and whole text searches that read the objects; and
// SQLite's FTS5 (unicode61 tokenizer, diacritics removed) answering the same
// word and prefix queries over the same names.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_text_index.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Measures word lookups over a million generated names in two engines: the text index of a VDM1
// file built in memory, and an FTS5 table in an in-memory SQLite database. Names() generates the
// names and their vocabulary, and both File() and Fts5() build from it. Each of these is built on
// first use and kept for the life of the process, so the first benchmark to need one pays for it
// before its timed loop. Queries are sampled from the vocabulary with a fixed seed, which gives
// both engines the same words in the same order and makes their "ids_per_query" counters
// comparable.
constexpr size_t KObjects = 1000000;
const char* const KIndexLayers[] = {"place", "road", "poi", "water"};
// All syllables are lower-case ASCII, which the capitalization in Names() relies on. They have two
// or three letters, so a word of up to three syllables is two to nine letters long.
const char* const KSyllables[] = {"al",  "ber", "cor", "dan", "el",  "fen", "gar", "hol", "is",  "jor", "kel", "lin",
                                  "mar", "nor", "os",  "pen", "qua", "ros", "sel", "tor", "ul",  "ven", "wil", "xan",
                                  "yor", "zel", "ash", "bro", "cas", "dor", "ew",  "fal", "gil", "ham", "ing", "ket",
                                  "lor", "mon", "nes", "ock", "por", "rid", "sta", "tun", "vel", "wor", "by",  "ton"};
const char* const KKinds[] = {"Street", "Road", "Lane", "Park", "Hill", "Green", "Close", "Way"};

// The generated names and their words, once per process.
struct TNames {
  std::vector<std::string> names;
  std::vector<std::string> words;  // the distinct words, lower case
};

// Joins one to three random syllables, such as "al" and "ber" to "alber". Different syllable
// sequences may spell the same word.
std::string Word(std::mt19937& random) {
  std::string word;
  const int syllables = 1 + int(random() % 3);
  for (int s = 0; s < syllables; s++) word += KSyllables[random() % std::size(KSyllables)];
  return word;
}

const TNames& Names() {
  static const TNames names = [] {
    TNames result;
    // The fixed seed, used with plain remainders rather than library distributions, gives the same
    // names in every run.
    std::mt19937 random(110);
    for (size_t i = 0; i < KObjects; i++) {
      std::string name;
      const int words = 1 + int(random() % 2);
      for (int w = 0; w < words; w++) {
        std::string word = Word(random);
        // Shifts the first letter from lower to upper case, 'b' to 'B' for example. This holds
        // only for letters from 'a' to 'z'.
        word[0] = char(word[0] - 'a' + 'A');
        name += (w ? " " : "") + word;
      }
      // About half of the names end in one of the eight kinds, as in "Alber Torvel Street", so
      // each kind occurs in roughly one name in sixteen and has far more hits than a typical
      // generated word.
      if (random() % 2) name += std::string(" ") + KKinds[random() % std::size(KKinds)];
      result.names.push_back(std::move(name));
    }
    for (const std::string& name : result.names) {
      size_t start = 0;
      while (start < name.size()) {
        // For the last word find() returns npos, which min() turns into the end of the name.
        // "Alber Street" gives 0 to 5 and then 6 to 12; start becomes 13 and the loop ends.
        size_t end = std::min(name.find(' ', start), name.size());
        std::string word = name.substr(start, end - start);
        std::transform(word.begin(), word.end(), word.begin(), [](char c) { return char(std::tolower(c)); });
        result.words.push_back(std::move(word));
        start = end + 1;
      }
    }
    // Sorting comes first because unique() drops only neighbouring duplicates. A kind such as
    // "street" is thus one vocabulary entry, as likely to be sampled as a rare word.
    std::sort(result.words.begin(), result.words.end());
    result.words.erase(std::unique(result.words.begin(), result.words.end()), result.words.end());
    return result;
  }();
  return names;
}

// The file: one point per name, spread over the layers, indexed by label.
const Vdm1File& File() {
  static const Vdm1File file = [] {
    const TNames& names = Names();
    Vdm1Writer writer;
    // The extent covers the range the point coordinates are drawn from, and is also passed to the
    // tree of each layer.
    writer.global->extent = VeldspireCore::Rect(0, 0, 32000000, 32000000);
    std::vector<std::vector<Vdm1Item>> items(std::size(KIndexLayers));
    Vdm1TextIndex index;
    std::mt19937 random(7);
    for (size_t i = 0; i < names.names.size(); i++) {
      Vdm1Object point = Vdm1ShapedObject(0, int32_t(random() % 32000000), int32_t(random() % 32000000), 1);
      point.attributes = names.names[i];
      // Names are dealt out to the four layers in turn, 250,000 to each.
      const size_t layer = i % std::size(KIndexLayers);
      items[layer].push_back(Vdm1MakeItem(int32_t(i), point));
      // The entry repeats the layer number and the object number i given to the item above. The
      // two must agree, or a hit in the index would lead to a different object.
      index.texts.push_back({layer, int32_t(i), 0, names.names[i], std::nullopt});
    }
    // Layers are written in the order of KIndexLayers, because the index entries refer to them by
    // their position in that array.
    for (size_t l = 0; l < std::size(KIndexLayers); l++) {
      Vdm1Layer layer;
      layer.name = KIndexLayers[l];
      layer.data = Vdm1BuildTree(std::move(items[l]), writer.global->extent, 64, true);
      writer.layers.push_back(std::move(layer));
    }
    writer.textIndex = std::move(index);
    return writer.Write();
  }();
  return file;
}

// A database over the file's bytes (its copies share them).
std::unique_ptr<CType1MapDataBase> OpenFile() {
  const Vdm1File& file = File();
  // The stream is given a pointer into the static file, whose bytes stay in place until the
  // process ends.
  return std::make_unique<CType1MapDataBase>(std::make_unique<MemoryInputStream>(file.bytes.data(), file.bytes.size()));
}

// Query words: a fixed sample of the vocabulary, of a given length when
// one is asked for, with one letter changed for the fuzzy lookups.
std::vector<std::string> Queries(size_t length, bool typo) {
  // Returns 256 words, possibly with repeats. A length of 0 accepts any word; otherwise words of
  // other lengths are drawn again, so the vocabulary must contain the length asked for or the loop
  // would not end.
  const TNames& names = Names();
  std::vector<std::string> queries;
  std::mt19937 random(3);
  while (queries.size() < 256) {
    std::string word = names.words[random() % names.words.size()];
    if (length && word.size() != length) continue;
    // Replaces the middle letter with 'q', or with 'x' where it already is 'q', so the result
    // always differs from the word drawn. "alber" becomes "alqer".
    if (typo) word[word.size() / 2] = word[word.size() / 2] == 'q' ? 'x' : 'q';
    queries.push_back(word);
  }
  return queries;
}

std::vector<std::string> Prefixes() {
  std::vector<std::string> prefixes = Queries(0, false);
  // Cuts each word to its first three letters; a two-letter word such as "al" stays whole. Several
  // words may give the same prefix.
  for (std::string& p : prefixes) p.resize(std::min<size_t>(p.size(), 3));
  return prefixes;
}

String Text(const std::string& text) { return String(text); }

// Ids of the names that hold the word as a whole word: those that end in it
// (an exact key) and those in which it is followed by a space (a prefix
// key), as FTS5 matches a token.
void WordIds(CType1TextIndex& index, const std::string& word, std::vector<uint64_t>& ids) {
  // Both lookups append to the caller's list, which is not cleared here; RunLookups empties it
  // before each query.
  const auto add = [&ids](uint64_t id) { ids.push_back(id); };
  index.FindObjectIds(add, Text(word), StringMatchMethod::Exact, nullptr, 0, nullptr);
  index.FindObjectIds(add, Text(word + " "), StringMatchMethod::Prefix, nullptr, 0, nullptr);
}

void BM_TextIndexOpen(benchmark::State& state) {
  const Vdm1File& file = File();
  const int64_t start = file.TablePosition(KTextIndexTable);
  MemoryInputStream stream(file.bytes.data(), file.bytes.size());
  size_t preloaded = 0;
  for (auto _ : state) {
    // Constructing an index reads from the stream and moves its position, so each iteration
    // returns to the start of the table.
    stream.Seek(start);
    CType1TextIndex index(stream, static_cast<int64_t>(file.bytes.size()), 0, TextIndexSearchTermFormat::LowerCase);
    preloaded = index.PreloadedNodeCount();
  }
  state.counters["preloaded_nodes"] = double(preloaded);
  state.counters["distinct_words"] = double(Names().words.size());
  // Counts the bytes from the start of the text index table to the end of the file, in units of
  // 1,000,000 bytes.
  state.counters["index_MB"] = double(file.bytes.size() - size_t(start)) / 1e6;
}
BENCHMARK(BM_TextIndexOpen)->Unit(benchmark::kMicrosecond);

// One lookup per iteration, the queries taken in turn.
void RunLookups(benchmark::State& state, const std::vector<std::string>& queries,
                const std::function<void(CType1TextIndex&, const std::string&, std::vector<uint64_t>&)>& lookup) {
  // The database is opened before the timed loop and must outlive the index reference taken from
  // it.
  std::unique_ptr<CType1MapDataBase> db = OpenFile();
  CType1TextIndex& index = *db->TextIndex();
  std::vector<uint64_t> ids;
  size_t q = 0;
  size_t found = 0;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so the cost of growing it falls mainly on the first
    // iterations.
    ids.clear();
    lookup(index, queries[q], ids);
    found += ids.size();
    benchmark::DoNotOptimize(ids.data());
    q = (q + 1) % queries.size();
  }
  state.counters["ids_per_query"] = double(found) / double(state.iterations());
}

// The kind chooses both the query words and the match method: 0 is a whole word, 4 a single exact
// lookup, 1 a prefix, 2 and 3 fuzzy words. The numbers come from the registrations below and must
// stay in step with them, since an unlisted kind lands in the default branch.
void BM_TextIndexLookup(benchmark::State& state, int kind) {
  switch (kind) {
    case 0:
      RunLookups(state, Queries(0, false), WordIds);
      break;
    case 4:
      RunLookups(state, Queries(0, false),
                 [](CType1TextIndex& index, const std::string& text, std::vector<uint64_t>& ids) {
                   index.FindObjectIds([&ids](uint64_t id) { ids.push_back(id); }, Text(text), StringMatchMethod::Exact,
                                       nullptr, 0, nullptr);
                 });
      break;
    case 1:
      RunLookups(state, Prefixes(), [](CType1TextIndex& index, const std::string& text, std::vector<uint64_t>& ids) {
        index.FindObjectIds([&ids](uint64_t id) { ids.push_back(id); }, Text(text), StringMatchMethod::Prefix, nullptr,
                            0, nullptr);
      });
      break;
    default:
      // Kind 2 asks for words of five letters and any other kind here for nine, the longest the
      // syllables can form. Each has one letter changed, so finding the word it came from takes a
      // match that tolerates an error.
      RunLookups(state, Queries(kind == 2 ? 5 : 9, true),
                 [](CType1TextIndex& index, const std::string& text, std::vector<uint64_t>& ids) {
                   index.FindObjectIds([&ids](uint64_t id) { ids.push_back(id); }, Text(text), StringMatchMethod::Fuzzy,
                                       nullptr, 0, nullptr);
                 });
      break;
  }
}
BENCHMARK_CAPTURE(BM_TextIndexLookup, exact_word, 0)->Unit(benchmark::kMicrosecond);
// One exact lookup: the names that end in the word (or are the word).
BENCHMARK_CAPTURE(BM_TextIndexLookup, exact, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TextIndexLookup, prefix, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TextIndexLookup, fuzzy_5, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TextIndexLookup, fuzzy_9, 3)->Unit(benchmark::kMicrosecond);

// FindText over every layer with a fold-case prefix, reading each object.
void BM_FindText(benchmark::State& state) {
  std::unique_ptr<CType1MapDataBase> db = OpenFile();
  const std::vector<std::string> queries = Queries(0, false);
  size_t q = 0;
  size_t found = 0;
  for (auto _ : state) {
    FindTextParam param;
    param.text = Text(queries[q]);
    // Case is folded because the queries are lower case while the names are capitalized: "alber"
    // has to find "Alber Street".
    param.method = StringMatchMethod(StringMatchMethodFlag::FoldCase, StringMatchMethodFlag::Prefix);
    // The time limit is set anew for each query, an hour ahead, so that it does not cut a search
    // short.
    db->FindText(
        [&found](std::unique_ptr<MapObject> object) {
          benchmark::DoNotOptimize(object.get());
          found++;
          return true;
        },
        param, std::chrono::system_clock::now() + std::chrono::hours(1));
    q = (q + 1) % queries.size();
  }
  state.counters["objects_per_query"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_FindText)->Unit(benchmark::kMicrosecond);

// The FTS5 table of the same names, rowid = name number.
sqlite3* Fts5() {
  // The table is filled on the first call and the connection stays open for both FTS5 benchmarks,
  // which therefore must not close it.
  static sqlite3* db = [] {
    sqlite3* handle = nullptr;
    if (sqlite3_open(":memory:", &handle) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    // Turns a failed statement into an exception carrying SQLite's message, so a half-built table
    // is not measured.
    const auto exec = [handle](const char* sql) {
      if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(handle));
    };
    // The unicode61 tokenizer folds case, so the lower-case queries match the capitalized names
    // here as well.
    exec("CREATE VIRTUAL TABLE names USING fts5(name, tokenize = 'unicode61 remove_diacritics 2')");
    // One transaction spans all the inserts; without it SQLite would commit each of the million
    // rows separately.
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO names(rowid, name) VALUES (?, ?)", -1, &insert, nullptr);
    const TNames& names = Names();
    for (size_t i = 0; i < names.names.size(); i++) {
      sqlite3_bind_int64(insert, 1, int64_t(i));
      // SQLITE_STATIC tells SQLite not to copy the text. That is valid because the names are in
      // static storage and do not change.
      sqlite3_bind_text(insert, 2, names.names[i].c_str(), int(names.names[i].size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    return handle;
  }();
  return db;
}

void BM_Fts5Lookup(benchmark::State& state, bool prefix) {
  sqlite3* db = Fts5();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM names WHERE names MATCH ?", -1, &query, nullptr);
  std::vector<std::string> queries = prefix ? Prefixes() : Queries(0, false);
  // Puts the words into FTS5 query syntax before the timed loop: "alb" becomes alb* for a prefix,
  // and a whole word is put in double quotes so that it is read as a plain string.
  for (std::string& q : queries) q = prefix ? q + "*" : "\"" + q + "\"";
  std::vector<int64_t> rows;
  size_t q = 0;
  size_t found = 0;
  for (auto _ : state) {
    rows.clear();
    // The text is bound without a copy, so the query strings must stay unchanged while the loop
    // runs.
    sqlite3_bind_text(query, 1, queries[q].c_str(), int(queries[q].size()), SQLITE_STATIC);
    while (sqlite3_step(query) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(query, 0));
    // Ends the finished query so that the next iteration can bind its word to the same prepared
    // statement.
    sqlite3_reset(query);
    found += rows.size();
    benchmark::DoNotOptimize(rows.data());
    q = (q + 1) % queries.size();
  }
  sqlite3_finalize(query);
  state.counters["ids_per_query"] = double(found) / double(state.iterations());
}
// These two cases use the same words and prefixes as exact_word and prefix of BM_TextIndexLookup,
// and are meant to be read beside them.
BENCHMARK_CAPTURE(BM_Fts5Lookup, exact_word, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Fts5Lookup, prefix, true)->Unit(benchmark::kMicrosecond);

}  // namespace
