/*
 * Sets up the form and destroys it where Ui_LayerDialog is complete.
 */
#include "layerdialog.h"

#include "ui_layerdialog.h"

LayerDialog::LayerDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_LayerDialog>()) {
  ui->setupUi(this);
}

LayerDialog::~LayerDialog() = default;
