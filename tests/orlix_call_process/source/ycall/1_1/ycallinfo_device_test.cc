// Devices in a one-to-one call (engine device events, the chat client's and the windows' device
// settings, the pre-call check) and the user's media actions.
#include "tests/orlix_call_process/source/ycall/1_1/ycallinfo_fixture.h"

namespace ycall_test {
namespace {

using rora_call::YEngineCallCallback;
using testing_support::waitUntil;

TEST_F(YCallInfoTest, UnpluggingDevices) {
  struct Case {
    const char* name;
    std::function<void(YEngineCallCallback&)> event;
    std::vector<std::string> codes;
    const char* toast;
  } cases[] = {
      {"the microphone in use", [](YEngineCallCallback& cb) { cb.onRecordDeviceDisconnected(audio(1, "Headset mic", "g-mic1")); },
       {"onDeviceStateChange 2", "onDeviceStateChange 4"}, "showToastText Micro disconnected: Headset mic"},
      {"another microphone", [](YEngineCallCallback& cb) { cb.onRecordDeviceDisconnected(audio(0, "Built-in mic", "g-mic0")); },
       {"onDeviceStateChange 4"}, "showToastText Micro disconnected: Built-in mic"},
      {"the speaker in use", [](YEngineCallCallback& cb) { cb.onPlayoutDeviceDisconnected(audio(0, "Speakers", "g-spk0")); },
       {"onDeviceStateChange 6", "onDeviceStateChange 8"}, "showToastText Speaker disconnected: Speakers"},
      {"the camera in use", [](YEngineCallCallback& cb) { cb.onVidDeviceDisconnected(rora::makeVideoDevice("cam0", "Front")); },
       {"onDeviceStateChange 10", "onDeviceStateChange 12"}, "showToastText Camera disconnected: Front"},
      {"a camera plugged in", [](YEngineCallCallback& cb) { cb.onVidDeviceConnected(rora::makeVideoDevice("cam9", "Ext")); },
       {"onDeviceStateChange 11"}, "showToastText Camera connected: Ext"},
      {"a microphone plugged in", [](YEngineCallCallback& cb) { cb.onRecordDeviceConnected(audio(2, "USB mic", "g-usb")); },
       {"onDeviceStateChange 3"}, "showToastText Micro connected: USB mic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_ = std::make_shared<rora_call::YDeviceInfo>();
    start();
    ASSERT_EQ(session_->recvGetListDevice(), 0);  // the inventory knows the engine's devices
    ui_->clear();
    fromEngine(c.event);
    EXPECT_EQ(ui_->callsStartingWith("onDeviceStateChange"), c.codes);
    EXPECT_TRUE(ui_->has(c.toast));
  }
  // After the microphone in use is gone from the engine's list, the inventory falls back.
  start();
  session_->recvGetListDevice();
  peer_->setDevices({audio(0, "Built-in mic", "g-mic0")}, speakers_, cameras_);
  fromEngine([](YEngineCallCallback& cb) { cb.onRecordDeviceDisconnected(audio(1, "Headset mic", "g-mic1")); });
  ASSERT_TRUE(devices_->currentMicrophone());
  EXPECT_EQ(devices_->currentMicrophone()->name, "Built-in mic");
}

TEST_F(YCallInfoTest, CurrentDeviceChanges) {
  start();
  session_->recvGetListDevice();
  ASSERT_TRUE(chatLog_->waitFor("listDevice"));
  chatLog_->clear();
  fromEngine([](YEngineCallCallback& cb) { cb.onCurrentPlayoutDeviceChanged(audio(0, "Speakers", "g-spk0"), 0); });
  ASSERT_TRUE(chatLog_->waitFor("listDevice"));
  EXPECT_FALSE(ui_->has("showToastMessage 193 2000"));
  fromEngine([](YEngineCallCallback& cb) { cb.onCurrentPlayoutDeviceChanged(audio(0, "Speakers", "g-spk0"), 1); });
  ASSERT_TRUE(chatLog_->waitFor("listDevice", 2));
  EXPECT_TRUE(ui_->has("showToastMessage 193 2000"));
  Json::Value list = chatLog_->last("listDevice");
  EXPECT_EQ(list["defaultAudOutputDevice"]["guid"], "g-spk0");
  EXPECT_EQ(chatLog_->with("listDevice").back()["type"], "update");

  ui_->clear();
  fromEngine([](YEngineCallCallback& cb) { cb.onCurrentRecordDeviceChanged(audio(0, "Built-in mic", "g-mic0"), 0); });
  EXPECT_TRUE(ui_->has("updateDeviceSetting 2"));
  EXPECT_EQ(ui_->lastDevice()->defaultMic->guid, "g-mic0");
  EXPECT_EQ(chatLog_->count("listDevice"), 2u) << "a microphone change is not sent";
}

TEST_F(YCallInfoTest, DeviceStatesLevelsAndFlags) {
  start();
  struct StateCase {
    int kind, value;
    const char* code;  // "" for none
  } states[] = {{0, 1, "onDeviceStateChange 20"}, {0, 0, "onDeviceStateChange 21"}, {1, 1, "onDeviceStateChange 22"},
                {1, 0, "onDeviceStateChange 23"}, {2, 0, "onDeviceStateChange 25"}, {3, 0, ""}};
  for (const auto& c : states) {
    ui_->clear();
    fromEngine([&](YEngineCallCallback& cb) { cb.onDeviceState(c.kind, c.value); });
    EXPECT_EQ(ui_->calls(), *c.code ? std::vector<std::string>{c.code} : std::vector<std::string>{})
        << c.kind << " " << c.value;
  }
  // A flag posts its code when it changes only.
  ui_->clear();
  for (uint8_t v : {1, 1, 0}) fromEngine([&](YEngineCallCallback& cb) { cb.onMicrophoneUnusable(v); });
  fromEngine([](YEngineCallCallback& cb) { cb.onCameraUnusable(1); });
  fromEngine([](YEngineCallCallback& cb) { cb.onSpeakerUnusable(1); });
  fromEngine([](YEngineCallCallback& cb) { cb.onMicrophoneTooQuiet(1); });
  EXPECT_EQ(ui_->calls(), (std::vector<std::string>{"onDeviceStateChange 16", "onDeviceStateChange 16",
                                                    "onDeviceStateChange 17", "onDeviceStateChange 18",
                                                    "onDeviceStateChange 19"}));
  // Levels and volumes reach the record the windows read.
  fromEngine([](YEngineCallCallback& cb) {
    cb.onRecordDevicePower(40);
    cb.onPlayoutDeviceVolume(90);
  });
  auto record = devices_->getDeviceList();
  EXPECT_EQ(record->micLevel, 40);
  EXPECT_EQ(record->speakerVolume, 90);
  EXPECT_TRUE(record->speakerUnusable);
  EXPECT_TRUE(ui_->has("updateRecordDevicePower"));
  EXPECT_TRUE(ui_->has("updatePlayoutDeviceVolume"));
}

TEST_F(YCallInfoTest, DeviceSettingsFromTheChatClientAndTheWindows) {
  start();
  session_->recvGetListDevice();
  ASSERT_TRUE(chatLog_->waitFor("listDevice"));
  EXPECT_EQ(chatLog_->with("listDevice").back()["type"], "response");
  chatLog_->clear();
  auto chosen = std::make_shared<rora_call::YCallDevice>(json(
      R"({"defaultAudInputDevice": {"id": 0, "name": "Built-in mic", "guid": "g-mic0"},
          "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk0"},
          "defaultVidDevice": {"id": "cam0", "name": "Front"}, "autoAudioInput": true})"));
  // From the chat client: the engine gets every device, the windows refresh, nothing is sent back.
  ui_->clear();
  EXPECT_EQ(session_->recvUpdateListDevice(chosen, false, 0), 0);
  ASSERT_TRUE(waitUntil([&] { return hasCall("changeAudioVolume 255 255"); }));
  EXPECT_TRUE(hasCall("setAutoChangeAudioDevice 1 0"));
  EXPECT_TRUE(hasCall("changeAudioInputDevice Built-in mic"));
  EXPECT_TRUE(ui_->has("updateDeviceSetting 2"));
  // From the windows, microphone only: the chat client gets the new list.
  const size_t outputs = countCalls("changeAudioOutputDevice");
  EXPECT_EQ(session_->recvUpdateListDevice(chosen, true, 2), 0);
  ASSERT_TRUE(chatLog_->waitFor("listDevice"));
  EXPECT_EQ(chatLog_->last("listDevice")["defaultAudInputDevice"]["guid"], "g-mic0");
  EXPECT_EQ(countCalls("changeAudioOutputDevice"), outputs);
  EXPECT_EQ(chatLog_->count("listDevice"), 1u);
  // A volume the user set in a window (the window's copy of the record) is kept by the inventory,
  // and the inventory's volumes reach the engine.
  devices_->changeDeviceList([](rora_call::YCallDevice& d) {
    d.micVolume = 70;
    d.speakerVolume = 80;
    return true;
  });
  auto shown = devices_->getDeviceList();
  shown->micVolume = 1;
  EXPECT_EQ(session_->recvUpdateInputVolume(shown), 0);
  EXPECT_TRUE(waitUntil([&] { return hasCall("changeAudioVolume 1 80"); }));
  EXPECT_EQ(devices_->getDeviceList()->micVolume, 1);
  EXPECT_EQ(devices_->getDeviceList()->speakerVolume, 80);
  EXPECT_EQ(session_->recvUpdateInputVolume(nullptr), -6);
  EXPECT_EQ(session_->recvUpdateListDevice(nullptr, false, 0), -6);
}

TEST_F(YCallInfoTest, PreCallDeviceCheck) {
  start();
  auto check = std::make_shared<rora_call::YSettingMenuConfig>();
  check->video = true;
  check->precall = true;
  ASSERT_EQ(session_->receiveRequestCheckDevice(check), 0);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kPreCall);
  EXPECT_TRUE(ui_->has("updateCallType 3"));
  EXPECT_TRUE(ui_->has("showSettingMenu 1 1"));
  ASSERT_TRUE(waitUntil([&] { return hasCall("stopCapture 0"); }));
  EXPECT_TRUE(hasCall("checkDevicePrecall 1"));
  EXPECT_EQ(session_->receiveRequestCheckDevice(check), 0) << "an open check starts again";
  session_->closeCheckDevice();
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIdle);
  EXPECT_TRUE(hasCall("finishCheckDevicePrecall"));
  ASSERT_TRUE(chatLog_->waitFor("callState"));
  EXPECT_EQ(chatLog_->last("callState")["state"], "free");
  // A check during a ringing call is refused and leaves the call alone.
  incomingTo(YCallInfo::kIncoming);
  EXPECT_EQ(session_->receiveRequestCheckDevice(check), -4);
  EXPECT_EQ(session_->getCallState(), YCallInfo::kIncoming);
  EXPECT_EQ(session_->receiveRequestCheckDevice(nullptr), -6);
}

