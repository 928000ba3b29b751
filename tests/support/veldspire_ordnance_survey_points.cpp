/*
 * Two comma-separated files are read into rows of text fields and joined row by row into test
 * points, the input giving the degrees and the output the grid coordinates. Both go through Rows,
 * and the ids of a pair must agree before its fields are turned into numbers.
 */
#include "support/veldspire_ordnance_survey_points.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VeldspireTest {

namespace {

// The fields of each line after the header that has at least three.
std::vector<std::vector<std::string>> Rows(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(file, line);
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) fields.push_back(field);
    if (fields.size() >= 3) rows.push_back(fields);
  }
  return rows;
}

}  // namespace

std::vector<OrdnanceSurveyTestPoint> ReadOrdnanceSurveyTestPoints(const std::string& inputPath,
                                                                  const std::string& outputPath) {
  const auto in = Rows(inputPath);
  const auto out = Rows(outputPath);
  if (in.size() != out.size())
    throw std::runtime_error("the Ordnance Survey test files hold " + std::to_string(in.size()) + " and " +
                             std::to_string(out.size()) + " points");
  std::vector<OrdnanceSurveyTestPoint> points;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i][0] != out[i][0])
      throw std::runtime_error("the Ordnance Survey test files pair " + in[i][0] + " with " + out[i][0]);
    OrdnanceSurveyTestPoint point;
    point.id = in[i][0];
    // The input has latitude before longitude while a point takes x first, so the fields are
    // swapped here; the output's easting and northing are already in order.
    point.degrees = VeldspireCore::PointFP(std::stod(in[i][2]), std::stod(in[i][1]));
    point.grid = VeldspireCore::PointFP(std::stod(out[i][1]), std::stod(out[i][2]));
    // A row of fewer than five fields counts as off the grid too.
    point.onGrid = out[i].size() >= 5 && out[i][4] != "0";
    points.push_back(point);
  }
  return points;
}

}  // namespace VeldspireTest
