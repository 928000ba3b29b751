/*
 * Turns view states and perspective parameters into XML text and back, and gives both an equality
 * and an order. Reading copies the text into a buffer, parses it there, and walks the attributes
 * of the root element into a fresh object, which replaces the target only when all went well.
 * Inside, failures travel as thrown Results; ReadFromXml turns them into return values, and the
 * constructors throw them again. A view state carries its perspective parameters as a child
 * element, read and written by the same code as a document of their own.
 */
#include "framework/veldspire_view_state.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <string_view>
#include <vector>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"

namespace VeldspireCore {

namespace {

using Node = rapidxml::xml_node<char>;

constexpr std::string_view KViewStateElement = "VeldspireViewState";
constexpr std::string_view KPerspectiveElement = "VeldspirePerspectiveParam";

// The views point into the parsed buffer and are good only while it and the document live.
std::string_view Name(const rapidxml::xml_base<char>& item) { return {item.name(), item.name_size()}; }
std::string_view Value(const rapidxml::xml_base<char>& item) { return {item.value(), item.value_size()}; }

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // For a blank, 12 and a blank, the first kept index is 1 and the last 2, so 2 - 1 + 1 = 2
  // characters remain.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text (spaces around it aside) as a finite decimal number.
bool ParseNumber(std::string_view text, double& value) {
  text = Trimmed(text);
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Parsing must reach the end of the text, so 12abc is refused. from_chars also accepts inf and
  // nan, which the finite check turns away. `value` is written only on success.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// A number, 0 for text that is no finite number.
double NumberOrZero(std::string_view text) {
  double value = 0;
  return ParseNumber(text, value) ? value : 0;
}

// Two finite numbers separated by a comma; Result 10 otherwise.
PointFP NumberPair(std::string_view text) {
  // Splits at the first comma: 13.4,52.5 gives x 13.4 and y 52.5. In 1,2,3 the second part is 2,3,
  // which is no whole number text and so is refused.
  const size_t comma = text.find(',');
  PointFP p;
  if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), p.x) ||
      !ParseNumber(text.substr(comma + 1), p.y))
    throw Result(KErrorCorrupt);
  return p;
}

// A view size of 1 to the framework's largest; Result 10 otherwise.
int32_t ViewSize(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  // Reads an integer, so 800.5 stops at the point and is refused; a number beyond 32 bits comes
  // back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > Framework::KMaxViewSize)
    throw Result(KErrorCorrupt);
  return value;
}

const char* Flag(bool value) { return value ? "true" : "false"; }

// Parses the text into `document` (best kept on the heap: it holds a
// memory pool of 64 KB) and gives its first element. The text is bounded
// before parsing, since the parser recurses once per level of nesting; a
// leading UTF-8 byte-order mark is skipped.
const Node& ParseDocument(const char* xml, std::vector<char>& buffer, rapidxml::xml_document<char>& document) {
  if (!xml) throw Result(KErrorCorrupt);
  // Looks at most one character past the limit, enough to tell a text that is too long without
  // running through all of it.
  const size_t length = strnlen(xml, KMaxViewStateXmlLength + 1);
  if (length > KMaxViewStateXmlLength) throw Result(KErrorCorrupt);
  std::string_view text(xml, length);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // rapidxml parses in place: it writes into the text and needs a zero at its end, hence the copy.
  // The nodes point into `buffer`, so the caller must keep it as long as the document.
  buffer.assign(text.begin(), text.end());
  buffer.push_back('\0');
  try {
    document.parse<rapidxml::parse_default>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    throw Result(KErrorCorrupt);
  }
  // parse_default makes no nodes for the XML declaration or comments, so the first node is the
  // root element.
  const Node* root = document.first_node();
  if (!root) throw Result(KErrorCorrupt);
  return *root;
}

