// Replays inputs through a fuzz target in the normal test build:
//
//   fuzz_replay <target> <source>...
//
// feeds the target its generated seeds, then every file of each source (see
// SeedSourceFiles); a missing folder of the repository (a target without
// regressions) is passed over.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "support/veldspire_test_data.h"

#define VELDSPIRE_FUZZ_TARGET(name) extern "C" int VeldspireFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VELDSPIRE_FUZZ_TARGET

namespace {

struct TargetEntry {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

const TargetEntry KTargets[] = {
#define VELDSPIRE_FUZZ_TARGET(name) {#name, VeldspireFuzz_##name},
#include "fuzz_targets.inc"
#undef VELDSPIRE_FUZZ_TARGET
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <source>...\n");
    return 2;
  }
  const TargetEntry* target = nullptr;
  for (const TargetEntry& entry : KTargets)
    if (std::strcmp(entry.name, argv[1]) == 0) target = &entry;
  if (!target) {
    std::fprintf(stderr, "fuzz_replay: no target '%s'\n", argv[1]);
    return 2;
  }

  size_t inputs = 0;
  for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::GeneratedSeeds(target->name)) {
    target->run(seed.bytes.data(), seed.bytes.size());
    inputs++;
  }
  for (int i = 2; i < argc; i++) {
    for (const std::string& path : VeldspireFuzz::SeedSourceFiles(argv[i])) {
      const std::string bytes = VeldspireTest::ReadFileBytes(path);
      // A copy of exactly the file's size, so that reading past the input
      // is caught as it is under the fuzzer.
      std::vector<uint8_t> input(bytes.begin(), bytes.end());
      std::fprintf(stderr, "%s\n", path.c_str());
      target->run(input.empty() ? nullptr : input.data(), input.size());
      inputs++;
    }
  }
  std::printf("fuzz_replay %s: %zu inputs replayed\n", target->name, inputs);
  return inputs ? 0 : 1;
}
