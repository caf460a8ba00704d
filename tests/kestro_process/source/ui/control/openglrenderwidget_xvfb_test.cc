#include "kestro_process/source/ui/control/openglrenderwidget.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/yraisehand.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "tests/kestro_process/source/ui/frame_helpers.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace kestro_native {
namespace {

using testing_support::isBlack;
using testing_support::isRed;
using testing_support::isWhite;
using testing_support::pumpUntil;

QImage screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

void settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  pumpUntil([&] { return t.elapsed() >= ms; }, ms + 100);
}

TEST(MeetingMenu, PaintsItsCardAndRowsOnTheScreen) {
  QWidget top;
  top.setWindowFlags(Qt::FramelessWindowHint);
  top.setGeometry(0, 0, 600, 600);
  top.setStyleSheet("QWidget#menuHost {background:black;}");
  top.setObjectName("menuHost");
  top.show();
  YMoreSetting menu(true, 0, &top);
  menu.move(100, 40);
  menu.showMenu();
  settle();
  const QImage shot = screenshot();
  // The card is white, and the first row's text has dark pixels on it.
  EXPECT_TRUE(isWhite(shot.pixel(100 + menu.width() - 10, 40 + 10))) << std::hex << shot.pixel(110, 50);
  const QRect row = menu.row(6)->geometry().translated(100, 40);
  int dark = 0;
  for (int x = row.left(); x < row.right(); ++x)
    for (int y = row.top(); y < row.bottom(); ++y) dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 20);
}

TEST(OpenGlView, DrawsKnownFrameFittedOnTheScreen) {
  ASSERT_TRUE(KestroUiManager::probeOpenGl(false)) << "no software OpenGL under Xvfb";
  QWidget top;
  top.setWindowFlags(Qt::FramelessWindowHint);
  top.setGeometry(0, 0, 400, 400);
  top.setStyleSheet("background:black;");
  auto* view = new OpenGLRenderWidget(&top, 5, nullptr, nullptr);
  view->setGeometry(0, 0, 400, 400);
  top.show();
  ASSERT_TRUE(pumpUntil([&] { return view->isValid(); }));
  // A 1280 x 720 frame with a wider stride than its width: red left half, white right half.
  const int w = 1280, h = 720, sy = 1408, sc = 704;
  std::vector<uint8_t> y(sy * h), u(sc * h / 2), v(sc * h / 2);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < sy; ++c) y[r * sy + c] = c < w / 2 ? 81 : (c < w ? 235 : 0);
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < sc; ++c) {
      u[r * sc + c] = c < w / 4 ? 90 : 128;
      v[r * sc + c] = c < w / 4 ? 240 : 128;
    }
  webrtc::VideoFrame frame;
  frame.CreateFrame(y.data(), u.data(), v.data(), w, h, sy, sc, sc);
  view->renderFrame(frame);
  view->repaintWidget();
  settle();
  const QImage shot = screenshot();
  ASSERT_FALSE(view->usesPainter());
  EXPECT_TRUE(isBlack(shot.pixel(100, 80)));
  EXPECT_TRUE(isRed(shot.pixel(100, 200))) << std::hex << shot.pixel(100, 200);
  EXPECT_TRUE(isWhite(shot.pixel(300, 200))) << std::hex << shot.pixel(300, 200);
  EXPECT_TRUE(isBlack(shot.pixel(300, 320)));
}

TEST(OpenGlView, BrokenShaderFallsBackToPainter) {
  QWidget top;
  top.setWindowFlags(Qt::FramelessWindowHint);
  top.setGeometry(0, 0, 200, 200);
  auto* view = new OpenGLRenderWidget(&top, 5, nullptr, nullptr);
  view->breakFragmentShaderForTest();
  view->setGeometry(0, 0, 200, 200);
  top.show();
  ASSERT_TRUE(pumpUntil([&] { return view->isValid(); }));
  view->renderFrame(testing_support::redFrame(200, 200));
  view->repaintWidget();
  settle();
  EXPECT_TRUE(view->usesPainter());
  EXPECT_TRUE(isRed(screenshot().pixel(100, 100)));
}

std::shared_ptr<KestroUserInfo> member(uint32_t peerId) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = "m" + std::to_string(peerId);
  u->name = "Member " + std::to_string(peerId);
  u->videoOn = true;
  return u;
}

TEST(MeetingWindow, FourTilesFedFramesAreOnScreen) {
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  Json::Value init;
  auto info = std::make_shared<YInitInfo>(init);
  info->language = "en";
  info->renderType = 0;
  manager.updateInitInfo(info);
  manager.showWindow();
  manager.updateLocalUser(member(1));
  for (uint32_t id : {5u, 6u, 7u}) manager.addPartner(member(id), false);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 4 && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  window->onNewPartnerTimeout();
  settle();
  for (int id : {2, 5, 6, 7}) manager.renderPartnerFrame(id, testing_support::redFrame(640, 360));
  settle();
  const QImage shot = screenshot();
  shot.save("meeting_window_four_tiles.png");
  int tilesWithVideo = 0;
  for (int id : {2, 5, 6, 7}) {
    QWidget* view = window->participant(id)->mainView()->widget();
    ASSERT_TRUE(view->isVisible()) << id;
    const QPoint centre = view->mapToGlobal(view->rect().center());
    if (isRed(shot.pixel(centre))) ++tilesWithVideo;
  }
  EXPECT_EQ(tilesWithVideo, 4);
  EXPECT_EQ(window->gridView()->columns(), 2);
  EXPECT_EQ(window->gridView()->rows(), 2);
}

}  // namespace
}  // namespace kestro_native

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv); }
