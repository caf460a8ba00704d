#include "rora/network/tcp_io_thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/ycommon/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::msSince;
using testing_support::Bytes;
using testing_support::TcpTestServer;
using Clock = std::chrono::steady_clock;

class RecordingTcpHandler : public TcpNetworkIOHandler {
 public:
  struct Establish {
    bool success;
    std::string address;
    Clock::time_point at;
  };

  void onPacket(const PacketTime& time, const uint8_t* data, uint32_t length, const sockaddr_storage& from) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets.emplace_back(data, data + length);
    froms.push_back(from);
    times.push_back(time);
    changed_.notify_all();
  }
  void OnEstablishConnection(bool success, std::string address) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      establishes.push_back({success, address, Clock::now()});
      changed_.notify_all();
    }
    if (success && startOnConnect && io) io->Start();
  }
  bool waitForPackets(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return packets.size() >= n; });
  }
  bool waitForEstablish(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return establishes.size() >= n; });
  }
  std::vector<Bytes> packetsCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets;
  }
  std::vector<sockaddr_storage> fromsCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return froms;
  }
  std::vector<PacketTime> timesCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times;
  }
  std::vector<Establish> establishCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return establishes;
  }

  TcpIOThread* io = nullptr;
  bool startOnConnect = true;
  std::vector<Bytes> packets;
  std::vector<sockaddr_storage> froms;
  std::vector<PacketTime> times;
  std::vector<Establish> establishes;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

Bytes framed(const Bytes& packet) {
  const uint32_t n = static_cast<uint32_t>(packet.size() + 4);
  Bytes out(n);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(packet.begin(), packet.end(), out.begin() + 4);
  return out;
}

Bytes lengthOnly(uint32_t n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

// Splits a received stream into packets; false when it is not a sequence of whole frames.
bool parseFrames(const Bytes& stream, std::vector<Bytes>& out) {
  size_t pos = 0;
  while (pos < stream.size()) {
    if (stream.size() - pos < 4) return false;
    uint32_t n = stream[pos] | stream[pos + 1] << 8 | stream[pos + 2] << 16 | static_cast<uint32_t>(stream[pos + 3]) << 24;
    if (n < 5 || n > 1500 || stream.size() - pos < n) return false;
    out.emplace_back(stream.begin() + pos + 4, stream.begin() + pos + n);
    pos += n;
  }
  return true;
}

// A numbered packet whose body can be checked.
Bytes numbered(uint32_t seq, size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seq * 31 + i);
  b[0] = static_cast<uint8_t>(seq);
  b[1] = static_cast<uint8_t>(seq >> 8);
  b[2] = static_cast<uint8_t>(seq >> 16);
  return b;
}
uint32_t numberOf(const Bytes& b) { return b[0] | b[1] << 8 | b[2] << 16; }
bool intact(const Bytes& b) {
  const uint32_t seq = numberOf(b);
  for (size_t i = 3; i < b.size(); ++i)
    if (b[i] != static_cast<uint8_t>(seq * 31 + i)) return false;
  return true;
}

