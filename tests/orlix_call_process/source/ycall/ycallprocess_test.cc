// The root controller in-process, over the fake chat client's real FIFOs, with the fake engine
// peers and a recording UI manager: readiness gating, routing to the sessions (seen in the
// application log and on the pipe) and the arbitration between the two sessions.
#include "orlix_call_process/source/ycall/ycallprocess.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/yipc/ycrytomessage.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/fake_engine/fake_peer.h"
#include "tests/support/fake_ui/recording_ui_manager.h"

namespace {

using namespace rora_call;
using testing_support::ChatReader;
using testing_support::ProcessMessage;

// A UI manager whose window reports that it has hidden, a moment after hideCall, from a thread
// of its own (as the GUI thread would), while `reportHidden` is set.
class HidingUiManager : public testing_support::RecordingUiManager {
 public:
  // Set by build() to call OnFinishedHide on root_, and run from the threads that hideCall starts.
  // Those threads must therefore be joined while root_ still exists, which is why TearDown joins
  // before it releases the root.
  std::function<void()> onHidden;
  // False by default, so a window that was told to hide stays unreported and its session stays in
  // the closing state. Several tests rely on that and call OnFinishedHide themselves. It is atomic
  // because the test thread sets it while hideCall may be running on another thread.
  std::atomic<bool> reportHidden{false};

  // Runs where the prompt is shown, before the session's make-call request returns (as the
  // windows' thread may, ahead of the session).
  std::function<void(int)> onAskCallType;
  // The base class records the call before the hook runs, so a hook or a test that looks at the
  // recorded calls already finds this one. The hook runs on the caller's thread, and the caller
  // goes no further until it returns.
  void showAskCallTypeDialog(int type) override {
    RecordingUiManager::showAskCallTypeDialog(type);
    if (onAskCallType) onAskCallType(type);
  }

  // Runs where the session tells the windows to close its pre-call dialogs.
  std::function<void()> onClosePrecallDialogs;
  // The hook runs synchronously here, which lets a test hold the closing thread inside this call
  // while a second thread reports the dialog's close. The replaced-check and replaced-prompt tests
  // depend on it.
  void closePrecallDialogs() override {
    RecordingUiManager::closePrecallDialogs();
    if (onClosePrecallDialogs) onClosePrecallDialogs();
  }

  // Reports the hide from a new thread 20 ms later, so onHidden does not run inside the hideCall
  // that caused it. With reportHidden false or no onHidden set, the call is only recorded.
  void hideCall() override {
    RecordingUiManager::hideCall();
    if (!reportHidden || !onHidden) return;
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads_.emplace_back([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      onHidden();
    });
  }
  // Takes the whole list out under the lock and joins outside it. A thread being joined runs
  // onHidden, which may lead to another hideCall that needs the same mutex, so joining with the
  // lock held could deadlock.
  void joinAll() {
    std::list<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::mutex threadsMutex_;
  std::list<std::thread> threads_;
};

// A template because it serves both the one-to-one and the group fake peer, needing only a
// setDevices with the same three lists. It gives one microphone, one speaker and one camera, so no
// device counts as missing. Tests that emptied a list call it again to put the devices back.
template <class Peer>
void addDevices(Peer& peer) {
  peer.setDevices({rora::GenericAudioDevice::create(0, "Mic", "mic-0")},
                  {rora::GenericAudioDevice::create(0, "Speaker", "spk-0")},
                  {rora::makeVideoDevice("cam-0", "Camera")});
}

// A test calls build(), usually initAndWait(), and then drives the root in one of two ways: by
// calling its handlers directly on the test thread, or by writing JSON through chat_, which the
// link delivers on its own thread. Results are read from the pipe with reader_, from the recorded
// calls in ui_, peer_ and groupPeer_, and from the call log.
class YCallProcessTest : public ::testing::Test {
 protected:
  // Short enough that waiting for the hold costs each test little, and long enough for two calls
  // made one after the other to fall into the same hold, as the tie test needs.
  static constexpr int kHoldMs = 80;

  // Puts the key and IV that chat_ was built with into the environment as hex. This has to come
  // before build(), so that the values are there when the root is constructed.
  void SetUp() override {
    const PipeCipherSettings s = testsupport::FakeChatClient::testSettings();
    setenv("ORLIX_PIPE_KEY", YCrytoMessage::toHex(s.key).c_str(), 1);
    setenv("ORLIX_PIPE_IV", YCrytoMessage::toHex(s.iv).c_str(), 1);
    ASSERT_TRUE(chat_.ok());
  }
  // The order matters. Hide reports are turned off and joined while root_ exists, because they
  // call into it, and only then is the root released. The log is closed after that, since the root
  // may log until it is gone, and its files are removed last. The log and its level are shared by
  // the whole test process, so the level goes back to 2. ui_ is null in a test that never called
  // build().
  void TearDown() override {
    if (ui_) ui_->reportHidden = false;
    if (ui_) ui_->joinAll();
    root_.reset();
    if (ui_) ui_->joinAll();
    YCallLog::getInstance()->close();
    unlink((chat_.folder() + "/voip.log").c_str());
    unlink((chat_.folder() + "/voip.old.log").c_str());
    setCallLogLevel(2);
  }

  // Builds the root with fake engines and the recording UI, then reads its first message. The
  // short waits set here keep the tests quick. Pass connect as false only if another thread
  // connects the chat client, because the "native-ready" message is still expected at the end.
  void build(int holdMs = kHoldMs, bool connect = true, int hideWaitMs = 10) {
    YCallProcessOptions options;
    options.holdMs = holdMs;
    options.oneToOne.hideWaitMs = hideWaitMs;
    // Read only here, so a test has to set endWaitMs_ before it calls build(). At 0 the option
    // keeps its own default.
    if (endWaitMs_ > 0) options.oneToOne.endWaitMs = endWaitMs_;
    // The factory keeps the peer it hands out in peer_, so the test changes devices and reads
    // calls on the very object the session uses. peer_ is null until the factory has run. The
    // group factory below works the same way with groupPeer_.
    options.oneToOne.peerFactory = [this]() -> std::shared_ptr<PeerInterface> {
      peer_ = std::make_shared<testing_support::FakePeer>();
      addDevices(*peer_);
      return peer_;
    };
    options.groupPeerFactory = [this]() -> std::shared_ptr<GroupPeerInterface> {
      groupPeer_ = std::make_shared<testing_support::FakeGroupCallPeer>();
      addDevices(*groupPeer_);
      return groupPeer_;
    };
    options.group.stillShowingPauseMs = 10;
    options.setPacketCaptureFolder = [this](const std::string& folder) {
      std::lock_guard<std::mutex> lock(captureMutex_);
      captureFolders_.push_back(folder);
    };
    ui_ = std::make_shared<HidingUiManager>();
    // Hands out the ui_ made on the line above, so ui_ has to exist before the root is
    // constructed. The event callback is ignored: the tests play the windows' part by calling the
    // root's Ui methods directly.
    options.makeUiManager = [this](YUiEventCallback*) { return ui_; };
    root_ = std::make_unique<YCallProcess>(chat_.pipePair(), options);
    // Looks root_ up when the report runs, not now, and can only be set once the root has been
    // built. Without it hideCall would start no report threads even with reportHidden set.
    ui_->onHidden = [this] { root_->OnFinishedHide(); };
    ASSERT_TRUE(root_->isReady());
    if (connect) {
      ASSERT_TRUE(chat_.connect(3000));
    }
    // Takes "native-ready" off the reader. Later checks that nothing was sent, or that a given
    // message comes next, would otherwise trip over it.
    auto first = reader_.next();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->command, "native-ready");
  }

  // Returns a copy made under the lock, because the root may call the capture callback from a
  // thread other than the test's.
  std::vector<std::string> captureFolders() {
    std::lock_guard<std::mutex> lock(captureMutex_);
    return captureFolders_;
  }
  std::mutex captureMutex_;
  std::vector<std::string> captureFolders_;  // what the root told the engine, in order

