// CMap: the map engine object behind one framework. It binds a set of
// loaded maps to a display of a given size and keeps everything that
// decides how the maps look there: the view transform and scale, the style
// sheets with their compiled style and the day, night and monochrome
// display modes, the custom icons, the label collision contexts and the
// terrain-height getter.
//
// A map is used by one thread at a time. Only the data set, the engine and
// the custom icon list are shared with other maps (the copies a framework
// makes, which may draw on other threads); the icon list has its own lock.
//
// Display positions inside the view transform are 64ths of a pixel; the
// operations here take and give display pixels. Map units are 1/32 of a
// projected metre of the main map's projection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_geometry_fwd.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_positioned_bitmap.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class BlendStyleSet;
class C32BitColorBitmapGraphicsContext;
class CEngine;
class CGlyphLog;
class CIcon;
class CMapDataBase;
class CMapDrawParam;
class CMapStyle;
class CNotice;
class CNoticeManager;
class Address;
class CoordSet;
class CThreadSafeIconList;
class FeatureInfo;
class FindParam;
class FindStreetsParam;
class FrameworkMapDataSet;
class Geometry;
class GraphicsContext;
class Legend;
class MapLabelGraphics;
class MapObject;
class MapStyleParam;
class MPlacedLabelLog;
class Route;
class StringMatchMethod;
class TDrawInterrupt;
class StyleSheetData;
class THeightGetter;
class TObjectStyle;
class TTestLabelGraphicsContext;
class TTestZGraphicsContext;
class WritableCoordSet;
class NoticePosition;
struct FileLocation;
enum class MapObjectType : int32_t;

using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;

// One sample of a route's height profile.
struct HeightProfilePoint {
  // Longitude and latitude in degrees.
  PointFP position;
  // Metres above sea level.
  double height = 0;
  // The time along the route (the route's time measure) and the distance
  // along it in metres.
  double time = 0;
  double distance = 0;
};

// The scale a map's style is compiled for: the scale denominator divided by
// the projection's distortion (the mean of its scale factors), rounded to
// two significant figures above 100.
int32_t MapScaleInView(double scaleDenominator, double distortion) noexcept;

class CMap {
 public:
  // Style-sheet variables by name, as the style sheets see them.
  using VariableMap = std::map<String, String, std::less<>>;
  // The legends a map shows as notices.
  enum class TLegendType : int32_t { Legend = 0, ScaleBar = 1, TurnInstructions = 2 };

  // A map of the data set's maps on a display of the size (negative sizes
  // count as 0), in day mode, with the whole data set fitted into the
  // display when both sides are positive.
  CMap(std::shared_ptr<FrameworkMapDataSet> dataSet, int width, int height);
  ~CMap();
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  // ---------------------------------------------------------------------
  // The data set (veldspire_map.cpp)

  const std::shared_ptr<FrameworkMapDataSet>& DataSet() const noexcept { return m_dataSet; }
  const std::shared_ptr<CEngine>& Engine() const noexcept { return m_engine; }
  // What drawing and the searches use of the engine, taken from it when the
  // map is made; each points into the engine, which the map keeps alive,
  // and is null for a map without an engine.
  struct TEngineServices {
    // The main abbreviation dictionary (place and road names).
    const AbbreviationDictionary* abbreviations = nullptr;
    // The dictionary that shortens notices.
    const AbbreviationDictionary* noticeAbbreviations = nullptr;
    // The words whose case title case keeps.
    const std::map<String, int>* caseWords = nullptr;
    TDrawInterrupt* drawInterrupt = nullptr;
    const CGlyphLog* glyphLog = nullptr;
  };
  const TEngineServices& EngineServices() const noexcept { return m_engineServices; }
  // The main map database, whose projection the coordinate conversions
  // use; null when the set has no main map.
  CMapDataBase* Db() const;
  std::shared_ptr<CMapDataBaseArray> MapDataBaseArray() const;
  // The union extent of the maps in map units.
  RectFP MapExtent() const;
  // Raised by the data set whenever its maps change.
  int32_t MapDataGeneration() const;
  // How far outside the view objects must be loaded for their symbols and
  // labels to reach into it; compiles the style if needed.
  int32_t MarginInMapUnits();

  // Draws one frame of the map into the context (veldspire_map_painter.h);
  // empty parameters draw with the default ones. Failures are thrown, a
  // cancelled drawing as Result 39 with what was drawn so far kept.
  void Draw(GraphicsContext& gc, std::shared_ptr<CMapDrawParam> drawParam);

