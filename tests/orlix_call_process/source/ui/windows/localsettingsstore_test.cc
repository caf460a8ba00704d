/*
 * Checks a store of two boolean settings, key 0 for the microphone and key 1 for the speaker,
 * which loads from JSON and reports changes to the chat client. The first tests use a store on its
 * own. The link tests attach a transfer and read what arrives at the client's end. A message that
 * was not sent cannot be observed directly, so they send a marker after their actions and expect
 * to read it in the place where an unwanted message would have been.
 */
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "tests/orlix_call_process/source/communication/log_capture.h"
#include "tests/orlix_call_process/source/communication/chat_link_fixture.h"
#include "tests/support/chat_client/fake_chat_client.h"

namespace {

using rora_call::LocalSettingsStore;
using rora_call::YMessageSerializer;
using rora_call::YMessageTransfer;
using testsupport::FakeChatClient;

// Reads both the test inputs and the messages received. EXPECT does not leave the function, so a
// text that fails to parse is reported and the test goes on with whatever the reader left in v.
Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string err;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << text;
  return v;
}

TEST(LocalSettingsStoreTest, InstanceIsOneStore) {
  EXPECT_EQ(LocalSettingsStore::instance(), LocalSettingsStore::instance());
}

TEST(LocalSettingsStoreTest, EmptyUntilLoadedAndUnknownKeysAreFalse) {
  LocalSettingsStore store;
  EXPECT_FALSE(store.isEnabled(0));
  EXPECT_FALSE(store.isEnabled(1));
  // An empty object still counts as a load: both keys read false before it and true after it.
  store.loadFromJson(parse("{}"));
  EXPECT_TRUE(store.isEnabled(0));
  EXPECT_TRUE(store.isEnabled(1));
  for (int key : {-1, 2}) {
    store.setEnabled(key, false);
    EXPECT_FALSE(store.isEnabled(key));
  }
  // Reading false for an unknown key would not show whether it was stored; the unchanged count of
  // two members does.
  EXPECT_EQ(store.toJson().size(), 2u);
}

TEST(LocalSettingsStoreTest, LoadTable) {
  struct Case {
    const char* data;
    bool mic;
    bool speaker;
    bool logged;
  };
  // A missing or null key gives true, and numbers convert, so 0 and 0.0 mean false and 1 means
  // true. Data that is not an object is treated as having no keys. A string, array or object as
  // the value gives true and a log line, even for the string "false", and does not disturb the
  // other key.
  const Case cases[] = {
      {R"({})", true, true, false},
      {R"({"receiveCallWhileNoMicrophoneDetected":false})", false, true, false},
      {R"({"receiveCallWhileNoMicrophoneDetected":0,"receiveCallWhileNoSpeakerDetected":1})",
       false, true, false},
      {R"({"receiveCallWhileNoMicrophoneDetected":true,"receiveCallWhileNoSpeakerDetected":false})",
       true, false, false},
      {R"({"receiveCallWhileNoMicrophoneDetected":null,"receiveCallWhileNoSpeakerDetected":0.0})",
       true, false, false},
      {R"([false,false])", true, true, false},
      {R"("receiveCallWhileNoMicrophoneDetected")", true, true, false},
      {R"({"receiveCallWhileNoMicrophoneDetected":"false","receiveCallWhileNoSpeakerDetected":false})",
       true, false, true},
      {R"({"receiveCallWhileNoMicrophoneDetected":[0],"receiveCallWhileNoSpeakerDetected":{}})",
       true, true, true},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a line logged by an earlier case is not counted again.
    testsupport::LogCapture log;
    LocalSettingsStore store;
    // Both keys start out false, so a true afterwards must come from the load: it resets keys
    // missing from the data instead of leaving them alone.
    store.setEnabled(0, false);
    store.setEnabled(1, false);
    store.loadFromJson(parse(c.data));
    EXPECT_EQ(store.isEnabled(0), c.mic) << c.data;
    EXPECT_EQ(store.isEnabled(1), c.speaker) << c.data;
    bool logged = false;
    for (const std::string& l : log.lines())
      if (l.find("is not a boolean") != std::string::npos) logged = true;
    EXPECT_EQ(logged, c.logged) << c.data;
  }
}

class LocalSettingsStoreLinkTest : public testsupport::ChatLinkTest {
 protected:
  // The next message the chat client reads; a call-state marker sent after the actions under
  // test shows that they sent nothing.
  std::string next() {
    std::string json;
    EXPECT_TRUE(chat_->readMessage(json, 3000));
    return json;
  }
  // Sends the marker and returns the text it should arrive as, ready to compare with next().
  std::string marker() {
    link_->sendUpdateCallState(true);
    return YMessageSerializer().serializeCallState(true);
  }
};

TEST_F(LocalSettingsStoreLinkTest, ChangeIsReportedOnceWithBothKeys) {
  LocalSettingsStore store;
  store.setMessageTransfer(link_);
  store.loadFromJson(parse(R"({"receiveCallWhileNoMicrophoneDetected":true})"));
  store.setEnabled(0, false);
  store.setEnabled(0, false);
  // Sent after both setEnabled() calls and before the first read, so the client should find one
  // update and then the marker.
  std::string expectedMarker = marker();
  Json::Value sent = parse(next());
  EXPECT_EQ(sent["type"].asString(), "update");
  EXPECT_EQ(sent["command"].asString(), "advancedOptions");
  EXPECT_EQ(sent["data"]["receiveCallWhileNoMicrophoneDetected"], Json::Value(false));
  // Not set by this test: the load turned the missing key into true, and a report carries both
  // keys, not just the changed one.
  EXPECT_EQ(sent["data"]["receiveCallWhileNoSpeakerDetected"], Json::Value(true));
  EXPECT_EQ(next(), expectedMarker) << "the second, unchanged value is not reported";
  EXPECT_FALSE(store.isEnabled(0));
}

TEST_F(LocalSettingsStoreLinkTest, FirstValueIsReportedOnlyWhenFalse) {
  LocalSettingsStore store;
  store.setMessageTransfer(link_);
  // The key had no value and read as false until now, yet setting it to true must not send
  // anything.
  store.setEnabled(1, true);
  EXPECT_TRUE(store.isEnabled(1));
  store.setEnabled(0, false);
  std::string expectedMarker = marker();
  Json::Value sent = parse(next());
  EXPECT_EQ(sent["data"].getMemberNames(),
            (std::vector<std::string>{"receiveCallWhileNoMicrophoneDetected",
                                      "receiveCallWhileNoSpeakerDetected"}));
  // Had the true for key 1 been reported as well, a second update would be read here in place of
  // the marker.
  EXPECT_EQ(next(), expectedMarker);
}

TEST_F(LocalSettingsStoreLinkTest, NothingSentBeforeTheTransferOrForLoads) {
  LocalSettingsStore store;
  // Without a transfer the value is stored but goes nowhere.
  store.setEnabled(0, false);
  EXPECT_FALSE(store.isEnabled(0));
  store.setMessageTransfer(link_);
  // Neither attaching the transfer nor this load may send: the earlier change is not made up for,
  // and values that come in by a load are not echoed back.
  store.loadFromJson(parse(R"({"receiveCallWhileNoSpeakerDetected":false})"));
  std::string expectedMarker = marker();
  EXPECT_EQ(next(), expectedMarker);
}

}  // namespace
