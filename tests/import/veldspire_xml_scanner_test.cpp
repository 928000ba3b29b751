// The one-pass XML reader against RapidXML's own parse with default flags:
// on hand-picked texts and on thousands of damaged copies of a GPX text, both
// accept the same texts with the same elements, attributes, character data
// and CDATA, and refuse the same texts at the same place.
#include "import/veldspire_xml_scanner.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

using namespace VeldspireCore;

namespace {

// What a read gives: the events in order, or where it failed.
struct TXmlReading {
  // Stays false for both ways of failing, a malformed text and one that nests too deeply.
  bool read = false;
  // The failure is kept as an offset from the start of the text, because the two readers work on
  // different buffers and their pointers cannot be compared. It stays -1 when the text was read,
  // and also when the scanner gave up on depth.
  std::ptrdiff_t where = -1;
  std::string events;
};

// Receives the scanner's callbacks and writes them in the notation that Walk uses, so that two
// readings compare as plain strings. It holds only a reference, so the string must outlive the
// recorder.
class TEventRecorder {
 public:
  explicit TEventRecorder(std::string& events) : m_events(events) {}
  void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) {
    m_events += "<" + std::string(name);
    for (size_t i = 0; i < count; i++) {
      m_events += " " + std::string(attributes[i].name) + "=[";
      // The value arrives as an undecoded range with a flag for references. It is decoded here
      // because RapidXML hands out attribute values already decoded.
      AppendXmlText(attributes[i].value, attributes[i].valueEnd, attributes[i].references, m_events);
      m_events += "]";
    }
    m_events += ">";
  }
  // The mark carries no name, as in Walk, so "<a/>" and "<a></a>" both record "<a></>".
  void EndElement() { m_events += "</>"; }
  void Text(const char* begin, const char* end, bool references) {
    m_events += "T[";
    AppendXmlText(begin, end, references, m_events);
    m_events += "]";
  }
  void CData(const char* begin, const char* end) { m_events += "C[" + std::string(begin, end) + "]"; }

 private:
  std::string& m_events;
};

// The limit of 100000 levels is far above the nesting of the texts compared here, so depth does
// not cause a difference from RapidXML. Events recorded before a failure stay in the reading, but
// ExpectSameReading compares events only for texts that were read.
TXmlReading Scanned(const std::string& text) {
  TXmlReading reading;
  TEventRecorder recorder(reading.events);
  const TXmlScanResult result = ScanXml(text.c_str(), recorder, 100000);
  reading.read = result.status == TXmlScanResult::Status::Read;
  if (result.status == TXmlScanResult::Status::Malformed) reading.where = result.where - text.c_str();
  return reading;
}

// Visits the tree in document order and calls itself for each element, so its stack use grows with
// the nesting, unlike the scanner's.
void Walk(const rapidxml::xml_node<char>& node, std::string& events) {
  for (const rapidxml::xml_node<char>* child = node.first_node(); child; child = child->next_sibling()) {
    // The size is needed because "&#0;" decodes to a zero character inside the value, where a C
    // string would end.
    const std::string value(child->value(), child->value_size());
    switch (child->type()) {
      case rapidxml::node_element:
        events += "<" + std::string(child->name(), child->name_size());
        for (const rapidxml::xml_attribute<char>* a = child->first_attribute(); a; a = a->next_attribute())
          events +=
              " " + std::string(a->name(), a->name_size()) + "=[" + std::string(a->value(), a->value_size()) + "]";
        events += ">";
        Walk(*child, events);
        events += "</>";
        break;
      case rapidxml::node_data:
        events += "T[" + value + "]";
        break;
      case rapidxml::node_cdata:
        events += "C[" + value + "]";
        break;
      default:
        // With default flags RapidXML makes no nodes for comments, declarations, document types or
        // processing instructions. A node of another kind would leave a "?" that the scanner's
        // events never contain, and the comparison would fail.
        events += "?";
    }
  }
}

TXmlReading ParsedByRapidXml(const std::string& text) {
  TXmlReading reading;
  // RapidXML decodes in place and writes terminators into its input, so it gets a private copy
  // ending in zero. The nodes point into this buffer, which therefore has to live until Walk has
  // copied the events out.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  rapidxml::xml_document<char> document;
  try {
    document.parse<0>(copy.data());
  } catch (const rapidxml::parse_error& error) {
    reading.where = error.where<char>() - copy.data();
    return reading;
  }
  reading.read = true;
  Walk(document, reading.events);
  return reading;
}

void ExpectSameReading(const std::string& text) {
  const TXmlReading expected = ParsedByRapidXml(text);
  const TXmlReading scanned = Scanned(text);
  // A fatal assertion leaves only this function, not the test that called it. It prevents
  // comparing events or places when the two readers already disagree on acceptance.
  ASSERT_EQ(scanned.read, expected.read) << text;
  if (expected.read)
    EXPECT_EQ(scanned.events, expected.events) << text;
  else
    EXPECT_EQ(scanned.where, expected.where) << text;
}

// Packs many constructs into one text for the damage test to break: a byte order mark, nested
// brackets in the document type, both quote styles, spaces around "=", CDATA followed by text, and
// references. For example, "&#52;9" reads as 49 and "&unknown;" is a name that XML does not
// define.
const char KGpxSample[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE gpx [<!ELEMENT gpx ANY> <!-- [x] -->]>\n"
    "<gpx version='1.1' creator=\"a &amp; b\">\n"
    "  <!-- a comment with <tags> -->\n"
    "  <wpt lat=\"49.5\" lon='8.25'><name> Summit &#x26; &#38; cross&lt;&gt;&quot;&apos;&unknown; </name></wpt>\n"
    "  <?processing instruction?>\n"
    "  <trk><name><![CDATA[Route <1>]]> and more</name><trkseg>\n"
    "    <trkpt lat = '1.5' lon='2.5'><ele>120</ele><time>2020-01-01T00:00:00Z</time></trkpt>\n"
    "    <trkpt lat='&#52;9' lon='&#x38;'/>\n"
    "  </trkseg></trk>\n"
    "  <rte><rtept lat='1' lon='2'/><!weird markup></rte>\n"
    "</gpx>\n";

}  // namespace

