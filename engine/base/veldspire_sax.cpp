// The XML event reader over expat.
#include "base/veldspire_sax.h"

#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <climits>
#include <cstring>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {
namespace Sax {

namespace {

// Namespace processing joins the URI and the local name with this.
constexpr char KNamespaceSeparator = '!';

// Entity expansion is bounded: past the activation threshold, output may be
// at most this many times the input (expat's own defaults, set explicitly so
// that they hold whatever the library's build).
constexpr float KMaximumAmplification = 100.0f;
constexpr unsigned long long KAmplificationActivationThreshold = 8 * 1024 * 1024;

// External entity references nested deeper than this fail. The parser
// itself refuses a reference to an entity it is still reading, and one text
// answers every reference, so no chain of references nests deeper than two
// levels today; the limit bounds the recursion should that ever change.
constexpr int KMaximumExternalEntityDepth = 16;

// A run of more than INT_MAX bytes is passed to the parser in pieces.
constexpr size_t KMaximumChunk = 1 << 30;

Text MakeText(const char16_t* units, size_t length) noexcept { return Text(units, length); }

// Splits a name made of a namespace URI, the separator and a local name.
void SplitName(const char16_t* units, size_t length, Text& uri, Text& localName) noexcept {
  // The loop stops at the first separator: "urn:a!b" stops at i = 5 and gives the URI "urn:a" and
  // the local name "b". Both results point into `units`, so they last only while that buffer stays
  // unchanged.
  for (size_t i = 0; i < length; ++i) {
    if (units[i] == KNamespaceSeparator) {
      uri = MakeText(units, i);
      localName = MakeText(units + i + 1, length - i - 1);
      return;
    }
  }
  // A name without a separator belongs to no namespace, so all of it becomes the local name and
  // the URI is empty.
  uri = Text();
  localName = MakeText(units, length);
}

// The error kind reported for an expat error number. Kinds above 26 have no
// message and would leave the range of XML codes (or land in another range),
// so the amplification limit is reported as "no memory" and the others as
// "syntax".
uint32_t ErrorKind(XML_Error error) noexcept {
  // This relies on expat's numbering: a number up to this constant, which is 26, passes through
  // unchanged, for example 7 for a mismatched tag.
  if (error <= XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING) return static_cast<uint32_t>(error);
  if (error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) return XML_ERROR_NO_MEMORY;
  return XML_ERROR_SYNTAX;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attributes

void TAttributes::GetUri(Text& out, size_t index) const {
  // Without namespace processing the stored name is a qualified name, so there is no URI to split
  // off; GetQName gives the name instead.
  if (!m_namespaces) {
    out = Text();
    return;
  }
  Text localName;
  // Each attribute owns four entries of m_spans: name start, name length, value start and value
  // length, so attribute 1 uses entries 4 to 7. The index is not checked here and must be below
  // Count().
  SplitName(m_units + m_spans[4 * index], m_spans[4 * index + 1], out, localName);
}

void TAttributes::GetLocalName(Text& out, size_t index) const {
  if (!m_namespaces) {
    out = Text();
    return;
  }
  Text uri;
  SplitName(m_units + m_spans[4 * index], m_spans[4 * index + 1], uri, out);
}

void TAttributes::GetQName(Text& out, size_t index) const {
  // The modes exclude each other: with namespace processing the qualified name is empty, and
  // without it the URI and the local name are.
  out = m_namespaces ? Text() : MakeText(m_units + m_spans[4 * index], m_spans[4 * index + 1]);
}

void TAttributes::GetValue(Text& out, size_t index) const {
  out = MakeText(m_units + m_spans[4 * index + 2], m_spans[4 * index + 3]);
}

// ---------------------------------------------------------------------------
// Callbacks from the parser

struct CXmlReader::Callbacks {
  // The cast holds because RegisterCallbacks sets the reader itself as the parser's user data.
  static CXmlReader& Reader(void* data) noexcept { return *static_cast<CXmlReader*>(data); }

  // Runs one handler event; a failure stops the parser and is thrown again
  // when the parser returns.
  template <typename F>
  static void Run(CXmlReader& reader, F&& event) noexcept {
    // Expat can still deliver a few callbacks after it has been told to stop, so events are
    // dropped once a failure is stored. Otherwise the handler would see events after its own
    // exception, and a second failure could replace the first.
    if (!reader.m_handler || reader.m_error) return;
    try {
      event(*reader.m_handler);
    } catch (...) {
      // An exception must not unwind through the parser's C code, so it is stored here and Parse
      // throws it again once XML_Parse has returned.
      reader.Fail(std::current_exception());
    }
  }

  // Converts a name and gives its three parts: URI, local name, qualified name.
  static void Names(CXmlReader& reader, size_t start, size_t length, Text& uri, Text& localName, Text& qName) {
    // The pointer is taken from the buffer at this moment, so call this only after the event's
    // last Convert: a later one may reallocate m_units and leave the views dangling.
    const char16_t* units = reader.m_units.data() + start;
    if (reader.m_features[KFeatureNamespaces]) {
      SplitName(units, length, uri, localName);
      qName = Text();
    } else {
      uri = Text();
      localName = Text();
      qName = MakeText(units, length);
    }
  }

  static void StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      // Every event reuses the buffer from its start, which ends the life of the views given to
      // the handler for the event before.
      reader.m_units.clear();
      reader.m_spans.clear();
      const size_t nameLength = reader.Convert(name);
      size_t count = 0;
      // Expat passes the attributes as alternating names and values, ended by a null name.
      for (const XML_Char** a = attributes; a[0]; a += 2, ++count) {
        const size_t nameStart = reader.m_units.size();
        // Offsets are stored and not pointers, because m_units may move while later names and
        // values are appended. Without namespace processing, <a id="7"> leaves the units "aid7", a
        // nameLength of 1 and the spans 1, 2, 3, 1.
        reader.m_spans.push_back(nameStart);
        reader.m_spans.push_back(reader.Convert(a[0]));
        const size_t valueStart = reader.m_units.size();
        reader.m_spans.push_back(valueStart);
        reader.m_spans.push_back(reader.Convert(a[1]));
      }
      Text uri;
      Text localName;
      Text qName;
      Names(reader, 0, nameLength, uri, localName, qName);
      // The list borrows both buffers, so it is built only now that they have stopped growing.
      const TAttributes list(reader.m_units.data(), reader.m_spans.data(), count,
                             reader.m_features[KFeatureNamespaces] != 0);
      handler.StartElement(uri, localName, qName, list);
    });
  }

