// MapForm: drawing on the GPU and in software, resizing and changes of
// screen.
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWindow>
#include <cmath>
#include <cstring>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "mainwindow.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "util.h"

using namespace VeldspireCore;

void MapForm::MakeMapImage(int width, int height) {
  mapImage = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  mapImage->setDevicePixelRatio(devicePixelRatio);
}

void MapForm::SetDragOffset(int x, int y) {
  dragOffsetX = x;
  dragOffsetY = y;
  update();
}

const BitmapView* MapForm::MapBitmap(Result& result) {
  result = KErrorNone;
  if (!framework) return nullptr;
  const BitmapView* bitmap = framework->MapBitmap(result);
  if (result != KErrorNone || bitmap == nullptr) return bitmap;
  // The turn-instruction panel is a notice too: it shows whenever it is
  // switched on, with or without the legend.
  const bool notices = drawLegend || drawScale || simulateRouting || showHeightProfile;
  if (!notices && dragOffsetX == 0 && dragOffsetY == 0) return bitmap;

  // The legend, the scale bar or a drag are composed in a context of the
  // view's own, so that the engine's map stays as drawn for the next call.
  try {
    const int width = int(bitmap->Width());
    const int height = int(bitmap->Height());
    VeldspireCore::Bitmap* own = overlayContext ? overlayContext->Bitmap() : nullptr;
    if (!own || int(own->Width()) != width || int(own->Height()) != height)
      overlayContext = framework->CreateGraphicsContext(width, height);
    own = overlayContext->Bitmap();
    if (dragOffsetX != 0 || dragOffsetY != 0) {
      std::memset(own->Data(), 255, own->ByteCount());
      overlayContext->DrawBitmap(*bitmap, Point(dragOffsetX, dragOffsetY));
    } else {
      for (int y = 0; y < height; y++) std::memcpy(own->Row(uint32_t(y)), bitmap->Row(uint32_t(y)), size_t(width) * 4);
    }
    if (notices) framework->DrawNotices(*overlayContext);
    return own;
  } catch (...) {
    // Nothing unwinds into Qt's paint event: the view paints nothing.
    result = CurrentExceptionResult();
    return nullptr;
  }
}

void MapForm::paintEvent(QPaintEvent* event) {
  if (graphicsAcceleration) {
    QOpenGLWidget::paintEvent(event);
    return;
  }
  Result result;
  const BitmapView* bitmap = MapBitmap(result);
  if (!bitmap || result != KErrorNone || !mapImage) return;
  CopyBitmapToImage(*bitmap, *mapImage);
  QPainter painter(this);
  painter.drawImage(0, 0, *mapImage);
}

void MapForm::paintGL() {
  if (!mapRenderer) return;
  try {
    mapRenderer->Draw();
  } catch (...) {
    // Nothing unwinds into Qt's paint: the frame stays as far as it was
    // drawn, and the next one tries again.
  }
}

void MapForm::initializeGL() {
  // A renderer of an earlier context goes first, its GL objects with it in
  // that context (when the context went, they went then): the new context
  // may use the same names for other objects.
  ReleaseRenderer();
  if (!framework) return;
  Result result;
  mapRenderer = CQtMapRenderer::New(result, *framework);
  if (result != KErrorNone) {
    mapRenderer.reset();
    // Told once Qt has finished making the context, not from a message
    // loop inside it.
    const int code = int(result.Code());
    QMetaObject::invokeMethod(
        this,
        [this, code] { mainWindow.ShowError("cannot create map renderer: graphics acceleration not available", code); },
        Qt::QueuedConnection);
  }
  if (!mapRenderer) {
    // No frame of the GPU path can be drawn: the view draws in software.
    SetGraphicsAcceleration(false);
    return;
  }
  // Direct: the objects are released while the context still exists.
  contextConnection = connect(
      context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseRenderer(); }, Qt::DirectConnection);
  SetGraphicsAcceleration(true);
}

void MapForm::ReleaseRenderer() {
  disconnect(contextConnection);
  if (!mapRenderer) return;
  // The renderer releases its objects in its own context, made current for
  // it when another is; the view's context is made current here so that
  // that is the usual case.
  std::unique_ptr<CQtMapRenderer> renderer = std::move(mapRenderer);
  if (context() && QOpenGLContext::currentContext() == context()) {
    renderer.reset();
    return;
  }
  makeCurrent();
  renderer.reset();
  doneCurrent();
}

void MapForm::SetGraphicsAcceleration(bool on) {
  // Switching on needs a renderer.
  if (on == graphicsAcceleration || (on && !mapRenderer)) return;
  graphicsAcceleration = on;
  mainWindow.UpdateGraphicsAcceleration();
  if (on) {
    connect(&updateTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update), Qt::UniqueConnection);
    updateTimer.start(33);
  } else {
    updateTimer.stop();
  }
  update();
}

namespace {

// The one window whose changes of screen reach a map view in this process,
// and the view they reach. Either is forgotten when it is destroyed, and
// its connection with it: the next view resized then takes their place.
QPointer<QWindow> watchedWindow;
QPointer<MapForm> watchingView;

}  // namespace

void MapForm::resizeEvent(QResizeEvent* event) {
  QWindow* handle = window()->windowHandle();
  if (handle && (!watchedWindow || !watchingView)) {
    watchedWindow = handle;
    watchingView = this;
    connect(handle, &QWindow::screenChanged, this, &MapForm::ScreenChanged);
  }
  const int w = event->size().width();
  const int h = event->size().height();
  if (framework && w > 0 && h > 0) {
    // The view is made before its window is on a screen; the ratio is known
    // for certain once it is laid out there.
    devicePixelRatio = devicePixelRatioF();
    const int deviceWidth = int(std::lround(w * devicePixelRatio));
    const int deviceHeight = int(std::lround(h * devicePixelRatio));
    framework->Resize(deviceWidth, deviceHeight);
    MakeMapImage(deviceWidth, deviceHeight);
  }
  // The base class draws a frame of the new size at once: the engine has
  // that size first, or the frame would show a view of the old size,
  // its centre elsewhere, until the next.
  QOpenGLWidget::resizeEvent(event);
}

void MapForm::ScreenChanged() {
  double ratio = devicePixelRatioF();
  if (ratio == devicePixelRatio) return;
  devicePixelRatio = ratio;
  if (!framework) return;
  const int deviceWidth = int(std::lround(width() * ratio));
  const int deviceHeight = int(std::lround(height() * ratio));
  framework->Resize(deviceWidth, deviceHeight);
  // The image follows the engine's new size at once, so that no paint
  // copies between two sizes.
  MakeMapImage(deviceWidth, deviceHeight);
}