struct Connected {
  Connected() {
    handler.io = &io;
    io.setHandler(&handler);
  }
  bool connect() {
    if (!io.CreateConnection("127.0.0.1", server.port())) return false;
    return handler.waitForEstablish(1, 3000) && server.waitForConnections(1, 3000) && waitChannel();
  }
  // The channel is created on the I/O thread after the report; a first frame shows it is there.
  bool waitChannel() {
    for (int i = 0; i < 300; ++i) {
      if (io.connectionState() == TcpIOThread::kConnected && io.queuedFrames() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  TcpTestServer server;
  RecordingTcpHandler handler;
  TcpIOThread io{false};
};

TEST(TcpIOThreadTest, ConnectsAndFramesOutgoingPackets) {
  Connected c;
  EXPECT_EQ(c.io.connectionState(), TcpIOThread::kNotConnected);
  ASSERT_TRUE(c.connect());
  auto e = c.handler.establishCopy();
  ASSERT_FALSE(e.empty());
  EXPECT_TRUE(e[0].success);
  EXPECT_EQ(e[0].address, "127.0.0.1");
  EXPECT_EQ(c.io.connectionState(), TcpIOThread::kConnected);

  Bytes one = {0x42};
  Bytes max = numbered(7, 1496);
  EXPECT_TRUE(c.io.SendData(one.data(), 1));
  EXPECT_TRUE(c.io.SendData(max.data(), 1496));
  ASSERT_TRUE(c.server.waitForReceived(0, 5 + 1500, 3000));
  Bytes got = c.server.received(0);
  Bytes expected = framed(one);
  Bytes second = framed(max);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[5], 0xDC);  // 1500
  EXPECT_EQ(got[6], 0x05);
}

TEST(TcpIOThreadTest, RefusesPacketsOutsideTheFrameBounds) {
  Connected c;
  Bytes big(1497, 1);
  EXPECT_FALSE(c.io.SendData(big.data(), 1497));
  EXPECT_FALSE(c.io.SendData(big.data(), 0));
  EXPECT_FALSE(c.io.SendData(nullptr, 10));
  EXPECT_EQ(c.io.queuedFrames(), 0u);
}

TEST(TcpIOThreadTest, ReassemblesIncomingFrames) {
  Connected c;
  ASSERT_TRUE(c.connect());
  // 5 delivers one byte; 1500 delivers 1496.
  ASSERT_TRUE(c.server.send(0, framed({0x99})));
  Bytes max = numbered(3, 1496);
  ASSERT_TRUE(c.server.send(0, framed(max)));
  // Two frames in one segment.
  Bytes both = framed({1, 2, 3});
  Bytes f2 = framed({4, 5});
  both.insert(both.end(), f2.begin(), f2.end());
  ASSERT_TRUE(c.server.send(0, both));
  // A length field one byte at a time, then the packet in pieces.
  Bytes slow = framed(numbered(9, 300));
  for (size_t i = 0; i < slow.size();) {
    size_t n = i < 4 ? 1 : 100;
    ASSERT_TRUE(c.server.send(0, Bytes(slow.begin() + i, slow.begin() + std::min(slow.size(), i + n))));
    i += n;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  ASSERT_TRUE(c.handler.waitForPackets(5, 3000));
  auto p = c.handler.packetsCopy();
  EXPECT_EQ(p[0], Bytes{0x99});
  EXPECT_EQ(p[1], max);
  EXPECT_EQ(p[2], (Bytes{1, 2, 3}));
  EXPECT_EQ(p[3], (Bytes{4, 5}));
  EXPECT_EQ(p[4], numbered(9, 300));
  // Reported from the relay's address.
  EXPECT_EQ(testing_support::portOf(c.handler.fromsCopy()[0]), c.server.port());
  EXPECT_EQ(c.handler.fromsCopy()[0].ss_family, AF_INET);
  EXPECT_GT(c.handler.timesCopy()[0].timestamp, 0);
}

TEST(TcpIOThreadTest, InvalidLengthClosesAndReconnects) {
  for (uint32_t bad : {4u, 1501u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    testing_support::LogCapture log;
    Connected c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.server.send(0, lengthOnly(bad)));
    EXPECT_TRUE(c.server.waitForPeerClose(0, 3000));
    EXPECT_TRUE(c.server.waitForConnections(2, 3000)) << "reconnected at once";
    EXPECT_TRUE(log.any("TcpIOThread::HandleClose reconnect"));
    EXPECT_TRUE(c.handler.packetsCopy().empty());
    // The new connection carries frames again.
    ASSERT_TRUE(c.waitChannel());
    Bytes p = {7, 7};
    EXPECT_TRUE(c.io.SendData(p.data(), 2));
    EXPECT_TRUE(c.server.waitForReceived(1, 6, 3000));
    EXPECT_EQ(c.server.received(1), framed(p));
  }
}

// A relay that answers every connection with a bad length is reconnected each time; its refusals
// are logged at most once a second, with the count.
TEST(TcpIOThreadTest, ARelayThatKeepsSendingBadLengthsIsLoggedOnceASecond) {
  testing_support::LogCapture log;
  Connected c;
  ASSERT_TRUE(c.connect());
  const auto begin = Clock::now();
  constexpr int kCycles = 6;
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_TRUE(c.server.send(i, lengthOnly(4)));
    ASSERT_TRUE(c.server.waitForPeerClose(i, 3000));
    ASSERT_TRUE(c.server.waitForConnections(i + 2, 3000 + TcpIOThread::kReconnectIntervalMs));
  }
  const int64_t seconds = msSince(begin) / 1000;
  ASSERT_TRUE(testing_support::waitUntil([&] { return log.any("invalid frame length"); }, 1000));
  const testing_support::RefusalLines lines = testing_support::refusalLines(log, "invalid frame length");
  EXPECT_GE(lines.lines, 1);
  EXPECT_LE(lines.lines, seconds + 1) << log.all();
  EXPECT_LE(lines.accounted, kCycles);
}

// Closes for a bad length in a row are reopened after a pause that doubles up to the retry
// interval (the first at once); a well-framed packet starts the run again.
TEST(TcpIOThreadTest, BadLengthsInARowReconnectAfterGrowingPauses) {
  Connected c;
  ASSERT_TRUE(c.connect());
  int index = 0;
  // The time from the relay seeing the close to the next connection.
  const auto cycle = [&]() -> int64_t {
    EXPECT_TRUE(c.server.send(index, lengthOnly(4)));
    EXPECT_TRUE(c.server.waitForPeerClose(index, 3000));
    const auto closed = Clock::now();
    EXPECT_TRUE(c.server.waitForConnections(index + 2, 3000 + TcpIOThread::kReconnectIntervalMs));
    ++index;
    return msSince(closed);
  };
  cycle();  // the first reconnects at once
  for (int pause : {200, 400, 800, 1600, 3000, 3000}) {
    SCOPED_TRACE(pause);
    EXPECT_GE(cycle(), pause * 3 / 4);
  }
  // A good frame on the new connection ends the run: the next bad length pauses from the start.
  ASSERT_TRUE(c.waitChannel());
  Bytes p = {1, 2, 3};
  ASSERT_TRUE(c.server.send(index, framed(p)));
  ASSERT_TRUE(testing_support::waitUntil([&] { return c.handler.packetsCopy().size() == 1; }, 3000));
  cycle();
  EXPECT_GE(cycle(), 200 * 3 / 4);
}

// A relay connection that arrives when the owner no longer wants it (the call found its server
// meanwhile) is never started; stopping or destroying the instance closes its socket, so the relay
// sees the connection end instead of holding it for the life of the process.
TEST(TcpIOThreadTest, AConnectionTheOwnerNeverStartsIsClosed) {
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stop" : "destruction");
    TcpTestServer server;
    RecordingTcpHandler handler;
    handler.startOnConnect = false;
    auto io = std::make_unique<TcpIOThread>(false);
    io->setHandler(&handler);
    ASSERT_TRUE(io->CreateConnection("127.0.0.1", server.port()));
    ASSERT_TRUE(handler.waitForEstablish(1, 3000));
    ASSERT_TRUE(handler.establishCopy()[0].success);
    ASSERT_TRUE(server.waitForConnections(1, 3000));
    if (stopFirst) {
      io->Stop();
      EXPECT_TRUE(server.waitForPeerClose(0, 3000)) << "the stop left the socket open";
      EXPECT_EQ(io->connectionState(), TcpIOThread::kNotConnected);
    }
    io->setHandler(nullptr);
    io.reset();
    EXPECT_TRUE(server.waitForPeerClose(0, 3000));
  }
}

TEST(TcpIOThreadTest, FramesQueuedWhileNotConnectedGoOutFirstInOrder) {
  Connected c;
  for (uint32_t i = 0; i < 20; ++i) {
    Bytes p = numbered(i, 50);
    EXPECT_FALSE(c.io.SendData(p.data(), 50)) << "not connected";
  }
  EXPECT_EQ(c.io.queuedFrames(), 20u);
  ASSERT_TRUE(c.io.CreateConnection("127.0.0.1", c.server.port()));
  ASSERT_TRUE(c.handler.waitForEstablish(1, 3000));
  for (uint32_t i = 20; i < 40; ++i) {
    Bytes p = numbered(i, 50);
    EXPECT_TRUE(c.io.SendData(p.data(), 50));
  }
  ASSERT_TRUE(c.server.waitForReceived(0, 40 * 54, 3000));
  std::vector<Bytes> got;
  ASSERT_TRUE(parseFrames(c.server.received(0), got));
  ASSERT_EQ(got.size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(got[i], numbered(i, 50));
}

TEST(TcpIOThreadTest, QueueIsCutToItsHeadWhenFull) {
  testing_support::LogCapture log;
  TcpIOThread io(false);
  for (uint32_t i = 0; i < 500; ++i) {
    Bytes p = numbered(i, 10);
    io.SendData(p.data(), 10);
  }
  EXPECT_EQ(io.queuedFrames(), 500u);
  Bytes p = numbered(500, 10);
  io.SendData(p.data(), 10);
  EXPECT_EQ(io.queuedFrames(), 2u);
  EXPECT_EQ(log.count("TcpIOThread::SendData drop message queue!!"), 1);
}

// With the relay not reading, writes go partial and then would block: nothing may be lost or
// interleaved, however many threads send.
TEST(TcpIOThreadTest, BackpressureKeepsTheStreamWhole) {
  testing_support::LogCapture log;
  Connected c;
  ASSERT_TRUE(c.connect());
  c.server.setReadPaused(true);
  constexpr int kThreads = 3;
  constexpr uint32_t kPerThread = 1500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&c, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        Bytes p = numbered(static_cast<uint32_t>(t) << 16 | i, 1200);
        c.io.SendData(p.data(), 1200);
      }
    });
  }
  for (auto& s : senders) s.join();
  const int drops = log.count("TcpIOThread::SendData drop message queue!!");
  EXPECT_GT(drops, 0) << "the relay not reading must have filled the path";
  c.server.setReadPaused(false);
  // Everything still queued or in flight drains; then the stream is checked.
  for (int i = 0; i < 500 && c.io.queuedFrames() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(c.io.queuedFrames(), 0u);
  // Only the queue cut drops frames, 499 each time; wait until the relay has read the rest.
  const size_t expected = static_cast<size_t>(kThreads * kPerThread - 499 * drops);
  std::vector<Bytes> got;
  for (int i = 0; i < 1000; ++i) {
    got.clear();
    if (parseFrames(c.server.received(0), got) && got.size() >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  got.clear();
  ASSERT_TRUE(parseFrames(c.server.received(0), got)) << "frames are whole and never interleaved";
  uint32_t last[kThreads];
  for (auto& l : last) l = UINT32_MAX;
  for (const Bytes& p : got) {
    ASSERT_TRUE(intact(p));
    uint32_t n = numberOf(p);
    int t = static_cast<int>(n >> 16);
    uint32_t i = n & 0xFFFF;
    ASSERT_LT(t, kThreads);
    if (last[t] != UINT32_MAX) {
      EXPECT_GT(i, last[t]) << "per-thread order";
    }
    last[t] = i;
  }
  EXPECT_EQ(got.size(), expected);
}

TEST(TcpIOThreadTest, ReconnectsAfterTheRelayClosesAndDropsAPartlyWrittenFrame) {
  testing_support::LogCapture log;
  Connected c;
  ASSERT_TRUE(c.connect());
  c.server.setReadPaused(true);
  // Fill the path until frames wait in the queue (the head one partly written).
  for (uint32_t i = 0; i < 50000 && c.io.queuedFrames() < 50; ++i) {
    Bytes p = numbered(i, 1400);
    c.io.SendData(p.data(), 1400);
  }
  ASSERT_GT(c.io.queuedFrames(), 0u);
  // Whether the kernel took part of the head frame depends on its buffer accounting; with the relay
  // not reading, the state is frozen until the close.
  size_t queued = c.io.queuedFrames();
  for (int stable = 0, i = 0; stable < 10 && i < 500; ++i) {  // both socket buffers full
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = c.io.queuedFrames();
    stable = now == queued ? stable + 1 : 0;
    queued = now;
  }
  const bool partial = c.io.headFramePartlyWritten();
  c.server.closeConnection(0);
  c.server.setReadPaused(false);
  ASSERT_TRUE(c.server.waitForConnections(2, 3000));
  for (int i = 0; i < 300 && c.io.queuedFrames() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Bytes p = numbered(1000, 100);
  ASSERT_TRUE(c.waitChannel());
  ASSERT_TRUE(c.io.SendData(p.data(), 100));
  std::vector<Bytes> got;
  for (int i = 0; i < 100; ++i) {
    got.clear();
    Bytes stream = c.server.received(1);
    if (parseFrames(stream, got) && !got.empty() && got.back() == p) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(got.empty()) << "the new connection starts with a whole frame";
  for (const Bytes& f : got) EXPECT_TRUE(intact(f));
  EXPECT_EQ(got.back(), p);
  EXPECT_EQ(log.has("TcpIOThread::HandleClose drop a partly written frame"), partial) << log.all();
}

// A YRTP packet of `type` (its first byte) carrying `seq`.
Bytes typed(uint8_t type, uint32_t seq, size_t size) {
  Bytes b(size, static_cast<uint8_t>(seq * 7));
  b[0] = type;
  for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(seq >> (8 * i));
  return b;
}

// Fills the path to a relay that has stopped reading until frames wait in the queue, both socket
// buffers full; returns how many media packets were handed over.
uint32_t fillUntilQueued(Connected& c, size_t frames) {
  uint32_t sent = 0;
  for (; sent < 50000 && c.io.queuedFrames() < frames; ++sent) {
    Bytes p = typed(3, sent, 1400);
    c.io.SendData(p.data(), 1400);
  }
  size_t queued = c.io.queuedFrames();
  for (int stable = 0, i = 0; stable < 10 && i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = c.io.queuedFrames();
    stable = now == queued ? stable + 1 : 0;
    queued = now;
  }
  return sent;
}

// The owner stops right after its last request, which waits behind media in the queue while the
// relay reads nothing; the relay reads again 200 ms into the stop. The stop writes the request,
// leaving out the media frames not begun, and closes once the relay has it, within its bound: the
// stream stays whole and ends with the request.
TEST(TcpIOThreadTest, AStopWritesTheWaitingRequestAndLeavesOutTheMediaNotBegun) {
  testing_support::LogCapture log;
  Connected c;
  ASSERT_TRUE(c.connect());
  c.server.setReadPaused(true);
  const uint32_t media = fillUntilQueued(c, 50);
  ASSERT_GE(c.io.queuedFrames(), 50u);
  const Bytes request = typed(1, 0xABCDEF, 60);
  c.io.SendData(request.data(), static_cast<uint32_t>(request.size()));
  const size_t waiting = c.io.queuedFrames();
  std::thread reader([&c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.server.setReadPaused(false);
  });
  const auto begin = Clock::now();
  c.io.Stop();
  const int64_t took = msSince(begin);
  reader.join();
  EXPECT_LT(took, TcpIOThread::kStopFlushMs + TcpIOThread::kStopWaitMs);
  ASSERT_TRUE(c.server.waitForPeerClose(0, 3000));
  std::vector<Bytes> got;
  ASSERT_TRUE(parseFrames(c.server.received(0), got)) << "the stream ends with whole frames";
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), request) << "the request reached the relay";
  // Of the media frames that waited, at most the partly written head went out.
  const size_t mediaGot = got.size() - 1;
  EXPECT_LE(mediaGot, size_t(media) - (waiting - 2));
  for (size_t i = 0; i + 1 < got.size(); ++i) ASSERT_EQ(got[i][0], 3);
  EXPECT_TRUE(log.any("TcpIOThread::Stop() writing")) << log.all();
  EXPECT_FALSE(log.any("TcpIOThread::Stop() closes with")) << log.all();
}

// A relay that never reads again: the stop gives up after its bound and says what it left.
TEST(TcpIOThreadTest, AStopOnALinkThatTakesNothingEndsWithinItsBound) {
  testing_support::LogCapture log;
  Connected c;
  ASSERT_TRUE(c.connect());
  c.server.setReadPaused(true);
  fillUntilQueued(c, 20);
  const Bytes request = typed(1, 7, 60);
  c.io.SendData(request.data(), static_cast<uint32_t>(request.size()));
  const auto begin = Clock::now();
  c.io.Stop();
  const int64_t took = msSince(begin);
  EXPECT_GE(took, TcpIOThread::kStopFlushMs - 50);
  EXPECT_LT(took, TcpIOThread::kStopFlushMs + TcpIOThread::kStopWaitMs);
  EXPECT_TRUE(log.any("TcpIOThread::Stop() closes with")) << log.all();
  EXPECT_EQ(c.io.connectionState(), TcpIOThread::kNotConnected);
}

TEST(TcpIOThreadTest, NoReconnectAfterAutoReconnectIsOff) {
  Connected c;
  ASSERT_TRUE(c.connect());
  c.io.setAutoReconnect(false);
  c.server.closeConnection(0);
  for (int i = 0; i < 100 && c.io.connectionState() != TcpIOThread::kNotConnected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(c.io.connectionState(), TcpIOThread::kNotConnected);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(c.server.connectionCount(), 1);
  Bytes p = {1};
  EXPECT_FALSE(c.io.SendData(p.data(), 1));
}

TEST(TcpIOThreadTest, RefusedConnectionIsReportedAndRetriedAfterTheInterval) {
  int port;
  {
    TcpTestServer probe;
    port = probe.port();
  }
  RecordingTcpHandler handler;
  TcpIOThread io(false);
  handler.io = &io;
  io.setHandler(&handler);
  ASSERT_TRUE(io.CreateConnection("127.0.0.1", port));
  ASSERT_TRUE(handler.waitForEstablish(1, 2000));
  EXPECT_FALSE(handler.establishCopy()[0].success);
  EXPECT_EQ(handler.establishCopy()[0].address, "");
  // The relay comes up; the connector tries again 3000 ms after the refusal.
  TcpTestServer server("127.0.0.1", port);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(handler.waitForEstablish(2, 5000));
  auto e = handler.establishCopy();
  EXPECT_TRUE(e[1].success);
  auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(e[1].at - e[0].at).count();
  EXPECT_GE(gap, 2800);
  EXPECT_LT(gap, 4500);
  EXPECT_TRUE(server.waitForConnections(1, 2000));
  io.Stop();
}

// A relay that does not answer (its accept queue is full, so the handshake hangs) is tried again
// after the connect time-out without telling the handler; the connection stays in progress.
TEST(TcpIOThreadTest, ARelayThatDoesNotAnswerIsTriedAgainWithoutAReport) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof(a);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing_support::LogCapture log;
  RecordingTcpHandler handler;
  TcpIOThread io(false);
  handler.io = &io;
  io.setHandler(&handler);
  ASSERT_TRUE(io.CreateConnection("127.0.0.1", ntohs(a.sin_port)));
  // Past the first time-out and into the next attempt.
  const bool reported = handler.waitForEstablish(1, TcpIOThread::kConnectTimeoutMs + 700);
  const bool timedOut = log.any("errno=" + std::to_string(ETIMEDOUT));
  const int state = io.connectionState();
  io.Stop();
  for (int f : fillers) close(f);
  close(listener);
  if (!timedOut) GTEST_SKIP() << "the system accepted the connection: no attempt timed out";
  EXPECT_FALSE(reported);
  EXPECT_TRUE(handler.establishCopy().empty());
  EXPECT_EQ(state, TcpIOThread::kConnecting);
}

TEST(TcpIOThreadTest, CreateConnectionWhileConnectingIsRefused) {
  // A listener whose backlog is full leaves new connections in progress.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof(a);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing_support::LogCapture log;
  TcpIOThread io(false);
  RecordingTcpHandler handler;
  io.setHandler(&handler);
  ASSERT_TRUE(io.CreateConnection("127.0.0.1", ntohs(a.sin_port)));
  bool connecting = false;
  for (int i = 0; i < 100 && !connecting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    connecting = !io.CreateConnection("127.0.0.1", ntohs(a.sin_port));
  }
  if (connecting) {
    EXPECT_TRUE(log.has("TcpIOThread::CreateConnection: Client is connecting..."));
    EXPECT_EQ(io.connectionState(), TcpIOThread::kConnecting);
  }
  auto begin = Clock::now();
  io.Stop();
  EXPECT_LT(msSince(begin), 700);
  for (int f : fillers) close(f);
  close(listener);
  if (!connecting) GTEST_SKIP() << "the system accepted the connection at once";
}

TEST(TcpIOThreadTest, EmptyHostReconnectsToTheStoredEndpoint) {
  Connected c;
  ASSERT_TRUE(c.connect());
  c.io.Stop();
  ASSERT_TRUE(c.server.waitForPeerClose(0, 3000));
  ASSERT_TRUE(c.io.CreateConnection("", 0));
  ASSERT_TRUE(c.server.waitForConnections(2, 3000));
  ASSERT_TRUE(c.waitChannel());
  // The remote address was built from the empty arguments: cleared.
  ASSERT_TRUE(c.server.send(1, framed({1})));
  ASSERT_TRUE(c.handler.waitForPackets(1, 3000));
  EXPECT_EQ(c.handler.fromsCopy()[0].ss_family, 0);
}

TEST(TcpIOThreadTest, StartAndStop) {
  testing_support::LogCapture log;
  TcpIOThread io(false);
  auto begin = Clock::now();
  io.Stop();
  EXPECT_LT(msSince(begin), 400);
  io.Start();
  io.Start();
  io.Stop();
  EXPECT_EQ(log.count("TcpIOThread::Start() TCP IO thread starting..."), 1);
  // Started again after a stop, on a fresh loop.
  io.Start();
  io.Stop();
}

TEST(TcpIOThreadTest, RatesCountTheHeaderAllowances) {
  Connected c;
  ASSERT_TRUE(c.connect());
  rtc::ScopedFakeClock clock;
  resetClockBase();
  clock.AdvanceTimeMillis(1000);
  Bytes p(100, 1);
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(c.io.SendData(p.data(), 100));
    ASSERT_TRUE(c.server.send(0, framed(p)));
    ASSERT_TRUE(c.handler.waitForPackets(static_cast<size_t>(i + 1), 3000));
    clock.AdvanceTimeMillis(50);
  }
  // 11 frames of 104 bytes over 500 ms: 2288 bytes/s plain.
  EXPECT_EQ(c.io.outputKbps(), 2288 * 8 / 1024);
  EXPECT_EQ(c.io.outputKbpsWithHeader(), 11 * 174 * 2 * 8 / 1024);
  EXPECT_EQ(c.io.inputKbps(), 2288 * 8 / 1024) << "length fields count in the plain rate";
  EXPECT_EQ(c.io.inputKbpsWithHeader(), 11 * 174 * 2 * 8 / 1024) << "packet bytes + 74, no length fields";
  EXPECT_EQ(c.io.outputKbps(), 0);
  EXPECT_EQ(c.io.inputKbps(), 0);
}

TEST(TcpIOThreadTest, LoopbackModeAnswersWithoutNetwork) {
  RecordingTcpHandler handler;
  TcpIOThread io(true);
  handler.io = &io;
  io.setHandler(&handler);
  ASSERT_TRUE(io.CreateConnection("10.1.1.1", 4444));
  EXPECT_EQ(io.connectionState(), TcpIOThread::kConnected);
  ASSERT_TRUE(handler.waitForEstablish(1, 100));
  EXPECT_TRUE(handler.establishCopy()[0].success);
  EXPECT_EQ(handler.establishCopy()[0].address, "");
  YRTPPacketPtr init = YRTPPacket::create();
  init->setInitRequestOneToOne(true, 1, 2, 3, "x", 1, "", false);
  Bytes wire(1500);
  wire.resize(static_cast<size_t>(init->serializeTo(wire.data(), 1500)));
  ASSERT_TRUE(io.SendData(wire.data(), static_cast<uint32_t>(wire.size())));
  ASSERT_TRUE(handler.waitForPackets(1, 2000));
  EXPECT_EQ(handler.packetsCopy()[0].size(), 33u);
  EXPECT_EQ(testing_support::portOf(handler.fromsCopy()[0]), 4444);
  EXPECT_EQ(io.outputKbps(), io.outputKbpsWithHeader());
  io.Stop();
}

}  // namespace
}  // namespace rora
