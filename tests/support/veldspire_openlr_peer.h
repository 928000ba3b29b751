// The OpenLR peer of the traffic tests: openlr-js under Node.js, installed
// from tools/openlr by scripts/setup.sh, which encodes binary locations and
// decodes them as the reference; and the location reference points that
// the plain-text OpenLR files of the shared data state.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navigation/veldspire_traffic.h"
#include "support/veldspire_test_data.h"

namespace VeldspireTest {

// The peer's folder (tools/openlr) and whether openlr-js and node are
// installed there.
std::string OpenLrPeerDir();
bool OpenLrPeerInstalled();

// Sends each job (one JSON object, see tools/openlr/peer.js) to the peer
// and returns its answers in order; fails the test and returns fewer
// answers when the peer cannot be run.
std::vector<std::string> RunOpenLrPeer(const std::vector<std::string>& jobs);

// The peer's job that encodes a binary line location from the points
// (position, class, form of way, lowest class to the next point, bearing and
// distance to the next point) with the offsets in metres.
std::string PeerLineJob(const std::vector<VeldspireCore::LRPoint>& points, double positive, double negative);
// The Base64 text of the peer's answer to an encoding job; empty for an
// error.
std::string PeerBinary(const std::string& answer);

// The location reference points of a plain-text OpenLR location (the
// "openlrLocationReferencePoint" and "openlrLastLocationReferencePoint"
// elements in order), with classes, forms of way, bearings and distances.
std::vector<VeldspireCore::LRPoint> PlainTextLocationPoints(const std::string& text);

}  // namespace VeldspireTest

// Skips the current test when the OpenLR peer is not installed, and fails
// it under continuous integration, where scripts/setup.sh installs it.
#define VELDSPIRE_REQUIRE_OPENLR_PEER()                                                                   \
  if (!::VeldspireTest::OpenLrPeerInstalled()) {                                                          \
    if (::VeldspireTest::RunningUnderCi()) {                                                              \
      GTEST_FAIL() << "openlr-js is not installed in " << ::VeldspireTest::OpenLrPeerDir()                \
                   << "; scripts/setup.sh installs it";                                                   \
    } else {                                                                                              \
      ::VeldspireTest::RecordSkippedTest(::testing::UnitTest::GetInstance()->current_test_info()->name(), \
                                         "openlr-js is not installed (scripts/setup.sh)");                \
      GTEST_SKIP() << "openlr-js is not installed in " << ::VeldspireTest::OpenLrPeerDir();               \
    }                                                                                                     \
  }
