/*
 * Creates the form, and destroys it where Ui_LocationDialog is a complete type.
 */
#include "locationdialog.h"

#include "ui_locationdialog.h"

LocationDialog::LocationDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_LocationDialog>()) {
  ui->setupUi(this);
}

LocationDialog::~LocationDialog() = default;