  // The label contexts of the display size, made together on first use and
  // owned by the map; a resize makes new ones.
  C32BitColorBitmapGraphicsContext* LabelGc();
  TTestLabelGraphicsContext* TestLabelGc();
  TTestZGraphicsContext* TestZGc();

  // ---------------------------------------------------------------------
  // Custom icons (veldspire_map_icons.cpp)

  // Shares the other map's custom icon list from now on.
  void CopyCustomIconList(const CMap& other);
  const std::shared_ptr<CThreadSafeIconList>& CustomIconList() const noexcept { return m_iconList; }
  // Replaces the icon of the same id; null does nothing.
  void LoadIcon(std::unique_ptr<CIcon> icon);
  void UnloadIcon(const String& id);
  // The icon to draw for the object with the style, with its colour in
  // `colour` (left unchanged when there is no icon); null for none. A text
  // icon from the custom list comes back as a copy of the caller's own
  // showing this object's text; a text icon of the compiled style is
  // shared and gets the text in place, so use it before asking again.
  std::shared_ptr<CIcon> GetIconInfo(Color& colour, const TObjectStyle& style, const MapObject& object);

  // ---------------------------------------------------------------------
  // View and coordinates (veldspire_map_view.cpp)

  int DisplayWidth() const noexcept { return m_width; }
  int DisplayHeight() const noexcept { return m_height; }
  const MapTransform& ViewTransform() const noexcept { return m_transform; }

  // Limits for the scale denominator: min is clamped to 100..1e9; a max of
  // 0 or less means 1e9, any other is clamped to min..1e9. The current
  // scale stays.
  void SetScaleLimits(double minScale, double maxScale);
  double MinScaleDenominator() const noexcept { return m_minScale; }
  double MaxScaleDenominator() const noexcept { return m_maxScale; }
  // The size of a display pixel in points, clamped to 1/256..256.
  void SetPixelSize(double points);
  double PixelSize() const noexcept { return m_pixelSize; }
  // Recomputes the scale denominator from the view transform and the pixel
  // size, and the scale in view from it; a change drops the compiled style.
  void CalculateScale();
  // The mean of the projection's scale factors at the view centre; 1 when
  // there is none (no projection, or a centre outside its range).
  double DistortionFactor() const;
  double ScaleDenominator() const noexcept { return m_scale; }
  // The scale corrected for the distortion at the view centre, to two
  // significant figures above 100.
  double ScaleDenominatorInView() const noexcept { return m_scaleInView; }
  double ScaleDenominatorFromZoomLevel(double zoom, int tileSizePixels) const;
  double ZoomLevelFromScaleDenominator(double scale, int tileSizePixels) const;
  // Sets the scale of the nearest web-map zoom level 0..21.
  void SnapToNearestZoomLevel(int tileSizePixels);
  // Zooms about the display centre to the scale, within the limits.
  void SetScale(double scale);
  void SetScaleDenominatorInView(double scale);
  // Rotates by `angle` radians and zooms by `zoom` (above 1 enlarges) about
  // the display point (x, y), keeping the scale within its limits; a zoom
  // of 1e-7 or less counts as 1.
  void RotateAndZoom(double angle, double zoom, double x, double y);
  // The absolute rotation in degrees, about the display centre or a point.
  void SetRotationDegrees(double degrees);
  void SetRotationDegreesAt(double degrees, double x, double y);
  // The rotation in degrees, 0 to 360.
  double RotationDegrees() const;
  // The direction label tops point to, stored as a unit vector: (0, 1) for
  // the zero vector, (1, 0) for one without a finite length.
  void SetLabelUpVector(const PointFP& vector);
  const PointFP& LabelUpVector() const noexcept { return m_labelUpVector; }
  // Where the drawings of the map tell each label and icon they place, or
  // null (the default) for nowhere. Not owned; the caller keeps it alive
  // while the map draws.
  void SetPlacedLabelLog(MPlacedLabelLog* log) noexcept { m_placedLabelLog = log; }
  MPlacedLabelLog* PlacedLabelLog() const noexcept { return m_placedLabelLog; }
  // Moves the view so that point 1 is shown where point 2 was; nothing
  // happens for a point that is not finite.
  void Pan(double x1, double y1, CoordType type1, double x2, double y2, CoordType type2, GraphicsContext* gc = nullptr);
  // Shows the point at the display centre moved by `offset` (fractions of
  // the display size); with `clamp` the point is first brought into the
  // data set's extent.
  void SetViewCenter(const PointFP& point, CoordType type, const PointFP& offset, bool clamp,
                     GraphicsContext* gc = nullptr);
  // Sets the display size (each side at least 1), keeping the view centre
  // within the data set's extent, and drops the label contexts.
  void Resize(int width, int height, GraphicsContext* oldGc = nullptr, GraphicsContext* newGc = nullptr);
  // Fits the geometry into the display with a margin in pixels, at a scale
  // no finer than `minScale`. A geometry without points, or one whose
  // points are not finite in map units, throws Result 15 and changes
  // nothing; a point the context cannot show throws Result 13 with the
  // scale restored.
  void SetViewArea(const Geometry& area, double marginPixels, double minScale, bool clamp,
                   GraphicsContext* gc = nullptr);
  // Fits the data set's extent into the display when it has a size.
  void SetViewToWholeMap(GraphicsContext* gc = nullptr);
  PointFP ViewCenterInMapCoordinates(GraphicsContext* gc = nullptr) const;
  RectFP ViewAreaInMapCoordinates(GraphicsContext* gc = nullptr) const;

