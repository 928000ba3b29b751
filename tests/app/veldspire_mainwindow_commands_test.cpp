// The main window's menus as they follow the current map view, the File
// menu's commands (opening maps in the view and online, saving the picture
// and the added data, importing data) and the small dialogs, driven as a
// user drives them: through the menus and Qt's own dialogs.
#include <unistd.h>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_view_state.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_bitmap.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "onlinemapdialog.h"
#include "routeinstructionsdialog.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_test_data.h"
#include "ui_mainwindow.h"
#include "ui_onlinemapdialog.h"
#include "ui_routeinstructionsdialog.h"
#include "util.h"
#include "vdm1/veldspire_vdm1_builder.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Drives a real main window through its menu actions and checks what follows: menus and marks,
// files on disk, objects in the engine and pixels of the view. Each test gets a new window on the
// settings folder that AppTest prepares, and the fixture's helpers turn the window's state into
// lists, maps and images that can be compared. Commands that open a dialog are answered by a
// TModalAnswerer, whose handler has to be set before the action is triggered. The last test works
// without a main window and checks the layout of two dialogs on their own.
class MainWindowCommandsTest : public AppTest {
 protected:
  // The base class comes first, because it points QSettings at the test's folder and the window
  // must not be made before that. The answerer lives just as long as this method: it takes the
  // boxes shown at start-up, so the answerer a test makes for itself begins with an empty list.
  void SetUp() override {
    AppTest::SetUp();
    TModalAnswerer welcome;
    m_window = std::make_unique<MainWindow>(QStringList({"zure", "-x"}), nullptr);
    m_window->resize(900, 700);
    m_window->show();
    Settle();
  }
  void TearDown() override {
    // The window goes first, while its settings folder still exists; the base class then runs the
    // deletes still queued and clears the key store's session.
    m_window.reset();
    AppTest::TearDown();
  }
  Ui_MainWindow& Ui() { return m_window->Ui(); }
  std::vector<MapChildWindow*> Windows() {
    std::vector<MapChildWindow*> windows;
    // Creation order makes front() the oldest view whichever one is active. Sub-windows that are
    // not map windows are left out.
    for (QMdiSubWindow* sub : Ui().mdiArea->subWindowList(QMdiArea::CreationOrder))
      if (auto* child = qobject_cast<MapChildWindow*>(sub)) windows.push_back(child);
    return windows;
  }
  // Loads a map and finds its view by the first of the view's file names. With two views of the
  // same name the older one is returned, so a test that needs two views opens copies under
  // different names. Null means that no view has the map, which the tests check before they use
  // the result.
  MapForm* Open(const QString& name) {
    m_window->LoadMap({name}, nullptr, nullptr, nullptr);
    Settle();
    for (MapChildWindow* window : Windows())
      if (window->Form()->MapFileNames().front() == name) return window->Form();
    return nullptr;
  }
  QStringList MenuTitles() {
    QStringList titles;
    for (QAction* action : Ui().menuBar->actions()) titles << action->text();
    return titles;
  }
  // The File menu as it reads: visible items, "-" for a separator, runs of
  // separators shown as one and none at either end.
  QStringList FileMenu() {
    QStringList items;
    for (QAction* action : Ui().menuFile->actions()) {
      // Hidden items are dropped before separators are looked at, so two separators with just
      // hidden items between them meet and count as one.
      if (!action->isVisible()) continue;
      if (action->isSeparator()) {
        if (!items.isEmpty() && items.back() != "-") items << "-";
      } else {
        items << action->text();
      }
    }
    // The loop never adds two separators in a row, so removing one is enough to clear the end.
    if (!items.isEmpty() && items.back() == "-") items.removeLast();
    return items;
  }
  // The objects of the view's writable map (every object of the layers
  // given, found through the engine), by label.
  static std::map<std::string, std::unique_ptr<MapObject>> AddedObjects(MapForm& form, const char* layers) {
    FindParam param;
    param.Layers = String(layers);
    param.TimeOut = 0;
    std::vector<std::unique_ptr<MapObject>> objects;
    // A failed search is recorded but does not stop the helper: ASSERT_EQ needs a function
    // returning void, and this one returns a map, then perhaps empty.
    EXPECT_EQ(form.GetFramework()->Find(objects, param), KErrorNone);
    std::map<std::string, std::unique_ptr<MapObject>> byLabel;
    // Of several objects with the same label the last would replace the others, so the tests give
    // each object a label of its own. The label is read before the assignment takes the pointer,
    // as std::move by itself moves nothing.
    for (auto& object : objects) byLabel[object->Label().CreateUtf8String()] = std::move(object);
    return byLabel;
  }
  // A VDM1 map of one square lake (map units of the town's projection).
  static void WriteLakeMap(const QString& path, const Rect& square) {
    VeldspireTest::Vdm1MapBuilder builder;
    builder.name = "Lake";
    VeldspireTest::Vdm1Object lake;
    lake.type = 2;
    // The contour lists the four corners once, going round the square, without repeating the first
    // at the end.
    lake.contours.push_back({Point(square.minX, square.minY), Point(square.maxX, square.minY),
                             Point(square.maxX, square.maxY), Point(square.minX, square.maxY)});
    lake.integerAttribute = FeatureInfo(FeatureTypeFromName(String("wat"))).RawValue();
    builder.Add("water", std::move(lake));
    const std::vector<uint8_t> bytes = builder.Write().bytes;
    QFile out(path);
    // A failed ASSERT leaves just this helper; the failure is recorded, but the calling test goes
    // on. The file is closed when the QFile goes out of scope, so the map is complete on disk once
    // the helper returns.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }
  // The view's picture as the engine draws it, in device pixels.
  static QImage ViewPicture(MapForm& form) {
    Result result;
    const BitmapView* bitmap = form.MapBitmap(result);
    EXPECT_EQ(result, KErrorNone);
    if (!bitmap) return QImage();
    // CopyBitmapToImage fills the part that bitmap and image have in common, so the image gets the
    // bitmap's exact size and needs no clearing. The copy also lets a test keep one picture while
    // the view draws the next.
    QImage image(int(bitmap->Width()), int(bitmap->Height()), QImage::Format_ARGB32_Premultiplied);
    CopyBitmapToImage(*bitmap, image);
    return image;
  }
  std::unique_ptr<MainWindow> m_window;
};

// Goes from no view to one and back to none. The end differs from the start in one point: the File
// menu keeps the entry "1 wrenmouth.vdm1" for the map that was opened, while the commands that
// need a view are gone again.
TEST_F(MainWindowCommandsTest, MenusFollowWhetherThereIsAView) {
  TModalAnswerer answerer;
  EXPECT_EQ(MenuTitles(), QStringList({"File", "Help"}));
  EXPECT_EQ(FileMenu(), QStringList({"Open...", "Open Online Map...", "Quit"}));

  MapForm* form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(MenuTitles(), QStringList({"File", "Find", "View", "Route", "Style", "Help"}));
  EXPECT_EQ(FileMenu(),
            QStringList({"Open...", "Open Online Map...", "Open in Current Map...", "Quit", "-", "Print...",
                         "Print Preview...", "Save Image as PNG file...", "Save Added Data as VDMS file...",
                         "Import Data from VDMS file...", "Import Data from GPX file...", "-", "1 wrenmouth.vdm1"}));

  Windows().front()->close();
  // Settle sends deferred deletes, so a sub-window that is deleted on closing has left the list
  // before it is counted.
  Settle();
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(MenuTitles(), QStringList({"File", "Help"}));
  EXPECT_EQ(FileMenu(), QStringList({"Open...", "Open Online Map...", "Quit", "-", "1 wrenmouth.vdm1"}));
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MainWindowCommandsTest, MarksAndEnabledStatesShowTheCurrentView) {
  TModalAnswerer answerer;
  MapForm* plain = Open(SampleTownName());
  // The copy has a different file name, as Open tells views apart by name.
  MapForm* legend = Open(TownCopy(m_folder, "legend.vdm1"));
  ASSERT_TRUE(plain && legend);
  legend->EnableDrawLegend(true);
  legend->SetMonochrome(true);
  QMdiArea& area = *Ui().mdiArea;
  // Makes the view of the given form current, as a click on its window would, and lets the menus
  // catch up. The ASSERT inside ends the lambda and not the test, so after a failure the checks
  // that follow would look at the wrong view.
  auto activate = [&](MapForm* form) {
    for (MapChildWindow* window : Windows())
      if (window->Form() == form) area.setActiveSubWindow(window);
    Settle();
    ASSERT_EQ(m_window->CurrentMapForm(), form);
  };

  activate(plain);
  EXPECT_FALSE(Ui().actionLegend->isChecked());
  activate(legend);
  EXPECT_TRUE(Ui().actionLegend->isChecked());
  EXPECT_TRUE(Ui().actionMonochrome->isChecked());
  activate(plain);
  EXPECT_FALSE(Ui().actionLegend->isChecked());
  EXPECT_FALSE(plain->DrawLegend());
  EXPECT_TRUE(legend->DrawLegend()) << "each view keeps its own setting";

  // Night mode on a monochrome view: the Monochrome mark reads the view.
  activate(legend);
  Ui().actionNight_Mode->trigger();
  EXPECT_TRUE(legend->NightMode());
  // Compares the mark with the view instead of with a fixed value: whether night mode ends
  // monochrome drawing is left open here, and just a mark that disagrees with its view fails.
  EXPECT_EQ(Ui().actionMonochrome->isChecked(), legend->Monochrome());
  EXPECT_FALSE(plain->NightMode());

  // No route, no pushpin, no found objects: their commands are disabled.
  for (QAction* action : {Ui().actionReverse_Route, Ui().actionDelete_Route, Ui().actionSave_Route,
                          Ui().actionSave_Route_Instructions, Ui().actionSave_Route_as_GPX,
                          Ui().actionView_Route_Instructions, Ui().actionDelete_Pushpins, Ui().actionFind_Next})
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  EXPECT_FALSE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());
  uint64_t id = 0;
  // The point is given in display coordinates, so the pushpin lies in the visible part of the map.
  // It goes straight into the engine and not through a command of the window.
  ASSERT_EQ(legend->GetFramework()->InsertPointMapObject(legend->WritableMapHandle(), String("pushpin"), 100, 100,
                                                         CoordType::Display, VeldspireTest::Attributes("Pin"),
                                                         FeatureInfo(2048), id, false),
            KErrorNone);
  // As the window took no part in the insertion, the two commands are refreshed by hand. Without
  // these calls the checks below would see the states from before the pushpin.
  m_window->UpdateDeletePushpins();
  m_window->UpdateSaveAddedData();
  EXPECT_TRUE(Ui().actionDelete_Pushpins->isEnabled());
  EXPECT_TRUE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());
  // This view has no pushpin, so switching to it has to disable both commands again, this time
  // with no refresh called by the test.
  activate(plain);
  EXPECT_FALSE(Ui().actionDelete_Pushpins->isEnabled());
  EXPECT_FALSE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());

  // The mark shows how the current view draws: switched to software it is
  // clear, and the command switches the GPU on again.
  DrawInSoftware(*m_window);
  EXPECT_FALSE(Ui().actionGraphics_Acceleration->isChecked());
  // DrawInSoftware has waited for the view's GL context and switched the GPU off, so this one
  // trigger has to switch it on.
  Ui().actionGraphics_Acceleration->trigger();
  EXPECT_TRUE(plain->GraphicsAcceleration());
  EXPECT_TRUE(Ui().actionGraphics_Acceleration->isChecked());
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MainWindowCommandsTest, OpenOnlineMapKeepsTheKeyOutOfSettingsAndMenus) {
  TModalAnswerer answerer;
  const std::vector<uint8_t> file = VeldspireTest::MapTestServerFile();
  // The file's bytes are declared before the server and so outlive it.
  VeldspireTest::MapTestServer server(file);
  const QString key = QStringLiteral("s3cret-token-42");
  auto answer = [&](const QString& url) {
    // The handler takes copies of the address and the key: url is a parameter of the enclosing
    // lambda and is gone by the time the dialog opens.
    answerer.SetDialogHandler([url, key](QDialog& dialog) {
      auto* online = qobject_cast<OnlineMapDialog*>(&dialog);
      if (!online) return dialog.reject();
      online->ui->url->setText(url);
      online->ui->api_key->setText(key);
      online->accept();
    });
  };

  // Accepting the dialog with an empty address opens no view. Settle runs before the check, so
  // that a view opened by a queued event would be noticed too.
  answer(QString());
  Ui().actionOpen_Online_Map->trigger();
  Settle();
  EXPECT_TRUE(Windows().empty());
  answerer.SetDialogHandler(Cancel());
  Ui().actionOpen_Online_Map->trigger();
  EXPECT_TRUE(Windows().empty());

  const QString url = QString::fromStdString(server.Url());
  answer(url);
  Ui().actionOpen_Online_Map->trigger();
  Settle();
  ASSERT_EQ(Windows().size(), 1u);
  MapForm& form = *Windows().front()->Form();
  ASSERT_NE(form.GetFramework(), nullptr);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8(form.GetFramework()->DataSetName().CreateUtf8String()));
  EXPECT_FALSE(form.windowTitle().isEmpty());
  EXPECT_GT(server.RequestCount(), 0u);
  // The text after << is evaluated when the check fails, that is when there is a box, so front()
  // is not called on an empty list.
  EXPECT_TRUE(answerer.Boxes().empty()) << answerer.Boxes().front().text.toStdString();

  for (QAction* action : Ui().menuFile->actions()) EXPECT_FALSE(action->text().contains(key));
  // The window is closed before the settings are read, so that whatever it stores on closing is
  // searched for the key as well.
  m_window->close();
  Settle();
  QFile settings(SettingsFile());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  const QByteArray stored = settings.readAll();
  // This check gives the next one its meaning: a settings file without the map's address would
  // also be without the key.
  EXPECT_TRUE(stored.contains(server.Url().c_str())) << "the map is remembered without its key";
  EXPECT_FALSE(stored.contains(key.toUtf8()));
}

