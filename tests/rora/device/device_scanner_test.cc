#include "rora/device/device_scanner.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/capture/fake_camera.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

using cricket::FakeCameraState;
using cricket::VideoFormat;

struct FakeAudio {
  struct Entry {
    std::string name, guid;
    bool readable = true;
  };
  std::vector<Entry> records, playouts;
  int initResult = 0;
  int created = 0;
  bool canCreate = true;
  int32_t createdId = 0;
};

class FakeLister : public DeviceScanner::AudioDeviceLister {
 public:
  explicit FakeLister(FakeAudio* audio) : audio_(audio) {}
  int32_t Init() override { return audio_->initResult; }
  int16_t PlayoutDevices() override { return static_cast<int16_t>(audio_->playouts.size()); }
  int16_t RecordingDevices() override { return static_cast<int16_t>(audio_->records.size()); }
  int32_t PlayoutDeviceName(uint16_t i, char name[kNameSize], char guid[kNameSize]) override {
    return fill(audio_->playouts, i, name, guid);
  }
  int32_t RecordingDeviceName(uint16_t i, char name[kNameSize], char guid[kNameSize]) override {
    return fill(audio_->records, i, name, guid);
  }

 private:
  static int32_t fill(const std::vector<FakeAudio::Entry>& list, uint16_t i, char* name, char* guid) {
    if (i >= list.size() || !list[i].readable) return -1;
    snprintf(name, kNameSize, "%s", list[i].name.c_str());
    snprintf(guid, kNameSize, "%s", list[i].guid.c_str());
    return 0;
  }
  FakeAudio* audio_;
};

class Availability : public DeviceScanner::DeviceScannerCallback {
 public:
  void onDeviceAvailabilityChanged(int kind, bool available) override {
    events.push_back(std::to_string(kind) + (available ? "+" : "-"));
  }
  std::vector<std::string> events;
};

class DeviceScannerTest : public ::testing::Test {
 protected:
  DeviceScannerTest() : cameras_(std::make_shared<FakeCameraState>()) {
    scanner_ = std::make_unique<DeviceScanner>(
        [this](int32_t id, int) -> std::unique_ptr<DeviceScanner::AudioDeviceLister> {
          ++audio_.created;
          audio_.createdId = id;
          if (!audio_.canCreate) return nullptr;
          return std::make_unique<FakeLister>(&audio_);
        },
        [this] { return std::make_unique<cricket::FakeDeviceManager>(cameras_); });
  }
  void setCameras(std::vector<cricket::FakeCamera> list) {
    std::lock_guard<std::mutex> lock(cameras_->mutex);
    cameras_->cameras = std::move(list);
  }
  static cricket::FakeCamera cam(const std::string& name, const std::string& id) {
    return {{name, id}, {VideoFormat(1920, 1080, VideoFormat::FpsToInterval(30), cricket::FOURCC_MJPG),
                         VideoFormat(640, 480, VideoFormat::FpsToInterval(5), cricket::FOURCC_YUY2)}};
  }

  FakeAudio audio_;
  std::shared_ptr<FakeCameraState> cameras_;
  std::unique_ptr<DeviceScanner> scanner_;
  Availability callback_;
};

TEST_F(DeviceScannerTest, AudioScanListsAndNumbersDevices) {
  audio_.records = {{"Mic A", "guid-a"}, {"Mic B", ""}, {"Broken", "x", false}};
  audio_.playouts = {{"Speaker", ""}};
  scanner_->updateAudioDevices();
  EXPECT_EQ(audio_.createdId, 233963619);
  std::vector<AudioDevicePtr> mics, speakers;
  scanner_->getRecordDevices(mics);
  scanner_->getPlayoutDevices(speakers);
  ASSERT_EQ(mics.size(), 2u);
  EXPECT_EQ(mics[0]->index, 0);
  EXPECT_EQ(mics[0]->id, "guid-a");
  EXPECT_EQ(mics[1]->id, "Mic B");  // an empty microphone id becomes the name
  ASSERT_EQ(speakers.size(), 1u);
  EXPECT_EQ(speakers[0]->id, "");  // a speaker keeps its empty id
  EXPECT_EQ(scanner_->findRecordDeviceIndex("Mic B"), 1);
  EXPECT_EQ(scanner_->findRecordDeviceIndex("Broken"), -1);
  EXPECT_EQ(scanner_->findPlayoutDeviceIndex("Speaker"), 0);
  // A renamed device gets a new number; the old name keeps its own.
  audio_.records[0].name = "Mic A (2)";
  scanner_->updateAudioDevices();
  EXPECT_EQ(scanner_->findRecordDeviceIndex("Mic A (2)"), 2);
  EXPECT_EQ(scanner_->findRecordDeviceIndex("Mic A"), 0);
  EXPECT_EQ(audio_.created, 1);
}

TEST_F(DeviceScannerTest, FailedAudioInitKeepsTheLists) {
  audio_.records = {{"Mic A", "a"}};
  scanner_->updateAudioDevices();
  audio_.initResult = -1;
  audio_.records.clear();
  testing_support::LogCapture logs;
  scanner_->updateAudioDevices();
  EXPECT_TRUE(logs.any("Fail to init audio device module"));
  std::vector<AudioDevicePtr> mics;
  scanner_->getRecordDevices(mics);
  EXPECT_EQ(mics.size(), 1u);
}

