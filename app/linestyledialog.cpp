/*
 * Edits the attributes of one style item and previews the result as a column of sample lines. The
 * constructor fills the fields from the item; afterwards each slot hands its attribute name and
 * field to one of two helpers, which write to the item and redraw. Drawing compiles the item's
 * sample sheet into the shared legend once, then renders one bitmap for each scale. Item and
 * legend are held by reference and must outlive the dialog.
 */
#include "linestyledialog.h"

#include <QImage>
#include <QPixmap>

#include "base/veldspire_point.h"
#include "draw/veldspire_legend.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "styleitem.h"
#include "ui_linestyledialog.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

// Scale denominators, matched by index with the scale and image labels in DrawLineSamples; a
// change in their number must be made in all three arrays and the loop.
constexpr int KLineSampleScales[9] = {5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000};

}  // namespace

LineStyleDialog::LineStyleDialog(QWidget& parent, CStyleItem& aItem, Legend& aLegend)
    : QDialog(&parent), ui(std::make_unique<Ui_LineStyleDialog>()), item(aItem), legend(aLegend) {
  ui->setupUi(this);
  // The attribute names here must agree with those the slots below pass to the helpers, or a field
  // would show one attribute and write another.
  const std::pair<const char*, QLineEdit*> fields[] = {{"fill", ui->lineColorText},
                                                       {"width", ui->lineWidthText},
                                                       {"border", ui->borderColorText},
                                                       {"borderWidth", ui->borderWidthText},
                                                       {"centerLine", ui->centerLineColorText},
                                                       {"centerLineWidth", ui->centerLineWidthText},
                                                       {"dashArray", ui->lineDashText},
                                                       {"opacity", ui->opacityText},
                                                       {"truncationAtStart", ui->truncationAtStartText},
                                                       {"truncationAtEnd", ui->truncationAtEndText}};
  // setText does not emit editingFinished, so filling the fields writes nothing back to the item.
  for (const auto& [attribute, field] : fields) field->setText(QString::fromUtf8(item.Attribute(attribute)));
  // Only a highlight element has its distance shown; for others the field stays hidden and cannot
  // be edited by the user.
  if (item.ElementName() == "highlight") {
    ui->distanceText->setText(QString::fromUtf8(item.Attribute("distance")));
  } else {
    ui->distanceLabel->hide();
    ui->distanceText->hide();
  }
  DrawLineSamples();
}

LineStyleDialog::~LineStyleDialog() = default;

// The legend's sheet, background, margin and line height are set anew on every call and stay
// changed afterwards, so other users of the same legend must set their own.
void LineStyleDialog::DrawLineSamples() {
  const std::string text = item.SampleStyleSheet();
  // The result is kept because it decides for all nine samples: either every one is drawn with the
  // new sheet or none is.
  const bool compiled = legend.SetMainStyleSheet(text.data(), text.size()) == KErrorNone;
  legend.SetBackgroundColor(Color(0xFFFFFFFFu));
  legend.SetMarginWidth(0, "px");
  legend.SetMinLineHeight(1.5, "cm");
  QLabel* const scales[9] = {ui->scale0, ui->scale1, ui->scale2, ui->scale3, ui->scale4,
                             ui->scale5, ui->scale6, ui->scale7, ui->scale8};
  QLabel* const images[9] = {ui->image0, ui->image1, ui->image2, ui->image3, ui->image4,
                             ui->image5, ui->image6, ui->image7, ui->image8};
  for (int n = 0; n < 9; n++) {
    if (compiled) {
      DrawLineSample(*scales[n], *images[n], KLineSampleScales[n]);
    } else {
      // The legend would draw with the sheet before: show nothing instead.
      scales[n]->setText(QStringLiteral("1:") + QString::number(KLineSampleScales[n]));
      // A null pixmap removes the picture of the last sheet that compiled, while the scale text
      // remains.
      images[n]->setPixmap(QPixmap());
    }
  }
}

