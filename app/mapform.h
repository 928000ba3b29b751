// MapForm: one map view. It owns one engine Framework and shows its map,
// drawn on the GPU by a Qt map renderer once the widget's GL context exists
// (repainted 30 times a second), or in software into the engine's bitmap
// and painted with QPainter. Its display switches are kept here and
// mirrored in the main window's menus.
#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "finddialog.h"
#include "mapdata/veldspire_address.h"
#include "mapsettings.h"
#include "routing/veldspire_route_param.h"

class MainWindow;
class QPrinter;
class Ui_MapForm;

namespace VeldspireCore {
class BitmapView;
class C32BitColorBitmapGraphicsContext;
class CQtMapRenderer;
class Framework;
class StyleSheetData;
class MapObject;
class Route;
class RouteProfile;
enum class RouterType : int32_t;
class ViewState;
}  // namespace VeldspireCore

class MapForm : public QOpenGLWidget {
  Q_OBJECT

 public:
  // A route point of the view: the engine's, and the pushpin a waypoint
  // was made from (0 for the start, the end and other points). A point at
  // (0, 0) is not set.
  struct RoutePoint : VeldspireCore::RoutePoint {
    uint64_t pushpinId = 0;
  };
  // The last route request the view made: best-order with its iterations,
  // or ordinary (iterations 0); none before the first.
  struct TRouteRequest {
    bool made = false;
    bool bestOrder = false;
    uint32_t iterations = 0;
  };

  MapForm(QWidget* parent, MainWindow& mainWindow, const std::vector<QString>& fileNames, const MapSettings& settings);
  ~MapForm() override;

  VeldspireCore::Framework* GetFramework() const noexcept { return framework.get(); }
  // The map arguments loaded into this view, keys included (never stored).
  const std::vector<QString>& MapFileNames() const noexcept { return mapFileNames; }
  QString ViewState() const;
  void SetView(const VeldspireCore::ViewState& viewState);
  // The bitmap to show in software mode; null without an engine.
  const VeldspireCore::BitmapView* MapBitmap(VeldspireCore::Result& result);
  void LoadFont(const char* fileName);
  bool HasWritableData() const;
  void ScreenChanged();
  // Switches between GPU and software drawing; on only while a renderer
  // exists.
  void SetGraphicsAcceleration(bool on);
  // The GPU renderer; null before the GL context exists, after it went, or
  // when the renderer could not be made.
  const VeldspireCore::CQtMapRenderer* MapRenderer() const noexcept { return mapRenderer.get(); }
  const QImage* MapImage() const noexcept { return mapImage.get(); }
  double DevicePixelRatio() const noexcept { return devicePixelRatio; }

  // Display switches and their readers.
  void SetMetricUnits(bool on);
  void SetNightMode(bool on);
  bool NightMode() const;
  void SetMonochrome(bool on);
  bool Monochrome() const;
  void EnableDebugLayers(bool on);
  bool DebugLayers() const noexcept { return debugLayers; }
  void EnableFixedLabels(bool on);
  bool FixedLabels() const noexcept { return fixedLabels; }
  void SetDraw3DBuildings(bool on);
  bool Draw3DBuildings() const;
  void EnableDrawLegend(bool on);
  bool DrawLegend() const noexcept { return drawLegend; }
  void EnableDrawScale(bool on);
  bool DrawScale() const noexcept { return drawScale; }
  void EnableDrawRotator(bool on);
  bool DrawRotator() const noexcept { return drawRotator; }
  void EnableDrawRange(bool on);
  bool RangeShown() const noexcept { return drawRange; }
  void SetSimulateRouting(bool on);
  bool SimulateRouting() const noexcept { return simulateRouting; }
  void SetShowHeightProfile(bool on);
  bool ShowHeightProfile() const noexcept { return showHeightProfile; }
  void SetRotation(double degrees);
  void SetPerspective(bool on);
  bool Perspective() const;
  bool GraphicsAcceleration() const noexcept { return graphicsAcceleration; }
  bool UnsavedData() const noexcept { return unsavedData; }
  void SetUnsavedData(bool unsaved) noexcept { unsavedData = unsaved; }
  // True when the view holds no unsaved added data, or the user agrees to
  // close without saving it.
  bool MayDiscardUnsavedData();
  // The drag offset of the software path, in device pixels.
  void SetDragOffset(int x, int y);

  // Files of the view (mapform_files.cpp): the picture, the added data, and
  // a further map loaded into the view.
  void SaveImageAsPng();
  void SaveWritableDataAsVdms();
  void LoadWritableDataFromVdms();
  void LoadWritableDataFromGpx();
  void LoadMap(const QString& fileName);
  // Whether the writable map holds a pushpin.
  bool HasPushpins() const;
  // The place dialog for a point in device pixels, and what it chose
  // (mapform_pushpins.cpp).
  void ShowRouteDialog(int x, int y);
  // Deletes every pushpin of the writable map.
  void DeletePushpins();
  // Edits the profile in place in the route profile dialog; true when the
  // user accepted.
  bool EditCustomRouteProfile(VeldspireCore::RouteProfile& profile);

