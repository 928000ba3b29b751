/*
 * A render case, a folder of text files, is turned into a Framework ready to draw, and the drawing
 * is judged against a reviewed image. ParseRenderCaseMap and ParseRenderCaseView read the texts;
 * OpenRenderCase picks or writes the map file, opens the framework over it and applies the view
 * step by step. MatchesRenderCase derives the file names of a case and leaves the comparison to
 * MatchesReviewedDrawing, which can also rewrite the reviewed image. Faults in a case are thrown
 * as exceptions, while a drawing that differs comes back as an assertion failure.
 */
#include "support/veldspire_render_case.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// The carriage return is trimmed as well, so lines with Windows endings read the same; a blank
// line gives an empty string.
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
  // Tells an empty quoted word from no word at all: a "" b gives three words, while a run of
  // spaces gives none. Quotes may also open inside a word, so label="High Street" stays one word.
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

// The parts between plus signs are applied from left to right. Bridge, tunnel and road share the
// bits of KRouteMask, so each clears them first and the last one named wins; the other parts only
// add bits.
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
      // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. The parse stops at the
      // first character that does not fit, so the check of `end` is what refuses a word such as
      // "12x".
      const unsigned long value = std::stoul(part, &end, 0);
      if (end != part.size()) throw std::runtime_error("the feature info word '" + part + "'");
      info |= uint32_t(value);
    }
  }
  return info;
}

// Contours are split at '|', points at ',' and the two numbers of a point at white space: "0 0,10
// 0|5 5" gives a contour of two points and one of a single point.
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
      // The second read must find nothing, so "10 0 5" is refused instead of losing its last
      // number.
      if (!(numbers >> x >> y) || (numbers >> rest)) throw std::runtime_error("the coordinates '" + pair + "'");
      points.push_back(RenderCaseMapPoint(x, y));
    }
    if (points.empty()) throw std::runtime_error("an empty contour");
    contours.push_back(std::move(points));
  }
  return contours;
}

// Reads a line such as: roads line label="High Street" info=bridge: 0 0, 10 0. The first colon
// ends the words even inside quotes, so no label or attribute can contain one. The layer name is
// only required here; ParseRenderCaseMap takes it from the line itself.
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
    // Split at the first '=', so a value may hold further ones, but the key may not be empty.
    const size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) throw std::runtime_error("the attribute '" + words[i] + "'");
    const std::string key = words[i].substr(0, equals);
    const std::string value = words[i].substr(equals + 1);
    if (key == "info") {
      object.integerAttribute = RenderCaseFeatureInfo(value);
    } else if (key == "label") {
      label = value;
    } else {
      // Keys other than info and label go into the object's attributes unchanged, as key=value.
      entries.push_back(words[i]);
    }
  }
  if (!label.empty() || !entries.empty()) object.attributes = Vdm1Attributes(label, entries);
  object.contours = RenderCaseContours(line.substr(colon + 1));
  object.multiple = object.contours.size() > 1;
  if (object.type == 0 && object.multiple) throw std::runtime_error("a point of several contours");
  return object;
}

constexpr char KRenderCaseFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The fonts that the application loads besides DejaVu Sans, from its data
// folder.
constexpr const char* KRenderCaseAppFonts[] = {
    "DejaVuSans-Bold.ttf",    "DejaVuSans-Oblique.ttf",     "DejaVuSerif.ttf",       "DejaVuSerif-Bold.ttf",
    "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf", "DroidSansFallback.ttf", "VozidoIcons.ttf"};

NoticeAnchor RenderCaseAnchor(const std::string& name) {
  static const std::pair<const char*, NoticeAnchor> KAnchors[] = {
      {"topleft", NoticeAnchor::TopLeft},       {"topright", NoticeAnchor::TopRight},
      {"bottomleft", NoticeAnchor::BottomLeft}, {"bottomright", NoticeAnchor::BottomRight},
      {"topcentre", NoticeAnchor::TopCentre},   {"rightcentre", NoticeAnchor::RightCentre},
      {"leftcentre", NoticeAnchor::LeftCentre}, {"bottomcentre", NoticeAnchor::BottomCentre},
      {"centre", NoticeAnchor::Centre}};
  for (const auto& [text, anchor] : KAnchors)
    if (name == text) return anchor;
  throw std::runtime_error("the anchor '" + name + "'");
}

