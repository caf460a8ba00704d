// The host's leave confirmation and host transfer, and the UI request worker, driven through the
// UI manager from a thread of its own as the meeting logic does.
#include <gtest/gtest.h>

#include <QApplication>

#include <json/json.h>

#include <cstdlib>
#include <thread>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_meeting/raisehandworker.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/control/hosttransfer/yhosttransferpopup.h"
#include "kestro_process/source/ui/control/popups/popupkickout.h"
#include "kestro_process/source/ui/main/ybottombar.h"
#include "kestro_process/source/ui/yuiworker.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/kestro_process/source/ui/meeting_road.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"

namespace kestro_native {
namespace {

using testing_support::pumpUntil;

// Records what the UI asks of the meeting logic, so that a test can check the request and answer
// it later. The listeners are kept as plain pointers, because a request answered by the test must
// report to the same object the UI passed in.
class LeaveEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiEndMeeting() override { ++ended; }
  void OnUiLeaveMeeting() override { ++left; }
  void OnUiRaiseHand(bool raise, ARequestListener* listener) override { raises.emplace_back(raise, listener); }
  void OnUiShareScreen(bool start, const std::string&) override { shares.push_back(start); }
  void OnUiRequestRoomUser(const std::string& roomId, const std::string& userId, ARequestListener* l) override {
    grants.emplace_back(roomId, userId);
    grantListener = l;
  }
  void OnUiMuteAllPartner(bool mute, ARequestListener* l) override {
    muteAlls.push_back(mute);
    muteAllListener = l;
  }
  int ended = 0;
  int left = 0;
  std::vector<bool> muteAlls;
  ARequestListener* muteAllListener = nullptr;
  // Each entry pairs the requested state with its listener, in order of arrival; a null listener
  // means that the UI expects no answer.
  std::vector<std::pair<bool, ARequestListener*>> raises;
  std::vector<bool> shares;
  std::vector<std::pair<std::string, std::string>> grants;
  ARequestListener* grantListener = nullptr;
};

using meeting_road::fromWorker;
using meeting_road::user;

// The free-standing toast on screen, empty for none; closes it.
QString takeLeaveToast() {
  QString text;
  // The list of top-level widgets includes hidden ones, so toasts that are not shown are skipped.
  // Should several be up, all are closed and the text of the last one is returned.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* toast = qobject_cast<Toast*>(w);
    if (!toast || !toast->isShown()) continue;
    text = toast->text();
    toast->hideAndDelete();
  }
  return text;
}

// Gives each test a UI manager of its own with recorded events, English texts and a hand-driven
// toast clock. Tests emit UI signals directly on this thread and use fromWorker for calls that the
// meeting logic makes from its thread, then pump events until the result appears.
class LeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);
    manager = std::make_shared<KestroUiManager>(&events);
    // The window and the worker are not there as soon as the manager is built; events have to run
    // first, and the next line already uses the worker.
    ASSERT_TRUE(pumpUntil([this] { return manager->window() && manager->worker(); }));
    // Texts the worker reports land in this list instead of on screen. Toasts raised through
    // YToastManager are read from its current toast.
    manager->worker()->setToastSink([this](const QString& text) { toasts << text; });
    YToastManager::instance()->setKitTimer(&toastClock);
  }
  // The toast manager is shared by the whole process and outlives this fixture, so it must not
  // keep the address of toastClock.
  void TearDown() override { YToastManager::instance()->setKitTimer(KitTimer::system()); }
  // Puts three other users and this one into the meeting, which makes the four participants waited
  // for. Only "five" and "six" can become host.
  void join(bool host) {
    meeting_road::join(*manager, host,
                       {user(5, "five", "Five"), user(6, "six", "Six"),
                        user(7, "guest", "Guest", 0)},  // user type 0: not eligible
                       user(11, "me", "Me"));
    ASSERT_TRUE(pumpUntil([this] { return window()->participants().size() == 4 && window()->isVisible(); }));
    // The role is waited for separately, because it decides whether closing the window opens the
    // host's or the member's confirmation.
    ASSERT_TRUE(pumpUntil([this, host] { return manager->worker()->isHost() == host; }));
  }
  KestroWindow* window() { return manager->window().get(); }
  // Null when no confirmation is open, so fetch it again after every close or answer.
  YConfirm* confirm() { return window()->leaveConfirm(); }

  // Declared ahead of the manager, which is given its address, so that it is destroyed after the
  // manager.
  LeaveEvents events;
  std::shared_ptr<KestroUiManager> manager;
  QStringList toasts;
  ManualKitTimer toastClock;
};

