/*
 * Exercises the meeting's bottom bar through its buttons and state setters in an offscreen Qt
 * application. The fixture gives the bar a recording event sink, a hand-driven timer and counting
 * service callbacks, so a click can be followed to the meeting call, toast or popup it causes.
 * SignalSender is used in both directions: tests emit its signals to reach the bar and spy on
 * those the bar's clicks cause. It is a process-wide singleton like YInfoCache and
 * LanguageManager, and SetUp brings the latter two to a known state.
 */
#include "kestro_process/source/ui/main/ybottombar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>

#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

// Keeps the calls in order of arrival, so one comparison with an expected vector checks both the
// values and the sequence, and shows that no extra call was made.
class BarEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUIMute(bool mute, int cause) override { mutes.emplace_back(mute, cause); }
  void OnUiOnOffCamera(bool on) override { cameras.push_back(on); }
  std::vector<std::pair<bool, int>> mutes;
  std::vector<bool> cameras;
};

// A QWidget needs an existing QApplication. Base classes are constructed before members, so
// inheriting from this creates the application ahead of the fixture's window; SetUp would run too
// late.
struct AppFirst {
  AppFirst() { testing_support::ensureOffscreenApp(); }
};

class BottomBarTest : public ::testing::Test, private AppFirst {
 protected:
  void SetUp() override {
    LanguageManager::instance().setLanguage(1);
    // The cache outlives each test, and tests below change its flags and network state.
    YInfoCache::instance().resetFlags();
    YInfoCache::instance().setNetworkState(2);
    window.resize(1000, 600);
    window.show();
    toasts.setParentWidget(&window);
    services.stopCurrentShare = [this] { ++captureStops; };
    services.makeSharePicker = [this](YUiEventCallback*, QWidget* parent) {
      ++pickersMade;
      auto* picker = new QWidget(parent);
      return picker;
    };
    bar = std::make_unique<YBottombar>(&window, &events, services);
    bar->setToastManager(&toasts);
    // The bar and the toast manager share one clock, so the 4000 ms that takeToast advances also
    // pass for the bar's own timers.
    bar->setKitTimer(&clock);
    bar->setFixedSize(1000, 55);
    bar->show();
    user = std::make_shared<KestroUserInfo>();
    user->peerId = 2;
    user->audioOn = true;
    user->videoOn = true;
    tile = std::make_shared<ParticipantUI>(&window, nullptr, user, 0);
    bar->setLocalParticipant(tile);
  }
  void TearDown() override {
    // The bar goes first, while the tile, toasts and clock it was given still exist. The tile is
    // then released before its parent window is destroyed with the fixture.
    bar.reset();
    tile->release();
  }
  // The text of the toast on screen, then lets it run out so that the next one shows at once.
  QString takeToast() {
    Toast* t = toasts.currentToast();
    // The text is copied before the clock moves, because the toast may be gone afterwards.
    const QString text = t && t->isVisible() ? t->text() : QString();
    clock.advance(4000);
    // Objects passed to deleteLater are normally freed by a running event loop. None runs here, so
    // their deletion is forced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return text;
  }
  static QString text(int id) { return LanguageManager::instance().getText(id); }
  // Emits the signal directly, so neither the button's position nor a real mouse event plays a
  // part. The cast is unchecked: the id must belong to a ClickableWidget.
  void click(int id) { emit static_cast<ClickableWidget*>(bar->button(id))->mouseClicked(); }

  // Declared before the toast manager, which takes its address. Members are destroyed in reverse
  // order, so the clock outlives it.
  ManualKitTimer clock;
  QWidget window;
  YToastManager toasts{&clock};
  BarEvents events;
  BottomBarServices services;
  int captureStops = 0;
  int pickersMade = 0;
  std::unique_ptr<YBottombar> bar;
  std::shared_ptr<KestroUserInfo> user;
  ParticipantUI::Ptr tile;
};