TEST_F(MainWindowCommandsTest, SaveImageAsPngWritesTheViewInDevicePixels) {
  TModalAnswerer answerer;
  MapForm* form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(m_folder.filePath("picture"), &caption, &filters));
  Ui().actionSave_Image_as_PNG->trigger();
  EXPECT_EQ(caption, "Save image as PNG");
  EXPECT_EQ(filters, "PNG files (*.png)");
  const QString path = m_folder.filePath("picture.png");
  ASSERT_TRUE(QFile::exists(path)) << "a name typed without extension gets \".png\"";
  QImage picture(path);
  const ViewState view = form->GetFramework()->ViewState();
  EXPECT_EQ(picture.size(), QSize(view.Width, view.Height));
  // The form's width is in Qt's logical pixels and the view's in device pixels: at a ratio of 1.5
  // a form 801 wide gives 1201.5, rounded to 1202.
  EXPECT_EQ(view.Width, int(std::lround(form->width() * form->devicePixelRatioF())));
  // A second reader checks the file besides Qt's own. Without the tool just this part is left out
  // and the rest of the test still runs.
  if (VeldspireTest::ExpectToolInstalled("pngcheck")) {
    std::string output = VeldspireTest::CommandOutput("pngcheck '" + path.toStdString() + "' 2>&1");
    EXPECT_NE(output.find("OK:"), std::string::npos) << output;
  }

  // Cancelled: nothing written, nothing shown.
  answerer.SetDialogHandler(Cancel());
  // The picture saved above is removed first; otherwise its presence could not be told from a file
  // written by the cancelled command.
  QFile::remove(path);
  Ui().actionSave_Image_as_PNG->trigger();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MainWindowCommandsTest, AddedDataSavedAsVdmsComeBackInANewView) {
  TModalAnswerer answerer;
  MapForm* form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  Framework& framework = *form->GetFramework();
  uint64_t id = 0;
  // The attribute list starts with the label, followed by names and values in turn: "desc" has the
  // value "by the bridge" and "_color" the value "red", which is how they are looked up after the
  // import.
  ASSERT_EQ(framework.InsertPointMapObject(form->WritableMapHandle(), String("pushpin"), 120, 90, CoordType::Display,
                                           VeldspireTest::Attributes({"Pin", "desc", "by the bridge", "_color", "red"}),
                                           FeatureInfo(2048), id, false),
            KErrorNone);
  Geometry line;
  line.coordType = CoordType::Display;
  // Gives the points (20, 10), (200, 100) and (260, 130), in display coordinates like the
  // pushpin's.
  for (double x : {20.0, 200.0, 260.0}) {
    OutlinePointFP point{};
    point.x = x;
    point.y = x / 2;
    line.contours[0].push_back(point);
  }
  id = 0;
  ASSERT_EQ(
      framework.InsertMapObject(form->WritableMapHandle(), String("drawn/line"), line,
                                VeldspireTest::Attributes({"Walk", "note", "löss path"}), FeatureInfo(), id, false),
      KErrorNone);
  // Inserting through the engine does not go through the window, so the test marks the data as
  // unsaved itself; the checks on failed, cancelled and successful saves depend on this mark.
  form->SetUnsavedData(true);
  m_window->UpdateSaveAddedData();
  ASSERT_TRUE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());

  // A save that fails reports it and leaves the data unsaved: a name whose
  // new file cannot be made beside the target (the old file stays as it
  // was), and a read-only folder (which stops only users other than root).
  const QString saved = m_folder.filePath("added.vdms");
  // The name has 246 + 5 = 251 characters. That fits the 255 bytes Linux file systems commonly
  // allow, but leaves no room for a longer name made from it by adding more than four.
  QFile old(m_folder.filePath(QString(246, u'x') + ".vdms"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents");
  old.close();
  std::vector<QString> failing = {old.fileName()};
  QDir(m_folder.path()).mkdir("readonly");
  if (geteuid() != 0) {
    QFile::setPermissions(m_folder.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner);
    failing.push_back(m_folder.filePath("readonly/added.vdms"));
  }
  // The question about replacing the old file needs a Yes. With NoButton the answerer would press
  // the box's default button, which may decline, and the save would not be tried.
  answerer.SetAnswer(QMessageBox::Yes);
  for (const QString& name : failing) {
    SCOPED_TRACE(name.toStdString());
    const size_t before = answerer.Boxes().size();
    answerer.SetDialogHandler(TypeFileName(name));
    Ui().actionSave_Added_Data_as_VDMS->trigger();
    // The file dialog asks before it replaces the old file.
    ASSERT_EQ(answerer.Boxes().size(), before + (QFile::exists(name) ? 2 : 1));
    // The report is the last box in either case: when the file exists, the question about
    // replacing it comes before.
    EXPECT_TRUE(answerer.Boxes().back().text.startsWith("failed to save data to a VDMS file: "))
        << answerer.Boxes().back().text.toStdString();
    EXPECT_TRUE(form->UnsavedData());
  }
  answerer.SetAnswer(QMessageBox::NoButton);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old contents");
  // Write permission is given back so that the temporary folder can be removed at the end whatever
  // is in it.
  QFile::setPermissions(m_folder.filePath("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // Cancelled: quiet, still unsaved. Saved: no longer unsaved.
  const size_t boxes = answerer.Boxes().size();
  answerer.SetDialogHandler(Cancel());
  Ui().actionSave_Added_Data_as_VDMS->trigger();
  EXPECT_TRUE(form->UnsavedData());
  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(m_folder.filePath("added"), &caption, &filters));
  Ui().actionSave_Added_Data_as_VDMS->trigger();
  EXPECT_EQ(caption, "Save added data as VDMS");
  EXPECT_EQ(filters, "Veldspire serialized map files (*.vdms)");
  ASSERT_TRUE(QFile::exists(saved));
  // The mark is cleared by the successful save alone: it was still set after each failure and
  // after the cancelled dialog. The number of boxes shows that success is quiet and that a new
  // file name raises no question.
  EXPECT_FALSE(form->UnsavedData());
  EXPECT_EQ(answerer.Boxes().size(), boxes);

  // A new view of the same map imports them with layers, labels and
  // attributes.
  Windows().front()->close();
  Settle();
  ASSERT_TRUE(Windows().empty()) << "saved data need no question";
  form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  // The new view starts without the objects, so those found further down come from the import and
  // not from the view closed before. In the layer list "drawn/" stands for the layers below it,
  // here "drawn/line".
  EXPECT_TRUE(AddedObjects(*form, "pushpin drawn/").empty());
  answerer.SetDialogHandler(TypeFileName(saved, &caption, &filters));
  Ui().actionImport_Data_from_VDMS->trigger();
  EXPECT_EQ(caption, "Import data from a VDMS file");
  EXPECT_EQ(filters, "Veldspire serialized map files (*.vdms)");
  std::map<std::string, std::unique_ptr<MapObject>> objects = AddedObjects(*form, "pushpin drawn/");
  ASSERT_EQ(objects.size(), 2u);
  // Both labels are looked up with count first, because [] on a missing label would insert a null
  // pointer that the lines below dereference.
  ASSERT_TRUE(objects.count("Pin") && objects.count("Walk"));
  EXPECT_EQ(std::string(objects["Pin"]->LayerName()->CreateUtf8String()), "pushpin");
  EXPECT_EQ(std::string(objects["Walk"]->LayerName()->CreateUtf8String()), "drawn/line");
  std::map<String, String> pin = objects["Pin"]->StringAttributeMap();
  EXPECT_EQ(pin[String("desc")], String("by the bridge"));
  EXPECT_EQ(pin[String("_color")], String("red"));
  // The value has a letter outside ASCII, so it also shows that text keeps its encoding through
  // saving and importing.
  EXPECT_EQ(objects["Walk"]->StringAttributeMap()[String("note")], String("löss path"));
  EXPECT_TRUE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());
  EXPECT_TRUE(Ui().actionDelete_Pushpins->isEnabled());
  EXPECT_FALSE(form->UnsavedData()) << "an import leaves the data as saved as they were";

  // A file that is no VDMS file is reported; cancelling is quiet.
  QFile bad(m_folder.filePath("bad.vdms"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not serialised map data");
  bad.close();
  answerer.SetDialogHandler(TypeFileName(bad.fileName()));
  Ui().actionImport_Data_from_VDMS->trigger();
  // The count is measured from boxes, taken after the failed saves: the successful save, the
  // closing of the view and the import added none, and the bad file adds exactly one.
  ASSERT_EQ(answerer.Boxes().size(), boxes + 1);
  EXPECT_TRUE(answerer.Boxes().back().text.startsWith("failed to read data from a VDMS file: "));
  answerer.SetDialogHandler(Cancel());
  Ui().actionImport_Data_from_VDMS->trigger();
  EXPECT_EQ(answerer.Boxes().size(), boxes + 1);
}

TEST_F(MainWindowCommandsTest, GpxImportAddsTheWaypointsGdalReads) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "gpx_kml");
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");
  TModalAnswerer answerer;
  MapForm* form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  const std::string path = folder + "/gpxpy/gpx1.1_with_all_fields.gpx";
  // GDAL's waypoints of the file, by name (empty for one without).
  std::vector<std::string> gdal;
  // GDAL's ogrinfo serves as the independent reader to compare with; LC_ALL=C keeps its output
  // free of translations, as the lines are matched by their text.
  std::istringstream output(
      VeldspireTest::CommandOutput("LC_ALL=C ogrinfo -ro -q '" + path + "' waypoints 2>/dev/null"));
  std::string line;
  while (std::getline(output, line)) {
    // rfind with position 0 tests whether the line starts with the text. A feature line opens an
    // entry with an empty name, and a name line fills the latest entry from character 18 on, the
    // length of "  name (String) = ". A waypoint without a name line thus stays in the list as "".
    if (line.rfind("OGRFeature(waypoints)", 0) == 0) gdal.emplace_back();
    if (!gdal.empty() && line.rfind("  name (String) = ", 0) == 0) gdal.back() = line.substr(18);
  }
  // With nothing read from the tool, an import that added nothing would compare equal and the test
  // would pass without testing.
  ASSERT_FALSE(gdal.empty());
  // Multisets ignore the order, which may differ between the two readers, but keep repeated and
  // empty names, so a waypoint lost or added twice is noticed.
  const std::multiset<std::string> expected(gdal.begin(), gdal.end());

  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(QString::fromStdString(path), &caption, &filters));
  Ui().actionImport_Data_from_GPX_file->trigger();
  EXPECT_EQ(caption, "Import data from a GPX file");
  EXPECT_EQ(filters, "GPX files (*.gpx)");
  FindParam param;
  param.Layers = String("gpx/wpt");
  param.TimeOut = 0;
  std::vector<std::unique_ptr<MapObject>> objects;
  ASSERT_EQ(form->GetFramework()->Find(objects, param), KErrorNone);
  std::multiset<std::string> names;
  for (const auto& object : objects) names.insert(object->Label().CreateUtf8String());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(Ui().actionSave_Added_Data_as_VDMS->isEnabled());
  EXPECT_TRUE(answerer.Boxes().empty());

  answerer.SetDialogHandler(Cancel());
  Ui().actionImport_Data_from_GPX_file->trigger();
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MainWindowCommandsTest, OpenInCurrentMapAddsASecondMap) {
  TModalAnswerer answerer;
  MapForm* form = Open(SampleTownName());
  ASSERT_NE(form, nullptr);
  // Taken before the failing attempt, so that the same number serves for both outcomes: unchanged
  // after the bad file and the cancelled dialog, one more after the lake map.
  const size_t maps = form->GetFramework()->MapCount();

  // A file that cannot be read: reported with its code, nothing changes.
  QFile bad(m_folder.filePath("bad.vdm1"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a map");
  bad.close();
  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(bad.fileName(), &caption, &filters));
  Ui().actionOpen_in_Current_Map->trigger();
  EXPECT_EQ(caption, "Open a map in the current map (side by side or overlaid)");
  EXPECT_EQ(filters, "Veldspire maps (*.vdm1)");
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("failed to load map in current map: "));
  EXPECT_TRUE(answerer.Boxes()[0].text.contains("(error code "));
  // The list of names and the engine's map count are checked separately, as a failed load must
  // leave neither the form nor the engine with a trace of the file.
  EXPECT_EQ(form->MapFileNames(), std::vector<QString>{SampleTownName()});
  EXPECT_EQ(form->GetFramework()->MapCount(), maps);

  answerer.SetDialogHandler(Cancel());
  Ui().actionOpen_in_Current_Map->trigger();
  EXPECT_EQ(answerer.Boxes().size(), 1u);

  // A second map of one small lake in the town: afterwards the view shows
  // the lake over the town, and the town unchanged around it.
  Framework& framework = *form->GetFramework();
  const ViewState view = framework.ViewState();
  // A point right of the middle and above it: a view of 1000 x 500 pixels gives (800, 200).
  const int lakeX = view.Width * 4 / 5, lakeY = view.Height * 2 / 5;
  double x = lakeX, y = lakeY;
  // ConvertPoint overwrites its arguments, so x and y are map units from here on, while lakeX and
  // lakeY keep the pixel position for the check further down.
  ASSERT_EQ(framework.ConvertPoint(x, y, CoordType::Display, CoordType::Map), KErrorNone);
  const int32_t half = 1500;
  const QString second = m_folder.filePath("lake.vdm1");
  // The square reaches 1500 map units to each side of the point, so it is 3000 wide and high.
  WriteLakeMap(second, Rect(int32_t(x) - half, int32_t(y) - half, int32_t(x) + half, int32_t(y) + half));
  // The lake's square in device pixels, with a pixel of edge.
  QRect square;
  // All four corners are converted and united, so the rectangle encloses the lake even if the
  // square does not appear upright on the display.
  for (const double dx : {-half, half}) {
    for (const double dy : {-half, half}) {
      double px = x + dx, py = y + dy;
      ASSERT_EQ(framework.ConvertPoint(px, py, CoordType::Map, CoordType::Display), KErrorNone);
      // Each corner adds a block of 3 x 3 pixels around its own pixel: a corner at 12.4 covers 11
      // to 13. This leaves room for smoothed edges. The first union starts from a null QRect,
      // which adds nothing.
      square |= QRect(int(std::floor(px)) - 1, int(std::floor(py)) - 1, 3, 3);
    }
  }
  ASSERT_TRUE(square.contains(lakeX, lakeY));
  // The picture has to be taken before the second map is opened, and the view must not move in
  // between, as the two pictures are compared pixel by pixel.
  const QImage before = ViewPicture(*form);

  answerer.SetDialogHandler(TypeFileName(second));
  Ui().actionOpen_in_Current_Map->trigger();
  EXPECT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(form->MapFileNames(), (std::vector<QString>{SampleTownName(), second}));
  EXPECT_EQ(framework.MapCount(), maps + 1);
  const QImage after = ViewPicture(*form);
  ASSERT_EQ(after.size(), before.size());
  int inside = 0, outside = 0;
  for (int py = 0; py < after.height(); py++) {
    for (int px = 0; px < after.width(); px++) {
      if (after.pixel(px, py) == before.pixel(px, py)) continue;
      (square.contains(px, py) ? inside : outside)++;
    }
  }
  // A quarter is a loose bound, since the rectangle includes a margin and some pixels may have the
  // same colour in both pictures: for 100 x 60 pixels more than 1500 must differ. Outside the
  // rectangle not a single pixel may.
  EXPECT_GT(inside, square.width() * square.height() / 4) << "the lake is drawn";
  EXPECT_EQ(outside, 0) << "the town is drawn as before around it";
}

