// The share-screen manager: lists, selection, the grant guard, stop and reset, and the shared rectangle.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <thread>

#include "tests/orlix_call_process/source/ui/shared_screen/share_fixtures.h"

namespace {

using namespace share_test;
using rora_call::YSharedWindowsManager;

// Exercises the manager without any picker or border, observing it through the recorded session
// calls, its Qt signals and its getters. A share passes through selectSource, requestShare and
// onShareStarted, then stopShare and finally resetShareState. Between the last two it counts as
// started but no longer active, and several tests pin down that middle state. Every test begins
// and ends with a manager reset, since the instance is shared by the whole process.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetManager();
    session.install();
    display.setScreens({{0, "screen-a", webrtc::DesktopRect::MakeXYWH(0, 0, 1920, 1080), true},
                        {1, "screen-b", webrtc::DesktopRect::MakeXYWH(1920, 0, 1280, 1024), false}});
    display.setWindows({window(42, "Editor", 100, 100, 800, 600), window(7, "Terminal", 10, 10, 300, 200)});
  }
  void TearDown() override { resetManager(); }

  YSharedWindowsManager* m = YSharedWindowsManager::instance();
  RecordingSession session;
  capture::SyntheticDisplay display;
};

TEST_F(ManagerTest, ListsKeepAscendingIdsSkipNullRecordsAndNotifyThePicker) {
  int notified = 0;
  m->setListUpdatedCallback([&] { ++notified; });
  auto map = emptyMap();
  auto record = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
  record->id = 9;
  (*map)[9] = record;
  (*map)[3] = nullptr;
  m->updateWindowList(map);
  EXPECT_EQ(m->windows().size(), 1u);
  EXPECT_EQ(notified, 1);
  m->updateScreenList(map);  // screens notify nobody
  EXPECT_EQ(notified, 1);

  // A delivery replaces the lists completely: record 9 is gone, and windows 7 and 42 come out in
  // ascending order although the display holds 42 first.
  deliverLists(display);
  std::vector<int> ids;
  for (const auto& w : m->windows()) ids.push_back(w->id);
  EXPECT_EQ(ids, (std::vector<int>{7, 42}));
  EXPECT_EQ(m->screens().size(), 2u);
  // One lookup serves both lists, and isScreen on the record tells which kind was found. An
  // unknown id gives null.
  ASSERT_TRUE(m->findSource(1));
  EXPECT_TRUE(m->findSource(1)->isScreen);
  EXPECT_FALSE(m->findSource(1234));
}

TEST_F(ManagerTest, SelectionReachesEveryTileCallbackAndTheSignal) {
  QSignalSpy spy(m, &YSharedWindowsManager::selectWindowSignal);
  std::map<int, bool> shown;
  for (int key : {2, 3, 4}) m->registerItemCallback(key, [&shown, key](bool on) { shown[key] = on; });
  // The first number is the source id, sent with the signal, and the second is the key of the
  // clicked tile. Every registered callback is called, so tile 3 turns on while 2 and 4 turn off.
  // With key -1 none matches and all turn off.
  m->selectSource(5, 3);
  EXPECT_EQ(shown, (std::map<int, bool>{{2, false}, {3, true}, {4, false}}));
  m->selectSource(-1, -1);
  EXPECT_EQ(shown, (std::map<int, bool>{{2, false}, {3, false}, {4, false}}));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 5);
  EXPECT_EQ(spy.at(1).at(0).toInt(), -1);
  // The callbacks write to the local map, so they have to be removed from the long-lived manager
  // before the test ends.
  for (int key : {2, 3, 4}) m->unregisterItemCallback(key);
  const int a = m->nextItemKey();
  EXPECT_EQ(m->nextItemKey(), a + 1);
}