  // The log goes to the chat client's folder, which is where log() reads it and TearDown removes
  // it. User 50 is the local user, and the calls made by incoming() and groupIncoming() are
  // addressed to that number.
  std::shared_ptr<YInitInfo> initInfo(int previewIncall = 1, int previewOutgoing = 1) {
    auto info = std::make_shared<YInitInfo>();
    info->roraLogPath = chat_.folder();
    info->local = std::make_shared<YCallUserInfo>();
    info->local->userId = 50;
    info->local->id = "n50";
    info->enablePreviewDeviceIncall = previewIncall;
    info->enablePreviewDeviceOutgoing = previewOutgoing;
    return info;
  }
  // "init", then the end of its hold.
  void initAndWait(int previewIncall = 1, int previewOutgoing = 1) {
    // onInit starts the hold and isReady() turns true when it ends. A test that skipped the wait
    // would find incoming calls held and ringing or answer signals dropped, as the gated-signals
    // test shows.
    root_->onInit(initInfo(previewIncall, previewOutgoing));
    ASSERT_TRUE(waitUntil([&] { return root_->pending().isReady(); }));
  }
  // Checks the condition before the deadline, so one that is already true succeeds at once,
  // whatever the limit. It then polls every 2 ms and returns false once ms has passed. The steady
  // clock keeps the limit independent of changes to the system time.
  static bool waitUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::string log() const { return testing_support::readCallLog(chat_.folder()); }
  // Searches the whole log on every call, so a line written earlier in the same test still
  // matches. A check that something was not logged must come before the step that logs it.
  bool logged(const std::string& piece) const { return log().find(piece) != std::string::npos; }

  // Caller 77 rings local user 50. The session id follows from the call id, so incoming(7) has
  // sessId "s7". The default ts of 100 is the same as in groupIncoming(), so two calls made with
  // the defaults tie on time.
  static std::shared_ptr<YIncomingCallInfo> incoming(int id, int64_t ts = 100, const std::string& inCallStatus = "a") {
    auto info = std::make_shared<YIncomingCallInfo>();
    info->id = id;
    info->ts = ts;
    info->uidFrom = 77;
    info->uidTo = 50;
    info->uidN = "n77";
    info->sessId = "s" + std::to_string(id);
    info->inCallStatus = inCallStatus;
    return info;
  }
  // The group counterpart of incoming(), with 77 as host and sender and 50 as receiver. For
  // example groupIncoming(40) has session "g40", and the cancel that ends it carries id 40 and
  // hostCall 77.
  static std::shared_ptr<YGroupIncomingCallInfo> groupIncoming(int id, int64_t ts = 100) {
    auto info = std::make_shared<YGroupIncomingCallInfo>();
    info->id = id;
    info->ts = ts;
    info->hostCall = 77;
    info->fromId = 77;
    info->receiverId = 50;
    info->session = "g" + std::to_string(id);
    info->inCallStatus = "a";
    return info;
  }
  // An incoming call that rings and is cancelled: its window is left closing.
  void ringThenCancel(int callId) {
    // Leaves the one-to-one session in the closing state, which needs reportHidden to be false: a
    // reported hide would take the session on to idle. The drain and the clear at the end mean
    // that the caller counts only the messages and window calls that come after this point.
    root_->onIncomingCall(incoming(callId));
    ASSERT_EQ(rings(300), std::vector<int>{callId});
    auto cancel = std::make_shared<YCancelInfo>();
    cancel->callId = callId;
    root_->onCancel(cancel);
    ASSERT_TRUE(waitUntil([&] { return root_->oneToOneSession()->getCallState() == YCallProcess::kStateClosing; }));
    reader_.drain(100);
    ui_->clear();
  }
  // Collects the call ids of the 407 signals that arrive within ms. Everything else it drains is
  // dropped, so a test that also wants a callState has to read that first. Repeats are kept, so a
  // result equal to {7} shows that call 7 rang once and that no other call rang.
  std::vector<int> rings(int ms) {
    std::vector<int> ids;
    for (const auto& m : reader_.drain(ms))
      if (m.type == "sendSignal" && m.command == "407") ids.push_back(m.data["callId"].asInt());
    return ids;
  }

