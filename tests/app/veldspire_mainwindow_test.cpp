// The main window: start-up, the menus, the persisted settings and recent
// files, error boxes, font search and the about box.
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>

#include "framework/veldspire_framework.h"
#include "keystore.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "support/veldspire_stream_fixtures.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;

// Every test drives a real MainWindow through its command line and reads the result back from its
// widgets or from QSettings. Tests that need stored settings write them before the window starts,
// because they check what start-up makes of them.
class MainWindowTest : public AppTest {
 protected:
  // A main window that opened no map, its welcome box answered.
  std::unique_ptr<MainWindow> StartEmpty() {
    // This answerer lives only until the return. A test that makes its own answerer after
    // StartEmpty() therefore counts only later boxes, without the welcome box.
    TModalAnswerer welcome;
    return Start({"-x"});
  }
  std::unique_ptr<MainWindow> Start(const QStringList& arguments) {
    // The first entry takes the place of the program name, as in argv, so callers pass only what
    // follows it.
    QStringList all = {QStringLiteral("zure")};
    all += arguments;
    auto window = std::make_unique<MainWindow>(all, nullptr);
    window->show();
    Settle();
    return window;
  }
  // The pointers are borrowed from the window's children, so take a new list for each window and
  // use none after its window has gone. Empty means that no map window is open.
  static std::vector<MapForm*> Forms(MainWindow& window) {
    std::vector<MapForm*> forms;
    // Creation order does not change when another window is activated, so forms[1] stays the
    // second map opened. The cast skips sub-windows that hold no map.
    for (QMdiSubWindow* sub : window.Ui().mdiArea->subWindowList(QMdiArea::CreationOrder))
      if (auto* child = qobject_cast<MapChildWindow*>(sub)) forms.push_back(child->Form());
    return forms;
  }
  // The titles come in menu bar order, and the tests compare that order too. actions() also
  // returns hidden actions, so a title missing here means the menu is off the bar, not merely
  // invisible.
  static QStringList MenuTitles(MainWindow& window) {
    QStringList titles;
    for (QAction* action : window.Ui().menuBar->actions()) titles << action->text();
    return titles;
  }
};

TEST_F(MainWindowTest, FirstStartWithoutArgumentsIsMaximisedWithTheWelcomeBox) {
  TModalAnswerer answerer;
  auto window = Start({});
  // The state is a set of flags, so the one bit is tested instead of comparing the whole value.
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Welcome to Veldspire Zure");
  EXPECT_TRUE(answerer.Boxes()[0].text.contains("Please open a map"));
  EXPECT_TRUE(answerer.Boxes()[0].text.contains("veldspire.invalid"));
  EXPECT_TRUE(Forms(*window).empty());
  EXPECT_EQ(MenuTitles(*window), QStringList({"File", "Help"}));
}

TEST_F(MainWindowTest, CommandLineOpensItsMapsOnlyIgnoringOptions) {
  TModalAnswerer answerer;
  {
    // A previous run's window that must not be restored.
    QSettings settings;
    // Qt numbers array entries from 1 in the store, so index 0 becomes mapWindows/1/fileName, and
    // endArray() writes mapWindows/size as 1.
    settings.beginWriteArray("mapWindows");
    settings.setArrayIndex(0);
    settings.setValue("fileName", SampleTownName());
    settings.endArray();
  }
  // The copy has a name of its own, so the window it opens cannot be mistaken for one restored
  // from the stored sample town.
  QString other = TownCopy(m_folder, "other.vdm1");
  auto window = Start({"-x", other});
  EXPECT_TRUE(answerer.Boxes().empty());
  std::vector<MapForm*> forms = Forms(*window);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0]->MapFileNames(), std::vector<QString>{other});
  EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(window->size(), QSize(691, 472));
  EXPECT_EQ(MenuTitles(*window), QStringList({"File", "Find", "View", "Route", "Style", "Help"}));
  EXPECT_TRUE(window->Ui().menuFile->actions().contains(window->Ui().actionOpen_in_Current_Map));
}

