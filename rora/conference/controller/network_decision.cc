// In-call network decision: the per-packet audio report (silent direct path, packet source,
// partner frame time, early and first audio) and the per-tick choice of a network action.
#include <algorithm>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

// Doubles as the disarmed value of p2pSilenceCount_: a count that already stands at 25 is not
// raised further.
constexpr uint32_t kSilentDirectPackets = 25;
constexpr int32_t kDirectActiveBeforeAutoStopMs = 5000;
// A sequence this far below the last one counts as a restarted stream, not as a late packet. With
// 150000 as the last, 49999 is new and 50000 is late.
constexpr int64_t kSequenceRestart = 100000;
constexpr int kCongestionMark = 2;

// Open when no ineffective switch is on record, or once threshold ticks have passed since it: tick
// 100 with threshold 30 opens at 130. The comparison is unsigned, so a tick count below
// ineffectiveTick wraps to a large value and opens the gate too.
bool switchGateOpen(int ineffectiveTick, int ticks, int threshold) {
  return ineffectiveTick <= 0 || static_cast<uint32_t>(ticks - ineffectiveTick) >= static_cast<uint32_t>(threshold);
}

}  // namespace

void CallController::resetNetworkDecision() {
  // Starts disarmed, so relayed packets are not counted as silence until a first direct packet
  // sets the count to 0.
  p2pSilenceCount_ = kSilentDirectPackets;
  lastAudioSeq_ = 0;
  otherSourcePackets_ = 0;
  earlyAudioHeard_.reset();
  firstAudioHeard_.reset();
}

void CallController::autoDetectStopP2P(int mark, int frameMs, int clockRate, bool direct,
                                       const sockaddr_storage& source, int sequence) {
  (void)clockRate;
  // One copy of the state serves the whole packet, so the steps below cannot judge it by different
  // states.
  const int state = callState_;
  if (state == CONFIRMED) {
    // A direct path on which only relayed packets arrive has gone silent.
    if (direct) {
      p2pSilenceCount_ = 0;
    } else if (p2pSilenceCount_ < kSilentDirectPackets && ++p2pSilenceCount_ == kSilentDirectPackets) {
      // Reached once per silence, on the 25th relayed packet in a row; the count then rests at 25
      // until a direct packet clears it. The lock is taken here because the state and the start
      // time must belong to the same attempt.
      rtc::CritScope lock(&p2pLock_);
      if (p2p_.p2pState == P2pNegotiation::kActive &&
          connectedTimer_.elapsedMs() - p2p_.p2pRecord.activeStart >= kDirectActiveBeforeAutoStopMs) {
        RORA_LOG("Auto detect stop p2p");
        _p2pStopP2P(false);
      }
    }
    // Late and repeated packets fail this test, so they can neither move the call to another
    // server nor change the partner's frame time.
    const bool isNew = sequence > lastAudioSeq_ || static_cast<int64_t>(sequence) < lastAudioSeq_ - kSequenceRestart;
    if (isNew) lastAudioSeq_ = sequence;

    // The partner's audio arrives from another relay server of the call: follow it.
    if (isNew && !direct && p2p_.p2pState != P2pNegotiation::kActive) {
      const ServerList servers = callServers();
      if (servers.size() > 1) {
        if (sameEndpoint(source, currentServer().rtpAddress)) {
          otherSourcePackets_ = 0;
          // While switchMark_ is 1, packets from other sources are not counted. The first new
          // packet from the current server sets it to 2 and lets the counting resume.
          if (switchMark_ == 1) switchMark_ = 2;
        } else if (switchMark_ != 1 && ++otherSourcePackets_ >= roraConfig_.numPktNotSameIp &&
                   switchGateOpen(ineffectiveSwitchTick_, housekeepingTicks_, roraConfig_.thresholdBadSwitch)) {
          for (size_t i = 0; i < servers.size(); ++i) {
            if (!sameEndpoint(servers[i].rtpAddress, source)) continue;
            // Keeps networkQualityCheck from choosing another action for 5 seconds after this
            // switch.
            networkActionHoldOff_.start(5);
            switchCurrentServer(static_cast<int>(i), false);
            break;
          }
        }
      }
    }

    if (isNew && frameMs > 0) {
      const int previous = partnerFrameTime_;
      if (frameMs != previous) {
        // A longer frame time blocks the congestion reaction below for 8 seconds, a shorter one
        // for 2: 20 to 60 gives 8, 60 to 20 gives 2. The first known frame time starts no
        // hold-off.
        if (previous != 0) partnerFrameTimeHoldOff_.start(frameMs > previous ? 8 : 2);
        notePartnerFrameTime(frameMs);
      } else if (mark == kCongestionMark && partnerFrameTimeHoldOff_.isExpired() &&
                 callConfig_.supportDetectCongestion) {
        // Limits the relay request to one per 2 seconds while marked packets keep arriving.
        partnerFrameTimeHoldOff_.start(2);
        sendP2pRelayRequest(1, 0);
      }
    }
    receivedAudioMs_ += frameMs;
  }

  if (!earlyAudioHeard_.get()) {
    if (caller_) {
      // The exchange comes after the platform and state tests, so a packet that arrives too early
      // does not use up the one-time flag. The config tests come after it, so the flag is used up
      // even when no callback follows.
      if (partnerPlatform_ != 0 && state == RINGRING && earlyAudioHeard_.exchange(1) == 0 &&
          roraConfig_.startAudioInRingring > 0 && roraConfig_.noNeedAnswer && callCallback_)
        app().onCallAudioState(12);
    } else if (state == CONNECTING && earlyAudioHeard_.exchange(1) == 0 && roraConfig_.startAudioInConnecting == 1 &&
               callCallback_) {
      app().onCallAudioState(11);
    }
  }
  if (firstAudioHeard_.exchange(1) == 0) {
    uint64_t start = listenStartUs_;
    // Replaces the start stamp in microseconds by the elapsed milliseconds: 250000 us becomes 250.
    // The compare leaves the field alone if another thread changed it meanwhile.
    if (start != 0) listenStartUs_.compare_exchange_strong(start, (currentTimeUs() - start) / 1000);
    if (auto* callback = callCallback_.load()) callback->onCallAudioState(10);
  }
}

