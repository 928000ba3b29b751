// CEngine: the abbreviation dictionaries, the case words and the
// configuration file; CConfigHandler.
#include "framework/veldspire_engine_config.h"

#include <iterator>
#include <utility>

#include "base/veldspire_char.h"
#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "framework/veldspire_engine.h"

namespace VeldspireCore {

namespace {

// The locales whose built-in tables every engine starts with, in order.
constexpr const char* KStandardLocales[] = {"en", "es", "fr", "de", "ca", "da", "se"};

// The buffer of the stream a configuration file is read through.
constexpr size_t KConfigBufferSize = 65536;

// What every engine starts with: the main dictionary and the case words of
// the standard locales, and the notice dictionary.
struct TStandardDictionaries {
  TStandardDictionaries() {
    CEngine::PopulateDictionariesStandard(abbreviations, caseWords);
    noticeAbbreviations.Add(String("OpenStreetMap"), String("OSM"), AbbreviationType::Any);
  }

  AbbreviationDictionary abbreviations;
  AbbreviationDictionary noticeAbbreviations;
  std::map<String, int> caseWords;
};

// Made by the first engine (the first of several threads makes it, the
// others wait) and never changed: engines' dictionaries share its entries
// until they change, and their case words are its own. Never freed: every
// engine, and every map made on one, points at its case words, and an
// engine may outlive the static objects at exit.
const TStandardDictionaries& StandardDictionaries() {
  static const TStandardDictionaries* const standard = new TStandardDictionaries();
  return *standard;
}

}  // namespace

// ---- Dictionaries ----

void CEngine::PopulateDictionaries(const AbbreviationInfo& info, AbbreviationDictionary& dictionary,
                                   std::map<String, int>& caseWords) {
  for (size_t i = 0; i < info.entryCount; i++) {
    const AbbreviationEntry& entry = info.entries[i];
    dictionary.Add(String(entry.longForm), String(entry.shortForm), entry.type);
  }
  for (size_t i = 0; i < info.lowerTitleCaseWordCount; i++) {
    String word(info.lowerTitleCaseWords[i]);
    caseWords.emplace(word, 1);
    word.SetCase(LetterCase::Upper);
    caseWords.emplace(std::move(word), 1);
  }
  for (size_t i = 0; i < info.upperTitleCaseWordCount; i++)
    caseWords.insert_or_assign(String(info.upperTitleCaseWords[i]), 2);
}

void CEngine::PopulateDictionariesStandard(AbbreviationDictionary& dictionary, std::map<String, int>& caseWords) {
  for (const char* locale : KStandardLocales) {
    if (const AbbreviationInfo* info = AbbreviationInfoForLocale(locale))
      PopulateDictionaries(*info, dictionary, caseWords);
  }
}

void CEngine::UseStandardDictionaries() {
  const TStandardDictionaries& standard = StandardDictionaries();
  m_abbreviations = standard.abbreviations;
  m_noticeAbbreviations = standard.noticeAbbreviations;
  m_caseWords = &standard.caseWords;
}

void CEngine::ClearAbbreviations() { m_abbreviations = AbbreviationDictionary(); }

void CEngine::AddAbbreviation(const String& longForm, const String& shortForm, AbbreviationType type) {
  m_abbreviations.Add(longForm, shortForm, type);
}

void CEngine::CopyDictionaries(const CEngine& other) {
  m_abbreviations = other.m_abbreviations;
  m_noticeAbbreviations = other.m_noticeAbbreviations;
  m_caseWords = other.m_caseWords;
}

// ---- Configuration ----

void CEngine::Configure(InputStream& stream, FileLocation* location) {
  if (location) *location = FileLocation();
  // The document changes a copy, installed only when it was read whole: a
  // document that fails half-way (after emptying the dictionary, say)
  // leaves the engine as it was.
  AbbreviationDictionary staged = m_abbreviations;
  CConfigHandler handler(staged);
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  FileLocation parsed;
  try {
    reader.Parse(stream, &parsed);
  } catch (const Result&) {
    // The reader gives the position of a malformed document, the handler
    // that of the element it refused.
    if (parsed.lineNumber < 0) parsed = handler.FailureLocation();
    if (location) *location = parsed;
    throw;
  }
  m_abbreviations = std::move(staged);
}

void CEngine::Configure(const String& fileName, FileLocation* location) {
  if (location) *location = FileLocation();
  SimpleFileInputStream stream(fileName.CreateUtf8String(), KConfigBufferSize);
  Configure(stream, location);
}

// ---- CConfigHandler ----

void CConfigHandler::StartElement(const MString&, const MString&, const MString& qualifiedName,
                                  const Sax::MAttributes& attributes) {
  try {
    Start(qualifiedName, attributes);
  } catch (...) {
    RecordFailure();
    throw;
  }
}

void CConfigHandler::EndElement(const MString&, const MString&, const MString& qualifiedName) {
  try {
    End(qualifiedName);
  } catch (...) {
    RecordFailure();
    throw;
  }
}

void CConfigHandler::Start(const MString& qualifiedName, const Sax::MAttributes& attributes) {
  if (qualifiedName == "VeldspireConfig") {
    if (m_insideRoot) throw Result(KErrorCorrupt);
    m_insideRoot = true;
    return;
  }
  if (qualifiedName == "abbreviations") {
    if (!m_insideRoot || m_insideAbbreviations) throw Result(KErrorCorrupt);
    m_insideAbbreviations = true;
    Text name;
    Text value;
    for (size_t i = 0; i < attributes.Count(); i++) {
      attributes.GetQName(name, i);
      if (!(name == "clear")) continue;
      attributes.GetValue(value, i);
      if (value == "yes") m_dictionary = AbbreviationDictionary();
    }
    return;
  }
  if (qualifiedName == "abbrev") {
    String longForm;
    String shortForm;
    AbbreviationType type = AbbreviationType::Any;
    Text name;
    Text value;
    for (size_t i = 0; i < attributes.Count(); i++) {
      attributes.GetQName(name, i);
      attributes.GetValue(value, i);
      if (name == "long") {
        longForm.Set(value);
      } else if (name == "short") {
        shortForm.Set(value);
      } else if (name == "type") {
        if (value == "start") type = AbbreviationType::First;
        if (value == "end") type = AbbreviationType::Last;
      }
    }
    if (shortForm.Length() < longForm.Length()) m_dictionary.Add(longForm, shortForm, type);
  }
}

void CConfigHandler::End(const MString& qualifiedName) {
  if (qualifiedName == "VeldspireConfig") {
    if (!m_insideRoot) throw Result(KErrorCorrupt);
    m_insideRoot = false;
  } else if (qualifiedName == "abbreviations") {
    if (!m_insideAbbreviations) throw Result(KErrorCorrupt);
    m_insideAbbreviations = false;
  }
}

void CConfigHandler::RecordFailure() noexcept {
  if (m_locator) m_failure = FileLocation{m_locator->ColumnNumber(), m_locator->LineNumber(), m_locator->ByteIndex()};
}

}  // namespace VeldspireCore
