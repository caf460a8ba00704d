/*
 * Builds a small internet out of network namespaces: a public one with a bridge, and for each home
 * a router that translates addresses and a host behind it. Setup and later changes go through
 * run(), which starts the system's network tools and waits for them. Each home's record holds its
 * current NAT, faults, shape and addresses, and a change updates the record first and then writes
 * the rules anew from it. Rates are shaped by the kernel at both ends of a home's outer link,
 * while delay comes from a user-space filter spliced into that link. Namespaces outlive a process,
 * so each lab is registered for removal at exit or on a fatal signal, and a new lab clears what
 * dead processes left.
 */
#include "tests/support/netlab/net_lab.h"

#include <dirent.h>
#include <sched.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <regex>
#include <thread>

namespace testing_support {
namespace {

const char* const kTools[] = {"ip", "nft", "tc", "conntrack", "vde_switch", "wirefilter"};

// Looks in fixed folders, not in PATH. A name with a slash is returned unchecked; an unknown tool
// gives an empty string, which run() turns into -1.
std::string findTool(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The link's user-space stages (switch and delay filter) at a real-time priority where the system
// allows one, so a machine busy with the calls and other tests does not starve the link itself.
const std::string& realTimePrefix() {
  // Probed once per process by running `true` at that priority. The result ends in a space, so it
  // can be put straight before a shell command, and an empty one leaves the command as it was.
  static const std::string prefix = [] {
    const std::string chrt = findTool("chrt");
    if (chrt.empty()) return std::string();
    return std::system((chrt + " -f 40 true >/dev/null 2>&1").c_str()) == 0 ? chrt + " -f 40 " : std::string();
  }();
  return prefix;
}

// EPERM means the process exists but belongs to another user, so it counts as alive.
bool pidAlive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The labs of this process, removed at exit and on a fatal signal.
std::mutex& registryLock() {
  static std::mutex m;
  return m;
}
std::vector<NetLab*>& registry() {
  static std::vector<NetLab*> labs;
  return labs;
}
std::atomic<int> g_labNumber{0};

void removeRegistered();
// After the cleanup the default action is restored and the signal raised again, so the process
// still ends by that signal and its parent sees the true cause.
void onFatalSignal(int sig) {
  removeRegistered();
  signal(sig, SIG_DFL);
  raise(sig);
}

void installCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    atexit(removeRegistered);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      // Only a signal still at its default action is taken over; a handler or an ignore set
      // earlier stays.
      if (old.sa_handler == SIG_DFL) signal(sig, onFatalSignal);
    }
  });
}

// Takes the numbers out of the tool's output and skips whatever else it holds: "812\n907\n" gives
// 812 and 907. Then it polls for up to 50 * 10 ms until the processes are gone. A killed child
// that its owner has not yet waited for still answers kill(pid, 0), so it can hold the loop for
// the full half second.
void killNamespaceProcesses(const std::string& ns) {
  std::string out;
  NetLab::run({"ip", "netns", "pids", ns}, &out);
  std::vector<pid_t> pids;
  for (const char* p = out.c_str(); *p;) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    if (v > 1 && v != getpid()) pids.push_back(static_cast<pid_t>(v));
    p = end;
  }
  for (pid_t pid : pids) kill(pid, SIGKILL);
  // Reap our own children among them (a test's processes are reaped by their owners).
  for (int i = 0; i < 50 && !pids.empty(); ++i) {
    bool any = false;
    for (pid_t pid : pids)
      if (kill(pid, 0) == 0) any = true;
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void removeTree(const std::string& path) {
  if (path.empty()) return;
  NetLab::run({"rm", "-rf", path});
}

// Namespaces and folders of labs whose process is gone.
void removeStale() {
  // Matches the prefix the constructor makes: "nl4312x0-pub" belongs to process 4312. If that
  // number now belongs to another process, the leftovers count as in use and stay.
  static const std::regex name("^nl([0-9]+)x[0-9]+-.*");
  std::vector<std::string> stale;
  if (DIR* d = opendir("/run/netns")) {
    while (dirent* e = readdir(d)) {
      std::cmatch m;
      if (std::regex_match(e->d_name, m, name) && !pidAlive(std::atol(m[1].str().c_str()))) stale.push_back(e->d_name);
    }
    closedir(d);
  }
  // Names are gathered first and removed once the folder is closed, so the listing does not change
  // while it is read.
  for (const std::string& ns : stale) {
    killNamespaceProcesses(ns);
    NetLab::run({"ip", "netns", "del", ns});
  }
  if (DIR* d = opendir("/tmp")) {
    std::vector<std::string> dirs;
    while (dirent* e = readdir(d)) {
      std::cmatch m;
      if (std::regex_match(e->d_name, m, name) && !pidAlive(std::atol(m[1].str().c_str())))
        dirs.push_back(std::string("/tmp/") + e->d_name);
    }
    closedir(d);
    for (const std::string& dir : dirs) removeTree(dir);
  }
}

}  // namespace