// Turns a failed Result into an exception that names the step, so that setting up a case stops at
// the first step that fails.
void ExpectOk(const Result& result, const char* what) {
  if (result != KErrorNone) throw std::runtime_error(std::string(what) + ": " + result.ToString());
}

}  // namespace

// A conversion newer than both the extract and the program is used again,
// also by other test processes; a new one is written under another name
// and renamed, so that a process never reads one half written.
std::string RenderCaseRealMap(const std::string& map) {
  namespace fs = std::filesystem;
  if (map == "town") return VELDSPIRE_APP_DIR "/maps/wrenmouth.vdm1";
  // Drops the four characters "osm ", which ParseRenderCaseView has checked; another caller must
  // pass a name of the same form.
  const std::string name = map.substr(4);
  const std::string extract = SharedDataPath("osm/" + name);
  if (extract.empty()) {
    // A missing extract is a failure under continuous integration but only a skipped case
    // elsewhere, hence the two exception types.
    if (RunningUnderCi()) throw std::runtime_error(MissingSharedDataMessage("osm/" + name));
    throw TRenderCaseSkipped(MissingSharedDataMessage("osm/" + name));
  }
  const fs::path folder = fs::path(BuildDir()) / "render" / "maps";
  fs::create_directories(folder);
  // The name is cut at its first dot, so "area.osm.pbf" becomes "area.vdm1"; extracts must differ
  // before that dot to keep separate conversions.
  const fs::path converted = folder / (name.substr(0, name.find('.')) + ".vdm1");
  std::error_code error;
  // With an error code, a conversion that does not exist yet is reported in `error` instead of
  // being thrown, and the code goes on to make it.
  const auto made = fs::last_write_time(converted, error);
  if (!error && made > fs::last_write_time(extract) && made > fs::last_write_time(VELDSPIRE_OSM2VDM1))
    return converted.string();
  // The process id keeps apart the drafts of test processes that convert the same extract at once.
  const fs::path draft = converted.string() + "." + std::to_string(::getpid());
  // The shell adds the exit status to the output, where the check below looks for it; error
  // messages are merged in so that the exception can show them. The quotes keep paths with spaces
  // whole.
  const std::string output = CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + extract + "' '" +
                                           draft.string() + "' 2>&1; echo status=$?");
  if (output.find("status=0") == std::string::npos) throw std::runtime_error("osm2vdm1: " + output);
  fs::rename(draft, converted);
  return converted.string();
}

// Case coordinates are metres from the middle of the map, so (0, 0) lands on KRenderCaseMiddle in
// both axes. Map objects and the view's centre both come through here and therefore line up.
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
    // Blank lines and comments are counted too, so the number in an error message is the line's
    // number in the file.
    number++;
    line = RenderCaseTrim(line);
    if (line.empty() || line[0] == '#') continue;
    try {
      Vdm1Object object = RenderCaseObject(line);
      const std::string layer = line.substr(0, line.find_first_of(" \t"));
      // A linear search over a vector keeps the layers in the order of their first mention, which
      // is the file's layer order; a layer's objects need not stand together in the text.
      auto it = std::find_if(layers.begin(), layers.end(), [&](const auto& entry) { return entry.first == layer; });
      if (it == layers.end()) it = layers.insert(layers.end(), {layer, {}});
      it->second.push_back(std::move(object));
    } catch (const std::exception& error) {
      // Errors from the helpers, including those of the number parser, get the line number here,
      // as the helpers do not know it.
      throw std::runtime_error("map line " + std::to_string(number) + ": " + error.what());
    }
  }
  return layers;
}

// An empty name gives the folder that holds all the cases, which RenderCaseNames relies on.
std::string RenderCaseFolder(const std::string& name) {
  return (std::filesystem::path(SourceDir()) / "tests" / "draw" / "render" / name).string();
}

std::string RenderCaseOutputFolder(const std::string& name) {
  return (std::filesystem::path(BuildDir()) / "render" / name).string();
}