TEST_F(BottomBarTest, MicrophoneStatesShowIconTooltipAndToast) {
  // The rows run in order on one bar, and the order matters: muting with reason 6 shows text 45
  // three times and text 44 the fourth time, so the bar has to remember earlier rows. Reordering
  // or dropping one of them changes what the others expect.
  const struct {
    bool muted;
    int reason;
    int icon;  // 1 device on, 2 device off
    int tooltip;
    int toast;  // 0: none
  } rows[] = {
      {true, 1, 2, 46, 14},  {true, 2, 2, 46, 15}, {true, 5, 2, 46, 0}, {true, 8, 2, 46, 123},
      {true, 6, 2, 46, 45},  {true, 6, 2, 46, 45}, {true, 6, 2, 46, 45}, {true, 6, 2, 46, 44},
      {false, 5, 1, 40, 0},  {false, 7, 1, 40, 16}, {false, 6, 1, 40, 43},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.muted << "/" << r.reason);
    bar->updateMicState(r.muted, r.reason);
    EXPECT_EQ(bar->micButton()->shownIcon(), r.icon);
    EXPECT_EQ(bar->micButton()->toolTipId(), r.tooltip);
    // A row with toast 0 expects an empty string, which is also what takeToast returns when no
    // toast is visible.
    EXPECT_EQ(takeToast(), r.toast ? text(r.toast) : QString());
  }
  // The memory of earlier mutes is cleared: without this the next mute with reason 6 would be the
  // fifth, yet it shows 45 like a first one.
  bar->resetState();
  bar->updateMicState(true, 6);
  EXPECT_EQ(takeToast(), text(45));
}

TEST_F(BottomBarTest, CameraStatesShowIconTooltipAndToast) {
  // Icon and tooltip depend on the on/off state alone, while the reason selects the toast. Reason
  // 5 is silent in both directions.
  const struct {
    bool on;
    int reason;
    int icon;
    int tooltip;
    int toast;
  } rows[] = {
      {true, 5, 1, 42, 0},  {true, 8, 1, 42, 122}, {true, 3, 1, 42, 47}, {false, 1, 2, 41, 18},
      {false, 2, 2, 41, 17}, {false, 5, 2, 41, 0},  {false, 3, 2, 41, 48},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.on << "/" << r.reason);
    bar->updateCameraState(r.on, r.reason);
    EXPECT_EQ(bar->cameraButton()->shownIcon(), r.icon);
    EXPECT_EQ(bar->cameraButton()->toolTipId(), r.tooltip);
    EXPECT_EQ(takeToast(), r.toast ? text(r.toast) : QString());
  }
}

TEST_F(BottomBarTest, DeviceClicksReachTheMeetingOnlyWithALocalParticipant) {
  emit bar->micButton()->mouseClicked();
  emit bar->cameraButton()->mouseClicked();
  // A click asks for the opposite of the participant's present state. The event sink only records,
  // so the test changes the state itself; the bar sees it through the shared user object in its
  // tile.
  user->audioOn = false;
  user->videoOn = false;
  emit bar->micButton()->mouseClicked();
  emit bar->cameraButton()->mouseClicked();
  EXPECT_EQ(events.mutes, (std::vector<std::pair<bool, int>>{{true, 6}, {false, 6}}));
  EXPECT_EQ(events.cameras, (std::vector<bool>{false, true}));
  bar->setLocalParticipant(nullptr);
  emit bar->micButton()->mouseClicked();
  EXPECT_EQ(events.mutes.size(), 2u);
  EXPECT_EQ(bar->openPopup(), 0);
}

