// Writes the seeds of one fuzz target into a folder:
//
//   fuzz_seeds <folder> <target> <source>...
//
// makes <folder>/<target>/ with one file per generated seed of the target
// and a copy of every file of each seed source (see SeedSourceFiles), named
// by its path.
//
//   fuzz_seeds --maps <folder> <target> <name> <map>...
//
// adds seeds of a routing target made of the whole map files given (the
// tiles of a tiled route table together), named after <name>.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

namespace {

int WriteMapSeeds(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: fuzz_seeds --maps <folder> <target> <name> <map>...\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[2]) / argv[3];
  try {
    std::filesystem::create_directories(folder);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 5; i < argc; i++) {
      const std::string bytes = VeldspireTest::ReadFileBytes(argv[i]);
      files.emplace_back(bytes.begin(), bytes.end());
    }
    for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::RouteMapFileSeeds(argv[3], argv[4], files))
      VeldspireTest::WriteFileBytes(folder / seed.name, seed.bytes.data(), seed.bytes.size());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--maps") return WriteMapSeeds(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder> <target> <source>...\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / argv[2];
  try {
    std::filesystem::create_directories(folder);
    for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::GeneratedSeeds(argv[2]))
      VeldspireTest::WriteFileBytes(folder / seed.name, seed.bytes.data(), seed.bytes.size());
    for (int i = 3; i < argc; i++) {
      const std::vector<std::string> files = VeldspireFuzz::SeedSourceFiles(argv[i]);
      if (files.empty()) std::fprintf(stderr, "fuzz_seeds: no seeds in %s, passed over\n", argv[i]);
      for (const std::string& path : files) {
        // Files of one name in several folders are kept apart.
        std::string name = path.substr(path.find_first_not_of('/'));
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string bytes = VeldspireTest::ReadFileBytes(path);
        VeldspireTest::WriteFileBytes(folder / name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