// Each line is a key and its values. Keys left out keep the defaults of TRenderCaseView, which
// OpenRenderCase tests to decide what to apply; repeated icon and probe lines add up, while other
// values are overwritten. Each branch reports through `good`, so that a bad value and an unknown
// key end in the same error.
TRenderCaseView ParseRenderCaseView(const std::string& text) {
  TRenderCaseView view;
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    bool good = true;
    if (key == "map") {
      // The rest of the line is taken, as an extract's entry contains a space. Something must
      // follow "osm ", because RenderCaseRealMap cuts that prefix off.
      std::getline(words >> std::ws, view.map);
      good = view.map == "town" || (view.map.starts_with("osm ") && view.map.size() > 4);
    } else if (key == "style") {
      good = bool(words >> view.style) && view.style == "standard";
    } else if (key == "lonlat") {
      good = bool(words >> view.centre.x >> view.centre.y);
      view.centreInDegrees = true;
    } else if (key == "size") {
      good = bool(words >> view.width >> view.height);
    } else if (key == "centre") {
      good = bool(words >> view.centre.x >> view.centre.y);
    } else if (key == "scale") {
      good = bool(words >> view.scale);
    } else if (key == "groundScale") {
      good = bool(words >> view.groundScale);
    } else if (key == "pixelsPerMetre") {
      good = bool(words >> view.pixelsPerMetre);
    } else if (key == "dpi") {
      good = bool(words >> view.dpi);
    } else if (key == "rotation") {
      good = bool(words >> view.rotation);
    } else if (key == "up") {
      good = bool(words >> view.up.x >> view.up.y);
      view.hasUp = true;
    } else if (key == "night") {
      view.night = true;
    } else if (key == "monochrome") {
      view.monochrome = true;
    } else if (key == "buildings") {
      view.buildings = true;
    } else if (key == "nolabels") {
      view.labels = false;
    } else if (key == "camera") {
      view.perspective = true;
      good = bool(words >> view.camera.DeclinationDegrees >> view.camera.FieldOfViewDegrees >>
                  view.camera.HeightMeters >> view.camera.RotationDegrees);
    } else if (key == "legend" || key == "scalebar") {
      // Both notices use one line form: kind, anchor, width and unit. Only the kind differs, being
      // a style number for the legend and "metric" or "imperial" for the scale bar.
      TRenderCaseNotice& notice = key == "legend" ? view.legend : view.scaleBar;
      notice.on = true;
      std::string kind;
      std::string anchor;
      good = bool(words >> kind >> anchor >> notice.width >> notice.unit);
      if (good) {
        notice.anchor = RenderCaseAnchor(anchor);
        if (key == "legend") {
          notice.style = uint32_t(std::stoul(kind));
        } else {
          good = kind == "metric" || kind == "imperial";
          notice.metric = kind == "metric";
        }
      }
    } else if (key == "copyright") {
      view.hasCopyright = true;
      std::getline(words >> std::ws, view.copyright);
    } else if (key == "icon") {
      TRenderCaseIcon icon;
      good = bool(words >> icon.id >> icon.file >> icon.hotSpot.x >> icon.hotSpot.y >> icon.labelPosition.x >>
                  icon.labelPosition.y);
      view.icons.push_back(icon);
    } else if (key == "probe") {
      TRenderCaseProbe probe;
      // Lets a probe be traced back to its line in the view file.
      probe.line = number;
      good = bool(words >> probe.x >> probe.y >> probe.colour);
      view.probes.push_back(probe);
    } else {
      good = false;
    }
    if (!good) throw std::runtime_error("view line " + std::to_string(number) + ": '" + line + "'");
  }
  return view;
}

TRenderCaseFramework::TRenderCaseFramework() = default;
TRenderCaseFramework::TRenderCaseFramework(TRenderCaseFramework&&) noexcept = default;
TRenderCaseFramework& TRenderCaseFramework::operator=(TRenderCaseFramework&&) noexcept = default;
TRenderCaseFramework::~TRenderCaseFramework() = default;

