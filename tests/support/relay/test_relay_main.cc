// test_relay --udp PORT --tcp PORT [--pcap FILE] [--group] [--host ADDR]: the scripted relay on 127.0.0.1
// and ::1 (or on the IPv4 address ADDR only)
// for calls between processes, optionally writing what it relays to a pcap file. Prints
// "test_relay ready udp=PORT tcp=PORT" and runs until standard input closes or a termination signal
// arrives; on the way out it prints "test_relay relayed=N rtp=M" and exits 1 when the pcap file could
// not be written whole (the reason on standard error). --group plays the group server instead
// (group_server.h), which reads lines from standard input: "room USER" (room update to USER),
// "close USER PARTNER REASON", "refuse CODE", "ends USER SUBCMD" (answered "ends USER SUBCMD N":
// the end requests with that sub-command naming USER so far), "ownends USER SUBCMD" (answered
// "ownends USER SUBCMD N": of those, the ones with USER's own token and room id), "udpoff USER"
// (USER's requests over UDP go unanswered: it joins over TCP), "narrowtcp MSS BYTES" (later TCP
// connections get segments of at most MSS bytes and a receive buffer of BYTES), "stall USER MS" (nothing is read
// from USER's TCP connection for MS ms), "transport USER" (answered "transport USER tcp|udp|none"),
// "forward [SRTPKEY]" (per-receiver
// layers from now on, answered "ok forward") and "layer USER SENDER" (answered "layer USER SENDER
// N": the spatial layer of SENDER's video that USER gets, -1 for none) and "sent USER" (answered
// "sent USER N": the highest spatial layer USER sent in the last 1.5 s, -1 for none).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/relay/group_server.h"
#include "tests/support/relay/test_relay.h"

namespace {
volatile sig_atomic_t g_stop = 0;
// --host ADDR: that IPv4 address only, instead of both loopback hosts.
std::string g_host;
void onSignal(int) { g_stop = 1; }

// Closes the capture of `server`; false, with the reason on standard error, when a write failed.
template <typename Server>
bool capturedWhole(Server& server, const std::string& pcap) {
  if (pcap.empty()) return true;
  int error = 0;
  if (server.stopCapture(&error)) return true;
  fprintf(stderr, "test_relay: writing %s failed: %s\n", pcap.c_str(), strerror(error != 0 ? error : EIO));
  return false;
}
}  // namespace

int runGroupServer(int argc, char** argv);

int main(int argc, char** argv) {
  int udp = 0, tcp = 0;
  bool group = false;
  std::vector<char*> args(argv, argv + argc);
  for (auto it = args.begin() + 1; it != args.end();) {
    if (strcmp(*it, "--group") == 0) {
      group = true;
      it = args.erase(it);
    } else if (strcmp(*it, "--host") == 0 && it + 1 != args.end()) {
      g_host = *(it + 1);
      it = args.erase(it, it + 2);
    } else {
      ++it;
    }
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  if (group) return runGroupServer(argc, argv);
  std::string pcap;
  const char* usage = "usage: test_relay --udp PORT --tcp PORT [--pcap FILE]\n";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--udp") == 0)
      udp = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--tcp") == 0)
      tcp = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--pcap") == 0)
      pcap = argv[i + 1];
    else {
      fprintf(stderr, "%s", usage);
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0 || udp < 0 || tcp < 0 || udp > 65535 || tcp > 65535) {
    fprintf(stderr, "%s", usage);
    return 2;
  }
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);
  signal(SIGPIPE, SIG_IGN);
  const std::string host = g_host.empty() ? "127.0.0.1" : g_host;
  testing_support::TestRelay v4(host, udp, tcp);
  if (!v4.ok()) {
    fprintf(stderr, "test_relay: cannot bind %s udp %d / tcp %d (is the port taken?)\n", host.c_str(), udp, tcp);
    return 1;
  }
  v4.setRecording(false);
  if (!pcap.empty() && !v4.capture(pcap)) {
    fprintf(stderr, "test_relay: cannot create %s\n", pcap.c_str());
    return 1;
  }
  // The IPv6 relay takes the same ports, so clients of either family find it at one pair.
  std::unique_ptr<testing_support::TestRelay> v6;
  if (g_host.empty()) v6.reset(new testing_support::TestRelay("::1", v4.udpPort(), v4.tcpPort()));
  if (v6 && !v6->ok()) {
    fprintf(stderr, "test_relay: no IPv6 loopback, serving 127.0.0.1 only\n");
    v6.reset();
  } else if (v6) {
    v6->setRecording(false);
  }
  printf("test_relay ready udp=%d tcp=%d\n", v4.udpPort(), v4.tcpPort());
  fflush(stdout);
  while (!g_stop) {
    pollfd in{0, POLLIN, 0};
    int r = poll(&in, 1, 200);
    if (r > 0) {
      char buf[256];
      if (read(0, buf, sizeof(buf)) <= 0) break;
    }
  }
  const bool captured = capturedWhole(v4, pcap);
  printf("test_relay relayed=%d rtp=%d\n", v4.relayedCount() + (v6 ? v6->relayedCount() : 0),
         v4.relayedRtpCount() + (v6 ? v6->relayedRtpCount() : 0));
  fflush(stdout);
  return captured ? 0 : 1;
}

