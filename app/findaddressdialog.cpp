/*
 * Builds the form; the destructor stands here because deleting Ui_FindAddressDialog needs its
 * complete type.
 */
#include "findaddressdialog.h"

#include "ui_findaddressdialog.h"

FindAddressDialog::FindAddressDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_FindAddressDialog>()) {
  ui->setupUi(this);
}

FindAddressDialog::~FindAddressDialog() = default;