TEST_F(LeaveTest, HostConfirmOpensOnceAndEndsTheMeetingForAll) {
  join(true);
  // close() does not close here: it opens the confirmation, and the window stays until a choice is
  // made.
  window()->close();
  ASSERT_TRUE(confirm());
  YConfirm* first = confirm();
  EXPECT_TRUE(window()->leaveConfirmOpen());
  EXPECT_TRUE(window()->isVisible());  // the close is refused
  EXPECT_TRUE(first->content()->text().contains(LanguageManager::instance().getText(85)));
  // A second close while the confirmation is open must reuse it, not stack another one on top.
  window()->close();
  EXPECT_EQ(confirm(), first);
  emit first->onExtraClick();  // "Cancel"
  EXPECT_FALSE(window()->leaveConfirmOpen());
  EXPECT_EQ(confirm(), nullptr);
  window()->close();
  ASSERT_TRUE(confirm());
  // Closes any toast still on screen, so that the text read at the end can only come from ending
  // the meeting.
  takeLeaveToast();
  emit confirm()->onPrimaryClick();  // "End meeting"
  EXPECT_EQ(events.ended, 1);
  // Ending for all and leaving are separate requests; sending both would be wrong, so the other
  // counter is checked too.
  EXPECT_EQ(events.left, 0);
  EXPECT_TRUE(window()->isHidden());
  EXPECT_FALSE(window()->leaveConfirmOpen());
  EXPECT_EQ(takeLeaveToast(), "You have ended the meeting.");
}

TEST_F(LeaveTest, HostLeavingIsOfferedTheTransferAndLeavesOnTheAnswer) {
  join(true);
  window()->close();
  ASSERT_TRUE(confirm());
  emit confirm()->onSecondaryClick();  // "Leave meeting"
  // Nothing is sent yet: while others can take over, the host first gets the transfer popup, and
  // the leave waits for the grant's answer.
  EXPECT_EQ(events.left, 0);
  YHostTransferPopup* popup = window()->hostTransferPopup();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->isVisible());
  // The flag covers the transfer popup as well as the confirmation that led to it.
  EXPECT_TRUE(window()->leaveConfirmOpen());
  QStringList offered;
  for (auto* row : popup->rows()) offered << QString::fromStdString(row->userId());
  EXPECT_EQ(offered, (QStringList{"five", "six"}));  // not this user, not the guest

  // Choosing works like a radio group: the second choice takes the selection away from the first,
  // and only "six" is granted.
  emit SignalSender::instance()->changeHostId("five", true);
  emit SignalSender::instance()->changeHostId("six", true);
  EXPECT_EQ(popup->chosenId(), "six");
  EXPECT_FALSE(popup->rows()[0]->isSelected());
  EXPECT_TRUE(popup->rows()[1]->isSelected());
  emit popup->onPrimaryClick();  // "Grant host"
  ASSERT_EQ(events.grants.size(), 1u);
  EXPECT_EQ(events.grants[0], (std::pair<std::string, std::string>{"room-1", "six"}));
  EXPECT_TRUE(window()->isVisible());  // stays until the answer

  // A failed grant keeps the window, which can be closed again.
  {
    // Plays the server's answer: a request built with the listener that the UI passed in, fed an
    // error code. Here err is -1, a failure; further down 0 means success.
    std::unique_ptr<RequestBase> request(createRequestRoomUser("room-1", "six", events.grantListener));
    Json::Value answer;
    answer["err"] = -1;
    answer["data"]["roomId"] = "room-1";
    fromWorker([&] { request->onResponse(answer); });
  }
  ASSERT_TRUE(pumpUntil([this] {
    // The toast clock moves only when told to. Each poll adds 400 ms, more than the 300 ms in
    // which a new request has to wait, yet far less than the 3000 ms a toast lasts.
    toastClock.advance(400);  // past the guard of a toast still on screen
    Toast* t = YToastManager::instance()->currentToast();
    return t && t->text() == "Failed to grant host authority";
  }));
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(window()->leaveConfirmOpen());

  // The failed attempt must leave no state behind: the whole path is walked again, this time with
  // "five" and a positive answer.
  window()->close();
  emit confirm()->onSecondaryClick();
  ASSERT_TRUE(window()->hostTransferPopup());
  emit SignalSender::instance()->changeHostId("five", true);
  emit window()->hostTransferPopup()->onPrimaryClick();
  {
    std::unique_ptr<RequestBase> request(createRequestRoomUser("room-1", "five", events.grantListener));
    Json::Value answer;
    answer["err"] = 0;
    answer["data"]["roomId"] = "room-1";
    fromWorker([&] { request->onResponse(answer); });
  }
  // The leave follows from the successful answer alone, and only then is the window hidden.
  ASSERT_TRUE(pumpUntil([this] { return events.left == 1; }));
  EXPECT_TRUE(window()->isHidden());
}

