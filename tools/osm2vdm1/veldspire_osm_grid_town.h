// A small street grid written as OSM XML, for the tests and fuzz seeds
// that convert real-looking OSM data with the tool.
#pragma once

#include <string>

namespace VeldspireTest {

// A grid of 4 × 3 junctions 0.001° apart across the 9° meridian (longitudes
// 8.9985° to 9.0015°, latitudes 47.1° to 47.102°): three named residential
// rows, the middle one one-way and the first in two pieces so that a
// forbidden left turn lies at way ends, four named columns (the third one
// tertiary) and traffic signals at the junction east of the meridian on
// the middle row.
std::string OsmGridTownXml();

}  // namespace VeldspireTest
