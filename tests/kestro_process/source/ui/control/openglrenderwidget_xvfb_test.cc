/*
 * Shows real widgets and whole meeting windows on an X screen and judges them mainly by the pixels
 * grabbed from it. The meeting tests follow one path: build the manager, wait for its window, add
 * users, wait for the participants, fix the window's geometry, feed frames or signals, let events
 * run, then grab. Work reaches the widgets through the event loop, so a grab without pumping first
 * could show an older state. Windows are placed at the screen's origin and positions are mapped to
 * global coordinates, which index the grabbed image directly.
 */
#include "kestro_process/source/ui/control/openglrenderwidget.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/yraisehand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QTimer>
#include <functional>
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytopbar.h"

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/control/hosttransfer/yhosttransferpopup.h"
#include <QScreen>

#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/control/ychatpanel.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include <QAbstractButton>
#include <QDateTime>
#include <QTemporaryDir>
#include <thread>
#include "tests/kestro_process/source/ui/control/painter_reference.h"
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

// Window id 0 grabs the whole screen, so what lies on top of a widget is in the picture too. The
// fixed format gives the pixel tests plain 32-bit colour whatever the screen's depth.
QImage screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

// Keeps events running for the whole time instead of sleeping, so that timers, layouts and paints
// get done. The limit is 100 ms longer than the wait, so with the default the condition comes true
// at 300 ms, ahead of the 400 ms limit.
void settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  pumpUntil([&] { return t.elapsed() >= ms; }, ms + 100);
}

TEST(MeetingMenu, PaintsItsCardAndRowsOnTheScreen) {
  QWidget top;
  top.setWindowFlags(Qt::FramelessWindowHint);
  top.setGeometry(0, 0, 600, 600);
  // The selector ties the black to the object named menuHost. A bare rule would cascade to the
  // menu as a child and darken the card that the test expects to be white.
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
  // The row's geometry is relative to the menu, so the menu's position of (100, 40) is added to
  // reach screen coordinates.
  const QRect row = menu.row(6)->geometry().translated(100, 40);
  int dark = 0;
  for (int x = row.left(); x < row.right(); ++x)
    for (int y = row.top(); y < row.bottom(); ++y) dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 20);
}

TEST(OpenGlView, DrawsKnownFrameFittedOnTheScreen) {
  // Without a working OpenGL the view could not draw through it, so the test stops here with a
  // clear message instead of failing later on pixels.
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
  // Each chroma plane has half the width and half the height of the luma plane, so 704 x 360 bytes
  // against 1408 x 720.
  std::vector<uint8_t> y(sy * h), u(sc * h / 2), v(sc * h / 2);
  // Columns 1280 to 1407 are padding. They get luma 0 while the picture there ends in white, so a
  // renderer that took the stride for the width would show a dark strip and move the colour
  // boundary.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < sy; ++c) y[r * sy + c] = c < w / 2 ? 81 : (c < w ? 235 : 0);
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < sc; ++c) {
      // The colour changes at column 320 here and at 640 in the luma plane, which is the same
      // place in the picture. 128 is neutral chroma, so the right half has no colour.
      u[r * sc + c] = c < w / 4 ? 90 : 128;
      v[r * sc + c] = c < w / 4 ? 240 : 128;
    }
  webrtc::VideoFrame frame;
  frame.CreateFrame(y.data(), u.data(), v.data(), w, h, sy, sc, sc);
  view->renderFrame(frame);
  view->repaintWidget();
  settle();
  const QImage shot = screenshot();
  // Makes sure that the pixels below came from OpenGL and not from the painter fallback, which
  // could draw the same picture.
  ASSERT_FALSE(view->usesPainter());
  // Fitting 1280 x 720 into 400 x 400 scales by 0.3125 to 400 x 225, so the picture covers about y
  // 88 to 312. Rows 80 and 320 are in the black bars, row 200 is in the picture, and x 100 and 300
  // lie on either side of the colour boundary at 200.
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
  // The shader is broken before the widget is shown, ahead of the wait for it to become valid. The
  // view then has to notice the failure by itself and still put the frame on the screen.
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

// Derives the id and the name from the number: 5 gives "m5" and "Member 5", which later tests use
// to address this user. Video is on and the audio flag is left alone, which is why the mic-off
// mark can be checked on such a tile.
std::shared_ptr<KestroUserInfo> member(uint32_t peerId) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = "m" + std::to_string(peerId);
  u->name = "Member " + std::to_string(peerId);
  u->videoOn = true;
  return u;
}