  static void EndElement(void* data, const XML_Char* name) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      const size_t length = reader.Convert(name);
      Text uri;
      Text localName;
      Text qName;
      Names(reader, 0, length, uri, localName, qName);
      handler.EndElement(uri, localName, qName);
    });
  }

  static void CharacterData(void* data, const XML_Char* text, int length) {
    if (length <= 0) return;
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      const size_t n = reader.Convert(text, static_cast<size_t>(length));
      handler.Characters(MakeText(reader.m_units.data(), n));
    });
  }

  static void ProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      const size_t targetLength = reader.Convert(target);
      const size_t textLength = reader.Convert(text);
      // Both strings are converted before the pointer is read, since the second conversion may
      // move the buffer. The text begins right after the target, at targetLength.
      const char16_t* units = reader.m_units.data();
      handler.ProcessingInstruction(MakeText(units, targetLength), MakeText(units + targetLength, textLength));
    });
  }

  static void StartNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      // The default namespace has no prefix: expat passes null, Convert adds nothing, and the
      // handler gets an empty prefix.
      const size_t prefixLength = reader.Convert(prefix);
      const size_t uriLength = reader.Convert(uri);
      const char16_t* units = reader.m_units.data();
      handler.StartPrefixMapping(MakeText(units, prefixLength), MakeText(units + prefixLength, uriLength));
    });
  }

  static void EndNamespace(void* data, const XML_Char* prefix) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      const size_t length = reader.Convert(prefix);
      handler.EndPrefixMapping(MakeText(reader.m_units.data(), length));
    });
  }

  static void SkippedEntity(void* data, const XML_Char* name, int isParameterEntity) {
    CXmlReader& reader = Reader(data);
    Run(reader, [&](MContentHandler& handler) {
      reader.m_units.clear();
      const size_t length = reader.Convert(name);
      handler.SkippedEntity(MakeText(reader.m_units.data(), length), isParameterEntity != 0);
    });
  }

  // Every external entity reference is answered by the external DTD text, or
  // accepted with nothing read when there is none. Nothing is ever fetched
  // from the system or public identifier.
  static int ExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
    // This callback does not go through Run, so entities are read and checked for well-formedness
    // even when no handler is set.
    CXmlReader& reader = Reader(XML_GetUserData(parser));
    if (reader.m_error) return XML_STATUS_ERROR;
    if (!reader.m_externalDtd) return XML_STATUS_OK;
    if (reader.m_externalDepth >= KMaximumExternalEntityDepth) return XML_STATUS_ERROR;
    // The new parser inherits the handlers and the user data of the outer one, so events inside
    // the entity reach the same reader and the same content handler.
    XML_Parser entityParser = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (!entityParser) return XML_STATUS_ERROR;
    XML_Parser outer = reader.m_currentParser;
    // Fail stops whichever parser m_currentParser names. It has to be the nested one while that
    // one runs, and the outer one again afterwards; otherwise a handler failure inside the entity
    // would stop the wrong parser.
    reader.m_currentParser = entityParser;
    ++reader.m_externalDepth;
    // The text has to end with a zero byte. XML_Parse takes its length as an int, so a longer text
    // is refused below and not cut short by the cast.
    const size_t length = std::strlen(reader.m_externalDtd);
    const XML_Status status = length > size_t(INT_MAX)
                                  ? XML_STATUS_ERROR
                                  : XML_Parse(entityParser, reader.m_externalDtd, static_cast<int>(length), 1);
    --reader.m_externalDepth;
    reader.m_currentParser = outer;
    XML_ParserFree(entityParser);
    // An error status makes the outer parser fail too, which carries a failure up through each
    // nesting level to Parse.
    return status == XML_STATUS_OK && !reader.m_error ? XML_STATUS_OK : XML_STATUS_ERROR;
  }
};

