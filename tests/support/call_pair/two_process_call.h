// A one-to-one call between two call processes on this machine (see CallProcesses): this class
// plays the chat server between them (the caller's request reaches the callee as an incoming call,
// the answer comes back, the acknowledgement and the end go across), with the relay given in the
// server list.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "tests/support/call_pair/call_processes.h"

namespace testing_support {

class TwoProcessCall : public CallProcesses {
 public:
  struct Options : CallProcesses::Options {
    std::string serverJson;  // one element of the server list: the relay
    bool video = true;
    // The engine configuration the server gives both sides ("rora_config"); "{}" leaves the
    // engine's defaults. Default: SRTP (and SRTCP) with a fresh key for the call.
    std::string engineConfig;
    // The callee's engine configuration when it differs from the caller's (a JSON object whose
    // members replace those of `engineConfig` for the callee); empty: the same for both.
    std::string calleeEngineConfig;
    // The callee's microphone; empty: `inputWav`. Give the two sides different tones: an echo
    // canceller rightly takes out a near-end sound that matches what its speaker plays.
    std::string calleeInputWav;
    // The call's settings the server gives both sides ("settings", a JSON object); empty: none,
    // the engine's built-in call settings (the direct path allowed among them).
    std::string settings;
    // The first side's end-call signal ends the call for the partner too, as the chat server does;
    // false: each side must end by itself (a dead link: each side's own hang-up).
    bool forwardEnd = true;
  };

  // Sides "caller" (user 50) and "callee" (user 77, answers by itself).
  explicit TwoProcessCall(Options options);

  // The caller dials the callee; the signalling runs until the callee's answer is acknowledged.
  bool placeCall(int timeoutMs = 20000);
  // `side` ends the call; both sides report the end (the summary signal 406).
  bool endCall(int side, int timeoutMs = 10000);

  int callId() const { return callId_; }
  // Times since start (ms) of the dial, the callee's answer and its acknowledgement (-1 never).
  int64_t dialMs() const { return dialMs_; }
  int64_t answeredMs() const { return answeredMs_; }
  // The dial on the monotonic clock (us), the clock of the processes' frame times; -1 before.
  int64_t dialMonotonicUs() const { return dialUs_; }

 private:
  void route(Side& from, const CallMessage& m) override;

  std::string serverJson_;
  bool video_ = true;
  bool forwardEnd_ = true;
  int callId_ = 0;
  std::string session_;
  Json::Value engineConfig_, calleeEngineConfig_, settings_;
  int64_t dialMs_ = -1, answeredMs_ = -1, dialUs_ = -1;
  bool acked_ = false;
};

}  // namespace testing_support
