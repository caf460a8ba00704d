/*
 * Sends real datagrams over loopback through UdpNetworkIOThread and checks what arrives, from
 * which port, in what order, and what is refused. Most tests wrap the thread in a Fixture, which
 * opens the sockets, aims them at two test peers, installs a recording handler and starts the
 * loop. A test then sends from one end and waits at the other with a timeout, because delivery
 * happens on a different thread. Tests that start a loop finish with stop(), while the handler it
 * reports to still exists.
 */
#include "rora/network/udp_network_io_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/net/socket_utils.h"
#include "tests/rora/network/recording_handler.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::Bytes;
using testing_support::UdpPeer;

// Byte i is seed + i, wrapping modulo 256: with seed 7, index 249 holds 0. Neighbouring bytes
// differ, so a datagram shifted by one byte or cut short does not compare equal.
Bytes patternBytes(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
  return b;
}

// An I/O thread with its two sockets on known loopback ports, sending to a test peer.
struct Fixture {
  // Keeps a reference, so the thread object has to outlive the fixture. The tests declare io
  // first, which means handler and the peers are destroyed before io does; io.stop() therefore
  // belongs inside the test body.
  explicit Fixture(UdpNetworkIOThread& t) : io(t) {}
  // The order matters: the sockets must exist first, and the destination and handler are in place
  // before start(), so the loop finds both from its first pass. Returns false when the ports
  // cannot be opened or when openSockets left no descriptor in request.socket.
  bool open() {
    rtpPort = testing_support::freeUdpPort();
    rtcpPort = testing_support::freeUdpPort();
    UdpSocketRequest request;
    request.rtpPort = static_cast<uint16_t>(rtpPort);
    request.rtcpPort = static_cast<uint16_t>(rtcpPort);
    if (!io.openSockets(request)) return false;
    io.updateAddress("127.0.0.1", rtpPeer.port(), "127.0.0.1", rtcpPeer.port());
    io.setHandler(&handler);
    io.start();
    return request.socket >= 0;
  }
  UdpNetworkIOThread& io;
  UdpPeer rtpPeer;
  UdpPeer rtcpPeer;
  RecordingUdpHandler handler;
  int rtpPort = 0;
  int rtcpPort = 0;
};

TEST(UdpNetworkIOThreadTest, TwoThreadsExchangeDatagrams) {
  UdpNetworkIOThread a, b;
  RecordingUdpHandler ha, hb;
  const int aPort = testing_support::freeUdpPort();
  const int aRtcp = testing_support::freeUdpPort();
  const int bPort = testing_support::freeUdpPort();
  const int bRtcp = testing_support::freeUdpPort();
  // The socket field starts at -1 and is filled in by openSockets, which is what lets the test ask
  // for the bound port of ra.socket afterwards.
  UdpSocketRequest ra{-1, static_cast<uint16_t>(aPort), static_cast<uint16_t>(aRtcp), 2};
  UdpSocketRequest rb{-1, static_cast<uint16_t>(bPort), static_cast<uint16_t>(bRtcp), 2};
  ASSERT_TRUE(a.openSockets(ra));
  ASSERT_TRUE(b.openSockets(rb));
  EXPECT_EQ(osnet::localPort(ra.socket), aPort);
  a.updateAddress("127.0.0.1", bPort, "127.0.0.1", bRtcp);
  b.updateAddress("127.0.0.1", aPort, "127.0.0.1", aRtcp);
  a.setHandler(&ha);
  b.setHandler(&hb);
  a.start();
  b.start();

  Bytes rtp = patternBytes(1200, 1);
  Bytes rtcp = patternBytes(60, 9);
  // The third argument settles who owns the buffer. With true it stays with the caller, here a
  // vector; with false the callee takes over the heap copy and has to free it.
  ASSERT_TRUE(a.sendDataDefault(rtp.data(), static_cast<int>(rtp.size()), true, kUdpKindRtp));
  ASSERT_TRUE(a.sendDataDefault(ownedCopy(rtcp), static_cast<int>(rtcp.size()), false, kUdpKindRtcp));
  ASSERT_TRUE(hb.waitFor(2, 2000));
  auto got = hb.snapshot();
  EXPECT_EQ(got[0].data, rtp);
  EXPECT_EQ(got[1].data, rtcp);
  // The source port shows which socket was used: RTP must leave from aPort and RTCP from aRtcp, so
  // mixing up the two sockets fails here even if the bytes are right.
  EXPECT_EQ(testing_support::portOf(got[0].from), aPort);
  EXPECT_EQ(testing_support::portOf(got[1].from), aRtcp);
  EXPECT_EQ(got[0].fromLength, static_cast<int>(sizeof(sockaddr_in)));
  EXPECT_GT(got[0].time.timestamp, 0);
  EXPECT_EQ(got[0].time.notBefore, 0);

  ASSERT_TRUE(b.sendDataDefault(rtcp.data(), static_cast<int>(rtcp.size()), true, kUdpKindRtp));
  ASSERT_TRUE(ha.waitFor(1, 2000));
  EXPECT_EQ(ha.snapshot()[0].data, rtcp);
  a.stop();
  b.stop();
}