TEST_F(YCallInfoTest, MakeCallClosesAnOpenCheck) {
  start();
  auto check = std::make_shared<rora_call::YSettingMenuConfig>();
  ASSERT_EQ(session_->receiveRequestCheckDevice(check), 0);
  EXPECT_TRUE(waitUntil([&] { return hasCall("stopCapture 1"); }));
  ASSERT_EQ(session_->requestCall(makeCallInfo()), 0);
  EXPECT_TRUE(ui_->has("closePrecallDialogs"));
  EXPECT_TRUE(hasCall("finishCheckDevicePrecall"));
  EXPECT_EQ(session_->getCallState(), YCallInfo::kDialing);
}

TEST_F(YCallInfoTest, MediaActionsReachTheEngineAndTheCurrentPartnerOnly) {
  start();
  // Before any call: nothing is sent, sharing does not start.
  session_->UiMuteEvent(true);
  session_->UiShareScreenEvent(true, "screen:0", false);
  dialTo(YCallInfo::kRinging);
  session_->UiShareScreenEvent(true, "screen:0", false);
  EXPECT_EQ(chatLog_->count("12006"), 0u);
  ASSERT_EQ(session_->recvAnswer(answer(0)), 0);
  fromEngine([](YEngineCallCallback& cb) { cb.onCallState(5); });
  ASSERT_EQ(session_->getCallState(), YCallInfo::kInCall);
  const int callId = session_->getCallId();
  session_->UiMuteEvent(true);
  session_->UiOnOffCameraEvent(false);
  session_->UiOnOffSpeakerEvent(false);
  session_->UiShareScreenEvent(true, "screen:1", true);
  ASSERT_TRUE(chatLog_->waitFor("12064"));
  ASSERT_TRUE(chatLog_->waitFor("12006", 2));
  auto onoff = chatLog_->with("12006");
  EXPECT_EQ(onoff[0]["data"]["isOnMic"].asInt(), 1);
  EXPECT_EQ(onoff[0]["data"]["isOnCam"].asInt(), -1);
  EXPECT_EQ(onoff[1]["data"]["isOnCam"].asInt(), 0);
  EXPECT_EQ(chatLog_->last("12064")["uidTo"], "bob-22");
  EXPECT_EQ(chatLog_->last("12064")["callId"].asInt(), callId);
  ASSERT_TRUE(waitUntil([&] { return hasCall("setShareScreenSound 1"); }));
  EXPECT_TRUE(hasCall("startShareScreen screen:1"));
  EXPECT_EQ(countCalls("startShareScreen"), 1u) << "refused before the call connected";
  EXPECT_TRUE(hasCall("mute 1"));
  EXPECT_TRUE(hasCall("stopCapture 1"));
  EXPECT_TRUE(hasCall("muteSpeaker 1"));
  EXPECT_TRUE(ui_->has("localCameraStateChange 0"));
  // After the call: stopping still reaches the engine, but no signal reaches the old partner.
  session_->UiEndCallEvent();
  ASSERT_TRUE(waitEnded());
  ASSERT_TRUE(chatLog_->waitFor("406"));
  session_->UiShareScreenEvent(false, "", false);
  session_->UiMuteEvent(false);
  EXPECT_TRUE(waitUntil([&] { return hasCall("stopShareScreen"); }));
  EXPECT_EQ(chatLog_->count("12064"), 1u);
  EXPECT_EQ(chatLog_->count("12006"), 2u);
}

