// The popup in which a host stops a participant's screen share and may forbid further shares.
// It deletes itself when closed by any of its buttons.
#pragma once

#include <QString>

#include "kestro_process/source/ui/kit/ynamecheckpopup.h"

namespace kestro_native {

class PopupBanShareScreen : public YNameCheckPopup {
  Q_OBJECT

 public:
  PopupBanShareScreen(const QString& name, int userId, QWidget* parent = nullptr);

  // Text 177 with the name, escaped and elided, in bold.
  static QString labelText(const QString& name, const QFont& font);

 protected:
  void confirmed(bool ban) override;
};

}  // namespace kestro_native
