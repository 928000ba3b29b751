// The route of a view of the sample town saved through the Route menu: as
// GPX (read back by gpsbabel), as route XML (checked by xmllint), and its
// instructions as text equal to what the instructions window shows; a
// failing save keeps the file it would have replaced.
#include <signal.h>
#include <sys/resource.h>

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routeinstructionsdialog.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_command_tool.h"
#include "ui_mainwindow.h"
#include "ui_routeinstructionsdialog.h"
#include "veldspire_mapform_routing_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Checks what the route commands write and read, mostly for a route along the High Street that
// MakeRoute sets up before a menu action is triggered. File dialogs are answered by a handler
// installed beforehand, which types a name and can hand back the dialog's caption and filters.
// Saved files are judged from outside, by gpsbabel, xmllint or a byte comparison, and loads by the
// engine's current route and the form's route points. Message boxes gather in the answerer, so
// their counts run over a whole test.
class MapFormRouteFilesTest : public MapFormRoutingTest {
 protected:
  // A route along the High Street, made current.
  void MakeRoute(TModalAnswerer& answerer) {
    SetStart(answerer, -500, 0);
    SetEnd(answerer, 1500, 0);
    ASSERT_TRUE(WaitForRoute());
    ASSERT_TRUE(Engine().Route());
  }
  static QByteArray FileBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened and an empty one both give empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
};

TEST_F(MapFormRouteFilesTest, WithoutARouteNoCommandOpensADialog) {
  TModalAnswerer answerer;
  int dialogs = 0;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    dialogs++;
    dialog.reject();
  });
  // Called on the form itself, so the check does not depend on whether the menu actions are
  // enabled.
  m_form->SaveRouteAsGpx();
  m_form->SaveRouteAsXml();
  m_form->SaveRouteInstructions();
  m_form->ViewRouteInstructions();
  Settle();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapFormRouteFilesTest, GpxReadsInGpsbabelWithTheRoutesPoints) {
  TModalAnswerer answerer;
  MakeRoute(answerer);
  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(m_folder.filePath("route"), &caption, &filters));
  Ui().actionSave_Route_as_GPX->trigger();
  EXPECT_EQ(caption, "Save route as GPX");
  EXPECT_EQ(filters, "GPX files (*.gpx)");
  const QString path = m_folder.filePath("route.gpx");
  ASSERT_TRUE(QFile::exists(path)) << "a name without extension gets \".gpx\"";
  EXPECT_TRUE(answerer.Boxes().empty());
  if (!VeldspireTest::ExpectToolInstalled("gpsbabel")) return;
  // The transform filter turns the route's points into waypoints, which unicsv writes as rows. The
  // tool's messages come in the same text, so a failed check can show them.
  const std::string csv = VeldspireTest::CommandOutput("LC_ALL=C gpsbabel -r -i gpx -f '" + path.toStdString() +
                                                       "' -x transform,wpt=rte -o unicsv -F - 2>&1");
  // unicsv: a header, then No,Latitude,Longitude per point.
  const std::shared_ptr<Route> route = Engine().Route();
  const auto& points = route->Path;
  std::vector<PointFP> expected;
  for (size_t i = 0; i < points.Points(); i++) {
    Result result;
    expected.push_back(Engine().ConvertPoint(result, PointFP(points.Point(i).x, points.Point(i).y), CoordType::Map,
                                             CoordType::Degree));
  }
  std::vector<PointFP> read;
  size_t start = csv.find('\n');
  ASSERT_NE(start, std::string::npos) << csv;
  // Start rests on a line break and is stepped past it. With a header of 10 characters and one row
  // of 11, the header's break is at 10, the row runs from 11 up to its break at 22, and the next
  // step gives 23, the size, which ends the loop. A last line without a break ends at the size
  // too.
  while (++start < csv.size()) {
    const size_t end = std::min(csv.find('\n', start), csv.size());
    const std::string line = csv.substr(start, end - start);
    start = end;
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    // Lines without two commas, such as a message of the tool, are passed over.
    if (first == std::string::npos || second == std::string::npos) continue;
    PointFP p;
    std::from_chars(line.data() + first + 1, line.data() + second, p.y);
    // The parse stops at the first character that is not part of the number, so further columns
    // after the longitude do no harm.
    std::from_chars(line.data() + second + 1, line.data() + line.size(), p.x);
    read.push_back(p);
  }
  ASSERT_EQ(read.size(), expected.size()) << csv;
  for (size_t i = 0; i < expected.size(); i++) {
    // 1e-5 degrees of latitude is about 1.1 metres on the ground.
    EXPECT_NEAR(read[i].y, expected[i].y, 1e-5) << i;
    EXPECT_NEAR(read[i].x, expected[i].x, 1e-5) << i;
  }
}

