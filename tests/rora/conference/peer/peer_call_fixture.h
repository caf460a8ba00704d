// The call fixture of the peer tests: two peers placed in a call through the test relay.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <unistd.h>

#include "rora/common/rtc_log.h"
#include "tests/rora/conference/peer/peer_call_test.h"

namespace peer_test {

class PeerCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    y4m_ = tmp_.file("peer_call_pattern.y4m");
    writeY4m(y4m_);
    auto& env = webrtc::FileAudioEnvironment::instance();
    env.reset();
    env.setGenerator([](int, int16_t* samples, size_t spc, int rate, size_t channels) {
      static thread_local double phase = 0;
      for (size_t i = 0; i < spc; ++i) {
        const int16_t v = static_cast<int16_t>(8000 * std::sin(phase));
        phase += 2 * M_PI * kToneHz / rate;
        for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = v;
      }
    });
    env.setSink([this](const int16_t* s, size_t spc, int rate, size_t ch) { speaker_.take(s, spc, rate, ch); });
    threadsBefore_ = liveThreads();
    if (std::getenv("PEER_TEST_LOG")) {
      rora::setEngineLogOutput(rora::EngineLogOutput::Stdout);
      rora::setLogLevelValue(2);
    }
  }
  void TearDown() override {
    caller_.reset();
    callee_.reset();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  // Places the call the way the call sessions drive it and waits until both sides are
  // confirmed. `betweenConfirms` runs after the caller's confirmation, before the callee's; the
  // call fails when it answers false.
  bool connect(bool video, const std::string& engine = engineConfig(), const std::string& call = "",
               const std::function<bool()>& betweenConfirms = nullptr) {
    if (!dialToIncoming(video, engine, call)) return false;
    callee_->peer.setCallState(rora::CallController::RINGRING);
    caller_->peer.setCallState(rora::CallController::RINGRING);
    callee_->peer.setCallState(rora::CallController::CONNECTING);
    rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
    if (editAnswer_) answer.extendData = editAnswer_(answer.extendData);
    if (!caller_->peer.updateCallerInfo(&answer)) return false;
    caller_->peer.setCallState(rora::CallController::CONFIRMED);
    if (betweenConfirms && !betweenConfirms()) return false;
    callee_->peer.setCallState(rora::CallController::CONFIRMED);
    return waitStep(*caller_, "caller", "state5", 8000) && waitStep(*callee_, "callee", "state5", 8000);
  }

  // Waits for a step of the call's set-up; a step that does not come says which it was and what
  // that side saw, as the set-up's failure is otherwise only a false.
  bool waitStep(Side& side, const char* who, const std::string& event, int ms) {
    if (side.app.waitFor(event, ms)) return true;
    std::string inits;
    for (const auto& p : relay_.received(testing_support::TestRelay::Kind::Init))
      inits += " " + std::string(p.cmd == 11 ? "caller" : "callee") + "@" + std::to_string(p.fromPort) +
               (p.tcp ? "/tcp" : "");
    std::fprintf(stderr,
                 "call set-up: the %s saw no \"%s\" within %d ms\n%s\nthe relay's init requests:%s\n"
                 "received packets dropped %lld, from unknown sources %lld, malformed %lld\n",
                 who, event.c_str(), ms, side.app.describe().c_str(), inits.c_str(),
                 static_cast<long long>(side.peer.droppedReceivePackets()),
                 static_cast<long long>(side.peer.refusedSourcePackets()),
                 static_cast<long long>(side.peer.malformedPackets()));
    if (std::getenv("PEER_TEST_STACKS")) printThreadStacks();
    return false;
  }

  // Every thread's stack, by gdb attached to this process. gdb writes to a file: this process,
  // stopped while gdb reads it, could not drain a pipe.
  void printThreadStacks() {
    const std::string file = tmp_.file("thread_stacks.txt");
    const std::string command = "gdb -p " + std::to_string(::getpid()) +
                                " -batch -ex 'thread apply all bt 30' >'" + file + "' 2>&1";
    if (std::system(command.c_str()) == 0) std::fputs(testing_support::readFile(file).c_str(), stderr);
  }

  // New sides; the caller places the call through the relay and the callee takes it as incoming.
  bool dialToIncoming(bool video, const std::string& engine = engineConfig(), const std::string& call = "") {
    caller_ = std::make_unique<Side>(y4m_, nullptr, cameraId_);
    callee_ = std::make_unique<Side>(y4m_, nullptr, cameraId_);
    callerInfo_ = callInfo(true, video, engine, call);
    calleeInfo_ = callInfo(false, video, calleeEngine_.empty() ? engine : calleeEngine_, call);
    callerInfo_.statFilename = callerStatFile_;
    callerInfo_.clientVersion = callerClientVersion_;
    callerInfo_.packetOutputFile = callerPacketFile_;
    calleeInfo_.packetOutputFile = calleePacketFile_;
    calleeInfo_.audioOnlyAnswer = calleeAudioOnlyAnswer_;
    callerInfo_.spectrumPaths = callerSpectrumPaths_;
    callerInfo_.demo = calleeInfo_.demo = demo_;
    callerInfo_.audioFecMode = calleeInfo_.audioFecMode = audioFecMode_;
    if (!caller_->peer.makeCall(&callerInfo_, &caller_->app, "[" + relay_.serverJson() + "]")) return false;
    if (!waitStep(*caller_, "caller", "init", 20000)) return false;
    std::string server;
    {
      std::lock_guard<std::mutex> lock(caller_->app.mutex);
      server = caller_->app.server;
    }
    rora::PartnerCodecInfo offer{caller_->peer.getAudioCodecInfo(),
                                 offeredExtendData_.empty() ? caller_->peer.getExtendData() : offeredExtendData_};
    if (editOffer_) offer.extendData = editOffer_(offer.extendData);
    if (!offeredAudioCodec_.empty()) offer.audioCodec = offeredAudioCodec_;
    if (!callee_->peer.incomingCall(&calleeInfo_, &callee_->app, &offer, server, server, "")) return false;
    return waitStep(*callee_, "callee", "incoming", 20000);
  }

  testing_support::TempDir tmp_;  // per process: ctest runs the tests side by side
  std::string y4m_;
  std::string cameraId_ = "video-file_test";  // the sides' camera
  testing_support::TestRelay relay_;
  Speaker speaker_;
  int threadsBefore_ = 0;
  std::string callerStatFile_;  // the caller's statistics file when set
  int callerClientVersion_ = 0;  // the caller's application version in its call information
  std::string callerPacketFile_, calleePacketFile_;  // the capture files named in the call information
  rora::PeerCallInfo callerInfo_, calleeInfo_;
  std::string calleeEngine_;       // the callee's engine configuration when it differs from the caller's
  std::string offeredExtendData_;  // the capabilities the callee is told the caller has, when not the caller's own
  bool calleeAudioOnlyAnswer_ = false;  // the callee answers a video call without its camera
  std::vector<std::string> callerSpectrumPaths_;  // the caller's spectrum pictures
  std::function<std::string(const std::string&)> editOffer_;  // changes the capabilities the callee is told
  std::function<std::string(const std::string&)> editAnswer_;  // changes the capabilities the caller is told
  std::string offeredAudioCodec_;  // the codec record the callee is told, when not the caller's own
  bool demo_ = false;              // both sides are the demo application's
  int audioFecMode_ = 0;           // both sides' audio FEC mode (3: Opus in-band FEC)
  std::unique_ptr<Side> caller_, callee_;
};

}  // namespace peer_test
