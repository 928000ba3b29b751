// Fixtures for style tests and benchmarks: compilation parameters for
// sheets given as text, compilation that reports the failure code, and the
// object styles of a compiled style. Free of GoogleTest, so that benchmarks
// can compile them in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/veldspire_sax.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {
class CEngine;
}

namespace VeldspireTest {

// Parameters that compile the sheets in order at the scale, with a pixel
// size of one point and no engine.
VeldspireCore::MapStyleParam StyleParam(std::initializer_list<std::string> sheets, double scale = 10000);

// An engine with one fake typeface ("Fake") of the printable ASCII
// characters, so that text icons measure and SVG icons render.
std::shared_ptr<VeldspireCore::CEngine> StyleTestEngine();

// A sheet: the root element around the given content.
std::string Sheet(const std::string& content);

// Compiles; the code thrown, or 0 with the style in `style` when given.
uint32_t CompileStyle(const VeldspireCore::MapStyleParam& param,
                      std::shared_ptr<VeldspireCore::CMapStyle>* style = nullptr,
                      VeldspireCore::FileLocation* location = nullptr);

// Parameters that compile one sheet around the content at the scale with
// the test engine.
VeldspireCore::MapStyleParam SheetParam(const std::string& content, double scale = 10000);

// The code with which one sheet around the content, compiled with the test
// engine, fails; 0 when it compiles.
uint32_t SheetError(const std::string& content);

// The object style of a layer's conditional style.
const VeldspireCore::TObjectStyle& ObjectStyleAt(const VeldspireCore::CMapStyle& style, size_t layer = 0,
                                                 size_t index = 0);

}  // namespace VeldspireTest
