/*
 * Runs the main window: it finds the program's resource files, restores the previous session,
 * tracks the active map view and saves the session on closing. The constructor settles the paths
 * first, then opens maps from the command line or, failing that, from the settings. closeEvent
 * writes the same "mapWindows" array that the constructor reads, so their keys must stay in step.
 * Map names are stored without keys, and KeyStore supplies the key again before a map is loaded.
 * Activation of a sub-window sets currentMapForm and refreshes the menus.
 */
#include "mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSettings>
#include <cstdio>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "keystore.h"
#include "mapchildwindow.h"
#include "mapform.h"
#include "styledialog.h"
#include "ui_mainwindow.h"

using namespace VeldspireCore;

namespace {

const char* const KWelcomeText =
    "The <b>Veldspire Zure</b> app allows you to view maps, calculate routes, find places, and more.<br/><br/>"
    "Please open a map (a .vdm1 file). Some sample maps were provided with this application. Right-click on the "
    "map to set the start or end of a route, add a pushpin or see what is there.";
const char* const KWebSiteSentence =
    "To find out more, visit <a href=\"https://veldspire.invalid/\">veldspire.invalid</a>.";

// Leaves a path that already ends in a slash alone; an empty path becomes "/".
QString EndWithSlash(QString path) {
  if (!path.endsWith(u'/')) path += u'/';
  return path;
}

}  // namespace

// Cuts the path before the last "/src/apps/" but keeps the slash: "/work/zure/src/apps/qt/" has it
// at index 10, so 11 characters remain, "/work/zure/". Without a match the program's own directory
// serves as the root.
QString MainWindow::SourceRootFor(const QString& appDirPath) {
  QString root = appDirPath;
  qsizetype at = root.lastIndexOf(QStringLiteral("/src/apps/"));
  if (at >= 0) root.truncate(at + 1);
  return EndWithSlash(root);
}