// Which answers start a share: only a granted pending request with a selected source. A grant that is
// not used is handed back in the stopped state, so that the server's answer removes the peer.
TEST_F(ManagerTest, AnAnswerStartsSharingOnlyForAPendingRequestWithASelection) {
  struct Case {
    const char* name;
    bool request;
    int selected;
    int status;
    bool started;
    bool active;
    int peer;
    std::vector<std::string> calls;
  };
  // An id found in neither list, such as 77, is shared as a window. A refusal leaves peer 0 and
  // adds nothing after the request's "state 1". In the last two rows the grant cannot be used, yet
  // started and peer 900 are kept and "state 0" is sent, just as after a stop.
  const Case cases[] = {
      {"granted window", true, 42, 0, true, true, 900, {"state 1", "window 1 42 900", "sound 0"}},
      {"granted screen", true, 1, 0, true, true, 900, {"state 1", "screen 1 screen-b 900", "sound 0"}},
      {"unlisted id is a window", true, 77, 0, true, true, 900, {"state 1", "window 1 77 900", "sound 0"}},
      {"refused", true, 42, 3, false, false, 0, {"state 1"}},
      {"no request: slot handed back", false, 42, 0, true, false, 900, {"state 0"}},
      {"no selection: slot handed back", true, -1, 0, true, false, 900, {"state 1", "state 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetManager();
    session.install();
    session.calls.clear();
    deliverLists(display);
    int stateChanges = 0;
    // A start adds 1 and a stop adds 100, so one sum shows both the kind and the number of
    // changes. A start followed by an unwanted stop would give 101.
    m->setShareScreenStateCallback([&](bool on) { stateChanges += on ? 1 : 100; });
    m->selectSource(c.selected, -1);
    if (c.request) m->requestShare();
    m->onShareStarted(answer(c.status, 900));
    EXPECT_EQ(m->isShareStarted(), c.started);
    EXPECT_EQ(m->isSharingActive(), c.active);
    EXPECT_EQ(m->sharePeerId(), c.peer);
    EXPECT_EQ(stateChanges, c.active ? 1 : 0) << "a handed-back slot never reaches the window";
    EXPECT_EQ(session.calls, c.calls);
    EXPECT_FALSE(m->isSharePending());
  }
  session.calls.clear();
  m->onShareStarted(nullptr);  // dropped with a logged error
  EXPECT_TRUE(session.calls.empty());
  EXPECT_FALSE(m->isSharingActive());
  // The peer is still 900 from the last table row, which shows that a null answer leaves the
  // stored state untouched.
  EXPECT_EQ(m->sharePeerId(), 900);
}

// A grant while the own share runs, or while it is stopped and its peer not yet gone, changes nothing,
// even when the picker was confirmed again in the meantime.
TEST_F(ManagerTest, AGrantWhileTheOwnShareRunsOrStopsIsIgnored) {
  const struct {
    const char* name;
    bool stopped;
    bool requestAgain;
  } cases[] = {
      {"running, duplicate grant", false, false},
      {"stopped, late grant", true, false},
      {"stopped, picker confirmed again", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetManager();
    session.install();
    deliverLists(display);
    m->selectSource(42, -1);
    m->requestShare();
    m->onShareStarted(answer(0, 900));
    ASSERT_TRUE(m->isSharingActive());
    if (c.stopped) m->stopShare();
    if (c.requestAgain) m->requestShare();
    // Clearing here removes the calls of the first grant, the stop and the repeated request, so
    // whatever is recorded afterwards comes from the second grant.
    session.calls.clear();
    int stateChanges = 0;
    m->setShareScreenStateCallback([&](bool) { ++stateChanges; });
    // The second grant carries 901 instead of 900, so an overwritten peer would be noticed.
    m->onShareStarted(answer(0, 901));
    EXPECT_TRUE(session.calls.empty()) << (session.calls.empty() ? "" : session.calls.front());
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(m->isShareStarted());
    EXPECT_EQ(m->isSharingActive(), !c.stopped);
    EXPECT_EQ(m->sharePeerId(), 900);
    // The ignored answer still uses up the repeated request. Left pending, that request could let
    // some later grant start a share nobody had asked for.
    EXPECT_FALSE(m->isSharePending());
  }
}

TEST_F(ManagerTest, StopKeepsThePeerUntilResetAndResetKeepsTheSound) {
  deliverLists(display);
  m->setShareSound(true);
  m->selectSource(1, -1);
  m->requestShare();
  m->onShareStarted(answer(0, 55));
  session.calls.clear();
  std::vector<bool> states;
  m->setShareScreenStateCallback([&](bool on) { states.push_back(on); });
  m->stopShare();
  EXPECT_EQ(session.calls, (std::vector<std::string>{"state 0", "screen 0 screen-b 55"}));
  EXPECT_EQ(states, std::vector<bool>{false});
  // After a stop the share stays started but inactive, with its peer id kept, until
  // resetShareState runs. This is the state in which late grants are ignored.
  EXPECT_TRUE(m->isShareStarted());
  EXPECT_FALSE(m->isSharingActive());
  EXPECT_EQ(m->sharePeerId(), 55);
  m->resetShareState();
  EXPECT_FALSE(m->isShareStarted());
  EXPECT_EQ(m->sharePeerId(), 0);
  EXPECT_EQ(m->selectedSourceId(), -1);
  // The sound choice belongs to the user and not to one share, so it survives the reset, while
  // selection, peer and configuration are cleared.
  EXPECT_TRUE(m->shareSound());
  EXPECT_TRUE(m->shareConfig().empty());
}

TEST_F(ManagerTest, AnotherParticipantsSharerSetsThePeer) {
  auto user = std::make_shared<rora_call::YCallUserInfo>();
  user->userId = 31;
  user->name = "Lan";
  m->setSharer(user);
  // The sharer's user id becomes the peer id, yet the own share does not count as started. A peer
  // id alone is therefore no sign of sharing.
  EXPECT_EQ(m->sharePeerId(), 31);
  EXPECT_EQ(m->sharer(), user);
  EXPECT_FALSE(m->isShareStarted());
}

TEST_F(ManagerTest, SharedRectFollowsFramesOnlyWhileSharing) {
  QSignalSpy spy(m, &YSharedWindowsManager::signalUpdateBorderGeometry);
  webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(800, 600));
  frame.set_top_left(webrtc::DesktopVector(100, 50));
  m->updateSharedRect(&frame);  // not sharing: ignored
  EXPECT_EQ(spy.count(), 0);

  deliverLists(display);
  m->selectSource(42, -1);
  m->requestShare();
  m->onShareStarted(answer(0, 8));
  // Frame positions count from the corner of the whole desktop, and the virtual geometry's origin
  // moves them into Qt coordinates. The edges are exclusive: 100 + 800 = 900 and 50 + 600 = 650,
  // each plus the origin.
  const QPoint origin = QGuiApplication::primaryScreen()->virtualGeometry().topLeft();
  m->updateSharedRect(&frame);
  YSharedWindowsManager::SharedRect r = m->sharedRect();
  EXPECT_EQ(r.left, 100 + origin.x());
  EXPECT_EQ(r.top, 50 + origin.y());
  EXPECT_EQ(r.right, 900 + origin.x());
  EXPECT_EQ(r.bottom, 650 + origin.y());
  EXPECT_EQ(spy.count(), 1);
  // The signal is sent only when the rectangle changes, so a steady stream of equal frames costs
  // the border nothing. The same holds for null frames: the first clears the rectangle and
  // signals, the second is silent.
  m->updateSharedRect(&frame);  // unchanged
  EXPECT_EQ(spy.count(), 1);
  m->updateSharedRect(nullptr);
  EXPECT_TRUE(m->sharedRect().isNull());
  EXPECT_EQ(spy.count(), 2);
  m->updateSharedRect(nullptr);
  EXPECT_EQ(spy.count(), 2);

  m->updateSharedRect(&frame);
  m->stopShare();
  frame.set_top_left(webrtc::DesktopVector(300, 300));
  m->updateSharedRect(&frame);  // a stopped share no longer moves the border
  EXPECT_EQ(m->sharedRect().left, 100 + origin.x());
}

TEST_F(ManagerTest, FramesFromAnEngineThreadWhileTheGuiThreadReads) {
  deliverLists(display);
  m->selectSource(42, -1);
  m->requestShare();
  m->onShareStarted(answer(0, 8));
  std::thread engine([this] {
    webrtc::BasicDesktopFrame frame(webrtc::DesktopSize(64, 48));
    for (int i = 0; i < 2000; ++i) {
      // The left edge differs between consecutive frames, because i % 7 changes at every step, so
      // each update really writes a new rectangle.
      frame.set_top_left(webrtc::DesktopVector(i % 7, i % 5));
      m->updateSharedRect(&frame);
      // Replacing the lists every hundredth frame, 20 times in all, makes the writes overlap with
      // the findSource calls of the GUI thread.
      if (i % 100 == 0) deliverLists(display);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto r = m->sharedRect();
    // Each frame is 64 wide wherever it lies. Any other width would mean that left and right came
    // from two different frames, so sharedRect() has to return a copy taken as a whole. A null
    // rectangle is fine until the first frame arrives.
    ASSERT_TRUE(r.isNull() || r.right - r.left == 64);
    m->findSource(42);
  }
  engine.join();
}

}  // namespace
