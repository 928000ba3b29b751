// Reads a DATEX II publication: well-formed or not, deeply nested or not,
// the reader returns events or throws the XML parser's error or a Result;
// every event it returns has a line of two or more points in range and a
// speed that is a number.
#include <rapidxml/rapidxml.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "fuzz_support.h"
#include "navigation/veldspire_datex2.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<TrafficEvent> events;
  try {
    events = OpenLR::ParseDatex2Xml(text);
  } catch (const rapidxml::parse_error&) {
    return 0;
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() == KErrorCorrupt);
    return 0;
  }
  for (const TrafficEvent& event : events) {
    VELDSPIRE_FUZZ_CHECK(event.Location.Type == LocationRefType::Line);
    VELDSPIRE_FUZZ_CHECK(event.Location.Points.size() >= 2);
    VELDSPIRE_FUZZ_CHECK(std::isfinite(event.TrafficInfo.Speed));
    VELDSPIRE_FUZZ_CHECK(std::isfinite(event.PositiveOffset) && std::isfinite(event.NegativeOffset));
    for (const LRPoint& point : event.Location.Points)
      VELDSPIRE_FUZZ_CHECK(std::fabs(point.Position.x) <= 180 && std::fabs(point.Position.y) <= 90);
  }
  return 0;
}
