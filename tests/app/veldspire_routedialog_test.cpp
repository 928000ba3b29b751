// The place dialog on its own: the glyph list drawn from the icon font in
// the pushpin colour, the colour button, and which controls the radio
// buttons enable.
#include <QCheckBox>
#include <QColorDialog>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "routedialog.h"
#include "ui_routedialog.h"
#include "veldspire_town_view_fixture.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Builds the dialog directly from the base fixture's framework, a colour text and a glyph code,
// acts on its form and reads back ColorText, GlyphCode or the state of the controls. Glyph
// pictures are judged by their pixels, so a glyph that is missing or in the wrong colour shows up
// as a low ink count or a failed colour match. An item's type carries its glyph code, which links
// the list's current row to GlyphCode.
class RouteDialogTest : public TownViewTest {
 protected:
  // The pixels of an item's icon that are drawn (alpha not 0), and whether
  // all of them have the colour (RGB, within a little for the edges'
  // rounding of premultiplied values).
  static int InkedPixels(const QListWidgetItem& item, QRgb color, bool& allOfColor) {
    // The pixels are compared with straight alpha; premultiplied channels would be darkened by
    // each pixel's coverage.
    const QImage image = item.icon().pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    // An icon with no ink leaves this true, so a caller must check the count as well.
    allOfColor = true;
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        const QRgb pixel = image.pixel(x, y);
        if (qAlpha(pixel) == 0) continue;
        inked++;
        // A faint edge pixel counts as ink but its colour is not judged: at alpha 10 one step of a
        // premultiplied channel is about 25 when scaled back, at 128 only about 2.
        if (qAlpha(pixel) < 128) continue;
        allOfColor &= std::abs(qRed(pixel) - qRed(color)) <= 3 && std::abs(qGreen(pixel) - qGreen(color)) <= 3 &&
                      std::abs(qBlue(pixel) - qBlue(color)) <= 3;
      }
    }
    return inked;
  }
  static int CurrentType(const RouteDialog& dialog) {
    const QListWidgetItem* item = dialog.ui->pushPinGlyph->currentItem();
    // -1 tells a list with no current item from the first item, whose type is 0.
    return item ? item->type() : -1;
  }
};

TEST_F(RouteDialogTest, GlyphListHoldsTheIconFontInThePushpinColour) {
  RouteDialog dialog(nullptr, *m_form->GetFramework(), "#1020F0", 0xE010);
  EXPECT_EQ(dialog.windowTitle(), "Routing and Pushpins");
  QListWidget& list = *dialog.ui->pushPinGlyph;
  ASSERT_EQ(list.count(), 176);
  EXPECT_EQ(list.item(0)->text(), "(no custom glyph)");
  EXPECT_EQ(list.item(0)->type(), 0);
  bool ofColor = false;
  EXPECT_EQ(InkedPixels(*list.item(0), qRgb(0, 0, 0), ofColor), 0);
  for (int row = 1; row < 176; row++) {
    SCOPED_TRACE(row);
    const QListWidgetItem& item = *list.item(row);
    // Row 1 holds 0xE003 and row 175 holds 0xE0B1, so code 0xE010 is found at row 14.
    EXPECT_EQ(item.type(), 0xE002 + row);
    EXPECT_TRUE(item.text().isEmpty());
    EXPECT_GT(InkedPixels(item, qRgb(0x10, 0x20, 0xF0), ofColor), 40);
    EXPECT_TRUE(ofColor);
  }
  EXPECT_EQ(list.iconSize(), QSize(36, 36));
  EXPECT_EQ(CurrentType(dialog), 0xE010);
  EXPECT_EQ(dialog.GlyphCode, 0xE010);

  // The user's choice sets the code; the first item stands for none.
  list.setCurrentRow(5);
  EXPECT_EQ(dialog.GlyphCode, 0xE007);
  list.setCurrentRow(0);
  EXPECT_EQ(dialog.GlyphCode, 0);
}

TEST_F(RouteDialogTest, CurrentItemFollowsTheGivenGlyph) {
  struct Case {
    uint16_t glyph;
    int current;
  };
  // Both ends of the list's range, 0xE003 and 0xE0B1, are found; the codes just outside them and
  // 0x41 leave no current item.
  for (const Case& c :
       {Case{0, 0}, Case{0xE003, 0xE003}, Case{0xE0B1, 0xE0B1}, Case{0xE002, -1}, Case{0xE0B2, -1}, Case{0x41, -1}}) {
    SCOPED_TRACE(c.glyph);
    RouteDialog dialog(nullptr, *m_form->GetFramework(), "ncsred", c.glyph);
    EXPECT_EQ(CurrentType(dialog), c.current);
    // A glyph the list lacks stays until the user picks one.
    EXPECT_EQ(dialog.GlyphCode, c.glyph);
  }
}

