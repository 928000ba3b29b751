// Reading DATEX II publications into traffic events.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "navigation/veldspire_datex2.h"
#include "support/veldspire_openlr_peer.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::OpenLR;
using VeldspireTest::ErrorOf;

namespace VeldspireTest {

// The white paper's line: three points, positive offset 140.625 m.
const char KWhitePaperLine[] = "CwRbWyNG9RpsCQCb/jsbtAT/6/+jK1lE";

// The content is pasted in unescaped, so callers pass ready-made child elements. The id becomes
// the record's id attribute, which the tests read back as Location.Id.
std::string Datex2Record(const std::string& content, const std::string& id = "r1") {
  return "<situationRecord id='" + id + "'>" + content + "</situationRecord>";
}

// The records may be several concatenated situationRecord elements. They end up as siblings under
// one situation, which is how the tests place a bad record between good ones.
std::string Datex2Publication(const std::string& records) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<d2LogicalModel><payloadPublication><situation>" + records +
         "</situation></payloadPublication></d2LogicalModel>";
}

// The base64 text goes in unchanged, so malformed strings can be passed to test the decoder's
// refusals.
std::string BinaryLocation(const std::string& base64) {
  return "<groupOfLocations><locationContainedInGroup><locationExtension><openlr><binary>" + base64 +
         "</binary></openlr></locationExtension></locationContainedInGroup></groupOfLocations>";
}

// The list holds whitespace-separated pairs with latitude first: "52.5 13.4" is read back as the
// point x = 13.4, y = 52.5.
std::string GmlLocation(const std::string& posList) {
  return "<groupOfLocations><locationContainedInItinerary><locLinearLocation><gmlLineString><locGmlLineString>"
         "<posList>" +
         posList +
         "</posList></locGmlLineString></gmlLineString></locLinearLocation></locationContainedInItinerary>"
         "</groupOfLocations>";
}

// A closure gives a speed of 0. This is a character array, so joining it to a literal or to
// another array needs a std::string on one side; hence the explicit conversions further down.
const char KClosure[] = "<networkManagementType>roadClosed</networkManagementType>";

// Parses and returns the events; the code of a thrown Result, or 1 for a
// parse error, in `error`.
std::vector<TrafficEvent> ParseOrError(const std::string& text, uint32_t& error) {
  // Reset first, because callers reuse one variable over several calls and an old code would
  // otherwise look like a new failure.
  error = 0;
  try {
    return ParseDatex2Xml(text);
  } catch (const Result& result) {
    // Exceptions of other types are not caught here, so they leave the helper and fail the calling
    // test.
    error = result.Code();
  } catch (const rapidxml::parse_error&) {
    error = 1;
  }
  // Reached after either failure. An empty vector alone does not tell a failure from a publication
  // without events, so callers check the error as well.
  return {};
}

}  // namespace VeldspireTest

using namespace VeldspireTest;

