// Seeds of the image decoders' fuzz targets, encoded by libpng and libjpeg
// in the forms the decoders must read: every PNG colour type and bit depth,
// interlaced or not, with transparency; baseline, progressive and restart-
// marked JPEG images in grey and colour with several samplings.
#pragma once

#include <vector>

#include "fuzz_seeds.h"

namespace VeldspireFuzz {

void PngSeeds(std::vector<Seed>& seeds);
void JpegSeeds(std::vector<Seed>& seeds);

}  // namespace VeldspireFuzz
