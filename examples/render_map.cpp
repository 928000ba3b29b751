// render_map: draws a map with a style sheet into a PNG file through the
// engine's API object, as a program using the engine as a library would.
//
//   render_map MAP STYLE OUTPUT.png WIDTH HEIGHT [SCALE [LONGITUDE LATITUDE]]
//
// The view is WIDTH x HEIGHT pixels at 1 : SCALE (default 10,000), centred
// on the point given in degrees or, without one, on the middle of the map.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_file_type.h"

using namespace VeldspireCore;

namespace {

int Fail(const char* what, Result result) {
  std::fprintf(stderr, "render_map: %s: %s\n", what, ResultString(result.Code()).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7 && argc != 9) {
    std::fprintf(stderr, "usage: render_map MAP STYLE OUTPUT.png WIDTH HEIGHT [SCALE [LONGITUDE LATITUDE]]\n");
    return 2;
  }
  Framework::Param param;
  param.MapFileName = String(argv[1]);
  param.StyleSheetFileName = String(argv[2]);
  param.ViewWidth = std::atoi(argv[4]);
  param.ViewHeight = std::atoi(argv[5]);
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  if (!framework) return Fail("opening the map", result);

  const double scale = argc >= 7 ? std::atof(argv[6]) : 10000;
  double longitude = 0;
  double latitude = 0;
  if (argc == 9) {
    longitude = std::atof(argv[7]);
    latitude = std::atof(argv[8]);
  } else {
    RectFP extent;
    if ((result = framework->GetMapExtent(extent, CoordType::Degree))) return Fail("reading the map's extent", result);
    longitude = (extent.minX + extent.maxX) / 2;
    latitude = (extent.minY + extent.maxY) / 2;
  }
  if ((result = framework->SetViewCenter(longitude, latitude, CoordType::Degree)) ||
      (result = framework->SetScaleDenominator(scale)))
    return Fail("setting the view", result);

  if ((result = framework->WriteMapImage(String(argv[3]), FileType::Png, false)))
    return Fail("writing the image", result);
  return 0;
}
