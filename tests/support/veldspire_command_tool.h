// Command-line tools that nobody here wrote (cs2cs, GeodSolve, gpsbabel...),
// run to check the engine's results against them.
#pragma once

#include <string>

namespace VeldspireTest {

// Whether a command of that name is installed.
bool HaveTool(const char* name);

// The standard output of a shell command; empty when it cannot be run.
std::string CommandOutput(const std::string& command);

}  // namespace VeldspireTest
