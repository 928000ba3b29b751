// The GPU view's frames as a person sees them: every frame the view swaps,
// from the moment its map opens and through wheel zooms, with the view it
// drew and the labels it showed. No frame may show a label's text twice
// (two label sets at once, or one drawn away from its own view), and every
// frame must show the view the engine has: at start-up its centre, during
// a zoom at the pointer the map point under the pointer.
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

namespace {

// A label a frame showed: its text and the box of its text in the frame's
// pixels.
struct TShownLabel {
  std::string text;
  RectFP box;
};

// One frame: the view it drew, the view's size in device pixels, where the
// engine's view puts the frame's centre, and the labels it showed.
struct TFrame {
  TMapState state;
  QSize viewSize;
  PointFP centreOffset;  // the frame's centre on the engine's display, from its middle
  std::vector<TShownLabel> labels;
  size_t labelSets = 0;
  // Nothing left to build or animate, and the labels are the view's own.
  bool settled = false;
};

// Records every frame the view swaps, from the server's record of it.
class TFrameRecorder {
 public:
  explicit TFrameRecorder(MapForm& form) : m_form(form) {
    m_connection = QObject::connect(&form, &QOpenGLWidget::frameSwapped, &form, [this] { Record(); });
  }
  ~TFrameRecorder() { QObject::disconnect(m_connection); }
  TFrameRecorder(const TFrameRecorder&) = delete;
  TFrameRecorder& operator=(const TFrameRecorder&) = delete;

  std::vector<TFrame> Take() { return std::move(m_frames); }
  // Lets the view draw as its timer has it draw, for at least the time
  // given and until it has drawn more than five frames, the last showing
  // the view settled (at most a minute: a loaded machine, or a sanitized
  // build, draws fewer frames in the time).
  void Watch(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
      AppTest::Settle(10);
      if (timer.elapsed() >= milliseconds && m_frames.size() > 5 && m_frames.back().settled) return;
    }
  }

 private:
  void Record() {
    const CQtMapRenderer* renderer = m_form.MapRenderer();
    if (!renderer || !renderer->Server() || !m_form.GraphicsAcceleration()) return;
    CVectorTileServer& server = *renderer->Server();
    TFrame frame;
    frame.state = server.FrameMapState();
    Framework& engine = *m_form.GetFramework();
    Result result;
    const PointFP centre = engine.ConvertPoint(result, frame.state.viewCenter, CoordType::Map, CoordType::Display);
    const ViewState view = engine.ViewState();
    const double ratio = m_form.devicePixelRatioF();
    frame.viewSize = QSize(int(std::lround(m_form.width() * ratio)), int(std::lround(m_form.height() * ratio)));
    frame.centreOffset = PointFP(centre.x - view.Width / 2.0, centre.y - view.Height / 2.0);
    for (const std::shared_ptr<CLabelSet>& set : server.FrameLabelSets()) {
      frame.labelSets++;
      for (const TPlacedLabel& label : set->Placed()) {
        if (label.text.IsEmpty() || label.bounds.IsEmpty()) continue;
        // The middle of the text, on the ground, where this frame shows it.
        Point3<double> at(label.middle.x * 32, label.middle.y * 32, 0);
        frame.state.mapTransform3D.Transform(at);
        const double w = label.bounds.Width() / 2.0;
        const double h = label.bounds.Height() / 2.0;
        frame.labels.push_back(
            TShownLabel{label.text.CreateUtf8String(), RectFP(at.x - w, at.y - h, at.x + w, at.y + h)});
      }
    }
    frame.settled = server.TileTasks().Idle() && server.LabelTasks().Idle() && !server.MapState().Animating() &&
                    server.FrameLabelSets().size() == 1 && server.FrameLabelSets()[0]->Spec().viewState == view;
    m_frames.push_back(std::move(frame));
  }

  MapForm& m_form;
  QMetaObject::Connection m_connection;
  std::vector<TFrame> m_frames;
};

