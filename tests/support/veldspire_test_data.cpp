#include "support/veldspire_test_data.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VeldspireTest {

const std::string& SourceDir() {
  static const std::string dir = VELDSPIRE_SOURCE_DIR;
  return dir;
}

const std::string& BuildDir() {
  static const std::string dir = VELDSPIRE_BUILD_DIR;
  return dir;
}

const std::string& SharedDataDir() {
  static const std::string dir = [] {
    if (const char* env = std::getenv("VELDSPIRE_SHARED_DATA")) return std::string(env);
    std::filesystem::path p = std::filesystem::path(SourceDir()) / ".." / "shared" / "data";
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return std::filesystem::weakly_canonical(p).string();
    return std::string();
  }();
  return dir;
}

std::string SharedDataPath(const std::string& relative) {
  const std::string& dir = SharedDataDir();
  if (dir.empty()) return {};
  std::filesystem::path p = std::filesystem::path(dir) / relative;
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return {};
  return p.string();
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

}  // namespace VeldspireTest