// Attributes may come in any order. Unknown ones are ignored and absent ones leave the field as it
// was. A bad size or centre throws, while a bad scale or rotation becomes 0 and any flag text
// other than true is false.
void ReadViewState(ViewState& state, const char* xml) {
  std::vector<char> buffer;
  const auto document = std::make_unique<rapidxml::xml_document<char>>();
  const Node& root = ParseDocument(xml, buffer, *document);
  if (Name(root) != KViewStateElement) throw Result(KErrorCorrupt);
  for (const rapidxml::xml_attribute<char>* a = root.first_attribute(); a; a = a->next_attribute()) {
    const std::string_view name = Name(*a);
    const std::string_view value = Value(*a);
    if (name == "width_in_pixels")
      state.Width = ViewSize(value);
    else if (name == "height_in_pixels")
      state.Height = ViewSize(value);
    else if (name == "view_center_degrees")
      state.ViewCenterDegrees = NumberPair(value);
    else if (name == "scale_denominator")
      state.ScaleDenominator = NumberOrZero(value);
    else if (name == "rotation_degrees")
      state.RotationDegrees = NumberOrZero(value);
    else if (name == "perspective")
      state.Perspective = value == "true";
  }
  // Only the first such child is read; without one the parameters stay as they are.
  const Node* child = root.first_node(KPerspectiveElement.data(), KPerspectiveElement.size());
  if (child) ReadPerspectiveParamFromXml(state.PerspectiveParameters, child);
}

void ReadPerspectiveParam(PerspectiveParam& param, const char* xml) {
  std::vector<char> buffer;
  const auto document = std::make_unique<rapidxml::xml_document<char>>();
  ReadPerspectiveParamFromXml(param, &ParseDocument(xml, buffer, *document));
}

// Doubles as numbers: a NaN after every number, two NaNs equivalent.
int Compare(double a, double b) noexcept {
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  // With a NaN and 5 this is 1 - 0 = 1, so the NaN sorts after; with two it is 0. Plain
  // comparisons would make a NaN equivalent to every number and break the strict order that
  // sorting needs.
  if (aNaN || bNaN) return aNaN - bNaN;
  return (a > b) - (a < b);
}

template <class T>
int CompareValues(T a, T b) noexcept {
  // Gives -1, 0 or 1 without subtracting the values themselves, which could overflow for integers.
  return (a > b) - (a < b);
}

int Compare(const PerspectiveParam& a, const PerspectiveParam& b) noexcept {
  // The fields in order of weight: the first that differs decides, and later ones count only on a
  // tie.
  const int order[] = {
      Compare(a.PositionDegrees.x, b.PositionDegrees.x),   Compare(a.PositionDegrees.y, b.PositionDegrees.y),
      CompareValues(a.AutoPosition, b.AutoPosition),       Compare(a.HeightMeters, b.HeightMeters),
      Compare(a.AzimuthDegrees, b.AzimuthDegrees),         CompareValues(a.AutoAzimuth, b.AutoAzimuth),
      Compare(a.DeclinationDegrees, b.DeclinationDegrees), Compare(a.RotationDegrees, b.RotationDegrees),
      Compare(a.FieldOfViewDegrees, b.FieldOfViewDegrees)};
  for (int c : order)
    if (c) return c;
  return 0;
}

}  // namespace

// Serves both a root element and the child of a view state, so it checks the name itself. A throw
// may leave `param` partly filled; the ReadFromXml methods therefore pass in a local object.
void ReadPerspectiveParamFromXml(PerspectiveParam& param, const Node* node) {
  if (!node || Name(*node) != KPerspectiveElement) throw Result(KErrorCorrupt);
  for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a; a = a->next_attribute()) {
    const std::string_view name = Name(*a);
    const std::string_view value = Value(*a);
    if (name == "position_degrees")
      param.PositionDegrees = NumberPair(value);
    else if (name == "auto_position")
      param.AutoPosition = value == "true";
    else if (name == "height_meters")
      param.HeightMeters = NumberOrZero(value);
    else if (name == "azimuth_degrees")
      param.AzimuthDegrees = NumberOrZero(value);
    else if (name == "auto_azimuth")
      param.AutoAzimuth = value == "true";
    else if (name == "declination_degrees")
      param.DeclinationDegrees = NumberOrZero(value);
    else if (name == "rotation_degrees")
      param.RotationDegrees = NumberOrZero(value);
    else if (name == "field_of_view_degrees")
      param.FieldOfViewDegrees = NumberOrZero(value);
  }
}

// ---------------------------------------------------------------------------
// PerspectiveParam

PerspectiveParam::PerspectiveParam(const char* xml) {
  // A constructor has no return value, so a failure is thrown as the Result itself.
  const Result result = ReadFromXml(xml);
  if (result) throw result;
}

Result PerspectiveParam::ReadFromXml(const char* xml) {
  return AtBoundary([&] {
    // Starting from a fresh object leaves the old values untouched on failure, and gives
    // attributes missing from the text their defaults, not the old values.
    PerspectiveParam read;
    ReadPerspectiveParam(read, xml);
    *this = read;
  });
}

