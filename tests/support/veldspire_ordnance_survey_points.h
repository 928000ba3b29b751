// The Ordnance Survey's test points of its national grid transformation
// (ETRS89 to OSGB36), kept in the shared test data: positions on the
// European datum with the grid coordinates the Ordnance Survey publishes.
#pragma once

#include <string>
#include <vector>

#include "base/veldspire_point.h"

namespace VeldspireTest {

struct OrdnanceSurveyTestPoint {
  std::string id;                  // "TP01" and on
  VeldspireCore::PointFP degrees;  // ETRS89 longitude and latitude
  VeldspireCore::PointFP grid;     // the published easting and northing, in metres
  bool onGrid = true;              // false where the output's datum flag is 0 (no published position)
};

// The relative paths of the input and output files in the shared test data.
constexpr const char* KOrdnanceSurveyTestInput = "osgb/OSTN15_OSGM15_TestInput_ETRStoOSGB.txt";
constexpr const char* KOrdnanceSurveyTestOutput = "osgb/OSTN15_OSGM15_TestOutput_ETRStoOSGB.txt";

// Reads the comma-separated input and output files (each after its header
// line; lines of fewer than three fields are passed over), pairing their
// lines in order. Throws std::runtime_error when a file cannot be read or
// when the two hold different numbers of points or different ids.
std::vector<OrdnanceSurveyTestPoint> ReadOrdnanceSurveyTestPoints(const std::string& inputPath,
                                                                  const std::string& outputPath);

}  // namespace VeldspireTest
