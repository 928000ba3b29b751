// Legend: a list of lines (text, sample map objects, a scale bar, a turn
// instruction, a height profile) that becomes a bitmap shown on the map as
// a notice, printed or shown in a style editor. This file holds the legend
// object with its settings and the line record; the lines are added in
// veldspire_legend_lines.cpp.
//
// A legend draws its sample objects through a framework of its own, made
// from the framework it describes with its own copy of the engine (a
// legend drawn as a notice runs on whatever thread draws notices, and the
// engine is not locked). It keeps a weak reference to that framework's
// map. A legend is used by one thread at a time; only its navigation state
// is shared with the navigator's thread.
//
// Sizes are given as a value and a unit: "pt", "pc", "cm", "mm" or "in";
// anything else means pixels (see Pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework_observer.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_textbox.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class Bitmap;
class CEngine;
class CMap;
class Framework;
class GraphicsContext;
class Point;
class ThreadSafeNavigationState;
struct HeightProfilePoint;
enum class MapObjectType : int32_t;

// The placeholder that a line's text may hold for the map's scale.
inline constexpr char16_t scale_in_braces[] = u"{scale}";

// The object type of a line without a sample object.
constexpr MapObjectType KLegendNoObject = static_cast<MapObjectType>(-1);

// The kinds of legend line, each with its own least height.
enum class LegendLineKind : int32_t { Text, MapObject, Scale, HeightProfile, Turn };

// The least height in pixels of a line of the kind, given the legend's
// minimum line height and font size: c being the font size rounded up, a
// text line needs c + c / 2 (integer division), a scale line 3c, a height
// profile 4c and a turn line c, each at least the minimum line height; a
// sample line needs the minimum line height.
int32_t LegendLineMinHeight(LegendLineKind kind, int32_t minLineHeight, double fontSize) noexcept;

// The round length a scale bar shows of a ground distance.
struct TScaleBarLength {
  // The distance in the working unit rounded half away from zero; the
  // power of ten not above it (the length of one division, in that unit);
  // the number of divisions (1 to 4, 6 or 8).
  int64_t count = 0;
  int64_t power = 0;
  int32_t divisions = 0;
  // One division in metres.
  double unitMetres = 0;
  // Working in yards (imperial distances under a mile).
  bool yards = false;
  // The numbers are shown in thousands (kilometres, or miles counted in
  // thousandths).
  bool thousands = false;
  // "m", "km", " yd" or " mi".
  const char* unitText = "";
};

// The scale bar for `metres` of ground: metric in metres and kilometres,
// imperial in yards under a mile and in miles above. False when the
// distance is under half a unit (or not a finite number).
bool ChooseScaleBarLength(double metres, bool metric, TScaleBarLength& length) noexcept;

// The height labels of a height profile: the lowest and highest heights
// (metres) in the unit (metres or feet), rounded, and the round heights
// below and above them on which the diagram stands.
struct THeightProfileScale {
  int64_t lowest = 0;
  int64_t highest = 0;
  int64_t step = 0;
  int64_t bottom = 0;
  int64_t top = 0;
  // Metres per unit: 1 or 0.3048.
  double factor = 1;
  // "m" or "ft".
  const char* unitText = "";
};

// The step is 100 m or 250 ft, 1000 for a range of 1001 or more and
// 10,000 above 10,000; the top is always at least one step above the
// bottom, so that a flat profile has a diagram of its own height.
THeightProfileScale ChooseHeightProfileScale(double lowestMetres, double highestMetres, bool metric) noexcept;

// One line of a legend. A line copies the legend's font and alignment when
// it is added, so later settings change only later lines.
struct LegendObjectParam {
  // The sample object: its type (KLegendNoObject for none), layer, feature
  // info and string attributes.
  MapObjectType objectType = KLegendNoObject;
  String layer;
  VeldspireCore::FeatureInfo featureInfo;
  String stringAttributes;
  // The line's text; a turn line's holds the current instruction.
  String label;
  bool scaleLine = false;
  bool turnLine = false;
  bool heightProfileLine = false;
  // Pixels: the line is at least this tall.
  int32_t minHeight = 0;
  FontSpec font;
  Align alignment = Align::Left;
  // The units of a scale bar and of turn instructions: metric or imperial.
  bool metric = true;
  // Turn lines: unit names abbreviated ("m", "km").
  bool abbreviate = false;
  // Whether the line is drawn.
  bool shown = true;

  // The label with its first "{scale}" replaced by "1:" and the scale
  // rounded to a whole number, its digits grouped as the locale groups
  // them.
  String LabelText(const std::string& locale, double scale) const;
  // A text box of LabelText in the line's font and alignment, wrapped at
  // `width` pixels, with round(font size) / 6 pixels between wrapped
  // lines and no padding, margin, background or border.
  std::unique_ptr<CTextBox> CreateTextBox(std::shared_ptr<CEngine> engine, const std::string& locale, int32_t width,
                                          double scale) const;
};

