// MapForm: construction, destruction, the saved view and closing.
#include "mapform.h"

#include <QCloseEvent>
#include <QMessageBox>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_view_state.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "keystore.h"
#include "mainwindow.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "standardsheets.h"
#include "ui_mapform.h"

using namespace VeldspireCore;

namespace {

String ToString(const QString& text) {
  return String(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

}  // namespace

MapForm::MapForm(QWidget* parent, MainWindow& aMainWindow, const std::vector<QString>& fileNames,
                 const MapSettings& settings)
    : QOpenGLWidget(parent),
      ui(std::make_unique<Ui_MapForm>()),
      mainWindow(aMainWindow),
      routePoints(2),
      findDialog(this),
      pushpinColor("ncsred") {
  devicePixelRatio = devicePixelRatioF();
  mapFileNames.push_back(fileNames[0]);
  ui->setupUi(this);

  TMapArgument first = SplitMapArgument(fileNames[0]);
  Framework::Param param;
  param.MapFileName = ToString(first.fileName);
  // The standard sheets are installed below, read and checked once a
  // process.
  param.FontFileName = mainWindow.FontPath("DejaVuSans.ttf");
  param.ViewWidth = width();
  param.ViewHeight = height();
  param.EncryptionKey = first.key;
  Result result;
  framework = Framework::New(result, param);
  if (framework) result = InstallStandardStyleSheets(*framework, mainWindow.StyleSheetPath());
  if (framework && result == KErrorNone) {
    result = framework->CreateWritableMap(WritableMapType::InMemory, String());
    if (result == KErrorNone) {
      writableMapHandle = framework->LastMapHandle();
      result = framework->EditSetWritableMap(writableMapHandle);
    }
  }
  if (!framework || result != KErrorNone) {
    // The message names the file alone: a key never goes into a message.
    mainWindow.ShowError(("cannot open map " + first.fileName.toStdString()).c_str(), int(result.Code()));
    framework.reset();
    return;
  }

  for (size_t i = 1; i < fileNames.size(); i++) {
    TMapArgument argument = SplitMapArgument(fileNames[i]);
    Result loaded = framework->LoadMap(ToString(argument.fileName), &argument.key, FilePolicy{0});
    if (loaded != KErrorNone)
      mainWindow.ShowError(("cannot open map " + argument.fileName.toStdString()).c_str(), int(loaded.Code()));
    else
      mapFileNames.push_back(fileNames[i]);
  }

  SetMetricUnits(settings.metricUnits);
  SetNightMode(settings.nightMode);
  SetMonochrome(settings.monochrome);
  EnableDebugLayers(settings.debugLayers);
  EnableFixedLabels(settings.fixedLabels);
  SetDraw3DBuildings(settings.draw3DBuildings);
  EnableDrawLegend(settings.drawLegend);
  EnableDrawScale(settings.drawScale);
  EnableDrawRotator(settings.drawRotator);
  EnableDrawRange(settings.drawRange);
  SetSimulateRouting(settings.simulateRouting);
  SetShowHeightProfile(settings.showHeightProfile);

  framework->LoadNavigationData();
  framework->SetViewLimits(1000, 0);
  for (const char* font :
       {"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
        "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf", "DroidSansFallback.ttf", "VozidoIcons.ttf"})
    LoadFont(font);
  String title = framework->DataSetName();
  setWindowTitle(QString::fromUtf8(title.CreateUtf8String()));
  framework->EnableLayer(String("county/historic"), false);
  // The panels are switched after they are made: a panel made first is
  // shown, whatever the switches say.
  framework->SetFollowMode(0);
  CreateTurnInstructions();
  framework->EnableTurnInstructions(simulateRouting || showHeightProfile);
  CreateLegend();
  framework->EnableLegend(drawLegend || drawScale);
  framework->SetAnimateTransitions(true);

  MakeMapImage(int(std::lround(width() * devicePixelRatio)), int(std::lround(height() * devicePixelRatio)));
  ui->perspective_slider->hide();
}

MapForm::~MapForm() {
  // The renderer goes first, its GL objects in the view's context and its
  // tile threads ended (they work on copies of the engine); then the
  // engine, whose threads may still call back into the fields below (the
  // route result and its mutex, the find dialog), which must outlive it.
  updateTimer.stop();
  ReleaseRenderer();
  framework.reset();
  overlayContext.reset();
}

Result MapForm::Guarded(const char* message, const std::function<void()>& call) {
  Result result;
  try {
    call();
  } catch (...) {
    result = CurrentExceptionResult();
  }
  if (result != KErrorNone && message) mainWindow.ShowError(message, int(result.Code()));
  return result;
}

void MapForm::LoadFont(const char* fileName) {
  String path = mainWindow.FontPath(fileName);
  Result result = framework->LoadFont(path);
  if (result != KErrorNone) mainWindow.ShowError((std::string("unable to load font ") + fileName).c_str(), int(result));
}

bool MapForm::HasWritableData() const {
  if (!framework) return false;
  bool empty = true;
  try {
    empty = framework->MapIsEmpty(writableMapHandle);
  } catch (...) {
    // A map that cannot be read counts as empty.
  }
  return !empty;
}

QString MapForm::ViewState() const {
  std::string xml;
  try {
    if (framework) xml = framework->ViewState().ToXml();
  } catch (...) {
    // A view that cannot be written is saved as none.
  }
  return QString::fromStdString(xml);
}

void MapForm::SetView(const VeldspireCore::ViewState& viewState) {
  if (!framework || framework->SetView(viewState) != KErrorNone) return;
  ui->dial->setValue(int(framework->Rotation() * 100));
  mainWindow.UpdateNorthUp();
  ui->perspective_slider->setValue(int(framework->PerspectiveParam().DeclinationDegrees));
  ui->perspective_slider->setVisible(framework->Perspective());
  mainWindow.UpdatePerspective();
}

bool MapForm::MayDiscardUnsavedData() {
  if (!unsavedData) return true;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Quit without saving"),
                  QStringLiteral("You have unsaved added data. Close without saving it?"),
                  QMessageBox::Yes | QMessageBox::Cancel);
  return box.exec() == QMessageBox::Yes;
}

void MapForm::closeEvent(QCloseEvent* event) {
  if (!MayDiscardUnsavedData()) {
    event->ignore();
    return;
  }
  mainWindow.OnMapFormDestroyed(this);
  event->accept();
}
