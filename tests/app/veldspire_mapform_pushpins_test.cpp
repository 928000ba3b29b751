// The place dialog of a right click on the sample town: what it tells of
// the point, and adding, editing, cutting and deleting pushpins; the custom
// route profile edited, kept across runs, saved and loaded.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_stream.h"
#include "enginestring.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "mainwindow.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "routedialog.h"
#include "routeprofiledialog.h"
#include "support/veldspire_command_tool.h"
#include "ui_mainwindow.h"
#include "ui_routedialog.h"
#include "ui_routeprofiledialog.h"
#include "veldspire_town_view_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Drives the main window on the sample town as a user would and checks what comes of it in the
// view, the engine, the menus and the settings. Dialogs are answered by a handler given to a
// TModalAnswerer, which must be in place before the click or menu action that opens the dialog.
// The pushpin tests centre the view on one building, click there and read the pins back from the
// engine by layer. The route profile tests compare the window's profile with the stored settings
// and the saved file.
class MapFormPushpinTest : public TownViewTest {
 protected:
  Framework& Engine() const { return *m_form->GetFramework(); }
  // Shows the building at 5 King Street large in the middle of the view
  // and returns it.
  std::unique_ptr<MapObject> ShowBuilding() {
    Address address;
    address.Building = String("5");
    address.Street = String("King Street");
    address.Locality = String("Wrenmouth");
    std::vector<std::unique_ptr<MapObject>> objects;
    EXPECT_EQ(Engine().FindAddress(objects, 1, address, false), KErrorNone);
    // Null tells the caller that the address was not found; each test asserts on it before using
    // the building.
    if (objects.empty()) return nullptr;
    const PointFP center = objects[0]->Center();
    Engine().SetScaleDenominator(2000);
    Engine().SetViewCenter(center.x, center.y, CoordType::Map);
    Settle();
    return std::move(objects[0]);
  }
  PointFP DisplayPointOf(const PointFP& map) const {
    Result result;
    // The result is in device pixels. Mouse events need it divided by the device pixel ratio,
    // while reads from the map image use it as it is.
    return Engine().ConvertPoint(result, map, CoordType::Map, CoordType::Display);
  }
  // A right click at a point of the map (map units) whose place dialog is
  // handled by `handler`.
  void RightClick(TModalAnswerer& answerer, const PointFP& map, std::function<void(RouteDialog&)> handler) {
    int shown = 0;
    // Installed before the click, since the dialog is answered while it is open. A dialog of
    // another type makes the reference cast throw std::bad_cast.
    answerer.SetDialogHandler([&](QDialog& dialog) {
      shown++;
      handler(dynamic_cast<RouteDialog&>(dialog));
    });
    const PointFP display = DisplayPointOf(map);
    const double ratio = m_form->DevicePixelRatio();
    // Qt takes the click in logical pixels: with a ratio of 2 the display point (801, 600) becomes
    // (400, 300). Cutting off the fraction can move the clicked place slightly away from the point
    // asked for.
    QTest::mouseClick(m_form, Qt::RightButton, {}, QPoint(int(display.x / ratio), int(display.y / ratio)));
    Settle();
    // Without this check a click that opened nothing would pass, as the handler's own expectations
    // would not run.
    EXPECT_EQ(shown, 1);
  }
  std::vector<std::unique_ptr<MapObject>> Pushpins() const {
    std::vector<std::unique_ptr<MapObject>> objects;
    FindParam param;
    // Searching by layer leaves out other added data, so the size of the result is the number of
    // pushpins.
    param.Layers = String("pushpin");
    param.TimeOut = 0;
    Engine().Find(objects, param);
    return objects;
  }
  static std::string Attribute(const MapObject& object, const char* key) {
    return object.StringAttributes().Attribute(String(key)).CreateUtf8String();
  }
  // Fills the dialog as a user adding a pushpin does and accepts it.
  static void AddPushpin(RouteDialog& dialog, const QString& name, const char* color, uint16_t glyph) {
    dialog.ui->addPushPin->click();
    dialog.ui->pushPinName->setText(name);
    dialog.ui->pushPinDesc->setPlainText("desc of " + name);
    dialog.ColorText = color;
    dialog.PopulateGlyphList();
    // Row 0 stands for no glyph and the others are counted from 0xE002, so 0xE004 gives row 2 and
    // 0xE010 row 14. The list has to be filled before the row is set.
    dialog.ui->pushPinGlyph->setCurrentRow(glyph == 0 ? 0 : glyph - 0xE002);
    dialog.accept();
  }
  // With VELDSPIRE_APP_SHOTS set, a picture of the widget into that folder
  // for looking at.
  static void SaveShot(QWidget& widget, const char* name) {
    const QString folder = qEnvironmentVariable("VELDSPIRE_APP_SHOTS");
    if (folder.isEmpty()) return;
    widget.repaint();
    Settle(100);
    widget.grab().save(folder + "/" + name);
  }
};

