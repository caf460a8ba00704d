/*
 * Runs the relay program as a child process and talks to it line by line: requests go to its
 * standard input, and its answers are picked from its output by their opening words. start() waits
 * for the ready line and takes the ports from it; started_ then lets the queries and commands
 * through until stop() closes the input and collects the totals and the exit code. A query that
 * gets no answer within 5 seconds returns -1, an empty string or false. After a failed start or a
 * bad exit, error_ takes the relay's own error output.
 */
#include "tests/support/call_pair/relay_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {

bool RelayProcess::start(const std::string& program, int udpPort, int tcpPort, const std::string& pcap, bool group) {
  ChildProcess::Options o;
  // Anything in prefix_ comes first and is therefore what gets run, with the relay program as its
  // argument.
  o.args = prefix_;
  o.args.push_back(program);
  if (group) o.args.push_back("--group");
  if (!host_.empty()) {
    o.args.push_back("--host");
    o.args.push_back(host_);
  }
  for (const std::string& a : {std::string("--udp"), std::to_string(udpPort), std::string("--tcp"), std::to_string(tcpPort)})
    o.args.push_back(a);
  if (!pcap.empty()) {
    o.args.push_back("--pcap");
    o.args.push_back(pcap);
  }
  // mkstemp() writes the final name into this array, so it cannot be a constant. Only the name is
  // needed; the child gets the path.
  char name[] = "/tmp/test_relay_err_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  stderrPath_ = name;
  o.stderrPath = stderrPath_;
  if (!child_.start(o)) {
    error_ = "cannot start " + program + ": " + child_.error();
    return false;
  }
  // Set before the ready line is seen, so stop() can still end a relay that started but never got
  // ready.
  started_ = true;
  auto line = child_.readLineUntil([](const std::string& l) { return l.rfind("test_relay ready", 0) == 0; }, 10000);
  // Both numbers must be read; the ports reported here are the ones kept, not those asked for.
  if (!line || std::sscanf(line->c_str(), "test_relay ready udp=%d tcp=%d", &udp_, &tcp_) != 2) {
    // Gives the relay time to end, so that its error text is complete when read.
    child_.wait(2000);
    error_ = stderrText();
    if (error_.empty()) error_ = "test_relay did not get ready";
    return false;
  }
  return true;
}

// Uses one port number for both UDP and TCP. Only a "cannot bind" leads to another try, up to 10;
// other failures would just repeat.
bool RelayProcess::startOnOnePort(const std::string& program, const std::string& pcap, bool group) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    // A port the system hands out for TCP; another program may still take it before the relay.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) break;
    // The port stays 0, which makes bind() choose a free one; getsockname() then tells which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    const bool named = bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    // Closed before the relay starts, since the relay has to bind the same port.
    close(probe);
    if (!named) break;
    const int port = ntohs(a.sin_port);
    if (start(program, port, port, pcap, group)) return true;
    // The relay ended on its own: its ends of the pipes and its error file go with it.
    child_.closeStdin();
    started_ = false;
    // Each start() makes a new error file; this one's text is already in error_.
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
    if (error_.find("cannot bind") == std::string::npos) return false;
  }
  if (error_.empty()) error_ = "no free port for the relay";
  return false;
}

// Returns the relay's exit code, or -1 if it was not running, had to be killed or died from a
// signal. A second call finds started_ cleared and does nothing.
int RelayProcess::stop() {
  if (!started_) return -1;
  started_ = false;
  // The end of its input is what tells the relay to finish; the totals line is awaited after it.
  child_.closeStdin();
  int code = -1;
  if (auto line = child_.readLineUntil([](const std::string& l) { return l.rfind("test_relay relayed=", 0) == 0; }, 5000))
    std::sscanf(line->c_str(), "test_relay relayed=%d rtp=%d", &relayed_, &relayedRtp_);
  auto status = child_.wait(5000);
  if (!status) {
    child_.kill(9);
    child_.wait(5000);
  } else if (WIFEXITED(*status)) {
    code = WEXITSTATUS(*status);
  }
  // Has to be read before the file is removed below.
  if (code != 0) error_ = stderrText();
  if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
  return code;
}