TEST_F(DeviceScannerTest, NoAudioModuleEndsSilently) {
  audio_.canCreate = false;
  scanner_->registerCallback(&callback_);
  testing_support::LogCapture logs;
  scanner_->updateAudioDevices();
  scanner_->pollAudioDevices();
  EXPECT_TRUE(callback_.events.empty());
  EXPECT_FALSE(logs.any("Fail"));
  DeviceScanner plain(nullptr, [this] { return std::make_unique<cricket::FakeDeviceManager>(cameras_); });
  plain.updateAudioDevices();
  std::vector<AudioDevicePtr> mics;
  plain.getRecordDevices(mics);
  EXPECT_TRUE(mics.empty());
}

TEST_F(DeviceScannerTest, CameraScanKeepsEveryFormat) {
  setCameras({cam("Cam 1", "c1"), cam("Cam 2", "c2")});
  {
    std::lock_guard<std::mutex> lock(cameras_->mutex);
    cameras_->cameras.push_back({{"Locked", "c3"}, {}, false});
  }
  scanner_->updateVideoDevices();
  std::vector<VideoDevicePtr> list;
  scanner_->getVideoDevices(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->name, "Cam 2");
  EXPECT_EQ(list[0]->resolutions, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}, {640, 480}}));
  EXPECT_EQ(scanner_->findVideoDeviceIndex("Cam 2"), 1);
  EXPECT_EQ(scanner_->findVideoDeviceIndex("Locked"), -1);
  // A failed listing leaves the list as it was.
  cameras_->list_ok = false;
  testing_support::LogCapture logs;
  scanner_->updateVideoDevices();
  EXPECT_TRUE(logs.any("Fail to get list device manager"));
  scanner_->getVideoDevices(list);
  EXPECT_EQ(list.size(), 2u);
  cameras_->init_ok = false;
  scanner_->updateVideoDevices();
  EXPECT_TRUE(logs.any("Fail to initialize device manager"));
}

TEST_F(DeviceScannerTest, DescriptionTextShortensLongNames) {
  audio_.records = {{"Mic A", "a"}};
  setCameras({cam("Cam 1", "c1"), cam("Cam 2", "c2")});
  scanner_->updateAudioDevices();
  scanner_->updateVideoDevices();
  EXPECT_EQ(scanner_->describeDevices(), "{audIn:[{Mic A,0}],audOut:[],vid:[{Cam 1,0},{Cam 2,1}]}");
  const std::string longName(60, 'x');
  setCameras({cam(longName, "long")});
  scanner_->updateVideoDevices();
  const std::string text = scanner_->describeDevices();
  EXPECT_EQ(text.find(longName), std::string::npos);
  EXPECT_NE(text.find("..."), std::string::npos);
  EXPECT_NE(text.find(",2}]}"), std::string::npos);
  EXPECT_EQ(scanner_->findVideoDeviceIndex(longName), 2);
  EXPECT_EQ(scanner_->findVideoDeviceIndex(longName.substr(0, 40)), -1);
}

TEST_F(DeviceScannerTest, PollsReportCategoriesAppearingAndDisappearing) {
  // Without a callback the polls do nothing.
  setCameras({cam("Cam 1", "c1")});
  scanner_->pollVideoDevices();
  scanner_->registerCallback(&callback_);
  scanner_->pollVideoDevices();
  EXPECT_EQ(callback_.events, std::vector<std::string>{"2+"});
  // Unplugged: (2, false); swapping one camera for another: nothing; plugged again: (2, true).
  setCameras({});
  scanner_->pollVideoDevices();
  setCameras({cam("Cam 2", "c2")});
  scanner_->pollVideoDevices();
  setCameras({cam("Cam 3", "c3")});
  scanner_->pollVideoDevices();
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"2+", "2-", "2+"}));
  // A scan that saw the change first: the next poll says nothing.
  setCameras({cam("Cam 3", "c3"), cam("Cam 4", "c4")});
  scanner_->updateVideoDevices();
  scanner_->pollVideoDevices();
  EXPECT_EQ(callback_.events.size(), 3u);

  callback_.events.clear();
  audio_.records = {{"Mic", "m"}};
  scanner_->pollAudioDevices();
  audio_.playouts = {{"Spk", ""}};
  scanner_->pollAudioDevices();
  audio_.records.clear();
  scanner_->pollAudioDevices();
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"0+", "1+", "0-"}));
  scanner_->registerCallback(nullptr);
  audio_.playouts.clear();
  scanner_->pollAudioDevices();
  EXPECT_EQ(callback_.events.size(), 3u);
}

// A scan that lists no device leaves the counts: the poll after it still reports each category gone.
TEST_F(DeviceScannerTest, ALastDeviceGoneSeenFirstByAScanIsStillReportedByThePoll) {
  scanner_->registerCallback(&callback_);
  audio_.records = {{"Mic", "m"}};
  audio_.playouts = {{"Spk", ""}};
  setCameras({cam("Cam 1", "c1")});
  scanner_->updateAudioDevices();
  scanner_->updateVideoDevices();
  scanner_->pollAudioDevices();
  scanner_->pollVideoDevices();
  EXPECT_TRUE(callback_.events.empty());  // the scans saw the devices first
  audio_.records.clear();
  audio_.playouts.clear();
  setCameras({});
  scanner_->updateAudioDevices();
  scanner_->updateVideoDevices();
  std::vector<AudioDevicePtr> mics;
  scanner_->getRecordDevices(mics);
  EXPECT_TRUE(mics.empty());
  scanner_->pollAudioDevices();
  scanner_->pollVideoDevices();
  EXPECT_EQ(callback_.events, (std::vector<std::string>{"0-", "1-", "2-"}));
}

}  // namespace
}  // namespace rora
