/*
 * Drives UdpIOThread over real loopback sockets and checks what it sends, receives, queues, counts
 * and logs. A test usually opens the sockets, installs a recording handler, starts the loop, then
 * exchanges datagrams with a UdpPeer or a second thread and reads the handler's snapshot. Sending
 * to the default destination needs updateAddress first, except in loopback mode. The handler's
 * callback runs inside the receive loop, so several tests block it with a pair of atomics, entered
 * and release, to let datagrams pile up or to stop the loop at a known point. The handler has to
 * outlive the thread that calls it.
 */
#include "rora/network/udp_io_thread.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/socket_utils.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/network/yrtp_packet.h"
#include "rora/ycommon/clock.h"
#include "tests/rora/network/recording_handler.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::msSince;
using testing_support::Bytes;
using testing_support::UdpPeer;
using Clock = std::chrono::steady_clock;

// Byte i is seed + 3 * i modulo 256, so pattern(4, 250) is 250, 253, 0, 3. Two patterns with
// different seeds differ from their first byte, which lets a test tell datagrams apart and see a
// swap, a cut or a mix-up.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  return b;
}

// The defaults give a thread with a wakeup pair and every other mode off. A test switches on what
// it is about, so a changed default here alters the setup of nearly all of them.
struct Options {
  bool usePipe = true;
  bool timeUdpLog = false;
  bool use1Socket = false;
  bool retry = false;
  bool loopback = false;
  bool deliverFrom = false;
  bool deliverFromMarked = false;
};

// The constructor takes a row of plain bools, so swapping two of them still compiles. Keep this
// order in step with the constructor; the third argument is fixed at false for all tests.
std::unique_ptr<UdpIOThread> makeThread(const Options& o) {
  return std::make_unique<UdpIOThread>(o.usePipe, o.timeUdpLog, false, o.use1Socket, o.retry, o.loopback,
                                       o.deliverFrom, o.deliverFromMarked);
}

// A thread with its sockets open on system-chosen ports and started.
struct Opened {
  // Fatal gtest assertions return from the function and can't be used in a constructor, so the
  // result of openSockets goes into ok for the test to assert. The thread is started either way.
  explicit Opened(const Options& o, int family = kFamilyIPv4) : io(makeThread(o)) {
    request.family = family;
    ok = io->openSockets(request);
    // Installed before start(), so the loop has a handler from its first delivery. A datagram that
    // arrives between opening and starting waits in the socket.
    io->setHandler(&handler);
    io->start();
  }
  ~Opened() { io.reset(); }  // the thread ends before the handler goes
  RecordingUdpHandler handler;
  std::unique_ptr<UdpIOThread> io;
  UdpSocketRequest request;
  bool ok = false;
};

TEST(UdpIOThreadTest, TwoThreadsExchangeDatagramsOverIPv4) {
  Opened a(Options{}), b(Options{});
  ASSERT_TRUE(a.ok && b.ok);
  // The request went in with port 0; openSockets writes the ports the system chose back into it,
  // and the tests address the thread through them.
  ASSERT_NE(a.request.rtpPort, 0);
  ASSERT_NE(a.request.rtcpPort, 0);
  EXPECT_EQ(osnet::localPort(a.request.socket), a.request.rtpPort);
  a.io->updateAddress("127.0.0.1", b.request.rtpPort, "127.0.0.1", b.request.rtcpPort);
  b.io->updateAddress("127.0.0.1", a.request.rtpPort, "127.0.0.1", a.request.rtcpPort);

  Bytes rtp = pattern(1200, 1);
  Bytes rtcp = pattern(80, 2);
  // The bool goes with who owns the buffer: in these tests false comes with an ownedCopy, true
  // with memory the caller keeps, such as the vector on the next line.
  ASSERT_TRUE(a.io->sendDataDefault(ownedCopy(rtp), 1200, false, kUdpKindRtp));
  ASSERT_TRUE(a.io->sendDataDefault(rtcp.data(), 80, true, kUdpKindRtcp));
  ASSERT_TRUE(b.handler.waitFor(2, 2000));
  auto got = b.handler.snapshot();
  EXPECT_EQ(got[0].data, rtp);
  // The source port shows which of the sender's two sockets was used: RTP has to leave from
  // rtpPort and RTCP from rtcpPort.
  EXPECT_EQ(testing_support::portOf(got[0].from), a.request.rtpPort);
  EXPECT_EQ(got[1].data, rtcp);
  EXPECT_EQ(testing_support::portOf(got[1].from), a.request.rtcpPort);
  EXPECT_GT(got[0].time.timestamp, 0);
  EXPECT_FALSE(got[0].viaFrom);

  ASSERT_TRUE(b.io->sendDataDefault(rtp.data(), 100, true, kUdpKindRtp));
  ASSERT_TRUE(a.handler.waitFor(1, 2000));
}

