#include "rora/event_loop/tcp_connector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/event.h"
#include "rora/event_loop/dns_resolver.h"
#include "rora/event_loop/sockets.h"
#include "rora/ycommon/thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace {

using testing_support::msSince;
using evloop::TcpConnector;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with an ephemeral port.
struct Listener {
  explicit Listener(int backlog = 16) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  int fd;
  int port;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  Listener l;
  return l.port;
}

// Records what the connector reports, in order.
struct Reports {
  void onConnection(int fd, const std::string& local) {
    std::lock_guard<std::mutex> lock(mutex);
    fds.push_back(fd);
    locals.push_back(local);
    times.push_back(Clock::now());
    event.Set();
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(fds.size());
  }
  // Waits until at least n reports arrived.
  bool waitFor(int n, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (count() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      event.Wait(static_cast<int>(left));
    }
    return true;
  }
  std::mutex mutex;
  std::vector<int> fds;
  std::vector<std::string> locals;
  std::vector<Clock::time_point> times;
  rtc::Event event{false, false};
  std::atomic<int> connected{0};
};

// Runs one connector on an engine thread, as the relay I/O thread does.
class ConnectorRun {
 public:
  ConnectorRun(const std::string& remote, int timeoutMs, bool autoReconnect, int intervalMs)
      : connector(std::make_shared<TcpConnector>("", remote, timeoutMs, autoReconnect, intervalMs)) {
    connector->SetConnectionCallback([this](int fd, const std::string& local) { reports.onConnection(fd, local); });
    connector->SetConnectedCallback([this] { ++reports.connected; });
    start = Clock::now();
    thread.start(*connector);
  }
  ~ConnectorRun() { stop(); }
  // Stops the connector and waits for its thread; true when it ended in time.
  bool stop() {
    if (stopped_) return true;
    stopped_ = true;
    connector->Stop();
    return thread.tryJoin(1000);
  }
  std::shared_ptr<TcpConnector> connector;
  Reports reports;
  Clock::time_point start;
  rora::Thread thread{"tcp_connector_test"};

 private:
  bool stopped_ = false;
};

