// Parses a document with the XML event reader, with the reader's features
// and external DTD text chosen by the input, and reads every event's texts
// and attributes through the handler interface.
//
// Input: feature flags, external DTD text (up to a NUL), document.
#include <cstdint>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

// Touches every unit of each text, so that views of freed or short buffers
// are caught, and checks the locator stays within the document.
class CheckingHandler : public Sax::TDefaultHandler {
 public:
  explicit CheckingHandler(size_t documentSize) : m_documentSize(documentSize) {}

  void SetDocumentLocator(const Sax::MLocator& locator) override { m_locator = &locator; }
  void Characters(const MString& text) override { Touch(text); }
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override {
    Touch(uri);
    Touch(localName);
    Touch(qName);
    for (size_t i = 0; i < attributes.Count(); i++) {
      Text text;
      attributes.GetUri(text, i);
      Touch(text);
      attributes.GetLocalName(text, i);
      Touch(text);
      attributes.GetQName(text, i);
      Touch(text);
      attributes.GetValue(text, i);
      Touch(text);
    }
    m_depth++;
  }
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override {
    Touch(uri);
    Touch(localName);
    Touch(qName);
    VELDSPIRE_FUZZ_CHECK(m_depth > 0);
    m_depth--;
  }
  void ProcessingInstruction(const MString& target, const MString& data) override {
    Touch(target);
    Touch(data);
  }
  void StartPrefixMapping(const MString& prefix, const MString& uri) override {
    Touch(prefix);
    Touch(uri);
  }
  void EndPrefixMapping(const MString& prefix) override { Touch(prefix); }
  void SkippedEntity(const MString& name, bool) override { Touch(name); }

 private:
  void Touch(const MString& text) {
    const size_t length = text.Length();
    const uint16_t* units = text.Data();
    for (size_t i = 0; i < length; i++) m_sum += units[i];
    if (m_locator) VELDSPIRE_FUZZ_CHECK(m_locator->ByteIndex() <= static_cast<int64_t>(m_documentSize));
  }

  size_t m_documentSize;
  const Sax::MLocator* m_locator = nullptr;
  uint32_t m_sum = 0;
  int m_depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.TakeByte();
  const std::string dtd = input.TakeUntil(0);
  MemoryInputStream stream(input.Data(), input.Size());
  CheckingHandler handler(input.Size());
  Sax::CXmlReader reader;
  try {
    reader.SetFeature(Sax::CXmlReader::KFeatureNamespaces, flags & 1);
    reader.SetFeature(Sax::CXmlReader::KFeatureUseForeignDTD, flags & 2);
    if (flags & 4) reader.SetExternalDTD(dtd.c_str());
    if (!(flags & 8)) reader.SetContentHandler(handler);
    FileLocation location;
    reader.Parse(stream, &location);
  } catch (const Result&) {
  }
  return 0;
}