  // Conversions between coordinate types, in place; nothing happens when
  // the types are equal. Degrees go through the main map's projection.
  void ConvertCoords(const WritableCoordSet& coords, CoordType from, CoordType to, GraphicsContext* gc) const;
  // `count` doubles: the count / 2 pairs x, y.
  void ConvertCoords(double* xy, size_t count, CoordType from, CoordType to, GraphicsContext* gc) const;
  // Every contour of the geometry, which then has the type `to`.
  void ConvertCoords(Geometry& geometry, CoordType to, GraphicsContext* gc) const;
  PointFP ConvertPoint(const PointFP& point, CoordType from, CoordType to, GraphicsContext* gc = nullptr) const;
  // Throws Result 13 when the context gives no finite point back.
  PointFP DisplayPixelsToMapCoordinates(const PointFP& point, GraphicsContext* gc = nullptr) const;
  // Throws Result 13 when the context cannot show the point.
  PointFP MapCoordinatesToDisplayPixels(const PointFP& point, GraphicsContext* gc = nullptr) const;
  PointFP DegreesToMapCoordinates(const PointFP& degrees) const;
  RectFP DegreesToMapCoordinates(const RectFP& degrees) const;
  PointFP MapCoordinatesToDegrees(const PointFP& point) const;
  RectFP MapCoordinatesToDegrees(const RectFP& rect) const;
  // Scaled degrees are degrees x 2^21.
  PointFP ScaledDegreesToMapCoordinates(const Point& scaledDegrees) const;
  Point MapCoordinatesToScaledDegrees(const PointFP& point) const;
  // The geodesic distance on the WGS84 ellipsoid between two points of the
  // type.
  double DistanceInMeters(double x1, double y1, double x2, double y2, CoordType type,
                          GraphicsContext* gc = nullptr) const;

  // ---------------------------------------------------------------------
  // Style state and display modes (veldspire_map_style_state.cpp)

