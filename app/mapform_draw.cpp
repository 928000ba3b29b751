// MapForm: software drawing, resizing and changes of screen.
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <cmath>
#include <cstring>

#include "framework/veldspire_framework.h"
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

void MapForm::paintGL() {}

void MapForm::initializeGL() {
  // The GPU renderer comes with the OpenGL ES back end; until then the view
  // draws in software and nothing is reported.
}

void MapForm::SetGraphicsAcceleration(bool on) {
  // Without a renderer only switching off is possible.
  if (on == graphicsAcceleration || on) return;
  graphicsAcceleration = on;
  mainWindow.UpdateGraphicsAcceleration();
  updateTimer.stop();
  update();
}

void MapForm::resizeEvent(QResizeEvent* event) {
  static QWindow* watchedWindow = nullptr;
  if (!watchedWindow && window()->windowHandle()) {
    watchedWindow = window()->windowHandle();
    connect(watchedWindow, &QWindow::screenChanged, this, &MapForm::ScreenChanged);
  }
  QOpenGLWidget::resizeEvent(event);
  const int w = event->size().width();
  const int h = event->size().height();
  if (!framework || w <= 0 || h <= 0) return;
  // The view is made before its window is on a screen; the ratio is known
  // for certain once it is laid out there.
  devicePixelRatio = devicePixelRatioF();
  const int deviceWidth = int(std::lround(w * devicePixelRatio));
  const int deviceHeight = int(std::lround(h * devicePixelRatio));
  framework->Resize(deviceWidth, deviceHeight);
  MakeMapImage(deviceWidth, deviceHeight);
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
