// The sample town: an invented small town in England, a few kilometres
// across, made as a VDM1 map for the application, its tests and its
// benchmarks. Its objects are filed into the layers of the OSM converter's
// table, with the same kind of feature information and attributes, plus the
// layers of the routes that table has no rule for (ferries, aerial ways and
// ski runs), so that one style sheet serves both kinds of map.
#pragma once

#include <string>
#include <vector>

#include "vdm1/veldspire_vdm1_builder.h"

namespace VeldspireTest {

// The town's name, which is also the map's name.
constexpr const char* KSampleTownName = "Wrenmouth";

// The position of the town centre in degrees.
constexpr double KSampleTownLongitude = -2.1;
constexpr double KSampleTownLatitude = 51.85;

// The layers of the town, in drawing order from the bottom.
const std::vector<std::string>& SampleTownLayers();

// A builder holding the whole town.
Vdm1MapBuilder SampleTownBuilder();

// The writer of the town's file: the builder's, with a text index (labels,
// street names and post codes of addresses) and a street index (each named
// road under the places that hold it).
Vdm1Writer SampleTownWriter();

// Writes the town as a VDM1 file, with its indexes; throws std::runtime_error when the file
// cannot be written.
void WriteSampleTown(const std::string& path);

}  // namespace VeldspireTest
