// Style-sheet compilation: the input records, the variables as XML
// entities, and the driver that reads every sheet into one CMapStyle.
#include "style/veldspire_style_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "graphics/veldspire_graphics.h"
#include "mapdata/veldspire_condition.h"
#include "style/veldspire_label_expression.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet_handler.h"

namespace VeldspireCore {

namespace {

constexpr int KMapUnitsPerMetre = 32;
constexpr size_t KStyleSheetReadBuffer = 65536;

// The decimal text of a number rounded half away from zero.
String RoundedText(double value) {
  // Adding 0 turns a negative zero into zero.
  return String(fmt::format("{:.0f}", std::round(value) + 0.0));
}

// A double rounded half away from zero into the 32-bit range.
int32_t RoundedInt32(double value) noexcept {
  const double rounded = std::round(value);
  if (!(rounded > INT32_MIN)) return INT32_MIN;
  if (rounded > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(rounded);
}

// Whether a code point may start, or continue, an XML name.
bool IsNameStart(uint32_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) noexcept {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// Whether a text is an XML name, so that it can name an entity.
bool IsXmlName(const MString& name) {
  const size_t length = name.Length();
  if (length == 0) return false;
  for (size_t i = 0; i < length; i++) {
    uint32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      i++;
    }
    if (!(i == 0 ? IsNameStart(c) : IsNameChar(c))) return false;
  }
  return true;
}

// Appends a variable's value as the literal of an entity declaration. The
// characters that would start a reference or markup are written as
// character references that stay plain characters wherever the entity is
// used: "&#38;#38;" puts "&#38;" into the replacement text, which reads as
// "&" where it is referred to, not as the start of a reference.
void AppendEntityValue(std::string& out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&#38;#38;";
        break;
      case '<':
        out += "&#38;#60;";
        break;
      case '%':
        out += "&#37;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\0':
        break;  // cannot stand in XML; it would also end the text
      default:
        out += c;
        break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Input records

StyleSheetData::StyleSheetData(const char* name) {
  if (!name || !*name) throw Result(KErrorInvalidArgument);
  SimpleFileInputStream stream(name, KStyleSheetReadBuffer);
  const int64_t length = stream.StreamLength();
  if (length <= 0) throw Result(KErrorGeneral);
  text.resize(static_cast<size_t>(length));
  size_t got = 0;
  stream.ReadBytes(reinterpret_cast<uint8_t*>(text.data()), text.size(), got);
  if (got < text.size()) throw Result(KErrorIo);
  // ":" and a digit name an open file descriptor, not a file.
  const bool descriptor = name[0] == ':' && name[1] >= '0' && name[1] <= '9';
  if (!descriptor) fileName = name;
}

StyleSheetData::StyleSheetData(const char* data, size_t length) {
  if (!data || length == 0) throw Result(KErrorInvalidArgument);
  text.assign(data, length);
}

void MapStyleParam::SetScale(double newScale) {
  scale = newScale;
  variables.entries[String("scale")] = RoundedText(newScale);
  variables.entries[String("zoom")] = RoundedText(OsmZoomLevelFromScaleDenominator(newScale, 256, pixelSize));
}

void MapStyleParam::SetNightMode(bool night) {
  nightMode = night;
  if (night)
    variables.entries[String("night")] = String("1");
  else if (auto found = variables.entries.find(Text(u"night")); found != variables.entries.end())
    variables.entries.erase(found);
}

std::string StyleSheetEntityDeclarations(const VariableDictionary& variables) {
  std::string dtd;
  for (const auto& [name, value] : variables.entries) {
    if (!IsXmlName(name)) continue;
    dtd += "<!ENTITY ";
    dtd += name.CreateUtf8String();
    dtd += " \"";
    AppendEntityValue(dtd, value.CreateUtf8String());
    dtd += "\">";
  }
  return dtd;
}

// ---------------------------------------------------------------------------
// Compilation

CMapStyle::CMapStyle(const MapStyleParam& param, FileLocation* location) : pixelSize(param.pixelSize) {
  const std::string dtd = StyleSheetEntityDeclarations(param.variables);
  LabelCompilationData labelData;
  if (location) *location = FileLocation();

  for (const std::shared_ptr<StyleSheetData>& sheet : param.styleSheets) {
    if (!sheet) continue;
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(sheet->text.data()), sheet->text.size());
    Sax::CXmlReader reader;
    CStyleSheetHandler handler(*this, param, reader, stream, labelData);
    reader.SetContentHandler(handler);
    reader.SetFeature(Sax::CXmlReader::KFeatureUseForeignDTD, true);
    reader.SetExternalDTD(dtd.c_str());
    FileLocation sheetLocation;
    try {
      reader.Parse(stream, &sheetLocation);
    } catch (const Result& error) {
      // The reader gives the position of a malformed document; the handler
      // that of an element it refused.
      if (sheetLocation.lineNumber < 0) sheetLocation = handler.FailureLocation();
      if (sheetLocation.lineNumber < 0)
        sheetLocation = FileLocation{reader.ColumnNumber(), reader.LineNumber(), reader.ByteIndex()};
      uint32_t code = error.Code();
      if (code == KErrorCorrupt || code == KErrorVariableNotAllowed) code = KErrorXmlBase;
      if (code >= KErrorXmlBase && code <= KErrorXmlLast) {
        code = (code & 0xFF000000u) | (static_cast<uint32_t>(sheetLocation.columnNumber) & 0xFF) << 16 |
               (static_cast<uint32_t>(sheetLocation.lineNumber) & 0xFFFF);
      }
      if (location) *location = sheetLocation;
      throw Result(code);
    }
  }

  fonts.reserve(labelData.fonts.size());
  for (const FontSpec& spec : labelData.fonts) fonts.emplace_back(param.engine, spec);
  textBoxStyles = std::move(labelData.textBoxStyles);

  scale = RoundedInt32(param.scale);
  double margin = 0;
  for (const std::shared_ptr<CLayerStyle>& layer : layers) margin = std::max(margin, layer->margin);
  marginPixels = RoundedInt32(std::ceil(margin));
  marginMapUnits =
      RoundedInt32(std::ceil(margin * (param.pixelSize / KPointsPerMetre) * param.scale * KMapUnitsPerMetre));

  // The conditions are made first, so that the location icon is looked up
  // through them like any object's style.
  for (const std::shared_ptr<CLayerStyle>& layer : layers) {
    if (layer->NeedsCondition()) layer->condition = std::make_shared<MapDataCondition>(layer->Tests());
  }
  SetLocationIcon(param.engine);
  SetBlendStyle(param.blendStyleSet);
}

std::shared_ptr<CMapStyle> CMapStyle::New(MapStyleParam param, GraphicsContext* gc, int displayWidth, int displayHeight,
                                          double newScale, double exclusionScale, FileLocation* location,
                                          bool checkWholeSheet) {
  if (newScale != 0) param.SetScale(newScale);
  if (exclusionScale != 0) param.exclusionScale = exclusionScale;
  if (gc && gc->TransformsPoints() && displayWidth > 0) {
    // A tilted view: the scale along its horizontal centre line.
    Point left(0, displayHeight / 2);
    Point right(displayWidth, displayHeight / 2);
    if (gc->Transform(left, 0) != KErrorNone || gc->Transform(right, 0) != KErrorNone)
      throw Result(KErrorTransformFailed);
    const double ratio = static_cast<double>(right.x - left.x) / displayWidth;
    if (ratio > 0) param.SetScale(ratio * param.scale);
  }
  if (checkWholeSheet) {
    param.checkPass = true;
    CMapStyle check(param, location);
    param.checkPass = false;
  }
  return std::make_shared<CMapStyle>(param, location);
}

}  // namespace VeldspireCore