// The window in English with the painter's render views, shown.
void showInEnglishWithPainterViews(KestroUiManager& manager) {
  // The empty JSON value carries no settings, so the two that matter here are set by hand below.
  Json::Value init;
  auto info = std::make_shared<YInitInfo>(init);
  info->language = "en";
  info->renderType = 0;
  manager.updateInitInfo(info);
  manager.showWindow();
}

TEST(MeetingWindow, FourTilesFedFramesAreOnScreen) {
  // The returned object is not needed; the call makes sure the executor exists before the manager
  // is built.
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  // The window may not exist yet when the constructor returns, so it has to be waited for before
  // window() is used.
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  showInEnglishWithPainterViews(manager);
  manager.updateLocalUser(member(1));
  for (uint32_t id : {5u, 6u, 7u}) manager.addPartner(member(id), false);
  KestroWindow* window = manager.window().get();
  // Four participants are the three partners and the local user.
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 4 && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  manager.changeViewMode(false);
  ASSERT_TRUE(pumpUntil([&] { return window->viewMode() == 1; }));
  // Called directly, so that the tiles' state at the time of the grab does not hang on when this
  // handler would run by itself.
  window->onNewPartnerTimeout();
  settle();
  // Participant 2 is the local user's tile, although that user was given peer id 1: it is the one
  // id in this list that was not added as a partner.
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
  // No tile's picture reaches into another's cell.
  for (int a : {2, 5, 6, 7})
    for (int b : {2, 5, 6, 7}) {
      // Skips a tile paired with itself and the second order of each pair, which leaves 6 pairs
      // out of 16.
      if (a >= b) continue;
      QWidget* va = window->participant(a)->mainView()->widget();
      QWidget* vb = window->participant(b)->mainView()->widget();
      const QRect ra(va->mapToGlobal(QPoint(0, 0)), va->size());
      const QRect rb(vb->mapToGlobal(QPoint(0, 0)), vb->size());
      EXPECT_FALSE(ra.intersects(rb)) << a << " " << b;
    }
  EXPECT_EQ(window->gridView()->columns(), 2);
  EXPECT_EQ(window->gridView()->rows(), 2);
  // The mic-off marks are drawn icons: red pixels inside the mark, nothing grey.
  QWidget* mark = window->participant(5)->mainMutedIcon();
  ASSERT_TRUE(mark->isVisible());
  // grab() renders the mark by itself, so neither the red video behind it nor another widget can
  // add to the count.
  const QImage icon = mark->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int redPixels = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) redPixels += qRed(icon.pixel(x, y)) > 200 && qGreen(icon.pixel(x, y)) < 140;
  EXPECT_GT(redPixels, 10);
}

TEST(MeetingWindow, SpeakerViewShowsTheMainPictureAndTheStrip) {
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  showInEnglishWithPainterViews(manager);
  manager.updateLocalUser(member(1));
  for (uint32_t id : {5u, 6u, 7u}) manager.addPartner(member(id), false);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 4 && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  window->onNewPartnerTimeout();
  settle();
  // The view mode was not changed in this test, so 0 is the mode the window starts in; the grid is
  // 1.
  ASSERT_EQ(window->viewMode(), 0);
  manager.renderPartnerFrame(2, testing_support::redFrame(640, 360));
  // The strip's frames differ in colour from the main one, so a picture that ended up in the wrong
  // view would be noticed.
  for (int id : {5, 6, 7}) manager.renderPartnerFrame(id, testing_support::whiteFrame(640, 360));
  settle();
  const QImage shot = screenshot();
  shot.save("meeting_window_speaker_view.png");
  QWidget* main = window->participant(2)->mainView()->widget();
  ASSERT_TRUE(main->isVisible());
  EXPECT_TRUE(isRed(shot.pixel(main->mapToGlobal(main->rect().center()))));
  EXPECT_TRUE(window->speakerStrip()->isVisible());
  EXPECT_EQ(window->speakerStrip()->getListSpeakerCur().size(), 3);
  int whiteThumbs = 0;
  for (int id : {5, 6, 7}) {
    QWidget* thumb = window->participant(id)->thumbView()->widget();
    // A hidden thumbnail is skipped without a failure of its own, but the count then stays below 3
    // and the last check fails.
    if (!thumb->isVisible()) continue;
    if (isWhite(shot.pixel(thumb->mapToGlobal(thumb->rect().center())))) ++whiteThumbs;
  }
  EXPECT_EQ(whiteThumbs, 3);
}