TEST_F(MapFormPushpinTest, RightClickOnABuildingTellsWhatIsThere) {
  const std::unique_ptr<MapObject> building = ShowBuilding();
  ASSERT_TRUE(building);
  TModalAnswerer answerer;
  QString text;
  QString name;
  RightClick(answerer, building->Center(), [&](RouteDialog& dialog) {
    text = dialog.ui->address->toPlainText();
    name = dialog.ui->pushPinName->text();
    EXPECT_TRUE(dialog.ui->setStartOfRoute->isChecked());
    EXPECT_TRUE(dialog.ui->cutPushPin->isHidden());
    EXPECT_EQ(dialog.ui->addPushPin->text(), "Add pushpin");
    EXPECT_FALSE(dialog.ui->pushPinName->isEnabled());
    SaveShot(dialog, "place_dialog.png");
    dialog.reject();
  });
  EXPECT_NE(text.indexOf("King Street"), -1) << text.toStdString();
  EXPECT_TRUE(name.startsWith("5")) << name.toStdString();
  EXPECT_NE(name.indexOf("King Street"), -1) << name.toStdString();
  // The position in degrees, the labelled address and the grid reference.
  EXPECT_TRUE(text.contains(QRegularExpression(R"(\(\d+\.\d+[EW],\d+\.\d+[NS]\))"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(R"(\[.*King Street.*\])"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("Ordnance Survey of Great Britain grid reference: [A-Z]{2}")))
      << text.toStdString();

  // The altitude only where the maps have heights.
  Result result;
  const PointFP point = building->CenterInDegrees(result);
  Result heightResult;
  // The engine is asked about the same point in degrees, so the test holds for maps with and
  // without heights. The set has one point, whose x and y are read straight from the PointFP.
  const std::vector<double> heights =
      Engine().Heights(heightResult, CoordSet(&point.x, &point.y, sizeof(PointFP), 1), CoordType::Degree);
  EXPECT_EQ(text.contains("(altitude = "), heightResult == KErrorNone) << text.toStdString();
  // Nothing was chosen: no pushpin, nothing unsaved.
  EXPECT_TRUE(Pushpins().empty());
  EXPECT_FALSE(m_form->UnsavedData());

  // Nearby objects: the building itself among them, no unnamed outline or
  // map extent.
  // (The text field keeps each "\r\n" as one line break.)
  const qsizetype nearby = text.indexOf("\n\nNearby objects:\n");
  ASSERT_NE(nearby, -1) << text.toStdString();
  const QStringList lines = text.mid(nearby).split("\n", Qt::SkipEmptyParts);
  EXPECT_TRUE(lines.contains(QString::fromStdString(building->VerboseDescription()))) << text.toStdString();
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("outline") || line.contains("map-extent")) << line.toStdString();
  }
  // An outline round the point is listed when it has a name, and left out
  // when it has none.
  const PointFP center = building->Center();
  // Both circles have a radius of 50 metres round the clicked point, so the label alone can make
  // the difference.
  for (const char* label : {"", "Wren Shire"}) {
    uint64_t id = 0;
    ASSERT_EQ(Engine().InsertCircleMapObject(m_form->WritableMapHandle(), String("outline"), center.x, center.y,
                                             CoordType::Map, 50, CoordType::MapMeter, String(label), FeatureInfo(), id,
                                             false),
              KErrorNone);
  }
  RightClick(answerer, center, [&](RouteDialog& dialog) {
    text = dialog.ui->address->toPlainText();
    dialog.reject();
  });
  // One mention for two outlines shows that the nameless one was left out; the next check shows
  // that the named one is listed.
  EXPECT_EQ(text.count("layer=outline"), 1) << text.toStdString();
  EXPECT_NE(text.indexOf("Wren Shire, layer=outline"), -1) << text.toStdString();
}