// Applies a view to a new framework; a step whose value is absent from the view is mostly left
// out, so the framework's own default stands. The map file written for a case is returned together
// with the framework, so it is not removed when this function ends.
TRenderCaseFramework OpenRenderCase(const std::string& name, const TRenderCaseView& view) {
  const std::string folder = RenderCaseFolder(name);
  TRenderCaseFramework drawing;
  Framework::Param param;
  // A view without a map key draws the case's own map.txt, written to a temporary file; otherwise
  // the named real map is opened where it lies.
  if (view.map.empty()) {
    drawing.file = PainterLayersFile(ParseRenderCaseMap(ReadFileBytes(folder + "/map.txt")), "Render case");
    param.MapFileName = String(drawing.file->Path().c_str());
  } else {
    param.MapFileName = String(RenderCaseRealMap(view.map).c_str());
  }
  // The style is chosen apart from the map, so a case can draw a real map with its own style
  // sheet, or its own map with the standard one.
  if (view.style.empty()) {
    param.StyleSheetText = ReadFileBytes(folder + "/style.vdstyle");
    param.FontFileName = String(KRenderCaseFont);
  } else {
    param.StyleSheetFileName = String((SourceDir() + "/style/standard.vdstyle").c_str());
    param.FontFileName = String(VELDSPIRE_APP_DIR "/font/DejaVuSans.ttf");
  }
  param.ViewWidth = view.width;
  param.ViewHeight = view.height;
  Result result;
  drawing.framework = Framework::New(result, param);
  ExpectOk(result, "the framework");
  Framework& framework = *drawing.framework;
  // Only the standard style gets the further fonts; a case with its own style has just the one
  // font set above.
  if (!view.style.empty())
    for (const char* font : KRenderCaseAppFonts)
      ExpectOk(framework.LoadFont(String((std::string(VELDSPIRE_APP_DIR "/font/") + font).c_str())), font);
  if (view.dpi > 0) ExpectOk(framework.SetResolutionDpi(view.dpi), "the resolution");
  for (const TRenderCaseIcon& icon : view.icons)
    ExpectOk(framework.LoadIcon(String((folder + "/" + icon.file).c_str()), String(icon.id.c_str()), icon.hotSpot,
                                icon.labelPosition),
             "the icon");
  if (view.scale > 0) ExpectOk(framework.SetScaleDenominator(view.scale), "the scale");
  // Zoom takes a factor, so the wanted scale is divided by the present one. The result does not
  // depend on a scale set just before, and pixelsPerMetre decides when both are given.
  if (view.pixelsPerMetre > 0)
    ExpectOk(framework.Zoom(view.pixelsPerMetre / framework.Map()->ViewTransform().Scale()), "the zoom");
  // The centre is either in degrees, from a lonlat line, or in metres from the map's middle, which
  // must first become map units.
  if (view.centreInDegrees) {
    ExpectOk(framework.SetViewCenter(view.centre.x, view.centre.y, CoordType::Degree), "the centre");
  } else {
    const Point centre = RenderCaseMapPoint(view.centre.x, view.centre.y);
    ExpectOk(framework.SetViewCenter(centre.x, centre.y, CoordType::Map), "the centre");
  }
  // At the centre, where the ground scale is measured.
  if (view.groundScale > 0) ExpectOk(framework.SetScaleDenominatorInView(view.groundScale), "the ground scale");
  if (view.rotation != 0) ExpectOk(framework.SetRotation(view.rotation), "the rotation");
  if (view.hasUp) ExpectOk(framework.SetLabelUpVector(view.up), "the up-vector");
  if (view.night) framework.SetNightMode(true);
  if (view.monochrome) framework.SetMonochrome(true);
  if (view.buildings) framework.SetDraw3DBuildings(true);
  // Set in either case, so the view decides about labels whatever the framework starts with.
  framework.DrawParam()->drawLabels = view.labels;
  if (view.perspective) {
    // The camera is set before the perspective is switched on, so the perspective starts with the
    // case's values.
    ExpectOk(framework.SetPerspectiveParam(view.camera), "the camera");
    ExpectOk(framework.SetPerspective(true), "the perspective");
  }
  if (view.legend.on) {
    std::unique_ptr<Legend> legend = Legend::New(result, framework, view.legend.style);
    // Checked before the legend is moved into the framework, so a legend that could not be made is
    // never handed over.
    ExpectOk(result, "the legend");
    ExpectOk(framework.SetLegend(NoticePosition(view.legend.anchor, view.legend.width, view.legend.unit.c_str()),
                                 std::move(legend)),
             "the legend notice");
  }
  if (view.scaleBar.on) {
    framework.SetMetricUnits(view.scaleBar.metric);
    ExpectOk(framework.SetScaleBar(view.scaleBar.anchor, view.scaleBar.width, view.scaleBar.unit.c_str()),
             "the scale bar");
  }
  if (view.hasCopyright) ExpectOk(framework.SetCopyrightNotice(String(view.copyright.c_str())), "the copyright");
  // New notices are not drawn with the map until told so.
  framework.DrawNoticesAutomatically(true);
  return drawing;
}

std::vector<std::string> RenderCaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(RenderCaseFolder(""))) {
    if (!entry.is_directory()) continue;
    // A folder is a case when it has a map.txt, or a view.txt that names a real map; other folders
    // are passed over. The existence test comes first so that a missing view is not read, but a
    // malformed one throws here and stops the listing.
    const bool real = std::filesystem::exists(entry.path() / "view.txt") &&
                      !ParseRenderCaseView(ReadFileBytes((entry.path() / "view.txt").string())).map.empty();
    if (real || std::filesystem::exists(entry.path() / "map.txt")) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting keeps the list of cases the same between
  // runs and machines.
  std::sort(names.begin(), names.end());
  return names;
}

