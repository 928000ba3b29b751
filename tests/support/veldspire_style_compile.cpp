/*
 * Turns the error code of CompileStyle into a non-fatal expectation, printed in hex, so that a
 * test runs on after a failure and has to allow for a null style.
 */
#include "support/veldspire_style_compile.h"

#include <gtest/gtest.h>

#include "base/veldspire_result.h"

using namespace VeldspireCore;

namespace VeldspireTest {

std::shared_ptr<CMapStyle> CompiledStyle(const MapStyleParam& param) {
  std::shared_ptr<CMapStyle> style;
  const uint32_t error = CompileStyle(param, &style);
  EXPECT_EQ(error, KErrorNone) << std::hex << error;
  return style;
}

std::shared_ptr<CMapStyle> CompileSheet(const std::string& content, double scale) {
  SCOPED_TRACE(content);
  return CompiledStyle(SheetParam(content, scale));
}

}  // namespace VeldspireTest
