// The sample style sheet, which uses every element and attribute of the
// format: it compiles at every scale and in the checking pass, and its
// compiled form at 1:25,000 matches the reviewed text in sample.expected.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_style_dump.h"
#include "support/veldspire_style_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::string DataPath(const char* name) { return SourceDir() + "/tests/style/data/" + name; }

MapStyleParam SampleParam(double scale) {
  const std::string text = ReadFileBytes(DataPath("sample.vdstyle"));
  MapStyleParam param = StyleParam({text}, scale);
  param.engine = StyleTestEngine();
  return param;
}

TEST(StyleSheetSampleTest, CompilesAtEveryScaleAndInTheCheckingPass) {
  for (double scale : {500.0, 9999.0, 10000.0, 25000.0, 50000.0, 100000.0, 1000000.0}) {
    FileLocation location;
    std::shared_ptr<CMapStyle> style;
    try {
      style = CMapStyle::New(SampleParam(scale), nullptr, 0, 0, 0, 0, &location, true);
    } catch (const Result& r) {
      ADD_FAILURE() << "1:" << scale << " fails with " << std::hex << r.Code() << std::dec << " at line "
                    << location.lineNumber << ", column " << location.columnNumber;
      continue;
    }
    EXPECT_GT(style->layers.size(), 10u) << scale;
    EXPECT_EQ(style->scale, static_cast<int32_t>(scale));
  }
}

TEST(StyleSheetSampleTest, CompiledFormMatchesTheReviewedText) {
  std::shared_ptr<CMapStyle> style;
  FileLocation location;
  const uint32_t error = CompileStyle(SampleParam(25000), &style, &location);
  ASSERT_EQ(error, KErrorNone) << std::hex << error << std::dec << " at line " << location.lineNumber;
  const std::string actual = DumpStyle(*style);
  std::string expected;
  try {
    expected = ReadFileBytes(DataPath("sample.expected"));
  } catch (const std::exception&) {
  }
  if (actual != expected) {
    // Written beside the build, so that a reviewed change can be copied
    // over the expected file.
    const std::string path = BuildDir() + "/sample.actual";
    std::ofstream(path, std::ios::binary) << actual;
    ADD_FAILURE() << "the compiled sample differs from tests/style/data/sample.expected; the compiled form is in "
                  << path;
  }
}

}  // namespace