TEST_F(MapFormPushpinTest, PushpinIsAddedEditedAndCut) {
  const std::unique_ptr<MapObject> building = ShowBuilding();
  ASSERT_TRUE(building);
  Ui_MainWindow& menus = m_window->Ui();
  EXPECT_FALSE(menus.actionDelete_Pushpins->isEnabled());
  EXPECT_FALSE(menus.actionSave_Added_Data_as_VDMS->isEnabled());
  TModalAnswerer answerer;
  const PointFP clicked = building->Center();
  RightClick(answerer, clicked, [](RouteDialog& dialog) { AddPushpin(dialog, "Home", "#1020F0", 0xE010); });

  std::vector<std::unique_ptr<MapObject>> pins = Pushpins();
  ASSERT_EQ(pins.size(), 1u);
  const MapObject& pin = *pins[0];
  EXPECT_EQ(pin.Type(), MapObjectType::Point);
  EXPECT_EQ(pin.FeatureInfo().RawValue(), 2048u);
  EXPECT_EQ(pin.Label().CreateUtf8String(), "Home");
  EXPECT_EQ(Attribute(pin, "desc"), "desc of Home");
  EXPECT_EQ(Attribute(pin, "_color"), "#1020F0");
  EXPECT_EQ(Attribute(pin, "_iconText"), "\xEE\x80\x90");
  // The id and the box are copied because pin refers into the vector that later searches replace.
  const uint64_t id = pin.Id();
  const Rect box = pin.CBox();
  // The click was cut to a whole pixel, so the pin may lie a little off the building's centre; up
  // to 32 map units are allowed.
  EXPECT_LE(std::abs(box.minX - clicked.x), 32);
  EXPECT_LE(std::abs(box.minY - clicked.y), 32);
  EXPECT_TRUE(m_form->UnsavedData());
  EXPECT_TRUE(menus.actionDelete_Pushpins->isEnabled());
  EXPECT_TRUE(menus.actionSave_Added_Data_as_VDMS->isEnabled());

  // The pin is drawn with its glyph in its colour round the point.
  m_form->repaint();
  Settle(50);
  m_form->repaint();
  const QImage image = m_form->MapImage()->convertToFormat(QImage::Format_RGB32);
  const PointFP at = DisplayPointOf(clicked);
  int ofPinColor = 0;
  // A square of 41 by 41 pixels, which lies inside the image because the view is centred on the
  // building.
  for (int y = int(at.y) - 20; y <= int(at.y) + 20; y++)
    for (int x = int(at.x) - 20; x <= int(at.x) + 20; x++) {
      const QRgb pixel = image.pixel(x, y);
      // Each channel may be off by up to 11: red 5 to 27, green 21 to 43 and blue 229 to 251 match
      // #1020F0. The truth value adds 0 or 1, and the loose bound below does not tie the test to
      // the glyph's exact shape.
      ofPinColor += std::abs(qRed(pixel) - 0x10) < 12 && std::abs(qGreen(pixel) - 0x20) < 12 &&
                    std::abs(qBlue(pixel) - 0xF0) < 12;
    }
  EXPECT_GT(ofPinColor, 40);
  SaveShot(*m_form, "pushpin_view.png");

  // A right click on it edits it: same id and place, new name.
  RightClick(answerer, clicked, [](RouteDialog& dialog) {
    Ui_RouteDialog& u = *dialog.ui;
    EXPECT_EQ(u.addPushPin->text(), "Edit pushpin");
    EXPECT_TRUE(u.addPushPin->isChecked());
    EXPECT_FALSE(u.cutPushPin->isHidden());
    EXPECT_TRUE(u.pushPinName->isEnabled());
    EXPECT_EQ(u.pushPinName->text(), "Home");
    EXPECT_EQ(u.pushPinDesc->toPlainText(), "desc of Home");
    EXPECT_EQ(dialog.ColorText, "#1020F0");
    EXPECT_EQ(dialog.GlyphCode, 0xE010);
    // The next line uses the item, so a null one must end the handler. The assertion returns from
    // the lambda alone, not from the test.
    ASSERT_TRUE(u.pushPinGlyph->currentItem());
    EXPECT_EQ(u.pushPinGlyph->currentItem()->type(), 0xE010);
    SaveShot(dialog, "edit_pushpin_dialog.png");
    u.pushPinName->setText("Cottage");
    u.pushPinDesc->clear();
    dialog.accept();
  });
  pins = Pushpins();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0]->Id(), id);
  EXPECT_EQ(pins[0]->CBox(), box);
  EXPECT_EQ(pins[0]->Label().CreateUtf8String(), "Cottage");
  EXPECT_EQ(Attribute(*pins[0], "desc"), "");
  EXPECT_EQ(Attribute(*pins[0], "_iconText"), "\xEE\x80\x90");

  // Cutting it deletes it and leaves unsaved data.
  m_form->SetUnsavedData(false);
  RightClick(answerer, clicked, [](RouteDialog& dialog) {
    dialog.ui->cutPushPin->click();
    dialog.accept();
  });
  EXPECT_TRUE(Pushpins().empty());
  EXPECT_TRUE(m_form->UnsavedData());
  EXPECT_FALSE(menus.actionDelete_Pushpins->isEnabled());

  // A new pushpin without a glyph carries none; the colour and glyph last
  // chosen are offered for the next one.
  RightClick(answerer, clicked, [](RouteDialog& dialog) {
    // Read before AddPushpin overwrites the colour. The pin they were chosen for has been cut, so
    // they are remembered apart from it.
    EXPECT_EQ(dialog.ColorText, "#1020F0");
    EXPECT_EQ(dialog.GlyphCode, 0xE010);
    AddPushpin(dialog, "Plain", "#00FF00", 0);
  });
  pins = Pushpins();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_NE(pins[0]->Id(), id);
  EXPECT_EQ(Attribute(*pins[0], "_iconText"), "");
  EXPECT_EQ(Attribute(*pins[0], "_color"), "#00FF00");
}

