/*
 * Keeps the pushpin choices of a dialog and draws the glyph list from which one of them is made.
 * PopulateGlyphList stores a glyph's code as the type of its list item, and the selection slot
 * reads it back into GlyphCode. A new colour rebuilds the list, and GlyphCode then finds the item
 * to select again. The framework is borrowed and must outlive the dialog.
 */
#include "routedialog.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalBlocker>

#include "framework/veldspire_framework.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "ui_routedialog.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

// Drawing surface, image and list icon share this side in pixels, so the bitmap fits the image
// exactly.
constexpr int KRouteDialogGlyphSide = 36;

}  // namespace

RouteDialog::RouteDialog(QWidget* parent, Framework& framework, const std::string& colorText, uint16_t glyphCode)
    : QDialog(parent),
      ui(std::make_unique<Ui_RouteDialog>()),
      ColorText(colorText),
      GlyphCode(glyphCode),
      m_framework(framework) {
  // The form must exist before the list in it is filled; colour and glyph are already set by the
  // initializers.
  ui->setupUi(this);
  PopulateGlyphList();
}

RouteDialog::~RouteDialog() = default;

// Looks at the buttons' state, not at which one was clicked, so four slots can share it. Checking
// a button from code sends no clicked signal, so such code has to call this itself.
void RouteDialog::EnablePushPinEditing() {
  const bool editing = ui->addPushPin->isChecked() || ui->cutPushPin->isChecked();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui->pushPinNameLabel, ui->pushPinName, ui->pushPinDescLabel, ui->pushPinDesc,
                                       ui->pushPinColor, ui->pushPinGlyph, ui->useAsWayPoint})
    widget->setEnabled(editing);
}

void RouteDialog::PopulateGlyphList() {
  QListWidget& list = *ui->pushPinGlyph;
  // Filling the list is no choice of the user's: GlyphCode keeps its value
  // while the items come and go.
  const QSignalBlocker blocker(list);
  list.clear();
  list.setIconSize(QSize(KRouteDialogGlyphSide, KRouteDialogGlyphSide));

  FontSpec spec;
  spec.name = String("Vozido Icons");
  spec.instance.SetToSize(32);
  VeldspireCore::Font font = m_framework.Font(spec);
  std::unique_ptr<C32BitColorBitmapGraphicsContext> context;
  try {
    context = m_framework.CreateGraphicsContext(KRouteDialogGlyphSide, KRouteDialogGlyphSide);
  } catch (...) {
    // Without a surface the items keep empty icons.
  }
  // The top byte is the alpha: 0x00FF0000 is red but fully transparent, and is replaced by opaque
  // black.
  Color color{String(ColorText)};
  // A transparent colour would draw invisible glyphs.
  if (color.Value() <= 0x00FFFFFF) color = Color(0xFF000000);
  if (context) context->SetColor(color);

  QListWidgetItem* current = nullptr;
  // Codes 0xE002 to 0xE0B1 give 176 items, the first of them without a glyph.
  for (uint32_t code = KFirstGlyphCode; code <= KLastGlyphCode; code++) {
    const uint16_t carried = code == KFirstGlyphCode ? 0 : uint16_t(code);
    QImage image(KRouteDialogGlyphSide, KRouteDialogGlyphSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (context) {
      // One surface is reused for the whole list; without clearing, earlier glyphs would show
      // through.
      context->Clear();
      if (carried != 0) {
        const char16_t character = char16_t(carried);
        TextMetrics metrics;
        try {
          font.DrawText(context.get(), String(&character, 1), Point2<double>(0, KRouteDialogGlyphSide / 2), TextParam(),
                        metrics);
        } catch (...) {
          // No icon typeface (or none at all): the item's icon stays empty.
        }
      }
      CopyBitmapToImage(*context->Bitmap(), image);
    }
    // Passing the list as parent adds the item to it and gives the list ownership.
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)),
                                     carried == 0 ? QStringLiteral("(no custom glyph)") : QString(), &list, carried);
    if (carried == GlyphCode) current = item;
  }
  // A GlyphCode outside the offered codes matches no item, and the list is left without a
  // selection.
  if (current)
    list.setCurrentItem(current);
  else
    list.setCurrentRow(-1);
}

void RouteDialog::on_setStartOfRoute_clicked() { EnablePushPinEditing(); }
void RouteDialog::on_setEndOfRoute_clicked() { EnablePushPinEditing(); }
void RouteDialog::on_addPushPin_clicked() { EnablePushPinEditing(); }
void RouteDialog::on_cutPushPin_clicked() { EnablePushPinEditing(); }

void RouteDialog::on_pushPinGlyph_currentItemChanged(QListWidgetItem* current, QListWidgetItem* /*previous*/) {
  // There is no current item when the selection is taken away; the last choice is then kept.
  if (current) GlyphCode = uint16_t(current->type());
}

void RouteDialog::on_pushPinColor_clicked() {
  const std::string picked = PickColor(*this, ColorText, false);
  // An empty result means no colour was picked, and the old one stays.
  if (picked.empty()) return;
  const bool changed = picked != ColorText;
  ColorText = picked;
  if (changed) PopulateGlyphList();
}
