// Framework: the engine's one API object. It is made from a map file, a
// style sheet and a font (New), and owns or shares everything a map window
// needs: the framework engine (fonts, accessors, configuration), the map
// data set, the map with its view and compiled style, and the drawing
// switches. Other threads get copies (Copy) that share the map data but
// nothing mutable; the legend draws through a small framework of its own
// (CreateLegendFramework).
//
// The framework tells its observers of every change (AddObserver); it is
// itself the observer of its navigator.
//
// Boundary rule: every operation that returns a Result, or takes a Result&
// for its error, catches every exception at its boundary: a thrown Result
// gives its code, out of memory 2, anything else 1. Operations returning a
// plain value pass exceptions on.
//
// Threads: a framework is called from one thread at a time. Map changes
// made on another thread (the asynchronous loader's) reach the observers
// on that thread; the observer list has its own lock for that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"
#include "framework/veldspire_framework_observer.h"
#include "framework/veldspire_view_state.h"
#include "geometry/veldspire_contour_fp.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_color.h"
#include "mapdata/veldspire_file_type.h"
#include "navigation/veldspire_navigation_data.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router_type.h"

namespace VeldspireCore {

class Bitmap;
class BitmapView;
class C32BitColorBitmapGraphicsContext;
class CMap;
class CMapDrawParam;
class CPerspectiveGraphicsContext;
class Legend;
class NoticePosition;
struct PositionedBitmap;
class Geometry;
class MapObject;
class MapTransform;
class MPath;
class Transform3D;
class WritableCoordSet;
enum class CoordType : int32_t;
enum class LetterCase : int;
enum class MapObjectType : int32_t;
class CMapObjectEditor;
class CMapStore;
class CMapStyle;
class CTileServer;
class FeatureInfo;
class Font;
struct FontSpec;
class InputStream;
class MLabelHandler;
class FrameworkEngine;
class FrameworkGraphics;
class FrameworkMapDataSet;
class GraphicsContext;
class StyleSheetData;
struct MapChange;
struct TileBitmapParam;
enum class FilePolicy : int32_t;
class AutoMapLoader;
class CMapDataBase;
class FindParam;
class Address;
class Route;
class RouteSegment;
class CNavigator;
class CoordSet;
class NearestRoadInfo;
struct HeightProfilePoint;
class MapMetaData;
class MapObjectGroup;
class CAsyncFinder;
struct TAsyncGrouping;
struct TileFileInfo;
struct TileParam;
enum class WritableMapType : int32_t;
struct TrackPoint;
class LRPoint;
class LocationRef;
class TrafficEvent;
class TrafficInfo;
class OutputStream;
template <class P>
class GeneralGeometry;
using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;

// The file types of routes: the route XML form and GPX.
inline constexpr FileType KRouteXmlFileType = FileType(7);
inline constexpr FileType KGpxFileType = FileType(8);

// Bits of the follow mode of navigation: the view centred on the position
// (plus the vehicle offset), turned to the heading, scaled from the speed.
using FollowMode = uint32_t;
inline constexpr FollowMode KFollowPosition = 1;
inline constexpr FollowMode KFollowHeading = 2;
inline constexpr FollowMode KFollowScale = 4;

// The route data of a time-and-distance matrix: for start i and end j the
// time and the distance at 2 * (i * ToCount + j).
struct TimeAndDistanceMatrixData {
  size_t FromCount = 0;
  size_t ToCount = 0;
  std::vector<uint32_t> Values;
};

class Framework : public MNavigatorObserver {
 public:
  // The parameters of New.
  struct Param {
    String MapFileName;          // opened as the main map; required
    String StyleSheetFileName;   // the main style sheet
    std::string StyleSheetText;  // its XML text, used when there is no file name
    String FontFileName;         // loaded into the new engine; empty: the built-in font
    int32_t ViewWidth = 256;     // the view in pixels, 1 to 32,767 each way
    int32_t ViewHeight = 256;
    std::string EncryptionKey;  // the key of an encrypted map file
    FilePolicy MapFilePolicy = FilePolicy{0};
  };

  // Style-sheet variables by name: the sheets see them as XML entities.
  using VariableMap = std::map<String, String, std::less<>>;
  using StyleSheetList = std::vector<std::shared_ptr<VeldspireCore::StyleSheetData>>;

  // The view is at most this many pixels each way.
  static constexpr int32_t KMaxViewSize = 32767;

  // ---------------------------------------------------------------------
  // Making, copying and destroying (veldspire_framework.cpp)

  // A Param with these fields and the default file policy; the key may be
  // null for none.
  static std::unique_ptr<Framework> New(Result& error, const String& mapFileName, const String& styleSheetFileName,
                                        const String& fontFileName, int32_t viewWidth, int32_t viewHeight,
                                        const std::string* encryptionKey);
  // A new framework with its own engine and map data set; null with the
  // code in `error` on failure (0 otherwise): 15 for an empty map name or
  // a view size outside 1 to 32,767, the engine's, the map file's or the
  // style sheet's code. Without a style sheet the map is compiled from the
  // empty sheet.
  static std::unique_ptr<Framework> New(Result& error, const Param& param);
  // A framework for another thread: the same view size, style sheets,
  // variables, blend set, drawing switches, resolution, locale, custom
  // icons, label direction and route profile; a new engine (with copies of
  // this one's fonts when `copyFonts` is set) and thread-safe copies of the
  // map databases (with their search indexes when `fullCopy` is set). It
  // starts without observers. Null with the code in `error` on failure.
  std::unique_ptr<Framework> Copy(Result& error, bool fullCopy, bool copyFonts) const;
  // Tells the observers first (OnFrameworkDestroyed); later map changes
  // reach no framework.
  ~Framework() override;
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;

  const std::shared_ptr<FrameworkEngine>& Engine() const noexcept { return m_engine; }
  const std::shared_ptr<FrameworkMapDataSet>& MapDataSet() const noexcept { return m_dataSet; }
  const std::shared_ptr<CMap>& Map() const noexcept { return m_map; }
  const std::shared_ptr<CMapDrawParam>& DrawParam() const noexcept { return m_drawParam; }
  // Brings this framework's map data (a copy's) up to date with the
  // other's.
  void SyncMapData(const Framework& other);
  // Changes with every change of the loaded maps.
  uint32_t MapDataGeneration() const;
  // A parameter that online map databases read (an empty value removes it).
  Result SetProviderParam(const std::string& key, const std::string& value);
  // Reads an engine configuration file; a failure changes nothing and
  // notifies nobody, success is a map change.
  Result Configure(const String& fileName);
  // The locale (such as "de") whose names labels show: they read the
  // attribute "name:" and the locale, or the default name for an empty
  // locale (null counts as empty). A change is a style change.
  void SetLocale(const char* locale);
  std::string Locale() const { return m_locale; }
  bool MetricUnits() const noexcept { return m_metricUnits; }
  void SetMetricUnits(bool metric);
  // The data-set name of the main map.
  String DataSetName() const;
  // Reads a URL over HTTP, as an octet stream: a GET, or a POST of `post`
  // when it is not empty (15 for a body of 2 GB or more). Blocks the
  // calling thread until the response is complete, which the HTTP layer's
  // bounds on every transfer make sure of. `status` receives the HTTP
  // status, 0 when the transfer failed; the body is returned. Any thread
  // may call it.
  static std::string ReadFromUrl(const std::string& url, const std::string& post, int& status);

  // ---------------------------------------------------------------------
  // Observers (veldspire_framework_observers.cpp)

  // Registers an observer once; an expired or null one is not added, and
  // expired entries are dropped.
  void AddObserver(std::weak_ptr<MFrameworkObserver> observer);
  // Removes the observer and every expired entry.
  void RemoveObserver(std::weak_ptr<MFrameworkObserver> observer);
  // Calls `function` on every live observer in registration order; any
  // thread may notify while the owner adds and removes observers. The
  // observers called are those registered when the call starts: one added
  // during a notification is first called by the next. An empty function
  // throws std::bad_function_call when there is an observer to call.
  void NotifyObservers(const std::function<void(MFrameworkObserver&)>& function);
  void DeleteNullObservers();
  void ViewChanged();
  void MapChanged();
  void StyleChanged();
  void LayerChanged();
  void NoticeChanged();
  void FrameworkDestroyed();

  // The navigator's events, passed on to every observer. A new route is
  // drawn first.
  void OnRoute(std::shared_ptr<VeldspireCore::Route> route) override;
  // Runs on the routing thread: only records that a new route waits.
  void OnRouteAsync() override;
  void OnTurn(const NavigatorTurn& first, const NavigatorTurn* second, const NavigatorTurn* continuation,
              double distance, double time) override;
  void OnState(NavigationState state) override;

