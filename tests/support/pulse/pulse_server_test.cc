// The sound-test server itself: it starts with the devices asked for (as root too), its tone
// sources sound at their frequency in a recording, delivered as they go, and it is gone once stopped.
#include "tests/support/pulse/pulse_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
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

// How far ahead each sink has rendered, in microseconds, as the server reports it.
std::map<std::string, long long> sinkLatencies(PulseServer& server) {
  std::map<std::string, long long> out;
  std::istringstream in(server.pactl({"list", "sinks"}).value_or(""));
  std::string name;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    long long us = 0;
    if (line.compare(at, 6, "Name: ") == 0) name = line.substr(at + 6);
    else if (std::sscanf(line.c_str() + at, "Latency: %lld usec", &us) == 1) out[name] = us;
  }
  return out;
}

// The recording streams on the source `name`.
int streamsOn(PulseServer& server, const std::string& name) {
  std::string index;
  std::istringstream sources(server.pactl({"list", "short", "sources"}).value_or(""));
  for (std::string line; std::getline(sources, line);) {
    std::istringstream w(line);
    std::string i, n;
    w >> i >> n;
    if (n == name) index = i;
  }
  int count = 0;
  std::istringstream streams(server.pactl({"list", "short", "source-outputs"}).value_or(""));
  for (std::string line; std::getline(streams, line);) {
    std::istringstream w(line);
    std::string stream, source;
    w >> stream >> source;
    count += !index.empty() && source == index;
  }
  return count;
}

// A null sink that nobody asks for a low latency renders seconds ahead: a recorder of its monitor
// would hear nothing for that long and a new stream would be heard late. Each speaker renders
// little ahead (those of the start, also after a microphone became the default source, one loaded
// later, those after a restart), and a recording holds the time from the moment record() returned.
TEST(PulseServerTest, ItsSpeakersKeepToTheWallClock) {
  PulseServer server;
  // No microphone at first: a speaker's monitor is the default source.
  const PulseServer::Options options = {{{"spk_one", "Speaker One"}, {"spk_two", "Speaker Two"}}, {}, "", ""};
  ASSERT_TRUE(server.start(options)) << server.error();
  const std::string dir = server.clientEnv().at("PULSE_RUNTIME_PATH");
  int recordings = 0;
  auto keepsTime = [&](const std::string& sink) {
    SCOPED_TRACE(sink);
    const auto latencies = sinkLatencies(server);
    ASSERT_EQ(latencies.count(sink), 1u) << ::testing::PrintToString(latencies);
    EXPECT_LE(latencies.at(sink), 100000) << "it renders little ahead";
    auto rec = server.record(sink + ".monitor", dir + "/rec" + std::to_string(++recordings) + ".wav");
    ASSERT_TRUE(rec) << server.error();
    EXPECT_GT(rec->recordedMs(), 0) << "the recorder hears once record() returned";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(rec->stop());
    EXPECT_GE(rec->recordedMs(), 400) << "the recording holds the time it ran";
  };
  keepsTime("spk_one");
  keepsTime("spk_two");
  // A microphone becomes the default source: the speakers keep their time, and nothing of theirs
  // follows the default to the microphone.
  ASSERT_GE(server.loadToneSource({"mic", "Microphone", 440}), 0);
  ASSERT_TRUE(server.setDefaultSource("mic"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(streamsOn(server, "mic"), 0);
  keepsTime("spk_one");
  keepsTime("spk_two");
  ASSERT_GE(server.loadSink({"spk_three", "Speaker Three"}), 0) << server.error();
  keepsTime("spk_three");
  // Nor does anything of a sink that goes stay behind on the microphone.
  ASSERT_TRUE(server.unloadModule(server.ownerModule("sinks", "spk_three")));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(streamsOn(server, "mic"), 0);
  ASSERT_TRUE(server.stop());
  ASSERT_TRUE(server.start(options)) << server.error();
  keepsTime("spk_one");
  keepsTime("spk_two");
}

}  // namespace
}  // namespace testing_support