int RelayProcess::endRequests(int userId, int subCmd) {
  if (!started_ || !child_.writeLine("ends " + std::to_string(userId) + " " + std::to_string(subCmd))) return -1;
  // The closing space matters: without it, a question for "ends 12 3" would also accept an answer
  // starting "ends 12 31". For the answer "ends 12 3 2" the result is 2.
  const std::string prefix = "ends " + std::to_string(userId) + " " + std::to_string(subCmd) + " ";
  auto line = child_.readLineUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 5000);
  return line ? std::atoi(line->c_str() + prefix.size()) : -1;
}

int RelayProcess::ownEndRequests(int userId, int subCmd) {
  const std::string request = "ownends " + std::to_string(userId) + " " + std::to_string(subCmd);
  if (!started_ || !child_.writeLine(request)) return -1;
  const std::string prefix = request + " ";
  auto line = child_.readLineUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 5000);
  return line ? std::atoi(line->c_str() + prefix.size()) : -1;
}

// The relay repeats the whole line after "ok" or "failed", so a late answer to a different command
// is not taken for this one. False covers a refusal, a timeout and a relay that is not running.
bool RelayProcess::command(const std::string& line) {
  if (!started_ || !child_.writeLine(line)) return false;
  auto answer = child_.readLineUntil([&](const std::string& l) { return l == "ok " + line || l == "failed " + line; },
                                     5000);
  return answer && answer->rfind("ok ", 0) == 0;
}

bool RelayProcess::refuseUdpOf(int userId) { return command("udpoff " + std::to_string(userId)); }

bool RelayProcess::limitTcpBuffers(int mss, int receiveBytes) {
  return command("narrowtcp " + std::to_string(mss) + " " + std::to_string(receiveBytes));
}

bool RelayProcess::stallTcp(int userId, int ms) {
  return command("stall " + std::to_string(userId) + " " + std::to_string(ms));
}

std::string RelayProcess::transportOf(int userId) {
  const std::string request = "transport " + std::to_string(userId);
  if (!started_ || !child_.writeLine(request)) return std::string();
  const std::string prefix = request + " ";
  auto line = child_.readLineUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 5000);
  return line ? line->substr(prefix.size()) : std::string();
}

// Does not go through command(), because the answer is a plain "ok forward" without the key.
bool RelayProcess::forwardLayers(const std::string& srtpKey) {
  if (!started_ || !child_.writeLine(srtpKey.empty() ? "forward" : "forward " + srtpKey)) return false;
  return child_.readLineUntil([](const std::string& l) { return l == "ok forward"; }, 5000).has_value();
}

int RelayProcess::forwardedLayer(int userId, int senderId) {
  if (!started_ || !child_.writeLine("layer " + std::to_string(userId) + " " + std::to_string(senderId))) return -1;
  const std::string prefix = "layer " + std::to_string(userId) + " " + std::to_string(senderId) + " ";
  auto line = child_.readLineUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 5000);
  return line ? std::atoi(line->c_str() + prefix.size()) : -1;
}

int RelayProcess::sentLayer(int userId) {
  if (!started_ || !child_.writeLine("sent " + std::to_string(userId))) return -1;
  const std::string prefix = "sent " + std::to_string(userId) + " ";
  auto line = child_.readLineUntil([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 5000);
  return line ? std::atoi(line->c_str() + prefix.size()) : -1;
}

// Trailing newlines are cut, so output of nothing but newlines counts as empty and start() falls
// back to its own message.
std::string RelayProcess::stderrText() const {
  std::ifstream in(stderrPath_);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Needs a successful start(), which sets udp_. RTP and RTCP share that one address; the TCP port
// is not in it, but after startOnOnePort() it is the same number.
std::string RelayProcess::serverJson(int spTcp) const {
  const std::string a = (host_.empty() ? std::string("127.0.0.1") : host_) + ":" + std::to_string(udp_);
  return "{\"rtpaddr\":\"" + a + "\",\"rtcpaddr\":\"" + a + "\",\"sent\":0,\"recv\":0,\"rtt\":0,\"spTcp\":" + std::to_string(spTcp) + "}";
}

}  // namespace testing_support
