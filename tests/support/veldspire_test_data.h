// Access to the independent test data kept beside the project in
// ../shared/data, and to the fonts of Debian's font packages.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace VeldspireTest {

// The folder of the shared test data, or an empty text when it is absent.
const std::string& SharedDataDir();

// The path of a file or folder inside the shared test data; empty when the
// shared data folder is absent or the entry does not exist.
std::string SharedDataPath(const std::string& relative);

// The project's own source folder.
const std::string& SourceDir();

// The build folder, where tests write what they produce (never into git).
const std::string& BuildDir();

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace VeldspireTest

// Skips the current test with a message when the shared data entry is absent;
// otherwise stores its path in `var`.
#define VELDSPIRE_REQUIRE_SHARED_DATA(var, relative)                               \
  std::string var = ::VeldspireTest::SharedDataPath(relative);                     \
  if (var.empty()) {                                                               \
    GTEST_SKIP() << "shared test data '" << (relative)                             \
                 << "' is absent (expected in ../shared/data beside the project)"; \
  }

// Skips the current test when a system file (a font, a Unicode data file) is
// absent.
#define VELDSPIRE_REQUIRE_FILE(path)                     \
  if (!::VeldspireTest::FileExists(path)) {              \
    GTEST_SKIP() << "file '" << (path) << "' is absent"; \
  }

namespace VeldspireTest {
bool FileExists(const std::string& path);
}
