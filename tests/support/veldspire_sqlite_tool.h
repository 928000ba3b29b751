// The sqlite3 command-line tool, to check SQLite files with a reader that
// nobody here wrote.
#pragma once

#include <string>

namespace VeldspireTest {

// Runs SQL through the tool on the database file and returns its output,
// one line per row, columns separated by '|'.
std::string SqliteTool(const std::string& database, const std::string& sql);

}  // namespace VeldspireTest
