// Finding in a map view of the sample town: the find dialog searching as
// the user types, the objects found shown one at a time in layer "found",
// finding by address, and views closed while searches are under way.
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QtTest/QTest>

#include "base/veldspire_file_stream.h"
#include "enginestring.h"
#include "find/veldspire_find_param.h"
#include "findaddressdialog.h"
#include "finddialog.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_map_object_group.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapform.h"
#include "ui_findaddressdialog.h"
#include "ui_finddialog.h"
#include "ui_mainwindow.h"
#include "veldspire_town_view_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

class MapFormFindTest : public TownViewTest {
 protected:
  // The names the dialog's search lists for the text, found synchronously
  // with the dialog's parameters for the current view.
  QStringList GroupedFind(const QString& text, uint16_t method = 55) {
    FindParam param;
    param.MaxObjectCount = 64;
    param.Condition = String("@feature_type notin { 'bou', 'aae', 'aaf', 'aag', 'aah', 'aai', 'aaj', 'plf', 'bsp' }");
    param.StringMatchMethod = StringMatchMethod::FromBits(method);
    param.Merge = true;
    RectFP view;
    m_form->GetFramework()->GetView(view, CoordType::Map);
    param.Location = Geometry(view, CoordType::Map);
    param.Text = EngineString(text);
    std::vector<MapObjectGroup> groups;
    EXPECT_EQ(m_form->GetFramework()->Find(groups, param), KErrorNone);
    QStringList names;
    for (const MapObjectGroup& group : groups) names << QtString(group.Name);
    return names;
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
  static QStringList Listed(FindDialog& dialog) {
    QStringList names;
    for (int row = 0; row < dialog.ui->findList->count(); row++) names << dialog.ui->findList->item(row)->text();
    return names;
  }
  // Waits until the dialog has taken `count` answers in all.
  static bool WaitForAnswers(FindDialog& dialog, uint64_t count) {
    for (int i = 0; i < 500 && dialog.AnswersTaken() < count; i++) Settle(10);
    return dialog.AnswersTaken() >= count;
  }
  // Runs Find, typing the text into the dialog and accepting it once the
  // answer is listed, with the row of that name chosen when given.
  void FindThrough(TModalAnswerer& answerer, const QString& text, const QString& row = QString()) {
    int calls = 0;
    uint64_t typedAt = 0;
    answerer.SetDialogHandler([&](QDialog& dialog) {
      auto& find = dynamic_cast<FindDialog&>(dialog);
      // A text that finds nothing opens the dialog again and again.
      if (++calls > 300) {
        find.reject();
        return;
      }
      if (find.ui->findText->text() != text) {
        find.ui->findText->clear();
        typedAt = find.AnswersTaken();
        QTest::keyClicks(find.ui->findText, text);
        return;
      }
      if (find.AnswersTaken() == typedAt || find.ui->findList->count() == 0) return;
      if (!row.isEmpty()) {
        const QList<QListWidgetItem*> items = find.ui->findList->findItems(row, Qt::MatchExactly);
        if (items.isEmpty()) {
          ADD_FAILURE() << "no row " << row.toStdString();
          find.reject();
          return;
        }
        find.ui->findList->setCurrentItem(items[0]);
      }
      find.accept();
    });
    m_form->Find();
  }
};

TEST_F(MapFormFindTest, TypingQuicklyListsOnlyTheAnswerToTheLastText) {
  TModalAnswerer answerer;
  FindDialog& dialog = m_form->GetFindDialog();
  dialog.Set(*m_form->GetFramework());
  dialog.show();
  const uint64_t first = dialog.RequestSerial();
  // Three requests before any answer can be taken.
  for (const char* text : {"Sta", "Stat", "Station"}) dialog.ui->findText->setText(text);
  EXPECT_EQ(dialog.RequestSerial(), first + 3);
  ASSERT_TRUE(WaitForAnswers(dialog, 1));
  Settle(200);
  EXPECT_EQ(dialog.AnswersTaken(), 1u);
  const QStringList expected = GroupedFind("Station");
  EXPECT_GT(expected.size(), 3);
  EXPECT_TRUE(expected.contains("Station Road"));
  EXPECT_EQ(Listed(dialog), expected);
  SaveShot(dialog, "find_dialog.png");

  // An answer that comes after a later request was made is dropped unseen.
  const uint64_t dropped = dialog.AnswersDropped();
  std::vector<MapObjectGroup> stale;
  stale.emplace_back(String("stale"), nullptr);
  dialog.TakeAnswer(dialog.RequestSerial() - 1, std::move(stale));
  EXPECT_EQ(dialog.AnswersDropped(), dropped + 1);
  EXPECT_EQ(Listed(dialog), expected);

  // Clearing the field empties the list at once; an answer still on its
  // way is dropped.
  QTest::keyClick(dialog.ui->findText, 'x');
  dialog.ui->findText->clear();
  EXPECT_EQ(dialog.ui->findList->count(), 0);
  Settle(300);
  EXPECT_EQ(dialog.ui->findList->count(), 0);
  EXPECT_EQ(dialog.AnswersTaken(), 1u);

  // The options search again for the same text: "Symbols" keeps the
  // apostrophe from being skipped, "Fuzzy match" uses the engine's fuzzy
  // method.
  dialog.ui->findText->setText("St Aldhelms");
  ASSERT_TRUE(WaitForAnswers(dialog, 2));
  EXPECT_TRUE(Listed(dialog).contains("St Aldhelm's Church"));
  uint64_t serial = dialog.RequestSerial();
  dialog.ui->symbols->setChecked(true);
  EXPECT_EQ(dialog.RequestSerial(), serial + 1);
  ASSERT_TRUE(WaitForAnswers(dialog, 3));
  EXPECT_EQ(Listed(dialog), GroupedFind("St Aldhelms", 53));
  EXPECT_FALSE(Listed(dialog).contains("St Aldhelm's Church"));
  serial = dialog.RequestSerial();
  dialog.ui->fuzzyMatch->setChecked(true);
  EXPECT_EQ(dialog.RequestSerial(), serial + 1);
  ASSERT_TRUE(WaitForAnswers(dialog, 4));
  EXPECT_EQ(Listed(dialog), GroupedFind("St Aldhelms", 60));
  dialog.hide();
}

TEST_F(MapFormFindTest, ArrowKeysMoveBetweenFieldAndListAndChoosingARowDoesNotSearch) {
  TModalAnswerer answerer;
  FindDialog& dialog = m_form->GetFindDialog();
  dialog.Set(*m_form->GetFramework());
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.ui->findText->setFocus();
  Settle();
  // Down with an empty list stays in the field.
  QTest::keyClick(dialog.ui->findText, Qt::Key_Down);
  EXPECT_TRUE(dialog.ui->findText->hasFocus());
  QTest::keyClicks(dialog.ui->findText, "Station");
  ASSERT_TRUE(WaitForAnswers(dialog, 1));
  ASSERT_GT(dialog.ui->findList->count(), 2);
  QTest::keyClick(dialog.ui->findText, Qt::Key_Down);
  EXPECT_TRUE(dialog.ui->findList->hasFocus());
  // Up with nothing selected returns to the field.
  QTest::keyClick(dialog.ui->findList, Qt::Key_Up);
  EXPECT_TRUE(dialog.ui->findText->hasFocus());

  // Choosing a row puts its name in the field without a new search.
  const uint64_t serial = dialog.RequestSerial();
  const QString name = dialog.ui->findList->item(2)->text();
  dialog.ui->findList->setCurrentRow(2);
  EXPECT_EQ(dialog.ui->findText->text(), name);
  EXPECT_EQ(dialog.RequestSerial(), serial);
  // Up in a lower row moves up the list; in the first row to the field.
  dialog.ui->findList->setFocus();
  QTest::keyClick(dialog.ui->findList, Qt::Key_Up);
  EXPECT_TRUE(dialog.ui->findList->hasFocus());
  EXPECT_EQ(dialog.ui->findList->currentRow(), 1);
  QTest::keyClick(dialog.ui->findList, Qt::Key_Up);
  EXPECT_EQ(dialog.ui->findList->currentRow(), 0);
  QTest::keyClick(dialog.ui->findList, Qt::Key_Up);
  EXPECT_TRUE(dialog.ui->findText->hasFocus());

  // With row 2 chosen only its objects are taken, and only once.
  dialog.ui->findList->setCurrentRow(2);
  const size_t inRow = dialog.FoundGroups()[2].MapObjectArray.size();
  EXPECT_EQ(dialog.FoundObjectArray().size(), inRow);
  EXPECT_TRUE(dialog.FoundObjectArray().empty());
  dialog.hide();
}

TEST_F(MapFormFindTest, ObjectsOfTheExcludedFeatureTypesNeverAppear) {
  TModalAnswerer answerer;
  Framework& framework = *m_form->GetFramework();
  // Objects named "Zyx" of each excluded type and of a park, in the view's
  // writable map near the town centre.
  const char* const types[] = {"bou", "aae", "aaf", "aag", "aah", "aai", "aaj", "plf", "bsp", "par"};
  RectFP view;
  framework.GetView(view, CoordType::Degree);
  const double x = (view.minX + view.maxX) / 2, y = (view.minY + view.maxY) / 2;
  for (const char* type : types) {
    Geometry square(RectFP(x, y, x + 0.001, y + 0.001), CoordType::Degree);
    uint64_t id = 0;
    const FeatureType feature = FeatureTypeFromName(String(type));
    ASSERT_NE(feature, KInvalidFeatureType) << type;
    ASSERT_EQ(framework.InsertMapObject(framework.LastMapHandle(), String("test"), square,
                                        String((std::string("Zyx ") + type).c_str()), FeatureInfo(feature), id, false),
              KErrorNone);
  }
  FindDialog& dialog = m_form->GetFindDialog();
  dialog.Set(framework);
  dialog.ui->findText->setText("Zyx");
  ASSERT_TRUE(WaitForAnswers(dialog, 1));
  EXPECT_EQ(Listed(dialog), QStringList({"Zyx par"}));
}

TEST_F(MapFormFindTest, FoundStreetIsHighlightedFiveMetresRoundAndFindNextGoesRound) {
  TModalAnswerer answerer;
  Framework& framework = *m_form->GetFramework();
  FindThrough(answerer, "Station Road", "Station Road");
  ASSERT_EQ(m_form->FoundObjects().size(), 1u);
  // The pieces of the street come back as one line.
  const MapObject& street = *m_form->FoundObjects()[0];
  EXPECT_EQ(street.Type(), MapObjectType::Line);
  std::vector<std::unique_ptr<MapObject>> found = Found(*m_form);
  ASSERT_EQ(found.size(), 1u);
  const MapObject& highlight = *found[0];
  EXPECT_EQ(highlight.Id(), m_form->FoundObjectId());
  EXPECT_EQ(highlight.Type(), MapObjectType::Polygon);
  EXPECT_EQ(highlight.FeatureInfo().RawValue(), 2048u);
  ASSERT_EQ(highlight.Contours(), 1u);
  EXPECT_TRUE(highlight.ContourByIndex(0).Closed());
  // 160 map units (5 projected metres) beyond the street on every side,
  // with round ends: the box grows by 160 each way, and the area is that of
  // a band 320 wide with a disc of radius 160.
  const Rect inner = street.CBox();
  const Rect outer = highlight.CBox();
  EXPECT_NEAR(outer.minX, inner.minX - 160, 2);
  EXPECT_NEAR(outer.maxX, inner.maxX + 160, 2);
  EXPECT_NEAR(outer.minY, inner.minY - 160, 2);
  EXPECT_NEAR(outer.maxY, inner.maxY + 160, 2);
  double area = 0, length = 0;
  ASSERT_EQ(framework.GetAreaAndLength(Geometry(highlight), area, length), KErrorNone);
  Result measured;
  const double streetLength = street.LengthOrPerimeter(measured);
  // Ground metres: 5 projected metres are 5 cos(latitude) on the ground.
  const double half = 5 * std::cos(51.85 * M_PI / 180);
  EXPECT_NEAR(std::fabs(area), 2 * half * streetLength + M_PI * half * half, 0.02 * std::fabs(area));
  // The view shows the street and the status bar its summary and length.
  RectFP view;
  framework.GetView(view, CoordType::Map);
  EXPECT_TRUE(view.minX <= inner.minX && inner.maxX <= view.maxX && view.minY <= inner.minY && inner.maxY <= view.maxY);
  const QString status = m_window->statusBar()->currentMessage();
  EXPECT_TRUE(status.contains("Station Road")) << status.toStdString();
  EXPECT_TRUE(status.contains("; length = ")) << status.toStdString();
  EXPECT_FALSE(m_window->Ui().actionFind_Next->isEnabled());
  SaveShot(*m_window, "found_street.png");

  // All rows: Find Next shows each object once and then the first again.
  FindThrough(answerer, "Station");
  const size_t count = m_form->FoundObjects().size();
  ASSERT_GT(count, 2u);
  EXPECT_TRUE(m_window->Ui().actionFind_Next->isEnabled());
  std::vector<Rect> shown{Found(*m_form)[0]->CBox()};
  for (size_t i = 0; i < count; i++) {
    m_window->Ui().actionFind_Next->trigger();
    found = Found(*m_form);
    ASSERT_EQ(found.size(), 1u);
    shown.push_back(found[0]->CBox());
  }
  EXPECT_EQ(shown.back(), shown.front());
  for (size_t i = 1; i < count; i++) EXPECT_NE(shown[i], shown[0]) << i;

  // A park shows its area, a point no measure.
  FindThrough(answerer, "Victoria Park", "Victoria Park");
  EXPECT_TRUE(m_window->statusBar()->currentMessage().contains(QRegularExpression("; area = [0-9.]+ ha$")))
      << m_window->statusBar()->currentMessage().toStdString();
  FindThrough(answerer, "The Copper Kettle", "The Copper Kettle");
  ASSERT_EQ(m_form->FoundObjects().size(), 1u);
  EXPECT_EQ(m_form->FoundObjects()[0]->Type(), MapObjectType::Point);
  EXPECT_FALSE(m_window->statusBar()->currentMessage().contains("; "))
      << m_window->statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(answerer.Boxes().empty());

  // A go-to replaces the highlight and leaves nothing for Find Next.
  m_form->GoToLocation(-2.1, 51.85);
  EXPECT_EQ(Found(*m_form).size(), 1u);
  EXPECT_TRUE(m_form->FoundObjects().empty());
  EXPECT_FALSE(m_window->Ui().actionFind_Next->isEnabled());
}

TEST_F(MapFormFindTest, TextNotFoundTellsTheUserAndOpensTheDialogAgain) {
  TModalAnswerer answerer;
  FindThrough(answerer, "Wrenmouth", "Wrenmouth");
  const uint64_t highlight = m_form->FoundObjectId();
  ASSERT_NE(highlight, 0u);
  int shown = 0;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& find = dynamic_cast<FindDialog&>(dialog);
    if (shown++ == 0) {
      find.ui->findText->setText("Qwertyuiop");
      Settle(300);
      find.accept();
    } else {
      EXPECT_EQ(find.ui->findText->text(), "Qwertyuiop");
      find.reject();
    }
  });
  m_form->Find();
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].text, "Text Qwertyuiop not found");
  EXPECT_TRUE(m_form->FoundObjects().empty());
  // The highlight stays on the map.
  EXPECT_EQ(Found(*m_form).size(), 1u);
  EXPECT_EQ(m_form->FoundObjectId(), highlight);
}