  // Members are destroyed in reverse order, so the root goes first, then the peers and the UI,
  // then the reader and last the chat client whose pipes the others use. reader_ is built from
  // chat_ and has to stay below it.
  testsupport::FakeChatClient chat_{testsupport::FakeChatClient::testSettings()};
  ChatReader reader_{chat_};
  std::shared_ptr<HidingUiManager> ui_;
  std::shared_ptr<testing_support::FakePeer> peer_;
  std::shared_ptr<testing_support::FakeGroupCallPeer> groupPeer_;
  std::unique_ptr<YCallProcess> root_;
  int endWaitMs_ = 0;  // the one-to-one engine's end limit; 0: the default
};

// ---------------------------------------------------------------- routing

TEST_F(YCallProcessTest, EachChatClientSignalReachesItsSession) {
  build();
  // The hold must be over, or the gated signals in the table would be dropped and never reach a
  // session.
  initAndWait();
  struct Case {
    const char* op;
    std::function<void(YCallProcess&)> call;
    const char* marker;  // the session's first log line for it
  };
  // Each case passes a default-made info, so what is tested is the routing and not the handling of
  // a real call. No call is started, because an active one-to-one call would keep group signals
  // from the group session. The markers must differ from each other, since an earlier match stays
  // in the log.
  const Case cases[] = {
      {"401", [](YCallProcess& r) { r.onRequestCallResponse(std::make_shared<YRequestCallResponseInfo>()); },
       "[SIG]receive 401 resp"},
      {"416", [](YCallProcess& r) { r.onYRtpResponse(); }, "[SIG]receive 416 resp"},
      {"ring", [](YCallProcess& r) { r.onRinging(std::make_shared<YRingingInfo>()); }, "[SIG]receive ring"},
      {"answer", [](YCallProcess& r) { r.onAnswer(std::make_shared<YAnswerInfo>()); }, "[SIG]receive answer"},
      {"answer_ack", [](YCallProcess& r) { r.onAnswerAck(std::make_shared<YAnswerAckInfo>()); }, "[SIG]recvAnsAck"},
      {"cancel", [](YCallProcess& r) { r.onCancel(std::make_shared<YCancelInfo>()); }, "[SIG]recvCancel"},
      {"end_call", [](YCallProcess& r) { r.onEndCall(std::make_shared<YEndCallInfo>()); }, "[SIG]recvEndCall"},
      {"listDevice", [](YCallProcess& r) { r.cmdGetListDevice(); }, "recvGetListDevice"},
      {"updateLang", [](YCallProcess& r) { r.recvUpdateLang("en"); }, "recvUpdateLang, en"},
      {"12433", [](YCallProcess& r) { r.onGroupCallResponse(std::make_shared<YGroupReqCallRespInfo>()); },
       "[SIG]recv req gr call resp"},
      {"12434",
       [](YCallProcess& r) { r.onGroupCreateCallResponse(std::make_shared<YGroupReqCreateCallRespInfo>()); },
       "receiveCreateCallResponse"},
      {"group_ring_ring", [](YCallProcess& r) { r.OnReceiveGroupRingRing(std::make_shared<YGroupRingingInfo>()); },
       "[SIG]recv ring group"},
      {"group_answer", [](YCallProcess& r) { r.OnReceiveGroupAnswer(std::make_shared<YGroupAnswerInfo>()); },
       "[SIG]recv answ gr"},
      {"group_cancel", [](YCallProcess& r) { r.OnReceiveGroupCancel(std::make_shared<YGroupCancelInfo>()); },
       "[SIG]recv cncl gr"},
      {"group_end_call", [](YCallProcess& r) { r.OnReceiveGroupEndcall(std::make_shared<YGroupEndCallInfo>()); },
       "[SIG]recv end gr"},
      {"group_add_user", [](YCallProcess& r) { r.OnReceiveAddUsersInfo(std::make_shared<YGroupAddUsersInfo>()); },
       "[SIG]recv add user gr"},
      {"addUser", [](YCallProcess& r) { r.OnReceiveResponseAddUser(std::make_shared<YGroupAddUserInternal>()); },
       "receiveAddUser"},
      {"12436",
       [](YCallProcess& r) { r.OnReceiveResponseAnswerCall(std::make_shared<YGroupResponseAnswerInfo>()); },
       "[SIG]recv resp ans"},
      {"12439",
       [](YCallProcess& r) { r.OnReceiveResponseRingring(std::make_shared<YGroupResponseRingringInfo>()); },
       "[SIG]recv resp ring"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    c.call(*root_);
    // Checked without waiting: the handler runs on this thread and the session writes its line
    // before the handler returns.
    EXPECT_TRUE(logged(c.marker)) << log();
  }
}

TEST_F(YCallProcessTest, GatedSignalsAreDroppedDuringTheHold) {
  build(60000);  // the hold does not end during the test
  // Called directly, because initAndWait() would wait for the end of the hold and fail after its 3
  // seconds.
  root_->onInit(initInfo());
  struct Case {
    const char* op;
    std::function<void(YCallProcess&)> call;
    const char* marker;
  };
  const Case cases[] = {
      {"ring", [](YCallProcess& r) { r.onRinging(std::make_shared<YRingingInfo>()); }, "[SIG]receive ring"},
      {"answer_ack", [](YCallProcess& r) { r.onAnswerAck(std::make_shared<YAnswerAckInfo>()); }, "[SIG]recvAnsAck"},
      {"group_ring_ring", [](YCallProcess& r) { r.OnReceiveGroupRingRing(std::make_shared<YGroupRingingInfo>()); },
       "[SIG]recv ring group"},
      {"group_answer", [](YCallProcess& r) { r.OnReceiveGroupAnswer(std::make_shared<YGroupAnswerInfo>()); },
       "[SIG]recv answ gr"},
      {"answer", [](YCallProcess& r) { r.onAnswer(std::make_shared<YAnswerInfo>()); }, "[SIG]receive answer"},
      {"cancel", [](YCallProcess& r) { r.onCancel(std::make_shared<YCancelInfo>()); }, "[SIG]recvCancel"},
      {"incoming", [](YCallProcess& r) { r.onIncomingCall(incoming(5)); }, "[SIG]recvIncomCall"},
      {"group incoming", [](YCallProcess& r) { r.OnReceiveIncomingGroupCall(groupIncoming(6)); },
       "[SIG]recvIncomGr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    c.call(*root_);
    EXPECT_FALSE(logged(c.marker)) << log();
  }
  // Six of the eight cases are signals about a call and are dropped for good. The two incoming
  // calls, 5 and 6, are kept for the end of the hold, which gives 2. Nothing may go out on the
  // pipe for either kind yet.
  EXPECT_EQ(root_->pending().heldCount(), 2u);
  EXPECT_TRUE(reader_.drain(100).empty()) << reader_.describe();
}

TEST_F(YCallProcessTest, GroupSignalsAreDroppedWhileAOneToOneCallIsActive) {
  build();
  initAndWait();
  root_->onIncomingCall(incoming(7));
  ASSERT_EQ(rings(300), std::vector<int>{7});
  // The drops below depend on this: with the one-to-one session idle the same group signals would
  // be passed on, as the routing test shows.
  ASSERT_NE(root_->oneToOneSession()->getCallState(), 0);
  root_->OnReceiveGroupRingRing(std::make_shared<YGroupRingingInfo>());
  root_->OnReceiveGroupAnswer(std::make_shared<YGroupAnswerInfo>());
  root_->OnReceiveGroupCancel(std::make_shared<YGroupCancelInfo>());
  root_->OnReceiveGroupEndcall(std::make_shared<YGroupEndCallInfo>());
  // The ping and the broadcast have no marker in the check below. They are sent to show that they
  // too can arrive during a one-to-one call without disturbing the test.
  root_->OnReceiveResponsePing(std::make_shared<YGroupResponsePing>());
  root_->OnReceiveBroadcast(std::make_shared<YGroupBroadcast>());
  for (const char* marker : {"[SIG]recv ring group", "[SIG]recv answ gr", "[SIG]recv cncl gr", "[SIG]recv end gr"})
    EXPECT_FALSE(logged(marker)) << marker;
  // "updateLocal" still reaches the group session.
  auto local = std::make_shared<YCallUserInfo>();
  local->userId = 50;
  local->name = "New name";
  // Removes the calls recorded while the call rang, so the wait below can be met only by the
  // update that follows.
  ui_->clear();
  root_->onUpdateLocal(local);
  EXPECT_TRUE(ui_->waitFor("updateLocalUserInfo"));
}

// ---------------------------------------------------------------- requests the root answers

TEST_F(YCallProcessTest, HideByeAndEndCallWithoutACall) {
  build();
  root_->cmdHide();
  // Waiting for the answer to "hide" also takes it off the reader, which the later check for an
  // empty pipe after cmdEndCall needs.
  auto hide = reader_.waitFor("response", "hide");
  ASSERT_TRUE(hide);
  EXPECT_EQ(hide->data["error"].asInt(), 0);
  EXPECT_EQ(hide->data["extendData"].asString(), "");
  EXPECT_TRUE(ui_->waitFor("hideCall"));
  root_->cmdEndCall();
  EXPECT_TRUE(reader_.drain(150).empty()) << "no call, no answer";
  root_->cmdExit();
  EXPECT_TRUE(ui_->waitFor("quit"));
}

// Uses a chat client, reader and root of its own and never calls build(). The root is built with
// default options apart from the UI manager, so no fake engine is involved. What it opens it also
// closes and removes, because TearDown only removes the log files in chat_'s folder.
TEST_F(YCallProcessTest, MakeCallBeforeInitAsksToBeEnded) {
  // No "init" has come, so the log is opened by hand.
  testsupport::FakeChatClient chat(testsupport::FakeChatClient::testSettings());
  ChatReader reader(chat);
  YCallLog::getInstance()->open(chat.folder());
  setCallLogLevel(3);
  YCallProcessOptions options;
  options.makeUiManager = [](YUiEventCallback*) { return std::make_shared<testing_support::RecordingUiManager>(); };
  auto root = std::make_unique<YCallProcess>(chat.pipePair(), options);
  ASSERT_TRUE(chat.connect(3000));
  ASSERT_TRUE(reader.waitFor("update", "native-ready"));
  auto info = std::make_shared<YMakeCallInfo>();
  info->type = 1;
  root->cmdMakeCall(info);
  auto show = reader.waitFor("response", "show");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->data["error"].asInt(), -11);
  // Read with next() and not waitFor(), so the test fails if anything comes between the refusal
  // and "killMe".
  auto kill = reader.next();
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->command, "killMe");
  EXPECT_EQ(kill->data["reason"].asInt(), 0);
  const std::string text = testing_support::readCallLog(chat.folder());
  EXPECT_NE(text.find("makeCallResponse, -11"), std::string::npos);
  EXPECT_EQ(text.find("cmd makeCall done"), std::string::npos);
  // The root is released before the log is closed, since it may still write to the log until then.
  root.reset();
  YCallLog::getInstance()->close();
  unlink((chat.folder() + "/voip.log").c_str());
}

TEST_F(YCallProcessTest, OneToOneMakeCallWhileAGroupCallRunsIsRefused) {
  build();
  initAndWait();
  ASSERT_EQ(root_->groupSession()->getCallState(), 0);
  root_->OnReceiveIncomingGroupCall(groupIncoming(21));
  ASSERT_TRUE(waitUntil([&] { return root_->groupSession()->getCallState() != 0; }));
  reader_.drain(100);
  auto info = std::make_shared<YMakeCallInfo>(std::make_shared<YCallUserInfo>(), 1);
  root_->cmdMakeCall(info);
  auto show = reader_.waitFor("response", "show");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->data["error"].asInt(), -7);
  // The refusal must be the only effect: a callState sent now would tell the chat client of a
  // change although the group call goes on as before.
  for (const auto& m : reader_.drain(150)) EXPECT_NE(m.command, "callState") << m.text;
}