TEST(UdpNetworkIOThreadTest, ManySendersKeepOrderAndLoseNothing) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  // Asks for 4 MiB, so that a burst from four senders can wait in the kernel instead of being
  // dropped before the receiver reads it.
  f.rtpPeer.setReceiveBuffer(4 << 20);
  std::vector<Bytes> got;
  // Reads in parallel with the senders and gives up after 800 datagrams or 2 seconds of silence,
  // so a lost datagram shows as a wrong count and not as a hang. The vector got is examined only
  // after this thread is joined.
  std::thread receiver([&] {
    UdpPeer::Datagram d;
    while (got.size() < kThreads * kPerThread && f.rtpPeer.receive(d, 2000)) got.push_back(d.data);
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&io, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Carries the sender number, then the counter as high and low byte: i = 199 from sender 2
        // is 2, 0, 199. The array dies with the iteration, so the call must have copied it by the
        // time it returns. A refused send is repeated and does not count as a loss.
        uint8_t d[8] = {static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        while (!io.sendDataDefault(d, sizeof(d), true, kUdpKindRtp)) std::this_thread::yield();
      }
    });
  }
  for (auto& s : senders) s.join();
  receiver.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kPerThread));
  // Holds the counter expected next from each sender. Order is checked per sender only; datagrams
  // of different senders may interleave freely.
  int next[kThreads] = {0};
  for (const Bytes& d : got) {
    ASSERT_EQ(d.size(), 8u);
    int t = d[0];
    int i = d[1] << 8 | d[2];
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  io.stop();
}

TEST(UdpNetworkIOThreadTest, LengthLimits) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  Bytes max = patternBytes(1500, 3);
  EXPECT_TRUE(io.sendDataDefault(max.data(), 1500, true, kUdpKindRtp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(f.rtpPeer.receive(d, 2000));
  EXPECT_EQ(d.data, max);
  Bytes over = patternBytes(1501, 3);
  // Owned buffers are freed on refusal too (the sanitizer build checks it).
  EXPECT_FALSE(io.sendDataDefault(ownedCopy(over), 1501, false, kUdpKindRtp));
  // The buffer itself is valid, so the zero length alone must cause the refusal, and ownership has
  // still passed to the callee.
  EXPECT_FALSE(io.sendDataDefault(ownedCopy(over), 0, false, kUdpKindRtp));
  EXPECT_FALSE(io.sendDataDefault(nullptr, 10, true, kUdpKindRtp));
  io.stop();
}

TEST(UdpNetworkIOThreadTest, StopEndsTheLoopWithoutSendingTheExitItem) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  auto begin = std::chrono::steady_clock::now();
  io.stop();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 400);
  UdpPeer::Datagram d;
  // The exit item must stay inside the queue. The second peer needs just 10 ms because 200 ms have
  // already gone by on the first.
  EXPECT_FALSE(f.rtpPeer.receive(d, 200));
  EXPECT_FALSE(f.rtcpPeer.receive(d, 10));
}

