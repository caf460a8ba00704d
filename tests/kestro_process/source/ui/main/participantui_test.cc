/*
 * Checks a participant tile both alone and inside a KestroWindow: its context menu, name, avatar,
 * icons, raised hand and release, and how shared screen frames reach it. Tiles are built from
 * small user records, and the results are read from menu rows, signal spies, widget geometry or a
 * recorder behind the window. What a tile offers depends on its record and also on process-wide
 * instances that hold this user's id, who is sharing and the share stream's id. The fixture
 * therefore sets these before each test and clears the user cache and share state afterwards. The
 * last two tests call the window from a second thread.
 */
#include "kestro_process/source/ui/main/participantui.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/capture/desktop_frame.h"

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/openglrenderwidget.h"
#include "kestro_process/source/ui/control/popups/raisehandprogress.h"
#include "kestro_process/source/ui/control/tile/overlaystatuswidget.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ycallsignalwidget.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/net/local_http_server.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

// Each call returns a new object, so passing the result to a tile or cache replaces the record
// held there instead of changing it in place. The test with the two threads relies on that.
std::shared_ptr<KestroUserInfo> tileUser(uint32_t peerId, const std::string& id, const std::string& name, bool mic,
                                         bool camera) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = id;
  u->name = name;
  u->audioOn = mic;
  u->videoOn = camera;
  return u;
}

// Builds the menu without showing it and copies the texts out, as the menu ends with this
// function. The order of the rows is kept and is part of what the callers compare.
QStringList rowsOf(ParticipantUI& tile) {
  QMenu menu;
  tile.addMenuActions(&menu);
  QStringList rows;
  for (QAction* a : menu.actions()) rows << a->text();
  return rows;
}

class TileMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    // Makes the alias known by name, so that QSignalSpy can store arguments spelled uint32_t and
    // value<uint32_t>() can read them back.
    qRegisterMetaType<uint32_t>("uint32_t");
    // The rows are compared as literal texts, so the language must be fixed before a menu is
    // built.
    LanguageManager::instance().setLanguage(1);
    MeetingUserCache::instance().clear();
    // Whether a tile is this user's own goes by the id "me", not by the peer: the record here has
    // peer 0, while the own tiles below use 2 and 900.
    MeetingUserCache::instance().setMyInfo(tileUser(0, "me", "Me", true, true));
    // A tile whose peer is 900 now counts as a share stream, which changes its menu rows and its
    // kind of main view.
    YSharedWindowsManager::instance()->setShareStreamId(900);
  }
  // Both instances outlive the fixture, so entries left here would show up in the next test.
  void TearDown() override {
    MeetingUserCache::instance().clear();
    YSharedWindowsManager::instance()->resetShareState();
  }
  // The application exists before the fixture's widget, also when a test runs alone.
  struct AppFirst {
    AppFirst() { testing_support::ensureOffscreenApp(); }
  } appFirst;
  // Must stay below appFirst: members are built in the order of declaration and before SetUp runs,
  // so the call in SetUp would come too late for this widget.
  QWidget window;
};

// The peer, userId, mic and camera describe the tile's participant, while localIsHost describes
// the person looking at it. The sharing flag goes to the user cache under userId, not into the
// tile.
struct MenuCase {
  const char* what;
  uint32_t peer;
  std::string userId;
  bool mic, camera, localIsHost, pinAllowed, pinned, sharing;
  QStringList rows;
};

