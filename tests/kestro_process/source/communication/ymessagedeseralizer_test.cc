/*
 * Feeds JSON texts to YMessageDeserializer and checks which handler slot each one reaches and
 * which result code comes back. The fixture ties one recording handler to one deserializer, so
 * recorded calls and saved fields pile up over the length of a test. Where a message must be seen
 * alone, or the handler must be null, a test builds its own objects. Network state takes another
 * way out: a static sink shared by the whole process, which has to be cleared before the locals it
 * captured go away.
 */
#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/kjson.h"

#include <gtest/gtest.h>

#include <vector>

#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "tests/kestro_process/source/communication/recording_listeners.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"

namespace {

using namespace kestro_native;
using kestro_test::RecordingHandler;
using kestro_test::StdoutLog;

class Dispatch : public ::testing::Test {
 protected:
  int parse(const std::string& text) { return deserializer_.parse(text); }
  std::vector<int> calls() const { return handler_.calls(); }
  // Declared before deserializer_ because members are initialised in this order and the
  // deserializer is given this object's address.
  RecordingHandler handler_;
  YMessageDeserializer deserializer_{&handler_};
};

// The type and command pick the slot, except for socketData, where data.cmd decides. Slots do not
// follow the order of cmd: 509 gives 14 while 507 gives 15, so a new cmd needs its own row.
TEST_F(Dispatch, EachKindReachesItsSlot) {
  struct Case {
    const char* message;
    int slot;
  } cases[] = {
      {R"({"type":"update","command":"init","data":{}})", 0},
      {R"({"type":"update","command":"updateLocal","data":{}})", 1},
      {R"({"type":"update","command":"updateLang","data":{"language":"en"}})", 2},
      {R"({"type":"update","command":"interrupt","data":{"roomId":"r","peerId":"123"}})", 3},
      {R"({"type":"request","command":"joinRoom","data":{}})", 4},
      {R"({"type":"request","command":"endCall","data":{"roomId":"r"}})", 5},
      {R"({"type":"update","command":"listDevice","data":{}})", 6},
      {R"({"type":"response","command":"getFriendList","data":{"friendList":[]}})", 7},
      {R"({"type":"recvSignal","command":"pingData","data":{}})", 8},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":502,"data":{}}})", 9},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":503,"data":{}}})", 10},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":504,"data":{}}})", 11},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":505,"data":{}}})", 12},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":506,"data":{}}})", 13},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":509,"data":{}}})", 14},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":507,"data":{}}})", 15},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":508,"data":{}}})", 16},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":510,"data":{}}})", 17},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":551,"data":{}}})", 18},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":553,"data":{}}})", 19},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":512,"data":{}}})", 20},
  };
  for (const auto& c : cases) {
    // A new handler for each row makes calls() hold this message's slots alone, so a message that
    // reached a second slot would fail too.
    RecordingHandler handler;
    EXPECT_EQ(YMessageDeserializer(&handler).parse(c.message), 0) << c.message;
    EXPECT_EQ(handler.calls(), std::vector<int>{c.slot}) << c.message;
  }
}

// The codes tell how far a message got: -1 for text that is not a JSON object, -3 for an unknown
// type (matched by case, so "Update" fails), -4 for an unknown command, -5 for socketData without
// a usable cmd and inner data, -2 for a known command with bad data. An interrupt needs a room and
// a peer other than 0.
TEST_F(Dispatch, ResultCodes) {
  struct Case {
    const char* message;
    int result;
    // Null leaves the log unchecked for that row; it does not claim that nothing was printed.
    const char* line;
  } cases[] = {
      {"not json", -1, nullptr},
      {"[1,2]", -1, nullptr},
      {R"({"type":5})", -3, "Undefined message"},
      {R"({"type":"control","command":"x"})", -3, "Undefined message"},
      {R"({"type":"sendSignal"})", -3, "Undefined message"},
      {R"({"type":"Update","command":"init"})", -3, "Undefined message"},
      {R"({"type":"update","command":"updateState","data":{}})", -4,
       "YParserUpdate but kUndefinedCmd updateState"},
      {R"({"type":"update","command":42})", -4, "YParserUpdate but kUndefinedCmd 42"},
      {R"({"type":"request","command":42})", -4, "YParserRequest but kUndefinedCmd 42"},
      {R"({"type":"response","command":true})", -4, "YParserResponse but kUndefinedCmd true"},
      {R"({"type":"recvSignal","command":null})", -4, "YParserRecvSignal but kUndefinedCmd "},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":502}})", -5, nullptr},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":511,"data":{}}})", -5, nullptr},
      {R"({"type":"recvSignal","command":"socketData","data":{"cmd":513,"data":{}}})", -5, nullptr},
      {R"({"type":"recvSignal","command":"socketData","data":[1]})", -5, nullptr},
      {R"({"type":"update","command":"interrupt","data":{"roomId":"r","peerId":"abc"}})", -2,
       "YParserUpdate receiv event interrupt but data invalid"},
      {R"({"type":"update","command":"interrupt","data":{"roomId":"r","peerId":0}})", -2, nullptr},
      {R"({"type":"update","command":"interrupt","data":{"roomId":"","peerId":5}})", -2, nullptr},
  };
  for (const auto& c : cases) {
    StdoutLog log(2);
    EXPECT_EQ(parse(c.message), c.result) << c.message;
    if (c.line) { EXPECT_TRUE(log.has(c.line)) << c.message << "\n" << log.text(); }
  }
  // The rows shared the fixture's handler, so this one check covers them all: no refused message
  // called a slot.
  EXPECT_TRUE(calls().empty());
  // A number, a bool or null as the command is turned into text, as 42 is in the table, but an
  // array cannot be. parse() then throws instead of returning a code.
  EXPECT_THROW(parse(R"({"type":"update","command":[1],"data":{}})"), JsonConversionError);
}