TEST(UdpIOThreadTest, DualStackIPv6SocketTalksToIPv6) {
  UdpPeer peer("::1", 0);
  if (!peer.ok()) GTEST_SKIP() << "no IPv6 loopback";
  Opened a(Options{}, kFamilyIPv6);
  ASSERT_TRUE(a.ok);
  a.io->updateAddress("::1", peer.port(), "::1", peer.port());
  Bytes b = pattern(200, 4);
  ASSERT_TRUE(a.io->sendDataDefault(b.data(), 200, true, kUdpKindRtp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data, b);
  ASSERT_TRUE(peer.sendTo("::1", a.request.rtpPort, b));
  ASSERT_TRUE(a.handler.waitFor(1, 2000));
  // An IPv6 sender is reported with the larger sockaddr_in6, so a handler has to go by fromLength
  // and can't assume an IPv4 address.
  EXPECT_EQ(a.handler.snapshot()[0].fromLength, static_cast<int>(sizeof(sockaddr_in6)));
  // The dual-stack socket also receives IPv4.
  UdpPeer v4;
  // This reaches an IPv6 socket only while IPV6_V6ONLY is off for it.
  ASSERT_TRUE(v4.sendTo("127.0.0.1", a.request.rtpPort, b));
  ASSERT_TRUE(a.handler.waitFor(2, 2000));
}

TEST(UdpIOThreadTest, LengthLimits) {
  Opened a(Options{});
  UdpPeer peer;
  a.io->updateAddress("127.0.0.1", peer.port(), "127.0.0.1", peer.port());
  Bytes max = pattern(1500, 9);
  // The upper limit is inclusive: 1500 bytes pass and arrive whole, 1501 are refused before
  // anything is sent. Zero is refused as well.
  EXPECT_TRUE(a.io->sendDataDefault(max.data(), 1500, true, kUdpKindRtp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data, max);
  EXPECT_FALSE(a.io->sendDataDefault(ownedCopy(max), 1501, false, kUdpKindRtp));
  EXPECT_FALSE(a.io->sendDataDefault(ownedCopy(max), 0, false, kUdpKindRtp));
  // Ten bytes is a valid length and the destination is set, so this refusal comes from the kind 7,
  // which is neither RTP nor RTCP.
  EXPECT_FALSE(a.io->sendDataDefault(ownedCopy(max), 10, false, 7));
}

TEST(UdpIOThreadTest, ReceivedDatagramOf1500BytesIsWholeAndLargerIsDropped) {
  Opened a(Options{});
  UdpPeer peer;
  Bytes max = pattern(1500, 1);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, max));
  ASSERT_TRUE(a.handler.waitFor(1, 2000));
  EXPECT_EQ(a.handler.snapshot()[0].data, max);
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(2000, 1)));
  // Waiting for the error first gives the count below its meaning: by then the 2000-byte datagram
  // has been handled, and the count is still 1 because it went to the error callback and not to
  // delivery.
  ASSERT_TRUE(a.handler.waitForError(2000));
  EXPECT_EQ(a.handler.errorsCopy()[0], osnet::kErrMessageSize);
  EXPECT_EQ(a.handler.count(), 1u);
}

// Anyone who knows the port can send oversized datagrams: the first is logged, the rest within the
// second only counted.
TEST(UdpIOThreadTest, OversizedDatagramsAreLoggedOnceASecond) {
  Opened a(Options{});
  testing_support::LogCapture log(rtc::LS_INFO, 0);
  UdpPeer peer;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(2000, 1)));
  // The limit applies to the log alone: the handler still gets one error per datagram. All five
  // must be in before the lines are counted, or a repeated line could come too late to be seen.
  ASSERT_TRUE(testing_support::waitUntil([&] { return a.handler.errorsCopy().size() == 5; }, 10000));
  EXPECT_EQ(log.count("Drop oversized datagram of 2000 bytes"), 1) << log.all();
}