// The host chose a new host, then left by hand before the grant's answer came: the late answer
// leaves no second time.
TEST_F(LeaveTest, ALateGrantAnswerAfterLeavingByHandLeavesNoSecondTime) {
  join(true);
  window()->close();
  emit confirm()->onSecondaryClick();  // "Leave meeting"
  ASSERT_TRUE(window()->hostTransferPopup());
  emit SignalSender::instance()->changeHostId("five", true);
  emit window()->hostTransferPopup()->onPrimaryClick();  // "Grant host"
  ASSERT_EQ(events.grants.size(), 1u);
  // The grant is still unanswered, yet the window can be closed again and offers the transfer
  // anew.
  window()->close();
  emit confirm()->onSecondaryClick();
  ASSERT_TRUE(window()->hostTransferPopup());
  emit window()->hostTransferPopup()->leave();  // leaves without waiting
  // The leave is sent at once, although the first grant is still open.
  ASSERT_EQ(events.left, 1);
  {
    std::unique_ptr<RequestBase> request(createRequestRoomUser("room-1", "five", events.grantListener));
    Json::Value answer;
    answer["err"] = 0;
    answer["data"]["roomId"] = "room-1";
    fromWorker([&] { request->onResponse(answer); });
  }
  // A missing effect cannot be waited for. This task is queued to the UI thread after the answer,
  // so once it has run, the answer has been dealt with and the count can be trusted.
  bool handled = false;
  fromWorker([&] { UIExecutor::runOnUiThread([&handled] { handled = true; }); });
  ASSERT_TRUE(pumpUntil([&] { return handled; }));
  EXPECT_EQ(events.left, 1) << "the answer came after the leave";
}

