// Routes a user meets in the sample town, set through the place dialog and
// looked at in the view and the instructions window. On the town with a
// compact turn-expanded table (route table 18): a leg along a one-way
// street from behind its start (the route goes round the block), and a leg
// that turns round at a dead end (a turn of its own). On the town itself:
// the instructions ending with the arrival. With VELDSPIRE_APP_SHOTS set
// the view and the window are saved as pictures into that folder.
#include <QFile>
#include <QPlainTextEdit>
#include <cmath>
#include <string>
#include <utility>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapform.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routeinstructionsdialog.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_turn_expanded_router.h"
#include "town/veldspire_sample_town.h"
#include "ui_mainwindow.h"
#include "ui_routeinstructionsdialog.h"
#include "vdm1/veldspire_compact_table_writer.h"
#include "veldspire_mapform_routing_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

namespace {

// The town with a compact turn-expanded table (route table 18) in place of
// the A* tables, written into the folder: the graph the turn-expanded
// router builds from the town's roads, with a turning circle at every dead
// end (a turn round that costs nothing), as a map maker's table may have.
QString CompactTown(const QTemporaryDir& folder) {
  VeldspireTest::Vdm1Writer writer = VeldspireTest::OsmRoutableWriter(VeldspireTest::SampleTownBuilder());
  // Object ids are record positions: the table goes last, written first
  // with a placeholder of its version that the map's reader passes over.
  writer.extraTables = {{18, std::vector<uint8_t>(4, 0)}};
  const VeldspireTest::Vdm1File draft = writer.Write();
  {
    CType1MapDataBase db(draft.Stream(1 << 16));
    TurnExpanded::CTurnExpandedRouter router(nullptr, {&db}, nullptr, false, {});
    VeldspireTest::CompactGraph graph = VeldspireTest::CompactGraphFrom(router);
    for (size_t n = 0; n < graph.nodes.size(); n++)
      if (graph.nodes[n].turns.empty()) graph.nodes[n].turns.push_back({0, n ^ 1, 0});
    writer.extraTables[0].bytes = VeldspireTest::Vdm1CompactGraphTable(graph).bytes;
  }
  const VeldspireTest::Vdm1File file = writer.Write();
  if (file.TablePosition(18) != draft.TablePosition(18)) return QString();
  const QString path = folder.filePath("compact.vdm1");
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return QString();
  out.write(reinterpret_cast<const char*>(file.bytes.data()), qint64(file.bytes.size()));
  return path;
}

}  // namespace

class MapFormRouteCasesTest : public MapFormRoutingTest {
 protected:
  // The view's picture, saved when asked.
  QImage ViewPicture(const char* shot) {
    const QImage picture = Picture();
    const QString folder = qEnvironmentVariable("VELDSPIRE_APP_SHOTS");
    if (!folder.isEmpty()) picture.save(folder + "/" + shot);
    return picture;
  }
  // The text of the instructions window, saved as a picture when asked.
  QString Instructions(TModalAnswerer& answerer, const char* shot) {
    QString shown;
    answerer.SetDialogHandler([&](QDialog& dialog) {
      if (auto* window = qobject_cast<RouteInstructionsDialog*>(&dialog)) {
        shown = window->ui->text->toPlainText();
        const QString folder = qEnvironmentVariable("VELDSPIRE_APP_SHOTS");
        if (!folder.isEmpty()) {
          Settle(100);
          window->grab().save(folder + "/" + shot);
        }
      }
      dialog.reject();
    });
    Ui().actionView_Route_Instructions->trigger();
    answerer.SetDialogHandler(nullptr);
    return shown;
  }
};