TEST(UdpIOThreadTest, OneSocketModeSendsRtcpFromTheRtpSocket) {
  Options o;
  o.use1Socket = true;
  Opened a(o);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.request.rtcpPort, 0) << "no RTCP socket";
  // Two peers separate destination from source. RTCP has to arrive at the RTCP peer's port and yet
  // carry the RTP port as its sender, and RTP keeps its own destination although both share one
  // socket.
  UdpPeer rtpPeer, rtcpPeer;
  a.io->updateAddress("127.0.0.1", rtpPeer.port(), "127.0.0.1", rtcpPeer.port());
  Bytes b = pattern(40, 3);
  ASSERT_TRUE(a.io->sendDataDefault(b.data(), 40, true, kUdpKindRtcp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(rtcpPeer.receive(d, 2000));
  EXPECT_EQ(d.fromPort, a.request.rtpPort);
  ASSERT_TRUE(a.io->sendDataDefault(b.data(), 40, true, kUdpKindRtp));
  ASSERT_TRUE(rtpPeer.receive(d, 2000));
  EXPECT_EQ(d.fromPort, a.request.rtpPort);
}

TEST(UdpIOThreadTest, OneSocketModeReportsAFamilyMismatch) {
  Options o;
  o.use1Socket = true;
  Opened a(o);
  testing_support::LogCapture log(rtc::LS_INFO);
  // The socket was opened as IPv4, so this update matches its family and is logged as normal.
  // Checking that the error text is absent here proves that the later hit comes from the IPv6
  // update.
  a.io->updateAddress("127.0.0.1", 1000, "127.0.0.1", 1001);
  EXPECT_TRUE(log.any("Update for socket fd="));
  EXPECT_TRUE(log.any(", family=IPv4"));
  EXPECT_FALSE(log.any("Can not update address, invalid family !!!"));
  a.io->updateAddress("::1", 1000, "127.0.0.1", 1001);
  EXPECT_TRUE(log.any("Can not update address, invalid family !!!"));
}

TEST(UdpIOThreadTest, DefaultDestinationNeedsAnAddressUpdate) {
  Opened a(Options{});
  UdpPeer peer;
  Bytes b = pattern(40, 3);
  EXPECT_FALSE(a.io->sendDataDefault(b.data(), 40, true, kUdpKindRtp));
  // An explicit address works without updateAddress; only the default destination depends on it.
  EXPECT_TRUE(a.io->sendData(b.data(), 40, true, kUdpKindRtp, "127.0.0.1", peer.port()));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  a.io->updateAddress("127.0.0.1", peer.port(), "127.0.0.1", peer.port());
  EXPECT_TRUE(a.io->sendDataDefault(b.data(), 40, true, kUdpKindRtp));
  ASSERT_TRUE(peer.receive(d, 2000));

  // reset() also forgets the default destination, so the next default send fails until
  // updateAddress is called again. The handler and the running loop survive: neither setHandler
  // nor start is repeated, and the reopened socket still delivers.
  a.io->reset();
  // A new request has port 0, so the system may choose another port than before. From here on the
  // checks use again.rtpPort, not the one in a.request.
  UdpSocketRequest again;
  ASSERT_TRUE(a.io->openSockets(again));
  EXPECT_FALSE(a.io->sendDataDefault(b.data(), 40, true, kUdpKindRtp));
  EXPECT_TRUE(a.io->sendData(b.data(), 40, true, kUdpKindRtp, "127.0.0.1", peer.port()));
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.fromPort, again.rtpPort);
  // The reopened socket receives.
  ASSERT_TRUE(peer.sendTo("127.0.0.1", again.rtpPort, b));
  ASSERT_TRUE(a.handler.waitFor(1, 2000));
}

// A roaming reset binds the same ports again at once, while the loop is waiting on the old sockets.
TEST(UdpIOThreadTest, ResetReleasesThePortsAtOnce) {
  Opened a(Options{});
  ASSERT_TRUE(a.ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the loop is in its wait
  for (int round = 0; round < 3; ++round) {
    UdpSocketRequest again;
    // Asking for the exact old ports makes openSockets fail if the old sockets still hold them.
    // Three rounds repeat this with sockets that were themselves opened after a reset.
    again.rtpPort = a.request.rtpPort;
    again.rtcpPort = a.request.rtcpPort;
    a.io->reset();
    ASSERT_TRUE(a.io->openSockets(again)) << round;
    EXPECT_EQ(again.rtpPort, a.request.rtpPort);
  }
  // The loop was started once, before the resets, so this delivery shows that it moved on to the
  // sockets of the last round.
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(10, 1)));
  ASSERT_TRUE(a.handler.waitFor(1, 2000));
}

TEST(UdpIOThreadTest, BindFailureIsReportedAsFailure) {
  UdpPeer taken;
  auto io = makeThread(Options{});
  testing_support::LogCapture log(rtc::LS_INFO);
  UdpSocketRequest request;
  request.rtpPort = static_cast<uint16_t>(taken.port());
  EXPECT_FALSE(io->openSockets(request));
  EXPECT_TRUE(log.any("Can not bind address port="));
  // Back to a port the system chooses, so that the taken port can't be the cause of the second
  // failure; only the family is wrong now.
  request.rtpPort = 0;
  request.family = 7;
  EXPECT_FALSE(io->openSockets(request));
  EXPECT_TRUE(log.any("Invalid family when create socket, must AF_INET or AF_INET6, family=7"));
}