TEST_F(LeaveTest, AFailedMuteAllSaysSoAndTurnsTheMutedStateOff) {
  join(true);
  window()->menuMuteAllPartner(true);
  ASSERT_EQ(events.muteAlls, (std::vector<bool>{true}));
  ASSERT_TRUE(events.muteAllListener);
  // The muted state is switched on when the request is sent, before any answer, so a failure has
  // to undo it in both the window and the bottom bar.
  EXPECT_TRUE(window()->muteAllOn());
  EXPECT_TRUE(window()->bottomBar()->isAllMuted());
  {
    std::unique_ptr<RequestBase> request(createRequestHostMuteAll(11, "room-1", true, 2, events.muteAllListener));
    Json::Value answer;
    answer["err"] = -1;
    answer["data"]["roomId"] = "room-1";
    fromWorker([&] { request->onResponse(answer); });
  }
  const QString failed = LanguageManager::instance().getText(134);
  ASSERT_TRUE(pumpUntil([this, failed] {
    toastClock.advance(400);  // past the guard of a toast still on screen
    Toast* t = YToastManager::instance()->currentToast();
    return t && t->text() == failed;
  }));
  // The toast marks the point where the failure has been handled; checking before it appears could
  // still see the old state.
  EXPECT_FALSE(window()->muteAllOn());
  EXPECT_FALSE(window()->bottomBar()->isAllMuted()) << "the host menu offers mute all again";
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(LeaveTest, TransferCancelAndTransferWithoutRoom) {
  join(true);
  window()->close();
  emit confirm()->onSecondaryClick();
  ASSERT_TRUE(window()->hostTransferPopup());
  // Cancelling the transfer cancels the leave as a whole: popup and flag are gone, and the window
  // stays.
  emit window()->hostTransferPopup()->onClose();
  EXPECT_FALSE(window()->leaveConfirmOpen());
  EXPECT_EQ(window()->hostTransferPopup(), nullptr);
  EXPECT_TRUE(window()->isVisible());

  window()->close();
  emit confirm()->onSecondaryClick();
  // Without room information there is no room id to grant in, so no request may go out; the popup
  // must still close, or the window could not be closed again.
  window()->setJoinRoomInfo(nullptr);  // the room went away meanwhile
  emit SignalSender::instance()->changeHostId("five", true);
  emit window()->hostTransferPopup()->onPrimaryClick();
  EXPECT_TRUE(events.grants.empty());
  EXPECT_FALSE(window()->leaveConfirmOpen());
}

TEST_F(LeaveTest, MemberConfirmHasTwoChoicesAndLeaves) {
  join(false);
  window()->close();
  ASSERT_TRUE(confirm());
  EXPECT_TRUE(confirm()->content()->text().contains("Remain participants will be notified on your leaving"));
  // The same signal has another meaning here: for a host the secondary button is "Leave meeting"
  // and cancelling is the extra button, for a member it is the cancel button.
  emit confirm()->onSecondaryClick();  // "Cancel"
  EXPECT_FALSE(window()->leaveConfirmOpen());
  window()->close();
  emit confirm()->onPrimaryClick();
  EXPECT_EQ(events.left, 1);
  EXPECT_EQ(events.ended, 0);
  EXPECT_TRUE(window()->isHidden());
}

TEST_F(LeaveTest, HostWithNobodyEligibleLeavesAtOnce) {
  // The meeting is set up by hand instead of through join(), because the one other user has to be
  // the guest with user type 0, who cannot become host.
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-2";
  room->owner = user(11, "me", "Me");
  fromWorker([&] {
    manager->showWindow();
    manager->updateLocalUser(user(11, "me", "Me"));
    manager->setJoinRoomInfo(room);
    manager->addPartner(user(7, "guest", "Guest", 0), true);
    manager->updateUserRole(true);
  });
  // Two participants: this user and the guest. The role has to have arrived as well, or the
  // member's confirmation would open.
  ASSERT_TRUE(pumpUntil([this] { return window()->participants().size() == 2 && manager->worker()->isHost(); }));
  ASSERT_TRUE(pumpUntil([this] { return window()->isVisible(); }));
  window()->close();
  emit confirm()->onSecondaryClick();
  // The popup may be absent or merely hidden; either is accepted, as long as the user does not see
  // it.
  EXPECT_FALSE(window()->hostTransferPopup() && window()->hostTransferPopup()->isVisible());
  EXPECT_EQ(events.left, 1);
}

TEST_F(LeaveTest, HostRoleChangesAreAnnouncedAfterTheFirst) {
  join(false);  // the first role: nothing announced
  int changes = 0;
  // The window is given as context so that the connection ends with it; the sender is shared by
  // the whole process.
  QObject::connect(SignalSender::instance(), &SignalSender::actionChangeHost, window(), [&changes] { ++changes; });
  // Returns an empty text when no toast is shown, so the polls below can compare without checking
  // for null.
  auto shown = [] {
    Toast* t = YToastManager::instance()->currentToast();
    return t && t->isShown() ? t->text() : QString();
  };
  fromWorker([this] { manager->updateUserRole(true); });
  ASSERT_TRUE(pumpUntil([&] {
    toastClock.advance(400);
    return shown() == "You are now the host of this meeting.";
  }));
  fromWorker([this] { manager->updateUserRole(false); });
  ASSERT_TRUE(pumpUntil([&] {
    toastClock.advance(400);
    return shown() == "Five is the host of this meeting.";
  }));
  // One signal for each change after joining: to host, then back to member. The role set by join()
  // happened before the connection was made.
  EXPECT_EQ(changes, 2);
}

// ---- the request worker ----

TEST_F(LeaveTest, RaiseHandTogglesLocallyAndSendsEachChange) {
  join(false);
  YUIWorker* worker = manager->worker();
  // The signal acts as a toggle on the cached state. Its argument is true both times, yet the
  // first raises the hand and the second lowers it.
  emit SignalSender::instance()->actionRaiseHand(true);
  EXPECT_TRUE(MeetingUserCache::instance().isMyHandRaised());
  // This user's own tile is found under id 2, although its peer id is 11; the others are found
  // under their peer ids.
  EXPECT_TRUE(window()->participant(2)->isHandRaised());
  emit SignalSender::instance()->actionRaiseHand(true);
  EXPECT_FALSE(MeetingUserCache::instance().isMyHandRaised());
  ASSERT_EQ(events.raises.size(), 2u);
  EXPECT_TRUE(events.raises[0].first);
  EXPECT_FALSE(events.raises[1].first);
  // The worker passes itself as listener, so it also receives the answer and can roll back a
  // failed raise.
  EXPECT_EQ(events.raises[1].second, worker);
  EXPECT_FALSE(worker->raiseHandWorker()->isRaised("me"));

  // Another user's hand by signal; a repeated signal changes nothing.
  auto signal = [](const char* fromId, int enable) {
    Json::Value data;
    data["fromId"] = fromId;
    data["enable"] = enable;
    auto* parser = new ParserRaiseHand();
    parser->parse(data);
    return parser;
  };
  // Signals arrive on the meeting logic's thread, so the cache is polled until the UI thread has
  // taken the change over.
  fromWorker([&] { worker->onSignal(signal("five", 1), 511); });
  ASSERT_TRUE(pumpUntil([] { return MeetingUserCache::instance().isHandRaised("five"); }));
  EXPECT_TRUE(window()->participant(5)->isHandRaised());
  EXPECT_TRUE(worker->raiseHandWorker()->isRaised("five"));
  // Its time-out lowers it locally and sends nothing.
  emit SignalSender::instance()->actionTimeoutRaiseHand("five");
  EXPECT_FALSE(MeetingUserCache::instance().isHandRaised("five"));
  EXPECT_FALSE(window()->participant(5)->isHandRaised());
  EXPECT_EQ(events.raises.size(), 2u);
  // This user's own time-out also sends 511 with false and no listener.
  emit SignalSender::instance()->actionRaiseHand(true);
  emit SignalSender::instance()->actionTimeoutRaiseHand("me");
  // Two toggles before, one raise and one time-out make four. The signal and time-out of "five"
  // added none, as they concern someone else's hand.
  ASSERT_EQ(events.raises.size(), 4u);
  EXPECT_FALSE(events.raises[3].first);
  EXPECT_EQ(events.raises[3].second, nullptr);
  EXPECT_FALSE(MeetingUserCache::instance().isMyHandRaised());
}

// A participant's raised hand reaches the host as a corner notice with the hand icon; a non-host
// gets none.
TEST_F(LeaveTest, HostSeesARaisedHandAsACornerNoticeWithTheHandIcon) {
  // Collects the corner notices for one display name. The text has to match too, because other
  // notices can carry the same name.
  auto notices = [](const QString& name) {
    std::vector<ToastCorner*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* n = qobject_cast<ToastCorner*>(w);
      if (n && n->nameLabel()->text() == name && n->textLabel()->text() == LanguageManager::instance().getText(76))
        out.push_back(n);
    }
    return out;
  };
  auto raise = [](const char* fromId) {
    Json::Value data;
    data["fromId"] = fromId;
    data["enable"] = 1;
    auto* parser = new ParserRaiseHand();
    parser->parse(data);
    return parser;
  };
  join(true);
  YUIWorker* worker = manager->worker();
  fromWorker([&] { worker->onSignal(raise("six"), 511); });
  // The signal carries the user id "six"; the notice must show the display name "Six" found for
  // it.
  ASSERT_TRUE(pumpUntil([&] { return !notices("Six").empty(); }));
  ASSERT_NE(notices("Six").front()->icon(), nullptr);
  EXPECT_TRUE(window()->participant(6)->isHandRaised());

  fromWorker([&] { manager->updateUserRole(false); });
  // The lost role has to reach the worker before the next signal, or that signal would still be
  // treated as the host's.
  ASSERT_TRUE(pumpUntil([this] { return !manager->worker()->isHost(); }));
  fromWorker([&] { worker->onSignal(raise("five"), 511); });
  // The raised hand on the tile proves that the signal was handled, so the empty list after it is
  // a real result and not just an early look.
  ASSERT_TRUE(pumpUntil([this] { return window()->participant(5)->isHandRaised(); }));
  EXPECT_TRUE(notices("Five").empty());
}