// ---------------------------------------------------------------------------
// The reader

CXmlReader::CXmlReader() {
  // The parser starts without namespace processing, which matches the zeroed m_features.
  CreateParser(false);
  XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
}

CXmlReader::~CXmlReader() {
  if (m_parser) XML_ParserFree(m_parser);
}

void CXmlReader::CreateParser(bool namespaces) {
  // The new parser is created before the old one is freed, so when memory runs out the reader
  // keeps the parser it had.
  XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, KNamespaceSeparator) : XML_ParserCreate(nullptr);
  if (!parser) throw Result(KErrorNoMemory);
  if (m_parser) XML_ParserFree(m_parser);
  m_parser = parser;
  m_currentParser = parser;
  // The limits and the callbacks belong to one parser object, so each newly created parser needs
  // them set again.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, KMaximumAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, KAmplificationActivationThreshold);
  RegisterCallbacks();
}

void CXmlReader::RegisterCallbacks() noexcept {
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, Callbacks::StartElement, Callbacks::EndElement);
  XML_SetCharacterDataHandler(m_parser, Callbacks::CharacterData);
  XML_SetProcessingInstructionHandler(m_parser, Callbacks::ProcessingInstruction);
  XML_SetNamespaceDeclHandler(m_parser, Callbacks::StartNamespace, Callbacks::EndNamespace);
  XML_SetSkippedEntityHandler(m_parser, Callbacks::SkippedEntity);
  XML_SetExternalEntityRefHandler(m_parser, Callbacks::ExternalEntityRef);
}

void CXmlReader::SetFeature(TFeature feature, bool value) {
  switch (feature) {
    case KFeatureNamespaces:
      // Namespaces and namespace prefixes exclude each other: whichever is on must be switched off
      // before the other can be switched on.
      if (value && m_features[KFeatureNamespacePrefixes]) throw Result(KErrorXmlFeatureNotSupported);
      // The flag is stored only after the parser has been replaced, so a failed creation leaves
      // flag and parser in agreement. Setting the value it already has keeps the current parser.
      if (value != (m_features[KFeatureNamespaces] != 0)) CreateParser(value);
      m_features[KFeatureNamespaces] = value;
      return;
    case KFeatureNamespacePrefixes:
      if (value && m_features[KFeatureNamespaces]) throw Result(KErrorXmlFeatureNotSupported);
      m_features[KFeatureNamespacePrefixes] = value;
      return;
    case KFeatureValidation:
      // Validation can be switched off but not on, so its flag stays false.
      if (value) throw Result(KErrorXmlFeatureNotSupported);
      m_features[KFeatureValidation] = false;
      return;
    case KFeatureUseForeignDTD:
      // Expat refuses this once parsing has begun. The flag changes only after expat has accepted
      // the request.
      if (XML_UseForeignDTD(m_parser, value ? XML_TRUE : XML_FALSE) != XML_ERROR_NONE) {
        throw Result(KErrorXmlFeatureNotSupported);
      }
      m_features[KFeatureUseForeignDTD] = value;
      return;
  }
  // Reached only by a value outside the enumeration, since each case above returns or throws.
  throw Result(KErrorXmlFeatureNotSupported);
}

bool CXmlReader::Feature(TFeature feature) const noexcept {
  // A value outside the enumeration (a caller's cast) reads nothing.
  const int index = static_cast<int>(feature);
  return index >= 0 && index < 4 && m_features[index] != 0;
}

// All three positions come from m_parser, the document's own parser. While an external entity is
// being read they therefore give a place in the document and not in the entity's text.
int CXmlReader::ColumnNumber() const { return static_cast<int>(XML_GetCurrentColumnNumber(m_parser)); }
int CXmlReader::LineNumber() const { return static_cast<int>(XML_GetCurrentLineNumber(m_parser)); }
int CXmlReader::ByteIndex() const { return static_cast<int>(XML_GetCurrentByteIndex(m_parser)); }

