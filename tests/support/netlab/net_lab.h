// A network lab of Linux network namespaces for tests and benchmarks that run real processes over
// NAT, a bottleneck, delay, loss, blocked UDP and partitions. Needs root (see skipReason()).
//
// Layout (every name carries the test's pid; nothing is made outside the lab's namespaces and no
// address outside them is ever a target):
//
//   public namespace   bridge "br0", 198.18.0.1/24: the test relay and group server run here
//   home i (0-based)   router namespace: "wan" 198.18.0.(10+i) on the bridge, "lan" 10.66.i.1/24,
//                      nftables NAT of the home's kind on "wan"; host namespace: "eth0" 10.66.i.2/24,
//                      default route to the router: the call process runs here
//
// Shaping and faults are applied on the home's router (both directions of its link):
//   rate          tc tbf on the router's "wan" (up) and on the bridge port toward it (down)
//   delay/jitter  the link runs through a vde_switch hub and a wirefilter in the public namespace;
//                 back to no delay and no jitter, it leaves them again
//   loss          nftables "numgen random mod 100 < N drop" in the router's forward hook
//   faults        nftables drops in the router: UDP to the public host, or everything (a partition);
//                 UDP sends to the public host refused in the host itself
//   NAT           endpoint-independent (the source port kept) or port-changing (every mapping a
//                 random port, one per destination); moving the outer address or flushing the
//                 router's mappings
//
// Namespaces are removed by the destructor, at exit and on SIGINT/SIGTERM/SIGHUP/SIGABRT; a lab made
// later removes the ones a killed test left (their pid no longer runs).
//
//   if (std::string why = NetLab::skipReason(); !why.empty()) GTEST_SKIP() << why;
//   NetLab lab;
//   ASSERT_TRUE(lab.ok()) << lab.error();
//   const int a = lab.addHome(NetLab::Nat::PortKeeping), b = lab.addHome(NetLab::Nat::PortChanging);
//   ASSERT_GE(b, 0) << lab.error();
//   relay.start(program, ...) with args prefixed by lab.publicCommand(), bound to NetLab::kPublicHost
//   ChildProcess::Options o; o.args = lab.homeCommand(a); o.args.push_back("/path/prog"); ...
//   lab.shape(a, {600, 40, 0});            // 600 kbit/s, 40 ms each way
//   lab.setLoss(b, 5);                      // 5 % each way
//   lab.blockUdpToPublic(a, true);          // UDP to the relay host dropped
//   lab.partition(a, true);                 // the home's link dead both ways
//   lab.changePublicAddress(a);             // new outer address, old mappings gone
//   NetLab::Counters c = lab.counters(a);   // packets/bytes up and down, relay or direct
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class NetLab {
 public:
  enum class Nat {
    // Endpoint-independent mapping that keeps the source port, and endpoint-independent filtering:
    // any outside host may send to a mapped port.
    PortKeeping,
    // The same mapping, but only the hosts (address and port) the inside host sent to get in.
    PortKeepingFiltered,
    // A random outer port per mapping (one per destination); only the destination gets in.
    PortChanging,
  };
  struct Shape {
    int rateKbit = 0;  // 0: unlimited
    int delayMs = 0;   // each way
    int jitterMs = 0;  // each way, on top of the delay
    int queueMs = 100;  // the rate limit's queue: what waits longer is dropped
  };
  // What crossed a home's router "wan", counted before any drop of the lab (what was offered).
  struct Counters {
    uint64_t upRelayUdpPackets = 0, upRelayUdpBytes = 0;  // host -> public host, UDP
    uint64_t upRelayTcpPackets = 0, upRelayTcpBytes = 0;  // host -> public host, TCP
    uint64_t upDirectPackets = 0, upDirectBytes = 0;      // host -> another home, UDP
    uint64_t downRelayUdpPackets = 0, downRelayUdpBytes = 0;
    uint64_t downRelayTcpPackets = 0, downRelayTcpBytes = 0;
    uint64_t downDirectPackets = 0, downDirectBytes = 0;
  };

  // What the rate limit of a home's link passed and dropped (zeros without a rate).
  struct RateStats {
    uint64_t upSentPackets = 0, upSentBytes = 0, upDropped = 0;
    uint64_t downSentPackets = 0, downSentBytes = 0, downDropped = 0;
  };

  static constexpr const char* kPublicHost = "198.18.0.1";

  // Empty when the lab can run; otherwise why not ("network lab needs root: skipped").
  static std::string skipReason();

  NetLab();
  ~NetLab();
  NetLab(const NetLab&) = delete;
  NetLab& operator=(const NetLab&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // A new home behind a router with `nat`; its index, or -1 with error().
  int addHome(Nat nat);
  int homeCount() const { return static_cast<int>(homes_.size()); }

  // Command prefixes ("ip netns exec NAME"): put the program and its arguments after them. The
  // public host's runs its program at a real-time priority where the system allows one.
  std::vector<std::string> publicCommand() const;
  std::vector<std::string> homeCommand(int home) const;
  const std::string& publicNamespace() const { return publicNs_; }
  const std::string& homeNamespace(int home) const;
  const std::string& routerNamespace(int home) const;
  // The host's own (private) address and the router's current outer address, as they are now.
  std::string hostAddress(int home) const;
  std::string publicAddress(int home) const;

  // The host moves to a new address on its home network (as a device that changes networks does):
  // its traffic leaves from another local address and the router maps it anew. The new address,
  // or "" with error().
  std::string changeHostAddress(int home);

  // Rate, delay and jitter of the home's link, both directions; a later call replaces them (a changed
  // delay restarts the link's filter: a few packets may be lost then).
  bool shape(int home, const Shape& shape);
  // Random loss on the home's link, `percent` each way (0 ends it).
  bool setLoss(int home, int percent);
  // UDP between the host and the public host dropped (both ways); TCP still passes.
  bool blockUdpToPublic(int home, bool on);
  // The home's host itself refuses its UDP sends to the public host (a local firewall; as a full
  // send buffer, the sending socket hears of it at once), where blockUdpToPublic drops them on the
  // router unseen by the sender.
  bool refuseUdpSendsToPublic(int home, bool on);
  // UDP from the public host whose relay message type (the first byte) is RTCP, 5 or 15, dropped on
  // the way into the home: the host no longer hears its partner's reports; all else passes.
  bool blockRtcpFromPublic(int home, bool on);
  // Everything on the home's link dropped, both ways.
  bool partition(int home, bool on);
  // The router's mappings forgotten: the next packet out gets a new mapping (a new port when the NAT
  // changes ports).
  bool flushNat(int home);
  // The router's outer address moves to a new one (the old one is gone) and its mappings are
  // forgotten; the new address, or "" with error(). The old address shares the public host's
  // segment: a server that goes on sending to it soon has its datagrams wait for a neighbour that
  // never answers, charged to its socket, and once that socket's send buffer is full its sends to
  // every other address fail too.
  std::string changePublicAddress(int home);

  Counters counters(int home);
  RateStats rateStats(int home);

  // A socket (SOCK_DGRAM or SOCK_STREAM, IPv4) made inside namespace `ns` (publicNamespace(),
  // homeNamespace(i), routerNamespace(i)): usable from any thread; -1 with errno on failure.
  static int socketIn(const std::string& ns, int type);

  // Runs a command; its exit code (-1: could not start) with its output in `output`. `input` is
  // written to its standard input.
  static int run(const std::vector<std::string>& args, std::string* output = nullptr, const std::string& input = "");

 private:
  friend class NetLabAccess;
  struct Home {
    Nat nat = Nat::PortKeeping;
    std::string host, router;
    int outerIndex = 0;
    int hostIndex = 2;   // 10.66.i.(hostIndex)  // 198.18.0.(10+i) then 198.18.0.(100 + 10*k + i) after moves
    int lossPercent = 0;
    bool udpBlocked = false, partitioned = false, rtcpBlocked = false;
    Shape shape;
    bool filtered = false;  // the filter's switch and bridge are made (the link runs through them while delayed)
    std::string vdeDir;
  };
  bool sh(const std::vector<std::string>& args, const std::string& input = "");
  bool inNs(const std::string& ns, std::vector<std::string> args, const std::string& input = "");
  bool applyFaults(int home);
  bool applyNat(int home);
  bool startFilter(int home);
  void stopFilter(int home);
  std::string outerAddress(const Home& h, int index) const;
  void removeAll();

  bool ok_ = false;
  std::string error_;
  std::string prefix_;  // "nl<pid>x<n>-"
  std::string publicNs_;
  std::vector<Home> homes_;
  std::vector<std::string> namespaces_;  // made, in order
};

}  // namespace testing_support
