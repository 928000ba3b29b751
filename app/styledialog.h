// StyleDialog: the non-modal style-sheet editor. It shows the custom style
// sheet as a tree with a sample beside every line, shape and svg element,
// opens the line, shape, SVG or attribute dialog for a double-clicked row,
// sends the edited text on Apply, and tells its creator by its result
// whether to keep the edited text (OK) or go back to the original (Cancel).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "stylemodel.h"

class QAbstractButton;
class Ui_StyleDialog;

class StyleDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes the legend over; every sample is drawn through it. When the text
  // does not parse the dialog has no form and ErrorMessage says why.
  StyleDialog(QWidget* parent, VeldspireCore::Framework& framework, const std::string& styleSheetText,
              std::unique_ptr<VeldspireCore::Legend> legend);
  ~StyleDialog() override;

  std::string EditedStyleSheetText() const { return model->EditedStyleSheetText(); }
  std::string OriginalStyleSheetText() const { return model->OriginalStyleSheetText(); }
  const std::string& ErrorMessage() const noexcept { return model->ErrorMessage(); }
  const std::string& ErrorContext() const noexcept { return model->ErrorContext(); }
  CStyleModel& Model() const noexcept { return *model; }
  Ui_StyleDialog* Form() const noexcept { return ui.get(); }

  void EditLine(CStyleItem& item);
  void EditPolygon(CStyleItem& item);
  void EditSvg(CStyleItem& item);
  void EditAttributes(CStyleItem& item);

 signals:
  void ApplyStyleSheet(std::string aStyleSheet);

 public slots:
  void on_buttonBox_accepted();
  void on_buttonBox_rejected();
  void on_buttonBox_clicked(QAbstractButton* aButton);
  void on_styleTree_doubleClicked(const QModelIndex& index);

 private:
  std::unique_ptr<Ui_StyleDialog> ui;
  VeldspireCore::Framework& framework;
  std::unique_ptr<VeldspireCore::Legend> legend;
  std::unique_ptr<CStyleModel> model;
  std::unique_ptr<CStyleItemDelegate> delegate;
};
