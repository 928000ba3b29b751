// SvgDialog: edits the XML text of one svg element of the style sheet (an
// icon's picture) beside a preview drawn by the engine. The preview is
// redrawn on request; a text that cannot be drawn gets the error's place
// marked and its line and column shown instead. The dialog never changes
// the item: the editor reads SvgText after OK.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class CStyleItem;
class Ui_SvgDialog;

namespace VeldspireCore {
class Framework;
}

class SvgDialog : public QDialog {
  Q_OBJECT

 public:
  SvgDialog(QWidget& parent, VeldspireCore::Framework& framework, CStyleItem& item);
  ~SvgDialog() override;

  std::string SvgText() const;
  void DrawSvgImage();
  Ui_SvgDialog& Form() const noexcept { return *ui; }

 public slots:
  void on_updateButton_clicked();
  void on_pickColorButton_clicked();
  void on_svgText_selectionChanged();
  void on_undoButton_clicked();
  void on_redoButton_clicked();

 private:
  VeldspireCore::Framework& framework;
  std::unique_ptr<Ui_SvgDialog> ui;
  CStyleItem& item;
};