// A peer id recurs in the next meeting of the process for another user: there it names that user
// in the host's raised-hand notice and removal popup, and the ended meeting's share is gone.
TEST_F(LeaveTest, ThePeerIdsOfAnEndedMeetingDoNotStandForTheNextMeetingsUsers) {
  // Counts instead of collecting, since the test below wants exactly one notice for the new user.
  auto notices = [](const QString& name) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* notice = qobject_cast<ToastCorner*>(w);
      if (notice && notice->nameLabel()->text() == name &&
          notice->textLabel()->text() == LanguageManager::instance().getText(76))
        ++n;
    }
    return n;
  };
  auto raise = [](const char* fromId) {
    Json::Value data;
    data["fromId"] = fromId;
    data["enable"] = 1;
    auto* parser = new ParserRaiseHand();
    parser->parse(data);
    return parser;
  };
  join(true);
  // Leaves something behind on purpose: a share stored for the user who holds peer id 5 in the
  // first meeting.
  fromWorker([&] { manager->updatePartnerShareScreen(5, true); });
  ASSERT_TRUE(pumpUntil([] { return MeetingUserCache::instance().isSharing("five"); }));
  const int resets = window()->resetCount();
  fromWorker([&] { manager->leaveMeeting(1); });
  // Both conditions matter: the window must have been reset and the user cache emptied, or the
  // next join would mix with the old users.
  ASSERT_TRUE(pumpUntil([&] {
    return window()->resetCount() == resets + 1 && MeetingUserCache::instance().allUserIds().empty();
  }));

  // The next meeting: peer 5 is "zed" now.
  meeting_road::join(*manager, true, {user(5, "zed", "Zed"), user(6, "six", "Six")}, user(11, "me", "Me"));
  ASSERT_TRUE(pumpUntil([this] { return window()->participants().size() == 3 && window()->isVisible(); }));
  YUIWorker* worker = manager->worker();
  fromWorker([&] { worker->onSignal(raise("zed"), 511); });
  ASSERT_TRUE(pumpUntil([&] { return notices("Zed") == 1; })) << "the notice names the ended meeting's user";
  EXPECT_TRUE(window()->participant(5)->isHandRaised());

  // The removal is requested by peer id alone, so the name in the popup shows which user the id
  // now stands for.
  emit SignalSender::instance()->actionHostKickout(5);
  const auto popups = window()->findChildren<PopupKickout*>();
  ASSERT_EQ(popups.size(), 1);
  EXPECT_EQ(popups.front()->messageLabel()->text(), LanguageManager::instance().getText(173).arg("Zed"));
  emit popups.front()->onClose();
  // Both ids are checked: the old user's share must be gone, and it must not have passed to the
  // new holder of peer id 5.
  EXPECT_FALSE(MeetingUserCache::instance().isSharing("five"));
  EXPECT_FALSE(MeetingUserCache::instance().isSharing("zed"));
}

