// The test_relay program as a child process: started on given (or free) ports, optionally writing
// a pcap of what it relays.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process/child_process.h"

namespace testing_support {

class RelayProcess {
 public:
  ~RelayProcess() { stop(); }
  // False with error() (the program's own message when it could not bind, "is the port taken?").
  // `group`: the group server (test_relay --group).
  bool start(const std::string& program, int udpPort = 0, int tcpPort = 0, const std::string& pcap = "",
             bool group = false);
  // start() on a free port number that its UDP and TCP sides share (as serverJson(1) needs).
  bool startOnOnePort(const std::string& program, const std::string& pcap = "", bool group = false);
  // Before start(): the relay runs after `prefix` (e.g. "ip netns exec NAME") on `host` (IPv4 only)
  // instead of both loopback hosts.
  void runOn(std::vector<std::string> prefix, std::string host) {
    prefix_ = std::move(prefix);
    host_ = std::move(host);
  }
  // Ends it through its standard input; its exit code (-1 when it had to be killed), with the
  // program's standard error in error() when not 0 (1: the pcap file could not be written whole).
  int stop();
  // The group server: the end requests so far that named `userId` with `subCmd` (see
  // TestGroupServer::endRequests); -1 when it did not answer.
  int endRequests(int userId, int subCmd);
  // Of those, the ones with the member's own token and room id (TestGroupServer::ownEndRequests).
  int ownEndRequests(int userId, int subCmd);
  // The group server: `userId`'s requests over UDP go unanswered from now on, so that it joins over
  // the TCP side (TestGroupServer::refuseUdpOf).
  bool refuseUdpOf(int userId);
  // The group server's TCP connections from now on as behind a narrow link
  // (TestRelay::limitTcpBuffers).
  bool limitTcpBuffers(int mss, int receiveBytes);
  // The group server reads nothing from `userId`'s TCP connection for `ms`; false when that
  // member is not on TCP (TestGroupServer::pauseTcpReading).
  bool stallTcp(int userId, int ms);
  // How the group server hears member `userId`: "tcp", "udp", "none" (not a member), or empty
  // when it did not answer.
  std::string transportOf(int userId);
  // The group server forwards each receiver the layers its requests and link carry from now on
  // (TestGroupServer::forwardLayers); `srtpKey`: the members' SRTP key, empty for clear media.
  bool forwardLayers(const std::string& srtpKey);
  // The spatial layer of `senderId`'s video that `userId` gets; -1 for none or no answer.
  int forwardedLayer(int userId, int senderId);
  // With forwardLayers: the highest spatial layer member `userId` sent in the last 1.5 s (-1: none).
  int sentLayer(int userId);
  int udpPort() const { return udp_; }
  int tcpPort() const { return tcp_; }
  // Media packets relayed, and the audio and video RTP packets among them (-1 before stop()).
  int relayed() const { return relayed_; }
  int relayedRtp() const { return relayedRtp_; }
  pid_t pid() const { return child_.pid(); }
  // The server-list element for a call through this relay; `spTcp` 1: its TCP side on the same
  // port number is offered too (start it with equal UDP and TCP ports).
  std::string serverJson(int spTcp = 0) const;
  const std::string& error() const { return error_; }

 private:
  std::string stderrText() const;
  // Sends a command the server answers "ok LINE" or "failed LINE"; true for "ok".
  bool command(const std::string& line);

  ChildProcess child_;
  bool started_ = false;
  int udp_ = 0, tcp_ = 0, relayed_ = -1, relayedRtp_ = -1;
  std::string stderrPath_;
  std::vector<std::string> prefix_;
  std::string host_;
  std::string error_;
};

}  // namespace testing_support
