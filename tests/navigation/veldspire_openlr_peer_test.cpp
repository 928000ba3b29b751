// The OpenLR decoder and the DATEX II reader against openlr-js, which
// encodes binary lines from location points and is the reference decoder.
// Its conventions differ from the engine's (coordinates at half units,
// bearings in the middle of their sector, distances at (n + 0.5) steps,
// offsets as (n + 0.5) / 256 of the distance), so the two are compared in
// wire values.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/veldspire_arithmetic.h"
#include "navigation/veldspire_datex2.h"
#include "navigation/veldspire_openlr.h"
#include "support/veldspire_openlr_peer.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::OpenLR;

namespace VeldspireTest {

// Compares the engine's reading of binary OpenLR with that of openlr-js, first on random lines,
// then on areas, which the line decoder must refuse, and last on shared locations sent through the
// DATEX II reader. Each test builds its jobs as strings, hands them to RunOpenLrPeer in one batch
// and pairs answers with inputs by index, which is why the counts are checked first. The unit
// below divides the full circle into 2^24 parts, about 0.0000215 degrees each.
constexpr double KCoordinateUnit = 360.0 / 16777216.0;
// The engine's step is 58.59375 m, a 256th of 15000, so each side's distance must be divided by
// its own step to get the same byte.
constexpr double KPeerDistanceStep = 58.6;

// A whole number of an answer; -1 for anything else.
int PeerInt(const rapidjson::Value& value) { return value.IsInt() ? value.GetInt() : -1; }

}  // namespace VeldspireTest

using namespace VeldspireTest;