// A text shown twice in one frame: two copies whose boxes overlap.
std::vector<std::string> TextsShownTwice(const TFrame& frame) {
  std::vector<std::string> twice;
  for (size_t i = 0; i < frame.labels.size(); i++) {
    for (size_t j = i + 1; j < frame.labels.size(); j++) {
      const TShownLabel& a = frame.labels[i];
      const TShownLabel& b = frame.labels[j];
      if (a.text != b.text) continue;
      if (a.box.minX < b.box.maxX && b.box.minX < a.box.maxX && a.box.minY < b.box.maxY && b.box.minY < a.box.maxY)
        twice.push_back(a.text);
    }
  }
  return twice;
}

}  // namespace

using MapFormGpuFramesTest = AppTest;

TEST_F(MapFormGpuFramesTest, FramesShowEachLabelOnceAndTheEnginesView) {
  TModalAnswerer answerer;
  // Started as a person starts it, with the map on the command line: the
  // view is made before the main window is shown and laid out.
  MainWindow window(QStringList({"zure", SampleTownName()}), nullptr);
  auto* child = qobject_cast<MapChildWindow*>(window.Ui().mdiArea->activeSubWindow());
  ASSERT_NE(child, nullptr);
  MapForm& form = *child->Form();
  TFrameRecorder recorder(form);
  window.setGeometry(0, 0, 800, 600);
  window.show();

  // Start-up: every frame at the engine's view, from the first on.
  recorder.Watch(1000);
  ASSERT_TRUE(form.GraphicsAcceleration());
  std::vector<TFrame> frames = recorder.Take();
  ASSERT_GT(frames.size(), 5u);
  EXPECT_TRUE(frames.back().settled) << "the view does not settle";
  size_t withLabels = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    const TFrame& frame = frames[i];
    withLabels += frame.labels.empty() ? 0 : 1;
    EXPECT_EQ(QSize(frame.state.viewState.Width, frame.state.viewState.Height), frame.viewSize)
        << "start-up frame " << i << " is drawn for a view of another size: its centre is not the view's";
    EXPECT_LE(std::hypot(frame.centreOffset.x, frame.centreOffset.y), 1.0)
        << "start-up frame " << i << " shows its centre at " << frame.centreOffset.x << ", " << frame.centreOffset.y
        << " from the middle of the engine's view";
    for (const std::string& text : TextsShownTwice(frame))
      ADD_FAILURE() << "start-up frame " << i << " shows " << text << " twice";
  }
  EXPECT_GT(withLabels, 0u) << "no start-up frame shows labels";

  // Wheel zooms at a point off the middle, in and out: the map point under
  // the pointer stays under it in every frame, and once the view settles
  // its centre is the engine's.
  Framework& engine = *form.GetFramework();
  const double ratio = form.devicePixelRatioF();
  for (const int notches : {2, 2, -3}) {
    const QPoint at(form.width() / 3, form.height() / 3);
    const PointFP pointer(at.x() * ratio, at.y() * ratio);
    Result result;
    const PointFP held = engine.ConvertPoint(result, pointer, CoordType::Display, CoordType::Map);
    ASSERT_EQ(result, KErrorNone);
    QWheelEvent wheel(at, form.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&form, &wheel);
    recorder.Watch(1000);
    frames = recorder.Take();
    ASSERT_GT(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); i++) {
      const TFrame& frame = frames[i];
      EXPECT_EQ(QSize(frame.state.viewState.Width, frame.state.viewState.Height), frame.viewSize)
          << notches << " notches, frame " << i;
      Point3<double> shown(held.x, held.y, 0);
      frame.state.mapTransform3D.Transform(shown);
      EXPECT_LE(std::hypot(shown.x - pointer.x, shown.y - pointer.y), 1.5)
          << notches << " notches, frame " << i << " shows the point under the pointer at " << shown.x << ", "
          << shown.y;
      for (const std::string& text : TextsShownTwice(frame))
        ADD_FAILURE() << notches << " notches, frame " << i << " shows " << text << " twice";
    }
    const TFrame& last = frames.back();
    EXPECT_TRUE(last.settled) << notches << " notches: the view does not settle";
    EXPECT_LE(std::hypot(last.centreOffset.x, last.centreOffset.y), 1.0) << notches << " notches: the settled frame";
    EXPECT_FALSE(last.labels.empty()) << notches << " notches: the settled frame shows no labels";
  }
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}
