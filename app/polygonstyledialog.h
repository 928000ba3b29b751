// PolygonStyleDialog: edits one shape element of the style sheet and shows
// a sample polygon, redrawn after every change; a check box switches the
// element's 3D drawing ("height") on and off, and the sample is then drawn
// turned. Each change goes into the item at once; the editor undoes them
// all when the dialog is cancelled.
#pragma once

#include <QDialog>
#include <memory>

class CStyleItem;
class QLineEdit;
class Ui_PolygonStyleDialog;

namespace VeldspireCore {
class Legend;
}

class PolygonStyleDialog : public QDialog {
  Q_OBJECT

 public:
  PolygonStyleDialog(QWidget& parent, CStyleItem& item, VeldspireCore::Legend& legend);
  ~PolygonStyleDialog() override;

  void DrawPolygonSample();
  void EditingFinishedHelper(const char* attribute, QLineEdit& field);
  void ColorButtonHelper(const char* attribute, QLineEdit& field);
  Ui_PolygonStyleDialog& Form() const noexcept { return *ui; }

 public slots:
  void on_fillColorText_editingFinished();
  void on_borderColorText_editingFinished();
  void on_borderWidthText_editingFinished();
  void on_opacityText_editingFinished();
  void on_dashArrayText_editingFinished();
  void on_fillColorButton_clicked();
  void on_borderColorButton_clicked();
  void on_drawHeightCheckBox_stateChanged(int aState);

 private:
  std::unique_ptr<Ui_PolygonStyleDialog> ui;
  CStyleItem& item;
  VeldspireCore::Legend& legend;
};