  // Routing (mapform_routing.cpp): the route through the route points is
  // calculated on the engine's routing thread and handed to this thread by
  // an event of type KRouteResultEvent.
  static constexpr int KRouteResultEvent = 1000;
  void CalculateAndDisplayRoute();
  void DeleteRoute();
  void ReverseRoute();
  const std::vector<RoutePoint>& RoutePoints() const noexcept { return routePoints; }
  const TRouteRequest& LastRouteRequest() const noexcept { return lastRouteRequest; }
  bool VisitWaypointsInAnyOrder() const noexcept { return visitWaypointsInAnyOrder; }
  // The built-in route profiles of the engine's router; null out of range.
  size_t BuiltInProfileCount() const;
  const VeldspireCore::RouteProfile* BuiltInProfile(size_t index) const;
  void SetRouteProfileIndex(size_t index);
  size_t RouteProfileIndex() const noexcept { return routeProfileIndex; }
  void SetPreferredRouterType(VeldspireCore::RouterType type);
  void OnCustomRouteProfileLoaded();
  // Draws the 10- and 20-minute areas round the route start in layer
  // "range", or removes them, as the range switch says.
  void DrawRange();
  uint64_t ShortRangeObjectId() const noexcept { return shortRangeObjectId; }
  // The simulated navigation (mapform_navigation.cpp): a position fix at a
  // point in device pixels, and the status text of a navigation state.
  void SimulatedFix(int x, int y);
  double SimulatedTime() const noexcept { return simulatedTime; }
  static QString NavigationStateText(int state);
  uint64_t LongRangeObjectId() const noexcept { return longRangeObjectId; }
  // Route files and instructions (mapform_routefiles.cpp).
  void LoadRouteFromXml();
  void SaveRouteAsGpx();
  void SaveRouteAsXml();
  void SaveRouteInstructions();
  void ViewRouteInstructions();
  // The view's own writable map, which holds the added data.
  uint32_t WritableMapHandle() const noexcept { return writableMapHandle; }
  // Mouse buttons, in device pixels (mapform_input.cpp). The right button
  // leads to the place dialog, which comes with routing in the view.
  void LeftButtonDown(int x, int y);
  void LeftButtonUp(int x, int y, bool shift);
  void RightButtonDown(int x, int y);
  void RightButtonUp(int x, int y);
  void StopDragging();
  void PanToDraggedPosition();
  bool Dragging() const noexcept { return dragging; }
  // Drawing and editing lines and polygons in the writable map.
  void SetEditMode(bool on);
  bool EditMode() const noexcept { return editMode; }
  void ShowEditedObjectSize();

  // The legend and turn-instruction panels (mapform_legend.cpp) and
  // printing (mapform_print.cpp).
  void CreateLegend();
  void CreateTurnInstructions();
  void Print(bool preview);
  // The same on a printer set up by the caller (Print makes one at the
  // printer's high resolution).
  void PrintWith(QPrinter& printer, bool preview);

  // Style sheets (mapform_style.cpp).
  void ChooseStyleSheet();
  void ReloadStyleSheet();
  void SetUseCustomStyleSheet(bool use);
  bool UseCustomStyleSheet() const noexcept { return useCustomStyleSheet; }
  void OnCustomStyleSheetLoaded();

  // Going to a place, the scale and the layers (mapform_goto.cpp).
  void GoToLocation(double longitude, double latitude);
  void GoToLocation();
  void GoToOrdnanceSurveyGridRef();
  bool MapIncludesGreatBritain() const;
  void SetScale();
  void ChooseLayers();

  // Finding by text and by address (mapform_find.cpp).
  void Find();
  void FindAddress();
  void ShowNextFoundObject();
  void FindNext();
  const std::vector<std::unique_ptr<VeldspireCore::MapObject>>& FoundObjects() const noexcept { return foundObjects; }
  FindDialog& GetFindDialog() noexcept { return findDialog; }
  uint64_t FoundObjectId() const noexcept { return foundObjectId; }

