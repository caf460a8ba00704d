/*
 * Tests the device inventory, which combines the engine's lists of microphones, speakers and
 * cameras with the chat client's record of chosen devices. setAudioDevices and setVideoDevices
 * bring in the lists, setDeviceList installs the record, and the update, rebuild and setter calls
 * pick the defaults again. Results are read through getDeviceList, the current device getters and
 * toJsonLocked. A choice is matched only against a kind the engine has listed, so the order of
 * these calls matters; two tests also read the log to see which device was picked.
 */
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <thread>

#include "tests/orlix_call_process/source/ycall/common/call_log_capture.h"
#include "tests/orlix_call_process/source/ycall/common/parsed_json.h"

using namespace rora_call;

namespace {

// The guid comes back as the id of the engine's device, while the index becomes the id in the call
// record.
rora::AudioDevicePtr audio(int index, const std::string& name, const std::string& guid) {
  return rora::GenericAudioDevice::create(index, name, guid);
}

std::shared_ptr<YCallDevice> record(const char* json) {
  return std::make_shared<YCallDevice>(ycall_test::parsed(json));
}

// Matches the lists set up by the fixture. The microphone and the camera are second in theirs, so
// keeping the choice can be told apart from falling back to the first device.
const char* kChosen = R"({
  "defaultAudInputDevice": {"id": 1, "name": "Headset mic", "guid": "g-head"},
  "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
  "defaultVidDevice": {"id": "cam1", "name": "USB cam"},
  "autoAudioInput": true, "autoAudioOutput": false})";

class YDeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's lists are in place before any record, so a record set in these tests is matched
    // at once.
    info_.setAudioDevices({audio(0, "Built-in mic", "g-built"), audio(1, "Headset mic", "g-head")},
                          {audio(0, "Speakers", "g-spk")});
    info_.setVideoDevices({rora::makeVideoDevice("cam0", "Front"), rora::makeVideoDevice("cam1", "USB cam")});
  }
  YDeviceInfo info_;
};

TEST_F(YDeviceInfoTest, TheFirstRecordIsKeptAndLaterOnesAreIgnored) {
  EXPECT_EQ(info_.getDeviceList(), nullptr);
  EXPECT_FALSE(info_.setDeviceList(nullptr));
  auto first = record(kChosen);
  first->micVolume = 3;
  EXPECT_TRUE(info_.setDeviceList(first));
  // Answers true although the record is not used: the microphone stays "g-head" below.
  EXPECT_TRUE(info_.setDeviceList(record(R"({"defaultAudInputDevice": {"id": 0, "name": "Built-in mic",
                                                                      "guid": "g-built"}})")));
  auto kept = info_.getDeviceList();
  ASSERT_TRUE(kept && kept->defaultMic);
  EXPECT_EQ(kept->defaultMic->guid, "g-head");
  // The 3 given with the record is not taken over; both volumes start at 255.
  EXPECT_EQ(kept->micVolume, 255);
  EXPECT_EQ(kept->speakerVolume, 255);
  EXPECT_TRUE(kept->autoAudioInput);
  // Lists rebuilt from the engine's, in its order.
  ASSERT_EQ(kept->otherMics.size(), 2u);
  EXPECT_EQ(kept->otherMics[0]->name, "Built-in mic");
  EXPECT_EQ(kept->otherCameras[1]->id, "cam1");
}

// An audio choice needs both guid and index to match, a camera both id and name. One mismatch
// makes the update answer false and moves only that kind to its first device: in the third case
// the guid is right, but index 5 against the engine's 1 still gives "g-built".
TEST_F(YDeviceInfoTest, UpdateChoosesDefaultsAndFallsBackToTheFirstDevice) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
    const char* mic;     // guid
    const char* camera;  // id
  } cases[] = {
      {"all present", kChosen, true, "g-head", "cam1"},
      {"unknown mic guid", R"({"defaultAudInputDevice": {"id": 1, "name": "Old", "guid": "g-gone"},
          "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
          "defaultVidDevice": {"id": "cam1", "name": "USB cam"}})", false, "g-built", "cam1"},
      {"index differs from the engine's", R"({"defaultAudInputDevice": {"id": 5, "name": "Headset mic",
          "guid": "g-head"}, "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
          "defaultVidDevice": {"id": "cam1", "name": "USB cam"}})", false, "g-built", "cam1"},
      {"camera name differs", R"({"defaultAudInputDevice": {"id": 1, "name": "Headset mic", "guid": "g-head"},
          "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
          "defaultVidDevice": {"id": "cam1", "name": "Renamed"}})", false, "g-head", "cam0"},
      {"no defaults at all", "{}", false, "g-built", "cam0"},
  };
  for (const auto& c : cases) {
    // A new inventory for each case, because the first record set is the one that stays.
    YDeviceInfo info;
    info.setAudioDevices(info_.microphones(), info_.speakers());
    info.setVideoDevices(info_.cameras());
    info.setDeviceList(record(c.json));
    EXPECT_EQ(info.updateDeviceSetting(), c.ok) << c.name;
    auto kept = info.getDeviceList();
    ASSERT_TRUE(kept->defaultMic && kept->defaultCamera && kept->defaultSpeaker) << c.name;
    EXPECT_EQ(kept->defaultMic->guid, c.mic) << c.name;
    EXPECT_EQ(kept->defaultCamera->id, c.camera) << c.name;
    // The current device is the engine's own entry for the kept default, so the two have to agree
    // after a fallback as well.
    EXPECT_EQ(info.currentMicrophone()->id, c.mic) << c.name;
    EXPECT_EQ(info.currentCamera()->id, c.camera) << c.name;
  }
}

