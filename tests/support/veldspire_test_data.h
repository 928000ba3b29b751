// Access to the independent test data kept beside the project in
// ../shared/data, to the files of the Debian packages that scripts/setup.sh
// installs, and the record of skipped tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace VeldspireTest {

// The folder the shared test data is looked for in: the one named by the
// environment variable VELDSPIRE_SHARED_DATA when it is set (a missing
// folder there stands for absent data), else ../shared/data beside the
// project.
const std::string& SharedDataLocation();

// The folder of the shared test data, or an empty text when it is absent.
const std::string& SharedDataDir();

// The path of a file or folder inside the shared test data; empty when the
// shared data folder is absent or the entry does not exist.
std::string SharedDataPath(const std::string& relative);

// True under continuous integration (the environment variable CI set, and
// not to "false" or "0"), where absent shared data fails a test instead of
// skipping it.
bool RunningUnderCi();

// Why a test that needs a shared data entry cannot run, naming the folder.
std::string MissingSharedDataMessage(const std::string& relative);

// The project's own source folder.
const std::string& SourceDir();

// The build folder, where tests write what they produce (never into git).
const std::string& BuildDir();

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// Records a test or a set of inputs that was skipped, with the reason, in
// the folder named by the environment variable VELDSPIRE_SKIPPED_TESTS (one
// file per process, one line per test), which the test command lists at the
// end of its run. Does nothing when the variable is not set.
void RecordSkippedTest(const std::string& name, const std::string& reason);

// Whether the test command asks for the tests that run code on more than
// one thread (VELDSPIRE_THREADED_TESTS names a folder), and records one of
// them there: a line "<binary>: <suite>.<test>" in a file of the binary's.
bool RecordingThreadedTests();
void RecordThreadedTest(const std::string& name);

}  // namespace VeldspireTest

// Skips the current test when the shared data entry is absent, and fails it
// under continuous integration, which must run every check; otherwise
// stores the entry's path in `var`.
#define VELDSPIRE_REQUIRE_SHARED_DATA(var, relative)                       \
  std::string var = ::VeldspireTest::SharedDataPath(relative);             \
  if (var.empty()) {                                                       \
    if (::VeldspireTest::RunningUnderCi()) {                               \
      GTEST_FAIL() << ::VeldspireTest::MissingSharedDataMessage(relative); \
    } else {                                                               \
      GTEST_SKIP() << ::VeldspireTest::MissingSharedDataMessage(relative); \
    }                                                                      \
  }

// Fails the current test when a file that a Debian package of
// scripts/setup.sh installs (a font, a Unicode data file) is absent.
#define VELDSPIRE_REQUIRE_FILE(path)                                                                  \
  if (!::VeldspireTest::FileExists(path)) {                                                           \
    GTEST_FAIL() << "file '" << (path) << "' is absent; scripts/setup.sh installs the package of it"; \
  }
