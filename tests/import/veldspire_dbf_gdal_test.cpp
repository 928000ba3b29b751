// The DBF reader against GDAL: every shared table that GDAL opens reads,
// record by record, as ogr2ogr writes it to CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import/veldspire_dbf.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// Rows of comma-separated values; quoted values may hold commas, line ends
// and doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        value += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        value += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(value);
      value.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      row.push_back(value);
      value.clear();
      rows.push_back(row);
      row.clear();
    } else {
      value += c;
    }
  }
  if (!row.empty() || !value.empty()) {
    row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string Digits(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ParseNumber(const std::string& text, double& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  number = std::strtod(text.c_str(), &end);
  return *end == 0;
}

// The code page a table's language driver byte names among those the
// reader converts: Windows Cyrillic, and Windows ANSI (0x03, and 0x57 as
// ESRI writes it); 0 for any other, whose tables are compared on ASCII
// texts only.
int CodePageOf(uint8_t languageDriver) {
  switch (languageDriver) {
    case 0xC9:
      return 1251;
    case 0x03:
    case 0x57:
      return 1252;
    default:
      return 0;
  }
}

// Whether GDAL's value and ours are the same for a field of that type;
// types not compared always agree.
bool SameValue(char type, int decimals, bool asciiOnly, const std::string& gdal, const std::string& ours) {
  switch (type) {
    case 'C':
      return (asciiOnly && !IsAscii(gdal)) || gdal == ours;
    case 'L':
      return gdal == ours;
    case 'D':
      // GDAL writes a date that is no date as zeros.
      if (Digits(gdal) == "00000000" && Digits(ours).size() != 8) return true;
      return Digits(gdal) == Digits(ours);
    case 'N':
    case 'F': {
      double a = 0;
      double b = 0;
      const bool gdalNumber = ParseNumber(gdal, a);
      const bool ourNumber = ParseNumber(ours, b);
      // A field of stars (a value too wide for it) is no number to GDAL.
      if (!gdalNumber) return gdal.empty() && !ourNumber;
      // GDAL writes the number to the field's decimals.
      return ourNumber && std::fabs(a - b) <= 0.5 * std::pow(10.0, -decimals) + 1e-9 * std::fabs(a);
    }
    default:
      return true;
  }
}

}  // namespace

TEST(DbfGdalTest, ReadsEveryTableAsGdalDoes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "dbf");
  VELDSPIRE_REQUIRE_TOOL("ogr2ogr");
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");

  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".dbf") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());

  size_t tables = 0;
  size_t compared = 0;
  for (const std::string& path : paths) {
    // dBASE II and dBASE 7 tables, which GDAL does not open, are refused by
    // the reader (see Dbf.ReadsTheSharedTablesThatNeedCare).
    if (std::system(("ogrinfo -ro -q " + Quoted(path) + " >/dev/null 2>&1").c_str()) != 0) continue;
    SCOPED_TRACE(path);
    tables++;
    const std::string bytes = VeldspireTest::ReadFileBytes(path);
    const int codePage = CodePageOf(static_cast<uint8_t>(bytes[29]));
    // A lower-case key matches no field: all records in file order.
    CDbf dbf{String(path), String("f_"), String("none"), String("*"), codePage};

    std::vector<std::vector<std::string>> rows =
        ParseCsv(Output("ogr2ogr -f CSV /vsistdout/ " + Quoted(path) + " 2>/dev/null"));
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> header = rows.front();
    rows.erase(rows.begin());
    // A table of one field gets a trailing comma in the header, one of none
    // an empty line.
    if (!header.empty() && header.back().empty()) header.pop_back();
    const std::vector<CDbf::TFieldSpec>& fields = dbf.Spec().fields;
    ASSERT_EQ(header.size(), fields.size());
    ASSERT_EQ(rows.size(), dbf.RecordCount(String("*")));

    for (size_t record = 0; record < rows.size(); record++) {
      for (size_t i = 0; i < fields.size(); i++) {
        // Lookups by name find the first of fields with the same name.
        const auto first = std::find_if(fields.begin(), fields.end(),
                                        [&](const CDbf::TFieldSpec& f) { return f.name == fields[i].name; });
        if (first != fields.begin() + static_cast<std::ptrdiff_t>(i)) continue;
        const uint8_t* descriptor = reinterpret_cast<const uint8_t*>(bytes.data()) + 32 + 32 * i;
        const char type = static_cast<char>(descriptor[11]);
        String name("f_");
        name.Append(fields[i].name);
        const String* value = dbf.Find(String("*"), name, record);
        const std::string ours = value ? value->CreateUtf8String() : std::string();
        const std::string gdal = i < rows[record].size() ? Trimmed(rows[record][i]) : std::string();
        EXPECT_TRUE(SameValue(type, descriptor[17], codePage == 0, gdal, ours))
            << "record " << record << ", field " << header[i] << " (" << type << "): GDAL '" << gdal << "', ours '"
            << ours << "'";
        if (std::string("CNFDL").find(type) != std::string::npos) compared++;
      }
    }
  }
  std::printf("compared %zu values of %zu tables with GDAL\n", compared, tables);
  EXPECT_GE(tables, 35u);
  EXPECT_GT(compared, 50000u);
}
