/*
 * Writes captures with ROraPacketRecorder and checks the bytes on disk, then opens such files, and
 * broken ones built by hand, with ROraPacketPlayer. The expected sizes follow from the layout: a
 * 22-byte header line, a four-byte length with the encrypted text, then for each packet eight
 * bytes of time, four of length and the data, with numbers stored lowest byte first. A recorder is
 * destroyed before its file is read, because that flushes and closes it. Replayed packets are
 * collected through a callback, either from a started player or by calling Process() directly.
 */
#include "rora/network/packet_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty vector, so the caller's size check fails.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Writes the high half of each byte first, so 0x4B becomes "4b", the form in which openssl takes a
// key on its command line.
std::string hexOf(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Returns null for bytes that do not parse.
YRTPPacketPtr packetOf(const Bytes& wire) {
  YRTPPacketPtr p = YRTPPacket::create();
  if (!p->parse(wire.data(), wire.size())) return nullptr;
  return p;
}

class PacketCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rora_capture_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/rora.packet";
  }
  void TearDown() override {
    // rmdir() removes only an empty directory, so the two files a test may have made go first.
    // Removing one that does not exist just returns an error, which is ignored.
    std::remove(path_.c_str());
    std::remove((dir_ + "/other").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::string path_;
};

TEST_F(PacketCaptureTest, EmptyTextGivesTheSmallestFile) {
  {
    ROraPacketRecorder r;
    r.setOutputFile(path_);
    r.writeEncrypted("");
  }
  Bytes file = readFile(path_);
  ASSERT_EQ(file.size(), 26u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 22), "RORA PACKET VER 1.0.0\n");
  // Empty text still stores its four-byte length, here zero, and no cipher block: 22 + 4 = 26
  // bytes.
  EXPECT_EQ(Bytes(file.begin() + 22, file.end()), Bytes(4, 0));
}

TEST_F(PacketCaptureTest, TextRecordIsPaddedToWholeBlocks) {
  // Lengths round up to a multiple of 16. 17 becomes 32, but 16 stays 16, so a full block gets no
  // extra padding block.
  struct Case {
    size_t length;
    uint32_t stored;
  } cases[] = {{16, 16}, {17, 32}, {1, 16}, {32, 32}};
  for (const auto& c : cases) {
    {
      // Every case writes to the same path, so the sizes match only if a new recorder starts the
      // file afresh.
      ROraPacketRecorder r;
      r.setOutputFile(path_);
      r.writeEncrypted(std::string(c.length, 'a'));
    }
    Bytes file = readFile(path_);
    ASSERT_EQ(file.size(), 26u + c.stored) << c.length;
    // The lowest byte of the stored length is enough here, as no case exceeds 255.
    EXPECT_EQ(file[22], c.stored);
  }
}

