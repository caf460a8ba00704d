#include "orlix_call_process/source/ui/control/ytoast.h"

#include <QTimer>

namespace rora_call {

YToast* YToast::instance_ = nullptr;

YToast::YToast(QWidget* parent) : QLabel(parent) {
  setObjectName("YToast");
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setStyleSheet("#YToast{background-color:rgba(0,0,0,200);color:#ffffff;border-radius:8px;padding:8px 16px;}");
  hideTimer_ = new QTimer(this);
  hideTimer_->setSingleShot(true);
  connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

YToast::~YToast() {
  if (instance_ == this) instance_ = nullptr;
}

YToast* YToast::current() { return instance_; }

YToast* YToast::showText(const QString& text, QWidget* parent, int durationMs) {
  if (instance_ && instance_->parentWidget() != parent) {
    delete instance_;
  }
  if (!instance_) instance_ = new YToast(parent);
  instance_->setText(text);
  instance_->adjustSize();
  instance_->place();
  instance_->show();
  instance_->raise();
  instance_->hideTimer_->stop();
  if (durationMs >= 0) instance_->hideTimer_->start(durationMs);
  return instance_;
}

void YToast::hideIfIdle() {
  if (instance_ && !instance_->hideTimer_->isActive()) instance_->hide();
}

bool YToast::isShown() { return instance_ && instance_->isVisible(); }

void YToast::place() {
  if (!parentWidget()) return;
  const QRect area = parentWidget()->rect();
  move(area.center().x() - width() / 2, area.center().y() + 80 - height() / 2);
}

}  // namespace rora_call
