// A group call between call processes on this machine (see CallProcesses): side 0 is the host,
// who makes the group call; this class plays the chat server (the create answer, the offer's
// answer, the request to every partner, ringing and answers back to the host, ends to the others,
// the answers to the pings) and gives every member the group server in the call setting.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_processes.h"

namespace testing_support {

class GroupProcessCall : public CallProcesses {
 public:
  struct Options : CallProcesses::Options {
    std::string serverJson;  // one element of the call setting's server list: the group server
    int members = 3;         // the host and members-1 partners, who answer by themselves
    bool video = true;
    // The engine configuration in the call setting ("roraConfig"); empty: SRTP with a fresh key.
    std::string engineConfig;
    // "showDebugInfo" in the call setting: the host's log takes the flow lines.
    bool debugLog = false;
    // Per member (by index); empty: the options' files.
    std::vector<std::string> inputWavs, cameraY4ms;
  };

  explicit GroupProcessCall(Options options);

  // The host makes the call; the signalling runs until every partner has answered.
  bool placeCall(int timeoutMs = 20000);
  // Member `i` leaves (the host: ends its call); waits for its end-of-call log (12446).
  bool leave(int i, int timeoutMs = 10000);

  int callId() const { return callId_; }
  const std::string& session() const { return session_; }
  int64_t dialMs() const { return dialMs_; }
  // Since start (ms): the host's answer from each partner; -1 never.
  const std::vector<int64_t>& answeredMs() const { return answeredMs_; }
  // Ping answers (12097) sent to each member.
  const std::vector<int>& pingAnswers() const { return pingAnswers_; }

 private:
  void route(Side& from, const CallMessage& m) override;
  int indexOf(const Side& s) const;
  Json::Value callSetting() const;
  Json::Value partnerInfo() const;

  std::string serverJson_;
  bool video_ = true;
  bool debugLog_ = false;
  Json::Value engineConfig_;
  int callId_ = 0;
  int groupId_ = 77;
  std::string session_;
  int64_t dialMs_ = -1;
  std::vector<int64_t> answeredMs_;
  std::vector<Json::Value> pingStates_;  // each member's last ping
  std::vector<int> pingAnswers_;
};

}  // namespace testing_support