TEST_F(MainWindowTest, RepeatedMapRaisesItsWindowAndMissingMapOpensNone) {
  TModalAnswerer answerer;
  QString missing = m_folder.filePath("missing.vdm1");
  // Three arguments lead to one window and one box: the second mention of the town adds neither,
  // and the missing file adds only the error.
  auto window = Start({SampleTownName(), SampleTownName(), missing});
  EXPECT_EQ(Forms(*window).size(), 1u);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Veldspire error");
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("cannot open map " + missing + ": "))
      << answerer.Boxes()[0].text.toStdString();

  // The answerer still holds the box from the first start, so the check below counts welcome boxes
  // by their text and not by the total. Naming a map that fails to open is enough to keep the
  // welcome away.
  auto alone = Start({missing});
  EXPECT_TRUE(Forms(*alone).empty());
  EXPECT_EQ(alone->size(), QSize(691, 472));
  EXPECT_EQ(answerer.CountContaining("Welcome"), 0u);
}

TEST_F(MainWindowTest, QuitAndRestartRestoresWindowsViewsAndSwitches) {
  TModalAnswerer answerer;
  QString second = TownCopy(m_folder, "second.vdm1");
  std::string savedView;
  {
    auto window = Start({SampleTownName(), second});
    std::vector<MapForm*> forms = Forms(*window);
    ASSERT_EQ(forms.size(), 2u);
    // Only the second map is changed. The first keeps its defaults, so the checks after the
    // restart also show that the switches belong to each window and are not shared.
    forms[1]->EnableDrawScale(true);
    forms[1]->SetNightMode(true);
    forms[1]->SetMetricUnits(false);
    forms[1]->GetFramework()->SetScaleDenominator(12000);
    forms[1]->GetFramework()->SetRotation(30);
    savedView = forms[1]->ViewState().toStdString();
    // The window list is stored on an accepted close. Destroying the widget sends no close event,
    // so leaving the block without this call would give the next start nothing to restore.
    window->close();
  }
  EXPECT_TRUE(answerer.Boxes().empty());
  auto window = Start({});
  // The streamed text is evaluated only when the check fails, which is when there is a box to
  // index.
  EXPECT_TRUE(answerer.Boxes().empty()) << answerer.Boxes()[0].text.toStdString();
  std::vector<MapForm*> forms = Forms(*window);
  ASSERT_EQ(forms.size(), 2u);
  // The order in which windows come back is not assumed: the changed one is found by its file
  // name, and the other of the two is the plain one.
  MapForm* restored = forms[0]->MapFileNames()[0] == second ? forms[0] : forms[1];
  MapForm* plain = restored == forms[0] ? forms[1] : forms[0];
  EXPECT_TRUE(restored->DrawScale());
  EXPECT_TRUE(restored->NightMode());
  EXPECT_FALSE(restored->GetFramework()->MetricUnits());
  // The dial keeps whole hundredths of a degree.
  EXPECT_NEAR(restored->GetFramework()->Rotation(), 30, 0.011);
  EXPECT_NEAR(restored->GetFramework()->ScaleDenominator(), 12000, 1);
  EXPECT_FALSE(plain->DrawScale());
  EXPECT_FALSE(plain->NightMode());
  EXPECT_TRUE(plain->GetFramework()->MetricUnits());
}