// Traces each role through the menu. For peer 6 with both devices off, seen by a host, there are
// no device rows, because a host is offered only to turn another's devices off. Being pinned turns
// "Pin" into "Unpin", and the sharing flag adds the last row. For peer 900 of "u6" that row
// appears with the flag unset, since the tile itself is the share stream, and the device and kick
// rows are gone.
TEST_F(TileMenuTest, RowsFollowTheTileAndTheRole) {
  const std::vector<MenuCase> cases = {
      {"own tile", 2, "me", true, true, false, true, false, false, {"Pin", "Turn off mic", "Turn off camera"}},
      {"own tile, devices off, alone", 2, "me", false, false, true, false, false, false,
       {"Turn on mic", "Turn on camera"}},
      {"host on a participant", 5, "u5", true, true, true, true, false, false,
       {"Pin", "Turn off mic", "Turn off camera", "Kick out"}},
      {"host on a pinned sharer with devices off", 6, "u6", false, false, true, true, true, true,
       {"Unpin", "Kick out", "Stop sharing screen"}},
      {"host on another's share stream", 900, "u6", true, true, true, true, false, false,
       {"Pin", "Stop sharing screen"}},
      {"host on the own share stream", 900, "me", true, true, true, true, false, false, {"Pin"}},
      {"host, pin not allowed", 5, "u5", false, false, true, false, false, false, {"Kick out"}},
      {"participant on another", 5, "u5", true, true, false, true, false, false, {"Pin"}},
      {"participant, pin not allowed", 5, "u5", true, true, false, false, false, false, {}},
  };
  for (const MenuCase& c : cases) {
    MeetingUserCache::instance().setSharing(c.userId, c.sharing);
    ParticipantUI tile(&window, nullptr, tileUser(c.peer, c.userId, "N", c.mic, c.camera), 0);
    // The first argument is the host's peer and the second says whether this user is the host.
    // Peer 0 matches no tile in the table, so only the second one varies.
    tile.setHostInfo(0, c.localIsHost);
    tile.setPinAllowed(c.pinAllowed);
    tile.setPinned(c.pinned, false);
    EXPECT_EQ(rowsOf(tile), c.rows) << c.what;
    // The cache outlives the tile, so the mark is taken back before the next case.
    MeetingUserCache::instance().setSharing(c.userId, false);
  }
}

// The tile has every row a host can get for another participant, so one pass over the menu covers
// them all. Kicking is reported through the shared SignalSender, the other four through the tile's
// own signals.
TEST_F(TileMenuTest, RowsEmitTheirSignals) {
  MeetingUserCache::instance().setSharing("u6", true);
  ParticipantUI tile(&window, nullptr, tileUser(6, "u6", "Six", true, true), 0);
  tile.setHostInfo(0, true);
  QSignalSpy pin(&tile, &ParticipantUI::signalPinPartner);
  QSignalSpy mute(&tile, &ParticipantUI::signalMutePartner);
  QSignalSpy camera(&tile, &ParticipantUI::signalCameraPartner);
  QSignalSpy stopShare(&tile, &ParticipantUI::signalKickShareScreen);
  QSignalSpy kick(SignalSender::instance(), &SignalSender::actionHostKickout);
  QMenu menu;
  // Five rows include the pin row although setPinAllowed is not called, so a new tile allows
  // pinning.
  ASSERT_EQ(tile.addMenuActions(&menu), 5);
  // Triggering an action emits its signal at once, without the menu being shown, so the spies can
  // be read right after the loop.
  for (QAction* a : menu.actions()) a->trigger();
  ASSERT_EQ(pin.count(), 1);
  EXPECT_EQ(pin.at(0), (QList<QVariant>{6, true, true}));
  ASSERT_EQ(mute.count(), 1);
  // Both device rows switch something off, yet the flags differ: the mute signal carries true for
  // a microphone to be silenced, the camera signal below carries false for a camera to go dark.
  EXPECT_EQ(mute.at(0), (QList<QVariant>{6, true}));
  ASSERT_EQ(camera.count(), 1);
  EXPECT_EQ(camera.at(0), (QList<QVariant>{6, false}));
  ASSERT_EQ(kick.count(), 1);
  EXPECT_EQ(kick.at(0).at(0).value<uint32_t>(), 6u);
  ASSERT_EQ(stopShare.count(), 1);
  EXPECT_EQ(stopShare.at(0).at(0).value<uint32_t>(), 6u);
}

