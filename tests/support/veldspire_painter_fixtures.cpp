/*
 * Small maps are written as VDM1 files and opened as a CMap that is ready to draw. The object
 * functions feed PainterLayersFile, whose file PainterMap opens, styles and centres; At inverts
 * that view, so a test can place objects by display pixel. TEventContext notes drawing calls in
 * order and hands bitmaps, shapes and strokes on to the recording context.
 */
#include "support/veldspire_painter_fixtures.h"

#include <cstdio>

#include "base/veldspire_file_buffer.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_map_dataset_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// MakeMap puts this coordinate at the display's centre and At measures from it, so both must use
// the same value.
constexpr int32_t KPainterCentre = 160000;

Vdm1Object PainterObject(uint32_t type, std::vector<Point> points, std::vector<std::string> attributes,
                         uint32_t featureInfo) {
  Vdm1Object object;
  object.type = type;
  object.contours = {std::move(points)};
  if (!attributes.empty()) object.attributes = Vdm1Attributes("", attributes);
  // Feature info 0 leaves the integer attribute untouched, so it means the same as giving none.
  if (featureInfo) object.integerAttribute = featureInfo;
  return object;
}

}  // namespace

Vdm1Object PainterPolygon(std::vector<Point> points, std::vector<std::string> attributes, uint32_t featureInfo) {
  return PainterObject(2, std::move(points), std::move(attributes), featureInfo);
}

Vdm1Object PainterPoint(Point p, std::vector<std::string> attributes, uint32_t featureInfo) {
  return PainterObject(0, {p}, std::move(attributes), featureInfo);
}

Vdm1Object PainterLine(std::vector<Point> points, std::vector<std::string> attributes, uint32_t featureInfo) {
  return PainterObject(1, std::move(points), std::move(attributes), featureInfo);
}

std::unique_ptr<TempFile> PainterLayersFile(const PainterLayers& layers, const std::string& mapName) {
  Vdm1Writer writer;
  writer.global->name = mapName;
  // Declared outside the loop so that tags run on: layers of three and two objects get tags 0 to 2
  // and 3 to 4.
  int32_t tag = 0;
  for (const auto& [name, objects] : layers) {
    std::vector<Vdm1Item> items;
    for (const Vdm1Object& object : objects) items.push_back(Vdm1MakeItem(tag++, object));
    Vdm1Layer layer;
    layer.name = name;
    layer.data = Vdm1BuildTree(std::move(items), writer.global->extent, 64, true);
    writer.layers.push_back(std::move(layer));
  }
  return std::make_unique<TempFile>(writer.Write().bytes);
}

PainterMap::PainterMap(const PainterLayers& layers, const std::string& styleContent, int width, int height,
                       double pixelsPerMetre)
    : m_width(width), m_height(height), m_pixelsPerMetre(pixelsPerMetre) {
  m_file = PainterLayersFile(layers);
  m_dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), FilePolicy::Default,
                                                    String(m_file->Path().c_str()), "");
  // Kept as a member because CopyWithOwnEngine styles its map from it again; it must be set before
  // MakeMap reads it.
  m_sheet = styleContent.starts_with("<VeldspireStyleSheet")
                ? styleContent
                : "<VeldspireStyleSheet>" + styleContent + "</VeldspireStyleSheet>";
  m_map = MakeMap(m_dataSet);
}

std::unique_ptr<CMap> PainterMap::MakeMap(std::shared_ptr<FrameworkMapDataSet> dataSet) const {
  auto map = std::make_unique<CMap>(std::move(dataSet), m_width, m_height);
  const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
      std::make_shared<StyleSheetData>(m_sheet.data(), m_sheet.size())};
  const Result result = map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
  // Failures leave as a thrown Result, not as a std::exception.
  if (result != KErrorNone) throw result;
  // The zoom is a factor on the present scale, so dividing by that scale reaches the wanted one:
  // from 0.5 to 2 pixels per metre the factor is 4.
  map->RotateAndZoom(0, m_pixelsPerMetre / map->ViewTransform().Scale(), 0, 0);
  map->SetViewCenter(PointFP(KPainterCentre, KPainterCentre), CoordType::Map, PointFP(), false);
  return map;
}

std::unique_ptr<CMap> PainterMap::CopyWithOwnEngine() {
  Result error;
  std::shared_ptr<FrameworkMapDataSet> copy(m_dataSet->Copy(error, false, true, true));
  if (!copy) throw error;
  std::unique_ptr<CMap> map = MakeMap(std::move(copy));
  // MakeMap sets only the style and the view, so the icons are carried over separately.
  map->CopyCustomIconList(*m_map);
  return map;
}

PainterMap::~PainterMap() = default;

Point PainterMap::At(double x, double y) const {
  // A projected metre is 32 map units. At 2 pixels per metre a pixel is 16 units, so on a display
  // 200 by 100 the pixel (110, 40) is the map point (160160, 160160); y is subtracted because it
  // grows downwards on the display and upwards on the map.
  const double unitsPerPixel = 32 / m_pixelsPerMetre;
  return Point(RoundToInt32(KPainterCentre + (x - m_width / 2.0) * unitsPerPixel),
               RoundToInt32(KPainterCentre - (y - m_height / 2.0) * unitsPerPixel));
}

std::string ColorText(Color color) {
  char text[16];
  std::snprintf(text, sizeof text, "#%08x", color.Value());
  return text;
}

Result TEventContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  events.push_back("bitmap");
  return TRecordingContext::DrawBitmap(bitmap, topLeft);
}

Result TEventContext::DrawShape(const MPath& path) {
  events.push_back("shape " + ColorText(CurrentPaint().color));
  return TRecordingContext::DrawShape(path);
}

Result TEventContext::DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip) {
  // Dashed strokes leave no event but are still passed on.
  if (!Pen().dashArray) events.push_back("stroke " + ColorText(CurrentPaint().color));
  return TRecordingContext::DrawStroke(path, transform, useStrokeClip);
}

}  // namespace VeldspireTest
