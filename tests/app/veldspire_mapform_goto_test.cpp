// Going to typed coordinates and grid references, setting the scale and
// choosing layers in a map view of the sample town; the texts of angles,
// areas and lengths.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <cmath>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_uk_grid.h"
#include "graphics/veldspire_bitmap.h"
#include "layerdialog.h"
#include "locationdialog.h"
#include "mainwindow.h"
#include "mapdata/veldspire_map_object.h"
#include "mapform.h"
#include "scaledialog.h"
#include "support/veldspire_stream_fixtures.h"
#include "ui_layerdialog.h"
#include "ui_locationdialog.h"
#include "ui_mainwindow.h"
#include "ui_scaledialog.h"
#include "vdm1/veldspire_vdm1_writer.h"
#include "veldspire_town_view_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Each number further right weighs a sixtieth of the one before: "0 7 39 W" is 7/60 + 39/3600 =
// 0.1275, made negative by the W, and a fourth number counts in 1/216000 of a degree. "-0 7 39"
// needs its sign taken from the text, since a first number of -0 equals 0. The hemisphere letter
// may stand before or after the numbers. Text that is no angle, such as "12abc", gives 0, as empty
// text does, so callers can't tell either from a true zero.
TEST(MapFormTextTest, DegreesReadsAnglesWithMinutesSecondsAndHemispheres) {
  const struct {
    const char* text;
    double degrees;
  } cases[] = {{"51 30 N", 51.5},
               {"0 7 39 W", -0.1275},
               {"-0 7 39", -0.1275},
               {"-1 30", -1.5},
               {"51.5°", 51.5},
               {"12abc", 0},
               {"51 30 S", -51.5},
               {"", 0},
               {"N 51", 51},
               {"  2\t15 E ", 2.25},
               {"1 2 3 4", 1 + 2 / 60.0 + 3 / 3600.0 + 4 / 216000.0}};
  for (const auto& c : cases) EXPECT_NEAR(Degrees(String(c.text)), c.degrees, 1e-12) << c.text;
}

// Input is in square metres and metres. An area wins over a length, so 50000 with 200 gives only
// "5.00 ha", and two zeros give an empty text. The larger unit starts above its threshold: 1000 m
// stays in metres while 1500 m becomes 1.50 km. 641 acres are 641/640 = 1.0016 square miles,
// printed as 1.00.
TEST(MapFormTextTest, AreaOrLengthStringChoosesTheUnit) {
  const struct {
    double area;
    double length;
    bool metric;
    const char* text;
  } cases[] = {{0, 0, true, ""},
               {0, 1500, true, "length = 1.50 km"},
               {0, 1000, false, "length = 1093.61 yards"},
               {50000, 200, true, "area = 5.00 ha"},
               {641 * 4046.856422, 0, false, "area = 1.00 sq mi"},
               {0, 1000, true, "length = 1000.00 m"},
               {2500000, 0, true, "area = 2.50 sq km"},
               {4046.856422, 0, false, "area = 1.00 acres"},
               {0, 1609.344 * 2, false, "length = 2.00 mi"}};
  for (const auto& c : cases)
    EXPECT_EQ(AreaOrLengthString(c.area, c.length, c.metric).CreateUtf8String(), c.text) << c.area << " " << c.length;
}

// Adds nothing to the town fixture, but gives these tests a suite name of their own to be listed
// and filtered by.
class MapFormGoToTest : public TownViewTest {};