std::vector<CallStatEvent> CallController::serverSwitchRecords() const {
  rtc::CritScope cd(&callDataLock_);
  return serverSwitches_;
}

// Picks the number that networkAction carries out. An active direct path comes first (4), then the
// next relay server (5) while switches remain, where maxSwitch 0 means no limit. After that only a
// caller that may choose relays gets 2 or 3; 0 means do nothing.
int CallController::decideNetworkAction() {
  if (isP2pActive()) return 4;
  const int maxSwitch = roraConfig_.maxSwitchServer;
  if (numServers_ > 0 && (maxSwitch == 0 || maxSwitch > switchCount_) &&
      switchGateOpen(ineffectiveSwitchTick_, housekeepingTicks_, roraConfig_.thresholdBadSwitch))
    return isInCallEchoGood() ? 0 : 5;
  if (!caller_ || !relayChoiceAllowed_) return 0;
  if (isInCallEchoGood()) return 2;
  return echoServers().size() > 1 ? 3 : 0;
}

void CallController::networkQualityCheck() {
  if (qualityLevel_ > 3 && awaitRecovery_) {
    rtc::CritScope cd(&callDataLock_);
    if (!serverSwitches_.empty()) {
      CallStatEvent& last = serverSwitches_.back();
      // A value of 0 marks a switch whose recovery is still open, so a recovery within the same
      // second is stored as 1.
      if (last.value == 0) last.value = std::max(1, getCallTimeSec() - last.time);
      awaitRecovery_ = false;
    }
  }
  if (roaming_) return;
  if ((callConfig_.dynamicBitrate || callConfig_.dynamicFptime) && stepDownHoldOff_.isExpired() &&
      stepUpHoldOff_.isExpired() && goodUplinkSeconds_ > 14)
    adjustDynamicQuality(dynamicQualityLevel_ + 1, false);

  // Runs and counts over the recent quality levels, newest last.
  std::vector<int> levels;
  for (int i = 0, n = audioLevels_.count(); i < n; ++i) levels.push_back(audioLevels_.at(i));
  const int n = static_cast<int>(levels.size());
  // run2 and run5 are unbroken runs ending at the newest level; low1 and low2 count within the
  // last 10 and 7. Levels 5, 2, 1, 2 give run2 3, run5 0, low1 1 and low2 3.
  int run2 = 0, run5 = 0, low1 = 0, low2 = 0;
  while (run2 < n && levels[static_cast<size_t>(n - 1 - run2)] <= 2) ++run2;
  while (run5 < n && levels[static_cast<size_t>(n - 1 - run5)] == 5) ++run5;
  for (int i = std::max(0, n - 10); i < n; ++i) low1 += levels[static_cast<size_t>(i)] <= 1;
  for (int i = std::max(0, n - 7); i < n; ++i) low2 += levels[static_cast<size_t>(i)] <= 2;

  if (caller_ && run5 > 15 && callConfig_.p2pEnabled && p2pHoldOff_.isExpired()) {
    rtc::CritScope lock(&p2pLock_);
    // The first negotiation counts as well, so p2pReNegotiate 2 allows three in total.
    if (p2p_.p2pState == P2pNegotiation::kStopped && p2p_.p2pNegotiationCount < callConfig_.p2pReNegotiate + 1) {
      RORA_LOG("Restart nego p2p time cnt %d", p2p_.p2pNegotiationCount);
      // Must precede p2pStartNegotiate, which sends nothing unless the state is below
      // kNegotiating.
      p2p_.p2pState = P2pNegotiation::kPrepared;
      sendP2pRelayRequest(3, 0);
      p2pStartNegotiate();
      return;
    }
  }

  const int resetTime = callConfig_.voipResetTime;
  if (resetTime <= 0) {
    // Without a reset time the only reaction left is to leave an active direct path, after five
    // low levels in a row.
    if (run2 >= 5 && decideNetworkAction() == 4) {
      _p2pStopP2P(true);
      networkActionHoldOff_.start(5);
    }
    return;
  }
  if (!networkActionHoldOff_.isExpired()) return;
  // One measure reaching resetTime is enough. low2 cannot exceed 7 nor low1 10, so with resetTime
  // 8 only run2 and low1 can trigger.
  if (run2 < resetTime && low1 < resetTime && low2 < resetTime) return;
  networkAction(decideNetworkAction());
}