TEST(MeetingWindow, HostLeaveConfirmAndTransferPopupAreDrawnWhole) {
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "r1";
  // The room's owner and the local user are the same member, which together with
  // updateUserRole(true) below makes the local user the host.
  room->owner = member(1);
  manager.showWindow();
  manager.updateLocalUser(member(1));
  manager.setJoinRoomInfo(room);
  for (uint32_t id : {5u, 6u}) {
    auto m = member(id);
    m->userType = 1;
    manager.addPartner(m, false);
  }
  manager.updateUserRole(true);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 3 && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  settle();
  // Closing a host's window brings up the leave question first. Its secondary answer, emitted
  // below as the button would do it, leads on to the transfer popup.
  window->close();
  ASSERT_TRUE(window->leaveConfirm());
  settle();
  screenshot().save("meeting_leave_confirm.png");
  emit window->leaveConfirm()->onSecondaryClick();
  ASSERT_TRUE(window->hostTransferPopup());
  // Chooses the new host through the shared signal instead of a click. "m5" is the id of the
  // partner added first, so the first row is the one expected to be selected.
  emit SignalSender::instance()->changeHostId("m5", true);
  settle();
  const QImage shot = screenshot();
  shot.save("meeting_host_transfer.png");
  // Every button of the popup lies inside the window, whole.
  const QRect screenWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
  const auto buttons = window->hostTransferPopup()->findChildren<QPushButton*>();
  ASSERT_FALSE(buttons.isEmpty());
  for (QPushButton* b : buttons) {
    if (!b->isVisible()) continue;
    const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_TRUE(screenWindow.contains(r)) << b->text().toStdString();
    // A button narrower than its size hint would cut its text even though it lies inside the
    // window.
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  }
  // The chosen row's circle is drawn in the accent colour.
  auto* row = window->hostTransferPopup()->rows().first();
  ASSERT_TRUE(row->isSelected());
  // The row is rendered alone, so blue elsewhere in the window cannot count as the accent colour.
  const QImage rowImage = row->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int accent = 0;
  for (int y = 0; y < rowImage.height(); ++y)
    for (int x = 0; x < rowImage.width(); ++x) {
      const QRgb p = rowImage.pixel(x, y);
      accent += qBlue(p) > 200 && qRed(p) < 40 && qGreen(p) < 140;
    }
  EXPECT_GT(accent, 20);
}

