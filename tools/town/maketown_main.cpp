// maketown: writes the sample town as a VDM1 map.
//
//   maketown OUTPUT.vdm1
#include <cstdio>
#include <exception>

#include "town/veldspire_sample_town.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: maketown OUTPUT.vdm1\n");
    return 2;
  }
  try {
    VeldspireTest::WriteSampleTown(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maketown: %s\n", e.what());
    return 1;
  }
  return 0;
}