TEST(OpenLrPeerTest, RandomLinesDecodeToThePeersWireValues) {
  VELDSPIRE_REQUIRE_OPENLR_PEER();
  // The fixed seed repeats the same lines on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(85);
  std::uniform_real_distribution<double> unit(0, 1);
  auto uniform = [&](double low, double high) { return low + (high - low) * unit(random); };
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

  constexpr size_t KLines = 10000;
  std::vector<std::string> jobs;
  for (size_t n = 0; n < KLines; n++) {
    std::vector<LRPoint> points(2 + pick(9));
    for (size_t i = 0; i < points.size(); i++) {
      LRPoint& p = points[i];
      // Later points move at most 0.3 degrees from the one before. With up to ten points that adds
      // 2.7 at most, so 175 and 85 grow to 177.7 and 87.7 and no line crosses the 180th meridian
      // or a pole.
      p.Position = i == 0 ? PointFP(uniform(-175, 175), uniform(-85, 85))
                          : PointFP(points[i - 1].Position.x + uniform(-0.3, 0.3),
                                    points[i - 1].Position.y + uniform(-0.3, 0.3));
      p.FunctionalRoadClass = static_cast<LRFunctionalRoadClass>(pick(8));
      p.FormOfWay = static_cast<LRFormOfWay>(pick(8));
      p.LowestFunctionalRoadClassToNextPoint = static_cast<LRFunctionalRoadClass>(pick(8));
      p.Bearing = uniform(0, 359.99);
      // At least 60 m is more than one distance step, and 14900 stays below the 15000 m that 256
      // steps cover. The last point has no next one and gets 0.
      p.DistanceToNextPoint = i + 1 < points.size() ? uniform(60, 14900) : 0;
    }
    const double positive = pick(2) ? uniform(0, 0.99) * points.front().DistanceToNextPoint : 0;
    // The distance of the last leg is stored at the last point but one, so the negative offset is
    // a share of that.
    const double negative = pick(2) ? uniform(0, 0.99) * points[points.size() - 2].DistanceToNextPoint : 0;
    jobs.push_back(PeerLineJob(points, positive, negative));
  }
  const std::vector<std::string> encoded = RunOpenLrPeer(jobs);
  ASSERT_EQ(encoded.size(), KLines);
  std::vector<std::string> decodeJobs;
  for (const std::string& answer : encoded) {
    const std::string binary = PeerBinary(answer);
    ASSERT_FALSE(binary.empty()) << answer;
    decodeJobs.push_back(R"({"decode":")" + binary + R"("})");
  }
  const std::vector<std::string> decoded = RunOpenLrPeer(decodeJobs);
  ASSERT_EQ(decoded.size(), KLines);

  size_t mismatches = 0;
  // Stops after ten mismatches, so that a general fault does not flood the report.
  for (size_t n = 0; n < KLines && mismatches < 10; n++) {
    SCOPED_TRACE(decodeJobs[n]);
    double positive = 0;
    double negative = 0;
    const std::vector<LRPoint> ours = DecodeLineLocation(DecodeBase64(PeerBinary(encoded[n])), positive, negative);
    rapidjson::Document reference;
    reference.Parse(decoded[n].c_str());
    ASSERT_TRUE(reference.IsObject() && reference.HasMember("points")) << decoded[n];
    const auto& points = reference["points"].GetArray();
    ASSERT_EQ(ours.size(), points.Size());
    const size_t before = mismatches;
    for (size_t i = 0; i < ours.size(); i++) {
      // The peer's array holds longitude, latitude, road class, form of way, lowest class to the
      // next point, bearing and distance, in that order.
      const auto& p = points[static_cast<rapidjson::SizeType>(i)].GetArray();
      const LRPoint& o = ours[i];
      // Coordinates: the peer reads the middle of the unit.
      if (std::fabs(o.Position.x - p[0].GetDouble()) > 0.5 * KCoordinateUnit + 1e-9 ||
          std::fabs(o.Position.y - p[1].GetDouble()) > 0.5 * KCoordinateUnit + 1e-9)
        mismatches++;
      // The peer names no form of way 7 ("other"): it gives null.
      const int formOfWay = p[3].IsNull() ? static_cast<int>(LRFormOfWay::Other) : PeerInt(p[3]);
      if (static_cast<int>(o.FunctionalRoadClass) != PeerInt(p[2]) || static_cast<int>(o.FormOfWay) != formOfWay)
        mismatches++;
      if (i + 1 < ours.size() && static_cast<int>(o.LowestFunctionalRoadClassToNextPoint) != PeerInt(p[4]))
        mismatches++;
      // The engine gives the start of the sector and the peer its middle: for sector 8, 90 / 11.25
      // is exactly 8, and 95.625 / 11.25 is 8.5, which floor brings to 8.
      if (o.Bearing / 11.25 != std::floor(p[5].GetDouble() / 11.25)) mismatches++;
      if (i + 1 < ours.size() && o.DistanceToNextPoint / 58.59375 != std::floor(p[6].GetDouble() / KPeerDistanceStep))
        mismatches++;
    }
    // Offsets: the peer gives percentages of (n + 0.5) / 256.
    const double firstDistance = ours.front().DistanceToNextPoint;
    const double lastDistance = ours[ours.size() - 2].DistanceToNextPoint;
    // Undoes the percentage: byte 64 arrives as 25.195, times 2.56 is 64.5, less 0.5 is 64. An
    // offset of 0 ends at -1 after rounding, which the max below lifts back to 0.
    const double positiveByte = std::round(reference["pos"].GetDouble() * 2.56 - 0.5);
    const double negativeByte = std::round(reference["neg"].GetDouble() * 2.56 - 0.5);
    // The engine's offset is n / 255 of the distance, so this gives n back. The guard avoids a
    // division by zero.
    if (firstDistance > 0 && std::round(positive * 255 / firstDistance) != std::max(0.0, positiveByte)) mismatches++;
    if (lastDistance > 0 && std::round(negative * 255 / lastDistance) != std::max(0.0, negativeByte)) mismatches++;
    EXPECT_EQ(mismatches, before) << decoded[n];
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(OpenLrPeerTest, ThePeersAreasAreRefused) {
  VELDSPIRE_REQUIRE_OPENLR_PEER();
  std::vector<std::string> jobs;
  for (int corners = 3; corners <= 12; corners++) {
    std::string job = R"({"encode":"polygon","corners":[)";
    for (int i = 0; i < corners; i++) {
      const double angle = i * 2 * 3.141592653589793 / corners;
      job +=
          fmt::format("{}[{:.6f},{:.6f}]", i ? "," : "", 6.1 + 0.01 * std::cos(angle), 49.6 + 0.01 * std::sin(angle));
    }
    jobs.push_back(job + "]}");
  }
  // The radii need one, two and three bytes, so the binaries differ in length as well.
  for (int radius : {10, 300, 70000})
    jobs.push_back(fmt::format(R"({{"encode":"circle","center":[6.1,49.6],"radius":{}}})", radius));
  const std::vector<std::string> answers = RunOpenLrPeer(jobs);
  ASSERT_EQ(answers.size(), jobs.size());
  for (size_t i = 0; i < answers.size(); i++) {
    const std::string binary = PeerBinary(answers[i]);
    // Without a real binary, the exception expected below could come from a failed encoding and
    // not from the area.
    ASSERT_FALSE(binary.empty()) << answers[i];
    double positive = 0;
    double negative = 0;
    EXPECT_THROW(DecodeLineLocation(DecodeBase64(binary), positive, negative), std::invalid_argument) << jobs[i];
  }
}

// Each location of the shared files with two or more points, encoded by the
// peer and sent as a closure, gives one event with those points.
TEST(OpenLrPeerTest, SharedLocationsAsBinaryClosures) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "datex2");
  VELDSPIRE_REQUIRE_OPENLR_PEER();
  std::vector<std::vector<LRPoint>> locations;
  std::vector<std::string> jobs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::vector<LRPoint> points = PlainTextLocationPoints(ReadFileBytes(entry.path().string()));
    if (points.size() < 2) continue;
    // The job has to be built before the move empties the points. Both lists grow together, so the
    // order in which the folder is read does not matter.
    jobs.push_back(PeerLineJob(points, 0, 0));
    locations.push_back(std::move(points));
  }
  ASSERT_GE(locations.size(), 3u);
  const std::vector<std::string> answers = RunOpenLrPeer(jobs);
  ASSERT_EQ(answers.size(), jobs.size());
  for (size_t n = 0; n < locations.size(); n++) {
    const std::string binary = PeerBinary(answers[n]);
    ASSERT_FALSE(binary.empty()) << answers[n];
    const std::string publication =
        "<d2LogicalModel><payloadPublication><situation><situationRecord id='s'>"
        "<networkManagementType>roadClosed</networkManagementType><groupOfLocations><locationContainedInGroup>"
        "<locationExtension><openlr><binary>" +
        binary +
        "</binary></openlr></locationExtension></locationContainedInGroup></groupOfLocations></situationRecord>"
        "</situation></payloadPublication></d2LogicalModel>";
    const std::vector<TrafficEvent> events = ParseDatex2Xml(publication);
    ASSERT_EQ(events.size(), 1u) << binary;
    const std::vector<LRPoint>& points = events[0].Location.Points;
    ASSERT_EQ(points.size(), locations[n].size());
    for (size_t i = 0; i < points.size(); i++) {
      // The first point to a coordinate unit; the others also to the
      // relative encoding's 1/100000 degree per step.
      const double tolerance = KCoordinateUnit + static_cast<double>(i) * 0.00001;
      // For the fifth point, i = 4, the tolerance is about 0.0000215 + 0.00004 = 0.0000615
      // degrees.
      EXPECT_NEAR(points[i].Position.x, locations[n][i].Position.x, tolerance);
      EXPECT_NEAR(points[i].Position.y, locations[n][i].Position.y, tolerance);
      EXPECT_EQ(points[i].FunctionalRoadClass, locations[n][i].FunctionalRoadClass);
      EXPECT_EQ(points[i].FormOfWay, locations[n][i].FormOfWay);
    }
    // The roadClosed record arrives as speed 0, the value that TrafficInfo writes as blocked.
    EXPECT_EQ(events[0].TrafficInfo.Speed, 0);
  }
}
