// Reads a route in its XML form for a Web Mercator projection and writes
// it as route XML and as GPX: both writers must succeed, and the route XML
// they write must parse again (any failure then is a value the projection
// refuses, never an XML error).
#include <cstdint>
#include <memory>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "geometry/veldspire_projection.h"
#include "routing/veldspire_route.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<Projection> projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  MemoryInputStream stream(data, size);
  std::unique_ptr<Route> route;
  try {
    route = std::make_unique<Route>(stream, projection);
  } catch (const Result&) {
    return 0;
  }
  route->PointAtDistance(route->Distance / 2);
  route->NearestSegment(Point(0, 0), 0, 0);
  MemoryOutputStream gpx;
  VELDSPIRE_FUZZ_CHECK(route->WriteAsGpx(gpx) == KErrorNone);
  MemoryOutputStream xml;
  VELDSPIRE_FUZZ_CHECK(route->WriteAsXml(xml) == KErrorNone);
  MemoryInputStream again(xml.Bytes().data(), xml.Bytes().size());
  try {
    Route second(again, projection);
    VELDSPIRE_FUZZ_CHECK(second.Segments.size() == route->Segments.size());
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() < KErrorXmlBase || result.Code() > KErrorXmlLast);
  }
  return 0;
}
