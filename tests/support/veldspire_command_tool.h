// Command-line tools that nobody here wrote (cs2cs, GeodSolve, gpsbabel...),
// run to check the engine's results against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace VeldspireTest {

// True when a command of that name is installed; otherwise adds a test
// failure naming it (scripts/setup.sh installs every tool a test runs) and
// returns false, so that a check never passes for want of its tool.
bool ExpectToolInstalled(const std::string& name);

// The standard output of a shell command; empty when it cannot be run.
std::string CommandOutput(const std::string& command);

// The decimal numbers of a tool's output in order, whatever stands between
// them: "1,2,0 3,4,0" or "POINT Z (1 2 0)".
std::vector<double> NumbersInText(std::string_view text);

}  // namespace VeldspireTest

// Fails the current test when a command-line tool it runs is not installed.
#define VELDSPIRE_REQUIRE_TOOL(name) \
  if (!::VeldspireTest::ExpectToolInstalled(name)) return
