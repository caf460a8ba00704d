// The small prompt shown before a call can start when a device is missing or has just been
// found: title, picture, message, a cancel and an accept button. It only reports the button
// through the standard dialog results (accept 1, cancel or close 0). GUI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace rora_call {

class YAskForCallTypeDialog : public QDialog {
  Q_OBJECT
 public:
  YAskForCallTypeDialog(int contentTextId, int acceptTextId, QWidget* parent);

  // Read by tests: the message's text id and the parts of the prompt.
  int contentTextId() const { return contentTextId_; }
  QLabel* titleLabel() const { return lblTittle_; }
  QLabel* contentLabel() const { return lblContent_; }
  QLabel* imageLabel() const { return lblImage_; }
  QPushButton* acceptButton() const { return btnAccept_; }
  QPushButton* cancelButton() const { return btnCancel_; }

 public slots:
  void updateLanguage();

 private:
  void setFormTexts();

  int contentTextId_;
  int titleTextId_ = -1;
  int cancelTextId_ = -1;
  int acceptTextId_;
  QLabel* lblTittle_ = nullptr;
  QLabel* lblImage_ = nullptr;
  QLabel* lblContent_ = nullptr;
  QPushButton* btnExit_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QPushButton* btnAccept_ = nullptr;
};

}  // namespace rora_call