void CallController::networkAction(int action) {
  switch (action) {
    case 2:
      networkActionHoldOff_.start(5);
      RORA_LOG("change_yrtp: callee choose server");
      if (auto* callback = callCallback_.load()) callback->onCallChangeYRTP(0, "", "", "");
      if (statLog_.isOpen()) statLog_.writeEvent(statTimeSec_, 38, "");
      return;
    case 3: {
      {
        rtc::CritScope ss(&serverLock_);
        RORA_LOG("change_yrtp: caller choose server size = %d", static_cast<int>(echoServers_.size()));
        networkActionHoldOff_.start(10);
        offeredServers_.clear();
        // The current server leads the list, ahead of the echo servers. The block releases
        // serverLock_ before the echo requests go out.
        offeredServers_.push_back(currentServer_);
        for (const auto& s : echoServers_) offeredServers_.push_back(s);
      }
      if (statLog_.isOpen()) statLog_.writeEvent(statTimeSec_, 36, "");
      _sendEchoRequestToServers();
      return;
    }
    case 4:
      _p2pStopP2P(true);
      networkActionHoldOff_.start(5);
      return;
    case 5: {
      if (roraConfig_.testBefSwitch == 1) {
        pingListCurrentServer();
      } else {
        // Moves round the list, so index 2 of 3 is followed by 0. The size test below also keeps
        // the modulo from dividing by zero.
        const int size = static_cast<int>(callServers().size());
        // No server to move to (the partner announced fallbacks that never joined the call).
        if (size > 0) switchCurrentServer((curServerIndex_ + 1) % size, true);
      }
      networkActionHoldOff_.start(5);
      return;
    }
    default:
      return;
  }
}

}  // namespace rora