// Keeps the pin calls that the window passes on, in order, so a test can check the peer, the
// direction and that nothing else arrived.
class PinRecorder : public testing_support::KestroUiEventsStub {
 public:
  void OnPinPartnerVid(uint32_t id, bool pin) override { pins.emplace_back(id, pin); }
  std::vector<std::pair<uint32_t, bool>> pins;
};

// A right click on the main picture opens the menu; its pin row pins the participant in the window.
TEST_F(TileMenuTest, RightClickMenuPinsAndUnpinsInTheWindow) {
  // Declared before the window so that it is destroyed after it, as the window is given its
  // address.
  PinRecorder events;
  KestroWindow meeting(&events);
  meeting.resize(1280, 720);
  meeting.show();
  meeting.updateLocalPartner(tileUser(9, "me", "Me", true, true));
  meeting.addPartner(tileUser(5, "u5", "Five", true, true), false);
  meeting.onNewPartnerTimeout();
  ParticipantUI::Ptr tile = meeting.participant(5);
  ASSERT_TRUE(tile);
  QWidget* view = tile->mainView()->widget();
  ASSERT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
  QStringList seen;
  // The timer has to be set before the signal is emitted: the open menu holds up the emit, and
  // this callback runs inside the menu's event loop. Closing the menu there lets the emit return.
  // If no menu is open, seen stays empty and the comparison below fails.
  QTimer::singleShot(50, [&seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) seen << a->text();
    menu->actions().first()->trigger();
    menu->close();
  });
  emit view->customContextMenuRequested(QPoint(10, 10));
  EXPECT_EQ(seen, QStringList{"Pin"});
  EXPECT_EQ(meeting.pinnedId(), 5);
  EXPECT_TRUE(tile->isPinned());
  EXPECT_TRUE(tile->mainPinIcon()->isVisibleTo(tile->mainContainer()));
  ASSERT_EQ(events.pins.size(), 1u);
  EXPECT_EQ(events.pins.back(), std::make_pair(5u, true));

  // The callback appends, so without this the second check would see "Pin" and "Unpin" together.
  seen.clear();
  QTimer::singleShot(50, [&seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) seen << a->text();
    menu->actions().first()->trigger();
    menu->close();
  });
  // The second request comes from the strip's picture, which has to open the same menu and act on
  // the same pin state.
  emit tile->thumbView()->widget()->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(seen, QStringList{"Unpin"});
  // A value of -1 means that no participant is pinned.
  EXPECT_EQ(meeting.pinnedId(), -1);
  EXPECT_FALSE(tile->isPinned());
  EXPECT_EQ(events.pins.back(), std::make_pair(5u, false));
}

TEST_F(TileMenuTest, LongNameIsElidedToTheTileAndReElidedOnResize) {
  const std::string name = "Bartholomew Featherstonehaugh-Cholmondeley the Third";
  ParticipantUI tile(&window, nullptr, tileUser(5, "u5", name, true, true), 0);
  window.resize(1200, 800);
  window.show();
  tile.setDisplayMode(1);
  tile.mainContainer()->setGeometry(0, 0, 200, 150);
  // Lets pending layout and resize events run, since the text is shortened to the width that the
  // label gets from them.
  QApplication::processEvents();
  const QString shown = tile.mainName()->text();
  // 0x2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(tile.mainName()->fontMetrics().horizontalAdvance(shown), 150);
  // The full name stays reachable in the tooltip. The qt tag makes it rich text, which Qt can wrap
  // over several lines.
  EXPECT_EQ(tile.mainName()->toolTip(), "<qt>" + QString::fromStdString(name) + "</qt>");
  // Growing the tile must bring the whole name back, so the shortening has to start from the
  // stored name and not from the text already cut. The indicator keeps 10 pixels to the right
  // edge: if it were 30 wide, its x would be 1100 - 30 - 10 = 1060.
  tile.mainContainer()->setGeometry(0, 0, 1100, 700);
  QApplication::processEvents();
  EXPECT_EQ(tile.mainName()->text(), QString::fromStdString(name)) << "wide enough again";
  // The indicator sits at the top right, the status overlay covers the picture.
  EXPECT_EQ(tile.mainSignal()->x(), 1100 - tile.mainSignal()->width() - 10);
  EXPECT_EQ(tile.mainStatus()->size(), QSize(1100, 700));
}