// A "makeCall" asking for the device check first, while a group call runs: the check would take
// the call's window and, once closed, set the group call idle. It is refused like a make-call
// request during that call, and the group call stays reachable.
TEST_F(YCallProcessTest, ADeviceCheckRequestDuringAGroupCallLeavesThatCallAlone) {
  build();
  initAndWait();
  root_->OnReceiveIncomingGroupCall(groupIncoming(22));
  ASSERT_TRUE(waitUntil([&] { return root_->groupSession()->getCallState() != 0; }));
  const int groupState = root_->groupSession()->getCallState();
  reader_.drain(100);
  ui_->clear();
  // Sent through the pipe, so the parsing of isFirstCall and the choice between a device check and
  // a call are covered as well.
  ASSERT_TRUE(chat_.sendMessage(R"({"type":"request","command":"makeCall","data":{"isFirstCall":true,"type":3}})"));
  auto show = reader_.waitFor("response", "show");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->data["error"].asInt(), -7);
  EXPECT_EQ(ui_->count("showSettingMenu"), 0u);
  EXPECT_EQ(ui_->count("updateCallType"), 0u) << "the windows stay with the group call";
  EXPECT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStateIdle);
  // The windows may still send this close even though no check was opened. It must find nothing to
  // end, so the state noted before the request has to be unchanged afterwards.
  root_->UiClosePrecallSettingEvent(false);
  EXPECT_EQ(root_->groupSession()->getCallState(), groupState);
  for (const auto& m : reader_.drain(150)) EXPECT_NE(m.command, "callState") << m.text;
}

TEST_F(YCallProcessTest, ActionCodesLeaveOnlyDuringACall) {
  build();
  initAndWait();
  // With both sessions idle the two codes produce nothing on the pipe. The same codes are sent
  // again once call 8 rings, so the only difference between the halves is the active call.
  root_->sendAction(11);
  root_->sendActionLog(12);
  EXPECT_TRUE(reader_.drain(150).empty());
  root_->onIncomingCall(incoming(8));
  ASSERT_EQ(rings(300), std::vector<int>{8});
  root_->sendAction(11);
  root_->sendActionLog(12);
  auto action = reader_.waitFor("request", "action");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->data["id"].asInt(), 11);
  auto actionLog = reader_.waitFor("request", "actionLog");
  ASSERT_TRUE(actionLog);
  EXPECT_EQ(actionLog->data["id"].asInt(), 12);
}

TEST_F(YCallProcessTest, TheSettingPopupFollowsTheInCallPreviewFlag) {
  build();
  initAndWait(/*previewIncall=*/0);
  root_->onIncomingCall(incoming(9));
  ASSERT_EQ(rings(300), std::vector<int>{9});
  // With the in-call preview flag at 0, an event with argument 0 leaves no line while argument 1
  // does. The negative check has to come first, because the line stays in the log once it has been
  // written.
  root_->UiShowSettingEvent(0);
  EXPECT_FALSE(logged("UiShowSettingEvent"));
  root_->UiShowSettingEvent(1);
  EXPECT_TRUE(waitUntil([&] { return logged("UiShowSettingEvent"); }));
}

// The missing-device prompt of a call request reports its close with proceed false, whether the
// user opened the help page or dismissed it: the session is freed and no device check reopens.
TEST_F(YCallProcessTest, AClosedMissingDevicePromptFreesTheSessionWithoutACheck) {
  struct Case {
    int callType;
    bool microphone;  // else the speaker is the missing device
    const char* prompt;
  };
  // The number in the prompt tells which device is missing: 3 with an empty microphone list, 5
  // with an empty speaker list. The call type does not change it, as the first two cases show. The
  // third has a microphone and no speaker, so 5 is expected.
  const Case cases[] = {
      {1, false, "showAskCallTypeDialog 3"},
      {3, false, "showAskCallTypeDialog 3"},
      {1, true, "showAskCallTypeDialog 5"},
  };
  build();
  initAndWait(1, /*previewOutgoing=*/1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt + std::to_string(c.callType));
    std::vector<rora::AudioDevicePtr> mics, speakers;
    if (c.microphone)
      mics.push_back(rora::GenericAudioDevice::create(0, "Mic", "mic-0"));
    else
      speakers.push_back(rora::GenericAudioDevice::create(0, "Speaker", "spk-0"));
    // Replaced for each case before the request is made. The camera is always present, so a call
    // of type 3 is refused for the audio device alone.
    peer_->setDevices(mics, speakers, {rora::makeVideoDevice("cam-0", "Camera")});
    reader_.drain(50);
    ui_->clear();
    root_->cmdMakeCall(std::make_shared<YMakeCallInfo>(std::make_shared<YCallUserInfo>(), c.callType));
    auto show = reader_.waitFor("response", "show");
    ASSERT_TRUE(show);
    EXPECT_EQ(show->data["error"].asInt(), -10);
    EXPECT_EQ(ui_->callsStartingWith("showAskCallTypeDialog"), std::vector<std::string>{c.prompt});
    ASSERT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStatePrecall);
    reader_.drain(50);
    root_->UiPrecallDialogClosedEvent(false);  // what the prompt sends on accept and on reject
    EXPECT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStateIdle);
    auto state = reader_.waitFor("update", "callState");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->data["state"].asString(), "free");
    // waitFor above has already taken the first "free", so any callState left here would be a
    // second report of the same close.
    for (const auto& m : reader_.drain(100)) EXPECT_NE(m.command, "callState") << "a second state: " << m.text;
    EXPECT_EQ(ui_->count("showSettingMenu"), 0u);
  }
}

// The missing-device prompt reports that it was shown (action log 1150109 for a microphone,
// 1150103 for a speaker) as soon as it appears, for a one-to-one and a group call alike.
TEST_F(YCallProcessTest, TheMissingDevicePromptsShownActionLogReachesTheChatClient) {
  build();
  initAndWait(1, /*previewOutgoing=*/1);
  // Runs inside showAskCallTypeDialog, before cmdMakeCall has returned. An action log sent with no
  // call active is dropped, so this one arrives only if the session already counts as busy when it
  // shows the prompt. Type 3, the missing microphone, gives 1150109.
  ui_->onAskCallType = [this](int type) { root_->sendActionLog(type == 3 ? 1150109 : 1150103); };
  // Type 1 goes to the one-to-one session and type 5 to the group session, so the microphone is
  // taken away from the matching engine. In both rounds only the speaker is left.
  for (int callType : {1, 5}) {
    SCOPED_TRACE(callType);
    std::vector<rora::AudioDevicePtr> none;
    if (callType == 1) peer_->setDevices(none, {rora::GenericAudioDevice::create(0, "Speaker", "spk-0")}, {});
    if (callType == 5) groupPeer_->setDevices(none, {rora::GenericAudioDevice::create(0, "Speaker", "spk-0")}, {});
    reader_.drain(50);
    root_->cmdMakeCall(std::make_shared<YMakeCallInfo>(std::make_shared<YCallUserInfo>(), callType));
    auto log = reader_.waitFor("request", "actionLog");
    ASSERT_TRUE(log) << "the prompt's shown action log was dropped";
    EXPECT_EQ(log->data["id"].asInt(), 1150109);
    root_->UiPrecallDialogClosedEvent(false);
    // The next round must start with both sessions idle, because a request made while the other
    // session is still busy can be refused and would then show no prompt.
    ASSERT_TRUE(waitUntil([&] {
      return root_->oneToOneSession()->getCallState() == 0 && root_->groupSession()->getCallState() == 0;
    }));
  }
}