class NetLabAccess {
 public:
  static void remove(NetLab* lab) { lab->removeAll(); }
};

namespace {
void removeRegistered() {
  // A signal may arrive while this thread holds the lock: then the labs go without it.
  std::vector<NetLab*> labs;
  // Only the copy is made under the lock; the removal runs many commands and goes on without it.
  std::unique_lock<std::mutex> lock(registryLock(), std::try_to_lock);
  labs = registry();
  if (lock.owns_lock()) lock.unlock();
  for (NetLab* lab : labs) NetLabAccess::remove(lab);
}
}  // namespace

// Runs a tool to its end and returns its exit code; -1 if it could not be started or died by a
// signal, 127 if execv failed. Standard output and error arrive together in `output`.
int NetLab::run(const std::vector<std::string>& args, std::string* output, const std::string& input) {
  if (args.empty()) return -1;
  const std::string program = findTool(args[0]);
  if (program.empty()) {
    if (output) *output = args[0] + ": not found";
    return -1;
  }
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of other children started meanwhile: a stray copy of a
  // write end would keep the read loop below waiting after this tool has ended. dup2 clears the
  // flag on descriptors 0 to 2, so the tool keeps those.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  // The argument array is built before the fork, so the child allocates nothing: another thread
  // may have held the allocator's lock at that moment. `copy` owns the text the pointers refer to
  // and must outlive them.
  std::vector<std::string> copy = args;
  copy[0] = program;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  // With our own copy of the write end open, read() would never see the end of the output.
  close(out[1]);
  // A tool that quits without reading its input then makes write() fail, which ends the loop,
  // rather than killing the test process. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = write(in[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // Tells the tool its input is complete; `nft -f -` reads up to this point before it applies
  // anything.
  close(in[1]);
  std::string text;
  char buf[4096];
  // The output is drained before waitpid: a tool with more to say than the pipe holds would
  // otherwise block on its write and never exit.
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the missing root right is a reason to skip. A missing tool is not reported here but by the
// constructor, through error_.
std::string NetLab::skipReason() {
  if (geteuid() != 0) return "network lab needs root: skipped";
  return "";
}

// ok_ becomes true only on the last line, so an early return leaves a lab whose other methods
// refuse to work.
NetLab::NetLab() {
  for (const char* tool : kTools)
    if (findTool(tool).empty()) {
      error_ = std::string("network lab: ") + tool + " is not installed (./dev deps installs it)";
      return;
    }
  if (geteuid() != 0) {
    error_ = "network lab needs root";
    return;
  }
  installCleanup();
  removeStale();
  // The process number lets removeStale() tell whether the owner still runs; the lab number keeps
  // several labs of one process apart.
  prefix_ = "nl" + std::to_string(getpid()) + "x" + std::to_string(g_labNumber++) + "-";
  {
    // Registered before the first namespace exists, so a signal during the setup already finds
    // this lab.
    std::lock_guard<std::mutex> lock(registryLock());
    registry().push_back(this);
  }
  publicNs_ = prefix_ + "pub";
  if (!sh({"ip", "netns", "add", publicNs_})) return;
  namespaces_.push_back(publicNs_);
  if (!inNs(publicNs_, {"ip", "link", "set", "lo", "up"}) ||
      // A fixed address: a bridge without one takes its ports' lowest, which changes when a link
      // moves into the delay filter or back, and the routers' neighbour entries would go stale.
      !inNs(publicNs_, {"ip", "link", "add", "br0", "address", "02:00:c6:12:00:01", "type", "bridge"}) ||
      !inNs(publicNs_, {"ip", "addr", "add", std::string(kPublicHost) + "/24", "dev", "br0"}) ||
      !inNs(publicNs_, {"ip", "link", "set", "br0", "up"}))
    return;
  ok_ = true;
}

// Removal comes before deregistration, so a signal in between still finds the lab. A lab that
// failed before registering is simply not found in the list.
NetLab::~NetLab() {
  removeAll();
  std::lock_guard<std::mutex> lock(registryLock());
  auto& labs = registry();
  for (auto it = labs.begin(); it != labs.end(); ++it)
    if (*it == this) {
      labs.erase(it);
      break;
    }
}

// Goes backwards, so the homes vanish before the public namespace. Processes are killed first
// because a running one keeps its namespace alive after the name is deleted, and because the
// switch and filter use the folders removed below. The cleared lists make a second call do
// nothing.
void NetLab::removeAll() {
  for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
    killNamespaceProcesses(*it);
    run({"ip", "netns", "del", *it});
  }
  namespaces_.clear();
  for (Home& h : homes_) {
    removeTree(h.vdeDir);
    h.vdeDir.clear();
  }
}

