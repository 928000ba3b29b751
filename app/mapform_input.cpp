// MapForm: the mouse, the wheel and the keys: dragging and zooming the map,
// and drawing and editing lines and polygons in the view's writable map.
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QWheelEvent>
#include <cmath>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "mainwindow.h"
#include "mapform.h"

using namespace VeldspireCore;

namespace {

// Half away from zero, as every integer position given to the engine.
int MapFormInputRound(double value) { return int(value >= 0 ? value + 0.5 : value - 0.5); }

// One wheel notch zooms by the square root of two.
constexpr double KMapFormZoomStep = 1.4142135623730951;

}  // namespace

// Qt gives positions in logical pixels, the engine works in device pixels. At a ratio of 1.5, x =
// 100.5 becomes 150.75 and is rounded to 151.
QPoint MapForm::DevicePoint(const QPointF& position) const {
  return {MapFormInputRound(position.x() * devicePixelRatio), MapFormInputRound(position.y() * devicePixelRatio)};
}

void MapForm::mousePressEvent(QMouseEvent* event) {
  const QPoint p = DevicePoint(event->position());
  if (event->button() == Qt::LeftButton)
    LeftButtonDown(p.x(), p.y());
  else if (event->button() == Qt::RightButton)
    RightButtonDown(p.x(), p.y());
}

void MapForm::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = DevicePoint(event->position());
  // Shift counts only when it is the sole modifier, so Ctrl+Shift is passed on as false.
  if (event->button() == Qt::LeftButton)
    LeftButtonUp(p.x(), p.y(), event->modifiers() == Qt::ShiftModifier);
  else if (event->button() == Qt::RightButton)
    RightButtonUp(p.x(), p.y());
}

// In edit mode a press fixes the point being drawn and returns before any drag begins. Otherwise
// it records the start of a drag, both in device pixels and as the map point under the pointer.
void MapForm::LeftButtonDown(int x, int y) {
  if (!framework) return;
  if (editMode) {
    framework->EditAddCurrentPoint();
    unsavedData = true;
    return;
  }
  dragStartX = x;
  dragStartY = y;
  dragging = true;
  Result result;
  const PointFP map = framework->ConvertPoint(result, PointFP(x, y), CoordType::Display, CoordType::Map);
  dragStartMapX = map.x;
  dragStartMapY = map.y;
  setAttribute(Qt::WA_MouseTracking, true);
}

// A drag works in two ways. In software only the offset changes: MapBitmap paints the old map
// shifted by it, and the engine pans once, on release. With acceleration the engine pans at every
// move.
void MapForm::mouseMoveEvent(QMouseEvent* event) {
  if (!framework) return;
  const QPoint p = DevicePoint(event->position());
  if (editMode) {
    framework->EditMoveCurrentPoint(PointFP(p.x(), p.y()));
    ShowEditedObjectSize();
    unsavedData = true;
    update();
    return;
  }
  if (!dragging) return;
  dragOffsetX = p.x() - dragStartX;
  dragOffsetY = p.y() - dragStartY;
  if (graphicsAcceleration) {
    // The engine's view follows the pointer at once: the map point under
    // the pointer at the start stays under it.
    framework->Pan(dragStartMapX, dragStartMapY, CoordType::Map, p.x(), p.y(), CoordType::Display);
    // The pan is already done, so the start moves to the pointer and the offset returns to zero.
    // Otherwise PanToDraggedPosition would apply the same movement again on release.
    dragStartX = p.x();
    dragStartY = p.y();
    dragOffsetX = 0;
    dragOffsetY = 0;
    Result result;
    const PointFP map = framework->ConvertPoint(result, PointFP(p.x(), p.y()), CoordType::Display, CoordType::Map);
    dragStartMapX = map.x;
    dragStartMapY = map.y;
  }
  update();
}

// Measures what is left to pan. In edit mode there is nothing to do, as the press did the work.
void MapForm::LeftButtonUp(int x, int y, bool shift) {
  if (editMode) return;
  dragOffsetX = x - dragStartX;
  dragOffsetY = y - dragStartY;
  // A shift-click without movement is a position fix of the simulated
  // navigation.
  if (simulateRouting && shift && dragOffsetX == 0 && dragOffsetY == 0) SimulatedFix(x, y);
  StopDragging();
}

void MapForm::RightButtonDown(int /*x*/, int /*y*/) {}

void MapForm::RightButtonUp(int x, int y) { ShowRouteDialog(x, y); }

// Also called for a release without a drag, such as the one after the double-click that ends an
// edit. Then dragging is false, and whatever offset LeftButtonUp computed is discarded without a
// pan.
void MapForm::StopDragging() {
  setAttribute(Qt::WA_MouseTracking, editMode);
  if (dragging) {
    dragging = false;
    // Must come before the offsets are cleared, because it pans by them.
    PanToDraggedPosition();
  }
  dragOffsetX = 0;
  dragOffsetY = 0;
  update();
}