TEST_F(YDeviceInfoTest, NewSettingTakesItsFlagsAndDefaults) {
  info_.setDeviceList(record(kChosen));
  // A null setting is refused and leaves the record as it is.
  EXPECT_FALSE(info_.updateDeviceSettingNewSetting(nullptr));
  auto next = record(R"({"defaultAudInputDevice": {"id": 0, "name": "Built-in mic", "guid": "g-built"},
      "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
      "defaultVidDevice": {"id": "cam0", "name": "Front"}, "autoAudioInput": false, "autoAudioOutput": true,
      "otherAudInputDevice": [{"id": 9, "name": "Not from the engine", "guid": "x"}]})");
  // Unlike a second setDeviceList, this replaces the defaults and the two automatic flags. The
  // listed microphone with id 9 is ignored.
  EXPECT_TRUE(info_.updateDeviceSettingNewSetting(next));
  auto kept = info_.getDeviceList();
  EXPECT_EQ(kept->defaultMic->guid, "g-built");
  EXPECT_EQ(kept->defaultCamera->name, "Front");
  EXPECT_FALSE(kept->autoAudioInput);
  EXPECT_TRUE(kept->autoAudioOutput);
  ASSERT_EQ(kept->otherMics.size(), 2u);  // the lists always come from the engine
  EXPECT_EQ(kept->otherMics[1]->guid, "g-head");
}

TEST_F(YDeviceInfoTest, AMovedDeviceKeepsItsGuidAndNameAndTakesTheNewIndex) {
  info_.setDeviceList(record(kChosen));
  ASSERT_TRUE(info_.updateDeviceSetting());
  // The same two microphones with their places swapped, and the chosen one renamed.
  info_.setAudioDevices({audio(0, "Headset mic (renamed)", "g-head"), audio(1, "Built-in mic", "g-built")},
                        info_.speakers());
  info_.rebuildAudInputList();
  auto kept = info_.getDeviceList();
  // A rebuild finds the device by guid alone, so the index follows from 1 to 0 where an update
  // would have fallen back. The name in the record stays as it was chosen.
  EXPECT_EQ(kept->defaultMic->id, 0);
  EXPECT_EQ(kept->defaultMic->name, "Headset mic");
  EXPECT_EQ(kept->defaultMic->guid, "g-head");
  auto current = info_.currentMicrophone();
  ASSERT_TRUE(current);
  // The engine's entry is handed out, hence the new name here and the old one in the record.
  EXPECT_EQ(current->name, "Headset mic (renamed)");
}

TEST_F(YDeviceInfoTest, NoCameraClearsTheDefaultAndTheUpdateFails) {
  info_.setDeviceList(record(kChosen));
  info_.setVideoDevices({});
  EXPECT_FALSE(info_.hasCamera());
  // One kind without a device is enough to fail the whole update, though the audio choices still
  // match.
  EXPECT_FALSE(info_.updateDeviceSetting());
  auto kept = info_.getDeviceList();
  EXPECT_TRUE(kept->otherCameras.empty());
  // With nothing to fall back to, the default becomes null and is written as a JSON null; the
  // audio lists are unaffected.
  EXPECT_EQ(kept->defaultCamera, nullptr);
  EXPECT_EQ(info_.currentCamera(), nullptr);
  Json::Value json;
  info_.toJsonLocked(json);
  EXPECT_TRUE(json["defaultVidDevice"].isNull());
  EXPECT_EQ(json["otherVidDevice"].size(), 0u);
  EXPECT_EQ(json["otherAudInputDevice"].size(), 2u);
}

