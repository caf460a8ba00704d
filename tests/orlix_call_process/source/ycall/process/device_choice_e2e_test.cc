// The device choice of the environment, end to end: the call process started by the chat client
// with a WAV microphone, a WAV speaker and a y4m camera lists exactly those devices and places a
// call on a machine without sound card or camera.
#include <gtest/gtest.h>
#include <glob.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/orlix_call_process/source/ycall/process/call_process_harness.h"
#include "tests/support/capture/y4m_files.h"

namespace testing_support {
namespace {

bool writeToneWav(const std::string& path, int rate, int ms) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<short> samples(static_cast<size_t>(rate) * ms / 1000);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
  const bool ok = sf_write_short(f, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
  return sf_close(f) == 0 && ok;
}

bool noMachineCamera() {
  glob_t found{};
  const bool none = glob("/dev/video*", 0, nullptr, &found) != 0;
  globfree(&found);
  return none;
}

class DeviceChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeToneWav(dir_.file("mic.wav"), 48000, 500));
    std::ofstream(dir_.file("cam.y4m"), std::ios::binary) << y4mFile("W64 H48 F25:1 C420", 64, 48, 3);
  }
  std::map<std::string, std::string> fileDevices() {
    return {{"ORLIX_AUDIO_INPUT_WAV", dir_.file("mic.wav")},
            {"ORLIX_AUDIO_OUTPUT_WAV", dir_.file("speaker.wav")},
            {"ORLIX_CAMERA_Y4M", dir_.file("cam.y4m")},
            {"ORLIX_TEST_SCANNED_DEVICES", "1"},
            {"ORLIX_TEST_HOLD_MS", "50"}};
  }
  // Starts the process, sends init and waits for the readiness hold to pass (an answered hide).
  void start(CallProcessHarness& process, std::map<std::string, std::string> env,
             std::vector<std::string> unset = {}) {
    ASSERT_TRUE(process.start(std::nullopt, std::move(env), std::move(unset)));
    ASSERT_TRUE(process.chat().connect(5000));
    ASSERT_TRUE(process.waitFor("update", "native-ready"));
    ASSERT_TRUE(process.send(process.init()));
  }
  // The "listDevice" response once the devices were scanned by a call's check.
  std::optional<ProcessMessage> listDevice(CallProcessHarness& process) {
    if (!process.send(CallProcessHarness::request("listDevice"))) return std::nullopt;
    return process.waitFor("response", "listDevice");
  }
  TempDir dir_;
};

TEST_F(DeviceChoiceTest, FileDevicesAreListedAndACallPassesTheDeviceCheck) {
  CallProcessHarness process;
  start(process, fileDevices());
  ASSERT_TRUE(process.send(CallProcessHarness::request(
      "makeCall", R"({"type":3,"partner":[{"userId":77,"id":"n77","name":"Partner"}]})")));
  auto show = process.waitFor("response", "show");
  ASSERT_TRUE(show) << process.describe();
  EXPECT_EQ(show->data["error"].asInt(), 0) << show->text;
  EXPECT_EQ(show->data["extendData"].asString(), "success");
  auto request = process.waitFor("sendSignal", "401");
  ASSERT_TRUE(request) << process.describe();
  EXPECT_EQ(request->data["calleeId"].asString(), "n77");

  auto list = listDevice(process);
  ASSERT_TRUE(list) << process.describe();
  const Json::Value& d = list->data;
  EXPECT_EQ(d["defaultAudInputDevice"]["name"].asString(), "File microphone") << list->text;
  EXPECT_EQ(d["defaultAudOutputDevice"]["name"].asString(), "File speaker") << list->text;
  EXPECT_EQ(d["defaultVidDevice"]["name"].asString(), dir_.file("cam.y4m")) << list->text;
  // The full lists: the file devices only, no machine device beside them.
  ASSERT_EQ(d["otherVidDevice"].size(), 1u) << list->text;
  EXPECT_EQ(d["otherVidDevice"][0]["name"].asString(), dir_.file("cam.y4m"));
  ASSERT_EQ(d["otherAudInputDevice"].size(), 1u) << list->text;
  ASSERT_EQ(d["otherAudOutputDevice"].size(), 1u) << list->text;
  ASSERT_TRUE(process.send(CallProcessHarness::request("endCall")));
  ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
  EXPECT_EQ(process.exitCode(), 0) << process.describe();
  EXPECT_NE(process.stderrText().find("OrlixCall: audio input file started at "), std::string::npos)
      << process.stderrText();
  // The speaker's file is a closed, readable WAV once the process has ended.
  SF_INFO info{};
  SNDFILE* speaker = sf_open(dir_.file("speaker.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  sf_close(speaker);
}

TEST_F(DeviceChoiceTest, AnUnreadableFileIsReportedAndThatDeviceIsMissing) {
  CallProcessHarness process;
  auto env = fileDevices();
  env["ORLIX_CAMERA_Y4M"] = dir_.file("missing.y4m");
  start(process, env);
  ASSERT_TRUE(process.send(CallProcessHarness::request(
      "makeCall", R"({"type":3,"partner":[{"userId":77,"id":"n77","name":"Partner"}]})")));
  auto show = process.waitFor("response", "show");
  ASSERT_TRUE(show) << process.describe();
  // Without a camera the device check of the video call finds none.
  const bool noCamera = noMachineCamera();
  ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
  EXPECT_EQ(process.exitCode(), 0);
  if (noCamera) {
    EXPECT_NE(process.callLog().find("no cam"), std::string::npos) << process.callLog();
  }
  EXPECT_NE(process.stderrText().find("camera file is not a readable YUV4MPEG2 file: " + dir_.file("missing.y4m")),
            std::string::npos)
      << process.stderrText();
}

}  // namespace
}  // namespace testing_support
