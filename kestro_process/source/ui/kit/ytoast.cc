/*
 * Builds text toasts that size and centre themselves, and a manager that puts them on screen one
 * at a time. A request becomes a hidden toast in the waiting list; tryShow() either leaves it
 * there or closes the toast on screen, shows the newest waiting one and starts the display timer,
 * whose wakeup runs tryShow() again. Both classes cancel a pending timer callback by raising a
 * generation counter: the callback compares the number it captured with the current one and does
 * nothing when they differ.
 */
#include "kestro_process/source/ui/kit/ytoast.h"

#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace kestro_native {

Toast::Toast(QWidget* parent, const QString& text, int durationMs, bool deleteOnHide, int kind, KitTimer* timer)
    : QLabel(parent),
      timer_(timer ? timer : KitTimer::system()),
      durationMs_(durationMs),
      deleteOnHide_(deleteOnHide),
      kind_(kind) {
  setObjectName("toast");
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  QFont f = font();
  f.setFamily(kUiFontFamily);
  f.setPixelSize(20);
  f.setWeight(60);
  setFont(f);
  setStyleSheet(
      "QLabel {background-color: rgba(0,0,0,80%); border-radius: 6px; color: white; padding-left: 10px; "
      "padding-right: 10px;}");
  setText(text);
  // Under a parent at most its width less 30 px; a parent too narrow for that sets no limit.
  const int maxWidth = parent ? parent->width() - 30 : 0;
  const QFontMetrics metrics(f);
  const QStringList parts = text.split(QLatin1Char('\n'));
  int widest = 0;
  for (const QString& part : parts) widest = qMax(widest, metrics.horizontalAdvance(part));
  // For example, under a 600 px wide parent the limit is 570 px: text up to 534 px wide keeps its
  // own lines, wider text is word-wrapped in a box of exactly 570 px.
  if (maxWidth <= 0 || widest + 36 <= maxWidth) {
    setFixedSize(widest + 36, metrics.height() * parts.size() + 16);
  } else {
    setWordWrap(true);
    setFixedSize(maxWidth, heightForWidth(maxWidth) + 16);
  }
  if (!parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowOpacity(0.8);
  } else {
    parent->installEventFilter(this);
  }
  centre();
  hide();
}

void Toast::centre() {
  if (QWidget* p = parentWidget()) {
    move(p->width() / 2 - width() / 2, p->height() / 2 - height() / 2);
  }
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) centre();
  // False lets the parent still handle its own resize.
  return false;
}

void Toast::showToast() {
  active_ = true;
  shown_ = true;
  const unsigned generation = ++generation_;
  // A negative duration sets no timer, so the toast stays until it is closed by a call. Showing it
  // again restarts its time, because the earlier callback holds an older generation.
  if (durationMs_ >= 0) {
    timer_->callAfter(durationMs_, this, [this, generation] {
      if (generation == generation_) onHideSlot();
    });
  }
  centre();
  show();
  raise();
}

void Toast::hideAndDelete() { onHideSlot(); }

void Toast::onHideSlot() {
  if (!active_) return;
  active_ = false;
  shown_ = false;
  ++generation_;
  close();
  if (deleteOnHide_) deleteLater();
}

YToastManager::YToastManager(KitTimer* timer) : timer_(timer ? timer : KitTimer::system()) {}

YToastManager* YToastManager::instance() {
  static YToastManager* manager = new YToastManager();
  return manager;
}

void YToastManager::setKitTimer(KitTimer* timer) {
  // Has to come before the change of clock: a deadline taken from the old clock must not be
  // compared with the time of the new one.
  stopTimer();
  timer_ = timer ? timer : KitTimer::system();
}

void YToastManager::startTimer() {
  deadline = timer_->nowMs() + kToastMs;
  const unsigned g = ++generation;
  timer_->callAfter(kToastMs, this, [this, g] {
    if (g != generation) return;
    deadline = -1;
    onActionWakeup();
  });
}

void YToastManager::stopTimer() {
  deadline = -1;
  ++generation;
}

void YToastManager::showToast(const QString& text, int kind) {
  if (text.isEmpty()) return;
  auto* toast = new Toast(parentWidget.data(), text, kToastMs, true, kind, timer_);
  // A toast destroyed with its parent leaves a null pointer in the list, which the loop below
  // would dereference.
  waiting.removeAll(QPointer<Toast>());
  // Kinds 1 and 2 replace waiting toasts of their own kind, kind 3 replaces the whole waiting
  // list, and other kinds are just appended. The loop runs backwards so that takeAt() does not
  // shift the entries still to be looked at.
  if (kind == 1 || kind == 2 || kind == 3) {
    for (int i = waiting.size() - 1; i >= 0; --i) {
      if (kind == 3 || waiting.at(i)->kind() == kind) delete waiting.takeAt(i).data();
    }
  }
  waiting.append(toast);
  tryShow();
}

int YToastManager::waitingCount() const {
  int n = 0;
  for (const QPointer<Toast>& toast : waiting) n += toast ? 1 : 0;
  return n;
}

void YToastManager::tryShow() {
  waiting.removeAll(QPointer<Toast>());
  if (waiting.isEmpty()) return;
  if (deadline >= 0) {
    const int64_t remaining = deadline - timer_->nowMs();
    // The toast on screen can be replaced while 300 to 2700 ms remain. Outside that range the new
    // one stays in the list until onActionWakeup().
    if (remaining < kGuardMs || remaining > kToastMs - kGuardMs) return;
    if (current) current->hideAndDelete();
    // The toast is deleted later, not at once, so the guarded pointer would still point to it
    // here.
    current = nullptr;
    stopTimer();
  }
  showNext();
  startTimer();
}

void YToastManager::showNext() {
  waiting.removeAll(QPointer<Toast>());
  if (waiting.isEmpty()) return;
  Toast* newest = waiting.takeLast();
  for (const QPointer<Toast>& older : waiting) delete older.data();
  waiting.clear();
  current = newest;
  newest->showToast();
}

void YToastManager::onActionWakeup() {
  current = nullptr;
  tryShow();
}

}  // namespace kestro_native
