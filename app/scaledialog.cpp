/*
 * Creates and destroys the form here, where Ui_ScaleDialog is complete.
 */
#include "scaledialog.h"

#include "ui_scaledialog.h"

ScaleDialog::ScaleDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_ScaleDialog>()) {
  ui->setupUi(this);
}

ScaleDialog::~ScaleDialog() = default;