  // ---------------------------------------------------------------------
  // Routing (veldspire_framework_routing.cpp)
  //
  // Routes are calculated by the navigator, made on the first call that
  // needs it, which routes on a copy of this framework's map through its
  // route server. Route points are converted to map units on this thread.

  using RouteCallback = std::function<void(Result, std::unique_ptr<VeldspireCore::Route>)>;

  VeldspireCore::RouterType PreferredRouterType() const noexcept { return m_preferredRouterType; }
  // The navigator's router kind; None without a navigator or router.
  VeldspireCore::RouterType ActualRouterType() const;
  // A kind other than the navigator's discards the navigator with its
  // route (a new one is made by the next routing call).
  void SetPreferredRouterType(VeldspireCore::RouterType type);
  uint32_t BuiltInRouteProfileCount();
  // Null out of range.
  const VeldspireCore::RouteProfile* BuiltInRouteProfile(uint32_t index);
  uint32_t BuiltInRouteProfileIndex() const;
  // 15 for an index not below the count.
  Result SetBuiltInRouteProfile(uint32_t index);
  // The current route profile: the car profile at first.
  const VeldspireCore::RouteProfile* RouteProfile() const noexcept { return &m_routeProfile; }
  // Makes a copy of the profile current and sets the style-sheet variable
  // "ROUTE_PROFILE" to its name; 7 when the router has built-in profiles
  // (nothing changes then).
  Result SetRouteProfile(const VeldspireCore::RouteProfile& profile);
  Result SetRouteProfileType(RouteProfileType type);
  // The route-matching parameters given to route points without their own.
  const VeldspireCore::LocationMatchParam& LocationMatchParam() const noexcept { return m_locationMatch; }
  void SetLocationMatchParam(const VeldspireCore::LocationMatchParam& param) noexcept { m_locationMatch = param; }

