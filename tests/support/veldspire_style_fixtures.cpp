#include "support/veldspire_style_fixtures.h"

#include "base/veldspire_result.h"

using namespace VeldspireCore;

namespace VeldspireTest {

MapStyleParam StyleParam(std::initializer_list<std::string> sheets, double scale) {
  MapStyleParam param;
  param.pixelSize = 1;
  param.SetScale(scale);
  for (const std::string& sheet : sheets)
    param.styleSheets.push_back(std::make_shared<StyleSheetData>(sheet.data(), sheet.size()));
  return param;
}

std::string Sheet(const std::string& content) { return "<VeldspireStyleSheet>" + content + "</VeldspireStyleSheet>"; }

uint32_t CompileStyle(const MapStyleParam& param, std::shared_ptr<CMapStyle>* style, FileLocation* location) {
  try {
    auto compiled = std::make_shared<CMapStyle>(param, location);
    if (style) *style = std::move(compiled);
  } catch (const Result& r) {
    return r.Code();
  }
  return KErrorNone;
}

}  // namespace VeldspireTest
