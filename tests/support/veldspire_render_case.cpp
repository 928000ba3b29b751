#include "support/veldspire_render_case.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

std::string RenderCaseTrim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The words of the text split at spaces, a double-quoted run kept as one
// word (without its quotes).
std::vector<std::string> RenderCaseWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (quoted) throw std::runtime_error("an unclosed quote");
  if (any) words.push_back(word);
  return words;
}

uint32_t RenderCaseFeatureInfo(const std::string& text) {
  uint32_t info = 0;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (part == "bridge") {
      info = (info & ~FeatureInfo::KRouteMask) | FeatureInfo::KBridge;
    } else if (part == "tunnel") {
      info = (info & ~FeatureInfo::KRouteMask) | FeatureInfo::KTunnel;
    } else if (part == "road") {
      info = (info & ~FeatureInfo::KRouteMask) | FeatureInfo::KPlainRoute;
    } else if (part == "oneway") {
      info |= FeatureInfo::KOneWay;
    } else if (part == "backward") {
      info |= FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
    } else if (part == "left") {
      info |= FeatureInfo::KDriveOnLeft;
    } else {
      size_t end = 0;
      const unsigned long value = std::stoul(part, &end, 0);
      if (end != part.size()) throw std::runtime_error("the feature info word '" + part + "'");
      info |= uint32_t(value);
    }
  }
  return info;
}

std::vector<std::vector<Point>> RenderCaseContours(const std::string& text) {
  std::vector<std::vector<Point>> contours;
  std::stringstream parts(text);
  std::string contour;
  while (std::getline(parts, contour, '|')) {
    std::vector<Point> points;
    std::stringstream pairs(contour);
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
      std::istringstream numbers(pair);
      double x = 0;
      double y = 0;
      std::string rest;
      if (!(numbers >> x >> y) || (numbers >> rest)) throw std::runtime_error("the coordinates '" + pair + "'");
      points.push_back(RenderCaseMapPoint(x, y));
    }
    if (points.empty()) throw std::runtime_error("an empty contour");
    contours.push_back(std::move(points));
  }
  return contours;
}

Vdm1Object RenderCaseObject(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) throw std::runtime_error("no ':' before the coordinates");
  const std::vector<std::string> words = RenderCaseWords(line.substr(0, colon));
  if (words.size() < 2) throw std::runtime_error("no layer and kind");
  Vdm1Object object;
  if (words[1] == "point") {
    object.type = 0;
  } else if (words[1] == "line") {
    object.type = 1;
  } else if (words[1] == "polygon") {
    object.type = 2;
  } else {
    throw std::runtime_error("the kind '" + words[1] + "'");
  }
  std::string label;
  std::vector<std::string> entries;
  for (size_t i = 2; i < words.size(); i++) {
    const size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) throw std::runtime_error("the attribute '" + words[i] + "'");
    const std::string key = words[i].substr(0, equals);
    const std::string value = words[i].substr(equals + 1);
    if (key == "info") {
      object.integerAttribute = RenderCaseFeatureInfo(value);
    } else if (key == "label") {
      label = value;
    } else {
      entries.push_back(words[i]);
    }
  }
  if (!label.empty() || !entries.empty()) object.attributes = Vdm1Attributes(label, entries);
  object.contours = RenderCaseContours(line.substr(colon + 1));
  object.multiple = object.contours.size() > 1;
  if (object.type == 0 && object.multiple) throw std::runtime_error("a point of several contours");
  return object;
}

}  // namespace

Point RenderCaseMapPoint(double xMetres, double yMetres) {
  return Point(int32_t(std::lround(KRenderCaseMiddle + xMetres * KRenderCaseUnitsPerMetre)),
               int32_t(std::lround(KRenderCaseMiddle + yMetres * KRenderCaseUnitsPerMetre)));
}

PainterLayers ParseRenderCaseMap(const std::string& text) {
  PainterLayers layers;
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    line = RenderCaseTrim(line);
    if (line.empty() || line[0] == '#') continue;
    try {
      Vdm1Object object = RenderCaseObject(line);
      const std::string layer = line.substr(0, line.find_first_of(" \t"));
      auto it = std::find_if(layers.begin(), layers.end(), [&](const auto& entry) { return entry.first == layer; });
      if (it == layers.end()) it = layers.insert(layers.end(), {layer, {}});
      it->second.push_back(std::move(object));
    } catch (const std::exception& error) {
      throw std::runtime_error("map line " + std::to_string(number) + ": " + error.what());
    }
  }
  return layers;
}

std::string RenderCaseFolder(const std::string& name) {
  return (std::filesystem::path(SourceDir()) / "tests" / "draw" / "render" / name).string();
}

std::string RenderCaseOutputFolder(const std::string& name) {
  return (std::filesystem::path(BuildDir()) / "render" / name).string();
}

::testing::AssertionResult MatchesRenderCase(const BitmapView& drawn, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path expectedPath = fs::path(RenderCaseFolder(name)) / "expected.png";
  const fs::path output = RenderCaseOutputFolder(name);
  const fs::path actualPath = output / "actual.png";
  const fs::path differencePath = output / "diff.png";
  std::error_code ignored;
  fs::remove(actualPath, ignored);
  fs::remove(differencePath, ignored);

  const TRgbaImage actual = RgbaOf(drawn);
  const char* update = std::getenv("VELDSPIRE_UPDATE_RENDER");
  if (update && std::string(update) == "1") {
    if (RunningUnderCi())
      return ::testing::AssertionFailure() << "reviewed images are never updated under continuous integration";
    WriteRgbaPng(expectedPath.string(), actual);
    return ::testing::AssertionSuccess() << "updated " << expectedPath.string() << "; review it before committing";
  }

  TRgbaImage expected;
  std::string problem;
  TImageDifference difference;
  if (!FileExists(expectedPath.string())) {
    problem = "there is no reviewed image " + expectedPath.string();
  } else if (!DecodePngToRgba(ReadFileBytes(expectedPath.string()), expected)) {
    problem = "the reviewed image " + expectedPath.string() + " is not a readable PNG";
  } else if (actual.width != expected.width || actual.height != expected.height) {
    problem = "the drawing is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
              " pixels, the reviewed image " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  } else {
    difference = CompareRgba(actual, expected, KRenderCaseChannelTolerance);
    const size_t allowed = size_t(double(actual.width) * actual.height * KRenderCaseDifferingFraction);
    if (difference.differingPixels <= allowed) return ::testing::AssertionSuccess();
    problem = "case " + name + ": the drawing differs from " + expectedPath.string() + " in " +
              std::to_string(difference.differingPixels) + " pixels (at most " + std::to_string(allowed) +
              " may differ by more than " + std::to_string(KRenderCaseChannelTolerance) +
              " in a channel; the largest difference is " + std::to_string(difference.largestChannelDifference) + ")";
  }
  fs::create_directories(output);
  WriteRgbaPng(actualPath.string(), actual);
  std::string written = "; the drawing is in " + actualPath.string();
  if (!difference.image.pixels.empty()) {
    WriteRgbaPng(differencePath.string(), difference.image);
    written += ", the differing pixels in red over the faded reviewed image in " + differencePath.string();
  }
  return ::testing::AssertionFailure() << problem << written;
}

}  // namespace VeldspireTest