// A legend's settings; sizes in pixels.
struct TLegendSettings {
  Color backgroundColor{0xFFFFFFFF};
  Color borderColor{0xFFAAAAAA};
  int32_t borderWidth = 0;
  int32_t borderRadius = 0;
  int32_t marginWidth = 0;
  int32_t minLineHeight = 0;
  int32_t labelWrapWidth = 0;
  FontSpec font;
  // The colour of the scale bar and the height-profile diagram.
  Color diagramColor{0xFF555555};
  // For lines added later.
  Align alignment = Align::Left;
  // Radians.
  double polygonRotation = 0;
  double pixelsPerMetre = 0;
  double pixelsPerPoint = 0;
  // Dots per inch.
  double resolution = 0;
  // A scale line or a text line holding "{scale}" was added; cleared by
  // Clear.
  bool hasScale = false;
  // A turn line or a height-profile line was added; kept by Clear.
  bool hasTurnLine = false;
  bool hasHeightProfileLine = false;
};

class Legend : public MFrameworkObserver {
 public:
  // Bits of the style given to the constructor and Populate.
  static constexpr uint32_t KTitle = 1;           // the title text
  static constexpr uint32_t KScaleInTitle = 2;    // "{scale}" after the title
  static constexpr uint32_t KSampleLines = 4;     // the standard samples
  static constexpr uint32_t KScaleLine = 8;       // a scale bar at the end
  static constexpr uint32_t KHeightProfile = 16;  // a height-profile line
  static constexpr uint32_t KTurnLook = 32;       // the turn-instruction look
  static constexpr uint32_t KScaleBarLook = 64;   // the plain scale-bar look

  // A legend of the framework's map, drawing through its own framework
  // (whose failure to be made is thrown as its Result), without a map
  // background, with pixel sizes at that framework's resolution; a style
  // other than 0 populates it with the framework's data-set name as title.
  Legend(Framework& framework, uint32_t style);
  // A legend of the same map with a framework of its own made from the
  // other's, copies of its lines and settings and a navigation state of
  // its own holding a copy of the other's contents, serials from 0.
  Legend(const Legend& other);
  Legend& operator=(const Legend&) = delete;
  ~Legend() override;

  // The two above, each giving null and the code of a failure in `result`
  // (a thrown Result its own, out of memory 2, anything else 1), else 0.
  static std::unique_ptr<Legend> New(Result& result, Framework& framework, uint32_t style);
  static std::unique_ptr<Legend> Copy(Result& result, const Legend& other);

  // Removes every line and clears the has-scale flag.
  void Clear();

  // ---------------------------------------------------------------------
  // Settings. Negative sizes become 0.

  // Replaces the legend framework's main style sheet.
  Result SetMainStyleSheet(const char* text, size_t length);
  // Replaces the legend framework's second style sheet, or adds it when
  // there is none; the result is that of adding it.
  Result SetExtraStyleSheet(const char* text, size_t length);
  void SetBackgroundColor(Color color) { m_settings.backgroundColor = color; }
  void SetBorder(Color color, double width, double radius, const char* unit);
  void SetMarginWidth(double width, const char* unit);
  void SetMinLineHeight(double height, const char* unit);
  void SetLabelWrapWidth(double width, const char* unit);
  void SetFontFamily(const String& family) { m_settings.font.name = family; }
  // FontStyleFlag bits.
  void SetFontStyle(uint32_t style) { m_settings.font.style = style; }
  // In whole pixels from max(10, 4 pt) (smaller sizes are raised to it) up
  // to 72 pt.
  void SetFontSize(double size, const char* unit);
  void SetTextColor(Color color) { m_settings.font.color = color; }
  void SetDiagramColor(Color color) { m_settings.diagramColor = color; }
  Color DiagramColor() const noexcept { return m_settings.diagramColor; }
  void SetAlignment(Align alignment) { m_settings.alignment = alignment; }
  void SetPolygonRotation(double degrees);
  bool HasScale() const noexcept { return m_settings.hasScale; }
  bool UsesRoute() const noexcept { return m_settings.hasTurnLine || m_settings.hasHeightProfileLine; }

  // The size in whole pixels (rounded half away from zero) of a value in
  // the unit: "pt", "pc" (12 points), "cm", "mm" and "in" at the legend's
  // resolution; any other unit, or one not exactly two characters long,
  // means the value is in pixels. Results beyond the 32-bit range are
  // held at its ends; NaN gives 0.
  int32_t Pixels(double value, const char* unit) const noexcept;

  const TLegendSettings& Settings() const noexcept { return m_settings; }
  const std::vector<LegendObjectParam>& Lines() const noexcept { return m_lines; }
  const Framework& LegendFramework() const noexcept { return *m_framework; }
  // The map the legend describes; null when it has gone.
  std::shared_ptr<CMap> MainMap() const { return m_mainMap.lock(); }

  // ---------------------------------------------------------------------
  // Lines (veldspire_legend_lines.cpp)