TEST(UdpIOThreadTest, RtcpFailureClosesTheRtpSocketToo) {
  UdpPeer taken;
  auto io = makeThread(Options{});
  UdpSocketRequest request;
  // Only the RTCP port collides. The RTP port stays 0, so its socket opens and the call fails at
  // the second one, which is the case where the first has to be undone.
  request.rtcpPort = static_cast<uint16_t>(taken.port());
  EXPECT_FALSE(io->openSockets(request));
  // The RTP socket was closed again: its port is free.
  UdpPeer reuse("127.0.0.1", request.rtpPort);
  EXPECT_TRUE(reuse.ok());
}

TEST(UdpIOThreadTest, RtpQueuesBehindTheRetryQueueWhileRtcpGoesAtOnce) {
  Options o;
  o.retry = true;
  auto io = makeThread(o);
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  UdpPeer peer;
  // Not yet addressed: the first RTP datagram fails and is queued (the retry thread is not running).
  uint8_t first[3] = {1, 0, 0};
  // With retry on, false means "not sent now", not "lost": the datagram is in the queue, as the
  // counters below show.
  EXPECT_FALSE(io->sendDataDefault(first, 3, true, kUdpKindRtp));
  io->updateAddress("127.0.0.1", peer.port(), "127.0.0.1", peer.port());
  uint8_t second[3] = {2, 0, 0};
  // This one could be sent, since the address is known by now. Sending it would let it overtake
  // the first, so RTP waits as long as the queue holds something. RTCP has no such order to keep
  // and passes.
  EXPECT_FALSE(io->sendDataDefault(second, 3, true, kUdpKindRtp)) << "queued behind, not sent";
  uint8_t rtcp[3] = {9, 0, 0};
  EXPECT_TRUE(io->sendDataDefault(rtcp, 3, true, kUdpKindRtcp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data[0], 9);
  int kbps, length;
  int64_t queued, resent, dropped;
  io->retryStats(kbps, length, queued, resent, dropped);
  // Both RTP datagrams are in the queue and the RTCP one was never counted. The queue can't drain
  // in the meantime because start() has not been called.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(queued, 2);

  RecordingUdpHandler handler;
  io->setHandler(&handler);
  // Starting the thread also starts the resending. The queue is worked off from the front, so the
  // peer gets 1 and then 2.
  io->start();
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data[0], 1);
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data[0], 2);
  // The peer can have the datagram before the counter is raised, so the test polls for up to 200 *
  // 5 ms, one second, instead of reading it once.
  for (int i = 0; i < 200; ++i) {
    io->retryStats(kbps, length, queued, resent, dropped);
    if (resent == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(resent, 2);
  EXPECT_EQ(dropped, 0);
  io->stop();
}

// A datagram sent "now" goes out past the queued ones, and one the socket refuses is reported and
// left to its sender: the retry queue gets neither.
TEST(UdpIOThreadTest, ASendNowPassesTheRetryQueueAndIsNeverQueued) {
  Options o;
  o.retry = true;
  auto io = makeThread(o);
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  UdpPeer peer;
  uint8_t queuedOne[3] = {1, 0, 0};
  EXPECT_FALSE(io->sendDataDefault(queuedOne, 3, true, kUdpKindRtp)) << "no address yet: queued";
  const uint8_t now[3] = {7, 0, 0};
  // An empty address with port 0 names no destination, and no default one is set yet, so the call
  // returns false. The test checks below that this refusal left no trace in the queue.
  EXPECT_FALSE(io->sendDataNow(now, 3, kUdpKindRtp, std::string(), 0)) << "no address yet: refused";
  EXPECT_TRUE(io->sendDataNow(now, 3, kUdpKindRtp, "127.0.0.1", peer.port()));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data[0], 7);
  int kbps, length;
  int64_t queued, resent, dropped;
  io->retryStats(kbps, length, queued, resent, dropped);
  // The one entry is queuedOne. Neither the refused nor the sent "now" datagram raised the length
  // or the total, so a caller of sendDataNow has to handle a false itself.
  EXPECT_EQ(length, 1);
  EXPECT_EQ(queued, 1);
  const uint8_t tooLong[kUdpMaxDatagram + 1] = {};
  EXPECT_FALSE(io->sendDataNow(tooLong, kUdpMaxDatagram + 1, kUdpKindRtp, "127.0.0.1", peer.port()));
}

