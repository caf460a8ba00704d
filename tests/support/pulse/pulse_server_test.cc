// The sound-test server itself: it starts with the devices asked for (as root too), its tone
// sources sound at their frequency in a recording, delivered as they go, and it is gone once stopped.
#include "tests/support/pulse/pulse_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/media_tools/test_media.h"

namespace testing_support {
namespace {

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(PulseServerTest, ServesItsDevicesAndTonesAndEndsWhenStopped) {
  PulseServer server;
  ASSERT_TRUE(server.start({{{"spk_one", "Speaker One"}, {"spk_two", "Speaker Two"}},
                            {{"mic_one", "Microphone One", 440}, {"mic_two", "Microphone Two", 1000}},
                            "spk_two",
                            ""}))
      << server.error();
  const auto sinks = server.names("sinks");
  EXPECT_TRUE(has(sinks, "spk_one") && has(sinks, "spk_two")) << ::testing::PrintToString(sinks);
  const auto info = server.pactl({"info"});
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Default Sink: spk_two"), std::string::npos) << *info;
  EXPECT_NE(info->find("Default Source: mic_one"), std::string::npos) << *info;
  const auto described = server.pactl({"list", "sinks"});
  ASSERT_TRUE(described);
  EXPECT_NE(described->find("Description: Speaker Two"), std::string::npos) << *described;

  // Loading and unloading at run time.
  const int module = server.loadSink({"spk_three", "Speaker Three"});
  ASSERT_GE(module, 0);
  EXPECT_TRUE(has(server.names("sinks"), "spk_three"));
  ASSERT_TRUE(server.unloadModule(module));
  EXPECT_FALSE(has(server.names("sinks"), "spk_three"));

  // Each microphone sounds at its own frequency.
  for (const auto& [name, hz] : std::vector<std::pair<std::string, double>>{{"mic_one", 440}, {"mic_two", 1000}}) {
    SCOPED_TRACE(name);
    auto rec = server.record(name, server.clientEnv().at("PULSE_RUNTIME_PATH") + "/" + name + ".wav");
    ASSERT_TRUE(rec) << server.error();
    std::vector<int16_t> samples;
    int rate = 0;
    // The recorder starts a little later on a busy machine: wait for a second of sound.
    for (int waited = 0; waited < 15000; waited += 250) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (media_tools::readWav(rec->path(), samples, rate) && samples.size() > 48000) break;
    }
    ASSERT_TRUE(rec->stop());
    ASSERT_TRUE(media_tools::readWav(rec->path(), samples, rate));
    EXPECT_EQ(rate, 48000);
    const media_tools::AudioStats stats = media_tools::analyseAudio(samples, rate);
    EXPECT_NEAR(stats.dominantHz, hz, 10.0);
    EXPECT_GT(stats.levelDbfs, -20.0);
  }

  const std::string socket = server.address().substr(5);
  EXPECT_EQ(access(socket.c_str(), F_OK), 0);
  EXPECT_TRUE(server.stop());
  EXPECT_FALSE(server.running());
  EXPECT_FALSE(server.pactl({"info"}));
}

// A microphone hands its sound over in small pieces as it comes: a recording of a tone source grows
// many times a second, not once in seconds (a call would send each such block as one burst).
TEST(PulseServerTest, AToneSourceDeliversItsSoundAsItGoes) {
  PulseServer server;
  ASSERT_TRUE(server.start({{{"spk", "Speaker"}}, {{"mic", "Microphone", 440}}, "", ""})) << server.error();
  const std::string path = server.clientEnv().at("PULSE_RUNTIME_PATH") + "/mic.wav";
  auto rec = server.record("mic", path);
  ASSERT_TRUE(rec) << server.error();
  auto size = [&] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : off_t(0);
  };
  // The recorder starts a little later on a busy machine.
  for (int waited = 0; waited < 15000 && size() <= 44; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(size(), 44) << "no sound recorded";
  int grew = 0;
  off_t last = size();
  for (int poll = 0; poll < 60; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const off_t now = size();
    grew += now > last;
    last = now;
  }
  ASSERT_TRUE(rec->stop());
  EXPECT_GE(grew, 10) << "the recording grew at " << grew << " of 60 looks in 3 s";
}

}  // namespace
}  // namespace testing_support