  // A text line; a text holding "{scale}" sets the has-scale flag.
  void AddTextLine(const String& text);
  // A line showing a sample object drawn with the legend framework's
  // style, beside the label.
  void AddMapObjectLine(MapObjectType type, const String& layer, VeldspireCore::FeatureInfo featureInfo,
                        const String& stringAttributes, const String& label);
  // The special lines, with empty labels, in the legend framework's units.
  void AddScaleLine();
  void AddHeightProfileLine();
  void AddTurnLine(bool abbreviate);
  // Fills the legend by the style bits (KTitle and so on) in the standard
  // way, with `title` as the title text.
  void Populate(uint32_t style, const MString& title);

  // ---------------------------------------------------------------------
  // Bitmaps (veldspire_legend_bitmap.cpp, veldspire_legend_diagrams.cpp)

  // The legend drawn `width` (in the unit) wide for the main map, as shown
  // with its top-left corner at `position` (display pixels of the map's
  // view; the scale bar measures the ground there), its samples at the
  // scale denominator `scale` (0: the map's scale in view). Never null: an
  // empty bitmap when there is nothing to draw (no lines, a negative
  // width, the map gone, nothing shown; `result` 0) or on failure (the
  // failure's code in `result`).
  std::unique_ptr<Bitmap> CreateBitmap(Result& result, double width, const char* unit, const Point& position,
                                       uint32_t scale);
  // The same for the map given: a notice draws its legend for the map it
  // is drawn on, which belongs to the thread drawing it.
  std::unique_ptr<Bitmap> CreateBitmap(Result& result, CMap& map, double width, const char* unit, const Point& position,
                                       uint32_t scale);
  // The scale bar of the line into its slot (x, y, width) of the legend's
  // context, measured on the map where the slot is shown; false when
  // nothing was drawn (less than one unit of ground).
  bool DrawScale(GraphicsContext& context, CMap& map, const LegendObjectParam& line, int32_t x, int32_t y,
                 int32_t width, Color blend, const Point& position);
  // The height profile of the route (cached by CreateBitmap) into the
  // line's slot, with the current position while navigating; false when
  // there is nothing to draw or no room.
  bool DrawHeightProfile(GraphicsContext& context, CMap& map, const LegendObjectParam& line, int32_t x, int32_t y,
                         int32_t width, Color blend);
  // The height profile cached for the route, and the route serial it was
  // made for.
  const std::vector<HeightProfilePoint>& CachedHeightProfile() const noexcept { return m_heightProfile; }
  uint32_t CachedRouteSerial() const noexcept { return m_heightProfileRouteSerial; }
  // The route's colour found by the last draw.
  Color RouteColor() const noexcept { return m_routeColor; }

  // ---------------------------------------------------------------------
  // Navigation state

  // The navigator's events, stored in the navigation state; called on the
  // navigator's thread.
  void OnRoute(std::shared_ptr<Route> route) override;
  void OnTurn(const NavigatorTurn& first, const NavigatorTurn* second, const NavigatorTurn* third, double distance,
              double time) override;
  void OnState(VeldspireCore::NavigationState state) override;
  void SetTurnInstruction(const MString& text);
  String TurnInstruction() const;
  // The navigation state's serial: it changes whenever what the legend
  // shows of it does.
  uint32_t Serial() const;
  std::shared_ptr<ThreadSafeNavigationState> NavigationState() const;
  // Shares the state given (so that legends can share one); null keeps
  // the current state.
  void SetNavigationState(std::shared_ptr<ThreadSafeNavigationState> state);

 private:
  // The line with the legend's font and alignment, shown, and the
  // special-line defaults (no sample object, feature info 0x800).
  LegendObjectParam NewLine(LegendLineKind kind) const;
  // Makes the legend framework from `source` (throwing its code) and
  // turns its background off.
  void MakeLegendFramework(const Framework& source);
  // CreateBitmap without its handler: null for an empty bitmap; failures
  // are thrown or, for the sample map, set in `result`.
  std::unique_ptr<Bitmap> DrawBitmap(Result& result, CMap& map, double width, const char* unit, const Point& position,
                                     uint32_t scale);
  // Recomputes the height profile and the route colour for a new route.
  void UpdateRouteData(CMap& map, const std::shared_ptr<Route>& route, uint32_t routeSerial);
  // Puts the sample objects of the shown lines into the legend map.
  struct TLegendLayout;
  void InsertSamples(const TLegendLayout& layout);

  std::unique_ptr<Framework> m_framework;
  std::weak_ptr<CMap> m_mainMap;
  std::vector<LegendObjectParam> m_lines;
  // Guards the pointer only, which the navigator's thread reads while the
  // legend's own thread may replace it; the state has its own lock.
  mutable std::mutex m_navigationStateMutex;
  std::shared_ptr<ThreadSafeNavigationState> m_navigationState;
  // The route's height profile and the route serial it was made for.
  std::vector<HeightProfilePoint> m_heightProfile;
  uint32_t m_heightProfileRouteSerial = 0;
  TLegendSettings m_settings;
  // The colour of the route in the main map's style, found when drawing.
  Color m_routeColor{0xFF555555};
};

}  // namespace VeldspireCore
