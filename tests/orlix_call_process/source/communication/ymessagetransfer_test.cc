/*
 * Drives YMessageTransfer over pipes against a fake chat client, checking both directions of the
 * encrypted link. Outbound calls are read back as frames; inbound bytes are written raw or through
 * helpers and observed as names recorded by the callback. Frames end with "$", and tests of
 * refused input finish with a valid message whose arrival shows that the earlier bytes have been
 * dealt with. Setup tests at the end build the link themselves to cover missing cipher settings
 * and missing pipes.
 */
#include "orlix_call_process/source/communication/ymessagetransfer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/orlix_call_process/source/communication/log_capture.h"
#include "tests/orlix_call_process/source/communication/chat_link_fixture.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/chat_client/fake_chat_client.h"

namespace {

using namespace rora_call;
using testsupport::FakeChatClient;
using testsupport::LogCapture;
using testsupport::RecordingCallback;

// Smallest valid request, seen by the callback as cmdHide. It often serves as the end marker after
// bad input.
const char* kHide = R"({"type":"request","command":"hide"})";
const char* kEnd = R"({"type":"request","command":"endCall"})";

// Adds log capture to the shared link fixture. Counts given to waitCalls run from the start of the
// test, so a second wait for one more call must ask for 2.
class YMessageTransferTest : public testsupport::ChatLinkTest {
 protected:
  // Waits for `n` calls in total.
  bool waitCalls(size_t n) { return callback_.waitForCount(n, 3000); }

  LogCapture log_;
};

TEST_F(YMessageTransferTest, FirstFrameIsTheEncryptedNativeReady) {
  link_->sendNativeReady();
  std::string hex;
  ASSERT_TRUE(chat_->readFrame(hex, 2000));
  // Pins key, initial vector, padding and hex case at once. The 45 byte text is padded to 48
  // bytes, hence 96 digits. Decrypting it below shows what the digits hold.
  EXPECT_EQ(hex, "28ea2131a9606be8d8f81f7cd2b541525092c1e32dc4566986b9f24360ffe35a"
                 "24fba93a17ec90a35de6eb84909de7b6");
  std::string json;
  YCrytoMessage cipher(FakeChatClient::testSettings().key, FakeChatClient::testSettings().iv);
  ASSERT_TRUE(cipher.decrypt(hex, json));
  EXPECT_EQ(json, R"({"type": "update", "command": "native-ready"})");
}

TEST_F(YMessageTransferTest, SendOperationsLeaveAsFramesInOrder) {
  EXPECT_EQ(link_->sendUpdateCallState(true), 0);
  EXPECT_EQ(link_->sendResponseMakeCall(-4), 0);
  // A null source serializes to an empty text, yet the send succeeds and a frame still goes out,
  // which is why the last read takes the raw frame and checks its length.
  EXPECT_EQ(link_->sendUpdateListDevice(nullptr), 0);
  std::string json;
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  EXPECT_EQ(json, YMessageSerializer().serializeCallState(true));
  ASSERT_TRUE(chat_->readMessage(json, 2000));
  EXPECT_NE(json.find("\"busy\""), std::string::npos);
  std::string hex;
  ASSERT_TRUE(chat_->readFrame(hex, 2000));
  EXPECT_EQ(hex.size(), 32u) << "an empty text still leaves as one block";
}

TEST_F(YMessageTransferTest, WholeSplitAndPartMessagesArrive) {
  ASSERT_TRUE(chat_->sendMessage(kHide));
  ASSERT_TRUE(waitCalls(1));

  // One frame cut across two writes.
  std::string frame = chat_->encryptHex(kEnd) + "$";
  ASSERT_TRUE(chat_->writeRaw(frame.substr(0, 10)));
  // Gives the link time to read the first 10 characters by themselves, so it has to keep them
  // until the rest arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(chat_->writeRaw(frame.substr(10)));
  ASSERT_TRUE(waitCalls(2));

  // Parts out of order, and interleaved with a whole message.
  std::string bye = R"({"type":"request","command":"listDevice"})";
  // Frames come back in the order listed, so parts[0] is part 2. The last one is held back until
  // after the whole message, which must not wait for the unfinished set: the second cmdHide comes
  // before cmdGetListDevice.
  auto parts = chat_->partFrames(bye, "m1", 3, {2, 0, 1});
  ASSERT_TRUE(chat_->writeRaw(parts[0] + parts[1]));
  ASSERT_TRUE(chat_->sendMessage(kHide));
  ASSERT_TRUE(chat_->writeRaw(parts[2]));
  ASSERT_TRUE(waitCalls(4));
  EXPECT_EQ(callback_.names(),
            (std::vector<std::string>{"cmdHide", "cmdEndCall", "cmdHide", "cmdGetListDevice"}));
}

TEST_F(YMessageTransferTest, LargeMessageOverManyReads) {
  // At two hexadecimal digits per byte this exceeds 400000 characters, more than a Linux pipe
  // holds by default, so it cannot pass in a single read.
  std::string big = R"({"type":"update","command":"advancedOptions","data":{"pad":")" +
                    std::string(200000, 'p') + "\"}}";
  ASSERT_TRUE(chat_->sendMessage(big));
  ASSERT_TRUE(waitCalls(1));
  auto calls = callback_.calls();
  EXPECT_EQ(calls[0].name, "onAdvancedOptions");
  EXPECT_EQ(calls[0].texts[0].size(), 200000u + 11);  // {"pad":"..."} and a line feed
}