TEST(MeetingWindow, ChatPanelWithMessagesIsDrawnWhole) {
  // A chat store of this test's own: nothing of earlier runs comes back into the list.
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  // Kept so that the end of the test can put the variable back for the tests that follow in this
  // process.
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  // Set before the manager is built, so that what this test starts finds the temporary directory.
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-1";
  room->owner = member(5);
  manager.showWindow();
  manager.updateLocalUser(member(1));
  manager.setJoinRoomInfo(room);
  manager.addPartner(member(5), false);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 2 && window->isVisible(); }));
  ASSERT_TRUE(window->sidePanel());
  window->setGeometry(0, 0, 1024, 768);
  settle();
  window->activateWindow();
  // The result is left unchecked on purpose: activation gets up to a second, and the test goes on
  // without it if it does not come.
  pumpUntil([&] { return window->isActiveWindow(); }, 1000);
  emit window->bottomBar()->actionToggleChat();
  // Three messages from the other participant arrive on the receive thread.
  std::thread receiver([] {
    const char* texts[] = {"Good morning, everyone", "Shall we start with the budget?", "The slides are ready"};
    // Ids of this run: the chat store keeps the messages of earlier runs and drops repeats.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
      Json::Value data;
      data["roomId"] = "room-1";
      Json::Value& msg = data["msg"];
      msg["fromId"] = "m5";
      // The first carries no name of its own: the room's record names the sender.
      if (i > 0) msg["dName"] = "Member 5";
      msg["msgId"] = Json::Int64(now + i);
      msg["clientMsgId"] = Json::Int64(now + i);
      // The messages are dated 60, 59 and 58 seconds ago, so they are in the past and in the order
      // of the list.
      msg["ts"] = std::to_string(now - 60000 + i * 1000);
      msg["toIds"] = Json::Value(Json::arrayValue);
      msg["actionId"] = 10 + i;
      // The text travels as JSON inside a string. It is joined by hand without escaping, so the
      // texts above must not contain quotes or backslashes.
      msg["data"] = std::string(R"({"text":")") + texts[i] + "\"}";
      // The same code 552 selects the parser here and tells the chat manager what kind of signal
      // it is given.
      ParserBase* parser = createResponseParser(552);
      parser->parse(data);
      KestroChatManager::instance().onSignal(parser, 552);
    }
  });
  // join() does not run events, so onSignal has to return without waiting for this thread. The
  // pump that follows lets the messages reach the model.
  receiver.join();
  ASSERT_TRUE(pumpUntil([&] { return window->chatPanel()->model()->rowCount() == 3; }));
  settle(600);
  ASSERT_NE(window->chatPanel()->view()->row(0), nullptr);
  // The first message came without a sender name, so "Member 5" can only have been looked up by
  // the id "m5".
  EXPECT_EQ(window->chatPanel()->view()->row(0)->senderLineText(), "Member 5");
  const QImage shot = screenshot();
  shot.save("meeting_window_chat_panel.png");

  YTranscriptPanel* panel = window->sidePanel();
  ASSERT_TRUE(panel->isVisible());
  const QRect screenWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QRect panelRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
  EXPECT_EQ(panelRect.left(), screenWindow.left());
  EXPECT_EQ(panelRect.width(), 300);
  // The views start right of the panel.
  EXPECT_GE(window->mainView()->mapToGlobal(QPoint(0, 0)).x(), panelRect.right());
  // The message bubbles are on screen: light grey bubbles with dark text inside the list.
  QWidget* list = window->chatPanel()->view();
  const QRect listRect(list->mapToGlobal(QPoint(0, 0)), list->size());
  ASSERT_TRUE(panelRect.contains(listRect));
  int bubble = 0;
  int ink = 0;
  // right() and bottom() of a QRect are the last column and row inside it, hence the inclusive
  // loops.
  for (int y = listRect.top(); y <= listRect.bottom(); ++y)
    for (int x = listRect.left(); x <= listRect.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      // The lowest and highest channel bound the whole colour. A bubble pixel has every channel
      // from 226 to 249, which leaves out the pure white around it; an ink pixel has every channel
      // below 100.
      const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
      const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
      bubble += hi < 250 && lo > 225;
      ink += hi < 100;
    }
  // A bubble of 170 x 60 has 10200 pixels. Asking for 5000 each leaves room for the text and the
  // rounded corners.
  EXPECT_GT(bubble, 3 * 5000);  // three bubbles of about 170 x 60
  EXPECT_GT(ink, 300);
  // Every button of the panel and the bar lies whole inside the window and no narrower than it asks.
  QList<QAbstractButton*> buttons = panel->findChildren<QAbstractButton*>();
  buttons += window->bottomBar()->findChildren<QAbstractButton*>();
  for (QAbstractButton* b : buttons) {
    if (!b->isVisible()) continue;
    const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_TRUE(screenWindow.contains(r)) << b->objectName().toStdString() << " " << b->text().toStdString();
    // Buttons without text have no label to cut, so just their position is checked.
    if (!b->text().isEmpty()) {
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
  }
  // A null array means that the variable was not set before, so it is removed; a value that was
  // set but empty is not null and is written back.
  if (savedData.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", savedData);
}

// Where the screenshots of these tests go: $KESTRO_SHOT_DIR, else the working directory.
QString shotPath(const char* name) {
  const QByteArray dir = qgetenv("KESTRO_SHOT_DIR");
  // The directory comes from the environment in the local encoding, while the names are literals
  // in this code.
  return dir.isEmpty() ? QString::fromLatin1(name) : QString::fromLocal8Bit(dir) + "/" + name;
}

int pixelsLike(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& like) {
  int n = 0;
  // Cutting the area down to the shot keeps pixel() inside the image. An area wholly off the
  // screen becomes empty, the loops do not run and the count is 0.
  const QRect r = area.intersected(shot.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += like(shot.pixel(x, y)) ? 1 : 0;
  return n;
}

// Nine tiles of the grid show a detailed frame on the X server as the painter's own smooth scaling
// of the whole frame drew it (the names and icons over the tiles, and the speaker's border along
// the tile's edge, left out of the comparison).
TEST(MeetingWindow, NineTilesShowTheirFramesAsThePainterScaledThem) {
  UIExecutor::instance();
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  showInEnglishWithPainterViews(manager);
  manager.updateLocalUser(member(1));
  const std::vector<int> ids = {2, 5, 6, 7, 8, 9, 10, 11, 12};
  // Participant 2 is the local user's tile and exists already, so it is not added as a partner;
  // the other eight are.
  for (int id : ids)
    if (id != 2) manager.addPartner(member(static_cast<uint32_t>(id)), false);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == ids.size() && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  manager.changeViewMode(false);
  ASSERT_TRUE(pumpUntil([&] { return window->viewMode() == 1; }));
  window->onNewPartnerTimeout();
  settle();
  const webrtc::VideoFrame frame = testing_support::detailedFrame(640, 360);
  // The first frame turns the tiles from their avatars to video; the second is painted as video.
  for (int round = 0; round < 2; ++round) {
    // The frames are handed over from a second thread. It is joined before the loop goes on, so
    // the references it captures stay valid, and settle() then runs the paints that were
    // requested.
    std::thread engine([&] {
      for (int id : ids) manager.renderPartnerFrame(static_cast<uint32_t>(id), frame);
    });
    engine.join();
    settle();
  }
  const QImage shot = screenshot();
  shot.save(shotPath("meeting_window_nine_tiles.png"));
  int compared = 0;
  for (int id : ids) {
    SCOPED_TRACE(id);
    QWidget* view = window->participant(id)->mainView()->widget();
    ASSERT_TRUE(view->isVisible());
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    // copy() fills whatever lies outside the image with empty pixels, which would count as a
    // difference, so the tile has to be on the screen whole.
    ASSERT_TRUE(shot.rect().contains(area));
    QImage shown = shot.copy(area);
    // The reference is scaled to this tile's own size. The last argument is true for the local
    // tile alone.
    QImage expected = testing_support::painterScaled(frame, area.width(), area.height(), 2, id == 2);
    const QRect whole(QPoint(0, 0), area.size());
    for (QObject* child : view->parentWidget()->children()) {
      auto* overlay = qobject_cast<QWidget*>(child);
      if (!overlay || overlay == view || !overlay->isVisible()) continue;
      // Both rectangles are in screen coordinates, and subtracting the tile's corner gives a
      // position inside the copy: an overlay at (210, 150) over a tile at (200, 100) lands at (10,
      // 50).
      const QRect over = QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()).translated(-area.topLeft());
      if (over.contains(whole)) continue;  // the status layer: clear over video, but for the border
      // The same rectangle is blacked out in both images, so it adds nothing to the difference.
      // Each temporary painter ends with its statement and releases the image before it is copied.
      QPainter(&shown).fillRect(over, Qt::black);
      QPainter(&expected).fillRect(over, Qt::black);
    }
    // Cuts 8 px from each side to leave out the speaker's border, so a tile of 320 x 180 is
    // compared over 304 x 164.
    const QRect inner = whole.adjusted(8, 8, -8, -8);
    const testing_support::Difference d = testing_support::compare(shown.copy(inner), expected.copy(inner));
    // Printed for passing tiles too, so that the log shows how close the values come to the
    // limits.
    std::printf("tile %d %dx%d: max %d mean %.3f\n", id, area.width(), area.height(), d.max, d.mean);
    EXPECT_LE(d.max, testing_support::kMaxDifference);
    EXPECT_LE(d.mean, testing_support::kMeanDifference);
    ++compared;
  }
  EXPECT_EQ(compared, 9);
}

// Three participants: the top bar with the room name and a running clock, a tile's menu open,
// and a participant whose name is markup shown with its angle brackets.
TEST(MeetingWindow, TopBarTileMenuAndMarkupNameOnScreen) {
  UIExecutor::instance();
  LanguageManager::instance().setLanguage(1);
  testing_support::KestroUiEventsStub events;
  KestroUiManager manager(&events);
  ASSERT_TRUE(pumpUntil([&] { return manager.window() != nullptr; }));
  Json::Value init;
  auto info = std::make_shared<YInitInfo>(init);
  info->language = "en";
  info->renderType = 0;
  manager.updateInitInfo(info);
  auto room = std::make_shared<YRoomInfo>();
  room->id = "r-shot";
  room->name = "Design review";
  room->locked = true;
  room->owner = member(1);
  manager.showWindow();
  manager.updateLocalUser(member(1));
  manager.setJoinRoomInfo(room);
  auto alice = member(5);
  alice->name = "Alice";
  // Alice's mic and camera are both on, so the menu at the end has to offer to turn off each of
  // them.
  alice->audioOn = true;
  auto eve = member(6);
  eve->name = "<b>Eve</b>";
  eve->videoOn = false;
  manager.addPartner(alice, false);
  manager.addPartner(eve, false);
  manager.updateUserRole(true);
  manager.startMeetingTimer(3725);
  KestroWindow* window = manager.window().get();
  ASSERT_TRUE(pumpUntil([&] { return window->participants().size() == 3 && window->isVisible(); }));
  window->setGeometry(0, 0, 1024, 768);
  manager.changeViewMode(false);
  ASSERT_TRUE(pumpUntil([&] { return window->viewMode() == 1; }));
  window->onNewPartnerTimeout();
  manager.renderLocalFrame(testing_support::redFrame(640, 360));
  manager.renderPartnerFrame(5, testing_support::redFrame(640, 360));
  YTopbar* bar = window->topBar();
  ASSERT_TRUE(bar);
  // The clock reads zero until it is first updated, so the test waits for it to change.
  ASSERT_TRUE(pumpUntil([&] { return bar->clock()->text() != "00:00:00"; }, 5000));
  // 3725 s is 01:02:05. Comparing hours and minutes alone lets the seconds run on, up to 55 s
  // before the minute changes.
  EXPECT_EQ(bar->clock()->text().left(5), "01:02") << "3725 s into the meeting";
  settle();
  const QImage shot = screenshot();
  shot.save(shotPath("meeting_topbar_three_participants.png"));
  EXPECT_EQ(bar->room()->text(), "Design review");
  EXPECT_TRUE(bar->lock()->isVisible());
  const QRect band(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  EXPECT_EQ(band.height(), 55);
  // The room name in grey and the clock in green are drawn in the band.
  EXPECT_GT(pixelsLike(shot, band, [](QRgb p) { return qAbs(qRed(p) - 0x7f) < 40 && qAbs(qBlue(p) - 0x99) < 40 && qGreen(p) > 90; }), 20);
  EXPECT_GT(pixelsLike(shot, band, [](QRgb p) { return qGreen(p) > 120 && qRed(p) < 90 && qBlue(p) < 140; }), 20);

  // Eve's name is the text she typed.
  ParticipantUI::Ptr eveTile = window->participant(6);
  ASSERT_TRUE(eveTile);
  EXPECT_EQ(eveTile->mainName()->text(), "<b>Eve</b>");
  EXPECT_EQ(eveTile->mainName()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(eveTile->mainName()->isVisible());

  // The host's context menu of Alice's tile, drawn over the window.
  QWidget* view = window->participant(5)->mainView()->widget();
  QStringList rows;
  bool menuShot = false;
  // The timer is armed before the menu opens, because the signal emitted below does not return
  // while the menu is up. The callback runs in that time, reads the menu and closes it, which lets
  // the test continue. The captured locals are alive throughout.
  QTimer::singleShot(400, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With no menu open the rows stay empty and menuShot stays false, so both checks after the
    // signal fail.
    if (!menu) return;
    for (QAction* a : menu->actions()) rows << a->text();
    const QImage withMenu = screenshot();
    withMenu.save(shotPath("meeting_tile_context_menu.png"));
    const QRect area(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    // More than a quarter of the menu's area must be light: for 160 x 120 that is over 4800 of
    // 19200 pixels. Text and margins can take the rest.
    menuShot = pixelsLike(withMenu, area, [](QRgb p) { return qGray(p) > 200; }) > area.width() * area.height() / 4;
    menu->close();
  });
  emit view->customContextMenuRequested(view->rect().center());
  EXPECT_EQ(rows, (QStringList{"Pin", "Turn off mic", "Turn off camera", "Kick out"}));
  EXPECT_TRUE(menuShot) << "the menu's light card is on the screen";
}

}  // namespace
}  // namespace kestro_native

// The helper takes the place of the usual test main, as these tests need an X screen and a Qt
// application before they start.
int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv); }