// Takes the first candidate that exists: beside the program, in the Resources directory of a macOS
// bundle, then in a style directory. The source tree is the last resort and is returned unchecked,
// so the path may name no file. Both arguments must end in a slash, as names are appended
// directly.
QString MainWindow::StyleSheetPathFor(const QString& appDirPath, const QString& sourceRootPath) {
  const QString name = QStringLiteral("standard.vdstyle");
  for (const QString& candidate : {appDirPath + name, appDirPath + QStringLiteral("../Resources/") + name,
                                   appDirPath + QStringLiteral("style/") + name}) {
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return sourceRootPath + QStringLiteral("style/") + name;
}

MainWindow::MainWindow(QWidget* parent) : MainWindow(QCoreApplication::arguments(), parent) {}

MainWindow::MainWindow(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui_MainWindow>()),
      appDirPath(QCoreApplication::applicationDirPath()),
      customRouteProfile(RouteProfileType::Car) {
  ui->setupUi(this);
  for (QMenu* menu : {ui->menuFile, ui->menuFind, ui->menuHelp, ui->menuView, ui->menuRoute, ui->menuStyle})
    menu->setToolTipsVisible(true);
  mapCommandsSeparator = ui->menuFile->addSeparator();
  recentFilesSeparator = ui->menuFile->addSeparator();
  // The loop variable is a reference to the pointer, so the new action is stored in the member
  // array. The window owns the actions as their parent, and they stay hidden until there is
  // something to show.
  for (RecentFileAction*& action : recentFileActions) {
    action = new RecentFileAction(this);
    action->setVisible(false);
    connect(action, &QAction::triggered, this, &MainWindow::OpenRecentFileTriggered);
    ui->menuFile->addAction(action);
  }
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/VD_Arrow-RGB-256x256.png")));

  // Must come before the two lookups below, which rely on the closing slash.
  appDirPath = EndWithSlash(appDirPath);
  sourceRootPath = SourceRootFor(appDirPath);
  QString style = StyleSheetPathFor(appDirPath, sourceRootPath);
  styleSheetPath = String(reinterpret_cast<const char16_t*>(style.utf16()), size_t(style.size()));

  EnableMenuItems();
  UpdateRecentFiles(true);

  // A map named on the command line, even one that fails to open, stands
  // in for the previous run's windows and the welcome box.
  bool mapArgumentGiven = false;
  // Argument 0 is the program's own name. Those starting with a dash are taken as options and do
  // not count as maps, so a start with options alone still restores the session.
  for (qsizetype i = 1; i < arguments.size(); i++) {
    if (arguments[i].startsWith(u'-')) continue;
    mapArgumentGiven = true;
    LoadMap({arguments[i]}, nullptr, nullptr, nullptr);
  }

  QSettings settings;
  if (!mapArgumentGiven) {
    QByteArray geometry = settings.value("mainWindow/geometry").toByteArray();
    // Nothing is stored before the first normal close, and the window then starts maximized.
    if (!geometry.isEmpty())
      restoreGeometry(geometry);
    else
      setWindowState(Qt::WindowMaximized);

    int count = settings.beginReadArray("mapWindows");
    std::vector<FileDetails> windows;
    for (int i = 0; i < count; i++) {
      settings.setArrayIndex(i);
      FileDetails details = ReadStoredFileDetails(settings);
      // closeEvent stores the first name under "fileName" as well as in the "files" array; it is
      // used when the list comes back empty.
      if (details.fileNames.empty()) details.fileNames.push_back(settings.value("fileName").toString());
      windows.push_back(std::move(details));
    }
    settings.endArray();
    // The windows open after the array is read: opening one writes the
    // recent-file list into the same settings.
    for (FileDetails& details : windows) {
      // A name not yet known to the session asks the secret store, which can take up to 1500 ms
      // before the name is used without a key.
      for (QString& name : details.fileNames) name = KeyStore::ArgumentFor(name);
      LoadMap(details.fileNames, &details.geometry, &details.viewState, &details.settings);
    }

    // With no windows to restore, the first entry of the recent list is opened instead, and the
    // welcome box appears only if that list is empty too.
    if (count == 0) {
      std::vector<FileDetails> recent = ReadRecentFileDetails(settings);
      if (!recent.empty()) {
        FileDetails& first = recent.front();
        for (QString& name : first.fileNames) name = KeyStore::ArgumentFor(name);
        LoadMap(first.fileNames, &first.geometry, &first.viewState, &first.settings);
      } else {
        QMessageBox::about(
            this, QStringLiteral("Welcome to Veldspire Zure"),
            QString::fromUtf8(KWelcomeText) + QStringLiteral("<br/><br/>") + QString::fromUtf8(KWebSiteSentence));
      }
    }
  }

  QString profileText = settings.value("customRouteProfile").toString();
  if (!profileText.isEmpty()) {
    // A named variable, because the stream reads from its bytes and they must live until parsing
    // ends.
    QByteArray utf8 = profileText.toUtf8();
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(utf8.constData()), size_t(utf8.size()));
    RouteProfile profile;
    // Parsing goes into a separate profile, so a text that fails to parse leaves the car profile
    // set in the initializer list.
    if (profile.ReadFromXml(stream) == KErrorNone) customRouteProfile = profile;
  }
  QString styleText = settings.value("customStyleSheet").toString();
  if (!styleText.isEmpty()) customStyleSheet = styleText.toStdString();
}

MainWindow::~MainWindow() {
  // The editor refers to a view's engine: it goes while the views are all
  // still there.
  styleDialog.reset();
}

// Qt passes null when no sub-window is active; the cast then yields null too, and the menus are
// updated for having no map.
void MainWindow::on_mdiArea_subWindowActivated(QMdiSubWindow* window) {
  auto* child = qobject_cast<MapChildWindow*>(window);
  currentMapForm = child ? child->Form() : nullptr;
  EnableMenuItems();
}