// The group server on both loopback families; one command per standard-input line.
int runGroupServer(int argc, char** argv) {
  int udp = 0, tcp = 0;
  std::string pcap;
  const char* usage = "usage: test_relay --group --udp PORT --tcp PORT [--pcap FILE]\n";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--udp") == 0) {
      udp = atoi(argv[i + 1]);
    } else if (strcmp(argv[i], "--tcp") == 0) {
      tcp = atoi(argv[i + 1]);
    } else if (strcmp(argv[i], "--pcap") == 0) {
      pcap = argv[i + 1];
    } else {
      fprintf(stderr, "%s", usage);
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0 || udp < 0 || tcp < 0 || udp > 65535 || tcp > 65535) {
    fprintf(stderr, "%s", usage);
    return 2;
  }
  signal(SIGTERM, onSignal);
  signal(SIGINT, onSignal);
  signal(SIGPIPE, SIG_IGN);
  const std::string host = g_host.empty() ? "127.0.0.1" : g_host;
  testing_support::TestGroupServer v4(host, udp, tcp);
  if (!v4.ok()) {
    fprintf(stderr, "test_relay: cannot bind %s\n", host.c_str());
    return 1;
  }
  v4.setRecording(false);
  if (!pcap.empty() && !v4.capture(pcap)) {
    fprintf(stderr, "test_relay: cannot create %s\n", pcap.c_str());
    return 1;
  }
  std::unique_ptr<testing_support::TestGroupServer> v6;
  if (g_host.empty()) v6.reset(new testing_support::TestGroupServer("::1", v4.udpPort(), v4.tcpPort()));
  if (v6 && !v6->ok()) {
    fprintf(stderr, "test_relay: no IPv6 loopback, serving 127.0.0.1 only\n");
    v6.reset();
  }
  if (v6) v6->setRecording(false);
  printf("test_relay ready udp=%d tcp=%d group\n", v4.udpPort(), v4.tcpPort());
  fflush(stdout);
  std::string pending;
  while (!g_stop) {
    pollfd in{0, POLLIN, 0};
    int r = poll(&in, 1, 200);
    if (r <= 0) continue;
    char buf[256];
    ssize_t n = read(0, buf, sizeof(buf));
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      int a = 0, b = 0, c = 0;
      bool done = false;
      if (line == "forward" || line.rfind("forward ", 0) == 0) {
        // The key stays out of the answer.
        const std::string key = line.size() > 8 ? line.substr(8) : "";
        v4.forwardLayers(key);
        if (v6) v6->forwardLayers(key);
        printf("ok forward\n");
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "layer %d %d", &a, &b) == 2) {
        const int l = std::max(v4.forwardedLayer(a, b), v6 ? v6->forwardedLayer(a, b) : -1);
        printf("layer %d %d %d\n", a, b, l);
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "sent %d", &a) == 1) {
        const int l = std::max(v4.sentLayer(a), v6 ? v6->sentLayer(a) : -1);
        printf("sent %d %d\n", a, l);
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "ownends %d %d", &a, &b) == 2) {
        const int n =
            v4.ownEndRequests(a, static_cast<uint8_t>(b)) + (v6 ? v6->ownEndRequests(a, static_cast<uint8_t>(b)) : 0);
        printf("ownends %d %d %d\n", a, b, n);
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "ends %d %d", &a, &b) == 2) {
        const int n = v4.endRequests(a, static_cast<uint8_t>(b)) + (v6 ? v6->endRequests(a, static_cast<uint8_t>(b)) : 0);
        printf("ends %d %d %d\n", a, b, n);
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "transport %d", &a) == 1) {
        testing_support::TestGroupServer::Member m;
        const bool known = v4.findMember(a, m) || (v6 && v6->findMember(a, m));
        printf("transport %d %s\n", a, !known ? "none" : m.tcpIndex >= 0 ? "tcp" : "udp");
        fflush(stdout);
        continue;
      }
      if (sscanf(line.c_str(), "udpoff %d", &a) == 1) {
        v4.refuseUdpOf(a);
        if (v6) v6->refuseUdpOf(a);
        done = true;
      } else if (sscanf(line.c_str(), "narrowtcp %d %d", &a, &b) == 2) {
        done = v4.limitTcpBuffers(a, b) && (!v6 || v6->limitTcpBuffers(a, b));
      } else if (sscanf(line.c_str(), "stall %d %d", &a, &b) == 2) {
        done = v4.pauseTcpReading(a, b) || (v6 && v6->pauseTcpReading(a, b));
      } else if (sscanf(line.c_str(), "close %d %d %d", &a, &b, &c) == 3) {
        done = v4.sendClose(a, b, static_cast<uint8_t>(c)) || (v6 && v6->sendClose(a, b, static_cast<uint8_t>(c)));
      } else if (sscanf(line.c_str(), "room %d", &a) == 1) {
        done = v4.sendRoomUpdate(a) || (v6 && v6->sendRoomUpdate(a));
      } else if (sscanf(line.c_str(), "refuse %d", &a) == 1) {
        v4.refuseInit(a);
        if (v6) v6->refuseInit(a);
        done = true;
      }
      printf("%s %s\n", done ? "ok" : "failed", line.c_str());
      fflush(stdout);
    }
  }
  const bool captured = capturedWhole(v4, pcap);
  printf("test_relay relayed=%d\n", v4.forwardedCount() + (v6 ? v6->forwardedCount() : 0));
  fflush(stdout);
  return captured ? 0 : 1;
}
