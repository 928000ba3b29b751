/*
 * Runs small XML documents through the reader and compares the events its content handler receives
 * with expected lists. A recorder turns each callback into a line of text, and a chunked stream
 * feeds the same bytes in short runs. Features, external DTD text and handler are set before
 * Parse, except where a test changes them from inside a callback. Failures leave Parse as a thrown
 * Result whose code packs kind, line and column, while an optional FileLocation receives the full
 * position. The later tests cover handlers that throw or are replaced, entity expansion limits,
 * external entities and the rules between features.
 */
#include "base/veldspire_sax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "support/veldspire_result_fixtures.h"

namespace VeldspireCore {
namespace {

using VeldspireTest::ErrorOf;

using Sax::CXmlReader;

// Hands out a text in runs of at most `runSize` bytes, so that names, text
// and multi-byte characters straddle runs.
class TChunkedStream : public InputStream {
 public:
  // The run size must be above 0, or StreamRead would never move on.
  TChunkedStream(std::string bytes, size_t runSize) : m_bytes(std::move(bytes)), m_run(runSize) {}
  void StreamRead(const uint8_t*& data, size_t& length) override {
    // Points into the stream's own bytes without a copy, so the run is valid as long as the stream
    // lives. At the end the run is empty.
    data = reinterpret_cast<const uint8_t*>(m_bytes.data()) + m_position;
    length = std::min(m_run, m_bytes.size() - m_position);
    m_position += length;
  }
  bool StreamEnd() const override { return m_position >= m_bytes.size(); }
  // The position must lie between 0 and the text size, because StreamRead subtracts it from the
  // size as an unsigned number.
  void StreamSeek(int64_t position) override { m_position = static_cast<size_t>(position); }
  int64_t StreamPosition() const override { return static_cast<int64_t>(m_position); }
  // The copy starts at the beginning, not at the current position.
  std::unique_ptr<InputStream> Copy() const override { return std::make_unique<TChunkedStream>(m_bytes, m_run); }
  int64_t StreamLength() const override { return static_cast<int64_t>(m_bytes.size()); }

 private:
  std::string m_bytes;
  size_t m_run;
  size_t m_position = 0;
};

// Records every event as a line of text; runs of character data are joined.
class TRecorder : public Sax::TDefaultHandler {
 public:
  std::vector<std::string> events;
  const Sax::MLocator* locator = nullptr;

  // Kept as an event of its own, so the tests can show that it comes before the start of the
  // document.
  void SetDocumentLocator(const Sax::MLocator& l) override {
    locator = &l;
    Add("locator");
  }
  void StartDocument() override { Add("start document"); }
  void EndDocument() override { Add("end document"); }
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override {
    std::string line = "start " + Names(uri, localName, qName);
    // Attributes are read by index, so they appear in the line in the order the reader holds them.
    for (size_t i = 0; i < attributes.Count(); ++i) {
      Text u;
      Text l;
      Text q;
      Text v;
      attributes.GetUri(u, i);
      attributes.GetLocalName(l, i);
      attributes.GetQName(q, i);
      attributes.GetValue(v, i);
      line += " " + Names(u, l, q) + "=" + v.CreateUtf8String();
    }
    Add(line);
  }
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override {
    Add("end " + Names(uri, localName, qName));
  }
  void Characters(const MString& text) override {
    EXPECT_FALSE(text.IsEmpty()) << "no empty runs of text";
    const std::string s = text.CreateUtf8String();
    // rfind with position 0 tests for a prefix. Text joins the previous line if that was text too;
    // an event in between starts a new one. The parser may split text anywhere, so without the
    // joining the expected lists would depend on the split.
    if (!events.empty() && events.back().rfind("text ", 0) == 0) {
      events.back() += s;
    } else {
      Add("text " + s);
    }
  }
  void ProcessingInstruction(const MString& target, const MString& data) override {
    Add("pi " + target.CreateUtf8String() + " " + data.CreateUtf8String());
  }
  void StartPrefixMapping(const MString& prefix, const MString& uri) override {
    Add("prefix " + prefix.CreateUtf8String() + "=" + uri.CreateUtf8String());
  }
  void EndPrefixMapping(const MString& prefix) override { Add("end prefix " + prefix.CreateUtf8String()); }
  void SkippedEntity(const MString& name, bool isParameterEntity) override {
    Add(std::string("skipped ") + (isParameterEntity ? "%" : "&") + name.CreateUtf8String());
  }