TEST_F(MapFormRouteFilesTest, RouteXmlPassesXmllint) {
  TModalAnswerer answerer;
  MakeRoute(answerer);
  QString caption, filters;
  answerer.SetDialogHandler(TypeFileName(m_folder.filePath("route"), &caption, &filters));
  Ui().actionSave_Route->trigger();
  EXPECT_EQ(caption, "Save Route");
  EXPECT_EQ(filters, "Veldspire route files (*.vdroute)");
  const QString path = m_folder.filePath("route.vdroute");
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_TRUE(FileBytes(path).contains("VeldspireRoute"));
  if (!VeldspireTest::ExpectToolInstalled("xmllint")) return;
  // The exit status is printed even after a failure, so the expected text needs both no message
  // and status 0.
  EXPECT_EQ(VeldspireTest::CommandOutput("xmllint --noout '" + path.toStdString() + "' 2>&1; echo $?"), "0\n");
}

TEST_F(MapFormRouteFilesTest, InstructionsFileEqualsTheWindowsText) {
  TModalAnswerer answerer;
  MakeRoute(answerer);
  QString shown;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    if (auto* window = qobject_cast<RouteInstructionsDialog*>(&dialog)) shown = window->ui->text->toPlainText();
    dialog.reject();
  });
  Ui().actionView_Route_Instructions->trigger();
  // The handler fills the text only from an instructions window, so an empty one leaves nothing
  // worth comparing with the file.
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown.contains("High Street")) << shown.toStdString();

  // Over a longer earlier file, which it replaces whole.
  const QString path = m_folder.filePath("steps.txt");
  // 100 bytes more than the new text, so a save that wrote over the start without cutting the file
  // would leave x's at the end.
  WriteFile(path, QByteArray(shown.toUtf8().size() + 100, 'x'));
  QString caption, filters;
  // Yes to replacing the file.
  answerer.SetAnswer(QMessageBox::Yes);
  answerer.SetDialogHandler(TypeFileName(path, &caption, &filters));
  Ui().actionSave_Route_Instructions->trigger();
  EXPECT_EQ(caption, "Save route instructions");
  EXPECT_EQ(filters, "text files (*.txt)");
  EXPECT_EQ(answerer.CountContaining("failed"), 0u);
  EXPECT_EQ(FileBytes(path), shown.toUtf8());
}

