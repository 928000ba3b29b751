/*
 * Records macro text from a sheet and replays it where it is referred to. ReadBody copies the
 * recorded bytes; Parse adds the end tag, fills in the parameters and runs the result through a
 * second XML reader, whose events go to the same style-sheet handler. Meanwhile the handler points
 * at the interpreter's reader and stream, and the destructor puts the saved ones back.
 */
#include "style/veldspire_macro.h"

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "style/veldspire_style_sheet_handler.h"

namespace VeldspireCore {

namespace {

// The end tag that completes a recorded macro.
constexpr char KMacroEndTag[] = "</macro>";

// The value of the attribute named `name`, "ref" excepted.
bool FindParameter(const Sax::MAttributes& attributes, const MString& name, Text& value) {
  Text qName;
  for (size_t i = 0; i < attributes.Count(); i++) {
    attributes.GetQName(qName, i);
    if (qName == "ref") continue;
    if (qName == name) {
      attributes.GetValue(value, i);
      return true;
    }
  }
  return false;
}

}  // namespace

void CMacro::ReadBody(InputStream& stream) {
  if (start < 0 || end < start) throw Result(KErrorStyleSheetElement);
  const size_t length = static_cast<size_t>(end - start);
  const int64_t noted = stream.Position();
  body.resize(length);
  size_t got = 0;
  try {
    stream.Seek(start);
    stream.ReadBytes(reinterpret_cast<uint8_t*>(body.data()), length, got);
  } catch (...) {
    stream.Seek(noted);
    throw;
  }
  // Done before the length check, so that a short read also leaves the stream where it was.
  stream.Seek(noted);
  if (got < length) throw Result(KErrorEndOfData);
}

void SubstituteMacroParameters(std::string& text, const Sax::MAttributes& attributes, size_t maxLength) {
  std::string out;
  size_t position = 0;  // the first byte of `text` not yet copied
  size_t scan = 0;
  for (;;) {
    const size_t open = text.find('~', scan);
    if (open == std::string::npos) break;
    const size_t close = text.find('~', open + 1);
    if (close == std::string::npos) break;
    const String name(text.data() + open + 1, close - open - 1);
    Text value;
    if (!FindParameter(attributes, name, value)) {
      // An unknown name stays as written, tildes included, because `position` does not move. With
      // only a="5" given, "~b~ ~a~" becomes "~b~ 5".
      scan = close + 1;
      continue;
    }
    out.append(text, position, open - position);
    AppendXmlText(out, value.CreateUtf8String());
    if (out.size() > maxLength) throw Result(KErrorStyleSheetElement);
    position = scan = close + 1;
  }
  if (position == 0) return;
  out.append(text, position, std::string::npos);
  if (out.size() > maxLength) throw Result(KErrorStyleSheetElement);
  text = std::move(out);
}

CMacroInterpreter::CMacroInterpreter(CStyleSheetHandler& handler)
    : m_handler(handler), m_savedReader(handler.Reader()), m_savedStream(handler.Stream()) {}

CMacroInterpreter::~CMacroInterpreter() { m_handler.SetReader(m_savedReader, m_savedStream); }

void CMacroInterpreter::Parse(CStyleSheetHandler& handler, const CMacro& macro, const Sax::MAttributes& attributes) {
  std::string text = macro.body;
  text += KMacroEndTag;
  // A single attribute can only be the "ref", which is no parameter, so there is nothing to
  // replace.
  if (attributes.Count() >= 2) SubstituteMacroParameters(text, attributes, handler.MacroExpansionRoom());
  handler.BeginMacroExpansion(text.size());
  // Ends the expansion on a throw as well. It is declared after BeginMacroExpansion, so a throw
  // from that call is not answered by an end, and before the interpreter, so the handler has its
  // own reader back first.
  struct TNesting {
    CStyleSheetHandler& handler;
    ~TNesting() { handler.EndMacroExpansion(); }
  } nesting{handler};

  CMacroInterpreter interpreter(handler);
  interpreter.m_reader.SetFeature(Sax::CXmlReader::KFeatureUseForeignDTD, true);
  // Must precede SetReader below, while the handler still returns the reader of the enclosing
  // text, whose DTD the macro text is to share.
  interpreter.m_reader.SetExternalDTD(handler.Reader().ExternalDTD());
  interpreter.m_reader.SetContentHandler(interpreter);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  handler.SetReader(interpreter.m_reader, stream);
  interpreter.m_reader.Parse(stream, nullptr);
}

void CMacroInterpreter::StartElement(const MString& namespaceUri, const MString& localName,
                                     const MString& qualifiedName, const Sax::MAttributes& attributes) {
  if (!m_started) {
    m_started = true;
    return;
  }
  m_handler.StartElement(namespaceUri, localName, qualifiedName, attributes);
}

void CMacroInterpreter::EndElement(const MString& namespaceUri, const MString& localName,
                                   const MString& qualifiedName) {
  m_handler.EndElement(namespaceUri, localName, qualifiedName);
}

}  // namespace VeldspireCore
