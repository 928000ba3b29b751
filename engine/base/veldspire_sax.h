// The XML event reader: feeds a stream to the XML parser and reports
// elements, attributes, text and the other events to a content handler, with
// names and text as UTF-16 views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

struct XML_ParserStruct;

namespace VeldspireCore {

class MString;
class Text;
class InputStream;

// Where a parse failed: column, line and byte index; -1 in all three after a
// successful parse.
struct FileLocation {
  int64_t columnNumber = -1;
  int64_t lineNumber = -1;
  int64_t byteIndex = -1;
};

namespace Sax {

// The parser's current position, valid while a handler operation runs.
class MLocator {
 public:
  virtual ~MLocator() = default;
  virtual int ColumnNumber() const = 0;
  virtual int LineNumber() const = 0;
  virtual int ByteIndex() const = 0;
};

// The attributes of one start tag, in document order. Each getter makes `out`
// a view of text owned by the reader, valid during the StartElement call.
class MAttributes {
 public:
  virtual size_t Count() const = 0;
  virtual void GetUri(Text& out, size_t index) const = 0;
  virtual void GetLocalName(Text& out, size_t index) const = 0;
  virtual void GetQName(Text& out, size_t index) const = 0;
  virtual void GetValue(Text& out, size_t index) const = 0;

 protected:
  ~MAttributes() = default;
};

// The events of a document. Texts are views valid during the call; a handler
// that keeps one copies it. One text node may arrive in several Characters
// calls.
class MContentHandler {
 public:
  virtual ~MContentHandler() = default;
  virtual void Characters(const MString& text) = 0;
  virtual void EndDocument() = 0;
  virtual void EndElement(const MString& uri, const MString& localName, const MString& qName) = 0;
  virtual void EndPrefixMapping(const MString& prefix) = 0;
  virtual void ProcessingInstruction(const MString& target, const MString& data) = 0;
  virtual void SetDocumentLocator(const MLocator& locator) = 0;
  virtual void SkippedEntity(const MString& name, bool isParameterEntity) = 0;
  virtual void StartDocument() = 0;
  virtual void StartElement(const MString& uri, const MString& localName, const MString& qName,
                            const MAttributes& attributes) = 0;
  virtual void StartPrefixMapping(const MString& prefix, const MString& uri) = 0;
};

// A handler that does nothing; handlers derive from it and override what they
// need.
class TDefaultHandler : public MContentHandler {
 public:
  void Characters(const MString&) override {}
  void EndDocument() override {}
  void EndElement(const MString&, const MString&, const MString&) override {}
  void EndPrefixMapping(const MString&) override {}
  void ProcessingInstruction(const MString&, const MString&) override {}
  void SetDocumentLocator(const MLocator&) override {}
  void SkippedEntity(const MString&, bool) override {}
  void StartDocument() override {}
  void StartElement(const MString&, const MString&, const MString&, const MAttributes&) override {}
  void StartPrefixMapping(const MString&, const MString&) override {}
};

// The attribute list of one start tag over the reader's converted names and
// values. Without namespace processing a name is a qualified name; with it a
// name is a namespace URI and a local name joined by '!'.
class TAttributes : public MAttributes {
 public:
  // `spans` holds a (start, length) pair of units for each name and each
  // value, alternately.
  TAttributes(const char16_t* units, const size_t* spans, size_t count, bool namespaces) noexcept
      : m_units(units), m_spans(spans), m_count(count), m_namespaces(namespaces) {}

  size_t Count() const override { return m_count; }
  void GetUri(Text& out, size_t index) const override;
  void GetLocalName(Text& out, size_t index) const override;
  void GetQName(Text& out, size_t index) const override;
  void GetValue(Text& out, size_t index) const override;

 private:
  const char16_t* m_units;
  const size_t* m_spans;
  size_t m_count;
  bool m_namespaces;
};

// The event reader. One reader parses one document: create it, set the
// handler, features and external DTD text, then call Parse once.
class CXmlReader : public MLocator {
 public:
  enum TFeature {
    // Element and attribute names are split into namespace URI and local
    // name. Every change replaces the parser.
    KFeatureNamespaces = 0,
    // Stored flags that the reader does not otherwise use.
    KFeatureNamespacePrefixes = 1,
    KFeatureValidation = 2,
    // The parser reads the external DTD text as the document's DTD even when
    // the document names none.
    KFeatureUseForeignDTD = 3
  };

  CXmlReader();
  ~CXmlReader() override;
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // The handler may be replaced during a parse; later events go to the new
  // one. Without a handler the reader only checks that the document is well
  // formed.
  void SetContentHandler(MContentHandler& handler) noexcept { m_handler = &handler; }
  // The handler that receives the events now, or null.
  MContentHandler* ContentHandler() const noexcept { return m_handler; }
  // Throws Result 62 for a request the reader or the parser refuses.
  void SetFeature(TFeature feature, bool value);
  bool Feature(TFeature feature) const noexcept;
  // The text that answers every external entity reference of the document;
  // the caller keeps it alive until parsing ends.
  void SetExternalDTD(const char* text) noexcept { m_externalDtd = text; }
  const char* ExternalDTD() const noexcept { return m_externalDtd; }

  // Parses the whole document. A malformed document throws its XML error
  // code, with the position in `location` when given; failures of the
  // stream and of the handler pass out unchanged.
  void Parse(InputStream& stream, FileLocation* location);

  int ColumnNumber() const override;
  int LineNumber() const override;
  int ByteIndex() const override;

 private:
  struct Callbacks;
  friend struct Callbacks;

  void CreateParser(bool namespaces);
  void RegisterCallbacks() noexcept;
  // Appends UTF-8 text to the conversion buffer and returns where it starts.
  size_t Convert(const char* text, size_t length);
  size_t Convert(const char* text);
  void Fail(std::exception_ptr error) noexcept;

  XML_ParserStruct* m_parser = nullptr;
  XML_ParserStruct* m_currentParser = nullptr;
  MContentHandler* m_handler = nullptr;
  uint8_t m_features[4] = {};
  const char* m_externalDtd = nullptr;
  int m_externalDepth = 0;
  std::exception_ptr m_error;
  // Reused between events so that converting names and text allocates only
  // while the buffers grow.
  std::vector<char16_t> m_units;
  std::vector<size_t> m_spans;
};

}  // namespace Sax
}  // namespace VeldspireCore
