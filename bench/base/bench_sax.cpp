/*
 * Times a full parse of a generated XML document of 10000 line elements held in memory. Each pass
 * makes its own stream, handler and reader; the reader passes elements and text to the handler,
 * whose running total keeps the results in use.
 */
#include "base/veldspire_sax.h"

#include <benchmark/benchmark.h>

#include <string>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

// Counts what a typical handler looks at, so that every view is touched.
class TCountingHandler : public Sax::TDefaultHandler {
 public:
  size_t units = 0;
  void StartElement(const MString&, const MString&, const MString& qName, const Sax::MAttributes& attributes) override {
    units += qName.Length();
    Text value;
    for (size_t i = 0; i < attributes.Count(); ++i) {
      // One Text is refilled for each attribute in turn, so a value has to be used before the next
      // call.
      attributes.GetValue(value, i);
      units += value.Length();
    }
  }
  // A SAX reader may deliver one run of text in several calls, so lengths are added up.
  void Characters(const MString& text) override { units += text.Length(); }
};

}  // namespace

static void BM_XmlReaderParse(benchmark::State& state) {
  std::string xml = "<VeldspireStyleSheet>";
  for (int i = 0; i < 10000; ++i) {
    xml +=
        "<line layer=\"road/primary\" width=\"2.5pt\" border-color=\"#804020\">Stra\xC3\x9F"
        "e "
        "&amp; path</line>\n";
  }
  xml += "</VeldspireStyleSheet>";
  for (auto _ : state) {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    TCountingHandler handler;
    Sax::CXmlReader reader;
    reader.SetContentHandler(handler);
    reader.Parse(stream, nullptr);
    benchmark::DoNotOptimize(handler.units);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_XmlReaderParse);
