// LineStyleDialog: edits one line (or highlight) element of the style
// sheet through named fields and shows the line at nine scales, redrawn
// after every change. Each change goes into the item at once; the editor
// undoes them all when the dialog is cancelled.
#pragma once

#include <QDialog>
#include <memory>

class CStyleItem;
class QLabel;
class QLineEdit;
class Ui_LineStyleDialog;

namespace VeldspireCore {
class Legend;
}

class LineStyleDialog : public QDialog {
  Q_OBJECT

 public:
  LineStyleDialog(QWidget& parent, CStyleItem& item, VeldspireCore::Legend& legend);
  ~LineStyleDialog() override;

  void DrawLineSamples();
  void DrawLineSample(QLabel& scaleLabel, QLabel& imageLabel, int scale);
  // Writes the field into the attribute (empty removes it) and redraws,
  // unless the text equals the attribute's value.
  void EditingFinishedHelper(const char* attribute, QLineEdit& field);
  // A colour picked into the field is written into the attribute.
  void ColorButtonHelper(const char* attribute, QLineEdit& field);
  Ui_LineStyleDialog& Form() const noexcept { return *ui; }

 public slots:
  void on_lineColorText_editingFinished();
  void on_lineWidthText_editingFinished();
  void on_borderColorText_editingFinished();
  void on_borderWidthText_editingFinished();
  void on_centerLineColorText_editingFinished();
  void on_centerLineWidthText_editingFinished();
  void on_lineDashText_editingFinished();
  void on_opacityText_editingFinished();
  void on_truncationAtStartText_editingFinished();
  void on_truncationAtEndText_editingFinished();
  void on_distanceText_editingFinished();
  void on_lineColorButton_clicked();
  void on_borderColorButton_clicked();
  void on_centerLineColorButton_clicked();

 private:
  std::unique_ptr<Ui_LineStyleDialog> ui;
  CStyleItem& item;
  VeldspireCore::Legend& legend;
};