 private:
  // Gives (uri|local name|qualified name). Without namespace processing only the last part is
  // filled; with it the last part is empty.
  static std::string Names(const MString& uri, const MString& localName, const MString& qName) {
    return "(" + uri.CreateUtf8String() + "|" + localName.CreateUtf8String() + "|" + qName.CreateUtf8String() + ")";
  }
  void Add(std::string line) { events.push_back(std::move(line)); }
};

uint32_t XmlCode(uint32_t kind, uint32_t line, uint32_t column) { return XmlErrorCode(kind, line, column); }

// Parses a document held in memory; returns the thrown code, or 0.
uint32_t ParseText(CXmlReader& reader, const std::string& xml, FileLocation* location = nullptr) {
  // The stream reads the caller's string, which has to outlive the parse.
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return ErrorOf([&] { reader.Parse(stream, location); });
}

// For documents that must parse: a failure is reported together with the XML, and the events so
// far are still returned.
std::vector<std::string> EventsOf(const std::string& xml, bool namespaces = false) {
  CXmlReader reader;
  TRecorder recorder;
  if (namespaces) reader.SetFeature(CXmlReader::KFeatureNamespaces, true);
  reader.SetContentHandler(recorder);
  EXPECT_EQ(ParseText(reader, xml), KErrorNone) << xml;
  return recorder.events;
}

using Events = std::vector<std::string>;

// The XML declaration, the document type and the comment give no events. Character references, the
// entity and the CDATA section all end up in one joined text line. The entity is expanded in the
// attribute value too.
TEST(XmlReaderTest, ReportsEventsInOrder) {
  EXPECT_EQ(EventsOf("<x a=\"1\"/>"),
            (Events{"locator", "start document", "start (||x) (||a)=1", "end (||x)", "end document"}));

  const std::string document =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE map [<!ENTITY place \"Caf\xC3\xA9 &amp; Bar\">]>\n"
      "<map name='&place;' zoom=\"3\"><?render fast?>"
      "<item>a &lt; b &#x1F600; &place;<![CDATA[<raw>]]></item><!-- note --></map>";
  EXPECT_EQ(EventsOf(document),
            (Events{"locator", "start document", "start (||map) (||name)=Caf\xC3\xA9 & Bar (||zoom)=3",
                    "pi render fast", "start (||item)", "text a < b \xF0\x9F\x98\x80 Caf\xC3\xA9 & Bar<raw>",
                    "end (||item)", "end (||map)", "end document"}));
}

TEST(XmlReaderTest, RunsOfAnySizeGiveTheSameEvents) {
  const std::string document =
      "<root k=\"v\xC3\xA9\xE2\x82\xAC\">\xE5\x9C\xB0\xE5\x9B\xBE text \xF0\x9F\x98\x80<leaf/></root>";
  const Events whole = EventsOf(document);
  // Runs of 1, 2 and 3 bytes are shorter than the four-byte emoji, so it is split across reads
  // each time, as are names and tags.
  for (size_t run : {1u, 2u, 3u, 7u}) {
    CXmlReader reader;
    TRecorder recorder;
    reader.SetContentHandler(recorder);
    TChunkedStream stream(document, run);
    reader.Parse(stream, nullptr);
    EXPECT_EQ(recorder.events, whole) << "runs of " << run;
  }
}

TEST(XmlReaderTest, ConvertsOtherEncodingsToUtf16) {
  // The single byte E9 is U+00E9 in ISO-8859-1 and comes back from the recorder as the UTF-8 pair
  // C3 A9.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n v=\"\xE9\">\xFC</n>";
  EXPECT_EQ(EventsOf(latin1), (Events{"locator", "start document", "start (||n) (||v)=\xC3\xA9", "text \xC3\xBC",
                                      "end (||n)", "end document"}));
  CXmlReader reader;
  std::u16string seen;
  struct THandler : Sax::TDefaultHandler {
    std::u16string* out;
    // Appends, because the text may arrive in several calls.
    void Characters(const MString& text) override { *out += text.CreateUtf16String(); }
  } handler;
  // The pointer has no initial value and must be set before the parse starts.
  handler.out = &seen;
  reader.SetContentHandler(handler);
  EXPECT_EQ(ParseText(reader, "<t>\xF0\x9F\x98\x80&#x10FFFF;</t>"), KErrorNone);
  // U+10FFFF is the highest code point. Both characters lie above U+FFFF and so take two UTF-16
  // units each.
  EXPECT_EQ(seen, u"\U0001F600\U0010FFFF") << "surrogate pairs";
}

// Declarations turn into prefix events before the start of their element and are no longer listed
// as attributes. They end after the element, in reverse order. The default namespace applies to
// the element Placemark but not to the attribute "plain", whose URI stays empty.
TEST(XmlReaderTest, NamespaceProcessingSplitsNames) {
  const std::string document =
      "<k:kml xmlns:k=\"http://example.org/kml\" xmlns=\"urn:d\" k:id=\"7\" plain=\"p\"><Placemark/></k:kml>";
  EXPECT_EQ(EventsOf(document, true),
            (Events{"locator", "start document", "prefix k=http://example.org/kml", "prefix =urn:d",
                    "start (http://example.org/kml|kml|) (http://example.org/kml|id|)=7 (|plain|)=p",
                    "start (urn:d|Placemark|)", "end (urn:d|Placemark|)", "end (http://example.org/kml|kml|)",
                    "end prefix ", "end prefix k", "end document"}));
  // Index 2 is the first element, after the locator and the start of the document.
  EXPECT_EQ(EventsOf(document, false)[2],
            "start (||k:kml) (||xmlns:k)=http://example.org/kml (||xmlns)=urn:d "
            "(||k:id)=7 (||plain)=p")
      << "without namespace processing names stay whole";
}

// Lines count from 1 and columns from 0. In the tag mismatch the second line is "  <b></c></a>":
// the wrong end tag starts at column 5 and its name at 7, which is the reported place. The
// unclosed CDATA is reported at the end of the text, column 13.
TEST(XmlReaderTest, MalformedDocumentsGiveKindLineAndColumn) {
  struct Case {
    const char* name;
    const char* xml;
    uint32_t kind;
    int64_t line, column;
  };
  const Case cases[] = {
      {"tag mismatch", "<a>\n  <b></c></a>", 7, 2, 7},
      {"invalid token", "<a>\n<1/></a>", 4, 2, 1},
      {"unclosed token", "<a", 5, 1, 0},
      {"duplicate attribute", "<a x='1' x='2'/>", 8, 1, 9},
      {"junk after the element", "<a/><b/>", 9, 1, 4},
      {"undefined entity", "<a>&nope;</a>", 11, 1, 3},
      {"no elements", "  ", 3, 1, 2},
      {"unclosed CDATA", "<a><![CDATA[x", 20, 1, 13},
      {"unbound prefix, reported as syntax", "<p:a/>", 2, 1, 0},
      {"xml prefix bound elsewhere, reported as syntax", "<a xmlns:xml='urn:x'/>", 2, 1, 0},
  };
  for (const Case& c : cases) {
    CXmlReader reader;
    TRecorder recorder;
    reader.SetFeature(CXmlReader::KFeatureNamespaces, true);
    reader.SetContentHandler(recorder);
    // The position is given twice, packed in the code and in full here, and both must match the
    // row.
    FileLocation location;
    const uint32_t code = ParseText(reader, c.xml, &location);
    EXPECT_EQ(code, XmlCode(c.kind, uint32_t(c.line), uint32_t(c.column))) << c.name << ": " << ResultString(code);
    EXPECT_EQ(location.lineNumber, c.line) << c.name;
    EXPECT_EQ(location.columnNumber, c.column) << c.name;
    EXPECT_GE(location.byteIndex, 0) << c.name;
    // ASSERT leaves the test if nothing was recorded, since back() needs a non-empty vector.
    ASSERT_FALSE(recorder.events.empty()) << c.name;
    EXPECT_EQ(recorder.events.back(), "end document") << c.name << ": EndDocument comes before the throw";
  }
}

TEST(XmlReaderTest, LineNumbersBeyond65535AreMaskedInTheCodeOnly) {
  std::string document = "<a>";
  document.append(69999, '\n');
  document += "<b></a>";
  CXmlReader reader;
  FileLocation location;
  const uint32_t code = ParseText(reader, document, &location);
  EXPECT_EQ(code, XmlCode(7, 4464, 5));
  EXPECT_EQ(location.lineNumber, 70000);
  EXPECT_EQ(location.columnNumber, 5);
}

TEST(XmlReaderTest, EmptyFile) {
  // A file stream hands out an empty run at the end: the parser reports that
  // there are no elements.
  char path[] = "/tmp/veldspire_sax_empty_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The descriptor is not needed: the file exists now and the stream opens it by path.
  close(fd);
  {
    // The inner block ends the stream's life before the file is removed.
    SimpleFileInputStream stream(path, 65536);
    CXmlReader fileReader;
    FileLocation location;
    uint32_t code = 0;
    try {
      fileReader.Parse(stream, &location);
    } catch (const Result& r) {
      code = r.Code();
    }
    EXPECT_EQ(code, XmlCode(3, 1, 0));
    EXPECT_EQ(location.lineNumber, 1);
    EXPECT_EQ(location.columnNumber, 0);
  }
  std::remove(path);
}

TEST(XmlReaderTest, SuccessfulParseResetsTheLocation) {
  CXmlReader reader;
  // Starts with values other than -1, so the checks show that a successful parse writes all three
  // fields.
  FileLocation location{5, 6, 7};
  EXPECT_EQ(ParseText(reader, "<ok/>", &location), KErrorNone);
  EXPECT_EQ(location.columnNumber, -1);
  EXPECT_EQ(location.lineNumber, -1);
  EXPECT_EQ(location.byteIndex, -1);
}

TEST(XmlReaderTest, LocatorGivesThePositionDuringEvents) {
  struct THandler : Sax::TDefaultHandler {
    const Sax::MLocator* locator = nullptr;
    std::vector<std::string> positions;
    // Keeping a pointer works because the locator is handed over before the first element.
    void SetDocumentLocator(const Sax::MLocator& l) override { locator = &l; }
    void StartElement(const MString&, const MString&, const MString& qName, const Sax::MAttributes&) override {
      positions.push_back(qName.CreateUtf8String() + "@" + std::to_string(locator->LineNumber()) + ":" +
                          std::to_string(locator->ColumnNumber()) + "#" + std::to_string(locator->ByteIndex()));
    }
  } handler;
  CXmlReader reader;
  reader.SetContentHandler(handler);
  EXPECT_EQ(ParseText(reader, "<a>\n  <b/>\n<c/></a>"), KErrorNone);
  EXPECT_EQ(handler.positions, (std::vector<std::string>{"a@1:0#0", "b@2:2#6", "c@3:0#11"}));
}

TEST(XmlReaderTest, HandlerFailuresPassOutUnchanged) {
  struct THandler : TRecorder {
    void StartElement(const MString& uri, const MString& localName, const MString& qName,
                      const Sax::MAttributes& attributes) override {
      // Records first and throws afterwards, so the failing element is the last line in the list.
      TRecorder::StartElement(uri, localName, qName, attributes);
      if (qName == "bad") throw Result(KErrorXmlBase);
    }
  } handler;
  CXmlReader reader;
  reader.SetContentHandler(handler);
  FileLocation location;
  // The code comes back as thrown, with no line or column added to it.
  EXPECT_EQ(ParseText(reader, "<a><bad/><after/></a>", &location), KErrorXmlBase);
  // EndDocument is missing too, unlike in a malformed document, where it comes before the throw.
  EXPECT_EQ(handler.events.back(), "start (||bad)") << "no event follows the failure";

  struct TThrowsOther : Sax::TDefaultHandler {
    void Characters(const MString&) override { throw std::runtime_error("handler"); }
  } other;
  CXmlReader second;
  second.SetContentHandler(other);
  const std::string xml = "<a>text</a>";
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  // An exception that is not a Result keeps its type on the way through the parser, so Parse is
  // called directly here.
  EXPECT_THROW(second.Parse(stream, nullptr), std::runtime_error);
}

// The new handler takes over with the very next event, in the middle of the document. It gets
// neither the locator nor the start of the document, as both have already gone to the first one.
// The end of "a" reaches the second handler although the first saw its start.
TEST(XmlReaderTest, ReplacedHandlerTakesTheLaterEvents) {
  TRecorder second;
  struct TFirst : TRecorder {
    CXmlReader* reader = nullptr;
    TRecorder* next = nullptr;
    void StartElement(const MString& uri, const MString& localName, const MString& qName,
                      const Sax::MAttributes& attributes) override {
      TRecorder::StartElement(uri, localName, qName, attributes);
      reader->SetContentHandler(*next);
    }
  } first;
  CXmlReader reader;
  // Both pointers are null until set here, and the callback uses them without a check.
  first.reader = &reader;
  first.next = &second;
  reader.SetContentHandler(first);
  EXPECT_EQ(ParseText(reader, "<a><b/></a>"), KErrorNone);
  EXPECT_EQ(first.events, (Events{"locator", "start document", "start (||a)"}));
  EXPECT_EQ(second.events, (Events{"start (||b)", "end (||b)", "end (||a)", "end document"}));
}

TEST(XmlReaderTest, EntityExpansionIsBounded) {
  // "Billion laughs": ten levels of ten references expand to 10^9 copies.
  std::string document = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  // Each entity refers ten times to the one before it. lol1 stands for 10 copies of "lol" and lol9
  // for 10^9, or 3 * 10^9 characters out of a very short document.
  for (int i = 1; i <= 9; ++i) {
    document += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) document += "&lol" + std::to_string(i - 1) + ";";
    document += "\">";
  }
  document += "]><lolz>&lol9;</lolz>";
  struct TCounter : Sax::TDefaultHandler {
    size_t units = 0;
    // Counts without storing, so the test itself stays small however much text arrives.
    void Characters(const MString& text) override { units += text.Length(); }
  } counter;
  CXmlReader reader;
  reader.SetContentHandler(counter);
  const uint32_t code = ParseText(reader, document);
  // The mask drops line and column, since the place where the limit strikes is not part of the
  // check.
  EXPECT_EQ(code & 0xFF000000u, XmlCode(1, 0, 0)) << "reported as running out of memory: " << ResultString(code);
  EXPECT_LT(counter.units, 100u * 1000 * 1000) << "stopped long before the full expansion";

  // The same in an attribute value.
  std::string attribute = document;
  // Swaps the body for one that has the reference in an attribute; the declarations stay the same.
  attribute.replace(attribute.find("<lolz>&lol9;</lolz>"), std::string::npos, "<lolz a=\"&lol9;\"/>");
  CXmlReader attributeReader;
  EXPECT_EQ(ParseText(attributeReader, attribute) & 0xFF000000u, XmlCode(1, 0, 0));
}

// The declared entity "secret" expands to nothing and gives no event. In the second document &x;
// is not declared, but the unread external part might declare it, so it is reported as skipped and
// not as an undefined entity.
TEST(XmlReaderTest, ExternalEntitiesReadOnlyTheExternalDtdText) {
  // Without external DTD text, an external reference is accepted and
  // nothing is read: no file named by a system identifier is opened.
  EXPECT_EQ(EventsOf("<!DOCTYPE r [<!ENTITY secret SYSTEM \"/etc/passwd\">]><r>&secret;</r>"),
            (Events{"locator", "start document", "start (||r)", "end (||r)", "end document"}));
  EXPECT_EQ(EventsOf("<!DOCTYPE r SYSTEM \"/etc/passwd\"><r>&x;</r>"),
            (Events{"locator", "start document", "start (||r)", "skipped &x", "end (||r)", "end document"}));

  // With the foreign DTD switched on, the external DTD text declares
  // entities for a document without a document type declaration.
  const char* dtd = "<!ENTITY colour \"#ff0000\"><!ENTITY width \"2.5\">";
  {
    CXmlReader reader;
    TRecorder recorder;
    reader.SetContentHandler(recorder);
    // Has to be set before Parse, as the last part of FeatureRules shows.
    reader.SetFeature(CXmlReader::KFeatureUseForeignDTD, true);
    reader.SetExternalDTD(dtd);
    EXPECT_EQ(reader.ExternalDTD(), dtd);
    EXPECT_EQ(ParseText(reader, "<line colour=\"&colour;\">&width;</line>"), KErrorNone);
    EXPECT_EQ(recorder.events, (Events{"locator", "start document", "start (||line) (||colour)=#ff0000", "text 2.5",
                                       "end (||line)", "end document"}));
  }
  {
    // Every external reference is answered by the same text.
    CXmlReader reader;
    TRecorder recorder;
    reader.SetContentHandler(recorder);
    // No foreign DTD here: the document names an external one itself, and the text set here is
    // read in its place. The address is not opened.
    reader.SetExternalDTD(dtd);
    EXPECT_EQ(ParseText(reader, "<!DOCTYPE s SYSTEM \"http://example.org/any.dtd\"><s>&colour;</s>"), KErrorNone);
    // Index 3 follows the locator, the start of the document and the start of "s".
    EXPECT_EQ(recorder.events[3], "text #ff0000");
  }
  {
    // A DTD text that refers to itself again fails instead of recursing:
    // the parser refuses a reference to the entity it is reading, and the
    // document fails as an external entity that could not be handled, at
    // the start of the foreign DTD.
    CXmlReader reader;
    reader.SetFeature(CXmlReader::KFeatureUseForeignDTD, true);
    // Declares an external parameter entity and uses it at once. As the reference is answered with
    // this same text, it would start over without end.
    reader.SetExternalDTD("<!ENTITY % again SYSTEM \"x\">%again;");
    const uint32_t code = ParseText(reader, "<s/>");
    EXPECT_EQ(code, XmlCode(21, 1, 0)) << ResultString(code);
  }
  {
    // The same for an entity in the content: its text is read once, and its
    // reference to itself fails the document at the outer reference.
    struct TCounter : Sax::TDefaultHandler {
      std::string text;
      void Characters(const MString& run) override { text += run.CreateUtf8String(); }
    } counter;
    CXmlReader reader;
    reader.SetContentHandler(counter);
    // Served as the content of "deeper", this gives an "x" and then refers to "deeper" again.
    reader.SetExternalDTD("x&deeper;");
    const uint32_t code = ParseText(reader, "<!DOCTYPE s [<!ENTITY deeper SYSTEM \"d\">]><s>&deeper;</s>");
    // The document type takes 42 characters and "<s>" three more, so the outer reference stands at
    // column 45.
    EXPECT_EQ(code, XmlCode(21, 1, 45)) << ResultString(code);
    EXPECT_EQ(counter.text, "x");
  }
  {
    // A malformed DTD text fails the document.
    CXmlReader reader;
    reader.SetFeature(CXmlReader::KFeatureUseForeignDTD, true);
    reader.SetExternalDTD("<!ENTITY broken");
    const uint32_t code = ParseText(reader, "<s/>");
    // Compares the top byte alone: kind 21, the same as for the self-reference, with the position
    // left out.
    EXPECT_EQ(code >> 24, (KErrorXmlBase >> 24) + 21u) << ResultString(code);
  }
}

TEST(XmlReaderTest, FeatureRules) {
  const uint32_t refused = KErrorXmlFeatureNotSupported;
  // Returns the code, and not just whether something was thrown, so that a failure for another
  // reason is told apart from a refusal.
  auto codeOf = [](auto&& f) -> uint32_t {
    try {
      f();
    } catch (const Result& r) {
      return r.Code();
    }
    return KErrorNone;
  };
  {
    CXmlReader reader;
    EXPECT_EQ(codeOf([&] { reader.SetFeature(CXmlReader::KFeatureValidation, true); }), refused);
    // Switching off what cannot be switched on is accepted, so setting all features to false does
    // not fail here.
    EXPECT_EQ(codeOf([&] { reader.SetFeature(CXmlReader::KFeatureValidation, false); }), KErrorNone);
    EXPECT_FALSE(reader.Feature(CXmlReader::KFeatureValidation));
  }
  {
    CXmlReader reader;
    // This feature and namespace processing exclude each other, in whichever order they are
    // requested. The one set first stays.
    reader.SetFeature(CXmlReader::KFeatureNamespacePrefixes, true);
    EXPECT_EQ(codeOf([&] { reader.SetFeature(CXmlReader::KFeatureNamespaces, true); }), refused);
    EXPECT_FALSE(reader.Feature(CXmlReader::KFeatureNamespaces)) << "a refused request changes nothing";
    EXPECT_TRUE(reader.Feature(CXmlReader::KFeatureNamespacePrefixes));
  }
  {
    CXmlReader reader;
    reader.SetFeature(CXmlReader::KFeatureNamespaces, true);
    EXPECT_EQ(codeOf([&] { reader.SetFeature(CXmlReader::KFeatureNamespacePrefixes, true); }), refused);
    EXPECT_TRUE(reader.Feature(CXmlReader::KFeatureNamespaces));
    // After the refused request the other feature can still be switched off, and the parse below
    // shows that this takes effect: "p:a" stays whole.
    reader.SetFeature(CXmlReader::KFeatureNamespaces, false);
    TRecorder recorder;
    reader.SetContentHandler(recorder);
    EXPECT_EQ(ParseText(reader, "<p:a xmlns:p=\"u\"/>"), KErrorNone);
    EXPECT_EQ(recorder.events[2], "start (||p:a) (||xmlns:p)=u") << "namespace processing is off again";
  }
  {
    // The foreign DTD cannot be switched once parsing has begun.
    struct THandler : Sax::TDefaultHandler {
      CXmlReader* reader = nullptr;
      void StartElement(const MString&, const MString&, const MString&, const Sax::MAttributes&) override {
        // Throws inside the callback. The refusal passes out through Parse like other handler
        // failures, which is how its code reaches the check.
        reader->SetFeature(CXmlReader::KFeatureUseForeignDTD, true);
      }
    } handler;
    CXmlReader reader;
    handler.reader = &reader;
    reader.SetContentHandler(handler);
    EXPECT_EQ(ParseText(reader, "<a/>"), refused);
    // The refusal leaves the feature as it was.
    EXPECT_FALSE(reader.Feature(CXmlReader::KFeatureUseForeignDTD));
  }
}

}  // namespace
}  // namespace VeldspireCore
