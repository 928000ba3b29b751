/*
 * Finds the folders and files that tests use, and appends lines about skipped and threaded tests
 * to a file of the process. The folder lookups build on each other: SharedDataPath asks
 * SharedDataDir, which checks SharedDataLocation. Each folder is worked out on first use and kept,
 * so a later change of the environment does not move it.
 */
#include "support/veldspire_test_data.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace VeldspireTest {

const std::string& SourceDir() {
  static const std::string dir = VELDSPIRE_SOURCE_DIR;
  return dir;
}

const std::string& BuildDir() {
  static const std::string dir = VELDSPIRE_BUILD_DIR;
  return dir;
}

const std::string& SharedDataLocation() {
  static const std::string dir = [] {
    const char* env = std::getenv("VELDSPIRE_SHARED_DATA");
    // A variable set to an empty text counts as not set.
    if (env && *env) return std::string(env);
    // weakly_canonical removes the ".." and accepts a path whose last parts do not exist, so
    // MissingSharedDataMessage can still name an absent folder.
    return std::filesystem::weakly_canonical(std::filesystem::path(SourceDir()) / ".." / "shared" / "data").string();
  }();
  return dir;
}

const std::string& SharedDataDir() {
  static const std::string dir = [] {
    // With an error code the check does not throw: a folder that cannot be examined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::is_directory(SharedDataLocation(), ec) ? SharedDataLocation() : std::string();
  }();
  return dir;
}

std::string SharedDataPath(const std::string& relative) {
  const std::string& dir = SharedDataDir();
  // Joined to an empty folder, the relative path would be looked up in the working directory.
  if (dir.empty()) return {};
  std::filesystem::path p = std::filesystem::path(dir) / relative;
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return {};
  return p.string();
}

bool RunningUnderCi() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  const std::string value = ci;
  // The comparison is exact: "true", "1" and even "False" all count as continuous integration.
  return value != "false" && value != "0";
}

std::string MissingSharedDataMessage(const std::string& relative) {
  return "shared test data '" + relative + "' is absent from " + SharedDataLocation() +
         (SharedDataDir().empty() ? " (the folder is missing)" : "") +
         (RunningUnderCi() ? "; continuous integration runs every check against it" : "");
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// Appends the line to the binary's file in the folder the variable names;
// nothing when it names none.
void AppendTestRecord(const char* variable, const std::string& line) {
  const char* folder = std::getenv(variable);
  if (!folder || !*folder) return;
  // The process id keeps two runs of one binary apart, as in "name.1234.txt".
  const std::string path = (std::filesystem::path(folder) /
                            (std::string(program_invocation_short_name) + "." + std::to_string(::getpid()) + ".txt"))
                               .string();
  // One write per line on a file opened for appending, so that lines of
  // tests run at once are never mixed.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // A record that cannot be written is dropped without changing the test's result.
  if (file < 0) return;
  const ssize_t written = ::write(file, line.data(), line.size());
  (void)written;
  ::close(file);
}

}  // namespace

void RecordSkippedTest(const std::string& name, const std::string& reason) {
  std::string line = std::string(program_invocation_short_name) + ": " + name;
  if (!reason.empty()) {
    std::string text = reason;
    // One line is one record, so a reason of several lines has to be joined into one.
    for (char& c : text)
      if (c == '\n' || c == '\r') c = ' ';
    line += ": " + text;
  }
  AppendTestRecord("VELDSPIRE_SKIPPED_TESTS", line + '\n');
}

bool RecordingThreadedTests() {
  const char* folder = std::getenv("VELDSPIRE_THREADED_TESTS");
  return folder && *folder;
}

void RecordThreadedTest(const std::string& name) {
  AppendTestRecord("VELDSPIRE_THREADED_TESTS", std::string(program_invocation_short_name) + ": " + name + '\n');
}

}  // namespace VeldspireTest
