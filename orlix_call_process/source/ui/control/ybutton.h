// Painted icon buttons of the call windows: one prepared picture per paint state (checked or
// not, hovered or not, disabled), a localised tooltip, and the attention wobble of the accept
// buttons. QPushButtonEx is a plain push button with a localised tooltip.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QSize>

class QTimer;

namespace rora_call {

class YButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit YButton(QWidget* parent, QWidget* label = nullptr);

  // Four pictures: checked, unchecked, checked while hovered, unchecked while hovered (the
  // disabled picture is the first path's "_disabled" form when given as the fifth).
  void initRoundIcon(const QString& checked, const QString& unchecked, const QString& checkedHover,
                     const QString& disabled, QSize iconSize, double factor);
  // Checked and unchecked pictures, each drawn on a disc of its shadow colour (picture, shadow
  // colour, canvas size, icon size, hover size for each state).
  void initCheckableRoundIcon(const QString& checked, QColor checkedShadow, QSize canvas, QSize icon, QSize hover,
                              const QString& unchecked, QColor uncheckedShadow, QSize canvas2, QSize icon2,
                              QSize hover2);
  // One picture for the checked states and one (maybe empty) for the unchecked ones.
  void initIcon(const QPixmap& checked, QSize iconSize, const QPixmap& unchecked, int factor);
  void setButtonEnabled(bool enabled);
  void setButtonDisabled(bool disabled) { setButtonEnabled(!disabled); }
  void setToolTipTextId(int textId, bool showOnEnter);
  void startWaitToAnimate();

  int toolTipTextId() const { return toolTipTextId_; }
  bool isAnimating() const { return animating_; }
  // The paint state the button would paint now (0..4).
  int paintStateNow() const;

 signals:
  void hoverIn();
  void hoverOut();
  void hoverInForAwhile();
  void changeEnableState(bool enabled);

 protected:
  bool event(QEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* label_;
  bool animating_ = false;
  bool hovered_ = false;
  int animDirection_ = 1;
  float animPhase_ = 0;
  int toolTipTextId_ = -1;
  bool toolTipOnEnter_ = false;
  QMap<int, QPixmap> statePixmaps_;
  QTimer* waitTimer_;
  QTimer* animateTimer_;
};

class QPushButtonEx : public QPushButton {
 public:
  explicit QPushButtonEx(QWidget* parent);
  void setToolTipTextId(int textId) { toolTipTextId_ = textId; }
  int toolTipTextId() const { return toolTipTextId_; }

 protected:
  bool event(QEvent* event) override;

 private:
  int toolTipTextId_ = -1;
};

}  // namespace rora_call