::testing::AssertionResult MatchesRenderCase(const BitmapView& drawn, const std::string& name) {
  return MatchesRenderCase(RgbaOf(drawn), name, "expected.png");
}

::testing::AssertionResult MatchesRenderCase(const TRgbaImage& actual, const std::string& name,
                                             const std::string& expectedFile) {
  namespace fs = std::filesystem;
  // expected.png leaves actual.png and diff.png, expected_gpu.png
  // actual_gpu.png and actual_gpu-diff.png.
  const std::string stem = "actual" + expectedFile.substr(std::string("expected").size(),
                                                          expectedFile.size() - std::string("expected.png").size());
  // The stem keeps what stands between "expected" and the extension: "expected_gpu.png" has 16
  // characters, 4 more than "expected.png", which leaves "_gpu". The file name must therefore
  // begin with "expected" and end in ".png".
  return MatchesReviewedDrawing(actual, (fs::path(RenderCaseFolder(name)) / expectedFile).string(),
                                RenderCaseOutputFolder(name), stem, "case " + name);
}

::testing::AssertionResult MatchesReviewedDrawing(const TRgbaImage& actual, const std::string& expected,
                                                  const std::string& outputFolder, const std::string& stem,
                                                  const std::string& what) {
  namespace fs = std::filesystem;
  const fs::path expectedPath = expected;
  const fs::path output = outputFolder;
  const fs::path actualPath = output / (stem + ".png");
  const fs::path differencePath = output / (stem == "actual" ? std::string("diff.png") : stem + "-diff.png");
  std::error_code ignored;
  // Images of an earlier failure go first, so after a passing run none are left to mislead. The
  // error code is ignored because the files are usually not there.
  fs::remove(actualPath, ignored);
  fs::remove(differencePath, ignored);

  // Only the exact value "1" switches to updating. The drawing then replaces the reviewed image
  // without being compared, and the test passes, which is why this is refused under continuous
  // integration.
  const char* update = std::getenv("VELDSPIRE_UPDATE_RENDER");
  if (update && std::string(update) == "1") {
    if (RunningUnderCi())
      return ::testing::AssertionFailure() << "reviewed images are never updated under continuous integration";
    fs::create_directories(expectedPath.parent_path());
    WriteRgbaPng(expectedPath.string(), actual);
    return ::testing::AssertionSuccess() << "updated " << expectedPath.string() << "; review it before committing";
  }

  TRgbaImage reviewed;
  std::string problem;
  // Stays empty unless the two images are really compared; the end of the function uses this to
  // decide whether there is a difference image to write.
  TImageDifference difference;
  // The tests build on one another: the file must exist, then decode, then have the same size,
  // before pixels can be compared one to one.
  if (!FileExists(expectedPath.string())) {
    problem = "there is no reviewed image " + expectedPath.string();
  } else if (!DecodePngToRgba(ReadFileBytes(expectedPath.string()), reviewed)) {
    problem = "the reviewed image " + expectedPath.string() + " is not a readable PNG";
  } else if (actual.width != reviewed.width || actual.height != reviewed.height) {
    problem = "the drawing is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
              " pixels, the reviewed image " + std::to_string(reviewed.width) + "x" + std::to_string(reviewed.height);
  } else {
    difference = CompareRgba(actual, reviewed, KRenderCaseChannelTolerance);
    // The conversion rounds down. Were the fraction 0.0001, a drawing of 320 by 240, or 76800
    // pixels, could differ in 7 of them, and a very small drawing in none.
    const size_t allowed = size_t(double(actual.width) * actual.height * KRenderCaseDifferingFraction);
    if (difference.differingPixels <= allowed) return ::testing::AssertionSuccess();
    problem = what + ": the drawing differs from " + expectedPath.string() + " in " +
              std::to_string(difference.differingPixels) + " pixels (at most " + std::to_string(allowed) +
              " may differ by more than " + std::to_string(KRenderCaseChannelTolerance) +
              " in a channel; the largest difference is " + std::to_string(difference.largestChannelDifference) + ")";
  }
  // Reached only on failure, so the output folder is made only when there is something to put in
  // it. The drawing is written for each kind of problem, also when no reviewed image exists yet,
  // so that it can be looked at.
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
