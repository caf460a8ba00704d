// Decides the video quality a sending meeting peer sends: a target that follows the send bitrate
// (decreases at once, increases after a 1000 ms hold) under a limit, the lowest of the encode
// limit (slow encoding), the partner limit (what the partners ask for) and the mute limit; and a
// receive limit (1..3) from the partners' decode times. Runs as a module of the peer's process
// thread (every 500 ms); the peer runs checkAll or checkEncodeAndDecode once a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/groupcall/peer_stats.h"
#include "rora/ycommon/timers.h"

namespace rora {

class KestroCallQualityController : public webrtc::Module {
 public:
  // The quality ids of the sending table; -1 sends no video.
  using Profile = groupcall::QualityProfile;  // bitrate: the minimum kbit/s of the quality
  using Profiles = std::vector<Profile>;

  class Callback {
   public:
    virtual void OnRequestVideoQualitySending(int8_t qualityId) = 0;
    virtual void OnRequestVideoQualitySendingLimit(int8_t qualityId, int32_t reasons) = 0;
    virtual void OnRequestVideoQualityReceivingLimit(int8_t limit) = 0;

   protected:
    virtual ~Callback() = default;
  };

  enum Reason : int32_t {
    kPartnerUp = 1,
    kPartnerDown = 2,
    kEncodeUp = 4,
    kEncodeDown = 8,
    kMuteUp = 0x10,
    kMuteDown = 0x20,
  };

  explicit KestroCallQualityController(Callback* callback);
  ~KestroCallQualityController() override = default;

  int64_t TimeUntilNextProcess() override { return 500; }
  void Process() override;

  // `table` lowest quality first.
  void setupConfigs(const Profiles& table, int maxEncodeTimeMs, int maxDecodeTimeMs, int8_t initialPartnerLimit);
  void onBitrateChanged(uint32_t bitrateBps);
  void checkEncodeAndDecode(const groupcall::PeerStats& stats);
  void checkAll(const groupcall::PeerStats& stats, const std::vector<int8_t>& partnerRequests);
  void onPartnerQualityRequest(int8_t qualityId);
  void setMuteLimit(int8_t qualityId);

  int8_t currentTarget() const { return target_.load(); }
  int8_t currentLimit() const { return limit_.load(); }
  int8_t partnerLimit() const { return partnerLimit_.load(); }
  int8_t encodeLimit() const { return encodeLimit_.load(); }
  int8_t receiveLimit() const { return receiveLimit_.load(); }

 private:
  void checkPartners(const std::vector<int8_t>& requests);
  void checkEncode(const groupcall::PeerStats& stats);
  void checkDecode(const groupcall::PeerStats& stats);
  int indexOf(int8_t qualityId) const;  // -1 when not in the table

  Callback* const callback_;
  rtc::CriticalSection lock_;
  Profiles table_;
  int maxEncodeTimeMs_ = 0;
  int maxDecodeTimeMs_ = 0;
  std::atomic<int8_t> receiveLimit_{0};
  std::atomic<int8_t> encodeLimit_{0};
  std::atomic<int8_t> partnerLimit_{0};
  std::atomic<int8_t> muteLimit_{0};
  std::atomic<int8_t> limit_{0};
  std::atomic<int8_t> target_{0};
  std::atomic<int8_t> next_{0};
  std::atomic<int32_t> bitrateKbps_{0};
  std::atomic<int32_t> reasons_{0};
  std::atomic<bool> hasTable_{false};
  ElapsedTimer increaseHold_;
  ElapsedTimer partnerUp_, partnerDown_;
  ElapsedTimer encodeHigh_, encodeNormal_;
  ElapsedTimer decodeHigh_, decodeNormal_;
  int encodeRaises_ = 0;
  int receiveRaises_ = 0;
};

}  // namespace rora
