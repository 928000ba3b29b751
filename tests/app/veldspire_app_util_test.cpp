// The shared helpers, the main window's form and the splitting of map
// arguments.
#include <QImage>
#include <QMainWindow>

#include "graphics/veldspire_bitmap.h"
#include "keystore.h"
#include "ui_mainwindow.h"
#include "util.h"

#include <gtest/gtest.h>

using VeldspireCore::BitmapType;
using VeldspireCore::BitmapView;

// Checks the application's shared helpers on small inputs held in memory: copying a bitmap into a
// QImage, reading dimensions, telling well-formed XML, writing colours and splitting map
// arguments. The last test builds the main window's form on a bare QMainWindow, which needs a
// QApplication to exist. The tests share no fixture and no state, so their order does not matter.
TEST(CopyBitmapToImageTest, CopiesChannelsIntoQtOrder) {
  uint8_t pixels[2 * 4] = {0xFF, 0x10, 0x20, 0x30, 0x80, 0x01, 0x02, 0x03};
  BitmapView bitmap(BitmapType(BitmapType::KColor32Bit), 2, 1, 8, pixels);
  QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
  CopyBitmapToImage(bitmap, image);
  // The bitmap's bytes run alpha, blue, green, red, while a QImage pixel is one 32-bit word with
  // alpha on top: FF 10 20 30 becomes FF302010.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constBits())[0], 0xFF302010u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(image.constBits())[1], 0x80030201u);
}

