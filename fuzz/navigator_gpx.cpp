// Reads a route through the navigator of a small crossing: GPX (its first
// route, else its first track) rebuilt on the roads, or route XML. With
// the first byte even the rest goes to the GPX reading as a stream; with it
// odd the rest is the text of a document (it must begin with '<', so that
// it is never taken for a file name), which is read as GPX or, when the
// GPX reader refuses it, as route XML. A route that is made has finite
// figures.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "fuzz_support.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_navigator_fixtures.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One navigator for the whole run: making it copies the map and its
  // engine. It is never destroyed, so its worker thread outlives the run.
  static CNavigator* const navigator = [] {
    const std::shared_ptr<CMap> map = VeldspireTest::NavigatorCrossing();
    return new CNavigator(map, map, RouterType::AStar);
  }();
  VeldspireFuzz::FuzzInput input(data, size);
  const bool text = input.TakeByte() & 1;
  const RouteProfile car(RouteProfileType::Car);
  std::unique_ptr<Route> route;
  try {
    if (text) {
      const std::string document(reinterpret_cast<const char*>(input.Data()), input.Size());
      if (document.empty() || document[0] != '<') return 0;
      route = navigator->CreateRouteFromXml(car, String(document));
    } else {
      MemoryInputStream stream(input.Data(), input.Size());
      route = navigator->CreateRouteFromGpx(car, stream);
    }
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    return 0;
  }
  if (route) {
    VELDSPIRE_FUZZ_CHECK(std::isfinite(route->Distance) && route->Distance >= 0);
    VELDSPIRE_FUZZ_CHECK(std::isfinite(route->Time));
  }
  return 0;
}
