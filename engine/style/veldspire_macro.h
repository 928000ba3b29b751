// Style-sheet macros: a macro element inside "defs" records a piece of the
// sheet under a name; a macro element elsewhere refers to it by "ref", and
// the recorded piece is then compiled as if it stood at the reference, with
// "~name~" in it replaced by the reference's attribute of that name.
#pragma once

#include <cstdint>
#include <string>

#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

class CStyleSheetHandler;
class InputStream;

// One macro recorded from a sheet.
class CMacro {
 public:
  // Copies the bytes from `start` to `end` out of the stream the definition
  // was read from, leaving the stream where it was. Throws KErrorEndOfData
  // when the stream holds fewer.
  void ReadBody(InputStream& stream);

  int64_t start = 0;  // byte offset of the macro's start tag in the text it was read from
  int64_t end = 0;    // byte offset of its end tag
  String name;        // the macro's id
  std::string body;   // the bytes from start to end
};

// Re-reads one macro and passes its content to the style-sheet handler.
class CMacroInterpreter final : public Sax::TDefaultHandler {
 public:
  // Expands one reference; `attributes` are those of the referring element.
  // The handler reads the expansion through the interpreter's reader and
  // stream, and gets its own back afterwards, also when the expansion fails.
  static void Parse(CStyleSheetHandler& handler, const CMacro& macro, const Sax::MAttributes& attributes);

  ~CMacroInterpreter() override;
  CMacroInterpreter(const CMacroInterpreter&) = delete;
  CMacroInterpreter& operator=(const CMacroInterpreter&) = delete;

  // Forward to the handler, except that the first start tag (the macro
  // element itself) is swallowed.
  void StartElement(const MString& namespaceUri, const MString& localName, const MString& qualifiedName,
                    const Sax::MAttributes& attributes) override;
  void EndElement(const MString& namespaceUri, const MString& localName, const MString& qualifiedName) override;

 private:
  explicit CMacroInterpreter(CStyleSheetHandler& handler);

  Sax::CXmlReader m_reader;
  CStyleSheetHandler& m_handler;
  Sax::CXmlReader& m_savedReader;
  InputStream& m_savedStream;
  bool m_started = false;
};

// Replaces each "~name~" in the macro text whose name is one of the
// attributes (other than "ref") by the attribute's value, escaped as XML
// text so that it cannot add markup. Throws KErrorXmlBase when the text
// would grow beyond `maxLength` bytes.
void SubstituteMacroParameters(std::string& text, const Sax::MAttributes& attributes, size_t maxLength);

}  // namespace VeldspireCore