TEST_F(BottomBarTest, TemporaryUnmuteStartsOnlyWhileMutedAndStopsWhatItStarted) {
  kestro_test::StdoutLog log(2);  // the lines are main events
  emit SignalSender::instance()->actionTemporaryUnmute(true);  // microphone on: nothing
  EXPECT_TRUE(events.mutes.empty());
  user->audioOn = false;
  emit SignalSender::instance()->actionTemporaryUnmute(true);
  // Stands in for the meeting carrying out the unmute, which the recording sink does not do.
  user->audioOn = true;
  emit SignalSender::instance()->actionTemporaryUnmute(false);
  emit SignalSender::instance()->actionTemporaryUnmute(false);  // not started: nothing
  // Of the four signals only the start while muted and its first stop leave an entry. Both carry
  // cause 7, unlike the 6 of an ordinary click.
  EXPECT_EQ(events.mutes, (std::vector<std::pair<bool, int>>{{false, 7}, {true, 7}}));
  user->audioOn = false;
  emit SignalSender::instance()->actionTemporaryUnmute(true);
  bar->updateMicState(true, 1);  // the host mutes: the temporary unmute is dropped
  EXPECT_FALSE(bar->temporaryUnmuteActive());
  for (const char* line : {"temporaryUnmute stop", "Call stop but not start tempunmute yet!!",
                           "host mute you, discard temporary unmute"})
    EXPECT_NE(log.text().find(line), std::string::npos) << line;
}

