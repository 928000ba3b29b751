/*
 * Builds and destroys the form where its full type is known, as std::unique_ptr needs.
 */
#include "routeinstructionsdialog.h"

#include "ui_routeinstructionsdialog.h"

RouteInstructionsDialog::RouteInstructionsDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_RouteInstructionsDialog>()) {
  ui->setupUi(this);
}

RouteInstructionsDialog::~RouteInstructionsDialog() = default;
