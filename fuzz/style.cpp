// Compiles a style sheet with variables at a chosen scale, by day or night,
// optionally checking every conditional block first, and then asks the
// compiled style which style a sample object gets and which layers it
// requests. A failure must carry a code, and an XML failure a position.
//
// Input: a sheet as it is (beginning with "<"), compiled by day at 1:25000
// without variables; or a flags byte (bit 0 night, bit 1 check the whole
// sheet, bit 2 an exclusion scale), a scale byte (a power of two from 500),
// the variables as "name=value" lines up to a NUL byte, then the sheet.
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<CEngine> engine = VeldspireFuzz::FreeTypeEngine();
  FuzzInput input(data, size);
  const bool plain = size > 0 && data[0] == '<';
  const uint8_t flags = plain ? 0 : input.TakeByte();
  const double scale = plain ? 25000 : 500.0 * double(1u << (input.TakeByte() % 20));
  MapStyleParam param;
  param.engine = engine;
  param.pixelSize = 1;
  param.SetScale(scale);
  param.SetNightMode(flags & 1);
  const std::string variables = plain ? std::string() : input.TakeUntil(0);
  for (size_t start = 0; start < variables.size();) {
    size_t end = variables.find('\n', start);
    if (end == std::string::npos) end = variables.size();
    const std::string line = variables.substr(start, end - start);
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      param.variables.entries[String(line.substr(0, equals))] = String(line.substr(equals + 1));
    start = end + 1;
  }
  if (input.Size() == 0) return 0;
  param.styleSheets.push_back(
      std::make_shared<StyleSheetData>(reinterpret_cast<const char*>(input.Data()), input.Size()));

  FileLocation location;
  std::shared_ptr<CMapStyle> style;
  try {
    style = CMapStyle::New(param, nullptr, 256, 256, 0, (flags & 4) ? scale * 2 : 0, &location, flags & 2);
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(style != nullptr);
  const MapObject& road = VeldspireFuzz::SampleRoad();
  const TObjectStyle* objectStyle = nullptr;
  try {
    style->ObjectWouldBeDrawn(nullptr, 1, road.Type(), *road.LayerName(), road.FeatureInfo(), road.StringAttributes(),
                              &objectStyle);
  } catch (const Result&) {
  }
  const MultiLayerDataParam requests = style->CreateMultiLayerDataParam(ClipRegion(Rect(0, 0, 32000, 32000)),
                                                                        TMapDataClipOperation{0}, MapObjectPurpose{0});
  VELDSPIRE_FUZZ_CHECK(requests.items.size() <= style->layers.size());
  return 0;
}
