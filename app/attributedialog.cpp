/*
 * Spreads a map of attributes over fixed pairs of line edits and gathers them back into a map on
 * request. Whatever does not fit in the rows waits in heldBack and rejoins the result. Selection
 * changes in the value edits decide which edit, if any, the colour button works on, and ColorEdit
 * carries that choice to the click.
 */
#include "attributedialog.h"

#include "enginestring.h"
#include "graphics/veldspire_color.h"
#include "ui_attributedialog.h"
#include "util.h"

AttributeDialog::AttributeDialog(QWidget& parent, const std::string& elementName,
                                 const std::map<std::string, std::string>& attributes)
    : QDialog(&parent), ui(std::make_unique<Ui_AttributeDialog>()) {
  ui->setupUi(this);
  ui->elementName->setText(QString::fromStdString(elementName));
  Ui_AttributeDialog& u = *ui;
  EditPairs = {{u.name01, u.text01}, {u.name02, u.text02}, {u.name03, u.text03}, {u.name04, u.text04},
               {u.name05, u.text05}, {u.name06, u.text06}, {u.name07, u.text07}, {u.name08, u.text08},
               {u.name09, u.text09}, {u.name10, u.text10}, {u.name11, u.text11}, {u.name12, u.text12},
               {u.name13, u.text13}, {u.name14, u.text14}, {u.name15, u.text15}, {u.name16, u.text16}};
  size_t row = 0;
  for (const auto& [name, value] : attributes) {
    if (row < EditPairs.size()) {
      EditPairs[row].first->setText(QString::fromStdString(name));
      EditPairs[row].second->setText(QString::fromStdString(value));
      row++;
    } else {
      // Without this, a 17th attribute would be missing from what Attributes returns.
      heldBack.emplace(name, value);
    }
  }
  for (const auto& pair : EditPairs) {
    QLineEdit* edit = pair.second;
    // The signal carries no sender argument, so each connection captures its own edit.
    connect(edit, &QLineEdit::selectionChanged, this, [this, edit] { OnSelectionChanged(edit); });
  }
  // A line edit drops its selection when focus moves to another widget. A button that took focus
  // would thus clear ColorEdit before its click arrived.
  ui->pickColorButton->setFocusPolicy(Qt::NoFocus);
}

AttributeDialog::~AttributeDialog() = default;

std::map<std::string, std::string> AttributeDialog::Attributes() const {
  // Starting from the held-back entries lets a row typed with the same name replace one. Emptying
  // either box of a row drops that attribute.
  std::map<std::string, std::string> result = heldBack;
  for (const auto& [nameEdit, valueEdit] : EditPairs) {
    const QString name = nameEdit->text();
    const QString value = valueEdit->text();
    if (!name.isEmpty() && !value.isEmpty()) result[name.toStdString()] = value.toStdString();
  }
  return result;
}

void AttributeDialog::OnSelectionChanged(QLineEdit* edit) {
  const QString selected = edit->selectedText();
  VeldspireCore::Color color;
  const size_t used = selected.isEmpty() ? 0 : color.Set(EngineString(selected));
  // Set must use up the whole selection: a colour followed by other text leaves the counts unequal
  // and the button disabled.
  const bool isColor = used != 0 && used == size_t(selected.size());
  ui->pickColorButton->setEnabled(isColor);
  ColorEdit = isColor ? edit : nullptr;
}

void AttributeDialog::on_pickColorButton_clicked() {
  if (!ColorEdit) return;
  // Kept locally because insert below ends the selection, which runs OnSelectionChanged and resets
  // ColorEdit.
  QLineEdit* edit = ColorEdit;
  const int start = edit->selectionStart();
  const std::string chosen = PickColor(*this, edit->selectedText().toStdString(), true);
  if (chosen.empty()) return;
  const QString text = QString::fromStdString(chosen);
  edit->insert(text);
  // Selecting the new text again runs OnSelectionChanged, so another colour can be picked at once.
  edit->setSelection(start, int(text.size()));
}
