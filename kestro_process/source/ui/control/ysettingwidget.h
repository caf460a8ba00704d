// Base of the meeting window's drop-down menus: a frameless, translucent QMenu painting its own
// white rounded frame with a grey outline.
#pragma once

#include <QMenu>
#include <QPointer>

class YSettingWidget : public QMenu {
  Q_OBJECT
 public:
  explicit YSettingWidget(QWidget* parent = nullptr);
  QWidget* parentWindow() const { return parentWidget_; }

 signals:
  void closePopup();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPointer<QWidget> parentWidget_;
};
