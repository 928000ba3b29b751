/*
 * Lets the user edit one item's XML as plain text and draws that text through the engine beside
 * it. The constructor fills the editor and draws once; later drawings come from the update,
 * colour, undo and redo handlers, so typing alone leaves the preview as it was. Each drawing reads
 * the text back from the editor widget, which holds the working copy.
 */
#include "svgdialog.h"

#include <QImage>
#include <QPixmap>
#include <QTextCursor>
#include <cstdio>

#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "styleitem.h"
#include "ui_svgdialog.h"
#include "util.h"

using namespace VeldspireCore;

SvgDialog::SvgDialog(QWidget& parent, Framework& aFramework, CStyleItem& aItem)
    : QDialog(&parent), framework(aFramework), ui(std::make_unique<Ui_SvgDialog>()), item(aItem) {
  // Also connects the on_<widget>_<signal> slots by name, so renaming a widget or a slot breaks
  // its connection without a compile error.
  ui->setupUi(this);
  ui->horizontalLayout->setStretchFactor(ui->svgText, 1);
  ui->horizontalLayout->setStretchFactor(ui->svgImage, 1);
  ui->svgText->setPlainText(QString::fromStdString(item.Xml(true)));
  ui->pickColorButton->setFocusPolicy(Qt::NoFocus);
  DrawSvgImage();
}

SvgDialog::~SvgDialog() = default;

std::string SvgDialog::SvgText() const { return ui->svgText->toPlainText().toStdString(); }

void SvgDialog::DrawSvgImage() {
  const std::string text = SvgText();
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The layout is brought up to date first, since the label's size decides the picture's size.
  ui->horizontalLayout->update();
  ui->horizontalLayout->activate();
  const int side = std::min(ui->svgImage->width(), ui->svgImage->height());
  FileLocation location;
  std::unique_ptr<Bitmap> bitmap;
  try {
    bitmap = framework.CreateBitmapFromSvg(stream, location, side);
    if (bitmap && bitmap->Height() > uint32_t(side)) {
      // A tall picture is drawn again, narrower, to fit the height: with side 300 and a height of
      // 600 the width becomes 300 * 300 / 600 = 150. The stream must be rewound, as the first
      // drawing has read it.
      const auto width = int32_t(side * (double(side) / bitmap->Height()));
      stream.Seek(0);
      bitmap = framework.CreateBitmapFromSvg(stream, location, width);
    }
  } catch (...) {
    // An exception ends like a null bitmap; the location outlives the try block and is used for
    // the mark below.
    bitmap.reset();
  }
  if (bitmap && bitmap->Width() > 0 && bitmap->Height() > 0) {
    ui->svgText->setExtraSelections({});
    QImage image(int(bitmap->Width()), int(bitmap->Height()), QImage::Format_ARGB32_Premultiplied);
    CopyBitmapToImage(*bitmap, image);
    ui->svgImage->setPixmap(QPixmap::fromImage(image));
    return;
  }
  // The engine counts the error's place in bytes of the UTF-8 text; the
  // editor counts characters.
  const int64_t byteIndex = std::clamp<int64_t>(location.byteIndex, 0, int64_t(text.size()));
  // For example, an error after a leading "é" is at byte 2 but at position 1.
  const auto index = int(QString::fromUtf8(text.data(), qsizetype(byteIndex)).size());
  const int count = ui->svgText->document()->characterCount();
  QTextCursor cursor = ui->svgText->textCursor();
  // The mark reaches two positions to each side, so index 10 marks 8 to 12. characterCount()
  // includes the final paragraph separator, hence the last valid position is count - 1.
  cursor.setPosition(std::max(0, index - 2));
  cursor.setPosition(std::min(count - 1, index + 2), QTextCursor::KeepAnchor);
  QTextEdit::ExtraSelection mark;
  mark.cursor = cursor;
  mark.format.setUnderlineColor(Qt::red);
  mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  mark.format.setForeground(QBrush(Qt::red));
  ui->svgText->setExtraSelections({mark});
  char message[64];
  std::snprintf(message, sizeof(message), "error at line %lld, column %lld",
                static_cast<long long>(location.lineNumber), static_cast<long long>(location.columnNumber));
  ui->svgImage->setText(QString::fromUtf8(message));
}

void SvgDialog::on_updateButton_clicked() { DrawSvgImage(); }

void SvgDialog::on_svgText_selectionChanged() {
  const QString selected = ui->svgText->textCursor().selectedText();
  Color color;
  // The button is enabled only when the colour parser has used up the whole selection.
  const size_t used = selected.isEmpty() ? 0 : color.Set(EngineString(selected));
  ui->pickColorButton->setEnabled(used != 0 && used == size_t(selected.size()));
}

void SvgDialog::on_pickColorButton_clicked() {
  QTextCursor cursor = ui->svgText->textCursor();
  const int start = cursor.selectionStart();
  const std::string chosen = PickColor(*this, cursor.selectedText().toStdString(), false);
  if (chosen.empty()) return;
  const QString text = QString::fromStdString(chosen);
  cursor.insertText(text);
  // Inserting replaced the selection and left the cursor behind the new text; selecting that text
  // again lets the next pick start from it.
  cursor.setPosition(start);
  cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
  ui->svgText->setTextCursor(cursor);
  DrawSvgImage();
}

void SvgDialog::on_undoButton_clicked() {
  ui->svgText->undo();
  DrawSvgImage();
}

void SvgDialog::on_redoButton_clicked() {
  ui->svgText->redo();
  DrawSvgImage();
}