void CXmlReader::Fail(std::exception_ptr error) noexcept {
  m_error = error;
  // XML_FALSE makes the stop final: the parser cannot be resumed, and the running XML_Parse
  // returns an error status.
  XML_StopParser(m_currentParser, XML_FALSE);
}

// Null counts as empty text and appends nothing.
size_t CXmlReader::Convert(const char* text) { return text ? Convert(text, std::strlen(text)) : 0; }

// The parser hands out well-formed UTF-8, so no byte needs checking here.
size_t CXmlReader::Convert(const char* text, size_t length) {
  const size_t start = m_units.size();
  // The byte count is always enough room: one to three UTF-8 bytes give one unit and four bytes
  // give two. The surplus is cut off at the end, and the return value is the number of units
  // appended.
  m_units.resize(start + length);
  char16_t* out = m_units.data() + start;
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = in + length;
  while (in < end) {
    const uint32_t b = *in;
    if (b < 0x80) {
      *out++ = static_cast<char16_t>(b);
      ++in;
      continue;
    }
    uint32_t c;
    if (b < 0xE0) {
      // Two bytes carry 5 + 6 bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      c = ((b & 0x1F) << 6) | (in[1] & 0x3F);
      in += 2;
    } else if (b < 0xF0) {
      // Three bytes carry 4 + 6 + 6 bits: E2 82 AC gives 0x20AC.
      c = ((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
      in += 3;
    } else {
      c = ((b & 0x07) << 18) | ((in[1] & 0x3F) << 12) | ((in[2] & 0x3F) << 6) | (in[3] & 0x3F);
      in += 4;
    }
    if (c < 0x10000) {
      *out++ = static_cast<char16_t>(c);
    } else {
      // Characters past 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600: its
      // upper bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  const size_t converted = static_cast<size_t>(out - (m_units.data() + start));
  m_units.resize(start + converted);
  return converted;
}

void CXmlReader::Parse(InputStream& stream, FileLocation* location) {
  // These two calls are made outside the parser, so an exception from the handler leaves Parse
  // directly and nothing has been read from the stream yet.
  if (m_handler) {
    m_handler->SetDocumentLocator(*this);
    m_handler->StartDocument();
  }
  m_error = nullptr;
  m_currentParser = m_parser;
  bool ok = true;
  for (;;) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    stream.Read(data, length);
    // Asked after Read, because this decides whether the bytes just obtained are the last ones.
    const bool atEnd = stream.AtEnd();
    // The body runs once even for an empty read, since the parser needs a final call to notice an
    // unfinished document.
    do {
      const size_t chunk = length < KMaximumChunk ? length : KMaximumChunk;
      // Only the last piece of the last run is final. A final run of 3 GiB goes in as three pieces
      // of 1 GiB, and just the third is marked.
      const bool final = atEnd && chunk == length;
      ok = XML_Parse(m_parser, reinterpret_cast<const char*>(data), static_cast<int>(chunk), final) == XML_STATUS_OK;
      data += chunk;
      length -= chunk;
    } while (ok && length > 0);
    // The stored exception is checked before the parser's status: a stopped parser also reports an
    // error, which would otherwise hide the handler's own. EndDocument is not called on this path.
    if (m_error) std::rethrow_exception(m_error);
    if (!ok || atEnd) break;
  }

  if (ok) {
    // A default FileLocation holds -1 in all three fields, so positions from an earlier failure do
    // not survive.
    if (location) *location = FileLocation{};
    if (m_handler) m_handler->EndDocument();
    RegisterCallbacks();
    return;
  }

  const uint32_t code =
      XmlErrorCode(ErrorKind(XML_GetErrorCode(m_parser)), static_cast<uint32_t>(XML_GetCurrentLineNumber(m_parser)),
                   static_cast<uint32_t>(XML_GetCurrentColumnNumber(m_parser)));
  if (location) {
    location->columnNumber = static_cast<int64_t>(XML_GetCurrentColumnNumber(m_parser));
    location->lineNumber = static_cast<int64_t>(XML_GetCurrentLineNumber(m_parser));
    location->byteIndex = static_cast<int64_t>(XML_GetCurrentByteIndex(m_parser));
  }
  // The handler gets EndDocument for a malformed document as well, before the error is thrown. If
  // EndDocument itself throws, that exception leaves Parse instead of the XML code.
  if (m_handler) m_handler->EndDocument();
  RegisterCallbacks();
  throw Result(code);
}

}  // namespace Sax
}  // namespace VeldspireCore