TEST_F(MapFormFindTest, FindAddressFindsTheBuildingOrAsksAgain) {
  TModalAnswerer answerer;
  auto fill = [](FindAddressDialog& dialog, const char* building, const char* street, const char* locality) {
    dialog.ui->building->setText(building);
    dialog.ui->street->setText(street);
    dialog.ui->locality->setText(locality);
  };
  answerer.SetDialogHandler([&](QDialog& dialog) {
    fill(dynamic_cast<FindAddressDialog&>(dialog), "5", "King Street", "Wrenmouth");
    dialog.accept();
  });
  m_form->FindAddress();
  ASSERT_FALSE(m_form->FoundObjects().empty());
  const MapObject& building = *m_form->FoundObjects()[0];
  EXPECT_EQ(building.Type(), MapObjectType::Polygon);
  const std::string attributes = building.StringAttributes().CreateUtf8String();
  EXPECT_NE(attributes.find("addr:housenumber=5"), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("addr:street=King Street"), std::string::npos) << attributes;
  std::vector<std::unique_ptr<MapObject>> found = Found(*m_form);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->CBox(), building.CBox());
  const uint64_t highlight = m_form->FoundObjectId();
  const Rect buildingBox = building.CBox();
  EXPECT_TRUE(answerer.Boxes().empty());

  // No match: an information box and the dialog again with the fields as
  // they were; cancelling then keeps the highlight.
  int shown = 0;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& address = dynamic_cast<FindAddressDialog&>(dialog);
    if (shown++ == 0) {
      EXPECT_EQ(address.ui->street->text(), "King Street");
      fill(address, "5", "Nowhere Crescent", "Wrenmouth");
      address.accept();
    } else {
      EXPECT_EQ(address.ui->street->text(), "Nowhere Crescent");
      address.reject();
    }
  });
  m_form->FindAddress();
  EXPECT_EQ(shown, 2);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].text, "address not found");
  EXPECT_TRUE(m_form->FoundObjects().empty());
  EXPECT_EQ(m_form->FoundObjectId(), highlight);
  found = Found(*m_form);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->CBox(), buildingBox);
}

