// AttributeDialog: the modal "Edit Attributes" dialog of the style-sheet
// editor, for elements without an editor of their own. It shows the
// element's attributes as name and value rows, helps replace a colour
// inside a value with the colour picker, and returns the edited attributes.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class Ui_AttributeDialog;

class AttributeDialog : public QDialog {
  Q_OBJECT

 public:
  // The rows show the first 16 attributes in name order; further ones are
  // held back and returned unchanged.
  AttributeDialog(QWidget& parent, const std::string& elementName,
                  const std::map<std::string, std::string>& attributes);
  ~AttributeDialog() override;

  // The held-back attributes, then every row with both a name and a value
  // (a lower row replacing a higher one of the same name); texts as typed.
  std::map<std::string, std::string> Attributes() const;
  // Enables Pick Color when the edit's selection is exactly one colour.
  void OnSelectionChanged(QLineEdit* edit);
  Ui_AttributeDialog& Form() const noexcept { return *ui; }

 public slots:
  void on_pickColorButton_clicked();

 private:
  std::unique_ptr<Ui_AttributeDialog> ui;
  std::vector<std::pair<QLineEdit*, QLineEdit*>> EditPairs;
  QLineEdit* ColorEdit = nullptr;
  std::map<std::string, std::string> heldBack;
};