TEST(XmlScannerTest, ReadsAndRefusesAsRapidXmlDoes) {
  const std::string cases[] = {
      "",
      "   \n\t ",
      "<a/>",
      "<a></b>",
      "<a>text</a>",
      "<a>  lead and trail  <b/>  </a>",
      "<a x='1'y=\"2\" z = '3'/>",
      "<a>&#1a;&#x110000;</a>",
      "<a>&#xFFFF;&#x10FFFF;&#128512;&#0;</a>",
      "<a>&#99999999999999999999999;</a>",
      "<a v='&#x110000;'/>",
      "<a v='x&#65'/>",
      "<a>x&#65</a>",
      "<a>&amp&lt;&gt</a>",
      "<a v='1' v='2'/>",
      "<a v=1/>",
      "<a v/>",
      "<a =''/>",
      "< a/>",
      "</a>",
      "<a/ >",
      "<a/><b/>text",
      "<a><![CDATA[x]]]></a>",
      "<![CDATA[top]]><a/>",
      "<a><![CDATA[unclosed</a>",
      "<a><!-- unclosed</a>",
      "<a><? unclosed</a>",
      "<?xml?><a/>",
      "<?XmL version='1'?><a/>",
      "<!DOCTYPE a [ [ ] ><a/>",
      "<!DOCTYPEa><a/>",
      "<!x><a/>",
      "<a></a   >",
      "<a></a b>",
      "<a>",
      "<a><b>",
      "<a>\0</a>",
      "<a/>\0garbage",
      "<a\r\nb='1'\t/>",
      "<a><b/>c<d/>e</a>",
  };
  for (const std::string& text : cases) ExpectSameReading(text);
  // The explicit length keeps the zero character and what follows it: 3 + 1 + 4 = 8 characters.
  ExpectSameReading(std::string("<a>\0</a>", 8));
  // Makes sure the sample is accepted, since two refusals at the same place would also count as
  // the same reading.
  ASSERT_TRUE(ParsedByRapidXml(KGpxSample).read);
  ExpectSameReading(KGpxSample);
}

TEST(XmlScannerTest, ReadsDamagedTextsAsRapidXmlDoes) {
  const std::string sample = KGpxSample;
  const std::string pieces[] = {"<",  ">",    "/",   "?",  "!",  "-",        "[",  "]", "'", "\"",
                                "&",  ";",    "#",   "x",  "=",  " ",        "\n", "a", "0", std::string(1, '\0'),
                                "&#", "<!--", "]]>", "</", "/>", "<![CDATA["};
  // The fixed seed makes a run repeat the same damage, so a failing text comes back on the next
  // run.
  std::mt19937 random(20240501);
  size_t refused = 0;
  for (int i = 0; i < 4000; i++) {
    std::string text = sample;
    const int edits = 1 + static_cast<int>(random() % 2);
    for (int e = 0; e < edits; e++) {
      // The position may equal the size, which lets an insertion append to the text; erasing is
      // skipped there.
      const size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          if (at < text.size()) text.erase(at, 1 + random() % 4);
          break;
        case 1:
          text.insert(at, pieces[random() % std::size(pieces)]);
          break;
        default:
          // Repeats up to 15 characters of the text itself, which duplicates tags or parts of
          // them. The modulus cannot be zero, as two edits remove at most eight characters of a
          // much longer sample.
          text.insert(at, text.substr(random() % text.size(), random() % 16));
      }
    }
    refused += !ParsedByRapidXml(text).read;
    ExpectSameReading(text);
    // Stops at the first difference instead of reporting thousands of long texts.
    if (HasFailure()) return;
  }
  // Both sides were tried on well-formed and broken texts alike.
  EXPECT_GT(refused, 1000u);
  // Fewer than 3800 refusals among 4000 texts leave more than 200 accepted ones, whose events were
  // compared in full.
  EXPECT_LT(refused, 3800u);
}

TEST(XmlScannerTest, StopsWhereElementsNestTooDeeply) {
  std::string deep;
  for (int i = 0; i < 1000000; i++) deep += "<e>";
  struct TCase {
    std::string text;
    // The number of open elements allowed. An empty-element tag does not count: with limit 2,
    // "<c/>" inside two elements is read, while "<c></c>" in the same place is too deep.
    size_t limit;
    TXmlScanResult::Status status;
  };
  const TCase cases[] = {
      {"<a><b><c/></b></a>", 2, TXmlScanResult::Status::Read},
      {"<a><b><c></c></b></a>", 2, TXmlScanResult::Status::TooDeep},
      {"<a/><a><b/></a>", 1, TXmlScanResult::Status::Read},
      {"<a><!-- <b> --><![CDATA[<b>]]><?x <b>?></a>", 1, TXmlScanResult::Status::Read},
      // A million levels cost no stack.
      {deep, 1000, TXmlScanResult::Status::TooDeep},
      {deep, deep.size(), TXmlScanResult::Status::Malformed},
  };
  for (const TCase& c : cases) {
    std::string events;
    TEventRecorder recorder(events);
    // The message is cut to 40 characters because the deep text is three million characters long.
    // With its own size as the limit that text never gets too deep, and fails only for its missing
    // end tags.
    EXPECT_EQ(ScanXml(c.text.c_str(), recorder, c.limit).status, c.status) << c.text.substr(0, 40);
  }
}
