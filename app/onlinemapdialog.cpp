#include "onlinemapdialog.h"

#include "ui_onlinemapdialog.h"

OnlineMapDialog::OnlineMapDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui_OnlineMapDialog>()) {
  ui->setupUi(this);
  // The streets tile set of the vector-tile service, over TLS.
  ui->url->setText(QStringLiteral("https://api.mapbox.com/v4/mapbox.mapbox-streets-v8"));
}

OnlineMapDialog::~OnlineMapDialog() = default;
