// Style compilations that tests expect to succeed: a failure is reported
// as a test failure with its code.
#pragma once

#include <memory>
#include <string>

#include "support/veldspire_style_fixtures.h"

namespace VeldspireTest {

// Compiles, expecting no failure; the style, or null after a failure has
// been reported.
std::shared_ptr<VeldspireCore::CMapStyle> CompiledStyle(const VeldspireCore::MapStyleParam& param);

// One sheet around the content, compiled at the scale with the test engine,
// expecting no failure.
std::shared_ptr<VeldspireCore::CMapStyle> CompileSheet(const std::string& content, double scale = 10000);

}  // namespace VeldspireTest