TEST(UdpIOThreadTest, WithoutRetryAFailedRtpDatagramIsDropped) {
  auto io = makeThread(Options{});
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  uint8_t b[3] = {1, 0, 0};
  EXPECT_FALSE(io->sendDataDefault(b, 3, true, kUdpKindRtp));
  int kbps, length;
  int64_t queued, resent, dropped;
  io->retryStats(kbps, length, queued, resent, dropped);
  // The same failed send gives a length of 1 with retry on. Here both numbers stay 0, so false
  // means that the datagram is gone.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(queued, 0);
}

TEST(UdpIOThreadTest, StopIsPromptEvenWhileTheHandlerBlocks) {
  Opened a(Options{});
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  a.handler.setOnDelivery([&](const RecordingUdpHandler::Delivery&) {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(10, 1)));
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto begin = Clock::now();
  // The loop is stuck in the handler and can't end yet, so stop() has to give up waiting after a
  // bounded time; a plain join would hang here.
  a.io->stop();
  auto took = msSince(begin);
  EXPECT_LT(took, 1300);
  // Lets the callback return. Without it the loop thread would spin in the handler for good and
  // could not end when the test tears it down.
  release = true;
  a.io->stop();  // a second stop does nothing
}

// Datagrams that queued up while the loop was busy are read in the same pass, not one wait each.
TEST(UdpIOThreadTest, DatagramsQueuedMeanwhileAreReadInOnePass) {
  Opened a(Options{});
  ASSERT_TRUE(a.ok);
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  std::mutex lock;
  std::vector<uint64_t> passes;  // the loop's ended waits at each delivery
  a.handler.setOnDelivery([&](const RecordingUdpHandler::Delivery&) {
    {
      std::lock_guard<std::mutex> guard(lock);
      passes.push_back(a.io->waitPasses());
    }
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(10, 0)));
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Together with the blocking datagram this has to stay within what one pass reads. A larger
  // burst needs a further wait and the comparison at the end would fail.
  constexpr int kBurst = 12;
  for (int i = 1; i <= kBurst; ++i) ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(10, uint8_t(i))));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all in the socket's queue
  release = true;
  ASSERT_TRUE(a.handler.waitFor(kBurst + 1, 5000));
  const auto got = a.handler.snapshot();
  for (int i = 0; i <= kBurst; ++i) EXPECT_EQ(got[size_t(i)].data, pattern(10, uint8_t(i))) << "in order, whole";
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(passes.size(), size_t(kBurst + 1));
  // The first entry was taken for the blocking datagram, the last for number 12. Equal values mean
  // that all 13 came after the same wait; with one wait per datagram they would differ by 12.
  EXPECT_EQ(passes.front(), passes.back()) << "the burst took " << passes.back() - passes.front() << " more waits";
}

// A handler that counts the ends of its delivery bursts.
class BurstCountingHandler : public RecordingUdpHandler {
 public:
  void onPacketsDelivered() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(count());
  }
  std::vector<size_t> ends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }

 private:
  std::mutex mutex_;
  std::vector<size_t> ends_;  // deliveries recorded at each burst's end
};

struct Burst {
  BurstCountingHandler handler;
  std::unique_ptr<UdpIOThread> io = makeThread(Options{});
  UdpSocketRequest request;
  // The test's delivery callback has to set entered and then wait for release. It must be
  // installed before start() is called, because start() waits for entered without a time limit.
  std::atomic<bool> release{false};
  std::atomic<bool> entered{false};
  UdpPeer peer;
  // Opens and starts the thread, sends one datagram that blocks the handler, then `datagrams`
  // that queue up behind it.
  void start(const std::vector<Bytes>& datagrams) {
    ASSERT_TRUE(io->openSockets(request));
    io->setHandler(&handler);
    io->start();
    ASSERT_TRUE(peer.sendTo("127.0.0.1", request.rtpPort, pattern(10, 0)));
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const Bytes& d : datagrams) ASSERT_TRUE(peer.sendTo("127.0.0.1", request.rtpPort, d));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all in the socket's queue
  }
  // The members declared after io would be destroyed before it, and the callback on the loop
  // thread uses release and entered. Resetting io here ends the thread while they still exist.
  ~Burst() { io.reset(); }
};

