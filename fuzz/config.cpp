// Reads an engine configuration document into a new engine and checks that
// a document that fails leaves the engine's abbreviations as they were,
// and that a failure carries its place in the document.
//
// Input: the document.
#include <cstdint>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "fuzz_support.h"

using namespace VeldspireCore;

namespace {

// A text that the standard dictionary abbreviates in three places.
std::string Probe(const CEngine& engine) {
  String text("Saint Mary Road and High Street Avenue");
  text.Abbreviate(engine.Abbreviations(), false);
  return text.CreateUtf8String();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One engine for every input, set back to the standard dictionaries
  // after a document that changed them.
  static CEngine& engine = *new CEngine();
  static const CEngine& standard = *new CEngine();
  static const std::string before = Probe(standard);
  MemoryInputStream stream(data, size);
  FileLocation location;
  try {
    engine.Configure(stream, &location);
    VELDSPIRE_FUZZ_CHECK(location.lineNumber == -1);
    engine.CopyDictionaries(standard);
  } catch (const Result& error) {
    VELDSPIRE_FUZZ_CHECK(Probe(engine) == before);
    VELDSPIRE_FUZZ_CHECK(location.lineNumber >= 1);
    const uint32_t code = error.Code();
    VELDSPIRE_FUZZ_CHECK(code == KErrorCorrupt || code == KErrorInvalidArgument ||
                         (code >= KErrorXmlBase && code <= KErrorXmlLast));
  }
  return 0;
}