// The drawn part of a button's picture, rendered at the size the button shows it.
QRect drawnBounds(YSvgButton* button) {
  const QSize size = button->iconWidget()->size();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A QImage created from a size has undefined contents, so without the fill leftover alpha values
  // could count as drawn.
  image.fill(Qt::transparent);
  QSvgRenderer renderer(button->shownIconData());
  QPainter painter(&image);
  renderer.render(&painter);
  // Painting has to be finished before the pixels are read.
  painter.end();
  // Uniting with an empty rectangle yields the other one, so the bounds start at the first drawn
  // pixel. A picture that draws nothing returns an empty rectangle, which the caller checks for
  // before comparing sizes.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The hand's picture fills its 55 px button as the other right-hand pictures do, and its glyph
// keeps their size and centre.
TEST_F(BottomBarTest, RaiseHandPictureIsShownAtTheButtonsSizeWithTheOthersGlyphSize) {
  auto* hand = static_cast<YSvgButton*>(bar->button(10));
  auto* people = static_cast<YSvgButton*>(bar->button(4));
  EXPECT_EQ(hand->size(), QSize(55, 55));
  EXPECT_EQ(hand->iconWidget()->size(), QSize(55, 55));
  EXPECT_EQ(people->iconWidget()->size(), QSize(55, 55));
  const QRect handGlyph = drawnBounds(hand);
  const QRect peopleGlyph = drawnBounds(people);
  ASSERT_FALSE(handGlyph.isEmpty());
  ASSERT_FALSE(peopleGlyph.isEmpty());
  EXPECT_NEAR(handGlyph.height(), peopleGlyph.height(), 4) << "hand " << handGlyph.height() << " people "
                                                           << peopleGlyph.height();
  EXPECT_LE(handGlyph.height(), 26);
  // Pixels of a 55 px button run from 0 to 54, which puts its centre at 27.
  EXPECT_NEAR(handGlyph.center().x(), 27, 3);
  EXPECT_NEAR(handGlyph.center().y(), 27, 3);
}

TEST_F(BottomBarTest, RaiseHandClicksAreDebounced) {
  QSignalSpy raised(SignalSender::instance(), &SignalSender::actionRaiseHand);
  // One burst of clicks gives one signal. Its value follows the clicks within the burst and not
  // the previous row: two clicks report false although the row before ended with true.
  const struct {
    int clicks;
    bool reported;
  } rows[] = {{1, true}, {2, false}, {3, true}};
  for (const auto& r : rows) {
    raised.clear();
    for (int i = 0; i < r.clicks; ++i) {
      click(10);
      // Three clicks fall at 0, 300 and 600 ms, and nothing may be sent by 900. The further 200 ms
      // below complete 500 ms since the last click, when the single signal is due.
      clock.advance(300);
    }
    EXPECT_EQ(raised.count(), 0) << r.clicks;
    clock.advance(200);
    ASSERT_EQ(raised.count(), 1) << r.clicks;
    EXPECT_EQ(raised.at(0).at(0).toBool(), r.reported) << r.clicks;
  }
}

TEST_F(BottomBarTest, NoteButtonTogglesThePanelOnEveryClick) {
  QSignalSpy toggled(bar.get(), &YBottombar::actionToggleNote);
  click(6);
  EXPECT_EQ(bar->openPopup(), 0);  // no popup is registered for the note button
  EXPECT_TRUE(bar->isNotePanelOpen());
  click(6);
  EXPECT_FALSE(bar->isNotePanelOpen());
  // Opening and closing both emit the signal.
  EXPECT_EQ(toggled.count(), 2);
}

TEST_F(BottomBarTest, ShareButtonRespectsOthersLockAndBan) {
  // Someone who is not host is refused with text 127 while another shares, and with 166 under
  // either the lock or the ban. The host gets the picker despite both.
  const struct {
    bool host;
    bool others;
    bool locked;
    bool banned;
    int toast;
    bool picker;
  } rows[] = {
      {false, true, false, false, 127, false}, {false, false, true, false, 166, false},
      {false, false, false, true, 166, false}, {true, false, true, true, 0, true},
      {false, false, false, false, 0, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.host << r.others << r.locked << r.banned);
    bar->setHost(r.host);
    bar->setOthersSharing(r.others);
    YInfoCache::instance().setShareScreenFlag(r.locked);
    YInfoCache::instance().setShareScreenBanned(r.banned);
    const int before = pickersMade;
    // Closes a picker left open by the previous row, so that the popup seen after the click is the
    // result of this click. The last two rows both open it.
    bar->closePopup(5);
    click(5);
    EXPECT_EQ(takeToast(), r.toast ? text(r.toast) : QString());
    EXPECT_EQ(bar->openPopup() == 5, r.picker);
    EXPECT_LE(pickersMade - before, 1);
  }
  EXPECT_EQ(pickersMade, 1);  // made once, then kept
}

TEST_F(BottomBarTest, StoppingAShareStopsTheCaptureAlsoOffline) {
  bar->setSharing(true);
  EXPECT_TRUE(bar->isSharing());
  EXPECT_EQ(static_cast<ClickableWidget*>(bar->button(5))->toolTipId(), 34);
  click(5);
  EXPECT_EQ(captureStops, 1);
  // With network state 2 the stop shows no toast. With state 0 below, the same click also stops
  // the capture but shows text 28.
  EXPECT_EQ(takeToast(), QString());
  // Offline: "Stop presentation" still stops the share (it is not refused), and says the network is down.
  bar->setSharing(true);
  YInfoCache::instance().setNetworkState(0);
  click(5);
  EXPECT_EQ(captureStops, 2);
  EXPECT_EQ(takeToast(), text(28));
  YInfoCache::instance().setNetworkState(2);
  bar->setSharing(false);
  EXPECT_EQ(static_cast<ClickableWidget*>(bar->button(5))->toolTipId(), 33);
}

TEST_F(BottomBarTest, ShareRingOnlyForAnEntireScreen) {
  std::optional<int> screen;
  // The lambda reads the local variable by reference, so the test can change the answer between
  // setSharing calls. An empty optional means that no entire screen is shared. A second bar is
  // built because the fixture's bar was made before this service was set.
  services.sharedScreenIndex = [&screen] { return screen; };
  YBottombar sharer(&window, &events, services);
  sharer.setSharing(true);  // a window: no ring
  EXPECT_EQ(sharer.shareBorderFrame(), nullptr);
  screen = 0;
  sharer.setSharing(true);
  ASSERT_NE(sharer.shareBorderFrame(), nullptr);
  const QRect area = QGuiApplication::screens().at(0)->geometry();
  EXPECT_EQ(sharer.shareBorderFrame()->geometry(), area);
  // Either mechanism will do, as both let mouse input pass through the ring to what lies beneath.
  EXPECT_TRUE(sharer.shareBorderFrame()->testAttribute(Qt::WA_TransparentForMouseEvents) ||
              sharer.shareBorderFrame()->windowFlags().testFlag(Qt::WindowTransparentForInput));
  // The mask leaves only the edge of the full-screen frame: the centre is cut out, while a point
  // one pixel in from the corner is kept.
  EXPECT_FALSE(sharer.shareBorderFrame()->mask().contains(QPoint(area.width() / 2, area.height() / 2)));
  EXPECT_TRUE(sharer.shareBorderFrame()->mask().contains(QPoint(1, 1)));
  EXPECT_EQ(sharer.shareCaptionFrame()->size(), QSize(350, 30));
  // The caption is 350 wide, so it starts 175 left of the middle. On a screen 800 wide at x = 0
  // that is 400 - 175 = 225.
  EXPECT_EQ(sharer.shareCaptionFrame()->pos(), QPoint(area.x() + area.width() / 2 - 175, area.y()));
  screen = 7;  // outside the screen list: the earlier ring stays
  sharer.setSharing(true);
  EXPECT_NE(sharer.shareBorderFrame(), nullptr);
  // The end of the meeting must remove both frames without a setSharing(false) call.
  emit SignalSender::instance()->actionEndMeeting();
  EXPECT_EQ(sharer.shareBorderFrame(), nullptr);
  EXPECT_EQ(sharer.shareCaptionFrame(), nullptr);
}

TEST_F(BottomBarTest, HostMenuFollowsTheRole) {
  // Role and mode together set the height: mode 1 gives the taller menu for either role, 480
  // against 360 for the host and 265 against 160 otherwise. Rows 6 and 10 depend on the role
  // alone, and row 13 is in every variant.
  const struct {
    bool host;
    int mode;
    int height;
    bool lockRow;
  } rows[] = {{true, 1, 480, true}, {true, 0, 360, true}, {false, 0, 160, false}, {false, 1, 265, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.host << "/" << r.mode);
    bar->setHost(r.host);
    bar->setUserMode(r.mode);
    click(8);
    // Fetched again after each click, because a role change drops the menu and a pointer kept from
    // an earlier row would dangle.
    YMoreSetting* menu = bar->moreMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar->openPopup(), 8);
    EXPECT_EQ(menu->isHostMenu(), r.host);
    EXPECT_EQ(menu->height(), r.height);
    EXPECT_EQ(menu->row(6) != nullptr, r.lockRow);
    EXPECT_EQ(menu->row(10) != nullptr, r.lockRow);
    EXPECT_NE(menu->row(13), nullptr);
    menu->close();
    // Closing the menu directly, not through the bar, must still clear the bar's record of the
    // open popup.
    EXPECT_EQ(bar->openPopup(), 0);
    bar->setHost(!r.host);  // drops the menu, rebuilt for the next role
    EXPECT_EQ(bar->moreMenu(), nullptr);
    bar->setHost(r.host);
  }
}

TEST_F(BottomBarTest, HostMenuStateIsRefreshedBeforeEachShowing) {
  bar->setHost(true);
  // These states are set before any menu has been shown, so the bar has to keep them and apply
  // them when the click opens it. The lock appears as a different text on row 6, the other two as
  // greyed rows 8 and 11.
  bar->setAllMuted(true);
  bar->setLocked(true);
  bar->setRestricted(true);
  click(8);
  YMoreSetting* menu = bar->moreMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->row(8)->greyed());
  EXPECT_TRUE(menu->row(11)->greyed());
  EXPECT_EQ(menu->row(6)->textLabel()->text(), text(63));
  QSignalSpy muteAll(SignalSender::instance(), &SignalSender::actionMuteAllPartner);
  emit menu->row(8)->mouseClicked();  // already done: nothing more is sent
  EXPECT_EQ(muteAll.count(), 0);
  // The same click now sends the signal, which shows that the disabled state held it back before.
  menu->setMuteAllDisabled(false);
  emit menu->row(8)->mouseClicked();
  ASSERT_EQ(muteAll.count(), 1);
  EXPECT_TRUE(muteAll.at(0).at(0).toBool());
}

}  // namespace
}  // namespace kestro_native