TEST_F(MainWindowTest, LegacyRecentFileListMigratesAndTheListKeepsEight) {
  TModalAnswerer answerer;
  std::vector<QString> towns;
  for (int i = 0; i < 9; i++) towns.push_back(TownCopy(m_folder, QString("town%1.vdm1").arg(i)));
  {
    QSettings settings;
    settings.setValue("recentFileList", QStringList({towns[0], towns[1], towns[2]}));
  }
  auto window = Start({"-x"});
  EXPECT_TRUE(answerer.Boxes().empty());
  {
    QSettings settings;
    std::vector<FileDetails> list = window->ReadRecentFileDetails(settings);
    ASSERT_EQ(list.size(), 3u);
    for (const FileDetails& details : list) {
      // The old list holds bare names, so a migrated entry has no view and takes the default
      // switches.
      EXPECT_TRUE(details.viewState.isEmpty());
      EXPECT_TRUE(details.settings.drawRotator);
      EXPECT_FALSE(details.settings.nightMode);
    }
    // Start-up saved the pruned list in the new form and kept the old key.
    EXPECT_EQ(settings.value("recentFileDetails/size").toInt(), 3);
    EXPECT_EQ(settings.value("recentFileList").toStringList(), QStringList({towns[0], towns[1], towns[2]}));
  }
  // Each load puts its map at the front. Three migrated entries and six new ones make nine, so
  // town0, the oldest, drops out and the list runs from town8 down to town1.
  for (int i = 3; i < 9; i++) window->LoadMap({towns[size_t(i)]}, nullptr, nullptr, nullptr);
  QSettings settings;
  std::vector<FileDetails> list = window->ReadRecentFileDetails(settings);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front().fileNames.front(), towns[8]);
  EXPECT_EQ(list.back().fileNames.front(), towns[1]);
  // The menu ends with the recent files, each shown as its position and the file name without its
  // folder.
  EXPECT_EQ(window->Ui().menuFile->actions().last()->text(), "8 town1.vdm1");

  // An older store may name an online map with its token: the menu shows
  // the name cut at its last comma.
  settings.remove("recentFileDetails");
  settings.setValue("recentFileList", QStringList({"https://tiles.invalid/maps/town,token"}));
  settings.sync();
  // With the new-form entries removed, the list is read from the old key again. The entry loses
  // its token at the comma and the path before the name, which leaves "1 town".
  window->UpdateRecentFiles(false);
  QStringList shown;
  for (QAction* action : window->Ui().menuFile->actions())
    if (action->isVisible() && action->text().startsWith("1 ")) shown << action->text();
  EXPECT_EQ(shown, QStringList({"1 town"}));
}

