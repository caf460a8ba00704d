// The long-page frame on an X server without a compositing manager: what the screen really shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "capture_tool/long_page/long_page.h"
#include "platform/desktop/desktop_grab.h"
#include "tests/support/xvfb/x_tools.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace {

QImage screenPicture() {
  QApplication::processEvents();
  QTest::qWait(100);
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(LongPageFrameOnScreen, TheHoleShowsTheLiveDesktopBehindTheFrame) {
  // What the chat client shows right now: a window of one colour under the whole frame.
  QWidget desktopWindow;
  desktopWindow.setWindowFlags(Qt::FramelessWindowHint);
  desktopWindow.setGeometry(0, 0, 1024, 768);
  desktopWindow.setStyleSheet("background: #30c050;");
  desktopWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktopWindow));

  const desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1024, 768)});
  const QRect hole(300, 100, 400, 300);
  NS_ScrollCaptureApp::SelectorWidget frame(hole, nullptr, grabber);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  const QImage shown = screenPicture();
  const QRgb live = QColor("#30c050").rgb();

  for (const QPoint& p : {QPoint(500, 250), QPoint(310, 110), QPoint(690, 300)})
    EXPECT_EQ(shown.pixel(p), live) << p.x() << "," << p.y();
  // Around it the frozen, dimmed copy.
  const QImage dimmed = frame.dimmedDesktop()->toImage().convertToFormat(QImage::Format_RGB32);
  for (const QPoint& p : {QPoint(10, 10), QPoint(900, 700), QPoint(250, 250)})
    EXPECT_EQ(shown.pixel(p), dimmed.pixel(p)) << p.x() << "," << p.y();
  // The outline and the capture button's upper half are still drawn over the hole.
  EXPECT_EQ(QColor(shown.pixel(500, hole.top())), QColor(0x00, 0x68, 0xff));
  const QRect button = frame.captureButton()->geometry();
  EXPECT_NE(shown.pixel(button.center().x(), hole.bottom() - 5), live);
}

// The window under the frame, counting the presses and wheel turns that reach it.
class WindowBelow : public QWidget {
 public:
  int presses = 0;
  int wheels = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
  void wheelEvent(QWheelEvent*) override { ++wheels; }
};

// Clicks and the wheel in the hole stay on the frame, as they would on its almost clear fill; the
// capture button's half inside the hole still takes its clicks.
TEST(LongPageFrameOnScreen, ClicksAndTheWheelInTheHoleDoNotReachTheWindowBelow) {
  WindowBelow below;
  below.setWindowFlags(Qt::FramelessWindowHint);
  below.setGeometry(0, 0, 1024, 768);
  below.setStyleSheet("background: #30c050;");
  below.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

  const desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1024, 768)});
  const QRect hole(300, 100, 400, 300);
  NS_ScrollCaptureApp::SelectorWidget frame(hole, nullptr, grabber);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QTest::qWait(100);
  const std::string display = qgetenv("DISPLAY").toStdString();

  ASSERT_EQ(testing_support::xdotool(display, "mousemove 500 250 click 1 click 4 click 5"), 0);
  ASSERT_EQ(testing_support::xdotool(display, "mousemove 310 110 click 1"), 0);
  QTest::qWait(300);
  EXPECT_EQ(below.presses, 0);
  EXPECT_EQ(below.wheels, 0);
  EXPECT_EQ(screenPicture().pixel(500, 250), QColor("#30c050").rgb()) << "the hole still shows the window below";

  QSignalSpy captureClicks(frame.captureButton(), &NS_ScrollCaptureApp::ButtonCapture::mouseClicked);
  const QPoint upperHalf(frame.captureButton()->geometry().center().x(), hole.bottom() - 5);
  ASSERT_EQ(testing_support::xdotool(display, "mousemove " + std::to_string(upperHalf.x()) + " " +
                                                  std::to_string(upperHalf.y()) + " click 1"),
            0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return captureClicks.size() == 1; }, 5000));
  EXPECT_EQ(below.presses, 0);
}

}  // namespace

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1024, 768); }