// The windows close the device check on their own thread: an engine that does not end the check
// holds them only up to the end limit, and the check is closed all the same.
TEST_F(YCallProcessTest, ClosingTheDeviceCheckWaitsForAStuckEngineOnlyUpToTheEndLimit) {
  // Has to be set before build(), which copies it into the options. The log line checked at the
  // end names the same 100 ms.
  endWaitMs_ = 100;
  build();
  initAndWait();
  auto request = std::make_shared<YMakeCallInfo>();
  request->type = 3;
  root_->cmdCheckDevice(request, true);
  ASSERT_TRUE(waitUntil([&] { return ui_->count("showSettingMenu") == 1; }));
  reader_.drain(100);
  peer_->hold();
  // Closed from another thread, as the windows would do it, so that this thread can measure the
  // wait and release the engine afterwards.
  auto closed = std::async(std::launch::async, [&] { root_->UiClosePrecallSettingEvent(false); });
  // Five seconds is far above the 100 ms limit, so a slow machine still passes, while a close that
  // waits for the held engine without a limit is caught.
  const bool returned = closed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Released before closed.wait(). If the close did wait for the engine without a limit, the test
  // would otherwise hang here instead of failing.
  peer_->release();
  closed.wait();
  EXPECT_TRUE(returned) << "the windows' thread waited for the engine without a limit";
  // Polled, because the close returned without waiting for this call: it can reach the engine only
  // after the release.
  EXPECT_TRUE(waitUntil([&] {
    const auto calls = peer_->calls();
    return std::find(calls.begin(), calls.end(), "finishCheckDevicePrecall") != calls.end();
  })) << "the late end of the check still reaches the engine";
  EXPECT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStateIdle);
  auto state = reader_.waitFor("update", "callState");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data["state"].asString(), "free");
  EXPECT_TRUE(logged("PW, finishCheckDevicePrecall not done in 100 ms"));
}

// A group call request's missing-device prompt closes as the prompt reports it (proceed false on
// both buttons): the group session is freed, so the chat client's "endCall" finds no call to end.
TEST_F(YCallProcessTest, AClosedGroupMissingDevicePromptFreesTheGroupSession) {
  build();
  initAndWait(1, /*previewOutgoing=*/1);
  // Only the group engine loses its microphone. The one-to-one engine keeps its devices, so the
  // prompt below comes from the group request.
  groupPeer_->setDevices({}, {rora::GenericAudioDevice::create(0, "Speaker", "spk-0")}, {});
  ASSERT_TRUE(chat_.sendMessage(
      R"({"type":"request","command":"makeCall","data":{"type":5,"groupInfo":{"name":"Team","id":"g1","maxUsers":9},)"
      R"("partner":[{"id":"n201","name":"U201"}]}})"));
  auto show = reader_.waitFor("response", "show");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->data["error"].asInt(), -10);
  ASSERT_EQ(ui_->callsStartingWith("showAskCallTypeDialog"), std::vector<std::string>{"showAskCallTypeDialog 3"});
  ASSERT_EQ(root_->groupSession()->getCallState(), YCallProcess::kStatePrecall);
  reader_.drain(50);
  root_->UiPrecallDialogClosedEvent(false);
  EXPECT_EQ(root_->groupSession()->getCallState(), YCallProcess::kStateIdle);
  EXPECT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStateIdle);
  ASSERT_TRUE(chat_.sendMessage(R"({"type":"request","command":"endCall","data":{}})"));
  for (const auto& m : reader_.drain(300)) EXPECT_NE(m.command, "endCall") << m.text;
  EXPECT_EQ(ui_->count("showSettingMenu"), 0u);
}

// A prompt's close that comes after a group call has replaced the prompt (the user's click met the
// incoming call) leaves that call alone.
TEST_F(YCallProcessTest, ALateMissingDevicePromptCloseLeavesARingingGroupCallAlone) {
  build();
  initAndWait();
  root_->OnReceiveIncomingGroupCall(groupIncoming(23));
  ASSERT_TRUE(waitUntil([&] { return root_->groupSession()->getCallState() != YCallProcess::kStateIdle; }));
  // Noted before the late close and compared after it, so the test does not depend on which of the
  // busy states a ringing group call has.
  const int ringing = root_->groupSession()->getCallState();
  root_->UiPrecallDialogClosedEvent(false);
  EXPECT_EQ(root_->groupSession()->getCallState(), ringing);
}

// A call that replaces an open device check closes the check's dialog; the windows report that
// close (proceed false) while the pipe thread goes on with the new call. The new call keeps its
// state, the chat client hears no "free", and the engine ends the check once.
struct ReplacedCheckCase {
  const char* name;
  std::string message;
  bool group;  // the new call is the group session's
};

// Used by googletest to print the parameter of a failing case. It shows the short name in place of
// the raw contents of the struct.
void PrintTo(const ReplacedCheckCase& c, std::ostream* os) { *os << c.name; }

class ReplacedCheckTest : public YCallProcessTest, public ::testing::WithParamInterface<ReplacedCheckCase> {};

TEST_P(ReplacedCheckTest, TheNewCallKeepsItsStateWhenTheCheckDialogCloses) {
  const ReplacedCheckCase& c = GetParam();
  build();
  initAndWait();
  ASSERT_TRUE(chat_.sendMessage(R"({"type":"request","command":"makeCall","data":{"isFirstCall":true,"type":3}})"));
  // Waits until the engine has been told "stopCapture 0", so that the check is under way in the
  // engine, and not just requested, when the new call replaces it.
  ASSERT_TRUE(waitUntil([&] {
    const auto calls = peer_->calls();
    return std::find(calls.begin(), calls.end(), "stopCapture 0") != calls.end();
  }));
  ASSERT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStatePrecall);
  reader_.drain(100);
  std::thread windows;
  std::atomic<int> closes{0};
  std::atomic<bool> reported{false}, told{false};
  ui_->onClosePrecallDialogs = [&] {
    // Only the first close starts a thread. A later one must not assign to windows again, because
    // assigning to a std::thread that is still joinable ends the program.
    if (closes++ > 0) return;
    // The windows' thread closes the dialog and reports it, while this thread waits a moment.
    windows = std::thread([&] {
      root_->UiClosePrecallSettingEvent(false);
      reported = true;
    });
    // The pipe thread is held here, inside the close, until the windows' report has been handled.
    // The limit of 2 seconds matters if that report has to wait for something the pipe thread
    // holds: the pipe thread then goes on and the test can still finish.
    waitUntil([&] { return reported.load(); }, 2000);
    told = true;
  };
  ASSERT_TRUE(chat_.sendMessage(c.message));
  auto session = [&] {
    return c.group ? root_->groupSession()->getCallState() : root_->oneToOneSession()->getCallState();
  };
  const bool closed = waitUntil([&] { return told.load(); }, 10000);
  // windows is started before told is set, so it may be joined once closed is true. The join has
  // to come before the test ends, because the thread refers to its local variables.
  if (closed) windows.join();
  // The hook captures the test's local variables by reference, so it is removed before they go out
  // of scope.
  ui_->onClosePrecallDialogs = nullptr;
  ASSERT_TRUE(closed) << "the check's dialog was not closed";
  ASSERT_TRUE(waitUntil([&] { return session() != YCallProcess::kStateIdle; }));
  std::vector<ProcessMessage> sent = reader_.drain(300);
  EXPECT_NE(session(), YCallProcess::kStateIdle) << "the new call was set idle";
  for (const auto& m : sent) {
    if (m.command == "callState") {
      EXPECT_NE(m.data["state"].asString(), "free") << m.text;
    }
  }
  const auto calls = peer_->calls();
  // Both the new call and the reported close could end the check. Exactly one of them may do so: 0
  // would leave the check running in the engine, and 2 would end it twice.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "finishCheckDevicePrecall"), 1);
  if (!c.group) {
    EXPECT_EQ(root_->groupSession()->getCallState(), YCallProcess::kStateIdle);
  }
}