std::string PerspectiveParam::ToXml() const {
  // 17 significant digits bring every finite double back exactly: 0.1 is written as
  // 0.10000000000000001. Numbers and flags contain nothing that XML would need escaped.
  return fmt::format(
      "<VeldspirePerspectiveParam position_degrees='{:.17g},{:.17g}' auto_position='{}' height_meters='{:.17g}' "
      "azimuth_degrees='{:.17g}' auto_azimuth='{}' declination_degrees='{:.17g}' rotation_degrees='{:.17g}' "
      "field_of_view_degrees='{:.17g}'/>",
      PositionDegrees.x, PositionDegrees.y, Flag(AutoPosition), HeightMeters, AzimuthDegrees, Flag(AutoAzimuth),
      DeclinationDegrees, RotationDegrees, FieldOfViewDegrees);
}

// Uses plain ==, so a NaN in a field makes an object unequal even to itself, whereas the order
// treats two NaNs as equivalent. A new field belongs here, in Compare, in ToXml and in the reader.
bool operator==(const PerspectiveParam& a, const PerspectiveParam& b) noexcept {
  return a.PositionDegrees.x == b.PositionDegrees.x && a.PositionDegrees.y == b.PositionDegrees.y &&
         a.AutoPosition == b.AutoPosition && a.HeightMeters == b.HeightMeters && a.AzimuthDegrees == b.AzimuthDegrees &&
         a.AutoAzimuth == b.AutoAzimuth && a.DeclinationDegrees == b.DeclinationDegrees &&
         a.RotationDegrees == b.RotationDegrees && a.FieldOfViewDegrees == b.FieldOfViewDegrees;
}

bool operator<(const PerspectiveParam& a, const PerspectiveParam& b) noexcept { return Compare(a, b) < 0; }

// ---------------------------------------------------------------------------
// ViewState

ViewState::ViewState(const char* xml) {
  const Result result = ReadFromXml(xml);
  if (result) throw result;
}

Result ViewState::ReadFromXml(const char* xml) {
  return AtBoundary([&] {
    // As for the parameters alone, the text is read into a local first, so an error in the nested
    // element also leaves the whole state unchanged.
    ViewState read;
    ReadViewState(read, xml);
    *this = read;
  });
}

std::string ViewState::ToXml() const {
  // The last placeholder takes the complete perspective element, which ReadViewState looks up by
  // name as a child.
  return fmt::format(
      "<VeldspireViewState width_in_pixels='{}' height_in_pixels='{}' view_center_degrees='{:.17g},{:.17g}' "
      "scale_denominator='{:.17g}' rotation_degrees='{:.17g}' perspective='{}'>{}</VeldspireViewState>",
      Width, Height, ViewCenterDegrees.x, ViewCenterDegrees.y, ScaleDenominator, RotationDegrees, Flag(Perspective),
      PerspectiveParameters.ToXml());
}

bool operator==(const ViewState& a, const ViewState& b) noexcept {
  return a.Width == b.Width && a.Height == b.Height && a.ViewCenterDegrees.x == b.ViewCenterDegrees.x &&
         a.ViewCenterDegrees.y == b.ViewCenterDegrees.y && a.ScaleDenominator == b.ScaleDenominator &&
         a.RotationDegrees == b.RotationDegrees && a.Perspective == b.Perspective &&
         a.PerspectiveParameters == b.PerspectiveParameters;
}

bool operator<(const ViewState& a, const ViewState& b) noexcept {
  // Width weighs most: 800 by 600 comes before 1024 by 100, whatever the heights. The perspective
  // parameters are compared as one value and decide last.
  const int order[] = {CompareValues(a.Width, b.Width),
                       CompareValues(a.Height, b.Height),
                       Compare(a.ViewCenterDegrees.x, b.ViewCenterDegrees.x),
                       Compare(a.ViewCenterDegrees.y, b.ViewCenterDegrees.y),
                       Compare(a.ScaleDenominator, b.ScaleDenominator),
                       Compare(a.RotationDegrees, b.RotationDegrees),
                       CompareValues(a.Perspective, b.Perspective),
                       Compare(a.PerspectiveParameters, b.PerspectiveParameters)};
  for (int c : order)
    if (c) return c < 0;
  return false;
}

}  // namespace VeldspireCore