// A burst larger than one pass reads comes whole and in order, its oversized datagrams refused
// and counted in their place; the handler hears of each read's end, fewer times than datagrams.
TEST(UdpIOThreadTest, ABurstArrivesWholeInOrderWithOversizedOnesRefused) {
  Burst b;
  b.handler.setOnDelivery([&](const RecordingUdpHandler::Delivery& d) {
    // Matches only the first datagram: all others are at least 21 bytes long. The rest of the
    // burst therefore runs through the handler without waiting.
    if (d.data == pattern(10, 0)) {
      b.entered = true;
      while (!b.release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<Bytes> burst;
  std::vector<Bytes> expected{pattern(10, 0)};
  // Three full passes and a remainder, so the loop has to come back for the rest at least three
  // times without losing or reordering anything.
  constexpr int kBurst = 3 * UdpIOThread::kReadsPerPass + 5;
  for (int i = 1; i <= kBurst; ++i) {
    // Every tenth is larger than a datagram may be.
    burst.push_back(i % 10 == 0 ? pattern(1600, uint8_t(i)) : pattern(size_t(20 + i), uint8_t(i)));
    if (i % 10 != 0) expected.push_back(burst.back());
  }
  b.start(burst);
  b.release = true;
  ASSERT_TRUE(b.handler.waitFor(expected.size(), 5000));
  // The integer division counts the multiples of ten from 1 to kBurst, which are the oversized
  // ones: 47 would give 4, for 10, 20, 30 and 40.
  ASSERT_TRUE(testing_support::waitUntil([&] { return b.handler.errorsCopy().size() == kBurst / 10; }, 5000));
  const auto got = b.handler.snapshot();
  ASSERT_EQ(got.size(), expected.size());
  // The lengths grow by one with i, so a cut datagram or a buffer reused with a stale length shows
  // up here, as does a wrong order.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, expected[i]) << "datagram " << i;
  for (int error : b.handler.errorsCopy()) EXPECT_EQ(error, osnet::kErrMessageSize);
  // The last end is reported after the last delivery, so the delivery count alone doesn't prove
  // that it has arrived yet.
  ASSERT_TRUE(testing_support::waitUntil([&] { return !b.handler.ends().empty() && b.handler.ends().back() == got.size(); }, 5000));
  const auto ends = b.handler.ends();
  EXPECT_LT(ends.size(), got.size() / 4) << "a read's deliveries end together";
  // Strictly rising totals mean that the hook isn't called for a read that delivered nothing, such
  // as one with only oversized datagrams.
  for (size_t i = 1; i < ends.size(); ++i) EXPECT_LT(ends[i - 1], ends[i]) << "an end follows deliveries";
}

// The handler closes the sockets during a burst: nothing more of it is delivered.
TEST(UdpIOThreadTest, SocketsClosedDuringABurstDeliverNothingMore) {
  Burst b;
  std::atomic<int> seen{0};
  b.handler.setOnDelivery([&](const RecordingUdpHandler::Delivery&) {
    // The first delivery holds the loop until the burst is queued. The third, the second datagram
    // of the burst, closes the sockets from inside the handler, on the loop's own thread, while
    // others of the same read may still be pending.
    if (++seen == 1) {
      b.entered = true;
      while (!b.release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (seen == 3) {
      b.io->closeSockets();
    }
  });
  std::vector<Bytes> burst;
  for (int i = 1; i <= 10; ++i) burst.push_back(pattern(30, uint8_t(i)));
  b.start(burst);
  b.release = true;
  ASSERT_TRUE(b.handler.waitFor(3, 5000));
  // Eight more datagrams were sent, so a delivery that went on after the close would show in this
  // time. The close must not surface as an error either.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(b.handler.count(), 3u);
  EXPECT_TRUE(b.handler.errorsCopy().empty());
}

// A stop during a burst: the pass under way ends its read, and the loop reads nothing after it.
TEST(UdpIOThreadTest, StopDuringABurstEndsTheLoopAfterThePass) {
  Burst b;
  b.handler.setOnDelivery([&](const RecordingUdpHandler::Delivery& d) {
    if (d.data == pattern(10, 0)) {
      b.entered = true;
      while (!b.release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<Bytes> burst;
  // Twice what one pass reads, so a loop that ignored the stop would go past the limit checked
  // below.
  for (int i = 1; i <= 2 * UdpIOThread::kReadsPerPass; ++i) burst.push_back(pattern(30, uint8_t(i)));
  b.start(burst);
  // stop() waits for the loop, which is blocked in the handler, so it runs on a thread of its own.
  // The pause after it gives the stop time to take effect before the handler is released.
  std::thread stopper([&] { b.io->stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  b.release = true;
  stopper.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t delivered = b.handler.count();
  EXPECT_LE(delivered, size_t(UdpIOThread::kReadsPerPass)) << "the loop went on after the pass";
  const auto got = b.handler.snapshot();
  // got[0] is the blocking datagram, which is not in burst, hence the shift by one.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].data, burst[i - 1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(b.handler.count(), delivered);
}

TEST(UdpIOThreadTest, StopEndsTheLoopQuicklyThroughTheWakeupPair) {
  Opened a(Options{});
  EXPECT_EQ(a.io->isSocketReset(), UdpIOThread::kPipeCreated);
  // Gives the loop time to enter its wait, so that the stop has to wake it and doesn't just meet
  // it between two waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto begin = Clock::now();
  a.io->stop();
  EXPECT_LT(msSince(begin), 450);
}

TEST(UdpIOThreadTest, WithoutWakeupPairTheSelectTimeoutWakesTheLoop) {
  testing_support::LogCapture log;
  Options o;
  o.usePipe = false;
  auto io = makeThread(o);
  EXPECT_TRUE(log.has("UdpIoThread: no pipe"));
  EXPECT_EQ(io->isSocketReset(), UdpIOThread::kPipeNotWanted);
  UdpSocketConfig config;
  // Without the pair nothing interrupts the wait, so a stop is noticed when the wait times out.
  // The short timeout, set before start(), keeps that within the bound checked at the end.
  config.selectTimeoutMs = 20;
  io->setSocketConfig(config);
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  RecordingUdpHandler handler;
  io->setHandler(&handler);
  io->start();
  UdpPeer peer;
  ASSERT_TRUE(peer.sendTo("127.0.0.1", request.rtpPort, pattern(10, 1)));
  ASSERT_TRUE(handler.waitFor(1, 2000));
  auto begin = Clock::now();
  io->stop();
  EXPECT_LT(msSince(begin), 450);
}

TEST(UdpIOThreadTest, AddressesTextCountsDestinations) {
  Options o;
  o.timeUdpLog = true;
  auto io = makeThread(o);
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  EXPECT_EQ(io->addressesText(), "");
  io->updateAddress("10.0.0.1", 5000, "10.0.0.1", 5001);
  uint8_t b[4] = {4, 0, 0, 0};
  for (int i = 0; i < 3; ++i) io->sendDataDefault(b, 4, true, kUdpKindRtp);
  io->sendData(b, 4, true, kUdpKindRtp, "10.0.0.2", 6000);
  // The last field of an entry counts datagrams: three to the default address, one to the explicit
  // one. The RTCP address on port 5001 doesn't appear because nothing was sent to it.
  EXPECT_EQ(io->addressesText(), "10.0.0.1:5000:0:3,10.0.0.2:6000:1:1");

  auto quiet = makeThread(Options{});
  // The request still holds the ports that io has open, so it is cleared first to let the system
  // choose new ones.
  ASSERT_TRUE(quiet->openSockets(request = UdpSocketRequest()));
  quiet->updateAddress("10.0.0.1", 5000, "10.0.0.1", 5001);
  quiet->sendDataDefault(b, 4, true, kUdpKindRtp);
  EXPECT_EQ(quiet->addressesText(), "");
}

TEST(UdpIOThreadTest, RatesAreTakenAndCountTheHeaderAllowance) {
  // The fake clock has to be in place before the thread object is made, so that its rate windows
  // begin and advance on this time and the result is exact.
  rtc::ScopedFakeClock clock;
  resetClockBase();
  clock.AdvanceTimeMillis(1000);
  auto io = makeThread(Options{});
  UdpSocketRequest request;
  ASSERT_TRUE(io->openSockets(request));
  UdpPeer peer;
  peer.setReceiveBuffer(1 << 20);
  io->updateAddress("127.0.0.1", peer.port(), "127.0.0.1", peer.port());
  Bytes b = pattern(100, 1);
  // 11 datagrams over 500 ms: the window covers 1100 bytes in 500 ms.
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(io->sendDataDefault(b.data(), 100, true, kUdpKindRtp));
    clock.AdvanceTimeMillis(50);
  }
  const int plain = io->outputKbps();
  const int withHeader = io->outputKbpsWithHeader();
  // The first and the eleventh send lie 10 * 50 = 500 ms apart, so 1100 bytes make 2200 a second,
  // and 2200 * 8 / 1024 = 17.19 gives 17. With the header each datagram counts as 146 bytes: 3212
  // a second, 25.09, so 25.
  EXPECT_EQ(plain, static_cast<int>(2200.0f * 8 / 1024));
  EXPECT_EQ(withHeader, static_cast<int>(2200.0f * 146 / 100 * 8 / 1024));
  EXPECT_EQ(io->outputKbps(), 0) << "a taken rate reads 0 until the next period";
  EXPECT_EQ(io->inputKbps(), 0);
}

TEST(UdpIOThreadTest, DeliveryByAddress) {
  // Both address modes deliver through the same callback and differ in the mark alone, so a swap
  // of the two options would be caught by got.marked.
  for (bool marked : {false, true}) {
    Options o;
    o.deliverFrom = !marked;
    o.deliverFromMarked = marked;
    Opened a(o);
    UdpPeer peer;
    ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, pattern(10, 1)));
    ASSERT_TRUE(a.handler.waitFor(1, 2000));
    auto got = a.handler.snapshot()[0];
    EXPECT_TRUE(got.viaFrom);
    EXPECT_EQ(got.marked, marked);
    EXPECT_EQ(testing_support::portOf(got.from), peer.port());
  }
}

TEST(UdpIOThreadTest, LoopbackModeAnswersInitAndEchoesMedia) {
  Options o;
  o.loopback = true;
  auto io = makeThread(o);
  RecordingUdpHandler handler;
  // No sockets are opened and no address is set in this test: in loopback mode what is sent comes
  // back to the thread's own handler.
  io->setHandler(&handler);
  io->start();

  YRTPPacketPtr init = YRTPPacket::create();
  init->setInitRequestOneToOne(true, 5, 6, 7, "x", 1, "", false);
  init->seq = 44;
  Bytes wire(1500);
  wire.resize(static_cast<size_t>(init->serializeTo(wire.data(), 1500)));
  ASSERT_TRUE(io->sendData(wire.data(), static_cast<int>(wire.size()), true, kUdpKindRtp, "10.9.8.7", 4000));
  Bytes media(105, 0x80);
  media[0] = 3;
  ASSERT_TRUE(io->sendDataDefault(ownedCopy(media), 105, false, kUdpKindRtp));
  ASSERT_TRUE(handler.waitFor(2, 2000));
  auto got = handler.snapshot();
  ASSERT_EQ(got[0].data.size(), 33u);
  YRTPPacketPtr answer = YRTPPacket::create();
  ASSERT_TRUE(answer->parse(got[0].data.data(), got[0].data.size()));
  EXPECT_EQ(answer->seq, 44);
  EXPECT_EQ(answer->userId, 5);
  // The answer seems to come from the address the request was sent to, port 4000, as it would from
  // a real server. It carries the request's seq and user id, and socket 0 because no socket was
  // involved.
  EXPECT_EQ(testing_support::portOf(got[0].from), 4000);
  EXPECT_EQ(got[0].socket, 0);
  EXPECT_EQ(got[0].fromLength, 128);
  // The echo isn't a byte-for-byte copy: 105 bytes come back as 101, and the first byte changes
  // from 3 to 4.
  ASSERT_EQ(got[1].data.size(), 101u);
  EXPECT_EQ(got[1].data[0], 4);
  // No header allowance in loopback mode.
  EXPECT_EQ(io->outputKbps(), io->outputKbpsWithHeader());
  io->stop();
}

TEST(UdpIOThreadTest, RepeatedStartsAndStopsKeepOneWorkingThread) {
  Opened a(Options{});
  ASSERT_TRUE(a.ok);
  UdpPeer peer;
  a.io->updateAddress("127.0.0.1", peer.port(), "127.0.0.1", peer.port());
  Bytes b = pattern(64, 5);
  // Stopped twice: the sockets stay open, a datagram waits in them.
  a.io->stop();
  a.io->stop();
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, b));
  EXPECT_FALSE(a.handler.waitFor(1, 100));
  // Started twice: one thread, which hands on the waiting datagram and the next, once each.
  a.io->start();
  a.io->start();
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, b));
  ASSERT_TRUE(a.handler.waitFor(2, 2000)) << a.handler.count();
  // A second loop thread or a datagram handed on twice would bring a third delivery, so the
  // silence here is part of the check.
  EXPECT_FALSE(a.handler.waitFor(3, 100));
  ASSERT_TRUE(a.io->sendDataDefault(b.data(), 64, true, kUdpKindRtp));
  UdpPeer::Datagram d;
  ASSERT_TRUE(peer.receive(d, 2000));
  EXPECT_EQ(d.data, b);
  a.io->stop();
  a.io->stop();
  // Deliveries are compared with the count after the stop, since the two earlier ones remain
  // recorded.
  const size_t before = a.handler.count();
  ASSERT_TRUE(peer.sendTo("127.0.0.1", a.request.rtpPort, b));
  EXPECT_FALSE(a.handler.waitFor(before + 1, 200));
  for (const auto& got : a.handler.snapshot()) EXPECT_EQ(got.data, b);
}

}  // namespace
}  // namespace rora
