// CMapPainter: draws one frame of a map into a graphics context. It builds
// the frame's object store, paints the background, draws the style's layers
// stratum by stratum and layer group by layer group (every polygon and image
// of a group before its lines), and places the labels of each stratum
// through the store's label index.
//
// A painter lives for one frame and is used by the thread that draws it;
// only the engine's draw-interrupt flag may be set meanwhile from another
// thread, and it is read before every object drawn or labelled.
//
// Object coordinates are display positions in 64ths of a pixel (the store
// has projected them); widths and offsets of styles are in pixels.
//
// The frame, the background and the label pass are in
// veldspire_map_painter.cpp, polygons, images and extruded buildings in
// veldspire_map_painter_polygons.cpp, lines in
// veldspire_map_painter_lines.cpp, and the labels of one object in
// veldspire_map_painter_labels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_envelope.h"
#include "geometry/veldspire_fast_path.h"
#include "geometry/veldspire_flat_path.h"
#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class C32BitColorBitmapGraphicsContext;
class CEngine;
class CIcon;
class CLabelInfo;
class CLabelGraphicsContext;
class CMap;
class CMapDrawParam;
class CMapLayerStore;
class CMapLevelStore;
class CMapStore;
class TDrawInterrupt;
class CMapStyle;
class ContourView;
class FeatureInfo;
class Font;
class GraphicsContext;
class MapObject;
class TLabelStyle;
class TLineStyle;
class TBridgeStyle;
class TObjectStyle;
class TTestZGraphicsContext;
struct TMapObjectGroup;

// The labels placed so far in a frame by their texts, each at the middle
// of its text in projected metres: a label style's repeat distance
// ("duplicate") keeps a text from being placed again nearer than that to
// where it already stands, whatever the layer or object it comes from.
class TPlacedLabelTexts {
 public:
  // Whether `text` stands less than `distance` metres from `metres`.
  bool Near(const MString& text, const PointFP& metres, double distance) const;
  void Add(const MString& text, const PointFP& metres);
  void Clear() noexcept { m_places.clear(); }

 private:
  std::map<String, std::vector<PointFP>, std::less<>> m_places;
};

class CMapPainter {
 public:
  // One face of an extruded building: drawn in ascending order of the
  // depth key, its colour blended towards white by the shade (0 to 255).
  // The path is kept and refilled by the next building, so that drawing
  // buildings allocates nothing once the faces have grown.
  struct CPolygon {
    int32_t depthKey = 0;
    int32_t shade = 0;
    CFastPath path;
  };

  // Draws one frame of the map into the context with a new painter. Empty
  // draw parameters draw with the default ones. Throws Result 39 when the
  // engine's draw-interrupt flag is found set; what was drawn stays.
  static void Draw(CMap& map, GraphicsContext* gc, std::shared_ptr<CMapDrawParam> param);

  // Whether a label along a stretch of path running `along` (in pixels,
  // y down) is drawn from the stretch's end back to its start, so that it
  // reads left to right with `up` (the map's label up vector) upwards. A
  // stretch running along `up` (its ends less than half a pixel apart
  // across it) reads left to right on the screen, or downwards where it is
  // upright on the screen too, whichever way the path runs, so that the
  // names of parallel lines read alike.
  static bool PathLabelReadsBackward(const PointFP& along, const PointFP& up) noexcept;

  // A painter of the map's current style for the context (which may be
  // null: then nothing is drawn, only the store is built). A painter for
  // drawing always has draw parameters (the default ones when none are
  // given); one for hit testing (`forDrawing` false) may have none.
  CMapPainter(CMap& map, GraphicsContext* gc, std::shared_ptr<CMapDrawParam> param, bool forDrawing);
  ~CMapPainter();
  CMapPainter(const CMapPainter&) = delete;
  CMapPainter& operator=(const CMapPainter&) = delete;

  // Clears the label context, builds the store if there is none and paints
  // the background.
  void StartDrawing();
  // Draws the frame: nothing when the display or the bounds are empty.
  void Draw();
  // Draws the layer styles [start, end), group by group at every level.
  void DrawLayers(size_t start, size_t end);
  // Draws the layer stores [first, last) of the level as one group.
  void DrawLayerGroup(const CMapLevelStore& level, size_t first, size_t last);
  // Places the labels of the layer styles [start, end), compositing the
  // label layer after each run that a label layer ends.
  void DrawLabels(size_t start, size_t end);
  // Places the labels and icons of one group of the label index.
  void DrawLabels(const TMapObjectGroup& group);
  // Copies the label bitmap onto the target; the labels copied stay taken.
  void DrawLabelLayer();
  // The notices drawn automatically: handed to the label handler when one
  // is attached, otherwise drawn onto the target at their positions.
  void DrawNotices();

  // Polygons and images (veldspire_map_painter_polygons.cpp).