void LineStyleDialog::DrawLineSample(QLabel& scaleLabel, QLabel& imageLabel, int scale) {
  scaleLabel.setText(QStringLiteral("1:") + QString::number(scale));
  // The legend is reused for each scale, so the previous sample's line has to go before this one
  // is added.
  legend.Clear();
  legend.AddMapObjectLine(MapObjectType::Line, String("_temp"), FeatureInfo(), String(), String());
  Result result;
  // The sample is 2 cm wide at every scale; only the scale denominator differs between the nine
  // calls.
  std::unique_ptr<Bitmap> bitmap = legend.CreateBitmap(result, 2, "cm", Point(0, 0), uint32_t(scale));
  if (!bitmap) return;
  // The image takes the bitmap's pixel size, as the copy goes from one to the other. The pixmap
  // made from it holds its own pixels, so both may be destroyed on return.
  QImage image(int(bitmap->Width()), int(bitmap->Height()), QImage::Format_ARGB32_Premultiplied);
  CopyBitmapToImage(*bitmap, image);
  imageLabel.setPixmap(QPixmap::fromImage(image));
}

void LineStyleDialog::EditingFinishedHelper(const char* attribute, QLineEdit& field) {
  const std::string text = field.text().toStdString();
  // editingFinished comes on Enter and again when focus leaves; the second time the text already
  // equals the attribute, and the nine bitmaps are not drawn again.
  if (text == item.Attribute(attribute)) return;
  item.SetAttribute(attribute, text);
  DrawLineSamples();
}

// PickColor puts the colour into the field itself, and returning false means there is nothing to
// write. Since a text set by code emits no editingFinished, the attribute must be written here.
void LineStyleDialog::ColorButtonHelper(const char* attribute, QLineEdit& field) {
  if (!PickColor(*this, field, true)) return;
  item.SetAttribute(attribute, field.text().toStdString());
  DrawLineSamples();
}

// The form's setupUi connects these slots by their names, on_object_signal. Renaming a widget or a
// slot on one side only breaks the connection without a compile error.
void LineStyleDialog::on_lineColorText_editingFinished() { EditingFinishedHelper("fill", *ui->lineColorText); }
void LineStyleDialog::on_lineWidthText_editingFinished() { EditingFinishedHelper("width", *ui->lineWidthText); }
void LineStyleDialog::on_borderColorText_editingFinished() { EditingFinishedHelper("border", *ui->borderColorText); }
void LineStyleDialog::on_borderWidthText_editingFinished() {
  EditingFinishedHelper("borderWidth", *ui->borderWidthText);
}
void LineStyleDialog::on_centerLineColorText_editingFinished() {
  EditingFinishedHelper("centerLine", *ui->centerLineColorText);
}
void LineStyleDialog::on_centerLineWidthText_editingFinished() {
  EditingFinishedHelper("centerLineWidth", *ui->centerLineWidthText);
}
void LineStyleDialog::on_lineDashText_editingFinished() { EditingFinishedHelper("dashArray", *ui->lineDashText); }
void LineStyleDialog::on_opacityText_editingFinished() { EditingFinishedHelper("opacity", *ui->opacityText); }
void LineStyleDialog::on_truncationAtStartText_editingFinished() {
  EditingFinishedHelper("truncationAtStart", *ui->truncationAtStartText);
}
void LineStyleDialog::on_truncationAtEndText_editingFinished() {
  EditingFinishedHelper("truncationAtEnd", *ui->truncationAtEndText);
}
void LineStyleDialog::on_distanceText_editingFinished() { EditingFinishedHelper("distance", *ui->distanceText); }
// The colour buttons write the same attributes as the text fields beside them, so a colour can be
// typed or picked.
void LineStyleDialog::on_lineColorButton_clicked() { ColorButtonHelper("fill", *ui->lineColorText); }
void LineStyleDialog::on_borderColorButton_clicked() { ColorButtonHelper("border", *ui->borderColorText); }
void LineStyleDialog::on_centerLineColorButton_clicked() { ColorButtonHelper("centerLine", *ui->centerLineColorText); }
