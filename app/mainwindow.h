// MainWindow: the application's top window. It holds the menus, the
// multi-document area of map windows, the recent-file list and the custom
// style sheet and route profile shared by every map view; it finds the
// default style sheet and the fonts beside the executable, decides at
// start-up which maps to open, and saves its state when it is closed.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "mapsettings.h"
#include "routing/veldspire_route_profile.h"

class MapForm;
class QCloseEvent;
class QMdiSubWindow;
class QSettings;
class StyleDialog;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens the maps named by the process's command line.
  explicit MainWindow(QWidget* parent = nullptr);
  // The same with the command line given (its first element is the
  // program's name).
  MainWindow(const QStringList& arguments, QWidget* parent);
  ~MainWindow() override;

  // Reports a failed engine call (code not 0) in a critical box, or shows
  // a note (code 0) in an information box; returns when the box is closed.
  void ShowError(const char* message, int code);
  // The path to load the font file from (beside the executable, in
  // ../Resources/ or font/ there, else the source tree's font/).
  VeldspireCore::String FontPath(const char* fileName) const;

  // Opens a map window, or raises the one already showing the first file.
  void LoadMap(const std::vector<QString>& fileNames, const QByteArray* geometry, const QString* viewState,
               const MapSettings* settings);
  // Records a map window that is being closed in the recent-file list.
  void OnMapFormDestroyed(MapForm* form);
  // Ends the style-sheet edit of a view that is being closed, without
  // applying any text, and deletes the editor made for it.
  void OnStyleSheetViewClosing(MapForm* form);

  std::vector<FileDetails> ReadRecentFileDetails(QSettings& settings);
  void SaveRecentFileDetails(QSettings& settings, const std::vector<FileDetails>& list);
  void UpdateRecentFiles(bool checkExistence);

  // Menus follow the current map view.
  void EnableMenuItems();
  void UpdateSaveAddedData();
  void UpdateFindNext();
  void UpdateNorthUp();
  void UpdatePerspective();
  void UpdateManageRoute();
  void UpdateDeletePushpins();
  void UpdateGoToGridRef();
  void UpdateRouteProfile();
  void UpdateRouteProfileMenuItems();
  // The route-profile items of the Route menu, in order.
  const std::vector<QAction*>& RouteProfileActions() const noexcept { return routeProfileActions; }
  void UpdateStyleSheet();
  void UpdateGraphicsAcceleration();

  const VeldspireCore::String& StyleSheetPath() const noexcept { return styleSheetPath; }
  const VeldspireCore::RouteProfile& CustomRouteProfile() const noexcept { return customRouteProfile; }
  const std::string& CustomStyleSheet() const noexcept { return customStyleSheet; }
  // Keeps the text as the custom style sheet and in the settings.
  void SetCustomStyleSheet(const std::string& text);
  // Writes the custom route profile into the settings.
  void UpdateCustomRouteProfile();
  MapForm* CurrentMapForm() const noexcept { return currentMapForm; }
  // The style-sheet editor of the last edit, null when none is kept.
  StyleDialog* CurrentStyleDialog() const noexcept { return styleDialog.get(); }
  bool StyleSheetEditing() const noexcept { return styleSheetEditing; }
  Ui_MainWindow& Ui() const noexcept { return *ui; }
  const QString& AppDirPath() const noexcept { return appDirPath; }
  const QString& SourceRootPath() const noexcept { return sourceRootPath; }
  // The paths derived from the executable's folder (Construction steps 6
  // and 7), separate so that the tests can give any folder.
  static QString SourceRootFor(const QString& appDirPath);
  static QString StyleSheetPathFor(const QString& appDirPath, const QString& sourceRootPath);
  // The about box's text for the current map view.
  QString AboutText() const;

 public slots:
  void on_mdiArea_subWindowActivated(QMdiSubWindow* window);
  void OpenRecentFileTriggered();

  void on_actionOpen_triggered();
  void on_actionAbout_Veldspire_Zure_triggered();
  void on_actionScale_changed();
  void on_actionLegend_changed();
  void on_actionRotator_changed();
  void on_actionRange_changed();
  void on_actionEnable_debug_layers_changed();
  void on_actionFixed_Labels_changed();
  void on_actionPerspective_View_changed();
  void on_actionMetric_Units_changed();
  void on_actionGraphics_Acceleration_changed();
  void on_action3D_Buildings_changed();
  void on_actionNight_Mode_triggered(bool checked);
  void on_actionMonochrome_triggered(bool checked);
  void on_actionSimulate_Routing_triggered(bool checked);
  void on_actionHeight_Profile_triggered(bool checked);
  void on_actionNorth_Up_triggered();
  // Opening, saving and importing (mainwindow_commands.cpp).
  void on_actionOpen_in_Current_Map_triggered();
  void on_actionOpen_Online_Map_triggered();
  void on_actionSave_Image_as_PNG_triggered();
  void on_actionSave_Added_Data_as_VDMS_triggered();
  void on_actionImport_Data_from_VDMS_triggered();
  void on_actionImport_Data_from_GPX_file_triggered();
  // Print and style-sheet commands (mainwindow_viewcommands.cpp).
  void on_actionPrint_triggered();
  void on_actionPrint_Preview_triggered();
  void on_actionChoose_Style_Sheet_triggered();
  void on_actionReload_Style_Sheet_triggered();
  void on_actionUse_Custom_Style_Sheet_changed();
  void on_actionSave_Custom_Style_Sheet_triggered();
  void on_actionLoad_Custom_Style_Sheet_triggered();
  // The style-sheet editor (mainwindow_styleedit.cpp).
  void on_actionEdit_Custom_Style_Sheet_triggered();
  void FinishEditingCustomStyleSheet(int result);

  // Finding and going to places (mainwindow_find.cpp).
  void on_actionFind_triggered();
  void on_actionFind_Address_triggered();
  void on_actionFind_Next_triggered();
  void on_actionSet_Scale_triggered();
  void on_actionGo_to_Location_triggered();
  void on_actionGo_to_Ordnance_Survey_grid_reference_triggered();
  void on_actionLayers_triggered();

  // The custom route profile and the pushpins (mainwindow_routeprofile.cpp).
  void on_actionEdit_Custom_Route_Profile_triggered();
  void on_actionSave_Custom_Route_Profile_triggered();
  void on_actionLoad_Custom_Route_Profile_triggered();
  void on_actionDelete_Pushpins_triggered();

  // The Route menu's commands, profile items and router (mainwindow_route.cpp).
  void SetRouteProfileTriggered();
  void on_actionTurn_expanded_router_triggered();
  void on_actionReverse_Route_triggered();
  void on_actionDelete_Route_triggered();
  void on_actionView_Route_Instructions_triggered();
  void on_actionSave_Route_Instructions_triggered();
  void on_actionSave_Route_triggered();
  void on_actionSave_Route_as_GPX_triggered();
  void on_actionLoad_Route_triggered();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The recent-file list with the entry of a window written in: over the
  // entry of the same first file, else at the front; cut to eight.
  static void MergeRecentEntry(std::vector<FileDetails>& list, FileDetails entry);
  static FileDetails DetailsOf(MapForm& form, const QByteArray& geometry);

  std::unique_ptr<Ui_MainWindow> ui;
  QAction* mapCommandsSeparator = nullptr;
  QAction* recentFilesSeparator = nullptr;
  std::array<RecentFileAction*, 8> recentFileActions{};
  QAction* routeProfileSeparator = nullptr;
  std::vector<QAction*> routeProfileActions;
  MapForm* currentMapForm = nullptr;
  QString appDirPath;
  QString sourceRootPath;
  VeldspireCore::String styleSheetPath;
  VeldspireCore::RouteProfile customRouteProfile;
  std::string customStyleSheet;
  MapForm* editedMapForm = nullptr;
  bool styleSheetEditing = false;
  // Last: the editor goes before anything it refers to.
  MapForm* styleDialogForm = nullptr;
  std::unique_ptr<StyleDialog> styleDialog;
};