TEST_F(RouteDialogTest, ColourButtonRefillsOnlyForANewColour) {
  // Text that is no colour, and a colour without alpha, draw black.
  for (const char* color : {"not a colour", "#10203000"}) {
    SCOPED_TRACE(color);
    RouteDialog dialog(nullptr, *m_form->GetFramework(), color, 0);
    bool black = false;
    EXPECT_GT(InkedPixels(*dialog.ui->pushPinGlyph->item(1), qRgb(0, 0, 0), black), 40);
    EXPECT_TRUE(black);
  }

  RouteDialog dialog(nullptr, *m_form->GetFramework(), "#FF0000", 0xE020);
  QListWidget& list = *dialog.ui->pushPinGlyph;
  TModalAnswerer answerer;
  QColor picked(255, 0, 0);
  // The handler holds picked by reference, so assigning it later changes what the next click
  // chooses.
  answerer.SetDialogHandler([&](QDialog& shown) {
    auto& colors = dynamic_cast<QColorDialog&>(shown);
    colors.setCurrentColor(picked);
    colors.accept();
  });
  // The item's address shows whether the list was refilled: accepting the same red must leave the
  // same item in place.
  const QListWidgetItem* first = list.item(1);
  // click() does nothing on a disabled button, so it is enabled by hand, with no radio button
  // clicked.
  dialog.ui->pushPinColor->setEnabled(true);
  dialog.ui->pushPinColor->click();
  EXPECT_EQ(dialog.ColorText, "#FF0000");
  EXPECT_EQ(list.item(1), first);

  picked = QColor(0, 0x80, 0);
  dialog.ui->pushPinColor->click();
  EXPECT_EQ(dialog.ColorText, "#008000");
  EXPECT_NE(list.item(1), first);
  EXPECT_EQ(list.count(), 176);
  // The refill puts new items in, yet the glyph chosen before stays current.
  EXPECT_EQ(CurrentType(dialog), 0xE020);
  bool green = false;
  EXPECT_GT(InkedPixels(*list.item(1), qRgb(0, 0x80, 0), green), 40);
  EXPECT_TRUE(green);

  // Cancelling keeps the colour and the list.
  answerer.SetDialogHandler([](QDialog& shown) { shown.reject(); });
  first = list.item(1);
  dialog.ui->pushPinColor->click();
  EXPECT_EQ(dialog.ColorText, "#008000");
  EXPECT_EQ(list.item(1), first);
}

TEST_F(RouteDialogTest, RadioButtonsEnableThePushpinControls) {
  RouteDialog dialog(&*m_window, *m_form->GetFramework(), "ncsred", 0);
  Ui_RouteDialog& u = *dialog.ui;
  const std::vector<QWidget*> pushpinControls = {u.pushPinNameLabel, u.pushPinName,  u.pushPinDescLabel, u.pushPinDesc,
                                                 u.pushPinColor,     u.pushPinGlyph, u.useAsWayPoint};
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  struct Case {
    QRadioButton* button;
    bool enabled;
  };
  // Enabling and disabling choices alternate, so each click after the first has to flip all seven
  // controls.
  for (const Case& c : {Case{u.addPushPin, true}, Case{u.setStartOfRoute, false}, Case{u.cutPushPin, true},
                        Case{u.setEndOfRoute, false}}) {
    SCOPED_TRACE(c.button->text().toStdString());
    // Clicks near the left edge, on the indicator: a radio button reacts only over its indicator
    // and text, which the middle of a wide one may miss.
    QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(5, c.button->height() / 2));
    EXPECT_TRUE(c.button->isChecked());
    for (QWidget* control : pushpinControls)
      EXPECT_EQ(control->isEnabled(), c.enabled) << control->objectName().toStdString();
    EXPECT_TRUE(u.visitWayPointsInAnyOrder->isEnabled());
    EXPECT_TRUE(u.address->isEnabled());
  }
  // The radio buttons are exclusive.
  int checked = 0;
  for (QRadioButton* button : {u.setStartOfRoute, u.setEndOfRoute, u.addPushPin, u.cutPushPin})
    checked += button->isChecked();
  EXPECT_EQ(checked, 1);
  dialog.hide();
}