TEST_F(YMessageTransferTest, BadInputIsDroppedAndTheNextMessageArrives) {
  // A second between refusals, so each one writes its line.
  link_->setRefusalClock([t = int64_t(0)]() mutable { return t += 1000; });
  std::string badPart = "abcd#m#x#0#$";
  // A valid length of two blocks, but z is not a hexadecimal digit. The next frame is the reverse:
  // valid digits, but 30 of them do not fill a 32 digit block.
  std::string badHex = std::string(64, 'z') + "$";
  std::string shortCipher = std::string(30, 'a') + "$";
  std::string notJson = chat_->encryptHex("not json") + "$";
  std::string conversion = chat_->encryptHex(R"({"type":"control","data":{"act":"end_call","data":{"callId":"abc"}}})") + "$";
  ASSERT_TRUE(chat_->writeRaw(badPart + badHex + shortCipher + notJson + conversion));
  ASSERT_TRUE(chat_->sendMessage(kHide));
  ASSERT_TRUE(waitCalls(1));
  // Leaves time for a wrongly accepted message to reach the callback before the exact list is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(callback_.names(), (std::vector<std::string>{"cmdHide"}));
  EXPECT_TRUE(log_.contains("malformed part frame dropped"));
  EXPECT_TRUE(log_.contains("message dropped: bad cipher text (64 hexadecimal digits)"));
  EXPECT_TRUE(log_.contains("message dropped: bad cipher text (30 hexadecimal digits)"));
  EXPECT_TRUE(log_.contains("message dropped: no decimal number"));
}

TEST_F(YMessageTransferTest, ARefusedTextReachesTheLogOnlyByItsStartAndLength) {
  link_->setRefusalClock([t = int64_t(0)]() mutable { return t += 1000; });
  // 20001 bytes in total. The log may show only the first 32 characters and the length, while the
  // short "abc" is quoted whole with no length.
  const std::string longText = "z" + std::string(20000, 'y');
  const std::string small = chat_->encryptHex(R"({"type":"control","data":{"act":"end_call","data":{"callId":"abc"}}})");
  const std::string large = chat_->encryptHex(R"({"type":"control","data":{"act":"end_call","data":{"callId":")" +
                                              longText + R"("}}})");
  const std::string range = chat_->encryptHex(
      R"({"type":"control","data":{"act":"end_call","data":{"callId":"99999999999999999999999999999999999999"}}})");
  ASSERT_TRUE(chat_->writeRaw(small + "$" + large + "$" + range + "$"));
  ASSERT_TRUE(chat_->sendMessage(kHide));
  ASSERT_TRUE(waitCalls(1));
  std::vector<std::string> dropped;
  for (const auto& l : log_.lines())
    if (l.find("message dropped:") != std::string::npos) dropped.push_back(l);
  ASSERT_EQ(dropped.size(), 3u);
  EXPECT_NE(dropped[0].find("no decimal number in \"abc\""), std::string::npos) << dropped[0];
  EXPECT_NE(dropped[1].find("no decimal number in \"zyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...\" (20001 bytes)"),
            std::string::npos)
      << dropped[1].substr(0, 200);
  // Bounds the whole line, so the long text cannot get in through some other part of it.
  EXPECT_LT(dropped[1].size(), 200u);
  EXPECT_NE(dropped[2].find("number out of range in \"99999999999999999999999999999999...\" (38 bytes)"),
            std::string::npos)
      << dropped[2];
}

