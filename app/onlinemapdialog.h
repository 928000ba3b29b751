// OnlineMapDialog: asks for the address of an online map and its access
// key. It does no work of its own: the caller reads the fields `url` and
// `api_key` through ui after exec. The key field shows what is typed only
// while it is being edited.
#pragma once

#include <QDialog>
#include <memory>

class Ui_OnlineMapDialog;

class OnlineMapDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OnlineMapDialog(QWidget* parent);
  ~OnlineMapDialog() override;

  std::unique_ptr<Ui_OnlineMapDialog> ui;
};
