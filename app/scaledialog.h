// ScaleDialog: a small modal dialog that asks for a scale denominator. It does no
// work of its own: the caller presets the widgets through ui, runs exec and
// reads them back.
#pragma once

#include <QDialog>
#include <memory>

class Ui_ScaleDialog;

class ScaleDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ScaleDialog(QWidget* parent);
  ~ScaleDialog() override;

  std::unique_ptr<Ui_ScaleDialog> ui;
};