TEST(Datex2Test, WrappingsAndPrefixesGiveTheSameEvents) {
  // Record a combines a closure with a binary line. Record b has a prefix on the record and its
  // speed limit but none on its location, so prefixed and plain names must match within one
  // record.
  const std::string records = Datex2Record(KClosure + BinaryLocation(KWhitePaperLine), "a") +
                              "<d2:situationRecord id='b'><d2:speedLimit>60</d2:speedLimit>" +
                              GmlLocation("52.5 13.4 52.6 13.5") + "</d2:situationRecord>";
  const std::string publication = "<payloadPublication><situation>" + records + "</situation></payloadPublication>";
  const std::string model = "<d2LogicalModel>" + publication + "</d2LogicalModel>";
  // The variants cover a bare model, a byte order mark before the XML declaration, an envelope
  // whose Body has or lacks the SOAP prefix, and a D2Payload root that holds the situation
  // directly, without a payloadPublication.
  const std::vector<std::string> same = {
      model,
      "\xEF\xBB\xBF<?xml version='1.0'?>" + model,
      "<SOAP:Envelope><SOAP:Body>" + model + "</SOAP:Body></SOAP:Envelope>",
      "<SOAP:Envelope><Body>" + model + "</Body></SOAP:Envelope>",
      "<D2Payload><situation>" + records + "</situation></D2Payload>",
  };
  for (const std::string& text : same) {
    // The first 40 characters are enough to tell the wrappings apart in a failure message.
    SCOPED_TRACE(text.substr(0, 40));
    const std::vector<TrafficEvent> events = ParseDatex2Xml(text);
    // This has to be an assertion, since the checks below index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Location.Id, String("a"));
    EXPECT_EQ(events[0].TrafficInfo.Speed, 0);
    EXPECT_EQ(events[0].TrafficInfo.VehicleTypes, 0x70000000u);
    EXPECT_EQ(events[0].Location.Points.size(), 3u);
    EXPECT_DOUBLE_EQ(events[0].PositiveOffset, 140.625);
    EXPECT_EQ(events[1].Location.Id, String("b"));
    EXPECT_EQ(events[1].TrafficInfo.Speed, 60);
    EXPECT_EQ(events[1].Location.Type, LocationRefType::Line);
  }
  // The envelope in small letters is not descended into.
  EXPECT_TRUE(ParseDatex2Xml("<soap:Envelope><soap:Body>" + model + "</soap:Body></soap:Envelope>").empty());
  // A publication under an unknown root is not searched for, so the result is empty rather than an
  // error.
  EXPECT_TRUE(ParseDatex2Xml("<other><x>" + publication + "</x></other>").empty());
  EXPECT_TRUE(ParseDatex2Xml("").empty());
}