TEST(TcpConnectorTest, ConnectsToALiteralAddress) {
  Listener server;
  ConnectorRun run(server.address(), 3000, true, 3000);
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  const int fd = run.reports.fds[0];
  ASSERT_GE(fd, 0);
  EXPECT_EQ(run.reports.locals[0].rfind("127.0.0.1:", 0), 0u) << run.reports.locals[0];
  // The connected notification follows the socket.
  for (int i = 0; i < 100 && run.reports.connected.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(run.reports.connected.load(), 1);
  EXPECT_EQ(run.connector->state(), TcpConnector::kConnected);
  int accepted = accept(server.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(write(fd, "hello", 5), 5);
  char buf[8];
  EXPECT_EQ(read(accepted, buf, sizeof(buf)), 5);
  EXPECT_TRUE(run.stop());
  // The socket belongs to the owner: it is still usable after the connector stopped.
  EXPECT_EQ(write(fd, "x", 1), 1);
  close(fd);
  close(accepted);
  EXPECT_EQ(run.reports.count(), 1);
}

TEST(TcpConnectorTest, ResolvesAHostName) {
  Listener server;
  ConnectorRun run("localhost:" + std::to_string(server.port), 3000, true, 3000);
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  ASSERT_GE(run.reports.fds[0], 0);
  EXPECT_EQ(run.reports.locals[0].rfind("127.0.0.1:", 0), 0u);
  close(run.reports.fds[0]);
}

TEST(TcpConnectorTest, RefusedIsReportedAndRetried) {
  ConnectorRun run("127.0.0.1:" + std::to_string(closedPort()), 3000, true, 200);
  ASSERT_TRUE(run.reports.waitFor(3, 5000));
  for (int fd : run.reports.fds) EXPECT_EQ(fd, -1);
  for (const auto& local : run.reports.locals) EXPECT_EQ(local, "");
  // About one interval between the reports.
  const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(run.reports.times[2] - run.reports.times[1]);
  EXPECT_GE(gap.count(), 150);
  EXPECT_LT(gap.count(), 2000);
  EXPECT_TRUE(run.stop());
  const int atStop = run.reports.count();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(run.reports.count(), atStop);
}

TEST(TcpConnectorTest, RefusedWithoutAutoReconnectReportsOnce) {
  ConnectorRun run("127.0.0.1:" + std::to_string(closedPort()), 3000, false, 200);
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(run.reports.count(), 1);
  EXPECT_EQ(run.reports.fds[0], -1);
  EXPECT_EQ(run.connector->state(), TcpConnector::kDisconnected);
}

// A listener whose accept queue is full drops further handshakes, so connecting hangs.
struct FullListener {
  FullListener() : server(0) {
    for (int i = 0; i < 4; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(server.port));
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
      fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullListener() {
    for (int fd : fillers) close(fd);
  }
  Listener server;
  std::vector<int> fillers;
};

// Connect attempts the connector makes during `ms` milliseconds (entries into kConnecting).
int attemptsDuring(TcpConnector& connector, int ms) {
  int attempts = 0;
  bool connecting = false;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    const bool now = connector.IsConnecting();
    if (now && !connecting) ++attempts;
    connecting = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return attempts;
}

// An attempt that times out (in milliseconds) is tried again after the interval without a report;
// without auto reconnect the time-out is reported once and nothing is tried again.
TEST(TcpConnectorTest, ATimedOutAttemptIsRetriedWithoutAReportUnlessAutoReconnectIsOff) {
  FullListener full;
  {
    ConnectorRun run(full.server.address(), 300, true, 200);
    // An attempt every 500 ms: the time-out, then the interval.
    EXPECT_GE(attemptsDuring(*run.connector, 1800), 3);
    EXPECT_EQ(run.reports.count(), 0);
  }
  ConnectorRun run(full.server.address(), 300, false, 200);
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  EXPECT_EQ(run.reports.fds[0], -1);
  const auto first = std::chrono::duration_cast<std::chrono::milliseconds>(run.reports.times[0] - run.start);
  EXPECT_GE(first.count(), 280);
  EXPECT_LT(first.count(), 1000);
  EXPECT_EQ(attemptsDuring(*run.connector, 700), 0);
  EXPECT_EQ(run.reports.count(), 1);
}

TEST(TcpConnectorTest, StopWhileConnectingEndsWithoutRetry) {
  FullListener full;
  ConnectorRun run(full.server.address(), 10000, true, 200);
  for (int i = 0; i < 200 && run.connector->state() != TcpConnector::kConnecting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(run.connector->state(), TcpConnector::kConnecting);
  const auto start = Clock::now();
  EXPECT_TRUE(run.stop());
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(run.reports.count(), 0);
  EXPECT_EQ(run.connector->state(), TcpConnector::kDisconnected);
}

TEST(TcpConnectorTest, StopWhileARetryIsPending) {
  ConnectorRun run("127.0.0.1:" + std::to_string(closedPort()), 3000, true, 5000);
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  const auto start = Clock::now();
  EXPECT_TRUE(run.stop());
  EXPECT_LT(msSince(start), 1000);
  EXPECT_EQ(run.reports.count(), 1);
}

TEST(TcpConnectorTest, ReleasedAfterStop) {
  std::weak_ptr<TcpConnector> weak;
  {
    ConnectorRun run("127.0.0.1:" + std::to_string(closedPort()), 3000, true, 5000);
    ASSERT_TRUE(run.reports.waitFor(1, 5000));
    weak = run.connector;
    EXPECT_TRUE(run.stop());
  }
  EXPECT_TRUE(weak.expired()) << "no timer or callback keeps a stopped connector alive";
}

std::atomic<int> gEmptyLookups{0};
std::vector<in_addr> emptyLookup(const std::string&) {
  ++gEmptyLookups;
  return {};
}

// A host without an address is looked up again after the interval without a report; without auto
// reconnect it is reported once.
TEST(TcpConnectorTest, AHostWithoutAnAddressIsRetriedWithoutAReportUnlessAutoReconnectIsOff) {
  evloop::DNSResolver::SetLookupForTesting(&emptyLookup);
  {
    gEmptyLookups = 0;
    ConnectorRun run("nowhere.example:80", 3000, true, 200);
    EXPECT_TRUE(testing_support::waitUntil([&] { return gEmptyLookups.load() >= 3; }, 3000)) << gEmptyLookups.load();
    EXPECT_EQ(run.reports.count(), 0);
  }
  {
    gEmptyLookups = 0;
    ConnectorRun run("nowhere.example:80", 3000, false, 200);
    ASSERT_TRUE(run.reports.waitFor(1, 3000));
    EXPECT_EQ(run.reports.fds[0], -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(gEmptyLookups.load(), 1);
    EXPECT_EQ(run.reports.count(), 1);
  }
  evloop::DNSResolver::SetLookupForTesting(nullptr);
}

// A system lookup that fails names the resolver that made it.
TEST(TcpConnectorTest, AFailedSystemLookupNamesTheResolver) {
  testing_support::LogCapture log;
  ConnectorRun run(":80", 10000, false, 200);  // an empty host: the lookup fails at once
  ASSERT_TRUE(run.reports.waitFor(1, 5000));
  EXPECT_EQ(run.reports.fds[0], -1);
  int lines = 0;
  for (const std::string& m : log.messages())
    if (m.find(" getaddrinfo failed. err=") != std::string::npos) {
      ++lines;
      EXPECT_EQ(m.rfind("this=0x", 0), 0u) << m;
    }
  EXPECT_EQ(lines, 1) << log.all();
}

// A lookup that answers only when the test lets it.
struct LookupGate {
  rtc::Event release{true, false};
  std::atomic<int> answered{0};
};
LookupGate* gLookupGate = nullptr;

std::vector<in_addr> slowLookup(const std::string&) {
  gLookupGate->release.Wait(rtc::Event::kForever);
  in_addr a;
  a.s_addr = htonl(INADDR_LOOPBACK);
  ++gLookupGate->answered;
  return {a};
}

// The lookup runs beside the loop: the connect time-out still fires while it is slow, and the
// late answer of a given-up attempt is dropped.
TEST(TcpConnectorTest, SlowLookupDoesNotHoldTheTimeOut) {
  LookupGate gate;
  gLookupGate = &gate;
  evloop::DNSResolver::SetLookupForTesting(&slowLookup);
  {
    ConnectorRun run("slow.example:80", 300, false, 5000);
    ASSERT_TRUE(run.reports.waitFor(1, 3000));
    EXPECT_EQ(run.reports.fds[0], -1);
    const auto first = std::chrono::duration_cast<std::chrono::milliseconds>(run.reports.times[0] - run.start);
    EXPECT_GE(first.count(), 280);
    EXPECT_LT(first.count(), 1200);
    EXPECT_EQ(gate.answered.load(), 0);  // reported while the lookup still hangs
    gate.release.Set();                  // the lookup's answer arrives
    ASSERT_TRUE(testing_support::waitUntil([&] { return gate.answered.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a turn of the loop for the answer
    EXPECT_EQ(run.reports.count(), 1);
    EXPECT_EQ(run.connector->state(), TcpConnector::kDisconnected);
    EXPECT_TRUE(run.stop());
    EXPECT_EQ(run.reports.count(), 1);
  }
  evloop::DNSResolver::SetLookupForTesting(nullptr);
  gLookupGate = nullptr;
}

TEST(TcpConnectorTest, BadAddressIsReported) {
  for (const char* address : {"no-port", "127.0.0.1:99999", "[::1:80"}) {
    ConnectorRun run(address, 300, false, 200);
    ASSERT_TRUE(run.reports.waitFor(1, 3000)) << address;
    EXPECT_EQ(run.reports.fds[0], -1) << address;
  }
}

TEST(SocketHelpersTest, SplitHostPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* log;  // part of an expected log line, or null
  } cases[] = {
      {"1.2.3.4:80", true, "1.2.3.4", 80, nullptr},
      {"[::1]:80", true, "::1", 80, nullptr},
      {"::1:80", true, "::1", 80, nullptr},
      {"[2001:db8::7]:5000", true, "2001:db8::7", 5000, nullptr},
      {"relay.example:443", true, "relay.example", 443, nullptr},
      {"host:abc", true, "host", 0, nullptr},
      {":80", true, "", 80, nullptr},
      {"", false, "", 0, nullptr},
      {"nocolon", false, "", 0, ">. Cannot find ':'"},
      {"host:", false, "", 0, nullptr},
      {"[::1:80", false, "", 0, ">. '[' ']' is not pair."},
  };
  for (const auto& c : cases) {
    testing_support::LogCapture log;
    std::string host;
    int port = -1;
    EXPECT_EQ(evloop::SplitHostPort(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
    if (c.log) {
      EXPECT_TRUE(log.has(std::string("Address specified error <") + c.text + c.log)) << log.all();
    } else if (!c.ok) {
      EXPECT_TRUE(log.messages().empty()) << c.text << ": " << log.all();
    }
  }
}

TEST(SocketHelpersTest, ParseAndPrintAddresses) {
  struct Case {
    const char* text;
    bool ok;
    int family;
    const char* back;
  } cases[] = {
      {"127.0.0.1:8080", true, AF_INET, "127.0.0.1:8080"},
      {"[::1]:443", true, AF_INET6, "[::1]:443"},
      {"::1:443", true, AF_INET6, "[::1]:443"},
      {"[2001:db8:0:0:1:0:0:1]:1", true, AF_INET6, "[2001:db8::1:0:0:1]:1"},
      {"[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535", true, AF_INET6,
       "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535"},
      {"[::ffff:255.255.255.255]:9", true, AF_INET6, "[::ffff:255.255.255.255]:9"},
      {"relay.example:80", false, 0, ""},
      {"1.2.3:80", false, 0, ""},
      {"1.2.3.4:70000", false, 0, ""},
      {"nocolon", false, 0, ""},
  };
  for (const auto& c : cases) {
    sockaddr_storage a;
    memset(&a, 0x5a, sizeof(a));
    EXPECT_EQ(evloop::ParseFromIPPort(c.text, a), c.ok) << c.text;
    EXPECT_EQ(a.ss_family, c.family) << c.text;
    if (c.ok) {
      EXPECT_EQ(evloop::ToIPPort(a), c.back) << c.text;
    }
  }
  testing_support::LogCapture log;
  sockaddr_storage unknown{};
  unknown.ss_family = AF_UNIX;
  EXPECT_EQ(evloop::ToIPPort(unknown), "");
  EXPECT_TRUE(log.has("unknown socket family connected"));
}

TEST(SocketHelpersTest, SocketOptionsAndLocalAddress) {
  for (int family : {AF_INET, AF_INET6}) {
    int fd = evloop::CreateNonblockingSocket(family);
    ASSERT_GE(fd, 0) << family;
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    int value = 0;
    socklen_t len = sizeof(value);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    EXPECT_EQ(value, 1);
    getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, &len);
    EXPECT_EQ(value, 1);
    if (family == AF_INET6) {
      getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &value, &len);
      EXPECT_EQ(value, 0);
    }
    evloop::SetTCPNoDelay(fd, true);
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &len);
    EXPECT_EQ(value, 1);
    close(fd);
  }
  Listener l;
  EXPECT_EQ(evloop::ToIPPort(evloop::GetLocalAddr(l.fd)), l.address());
  sockaddr_storage none = evloop::GetLocalAddr(-1);
  EXPECT_EQ(none.ss_family, 0);
  EXPECT_FALSE(evloop::ErrorText(ECONNREFUSED).empty());
}

}  // namespace