// The text record is plain AES-256 in ECB form: an independent tool decrypts it.
TEST_F(PacketCaptureTest, TextRecordMatchesAnIndependentAesTool) {
  if (system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
  const std::string text = "{\"codec\":\"opus\",\"bitrate\":32}";  // 29 bytes -> 32
  {
    ROraPacketRecorder r;
    r.setOutputFile(path_);
    r.writeEncrypted(text);
  }
  Bytes file = readFile(path_);
  ASSERT_EQ(file.size(), 22u + 4 + 32);
  const std::string cipherPath = dir_ + "/other";
  // Skips the 22 header bytes and the four length bytes, so that openssl gets the cipher blocks
  // alone.
  writeFile(cipherPath, Bytes(file.begin() + 26, file.end()));
  const std::string key = kDefaultPacketCaptureKey;
  // The text is filled up with zero bytes, not with the padding openssl would look for and strip.
  // With -nopad all 32 bytes come out: 29 of text and 3 zeros.
  std::string command = "openssl enc -d -aes-256-ecb -nopad -K " +
                        hexOf(reinterpret_cast<const uint8_t*>(key.data()), key.size()) + " -in " + cipherPath;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[64];
  size_t n = fread(out, 1, sizeof(out), pipe);
  pclose(pipe);
  ASSERT_EQ(n, 32u);
  EXPECT_EQ(std::string(out, text.size()), text);
  for (size_t i = text.size(); i < 32; ++i) EXPECT_EQ(out[i], 0);
}

// The check goes through the player, whose text() is already decrypted. Searching the raw file
// would prove little, since encryption alone would hide the key there. The fields on either side
// of the key must come through intact.
TEST_F(PacketCaptureTest, SrtpKeyIsNotStoredInTheClear) {
  const std::string secret = "0123456789abcdefghijklmnopqrst";
  {
    ROraPacketRecorder r;
    r.setOutputFile(path_);
    r.writeEncrypted("{\"srtpMode\":1,\"srtpKey\":\"" + secret + "\",\"codec\":\"opus\"}");
    // The player refuses a file that has no packet after the text, so one is recorded although
    // only the text matters here.
    Bytes a = {4, 0x80, 0, 0, 1};
    r.recordPacket(5, packetOf(a), a.data(), a.size());
  }
  ROraPacketPlayer player;
  ASSERT_TRUE(player.open(path_));
  EXPECT_EQ(player.text().find(secret), std::string::npos);
  EXPECT_NE(player.text().find("\"srtpMode\":1"), std::string::npos);
  EXPECT_NE(player.text().find("\"srtpKey\":\"***\""), std::string::npos);
  EXPECT_NE(player.text().find("\"codec\":\"opus\""), std::string::npos);
}

TEST_F(PacketCaptureTest, OnlyEnabledRtpMediaIsRecorded) {
  struct Case {
    const char* name;
    Bytes wire;
    bool audio;
  };
  // In the relay samples the first byte gives the kind; in the direct ones, which start with 127,
  // it is the byte at index 7.
  const std::vector<Case> media = {
      {"relay audio", {4, 0x80, 1, 2, 3}, true},
      {"direct audio", {127, 0, 0, 1, 0, 0, 0, 6, 0, 0x80, 1}, true},
      {"relay video", {14, 0x80, 1, 2, 3, 4}, false},
      {"direct video", {127, 0, 0, 1, 0, 0, 0, 8, 0, 0x80}, false},
  };
  const std::vector<Bytes> never = {
      {5, 0, 0, 0, 0, 0x80, 0xC8},                  // audio RTCP
      {15, 0, 0, 0, 0, 0x80, 0xC8},                 // video RTCP
      {127, 0, 0, 1, 0, 0, 0, 7, 0, 0x80},          // direct audio RTCP
      {127, 0, 0, 1, 0, 0, 0, 9, 0, 0x80},          // direct video RTCP
      {7, 1, 2, 3},                                 // other data
      {127, 0, 0, 1, 0, 0, 0, 10, 0, 1},            // direct other data
  };
  struct Flags {
    bool audio, video;
  } flags[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& f : flags) {
    // Held by pointer so that the recorder can be destroyed in the middle of the loop body, before
    // the file size is read. The reference r must not be used after that.
    auto recorder = std::make_unique<ROraPacketRecorder>();
    ROraPacketRecorder& r = *recorder;
    r.setOutputFile(path_);
    r.writeEncrypted("");
    r.setRecordAudio(f.audio);
    r.setRecordVideo(f.video);
    size_t expected = 26;
    for (const auto& c : media) {
      SCOPED_TRACE(c.name);
      YRTPPacketPtr p = packetOf(c.wire);
      ASSERT_TRUE(p);
      bool want = c.audio ? f.audio : f.video;
      EXPECT_EQ(r.recordPacket(1000, p, c.wire.data(), c.wire.size()), want);
      // The 12 bytes are the record's time and length. With audio only, the file grows to 26 + (12
      // + 5) + (12 + 11) = 66 bytes.
      if (want) expected += 12 + c.wire.size();
    }
    for (const auto& w : never) {
      YRTPPacketPtr p = packetOf(w);
      ASSERT_TRUE(p);
      EXPECT_FALSE(r.recordPacket(1000, p, w.data(), w.size()));
    }
    // Without a parsed packet nothing is recorded, even though the bytes are those of a valid
    // audio packet.
    EXPECT_FALSE(r.recordPacket(1000, nullptr, media[0].wire.data(), 5));
    recorder.reset();  // flushes and closes
    EXPECT_EQ(readFile(path_).size(), expected);
  }
}

TEST_F(PacketCaptureTest, RecorderWithoutFileRecordsNothing) {
  testing_support::LogCapture log(rtc::LS_INFO);
  ROraPacketRecorder r;
  // The parent directory does not exist, so the open fails. The failure is logged here and shows
  // again as false from recordPacket().
  r.setOutputFile(dir_ + "/missing/dir/file");
  EXPECT_TRUE(log.any("Open file for write failed, filePath="));
  Bytes a = {4, 0x80};
  EXPECT_FALSE(r.recordPacket(1, packetOf(a), a.data(), a.size()));
}

struct Delivery {
  int64_t time;
  Bytes data;
  Clock::time_point at;
};

// Stores each packet with its recorded time and its moment of arrival. The player is declared
// first and so destroyed after the mutex and vector its callback uses; a test that starts it has
// to stop it before this object goes away.
class CollectingPlayer {
 public:
  CollectingPlayer() {
    player.setPacketCallback([this](int64_t t, const uint8_t* d, int n) {
      std::lock_guard<std::mutex> lock(m);
      got.push_back({t, Bytes(d, d + n), Clock::now()});
      cv.notify_all();
    });
  }
  // Returns at once if n packets are already there, and false if the time runs out first.
  bool waitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
  }
  ROraPacketPlayer player;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Delivery> got;
};