  // Routes through the points, calculated on this thread and returned (not
  // made current); null with the code in `error` on failure, and null with
  // 0 for no points.
  std::unique_ptr<VeldspireCore::Route> CreateRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                    const RouteCoordSet& points);
  std::unique_ptr<VeldspireCore::Route> CreateRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                    const CoordSet& points, CoordType type);
  // Through the points in the cheapest order found.
  std::unique_ptr<VeldspireCore::Route> CreateBestRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                        const RouteCoordSet& points, bool startFixed, bool endFixed,
                                                        uint32_t iterations);
  std::unique_ptr<VeldspireCore::Route> CreateBestRoute(Result& error, const VeldspireCore::RouteProfile& profile,
                                                        const CoordSet& points, CoordType type, bool startFixed,
                                                        bool endFixed, uint32_t iterations);
  // Queue the calculation on the routing thread: 0 when queued. The
  // callback is called once, on that thread, and must only hand the route
  // over to this framework's thread (UseRoute there). `override` drops the
  // requests of this kind still waiting, whose callbacks are never called.
  Result CreateRouteAsync(const RouteCallback& callback, const VeldspireCore::RouteProfile& profile,
                          const RouteCoordSet& points, bool override);
  Result CreateBestRouteAsync(const RouteCallback& callback, const VeldspireCore::RouteProfile& profile,
                              const RouteCoordSet& points, bool startFixed, bool endFixed, uint32_t iterations,
                              bool override);

  // Makes the route current and draws it: 15 for null or a route without
  // segments, 72 when its box leaves the maps' extent.
  Result UseRoute(std::shared_ptr<VeldspireCore::Route> route);
  // Calculates the current route again with its points reversed; 28
  // without a navigator.
  Result ReverseRoute();
  Result DeleteRoute();
  // Null without a current route.
  std::shared_ptr<VeldspireCore::Route> Route() const;
  std::shared_ptr<RouteSegment> CurrentRouteSegment() const;
  std::shared_ptr<RouteSegment> NextRouteSegment() const;
  // The first and last route points (map units); (0, 0) without a
  // navigator or with fewer than two points.
  Point RouteStart() const;
  Point RouteEnd() const;
  // The statistics of the last synchronous route or matrix.
  VeldspireCore::RouteCreationData RouteCreationData() const { return m_routeCreationData; }
  uint64_t RouteCalculationCost() const;
  // In the framework's locale and units, units in words.
  String RouteInstructions(const VeldspireCore::Route& route) const;
  // Fits the view to the current route; 0 and nothing without one.
  Result SetViewToRoute(int32_t margin, int32_t minScale);

  // A route read from GPX or route XML, given as a file name or as text
  // beginning with '<' (GPX is rebuilt on the roads with the profile); not
  // made current. 15 for an empty text.
  std::unique_ptr<VeldspireCore::Route> CreateRouteFromXml(Result& error, const VeldspireCore::RouteProfile& profile,
                                                           const String& fileNameOrText);
  // The same with the current route profile, made current (UseRoute's
  // code; 15 when no route was read).
  Result ReadRouteFromXml(const String& fileNameOrText);

  // Writes the route as route XML (KRouteXmlFileType) or GPX
  // (KGpxFileType); 7 for another type. The file is written beside the
  // target and replaces it, with its permissions, only once complete: a
  // failure leaves an existing file as it was.
  Result WriteRouteAsXml(const VeldspireCore::Route& route, const String& fileName, FileType type) const;
  // The same into `text` (emptied first; empty on failure).
  Result WriteRouteAsXmlString(const VeldspireCore::Route& route, std::string& text, FileType type) const;

  // The area reachable from the point within `timeOrDistance` seconds or
  // metres (null profile: the navigator's); one empty contour and 15 for a
  // value not above 0.
  Geometry Range(Result& error, const VeldspireCore::RouteProfile* profile, double x, double y, CoordType type,
                 double timeOrDistance, bool isTime);
  // Times and distances from each start to each end; both counts 0 on
  // failure (15 for an empty list).
  TimeAndDistanceMatrixData TimeAndDistanceMatrix(Result& error, const std::vector<PointFP>& from,
                                                  const std::vector<PointFP>& to, CoordType type,
                                                  std::function<void(double, double)>* progress);
  // Whether every point reaches every other; false on failure (7 for a
  // router without the query).
  bool MutuallyAccessible(Result& error, const std::vector<PointFP>& points, CoordType type,
                          std::vector<uint32_t>* groups);
  // The road nearest to the point that the current route profile may use
  // (`heading` in degrees, negative for none); `info` is reset first. With
  // `displayPosition` the view is centred on the road at 1:10,000, turned
  // to the road's direction, and the vehicle is shown there.
  Result FindNearestRoad(NearestRoadInfo& info, double x, double y, CoordType type, double heading,
                         bool displayPosition);
  // The route points in map units, with the framework's matching
  // parameters where a point has none, headings reduced to 0..360.
  std::vector<RoutePointInternal> CreateRoutePointArray(const RouteCoordSet& points) const;

  // ---------------------------------------------------------------------
  // Navigation (veldspire_framework_navigation.cpp)
  //
  // The navigator follows the current route with the fixes given to
  // Navigate; the framework keeps the turns it announces and its state,
  // follows the vehicle with the view and shows the nearby objects of the
  // warnings in the layer "nearby" of the in-memory map. KErrorNotNavigating
  // (51) without a navigator where one is needed.

  // Makes the navigator when there is none.
  void CreateNavigator();
  // The navigator, null until made.
  CNavigator* Navigator() const noexcept { return m_navigator.get(); }
  // Makes the navigator and loads the route data now.
  Result LoadNavigationData();
  // Starts navigating a route through the points, calculated on this
  // thread and drawn.
  Result StartNavigation(const RouteCoordSet& points);
  Result StartNavigation(double startX, double startY, CoordType startType, double endX, double endY,
                         CoordType endType);
  Result StartNavigation(const CoordSet& points, CoordType type);
  // The same with the route calculated on the routing thread: it is taken
  // over by a later Navigate.
  Result StartNavigationDeferred(const RouteCoordSet& points);
  // Returns the previous setting; disabling sets the state to None.
  bool EnableNavigation(bool enable);
  bool NavigationEnabled() const noexcept { return m_navigatorParam.NavigationEnabled; }
  void EndNavigation();
  // A route to follow and navigation enabled.
  bool Navigating() const;
  void ClearTurns();
  // Gives the navigator one fix: the track records it (unless it was
  // dead-reckoned), the view follows it as the follow mode says, the route
  // objects and the nearby objects are brought up to date, and a route
  // that re-routing has made meanwhile is drawn. 0 also for a fix that the
  // navigator ignores (the view does not move then).
  Result Navigate(const NavigationData& fix);

  VeldspireCore::NavigationState NavigationState() const noexcept { return m_navigationState; }
  const NavigatorTurn& FirstTurn() const;
  const NavigatorTurn& SecondTurn() const;
  const NavigatorTurn& ContinuationTurn() const;
  // Empty without a navigator.
  String VoiceInstruction() const;
  // Metres and seconds; 0 without a navigator or a route.
  double DistanceToDestination() const;
  double EstimatedTimeToDestination() const;
  // The last fix and its heading in degrees; both zero first (and left so
  // on failure).
  Result GetNavigationData(NavigationData& data, double& heading) const;
  // The last position in the coordinate type; (0, 0) first; 6 without a
  // position.
  Result GetNavigationPosition(PointFP& position, CoordType type) const;
  bool NavigationDataHasGradients() const;
  // Shows the fix on the road nearest to it (15 without a position).
  Result DisplayPositionOnNearestRoad(const NavigationData& fix, NearestRoadInfo* info);

  void SetNavigatorParam(const VeldspireCore::NavigatorParam& param);
  VeldspireCore::NavigatorParam NavigatorParam() const noexcept { return m_navigatorParam; }
  void SetNavigationMinimumFixDistance(int32_t metres);
  void SetNavigationTimeOffRouteTolerance(int32_t seconds);
  void SetNavigationDistanceOffRouteTolerance(int32_t metres);
  // Fractions of the view's width and height, each -0.5 to 0.5; other
  // values are ignored.
  void SetVehiclePosOffset(double x, double y);
  PointFP VehiclePosOffset() const noexcept { return m_vehiclePosOffset; }
  VeldspireCore::FollowMode FollowMode() const noexcept { return m_followMode; }
  // A new mode is stored and applied to the view at once when there is a
  // fix (6 when there is a navigator without one).
  Result SetFollowMode(VeldspireCore::FollowMode mode);
  // Scale denominators: at least 100, at most 1e9, in order; otherwise 15
  // and nothing changes.
  Result SetFollowScale(double minimum, double slow, double fast, double maximum);
  // The scale for a speed in km/h: the slow scale at 20 km/h, the fast one
  // at 80, in steps of 1000 and clamped to the minimum and maximum. A speed
  // that is not finite counts as 0.
  double ScaleForSpeed(double speed) const;

  // Times and distances in words, in the framework's locale.
  void AppendDistance(MString& text, double metres, bool abbreviate) const;
  void AppendTime(MString& text, double seconds) const;
  String DistanceToString(double metres, bool abbreviate) const;
  String TimeToString(double seconds) const;
  // With the engine's case words (kept as they are written), and its
  // abbreviations of place-name words.
  void SetCase(MString& text, LetterCase letterCase) const;
  void AbbreviatePlacename(MString& text) const;
  // Through the turn-instruction legend while it exists.
  void SetTurnInstructionText(const String& text);
  String TurnInstructionText() const;

  // Nearby-object warnings: the objects found near each accepted fix are
  // shown in "nearby" ("_warning" 1 for the vehicle-type warning's).
  uint32_t SetNearbyObjectWarning(Result& error, uint32_t id, const String& layers, const String& condition,
                                  double maxDistance, uint64_t maxObjectCount);
  uint32_t SetVehicleTypeWarning(Result& error, double maxDistance, uint64_t maxObjectCount);
  // False without a navigator or on failure.
  bool DeleteNearbyObjectWarning(uint32_t id);
  bool ClearNearbyObjectWarnings();
  std::vector<std::unique_ptr<MapObject>> CopyNearbyObjects() const;

  // ---------------------------------------------------------------------
  // Traffic (veldspire_framework_traffic.cpp)
  //
  // Each item is a "traffic" object of the in-memory map and a speed limit
  // of the navigator's route server under one id (0 asks for a new one,
  // written back). Speeds are km/h, clamped to 0 (closed) to 255 (no
  // limit); one that is not finite gives 15. Vehicle types are access bits
  // 27 to 31 (none: bits 27 to 30).

  // 15 for a geometry that is not closed (before anything is done).
  Result AddPolygonSpeedLimit(uint64_t& id, const Geometry& polygon, double speed, uint32_t vehicleTypes);
  Result AddForbiddenArea(uint64_t& id, const Geometry& polygon);
  // The roads between the location points, each point matched to the road
  // fitting it best (74 when none does): 15 for fewer than 2 points, or 3
  // for a closed line.
  Result AddLineSpeedLimit(uint64_t& id, const std::vector<LRPoint>& points, double speed, uint32_t vehicleTypes);
  Result AddClosedLineSpeedLimit(uint64_t& id, const std::vector<LRPoint>& points, double speed, uint32_t vehicleTypes);
  // 7 for an event that sets no limit, runs against or both ways of its
  // line, or has a point location.
  Result AddTrafficEvent(uint64_t& id, const TrafficEvent& event);
  struct Datex2UpdateResult {
    Result Code = KErrorNone;
    size_t EventsFound = 0;
    size_t EventsAdded = 0;
  };
  // Replaces all traffic information by the line events of the
  // publication. Nothing is cleared unless it reads (10 for text or a
  // location payload it refuses); an event that cannot be matched or routed
  // is skipped, a failure of the map or engine ends the update.
  Datex2UpdateResult UpdateTrafficFromDatex2(const std::string& text);
  // 0 also for an id that does not exist.
  Result DeleteTrafficEvent(uint64_t id);
  Result ClearTrafficInfo();
  // Whether routing obeys the traffic information: the previous setting;
  // false when there is no router to switch.
  bool EnableTrafficInfo(bool enable);
  bool TrafficInfoEnabled() const;
  // The speed the traffic information gives the road at the point; 255
  // without a navigator or when it cannot be told.
  double TrafficInfoSpeed(double x, double y, CoordType type, uint32_t vehicleTypes);
  // "VeldspireTrafficMessage" documents, handed to the stream only when
  // complete.
  Result WriteTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const LocationRef& location);
  Result WriteLineTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const String& id,
                                      const VeldspireCore::Route& route);
  Result WriteClosedLineTrafficMessageAsXml(OutputStream& stream, const TrafficInfo& info, const String& id,
                                            const VeldspireCore::Route& route);

  // ---------------------------------------------------------------------
  // The track (veldspire_framework_track.cpp)
  //
  // While tracking, navigation records each position it is given (not the
  // dead-reckoned ones) in the last segment of the track, in degrees with
  // its time; shown, the track is the object of the layer "track" of the
  // in-memory map.

  // Starts a new segment unless the last one is still empty.
  void StartTracking();
  // Stops recording; the track is kept.
  void EndTracking() noexcept { m_tracking = false; }
  bool Tracking() const noexcept { return m_tracking; }
  // Leaves one empty segment and deletes the track's object; whether the
  // track is shown does not change (the next position shows it again).
  void DeleteTrack();
  Result DisplayTrack(bool display);
  bool TrackIsDisplayed() const noexcept { return m_trackDisplayed; }
  GeneralGeometry<TrackPoint> Track() const;
  // The geodesic length of the segments on the WGS84 ellipsoid; 0 when it
  // cannot be measured.
  double TrackLengthInMeters() const;
  // Writes the track as GPX 1.1. The file is written beside the target and
  // replaces it only once complete: a failure leaves an existing file as
  // it was.
  Result WriteTrackAsXml(const String& fileName) const;
  // The same into `text` (emptied first; empty on failure).
  Result WriteTrackAsXmlString(std::string& text) const;

  // ---------------------------------------------------------------------
  // The route on the map (veldspire_framework_route_objects.cpp)
  //
  // The current route, its points, alternatives and the vehicle's
  // position are objects of the in-memory map in the layers "route" and
  // "route/..." that the style sheet draws.

  // Removes the route objects and, when `display` is set, writes the
  // current route again.
  Result DisplayRoute(bool display);
  // DisplayRoute(true) when a re-route result arrived; else nothing.
  Result DisplayNewRoute();
  void DeleteRouteObjects();
  // The route's lines, split into travelled and remaining parts at the
  // point nearest `position` when given.
  void InsertRouteObjects(const Point* position);
  void InsertRouteObject(const MPath& path, const MString& layer, const VeldspireCore::RouteProfile& profile,
                         int profileNumber, double time, double distance, bool travelled, uint64_t& lineId,
                         uint64_t& envelopeId);
  // Drops the current route and shows the routes in "route/choice"; 15
  // for a null entry (earlier ones stay).
  Result DisplayRouteChoices(const std::vector<std::shared_ptr<VeldspireCore::Route>>& routes);
  // The vehicle at the point, with an arrow along the vector ((0, 0) keeps
  // the last arrow's direction).
  void SetRoutePositionAndVector(const Point& position, const Point& vector);

  // ---------------------------------------------------------------------
  // Style sheets (veldspire_framework_style.cpp)

  // Entry 0 is the main sheet; later ones are compiled after it.
  const StyleSheetList& StyleSheetDataArray() const;
  // The text of the sheet at `index`; empty out of range.
  std::string StyleSheetText(size_t index) const;
  // Null out of range.
  std::shared_ptr<VeldspireCore::StyleSheetData> StyleSheetData(size_t index) const;
  const VariableMap& StyleSheetVariables() const;
  // Where the last change of the sheets failed to compile; all -1 after a
  // successful change.
  FileLocation StyleSheetErrorLocation() const noexcept { return m_styleSheetErrorLocation; }
  // A new style compiled from the current sheets, variables and blend set
  // for the scale denominator, without changing the map.
  std::shared_ptr<CMapStyle> CreateStyleSheet(double scale);

  // Changes of the sheets: 15 for an index out of range (0 to the count
  // minus 1), the sheet's reading or compiling code, 2 out of memory, 1 any
  // other failure. A failure leaves the previous sheets in force and
  // notifies nobody; success is a style change.
  Result SetStyleSheet(const String& fileName, size_t index);
  Result SetStyleSheet(const char* text, size_t length, size_t index);
  Result SetStyleSheet(std::shared_ptr<VeldspireCore::StyleSheetData> sheet, size_t index);
  // Replaces every sheet (and the variables when given); the blend set
  // (null: the normal one) is installed first and stays when compiling
  // fails. An empty list or a null sheet gives 15.
  Result SetStyleSheet(const StyleSheetList& sheets, const VariableMap* variables,
                       const VeldspireCore::BlendStyleSet* blendSet);
  // Reads the sheet at `index` again from its file: 7 for a sheet given
  // as text.
  Result ReloadStyleSheet(size_t index);
  Result AppendStyleSheet(const String& fileName);
  Result AppendStyleSheet(const char* text, size_t length);
  // 15 for the main sheet (index 0).
  Result DeleteStyleSheet(size_t index);

  // Display modes and variables; each change is a style change. The
  // setters return the previous state.
  bool NightMode() const;
  bool SetNightMode(bool on);
  Color NightModeColor() const;
  // Rebuilds the night set; a style change only while night mode is on.
  Color SetNightModeColor(Color color);
  bool Monochrome() const;
  bool SetMonochrome(bool on);
  // A copy of the current set.
  VeldspireCore::BlendStyleSet BlendStyleSet() const;
  // Installs a copy of the set, or the normal set for null.
  VeldspireCore::BlendStyleSet SetBlendStyle(const VeldspireCore::BlendStyleSet* set);
  // An empty value removes the variable; false when it already had the
  // value.
  bool SetStyleSheetVariable(const String& name, const String& value);
  bool SetStyleSheetVariable(const String& name, int value);

  // Layers; each change is a layer change.
  bool LayerIsEnabled(const String& layer) const;
  // The layer names of all loaded maps.
  std::vector<String> LayerNames() const;
  Result EnableLayer(const String& layer, bool enable);
  bool Draw3DBuildings() const;
  bool SetDraw3DBuildings(bool on);
  // Replaces the disabled layers without notifying (for a copy that draws
  // on another thread).
  void SetDisabledLayersInternal(const std::set<String, std::less<>>& layers);
  // Replaces every sheet, the variables and the blend set (null: the
  // normal one) by those of another framework, which has compiled and
  // checked them: they are compiled, unchecked, when next drawn, not now
  // (for a copy that draws on another thread). An empty list or a null
  // sheet gives 15.
  Result SetCompiledStyleSheetInternal(const StyleSheetList& sheets, const VariableMap* variables,
                                       const VeldspireCore::BlendStyleSet* blendSet);

  // ---------------------------------------------------------------------
  // View (veldspire_framework_view.cpp, veldspire_framework_view_limits.cpp)
  //
  // Points are given in a CoordType: degrees (longitude, latitude), display
  // pixels, map units or map metres. Display pixels are those of the
  // perspective view while it is on. Every setter returning a Result ends,
  // on success, with the drawn map out of date, the pan and zoom limits
  // enforced and one view change told to the observers; a failing setter
  // notifies nobody.

  // 72 divided by the size of a display pixel in points.
  double ResolutionDpi() const;
  // 15 for a resolution that is not a positive number; the map keeps the
  // pixel size within 1/256 to 256 points. A view change.
  Result SetResolutionDpi(double dpi);
  double ScaleDenominator() const;
  // The scale as seen at the view centre, after the projection's
  // distortion there.
  double ScaleDenominatorInView() const;
  // Degrees, 0 to 360.
  double Rotation() const;
  double ScaleDenominatorFromZoomLevel(double zoom, int tileSize) const;
  double ZoomLevelFromScaleDenominator(double scale, int tileSize) const;
  // A length in "pt", "pc", "in", "cm" or "mm" in display pixels; any other
  // unit (null, empty, or not two letters) leaves the value as it is.
  double Pixels(double value, const char* unit) const;
  // Display pixels and map metres (projected, not ground metres).
  double PixelsToMeters(double pixels) const;
  double MetersToPixels(double meters) const;
  PointFP LabelUpVector() const;
  // Degrees clockwise from up: 0 for (0, 1), 90 for (1, 0).
  double LabelUpAngle() const;
  // The extent of all loaded maps: in degrees the union of each map's own
  // extent in degrees (empty ones left out; all zero when none is left),
  // otherwise the box of the corners of the extent in map units converted.
  Result GetMapExtent(double& minX, double& minY, double& maxX, double& maxY, CoordType type) const;
  Result GetMapExtent(RectFP& extent, CoordType type) const;
  // The display corners (0, 0), (width, 0), (width, height), (0, height)
  // converted, in this order; a corner the perspective camera cannot map
  // (above the horizon) fails with Result 13.
  Result GetView(FixedSizeContourFP<4, true>& view, CoordType type) const;
  // The box of those corners.
  Result GetView(double& minX, double& minY, double& maxX, double& maxY, CoordType type) const;
  Result GetView(RectFP& view, CoordType type) const;
  // The x and y scale factors of the main map's projection at the point;
  // (1, 1) when the point cannot be converted to degrees.
  PointFP DistortionAtPoint(const PointFP& point, CoordType type) const;

  // Conversions between coordinate types; nothing happens when the types
  // are equal. On failure the points before the failing one are
  // converted. The Internal forms throw.
  Result ConvertCoords(const WritableCoordSet& coords, CoordType from, CoordType to) const;
  // `count` doubles: x and y alternating.
  Result ConvertCoords(double* xy, size_t count, CoordType from, CoordType to) const;
  Result ConvertPoint(double& x, double& y, CoordType from, CoordType to) const;
  // (0, 0) with the code in `result` on failure.
  PointFP ConvertPoint(Result& result, const PointFP& point, CoordType from, CoordType to) const;
  void ConvertCoordsInternal(const WritableCoordSet& coords, CoordType from, CoordType to) const;
  PointFP ConvertPointInternal(const PointFP& point, CoordType from, CoordType to) const;

  // The view size, 1 to KMaxViewSize each way (else 15); nothing happens
  // for the current size.
  Result Resize(int32_t width, int32_t height);
  Result SetScaleDenominator(double scale);
  Result SetScaleDenominatorInView(double scale);
  Result SetRotation(double degrees);
  // Rotates about the point.
  Result SetRotationAt(double degrees, double x, double y, CoordType type);
  // Moves the view so that the first point comes to where the second is.
  Result Pan(double x1, double y1, CoordType type1, double x2, double y2, CoordType type2);
  // The same in display pixels.
  Result Pan(const Point& from, const Point& to);
  // Moves the map by (dx, dy) display pixels.
  Result Pan(int32_t dx, int32_t dy);
  Result SetViewCenter(double x, double y, CoordType type);
  // Fits the view to the rectangle, with a margin in pixels and a scale no
  // finer than 1 : minScale.
  Result SetView(double minX, double minY, double maxX, double maxY, CoordType type, int32_t margin, int32_t minScale);
  // The same for a geometry; nothing at all when its first contour is
  // empty.
  Result SetView(const Geometry& geometry, int32_t margin, int32_t minScale);
  // The same for the points of the objects (null ones skipped); nothing
  // when they have no point.
  Result SetView(const MapObject* const* objects, size_t count, int32_t margin, int32_t minScale);
  Result SetView(const std::vector<std::unique_ptr<MapObject>>& objects, int32_t margin, int32_t minScale);
  Result SetView(const MapObject& object, int32_t margin, int32_t minScale);
  // The extent of all data, at a scale no finer than 1 : 500.
  Result SetViewToWholeMap();
  // The direction label tops point to; a zero vector means up.
  Result SetLabelUpVector(const PointFP& vector);
  // Sets the direction by its angle (see LabelUpAngle); returns the
  // previous angle.
  double SetLabelUpAngle(double degrees);
  // Zooms (above 1 enlarges) about the display centre or a point, and
  // rotates about it; the map's scale limits hold. A result whose centre
  // has no position in degrees restores the view and gives 13.
  Result Zoom(double factor);
  Result ZoomAt(double factor, double x, double y, CoordType type);
  Result Rotate(double degrees);
  Result RotateAt(double degrees, double x, double y, CoordType type);
  Result RotateAndZoom(double degrees, double factor, double x, double y, CoordType type);
  // Limits panning to the whole extent of the loaded maps, following it
  // as maps come and go, and the scale denominator to min..max (each
  // within 100 to 1e9; a max of 0 or less is 1e9). The limits act from
  // the next change of the view.
  Result SetViewLimits(double minScale, double maxScale);
  // Limits panning to the area (an empty first contour: no pan limit) and
  // the scale as above.
  Result SetViewLimits(double minScale, double maxScale, const Geometry& area);

  // Saved views and the perspective view
  // (veldspire_framework_view_state.cpp).

  // The current view; its centre is (0, 0) when the display centre has no
  // position in degrees.
  VeldspireCore::ViewState ViewState() const;
  // Size, rotation, perspective, centre and scale from the view state, in
  // this order; the code of the first failing step (those before it stay
  // done). 15 for a size outside 1 to KMaxViewSize.
  Result SetView(const VeldspireCore::ViewState& state);
  bool Perspective() const;
  Result SetPerspective(bool on);
  // The stored parameters; auto flags read true once they took effect.
  VeldspireCore::PerspectiveParam PerspectiveParam() const;
  // A failure of the new view restores the previous view and parameters
  // and returns the failure's code.
  Result SetPerspectiveParam(const VeldspireCore::PerspectiveParam& param);
  // Null in plan view.
  CPerspectiveGraphicsContext* PerspectiveGc() const;
  // The map's current map-to-display transform.
  MapTransform MapTransform2D() const;
  // The same as a 3D transform to whole pixels, followed in perspective by
  // the camera and a translation by (0, 0, -1).
  Transform3D MapTransform3D() const;
  // The camera's forward transform.
  Transform3D PerspectiveTransform() const;

  // ---------------------------------------------------------------------
  // Drawing and notices (veldspire_framework_draw.cpp)

  // The map of the view, drawn first when anything changed since the last
  // drawing (`redrawn`, when given, tells whether it was). The bitmap
  // belongs to the map context and stays valid until the next drawing or
  // resize. Null with the code in `result` when the drawing fails; a
  // cancelled drawing gives 39 and the next call draws again.
  const BitmapView* MapBitmap(Result& result, bool* redrawn = nullptr);
  // The context the map is drawn into, made on first use with the view
  // size (which discards a perspective context over an earlier one).
  GraphicsContext* Gc();
  std::shared_ptr<GraphicsContext> MapGraphicsContext();
  // Makes the map drawing that runs stop at its next object with Result 39;
  // may be called from any thread while the owner draws.
  void CancelDrawing() noexcept;
  // Writes the map of the view (drawn first when needed) as a PNG file,
  // palettised when `palette` is set; only FileType::Png is written (7 for
  // any other, 15 for an empty name). The image goes to a new file beside
  // the target, which replaces the target only once it is complete: a
  // failure leaves an existing file as it was.
  Result WriteMapImage(const String& fileName, FileType type, bool palette);

  // Hands the finished labels of the view to the handler instead of
  // drawing them: the map is drawn with its background, the clearing of
  // the context and the map objects switched off, at the exclusion scale
  // of the nearest whole vector-tile zoom level (which the map keeps). The
  // three switches and the map's previous handler are restored on every
  // exit. The drawing's code: 39 when it was cancelled.
  Result DrawLabelsToLabelHandler(MLabelHandler& handler);

  // The drawing switches shared with copies' drawings; each setter returns
  // the previous value.
  // Whether the style's background is drawn; a change is a view change.
  bool DrawBackground(bool draw);
  // Whether the background stops at the maps' extent; a change draws the
  // map again but is told to nobody.
  bool ClipBackgroundToMapBounds(bool clip);
  // Stored for the GPU renderer and its label thread only.
  bool SetFixedLabels(bool fixed);
  bool FixedLabels() const;
  bool SetAnimateTransitions(bool animate);
  bool AnimateTransitions() const;
  // Label redraws per second, kept within 1 to 30 (not a number: 1).
  double SetLabelFPS(double fps);
  double LabelFPS() const;
  // Whether the style would draw such an object with the current switches
  // (never while map objects are off); false with the code in `result`
  // when the style cannot be compiled.
  bool ObjectWouldBeDrawn(Result& result, uint64_t id, MapObjectType type, const String& layer, FeatureInfo info,
                          const String& stringAttributes);
  // The colours of the style's "outline" and "map-border" layers.
  Color OutlineColor();
  Color MapBorderColor();

  // ---------------------------------------------------------------------
  // Raster tiles (veldspire_framework_tiles.cpp)
  //
  // Tiles come from a tile server sharing the framework's map and drawing
  // switches, with meta tiles of 2^level x 2^level tiles (level 0 to 2,
  // default 1). A failing tile call gives an empty bitmap with the code in
  // `result`: 15 for a size below 1 or a meta tile (size x 2^level) beyond
  // KMaxViewSize, a bad zoom, tile or quadkey.

  // Makes a server for tiles of the larger side unless the current one has
  // that size and the current level; it is told of map, style and layer
  // changes from then on.
  Result CreateTileServer(int32_t width, int32_t height);
  // The tile at zoom, column and row of the web-map grid.
  Bitmap TileBitmap(Result& result, int32_t tileSize, int32_t zoom, int32_t x, int32_t y, const TileBitmapParam* param);
  Bitmap TileBitmap(Result& result, int32_t tileSize, const String& quadKey, const TileBitmapParam* param);
  // A width x height bitmap of the area, whose corners are given in `type`.
  Bitmap TileBitmap(Result& result, int32_t width, int32_t height, const RectFP& area, CoordType type,
                    const TileBitmapParam* param);
  // 0, 1 or 2 (other values change nothing); returns the previous level.
  // The next tile call makes a new server when it changed.
  int32_t SetTileOverSizeZoomLevels(int32_t levels);
  int32_t TileOverSizeZoomLevels() const noexcept { return m_tileOverSizeZoomLevels; }
  // Null until a tile call made one, and after a change of resolution.
  const std::shared_ptr<CTileServer>& TileServer() const noexcept { return m_tileServer; }

  // ---------------------------------------------------------------------
  // The caller's own drawing, fonts and icons
  // (veldspire_framework_resources.cpp)

  // A new context of the size on the framework's engine, all bytes 0;
  // throws Result 15 for a side outside 1 to KMaxViewSize.
  std::unique_ptr<C32BitColorBitmapGraphicsContext> CreateGraphicsContext(int32_t width, int32_t height) const;
  // A font on the framework's engine; its typeface is chosen on first use.
  VeldspireCore::Font Font(const FontSpec& spec) const;
  // The SVG document drawn into a new bitmap `pixelWidth` pixels wide (1 to
  // KMaxViewSize, else null), its height in the document's proportions;
  // null when it cannot be read or drawn, with the place of an XML error
  // in `errorLocation`.
  std::unique_ptr<Bitmap> CreateBitmapFromSvg(InputStream& stream, FileLocation& errorLocation,
                                              int32_t pixelWidth) const;
  // A store of the objects in the area (map units) for drawing with the
  // style, from the loaded maps: the writable maps only with
  // `writableOnly`, the others only without it.
  std::unique_ptr<CMapStore> NewMapStore(std::shared_ptr<CMapStyle> style, const Rect& area, bool writableOnly) const;
  // Loads a font for the labels; on success the style is compiled again
  // with it (a style change). A failure changes nothing.
  Result LoadFont(const String& fileName);
  // Font bytes, copied when `copy` is set; otherwise they must outlive the
  // framework and its copies.
  Result LoadFont(const uint8_t* data, size_t length, bool copy);
  // Reads a PNG or JPEG file as the custom icon `id` (replacing one of the
  // same id), with its hot spot and label position in pixels; a style
  // change. 15 for an empty name or id, 11 for a file of another kind.
  Result LoadIcon(const String& fileName, const String& id, const Point& hotSpot, const Point& labelPosition);
  // Removes the custom icon; a style change when there was one.
  Result UnloadIcon(const String& id);
  // A framework for drawing legends: a Mercator map holding one polygon
  // (layer "_dummy") that covers the world, a copy of this engine with its
  // fonts, this framework's main style sheet (the same record), a
  // 256-pixel view with this resolution, locale and units. Null with the
  // code in `result` on failure.
  std::unique_ptr<Framework> CreateLegendFramework(Result& result) const;

  // ---------------------------------------------------------------------
  // Notices (veldspire_framework_notices.cpp)
  //
  // The legend, scale bar, turn instructions and copyright line over the
  // map, kept by the map's notice manager, which copies of this framework
  // share (Copy): every call takes the manager's lock. Each installing or
  // switching call tells the observers of one notice change. Notices drawn
  // by DrawNotices or NoticeBitmap leave the drawn map current; while a
  // notice is drawn automatically with the map, a change that shows on it
  // marks the drawn map out of date.

  // The legend given, or a default one (title, scale in the title, samples
  // and a scale line) when it is null, at the position; a legend showing
  // route-dependent lines also hears this framework's events. A failure
  // to make the default legend returns its code and changes nothing.
  Result SetLegend(const NoticePosition& position, std::unique_ptr<Legend> legend);
  Result SetLegend(NoticeAnchor anchor, double width, const char* unit);
  // The same for the scale bar: by default the plain scale-bar look with
  // a scale line.
  Result SetScaleBar(const NoticePosition& position, std::unique_ptr<Legend> legend);
  Result SetScaleBar(NoticeAnchor anchor, double width, const char* unit);
  // The turn-instruction panel: the legend given or a default one in the
  // turn-instruction look, its labels wrapped at the position's width, with
  // a turn line (`abbreviate` is passed to it); it always hears this
  // framework's events and becomes TurnInstructionLegend.
  Result SetTurnInstructions(const NoticePosition& position, std::unique_ptr<Legend> legend, bool abbreviate);
  // A default turn-instruction legend with the font size when above 0.
  Result SetTurnInstructions(NoticeAnchor anchor, double width, const char* unit, double fontSize, const char* fontUnit,
                             bool abbreviate);
  // The copyright line with the main map's copyright text, or with the
  // text given (an empty text removes it).
  Result SetCopyrightNotice();
  Result SetCopyrightNotice(const String& text);
  // Switch a notice that exists; a missing one is not made.
  void EnableLegend(bool enable);
  void EnableScaleBar(bool enable);
  void EnableTurnInstructions(bool enable);
  // Whether the map draw draws the notices itself, for all notices.
  void DrawNoticesAutomatically(bool automatic);
  // The notice exists and is enabled.
  bool LegendEnabled() const;
  bool ScaleBarEnabled() const;
  bool TurnInstructionsEnabled() const;
  // More than one notice is installed (the copyright line alone is not
  // enough).
  bool HasNotices() const;
  // The main map's copyright text.
  String Copyright() const;
  // Every enabled notice not drawn automatically, at its display position.
  void DrawNotices(GraphicsContext& context) const;
  // Those notices in one bitmap covering them within the display, with
  // its position; empty when there are none.
  PositionedBitmap NoticeBitmap() const;
  // The legend of the turn-instruction panel; null when there is none.
  // Navigation updates its text through it.
  std::shared_ptr<Legend> TurnInstructionLegend() const { return m_turnInstructionLegend.lock(); }

  // ---------------------------------------------------------------------
  // Maps and map objects (veldspire_framework_maps.cpp)
  //
  // Coordinates of insertions are converted to map units for the current
  // view and rounded half away from zero, saturating at the ends of the
  // 32-bit range; a coordinate that is not a number gives 15. Every edit
  // is a map change.

  static constexpr uint32_t MainMapHandle() noexcept { return 0x10000; }
  // 0 names the in-memory map too.
  static constexpr uint32_t MemoryMapHandle() noexcept { return 0x10001; }
  std::shared_ptr<CMapDataBaseArray> MapDataBaseArray();
  size_t MapCount() const;
  // 0 out of range.
  uint32_t MapHandle(size_t index) const;
  // False out of range.
  bool MapIsWritable(size_t index) const;
  // Null out of range or without metadata.
  std::unique_ptr<VeldspireCore::MapMetaData> MapMetaData(size_t index) const;
  uint32_t LastMapHandle() const;
  // True for an unknown handle.
  bool MapIsEmpty(uint32_t handle) const;
  // False for an unknown handle.
  bool MapIsEnabled(uint32_t handle) const;
  // Loads a map file (or online map) with the key (null for none): 73 when
  // it is loaded already, 6 when the file is missing, 40 when it does not
  // fit the main map.
  Result LoadMap(const String& fileName, const std::string* key, FilePolicy policy);
  // 15 for the main and in-memory maps, 6 for a handle no map has.
  Result UnloadMapByHandle(uint32_t handle);
  // 15 for an unknown handle; 0 whether or not the flag changed.
  Result EnableMapByHandle(uint32_t handle, bool enable);
  Result EnableAllMaps();
  // A new writable map (in-memory, or an SQLite map in the file `name`);
  // LastMapHandle gives its handle.
  Result CreateWritableMap(WritableMapType type, String name);
  // Writes the whole writable map to a file of the type.
  Result SaveMap(uint32_t handle, const String& fileName, FileType type);
  // The objects that `selection` finds in the map, as serialised map data;
  // `bytes` is emptied first (and stays empty on failure: 15 for an unknown
  // handle).
  Result SaveMap(uint32_t handle, std::vector<uint8_t>& bytes, const FindParam& selection);
  // Adds the objects of a file, or of serialised map data, to a writable
  // map.
  Result ReadMap(uint32_t handle, const String& fileName, FileType type);
  Result ReadMap(uint32_t handle, const std::vector<uint8_t>& bytes);
  Result ReadGpx(uint32_t handle, const String& fileName);
  // Deletes the objects with ids first to last (inclusive) that meet the
  // condition (empty: all); `count` receives their number.
  Result DeleteMapObjects(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count, String condition);
  // Null when the map has no such object, and on failure (with the code).
  std::unique_ptr<MapObject> LoadMapObject(Result& error, uint32_t handle, uint64_t id);
  String ProjectionAsProj4Param() const;
  CMapDataBase* MainDb() const;

  // Insertions into writable maps: `id` 0 asks for a new id, which is
  // written back; `replace` puts the object in the place of the one with
  // that id. 56 for a map that cannot be written.
  Result InsertMapObject(uint32_t handle, const String& layer, const Geometry& geometry, const String& stringAttributes,
                         FeatureInfo info, uint64_t& id, bool replace);
  Result InsertPointMapObject(uint32_t handle, const String& layer, double x, double y, CoordType type,
                              const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace);
  // A point in layer "pushpin" of the in-memory map (feature info 2048),
  // with the attributes "_color" (when `color` is not empty) and
  // "_iconText" (when `iconCharacter` is not 0); replaces the pin `id`.
  Result InsertPushPin(double x, double y, CoordType type, const String& stringAttributes, const String& color,
                       int32_t iconCharacter, uint64_t& id);
  // Radii in `radiusType` about the centre; 15 for a radius not above 0.
  Result InsertEllipseMapObject(uint32_t handle, const String& layer, double x, double y, CoordType centerType,
                                double radiusX, double radiusY, CoordType radiusType, double rotationDegrees,
                                const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace);
  Result InsertCircleMapObject(uint32_t handle, const String& layer, double x, double y, CoordType centerType,
                               double radius, CoordType radiusType, const String& stringAttributes, FeatureInfo info,
                               uint64_t& id, bool replace);
  // The area within the radius of the geometry, with round ends; 15 for a
  // radius not above 0 or beyond 32 bits in map units, or a geometry
  // whose first contour is empty.
  Result InsertEnvelopeMapObject(uint32_t handle, const String& layer, const Geometry& geometry, double radius,
                                 CoordType radiusType, const String& stringAttributes, FeatureInfo info, uint64_t& id,
                                 bool replace);
  // A copy of the object (its envelope when the radius is above 0), with
  // the given attributes and feature info instead of its own when not null.
  Result InsertCopyOfMapObject(uint32_t handle, const String& layer, const MapObject& object, double radius,
                               CoordType radiusType, uint64_t& id, bool replace, const String* stringAttributes,
                               const FeatureInfo* info);

  // ---------------------------------------------------------------------
  // Loading in the background (veldspire_framework_auto_loader.cpp)
  //
  // The loader's thread adds the maps; observers hear OnMapChange on that
  // thread. What the change does to the view (the pan limits following the
  // new extent) waits for the owner's next view or drawing call.

  // Queues a map file on the loader's thread; the callback (may be empty)
  // hears the result there. A file and key already waiting or loading are
  // not queued again, and their callback is not called.
  Result LoadMapAsync(std::function<void(Result, const String&, const std::string&)> callback, const String& fileName,
                      const std::string& key, FilePolicy policy);
  // Covers the view with tile map files from now on: unloads every map but
  // the main and in-memory maps and installs the tile sets. 15 for a name
  // format that fmt cannot format with three integers.
  Result LoadMapsAutomatically(const TileParam& param);
  // Applies map changes made on the loader's thread, then runs the
  // automatic loader once for the current view, if there is one. Never
  // throws. The drawing calls (MapBitmap, the tile calls, each GPU frame)
  // call it first.
  Result RunAutoMapLoader();
  // Ends automatic loading; the maps stay.
  void CancelAutomaticMapLoading();
  // One round of automatic loading with the files a view at `zoom` needs.
  Result LoadMaps(int32_t zoom, const TileParam& param, const std::vector<TileFileInfo>& files);
  // Applies a map change made on the loader's thread to the view: the pan
  // limits follow the new extent, and the view moves into them (a view
  // change). The view, drawing and routing calls do this first.
  void ApplyPendingMapChange();

  // ---------------------------------------------------------------------
  // Editing a line or polygon (veldspire_framework_edit.cpp)
  //
  // Points are display pixels. Every call gives 7 when the framework has
  // no object editor, and 6 when it needs an object being edited and there
  // is none.

  // The writable map finished objects go to: 56 when it cannot be written.
  Result EditSetWritableMap(uint32_t handle);
  Result EditNewLineObject(const PointFP& point);
  Result EditNewPolygonObject(const PointFP& point);
  Result EditMoveCurrentPoint(const PointFP& point);
  Result EditAddCurrentPoint();
  // 1 when too few points would remain.
  Result EditDeleteCurrentPoint();
  // Selects the point nearest `point` within `radius` millimetres on the
  // display (at least 0.5).
  Result EditSelectNearestPoint(const PointFP& point, double radius);
  Result EditDeleteCurrentObject();
  // Stores the edited object in `layer` (15 for an empty name or "edit").
  Result EditInsertCurrentObject(const String& layer, uint64_t& id, bool replace);
  Result EditSetCurrentObjectStringAttribute(const String& key, const String& value);
  Result EditSetCurrentObjectFeatureInfo(FeatureInfo info);
  // Square metres and metres on the ellipsoid; both 0 on failure.
  Result EditGetCurrentObjectAreaAndLength(double& area, double& length) const;

  // ---------------------------------------------------------------------
  // Finding and measuring (veldspire_framework_find.cpp)
  //
  // The find calls empty `objects` first and fill it on success only.
  // Display coordinates follow the perspective view while it is on.

  Result Find(std::vector<std::unique_ptr<MapObject>>& objects, const FindParam& param) const;
  // A find with the default parameters but for these.
  Result FindText(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount, const String& text,
                  StringMatchMethod method, const String& layers, const String& attributes) const;
  // The objects of the layer in the rectangle of the two corners.
  Result FindInLayer(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount, const String& layer,
                     double x1, double y1, double x2, double y2, CoordType type) const;
  // What is drawn within the radius of the display point: the point rounded
  // half away from zero, the radius up, both saturating.
  Result FindInDisplay(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount, double x, double y,
                       double radius) const;
  // `param` may be null.
  Result FindPolygonsContainingPath(std::vector<std::unique_ptr<MapObject>>& objects, const Geometry& path,
                                    const FindParam* param) const;
  Result FindPointsInPath(std::vector<std::unique_ptr<MapObject>>& objects, const Geometry& path,
                          const FindParam* param) const;
  Result FindAddress(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount,
                     const VeldspireCore::Address& address, bool fuzzy) const;

  // Addresses in the framework's locale; the address is cleared first.
  Result GetAddress(VeldspireCore::Address& address, const MapObject& object) const;
  // From the object's own attributes: 6 when they do not make an address
  // (the parts found are given all the same).
  Result GetAddressFast(VeldspireCore::Address& address, const MapObject& object) const;
  Result GetAddress(VeldspireCore::Address& address, double x, double y, CoordType type, bool full) const;
  // The address as one line; for a point followed by its location.
  Result GetGeoCodeSummary(String& summary, const MapObject& object) const;
  Result GetGeoCodeSummary(String& summary, double x, double y, CoordType type) const;

  // Terrain heights, -32768 where unknown; `result` 6 when no height is
  // known (an empty set included).
  std::vector<double> Heights(Result& result, const CoordSet& points, CoordType type) const;
  std::vector<HeightProfilePoint> HeightProfile(Result& result, const VeldspireCore::Route& route,
                                                double interval) const;

  // Measures on the WGS84 ellipsoid: metres and signed square metres
  // (positive anticlockwise).
  double DistanceInMeters(double x1, double y1, double x2, double y2, CoordType type) const;
  // 0 when a point cannot be converted.
  double PolygonArea(const CoordSet& points, CoordType type) const;
  double PolylineLength(const CoordSet& points, CoordType type) const;
  // The sums over the contours: an open geometry's contours are lines
  // (area 0), a closed one's polygons.
  Result GetAreaAndLength(const Geometry& geometry, double& area, double& length) const;
  // 15 for an index not below the contour count.
  Result GetContourAreaAndLength(const Geometry& geometry, size_t contourIndex, double& area, double& length) const;

  // ---------------------------------------------------------------------
  // Grouped finding (veldspire_map_object_group.cpp)

  // The objects found, gathered under their display names; `groups` is
  // emptied first.
  Result Find(std::vector<MapObjectGroup>& groups, const FindParam& param) const;
  // Moves every object into a group of its name (its short address, the
  // attribute that matched the text as "[key=value]" or the value, its
  // label, or "{generic name}"), one group per name holding its objects in
  // increasing user data, the groups in increasing user data of their
  // first objects.
  void CreateMapObjectGroupArray(std::vector<MapObjectGroup>& groups, std::vector<std::unique_ptr<MapObject>>& objects,
                                 const FindParam& param) const;
  // The same with the addresses in the locale given (the asynchronous
  // finder's copy groups with the locale of the request).
  void CreateMapObjectGroupArray(std::vector<MapObjectGroup>& groups, std::vector<std::unique_ptr<MapObject>>& objects,
                                 const FindParam& param, const std::string& locale) const;

  // ---------------------------------------------------------------------
  // Finding on a worker thread (veldspire_async_finder.cpp)
  //
  // The worker, made by the first call, searches a copy of this framework
  // that follows its maps, and calls back on the worker thread, one request
  // at a time in order. `override` drops every request still waiting. Each
  // call returns 0 when the request was queued, or the code of a failure
  // before (15 for an empty callback, the copy's code when the framework
  // cannot be copied), and then never calls back. Destroying the framework
  // drops the waiting requests and waits for the running one.

  using AsyncFindCallback = std::function<void(std::unique_ptr<std::vector<std::unique_ptr<MapObject>>>)>;
  using AsyncGroupFindCallback = std::function<void(std::unique_ptr<std::vector<MapObjectGroup>>)>;
  // Display coordinates of the clip and location refer to the view now. A
  // search that fails calls nothing back.
  Result FindAsync(const AsyncFindCallback& callback, const FindParam& param, bool override);
  // The groups of the grouped Find, named in the locale of this call.
  Result FindAsync(const AsyncGroupFindCallback& callback, const FindParam& param, bool override);
  // A search that fails calls back with an empty list.
  Result FindAddressAsync(const AsyncFindCallback& callback, uint64_t maxObjectCount,
                          const VeldspireCore::Address& address, bool fuzzy, bool override);

 private:
  class TMapChangeForwarder;
  struct TNavigationTurns;

  Framework();
  // Builds the members in order; the engine, data set, sheets, variables
  // and blend set are optional (a copy passes its own).
  Result Construct(const Param& param, std::shared_ptr<FrameworkEngine> engine,
                   std::shared_ptr<FrameworkMapDataSet> dataSet, const StyleSheetList* sheets,
                   const VariableMap* variables, const VeldspireCore::BlendStyleSet* blendSet);
  // Installs and compiles the sheets (and variables): see the setters.
  // Without `compileNow` they are installed for compiling when next drawn.
  Result ChangeStyleSheet(const StyleSheetList& sheets, const VariableMap* variables, bool compileNow = true);
  // SetStyleSheet of a list, compiled now or when next drawn.
  Result SetStyleSheetList(const StyleSheetList& sheets, const VariableMap* variables,
                           const VeldspireCore::BlendStyleSet* blendSet, bool compileNow);
  // A copy of the stack with the sheet made by `make` at `index` (or
  // appended for SIZE_MAX), compiled.
  Result ReplaceStyleSheet(size_t index, const std::function<std::shared_ptr<VeldspireCore::StyleSheetData>()>& make);
  // Gives the map the framework's locale.
  void UpdateMapLocale();
  // After every change of the view: redraw, enforce the limits, notify.
  void HandleChangedView();
  // Moves the view back into the pan limit, or fits the limit area when the
  // display shows it smaller both ways; true when the view moved.
  bool EnforcePanAndZoomLimits();
  // A point in the type, at the display point it is shown at on the plan
  // map (through the perspective camera when it is on).
  PointFP PlanDisplayPoint(double x, double y, CoordType type) const;
  // The whole extent of the loaded maps as a pan limit (none for an empty
  // extent).
  Geometry WholeMapLimitArea() const;
  // Called by the data set, on the thread that changed the maps.
  void HandleMapChange(const MapChange& change);
  // Adds the map change the loader's thread left to the flags; false when
  // there was none.
  bool TakePendingMapChange(bool& mapsChanged, bool& extentChanged);
  // What a map change does to the owner's state: the pan limit follows a
  // new extent and the view moves into it; true when the view moved.
  bool ApplyMapChange(bool mapsChanged, bool extentChanged);
  // The display name of a found object in a group.
  String GroupName(const MapObject& object, const FindParam& param, const std::string& locale) const;
  // The worker, made when there is none.
  Result AsyncFinder(CAsyncFinder*& finder);
  // A route calculated on this thread, through the points in their order
  // or (`best`) in the cheapest order found.
  std::unique_ptr<VeldspireCore::Route> CreateRouteInternal(Result& error, const VeldspireCore::RouteProfile& profile,
                                                            const RouteCoordSet& points, bool best, bool startFixed,
                                                            bool endFixed, uint32_t iterations);
  // Ends navigation and destroys the navigator with its route; the
  // built-in profiles are made again on their next use.
  void DiscardNavigator();
  // Shows the navigator's nearby objects in "nearby" instead of the ones
  // shown before.
  void AddNearbyObjectsToMap();
  // Moves the view to the position as the follow mode says.
  void FollowPosition(const Point& position, double heading, double speed, bool headingKnown);
  Result FindAsyncInternal(const AsyncFindCallback& callback, const FindParam& param, bool override,
                           std::unique_ptr<TAsyncGrouping> grouping);
  // The object editor: KErrorUnimplemented without one.
  CMapObjectEditor& Editor() const;
  // A display point in whole map units.
  Point EditPoint(const PointFP& point) const;
  // Marks the drawn map out of date.
  void InvalidateMap() noexcept { m_drawnMap.store(0, std::memory_order_relaxed); }
  // After a change of the fonts or icons: the style is compiled again.
  void FontsOrIconsChanged();
  // Makes a notice change: marks the drawn map out of date when a notice
  // drawn automatically showed before or shows after it, and tells the
  // observers.
  void ChangeNotices(const std::function<void()>& change);
  // The line limit under the traffic mutex; its object is inserted after
  // the mutex is released. Throws on failure.
  void AddLineSpeedLimitHelper(uint64_t& id, const std::vector<LRPoint>& points, double speed, uint32_t vehicleTypes,
                               bool closed);
  // Shows the track again as its object (replacing the earlier one), when
  // its first segment holds a point. Throws on failure.
  void InsertTrackObject();
  // Brings the track in map units up to the track: converts the points
  // appended to its last segment, or all of them after another change.
  void UpdateTrackInMap();
  // Installs the legend (the default of `style` when null) as the notice
  // of the type; registered as an observer when it uses the route or
  // `observe` is set.
  Result InstallLegend(const NoticePosition& position, std::shared_ptr<Legend> legend, int32_t type, bool observe);

  // Members in the order of their construction; destruction runs in
  // reverse after the steps of the destructor.
  std::unique_ptr<TMapChangeForwarder> m_mapChangeForwarder;
  std::shared_ptr<FrameworkEngine> m_engine;
  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::shared_ptr<CMap> m_map;
  std::shared_ptr<CMapDrawParam> m_drawParam;
  std::unique_ptr<FrameworkGraphics> m_graphics;
  // 1 while the last drawn map is current, 2 while a drawing runs; cleared
  // by every change of the picture, also from the thread that changed the
  // maps (a change during a drawing leaves it 0, so the next call draws).
  std::atomic<uint32_t> m_drawnMap{0};
  // Guards the list only; notifications run outside it.
  mutable std::mutex m_observerMutex;
  std::vector<std::weak_ptr<MFrameworkObserver>> m_observers;
  VeldspireCore::RouteProfile m_routeProfile{RouteProfileType::Car};
  std::string m_locale;
  bool m_metricUnits = true;
  FileLocation m_styleSheetErrorLocation;
  std::unique_ptr<CMapObjectEditor> m_objectEditor;
  // Held by HandleMapChange for its whole run.
  std::recursive_mutex m_mapChangeMutex;
  // The pan limit, and whether it follows the whole map.
  std::unique_ptr<Geometry> m_viewLimitArea;
  bool m_viewLimitsFollowMap = false;

  // A map change made on the loader's thread, waiting for the owner: the
  // flags under the map-change mutex, and whether there is one.
  bool m_pendingMapsChanged = false;
  bool m_pendingExtentChanged = false;
  std::atomic<bool> m_mapChangePending{false};
  // Guards the automatic map loader.
  std::mutex m_loaderMutex;
  std::unique_ptr<AutoMapLoader> m_autoMapLoader;
  // The raster tile server, the tile size and meta-tile level it was made
  // for, and the level the next one is made with.
  std::shared_ptr<CTileServer> m_tileServer;
  int32_t m_tileServerSize = 0;
  int32_t m_tileServerLevel = 0;
  int32_t m_tileOverSizeZoomLevels = 1;
  // The legend of the turn-instruction panel.
  std::weak_ptr<Legend> m_turnInstructionLegend;
  // The worker of the asynchronous finds; ended first by the destructor.
  std::unique_ptr<CAsyncFinder> m_asyncFinder;  // Routing: the preferred router kind, the navigator, the built-in
  // profiles (valid for the preferred kind and the maps), the matching
  // parameters, the last calculation's statistics, navigation switches.
  VeldspireCore::RouterType m_preferredRouterType = VeldspireCore::RouterType::None;
  std::unique_ptr<CNavigator> m_navigator;
  std::vector<VeldspireCore::RouteProfile> m_builtInProfiles;
  bool m_builtInProfilesValid = false;
  VeldspireCore::LocationMatchParam m_locationMatch;
  VeldspireCore::RouteCreationData m_routeCreationData;
  VeldspireCore::NavigationState m_navigationState = VeldspireCore::NavigationState::None;
  // Navigation: the parameters pushed into the navigator, the turns it
  // announced, the follow mode and scales, the vehicle offset and the ids
  // of the nearby objects shown.
  VeldspireCore::NavigatorParam m_navigatorParam;
  std::unique_ptr<TNavigationTurns> m_turns;
  VeldspireCore::FollowMode m_followMode = KFollowPosition | KFollowHeading | KFollowScale;
  double m_followScales[4] = {2000, 2000, 8000, 1000000};
  PointFP m_vehiclePosOffset;
  std::vector<uint64_t> m_nearbyObjectIds;
  // The kept route objects: travelled and remaining line and envelope,
  // the vehicle position and its arrow.
  uint64_t m_travelledLineId = 0;
  uint64_t m_travelledEnvelopeId = 0;
  uint64_t m_remainingLineId = 0;
  uint64_t m_remainingEnvelopeId = 0;
  uint64_t m_positionId = 0;
  uint64_t m_vectorId = 0;
  // Set on the routing thread when a re-route result waits.
  std::atomic<bool> m_newRoute{false};
  // Held for a line limit's matching and routing and for clearing.
  std::mutex m_trafficMutex;
  // The track, in degrees (never null), the switches and the id of its
  // object (0 when none).
  std::unique_ptr<GeneralGeometry<TrackPoint>> m_track;
  // The track's points in whole map units, segment by segment, converted
  // once each, from which its object is made at every fix; brought up to
  // date with the track before use.
  std::vector<std::vector<Point>> m_trackInMap;
  bool m_tracking = false;
  bool m_trackDisplayed = false;
  uint64_t m_trackObjectId = 0;
};

// The whole resource at the URL of a map server's file (ending ".vdm1"),
// read and unpacked through the map-server client. A null URL throws
// KErrorInvalidArgument, another URL KErrorUnknownDataFormat, a failed
// transfer KErrorInternetIo.
std::string ReadUrl(const char* url);

}  // namespace VeldspireCore