// error_ keeps the latest failure only, with the command line, its exit code and output, and the
// input, so a rejected rule can be read beside the tool's message.
bool NetLab::sh(const std::vector<std::string>& args, const std::string& input) {
  std::string out;
  const int rc = run(args, &out, input);
  if (rc == 0) return true;
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  error_ = "network lab: `" + line + "` failed (" + std::to_string(rc) + "): " + out;
  if (!input.empty()) error_ += "\ninput:\n" + input;
  return false;
}

bool NetLab::inNs(const std::string& ns, std::vector<std::string> args, const std::string& input) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), args.begin(), args.end());
  return sh(full, input);
}

std::vector<std::string> NetLab::publicCommand() const {
  std::vector<std::string> args{findTool("ip"), "netns", "exec", publicNs_};
  // The relay or server stands in for a host elsewhere: the calls' load on this machine must not
  // delay what it forwards and answers. Below the link's own stages.
  if (!realTimePrefix().empty()) args.insert(args.end(), {findTool("chrt"), "-f", "30"});
  return args;
}

std::vector<std::string> NetLab::homeCommand(int home) const {
  return {findTool("ip"), "netns", "exec", homeNamespace(home)};
}

const std::string& NetLab::homeNamespace(int home) const { return homes_.at(size_t(home)).host; }
const std::string& NetLab::routerNamespace(int home) const { return homes_.at(size_t(home)).router; }

// Home 3 with hostIndex 2 gives 10.66.3.2. addHome() assigns .2 literally, so a new home's
// hostIndex has to be 2 for the two to agree.
std::string NetLab::hostAddress(int home) const {
  return "10.66." + std::to_string(home) + "." + std::to_string(homes_.at(size_t(home)).hostIndex);
}

std::string NetLab::outerAddress(const Home&, int index) const { return "198.18.0." + std::to_string(index); }

std::string NetLab::publicAddress(int home) const {
  const Home& h = homes_.at(size_t(home));
  return outerAddress(h, h.outerIndex);
}

