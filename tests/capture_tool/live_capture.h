// A real single-screen capture over the offscreen desktop, driven with synthetic events on its surface, with a
// clock the test moves and the replies captured.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <vector>

#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/app_state.h"
#include "tests/capture_tool/reply_capture.h"

class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = 1'000'000;
    ApplicationState::setClockForTesting([this] { return clock_; });
    context()->init({QRect(5, 5, 50, 40)});
    ASSERT_NE(context()->surface(), nullptr);
  }
  void TearDown() override {
    if (context()->isCapturing()) context()->quitApp();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ApplicationState::setClockForTesting(nullptr);
    QueueOutput::drainQueue();
  }
  void restart() {
    TearDown();
    SetUp();
  }
  static ApplicationContext* context() { return ApplicationContext::instance(); }
  static QString stateName() { return context()->state() ? context()->state()->stateName() : QString(); }

  // A grey desktop with a dark 10 px grid, in place of the grab.
  static void useSyntheticDesktop() {
    QImage image(context()->desktopPixmap().size(), QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    QPainter painter(&image);
    painter.setPen(QColor(40, 40, 40));
    for (int x = 0; x < image.width(); x += 10) painter.drawLine(x, 0, x, image.height() - 1);
    for (int y = 0; y < image.height(); y += 10) painter.drawLine(0, y, image.width() - 1, y);
    painter.end();
    context()->setDesktopPixmap(QPixmap::fromImage(image));
    context()->setClonedDesktopPixmap(QPixmap::fromImage(image));
  }

  void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(context()->surface(), &e);
  }
  // Press, moves through the middle to `to` 20 ms apart, release.
  void drag(QPoint from, QPoint to) {
    mouse(QEvent::MouseButtonPress, from);
    move((from + to) / 2);
    move(to);
    mouse(QEvent::MouseButtonRelease, to);
  }
  void move(QPoint to) {
    clock_ += 20;
    mouse(QEvent::MouseMove, to);
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QEvent::Type type = QEvent::KeyPress) {
    QKeyEvent e(type, k, mods);
    QApplication::sendEvent(context()->surface(), &e);
  }
  // The replies sent since the last call, as "cmd data".
  std::vector<std::string> replies() {
    QueueOutput::drainQueue();
    std::vector<std::string> out;
    for (const std::string& line : output_.lines())
      if (auto f = unframeReply(line)) out.push_back((f->cmd + " " + f->data).toStdString());
    return out;
  }
  // The surface as shown now.
  static QImage shown() { return context()->surface()->grab().toImage(); }

  qint64 clock_ = 0;
  QueueOutput output_;
};