TEST_F(YCallInfoTest, QualityAndAudioStatesDriveTheLoadingIndicator) {
  start();
  dialTo(YCallInfo::kInCall);
  peer_->setCallStatus(R"({"duration":1,"poorSide":2,"lostConnectionSide":2})");
  ui_->clear();
  fromEngine([](YEngineCallCallback& cb) { cb.onCallQualityChanged(3); });
  fromEngine([](YEngineCallCallback& cb) { cb.onCallQualityChanged(3); });
  EXPECT_EQ(ui_->count("showLoadingStatus 1"), 1u);
  fromEngine([](YEngineCallCallback& cb) { cb.onCallQualityChanged(4); });
  EXPECT_TRUE(ui_->has("hideLoadingStatus"));
  EXPECT_TRUE(ui_->has("callQualityChange 1"));
  fromEngine([](YEngineCallCallback& cb) { cb.onCallQualityChanged(3); });
  EXPECT_EQ(ui_->count("showLoadingStatus 1"), 2u) << "the level was reset";

  // 20 and 21 need "enableUnstableConnecting".
  ui_->clear();
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(3); });
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(20); });
  EXPECT_EQ(ui_->calls(), std::vector<std::string>{"hideLoadingStatus"});
  // A silent microphone is reported once per microphone and call.
  session_->recvGetListDevice();
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(14); });
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(14); });
  EXPECT_EQ(ui_->count("onDeviceStateChange 15"), 1u);
  session_->UiEndCallEvent();
  ASSERT_TRUE(waitEnded());
  idle();
  dialTo(YCallInfo::kInCall);
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(14); });
  EXPECT_EQ(ui_->count("onDeviceStateChange 15"), 2u) << "a new call warns again";

  session_.reset();
  start(",\"enableUnstableConnecting\": 1");
  ui_->clear();
  peer_->setCallStatus(R"({"lostConnectionSide":2})");
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(20); });
  fromEngine([](YEngineCallCallback& cb) { cb.onCallAudioState(21); });
  EXPECT_EQ(ui_->calls(), (std::vector<std::string>{"showLoadingStatus 3", "hideLoadingStatus"}));
}

TEST_F(YCallInfoTest, LocalCameraStateFromTheEngine) {
  struct Case {
    int localCameraOff;
    const char* ui;  // "" for nothing
    int isOnCam;
  } cases[] = {{0, "localCameraStateChange 0", 0}, {3, "localCameraStateChange 1", 1}, {7, "", -2}};
  start();
  dialTo(YCallInfo::kInCall);
  for (const auto& c : cases) {
    ui_->clear();
    chatLog_->clear();
    peer_->setCallStatus("{\"localCameraOff\":" + std::to_string(c.localCameraOff) + "}");
    fromEngine([](YEngineCallCallback& cb) { cb.onCallVideoState(5); });
    if (*c.ui) {
      EXPECT_TRUE(ui_->has(c.ui));
      ASSERT_TRUE(chatLog_->waitFor("12006"));
      EXPECT_EQ(chatLog_->last("12006")["isOnCam"].asInt(), c.isOnCam);
    } else {
      EXPECT_TRUE(ui_->calls().empty());
    }
  }
  fromEngine([](YEngineCallCallback& cb) { cb.onCallVideoState(12); });
  EXPECT_TRUE(ui_->has("onDetectVideoLoss 1"));
}

}  // namespace
}  // namespace ycall_test
