/*
 * Builds compile parameters from sheet text and compiles them, with failures coming back as codes.
 * SheetError chains the helpers: Sheet wraps the content, SheetParam adds scale and engine, and
 * CompileStyle runs the constructor.
 */
#include "support/veldspire_style_fixtures.h"

#include <string>

#include "framework/veldspire_engine.h"
#include "style/veldspire_layer_style.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_result_fixtures.h"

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
  // Runs from the space to the tilde, 95 characters; stopping before 0x7F also keeps a signed char
  // from overflowing.
  for (char c = ' '; c < 0x7F; c++) characters += c;
  return EngineWithFakeTypeface(characters.c_str());
}

std::string Sheet(const std::string& content) { return "<VeldspireStyleSheet>" + content + "</VeldspireStyleSheet>"; }

uint32_t CompileStyle(const MapStyleParam& param, std::shared_ptr<CMapStyle>* style, FileLocation* location) {
  return ErrorOf([&] {
    auto compiled = std::make_shared<CMapStyle>(param, location);
    // Reached only when the constructor has not thrown, so after a failure the caller's pointer
    // keeps its earlier value.
    if (style) *style = std::move(compiled);
  });
}

MapStyleParam SheetParam(const std::string& content, double scale) {
  MapStyleParam param = StyleParam({Sheet(content)}, scale);
  param.engine = StyleTestEngine();
  return param;
}

uint32_t SheetError(const std::string& content) { return CompileStyle(SheetParam(content)); }

// Both lookups use at(), so a wrong index throws.
const TObjectStyle& ObjectStyleAt(const CMapStyle& style, size_t layer, size_t index) {
  return style.layers.at(layer)->styles.at(index)->style;
}

}  // namespace VeldspireTest