  // The polygon list of one object style: fills and borders, then the
  // buildings together.
  void DrawPolygonList(const TObjectStyle& style, const std::vector<std::unique_ptr<MapObject>>& list);
  // Adds the faces of one building, seen obliquely; false when it is not
  // drawn as a building (then it is drawn flat).
  bool DrawExtrudedPolygon(const MapObject& object, double top, double bottom);
  // The same for a context that transforms points.
  bool DrawExtrudedPolygonInPerspective(const MapObject& object, double top, double bottom);
  // A new face, its path empty, at the end of the building faces.
  CPolygon& AddPolygon(int32_t depthKey, int32_t shade);
  // Sorts and draws the collected faces.
  void DrawPolygons(const TObjectStyle& style);
  // The array (image) list of one object style.
  void DrawArrayList(const TObjectStyle& style, const std::vector<std::unique_ptr<MapObject>>& list);

  // Lines (veldspire_map_painter_lines.cpp).

  // Draws the line lists of the layer stores [first, last) of the level:
  // bridges, casings, lines with their symbols, then highlights.
  void DrawLineObjects(const CMapLevelStore& level, size_t first, size_t last);
  // Shadow, sides and end paths of one bridge.
  void DrawBridgeGraphics(const MPath& path, const TBridgeStyle& bridge, int level);
  void DrawLineHighlights(const CMapLevelStore& level, size_t first, size_t last, bool borders, bool fills,
                          bool symbols);
  void DrawLineHighlightsForOneObject(const TObjectStyle& style, const MapObject& object, bool borders, bool fills,
                                      bool symbols);

  // Labels of one object (veldspire_map_painter_labels.cpp).

  // Places the labels of one object of a group, with the label style and
  // line style chosen for it: the entry point of label placement.
  void PlaceObjectLabels(const TObjectStyle& style, const TLabelStyle& labelStyle, const TLineStyle& lineStyle,
                         const MapObject& object, bool everyObject);
  // The display position (64ths of a pixel) a polygon's label takes from
  // its "_c" attribute ("x,y" in map units) when the label style's "once"
  // value is 1 or more; none otherwise or when "_c" holds no second number.
  std::optional<Point> PolygonLabelPosition(const TLabelStyle& labelStyle, const MapObject& object) const;

  // The single test-and-draw step of every label: tests the glyphs at a
  // pixel origin, refuses duplicates, tests the band of spread-out text,
  // the icon and the pointer triangle, and only when all are free reserves
  // the band, draws the icon and draws the label. 0 when drawn, else the
  // first failing test's code.
  int DrawLabel(CLabelInfo& label, const Point& origin, const Point* iconPoint);
  // The label and icon of a point object (64ths of a pixel).
  void DrawPointLabel(CLabelInfo& label, const Point& point, const Point& labelPoint, bool allowIconOverhang);
  // Tries the positions around the icon bounds (pixels) or the point (64ths)
  // under successively shorter formattings; 0 when one was found.
  int DrawLabelBesideIcon(CLabelInfo& label, const Rect& iconBounds, const Point& point);
  // The label of a polygon, and the reservation of its area.
  void DrawPolygonLabel(CLabelInfo& label, const MPath& polygon, const Point* labelPoint);
  void DrawLabelInPolygon(CLabelInfo& label, const MPath& polygon, const Rect& box, const Point* labelPoint);

  // Labels along paths (veldspire_map_painter_path_labels.cpp).

  // Places the label along a flattened path (pixels); *drawn tells whether
  // it was drawn.
  void DrawLabelOnPath(CLabelInfo& label, const CFlatPath& path, bool spreadAllowed, bool* drawn);
  // The same along the first contour of a path in 64ths of a pixel.
  void DrawLabelOnPath(CLabelInfo& label, const MPath& path, bool spreadAllowed, bool* drawn);
  // The label of one contour of a line, the reservation of the labelled
  // line, and the line's symbols that count as labels.
  void DrawLineLabel(CLabelInfo& label, const MPath& contour, FeatureInfo featureInfo);

  // A drawing of a block of tiles with a label buffer (the draw parameters'
  // label buffer) lies over a grid of blocks of the size of its own, the
  // context's clip. No label or icon may cross a line of that grid: the
  // block beyond it, drawn on its own, could leave it out and show the
  // rest cut. False in other drawings.
  bool CrossesBlockSeam(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) const noexcept;
  // The block of the grid that holds the pixel; the drawing bounds in other
  // drawings.
  Rect BlockAt(const Point& pixel) const noexcept;

  // Icons of labels (veldspire_map_painter_icons.cpp); points in 64ths of a
  // pixel, q differing from p turns the icon towards q.
  int TestIcon(const CLabelInfo& label, const Point& p, const Point& q);
  void DrawIcon(const CLabelInfo& label, const Point& p, const Point& q);
  int TestAndDrawIcon(const CLabelInfo& label, const Point& p, const Point& q);
  // A line of notice text at the display pixel p: through the label
  // handler as a point label when one is attached, otherwise on the target
  // in white with the colour one pixel right of and below it.
  void DrawNotice(Font& font, const MString& text, Color colour, const Point& p);

  // Hit testing (veldspire_map_painter_hit_test.cpp).