TEST_F(YDeviceInfoTest, TheSameDefaultAnswersTrueAndDuplicatesTakeTheRequestValues) {
  // Set up before the first call, so that every line logged below is captured.
  ycall_test::CallLogCapture log;
  // Both microphones share guid and index, so neither value can tell them apart.
  info_.setAudioDevices({audio(1, "Dup A", "g-dup"), audio(1, "Dup B", "g-dup")}, info_.speakers());
  info_.setDeviceList(record(R"({"defaultAudInputDevice": {"id": 1, "name": "Requested", "guid": "g-dup"},
      "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk"},
      "defaultVidDevice": {"id": "cam1", "name": "USB cam"}})"));
  // The kept default already has that guid: nothing is rebuilt.
  EXPECT_TRUE(info_.updateDeviceSetting());
  // The name from the record is kept, not that of either engine device: names play no part in
  // matching audio devices.
  EXPECT_EQ(info_.getDeviceList()->defaultMic->name, "Requested");
  auto other = record(R"({"defaultAudInputDevice": {"id": 1, "name": "Another name", "guid": "g-dup"}})");
  info_.updateDeviceSettingNewSetting(other);
  // The new setting names the same guid, so the default stays as it is and even the new name is
  // not taken.
  EXPECT_EQ(info_.getDeviceList()->defaultMic->name, "Requested");
  // The three lines show three sources: the name in the request, the name kept in the record, and
  // "Dup A", the first engine device that matches.
  EXPECT_TRUE(log.has("_changeAudInputDevc, [1, Another name]"));
  EXPECT_TRUE(log.has("changeAudIn: 1, Requested"));
  EXPECT_TRUE(log.has("Mic:[Dup A] "));
  EXPECT_TRUE(log.has("Capturer:[USB cam] "));
  EXPECT_TRUE(log.has("ListAudInput: "));
}

TEST_F(YDeviceInfoTest, WithoutARecordNothingIsChosen) {
  ycall_test::CallLogCapture log;
  // The engine's lists are there without a record; only the choice is missing, so the current
  // devices are null.
  EXPECT_TRUE(info_.hasMicrophone());
  EXPECT_FALSE(info_.updateDeviceSetting());
  EXPECT_EQ(info_.currentMicrophone(), nullptr);
  EXPECT_EQ(info_.currentCamera(), nullptr);
  // A rebuild does not create a record.
  info_.rebuildAudInputList();
  EXPECT_EQ(info_.getDeviceList(), nullptr);
  // False even though the callback would return true, since there is no record to hand to it.
  EXPECT_FALSE(info_.changeDeviceList([](YCallDevice&) { return true; }));
  EXPECT_TRUE(log.has("updateDeviceSetting invalid info"));
  // A change without a record installs an empty one; the chat client's first record still counts.
  info_.setDefaultAudOutput(audio(0, "Speakers", "g-spk"));
  EXPECT_TRUE(log.has("invalid devc ycall fmt"));
  ASSERT_NE(info_.getDeviceList(), nullptr);
  // The empty record put in by the setter does not count as the first one, so this one replaces
  // it.
  EXPECT_TRUE(info_.setDeviceList(record(kChosen)));
  EXPECT_EQ(info_.getDeviceList()->defaultMic->guid, "g-head");
}

TEST_F(YDeviceInfoTest, DefaultSettersAndSingleKindRebuilds) {
  info_.setDeviceList(record(kChosen));
  // Each setter changes its default at once; no update or rebuild is needed before the current
  // device follows.
  info_.setDefaultAudInput(audio(0, "Built-in mic", "g-built"));
  info_.setDefaultVidDevice(rora::makeVideoDevice("cam0", "Front"));
  EXPECT_EQ(info_.currentMicrophone()->name, "Built-in mic");
  EXPECT_EQ(info_.currentCamera()->name, "Front");
  // The current speaker is unplugged: the rebuild picks the first one left.
  info_.setAudioDevices(info_.microphones(), {audio(3, "HDMI", "g-hdmi")});
  info_.rebuildAudOutputList();
  EXPECT_EQ(info_.getDeviceList()->defaultSpeaker->guid, "g-hdmi");
  EXPECT_EQ(info_.currentSpeaker()->name, "HDMI");
  // "cam0" was the default and is gone, so the rebuild moves to the camera that is left; with the
  // empty list below it clears the default.
  info_.setVideoDevices({rora::makeVideoDevice("cam1", "USB cam")});
  info_.rebuildVidList();
  EXPECT_EQ(info_.getDeviceList()->defaultCamera->id, "cam1");
  info_.setVideoDevices({});
  info_.rebuildVidList();
  EXPECT_EQ(info_.getDeviceList()->defaultCamera, nullptr);
}

