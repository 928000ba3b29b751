// Seeds that the fuzz targets start from, made in code by the engine's own
// writers and the test writers, so that they follow the formats as the
// writers change.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VeldspireFuzz {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The generated seeds of a target; none for a target whose seeds are all
// files.
std::vector<Seed> GeneratedSeeds(const std::string& target);

}  // namespace VeldspireFuzz