// Adjacent string pieces join into one JSON message per case. The last argument turns the case
// name into the end of the test's name, so names must be unique and made of letters, digits and
// underscores. The first one gives
// Calls/ReplacedCheckTest.TheNewCallKeepsItsStateWhenTheCheckDialogCloses/groupMakeCall.
INSTANTIATE_TEST_SUITE_P(
    Calls, ReplacedCheckTest,
    ::testing::Values(
        ReplacedCheckCase{"groupMakeCall",
                          R"({"type":"request","command":"makeCall","data":{"type":6,)"
                          R"("groupInfo":{"name":"Team","id":"g1","maxUsers":9},)"
                          R"("partner":[{"id":"n201","name":"U201"}]}})",
                          true},
        ReplacedCheckCase{"oneToOneMakeCall",
                          R"({"type":"request","command":"makeCall","data":{"type":1,)"
                          R"("partners":[{"userId":77,"id":"n77","name":"Partner"}]}})",
                          false},
        ReplacedCheckCase{"incomingGroupCall",
                          R"({"type":"control","data":{"act":"group_request","inCallStatus":"a","data":{"id":31,)"
                          R"("hostCall":"77","fromId":"77","receiverId":"50","groupId":"9","interval":30,)"
                          R"("ts":100,"maxUsers":9,"callSetting":{"session":"G1"},"groupName":"Team",)"
                          R"("partnerInfo":[{"userId":77,"id":"n77","name":"Host"}]}}})",
                          true}),
    [](const ::testing::TestParamInfo<ReplacedCheckCase>& info) { return std::string(info.param.name); });

// A call that replaces an open missing-device prompt closes it; the user's click on the prompt was
// already on its way, and the windows report it (proceed false) while the pipe thread goes on with
// the new call: at the moment the prompt is told to close, or once the new call has started. The
// new call keeps its state and the chat client hears no "free".
struct ReplacedPromptCase {
  const char* name;
  bool groupPrompt;  // the prompt is the group session's call request's, else the one-to-one's
  std::string message;
  bool group;  // the new call is the group session's
};

void PrintTo(const ReplacedPromptCase& c, std::ostream* os) { *os << c.name; }

// The bool in the parameter selects when the click arrives: false while the prompt is being
// closed, true once the new call has started.
class ReplacedPromptTest : public YCallProcessTest,
                           public ::testing::WithParamInterface<std::tuple<ReplacedPromptCase, bool>> {};

TEST_P(ReplacedPromptTest, TheNewCallKeepsItsStateWhenThePromptsClickArrives) {
  const ReplacedPromptCase& c = std::get<0>(GetParam());
  const bool afterTheNewCallStarted = std::get<1>(GetParam());
  build();
  initAndWait(1, /*previewOutgoing=*/1);
  const std::vector<rora::AudioDevicePtr> noMicrophone;
  const std::vector<rora::AudioDevicePtr> speakers{rora::GenericAudioDevice::create(0, "Speaker", "spk-0")};
  // Only the engine of the session that should prompt loses its microphone. The request sent next
  // goes to that same session: type 5 for the group prompt, type 1 for the one-to-one prompt.
  if (c.groupPrompt)
    groupPeer_->setDevices(noMicrophone, speakers, {});
  else
    peer_->setDevices(noMicrophone, speakers, {});
  ASSERT_TRUE(chat_.sendMessage(
      c.groupPrompt ? R"({"type":"request","command":"makeCall","data":{"type":5,)"
                      R"("groupInfo":{"name":"Team","id":"g1","maxUsers":9},"partner":[{"id":"n201","name":"U201"}]}})"
                    : R"({"type":"request","command":"makeCall","data":{"type":1,)"
                      R"("partners":[{"userId":78,"id":"n78","name":"First"}]}})"));
  auto show = reader_.waitFor("response", "show");
  ASSERT_TRUE(show);
  ASSERT_EQ(show->data["error"].asInt(), -10);
  ASSERT_EQ(ui_->callsStartingWith("showAskCallTypeDialog"), std::vector<std::string>{"showAskCallTypeDialog 3"});
  // Watches the session that shows the prompt, while session() further down watches the one that
  // gets the new call. In the cases where a one-to-one call replaces a one-to-one prompt they are
  // the same session.
  auto prompted = [&] {
    return c.groupPrompt ? root_->groupSession()->getCallState() : root_->oneToOneSession()->getCallState();
  };
  ASSERT_EQ(prompted(), YCallProcess::kStatePrecall);
  // The microphone is back for the call that follows.
  addDevices(*peer_);
  addDevices(*groupPeer_);
  reader_.drain(100);
  auto session = [&] {
    return c.group ? root_->groupSession()->getCallState() : root_->oneToOneSession()->getCallState();
  };
  std::thread windows;
  std::atomic<int> closes{0};
  std::atomic<bool> reported{false}, told{false};
  ui_->onClosePrecallDialogs = [&] {
    if (closes++ > 0) return;
    // For the late click this thread waits until the new call has left both idle and precall.
    // Precall has to be excluded because the prompt's own session may still be in that state when
    // the wait begins.
    windows = std::thread([&] {
      if (afterTheNewCallStarted)
        waitUntil([&] { return session() != YCallProcess::kStateIdle && session() != YCallProcess::kStatePrecall; });
      root_->UiPrecallDialogClosedEvent(false);
      reported = true;
    });
    // Only the early click holds the pipe thread. For the late click it must go on at once, since
    // it is the thread that starts the new call the windows' thread is waiting for.
    if (!afterTheNewCallStarted) waitUntil([&] { return reported.load(); }, 2000);
    told = true;
  };
  ASSERT_TRUE(chat_.sendMessage(c.message));
  // Both flags are needed: with the late click, told is set first and the click is reported only
  // after the new call has started. Checking the messages on told alone would miss what the click
  // does.
  const bool closed = waitUntil([&] { return told.load() && reported.load(); }, 10000);
  // told is enough for the join, because the thread is started before told is set. It cannot wait
  // forever for the new call either, as its own wait ends after 3 seconds.
  if (told) windows.join();
  ui_->onClosePrecallDialogs = nullptr;
  ASSERT_TRUE(closed) << "the prompt was not closed";
  ASSERT_TRUE(waitUntil([&] { return session() != YCallProcess::kStateIdle; })) << "the new call was set idle";
  std::vector<ProcessMessage> sent = reader_.drain(300);
  EXPECT_NE(session(), YCallProcess::kStateIdle) << "the new call was set idle";
  // If prompt and new call share a session, precall would mean that the old prompt's state is
  // still in place and that the new call never took over.
  EXPECT_NE(session(), YCallProcess::kStatePrecall);
  for (const auto& m : sent) {
    if (m.command == "callState") {
      EXPECT_NE(m.data["state"].asString(), "free") << m.text;
    }
  }
  EXPECT_EQ(ui_->count("showSettingMenu"), 0u);
  // The session without the new call must end up idle. In the two groupPrompt cases that is the
  // one that had shown the prompt, so this also checks that replacing a prompt frees its session.
  if (c.group) {
    EXPECT_EQ(root_->oneToOneSession()->getCallState(), YCallProcess::kStateIdle);
  } else {
    EXPECT_EQ(root_->groupSession()->getCallState(), YCallProcess::kStateIdle);
  }
}