// Returns a complete HTTP reply with the PNG as its body, ready for serve(), not the bare image.
// The single colour lets a test tell from one pixel which picture a tile shows.
QByteArray pngOf(QColor colour) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return testing_support::LocalHttpServer::reply(200, "image/png", bytes);
}

// Without a picture this gives an invalid colour, which equals neither red nor blue, so it can be
// polled while a download is still under way.
QColor avatarColour(const ParticipantUI& tile) {
  if (!tile.avatar() || tile.avatar()->isNull()) return QColor();
  return tile.avatar()->toImage().pixelColor(4, 4);
}

TEST_F(TileMenuTest, AnOlderRecordsAvatarAnsweringLateKeepsTheNewerPicture) {
  testing_support::LocalHttpServer server;
  server.serve("/old.png", pngOf(Qt::red));
  server.serve("/new.png", pngOf(Qt::blue));
  // The server keeps this answer back until release(), which fixes the order of the two downloads:
  // the one asked for first finishes last.
  server.hold("/old.png");
  auto user = tileUser(5, "u5", "Five", true, true);
  user->avatarUrl = server.urlText("/old.png");
  ParticipantUI tile(&window, nullptr, user, 0);
  // Waits until the first request has reached the server. Otherwise the record could be replaced
  // before the older download had begun, and nothing would arrive late.
  ASSERT_TRUE(testing_support::pumpUntil([&] { return server.requests("/old.png") == 1; }));

  auto newer = tileUser(5, "u5", "Five", true, true);
  newer->avatarUrl = server.urlText("/new.png");
  tile.updateUserInfo(newer);
  ASSERT_TRUE(testing_support::pumpUntil([&] { return avatarColour(tile) == QColor(Qt::blue); }));

  // The older download now answers; the tile keeps the newer record's picture.
  const int closed = server.closed();
  server.release("/old.png");
  ASSERT_TRUE(testing_support::pumpUntil([&] { return server.closed() > closed; }));
  // The condition is never true, so this simply runs the event loop for 500 ms, giving the tile
  // time to handle the late answer before its picture is checked.
  testing_support::pumpUntil([] { return false; }, 500);
  EXPECT_EQ(avatarColour(tile), QColor(Qt::blue));
}

TEST_F(TileMenuTest, IconsAreSvgButtonsAtTheirSizes) {
  ParticipantUI tile(&window, nullptr, tileUser(5, "u5", "Five", false, true), 0);
  // The host's peer equals the tile's peer, so the host icons show. The false only says that this
  // user is not the host.
  tile.setHostInfo(5, false);
  EXPECT_EQ(tile.mainMutedIcon()->size(), QSize(24, 24));
  EXPECT_EQ(tile.mainHostIcon()->size(), QSize(24, 24));
  EXPECT_EQ(tile.mainPinIcon()->size(), QSize(24, 24));
  EXPECT_EQ(tile.thumbMutedIcon()->size(), QSize(24, 24));
  EXPECT_EQ(tile.thumbHostIcon()->size(), QSize(24, 24));
  EXPECT_EQ(tile.thumbPinIcon()->size(), QSize(20, 20));
  EXPECT_TRUE(tile.thumbHostIcon()->isVisibleTo(tile.thumbContainer())) << "the host shows in the strip too";
  // The window is never shown here, so isVisible() would be false for every icon. isVisibleTo()
  // asks whether the icon would appear once its container does.
  EXPECT_TRUE(tile.mainMutedIcon()->isVisibleTo(tile.mainContainer()));
  EXPECT_FALSE(tile.mainMutedIcon()->shownIconData().isEmpty()) << "the icon's picture is loaded";
}

