// The meeting form of the device inventory.
#include "kestro_process/source/kestro_device/ydeviceinfo.h"

#include <gtest/gtest.h>

#include "kestro_process/source/kestro_common/data/ycommondata.h"

namespace {

using kestro_native::YDeviceInfo;

// Name and guid are given the same text, so a check on the guid identifies the device without a
// separate name. It builds the speakers in these tests too.
rora::AudioDevicePtr mic(int index, const char* id) { return rora::GenericAudioDevice::create(index, id, id); }

// Fills in a default microphone and camera but no speaker. Microphones carry both an index and a
// guid, while cameras have just a text id.
std::shared_ptr<kestro_native::YCallDevice> record(int micIndex, const char* micGuid, const char* cameraId,
                                                   const char* cameraName) {
  Json::Value d;
  d["defaultAudInputDevice"]["id"] = micIndex;
  d["defaultAudInputDevice"]["name"] = micGuid;
  d["defaultAudInputDevice"]["guid"] = micGuid;
  d["defaultVidDevice"]["id"] = cameraId;
  d["defaultVidDevice"]["name"] = cameraName;
  return std::make_shared<kestro_native::YCallDevice>(d);
}

TEST(MeetingDeviceInfoTest, TheFirstRecordIsTakenAndLaterOnesAreNot) {
  YDeviceInfo devices;
  // The return value tells whether a record was already held: false for the one that is taken,
  // true for the one that is turned away.
  EXPECT_FALSE(devices.initDeviceRecord(record(0, "m0", "c0", "Cam")));
  EXPECT_TRUE(devices.initDeviceRecord(record(5, "other", "c9", "Other")));
  auto held = devices.getDeviceList();
  ASSERT_TRUE(held);
  // The record names no volumes, so both come out as 255.
  EXPECT_EQ(held->micVolume, 255);
  EXPECT_EQ(held->speakerVolume, 255);
}

TEST(MeetingDeviceInfoTest, JsonBeforeAnyRecordChoosesTheFirstListedDevices) {
  YDeviceInfo devices;
  devices.setAudioDevices({mic(3, "m3"), mic(4, "m4")}, {mic(7, "s7")});
  devices.setVideoDevices({rora::makeVideoDevice("c1", "Cam")});
  const Json::Value json = devices.toJson();
  EXPECT_EQ(json["defaultAudInputDevice"]["guid"].asString(), "m3");
  EXPECT_EQ(json["defaultAudOutputDevice"]["guid"].asString(), "s7");
  EXPECT_EQ(json["defaultVidDevice"]["id"].asString(), "c1");
  // The list of other microphones still includes the one chosen as default: m3 and m4 make 2, not
  // 1.
  EXPECT_EQ(json["otherAudInputDevice"].size(), 2u);
  EXPECT_TRUE(json["autoAudioInput"].asBool());
}

TEST(MeetingDeviceInfoTest, EmptyListsLeaveNoDefaults) {
  YDeviceInfo devices;
  const Json::Value json = devices.toJson();
  // Holds both when the member is missing and when it is present with an empty guid, so either
  // form of "no default" is accepted.
  EXPECT_FALSE(json.isMember("defaultAudInputDevice") && json["defaultAudInputDevice"]["guid"].asString() != "");
  EXPECT_EQ(json["otherAudInputDevice"].size(), 0u);
  EXPECT_EQ(devices.currentMicrophone().get(), nullptr);
}

TEST(MeetingDeviceInfoTest, AMovedMicrophoneKeepsItsPlaceAndARenamedCameraSurvives) {
  YDeviceInfo devices;
  devices.setAudioDevices({mic(1, "a"), mic(2, "b")}, {});
  devices.setVideoDevices({rora::makeVideoDevice("c1", "Cam")});
  devices.initDeviceRecord(record(2, "b", "c1", "Cam"));
  devices.updateDeviceSetting();
  // Microphone b comes back under index 9 instead of 2. It is matched by guid and its stored id
  // follows, so the default stays b with id 9 and does not fall back to a.
  devices.setAudioDevices({mic(1, "a"), mic(9, "b")}, {});
  devices.setVideoDevices({rora::makeVideoDevice("c1", "Cam renamed")});
  auto held = devices.getDeviceList();
  ASSERT_TRUE(held->defaultMic);
  EXPECT_EQ(held->defaultMic->guid, "b");
  EXPECT_EQ(held->defaultMic->id, 9);
  ASSERT_TRUE(held->defaultCamera);
  EXPECT_EQ(held->defaultCamera->id, "c1");
  // A default that left the list gives way to the first microphone.
  devices.setAudioDevices({mic(1, "a")}, {});
  EXPECT_EQ(devices.getDeviceList()->defaultMic->guid, "a");
}

TEST(MeetingDeviceInfoTest, OfTwoMicrophonesWithTheSameIdTextTheDefaultTakesTheLastOnesIndex) {
  YDeviceInfo devices;
  // The guid "dup" sits at indexes 1 and 4. The record asks for index 1, but the last match wins
  // and gives 4. The speakers share the same text at 2 and 5, and neither index may leak into the
  // microphone.
  devices.setAudioDevices({mic(1, "dup"), mic(3, "other"), mic(4, "dup")}, {mic(2, "dup"), mic(5, "dup")});
  devices.initDeviceRecord(record(1, "dup", "", ""));
  auto held = devices.getDeviceList();
  ASSERT_TRUE(held->defaultMic);
  EXPECT_EQ(held->defaultMic->guid, "dup");
  EXPECT_EQ(held->defaultMic->id, 4);
  EXPECT_EQ(devices.toJson()["defaultAudInputDevice"]["id"].asInt(), 4);
  // Duplicates are not merged: both "dup" entries and "other" are listed.
  EXPECT_EQ(held->otherMics.size(), 3u);
}

TEST(MeetingDeviceInfoTest, ALocalUpdateBeforeTheInitWorksOnAnEmptyRecordThatTheInitReplaces) {
  YDeviceInfo devices;
  devices.setAudioDevices({mic(1, "a"), mic(2, "b")}, {});
  // The update creates a record of its own, yet it does not count as the first one:
  // initDeviceRecord below still returns false and its microphone a replaces b.
  devices.updateDeviceSettingNewSetting(record(2, "b", "", ""));
  EXPECT_EQ(devices.getDeviceList()->defaultMic->guid, "b");
  EXPECT_FALSE(devices.initDeviceRecord(record(1, "a", "", "")));
  devices.updateDeviceSetting();
  EXPECT_EQ(devices.getDeviceList()->defaultMic->guid, "a");
}

}  // namespace
