// zure_capture: starts a program on the X display, waits until a window of
// it has appeared and the screen has stayed still, writes the screen (cut to
// what the program drew) as a PNG file taken from the X server, and ends the
// program. Used by scripts/run.sh --screenshot under Xvfb.
//
//   zure_capture OUTPUT.png [--timeout SECONDS] -- PROGRAM [ARGUMENTS...]
//
// Exit status 0 when the file was written, 1 otherwise (the program ended
// first, nothing appeared in time, or the file could not be written).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

// The screen is still once this many grabs in a row are equal.
const int KStillGrabs = 4;
const int KGrabIntervalMs = 250;

QImage GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels that differ from the empty screen.
QRect ChangedArea(const QImage& empty, const QImage& image) {
  int minX = image.width(), minY = image.height(), maxX = -1, maxY = -1;
  for (int y = 0; y < image.height(); y++) {
    auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    auto* base = reinterpret_cast<const QRgb*>(empty.constScanLine(y));
    for (int x = 0; x < image.width(); x++) {
      if (row[x] == base[x]) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  return maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  qsizetype separator = arguments.indexOf(QStringLiteral("--"));
  if (arguments.size() < 2 || separator < 2 || separator + 1 >= arguments.size()) {
    std::fprintf(stderr, "usage: zure_capture OUTPUT.png [--timeout SECONDS] -- PROGRAM [ARGUMENTS...]\n");
    return 1;
  }
  const QString output = arguments[1];
  int timeoutSeconds = 120;
  qsizetype timeoutAt = arguments.indexOf(QStringLiteral("--timeout"));
  if (timeoutAt > 0 && timeoutAt + 1 < separator) timeoutSeconds = arguments[timeoutAt + 1].toInt();

  const QImage empty = GrabScreen();
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(arguments[separator + 1], arguments.mid(separator + 2));
  if (!program.waitForStarted()) {
    std::fprintf(stderr, "zure_capture: cannot start %s\n", qPrintable(arguments[separator + 1]));
    return 1;
  }

  QElapsedTimer clock;
  clock.start();
  QImage last;
  int still = 0;
  bool written = false;
  while (clock.elapsed() < qint64(timeoutSeconds) * 1000) {
    if (program.state() == QProcess::NotRunning) {
      std::fprintf(stderr, "zure_capture: the program ended before its window settled\n");
      return 1;
    }
    QCoreApplication::processEvents();
    QThread::msleep(KGrabIntervalMs);
    QImage image = GrabScreen();
    QRect area = ChangedArea(empty, image);
    if (area.isEmpty()) continue;
    still = image == last ? still + 1 : 0;
    last = image;
    if (still + 1 < KStillGrabs) continue;
    written = image.copy(area).save(output, "PNG");
    break;
  }
  program.terminate();
  if (!program.waitForFinished(5000)) {
    program.kill();
    program.waitForFinished(5000);
  }
  if (!written) std::fprintf(stderr, "zure_capture: no still window to write to %s\n", qPrintable(output));
  return written ? 0 : 1;
}
