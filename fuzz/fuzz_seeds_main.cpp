// Writes the seeds of one fuzz target into a folder:
//
//   fuzz_seeds <folder> <target> <source>...
//
// makes <folder>/<target>/ with one file per generated seed of the target
// and a copy of every file of each seed source (see SeedSourceFiles), named
// by its path.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_seeds.h"
#include "support/veldspire_test_data.h"

namespace {

bool WriteSeed(const std::filesystem::path& path, const char* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes, static_cast<std::streamsize>(size));
  if (out) return true;
  std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder> <target> <source>...\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / argv[2];
  std::filesystem::create_directories(folder);
  for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::GeneratedSeeds(argv[2])) {
    if (!WriteSeed(folder / seed.name, reinterpret_cast<const char*>(seed.bytes.data()), seed.bytes.size()))
      return 1;
  }
  for (int i = 3; i < argc; i++) {
    const std::vector<std::string> files = VeldspireFuzz::SeedSourceFiles(argv[i]);
    if (files.empty()) std::fprintf(stderr, "fuzz_seeds: no seeds in %s, passed over\n", argv[i]);
    for (const std::string& path : files) {
      // Files of one name in several folders are kept apart.
      std::string name = path.substr(path.find_first_not_of('/'));
      std::replace(name.begin(), name.end(), '/', '_');
      const std::string bytes = VeldspireTest::ReadFileBytes(path);
      if (!WriteSeed(folder / name, bytes.data(), bytes.size())) return 1;
    }
  }
  return 0;
}
