#include "tests/support/call_pair/relay_process.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {

bool RelayProcess::start(const std::string& program, int udpPort, int tcpPort, const std::string& pcap, bool group) {
  ChildProcess::Options o;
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
  char name[] = "/tmp/test_relay_err_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  stderrPath_ = name;
  o.stderrPath = stderrPath_;
  if (!child_.start(o)) {
    error_ = "cannot start " + program + ": " + child_.error();
    return false;
  }
  started_ = true;
  auto line = child_.readLineUntil([](const std::string& l) { return l.rfind("test_relay ready", 0) == 0; }, 10000);
  if (!line || std::sscanf(line->c_str(), "test_relay ready udp=%d tcp=%d", &udp_, &tcp_) != 2) {
    child_.wait(2000);
    error_ = stderrText();
    if (error_.empty()) error_ = "test_relay did not get ready";
    return false;
  }
  return true;
}

int RelayProcess::stop() {
  if (!started_) return -1;
  started_ = false;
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
  if (code != 0) error_ = stderrText();
  if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
  return code;
}

int RelayProcess::endRequests(int userId, int subCmd) {
  if (!started_ || !child_.writeLine("ends " + std::to_string(userId) + " " + std::to_string(subCmd))) return -1;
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

std::string RelayProcess::stderrText() const {
  std::ifstream in(stderrPath_);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string RelayProcess::serverJson(int spTcp) const {
  const std::string a = (host_.empty() ? std::string("127.0.0.1") : host_) + ":" + std::to_string(udp_);
  return "{\"rtpaddr\":\"" + a + "\",\"rtcpaddr\":\"" + a + "\",\"sent\":0,\"recv\":0,\"rtt\":0,\"spTcp\":" + std::to_string(spTcp) + "}";
}

}  // namespace testing_support