TEST_F(MapFormPushpinTest, DeletePushpinsEmptiesThePushpinLayerOnly) {
  const std::unique_ptr<MapObject> building = ShowBuilding();
  ASSERT_TRUE(building);
  const PointFP center = building->Center();
  TModalAnswerer answerer;
  // The second pin is put 3200 map units along x, because a right click on the first one would
  // open it for editing and leave one pin instead of two.
  for (int i = 0; i < 2; i++)
    RightClick(answerer, PointFP(center.x + i * 3200, center.y),
               [i](RouteDialog& dialog) { AddPushpin(dialog, "pin", "#000000", i == 0 ? 0xE004 : 0xE010); });
  ASSERT_EQ(Pushpins().size(), 2u);
  SaveShot(*m_form, "two_pushpins.png");
  // Another object of the added data stays.
  uint64_t lineId = 0;
  ASSERT_EQ(Engine().InsertPointMapObject(m_form->WritableMapHandle(), String("note"), center.x, center.y,
                                          CoordType::Map, String("kept"), FeatureInfo(), lineId, false),
            KErrorNone);
  m_form->SetUnsavedData(false);
  QAction& deletePushpins = *m_window->Ui().actionDelete_Pushpins;
  ASSERT_TRUE(deletePushpins.isEnabled());
  deletePushpins.trigger();
  EXPECT_TRUE(Pushpins().empty());
  EXPECT_FALSE(deletePushpins.isEnabled());
  EXPECT_TRUE(m_form->HasWritableData());
  // Emptying the layer leaves the flag clear, whereas cutting a pin in the place dialog sets it.
  EXPECT_FALSE(m_form->UnsavedData());
  Result result;
  EXPECT_TRUE(Engine().LoadMapObject(result, m_form->WritableMapHandle(), lineId));
}

// Answers the profile editor and the file dialogs for the tests below. The handlers are returned
// as functions and run later, when a menu action opens the dialog, so they hold copies of their
// arguments.
class CustomRouteProfileTest : public TownViewTest {
 protected:
  // Answers the route profile editor: the motorway's speed set, accepted.
  static std::function<void(QDialog&)> SetMotorwaySpeed(int speed) {
    return [speed](QDialog& dialog) {
      auto& editor = dynamic_cast<RouteProfileDialog&>(dialog);
      // Row 0 of the road types goes with Speed[0] of the profile, which the restart test relies
      // on.
      editor.ui->roadTypeList->setCurrentRow(0);
      editor.ui->speedSlider->setValue(speed);
      editor.accept();
    };
  }
  static std::function<void(QDialog&)> ChooseFile(const QString& path) {
    return [path](QDialog& dialog) {
      auto* files = qobject_cast<QFileDialog*>(&dialog);
      if (!files) {
        // Another kind of dialog is turned down, so that it does not stay open and block the test.
        dialog.reject();
        return;
      }
      files->setDirectory(QFileInfo(path).absolutePath());
      files->selectFile(QFileInfo(path).fileName());
      // QFileDialog makes accept protected while QDialog has it public. The call is virtual, so
      // the file dialog's own version still runs.
      static_cast<QDialog*>(files)->accept();
    };
  }
  static std::vector<uint8_t> Xml(const RouteProfile& profile) {
    MemoryOutputStream stream;
    EXPECT_EQ(profile.WriteAsXml(stream), KErrorNone);
    return stream.Bytes();
  }
};