// The raise-hand time of the chat client's configuration: a value outside 1 s .. 1 h is refused
// with one log line and the default 20 s is used, so a 0 no longer lowers a raised hand at once.
TEST_F(LeaveTest, ARaiseHandTimeOutOfRangeFromTheChatClientFallsBackToTheDefault) {
  join(false);
  YConfigApp& config = YConfigApp::instance();
  // Sends one configuration message with the given number of seconds and returns once the UI
  // thread has worked through it. The value is pasted in as text, so it has to be a valid JSON
  // number.
  auto send = [](const std::string& seconds) {
    YMessageDeserializer link(nullptr);
    bool applied = false;
    fromWorker([&] {
      link.parse(R"({"type":"resLocalRequest","command":-13071,"data":{"feature":{"common":{"time_show_raise_hand":)" +
                 seconds + "}}}}");
      UIExecutor::runOnUiThread([&applied] { applied = true; });  // queued after the configuration
    });
    return pumpUntil([&] { return applied; });
  };
  // Both ends of the range are accepted: 1 and 3600 are used as sent, 0 and 3601 fall back to 20.
  // The two largest values are refused by the same range; in milliseconds 2147483 would still fit
  // a 32-bit int, while 2147483647 would overflow it.
  const struct {
    const char* sent;
    int used;
  } cases[] = {{"45", 45},    {"0", 20},       {"1", 1},           {"-5", 20},
               {"3600", 3600}, {"3601", 20}, {"2147483", 20}, {"2147483647", 20}};
  for (const auto& c : cases) {
    kestro_test::StdoutLog log(2);
    ASSERT_TRUE(send(c.sent)) << c.sent;
    EXPECT_EQ(config.timeShowRaiseHand, c.used) << c.sent;
    // A value used as sent must log nothing, a replaced one exactly one line. For "45" the result
    // equals the input, so 0 is expected; for "0" the result is 20, so 1 is expected.
    EXPECT_EQ(log.count("time_show_raise_hand"), c.used == std::atoi(c.sent) ? 0 : 1) << c.sent;
  }
  ASSERT_TRUE(send("0"));
  emit SignalSender::instance()->actionRaiseHand(true);
  ASSERT_TRUE(MeetingUserCache::instance().isMyHandRaised());
  // The condition never holds, so this just runs the event loop for 300 ms, long enough for a
  // time-out of 0 seconds to fire.
  pumpUntil([] { return false; }, 300);
  EXPECT_TRUE(MeetingUserCache::instance().isMyHandRaised()) << "the hand stays up";
  EXPECT_TRUE(manager->worker()->raiseHandWorker()->isRaised("me"));
  emit SignalSender::instance()->actionRaiseHand(true);  // lowered again
  // The configuration is shared by the whole process, so the default goes back in for later tests.
  ASSERT_TRUE(send("20"));
}

