// Fixtures for tests of map drawing: a map over a VDM1 file written by the
// test writer, seen at a chosen number of display pixels per metre, and a
// recording context that keeps the order of everything drawn into it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_context.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireCore {
class CMap;
class FrameworkMapDataSet;
}  // namespace VeldspireCore

namespace VeldspireTest {

// The layers of a test map: each layer's name and objects, in file order.
using PainterLayers = std::vector<std::pair<std::string, std::vector<Vdm1Object>>>;

// A VDM1 file of the layers, with the map's name, over the test writer's
// extent; the objects are tagged 0, 1, 2 ... in order over all layers.
std::unique_ptr<TempFile> PainterLayersFile(const PainterLayers& layers, const std::string& mapName = "Test map");

// A map of the layers on a display of the size, with the style sheet's
// content (or the whole sheet when it begins with the root element), showing the map point (160000, 160000) at the
// display's centre at `pixelsPerMetre` display pixels per projected metre. The file's extent is (0, 0) to (320000,
// 320000) map units.
class PainterMap {
 public:
  PainterMap(const PainterLayers& layers, const std::string& styleContent, int width, int height,
             double pixelsPerMetre);
  ~PainterMap();
  PainterMap(const PainterMap&) = delete;
  PainterMap& operator=(const PainterMap&) = delete;

  VeldspireCore::CMap& Map() { return *m_map; }
  // A second map of the same view and style over a copy of the data set
  // with an engine of its own (the databases' data shared), sharing this
  // map's custom icon list.
  std::unique_ptr<VeldspireCore::CMap> CopyWithOwnEngine();
  // The map point shown at the display pixel (x, y), in map units.
  VeldspireCore::Point At(double x, double y) const;

 private:
  std::unique_ptr<VeldspireCore::CMap> MakeMap(std::shared_ptr<VeldspireCore::FrameworkMapDataSet> dataSet) const;

  std::unique_ptr<TempFile> m_file;
  std::shared_ptr<VeldspireCore::FrameworkMapDataSet> m_dataSet;
  std::unique_ptr<VeldspireCore::CMap> m_map;
  std::string m_sheet;
  int m_width;
  int m_height;
  double m_pixelsPerMetre;
};

// A polygon through the points (map units), with the attributes (the
// label, then key=value entries) and the feature info.
Vdm1Object PainterPolygon(std::vector<VeldspireCore::Point> points, std::vector<std::string> attributes = {},
                          uint32_t featureInfo = 0);
// A point object at p.
Vdm1Object PainterPoint(VeldspireCore::Point p, std::vector<std::string> attributes = {}, uint32_t featureInfo = 0);
// A line through the points.
Vdm1Object PainterLine(std::vector<VeldspireCore::Point> points, std::vector<std::string> attributes = {},
                       uint32_t featureInfo = 0);

// A recording context that also keeps one event per drawing call in
// order: "clear", "bitmap", "shape #aabbggrr" or "stroke #aabbggrr" (the
// paint's colour in hex).
class TEventContext : public TRecordingContext {
 public:
  using TRecordingContext::TRecordingContext;

  void Clear() override { events.push_back("clear"); }
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  Result DrawShape(const MPath& path) override;
  Result DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip) override;

  std::vector<std::string> events;
};

// "#aabbggrr" of the colour.
std::string ColorText(VeldspireCore::Color color);

}  // namespace VeldspireTest
