// The map view answering the user: the wheel, dragging, drawing and editing
// lines and polygons with the mouse and the keys, the rotation dial and
// the perspective slider. Input goes through Qt's event delivery (QTest and
// sent events) to the real view of the sample town.
#include <QDial>
#include <QSlider>
#include <QStatusBar>
#include <QWheelEvent>
#include <cmath>

#include "framework/veldspire_view_state.h"
#include "veldspire_mapview_fixture.h"

using namespace VeldspireAppTest;
using VeldspireCore::PointFP;

namespace {

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints++;
    return QObject::eventFilter(watched, event);
  }
};

// The number in a status text such as "length = 1.50 km", in metres or
// square metres.
double InputTestMeasure(const QString& text) {
  const QStringList parts = text.split(' ');
  if (parts.size() < 4) return -1;
  const double value = parts[2].toDouble();
  const QString unit = parts.mid(3).join(' ');
  if (unit == "m") return value;
  if (unit == "km") return value * 1000;
  if (unit == "ha") return value * 10000;
  if (unit == "sq km") return value * 1000000;
  return -1;
}

}  // namespace

class MapViewInputTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    // Close enough to the town that the view pans and zooms freely within
    // its extent, also at twice the pixel density.
    if (m_form) {
      ASSERT_EQ(Engine().SetScaleDenominator(KInputTestScale), VeldspireCore::KErrorNone);
    }
  }
  static constexpr double KInputTestScale = 8000;
  void Wheel(const QPointF& position, int delta) {
    QWheelEvent event(position, m_form->mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_form, &event);
  }
  QString Status() const { return m_window->statusBar()->currentMessage(); }
  // Metres on the ground between two widget points.
  double Distance(QPoint a, QPoint b) const {
    return Engine().DistanceInMeters(a.x() * Ratio(), a.y() * Ratio(), b.x() * Ratio(), b.y() * Ratio(),
                                     VeldspireCore::CoordType::Display);
  }
};