TEST_F(MainWindowTest, MapKeysStayOutOfTheSettingsAndMessages) {
  TModalAnswerer answerer;
  // The key contains a comma itself, so code that cut the argument at its last comma would leave
  // "s3cret-key" attached to the file name. The checks below look for "s3cret" to catch such a
  // partial leak as well.
  const QString secret = "s3cret-key,with-comma";
  // The town in an encrypted container, which opens only with its key.
  QString keyed = m_folder.filePath("keyed.vdm1");
  {
    QFile town(SampleTownName());
    ASSERT_TRUE(town.open(QIODevice::ReadOnly));
    QByteArray plain = town.readAll();
    std::vector<uint8_t> encrypted = VeldspireTest::MakeEncryptedContainer(
        std::vector<uint8_t>(plain.begin(), plain.end()), secret.toStdString(), false);
    QFile file(keyed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(encrypted.data()), qint64(encrypted.size()));
  }
  {
    auto window = Start({keyed + "," + secret});
    ASSERT_EQ(Forms(*window).size(), 1u);
    // The key store keeps the key in memory for this process and can rebuild the full argument
    // from the bare file name.
    EXPECT_EQ(KeyStore::ArgumentFor(keyed), keyed + "," + secret);
    // A recent-file entry shows the name only.
    QStringList texts;
    for (QAction* action : window->Ui().menuFile->actions())
      if (action->isVisible()) texts << action->text();
    EXPECT_TRUE(texts.contains("1 keyed.vdm1")) << texts.join('|').toStdString();
    // This close stores the window list that the last start of the test restores.
    window->close();
    // A missing keyed map names the file alone.
    auto failing = Start({m_folder.filePath("gone.vdm1") + "," + secret});
  }
  EXPECT_EQ(answerer.CountContaining("gone.vdm1"), 1u);
  EXPECT_EQ(answerer.CountContaining("s3cret"), 0u);
  QFile file(SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray stored = file.readAll();
  // Finding the file name proves that the settings were written. Without it, the check for the key
  // would also pass on an empty file.
  EXPECT_TRUE(stored.contains("keyed.vdm1"));
  EXPECT_FALSE(stored.contains("s3cret"));

  // The next start in the same session reopens the window with its key.
  auto window = Start({});
  std::vector<MapForm*> forms = Forms(*window);
  ASSERT_EQ(forms.size(), 1u);
  // The key is not in the settings file, so the restored name can only have got it from memory.
  EXPECT_EQ(forms[0]->MapFileNames()[0], keyed + "," + secret);
}

TEST_F(MainWindowTest, ClosingAskedOnceForUnsavedDataAndCancelKeepsEverything) {
  TModalAnswerer answerer(QMessageBox::Cancel);
  QString second = TownCopy(m_folder, "second.vdm1");
  auto window = Start({SampleTownName(), second});
  // Both windows have unsaved data, yet each attempt to quit asks a single question for all of
  // them.
  for (MapForm* form : Forms(*window)) form->SetUnsavedData(true);
  EXPECT_FALSE(window->close());
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Quit without saving");
  // A cancelled quit must leave no stored window list. The size key is written only once the close
  // is accepted.
  EXPECT_FALSE(QSettings().contains("mapWindows/size"));

  answerer.SetAnswer(QMessageBox::Yes);
  EXPECT_TRUE(window->close());
  // The count includes the cancelled attempt: one box for each call of close().
  EXPECT_EQ(answerer.Boxes().size(), 2u);
  EXPECT_EQ(QSettings().value("mapWindows/size").toInt(), 2);
}

TEST_F(MainWindowTest, MapWindowCloseQuestionAndMenusFollowTheActiveWindow) {
  TModalAnswerer answerer(QMessageBox::Cancel);
  auto window = Start({SampleTownName()});
  MapForm* form = Forms(*window)[0];
  form->SetUnsavedData(true);
  QMdiSubWindow* sub = window->Ui().mdiArea->subWindowList()[0];
  EXPECT_FALSE(sub->close());
  EXPECT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(Forms(*window).size(), 1u);
  // This passes when the key is absent or holds true. Only a stored false, meaning that the
  // cancelled close had changed the entry, would fail.
  EXPECT_FALSE(QSettings().contains("recentFileDetails/1/drawRotator") &&
               !QSettings().value("recentFileDetails/1/drawRotator").toBool());

  // The rotator is on by default, so switching it off makes the entry written on closing differ
  // from the one written on loading.
  form->EnableDrawRotator(false);
  // The answerer still replies Cancel, so the close below succeeds only because no question is
  // asked.
  form->SetUnsavedData(false);
  EXPECT_TRUE(sub->close());
  Settle();
  EXPECT_TRUE(Forms(*window).empty());
  EXPECT_EQ(MenuTitles(*window), QStringList({"File", "Help"}));
  EXPECT_FALSE(window->Ui().menuFile->actions().contains(window->Ui().actionPrint));
  // Closing refreshed the window's entry in place.
  QSettings settings;
  std::vector<FileDetails> list = window->ReadRecentFileDetails(settings);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].settings.drawRotator);
}

TEST_F(MainWindowTest, ShowErrorFormatsCodesAndNotes) {
  auto window = StartEmpty();
  TModalAnswerer answerer;
  window->ShowError("could not load route profile", 9);
  window->ShowError("too far", 76);
  window->ShowError("bad sheet", int(VeldspireCore::XmlErrorCode(4, 12, 3)));
  // Code 0 is a note and not an error: the title changes and nothing is added to the text.
  window->ShowError("", 0);
  // The limit of 1023 characters applies to the whole text, including whatever is added for the
  // code.
  window->ShowError(std::string(2000, 'x').c_str(), 1);
  const std::vector<TShownBox>& boxes = answerer.Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].title, "Veldspire error");
  EXPECT_EQ(boxes[0].text, "could not load route profile: i/o error (error code 9)");
  EXPECT_EQ(boxes[1].text, QString::fromStdString("too far: " + VeldspireCore::ResultString(76)));
  EXPECT_EQ(boxes[2].text,
            QString::fromStdString("bad sheet: " + VeldspireCore::ResultString(VeldspireCore::XmlErrorCode(4, 12, 3))));
  EXPECT_EQ(boxes[3].title, "Information");
  EXPECT_EQ(boxes[3].text, "");
  EXPECT_EQ(boxes[4].text.size(), 1023);
}