// Returns the new home's index, or -1 with the reason in error_. What was built before a failure
// stays until the lab is removed.
int NetLab::addHome(Nat nat) {
  if (!ok_) return -1;
  const int i = homeCount();
  if (i >= 9) {
    error_ = "network lab: at most 9 homes";
    return -1;
  }
  Home h;
  h.nat = nat;
  h.router = prefix_ + "r" + std::to_string(i);
  h.host = prefix_ + "h" + std::to_string(i);
  h.outerIndex = 10 + i;
  const std::string port = "p" + std::to_string(i);
  const std::string lan = "10.66." + std::to_string(i);
  for (const std::string& ns : {h.router, h.host}) {
    if (!sh({"ip", "netns", "add", ns})) return -1;
    // Noted as soon as it exists, so the cleanup also covers a home that was only half built.
    namespaces_.push_back(ns);
    if (!inNs(ns, {"ip", "link", "set", "lo", "up"})) return -1;
  }
  // Has to come before publicAddress(), applyNat() and the others, which look the home up in
  // homes_.
  homes_.push_back(h);
  const std::string outer = publicAddress(i);
  if (!inNs(h.router, {"ip", "link", "add", "wan", "type", "veth", "peer", "name", port, "netns", publicNs_}) ||
      !inNs(publicNs_, {"ip", "link", "set", port, "master", "br0"}) ||
      !inNs(publicNs_, {"ip", "link", "set", port, "up"}) ||
      !inNs(h.router, {"ip", "addr", "add", outer + "/24", "dev", "wan"}) ||
      !inNs(h.router, {"ip", "link", "set", "wan", "up"}) ||
      !inNs(h.router, {"ip", "link", "add", "lan", "type", "veth", "peer", "name", "eth0", "netns", h.host}) ||
      !inNs(h.router, {"ip", "addr", "add", lan + ".1/24", "dev", "lan"}) ||
      !inNs(h.router, {"ip", "link", "set", "lan", "up"}) ||
      !inNs(h.host, {"ip", "addr", "add", lan + ".2/24", "dev", "eth0"}) ||
      !inNs(h.host, {"ip", "link", "set", "eth0", "up"}) ||
      !inNs(h.host, {"ip", "route", "add", "default", "via", lan + ".1"}) ||
      !inNs(h.router, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}) ||
      // A moved outer address: the new one (a secondary) stays when the old primary goes.
      !inNs(h.router, {"sysctl", "-qw", "net.ipv4.conf.wan.promote_secondaries=1"}))
    return -1;
  // Up is what leaves by wan, down what enters by it. Traffic with the public host is split into
  // UDP and TCP; the direct counters take UDP with other addresses. The last three chains start
  // empty: applyFaults() fills the first, applyNat() the other two, and since they flush only
  // chains, the counters run on through such changes.
  const std::string pub = kPublicHost;
  // Counted before the drops (priority -10 < 0), so the figures are what was offered.
  const std::string rules =
      "table ip lab {\n"
      "  counter up_relay_udp {}\n  counter up_relay_tcp {}\n  counter up_direct {}\n"
      "  counter down_relay_udp {}\n  counter down_relay_tcp {}\n  counter down_direct {}\n"
      "  chain count {\n    type filter hook forward priority -10; policy accept;\n"
      "    oifname \"wan\" ip daddr " + pub + " meta l4proto udp counter name up_relay_udp\n"
      "    oifname \"wan\" ip daddr " + pub + " meta l4proto tcp counter name up_relay_tcp\n"
      "    oifname \"wan\" ip daddr != " + pub + " meta l4proto udp counter name up_direct\n"
      "    iifname \"wan\" ip saddr " + pub + " meta l4proto udp counter name down_relay_udp\n"
      "    iifname \"wan\" ip saddr " + pub + " meta l4proto tcp counter name down_relay_tcp\n"
      "    iifname \"wan\" ip saddr != " + pub + " meta l4proto udp counter name down_direct\n"
      "  }\n"
      "  chain faults {\n    type filter hook forward priority 0; policy accept;\n  }\n"
      "  chain outside {\n    type nat hook prerouting priority dstnat; policy accept;\n  }\n"
      "  chain inside {\n    type nat hook postrouting priority srcnat; policy accept;\n  }\n"
      "}\n";
  if (!inNs(h.router, {"nft", "-f", "-"}, rules) || !applyNat(i)) return -1;
  return i;
}

