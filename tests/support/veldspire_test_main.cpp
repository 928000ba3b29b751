// The main function of every area's test binary: runs the tests as
// GoogleTest's own main does, and records each skipped or disabled test
// (see RecordSkippedTest) for the test command to list at the end of its run.
#include <string>

#include <gtest/gtest.h>

#include "support/veldspire_test_data.h"

namespace {

bool IsDisabled(const char* name) { return std::string(name).rfind("DISABLED_", 0) == 0; }

class TSkippedTestRecorder final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); i++) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    VeldspireTest::RecordSkippedTest(std::string(test.test_suite_name()) + "." + test.name(), reason);
  }

  void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override {
    for (int i = 0; i < unitTest.total_test_suite_count(); i++) {
      const ::testing::TestSuite& suite = *unitTest.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); j++) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(j);
        if (IsDisabled(suite.name()) || IsDisabled(test.name()))
          VeldspireTest::RecordSkippedTest(std::string(suite.name()) + "." + test.name(), "disabled");
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TSkippedTestRecorder);
  return RUN_ALL_TESTS();
}