TEST_F(MainWindowTest, StyleSheetAndFontsAreFoundBesideTheExecutableOrInTheSourceTree) {
  // A path inside the source tree is cut before "src/", while one without that part, such as
  // /opt/zure/bin/ below, comes back unchanged. Both keep the final slash, since file names are
  // appended directly.
  EXPECT_EQ(MainWindow::SourceRootFor("/home/u/work/src/apps/zure/build/"), "/home/u/work/");
  EXPECT_EQ(MainWindow::StyleSheetPathFor("/home/u/work/src/apps/zure/build/",
                                          MainWindow::SourceRootFor("/home/u/work/src/apps/zure/build/")),
            "/home/u/work/style/standard.vdstyle");
  EXPECT_EQ(MainWindow::SourceRootFor("/opt/zure/bin/"), "/opt/zure/bin/");
  EXPECT_EQ(MainWindow::StyleSheetPathFor("/opt/zure/bin/", "/opt/zure/bin/"), "/opt/zure/bin/style/standard.vdstyle");

  auto window = StartEmpty();
  EXPECT_EQ(QString::fromStdString(window->StyleSheetPath().CreateUtf8String()),
            window->AppDirPath() + "style/standard.vdstyle");
  EXPECT_EQ(QString::fromStdString(window->FontPath("DejaVuSans.ttf").CreateUtf8String()),
            window->AppDirPath() + "font/DejaVuSans.ttf");
  // A font that is not beside the executable gets the source tree path, even though no such file
  // exists there either.
  EXPECT_EQ(QString::fromStdString(window->FontPath("Nowhere.ttf").CreateUtf8String()),
            window->SourceRootPath() + "font/Nowhere.ttf");
}

TEST_F(MainWindowTest, AboutBoxGivesTheVersionAndTheCurrentMap) {
  auto window = StartEmpty();
  TModalAnswerer answerer;
  QString plain = window->AboutText();
  EXPECT_TRUE(plain.contains(QString("Application created using Veldspire ") + VeldspireCore::Version() + "." +
                             VeldspireCore::Build() + "."));
  EXPECT_FALSE(plain.contains("Projection"));

  window->LoadMap({SampleTownName()}, nullptr, nullptr, nullptr);
  Settle();
  ASSERT_NE(window->CurrentMapForm(), nullptr);
  QString text = window->AboutText();
  EXPECT_TRUE(text.contains("<br/><br/>Map Wrenmouth")) << text.toStdString();
  EXPECT_TRUE(text.contains(".<br/>Projection: Web Mercator.<br/>Extent in degrees: ")) << text.toStdString();
  // Numbers are written with '.' whatever the locale (this binary runs
  // under de_DE.UTF-8).
  QRegularExpression extent("Extent in degrees: (-?[0-9.e-]+), (-?[0-9.e-]+), (-?[0-9.e-]+), (-?[0-9.e-]+)\\.<br/>");
  // A decimal comma would break the match: in "1,5" the comma is not followed by a space, as the
  // pattern demands between numbers.
  EXPECT_TRUE(extent.match(text).hasMatch()) << text.toStdString();
  EXPECT_FALSE(text.contains("other map"));

  QString b = TownCopy(m_folder, "b.vdm1"), c = TownCopy(m_folder, "c.vdm1"), d = TownCopy(m_folder, "d.vdm1");
  // Several names in one call open side by side in one window. The count leaves out the main map,
  // so two files give "1 other map" and the three below give the plural.
  window->LoadMap({b, c}, nullptr, nullptr, nullptr);
  Settle();
  EXPECT_TRUE(window->AboutText().endsWith("<br/>1 other map loaded side by side."))
      << window->AboutText().toStdString();
  window->LoadMap({c, b, d}, nullptr, nullptr, nullptr);
  Settle();
  EXPECT_TRUE(window->AboutText().endsWith("<br/>2 other maps loaded side by side."));
  EXPECT_TRUE(answerer.Boxes().empty());
}