TEST_F(LeaveTest, FailedRaiseRollsBackAndResetsTheButton) {
  join(false);
  YUIWorker* worker = manager->worker();
  int resets = 0;
  QObject::connect(window(), &KestroWindow::raiseHandButtonReset, [&resets] { ++resets; });
  emit SignalSender::instance()->actionRaiseHand(true);
  // The hand is up before the server has answered; this is the state that the failure has to undo.
  ASSERT_TRUE(MeetingUserCache::instance().isMyHandRaised());
  std::unique_ptr<RequestBase> request(createRequestRaiseHand("room-1", true, worker));
  Json::Value answer;
  answer["err"] = -122;
  answer["data"]["roomId"] = "room-1";
  fromWorker([&] { request->onResponse(answer); });
  // The button reset is the signal to wait for. After it the cache, the worker's own flag and the
  // tile must all agree that the hand is down.
  ASSERT_TRUE(pumpUntil([&] { return resets == 1; }));
  EXPECT_FALSE(MeetingUserCache::instance().isMyHandRaised());
  EXPECT_FALSE(worker->ownRaised());
  EXPECT_FALSE(window()->participant(2)->isHandRaised());
  EXPECT_EQ(toasts.back(), LanguageManager::instance().getText(167));
  // The next toggle raises again, from the cache's state.
  emit SignalSender::instance()->actionRaiseHand(true);
  // The toggle is computed from the cache. Had the rollback missed it, this request would carry
  // false and lower a hand that was never raised.
  EXPECT_TRUE(events.raises.back().first);
}

