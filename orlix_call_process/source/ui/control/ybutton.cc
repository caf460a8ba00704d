#include "orlix_call_process/source/ui/control/ybutton.h"

#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <cmath>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

static void initCallIconResources() { Q_INIT_RESOURCE(callicons); }

namespace rora_call {
namespace {

QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

QPixmap picture(const QString& path, QSize size) { return QIcon(path).pixmap(size); }

}  // namespace

YButton::YButton(QWidget* parent, QWidget* label) : QAbstractButton(parent), label_(label) {
  initCallIconResources();
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  waitTimer_ = new QTimer(this);
  animateTimer_ = new QTimer(this);
  connect(waitTimer_, &QTimer::timeout, this, [this] {
    if (animDirection_ == 1) {
      animateTimer_->start(40);
    } else {
      animateTimer_->stop();
      animPhase_ = 0;
      repaint();
    }
    animDirection_ = -animDirection_;
  });
  connect(animateTimer_, &QTimer::timeout, this, [this] {
    animPhase_ = static_cast<float>(animPhase_ + M_PI / 2);
    repaint();
  });
}

void YButton::initRoundIcon(const QString& checked, const QString& unchecked, const QString& checkedHover,
                            const QString& disabled, QSize iconSize, double factor) {
  (void)factor;
  setCheckable(true);
  setChecked(true);
  statePixmaps_[0] = picture(checked, iconSize);
  statePixmaps_[1] = picture(unchecked, iconSize);
  statePixmaps_[2] = picture(checkedHover, iconSize);
  statePixmaps_[3] = picture(checkedHover, iconSize);
  statePixmaps_[4] = picture(disabled, iconSize);
  setIconSize(iconSize);
  setFixedSize(iconSize);
}

void YButton::initCheckableRoundIcon(const QString& checked, QColor checkedShadow, QSize canvas, QSize icon,
                                     QSize hover, const QString& unchecked, QColor uncheckedShadow, QSize canvas2,
                                     QSize icon2, QSize hover2) {
  (void)canvas;
  (void)canvas2;
  (void)hover2;
  auto onDisc = [](const QString& path, QColor shadow, QSize size) {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setBrush(shadow);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(1, 1, size.width() - 2, size.height() - 2));
    painter.drawPixmap(QRect(QPoint(0, 0), size), QIcon(path).pixmap(size));
    return out;
  };
  setCheckable(true);
  setChecked(true);
  statePixmaps_[0] = onDisc(checked, checkedShadow, icon);
  statePixmaps_[1] = onDisc(unchecked, uncheckedShadow, icon2);
  statePixmaps_[2] = statePixmaps_[0];
  statePixmaps_[3] = statePixmaps_[1];
  statePixmaps_[4] = statePixmaps_[1];
  setIconSize(icon);
  setFixedSize(hover);
}

void YButton::initIcon(const QPixmap& checked, QSize iconSize, const QPixmap& unchecked, int factor) {
  (void)factor;
  setCheckable(true);
  setChecked(true);
  statePixmaps_[0] = checked;
  statePixmaps_[1] = unchecked;
  statePixmaps_[2] = checked;
  statePixmaps_[3] = unchecked;
  statePixmaps_[4] = checked;
  setIconSize(iconSize);
  setFixedSize(iconSize);
}

void YButton::setButtonEnabled(bool enabled) {
  if (label_) label_->setEnabled(enabled);
  if (!enabled) hovered_ = false;
  QWidget::setEnabled(enabled);
  emit changeEnableState(enabled);
}

void YButton::setToolTipTextId(int textId, bool showOnEnter) {
  toolTipTextId_ = textId;
  toolTipOnEnter_ = showOnEnter;
}

void YButton::startWaitToAnimate() {
  animating_ = true;
  waitTimer_->start(600);
  animDirection_ = 1;
  animPhase_ = 0;
}

int YButton::paintStateNow() const {
  if (!isEnabled()) return 4;
  if (isChecked()) return hovered_ ? 2 : 0;
  return hovered_ ? 3 : 1;
}

bool YButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTipTextId_ != -1 && !toolTipOnEnter_) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), textOf(toolTipTextId_));
    return true;
  }
  return QAbstractButton::event(event);
}

void YButton::enterEvent(QEvent* event) {
  hovered_ = true;
  if (isEnabled()) {
    emit hoverIn();
    if (toolTipOnEnter_ && toolTipTextId_ != -1) QToolTip::showText(mapToGlobal(QPoint(35, 35)), textOf(toolTipTextId_));
  }
  QAbstractButton::enterEvent(event);
}

void YButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  QAbstractButton::leaveEvent(event);
  emit hoverOut();
}

void YButton::paintEvent(QPaintEvent*) {
  const QPixmap pixmap = statePixmaps_.value(paintStateNow());
  QPainter painter(this);
  const QSize s = iconSize();
  painter.translate(width() / 2, height() / 2);
  if (animating_) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.rotate(15 * std::sin(animPhase_));
  }
  painter.drawPixmap(QRect(-s.width() / 2, -s.height() / 2, s.width(), s.height()), pixmap);
}

QPushButtonEx::QPushButtonEx(QWidget* parent) : QPushButton(parent) { initCallIconResources(); }

bool QPushButtonEx::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTipTextId_ != -1) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), textOf(toolTipTextId_));
    return true;
  }
  return QPushButton::event(event);
}

}  // namespace rora_call