TEST_F(PacketCaptureTest, PlayerReplaysWithTheRecordedSpacing) {
  const std::vector<Bytes> packets = {{4, 0x80, 1}, {14, 0x80, 2, 2}, {4, 0x80, 3}};
  {
    ROraPacketRecorder r;
    r.setOutputFile(path_);
    r.writeEncrypted("call configuration");
    int64_t t = 5000000;
    for (const auto& p : packets) {
      // Neither record flag is set in this test, so audio and video are both recorded by default.
      ASSERT_TRUE(r.recordPacket(t, packetOf(p), p.data(), p.size()));
      // Recorded times are in microseconds: a step of 20000 is replayed as about 20 ms.
      t += 20000;
    }
  }
  testing_support::LogCapture log(rtc::LS_VERBOSE);
  CollectingPlayer c;
  ASSERT_TRUE(c.player.open(path_));
  EXPECT_EQ(c.player.text(), "call configuration");
  auto started = Clock::now();
  c.player.start();
  ASSERT_TRUE(c.waitFor(3, 10000));
  // Lower bounds check the replayed spacing; the upper bounds only catch a stalled player, since a
  // loaded machine may wake the player late.
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // The player holds back the first packet for about a second after start(), whatever its recorded
  // time.
  EXPECT_GE(ms(c.got[0].at - started), 950);
  EXPECT_LT(ms(c.got[0].at - started), 5000);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(ms(c.got[i].at - c.got[i - 1].at), 15);
    EXPECT_LT(ms(c.got[i].at - c.got[i - 1].at), 2000);
  }
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.got[i].data, packets[i]);
    EXPECT_EQ(c.got[i].time, 5000000 + 20000 * static_cast<int64_t>(i));
  }
  // The end is logged just before the player takes its end delay: wait for both.
  EXPECT_TRUE(testing_support::waitUntil(
      [&] { return log.has("Read end of file, stop playing !") && c.player.TimeUntilNextProcess() == 5000; }));
  EXPECT_TRUE(log.has("ROraPacketPlayer start !"));
  EXPECT_TRUE(log.has("Read end of file, stop playing !"));
  EXPECT_EQ(c.player.TimeUntilNextProcess(), 5000);
  c.player.stop();
  EXPECT_TRUE(log.has("ROraPacketPlayer stop!"));
}

