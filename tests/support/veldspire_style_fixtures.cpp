#include "support/veldspire_style_fixtures.h"

#include <string>

#include "base/veldspire_result.h"
#include "framework/veldspire_engine.h"
#include "support/veldspire_font_fixtures.h"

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

std::shared_ptr<CEngine> StyleTestEngine() {
  std::string characters;
  for (char c = ' '; c < 0x7F; c++) characters += c;
  return EngineWithFakeTypeface(characters.c_str());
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