TEST_F(MapFormFindTest, ClosingViewsWhileSearchesRunIsSafe) {
  TModalAnswerer answerer;
  const QString texts[] = {"S", "St", "Sta", "Stat", "Street", "Road", "W", "Wren"};
  for (int round = 0; round < 100; round++) {
    MapForm* form = round == 0 ? m_form : Open(SampleTownName());
    ASSERT_NE(form, nullptr);
    FindDialog& dialog = form->GetFindDialog();
    dialog.Set(*form->GetFramework());
    for (const QString& text : texts) dialog.PopulateList(text);
    // Some rounds let answers reach the queue before the view goes.
    if (round % 3 == 1) QThread::msleep(5);
    if (round % 3 == 2) QCoreApplication::processEvents();
    QMdiSubWindow* window = m_window->Ui().mdiArea->subWindowList()[0];
    delete window;
    Settle(round % 10 == 0 ? 50 : 1);
  }
  EXPECT_TRUE(m_window->Ui().mdiArea->subWindowList().isEmpty());
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}

// The sample town carries the text and street indexes that a real map has,
// so its searches run through them.
TEST(SampleTownIndexTest, TownHasTextAndStreetIndexes) {
  Result result;
  std::unique_ptr<SimpleFileInputStream> stream = SimpleFileInputStream::New(result, SampleTown(), 4096);
  ASSERT_EQ(result, KErrorNone);
  CType1MapDataBase town(std::move(stream));
  EXPECT_NE(town.TextIndex(), nullptr);
  EXPECT_NE(town.StreetIndex(), nullptr);
}
