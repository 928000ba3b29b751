// Running the OpenLR peer and reading plain-text location points.
#include "support/veldspire_openlr_peer.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "support/veldspire_command_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace VeldspireTest {

std::string OpenLrPeerDir() { return SourceDir() + "/tools/openlr"; }

// Both the peer's package and a node command on the path are needed; either alone gives false.
bool OpenLrPeerInstalled() {
  return FileExists(OpenLrPeerDir() + "/node_modules/openlr-js/package.json") &&
         !CommandOutput("command -v node").empty();
}

// Jobs and answers are matched by line, so a job must not contain a line break. A wrong number of
// answers is recorded as a test failure but does not stop the caller, which may get a list shorter
// than its jobs.
std::vector<std::string> RunOpenLrPeer(const std::vector<std::string>& jobs) {
  std::string text;
  for (const std::string& job : jobs) text += job + '\n';
  // A named object, so that the file lasts until the command has read it.
  const TempFile input(text);
  const std::string output =
      CommandOutput("node '" + OpenLrPeerDir() + "/peer.js' < '" + input.Path() + "' 2>/dev/null");
  std::vector<std::string> answers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  EXPECT_EQ(answers.size(), jobs.size()) << "the OpenLR peer did not answer every job";
  return answers;
}

// Each point is a bare array, so its values are known by position alone: longitude, latitude, road
// class, form of way, lowest class to the next point, bearing, distance. The three enumerations
// are cast so that they are written as numbers.
std::string PeerLineJob(const std::vector<LRPoint>& points, double positive, double negative) {
  std::string job = R"({"encode":"line","points":[)";
  for (size_t i = 0; i < points.size(); i++) {
    const LRPoint& p = points[i];
    job += fmt::format("{}[{:.9f},{:.9f},{},{},{},{:.6f},{:.3f}]", i ? "," : "", p.Position.x, p.Position.y,
                       static_cast<int>(p.FunctionalRoadClass), static_cast<int>(p.FormOfWay),
                       static_cast<int>(p.LowestFunctionalRoadClassToNextPoint), p.Bearing, p.DistanceToNextPoint);
  }
  // The doubled brace is the format's escape for one closing brace: offsets 12.5 and 0 end the job
  // with "pos":12.500,"neg":0.000 and a single brace.
  return job + fmt::format(R"(],"pos":{:.3f},"neg":{:.3f}}})", positive, negative);
}

// An answer that is not JSON, not an object or has no "binary" member gives an empty string, so a
// refused job reads as no encoding.
std::string PeerBinary(const std::string& answer) {
  rapidjson::Document document;
  document.Parse(answer.c_str());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("binary")) return "";
  return document["binary"].GetString();
}

namespace {

// The text of the first element of that name in the block; empty when none.
std::string ElementText(const std::string& block, const std::string& name) {
  // Matches only a tag with no prefix or attributes and with plain text inside. The lazy group
  // leaves the surrounding blanks to the outer patterns, so "<longitude> 6.12 </longitude>" gives
  // "6.12".
  const std::regex pattern("<" + name + ">\\s*([^<]*?)\\s*</" + name + ">");
  std::smatch match;
  return std::regex_search(block, match, pattern) ? match[1].str() : std::string();
}

// Takes exactly "FRC0" to "FRC7" and relies on the enumeration's values being those digits: "FRC3"
// gives class 3, while "FRC8" and an empty text give Unknown.
LRFunctionalRoadClass RoadClassOf(const std::string& text) {
  if (text.size() == 4 && text.compare(0, 3, "FRC") == 0 && text[3] >= '0' && text[3] <= '7')
    return static_cast<LRFunctionalRoadClass>(text[3] - '0');
  return LRFunctionalRoadClass::Unknown;
}

LRFormOfWay FormOfWayOf(const std::string& text) {
  static const std::map<std::string, LRFormOfWay> names = {{"undefined", LRFormOfWay::Undefined},
                                                           {"motorway", LRFormOfWay::Motorway},
                                                           {"multipleCarriageway", LRFormOfWay::MultipleCarriageway},
                                                           {"singleCarriageway", LRFormOfWay::SingleCarriageway},
                                                           {"roundabout", LRFormOfWay::Roundabout},
                                                           {"trafficSquare", LRFormOfWay::TrafficSquare},
                                                           {"slipRoad", LRFormOfWay::SlipRoad},
                                                           {"other", LRFormOfWay::Other}};
  // The match is exact, including case. The word "undefined" is a value of its own, distinct from
  // the Unknown given for a missing or unlisted name.
  const auto found = names.find(text);
  return found == names.end() ? LRFormOfWay::Unknown : found->second;
}

}  // namespace

std::vector<LRPoint> PlainTextLocationPoints(const std::string& text) {
  std::vector<LRPoint> points;
  // The back-reference ties each closing tag to its opening one. The lazy [\s\S] lets a block span
  // lines, which a dot would not, and ends it at the first closing tag, so neighbouring points
  // stay apart.
  const std::regex block("<(openlrLocationReferencePoint|openlrLastLocationReferencePoint)>([\\s\\S]*?)</\\1>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
    const std::string content = (*it)[2].str();
    LRPoint point;
    // Longitude is x and latitude is y. An absent element comes back as empty text, which atof
    // turns into 0.
    point.Position = PointFP(std::atof(ElementText(content, "longitude").c_str()),
                             std::atof(ElementText(content, "latitude").c_str()));
    point.FunctionalRoadClass = RoadClassOf(ElementText(content, "openlrFunctionalRoadClass"));
    point.FormOfWay = FormOfWayOf(ElementText(content, "openlrFormOfWay"));
    point.Bearing = std::atof(ElementText(content, "openlrBearing").c_str());
    point.BearingKnown = true;
    // A block without the two next-point elements, as a last point may be, gets Unknown here and a
    // distance of 0 below.
    point.LowestFunctionalRoadClassToNextPoint = RoadClassOf(ElementText(content, "openlrLowestFRCToNextLRPoint"));
    point.DistanceToNextPoint = std::atof(ElementText(content, "openlrDistanceToNextLRPoint").c_str());
    points.push_back(point);
  }
  return points;
}

}  // namespace VeldspireTest