void MapForm::PanToDraggedPosition() {
  if (framework && (dragOffsetX != 0 || dragOffsetY != 0))
    framework->Pan(Point(dragStartX, dragStartY), Point(dragStartX + dragOffsetX, dragStartY + dragOffsetY));
  update();
}

// Zooms about the pointer when it is inside the view, otherwise without a fixed point of its own.
void MapForm::wheelEvent(QWheelEvent* event) {
  const int d = event->angleDelta().y();
  if (d == 0 || !framework) return;
  // A notch is 120 units. A delta of 240 gives n = 2 and a factor of 2; -120 gives about 0.71.
  // Smaller deltas, as from a touchpad, give n = 0 and count as one full step in their direction.
  const int n = d / 120;
  const double x = event->position().x() * devicePixelRatio;
  const double y = event->position().y() * devicePixelRatio;
  if (x >= 0 && x < width() * devicePixelRatio && y >= 0 && y < height() * devicePixelRatio) {
    const int exponent = std::abs(d) >= 120 ? n : (d > 0 ? 1 : -1);
    framework->ZoomAt(std::pow(KMapFormZoomStep, exponent), x, y, CoordType::Display);
  } else {
    const double factor = n != 0 ? std::pow(KMapFormZoomStep, n) : (d > 0 ? KMapFormZoomStep : 1 / KMapFormZoomStep);
    framework->Zoom(factor);
  }
  update();
}

void MapForm::keyPressEvent(QKeyEvent* event) {
  if (event->type() != QEvent::KeyPress) return;
  if (!framework) {
    update();
    return;
  }
  // 32 logical pixels, so 48 device pixels at a ratio of 1.5.
  const double step = 32 * devicePixelRatio;
  double dx = 0;
  double dy = 0;
  switch (event->key()) {
    case Qt::Key_Backspace:
      if (editMode) {
        // Backspace drops the current point and ends the edit with it.
        framework->EditDeleteCurrentPoint();
        ShowEditedObjectSize();
        unsavedData = true;
        SetEditMode(false);
      }
      break;
    case Qt::Key_Escape:
      // Escape only leaves edit mode; the object itself is not deleted.
      SetEditMode(false);
      break;
    case Qt::Key_Delete:
      if (editMode) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Delete editable object"),
                        QStringLiteral("Really delete this editable object?"), QMessageBox::Yes | QMessageBox::Cancel);
        if (box.exec() == QMessageBox::Yes) {
          framework->EditDeleteCurrentObject();
          unsavedData = true;
          SetEditMode(false);
        }
      }
      break;
    case Qt::Key_Left:
      dx = -step;
      break;
    case Qt::Key_Up:
      dy = -step;
      break;
    case Qt::Key_Right:
      dx = step;
      break;
    case Qt::Key_Down:
      dy = step;
      break;
    default:
      break;
  }
  if ((dx != 0 || dy != 0) && editMode) {
    // The map moves under the pointer, and the point being drawn stays
    // with the pointer.
    framework->Pan(MapFormInputRound(dx), MapFormInputRound(dy));
    // The cursor position is global and in logical pixels, so it is first mapped into the view and
    // then scaled to the engine's device pixels.
    const QPointF cursor = QPointF(mapFromGlobal(QCursor::pos())) * devicePixelRatio;
    framework->EditMoveCurrentPoint(PointFP(cursor.x(), cursor.y()));
    ShowEditedObjectSize();
    unsavedData = true;
  }
  update();
}

// Ends an edit, or else begins one: on an existing point if one is near enough, otherwise on a new
// object. Qt sends the second press of a double-click here instead of to mousePressEvent, so it
// adds no further point.
void MapForm::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !framework) return;
  const PointFP point(event->position().x() * devicePixelRatio, event->position().y() * devicePixelRatio);
  if (editMode) {
    SetEditMode(false);
    return;
  }
  if (framework->EditSelectNearestPoint(point, 2.0) == KErrorNone) {
    SetEditMode(true);
    return;
  }
  // Shift alone starts a polygon; Shift with another modifier a line.
  const Result started = event->modifiers() == Qt::ShiftModifier ? framework->EditNewPolygonObject(point)
                                                                 : framework->EditNewLineObject(point);
  // Only a new object counts as unsaved at once; selecting an existing one changes no data yet.
  if (started == KErrorNone) {
    SetEditMode(true);
    unsavedData = true;
  }
}

void MapForm::SetEditMode(bool on) {
  // Lets callers such as the Escape key switch off a mode that is not on, without effect.
  if (on == editMode) return;
  editMode = on;
  // The point being drawn follows the pointer without a button held.
  setAttribute(Qt::WA_MouseTracking, on);
  ShowEditedObjectSize();
}

// When the engine has no size to give, the status bar keeps its earlier message.
void MapForm::ShowEditedObjectSize() {
  if (!framework) return;
  double area = 0;
  double length = 0;
  if (framework->EditGetCurrentObjectAreaAndLength(area, length) != KErrorNone) return;
  mainWindow.statusBar()->showMessage(QtString(AreaOrLengthString(area, length, framework->MetricUnits())));
}