// The order of checks differs by type. An unknown request command still gives -4 without a
// handler, while an unknown update command gives -2, so there the missing handler wins.
TEST_F(Dispatch, NullHandler) {
  YMessageDeserializer none(nullptr);
  EXPECT_EQ(none.parse(R"({"type":"request","command":"nope"})"), -4);
  EXPECT_EQ(none.parse(R"({"type":"request","command":"joinRoom"})"), -2);
  EXPECT_EQ(none.parse(R"({"type":"update","command":"nope"})"), -2);
  EXPECT_EQ(none.parse(R"({"type":"recvSignal","command":"pingData"})"), -2);
  EXPECT_EQ(none.parse(R"({"type":"response","command":"getFriendList"})"), -2);
}

TEST_F(Dispatch, SignalDetails) {
  parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":510,"err":7,"data":{}}})");
  // Stops the test here if the slot was not reached, before share is dereferenced below.
  ASSERT_TRUE(handler_.share);
  EXPECT_EQ(handler_.shareErr, 7);
  // The message has no subCmd, and 1 is filled in.
  EXPECT_EQ(handler_.share->subCmd, 1);
  parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":503,"subCmd":1,"data":{}}})");
  EXPECT_EQ(handler_.peerMute->subCmd, 1);
  // For cmd 503 a subCmd of 0 reaches the handler as 2, while 1 stays 1.
  parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":503,"subCmd":0,"data":{}}})");
  EXPECT_EQ(handler_.peerMute->subCmd, 2);
  // For cmd 506 the subCmd beside cmd wins over the one in the inner data, so 2 is kept and not 1.
  // The next message shows the inner one used when the outer is missing.
  parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":506,"subCmd":2,"data":{"subCmd":1}}})");
  EXPECT_EQ(handler_.hostMute->subCmd, 2);
  parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":506,"data":{"subCmd":1}}})");
  EXPECT_EQ(handler_.hostMute->subCmd, 1);
  parse(R"({"type":"update","command":"interrupt","data":{"roomId":"r","peerId":"123"}})");
  EXPECT_EQ(handler_.interruptPeer, 123);
  EXPECT_EQ(handler_.interruptRoom, "r");
  // A message with no data at all is still accepted here and gives an empty language.
  parse(R"({"type":"update","command":"updateLang"})");
  EXPECT_EQ(handler_.language, "");
  parse(R"({"type":"recvSignal","command":"pingData","data":{}})");
  ASSERT_TRUE(handler_.ping);
  EXPECT_TRUE(handler_.ping->partners.empty());
  // An id that is not a number throws, unlike the bad peerId of an interrupt, which ends in -2.
  // The line break inside the raw string is plain JSON white space.
  EXPECT_THROW(parse(R"({"type":"recvSignal","command":"socketData","data":{"cmd":502,
      "data":{"id":"letters"}}})"), JsonConversionError);
}

TEST_F(Dispatch, KeepConnectHandsTheStateToTheUiThread) {
  UIExecutor::instance();  // this thread plays the GUI thread: the work runs at once
  std::vector<int> states;
  // The sink outlives this test unless it is reset, and it holds a reference to the local states.
  YMessageDeserializer::setNetworkStateSink([&](int s) { states.push_back(s); });
  for (const char* m : {R"({"type":"resKeepConnect","data":2})", R"({"type":"resKeepConnect","data":1})",
                        R"({"type":"resKeepConnect","data":0})", R"({"type":"resKeepConnect"})",
                        R"({"type":"resKeepConnect","data":9})"})
    EXPECT_EQ(parse(m), 0);
  YMessageDeserializer::setNetworkStateSink(nullptr);
  // Sent were 2, 1, 0, no data and 9: both 0 and missing data arrive as 1, and 9 arrives as 2.
  EXPECT_EQ(states, (std::vector<int>{2, 1, 1, 1, 2}));
}

}  // namespace