TEST_F(YDeviceInfoTest, HandedOutRecordsAreCopiesAndLevelsGoThroughTheInventory) {
  info_.setDeviceList(record(kChosen));
  auto copy = info_.getDeviceList();
  // Changes an object behind a pointer, so copying the record alone would not be enough: the
  // nested devices must be copied too, or this guid would reach the inventory.
  copy->defaultMic->guid = "changed outside";
  copy->otherMics.clear();
  auto again = info_.getDeviceList();
  EXPECT_EQ(again->defaultMic->guid, "g-head");
  EXPECT_EQ(again->otherMics.size(), 2u);
  // The way to change the kept record: the callback works on the inventory's own record, and its
  // changes show in the next copy.
  EXPECT_TRUE(info_.changeDeviceList([](YCallDevice& d) {
    d.micLevel = 40;
    d.speakerVolume = 99;
    return true;
  }));
  again = info_.getDeviceList();
  EXPECT_EQ(again->micLevel, 40);
  EXPECT_EQ(again->speakerVolume, 99);
}

// Readers take copies while the engine's lists are replaced and rebuilt on other threads.
TEST_F(YDeviceInfoTest, ConcurrentRebuildsAndReadersStayConsistent) {
  info_.setDeviceList(record(kChosen));
  std::atomic<bool> stop{false};
  // Switches between three microphones with no speaker and one of each, so both lists keep
  // growing, shrinking and running empty under the readers.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 2)
        info_.setAudioDevices({audio(0, "A", "ga")}, {audio(0, "S", "gs")});
      else
        info_.setAudioDevices({audio(0, "A", "ga"), audio(1, "B", "gb"), audio(2, "C", "gc")}, {});
      info_.rebuildAudInputList();
      info_.rebuildAudOutputList();
    }
  });
  std::thread json([&] {
    while (!stop) {
      Json::Value v;
      info_.toJsonLocked(v);
      const auto n = v["otherAudInputDevice"].size();
      // 1 and 3 are the writer's lists, and 2 is the fixture's list before the first rebuild; any
      // other size would be a half-built list.
      EXPECT_TRUE(n == 1u || n == 3u || n == 2u) << n;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto copy = info_.getDeviceList();
    ASSERT_TRUE(copy);
    // An empty guid would mean that a device was copied before it was filled in.
    for (const auto& d : copy->otherMics) EXPECT_FALSE(d->guid.empty());
    // Called for the overlap with the writer alone; the result may be any of its microphones.
    info_.currentMicrophone();
  }
  // Ends both loops; the threads use info_ and stop by reference, so they are joined before either
  // goes away.
  stop = true;
  writer.join();
  json.join();
}

}  // namespace

namespace {

// Until the engine has listed a kind, the chat client's choice of that kind is kept as given.
TEST(YDeviceInfoFirstScanTest, ChoicesSurviveUntilTheEngineListsTheirKind) {
  YDeviceInfo info;
  // No engine list exists yet. Matching against nothing would clear all the choices, so they are
  // left as given, in the copy and in the JSON alike.
  info.setDeviceList(record(kChosen));
  auto kept = info.getDeviceList();
  ASSERT_TRUE(kept->defaultMic && kept->defaultCamera);
  EXPECT_EQ(kept->defaultMic->guid, "g-head");
  EXPECT_EQ(kept->defaultCamera->id, "cam1");
  Json::Value json;
  info.toJsonLocked(json);
  EXPECT_EQ(json["defaultAudInputDevice"]["guid"], "g-head");
  // Audio listed without the headset: the microphone falls back, the camera is still untouched.
  info.setAudioDevices({audio(0, "Built-in mic", "g-built")}, {audio(0, "Speakers", "g-spk")});
  // No rebuild is called in between: listing the kind is enough for the fallback to show in the
  // record.
  kept = info.getDeviceList();
  EXPECT_EQ(kept->defaultMic->guid, "g-built");
  EXPECT_EQ(kept->defaultCamera->id, "cam1");
  EXPECT_EQ(info.currentCamera(), nullptr) << "no engine camera to hand out yet";
}

}  // namespace