// Combine pairs each of the six cases with both click times, which makes twelve tests. The second
// value says whose prompt is replaced, the last one which session gets the new call.
INSTANTIATE_TEST_SUITE_P(
    Calls, ReplacedPromptTest,
    ::testing::Combine(::testing::Values(
        ReplacedPromptCase{"oneToOneMakeCall", false,
                           R"({"type":"request","command":"makeCall","data":{"type":1,)"
                           R"("partners":[{"userId":77,"id":"n77","name":"Partner"}]}})",
                           false},
        ReplacedPromptCase{"incomingOneToOneCall", false,
                           R"({"type":"control","data":{"act":"request","inCallStatus":"a","data":{"uidFrom":77,)"
                           R"("uidTo":50,"ts":100,"uidN":"n77","params":"{\"id\":81,\"sessId\":\"s81\"}"}}})",
                           false},
        ReplacedPromptCase{"groupMakeCall", false,
                           R"({"type":"request","command":"makeCall","data":{"type":6,)"
                           R"("groupInfo":{"name":"Team","id":"g1","maxUsers":9},)"
                           R"("partner":[{"id":"n201","name":"U201"}]}})",
                           true},
        ReplacedPromptCase{"incomingGroupCall", false,
                           R"({"type":"control","data":{"act":"group_request","inCallStatus":"a","data":{"id":31,)"
                           R"("hostCall":"77","fromId":"77","receiverId":"50","groupId":"9","interval":30,)"
                           R"("ts":100,"maxUsers":9,"callSetting":{"session":"G1"},"groupName":"Team",)"
                           R"("partnerInfo":[{"userId":77,"id":"n77","name":"Host"}]}}})",
                           true},
        ReplacedPromptCase{"groupPromptByOneToOneMakeCall", true,
                           R"({"type":"request","command":"makeCall","data":{"type":1,)"
                           R"("partners":[{"userId":77,"id":"n77","name":"Partner"}]}})",
                           false},
        ReplacedPromptCase{"groupPromptByIncomingOneToOneCall", true,
                           R"({"type":"control","data":{"act":"request","inCallStatus":"a","data":{"uidFrom":77,)"
                           R"("uidTo":50,"ts":100,"uidN":"n77","params":"{\"id\":82,\"sessId\":\"s82\"}"}}})",
                           false}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ReplacedPromptCase, bool>>& info) {
      // Both halves are needed to keep the names unique, since each case runs twice: for example
      // groupMakeCall_clickAtTheClose and groupMakeCall_clickAfterItStarted.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_clickAfterItStarted" : "_clickAtTheClose");
    });

// ---------------------------------------------------------------- the hold and arbitration

TEST_F(YCallProcessTest, ASecondInitDoesNotExtendTheHold) {
  // The second init comes late in a long hold: a hold it extended would end 900 ms after the first one
  // did, far more than a loaded machine delays a timer.
  build(1000);
  root_->onInit(initInfo());
  const auto first = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  root_->onInit(initInfo());
  ASSERT_TRUE(waitUntil([&] { return root_->pending().isReady(); }));
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first);
  // 1500 lies between the two possible ends: about 1000 ms if the first init counts and about 1900
  // ms if the second one restarted the hold. That leaves 500 ms for a late timer.
  EXPECT_LT(held.count(), 1500) << "the hold ends 1000 ms after the first init, not the second";
}

TEST_F(YCallProcessTest, TheFirstInitSetsThePacketCaptureFolderBesideTheLog) {
  build();
  EXPECT_TRUE(captureFolders().empty());
  initAndWait();
  auto other = initInfo();
  other->roraLogPath = chat_.folder() + "/elsewhere";
  root_->onInit(other);  // the log stays where the first init put it, and so does the folder
  // Compared as a whole list, so it also shows that the second init did not tell the engine a
  // folder again, neither the same one nor one under "elsewhere".
  EXPECT_EQ(captureFolders(), std::vector<std::string>{chat_.folder() + "/packets"});
  // Made only when a call records or replays.
  struct stat st{};
  EXPECT_NE(stat((chat_.folder() + "/packets").c_str(), &st), 0);
}

TEST_F(YCallProcessTest, WithoutALogFolderThereIsNoPacketCaptureFolder) {
  // Nor a call log: nothing goes to the working folder, a private one for this test.
  testing_support::TempDir cwd;
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  // Changed before build(), so that a log opened with a relative or empty path would land in the
  // temporary folder, where the check for voip.log can see it.
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  build();
  auto info = initInfo();
  info->roraLogPath.clear();
  root_->onInit(info);
  ASSERT_TRUE(waitUntil([&] { return root_->pending().isReady(); }));
  // The engine is still told once, with an empty string and not with "/packets", which would be a
  // folder at the root of the file system.
  EXPECT_EQ(captureFolders(), std::vector<std::string>{""});
  EXPECT_TRUE(YCallLog::getInstance()->path().empty());
  EXPECT_NE(access((cwd.path() + "/voip.log").c_str(), F_OK), 0);
  // The root is released and the log closed before the old working folder is restored, so nothing
  // they still write can end up there.
  root_.reset();
  YCallLog::getInstance()->close();
  ASSERT_EQ(chdir(saved), 0);
}

// A slash at the end is not doubled, a relative folder stays relative, and an empty folder stays
// empty.
TEST(PacketCaptureFolderTest, IsThePacketsFolderInTheLogFolder) {
  EXPECT_EQ(packetCaptureFolderFor(""), "");
  EXPECT_EQ(packetCaptureFolderFor("/var/log/call"), "/var/log/call/packets");
  EXPECT_EQ(packetCaptureFolderFor("/var/log/call/"), "/var/log/call/packets");
  EXPECT_EQ(packetCaptureFolderFor("logs"), "logs/packets");
}

TEST_F(YCallProcessTest, AOneToOneCallWinsATieWithAGroupCall) {
  build();
  root_->onInit(initInfo());
  // The group call comes first and both carry ts 100, so neither the order of arrival nor the time
  // can explain why the one-to-one call wins. Both arrive in the 80 ms hold, which is why the test
  // does not use initAndWait().
  root_->OnReceiveIncomingGroupCall(groupIncoming(30, 100));
  root_->onIncomingCall(incoming(31, 100));
  // Waits past the end of the hold, 80 + 400 = 480 ms, so a second ring for the losing call would
  // be seen as well.
  EXPECT_EQ(rings(kHoldMs + 400), std::vector<int>{31});
  EXPECT_EQ(root_->groupSession()->getCallState(), 0);
}

TEST_F(YCallProcessTest, ACallDuringTheGroupWindowsCloseIsOfferedOnceItHasHidden) {
  build();
  initAndWait();
  root_->OnReceiveIncomingGroupCall(groupIncoming(40));
  ASSERT_TRUE(waitUntil([&] { return root_->groupSession()->getCallState() != 0; }));
  auto cancel = std::make_shared<YGroupCancelInfo>();
  cancel->id = 40;
  cancel->hostCall = 77;
  root_->OnReceiveGroupCancel(cancel);
  ASSERT_TRUE(waitUntil([&] { return root_->groupSession()->getCallState() == YCallProcess::kStateClosing; }));
  reader_.drain(100);

  // The pointer is kept because the root changes this very object: the status starts as
  // "busy-elsewhere" and must be empty once the call has been put aside for later.
  auto call = incoming(41, 100, "busy-elsewhere");
  root_->onIncomingCall(call);
  // Read before rings(), which would drain this message and drop it. The root reports "free" at
  // once, although call 41 does not ring until the group window has hidden.
  auto state = reader_.waitFor("update", "callState");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data["state"].asString(), "free");
  EXPECT_TRUE(rings(100).empty());
  EXPECT_EQ(call->inCallStatus, "");

  root_->OnFinishedHide();  // the group window has hidden
  EXPECT_EQ(root_->groupSession()->getCallState(), 0);
  EXPECT_EQ(rings(300), std::vector<int>{41});

  // A group call while this one rings: its own line, though the other kind's came a moment ago.
  const std::string before = log();
  ASSERT_NE(before.find("in another group call"), std::string::npos);
  // Call 41 is ringing now, so the roles are reversed. The assertion above makes sure that the
  // line for the other direction is already in the log, so the new line must appear in addition to
  // it.
  root_->OnReceiveIncomingGroupCall(groupIncoming(42));
  EXPECT_TRUE(waitUntil([&] { return logged("in another call 1-1"); })) << log().substr(before.size());
}