TEST_F(MapViewInputTest, WheelZoomsBySquareRootOfTwoKeepingThePointUnderThePointer) {
  TModalAnswerer answerer;
  const double root2 = 1.4142135623730951;
  struct {
    int delta;
    double factor;
  } const cases[] = {{120, root2}, {240, 2}, {-120, 1 / root2}, {60, root2}, {-60, 1 / root2}, {360, 2 * root2}};
  const QPointF pointer(230, 170);
  const PointFP device(pointer.x() * Ratio(), pointer.y() * Ratio());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    ASSERT_EQ(Engine().SetScaleDenominator(KInputTestScale), VeldspireCore::KErrorNone);
    const PointFP map = MapPointAt(device.x, device.y);
    Wheel(pointer, c.delta);
    // The engine keeps whole scale denominators.
    EXPECT_NEAR(Engine().ScaleDenominator(), KInputTestScale / c.factor, 0.5);
    const PointFP shown = DisplayPointOf(map);
    EXPECT_NEAR(shown.x, device.x, 1.0);
    EXPECT_NEAR(shown.y, device.y, 1.0);
  }

  // Outside the view the wheel zooms about the centre.
  ASSERT_EQ(Engine().SetScaleDenominator(KInputTestScale), VeldspireCore::KErrorNone);
  const PointFP centre(m_form->width() * Ratio() / 2, m_form->height() * Ratio() / 2);
  const PointFP map = MapPointAt(centre.x, centre.y);
  Wheel(QPointF(-20, 50), 120);
  EXPECT_NEAR(Engine().ScaleDenominator(), KInputTestScale / root2, 0.5);
  EXPECT_NEAR(DisplayPointOf(map).x, centre.x, 1.0);
  EXPECT_NEAR(DisplayPointOf(map).y, centre.y, 1.0);

  // A delta of 0 changes nothing and paints nothing; a notch repaints.
  TPaintCounter counter;
  m_form->installEventFilter(&counter);
  // Wait until the repaints of the zooms above are over, which on a busy
  // machine takes longer than one settling.
  for (int quiet = 0, tries = 0; quiet < 2 && tries < 30; tries++) {
    counter.paints = 0;
    Settle(100);
    quiet = counter.paints == 0 ? quiet + 1 : 0;
  }
  counter.paints = 0;
  const VeldspireCore::ViewState before = Engine().ViewState();
  Wheel(pointer, 0);
  Settle();
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(Engine().ViewState(), before);
  Wheel(pointer, 120);
  Settle();
  EXPECT_GT(counter.paints, 0);
  m_form->removeEventFilter(&counter);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewInputTest, DragShowsTheShiftedPictureAndMovesTheViewOnRelease) {
  TModalAnswerer answerer;
  const QPoint from(300, 200);
  const QPoint to(345, 232);
  const QPoint offset = (QPointF(to - from) * Ratio()).toPoint();
  const QImage still = Picture();
  const VeldspireCore::ViewState before = Engine().ViewState();
  const PointFP grabbed = MapPointAt(from.x() * Ratio(), from.y() * Ratio());

  QTest::mousePress(m_form, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(m_form, to);
  EXPECT_TRUE(m_form->Dragging());
  const QImage dragged = Picture();
  // The engine's view waits for the release; the picture moves over white.
  EXPECT_EQ(Engine().ViewState(), before);
  for (const QPoint& uncovered : {QPoint(3, 300), QPoint(offset.x() - 2, 300), QPoint(400, 2)})
    EXPECT_EQ(dragged.pixel(uncovered), qRgb(255, 255, 255)) << uncovered.x() << "," << uncovered.y();
  int differing = 0;
  for (int y = 0; y + offset.y() < still.height(); y += 7)
    for (int x = 0; x + offset.x() < still.width(); x += 5)
      differing += dragged.pixel(x + offset.x(), y + offset.y()) != still.pixel(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);

  QTest::mouseRelease(m_form, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_FALSE(m_form->Dragging());
  const PointFP shown = DisplayPointOf(grabbed);
  EXPECT_NEAR(shown.x, to.x() * Ratio(), 1.0);
  EXPECT_NEAR(shown.y, to.y() * Ratio(), 1.0);
  // The released view is drawn without any shift.
  const QImage released = Picture();
  EXPECT_NE(released.pixel(3, 300), qRgb(255, 255, 255));

  // A click in one place leaves the view where it was.
  const VeldspireCore::ViewState moved = Engine().ViewState();
  QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
  EXPECT_EQ(Engine().ViewState(), moved);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewInputTest, DoubleClicksDrawLinesAndPolygonsAndTheStatusBarMeasuresThem) {
  TModalAnswerer answerer;
  const QPoint a(200, 200);
  const QPoint b(420, 210);
  const QPoint c(430, 380);
  EXPECT_FALSE(m_form->HasWritableData());

  // A line: a double click starts it, moves drag its end, clicks add points.
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, a);
  EXPECT_TRUE(m_form->EditMode());
  EXPECT_TRUE(m_form->UnsavedData());
  EXPECT_TRUE(m_form->HasWritableData());
  QTest::mouseMove(m_form, b);
  ASSERT_TRUE(Status().startsWith("length = ")) << Status().toStdString();
  EXPECT_NEAR(InputTestMeasure(Status()), Distance(a, b), 0.01 * Distance(a, b) + 0.01);
  QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, b);
  QTest::mouseMove(m_form, c);
  const double abc = Distance(a, b) + Distance(b, c);
  EXPECT_NEAR(InputTestMeasure(Status()), abc, 0.01 * abc);
  QTest::keyClick(m_form, Qt::Key_Escape);
  EXPECT_FALSE(m_form->EditMode());
  // Moves outside edit mode leave the object alone.
  QTest::mouseMove(m_form, a);
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, b);
  EXPECT_TRUE(m_form->EditMode());
  // A double click on the line's point edits that line: its length shows.
  EXPECT_NEAR(InputTestMeasure(Status()), abc, 0.01 * abc);
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, b);
  EXPECT_FALSE(m_form->EditMode());

  // Shift alone: a polygon, whose area shows.
  const QPoint d(150, 420);
  const QPoint e(350, 430);
  const QPoint f(250, 520);
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::ShiftModifier, d);
  EXPECT_TRUE(m_form->EditMode());
  QTest::mouseMove(m_form, e);
  QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, e);
  QTest::mouseMove(m_form, f);
  ASSERT_TRUE(Status().startsWith("area = ")) << Status().toStdString();
  // The triangle's area in square pixels, at the metres per pixel here.
  const double metresPerPixel = Distance(d, e) / std::hypot(e.x() - d.x(), e.y() - d.y());
  const double pixels = std::abs((e.x() - d.x()) * (f.y() - d.y()) - (f.x() - d.x()) * (e.y() - d.y())) / 2.0;
  const double area = pixels * metresPerPixel * metresPerPixel;
  EXPECT_NEAR(InputTestMeasure(Status()), area, 0.02 * area);
  QTest::keyClick(m_form, Qt::Key_Escape);

  // Shift with Control: a line.
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(600, 100));
  EXPECT_TRUE(m_form->EditMode());
  QTest::mouseMove(m_form, QPoint(650, 150));
  EXPECT_TRUE(Status().startsWith("length = ")) << Status().toStdString();

  // Backspace deletes the point being drawn and ends editing: the line is
  // back to its first point... and the length measured so far.
  QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(650, 150));
  QTest::mouseMove(m_form, QPoint(700, 300));
  QTest::keyClick(m_form, Qt::Key_Backspace);
  EXPECT_FALSE(m_form->EditMode());
  const double kept = Distance(QPoint(600, 100), QPoint(650, 150));
  EXPECT_NEAR(InputTestMeasure(Status()), kept, 0.02 * kept);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewInputTest, DeleteAnsweredYesRemovesTheObjectAndCancelKeepsEditing) {
  TModalAnswerer answerer(QMessageBox::Cancel);
  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  QTest::mouseMove(m_form, QPoint(300, 260));
  QTest::keyClick(m_form, Qt::Key_Delete);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Delete editable object");
  EXPECT_EQ(answerer.Boxes()[0].text, "Really delete this editable object?");
  EXPECT_TRUE(m_form->EditMode());
  EXPECT_TRUE(m_form->HasWritableData());

  answerer.SetAnswer(QMessageBox::Yes);
  QTest::keyClick(m_form, Qt::Key_Delete);
  EXPECT_EQ(answerer.Boxes().size(), 2u);
  EXPECT_FALSE(m_form->EditMode());
  EXPECT_FALSE(m_form->HasWritableData());
  EXPECT_TRUE(m_form->UnsavedData());
  // Outside edit mode Delete asks nothing.
  QTest::keyClick(m_form, Qt::Key_Delete);
  EXPECT_EQ(answerer.Boxes().size(), 2u);
}