TEST(Datex2Test, SpeedsValidityIdentifiersAndLocations) {
  // The first pair appears twice in a row. The reader drops the repeat, so these three pairs give
  // two points, as checked after the loop.
  const std::string gml = GmlLocation("52.5 13.4 52.5 13.4 52.6 13.5");
  // The speed counts just for usable records; in the other rows the 0 is a filler that is not
  // compared.
  struct Case {
    std::string record;
    bool usable;
    double speed;
  };
  // The rows go from closures to speeds implied by a management type (5 for rerouting, 20 for lane
  // management), then to validity and broken locations. A written limit may have a leading space
  // and a trailing unit: " 60.5km/h" gives 60.5. A single coordinate pair is no line and makes the
  // record unusable, as does having no location.
  const Case cases[] = {
      {Datex2Record(KClosure + gml), true, 0},
      {Datex2Record("<generalNetworkManagementType>roadClosed</generalNetworkManagementType>" + gml), true, 0},
      // Another network management type hides the general one.
      {Datex2Record("<networkManagementType>other</networkManagementType>"
                    "<generalNetworkManagementType>roadClosed</generalNetworkManagementType>" +
                    gml),
       false, 0},
      {Datex2Record("<reroutingManagementType>x</reroutingManagementType>" + gml), true, 5},
      {Datex2Record("<speedLimit> 60.5km/h</speedLimit>" + gml), true, 60.5},
      {Datex2Record("<sitRoadOrCarriagewayOrLaneManagement/>" + gml), true, 20},
      {Datex2Record("<roadOrCarriagewayOrLaneManagementType>x</roadOrCarriagewayOrLaneManagementType>" + gml), true,
       20},
      {Datex2Record("<cause>none</cause>" + gml), false, 0},
      // The speed of the management element inside the record.
      {Datex2Record("<roadManagement>" + std::string(KClosure) + "</roadManagement>" + gml), true, 0},
      {Datex2Record("<roadManagement><validity><validityStatus>suspended</validityStatus></validity>" +
                    std::string(KClosure) + "</roadManagement>" + gml),
       false, 0},
      {Datex2Record("<roadManagement><validity><validityStatus>active</validityStatus></validity>" +
                    std::string(KClosure) + "</roadManagement>" + gml),
       true, 0},
      {Datex2Record(KClosure + GmlLocation("52.5 13.4")), false, 0},
      {Datex2Record(KClosure), false, 0},
      // A speed limit that is no finite number makes the record unusable.
      {Datex2Record("<speedLimit>nan</speedLimit>" + gml), false, 0},
      {Datex2Record("<speedLimit>1e999</speedLimit>" + gml), false, 0},
      {Datex2Record("<speedLimit>fast</speedLimit>" + gml), false, 0},
      {Datex2Record("<speedLimit>inf</speedLimit>" + gml), false, 0},
      // Coordinates out of range or not finite.
      {Datex2Record(KClosure + GmlLocation("52.5 13.4 91 13.5")), false, 0},
      {Datex2Record(KClosure + GmlLocation("52.5 13.4 52.6 180.5")), false, 0},
      {Datex2Record(KClosure + GmlLocation("52.5 13.4 1e999 13.5")), false, 0},
      // A malformed binary location: too short, a polygon, bad offsets.
      {Datex2Record(KClosure + BinaryLocation("AAAA") + gml), false, 0},
      {Datex2Record(KClosure + BinaryLocation("EwRERSLYLicQAAAAACcQJxBOIHUwTiA=")), false, 0},
      {Datex2Record(KClosure + BinaryLocation("CwRbWyNG9RpsCQCb/jsbtAT/6/+jK1lEAQEB")), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // A fresh event for each case keeps values from an earlier record from satisfying the checks.
    TrafficEvent event;
    EXPECT_EQ(TrafficEvent::CreateFromDatex2Xml(c.record, event), c.usable);
    if (c.usable) {
      EXPECT_EQ(event.TrafficInfo.Speed, c.speed);
      EXPECT_FALSE(std::isnan(event.TrafficInfo.Speed));
    }
    // In a publication, an unusable record is skipped and the good ones
    // around it are kept.
    const std::string good = Datex2Record(KClosure + gml, "good");
    // The record under test sits between two good ones, so the reader has to carry on after
    // skipping it. The count is 2 + 1 = 3 when it is usable and 2 when it is not.
    const std::vector<TrafficEvent> events = ParseDatex2Xml(Datex2Publication(good + c.record + good));
    EXPECT_EQ(events.size(), c.usable ? 3u : 2u);
  }

  TrafficEvent event;
  ASSERT_TRUE(TrafficEvent::CreateFromDatex2Xml(Datex2Record(KClosure + gml, "x"), event));
  ASSERT_EQ(event.Location.Points.size(), 2u);
  EXPECT_EQ(event.Location.Id, String("x"));
  // The position list gives latitude first, while PointFP takes x, the longitude, first; "52.5
  // 13.4" therefore becomes (13.4, 52.5).
  EXPECT_EQ(event.Location.Points[0].Position, PointFP(13.4, 52.5));
  EXPECT_EQ(event.Location.Points[1].Position, PointFP(13.5, 52.6));
  // A GML line carries bare coordinates, so the road attributes must stay marked as unknown
  // instead of taking on a real class or a bearing.
  for (const LRPoint& point : event.Location.Points) {
    EXPECT_EQ(point.FunctionalRoadClass, LRFunctionalRoadClass::Unknown);
    EXPECT_EQ(point.FormOfWay, LRFormOfWay::Unknown);
    EXPECT_FALSE(point.BearingKnown);
  }
  // With both a binary location and a GML line the binary one counts.
  ASSERT_TRUE(TrafficEvent::CreateFromDatex2Xml(
      "<situationRecord>" + std::string(KClosure) +
          "<groupOfLocations><locationContainedInGroup><locationExtension><openlr><binary>" + KWhitePaperLine +
          "</binary></openlr></locationExtension><locLinearLocation><gmlLineString><locGmlLineString><posList>1 2 3 "
          "4</posList></locGmlLineString></gmlLineString></locLinearLocation></locationContainedInGroup>"
          "</groupOfLocations></situationRecord>",
      event));
  // The binary line has 3 points and the GML list "1 2 3 4" has 2, so the count shows which was
  // read. The event still held two points from the call above, so it also shows that old points
  // are replaced, not appended to.
  EXPECT_EQ(event.Location.Points.size(), 3u);
  EXPECT_TRUE(event.Location.Points[0].BearingKnown);
  // The identifier from the management element's idG attribute or element.
  TrafficEvent withIdG;
  // The record has no id of its own here, so the identifier can come just from the management
  // element.
  ASSERT_TRUE(TrafficEvent::CreateFromDatex2Xml("<situationRecord><roadManagement idG='g1'>" + std::string(KClosure) +
                                                    "</roadManagement>" + gml + "</situationRecord>",
                                                withIdG));
  EXPECT_EQ(withIdG.Location.Id, String("g1"));
  // The same event is reused with a different value, so a leftover g1 would be noticed.
  ASSERT_TRUE(TrafficEvent::CreateFromDatex2Xml("<situationRecord><roadManagement><idG>g2</idG>" +
                                                    std::string(KClosure) + "</roadManagement>" + gml +
                                                    "</situationRecord>",
                                                withIdG));
  EXPECT_EQ(withIdG.Location.Id, String("g2"));
  // A text without an element holds no record.
  EXPECT_FALSE(TrafficEvent::CreateFromDatex2Xml("", event));
}

// A record is read unless its validity status says it is suspended or has
// ended, whether the validity lies in the management element or in the
// record itself.
TEST(Datex2Test, ValidityStatuses) {
  const std::string gml = GmlLocation("52.5 13.4 52.6 13.5");
  // An empty or unfamiliar status leaves the record usable. White space around the status is
  // ignored, so " ended\n" still counts as ended.
  const struct {
    const char* status;
    bool usable;
  } cases[] = {
      {"active", true},    {"definedByValidityTimeSpec", true}, {"", true}, {"suspended", false}, {"ended", false},
      {" ended\n", false},
  };
  for (const auto& c : cases) {
    const std::string validity = std::string("<validity><validityStatus>") + c.status + "</validityStatus></validity>";
    // The same validity is tried first inside the management element, then directly in the record;
    // both places must give the same answer.
    for (const std::string& record :
         {Datex2Record("<roadManagement>" + validity + KClosure + "</roadManagement>" + gml),
          Datex2Record(validity + KClosure + gml)}) {
      SCOPED_TRACE(record);
      TrafficEvent event;
      EXPECT_EQ(TrafficEvent::CreateFromDatex2Xml(record, event), c.usable);
      const std::string good = Datex2Record(KClosure + gml, "good");
      const std::vector<TrafficEvent> events = ParseDatex2Xml(Datex2Publication(good + record + good));
      ASSERT_EQ(events.size(), c.usable ? 3u : 2u);
      // Besides the count, the surviving events must have their two-point line intact.
      for (const TrafficEvent& e : events) EXPECT_EQ(e.Location.Points.size(), 2u);
    }
  }
}

TEST(Datex2Test, HostileInputGivesCodesOrSkippedRecords) {
  // Nesting far deeper than the parser should descend is refused before
  // parsing; a modest depth is read.
  std::string deep;
  // The text is well formed, so depth is the sole reason to refuse it. rapidxml descends
  // recursively, and nesting like this could exhaust the stack if it reached the parser.
  for (int i = 0; i < 100000; i++) deep += "<a>";
  for (int i = 0; i < 100000; i++) deep += "</a>";
  uint32_t error = 0;
  ParseOrError(deep, error);
  // The code is KErrorCorrupt and not the helper's 1, which shows that the refusal is a Result and
  // not a parse error.
  EXPECT_EQ(error, KErrorCorrupt);
  TrafficEvent event;
  // The single-record entry point takes raw text too, so it needs the same depth limit.
  EXPECT_EQ(ErrorOf([&] { TrafficEvent::CreateFromDatex2Xml(deep, event); }), KErrorCorrupt);
  // The x element is left open here; the loops below fill it and its end tag is added last.
  std::string modest = Datex2Publication(Datex2Record(KClosure + GmlLocation("1 2 3 4") + "<x>"));
  // Each y start tag goes directly after the x start tag. With the 900 of them, x, and the four
  // elements from d2LogicalModel to situationRecord, the depth is 905.
  for (int i = 0; i < 900; i++) modest.insert(modest.find("<x>") + 3, "<y>");
  for (int i = 0; i < 900; i++) modest.insert(modest.find("</situationRecord>"), "</y>");
  // This must follow the loop above: inserted just before the record's end tag, it lands behind
  // the 900 y end tags and so closes x in the right order.
  modest.insert(modest.find("</situationRecord>"), "</x>");
  EXPECT_EQ(ParseOrError(modest, error).size(), 1u);
  EXPECT_EQ(error, 0u);

  // Every truncation of a publication gives an error or fewer events.
  const std::string full = Datex2Publication(Datex2Record(KClosure + BinaryLocation(KWhitePaperLine), "a") +
                                             Datex2Record("<speedLimit>50</speedLimit>" + GmlLocation("1 2 3 4")));
  // The complete text gives two events, which sets the upper bound for the truncated texts below.
  ASSERT_EQ(ParseDatex2Xml(full).size(), 2u);
  // Length 0 is included; an empty text is no error and gives no events.
  for (size_t length = 0; length < full.size(); length++) {
    const std::vector<TrafficEvent> events = ParseOrError(full.substr(0, length), error);
    EXPECT_TRUE(error != 0 || events.size() <= 2) << length;
  }
  // Text that is not well formed fails the publication.
  EXPECT_THROW(ParseDatex2Xml("<a><b></a>"), rapidxml::parse_error);
}

TEST(Datex2Test, ExtractTrafficSpeedAndNameLookups) {
  // rapidxml parses in place: it writes into this string and its nodes point into it. The string
  // must therefore be modifiable and outlive the document.
  std::string text = "<r><x:speedLimit>30</x:speedLimit><a/><p:a/><b/></r>";
  rapidxml::xml_document<char> document;
  // With flags 0 the parser writes terminators behind names and values, which is why name() can be
  // turned into a std::string below without a length.
  document.parse<0>(text.data());
  const XmlNode* root = document.first_node();
  EXPECT_EQ(ExtractTrafficSpeed(root), 30);
  const XmlNode* a = FindNodeIgnorePrefix(root, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->name()), "a");
  // The search begins after the given node, so it does not return a itself, and it matches p:a by
  // the part behind the colon.
  const XmlNode* pa = FindSiblingIgnorePrefix(a, "a");
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(std::string(pa->name()), "p:a");
  EXPECT_EQ(FindSiblingIgnorePrefix(pa, "a"), nullptr);
  // A null node gives null back, so lookups can be chained without a check between the steps.
  EXPECT_EQ(FindNodeIgnorePrefix(nullptr, "a"), nullptr);
  EXPECT_EQ(FindSiblingIgnorePrefix(nullptr, "a"), nullptr);
  // The whole local name has to match; "speed" does not find speedLimit.
  EXPECT_EQ(FindNodeIgnorePrefix(root, "speed"), nullptr);
  EXPECT_EQ(ErrorOf([] { ParseTomTomJson("{}"); }), KErrorUnimplemented);
}