// Every action of the main window keeps its text, shortcut, tool tip and
// menu ("" for none) while the menus follow the views.
TEST_F(MainWindowCommandsTest, EveryActionKeepsItsTextShortcutTipAndMenu) {
  TModalAnswerer answerer;
  // A map is opened first because the Find, View, Route and Style menus are in the menu bar just
  // while there is a view.
  ASSERT_NE(Open(SampleTownName()), nullptr);
  const struct {
    const char* name;
    const char* text;
    const char* shortcut;
    const char* toolTip;
    const char* menu;
  } actions[] = {
      {"actionOpen", "Open...", "Ctrl+O", "", "File"},
      {"actionOpen_in_Current_Map", "Open in Current Map...", "", "", "File"},
      {"actionOpen_Online_Map", "Open Online Map...", "", "", "File"},
      {"actionQuit", "Quit", "", "", "File"},
      {"actionPrint", "Print...", "", "", "File"},
      {"actionPrint_Preview", "Print Preview...", "", "", "File"},
      {"actionSave_Image_as_PNG", "Save Image as PNG file...", "", "Save Image as PNG file", "File"},
      {"actionSave_Added_Data_as_VDMS", "Save Added Data as VDMS file...", "",
       "saves pushpins and other added map objects", "File"},
      {"actionImport_Data_from_VDMS", "Import Data from VDMS file...", "",
       "imports map objects previously saved to a VDMS file", "File"},
      {"actionImport_Data_from_GPX_file", "Import Data from GPX file...", "", "Import Data from GPX file", "File"},
      {"actionFind", "Find...", "Ctrl+F", "", "Find"},
      {"actionFind_Address", "Find Address...", "", "", "Find"},
      {"actionFind_Next", "Find Next", "Ctrl+G", "", "Find"},
      {"actionScale", "Scale", "", "", "View"},
      {"actionLegend", "Legend", "", "shows a legend (key to map symbols)", "View"},
      {"actionSet_Scale", "Set Scale...", "", "", "View"},
      {"actionRotator", "Rotator", "", "shows a tool to rotate the map", "View"},
      {"actionRange", "Range", "", "shows areas reachable in 10min and 20min", "View"},
      {"actionNorth_Up", "North Up", "", "", "View"},
      {"actionGo_to_Location", "Go to Location...", "", "", "View"},
      {"actionGo_to_Ordnance_Survey_grid_reference", "Go to Ordnance Survey grid reference...", "", "", "View"},
      {"actionLayers", "Layers...", "", "enables or disables map layers", "View"},
      {"actionEnable_debug_layers", "Enable Debug Layers", "", "", "View"},
      {"actionPerspective_View", "Perspective View", "", "", "View"},
      {"actionMetric_Units", "Metric Units", "", "switches between metric and imperial units", "View"},
      {"actionGraphics_Acceleration", "Graphics Acceleration", "", "", "View"},
      {"action3D_Buildings", "3D Buildings", "", "", "View"},
      {"actionNight_Mode", "Night Mode", "", "", "View"},
      {"actionMonochrome", "Monochrome", "", "", "View"},
      {"actionFixed_Labels", "Fixed Labels", "", "", "View"},
      {"actionReverse_Route", "Reverse Route", "", "reverses the direction of the current route", "Route"},
      {"actionDelete_Route", "Delete Route", "", "deletes the current route", "Route"},
      {"actionDelete_Pushpins", "Delete Pushpins", "", "deletes all pushpins added to the map", "Route"},
      {"actionView_Route_Instructions", "View Route Instructions...", "", "", "Route"},
      {"actionSave_Route_Instructions", "Save Route Instructions...", "", "", "Route"},
      {"actionSave_Route", "Save Route...", "", "", "Route"},
      {"actionSave_Route_as_GPX", "Save Route as GPX...", "", "", "Route"},
      {"actionLoad_Route", "Load Route...", "", "", "Route"},
      {"actionEdit_Custom_Route_Profile", "Edit Custom Route Profile...", "", "", "Route"},
      {"actionSave_Custom_Route_Profile", "Save Custom Route Profile...", "", "", "Route"},
      {"actionLoad_Custom_Route_Profile", "Load Custom Route Profile...", "", "", "Route"},
      {"actionSimulate_Routing", "Simulate Routing", "",
       "shows driving instructions: use shift-left-click to supply a position fix", "Route"},
      {"actionHeight_Profile", "Show Height Profile", "", "shows height profile in turn instructions if available",
       "Route"},
      {"actionChoose_Style_Sheet", "Choose Style Sheet...", "", "", "Style"},
      {"actionReload_Style_Sheet", "Reload Style Sheet", "Ctrl+L", "", "Style"},
      {"actionUse_Custom_Style_Sheet", "Use Custom Style Sheet", "Ctrl+C", "", "Style"},
      {"actionEdit_Custom_Style_Sheet", "Edit Custom Style Sheet...", "", "", "Style"},
      {"actionSave_Custom_Style_Sheet", "Save Custom Style Sheet...", "", "", "Style"},
      {"actionLoad_Custom_Style_Sheet", "Load Custom Style Sheet...", "", "", "Style"},
      {"actionAbout_Veldspire_Zure", "About Veldspire Zure...", "", "", "Help"},
      {"actionDrive", "Drive", "", "selects a driving profile for routing", ""},
      {"actionCycle", "Cycle", "", "selects a cycling profile for routing", ""},
      {"actionWalk", "Walk", "", "selects a walking profile for routing", ""},
      {"actionHike", "Hike", "", "selects a hiking profile (walking but preferring off-road paths) for routing", ""},
      {"actionCustom_Profile", "Custom Route Profile", "", "selects the custom profile for routing", ""},
      {"actionTurn_expanded_router", "Turn-expanded Router", "",
       "creates turn-expanded routing data if needed and uses it", ""},
  };
  // Maps each action to the title of the menu that holds it. Actions found in none of the six
  // menus, such as the routing profiles, get no entry and are expected with "" in the table.
  std::map<QAction*, QString> menuOf;
  for (QMenu* menu : {Ui().menuFile, Ui().menuFind, Ui().menuView, Ui().menuRoute, Ui().menuStyle, Ui().menuHelp})
    for (QAction* action : menu->actions()) menuOf[action] = menu->title();
  for (const auto& expected : actions) {
    SCOPED_TRACE(expected.name);
    auto* action = m_window->findChild<QAction*>(expected.name);
    // The action is looked up by object name, so renaming one in the form fails here, before its
    // texts are compared.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), expected.text);
    EXPECT_EQ(action->shortcut().toString(), expected.shortcut);
    // Qt shows the text as the tip of an action without one.
    if (expected.toolTip[0] != 0) {
      EXPECT_EQ(action->toolTip(), expected.toolTip);
    }
    // count is asked first so that the lookup adds no entry; an action without a menu gives a null
    // QString, which compares equal to "".
    EXPECT_EQ(menuOf.count(action) ? menuOf[action] : QString(), expected.menu);
  }
  // The loop cannot notice an action that has no row. This number matches the 56 named actions
  // that MainWindowFormTest counts in the form, so a new action needs a row here and both numbers
  // raised.
  EXPECT_EQ(std::size(actions), 56u);
}

