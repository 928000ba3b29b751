// Fixtures for style tests: compilation parameters for sheets given as
// text, and compilation that reports the failure code.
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

}  // namespace VeldspireTest