TEST_F(TileMenuTest, SpeakingBorderIsTheBlueGradient) {
  ParticipantUI tile(&window, nullptr, tileUser(5, "u5", "Five", true, true), 0);
  tile.setSpeaking(true);
  // The width tells whether the border is drawn: 3 while speaking, and back to 0 afterwards.
  EXPECT_EQ(tile.mainStatus()->borderWidth(), 3);
  const QGradientStops stops = tile.mainStatus()->borderGradient();
  ASSERT_EQ(stops.size(), 2);
  EXPECT_EQ(stops.first().second, QColor("#0053ff"));
  EXPECT_EQ(stops.last().second, QColor("#00a8ff"));
  tile.setSpeaking(false);
  EXPECT_EQ(tile.mainStatus()->borderWidth(), 0);
}

TEST_F(TileMenuTest, RaisedHandIsACountdownPlacedBesideThePin) {
  // The setting is in seconds and the countdown in milliseconds, so 7 must give a duration of
  // 7000. It is set before the hand goes up.
  YConfigApp::instance().timeShowRaiseHand = 7;
  ParticipantUI tile(&window, nullptr, tileUser(5, "u5", "Five", true, true), 0);
  tile.setRaiseHand(true);
  ASSERT_TRUE(tile.mainRaiseHand());
  ASSERT_TRUE(tile.thumbRaiseHand());
  EXPECT_EQ(tile.mainRaiseHand()->size(), QSize(20, 20));
  EXPECT_EQ(tile.mainRaiseHand()->pos(), QPoint(4, 4));
  EXPECT_EQ(tile.thumbRaiseHand()->pos(), QPoint(4, 3));
  EXPECT_EQ(tile.mainRaiseHand()->duration(), 7000);
  // Pinning while the hand is up must move the existing indicators from x 4 to x 26 to make room
  // for the pin, in the main picture and in the strip.
  tile.setPinned(true, true);
  EXPECT_EQ(tile.mainRaiseHand()->pos(), QPoint(26, 3));
  EXPECT_EQ(tile.thumbRaiseHand()->pos(), QPoint(26, 3));
  // The configuration is shared by the whole process, so later tests would otherwise see 7.
  YConfigApp::instance().timeShowRaiseHand = 20;
}

TEST_F(TileMenuTest, ReleaseDisconnectsAndForgetsTheVideo) {
  PinRecorder events;
  KestroWindow meeting(&events);
  auto tile = std::make_shared<ParticipantUI>(&meeting, nullptr, tileUser(5, "u5", "Five", true, true), 0);
  tile->setVideoState(1);
  QPixmap picture(8, 8);
  picture.fill(Qt::red);
  // The picture is accepted before the release, which shows that the silence at the end comes from
  // the release and not from the picture.
  tile->receivePixmapAvatar(picture);
  EXPECT_FALSE(tile->avatar()->isNull());
  tile->release();
  EXPECT_EQ(tile->videoState(), 0);
  EXPECT_FALSE(tile->isReady());
  // Emits by hand what the pin row would emit, to show that nothing connects the tile to the
  // window any longer.
  emit tile->signalPinPartner(5, true, true);
  EXPECT_TRUE(events.pins.empty()) << "a released tile reaches the window no more";
  QSignalSpy late(tile.get(), &ParticipantUI::returnPixmapAvatar);
  tile->receivePixmapAvatar(picture);
  EXPECT_EQ(late.count(), 0);
}

// Both tiles pass 1 as the last argument, so the difference comes from the record: the share
// stream's main view is not an OpenGLRenderWidget, while the other participant's is one.
TEST_F(TileMenuTest, ShareStreamTilePaintsWithOpenGlRendering) {
  ParticipantUI share(&window, nullptr, tileUser(900, "me", "Me", true, true), 1);
  ParticipantUI other(&window, nullptr, tileUser(5, "u5", "Five", true, true), 1);
  EXPECT_EQ(dynamic_cast<OpenGLRenderWidget*>(share.mainView()->widget()), nullptr);
  EXPECT_NE(dynamic_cast<OpenGLRenderWidget*>(other.mainView()->widget()), nullptr);
}

