// A host's confirmation about one participant: a rich-text line with the participant's name in
// bold, a check box for the stricter choice, a primary and a Cancel button. It deletes itself
// when closed by any of its buttons.
#pragma once

#include <QString>

#include "kestro_process/source/ui/kit/ymodal.h"

class QFont;
class QLabel;

namespace kestro_native {

class YCheckbox;

class YNameCheckPopup : public YModal {
  Q_OBJECT

 public:
  // Text numbers of the meeting text table; the label text has %1 for the name.
  struct Texts {
    int title;
    int label;
    int check;
    int primary;
  };

  YNameCheckPopup(const QString& name, int userId, Texts texts, QWidget* parent);

  QLabel* label() const { return labelWidget; }
  YCheckbox* checkBox() const { return check; }
  int participantId() const { return userId; }
  // Text `labelKey` with the name elided to 200 px in the bold font and escaped.
  static QString labelText(int labelKey, const QString& name, const QFont& font);

 public slots:
  void onChangeLanguage();

 protected:
  // The primary button, with the check box's state; the popup closes after it.
  virtual void confirmed(bool checked) = 0;

 private:
  void finish();

  QLabel* labelWidget = nullptr;
  YCheckbox* check = nullptr;
  QString name;
  int userId = 0;
  Texts keys;
};

}  // namespace kestro_native