TEST_F(MapViewInputTest, ArrowKeysPanOnlyInEditMode) {
  TModalAnswerer answerer;
  const PointFP centre(m_form->width() * Ratio() / 2, m_form->height() * Ratio() / 2);
  const PointFP map = MapPointAt(centre.x, centre.y);
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) QTest::keyClick(m_form, key);
  EXPECT_NEAR(DisplayPointOf(map).x, centre.x, 1e-6);
  EXPECT_NEAR(DisplayPointOf(map).y, centre.y, 1e-6);

  QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  ASSERT_TRUE(m_form->EditMode());
  // 32 widget pixels a press: 64 device pixels on a screen of ratio 2.
  const double step = 32 * Ratio();
  struct {
    Qt::Key key;
    double dx, dy;
  } const cases[] = {
      {Qt::Key_Left, -step, 0}, {Qt::Key_Up, 0, -step}, {Qt::Key_Right, step, 0}, {Qt::Key_Down, 0, step}};
  // The view moves by the step, so the map moves the other way.
  for (const auto& c : cases) {
    const PointFP before = DisplayPointOf(map);
    QTest::keyClick(m_form, c.key);
    const PointFP after = DisplayPointOf(map);
    EXPECT_NEAR(before.x - after.x, c.dx, 1e-6) << c.key;
    EXPECT_NEAR(before.y - after.y, c.dy, 1e-6) << c.key;
  }
  EXPECT_TRUE(m_form->UnsavedData());
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewInputTest, QuittingWithTwoEditedWindowsAsksOnce) {
  TModalAnswerer answerer(QMessageBox::Cancel);
  MapForm* first = m_form;
  MapForm* second = Open(TownCopy(m_folder, "second.vdm1"));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  for (MapForm* form : {first, second}) {
    QTest::mouseDClick(form, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    QTest::mouseMove(form, QPoint(250, 180));
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->UnsavedData());
  }
  EXPECT_FALSE(m_window->close());
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Quit without saving");
  answerer.SetAnswer(QMessageBox::Yes);
  EXPECT_TRUE(m_window->close());
  EXPECT_EQ(answerer.Boxes().size(), 2u);
}

TEST_F(MapViewInputTest, DialTurnsTheMapAndTheSliderTiltsIt) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  auto* dial = m_form->findChild<QDial*>("dial");
  auto* slider = m_form->findChild<QSlider*>("perspective_slider");
  ASSERT_NE(dial, nullptr);
  ASSERT_NE(slider, nullptr);
  EXPECT_FALSE(ui.actionNorth_Up->isEnabled());
  // Page Up on the dial: one page step, 4500 hundredths of a degree.
  QTest::keyClick(dial, Qt::Key_PageUp);
  EXPECT_EQ(dial->value(), 4500);
  EXPECT_DOUBLE_EQ(Engine().Rotation(), 45);
  EXPECT_TRUE(ui.actionNorth_Up->isEnabled());
  ui.actionNorth_Up->trigger();
  EXPECT_EQ(dial->value(), 0);
  EXPECT_DOUBLE_EQ(Engine().Rotation(), 0);
  EXPECT_FALSE(ui.actionNorth_Up->isEnabled());

  EXPECT_TRUE(slider->isHidden());
  ui.actionPerspective_View->setChecked(true);
  EXPECT_TRUE(Engine().Perspective());
  EXPECT_FALSE(slider->isHidden());
  slider->setValue(60);
  const VeldspireCore::PerspectiveParam param = Engine().PerspectiveParam();
  EXPECT_DOUBLE_EQ(param.DeclinationDegrees, 60);
  EXPECT_DOUBLE_EQ(param.FieldOfViewDegrees, 22.5);
  EXPECT_DOUBLE_EQ(param.RotationDegrees, 0);
  ui.actionPerspective_View->setChecked(false);
  EXPECT_FALSE(Engine().Perspective());
  EXPECT_TRUE(slider->isHidden());
  EXPECT_TRUE(answerer.Boxes().empty());
}