// This user's own screen share reaches the tile of its share stream from the capture thread.
TEST_F(TileMenuTest, OwnShareFramesFromTheCaptureThreadReachTheShareTile) {
  KestroWindow meeting(nullptr);
  meeting.updateLocalPartner(tileUser(9, "me", "Me", true, true));
  meeting.addPartner(tileUser(5, "u5", "Five", true, true), false);
  meeting.addPartner(tileUser(900, "me", "Me", true, true), false);  // the share stream
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(64, 36));
  std::thread capture([&] { meeting.renderLocalFrameBuffer(frame); });
  // After the join the size is read without running the event loop, so the frame has to be taken
  // over on the calling thread before renderLocalFrameBuffer returns.
  capture.join();
  auto* share = dynamic_cast<RenderWidget*>(meeting.participant(900)->mainView()->widget());
  auto* other = dynamic_cast<RenderWidget*>(meeting.participant(5)->mainView()->widget());
  ASSERT_TRUE(share && other);
  EXPECT_EQ(share->frameSize(), QSize(64, 36));
  // A size of 0 by 0 means that no frame has arrived: the own share goes to its stream's tile
  // alone.
  EXPECT_EQ(other->frameSize(), QSize(0, 0));
  meeting.removePartner(900, 0);
  // A frame may still come after the share tile is removed. It has to be dropped, not passed to a
  // remaining tile.
  std::thread late([&] { meeting.renderLocalFrameBuffer(frame); });  // the share tile is gone
  late.join();
  EXPECT_EQ(other->frameSize(), QSize(0, 0));
}

// The capture thread paints this user's share while the GUI thread replaces the share tile's
// record (a repeated join) and this user's cached record: the frames keep reaching the share tile
// and the capture thread reads neither record (a data race otherwise, shown under ThreadSanitizer).
TEST_F(TileMenuTest, OwnShareFramesWhileTheRecordsAreReplaced) {
  KestroWindow meeting(nullptr);
  meeting.updateLocalPartner(tileUser(9, "me", "Me", true, true));
  meeting.addPartner(tileUser(5, "u5", "Five", true, true), false);
  meeting.addPartner(tileUser(900, "me", "Me", true, true), false);  // the share stream
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(64, 36));
  // Both values are touched by the two threads at once, so they are atomic. A plain variable here
  // would be a data race of the test's own.
  std::atomic<bool> done{false};
  std::atomic<int> painted{0};
  std::thread capture([&] {
    while (!done.load()) {
      meeting.renderLocalFrameBuffer(frame);
      ++painted;
    }
  });
  // Both sides run together for a while; the number of rounds bounds a slow machine's run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int updates = 0;
  // Goes on until both sides have done 200 rounds: with 200 updates but only 50 frames painted,
  // the updates continue. After 60 seconds it stops anyway, and the counts below then fail.
  while ((updates < 200 || painted.load() < 200) && std::chrono::steady_clock::now() < deadline) {
    // The peer is already in the window, so this replaces the tile's record. The number in the
    // name shows later which replacement came last.
    meeting.addPartner(tileUser(900, "me", "Me " + std::to_string(updates), true, true), false);
    MeetingUserCache::instance().setMyInfo(tileUser(0, "me", "Me", true, true));
    ++updates;
  }
  done.store(true);
  // The window and its tiles are inspected only once the capture thread has ended.
  capture.join();
  EXPECT_GE(updates, 200);
  EXPECT_GE(painted.load(), 200);
  auto* share = dynamic_cast<RenderWidget*>(meeting.participant(900)->mainView()->widget());
  ASSERT_TRUE(share);
  EXPECT_EQ(share->frameSize(), QSize(64, 36));
  // The counter is raised after each use, so the last name carries one less: after 200 updates it
  // is "Me 199".
  EXPECT_EQ(meeting.participant(900)->user()->name, "Me " + std::to_string(updates - 1));
}

}  // namespace
}  // namespace kestro_native