  // Compiles the style sheets unless a compiled style exists; errors are
  // thrown (the XML place in `location`), and leave no compiled style.
  // With `check` the whole of every sheet is checked first.
  Result CompileStyleSheet(FileLocation* location, bool check);
  // What a compilation of the current sheets takes from the map: engine,
  // sheets, icons, variables, blend set, night mode, pixel size and
  // exclusion scale, at the scale in view.
  MapStyleParam StyleParam() const;
  std::shared_ptr<CMapStyle> Style();
  // The colours of the style's "outline" and "map-border" layers.
  Color OutlineColor();
  Color MapBorderColor();
  // Whether the style would draw such an object, and with which object
  // style (null when not); false without compiling while the parameters do
  // not draw map objects.
  bool ObjectWouldBeDrawn(const CMapDrawParam& param, uint64_t id, MapObjectType type, const MString& layer,
                          FeatureInfo info, const MString& stringAttributes, const TObjectStyle** styleOut);
  // Replaces what is given (null keeps it) and compiles at once, checking
  // the sheets; nothing at all given changes nothing. Without `compileNow`
  // the style is only dropped and compiled, unchecked, when next needed:
  // for sheets another map has compiled and checked with the same
  // variables.
  Result SetStyleSheetData(const std::vector<std::shared_ptr<StyleSheetData>>* sheets, const VariableMap* variables,
                           const BlendStyleSet* blendSet, FileLocation* location, bool compileNow = true);
  const std::vector<std::shared_ptr<StyleSheetData>>& StyleSheets() const noexcept { return m_styleSheets; }
  const VariableMap& StyleSheetVariables() const noexcept { return m_variables.entries; }
  // Sets a variable (an empty value removes it); false when it already held
  // the value.
  bool SetStyleSheetVariable(const String& name, const String& value);
  bool SetStyleSheetVariable(const String& name, int value);
  // Makes a private copy of the set current (null: the day set); false when
  // nothing changed.
  bool SetBlendStyleSet(const BlendStyleSet* set);
  const BlendStyleSet& CurrentBlendStyleSet() const noexcept { return *m_blendStyleSet; }
  // Each returns the previous state.
  bool SetNightMode(bool on);
  bool NightMode() const noexcept { return m_blendStyleSet == m_nightBlendStyleSet; }
  // The colour the night set is made from, as it was given.
  Color NightModeColor() const noexcept { return m_nightColor; }
  void SetNightModeColor(Color color);
  bool SetMonochrome(bool on);
  bool Monochrome() const noexcept;
  bool HasMonochromeSet() const noexcept { return m_monochromeBlendStyleSet != nullptr; }
  void SetExclusionScale(double scale);
  double ExclusionScale() const noexcept { return m_exclusionScale; }
  // Releases the compiled style: the next user compiles again (after a
  // change that the style's inputs do not show, such as a new font).
  void DropStyle() noexcept;

  // The locale and the key through which labels read localized names:
  // "name:" and the locale, empty for an empty locale.
  void SetLocale(const String& locale);
  const String& Locale() const noexcept { return m_locale; }
  const String& LocalizedNameKey() const noexcept { return m_localizedNameKey; }
  // The unit vectors with which extruded buildings are shaded.
  const Point3<double>& FirstShadingVector() const noexcept { return m_shadingVector1; }
  const Point3<double>& SecondShadingVector() const noexcept { return m_shadingVector2; }

  // ---------------------------------------------------------------------
  // Terrain heights (veldspire_map_heights.cpp)

  // The most points a height profile has: a finer interval is widened to
  // keep within it.
  static constexpr size_t KMaxHeightProfilePoints = 1000000;

  // The terrain height in metres at each point (map units), in order;
  // KNoHeight (-32768) where it is not known. The height getter is kept
  // between calls and made again when the data set's maps have changed.
  std::vector<double> Heights(const CoordSet& points);
  // The route sampled every `interval` metres from its start, and at its
  // end, with the terrain height of each sample. An interval that is not a
  // positive finite number counts as 100 m. Throws KErrorNotFound when a
  // sample's height is not known or the route has no positions, and
  // KErrorInvalidArgument for a route whose length is not finite.
  std::vector<HeightProfilePoint> HeightProfile(const Route& route, double interval);

  // ---------------------------------------------------------------------
  // Notices (veldspire_map_notices.cpp)
  //
  // The copyright line and the legend, scale-bar and turn-instruction
  // legends drawn over the map, held by a notice manager that copies of
  // the map share (CopyNoticeManager). Every operation holds the manager's
  // lock for its whole run, rendering included.

  // Set the flags of every notice.
  void EnableNotices(bool enable);
  void DrawNoticesAutomatically(bool automatic);
  // True when the manager holds at least one notice.
  bool HasNotices() const;
  // The number of notices the manager holds, enabled or not.
  size_t NoticeCount() const;
  // Set the enabled flag of the notice when it exists.
  void EnableLegend(bool enable);
  void EnableScaleBar(bool enable);
  void EnableTurnInstructions(bool enable);
  // The notice exists and is enabled.
  bool LegendEnabled() const;
  bool ScaleBarEnabled() const;
  bool TurnInstructionsEnabled() const;
  // The copyright line with the main map's copyright text, or the text
  // given; an empty text removes it.
  void SetCopyrightNotice();
  void SetCopyrightNotice(const String& text);
  // Shows the legend at the position as the notice of the type; null
  // removes that notice.
  void SetLegend(std::shared_ptr<VeldspireCore::Legend> legend, const NoticePosition& position, TLegendType type);
  // Shares the other map's notices from now on.
  void CopyNoticeManager(const CMap& other);
  // Calls the function on every enabled notice whose drawn-automatically
  // flag is `automatic`, in key order.
  void ApplyToNotices(const std::function<void(CNotice&)>& function, bool automatic);
  // Draws every enabled notice not drawn automatically at its position
  // less `origin`.
  void DrawNotices(GraphicsContext& gc, const Point& origin);
  // Those notices drawn into one bitmap covering them within the display,
  // with its position; no bitmap when there is nothing to show.
  PositionedBitmap NoticeBitmap();

