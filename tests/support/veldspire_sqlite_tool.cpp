/*
 * Feeds SQL to the sqlite3 shell from a temporary script file and returns what it prints, error
 * messages included.
 */
#include "support/veldspire_sqlite_tool.h"

#include <cstdio>

#include "support/veldspire_stream_fixtures.h"

namespace VeldspireTest {

std::string SqliteTool(const std::string& database, const std::string& sql) {
  TempFile script(sql + ";\n");
  // Both paths stand in single quotes for the shell, so neither may contain one.
  std::string command = "sqlite3 -batch '" + database + "' < '" + script.Path() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

}  // namespace VeldspireTest