// Saves that fail part of the way (files may not grow beyond 64 bytes once
// the name is chosen) report code 9 and keep the file they would have
// replaced: the route instructions, and the custom route profile and style
// sheet, which are written the same way.
TEST_F(MapFormRouteFilesTest, SavesFailingHalfWayKeepTheEarlierFile) {
  TModalAnswerer answerer;
  MakeRoute(answerer);
  // The spaces make the style sheet longer than the limit of 64 bytes, so that its save runs into
  // the limit as well.
  m_window->SetCustomStyleSheet(std::string(300, ' ') + "<VeldspireStyleSheet/>");
  struct TCase {
    QAction* action;
    const char* file;
    const char* failure;
  };
  const TCase cases[] = {
      {Ui().actionSave_Route_Instructions, "steps.txt", "failed to save the route instructions to a text file"},
      {Ui().actionSave_Custom_Route_Profile, "custom.vdprofile", "failed to save the route to a file"},
      {Ui().actionSave_Custom_Style_Sheet, "custom.vdstyle", "failed to save the style sheet to a file"},
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
  // the write fails with an error instead.
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  // Yes to replacing the file.
  answerer.SetAnswer(QMessageBox::Yes);
  for (const TCase& c : cases) {
    const QString path = m_folder.filePath(c.file);
    const QByteArray old = "earlier file, kept\n";
    WriteFile(path, old);
    const auto typeName = TypeFileName(path);
    // The limit comes into force after the name is typed, so the earlier file is already written
    // in full and the save that follows meets the limit.
    answerer.SetDialogHandler([&](QDialog& dialog) {
      typeName(dialog);
      rlimit limit = saved;
      // The soft limit alone is lowered; the hard limit stays, so the process may raise the soft
      // one again afterwards.
      limit.rlim_cur = 64;
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    c.action->trigger();
    // Put back before the checks, since the limit holds for the whole process and for other files
    // it writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(answerer.CountContaining(c.failure), 1u) << c.file;
    EXPECT_EQ(FileBytes(path), old) << c.file;
  }
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(answerer.CountContaining("(error code 9)"), 3u);
}

TEST_F(MapFormRouteFilesTest, LoadedRoutesBecomeCurrentWithTheirWaypoints) {
  TModalAnswerer answerer;
  MakeRoute(answerer);
  // The shared pointer keeps the saved route alive when the menu command deletes the current one.
  const std::shared_ptr<Route> saved = Engine().Route();
  const QString xml = m_folder.filePath("saved.vdroute");
  const QString gpx = m_folder.filePath("saved.gpx");
  ASSERT_EQ(Engine().WriteRouteAsXml(*saved, EngineString(xml), KRouteXmlFileType), KErrorNone);
  ASSERT_EQ(Engine().WriteRouteAsXml(*saved, EngineString(gpx), KGpxFileType), KErrorNone);
  const QString broken = m_folder.filePath("broken.vdroute");
  WriteFile(broken, "<VeldspireRoute><segment");

  for (const QString& path : {xml, gpx}) {
    Ui().actionDelete_Route->trigger();
    // No current route is left, so the one found after the load must come from the file.
    ASSERT_FALSE(Engine().Route());
    QString caption, filters;
    answerer.SetDialogHandler(TypeFileName(path, &caption, &filters));
    Ui().actionLoad_Route->trigger();
    EXPECT_EQ(caption, "Load route");
    EXPECT_EQ(filters, "GPX files or Veldspire route files (*.gpx *.vdroute)");
    const std::shared_ptr<Route> loaded = Engine().Route();
    ASSERT_TRUE(loaded) << path.toStdString();
    EXPECT_NEAR(loaded->Distance, saved->Distance, saved->Distance * 0.01) << path.toStdString();
    // The view's points are the route's waypoints, without headings.
    ASSERT_EQ(m_form->RoutePoints().size(), 2u);
    const std::vector<Point> waypoints = loaded->RoutePoints();
    EXPECT_EQ(m_form->RoutePoints().front().Point.x, double(waypoints.front().x));
    EXPECT_EQ(m_form->RoutePoints().back().Point.y, double(waypoints.back().y));
    EXPECT_FALSE(m_form->RoutePoints().front().HeadingKnown);
    EXPECT_TRUE(Ui().actionSave_Route->isEnabled());
  }
  EXPECT_TRUE(answerer.Boxes().empty());

  // A file that does not read: reported, nothing changes.
  const std::shared_ptr<Route> before = Engine().Route();
  answerer.SetDialogHandler(TypeFileName(broken));
  Ui().actionLoad_Route->trigger();
  EXPECT_EQ(answerer.CountContaining("failed to load a route from a VDROUTE file"), 1u);
  // The pointers are compared, so it must be the very same route object, the one loaded last from
  // the GPX file.
  EXPECT_EQ(Engine().Route(), before);
  EXPECT_EQ(m_form->RoutePoints().size(), 2u);
  // Cancelled: nothing shown.
  answerer.SetDialogHandler(Cancel());
  Ui().actionLoad_Route->trigger();
  // The one box is from the broken file; cancelling adds none.
  EXPECT_EQ(answerer.Boxes().size(), 1u);
}
