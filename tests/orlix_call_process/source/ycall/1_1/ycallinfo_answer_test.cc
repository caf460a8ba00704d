// Answering incoming calls with audio only: the choice stays with the call it was made for, also
// when the answer meets the call's end, so the next call answered normally keeps its video.
#include <thread>

#include "tests/orlix_call_process/source/ycall/1_1/lock_gate.h"
#include "tests/orlix_call_process/source/ycall/1_1/ycallinfo_fixture.h"

namespace ycall_test {
namespace {

using rora_call::YEngineCallCallback;
using testing_support::waitUntil;

class YCallInfoAnswerTest : public YCallInfoTest {
 protected:
  // The record the engine was given with the last incoming call.
  const rora_call::YPeerCallConfig* answeredWith() {
    if (!waitUntil([&] { return countCalls("incomingCall") > answers_; })) return nullptr;
    answers_ = countCalls("incomingCall");
    return peer_->lastConfig;
  }
  size_t answers_ = 0;
};

TEST_F(YCallInfoAnswerTest, AnAudioOnlyAnswerStaysWithItsCall) {
  const struct {
    const char* name;
    bool overlapsTheEnd;  // the answer reaches the session while the caller's cancel ends the call
  } cases[] = {{"answered, talked and ended", false}, {"answered while the call ended", true}};
  start();
  int id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = ++id;
    ASSERT_EQ(session_->recvIncomCall(incoming(first, true)), 0);
    if (!c.overlapsTheEnd) {
      ASSERT_EQ(session_->UiAnswerCallEvent(true, true), 0);
      const rora_call::YPeerCallConfig* config = answeredWith();
      ASSERT_NE(config, nullptr);
      EXPECT_TRUE(config->audioOnlyAnswer);
      peer_->raise([](YEngineCallCallback& cb) { cb.onIncomCall(); });
      ASSERT_EQ(session_->recvAnsAck(withId<rora_call::YAnswerAckInfo>(first)), 0);
      peer_->raise([](YEngineCallCallback& cb) { cb.onCallState(5); });
      ASSERT_EQ(session_->getCallState(), YCallInfo::kInCall);
      EXPECT_EQ(session_->UiEndCallEvent(), 0);
    } else {
      if (!LockGate::available()) GTEST_SKIP() << "the lock gate needs the C library's own lock";
      // The user's answer (the window's thread) is held at the session's lock while the caller's
      // cancel ends the call and the session resets for the next one.
      int answered = 0;
      std::thread window([&] {
        LockGate::armThisThread(session_.get(), sizeof(YCallInfo));
        answered = session_->UiAnswerCallEvent(true, true);
      });
      const bool held = LockGate::waitHeld(5000);
      if (held) {
        EXPECT_EQ(session_->recvCancel(withId<rora_call::YCancelInfo>(first)), 0);
      }
      EXPECT_TRUE(waitEnded());
      idle();
      LockGate::release();
      window.join();
      ASSERT_TRUE(held) << "the answer never took the session's lock";
      EXPECT_EQ(answered, -7) << "its call had ended";
      EXPECT_EQ(countCalls("incomingCall"), answers_) << "nothing was answered";
    }
    ASSERT_TRUE(waitEnded());
    idle();

    // The next video call, answered normally, is answered with video.
    ASSERT_EQ(session_->recvIncomCall(incoming(++id, true)), 0);
    ASSERT_EQ(session_->UiAnswerCallEvent(true, false), 0);
    const rora_call::YPeerCallConfig* config = answeredWith();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->videoCall);
    EXPECT_FALSE(config->audioOnlyAnswer);
    EXPECT_EQ(session_->UiEndCallEvent(), 0);
    ASSERT_TRUE(waitEnded());
    idle();
  }
}

}  // namespace
}  // namespace ycall_test