TEST_F(YCallProcessTest, ACallWhileTheLastWindowClosesIsRetriedUntilTheWindowHasHidden) {
  build();
  initAndWait();
  // An ASSERT inside a helper only leaves the helper. This wrapper also ends the test, which would
  // be pointless if the window had not been left closing.
  ASSERT_NO_FATAL_FAILURE(ringThenCancel(50));

  // Set only after ringThenCancel(), which needs a window that does not report. From here a retry
  // calls hideCall, the report comes 20 ms later, the session becomes idle and a later retry can
  // ring the call.
  ui_->reportHidden = true;  // the next hideCall makes the window report it has hidden
  root_->onIncomingCall(incoming(51));
  EXPECT_EQ(rings(300), std::vector<int>{51});
  EXPECT_TRUE(logged("retry incomming"));
  // ringThenCancel() cleared the record, so the one showCall belongs to call 51: the retries
  // before the hide must not have shown a window.
  EXPECT_EQ(ui_->callsStartingWith("showCall").size(), 1u);
}

TEST_F(YCallProcessTest, TheRetryOfACallWhoseWindowNeverHidesIsBounded) {
  build();
  initAndWait();
  ASSERT_NO_FATAL_FAILURE(ringThenCancel(60));

  root_->onIncomingCall(incoming(61));  // the window never reports that it has hidden
  // Each retry tells the window to hide once, so the number of hideCall entries is the number of
  // retries. It can be read straight away because the retries run inside onIncomingCall on this
  // thread.
  EXPECT_EQ(ui_->callsStartingWith("hideCall").size(), size_t(YCallProcessOptions::kMaxIncomingRetries));
  EXPECT_TRUE(logged("incomming 61 given up"));
  // The process reports itself free (read as it comes: a slow machine takes longer than a fixed window).
  std::optional<ProcessMessage> state;
  // Skips callState messages until one says "free". If none comes in time, waitFor returns an
  // empty value and the loop ends too, so the check below tells the two outcomes apart.
  while ((state = reader_.waitFor("update", "callState")) && state->data["state"].asString() != "free") {
  }
  EXPECT_TRUE(state) << reader_.describe();
}

TEST_F(YCallProcessTest, AnInitWhileTheHoldsWinnerIsOfferedBeginsAHoldThatEnds) {
  build();
  initAndWait();
  ASSERT_NO_FATAL_FAILURE(ringThenCancel(60));  // its window never reports that it has hidden
  root_->onInit(initInfo());
  root_->onIncomingCall(incoming(61));  // held; at the end of the hold it is offered again and again
  ASSERT_TRUE(waitUntil([&] { return logged("retry incomming"); }));
  // Arrives while the end of the previous hold is still busy with its retries. The new hold needs
  // an end of its own: if it were lost, isReady() would stay false and later calls would be held
  // without ever ringing.
  root_->onInit(initInfo());  // while the hold's end still offers its winner
  // The retries give up and the process reports itself free.
  std::optional<ProcessMessage> state;
  while ((state = reader_.waitFor("update", "callState")) && state->data["state"].asString() != "free") {
  }
  ASSERT_TRUE(state) << reader_.describe();
  EXPECT_TRUE(waitUntil([&] { return root_->pending().isReady(); }))
      << "the later init's hold ends, so calls are rung again";
  ui_->reportHidden = true;
  // Reported by hand, because reportHidden was false when the window was last told to hide and so
  // no report thread was started. The session can then become idle, and call 62 shows that calls
  // ring again.
  root_->OnFinishedHide();  // the last window has gone at last
  ASSERT_TRUE(waitUntil([&] { return root_->oneToOneSession()->getCallState() == YCallProcess::kStateIdle; }));
  reader_.drain(100);
  root_->onIncomingCall(incoming(62));
  EXPECT_EQ(rings(300), std::vector<int>{62});
}

TEST_F(YCallProcessTest, ReleaseDuringTheRetriesOfACallWhoseWindowStillClosesEndsThem) {
  build(kHoldMs, true, /*hideWaitMs=*/200);  // the retries would take five seconds
  initAndWait();
  ASSERT_NO_FATAL_FAILURE(ringThenCancel(70));
  // Sent through the pipe so that the retries run on the link's thread. A direct call to
  // onIncomingCall would keep this thread inside the retries, and it could not release the root
  // meanwhile.
  ASSERT_TRUE(chat_.sendMessage(
      R"({"type":"control","data":{"act":"request","inCallStatus":"a","data":{"uidFrom":77,"uidTo":50,"ts":100,)"
      R"("uidN":"n77","params":"{\"id\":71,\"sessId\":\"s71\"}"}}})"));
  ASSERT_TRUE(waitUntil([&] { return logged("retry incomming"); }));
  const auto start = std::chrono::steady_clock::now();
  root_.reset();  // the link's delivery is still inside the retries
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The full run of retries would take five seconds, so finishing within 2 shows that the release
  // cut them short and did not wait for them all.
  EXPECT_LT(took.count(), 2000) << "the retries end with the release, within the link's wait";
}

TEST_F(YCallProcessTest, MessagesBeforeTheSessionsExistWaitForThem) {
  // The chat client writes "init" before the process is built: it is read as soon as the pipes
  // open, and handled once the sessions exist.
  std::thread early([&] {
    chat_.connect(5000);
    chat_.sendMessage(R"({"type":"update","command":"init","data":{"roraLogPath":")" + chat_.folder() + "\"}}");
  });
  // Must not connect by itself, because the early thread already does so while the root is being
  // constructed.
  build(kHoldMs, /*connect=*/false);
  early.join();
  EXPECT_TRUE(waitUntil([&] { return logged("recvInitInf"); }));
}

TEST_F(YCallProcessTest, ReleaseWhileTheChatClientKeepsWritingStopsTheLinkFirst) {
  build();
  initAndWait();
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // Alternates a signal for a session with a request the root answers itself, so both kinds are
    // under way during the release. The loop ends when the flag is cleared or as soon as a write
    // fails because the pipe has gone.
    for (int id = 1; writing; ++id) {
      if (!chat_.sendMessage(R"({"type":"control","data":{"act":"cancel","data":{"callId":)" + std::to_string(id) +
                             "}}}"))
        break;
      if (!chat_.sendMessage(R"({"type":"request","command":"hide"})")) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The writer is stopped only after the release, because messages have to keep arriving while the
  // sessions are taken down.
  root_.reset();  // sessions go while messages still arrive
  writing = false;
  writer.join();
  // Shows that messages did reach a session before the release. Without this the test would pass
  // even if nothing had been delivered. The log file can still be read, as TearDown removes it
  // later.
  EXPECT_TRUE(logged("[SIG]recvCancel"));
}

TEST_F(YCallProcessTest, AdvancedOptionsAndEveryInitReachTheSettingsStore) {
  build();
  Json::Value data;
  // Only the microphone option is given. The speaker option is absent from the data and must read
  // as enabled.
  data[LocalSettingsStore::kMicrophoneKey] = false;
  root_->onAdvancedOptions(data);
  EXPECT_FALSE(LocalSettingsStore::instance()->isEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone));
  EXPECT_TRUE(LocalSettingsStore::instance()->isEnabled(LocalSettingsStore::kReceiveCallWhileNoSpeaker));
  // An empty object turns the microphone option on again, so a missing key means enabled and not
  // unchanged. It also leaves the shared store enabled for the tests that follow.
  root_->onAdvancedOptions(Json::Value(Json::objectValue));
  EXPECT_TRUE(LocalSettingsStore::instance()->isEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone));
}

TEST_F(YCallProcessTest, CornerToastNotificationsUseTheRootControllersLink) {
  build();
  ToastCornerManager::instance()->showNotification("n77", "77", "partner_endcall", false);
  auto sent = reader_.next();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->type, "request");
  EXPECT_EQ(sent->command, "showNotification");
  EXPECT_EQ(sent->data["reason"].asString(), "partner_endcall");
  EXPECT_EQ(sent->data["toUid"].asString(), "n77");
  // The toast manager is a singleton and outlives the root, so after the release it must no longer
  // use the root's link. The same call then returns 0.
  root_.reset();
  EXPECT_EQ(ToastCornerManager::instance()->showNotification("n77", "77", "partner_endcall", false), 0);
}

}  // namespace
