// The network lab itself, checked with sockets made in its namespaces: what each NAT kind maps and
// lets in, loss, partitions, blocked UDP, a moved outer address, delay, the rate limit, and the
// removal of a killed test's namespaces.
#include "tests/support/netlab/net_lab.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {
namespace {

// GTEST_SKIP returns from the function it stands in, so this is a macro: inside a helper function
// it would leave only the helper and the test would go on without root.
#define NETLAB_SKIP_UNLESS_ROOT()                                        \
  do {                                                                   \
    const std::string why = NetLab::skipReason();                        \
    if (!why.empty()) GTEST_SKIP() << why;                               \
  } while (0)

sockaddr_in address(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

std::string text(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Steady clock, so setting the system time cannot bend a measured round trip. Only differences
// between two calls mean anything.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A UDP socket in a namespace, bound to `ip:port`.
class Udp {
 public:
  Udp(const std::string& ns, const std::string& ip, int port) {
    fd_ = NetLab::socketIn(ns, SOCK_DGRAM);
    const sockaddr_in a = address(ip, port);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Udp() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // True means that the kernel took the whole datagram, not that it arrived: what the router drops
  // later goes unseen here.
  bool send(const std::string& ip, int port, const std::string& data) {
    const sockaddr_in to = address(ip, port);
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           ssize_t(data.size());
  }
  // The next datagram within `ms` and its sender ("ip:port"); false when none came.
  bool receive(int ms, std::string* data, std::string* from = nullptr) {
    // A timeout (0) and a failed poll (-1) both count as nothing received, so recvfrom is reached
    // only when something is waiting.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    // The largest datagram these tests send is 1000 bytes; one over 2048 would be cut short
    // without an error.
    char buf[2048];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return false;
    // The outputs are written only on success. After a loop that drains the socket, `from`
    // therefore still names the last sender, which the loss test relies on.
    if (data) data->assign(buf, size_t(n));
    if (from) *from = text(a);
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Answers every datagram with the sender's address as it saw it ("ip:port").
class EchoServer {
 public:
  // The thread starts in the body, when every member it uses is already built. If the bind failed,
  // poll ignores the descriptor -1 and the loop just idles until stopped, so ok() can still be
  // asked.
  EchoServer(const std::string& ns, int port) : udp_(ns, NetLab::kPublicHost, port) {
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string data, from;
        // The short wait bounds how long the destructor can block: stop_ is looked at again after
        // at most about 50 ms of silence.
        if (!udp_.receive(50, &data, &from)) continue;
        // Counted before the answer leaves, so a client that holds its answer can rely on count()
        // including it.
        ++count_;
        const size_t colon = from.rfind(':');
        udp_.send(from.substr(0, colon), std::stoi(from.substr(colon + 1)), from);
      }
    });
  }
  ~EchoServer() {
    // The thread must be over before udp_ is destroyed under it, and destroying a std::thread that
    // was not joined would end the process.
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return udp_.ok(); }
  int count() const { return count_; }

 private:
  Udp udp_;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// The address the echo server saw for `client`'s datagram ("" when no answer came in 2 s; tries
// three times, so a dropped first packet of a new mapping does not decide).
std::string seenBy(Udp& client, int port) {
  // A blocked path costs the full three waits of 700 ms, about 2.1 s, before "" is returned.
  for (int i = 0; i < 3; ++i) {
    client.send(NetLab::kPublicHost, port, "who");
    std::string seen;
    if (client.receive(700, &seen)) return seen;
  }
  return "";
}

class NetLabTest : public ::testing::Test {
 protected:
  // Every test gets a lab of its own. After a skip or a failed assertion here gtest does not run
  // the test body, so the bodies use lab_ without checking it for null.
  void SetUp() override {
    NETLAB_SKIP_UNLESS_ROOT();
    lab_ = std::make_unique<NetLab>();
    ASSERT_TRUE(lab_->ok()) << lab_->error();
  }
  std::unique_ptr<NetLab> lab_;
};

struct NatCase {
  NetLab::Nat nat;
  const char* name;
  // The servers see the host's own source port, 40000 in the test, whatever the destination.
  bool keepsPort;
  // A datagram from an address the host never sent to still reaches it through an existing
  // mapping.
  bool letsStrangersIn;
};

// NetLabTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NatKindTest : public NetLabTest, public ::testing::WithParamInterface<NatCase> {};

// One host socket talks to two servers to show how the router maps it, then another home sends to
// the first mapping to show what the router lets in. The counters must agree with both.
TEST_P(NatKindTest, MapsAndFiltersAsItsKind) {
  const NatCase c = GetParam();
  const int a = lab_->addHome(c.nat);
  // The second home always keeps its ports, so that the stranger's outer address is known
  // beforehand: its public address with port 40001.
  const int b = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(b, 0) << lab_->error();
  // Both servers share one address and differ only in port, which is enough to make two
  // destinations and so two mappings on a port-changing NAT.
  EchoServer echo1(lab_->publicNamespace(), 5001), echo2(lab_->publicNamespace(), 5002);
  ASSERT_TRUE(echo1.ok() && echo2.ok());
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(host.ok());
  const std::string seen1 = seenBy(host, 5001), seen2 = seenBy(host, 5002);
  ASSERT_FALSE(seen1.empty());
  ASSERT_FALSE(seen2.empty());
  EXPECT_EQ(seen1.substr(0, seen1.rfind(':')), lab_->publicAddress(a)) << "the router's outer address";
  const int port1 = std::stoi(seen1.substr(seen1.rfind(':') + 1)), port2 = std::stoi(seen2.substr(seen2.rfind(':') + 1));
  if (c.keepsPort) {
    EXPECT_EQ(port1, 40000);
    EXPECT_EQ(port2, 40000);
  } else {
    EXPECT_NE(port1, port2) << "one mapping per destination";
    // A random port may happen to be 40000, so one match is accepted, but not both.
    EXPECT_FALSE(port1 == 40000 && port2 == 40000);
  }
  // Another home sends to the mapping the first server saw.
  Udp stranger(lab_->homeNamespace(b), "0.0.0.0", 40001);
  ASSERT_TRUE(stranger.ok());
  bool arrived = false;
  std::string data, from;
  for (int i = 0; i < 3 && !arrived; ++i) {
    stranger.send(lab_->publicAddress(a), port1, "hello");
    // Drains the whole queue, since a late echo answer may lie before the stranger's datagram;
    // only "hello" counts. When the NAT filters, all three tries run out, about 0.9 s.
    while (host.receive(300, &data, &from))
      if (data == "hello") arrived = true;
  }
  EXPECT_EQ(arrived, c.letsStrangersIn);
  if (arrived) {
    EXPECT_EQ(from, lab_->publicAddress(b) + ":40001") << "the stranger keeps its port too";
  }
  const NetLab::Counters counts = lab_->counters(a);
  // Each server was reached and answered at least once. Tries repeated by seenBy can add more, so
  // only the lower bound is fixed.
  EXPECT_GE(counts.upRelayUdpPackets, 2u);
  EXPECT_GE(counts.downRelayUdpPackets, 2u);
  // The host sent to the public host alone and never answered the stranger.
  EXPECT_EQ(counts.upDirectPackets, 0u);
  // Only what the NAT lets in is forwarded (and counted).
  EXPECT_EQ(counts.downDirectPackets > 0, c.letsStrangersIn);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NatKindTest,
                         ::testing::Values(NatCase{NetLab::Nat::PortKeeping, "PortKeeping", true, true},
                                           NatCase{NetLab::Nat::PortKeepingFiltered, "PortKeepingFiltered", true, false},
                                           NatCase{NetLab::Nat::PortChanging, "PortChanging", false, false}),
                         [](const ::testing::TestParamInfo<NatCase>& p) { return std::string(p.param.name); });

// Each fault is switched on and off again with a working exchange before and after it, so silence
// in between can be put down to the fault.
TEST_F(NetLabTest, PartitionAndBlockedUdpDropWhatTheySayAndLiftAgain) {
  const int a = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(a, 0) << lab_->error();
  EchoServer echo(lab_->publicNamespace(), 5001);
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(echo.ok() && host.ok());
  // A TCP listener on the public host, to show that blocked UDP leaves TCP alone.
  const int listener = NetLab::socketIn(lab_->publicNamespace(), SOCK_STREAM);
  ASSERT_GE(listener, 0);
  const sockaddr_in at = address(NetLab::kPublicHost, 5003);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // The send timeout also bounds connect on Linux: without it, a partition that swallows the
  // handshake would hold the test far beyond 1 s. The listener never accepts; the kernel completes
  // the handshake within the backlog of 4.
  auto tcpConnects = [&] {
    const int fd = NetLab::socketIn(lab_->homeNamespace(a), SOCK_STREAM);
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    return ok;
  };
  EXPECT_NE(seenBy(host, 5001), "");
  ASSERT_TRUE(lab_->blockUdpToPublic(a, true)) << lab_->error();
  EXPECT_EQ(seenBy(host, 5001), "");
  EXPECT_TRUE(tcpConnects());
  ASSERT_TRUE(lab_->blockUdpToPublic(a, false)) << lab_->error();
  EXPECT_NE(seenBy(host, 5001), "");
  ASSERT_TRUE(lab_->partition(a, true)) << lab_->error();
  // An unchanged count shows that the way out is closed; a missing answer alone could also mean
  // that only the way back is.
  const int before = echo.count();
  EXPECT_EQ(seenBy(host, 5001), "");
  EXPECT_EQ(echo.count(), before) << "nothing left the home";
  EXPECT_FALSE(tcpConnects());
  ASSERT_TRUE(lab_->partition(a, false)) << lab_->error();
  EXPECT_NE(seenBy(host, 5001), "");
  close(listener);
}

TEST_F(NetLabTest, LossDropsAboutItsShareOfEachDirection) {
  const int a = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(a, 0) << lab_->error();
  Udp server(lab_->publicNamespace(), NetLab::kPublicHost, 5001);
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(server.ok() && host.ok());
  ASSERT_TRUE(lab_->setLoss(a, 30)) << lab_->error();
  const int sent = 600;
  int up = 0, down = 0;
  std::string data, from;
  for (int i = 0; i < sent; ++i) {
    host.send(NetLab::kPublicHost, 5001, "x");
    // Emptying the receiver after every 50 sends (i = 49, 99, ... 599) keeps its socket buffer
    // from overflowing, which would look like more loss than the lab made.
    if (i % 50 == 49)
      while (server.receive(20, &data, &from)) ++up;
  }
  while (server.receive(200, &data, &from)) ++up;
  ASSERT_FALSE(from.empty());
  // The way down must aim at the outer address and port the server saw, so that the datagrams pass
  // the mapping made by the way up.
  const std::string hostAt = from;
  const size_t colon = hostAt.rfind(':');
  for (int i = 0; i < sent; ++i) {
    server.send(hostAt.substr(0, colon), std::stoi(hostAt.substr(colon + 1)), "y");
    if (i % 50 == 49)
      while (host.receive(20, &data)) ++down;
  }
  while (host.receive(200, &data)) ++down;
  // 70 % of 600 is 420 with a standard deviation of 11.
  EXPECT_GT(up, 360);
  // The limits lie 60 from the mean, over five deviations, so chance hardly ever fails them. Loss
  // applied twice to each packet would leave about 294 (600 x 0.7 x 0.7) and be caught.
  EXPECT_LT(up, 480);
  EXPECT_GT(down, 360);
  EXPECT_LT(down, 480);
  ASSERT_TRUE(lab_->setLoss(a, 0));
  for (int i = 0; i < 50; ++i) host.send(NetLab::kPublicHost, 5001, "z");
  int after = 0;
  while (server.receive(300, &data)) ++after;
  // With the loss ended the count must be exact; 50 one-byte datagrams need no draining in
  // between.
  EXPECT_EQ(after, 50);
}

TEST_F(NetLabTest, AMovedOuterAddressIsWhatTheServerSeesNext) {
  const int a = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(a, 0) << lab_->error();
  EchoServer echo(lab_->publicNamespace(), 5001);
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(echo.ok() && host.ok());
  const std::string old = lab_->publicAddress(a);
  EXPECT_EQ(seenBy(host, 5001), old + ":40000");
  const std::string moved = lab_->changePublicAddress(a);
  ASSERT_FALSE(moved.empty()) << lab_->error();
  EXPECT_NE(moved, old);
  EXPECT_EQ(lab_->publicAddress(a), moved);
  EXPECT_EQ(seenBy(host, 5001), moved + ":40000") << "the same socket, now seen from the new address";
  ASSERT_TRUE(lab_->flushNat(a)) << lab_->error();
  // This NAT keeps ports, so the new mapping looks like the old one; what is checked is that
  // traffic flows again after the flush.
  EXPECT_EQ(seenBy(host, 5001), moved + ":40000");
  // The host itself moves: a socket bound to the new address gets out through the router.
  const std::string hostNow = lab_->changeHostAddress(a);
  ASSERT_FALSE(hostNow.empty()) << lab_->error();
  EXPECT_NE(hostNow, "10.66.0.2");
  EXPECT_EQ(lab_->hostAddress(a), hostNow);
  // Binding to the new address itself fails unless the host really has it. Port 40002 keeps this
  // mapping apart from the one of the first socket.
  Udp moved2(lab_->homeNamespace(a), hostNow, 40002);
  ASSERT_TRUE(moved2.ok());
  EXPECT_EQ(seenBy(moved2, 5001), moved + ":40002");
}

TEST_F(NetLabTest, DelayAndRateShapeBothDirections) {
  const int a = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(a, 0) << lab_->error();
  // The queue keeps its default of 100 ms, which at 400 kbit/s is 5000 bytes. Round trips are
  // measured before the flood, while that queue is still empty.
  ASSERT_TRUE(lab_->shape(a, {400, 30, 0})) << lab_->error();
  Udp server(lab_->publicNamespace(), NetLab::kPublicHost, 5001);
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(server.ok() && host.ok());
  // Round trips: never under twice the one-way delay (a busy machine only adds).
  std::vector<int64_t> rtts;
  std::string data, from;
  for (int i = 0; i < 8; ++i) {
    const int64_t t0 = nowMs();
    host.send(NetLab::kPublicHost, 5001, "ping");
    if (!server.receive(3000, &data, &from)) continue;
    const size_t colon = from.rfind(':');
    server.send(from.substr(0, colon), std::stoi(from.substr(colon + 1)), "pong");
    if (host.receive(3000, &data)) rtts.push_back(nowMs() - t0);
  }
  ASSERT_GE(rtts.size(), 6u);
  // Two delays make 60 ms; 2 ms are left for timer rounding.
  for (int64_t rtt : rtts) EXPECT_GE(rtt, 58) << "30 ms each way";
  // 1000-byte datagrams at about 2 Mbit/s for 2 s up: at 400 kbit/s no more than ~100 kB (plus the
  // burst and the queue) gets through; some does.
  const std::string payload(1000, 'r');
  const int64_t start = nowMs();
  int sent = 0;
  while (nowMs() - start < 2000) {
    host.send(NetLab::kPublicHost, 5001, payload);
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  int64_t bytes = 0;
  while (server.receive(300, &data)) bytes += int64_t(data.size());
  // Taken after the draining, so the time in which the queue empties is counted too.
  const int64_t elapsedMs = nowMs() - start;
  EXPECT_GT(bytes, 10000);
  // kbit/s times ms gives bits, and 8 bits a byte: 2300 ms allow 115000 bytes, plus 20000 for the
  // burst and the queue.
  EXPECT_LT(bytes, 400 * elapsedMs / 8 + 20000) << "sent " << sent << " datagrams in " << elapsedMs << " ms";
  const NetLab::RateStats rate = lab_->rateStats(a);
  EXPECT_GT(rate.upDropped, 0u) << "the offer was five times the rate";
  // Every payload is 1000 bytes, so this is the number of datagrams read. The limiter also passed
  // the earlier pings, hence no equality.
  EXPECT_GE(rate.upSentPackets, uint64_t(bytes / 1000));
  // Opened up: the same offer passes (almost) whole.
  ASSERT_TRUE(lab_->shape(a, {0, 30, 0})) << lab_->error();
  int got = 0;
  for (int i = 0; i < 100; ++i) {
    host.send(NetLab::kPublicHost, 5001, payload);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (server.receive(300, &data)) ++got;
  // The sends take at least 200 ms, in which 400 kbit/s would pass only about 10 of these
  // datagrams plus burst and queue; 95 show that the limit is gone.
  EXPECT_GE(got, 95);
}

// A delay puts the link through the user-space filter; back to no delay it leaves it (the home's
// port is on the public bridge again, the filter's tap is gone) and still carries; a new delay
// brings the filter back.
TEST_F(NetLabTest, AnUndelayedLinkLeavesTheFilterAndANewDelayTakesItBack) {
  const int a = lab_->addHome(NetLab::Nat::PortKeeping);
  ASSERT_GE(a, 0) << lab_->error();
  Udp server(lab_->publicNamespace(), NetLab::kPublicHost, 5001);
  Udp host(lab_->homeNamespace(a), "0.0.0.0", 40000);
  ASSERT_TRUE(server.ok() && host.ok());
  // The least round trip of a few (a busy machine only adds); -1 when none came back.
  auto leastRtt = [&] {
    int64_t least = -1;
    std::string data, from;
    for (int i = 0; i < 5; ++i) {
      const int64_t t0 = nowMs();
      host.send(NetLab::kPublicHost, 5001, "ping");
      if (!server.receive(3000, &data, &from)) continue;
      const size_t colon = from.rfind(':');
      server.send(from.substr(0, colon), std::stoi(from.substr(colon + 1)), "pong");
      if (host.receive(3000, &data) && (least < 0 || nowMs() - t0 < least)) least = nowMs() - t0;
    }
    return least;
  };
  // These are the device names the lab gives inside the public namespace; if the lab renames them,
  // this test has to follow.
  const std::string port = "p" + std::to_string(a), tap = "b" + std::to_string(a);
  auto link = [&](const std::string& dev) {
    std::string out;
    // `ip` fails for a device that does not exist, so "" stands for a missing device, whatever
    // error text was printed.
    return NetLab::run({"ip", "-n", lab_->publicNamespace(), "-o", "link", "show", dev}, &out) == 0 ? out : "";
  };
  ASSERT_TRUE(lab_->shape(a, {0, 40, 0})) << lab_->error();
  EXPECT_NE(link(port).find("master d"), std::string::npos) << link(port);
  EXPECT_NE(link(tap), "");
  EXPECT_GE(leastRtt(), 78) << "40 ms each way";
  ASSERT_TRUE(lab_->shape(a, {0, 0, 0})) << lab_->error();
  EXPECT_NE(link(port).find("master br0"), std::string::npos) << link(port);
  EXPECT_EQ(link(tap), "") << "the filter still runs";
  // leastRtt() gives -1 when nothing came back, so 0 or more means the link carries. No upper
  // limit is set, as a busy machine may be slow.
  EXPECT_GE(leastRtt(), 0) << "the opened link carries nothing";
  ASSERT_TRUE(lab_->shape(a, {0, 40, 0})) << lab_->error();
  EXPECT_NE(link(port).find("master d"), std::string::npos) << link(port);
  EXPECT_GE(leastRtt(), 78);
}

// A child makes a lab with a home and ends by `signal`; its namespaces are gone afterwards (at
// once when it could clean up, by the next lab after a kill).
class NetLabCleanupTest : public ::testing::TestWithParam<int> {};

TEST_P(NetLabCleanupTest, ALabOfAnEndedTestIsRemoved) {
  NETLAB_SKIP_UNLESS_ROOT();
  const int sig = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child makes the lab itself, because the namespaces carry the pid of their maker and the
  // cleanup must run in the process that gets the signal.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    NetLab lab;
    const int home = lab.ok() ? lab.addHome(NetLab::Nat::PortChanging) : -1;
    lab.shape(home, {0, 5, 0});  // a filter's processes too
    // The newline marks a complete message; a lone "-" reports that the home could not be made.
    const std::string names = home < 0 ? std::string("-") : lab.publicNamespace() + " " + lab.homeNamespace(home) + "\n";
    if (write(fds[1], names.data(), names.size()) < 0) _exit(3);
    // Holds the lab open until the signal comes. _exit runs neither destructors nor exit handlers,
    // and keeps the child from returning into gtest.
    pause();
    _exit(0);
  }
  // With the parent's copy of the write end closed, read returns 0 if the child dies early,
  // instead of blocking for ever.
  close(fds[1]);
  std::string names;
  char buf[256];
  ssize_t n;
  // A pipe keeps no message borders, so pieces are joined until the newline, the failure mark or
  // the end of the stream.
  while (names.find('\n') == std::string::npos && names != "-" && (n = read(fds[0], buf, sizeof buf)) > 0)
    names.append(buf, size_t(n));
  ASSERT_NE(names, "-");
  const std::string pub = names.substr(0, names.find(' '));
  // For "A B\n" the space is at 1 and the newline at 3: the name starts at 2 and is 3 - 1 - 1 = 1
  // long.
  const std::string home = names.substr(names.find(' ') + 1, names.find('\n') - names.find(' ') - 1);
  // Named namespaces show up as files in /run/netns. Seeing this one first gives its absence at
  // the end a meaning.
  ASSERT_EQ(access(("/run/netns/" + pub).c_str(), F_OK), 0);
  kill(child, sig);
  int status = 0;
  // Waits for a cleanup in the child to finish, and reaps it: until then its pid still exists,
  // while a later lab removes only namespaces whose pid no longer runs.
  waitpid(child, &status, 0);
  close(fds[0]);
  // SIGKILL cannot be caught, so the namespaces must still be there; making the next lab is what
  // removes them.
  if (sig == SIGKILL) {
    EXPECT_EQ(access(("/run/netns/" + pub).c_str(), F_OK), 0) << "a killed process cannot clean up";
    NetLab next;
    ASSERT_TRUE(next.ok()) << next.error();
  }
  EXPECT_NE(access(("/run/netns/" + pub).c_str(), F_OK), 0) << pub;
  EXPECT_NE(access(("/run/netns/" + home).c_str(), F_OK), 0) << home;
}

INSTANTIATE_TEST_SUITE_P(Signals, NetLabCleanupTest, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                           // gtest accepts only letters, digits and underscores in these names.
                           // The std::string in the first branch makes the whole expression a
                           // string.
                           return p.param == SIGKILL ? std::string("Kill") : p.param == SIGTERM ? "Term" : "Interrupt";
                         });

}  // namespace
}  // namespace testing_support