TEST(CopyBitmapToImageTest, CopiesOnlyTheOverlapOfCompatibleFormats) {
  // Bitmaps on the heap, so that AddressSanitizer sees any read beyond them.
  struct TCase {
    int bitmapWidth, bitmapHeight, imageWidth, imageHeight;
  };
  // The image is larger both ways, then smaller both ways, then wider but lower than the bitmap;
  // in the last case 1 x 6 and 6 x 1 share just the pixel (0, 0).
  for (const TCase& c : {TCase{3, 2, 5, 4}, TCase{5, 4, 3, 2}, TCase{1, 6, 6, 1}}) {
    std::vector<uint8_t> pixels(size_t(c.bitmapWidth * c.bitmapHeight * 4), 0xFF);
    BitmapView bitmap(BitmapType(BitmapType::KColor32Bit), uint32_t(c.bitmapWidth), uint32_t(c.bitmapHeight),
                      c.bitmapWidth * 4, pixels.data());
    QImage image(c.imageWidth, c.imageHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared for the pixels beyond the overlap to
    // read 0 below.
    image.fill(0);
    CopyBitmapToImage(bitmap, image);
    for (int y = 0; y < c.imageHeight; y++)
      for (int x = 0; x < c.imageWidth; x++)
        EXPECT_EQ(image.pixel(x, y), x < c.bitmapWidth && y < c.bitmapHeight ? 0xFFFFFFFFu : 0u) << x << "," << y;
  }
  std::vector<uint8_t> mono(16, 0xFF);
  BitmapView monoBitmap(BitmapType(BitmapType::KMono8Bit), 4, 4, 4, mono.data());
  QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
  image.fill(0);
  CopyBitmapToImage(monoBitmap, image);
  // The source is all 0xFF, so a pixel still 0 shows that an 8-bit bitmap was not copied at all.
  EXPECT_EQ(image.pixel(0, 0), 0u);
  QImage null;
  std::vector<uint8_t> pixels(16, 0xFF);
  CopyBitmapToImage(BitmapView(BitmapType(BitmapType::KColor32Bit), 2, 2, 8, pixels.data()), null);
  EXPECT_TRUE(null.isNull());
  QImage grey(2, 2, QImage::Format_Grayscale8);
  grey.fill(0);
  CopyBitmapToImage(BitmapView(BitmapType(BitmapType::KColor32Bit), 2, 2, 8, pixels.data()), grey);
  // pixel() gives a grey image's values as opaque colours, so an untouched 0 reads as FF000000.
  EXPECT_EQ(grey.pixel(1, 1), 0xFF000000u);
}

TEST(ParseDimensionTest, ReadsUpToThreeDimensions) {
  struct TCase {
    const char* text;
    bool ok;
    double value1;
    const char* unit1;
    double value2;
    const char* unit2;
    double value3;
  };
  // The first number may stand without a unit, a later one may not: "12" is read, "12pt,3" is
  // refused. A refusal after the first dimension still leaves that one filled in (12, "pt") and
  // the second at 0. Blanks before a unit belong to it, and a fourth dimension is ignored.
  const TCase cases[] = {
      {"12", true, 12, "", 0, "", 0},
      {"12pt, 3mm", true, 12, "pt", 3, "mm", 0},
      {"12 pt", true, 12, " pt", 0, "", 0},
      {"1pt,2pt,3pt,4pt", true, 1, "pt", 2, "pt", 3},
      {"-1.5em,50%", true, -1.5, "em", 50, "%", 0},
      {"12pt,3 mm", false, 12, "pt", 0, "", 0},
      {"12pt,3", false, 12, "pt", 0, "", 0},
      {"12pt,", false, 12, "pt", 0, "", 0},
      {"12pt,  ", false, 12, "pt", 0, "", 0},
      {"", false, 0, "", 0, "", 0},
      {"   ", false, 0, "", 0, "", 0},
      {"pt", false, 0, "", 0, "", 0},
  };
  for (const TCase& c : cases) {
    TParsedDimension d;
    EXPECT_EQ(ParseDimension(d, c.text), c.ok) << c.text;
    EXPECT_EQ(d.value1, c.value1) << c.text;
    EXPECT_EQ(d.unit1, c.unit1) << c.text;
    EXPECT_EQ(d.value2, c.value2) << c.text;
    EXPECT_EQ(d.unit2, c.unit2) << c.text;
    EXPECT_EQ(d.value3, c.value3) << c.text;
  }
  TParsedDimension d;
  // With scales, unit1 keeps the "@" and the numbers after it fill scaleParam1 to scaleParam3 in
  // the order of the text: 1000, 4, 50000. Half of a second pair, as in "_4", is refused.
  EXPECT_TRUE(ParseDimension(d, "2m@1000_4m@50000"));
  EXPECT_EQ(d.unit1, "m@");
  EXPECT_EQ(d.scaleParam1, 1000);
  EXPECT_EQ(d.scaleParam2, 4);
  EXPECT_EQ(d.scaleParam3, 50000);
  EXPECT_FALSE(ParseDimension(d, "2m@1000_4"));
}

TEST(XmlValidTest, TellsWellFormedText) {
  EXPECT_TRUE(XmlValid(""));
  EXPECT_TRUE(XmlValid("\xEF\xBB\xBF<a b='1'><c/></a>"));
  EXPECT_FALSE(XmlValid("<a>"));
  EXPECT_FALSE(XmlValid("<a b=1/>"));
}

TEST(ColorTextTest, WritesUpperCaseHexWithOrWithoutAlpha) {
  EXPECT_EQ(ColorText(255, 0, 0, 255, true), "#FF0000FF");
  // The alpha given here is 0, yet it neither appears in the text nor changes the colour.
  EXPECT_EQ(ColorText(255, 0, 0, 0, false), "#FF0000");
  EXPECT_EQ(ColorText(0x0a, 0xbc, 0x0d, 0x7f, true), "#0ABC0D7F");
}

TEST(MapArgumentTest, SplitsAtTheFirstComma) {
  TMapArgument plain = SplitMapArgument("town.vdm1");
  EXPECT_EQ(plain.fileName, "town.vdm1");
  EXPECT_EQ(plain.key, "");
  TMapArgument keyed = SplitMapArgument("town.vdm1,k1,k2");
  EXPECT_EQ(keyed.fileName, "town.vdm1");
  // A key may contain commas itself, so everything after the first one belongs to it.
  EXPECT_EQ(keyed.key, "k1,k2");
  EXPECT_EQ(MapNameWithoutKey("https://tiles.invalid/a,token"), "https://tiles.invalid/a");
}

TEST(MainWindowFormTest, BuildsTheActionsAndMenus) {
  QMainWindow window;
  window.setObjectName("KeptName");
  Ui_MainWindow ui;
  ui.setupUi(&window);
  EXPECT_EQ(window.objectName(), "KeptName");
  EXPECT_EQ(window.size(), QSize(691, 472));
  QList<QAction*> actions = window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
  QStringList checked, shortcuts;
  int named = 0;
  for (QAction* action : actions) {
    // The window may own actions that the form did not name; the prefix keeps them out of the
    // count of 56.
    if (!action->objectName().startsWith("action")) continue;
    named++;
    EXPECT_TRUE(action->isEnabled());
    if (action->isChecked()) checked << action->objectName();
    if (!action->shortcut().isEmpty()) shortcuts << action->objectName() + "=" + action->shortcut().toString();
  }
  EXPECT_EQ(named, 56);
  checked.sort();
  EXPECT_EQ(checked,
            QStringList({"actionDrive", "actionGraphics_Acceleration", "actionMetric_Units", "actionRotator"}));
  shortcuts.sort();
  EXPECT_EQ(shortcuts, QStringList({"actionFind=Ctrl+F", "actionFind_Next=Ctrl+G", "actionOpen=Ctrl+O",
                                    "actionReload_Style_Sheet=Ctrl+L", "actionUse_Custom_Style_Sheet=Ctrl+C"}));
  QStringList menus;
  for (QAction* action : ui.menuBar->actions()) menus << action->text();
  EXPECT_EQ(menus, QStringList({"File", "Find", "View", "Route", "Style", "Help"}));
  EXPECT_EQ(ui.actionScale->statusTip(), "shows a distance scale");
  EXPECT_EQ(ui.actionSave_Added_Data_as_VDMS->iconText(), "Save Added Data as VDMS file");
  // Counts the objects before the texts are set a second time: retranslateUi has to reuse the
  // actions and menus that exist, not add new ones.
  const qsizetype children = window.findChildren<QObject*>().size();
  ui.retranslateUi(&window);
  EXPECT_EQ(window.findChildren<QObject*>().size(), children);
  EXPECT_EQ(ui.actionUse_Custom_Style_Sheet->shortcut().toString(), "Ctrl+C");
}