// Lays the dialogs out as they are shown, for the checks of their places.
class SmallDialogsTest : public AppTest {};

TEST_F(SmallDialogsTest, OnlineMapAndRouteInstructionsDialogsKeepTheirForms) {
  OnlineMapDialog online(nullptr);
  EXPECT_EQ(online.windowTitle(), "Open an online map");
  EXPECT_EQ(online.size(), QSize(400, 146));
  const struct {
    const char* name;
    QRect place;
  } places[] = {{"button_box", {40, 100, 341, 32}},
                {"url_label", {18, 20, 51, 20}},
                {"url", {80, 20, 301, 22}},
                {"api_key_label", {20, 60, 49, 16}},
                {"api_key", {80, 60, 301, 22}}};
  online.show();
  Settle();
  // The dialog is enlarged once it is shown, to prove that its widgets have fixed places: each
  // must still have the geometry from the table, which belongs to the size of 400 x 146.
  online.resize(700, 400);
  Settle();
  for (const auto& place : places) {
    auto* widget = online.findChild<QWidget*>(place.name);
    ASSERT_NE(widget, nullptr) << place.name;
    EXPECT_EQ(widget->geometry(), place.place) << place.name << " stays where it is";
  }
  EXPECT_EQ(online.ui->url_label->text(), "URL");
  EXPECT_EQ(online.ui->api_key_label->text(), "API key");
  EXPECT_EQ(online.ui->url->text(), "https://api.mapbox.com/v4/mapbox.mapbox-streets-v8");
  EXPECT_TRUE(online.ui->api_key->text().isEmpty());
  EXPECT_EQ(online.ui->api_key->echoMode(), QLineEdit::PasswordEchoOnEdit);
  EXPECT_EQ(online.ui->button_box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // The tab order: the URL, the key, then the buttons.
  QStringList order;
  QWidget* widget = online.ui->url;
  // Follows the focus chain from the URL field. The chain is a ring, so the walk is limited to 20
  // steps and ends early once three names are found.
  for (int i = 0; i < 20 && order.size() < 3; i++, widget = widget->nextInFocusChain()) {
    // The chain also holds widgets that the Tab key passes over, such as the labels; they are
    // skipped.
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    // The buttons are reported under the name of their box, and a name equal to the last one is
    // not added again, so OK and Cancel make one entry whichever of them comes first.
    QString name = widget->parentWidget() == online.ui->button_box ? "button_box" : widget->objectName();
    if (order.isEmpty() || order.back() != name) order << name;
  }
  EXPECT_EQ(order, QStringList({"url", "api_key", "button_box"}));
  online.hide();

  RouteInstructionsDialog instructions(nullptr);
  EXPECT_EQ(instructions.windowTitle(), "Route Instructions");
  EXPECT_EQ(instructions.size(), QSize(800, 400));
  EXPECT_EQ(instructions.findChildren<QDialogButtonBox*>().size(), 0);
  instructions.show();
  Settle();
  instructions.resize(300, 200);
  Settle();
  // The text field keeps its width of 721 although the dialog is now just 300 wide: it is placed
  // by fixed coordinates and does not follow the dialog's size.
  EXPECT_EQ(instructions.ui->text->geometry(), QRect(20, 20, 721, 361));
  EXPECT_FALSE(instructions.ui->text->isReadOnly());
  instructions.hide();
}
