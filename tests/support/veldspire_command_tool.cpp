/*
 * Runs command-line tools through the shell and reads numbers from what they print. A test asks
 * for the tool by name first, then captures its output and scans the text into doubles.
 */
#include "support/veldspire_command_tool.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace VeldspireTest {

bool ExpectToolInstalled(const std::string& name) {
  // Looked up once per tool and process.
  static std::mutex mutex;
  static std::map<std::string, bool> found;
  bool installed;
  {
    // Held during the shell probe too, so that threads asking at once run it a single time per
    // name.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = found.find(name);
    if (it == found.end())
      it = found.emplace(name, std::system(("command -v '" + name + "' > /dev/null 2>&1").c_str()) == 0).first;
    installed = it->second;
  }
  if (!installed) ADD_FAILURE() << "the tool '" << name << "' is not installed; scripts/setup.sh installs it";
  return installed;
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

std::vector<double> NumbersInText(std::string_view text) {
  std::vector<double> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    double value = 0;
    // Skips no spaces itself, so a failed read moves on one byte. A minus joins the digits after
    // it: "3-4" gives 3 and -4.
    const auto read = std::from_chars(p, end, value);
    if (read.ec == std::errc() && read.ptr > p) {
      numbers.push_back(value);
      p = read.ptr;
    } else {
      p++;
    }
  }
  return numbers;
}

}  // namespace VeldspireTest
