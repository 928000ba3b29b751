// LayerDialog: a small modal dialog that lists the layers with check boxes, sorted by name. It does no
// work of its own: the caller presets the widgets through ui, runs exec and
// reads them back.
#pragma once

#include <QDialog>
#include <memory>

class Ui_LayerDialog;

class LayerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LayerDialog(QWidget* parent);
  ~LayerDialog() override;

  std::unique_ptr<Ui_LayerDialog> ui;
};