// Asks about unsaved data before writing any setting, so a refused close leaves the stored session
// as it was.
void MainWindow::closeEvent(QCloseEvent* event) {
  // Stacking order lists the topmost window last. Saved and reopened in this order, the window
  // that was on top is opened last again.
  QList<QMdiSubWindow*> windows = ui->mdiArea->subWindowList(QMdiArea::StackingOrder);
  for (QMdiSubWindow* window : windows) {
    auto* child = qobject_cast<MapChildWindow*>(window);
    // One question covers every view with unsaved data.
    if (child && child->Form() && child->Form()->UnsavedData()) {
      if (!child->Form()->MayDiscardUnsavedData()) {
        event->ignore();
        return;
      }
      break;
    }
  }

  QSettings settings;
  settings.setValue("mainWindow/geometry", saveGeometry());
  settings.beginWriteArray("mapWindows");
  int index = 0;
  for (QMdiSubWindow* window : windows) {
    auto* child = qobject_cast<MapChildWindow*>(window);
    MapForm* form = child ? child->Form() : nullptr;
    if (!form) continue;
    // The index advances only for windows that have a form, so skipped ones leave no gaps in the
    // array.
    settings.setArrayIndex(index++);
    FileDetails details = DetailsOf(*form, window->saveGeometry());
    settings.setValue("geometry", details.geometry);
    settings.setValue("viewState", details.viewState);
    WriteSwitches(settings, details.settings);
    settings.setValue("graphicsAcceleration", form->GraphicsAcceleration());
    settings.setValue("fileName", details.fileNames.empty() ? QString() : details.fileNames.front());
    // This array nests inside the current "mapWindows" entry and must be ended before the next
    // setArrayIndex of the outer one.
    settings.beginWriteArray("files");
    for (size_t i = 0; i < details.fileNames.size(); i++) {
      settings.setArrayIndex(int(i));
      settings.setValue("name", details.fileNames[i]);
    }
    settings.endArray();
  }
  settings.endArray();

  // Has to follow endArray, since until then every key would be looked up below "mapWindows".
  std::vector<FileDetails> list = ReadRecentFileDetails(settings);
  for (QMdiSubWindow* window : windows) {
    auto* child = qobject_cast<MapChildWindow*>(window);
    MapForm* form = child ? child->Form() : nullptr;
    if (!form || form->MapFileNames().empty()) continue;
    MergeRecentEntry(list, DetailsOf(*form, window->saveGeometry()));
  }
  // Cuts from the end, so the entries at the front of the merged list are kept.
  if (list.size() > 8) list.resize(8);
  SaveRecentFileDetails(settings, list);
  event->accept();
}

// Code 0 shows the message alone as information; other codes show an error box with the result's
// text added. The number appears only up to 75: code 75 ends in "(error code 75)", code 76 has no
// number. The text is cut to fit 1023 bytes.
void MainWindow::ShowError(const char* message, int code) {
  if (code != 0) {
    char text[1024];
    std::string codeText = ResultString(uint32_t(code));
    if (code <= 75)
      std::snprintf(text, sizeof(text), "%s: %s (error code %d)", message, codeText.c_str(), code);
    else
      std::snprintf(text, sizeof(text), "%s: %s", message, codeText.c_str());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Veldspire error"), QString::fromUtf8(text), QMessageBox::Ok,
                    this);
    box.exec();
  } else {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), QString::fromUtf8(message),
                    QMessageBox::Ok, this);
    box.exec();
  }
}

// Searches in the same order as StyleSheetPathFor, with "font/" for "style/". The source tree path
// is set beforehand and stands, unchecked, when no candidate exists.
String MainWindow::FontPath(const char* fileName) const {
  QString name = QString::fromUtf8(fileName);
  QString path = sourceRootPath + QStringLiteral("font/") + name;
  for (const QString& candidate : {appDirPath + name, appDirPath + QStringLiteral("../Resources/") + name,
                                   appDirPath + QStringLiteral("font/") + name}) {
    if (QFileInfo::exists(candidate)) {
      path = candidate;
      break;
    }
  }
  return String(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size()));
}

void MainWindow::on_actionOpen_triggered() {
  QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open a map in a new window"), QString(),
                                              QStringLiteral("Veldspire maps (*.vdm1)"));
  // The name is empty when the user cancels. The null pointers mean that there is no stored
  // geometry, view state or settings to apply.
  if (!name.isEmpty()) LoadMap({name}, nullptr, nullptr, nullptr);
}
