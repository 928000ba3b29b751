// RouteInstructionsDialog: a window showing the current route's turn
// instructions in the plain-text field `text`, which the caller fills
// through ui before exec. It has no buttons: the frame's close button ends
// it, and the result of exec means nothing.
#pragma once

#include <QDialog>
#include <memory>

class Ui_RouteInstructionsDialog;

class RouteInstructionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RouteInstructionsDialog(QWidget* parent);
  ~RouteInstructionsDialog() override;

  std::unique_ptr<Ui_RouteInstructionsDialog> ui;
};