TEST_F(MapFormGoToTest, GoToEastOfTheMapCentresOnItsEdgeAndKeepsOneMarker) {
  TModalAnswerer answerer;
  Framework& framework = *m_form->GetFramework();
  RectFP extent;
  ASSERT_EQ(framework.GetMapExtent(extent, CoordType::Degree), KErrorNone);
  const double latitude = (extent.minY + extent.maxY) / 2;
  // A whole degree past the edge, far more than the tolerances below, so a position that was not
  // clamped would fail them.
  m_form->GoToLocation(extent.maxX + 1, latitude);
  // The marker stands on the eastern edge at that latitude, and the view
  // goes as far east as the pan limit (the maps' extent) lets it: its
  // centre at that latitude, its eastern side on the edge.
  std::vector<std::unique_ptr<MapObject>> found = Found(*m_form);
  ASSERT_EQ(found.size(), 1u);
  Result result;
  const PointFP marker = found[0]->CenterInDegrees(result);
  EXPECT_NEAR(marker.x, extent.maxX, 1e-5);
  EXPECT_NEAR(marker.y, latitude, 1e-5);
  RectFP view;
  ASSERT_EQ(framework.GetView(view, CoordType::Degree), KErrorNone);
  // Looser than the marker's check: 1e-3 degrees of longitude are about 69 m at latitude 51.85,
  // while 1e-5 degrees are about a metre or less.
  EXPECT_NEAR(view.maxX, extent.maxX, 1e-3);
  EXPECT_NEAR((view.minY + view.maxY) / 2, latitude, 1e-6);
  EXPECT_NEAR(framework.ScaleDenominator(), 25000, 1e-6);
  // Kept to show below that the second go-to reuses the marker's id instead of adding another
  // object.
  const uint64_t first = m_form->FoundObjectId();
  EXPECT_NE(first, 0u);
  double x = 0, y = 0;
  ViewCenter(*m_form, x, y);

  // Typed through the dialog: the fields hold the view's centre, and a
  // second go-to replaces the marker.
  std::vector<QString> preset;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& location = dynamic_cast<LocationDialog&>(dialog);
    // Read before the fields are overwritten, as these are the values the dialog opened with.
    preset = {location.ui->longitude->text(), location.ui->latitude->text()};
    // 2 + 6/60 west is -2.1 and 51 + 51/60 north is 51.85, the position checked after the dialog
    // closes.
    location.ui->longitude->setText("2 6 W");
    location.ui->latitude->setText("51 51 N");
    location.accept();
  });
  m_form->GoToLocation();
  // Also proves that the dialog opened and the handler ran; the indexing below depends on it.
  ASSERT_EQ(preset.size(), 2u);
  EXPECT_NEAR(preset[0].toDouble(), (view.minX + view.maxX) / 2, 1e-4);
  EXPECT_NEAR(preset[1].toDouble(), latitude, 1e-4);
  ViewCenter(*m_form, x, y);
  EXPECT_NEAR(x, -2.1, 1e-6);
  EXPECT_NEAR(y, 51.85, 1e-6);
  found = Found(*m_form);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->Id(), first);
  EXPECT_NEAR(found[0]->CenterInDegrees(result).x, -2.1, 1e-5);
  EXPECT_FALSE(m_window->Ui().actionFind_Next->isEnabled());
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapFormGoToTest, GridReferenceShowsTheCentreAndGoesThere) {
  TModalAnswerer answerer;
  EXPECT_TRUE(m_form->MapIncludesGreatBritain());
  EXPECT_TRUE(m_window->Ui().actionGo_to_Ordnance_Survey_grid_reference->isEnabled());
  double x0 = 0, y0 = 0;
  ViewCenter(*m_form, x0, y0);

  QString shown;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& location = dynamic_cast<LocationDialog&>(dialog);
    // The location dialog serves both go-to commands: here its longitude field holds the whole
    // grid reference, and the latitude field and label are hidden.
    shown = location.ui->longitude->text();
    EXPECT_EQ(location.windowTitle(), "Go to Grid Reference");
    EXPECT_EQ(location.ui->long_label->text(), "grid reference");
    // isHidden tells whether the widget itself was hidden, whereas !isVisible would also hold
    // while its dialog is not on screen.
    EXPECT_TRUE(location.ui->latitude->isHidden());
    EXPECT_TRUE(location.ui->lat_label->isHidden());
    location.accept();
  });
  m_form->GoToOrdnanceSurveyGridRef();
  EXPECT_EQ(shown.toStdString(), UKGridReferenceFromDegrees(PointFP(x0, y0), 3).CreateUtf8String());
  // Two empty texts would pass the comparison above.
  EXPECT_FALSE(shown.isEmpty());
  double x1 = 0, y1 = 0;
  ViewCenter(*m_form, x1, y1);
  // A grid reference names a square, not an exact point, so accepting the preset unchanged may
  // still move the view a little.
  EXPECT_LT(m_form->GetFramework()->DistanceInMeters(x0, y0, x1, y1, CoordType::Degree), 100);
  EXPECT_EQ(Found(*m_form).size(), 1u);

  // An invalid reference does nothing.
  const uint64_t marker = m_form->FoundObjectId();
  answerer.SetDialogHandler([&](QDialog& dialog) {
    // Shaped like a reference, but XZ is no square of the British grid.
    dynamic_cast<LocationDialog&>(dialog).ui->longitude->setText("XZ 123 456");
    dialog.accept();
  });
  m_form->GoToOrdnanceSurveyGridRef();
  double x2 = 0, y2 = 0;
  ViewCenter(*m_form, x2, y2);
  // Compared with the centre after the first go-to, which may differ slightly from the one at the
  // start.
  EXPECT_NEAR(x2, x1, 1e-9);
  EXPECT_NEAR(y2, y1, 1e-9);
  EXPECT_NEAR(m_form->GetFramework()->ScaleDenominator(), 25000, 1e-6);
  EXPECT_EQ(m_form->FoundObjectId(), marker);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapFormGoToTest, MapTouchingGreatBritainOnlyAtLongitude4DoesNotIncludeIt) {
  TModalAnswerer answerer;
  // Maps east of the box: one touching its edge, one reaching a little
  // over it.
  for (const double west : {4.0, 3.99}) {
    VeldspireTest::Vdm1Writer writer = VeldspireTest::SimpleVdm1Writer({"land"});
    // The box in degrees: west, south, east, north. The second map thus covers 3.99 to 5 east and
    // 50 to 51 north.
    writer.global->degrees[0] = west;
    writer.global->degrees[1] = 50;
    writer.global->degrees[2] = 5;
    writer.global->degrees[3] = 51;
    // Gives east4.vdm1 and east3.99.vdm1, so the second round doesn't overwrite a file whose view
    // may still be open.
    const QString path = m_folder.filePath(QString("east%1.vdm1").arg(west));
    const VeldspireTest::Vdm1File file = writer.Write();
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.bytes.data()), qint64(file.bytes.size()));
    // Closing flushes QFile's buffer; the map opened next must find the file complete.
    out.close();
    MapForm* form = Open(path);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->MapIncludesGreatBritain(), west < 4) << west;
    // The action is enabled for the town, so the round at 4.0 also shows that opening another map
    // updates it.
    EXPECT_EQ(m_window->Ui().actionGo_to_Ordnance_Survey_grid_reference->isEnabled(), west < 4) << west;
  }
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(MapFormGoToTest, SetScaleGivesTheScaleInView) {
  TModalAnswerer answerer;
  QString preset;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& scale = dynamic_cast<ScaleDialog&>(dialog);
    preset = scale.ui->scale->text();
    scale.ui->scale->setText("25000");
    scale.accept();
  });
  const double before = m_form->GetFramework()->ScaleDenominatorInView();
  m_form->SetScale();
  // The field shows whole numbers with the fraction cut off, not rounded: 12345.9 would read
  // 12345.
  EXPECT_EQ(preset, QString::number(int64_t(before)));
  EXPECT_NEAR(m_form->GetFramework()->ScaleDenominatorInView(), 25000, 1);

  // Cancelled: nothing changes.
  answerer.SetDialogHandler([](QDialog& dialog) {
    // The text is changed before the dialog is rejected, so the check below fails if a cancelled
    // entry is applied.
    dynamic_cast<ScaleDialog&>(dialog).ui->scale->setText("5000");
    dialog.reject();
  });
  m_form->SetScale();
  EXPECT_NEAR(m_form->GetFramework()->ScaleDenominatorInView(), 25000, 1);
}