// The shared OpenLR files state their locations in plain text; none of
// them expresses a speed, and each line of two or more points, given as a
// closure with a GML line, is read back as one event.
TEST(Datex2Test, SharedPublications) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "datex2");
  size_t lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const std::string text = ReadFileBytes(path);
    EXPECT_TRUE(ParseDatex2Xml(text).empty());
    const std::vector<LRPoint> stated = PlainTextLocationPoints(text);
    // A line needs two points, so files stating fewer are left out of the round trip.
    if (stated.size() < 2) continue;
    lines++;
    std::string posList;
    // y is written before x to match the latitude-first order of the position list. std::to_string
    // prints six decimals, so a coordinate moves by at most about 0.0000005, which stays within
    // the 1e-6 tolerance below.
    for (const LRPoint& point : stated)
      posList += std::to_string(point.Position.y) + " " + std::to_string(point.Position.x) + "\n";
    const std::vector<TrafficEvent> events =
        ParseDatex2Xml(Datex2Publication(Datex2Record(KClosure + GmlLocation(posList))));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].Location.Points.size(), stated.size());
    for (size_t i = 0; i < stated.size(); i++) {
      EXPECT_NEAR(events[0].Location.Points[i].Position.x, stated[i].Position.x, 1e-6);
      EXPECT_NEAR(events[0].Location.Points[i].Position.y, stated[i].Position.y, 1e-6);
    }
  }
  // Without a minimum the test would pass even if no file stated a usable line and the round trip
  // never ran.
  EXPECT_GE(lines, 3u);
}
