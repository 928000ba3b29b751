// The rectangles the R-tree benchmarks index: mostly small boxes and points
// (one unit large) spread over a country-sized area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace VeldspireBench {

struct Box {
  int min[2];
  int max[2];
};

// `count` boxes over 1,000 km in map units; every fourth is a point, the
// others up to `maxSize` units wide and high.
inline std::vector<Box> RandomBoxes(size_t count, uint32_t seed, int maxSize = 20'000) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 32'000'000);
  std::uniform_int_distribution<int> size(0, maxSize);
  std::vector<Box> boxes(count);
  for (size_t i = 0; i < count; i++) {
    const int x = coordinate(random), y = coordinate(random);
    const int w = i % 4 == 0 ? 1 : size(random), h = i % 4 == 0 ? 1 : size(random);
    boxes[i] = Box{{x, y}, {x + w, y + h}};
  }
  return boxes;
}

}  // namespace VeldspireBench