 public slots:
  // The style-sheet editor's Apply ends here.
  void ApplyStyleSheet(const std::string& styleSheet);
  void on_dial_valueChanged(int value);
  void on_perspective_slider_valueChanged(int value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void initializeGL() override;
  void paintGL() override;
  // Takes a routing result handed over by the routing thread.
  bool event(QEvent* event) override;

 private:
  // Lets go of the GPU renderer (its GL objects go in its context).
  void ReleaseRenderer();
  // The route point of a point in map units, with the heading of its road
  // when the road is near.
  RoutePoint RoutePointAt(const VeldspireCore::PointFP& point);
  // After a pushpin was added or edited: as a waypoint, it is added or
  // moved to the pushpin's position.
  void UsePushpinAsWaypoint(uint64_t id, const VeldspireCore::PointFP& position);
  // After a pushpin was cut: its waypoint goes, and the route follows.
  void RemovePushpinWaypoint(uint64_t id);
  // Runs on the routing thread: hands the result over.
  void OnRouteResult(VeldspireCore::Result code, std::unique_ptr<VeldspireCore::Route> route);
  // Writes the current route in one of the engine's route file forms.
  void SaveRoute(const char* caption, const char* typeName, const char* extension, int fileType, const char* failure);
  // Runs an engine call made outside the framework's own boundary: a thrown
  // Result (or any exception) is shown with the message and never unwinds
  // through Qt. Returns the code.
  VeldspireCore::Result Guarded(const char* message, const std::function<void()>& call);
  // Makes mapImage of the engine's size in device pixels.
  void MakeMapImage(int width, int height);
  // A widget position in device pixels, rounded half away from zero.
  QPoint DevicePoint(const QPointF& position) const;
  // Puts a style sheet given as text at index 0; a failure is reported
  // ("error loading stylesheet") and leaves the previous sheet in force.
  bool SetStyleSheetText(const std::string& text);
  // The place dialog's text for a point in device pixels: its address,
  // position, altitude, grid reference and nearby objects. The last
  // pushpin found there and the address are given back too.
  QString PlaceText(int x, int y, std::unique_ptr<VeldspireCore::MapObject>& clickedPushpin,
                    VeldspireCore::Address& address) const;
  // Inserts the pushpin of the place dialog's fields at the point, or in
  // the place of the clicked pushpin (which keeps its id and position).
  void AddPushpin(int x, int y, const VeldspireCore::MapObject* pushpin, bool asWaypoint);

  std::unique_ptr<Ui_MapForm> ui;
  MainWindow& mainWindow;
  std::vector<QString> mapFileNames;
  std::unique_ptr<VeldspireCore::Framework> framework;
  std::unique_ptr<VeldspireCore::CQtMapRenderer> mapRenderer;
  // Drops the renderer as the GL context it was made in goes.
  QMetaObject::Connection contextConnection;
  std::unique_ptr<VeldspireCore::C32BitColorBitmapGraphicsContext> overlayContext;
  uint32_t writableMapHandle = 0;
  bool unsavedData = false;
  std::unique_ptr<QImage> mapImage;
  std::vector<RoutePoint> routePoints;
  size_t routeProfileIndex = 0;
  std::vector<std::unique_ptr<VeldspireCore::MapObject>> foundObjects;
  FindDialog findDialog;
  VeldspireCore::String lastFindText;
  VeldspireCore::Address lastFindAddress;
  int32_t foundObjectIndex = 0;
  uint64_t foundObjectId = 0;
  bool drawLegend = false;
  bool drawScale = false;
  bool drawRotator = true;
  bool drawRange = false;
  uint64_t shortRangeObjectId = 0;
  uint64_t longRangeObjectId = 0;
  bool dragging = false;
  int dragStartX = 0;
  int dragStartY = 0;
  double dragStartMapX = 0;
  double dragStartMapY = 0;
  int dragOffsetX = 0;
  int dragOffsetY = 0;
  double simulatedTime = 0;
  std::mutex routeMutex;
  std::atomic<bool> routeResultPending{false};
  std::shared_ptr<VeldspireCore::Route> routeResult;
  VeldspireCore::Result routeResultCode;
  TRouteRequest lastRouteRequest;
  VeldspireCore::String pushpinColor;
  QString pushpinName;
  QString pushpinDescription;
  uint16_t pushpinGlyph = 0;
  bool visitWaypointsInAnyOrder = false;
  bool useCustomStyleSheet = false;
  std::shared_ptr<VeldspireCore::StyleSheetData> savedStyleSheetData;
  bool graphicsAcceleration = false;
  QTimer updateTimer;
  bool simulateRouting = false;
  bool showHeightProfile = false;
  bool editMode = false;
  bool debugLayers = false;
  bool fixedLabels = false;
  double devicePixelRatio = 1.0;
};

// The display text of an area in square metres or, when it is 0, a length
// in metres, in metric or imperial units; empty when both are 0.
VeldspireCore::String AreaOrLengthString(double area, double length, bool metric);
// An angle in degrees, with optional minutes and seconds, from text such as
// "51 30 N" or "-0 7 39"; 0 for text that is not such an angle.
double Degrees(const VeldspireCore::MString& text);