TEST_F(CustomRouteProfileTest, EditedProfileSurvivesARestart) {
  TModalAnswerer answerer;
  const RouteProfile before = m_window->CustomRouteProfile();
  answerer.SetDialogHandler([](QDialog& dialog) { dialog.reject(); });
  m_window->Ui().actionEdit_Custom_Route_Profile->trigger();
  EXPECT_EQ(m_window->CustomRouteProfile(), before);
  EXPECT_FALSE(QSettings().contains("customRouteProfile"));

  answerer.SetDialogHandler(SetMotorwaySpeed(123));
  m_window->Ui().actionEdit_Custom_Route_Profile->trigger();
  RouteProfile expected = before;
  // Comparing whole profiles also shows that the other values were left alone.
  expected.Speed[0] = 123;
  EXPECT_EQ(m_window->CustomRouteProfile(), expected);
  EXPECT_TRUE(QSettings().value("customRouteProfile").toString().startsWith("<"));

  // The old window goes first. Assigning the new one directly would build it while the old one
  // still existed, which is no restart.
  m_window.reset();
  m_window = std::make_unique<MainWindow>(QStringList({"zure", "-x"}), nullptr);
  // The new window has had no edit, so the speed of 123 must come from what was stored.
  EXPECT_EQ(m_window->CustomRouteProfile(), expected);
}

TEST_F(CustomRouteProfileTest, SavedProfileIsValidXmlAndLoadsBack) {
  TModalAnswerer answerer;
  answerer.SetDialogHandler(SetMotorwaySpeed(99));
  m_window->Ui().actionEdit_Custom_Route_Profile->trigger();
  const RouteProfile saved = m_window->CustomRouteProfile();

  const QString path = m_folder.filePath("mine.vdprofile");
  // The name is given without an extension and the file is looked for with one, so the save has to
  // add it.
  answerer.SetDialogHandler(ChooseFile(m_folder.filePath("mine")));
  m_window->Ui().actionSave_Custom_Route_Profile->trigger();
  ASSERT_TRUE(QFile::exists(path));
  VELDSPIRE_REQUIRE_TOOL("xmllint");
  // For a well-formed file xmllint prints nothing, and echo runs only if it succeeded, so a
  // message or a failure changes the expected text.
  EXPECT_EQ(VeldspireTest::CommandOutput("xmllint --noout '" + path.toStdString() + "' 2>&1 && echo valid"), "valid\n");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Xml(saved));

  // Another edit, then the file loaded back.
  answerer.SetDialogHandler(SetMotorwaySpeed(45));
  m_window->Ui().actionEdit_Custom_Route_Profile->trigger();
  // The speed is now 45 and not 99; without a difference the load could not be told from doing
  // nothing.
  ASSERT_NE(m_window->CustomRouteProfile(), saved);
  answerer.SetDialogHandler(ChooseFile(path));
  m_window->Ui().actionLoad_Custom_Route_Profile->trigger();
  EXPECT_EQ(m_window->CustomRouteProfile(), saved);
  EXPECT_TRUE(answerer.Boxes().empty());
  const QString stored = QSettings().value("customRouteProfile").toString();
  EXPECT_EQ(stored.toUtf8(), bytes);

  // A damaged file is reported and changes nothing.
  const QString damaged = m_folder.filePath("damaged.vdprofile");
  QFile broken(damaged);
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // Half of the document lacks the closing root tag and is therefore not well-formed XML.
  broken.write(bytes.left(bytes.size() / 2));
  broken.close();
  answerer.SetDialogHandler(ChooseFile(damaged));
  m_window->Ui().actionLoad_Custom_Route_Profile->trigger();
  // The boxes add up through the test. There were none after the good load, so this one belongs to
  // the damaged file.
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Veldspire error");
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("could not load route profile: "))
      << answerer.Boxes()[0].text.toStdString();
  EXPECT_TRUE(answerer.Boxes()[0].text.contains(QRegularExpression(R"(\(error code \d+\)|: )")));
  EXPECT_EQ(m_window->CustomRouteProfile(), saved);
  EXPECT_EQ(QSettings().value("customRouteProfile").toString(), stored);

  // Cancelled dialogs do nothing.
  answerer.SetDialogHandler([](QDialog& dialog) { dialog.reject(); });
  m_window->Ui().actionSave_Custom_Route_Profile->trigger();
  m_window->Ui().actionLoad_Custom_Route_Profile->trigger();
  EXPECT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(m_window->CustomRouteProfile(), saved);
}