// Both chains are emptied and refilled in one nft input, which is applied as a whole, so no packet
// meets a half-written set. The rules contain the outer address and may contain the host's, so
// this has to run again after either changes. Without the dnat rule, only replies to flows the
// home began get in.
bool NetLab::applyNat(int home) {
  Home& h = homes_.at(size_t(home));
  const std::string outer = publicAddress(home);
  std::string rules = "flush chain ip lab inside\nflush chain ip lab outside\n";
  rules += "add rule ip lab inside oifname \"wan\" snat ip to " + outer +
           (h.nat == Nat::PortChanging ? " fully-random" : "") + "\n";
  // Endpoint-independent filtering: a packet from anyone to the outer address reaches the host at
  // the same port (the mapping keeps ports, so that is the mapped socket).
  if (h.nat == Nat::PortKeeping)
    rules += "add rule ip lab outside iifname \"wan\" ip daddr " + outer + " meta l4proto udp dnat ip to " +
             hostAddress(home) + "\n";
  return inNs(h.router, {"nft", "-f", "-"}, rules);
}

// Rewrites the whole chain from the home's record, so faults add up and ending one leaves the
// others. The partition and the loss hit everything that crosses wan; the UDP block only the
// public host, so a direct path between homes stays open.
bool NetLab::applyFaults(int home) {
  const Home& h = homes_.at(size_t(home));
  const std::string pub = kPublicHost;
  std::string rules = "flush chain ip lab faults\n";
  if (h.partitioned) {
    rules += "add rule ip lab faults iifname \"wan\" drop\n";
    rules += "add rule ip lab faults oifname \"wan\" drop\n";
  }
  if (h.udpBlocked) {
    rules += "add rule ip lab faults oifname \"wan\" ip daddr " + pub + " meta l4proto udp drop\n";
    rules += "add rule ip lab faults iifname \"wan\" ip saddr " + pub + " meta l4proto udp drop\n";
  }
  // `udp length` includes the 8-byte header, so above 8 means there is a payload. `@th,64,8` skips
  // those 64 bits and reads the payload's first byte. Only packets coming from the public host are
  // matched.
  if (h.rtcpBlocked)
    rules += "add rule ip lab faults iifname \"wan\" ip saddr " + pub + " udp length > 8 @th,64,8 { 5, 15 } drop\n";
  // The draw is 0 to 99: with 10 per cent, 0 to 9 are dropped. Each direction draws for itself, so
  // a request and its reply both get through in 0.9 * 0.9 = 81 % of cases.
  if (h.lossPercent > 0) {
    const std::string n = std::to_string(h.lossPercent);
    rules += "add rule ip lab faults iifname \"wan\" numgen random mod 100 < " + n + " drop\n";
    rules += "add rule ip lab faults oifname \"wan\" numgen random mod 100 < " + n + " drop\n";
  }
  return inNs(h.router, {"nft", "-f", "-"}, rules);
}

bool NetLab::setLoss(int home, int percent) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  homes_[size_t(home)].lossPercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  return applyFaults(home);
}

bool NetLab::blockUdpToPublic(int home, bool on) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  homes_[size_t(home)].udpBlocked = on;
  return applyFaults(home);
}

// Works in the host's namespace with a table of its own, apart from the router's faults. Adding a
// table or chain that already exists is no error, and the flush keeps repeated calls from piling
// up rules.
bool NetLab::refuseUdpSendsToPublic(int home, bool on) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  // A drop in the host's own output hook fails the send call with EPERM.
  std::string rules =
      "add table ip labhost\n"
      "add chain ip labhost out { type filter hook output priority 0; policy accept; }\n"
      "flush chain ip labhost out\n";
  if (on) rules += "add rule ip labhost out ip daddr " + std::string(kPublicHost) + " meta l4proto udp drop\n";
  return inNs(homes_[size_t(home)].host, {"nft", "-f", "-"}, rules);
}

bool NetLab::blockRtcpFromPublic(int home, bool on) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  homes_[size_t(home)].rtcpBlocked = on;
  return applyFaults(home);
}

bool NetLab::partition(int home, bool on) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  homes_[size_t(home)].partitioned = on;
  return applyFaults(home);
}

bool NetLab::flushNat(int home) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  std::string out;
  // conntrack exits 1 when the table was already empty on some versions: the flush is what counts.
  run({"ip", "netns", "exec", homes_[size_t(home)].router, "conntrack", "-F"}, &out);
  // If the first run's message does not confirm the flush, a second one goes through sh(), whose
  // exit code decides and whose failure is kept in error_.
  return out.find("emptied") != std::string::npos || out.find("0 flow") != std::string::npos ||
         sh({"ip", "netns", "exec", homes_[size_t(home)].router, "conntrack", "-F"});
}

