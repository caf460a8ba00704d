#include "orlix_call_process/source/ui/control/toastnotif.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace rora_call {

ToastNotif::ToastNotif(const std::wstring& text, int durationMs) : QMainWindow(nullptr) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  label_ = new QLabel(QString::fromStdWString(text), this);
  label_->setObjectName("toastNotifText");
  label_->setAlignment(Qt::AlignCenter);
  label_->setTextFormat(Qt::PlainText);
  label_->setStyleSheet(
      "color:#ffffff;font-size:20px;background-color:rgba(0,0,0,180);border-radius:8px;padding:12px 20px;");
  label_->adjustSize();
  resize(label_->size());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  hideTimer = new QTimer(this);
  hideTimer->setSingleShot(true);
  connect(hideTimer, &QTimer::timeout, this, &ToastNotif::closeWind);
  show();
  if (durationMs >= 0) hideTimer->start(durationMs);
}

ToastNotif::~ToastNotif() { close(); }

QString ToastNotif::text() const { return label_->text(); }

void ToastNotif::closeWind() {
  close();
  emit done();
}

void ToastNotif::stopAndClose() {
  hideTimer->stop();
  close();
  emit done();
}

ToastNotifHolder* ToastNotifHolder::instance() {
  static ToastNotifHolder* holder = new ToastNotifHolder();
  return holder;
}

void ToastNotifHolder::show(const std::wstring& text, int durationMs) {
  auto next = std::make_unique<ToastNotif>(text, durationMs);
  current_ = std::move(next);
}

void ToastNotifHolder::hide() {
  if (current_) current_->stopAndClose();
}

}  // namespace rora_call
