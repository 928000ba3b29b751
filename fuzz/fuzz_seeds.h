// Seeds that the fuzz targets start from: made in code by the engine's own
// writers and the test writers, so that they follow the formats as the
// writers change, and the files of seed sources kept outside the code.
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

// Seeds of a routing target from whole map files of its kind of route
// table (the tiles of a tiled kind together), one for each of a few
// requests, named after `name`.
std::vector<Seed> RouteMapFileSeeds(const std::string& target, const std::string& name,
                                    const std::vector<std::vector<uint8_t>>& files);

// The files of a seed source, sorted so that runs are repeatable. A source
// is a file or a folder (walked recursively, leaving out hidden files),
// optionally followed by ":suffix" to take only names ending in it; a
// source beginning with "data/" lies in the shared test data. None when the
// source is absent.
std::vector<std::string> SeedSourceFiles(std::string source);

}  // namespace VeldspireFuzz