// Returns the new address, or an empty string on failure; the home's record has then already moved
// on.
std::string NetLab::changePublicAddress(int home) {
  if (!ok_ || home < 0 || home >= homeCount()) return "";
  Home& h = homes_[size_t(home)];
  const std::string old = publicAddress(home);
  // Home 3 goes from 13 to 103, 113 and so on to 243; the next, 253, is over 250 and wraps to 103.
  // Steps of ten keep each home's last digit, so no two homes meet on one address.
  h.outerIndex = h.outerIndex < 100 ? 100 + home : h.outerIndex + 10;
  if (h.outerIndex > 250) h.outerIndex = 100 + home;
  const std::string now = publicAddress(home);
  // The new address is in place before the rules name it, and the old one goes only when they no
  // longer do. The flush comes last: tracked connections keep the translation they began with, so
  // old flows would go on under the old address.
  if (!inNs(h.router, {"ip", "addr", "add", now + "/24", "dev", "wan"}) || !applyNat(home) ||
      !inNs(h.router, {"ip", "addr", "del", old + "/24", "dev", "wan"}) || !flushNat(home))
    return "";
  return now;
}

std::string NetLab::changeHostAddress(int home) {
  if (!ok_ || home < 0 || home >= homeCount()) return "";
  Home& h = homes_[size_t(home)];
  const std::string old = hostAddress(home);
  // Runs from 2 to 250 and starts over; .1 is the router's.
  h.hostIndex = h.hostIndex >= 250 ? 2 : h.hostIndex + 1;
  const std::string now = hostAddress(home), gateway = "10.66." + std::to_string(home) + ".1";
  // The default route is set again after the old address goes, since removing an address can take
  // routes with it. applyNat() then points incoming UDP at the new address, where the NAT kind
  // forwards it.
  if (!inNs(h.host, {"sysctl", "-qw", "net.ipv4.conf.eth0.promote_secondaries=1"}) ||
      !inNs(h.host, {"ip", "addr", "add", now + "/24", "dev", "eth0"}) ||
      !inNs(h.host, {"ip", "addr", "del", old + "/24", "dev", "eth0"}) ||
      !inNs(h.host, {"ip", "route", "replace", "default", "via", gateway}) || !applyNat(home))
    return "";
  return now;
}