TEST(UdpNetworkIOThreadTest, DatagramThatLooksLikeTheExitItemIsSent) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  // The same text as the exit item, sent as ordinary data. The loop must recognise its exit item
  // by something other than its bytes, or a payload could end it.
  Bytes exit = {'R', 'O', 'R', 'A', '_', 'E', 'X', 'I', 'T'};
  ASSERT_TRUE(io.sendDataDefault(exit.data(), 9, true, kUdpKindRtcp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(f.rtcpPeer.receive(d, 2000));
  EXPECT_EQ(d.data, exit);
  // The thread is still running.
  Bytes after = patternBytes(10, 1);
  ASSERT_TRUE(io.sendDataDefault(after.data(), 10, true, kUdpKindRtcp));
  ASSERT_TRUE(f.rtcpPeer.receive(d, 2000));
  io.stop();
}

TEST(UdpNetworkIOThreadTest, RetryStatsAndAddressesText) {
  UdpNetworkIOThread io;
  // Starting from 0 proves that the call writes -1 into every output and does not leave them
  // untouched.
  int kbps = 0, length = 0;
  int64_t queued = 0, resent = 0, dropped = 0;
  io.retryStats(kbps, length, queued, resent, dropped);
  EXPECT_EQ(kbps, -1);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(queued, -1);
  EXPECT_EQ(resent, -1);
  EXPECT_EQ(dropped, -1);
  EXPECT_EQ(io.addressesText(), "");
  EXPECT_EQ(io.isSocketReset(), 0);
}

TEST(UdpNetworkIOThreadTest, CloseSocketsAloneBreaksSendingUntilReset) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  io.closeSockets();
  Bytes b = patternBytes(20, 1);
  EXPECT_FALSE(io.sendDataDefault(b.data(), 20, true, kUdpKindRtp));
  // After reset() the sockets are opened and the addresses set again, but start() is not called a
  // second time: the loop started in open() has to pick up the new sockets.
  io.reset();
  UdpSocketRequest request{-1, static_cast<uint16_t>(testing_support::freeUdpPort()),
                           static_cast<uint16_t>(testing_support::freeUdpPort()), 2};
  ASSERT_TRUE(io.openSockets(request));
  io.updateAddress("127.0.0.1", f.rtpPeer.port(), "127.0.0.1", f.rtcpPeer.port());
  EXPECT_TRUE(io.sendDataDefault(b.data(), 20, true, kUdpKindRtp));
  UdpPeer::Datagram d;
  EXPECT_TRUE(f.rtpPeer.receive(d, 2000));
  io.stop();
}

TEST(UdpNetworkIOThreadTest, BindFailureIsReported) {
  // The peer already holds the port, so binding the RTP socket to it must fail.
  UdpPeer taken;
  UdpNetworkIOThread io;
  testing_support::LogCapture log;
  UdpSocketRequest request{-1, static_cast<uint16_t>(taken.port()), 0, 2};
  EXPECT_FALSE(io.openSockets(request));
  EXPECT_TRUE(log.any("Can not bind address port = "));
}

TEST(UdpNetworkIOThreadTest, ReceivesWholeDatagramsAndDropsOversizedOnes) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  Bytes max = patternBytes(1500, 7);
  ASSERT_TRUE(f.rtpPeer.sendTo("127.0.0.1", f.rtpPort, max));
  ASSERT_TRUE(f.handler.waitFor(1, 2000));
  EXPECT_EQ(f.handler.snapshot()[0].data, max);
  ASSERT_TRUE(f.rtpPeer.sendTo("127.0.0.1", f.rtpPort, patternBytes(1600, 1)));
  ASSERT_TRUE(f.handler.waitForError(2000));
  EXPECT_EQ(f.handler.errorsCopy()[0], osnet::kErrMessageSize);
  // The oversized datagram reaches the handler as an error only; no truncated data is delivered,
  // so the count stays at 1.
  EXPECT_EQ(f.handler.count(), 1u);
  io.stop();
}

// The first oversized datagram is logged; the rest within the second are only counted.
TEST(UdpNetworkIOThreadTest, OversizedDatagramsAreLoggedOnceASecond) {
  UdpNetworkIOThread io;
  Fixture f(io);
  ASSERT_TRUE(f.open());
  testing_support::LogCapture log(rtc::LS_INFO, 0);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.rtpPeer.sendTo("127.0.0.1", f.rtpPort, patternBytes(1600, 1)));
  // Waits for five error reports before counting log lines. The handler hears of every dropped
  // datagram, while the log gets one line.
  ASSERT_TRUE(testing_support::waitUntil([&] { return f.handler.errorsCopy().size() == 5; }, 10000));
  EXPECT_EQ(log.count("Drop oversized datagram of 1600 bytes"), 1) << log.all();
  io.stop();
}

}  // namespace
}  // namespace rora
