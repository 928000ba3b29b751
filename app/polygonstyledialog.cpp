/*
 * Carries the attributes of one style element between form fields and the item, and draws a sample
 * from the result. The constructor fills the fields; after that a changed field goes through one
 * of two helpers, or the check box's slot, into the item, and DrawPolygonSample turns the item
 * into a style sheet for the legend. The item and the legend are borrowed references and must
 * outlive the dialog. The legend's sheet, background, margin and line height stay as the last
 * redraw set them.
 */
#include "polygonstyledialog.h"

#include <QImage>
#include <QPixmap>

#include "base/veldspire_point.h"
#include "draw/veldspire_legend.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "styleitem.h"
#include "ui_polygonstyledialog.h"
#include "util.h"

using namespace VeldspireCore;

PolygonStyleDialog::PolygonStyleDialog(QWidget& parent, CStyleItem& aItem, Legend& aLegend)
    : QDialog(&parent), ui(std::make_unique<Ui_PolygonStyleDialog>()), item(aItem), legend(aLegend) {
  ui->setupUi(this);
  const std::pair<const char*, QLineEdit*> fields[] = {{"fill", ui->fillColorText},
                                                       {"border", ui->borderColorText},
                                                       {"borderWidth", ui->borderWidthText},
                                                       {"opacity", ui->opacityText},
                                                       {"dashArray", ui->dashArrayText}};
  // Setting text from code emits no editingFinished, so filling the fields writes nothing back to
  // the item.
  for (const auto& [attribute, field] : fields) field->setText(QString::fromUtf8(item.Attribute(attribute)));
  if (std::string(item.Attribute("height")) == "yes") ui->drawHeightCheckBox->setChecked(true);
  DrawPolygonSample();
}

PolygonStyleDialog::~PolygonStyleDialog() = default;

void PolygonStyleDialog::DrawPolygonSample() {
  const std::string text = item.SampleStyleSheet();
  // A sheet that does not compile would draw with the sheet before: the
  // label keeps its picture, as after any other failure.
  if (legend.SetMainStyleSheet(text.data(), text.size()) != KErrorNone) return;
  legend.SetBackgroundColor(Color(0xFFFFFFFFu));
  legend.SetMarginWidth(0, "px");
  legend.SetMinLineHeight(1.5, "cm");
  // The same legend serves every redraw, so the line of the sample before has to go first.
  legend.Clear();
  // The object's top height, which extruded drawing uses.
  String attributes;
  attributes.SetAttribute(String("_t"), String("40"));
  const bool turned = ui->drawHeightCheckBox->isChecked();
  // Set only for this drawing. No return stands between here and the reset to 0 at the end, so a
  // failed bitmap does not leave the shared legend turned.
  if (turned) legend.SetPolygonRotation(20);
  legend.AddMapObjectLine(MapObjectType::Polygon, String("_temp"), FeatureInfo(), attributes, String());
  Result result;
  std::unique_ptr<Bitmap> bitmap = legend.CreateBitmap(result, 2, "cm", Point(0, 0), 0);
  if (result == KErrorNone && bitmap) {
    QImage image(int(bitmap->Width()), int(bitmap->Height()), QImage::Format_ARGB32_Premultiplied);
    CopyBitmapToImage(*bitmap, image);
    ui->image->setPixmap(QPixmap::fromImage(image));
  }
  if (turned) legend.SetPolygonRotation(0);
}

void PolygonStyleDialog::EditingFinishedHelper(const char* attribute, QLineEdit& field) {
  const std::string text = field.text().toStdString();
  // Qt also sends editingFinished when a field merely loses the focus; unchanged text ends here
  // without a redraw.
  if (text == item.Attribute(attribute)) return;
  item.SetAttribute(attribute, text);
  DrawPolygonSample();
}

void PolygonStyleDialog::ColorButtonHelper(const char* attribute, QLineEdit& field) {
  // On success the picked colour is already in the field. As text set by code sends no
  // editingFinished, the item is updated here by hand.
  if (!PickColor(*this, field, true)) return;
  item.SetAttribute(attribute, field.text().toStdString());
  DrawPolygonSample();
}

// Qt connects these slots by their names in setupUi: renaming a widget or a slot breaks the link
// without a compile error.
void PolygonStyleDialog::on_fillColorText_editingFinished() { EditingFinishedHelper("fill", *ui->fillColorText); }
void PolygonStyleDialog::on_borderColorText_editingFinished() { EditingFinishedHelper("border", *ui->borderColorText); }
void PolygonStyleDialog::on_borderWidthText_editingFinished() {
  EditingFinishedHelper("borderWidth", *ui->borderWidthText);
}
void PolygonStyleDialog::on_opacityText_editingFinished() { EditingFinishedHelper("opacity", *ui->opacityText); }
void PolygonStyleDialog::on_dashArrayText_editingFinished() { EditingFinishedHelper("dashArray", *ui->dashArrayText); }
void PolygonStyleDialog::on_fillColorButton_clicked() { ColorButtonHelper("fill", *ui->fillColorText); }
void PolygonStyleDialog::on_borderColorButton_clicked() { ColorButtonHelper("border", *ui->borderColorText); }

void PolygonStyleDialog::on_drawHeightCheckBox_stateChanged(int aState) {
  // Off is stored as empty text; the constructor ticks the box only for exactly "yes".
  item.SetAttribute("height", aState == Qt::Checked ? "yes" : "");
  DrawPolygonSample();
}
