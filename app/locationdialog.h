// LocationDialog: a small modal dialog that asks for a longitude and latitude, or (reused) a British grid reference. It
// does no work of its own: the caller presets the widgets through ui, runs exec and reads them back.
#pragma once

#include <QDialog>
#include <memory>

class Ui_LocationDialog;

class LocationDialog : public QDialog {
  Q_OBJECT

 public:
  explicit LocationDialog(QWidget* parent);
  ~LocationDialog() override;

  std::unique_ptr<Ui_LocationDialog> ui;
};