  // The objects of the map drawn so that they touch the disc held by the
  // label context: a painter that never draws is made for the call. `rect`
  // (map units) bounds where such objects can lie; `gc` may be null.
  static std::vector<std::unique_ptr<MapObject>> FindInDisplay(CMap& map, GraphicsContext* gc,
                                                               std::shared_ptr<CMapDrawParam> param, size_t maxObjects,
                                                               const Rect& rect);
  // The same with this painter: at most `maxObjects` objects, in the order
  // the databases deliver them.
  std::vector<std::unique_ptr<MapObject>> FindInDisplayHelper(size_t maxObjects, const Rect& rect);

  CLabelInfo& Label() noexcept { return *m_label; }
  CLabelInfo& ExtraLabel() noexcept { return *m_extraLabel; }

  // Throws Result 39 when the engine's draw-interrupt flag is set.
  void CheckDrawInterrupt() const;

  const Rect& DisplayRect() const noexcept { return m_displayRect; }
  const Rect& DrawingRect() const noexcept { return m_drawingRect; }
  const Rect& LabelRect() const noexcept { return m_labelRect; }
  const Rect& Bounds() const noexcept { return m_bounds; }
  bool DrawsMapObjects() const noexcept { return m_drawMapObjects; }
  bool DrawsLabels() const noexcept { return m_drawLabels; }
  const std::shared_ptr<CMapStore>& Store() const noexcept { return m_store; }
  const std::shared_ptr<CMapDrawParam>& DrawParam() const noexcept { return m_drawParam; }

 private:
  // Rectangles, draw flags and the label direction of the frame.
  void Construct();
  // The paint of the background, and whether the target is cleared first.
  void DrawBackground();
  // The strokes of one casing or line phase.
  void DrawLinePhase(const CMapLevelStore& level, size_t first, size_t last, bool casings, bool& anyHighlights);
  // Draws (or, on a test context, tests) the end paths of one side of a
  // bridge; 0 when drawn or free.
  int DrawSideEndPaths(GraphicsContext& gc, const ContourView& side, CIcon* endPath);
  // The hit test of one delivered object against the disc: 1 when its
  // drawn form touches it.
  int HitTest(const MapObject& object, const Rect& rect);
  // Maps the points of the path through the target context in place; 0 or
  // the first failing point's result.
  int MapHitTestPath(CFastPath& path);
  // Fills and borders one polygon drawn flat.
  void DrawFlatPolygon(const TObjectStyle& style, const MapObject& object, bool noFill, bool drawBorder);

  CMap& m_map;
  std::shared_ptr<CMapStyle> m_style;
  std::shared_ptr<CEngine> m_engine;
  // The engine's draw interrupt (null without an engine).
  TDrawInterrupt* m_interrupt;
  std::shared_ptr<CMapStore> m_store;
  GraphicsContext* m_gc;
  C32BitColorBitmapGraphicsContext* m_labelGc;
  GraphicsContext* m_testLabelGc;
  TTestZGraphicsContext* m_testZGc;
  Rect m_displayRect;
  Rect m_drawingRect;
  Rect m_labelRect;
  Rect m_bounds;
  bool m_drawMapObjects = true;
  bool m_drawLabels = true;
  // The description of an object's label and of its extra label.
  std::unique_ptr<CLabelInfo> m_label;
  std::unique_ptr<CLabelInfo> m_extraLabel;
  std::shared_ptr<CMapDrawParam> m_drawParam;
  // Label texts placed so far in the frame, read by label placement.
  TPlacedLabelTexts m_placedLabelTexts;
  // Projected metres a metre on the ground at the view's centre, for the
  // labels' repeat distances; 0 until first needed.
  double m_projectedMetresPerMetre = 0;
  // A flattened path reused by the labels placed along lines.
  CFlatPath m_flatPath;
  bool m_forDrawing;
  // The faces of the buildings of the object style being drawn: the first
  // m_buildingCount entries are in use, the rest kept for reuse.
  std::vector<std::unique_ptr<CPolygon>> m_buildingPolygons;
  size_t m_buildingCount = 0;

  // Scratch reused by every object of the frame, so that drawing allocates
  // nothing per object once it has grown: the faces in drawing order, a
  // shape being built, the sides of bridges and highlights, and the pen of
  // the line phases.
  std::vector<CPolygon*> m_faceOrder;
  CFastPath m_shape;
  CEnvelope m_sides;
  CircularPen m_pen;
  // The outline of a label's band of spread-out text.
  CEnvelope m_band;
  std::vector<TMapObjectGroup> m_labelGroups;
  // The projected contours of the object being hit-tested, and the stroke
  // of a line.
  CFastPath m_hitPath;
  CEnvelope m_hitEnvelope;
};

// Draws (or, on a test context, tests) the start and end symbols of one
// contour; 0 when everything was drawn or free, otherwise the first
// non-zero result.
int DrawEndSymbols(GraphicsContext& gc, CLabelGraphicsContext& labelGc, const ContourView& contour, CIcon* start,
                   CIcon* end, bool flag, Color colour);

}  // namespace VeldspireCore