  // ---------------------------------------------------------------------
  // Finding (veldspire_map_find.cpp)

  // The geometry as an outline in map units (converted through `gc` when
  // it is of another type); an empty outline for an empty geometry. With
  // `minimumBox`, an outline whose box has no width or no height becomes
  // that box made at least one unit wide and high (a point the one-unit
  // square at it, a straight line a strip along it). Conversion failures are
  // thrown (13 for a point the context cannot show, 17 for a coordinate
  // beyond 32 bits).
  Outline GetClip(const Geometry& geometry, GraphicsContext* gc, bool minimumBox) const;
  // The objects of every database of the map that the find parameters
  // select, their clip and location geometries converted to map units.
  std::vector<std::unique_ptr<MapObject>> Find(const FindParam& param, GraphicsContext* gc) const;
  // The polygons that contain or cross the path (a point or a straight
  // horizontal or vertical path counts as a one-unit square), found with
  // the parameters when given (their condition replaced: only polygons);
  // nothing for an empty path.
  std::vector<std::unique_ptr<MapObject>> FindPolygonsContainingPath(const Geometry& path, GraphicsContext* gc,
                                                                     const FindParam* param) const;
  // The point objects inside the path, which is taken as an area even when
  // it is open; nothing for an empty path.
  std::vector<std::unique_ptr<MapObject>> FindPointsInPath(const Geometry& path, GraphicsContext* gc,
                                                           const FindParam* param) const;
  // What the style draws within `radius` display pixels (clamped to
  // 1..32767) of the display point `p`, as drawn into `gc` (which may be
  // null, or a perspective context): at most `maxObjects` objects in the
  // order the databases deliver them, the pieces of one street merged. The
  // label context is left holding the disc searched; the next draw clears
  // it. Nothing for a display without size.
  std::vector<std::unique_ptr<MapObject>> FindInDisplay(const Point& p, int radius, size_t maxObjects,
                                                        std::shared_ptr<CMapDrawParam> drawParam, GraphicsContext* gc);

  // ---------------------------------------------------------------------
  // Addresses (veldspire_map_address.cpp)

  // The objects around a point in map units that may give a part of its
  // address, from every database, in load order: each layer group within
  // its own square (100 m for buildings up to 15 km for boundaries), each
  // object tagged with its distance, address-part type and named flag.
  // Objects that can give nothing (arrays, positions, unnamed objects of
  // the types that need a name) are left out.
  std::vector<std::unique_ptr<MapObject>> LoadObjectsNeededToGetAddress(const Point& point) const;
  // The address of a point given in `coordType` (converted through `gc`
  // when needed). A main database that reverse-geocodes by itself gets the
  // point in degrees and answers alone (`full` unused). Otherwise the
  // address comes from the objects loaded around the point: the building
  // or the feature or road that best represents it, its street and, with
  // `full`, the places and areas around it; names in the locale (may be
  // null). A point that finds no objects gives an empty address. Failures
  // of the databases pass through.
  Address GetAddress(double x, double y, CoordType coordType, GraphicsContext* gc, const char* locale, bool full) const;
  // The address of a map object from the objects loaded around its centre
  // (never from the main database's own geocoder).
  Address GetAddress(const MapObject& object, const char* locale) const;
  // The address of an object from its own attributes, loading nothing;
  // `haveAddress` tells whether it is complete enough for the object's
  // kind. The address is returned either way.
  Address GetAddressFast(bool& haveAddress, const MapObject& object, const char* locale) const;

  // ---------------------------------------------------------------------
  // Address search (veldspire_map_find_address.cpp)

