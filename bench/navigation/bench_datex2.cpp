// Reading a DATEX II publication of 10,000 closures with OpenLR binary
// locations (about 10 MB): ParseDatex2Xml against libxml2 parsing the same
// text into its tree (xmlReadMemory), which does no more than parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "navigation/veldspire_datex2.h"

namespace {

const char KBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into 24 bits and writes them as four 6-bit digits. Bytes missing
// from the last group count as zero, and their digits become '=', so the length is always a
// multiple of four. The single byte 0x0B gives v = 0x0B0000, digits 2 and 48, hence "Cw==". Empty
// input gives empty text.
std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    text += KBase64[(v >> 18) & 63];
    text += KBase64[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? KBase64[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? KBase64[v & 63] : '=';
  }
  return text;
}

// A line location of 2 to 6 points with a positive offset byte.
std::vector<uint8_t> RandomLine(std::mt19937& random) {
  std::vector<uint8_t> bytes{0x0B};
  // Appends the low count bytes of value, highest first. Negative values come out in two's
  // complement: put(-2, 2) appends FF FE.
  auto put = [&bytes](int32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  // A last point takes two bytes here and any other three, so a line of 2 points has 17 bytes in
  // all and one of 6 points 45.
  auto attributes = [&](bool last) {
    bytes.push_back(0x1B);
    if (last) {
      // The random part fills only the low five bits, so 0x40 is never disturbed.
      bytes.push_back(0x40 | static_cast<uint8_t>(random() % 32));
    } else {
      bytes.push_back(static_cast<uint8_t>(random() % 256));
      bytes.push_back(static_cast<uint8_t>(1 + random() % 200));
    }
  };
  // The first point is absolute, in three bytes a coordinate; the later ones are differences from
  // -1000 to 999, for which two bytes are enough.
  put(static_cast<int32_t>(random() % 200000) + 200000, 3);
  put(static_cast<int32_t>(random() % 200000) + 2300000, 3);
  attributes(false);
  const int points = 2 + static_cast<int>(random() % 5);
  for (int i = 1; i < points; i++) {
    // The cast comes before the subtraction so that the arithmetic is signed and can go below
    // zero.
    put(static_cast<int32_t>(random() % 2000) - 1000, 2);
    put(static_cast<int32_t>(random() % 2000) - 1000, 2);
    // True only in the final pass; with 2 points the loop runs once and that pass is already the
    // last.
    attributes(i + 1 == points);
  }
  bytes.push_back(static_cast<uint8_t>(random() % 256));
  return bytes;
}

const std::string& Publication() {
  static const std::string text = [] {
    // The fixed seed gives the same publication in every run, so timings can be compared between
    // runs.
    std::mt19937 random(10000);
    std::string out =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<d2:d2LogicalModel xmlns:d2='http://datex2.eu/schema/2/2_0' modelBaseVersion='2'>\n"
        "<d2:exchange><d2:supplierIdentification><d2:country>nl</d2:country>"
        "<d2:nationalIdentifier>bench</d2:nationalIdentifier></d2:supplierIdentification></d2:exchange>\n"
        "<d2:payloadPublication lang='nl'>\n<d2:publicationTime>2024-01-01T00:00:00Z</d2:publicationTime>\n";
    for (int i = 0; i < 10000; i++) {
      // {0} is used twice, giving the situation and its record the same number, unique among the
      // closures; {1} is the encoded location.
      out += fmt::format(
          "<d2:situation id='S{0}' version='1'>\n"
          "<d2:overallSeverity>high</d2:overallSeverity>\n"
          "<d2:headerInformation><d2:confidentiality>noRestriction</d2:confidentiality>"
          "<d2:informationStatus>real</d2:informationStatus></d2:headerInformation>\n"
          "<d2:situationRecord id='R{0}' version='1'>\n"
          "<d2:situationRecordCreationTime>2024-01-01T00:00:00Z</d2:situationRecordCreationTime>\n"
          "<d2:situationRecordVersionTime>2024-01-01T00:00:00Z</d2:situationRecordVersionTime>\n"
          "<d2:probabilityOfOccurrence>certain</d2:probabilityOfOccurrence>\n"
          "<d2:validity><d2:validityStatus>active</d2:validityStatus><d2:validityTimeSpecification>"
          "<d2:overallStartTime>2024-01-01T00:00:00Z</d2:overallStartTime><d2:overallEndTime>"
          "2024-01-02T00:00:00Z</d2:overallEndTime></d2:validityTimeSpecification></d2:validity>\n"
          "<d2:groupOfLocations><d2:locationContainedInGroup>\n"
          "<d2:locationExtension><d2:openlr><d2:binary>{1}</d2:binary></d2:openlr></d2:locationExtension>\n"
          "</d2:locationContainedInGroup></d2:groupOfLocations>\n"
          "<d2:networkManagementType>roadClosed</d2:networkManagementType>\n"
          "</d2:situationRecord>\n</d2:situation>\n",
          i, Base64(RandomLine(random)));
    }
    out += "</d2:payloadPublication>\n</d2:d2LogicalModel>\n";
    return out;
  }();
  return text;
}

void BM_ParseDatex2Xml(benchmark::State& state) {
  // Fetched before the loop, so building the text isn't timed; the static string is shared by both
  // benchmarks.
  const std::string& text = Publication();
  size_t events = 0;
  for (auto _ : state) {
    // The vector is destroyed at the end of each iteration, so freeing the events is part of the
    // measured time, as freeing the tree is for libxml2.
    const std::vector<VeldspireCore::TrafficEvent> result = VeldspireCore::OpenLR::ParseDatex2Xml(text);
    events = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDatex2Xml)->Unit(benchmark::kMillisecond);

void BM_Datex2Libxml2ReadMemory(benchmark::State& state) {
  const std::string& text = Publication();
  // Does the library's one-time global setup ahead of the loop, so that the first parse isn't
  // charged for it.
  xmlInitParser();
  for (auto _ : state) {
    // NONET forbids network access while parsing, and HUGE lifts the parser's built-in size
    // limits. The file name only labels the document, since the text comes from memory.
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "publication.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(document);
    // The caller owns the tree; without this every iteration would leave another whole document in
    // memory.
    xmlFreeDoc(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Datex2Libxml2ReadMemory)->Unit(benchmark::kMillisecond);

}  // namespace
