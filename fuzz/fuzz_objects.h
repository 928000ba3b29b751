// Map objects that the fuzz targets test conditions and evaluate
// expressions against.
#pragma once

#include <memory>

#include "mapdata/veldspire_basic_map_object.h"

namespace VeldspireFuzz {

// A road polygon with a label, reference, localised names, a height and a
// speed limit, on a spherical Mercator projection; made once.
const VeldspireCore::CBasicMapObject& SampleRoad();

}  // namespace VeldspireFuzz
