// The popup in which a host stops a participant's screen share and may forbid further shares.
// It deletes itself when closed by any of its buttons.
#pragma once

#include <QString>

#include "kestro_process/source/ui/kit/ymodal.h"

class QLabel;

namespace kestro_native {

class YCheckbox;

class PopupBanShareScreen : public YModal {
  Q_OBJECT

 public:
  PopupBanShareScreen(const QString& name, int userId, QWidget* parent = nullptr);

  QLabel* label() const { return labelWidget; }
  YCheckbox* checkBox() const { return check; }
  // Text 177 with the name, escaped and elided, in bold.
  static QString labelText(const QString& name, const QFont& font);

 public slots:
  void onChangeLanguage();

 private:
  void finish();

  QLabel* labelWidget = nullptr;
  YCheckbox* check = nullptr;
  QString name;
  int userId = 0;
};

}  // namespace kestro_native
