// The standard style sheets a new view starts with: read from their file
// and checked once, shared by the views opened after, and read and checked
// again once the file changes; a sheet that fails is refused for every
// view, not only the first.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mainwindow.h"
#include "standardsheets.h"
#include "style/veldspire_style_sheet.h"
#include "util.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

namespace {

// A view's engine on the sample town, with no sheets but the empty one.
std::unique_ptr<Framework> SheetTestEngine() {
  Framework::Param param;
  param.MapFileName = EngineString(SampleTownName());
  param.ViewWidth = 320;
  param.ViewHeight = 240;
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  EXPECT_EQ(result, KErrorNone);
  return framework;
}

std::string SheetTestRead(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::string();
  return file.readAll().toStdString();
}

// Writes the text and gives the file a time `seconds` after the start, as
// an editor saving it later does (a sheet of the same size is told apart by
// its time alone).
bool SheetTestWrite(const QString& path, const std::string& text, int seconds) {
  static const QDateTime start = QDateTime::currentDateTime();
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
         file.setFileTime(start.addSecs(seconds), QFileDevice::FileModificationTime);
}

// The picture the engine draws, as a Qt image.
QImage SheetTestPicture(Framework& framework) {
  Result result;
  const BitmapView* bitmap = framework.MapBitmap(result);
  EXPECT_EQ(result, KErrorNone);
  QImage image(320, 240, QImage::Format_ARGB32);
  image.fill(0);
  if (bitmap) CopyBitmapToImage(*bitmap, image);
  return image;
}

size_t SheetTestRedPixels(const QImage& image) {
  size_t count = 0;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++) count += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
  return count;
}

}  // namespace

TEST(StandardSheetsTest, ViewsShareOneReadingUntilTheFileChanges) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string standard =
      SheetTestRead(MainWindow::StyleSheetPathFor(QCoreApplication::applicationDirPath() + "/", QString()));
  std::string red = standard;
  const size_t water = red.find("<layer name=\"water\">\n    <shape fill=\"#aad3df\"/>");
  ASSERT_NE(water, std::string::npos);
  red.replace(red.find("#aad3df", water), 7, "#ff0000");
  const QString path = folder.filePath("standard.vdstyle");
  ASSERT_TRUE(SheetTestWrite(path, standard, 0));

  std::unique_ptr<Framework> first = SheetTestEngine();
  std::unique_ptr<Framework> second = SheetTestEngine();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(InstallStandardStyleSheets(*first, EngineString(path)), KErrorNone);
  ASSERT_EQ(InstallStandardStyleSheets(*second, EngineString(path)), KErrorNone);
  // The main sheet and the historic counties after it, one reading for
  // both views; the second draws what the first, which checked them, does.
  ASSERT_EQ(second->StyleSheetDataArray().size(), 2u);
  EXPECT_EQ(second->StyleSheetText(0), standard);
  EXPECT_NE(second->StyleSheetText(1).find("county/historic"), std::string::npos);
  EXPECT_EQ(second->StyleSheetData(0), first->StyleSheetData(0));
  const QImage picture = SheetTestPicture(*first);
  EXPECT_EQ(SheetTestPicture(*second), picture);
  EXPECT_EQ(SheetTestRedPixels(picture), 0u);

  // The same size, saved later: the next view reads it, the open ones keep
  // theirs.
  ASSERT_EQ(red.size(), standard.size());
  ASSERT_TRUE(SheetTestWrite(path, red, 10));
  std::unique_ptr<Framework> third = SheetTestEngine();
  ASSERT_TRUE(third);
  ASSERT_EQ(InstallStandardStyleSheets(*third, EngineString(path)), KErrorNone);
  EXPECT_EQ(third->StyleSheetText(0), red);
  EXPECT_GT(SheetTestRedPixels(SheetTestPicture(*third)), 100u);
  EXPECT_EQ(SheetTestPicture(*second), picture);
}

TEST(StandardSheetsTest, ASheetThatFailsIsRefusedForEveryView) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("standard.vdstyle");
  const std::string good =
      "<VeldspireStyleSheet><layer name='water'><shape fill='#ff0000'/></layer></VeldspireStyleSheet>";
  struct TCase {
    const char* name;
    const char* text;  // null: no file
  };
  const TCase cases[] = {
      {"no file", nullptr},
      {"not well-formed", "<VeldspireStyleSheet><layer name='water'>"},
      {"an unknown element drawn at every scale",
       "<VeldspireStyleSheet><layer name='x'><shade/></layer></VeldspireStyleSheet>"},
      // Compiling for the view's scale skips the block; only the check of
      // the whole sheet reads it.
      {"an unknown element at a scale not drawn",
       "<VeldspireStyleSheet><layer name='x'><scale max='2'><shade/></scale></layer></VeldspireStyleSheet>"},
  };
  int seconds = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path);
    if (c.text) ASSERT_TRUE(SheetTestWrite(path, c.text, seconds += 10));
    for (int view = 0; view < 2; view++) {
      std::unique_ptr<Framework> framework = SheetTestEngine();
      ASSERT_TRUE(framework);
      const std::string empty = framework->StyleSheetText(0);
      EXPECT_NE(InstallStandardStyleSheets(*framework, EngineString(path)), KErrorNone) << view;
      // The engine keeps the sheets it had.
      EXPECT_EQ(framework->StyleSheetDataArray().size(), 1u) << view;
      EXPECT_EQ(framework->StyleSheetText(0), empty) << view;
    }
    // Mended, the next view takes it.
    ASSERT_TRUE(SheetTestWrite(path, good, seconds += 10));
    std::unique_ptr<Framework> framework = SheetTestEngine();
    ASSERT_TRUE(framework);
    EXPECT_EQ(InstallStandardStyleSheets(*framework, EngineString(path)), KErrorNone);
    EXPECT_EQ(framework->StyleSheetText(0), good);
  }
}