// Puts the delay into the link: port p, bridge d, tap a, the switch, the filter, tap b, then br0.
// Reads h.shape, so the caller has to store the new shape first. `filtered` says that the bridge
// and switch exist, not that a filter runs: they are made once and kept, and only the filter is
// started anew for each delay.
bool NetLab::startFilter(int home) {
  Home& h = homes_.at(size_t(home));
  const std::string i = std::to_string(home);
  const std::string port = "p" + i, bridge = "d" + i, tapA = "a" + i, tapB = "b" + i;
  if (!h.filtered) {
    h.vdeDir = "/tmp/" + prefix_ + "vde" + i;
    mkdir(h.vdeDir.c_str(), 0700);
    if (!inNs(publicNs_, {"ip", "link", "add", bridge, "type", "bridge"}) ||
        !inNs(publicNs_, {"ip", "link", "set", bridge, "up"}) ||
        !inNs(publicNs_, {"ip", "link", "set", port, "master", bridge}) ||
        !sh({"ip", "netns", "exec", publicNs_, "sh", "-c",
             "exec " + realTimePrefix() + "vde_switch --daemon --hub --tap " + tapA + " --sock " + h.vdeDir + "/sw </dev/null >" + h.vdeDir +
                 "/switch.log 2>&1"}))
      return false;
    h.filtered = true;
  }
  // 40 ms with 5 ms of jitter is written "40+5". In the command below, `sleep infinity` feeds the
  // filter a standard input that never ends.
  std::string delay = std::to_string(h.shape.delayMs);
  if (h.shape.jitterMs > 0) delay += "+" + std::to_string(h.shape.jitterMs);
  // Every stream of the detached pipeline away from ours, so run() is not held by them.
  if (!sh({"ip", "netns", "exec", publicNs_, "sh", "-c",
           "exec setsid -f sh -c 'sleep infinity | exec " + realTimePrefix() + "wirefilter -v " + h.vdeDir + "/sw:tap://" + tapB + " -d " +
               delay + " --pidfile " + h.vdeDir + "/wirefilter.pid' </dev/null >" + h.vdeDir + "/wirefilter.log 2>&1"}))
    return false;
  // The taps appear once the switch and the filter have opened them.
  for (int waited = 0;; waited += 20) {
    if (run({"ip", "netns", "exec", publicNs_, "ip", "link", "show", tapA}) == 0 &&
        run({"ip", "netns", "exec", publicNs_, "ip", "link", "show", tapB}) == 0)
      break;
    // Gives up after about five seconds of waiting, plus the time the checks themselves take.
    if (waited > 5000) {
      error_ = "network lab: the link filter's taps did not appear (" + h.vdeDir + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The port joins the bridge last, so after an open spell the traffic leaves br0 only when the
  // way through the filter is complete.
  return inNs(publicNs_, {"ip", "link", "set", tapA, "master", bridge}) &&
         inNs(publicNs_, {"ip", "link", "set", tapA, "up"}) &&
         inNs(publicNs_, {"ip", "link", "set", tapB, "master", "br0"}) &&
         inNs(publicNs_, {"ip", "link", "set", tapB, "up"}) &&
         inNs(publicNs_, {"ip", "link", "set", port, "master", bridge});  // back from br0 after an open spell
}

// Ends the filter only; the switch and its bridge stay for the next one. Without a pid file
// nothing is killed, which is the case after an open spell, when the filter was already stopped.
void NetLab::stopFilter(int home) {
  Home& h = homes_.at(size_t(home));
  FILE* f = fopen((h.vdeDir + "/wirefilter.pid").c_str(), "r");
  long pid = 0;
  if (f) {
    if (fscanf(f, "%ld", &pid) != 1) pid = 0;
    fclose(f);
  }
  if (pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
  // The tap goes when its process has ended. The next filter opens a tap of the same name, so this
  // waits for up to 100 rounds of 20 ms, plus the checks' own time.
  for (int i = 0; i < 100 && run({"ip", "netns", "exec", publicNs_, "ip", "link", "show", "b" + std::to_string(home)}) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Otherwise a later stop could read the number of a process long gone.
  unlink((h.vdeDir + "/wirefilter.pid").c_str());
}

bool NetLab::shape(int home, const Shape& s) {
  if (!ok_ || home < 0 || home >= homeCount()) return false;
  Home& h = homes_[size_t(home)];
  // Compared before h.shape is overwritten. A change of rate or queue alone leaves the filter
  // running, so the link is not interrupted.
  const bool delayChanged = s.delayMs != h.shape.delayMs || s.jitterMs != h.shape.jitterMs;
  const std::string port = "p" + std::to_string(home);
  h.shape = s;
  // A queue discipline shapes only what leaves its device: the router's wan limits the way up, the
  // port in the public namespace the way down.
  for (const auto& [ns, dev] : {std::make_pair(h.router, std::string("wan")), std::make_pair(publicNs_, port)}) {
    // At 600 kbit/s, 600 * 1000 / 8 / 100 = 750 bytes is raised to 3200; at 5000 kbit/s the burst
    // is 6250 bytes, 10 ms of sending.
    if (s.rateKbit > 0) {
      // A burst of a few milliseconds at the rate (at least a couple of packets) and a queue of
      // the shape's length (100 ms by default, as a home link's modem would hold).
      const int burstBytes = std::max(3200, s.rateKbit * 1000 / 8 / 100);
      if (!inNs(ns, {"tc", "qdisc", "replace", "dev", dev, "root", "tbf", "rate", std::to_string(s.rateKbit) + "kbit",
                     "burst", std::to_string(burstBytes), "latency", std::to_string(std::max(1, s.queueMs)) + "ms"}))
        return false;
    } else {
      // The result is ignored: on a link that had no limit there is nothing to delete and the
      // command fails.
      run({"ip", "netns", "exec", ns, "tc", "qdisc", "del", "dev", dev, "root"});
    }
  }
  if (delayChanged) {
    if (h.filtered) stopFilter(home);
    if (s.delayMs > 0 || s.jitterMs > 0) {
      if (!startFilter(home)) return false;
    } else if (h.filtered && !inNs(publicNs_, {"ip", "link", "set", port, "master", "br0"})) {
      // Without delay the link leaves the filter: a user-space forwarder that a busy machine
      // starves would hold back and drop what an open link carries.
      return false;
    }
  }
  return true;
}

// The figures stay zero for an unknown home and for a link without a rate limit, where no tbf line
// is found.
NetLab::RateStats NetLab::rateStats(int home) {
  RateStats r;
  if (!ok_ || home < 0 || home >= homeCount()) return r;
  auto read = [](const std::string& ns, const std::string& dev, uint64_t& packets, uint64_t& bytes, uint64_t& dropped) {
    std::string out;
    run({"ip", "netns", "exec", ns, "tc", "-s", "qdisc", "show", "dev", dev}, &out);
    // tc prints bytes before packets, hence the order of the groups. Sent packets do not include
    // the dropped ones, so what was offered is the sum of both.
    const std::regex re("qdisc tbf [^\\n]*\\n\\s*Sent ([0-9]+) bytes ([0-9]+) pkt \\(dropped ([0-9]+)");
    std::smatch m;
    if (std::regex_search(out, m, re)) {
      bytes = std::strtoull(m[1].str().c_str(), nullptr, 10);
      packets = std::strtoull(m[2].str().c_str(), nullptr, 10);
      dropped = std::strtoull(m[3].str().c_str(), nullptr, 10);
    }
  };
  read(homes_[size_t(home)].router, "wan", r.upSentPackets, r.upSentBytes, r.upDropped);
  read(publicNs_, "p" + std::to_string(home), r.downSentPackets, r.downSentBytes, r.downDropped);
  return r;
}

// A socket stays in the namespace it was made in, so the caller can use it from any thread. The
// caller owns it and has to close it; -1 means failure, with errno set.
int NetLab::socketIn(const std::string& ns, int type) {
  int fd = -1, error = 0;
  // setns changes the calling thread only: a short-lived thread makes the socket there.
  std::thread([&] {
    const int nsFd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
      error = errno;
      if (nsFd >= 0) close(nsFd);
      return;
    }
    close(nsFd);
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) error = errno;
  }).join();
  // errno belongs to each thread, so the helper's value is carried over by hand.
  if (fd < 0) errno = error;
  return fd;
}

// Running totals since the home was added; a window's traffic is the difference of two calls. The
// router counts upward traffic before its rate limit and downward traffic after the one at the
// public end, so `up` is what the home offered and `down` what came through the link.
NetLab::Counters NetLab::counters(int home) {
  Counters c;
  if (!ok_ || home < 0 || home >= homeCount()) return c;
  std::string out;
  run({"ip", "netns", "exec", homes_[size_t(home)].router, "nft", "list", "counters", "table", "ip", "lab"}, &out);
  auto read = [&](const std::string& name, uint64_t& packets, uint64_t& bytes) {
    const std::regex re("counter " + name + " \\{\\s*packets ([0-9]+) bytes ([0-9]+)");
    std::smatch m;
    if (std::regex_search(out, m, re)) {
      packets = std::strtoull(m[1].str().c_str(), nullptr, 10);
      bytes = std::strtoull(m[2].str().c_str(), nullptr, 10);
    }
  };
  read("up_relay_udp", c.upRelayUdpPackets, c.upRelayUdpBytes);
  read("up_relay_tcp", c.upRelayTcpPackets, c.upRelayTcpBytes);
  read("up_direct", c.upDirectPackets, c.upDirectBytes);
  read("down_relay_udp", c.downRelayUdpPackets, c.downRelayUdpBytes);
  read("down_relay_tcp", c.downRelayTcpPackets, c.downRelayTcpBytes);
  read("down_direct", c.downDirectPackets, c.downDirectBytes);
  return c;
}

}  // namespace testing_support
