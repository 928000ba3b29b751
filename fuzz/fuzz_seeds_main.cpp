// Writes the generated seeds of the fuzz targets into folders:
//
//   fuzz_seeds <folder> <target>...
//
// makes <folder>/<target>/ with one file per seed of each target.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_seeds.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder> <target>...\n");
    return 2;
  }
  for (int i = 2; i < argc; i++) {
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / argv[i];
    std::filesystem::create_directories(folder);
    for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::GeneratedSeeds(argv[i])) {
      std::ofstream out(folder / seed.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
      if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / seed.name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