TEST_F(PacketCaptureTest, PlayerRefusesBrokenFiles) {
  const Bytes header = {'R', 'O', 'R', 'A', ' ', 'P', 'A', 'C', 'K', 'E', 'T', ' ', 'V', 'E', 'R', ' ',
                        '1', '.', '0', '.', '0', '\n'};
  // Joins the parts into one file image, so that each case below differs from a valid capture in
  // one place.
  auto with = [&](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes emptyText = {0, 0, 0, 0};
  // A complete record: time 1 in eight bytes, length 2 in four, then two packet bytes. Put after a
  // bad header or text, it makes sure that a missing packet is not the reason for the refusal.
  const Bytes record = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0x80};
  // 0xDD, 0x05 reads as 5 * 256 + 221 = 1501. All 1501 bytes follow, so the record is refused for
  // its length and not because the file ends early.
  Bytes oversized = {1, 0, 0, 0, 0, 0, 0, 0, 0xDD, 0x05, 0, 0};  // 1501
  oversized.resize(oversized.size() + 1501, 0);
  struct Case {
    const char* name;
    Bytes file;
    const char* log;
  };
  // The expected log line tells which stage refused the file. The huge length, 0xFFFFFFF0, is a
  // multiple of 16 and so passes as whole blocks; it has to be refused because it is far larger
  // than the file.
  const std::vector<Case> cases = {
      {"short header", Bytes(header.begin(), header.begin() + 21), "Can not read the RORA PACKET PLAYER header !!!"},
      {"not a capture file", with({Bytes(22, 'x'), emptyText, record}),
       "Can not read the RORA PACKET PLAYER header !!!"},
      {"header and text only", with({header, emptyText}), "Can not read first packet, filepath="},
      {"text length not whole blocks", with({header, {5, 0, 0, 0}, Bytes(5, 1), record}),
       "Can not read the text record, filepath="},
      {"text ends early", with({header, {32, 0, 0, 0}, Bytes(16, 1)}), "Can not read the text record, filepath="},
      {"huge text length", with({header, {0xF0, 0xFF, 0xFF, 0xFF}, record}),
       "Can not read the text record, filepath="},
      {"first record cut short", with({header, emptyText, Bytes(record.begin(), record.end() - 1)}),
       "Can not read first packet, filepath="},
      {"first record too long", with({header, emptyText, oversized}), "Can not read first packet, filepath="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path_, c.file);
    testing_support::LogCapture log(rtc::LS_INFO);
    ROraPacketPlayer player;
    EXPECT_FALSE(player.open(path_));
    EXPECT_TRUE(log.any(c.log)) << log.all();
  }
  testing_support::LogCapture log(rtc::LS_INFO);
  ROraPacketPlayer player;
  EXPECT_FALSE(player.open(dir_ + "/none"));
  EXPECT_TRUE(log.any("Open file to read failed, filepath="));
}

TEST_F(PacketCaptureTest, CorruptRecordEndsPlayback) {
  {
    ROraPacketRecorder r;
    r.setOutputFile(path_);
    r.writeEncrypted("");
    Bytes a = {4, 0x80};
    r.recordPacket(1000, packetOf(a), a.data(), a.size());
  }
  Bytes file = readFile(path_);
  // A second record that claims 1501 bytes.
  Bytes bad = {0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0xDD, 0x05, 0, 0};
  file.insert(file.end(), bad.begin(), bad.end());
  file.resize(file.size() + 1501, 7);
  writeFile(path_, file);
  CollectingPlayer c;
  ASSERT_TRUE(c.player.open(path_));
  // start() is not called, so the callback runs on this thread and c.got can be read without the
  // lock. This call delivers the first record and also meets the bad one behind it, which is why
  // the end delay of 5000 ms is already in force afterwards.
  c.player.Process();  // deliver the first record by hand
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(c.player.TimeUntilNextProcess(), 5000);
  // Processing again after the end must deliver nothing, although the bad record's data is there
  // in the file.
  c.player.Process();
  EXPECT_EQ(c.got.size(), 1u);
}

}  // namespace
}  // namespace rora
