// CConfigHandler: the reader of engine configuration documents. The root
// element "VeldspireConfig" holds "abbreviations" elements ("clear"="yes"
// empties the main abbreviation dictionary) with "abbrev" elements ("long",
// "short", "type" "start" or "end") that add abbreviations; every other
// element, attribute and text is ignored.
//
// The handler changes a dictionary of its caller's (CEngine::Configure
// gives it a copy of the engine's and installs it only when the whole
// document was read).
#pragma once

#include "base/veldspire_sax.h"

namespace VeldspireCore {

class AbbreviationDictionary;

class CConfigHandler final : public Sax::TDefaultHandler {
 public:
  explicit CConfigHandler(AbbreviationDictionary& dictionary) noexcept : m_dictionary(dictionary) {}

  void SetDocumentLocator(const Sax::MLocator& locator) override { m_locator = &locator; }
  // A nested root, and "abbreviations" outside the root or inside another,
  // throw KErrorCorrupt; a form longer than 65,535 units
  // KErrorInvalidArgument.
  void StartElement(const MString& uri, const MString& localName, const MString& qualifiedName,
                    const Sax::MAttributes& attributes) override;
  // An end tag of the root or of "abbreviations" without its start throws
  // KErrorCorrupt.
  void EndElement(const MString& uri, const MString& localName, const MString& qualifiedName) override;

  // Where the element that failed starts; -1 when none failed.
  const FileLocation& FailureLocation() const noexcept { return m_failure; }

 private:
  void Start(const MString& qualifiedName, const Sax::MAttributes& attributes);
  void End(const MString& qualifiedName);
  void RecordFailure() noexcept;

  AbbreviationDictionary& m_dictionary;
  const Sax::MLocator* m_locator = nullptr;
  bool m_insideRoot = false;
  bool m_insideAbbreviations = false;
  FileLocation m_failure;
};

}  // namespace VeldspireCore
