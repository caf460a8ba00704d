// Popup menu base of the side panels: a frameless, translucent QMenu that paints its own white
// rounded frame with a thin grey outline.
#pragma once

#include <QMenu>
#include <QPointer>

class YSettingWidget : public QMenu {
  Q_OBJECT

 public:
  static constexpr const char* kOutlineColor = "#e1e4ea";
  static constexpr int kRadius = 6;

  explicit YSettingWidget(QWidget* parent = nullptr);

  QWidget* parentWidgetKept() const { return parent_; }

 signals:
  void closePopup();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> parent_;
};
