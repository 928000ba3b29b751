// FindAddressDialog: a small modal dialog that asks for the ten parts of an address. It does no
// work of its own: the caller presets the widgets through ui, runs exec and
// reads them back.
#pragma once

#include <QDialog>
#include <memory>

class Ui_FindAddressDialog;

class FindAddressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindAddressDialog(QWidget* parent);
  ~FindAddressDialog() override;

  std::unique_ptr<Ui_FindAddressDialog> ui;
};