  // The objects that match a structured address, best first, at most
  // `maxCount` (at most 100 when no place is asked for or found). With a
  // street: the street search of every database (the other area parts
  // unused). Without: the buildings and points of interest near the places
  // named, then the places, narrowed by the island and areas given; or,
  // when no place comes of it, a plain find of the building, the post code
  // or the first area given. When the street is found in the locality but
  // the building asked for is not, the buildings of that street and number
  // elsewhere whose own "addr:city" names the locality are added (a place
  // reaches only so far from its point when the map has no boundary for
  // it). A street that names no street of the map but a place (a hamlet's
  // name written as the street of its houses) gives the buildings in that
  // place whose own address names it, those of the locality given first,
  // or the place itself when no building is asked for. `fuzzy` allows small
  // misspellings. Failures of the searches pass through.
  std::vector<std::unique_ptr<MapObject>> FindAddress(const Address& address, size_t maxCount, bool fuzzy) const;
  // Every street and building that the street searches of the map's
  // databases report, in the order reported, unranked.
  std::vector<std::unique_ptr<MapObject>> FindStreetAddress(const FindStreetsParam& param) const;
  // The buildings and points of interest whose names match the text near a
  // place: inside a polygon place's box, or within a square about a point
  // place sized by its kind (6 km for a city down to 250 m for a locality,
  // 500 m otherwise). A text of three characters or fewer is never matched
  // fuzzily.
  std::vector<std::unique_ptr<MapObject>> FindPointsOfInterestNearLocality(const MapObject& place,
                                                                           StringMatchMethod method,
                                                                           const MString& text) const;

 private:
  // The map's databases, in array order.
  std::vector<CMapDataBase*> DataBaseList() const;
  // The buildings that a street search without the place finds, whose own
  // "addr:city" names the locality or sub-locality of the address, appended
  // to the result.
  void AppendBuildingsOfLocality(std::vector<std::unique_ptr<MapObject>>& result, const FindStreetsParam& param,
                                 const Address& address) const;
  // A street address whose street names a place: the buildings in the
  // places so called (those in the locality given when it holds any) that
  // match the building text and whose own "addr:street" or "addr:place"
  // names the street text or the place; without a building text the
  // places.
  std::vector<std::unique_ptr<MapObject>> FindAddressInPlaceNamedAsStreet(const Address& address,
                                                                          const MString& building,
                                                                          StringMatchMethod method) const;
  // The buildings and points of interest in the box whose names match the
  // text, as FindPointsOfInterestNearLocality finds them.
  std::vector<std::unique_ptr<MapObject>> FindPointsOfInterestInBox(const Rect& box, StringMatchMethod method,
                                                                    const MString& text) const;
  // Conversions of one point to and from map units.
  PointFP ToMapUnits(const PointFP& point, CoordType from, GraphicsContext* gc) const;
  PointFP FromMapUnits(const PointFP& point, CoordType to, GraphicsContext* gc) const;
  // The main database, which must have a projection (Result 24 otherwise).
  const CMapDataBase& ProjectionDb() const;

  // Members in the order of their construction; destruction runs in
  // reverse.
  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::shared_ptr<CEngine> m_engine;
  TEngineServices m_engineServices;
  std::shared_ptr<CThreadSafeIconList> m_iconList;
  std::shared_ptr<CNoticeManager> m_noticeManager;
  std::shared_ptr<CMapStyle> m_style;
  std::vector<std::shared_ptr<StyleSheetData>> m_styleSheets;
  double m_scale = 0;
  // The scale before rounding, which zooming works from, so that a scale
  // asked for is reached exactly.
  double m_exactScale = 0;
  int32_t m_scaleInView = 0;
  double m_exclusionScale = 0;
  VariableDictionary m_variables;
  std::shared_ptr<BlendStyleSet> m_blendStyleSet;
  std::shared_ptr<BlendStyleSet> m_dayBlendStyleSet;
  std::shared_ptr<BlendStyleSet> m_nightBlendStyleSet;
  std::shared_ptr<BlendStyleSet> m_monochromeBlendStyleSet;
  // The colour the night set was made from, kept as given: the set itself
  // stores an opaque colour with alpha 191.
  Color m_nightColor;
  MapTransform m_transform;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::unique_ptr<MapLabelGraphics> m_labelGraphics;
  double m_pixelSize = 0.5;
  double m_minScale = 100;
  double m_maxScale = 1e9;
  Color m_outlineColor{0xFFFFFFFF};
  Color m_mapBorderColor{0xFFD3D3D3};
  String m_locale;
  String m_localizedNameKey;
  PointFP m_labelUpVector{0, 1};
  MPlacedLabelLog* m_placedLabelLog = nullptr;
  Point3<double> m_shadingVector1{-0.5773502691896258, 0.5773502691896258, 0.5773502691896258};
  Point3<double> m_shadingVector2{0, 0.24253562503633297, 0.9701425001453319};
  std::unique_ptr<THeightGetter> m_heightGetter;
};

}  // namespace VeldspireCore
