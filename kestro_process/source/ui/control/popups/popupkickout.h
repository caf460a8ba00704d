// The host's confirmation before removing a participant, with the option to ban a rejoin.
#pragma once

#include <QString>

#include "kestro_process/source/ui/kit/ymodal.h"

class QLabel;

namespace kestro_native {

class YCheckbox;

class PopupKickout : public YModal {
  Q_OBJECT

 public:
  PopupKickout(const QString& name, int userId, QWidget* parent = nullptr);

  QLabel* messageLabel() const { return message_; }
  YCheckbox* banBox() const { return ban_; }

 public slots:
  void onChangeLanguage();

 private:
  void setLabelText();
  void finish();

  QLabel* message_ = nullptr;
  YCheckbox* ban_ = nullptr;
  QString name_;
  int userId_;
};

}  // namespace kestro_native