// Orchard Way is one-way northward. From 450 m north of the High Street to
// 300 m north of it the route cannot turn back: it goes on to King Street,
// east to Church Road, south to the High Street, west to Orchard Way and
// north again to the end, and is drawn along that block.
TEST_F(MapFormRouteCasesTest, AOneWayStreetFromBehindItsStartIsReachedRoundTheBlock) {
  const QString compact = CompactTown(m_folder);
  ASSERT_FALSE(compact.isEmpty());
  MapForm* form = Open(compact);
  ASSERT_NE(form, nullptr);
  m_form = form;
  CentreView();
  TModalAnswerer answerer;
  SetStart(answerer, -300, 450);
  SetEnd(answerer, -300, 300);
  ASSERT_TRUE(WaitForRoute(30000));
  EXPECT_EQ(answerer.CountContaining("failed"), 0u);
  ASSERT_TRUE(Engine().Route());
  // Round the block: about 2.3 km of roads, not 150 m back.
  EXPECT_GT(Engine().Route()->Distance, 2000);
  const QImage picture = ViewPicture("view_one_way_round_the_block.png");
  // King Street, Church Road and Orchard Way south of the end (the High
  // Street lies under the town's name, Church Road's north under its own).
  for (const auto& [east, north] :
       {std::pair<double, double>(0, 500), std::pair<double, double>(400, 100), std::pair<double, double>(-300, 200)})
    EXPECT_TRUE(RouteBlueNear(picture, DisplayPointOf(TownPoint(east, north)), 4)) << east << ", " << north;
}

// Station Approach ends 250 m west of Station Road. A start on it whose
// heading (from the side of the street it lies on, driving on the left)
// points west would have to turn round at once, which costs more than
// going on to the dead end: the route turns round there, a turn of its own
// with its instruction, and comes back to Station Road.
TEST_F(MapFormRouteCasesTest, ARouteThroughADeadEndTurnsThereAndSaysSo) {
  const QString compact = CompactTown(m_folder);
  ASSERT_FALSE(compact.isEmpty());
  MapForm* form = Open(compact);
  ASSERT_NE(form, nullptr);
  m_form = form;
  // Station Approach and Station Road, close up.
  const PointFP centre = TownPoint(280, -330);
  Engine().SetScaleDenominator(8000);
  Engine().SetViewCenter(centre.x, centre.y, CoordType::Map);
  Settle();
  TModalAnswerer answerer;
  SetStart(answerer, 300, -398);
  SetEnd(answerer, 400, -200);
  ASSERT_TRUE(WaitForRoute(30000));
  ASSERT_TRUE(Engine().Route());
  const Route& route = *Engine().Route();
  const RouteSegment& back = *route.Segments[1];
  EXPECT_EQ(back.Name, String("Station Approach"));
  EXPECT_TRUE(back.Turn.Type == TurnType::SharpLeft || back.Turn.Type == TurnType::SharpRight);
  EXPECT_FALSE(back.Turn.Continue);
  const PointFP deadEnd = TownPoint(150, -380);
  const OutlinePoint turn = back.Path.Point(0);
  EXPECT_LT(std::hypot(turn.x - deadEnd.x, turn.y - deadEnd.y), 5 * 32) << "the turn lies at the dead end";
  EXPECT_TRUE(RouteBlueNear(ViewPicture("view_dead_end.png"), DisplayPointOf(TownPoint(200, -390)), 4))
      << "drawn up to the dead end";
  const QString text = Instructions(answerer, "instructions_dead_end.png");
  EXPECT_TRUE(text.contains("Turn sharp")) << text.toStdString();
}

// The instructions of a route along the High Street end with the arrival,
// stamped with the route's time, and every step's figures are complete.
TEST_F(MapFormRouteCasesTest, TheInstructionsWindowEndsWithTheArrival) {
  TModalAnswerer answerer;
  SetStart(answerer, -500, 0);
  SetEnd(answerer, 1500, 0);
  ASSERT_TRUE(WaitForRoute());
  ASSERT_TRUE(Engine().Route());
  const QString text = Instructions(answerer, "instructions_arrival.png");
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().startsWith("[")) << text.toStdString();
  EXPECT_TRUE(lines.last().endsWith("] You have arrived.")) << text.toStdString();
  EXPECT_FALSE(text.contains("; ;")) << text.toStdString();
  EXPECT_FALSE(text.contains("()")) << text.toStdString();
}
