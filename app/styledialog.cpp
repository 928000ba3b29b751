/*
 * Connects the style tree to the dialogs that edit its rows. A double-clicked row leads, by its
 * element's name, to one of four Edit methods, which runs its dialog modally, leaves an accepted
 * edit in the CStyleItem and redraws samples. The changes stay in the model until Apply sends its
 * text or the creator reads it.
 */
#include "styledialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <rapidxml/rapidxml.hpp>

#include "attributedialog.h"
#include "draw/veldspire_legend.h"
#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "linestyledialog.h"
#include "polygonstyledialog.h"
#include "stylexml.h"
#include "svgdialog.h"
#include "ui_styledialog.h"

StyleDialog::StyleDialog(QWidget* parent, VeldspireCore::Framework& aFramework, const std::string& styleSheetText,
                         std::unique_ptr<VeldspireCore::Legend> aLegend)
    : QDialog(parent), ui(std::make_unique<Ui_StyleDialog>()), framework(aFramework), legend(std::move(aLegend)) {
  // aLegend is already empty here, so the model gets the member, which is declared before the
  // model and therefore destroyed after it.
  model = std::make_unique<CStyleModel>(*this, framework, styleSheetText, *legend);
  delegate = std::make_unique<CStyleItemDelegate>();
  if (!model->ErrorMessage().empty()) {
    // The destructor tests ui, so a dialog without a form can still be destroyed; the model stays
    // to supply the error message.
    ui.reset();
    return;
  }
  ui->setupUi(this);
  ui->styleTree->setModel(model.get());
  ui->styleTree->setItemDelegate(delegate.get());
  ui->styleTree->resizeColumnToContents(0);
  setWindowTitle(QStringLiteral("edit the custom style sheet and apply it to ") + QtString(framework.DataSetName()));
}

StyleDialog::~StyleDialog() {
  // The view lets go of the model and the delegate before they go.
  if (ui) {
    ui->styleTree->setItemDelegate(nullptr);
    ui->styleTree->setModel(nullptr);
  }
}

void StyleDialog::on_buttonBox_accepted() { accept(); }

void StyleDialog::on_buttonBox_rejected() { reject(); }

void StyleDialog::on_buttonBox_clicked(QAbstractButton* aButton) {
  if (ui && aButton == ui->buttonBox->button(QDialogButtonBox::Apply)) emit ApplyStyleSheet(EditedStyleSheetText());
}

void StyleDialog::on_styleTree_doubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  CStyleItem& item = *static_cast<CStyleItem*>(index.internalPointer());
  const std::string& name = item.ElementName();
  if (name == "line")
    EditLine(item);
  else if (name == "shape")
    EditPolygon(item);
  else if (name == "svg")
    EditSvg(item);
  else if (!name.empty())
    EditAttributes(item);
}

void StyleDialog::EditLine(CStyleItem& item) {
  LineStyleDialog dialog(*this, item, *legend);
  // The dialog is given the item itself, so its attributes are copied before exec; restoring the
  // whole map on cancel also drops attributes that were added meanwhile.
  const std::map<std::string, std::string> saved = item.Attributes();
  if (dialog.exec() == QDialog::Accepted)
    item.CreateImage();
  else
    item.SetAttributes(saved);
}

void StyleDialog::EditPolygon(CStyleItem& item) {
  PolygonStyleDialog dialog(*this, item, *legend);
  const std::map<std::string, std::string> saved = item.Attributes();
  if (dialog.exec() == QDialog::Accepted)
    item.CreateImage();
  else
    item.SetAttributes(saved);
}

void StyleDialog::EditSvg(CStyleItem& item) {
  SvgDialog dialog(*this, framework, item);
  if (dialog.exec() != QDialog::Accepted) return;
  std::string text = dialog.SvgText();
  const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // The edit is kept only when it parses and holds an svg element; the
  // user is told when it is not, and the item stays as it was.
  std::string problem;
  // The parser works in place and its nodes point into text, so text must stay alive and unchanged
  // until SetXml has copied from svg.
  rapidxml::xml_document<char> document;
  rapidxml::xml_node<char>* svg = nullptr;
  // The depth is checked before parsing because rapidxml descends by recursion, and very deep
  // nesting could exhaust the stack.
  const size_t tooDeep = StyleXmlTooDeepAt(text.substr(start));
  if (tooDeep != std::string::npos) {
    problem = "SVG parse error: elements nested more than " + std::to_string(KStyleXmlMaxDepth) + " deep";
  } else {
    try {
      document.parse<rapidxml::parse_no_entity_translation>(text.data() + start);
      // Only top-level nodes are searched and the first svg element is taken; one inside another
      // element does not count.
      for (rapidxml::xml_node<char>* node = document.first_node(); node && !svg; node = node->next_sibling()) {
        if (node->type() == rapidxml::node_element && std::string(node->name(), node->name_size()) == "svg") svg = node;
      }
      if (!svg) problem = "the SVG text has no svg element; the icon is unchanged";
    } catch (const rapidxml::parse_error& error) {
      const char* at = error.where<char>();
      // The error position points into text itself, so the offset counts from its beginning,
      // including a skipped byte order mark.
      const size_t offset = size_t(at - text.data());
      problem = std::string("SVG parse error: ") + error.what() + " at '" +
                text.substr(offset, std::min<size_t>(32, text.size() - offset)).c_str() + "'";
    }
  }
  if (!problem.empty()) {
    QMessageBox::information(this, QStringLiteral("Information"), QString::fromStdString(problem));
    return;
  }
  item.SetXml(svg);
  item.CreateImage();
  if (item.Parent()) item.Parent()->CreateImage();
}

void StyleDialog::EditAttributes(CStyleItem& item) {
  AttributeDialog dialog(*this, item.ElementName(), item.Attributes());
  if (dialog.exec() != QDialog::Accepted) return;
  item.SetAttributes(dialog.Attributes());
  // The parent's whole subtree is redrawn, not just this item, since samples can be drawn with
  // neighbouring elements as context.
  if (item.Parent()) item.Parent()->CreateImages();
}
