// The bottom bar's raise-hand button with its 20-second countdown ring, and one row of the
// drop-down menus (a text or a checkbox, hover highlight, greyed look).
#pragma once

#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/ybutton.h"

class QHBoxLayout;
class QLabel;

namespace kestro_native {

class KitTimer;
class YCheckbox;

class YRaiseHandButton : public YSvgButton {
  Q_OBJECT

 public:
  explicit YRaiseHandButton(QWidget* parent = nullptr, KitTimer* timer = nullptr);
  ~YRaiseHandButton() override;

  void startRaised();
  void stopRaised();
  // Test seam: the raised state, the ring's share and the time left (read by the button tests).
  bool isRaised() const { return raised; }
  float ringProgress() const { return progress; }
  int remaining() const { return remainingMs; }

 public slots:
  void onUpdateTime();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void startCountdown();

  bool raised = false;
  KitTimer* timer_;
  unsigned generation = 0;
  const int totalMs = 20000;
  int remainingMs = 0;
  const int tickMs = 250;
  float progress = 0;
};

class YItemContextMenu : public ClickableWidget {
  Q_OBJECT

 public:
  YItemContextMenu(bool hasCheckbox, int checkboxKind, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setDisabledLook();
  void setEnabledLook();
  void clearHover();
  void setChecked(bool checked);
  // Test seam: the greyed look and the checkbox (read by the menu and bar tests).
  bool greyed() const { return disabledLook; }
  YCheckbox* checkBox() const { return checkbox; }
  QLabel* textLabel() const { return label; }

 signals:
  void checkBoxStateChange(bool isChecked);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  YCheckbox* checkbox = nullptr;
  QLabel* label = nullptr;
  QHBoxLayout* rowLayout = nullptr;
  int checkboxKind;
  QString text;
  bool hasCheckbox;
  bool disabledLook = false;
};

}  // namespace kestro_native