TEST_F(LeaveTest, ShareBanActsOnlyOnABanOfThisUserOrItsStream) {
  join(false);
  YUIWorker* worker = manager->worker();
  // This user's share stream has a tile of its own under another peer id.
  auto stream = user(40, "me", "Me");
  stream->videoState = 2;
  fromWorker([&] { manager->addPartner(stream, false); });
  ASSERT_TRUE(pumpUntil([this] { return window()->participant(40) != nullptr; }));
  int stops = 0;
  QObject::connect(window(), &KestroWindow::shareScreenStopRequested, [&stops] { ++stops; });
  const struct {
    int receiver;
    int ban;
    bool stopped;
  } cases[] = {
      {11, 1, true},   // this user by its peer id
      {11, 0, false},  // not a ban
      {5, 1, false},   // another participant, while this user shares
      {40, 1, true},   // this user's share stream
      {40, 0, false},
  };
  for (const auto& c : cases) {
    // Every case starts from the same state, because a ban that took effect leaves the banned flag
    // set and the toast recorded.
    MeetingUserCache::instance().setSharing("me", true);
    YInfoCache::instance().setShareScreenBanned(false);
    toasts.clear();
    // The counter runs across all cases, so each one compares the difference: 1 for a ban that
    // applies, 0 otherwise.
    const int before = stops;
    Json::Value data;
    data["receiver"] = c.receiver;
    data["ban"] = c.ban;
    auto* parser = new ParserHostBanShareScreen();
    parser->parse(data);
    bool flushed = false;
    fromWorker([&] {
      worker->onSignal(parser, 514);
      UIExecutor::runOnUiThread([&flushed] { flushed = true; });  // queued after the worker's work
    });
    // Several cases expect nothing to happen, so the queued marker is awaited instead of an
    // effect.
    ASSERT_TRUE(pumpUntil([&] { return flushed; })) << c.receiver;
    EXPECT_EQ(stops - before, c.stopped ? 1 : 0) << c.receiver << "/" << c.ban;
    EXPECT_EQ(YInfoCache::instance().isShareScreenBanned(), c.stopped) << c.receiver;
    EXPECT_EQ(toasts.contains(LanguageManager::instance().getText(183)), c.stopped) << c.receiver;
  }
}

TEST_F(LeaveTest, ShareRequestFailuresAndLockSettings) {
  join(false);
  YUIWorker* worker = manager->worker();
  // -108 has a text of its own; the other failures share 181. The 3 shows that a positive code
  // counts as a failure too, not just a negative one.
  const struct {
    int err;
    int text;
  } cases[] = {{-108, 182}, {-122, 181}, {3, 181}};
  for (const auto& c : cases) {
    std::unique_ptr<RequestBase> request(createRequestBanShareScreen("room-1", 5, true, worker));
    Json::Value answer;
    answer["err"] = c.err;
    answer["data"]["roomId"] = "room-1";
    // Emptied before the answer is sent, so that a filled list can only come from this case.
    toasts.clear();
    fromWorker([&] { request->onResponse(answer); });
    ASSERT_TRUE(pumpUntil([this] { return !toasts.isEmpty(); })) << c.err;
    EXPECT_EQ(toasts.back(), LanguageManager::instance().getText(c.text)) << c.err;
  }
  // A lock by the host stops this (non-host) user's share; subCmd 2 is ignored.
  MeetingUserCache::instance().setSharing("me", true);
  auto setting = [](int subCmd, int status) {
    Json::Value data;
    data["subCmd"] = subCmd;
    data["status"] = status;
    auto* parser = new ParserHostChangeSetting();
    parser->parse(data);
    return parser;
  };
  bool flushed = false;
  // The ignored setting goes first, while no share request is recorded yet; the marker shows that
  // it was handled before the list is found empty.
  fromWorker([&] {
    worker->onSignal(setting(2, 2), 515);
    UIExecutor::runOnUiThread([&flushed] { flushed = true; });
  });
  ASSERT_TRUE(pumpUntil([&] { return flushed; }));
  EXPECT_TRUE(events.shares.empty());
  fromWorker([&] { worker->onSignal(setting(1, 2), 515); });
  ASSERT_TRUE(pumpUntil([this] { return !events.shares.empty(); }));
  // The value false asks the meeting logic to stop sharing, and the cached share of this user is
  // cleared along with it.
  EXPECT_FALSE(events.shares.back());
  EXPECT_TRUE(YInfoCache::instance().shareScreenFlag());
  EXPECT_FALSE(MeetingUserCache::instance().isSharing("me"));
}

}  // namespace
}  // namespace kestro_native
