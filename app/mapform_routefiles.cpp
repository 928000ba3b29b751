// MapForm: the current route saved as GPX or route XML (the engine writes
// beside the target and renames), its instructions saved as text or shown
// in a window. Without a route none of them opens a dialog.
#include <QFileDialog>
#include <QPlainTextEdit>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routeinstructionsdialog.h"
#include "routing/veldspire_route.h"
#include "ui_routeinstructionsdialog.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

// The engine's code of an input or output failure.
constexpr int KRouteFilesIoError = 9;

}  // namespace

void MapForm::LoadRouteFromXml() {
  if (!framework) return;
  const QString name =
      QFileDialog::getOpenFileName(this, QStringLiteral("Load route"), QString(),
                                   QStringLiteral("GPX files or Veldspire route files (*.gpx *.vdroute)"));
  if (name.isEmpty()) return;
  const Result result = framework->ReadRouteFromXml(EngineString(name));
  if (result != KErrorNone) {
    mainWindow.ShowError("failed to load a route from a VDROUTE file", int(result.Code()));
    return;
  }
  // The view's points become the waypoints of the route read, without
  // headings or pushpins.
  std::vector<RoutePoint> points;
  std::vector<Point> waypoints;
  try {
    if (const std::shared_ptr<Route> route = framework->Route()) waypoints = route->RoutePoints();
  } catch (...) {
    // A route whose waypoints cannot be told leaves the view without points.
  }
  for (const Point& p : waypoints) {
    RoutePoint point;
    point.Point = PointFP(double(p.x), double(p.y));
    points.push_back(point);
  }
  if (points.size() < 2) points.assign(2, RoutePoint());
  routePoints = std::move(points);
  mainWindow.UpdateManageRoute();
  update();
}

void MapForm::SaveRoute(const char* caption, const char* typeName, const char* extension, int fileType,
                        const char* failure) {
  if (!framework || !framework->Route()) return;
  const std::string name = GetSaveFile(*this, caption, typeName, extension);
  if (name.empty()) return;
  // The route may have changed while the dialog was open.
  const std::shared_ptr<Route> route = framework->Route();
  if (!route) return;
  const Result result = framework->WriteRouteAsXml(*route, String(name.c_str()), FileType(fileType));
  if (result != KErrorNone) mainWindow.ShowError(failure, int(result.Code()));
}

void MapForm::SaveRouteAsGpx() {
  SaveRoute("Save route as GPX", "GPX files", "gpx", int(KGpxFileType), "failed to save the route to a GPX file");
}

void MapForm::SaveRouteAsXml() {
  SaveRoute("Save Route", "Veldspire route files", "vdroute", int(KRouteXmlFileType),
            "failed to save the route to a VDROUTE file");
}

void MapForm::SaveRouteInstructions() {
  if (!framework || !framework->Route()) return;
  const std::string name = GetSaveFile(*this, "Save route instructions", "text files", "txt");
  if (name.empty()) return;
  const char* failure = "failed to save the route instructions to a text file";
  // Written beside the file and renamed over it only when complete: a
  // write failing half-way leaves an earlier file of that name whole.
  const std::shared_ptr<Route> route = framework->Route();
  const QByteArray text = route ? QtString(framework->RouteInstructions(*route)).toUtf8() : QByteArray();
  if (!WriteFileWhole(QString::fromStdString(name), text.constData(), text.size()))
    mainWindow.ShowError(failure, KRouteFilesIoError);
}

void MapForm::ViewRouteInstructions() {
  if (!framework) return;
  const std::shared_ptr<Route> route = framework->Route();
  if (!route) return;
  RouteInstructionsDialog dialog(this);
  dialog.ui->text->setPlainText(QtString(framework->RouteInstructions(*route)));
  dialog.exec();
}
