// CMapStyle: a compiled style sheet for one scale, night mode and blend
// style set. It holds the layer styles in drawing order with their
// conditions, and the fonts, text-box styles, icons, paint servers and
// string table that they use. Made by compiling style sheets
// (veldspire_style_sheet.h); read-only and shared between threads once made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class BlendStyleSet;
class CEngine;
class CIcon;
class CLayerStyle;
class CMapDrawParam;
class ClipRegion;
class FeatureInfo;
class GraphicsContext;
class MultiLayerDataParam;
class MapStyleParam;
struct FileLocation;
class TObjectStyle;
enum class MapObjectType : int32_t;
enum TMapDataClipOperation : uint32_t;
enum MapObjectPurpose : uint32_t;

// Route layer names.
constexpr const char16_t* KRouteLayer = u"route";
constexpr const char16_t* KRouteStartLayer = u"route/start";
constexpr const char16_t* KRouteEndLayer = u"route/end";
constexpr const char16_t* KRouteWaypointLayer = u"route/waypoint";
constexpr const char16_t* KRouteVectorLayer = u"route/vector";
constexpr const char16_t* KRouteChoiceLayer = u"route/choice";

class CMapStyle {
 public:
  // Compiles the parameters' style sheets, in order, into this style. A
  // failure throws its Result; an XML error code then carries the column
  // and line of the failing event, which `location` (when given) also
  // receives with its byte index.
  CMapStyle(const MapStyleParam& param, FileLocation* location);
  ~CMapStyle();
  CMapStyle(const CMapStyle&) = delete;
  CMapStyle& operator=(const CMapStyle&) = delete;

  // The compilation a map asks for, from the parameters copied out of it
  // and its display size in pixels. A scale or exclusion scale other than
  // 0 replaces the parameters' one. With a context that transforms points
  // (a tilted view) the scale is that along the view's horizontal centre
  // line (a failed transform throws KErrorTransformFailed). With
  // `checkWholeSheet` the sheets are first compiled once with every
  // conditional block entered, so that an error anywhere in them is
  // reported.
  static std::shared_ptr<CMapStyle> New(MapStyleParam param, GraphicsContext* gc, int displayWidth, int displayHeight,
                                        double scale, double exclusionScale, FileLocation* location,
                                        bool checkWholeSheet);

  // Tints the border, the background and every layer style by the set.
  void SetBlendStyle(const BlendStyleSet& set);
  // What the map's background is filled with: the border where it shows
  // (a paint server or a colour that is not transparent), else the
  // background.
  const Paint& BackgroundPaint() const noexcept;
  // Adds a string under an id unless the id is in the table already.
  void AddStringToTable(const MString& string, const MString& id);
  // The string stored under the id, or null.
  const String* FindStringById(const MString& id) const;
  // Whether an object would be drawn, and with which object style (null
  // when it would not); `param` and `style` may be null. The first layer
  // style whose name matches the layer and whose condition the object
  // passes gives the answer.
  bool ObjectWouldBeDrawn(const CMapDrawParam* param, uint64_t id, MapObjectType type, const MString& layer,
                          FeatureInfo featureInfo, const MString& stringAttributes, const TObjectStyle** style) const;
  // Draws the symbol of the route line into locationIcon; empty when the
  // style has no route line with a symbol.
  void SetLocationIcon(std::shared_ptr<CEngine> engine);
  // One request per layer style, in drawing order.
  MultiLayerDataParam CreateMultiLayerDataParam(const ClipRegion& clip, TMapDataClipOperation clipOperation,
                                                MapObjectPurpose purpose) const;

  int32_t scale = 0;                     // scale denominator of the compilation
  int32_t marginPixels = 0;              // how far any style draws beyond an outline
  int32_t marginMapUnits = 0;            // the same in map units
  Paint border = Color(0xFFD3D3D3);      // map border
  Paint background = Color(0xFFE6D8AD);  // background
  String defaultLabelFormat;             // label expression of labels that give none
  // One font per style command of the label expressions, indexed by the
  // labels' private-use font codes.
  std::vector<Font> fonts;
  std::vector<TextBoxStyle> textBoxStyles;
  std::vector<std::shared_ptr<CLayerStyle>> layers;  // in drawing order
  std::vector<std::shared_ptr<CIcon>> icons;         // in definition order
  std::vector<std::shared_ptr<PaintServer>> paintServers;
  std::map<String, String, std::less<>> strings;  // id to string
  int32_t firstRoadLayer = -1;                    // index of the first road layer, -1 if none
  Bitmap locationIcon;                            // picture of the route-position marker
  Rect locationIconBounds{0, 0, 0, 0};            // relative to its drawing point
  double pixelSize = 1;                           // size of a display pixel in points
};

}  // namespace VeldspireCore
