// Tells the user that another participant already shares a screen. Deletes itself when closed.
#pragma once

#include <QString>

#include "orlix_call_process/source/ui/control/ymodal.h"

class QLabel;

namespace rora_call {

class PopupShareScreenError : public YModal {
 public:
  static constexpr int kNameWidth = 150;

  explicit PopupShareScreenError(QWidget* parent = nullptr);

  // Read by tests: the sharer's name and the message as shown.
  const QString& sharerName() const { return _sharerName; }
  QLabel* messageLabel() const { return _messageLabel; }

 private:
  void setTexts();

  QString _sharerName;
  QLabel* _messageLabel = nullptr;
};

}  // namespace rora_call