TEST_F(YMessageTransferTest, RefusedMessagesLogOneLineASecondPerKind) {
  // Atomic because the link may ask for the time on its own thread while the test moves it
  // forward.
  std::atomic<int64_t> now{5000};
  link_->setRefusalClock([&now] { return now.load(); });
  auto linesWith = [this](const std::string& piece) {
    std::vector<std::string> found;
    for (const auto& l : log_.lines())
      if (l.find(piece) != std::string::npos) found.push_back(l);
    return found;
  };
  std::string burst;
  // Cipher frames of 32, 34, 36, 38 and 40 characters alternate with five malformed parts. Each
  // kind logs its first refusal and counts the other four.
  for (int i = 0; i < 5; ++i) burst += std::string(32 + 2 * i, 'z') + "$" + "ab#m#x#" + std::to_string(i) + "#$";
  std::string conversion = chat_->encryptHex(R"({"type":"control","data":{"act":"end_call","data":{"callId":"abc"}}})") + "$";
  ASSERT_TRUE(chat_->writeRaw(burst + conversion + conversion));
  ASSERT_TRUE(chat_->sendMessage(kHide));
  ASSERT_TRUE(waitCalls(1));
  // Within one second: the first refusal of each kind is logged, the rest are counted.
  auto cipher = linesWith("message dropped: bad cipher text");
  ASSERT_EQ(cipher.size(), 1u);
  EXPECT_NE(cipher[0].find("(32 hexadecimal digits)"), std::string::npos) << cipher[0];
  EXPECT_EQ(linesWith("message dropped: no decimal number").size(), 1u);
  EXPECT_EQ(linesWith("malformed part frame dropped").size(), 1u);

  // Exactly 1000 after the logged refusals, which is already enough for a new line. That line
  // reports the new frame and the 4 skipped ones.
  now += 1000;
  ASSERT_TRUE(chat_->writeRaw(std::string(48, 'z') + "$" + "ab#m#x#9#$"));
  ASSERT_TRUE(chat_->sendMessage(kEnd));
  ASSERT_TRUE(waitCalls(2));
  cipher = linesWith("message dropped: bad cipher text");
  ASSERT_EQ(cipher.size(), 2u);
  EXPECT_NE(cipher[1].find("(48 hexadecimal digits) (4 more since the last line)"), std::string::npos) << cipher[1];
  auto parts = linesWith("malformed part frame dropped");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NE(parts[1].find("(9 bytes) (4 more since the last line)"), std::string::npos) << parts[1];
}

TEST_F(YMessageTransferTest, StopDeliveryDropsLaterReads) {
  link_->stopDelivery();
  ASSERT_TRUE(chat_->sendMessage(kHide));
  // Nothing should arrive, so there is no event to wait for; a fixed pause has to do.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(callback_.names().empty());
  EXPECT_EQ(link_->sendUpdateCallState(false), 0) << "sending keeps working";
  std::string json;
  EXPECT_TRUE(chat_->readMessage(json, 2000));
}

TEST_F(YMessageTransferTest, SendFailsOnceTheChatClientIsGone) {
  chat_->closeReadEnd();
  int result = 0;
  // The first sends may still succeed after the reader has gone, so the loop retries for about two
  // seconds at most until one reports failure.
  for (int i = 0; i < 400 && result == 0; ++i) {
    result = link_->sendUpdateCallState(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, -1);
}

TEST(YMessageTransferSetupTest, MissingCipherSettingsMeanNotReady) {
  FakeChatClient chat(FakeChatClient::testSettings());
  RecordingCallback callback;
  // Clears values inherited from the environment, since the constructor without explicit settings
  // takes them from there.
  unsetenv(kPipeKeyVariable);
  unsetenv(kPipeIvVariable);
  testing::internal::CaptureStderr();
  YMessageTransfer link(chat.pipePair(), &callback);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(link.isReady());
  EXPECT_NE(err.find("ORLIX_PIPE_KEY"), std::string::npos);
  EXPECT_EQ(link.sendNativeReady(), -1);

  setenv(kPipeKeyVariable, "000102030405060708090a0b0c0d0e0f", 1);
  setenv(kPipeIvVariable, "f0e0d0c0b0a090807060504030201000", 1);
  // Setting the variables again is enough for a new link; the earlier one is not reused.
  // Construction also removes both variables.
  YMessageTransfer ready(chat.pipePair(), &callback);
  EXPECT_TRUE(ready.isReady());
  // Read once and forgotten: nothing the process starts later inherits the secret.
  EXPECT_EQ(getenv(kPipeKeyVariable), nullptr);
  EXPECT_EQ(getenv(kPipeIvVariable), nullptr);
}

TEST(YMessageTransferSetupTest, MissingPipesMeanNotReady) {
  RecordingCallback callback;
  // Valid cipher settings leave the pipes as the only cause of failure, and the short open wait
  // keeps the test quick.
  YIpcClientFifo::Options o;
  o.openWaitMs = 50;
  YMessageTransfer link("/nonexistent/a;/nonexistent/b", &callback, FakeChatClient::testSettings(), o);
  EXPECT_FALSE(link.isReady());
}

}  // namespace