TEST_F(MapFormGoToTest, LayerDialogListsSortedNamesAndSwitchesLayers) {
  TModalAnswerer answerer;
  Framework& framework = *m_form->GetFramework();
  // Inside the town hall, away from its label: 100 m west and 50 m north
  // of the town centre, shown at 1:2500.
  const double longitude = -2.1 - 100 / (111320.0 * std::cos(51.85 * M_PI / 180));
  const double latitude = 51.85 + 50 / 110574.0;
  framework.SetScaleDenominator(2500);
  framework.SetViewCenter(longitude, latitude, CoordType::Degree);
  // The engine's pixel there, as 0xRRGGBBAA.
  auto probe = [&] {
    // ConvertPoint overwrites its arguments, so each probe converts fresh copies of the same
    // position.
    double x = longitude, y = latitude;
    framework.ConvertPoint(x, y, CoordType::Degree, CoordType::Display);
    Result result;
    const BitmapView* bitmap = m_form->MapBitmap(result);
    EXPECT_NE(bitmap, nullptr);
    // ASSERT_NE can't be used in a lambda that returns a value. The 0u keeps the deduced return
    // type the same as that of the return below.
    if (!bitmap) return 0u;
    // The view is centred on this point, which keeps the rounded pixel inside the bitmap.
    const uint8_t* pixel = bitmap->Row(uint32_t(std::lround(y))) + 4 * std::lround(x);
    // The bytes are stored alpha first: FF 10 20 30 becomes 0x302010FF.
    return uint32_t(pixel[3]) << 24 | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0];
  };
  const uint32_t building = probe();
  if (!qEnvironmentVariable("VELDSPIRE_APP_SHOTS").isEmpty()) {
    m_form->repaint();
    m_form->grab().save(qEnvironmentVariable("VELDSPIRE_APP_SHOTS") + "/layers.png");
  }

  QStringList listed;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& layers = dynamic_cast<LayerDialog&>(dialog);
    for (int row = 0; row < layers.ui->list->count(); row++) {
      QListWidgetItem* item = layers.ui->list->item(row);
      listed << item->text();
      // Compared before the building row is unchecked, while the item still has the state the
      // dialog gave it.
      EXPECT_EQ(item->checkState(), framework.LayerIsEnabled(EngineString(item->text())) ? Qt::Checked : Qt::Unchecked);
      if (item->text() == "building") item->setCheckState(Qt::Unchecked);
    }
    layers.accept();
  });
  m_form->ChooseLayers();
  QStringList names;
  for (const String& name : framework.LayerNames()) names << QtString(name);
  // The engine's names are sorted here because the dialog must list them in that order, whatever
  // order LayerNames returns.
  names.sort();
  EXPECT_EQ(listed, names);
  EXPECT_TRUE(listed.contains("building"));
  EXPECT_FALSE(framework.LayerIsEnabled(String("building")));
  EXPECT_TRUE(framework.LayerIsEnabled(String("road/minor")));
  const uint32_t without = probe();
  // The engine's flag alone would not show that the map is drawn anew without the layer; the
  // changed pixel does.
  EXPECT_NE(without, building);

  // Checked again, the building comes back.
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& layers = dynamic_cast<LayerDialog&>(dialog);
    // Taking the first match relies on the dialog still listing a layer that is switched off.
    layers.ui->list->findItems("building", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    layers.accept();
  });
  m_form->ChooseLayers();
  EXPECT_EQ(probe(), building);
}
