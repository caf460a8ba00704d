// The host's confirmation before removing a participant, with the option to ban a rejoin.
#pragma once

#include <QString>

#include "kestro_process/source/ui/kit/ynamecheckpopup.h"

namespace kestro_native {

class PopupKickout : public YNameCheckPopup {
  Q_OBJECT

 public:
  PopupKickout(const QString& name, int userId, QWidget* parent = nullptr);

  QLabel* messageLabel() const { return label(); }  // Read by tests.
  YCheckbox* banBox() const { return checkBox(); }  // Read by tests.

 protected:
  void confirmed(bool ban) override;
};

}  // namespace kestro_native
